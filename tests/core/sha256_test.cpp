// SHA-256 against published digests, however the bytes are cut into pieces.

#include "core/sha256.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vantry {
namespace {

// Writes each byte as two lowercase hex digits, so 0x0a becomes "0a" and a 32-byte digest becomes
// the 64 characters the expected values are given in. The buffer needs its third place for the
// terminating zero.
std::string hex(const Sha256::Digest& digest) {
    std::string text;
    char pair[3];
    for (const uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

TEST(Sha256Test, KnownDigestsWhateverThePieces) {
    const std::string million(1000000, 'a');
    struct Case {
        std::string label;
        std::vector<std::string> pieces;
        std::string digest;
    };
    // The uneven pieces add up to the same message as the whole: 10 + 20000 + 5 + 979985 = 1000000
    // bytes. A change to one length has to be balanced in another, or the published digest no
    // longer applies.
    const std::vector<Case> cases{
        {"nothing", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc whole", {"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abc in pieces",
         {"a", "", "bc"},
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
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
        // A new hasher per case keeps bytes from one message out of the next.
        Sha256 sha;
        for (const std::string& piece : c.pieces) sha.add(piece);
        EXPECT_EQ(hex(sha.finish()), c.digest);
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
