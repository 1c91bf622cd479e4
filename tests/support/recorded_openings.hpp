#pragma once

// The recorded first bytes of real connections (tests/core/data/openings, where
// record.py and seal_quic.py say how they were made), for the tests and the
// benchmarks of the connection-opening readers.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantry::testing {

// The file's bytes; throws when it cannot be read.
std::vector<uint8_t> recordedOpening(const std::string& name);

// The same bytes cut into `count` pieces of near-equal length, as TCP segments.
std::vector<std::vector<uint8_t>> segments(std::span<const uint8_t> stream, size_t count);

}  // namespace vantry::testing
