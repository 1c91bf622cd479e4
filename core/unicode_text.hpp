#pragma once

// Small Unicode helpers for texts the user typed: trimming white space at both
// ends, full lower-casing, and counting and cutting by user-perceived characters.
// ASCII input takes a fast path without ICU.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantry {

// Removes white space and line breaks from both ends: tab, line feed, vertical
// tab, form feed, carriage return, space, U+0085 and every space separator (Zs).
// Invalid UTF-8 at an end stops the trimming there.
std::string_view trimmingWhitespaceAndNewlines(std::string_view text);

// Full Unicode lower-casing (root locale). Invalid UTF-8 sequences come back as
// U+FFFD.
std::string lowercased(std::string_view text);

// The ASCII form of an international domain name (each label in punycode, by
// IDNA's UTS #46 processing, nontransitional: "ß" stays itself), or nothing when
// the name is not a valid one. An ASCII name comes back lower-cased.
std::optional<std::string> asciiDomainName(std::string_view name);

// Whether the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view bytes);

// The number of user-perceived characters (extended grapheme clusters): "é" written
// as e plus a combining accent, a flag or a family emoji each count as one.
// Ill-formed UTF-8 is read as replacement characters.
size_t characterCount(std::string_view text);

// The first `count` user-perceived characters of `text` (all of it when it has no
// more); the cut never falls inside a character.
std::string_view prefixCharacters(std::string_view text, size_t count);

// The user-perceived characters of `text`, in order.
std::vector<std::string_view> characters(std::string_view text);

}  // namespace vantry
