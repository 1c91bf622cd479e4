#pragma once

// Host names as the user types them, and the managed block at the end of the
// hosts file. Pure text operations; reading and writing the file is the caller's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/name_list.hpp"

namespace vantry {
namespace HostsFile {

// The lines that enclose the managed block. The dash in the first is an em dash.
inline constexpr std::string_view beginMarker = "# >>> VANTRY MANAGED BLOCK — DO NOT EDIT >>>";
inline constexpr std::string_view endMarker = "# <<< VANTRY MANAGED BLOCK <<<";

// The canonical lower-case domain in a typed text (a bare name, a URL, a host
// with port or user name), or nothing when the text holds no acceptable name.
// An address literal is never a name: an address is not looked up, so neither
// the hosts file nor a resolver could block it; nor is a name DNS cannot carry
// (see fitsDNS), which no file or resolver could hold either.
std::optional<std::string> normalizeDomain(std::string_view text);

// The host a typed text names, before it is checked: trimmed, lower-cased, without
// scheme, user information, path, query, fragment, port and the dots at either end.
std::string typedHost(std::string_view text);

// Whether DNS can carry the name: no label longer than 63 bytes, at most 253 in all.
bool fitsDNS(std::string_view name);

// Whether the host in a typed text is an IP address: IPv6 (bracketed or bare) or
// IPv4 in any form a URL parser takes as one (its last label a number, as in
// "10.0.0.1", "10.1" or "0x7f.1"), with or without scheme, user, port and path.
bool isAddressLiteral(std::string_view text);

// The canonical domains of `texts` added to `names` in their order (texts that hold
// no name are skipped). With `autoWWW` each name also brings its "www." twin (or,
// for a "www." name, the remainder).
void expand(NameList::Builder& names, const std::vector<std::string>& texts, bool autoWWW);
// The distinct canonical domains of `texts`, sorted by byte order, as `expand` finds them.
NameList expanded(const std::vector<std::string>& texts, bool autoWWW);

// The block text for `names` in the order given: begin marker, "0.0.0.0 n" and
// ":: n" per name, end marker, joined by line feeds, no final line feed.
std::string section(const NameList& names);

// The hosts file's new text: every managed block removed, trailing white space
// trimmed, one line feed, and then, when `section` is present and not empty, an
// empty line, the block and a line feed. The text is bytes in any encoding.
//
// Markers pair like brackets: an end marker closes the nearest open begin marker.
// A pair with no other pair inside is a block and goes with all it holds; a pair
// around a block only became one when a stray marker met another (an edit, a copy
// or an interrupted write left them), so only its two markers go and the lines
// between them stay. Unpaired markers stay as they are: a begin marker with no
// end after it, an end marker with no begin before it. The result holds no begin
// marker before an end marker, so updating it again changes nothing.
std::string updating(std::string_view current, std::optional<std::string_view> section);

}  // namespace HostsFile
}  // namespace vantry
