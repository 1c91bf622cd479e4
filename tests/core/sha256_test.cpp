// SHA-256 against published digests, however the bytes are cut into pieces.

#include "core/sha256.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/hex.hpp"

namespace vantry {
namespace {

std::string hex(const Sha256::Digest& digest) { return testing::hexOf(digest); }

TEST(Sha256Test, KnownDigestsWhateverThePieces) {
    const std::string million(1000000, 'a');
    struct Case {
        std::string label;
        std::vector<std::string> pieces;
        std::string digest;
    };
    const std::vector<Case> cases{
        {"nothing", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc whole", {"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abc in pieces",
         {"a", "", "bc"},
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks",
         {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"},
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits in pieces across the block's end",
         {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno",
          "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"},
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"a million a's whole",
         {million},
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"a million a's in uneven pieces",
         {million.substr(0, 10), million.substr(0, 20000), million.substr(0, 5), million.substr(0, 979985)},
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"a million a's a thousand at a time, gathered across many flushes",
         std::vector<std::string>(1000, million.substr(0, 1000)),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Sha256 sha;
        for (const std::string& piece : c.pieces) sha.add(piece);
        EXPECT_EQ(hex(sha.finish()), c.digest);
    }
}

TEST(Sha256Test, PaddingAroundTheBlockBoundaries) {
    // Messages that end just before, at and after the room for the length in a block and the
    // block's end, fed whole, a byte at a time and in pieces of 13; digests from Python's hashlib.
    const std::pair<size_t, std::string> cases[] = {
        {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
        {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
        {127, "a8d23e75d936f303d248888d9b165ee543f4cbafcad3c9dd2a79bd84faa11d07"},
        {128, "d2742f1f4ac6bb7ca2b239ee18402ba8b3f9f8e652d2a72973c2b9ba11c08cf6"},
        {129, "307f8fc2c1622b92762e818d39a185d4d667ad49a4b07ceae1f4afa008a93ec4"},
    };
    for (const auto& [length, digest] : cases) {
        std::string message;
        for (size_t i = 0; i < length; ++i) message += char((i * 7 + 3) & 0xff);
        for (const size_t piece : {length, size_t(1), size_t(13)}) {
            SCOPED_TRACE(std::to_string(length) + " bytes in pieces of " + std::to_string(piece));
            Sha256 sha;
            for (size_t at = 0; at < length; at += piece)
                sha.add(std::string_view(message).substr(at, piece));
            EXPECT_EQ(hex(sha.finish()), digest);
        }
    }
}

TEST(Sha256Test, NumbersGoInAsEightLittleEndianBytes) {
    Sha256 number;
    // Eight different byte values make a wrong order visible: the lowest byte, 0x08, must go in
    // first and 0x01 last.
    number.add(uint64_t{0x0102030405060708});
    Sha256 bytes;
    bytes.add(std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
    EXPECT_EQ(number.finish(), bytes.finish());
}

}  // namespace
}  // namespace vantry
