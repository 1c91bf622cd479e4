#include "core/stream_prefix.hpp"

#include <algorithm>

namespace vantry {

void StreamPrefix::add(uint64_t offset, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    if (offset >= _limit) {
        _overflowed = true;
        return;
    }
    const size_t begin = size_t(offset);
    size_t end = begin + std::min(bytes.size(), _limit - begin);
    if (end - begin < bytes.size()) _overflowed = true;
    if (_bytes.size() < end) _bytes.resize(end);
    std::copy_n(bytes.begin(), end - begin, _bytes.begin() + long(begin));
    // Merge [begin, end) with the ranges it touches.
    size_t mergedBegin = begin;
    auto first = std::lower_bound(_held.begin(), _held.end(), begin,
                                  [](const auto& range, size_t at) { return range.second < at; });
    auto last = first;
    while (last != _held.end() && last->first <= end) {
        mergedBegin = std::min(mergedBegin, last->first);
        end = std::max(end, last->second);
        ++last;
    }
    first = _held.erase(first, last);
    _held.insert(first, {mergedBegin, end});
}

std::span<const uint8_t> StreamPrefix::contiguous() const {
    if (_held.empty() || _held.front().first != 0) return {};
    return std::span<const uint8_t>(_bytes).first(_held.front().second);
}

}  // namespace vantry
