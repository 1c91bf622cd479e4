#include "support/recorded_openings.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vantry::testing {

std::vector<uint8_t> recordedOpening(const std::string& name) {
    std::ifstream file(std::string(VANTRY_OPENINGS_DIR) + "/" + name, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read the recorded opening " + name);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::vector<uint8_t>> segments(std::span<const uint8_t> stream, size_t count) {
    std::vector<std::vector<uint8_t>> pieces;
    for (size_t i = 0; i < count; ++i) {
        const size_t begin = stream.size() * i / count;
        const size_t end = stream.size() * (i + 1) / count;
        pieces.emplace_back(stream.begin() + long(begin), stream.begin() + long(end));
    }
    return pieces;
}

}  // namespace vantry::testing
