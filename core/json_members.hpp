#pragma once

// Where the members of a JSON object lie in a document's text, and edits of one
// member that leave every other byte as it was: for files that someone else owns
// and may have written by hand, where re-encoding the whole document would reorder
// and reformat what is theirs. Pure; the text must be valid JSON (parse it first)
// for the positions to mean anything, though reading them from any text is safe:
// objectAt then throws or gives some reading of it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantry::JsonMembers {

struct Member {
    std::string key;    // unescaped
    size_t keyStart;    // the key's opening quote
    size_t valueStart;  // the value's first character
    size_t valueEnd;    // one past the value's last character
};

struct Object {
    size_t open = 0;              // the opening brace
    size_t close = 0;             // the closing brace
    std::vector<Member> members;  // in the order of the text

    // The last member named `key`: the one a JSON reader keeps when a key repeats. Null when none.
    const Member* find(std::string_view key) const;
};

// Where the document's top-level value starts (after a byte order mark and white space).
size_t rootStart(std::string_view text);

// The object whose opening brace is at `open`. Throws std::invalid_argument when
// there is no object there.
Object objectAt(std::string_view text, size_t open);

// Whether `value` is a JSON list of strings of printable ASCII characters but quotes
// and backslashes (as canonical host names are): such text is valid JSON however it
// is spaced, so a reader may take it as it is. False for anything else, valid or not.
bool isPlainStringList(std::string_view value);

// The text with the member's value replaced by `value` (JSON text).
std::string replacingValue(std::string_view text, const Member& member, std::string_view value);

// The text with `object`'s member at `index` taken out, with the comma and the white
// space that separated it from its neighbour, so that taking out a member added by
// `addingFirst` gives back the text from before.
std::string removing(std::string_view text, const Object& object, size_t index);

// The text with `member` ("\"key\": value") put first in `object`, followed by the same
// white space as stood before the old first member.
std::string addingFirst(std::string_view text, const Object& object, std::string_view member);

}  // namespace vantry::JsonMembers
