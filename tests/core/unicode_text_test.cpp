/*
 * Checks that text is counted, cut and split by grapheme cluster, the unit a reader sees as one
 * character, and not by byte or code point. Three functions are run over the same strings and must
 * agree on where the boundaries lie.
 */
#include "core/unicode_text.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

TEST(UserPerceivedCharacters, CountAndCutByGraphemeCluster) {
    struct Case {
        const char* name;
        std::string text;
        size_t count;
        std::string firstTwo;
    };
    // Five code points, 18 bytes in UTF-8, that the zero-width joiners bind into one character.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // man, ZWJ, woman, ZWJ, girl
    const std::vector<Case> cases = {
        {"empty", "", 0, ""},
        {"ASCII", "abc", 3, "ab"},
        {"carriage return and line feed are one", "\r\nab", 3, "\r\na"},
        {"precomposed accent", "\u00e9t\u00e9", 3, "\u00e9t"},
        {"combining accent stays with its letter", "e\u0301te", 3, "e\u0301t"},
        {"flag of two regional indicators", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EAx", 3,
         "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA"},
        {"family emoji", family + family + "!", 3, family + family},
        {"hangul syllable from jamo", "\u1100\u1161\u11A8x", 2, "\u1100\u1161\u11A8x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(characterCount(c.text), c.count);
        EXPECT_EQ(prefixCharacters(c.text, 2), c.firstTwo);
        EXPECT_EQ(prefixCharacters(c.text, 0), "");
        // Asking for more characters than there are gives back the whole text.
        EXPECT_EQ(prefixCharacters(c.text, 100), c.text);
        // The sizes of the pieces must add up to the size of the text, so splitting neither drops
        // nor repeats bytes.
        size_t bytes = 0;
        const std::vector<std::string_view> split = characters(c.text);
        EXPECT_EQ(split.size(), c.count);
        for (const std::string_view character : split) bytes += character.size();
        EXPECT_EQ(bytes, c.text.size());
    }
}

TEST(UserPerceivedCharacters, EightCharacterPasswordsAreCountedByCharacterNotByte) {
    EXPECT_EQ(characterCount("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"), 7u);  // 14 bytes, 7 characters
    // Eight characters in ten bytes, as the two accented letters take two bytes each.
    EXPECT_EQ(characterCount("p\u00e4ssw\u00f6rd"), 8u);
}

}  // namespace
}  // namespace vantry
