#include "core/quic_initial.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hkdf.hpp"
#include "daemon/platform/linux/libcrypto_cipher.hpp"
#include "support/hex.hpp"
#include "support/recorded_openings.hpp"

namespace vantry {
namespace {

using testing::fromHex;
using testing::recordedOpening;

std::string hex(std::span<const uint8_t> bytes) { return testing::hexOf(bytes); }

// RFC 5869, test cases 1 and 3.
TEST(Hkdf, StandardVectors) {
    const std::vector<uint8_t> inputKey(22, 0x0b);
    const auto salt = fromHex("000102030405060708090a0b0c");
    const auto info = fromHex("f0f1f2f3f4f5f6f7f8f9");
    const auto key = Hkdf::extract(salt, inputKey);
    EXPECT_EQ(hex(key), "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
    EXPECT_EQ(hex(Hkdf::expand(key, info, 42)),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    const auto unsalted = Hkdf::extract({}, inputKey);
    EXPECT_EQ(hex(unsalted), "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04");
    EXPECT_EQ(hex(Hkdf::expand(unsalted, {}, 42)),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

// RFC 9001 A.1 and RFC 9369 A.1: the client's Initial keys for connection ID 8394c8f03e515708.
TEST(QUICInitial, ClientKeysOfBothVersions) {
    const auto connectionID = fromHex("8394c8f03e515708");
    struct Case {
        uint32_t version;
        const char* key;
        const char* iv;
        const char* headerProtection;
    };
    const Case cases[] = {
        {QUICInitial::version1, "1f369613dd76d5467730efcbe3b1a22d", "fa044b2f42a3fd3b46fb255c",
         "9f50449e04a0e810283a1e9933adedd2"},
        {QUICInitial::version2, "8b1a0bc121284290a29e0971b5cd045d", "91f73e2351d8fa91660e909f",
         "45b95e15235d6f45a6b19cbcb0294ba9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const auto keys = QUICInitial::clientKeys(c.version, connectionID);
        ASSERT_TRUE(keys);
        EXPECT_EQ(hex(keys->key), c.key);
        EXPECT_EQ(hex(keys->iv), c.iv);
        EXPECT_EQ(hex(keys->headerProtection), c.headerProtection);
    }
    EXPECT_FALSE(QUICInitial::clientKeys(0xff00001d, connectionID));
}

TEST(QUICInitial, NamesFromFirstDatagrams) {
    LibcryptoCipher cipher;
    ASSERT_TRUE(cipher.available()) << "libcrypto.so.3 cannot be loaded";
    std::vector<uint8_t> tampered = recordedOpening("rfc9001-client-initial");
    tampered[600] ^= 1;
    const std::vector<uint8_t> tls = recordedOpening("openssl-tls13-sni.bin");
    struct Case {
        const char* label;
        std::vector<std::vector<uint8_t>> datagrams;
        const char* expected;
    };
    const auto files = [](std::initializer_list<const char*> names) {
        std::vector<std::vector<uint8_t>> datagrams;
        for (const char* name : names) datagrams.push_back(recordedOpening(name));
        return datagrams;
    };
    const Case cases[] = {
        // The protected client Initials of RFC 9001 A.2 and RFC 9369 A.2.
        {"RFC 9001 version 1", files({"rfc9001-client-initial"}), "example.com"},
        {"RFC 9369 version 2", files({"rfc9369-client-initial"}), "example.com"},
        // Chromium's hello with a post-quantum key share spans two Initials, its
        // CRYPTO frames cut and shuffled across them.
        {"Chromium", files({"chromium-quic-ech-off-1", "chromium-quic-ech-off-2"}), "news.example"},
        {"Chromium, datagrams swapped", files({"chromium-quic-ech-off-2", "chromium-quic-ech-off-1"}),
         "news.example"},
        {"Chromium, first datagram alone", files({"chromium-quic-ech-off-1"}), "need more bytes"},
        {"Chromium with ECH on", files({"chromium-quic-ech-1", "chromium-quic-ech-2"}), "hidden (ECH)"},
        {"frames split and out of order", files({"split-reordered-1", "split-reordered-2"}), "news.example"},
        {"the same, packets swapped", files({"split-reordered-2", "split-reordered-1"}), "news.example"},
        {"the first half alone", files({"split-reordered-1"}), "need more bytes"},
        {"a tag that does not match", {tampered}, "none"},
        {"not QUIC", {tls}, "none"},
        {"no datagram yet", {}, "need more bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::span<const uint8_t>> datagrams(c.datagrams.begin(), c.datagrams.end());
        EXPECT_EQ(QUICInitial::read(datagrams, cipher).text(), c.expected);
    }
}

TEST(QUICInitial, TruncatedAndAlteredHeadersNameNothing) {
    LibcryptoCipher cipher;
    ASSERT_TRUE(cipher.available());
    const std::vector<uint8_t> packet = recordedOpening("rfc9001-client-initial");
    // Every cut of the packet, and every byte of its header changed, is read without
    // reading past the datagram and names nothing.
    for (size_t length = 0; length < packet.size(); length += 7) {
        const std::vector<std::span<const uint8_t>> datagrams = {std::span(packet).first(length)};
        const auto read = QUICInitial::read(datagrams, cipher);
        EXPECT_NE(read.kind, DestinationName::Kind::name) << length;
    }
    for (size_t at = 0; at < 22; ++at) {
        std::vector<uint8_t> altered = packet;
        altered[at] ^= 0x41;
        const std::vector<std::span<const uint8_t>> datagrams = {altered};
        EXPECT_NE(QUICInitial::read(datagrams, cipher).kind, DestinationName::Kind::name) << at;
    }
}

}  // namespace
}  // namespace vantry
