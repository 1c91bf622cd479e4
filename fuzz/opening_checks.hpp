#pragma once

// What every reader of connection openings promises, checked by the fuzz targets:
// a name it gives is already in the form the blocked domains are compared in, and
// an answer it gives on the first bytes of a stream holds once more bytes have come.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/destination_name.hpp"

namespace vantry::fuzzing {

inline void check(bool condition) {
    if (!condition) std::abort();
}

inline void checkName(const DestinationName& read) {
    if (read.kind == DestinationName::Kind::name) {
        check(DestinationName::normalizedHost(read.name) == read.name);
    } else if (read.kind != DestinationName::Kind::hidden) {
        check(read.name.empty());
    }
}

// `reader` over the whole stream and over a few of its prefixes.
template <typename Reader>
void checkStream(std::span<const uint8_t> stream, Reader reader) {
    const DestinationName whole = reader(stream);
    checkName(whole);
    for (const size_t cut : {size_t(1), size_t(5), stream.size() / 3, stream.size() / 2, stream.size() - 1}) {
        if (cut == 0 || cut >= stream.size()) continue;
        const DestinationName early = reader(stream.first(cut));
        checkName(early);
        if (early.kind != DestinationName::Kind::needMoreBytes) check(early == whole);
    }
}

}  // namespace vantry::fuzzing
