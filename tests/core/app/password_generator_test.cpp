/*
 * Pins the form of generated passwords and the source their characters come from. The tests call
 * make with a standard engine, with a callable that takes a bound, or with no source.
 * Unpredictable results are checked by shape in expectForm or by counting characters, while a
 * scripted source and two equal seeds allow exact comparison.
 */
#include "core/app/password_generator.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace vantry {
namespace {

// Checks the shape: `groups` groups of `length` alphabet characters joined by "-".
void expectForm(const std::string& password, int groups, int length) {
    SCOPED_TRACE(password);
    // For 5 groups of 4 this is 20 characters plus 4 separators, 24 in all. A failed ASSERT leaves
    // only this helper, so the calling test goes on.
    ASSERT_EQ(password.size(), size_t(groups * length + groups - 1));
    for (size_t i = 0; i < password.size(); ++i) {
        if ((i + 1) % size_t(length + 1) == 0) {
            EXPECT_EQ(password[i], '-');
        } else {
            EXPECT_NE(PasswordGenerator::alphabet.find(password[i]), std::string_view::npos);
        }
    }
}

TEST(PasswordGeneratorTest, Alphabet) {
    EXPECT_EQ(PasswordGenerator::alphabet.size(), 31u);
    for (char ambiguous : {'i', 'l', 'o', '0', '1'}) {
        EXPECT_EQ(PasswordGenerator::alphabet.find(ambiguous), std::string_view::npos) << ambiguous;
    }
}

TEST(PasswordGeneratorTest, Forms) {
    struct Case {
        int groups, length;
        int expectedGroups, expectedLength;
    };
    // Zero and negative counts are raised to 1, so {-3, 2} gives one group of two characters and
    // no separator.
    const Case cases[] = {{5, 4, 5, 4}, {0, 0, 1, 1}, {-3, 2, 1, 2}, {2, -1, 2, 1}, {3, 7, 3, 7}};
    std::mt19937_64 generator(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.groups) + " x " + std::to_string(c.length));
        expectForm(PasswordGenerator::make(c.groups, c.length, generator), c.expectedGroups,
                   c.expectedLength);
        expectForm(PasswordGenerator::make(c.groups, c.length), c.expectedGroups, c.expectedLength);
    }
    const std::string byDefault = PasswordGenerator::make();
    EXPECT_EQ(byDefault.size(), 24u);
    expectForm(byDefault, 5, 4);
}

TEST(PasswordGeneratorTest, DrawsEachCharacterFromTheGivenSource) {
    // A source that walks the alphabet shows every draw goes through it, in order.
    uint64_t next = 0;
    // The 32 draws run one past the 31 characters, so the last wraps to index 0 and gives 'a'; the
    // separator uses no draw.
    const std::string password = PasswordGenerator::make(2, 16, [&](uint64_t bound) {
        EXPECT_EQ(bound, 31u);
        return next++ % bound;
    });
    EXPECT_EQ(password, "abcdefghjkmnpqrs-tuvwxyz23456789a");

    std::mt19937_64 first(42), second(42);
    EXPECT_EQ(PasswordGenerator::make(5, 4, first), PasswordGenerator::make(5, 4, second));
}

TEST(PasswordGeneratorTest, SecureSourceUsesTheWholeAlphabet) {
    std::map<char, int> seen;
    for (int i = 0; i < 50; ++i) {
        for (char c : PasswordGenerator::make(5, 4)) seen[c]++;
    }
    // The separators were counted with the rest but are not part of the alphabet.
    seen.erase('-');
    // 4000 draws from 31 characters: each one turns up (a miss has odds of about 1e-54).
    EXPECT_EQ(seen.size(), 31u);
}

}  // namespace
}  // namespace vantry
