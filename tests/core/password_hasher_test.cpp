#include "core/password_hasher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base64.hpp"
#include "support/hex.hpp"

namespace vantry {
namespace {

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

using testing::fromHex;

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
    // RFC 4648, section 10.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(base64Encode(bytes(plain)), encoded);
        EXPECT_EQ(base64Decode(encoded), bytes(plain));
    }
    // Holds every byte value once. 256 bytes are 85 groups of three and one byte over, so the
    // padded ending is covered too.
    const std::vector<uint8_t> all = [] {
        std::vector<uint8_t> v;
        for (int i = 0; i < 256; ++i) v.push_back(uint8_t(i));
        return v;
    }();
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
    // The bits split into 62, 63 and 60, which gives +, / and 8: the two symbols of the standard
    // alphabet that the URL form replaces.
    EXPECT_EQ(base64Encode(std::vector<uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(Base64Test, RejectsAnythingButStrictBase64) {
    // Line breaks, blanks, missing or misplaced padding, text after padding, the URL alphabet's -
    // and _, and bytes outside ASCII must each fail the whole input.
    const char* cases[] = {
        "Zm9v\n", "Zm9v\nYmFy", "\nZm9v", "Zm9v\r\n", "Zm9v YmFy",   " Zm9v",    "Zg=",
        "Zg",     "Z===",       "====",   "=Zm9",     "Zm=v",        "Zg==Zg==", "Zm9vYg=",
        "Zm9v=",  "Zm-v",       "Zm_v",   "Zm9v\t",   "Zm9\xc3\xa9",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        EXPECT_FALSE(base64Decode(text).has_value());
    }
    // The explicit length keeps the four NUL bytes in the view; without it the text would end
    // after Zm9v, which is valid.
    EXPECT_FALSE(base64Decode(std::string_view("Zm9v\0\0\0\0", 8)).has_value());
}

TEST(PasswordHasherTest, Pbkdf2MatchesKnownKeys) {
    struct Case {
        std::string password, salt;
        uint32_t iterations;
        std::string hex;  // the first 32 bytes of the published output
    };
    const Case cases[] = {
        // RFC 7914, section 11 (dkLen 64; PBKDF2's first block is the 32-byte key).
        {"passwd", "salt", 1, "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"},
        {"Password", "NaCl", 80000, "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"},
        // The RFC 6070 inputs with HMAC-SHA-256.
        {"password", "salt", 1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"password", "salt", 4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        // Where the HMAC's key and first message change shape, with keys from Python's hashlib:
        // empty password and salt, a password of exactly one block, one byte longer (hashed
        // down to a digest first), and salts whose first message (salt and block index) ends
        // just before and just after the room for the padding in a block.
        {"", "", 2, "97398411d6aea43a77acef92226ab8278d4db0668bd1d7a76a725f7680ac45c5"},
        {std::string(64, 'p'), "salt", 2, "da45f9b3e39e006a52e97a707dfbc480b65073637b7289176bf8f8f00628b83c"},
        {std::string(65, 'p'), "salt", 2, "6f3553a14dcf0e73271c6e26ca06693c24a7d8c0092da9dd4252f8013d559608"},
        {"password", std::string(51, 's'), 2,
         "c89fc63eaadc46a33ee5d193e494949c4cd1788be13c82c5f5a165d56cea4941"},
        {"password", std::string(52, 's'), 2,
         "4b96b36697e25a2eff1890de8eeb7155e7cc205374b48b8610bac6377068b77b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password + "/" + c.salt + "/" + std::to_string(c.iterations));
        const PasswordHasher::Key key = PasswordHasher::pbkdf2(c.password, bytes(c.salt), c.iterations);
        EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.end()), fromHex(c.hex));
    }
    EXPECT_THROW(PasswordHasher::pbkdf2("password", bytes("salt"), 0), std::invalid_argument);
}

TEST(PasswordHasherTest, RecordsVerifyTheirOwnPasswordOnly) {
    const PasswordRecord record = PasswordHasher::makeRecord("Correct horse 9", 1000);
    EXPECT_EQ(record.iterations, 1000);
    // Base64 writes four characters for each started group of three bytes: 16 bytes give 6 groups
    // and 24 characters, 32 bytes give 11 groups and 44.
    EXPECT_EQ(record.saltBase64.size(), 24u);
    EXPECT_EQ(record.hashBase64.size(), 44u);
    EXPECT_EQ(base64Decode(record.saltBase64)->size(), 16u);
    EXPECT_EQ(base64Decode(record.hashBase64)->size(), 32u);

    EXPECT_TRUE(PasswordHasher::verify("Correct horse 9", record));
    // Near misses: one character short, another case, a trailing blank, nothing, and one character
    // more. Trimming, case folding or comparing only a prefix would let one of them through.
    for (const char* wrong :
         {"Correct horse ", "correct horse 9", "Correct horse 9 ", "", "Correct horse 99"}) {
        SCOPED_TRACE(wrong);
        EXPECT_FALSE(PasswordHasher::verify(wrong, record));
    }

    const PasswordRecord again = PasswordHasher::makeRecord("Correct horse 9", 1000);
    // The same password gets a new salt and therefore another hash. Both records still verify
    // because each carries its own salt.
    EXPECT_NE(again.saltBase64, record.saltBase64);
    EXPECT_NE(again.hashBase64, record.hashBase64);
    EXPECT_TRUE(PasswordHasher::verify("Correct horse 9", again));
}

TEST(PasswordHasherTest, NewRecordsUseTheDefaultCount) {
    EXPECT_EQ(PasswordHasher::defaultIterations, 210000u);
    const PasswordRecord record = PasswordHasher::makeRecord("long enough");
    // The count is stored in the record, so records made with another count, such as the 1000
    // above, verify without knowing the default.
    EXPECT_EQ(record.iterations, 210000);
    EXPECT_TRUE(PasswordHasher::verify("long enough", record));
}

TEST(PasswordHasherTest, MalformedRecordsNeverVerify) {
    const std::string password = "s3cret pass";
    const PasswordRecord good = PasswordHasher::makeRecord(password, 1000);
    // The unchanged record has to verify first, or the refusals below would prove nothing about
    // the single change in each.
    ASSERT_TRUE(PasswordHasher::verify(password, good));
    const std::vector<uint8_t> hash = *base64Decode(good.hashBase64);

    struct Case {
        std::string name;
        PasswordRecord record;
    };
    std::vector<Case> cases;
    // Copies the good record and applies one change to the copy, so each case differs from a
    // working record in one respect.
    auto variant = [&](std::string name, auto change) {
        PasswordRecord record = good;
        change(record);
        cases.push_back({std::move(name), record});
    };
    // Position 12 lies between two groups of four, so a decoder that skips line breaks would
    // recover the right salt and accept the record.
    variant("salt with a line break inside", [](PasswordRecord& r) { r.saltBase64.insert(12, "\n"); });
    variant("salt with a final line break", [](PasswordRecord& r) { r.saltBase64 += "\n"; });
    variant("hash with a line break", [](PasswordRecord& r) { r.hashBase64.insert(40, "\r\n"); });
    // 16 bytes encode to 22 characters and two padding signs, so this cuts off exactly the
    // padding.
    variant("salt without padding", [](PasswordRecord& r) { r.saltBase64.resize(22); });
    variant("hash with a character outside the alphabet", [](PasswordRecord& r) { r.hashBase64[0] = '*'; });
    variant("iterations 0", [](PasswordRecord& r) { r.iterations = 0; });
    variant("negative iterations", [](PasswordRecord& r) { r.iterations = -1000; });
    variant("iterations above 2^32-1", [](PasswordRecord& r) { r.iterations = int64_t(UINT32_MAX) + 1; });
    // Cut to 32 bits this count is 1000, the true one, so the range must be checked before the
    // value is narrowed.
    variant("iterations wrapping to 1000 in 32 bits",
            [](PasswordRecord& r) { r.iterations = (int64_t(1) << 32) + 1000; });
    // The first 31 bytes are right, as are the first 32 of the longer hash below. Comparing only
    // the shared length would accept both.
    variant("31-byte hash", [&](PasswordRecord& r) {
        r.hashBase64 = base64Encode(std::span<const uint8_t>(hash.data(), 31));
    });
    variant("33-byte hash", [&](PasswordRecord& r) {
        std::vector<uint8_t> longer = hash;
        longer.push_back(0);
        r.hashBase64 = base64Encode(longer);
    });
    variant("empty hash", [](PasswordRecord& r) { r.hashBase64.clear(); });
    // 999 is a valid count, but it derives a different key.
    variant("other iteration count", [](PasswordRecord& r) { r.iterations = 999; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PasswordHasher::verify(password, c.record));
    }
}

TEST(PasswordHasherTest, EmptyPasswordNeverVerifies) {
    // makeRecord accepts an empty password, so the refusal has to come from verify.
    const PasswordRecord record = PasswordHasher::makeRecord("", 1000);
    // The record itself is sound: its hash is the empty password's key.
    const PasswordHasher::Key key = PasswordHasher::pbkdf2("", *base64Decode(record.saltBase64), 1000);
    EXPECT_EQ(base64Encode(key), record.hashBase64);
    EXPECT_FALSE(PasswordHasher::verify("", record));
}

TEST(PasswordHasherTest, ConstantTimeEquals) {
    struct Case {
        std::vector<uint8_t> a, b;
        bool equal;
    };
    // The rows put the difference in the first byte, the last byte, the length and the top bit
    // alone. An empty input against a single zero byte shows that a missing byte must not pass for
    // zero.
    const Case cases[] = {
        {{}, {}, true},
        {{1, 2, 3}, {1, 2, 3}, true},
        {{0, 2, 3}, {1, 2, 3}, false},
        {{1, 2, 3}, {1, 2, 4}, false},
        {{1, 2}, {1, 2, 3}, false},
        {{}, {0}, false},
        {{0x80}, {0x00}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
        EXPECT_EQ(PasswordHasher::constantTimeEquals(c.a, c.b), c.equal);
        // Swapping the arguments must not change the answer, which matters where the lengths
        // differ.
        EXPECT_EQ(PasswordHasher::constantTimeEquals(c.b, c.a), c.equal);
    }
}

}  // namespace
}  // namespace vantry
