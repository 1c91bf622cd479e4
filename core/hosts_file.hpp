#pragma once

// Host names as the user types them, and the managed block at the end of the
// hosts file. Pure text operations; reading and writing the file is the caller's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantry {
namespace HostsFile {

// The lines that enclose the managed block. The dash in the first is an em dash.
inline constexpr std::string_view beginMarker = "# >>> VANTRY MANAGED BLOCK — DO NOT EDIT >>>";
inline constexpr std::string_view endMarker = "# <<< VANTRY MANAGED BLOCK <<<";

// The canonical lower-case domain in a typed text (a bare name, a URL, a host
// with port or user name), or nothing when the text holds no acceptable name.
std::optional<std::string> normalizeDomain(std::string_view text);

// The distinct canonical domains of `texts`, sorted by byte order. With `autoWWW`
// each name also brings its "www." twin (or, for a "www." name, the remainder).
std::vector<std::string> expanded(const std::vector<std::string>& texts, bool autoWWW);

// The block text for `names` in the order given: begin marker, "0.0.0.0 n" and
// ":: n" per name, end marker, joined by line feeds, no final line feed.
std::string section(const std::vector<std::string>& names);

// The hosts file's new text: every block from a begin marker to the next end
// marker removed, trailing white space trimmed, one line feed, and then, when
// `section` is present and not empty, an empty line, the block and a line feed.
std::string updating(std::string_view current, std::optional<std::string_view> section);

}  // namespace HostsFile
}  // namespace vantry
