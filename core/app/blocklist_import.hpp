#pragma once

// Site lists as people download them, read into the names a blocklist takes: one
// name a line, hosts-file lines ("0.0.0.0 name", several names on a line),
// adblock rules ("||name^"), comments ("#" and "!", an adblock header in
// brackets) and blank lines. Names come
// out lower case, without a trailing dot, international names in their ASCII
// (punycode) form. Pure text operations: reading the list and sending the names
// are the caller's.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_envelope.hpp"

namespace vantry {

struct BlocklistImport {
    // How many refused entries are kept as examples.
    static constexpr size_t exampleCount = 3;

    std::vector<std::string> names;  // canonical and distinct, in first-seen order
    size_t duplicates = 0;           // names met again (after normalising)
    size_t refused = 0;              // entries that are not a host name
    // The first refused entries, each as "line N: entry".
    std::vector<std::string> refusedExamples;

    // Reads a whole list. The hosts file's own entries (localhost, broadcasthost,
    // the ip6- names) are skipped like comments; an adblock rule other than
    // "||name^", a wildcard, an address and anything else that is not a host name
    // is refused.
    static BlocklistImport parse(std::string_view text);

    bool operator==(const BlocklistImport&) const = default;
};

// `names` cut into consecutive runs, each as large as fits: `shape` carrying the
// run as its blocklist encodes to at most `limit` bytes. `shape` is the envelope
// as it is sent, its id as long as the one it goes out with. The names must need
// no escaping in JSON (canonical names never do). Throws std::invalid_argument
// when a single name does not fit.
std::vector<std::vector<std::string>> blocklistChunks(const std::vector<std::string>& names,
                                                      const CommandEnvelope& shape, size_t limit);

}  // namespace vantry
