#pragma once

// Member-wise hashing for the plain value records: each record's std::hash
// feeds its fields, in declaration order, through hashInto.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace vantry {

inline void hashCombine(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Declared first so that each overload sees the others (optional of a list, list of optionals).
template <class T>
void hashInto(size_t& seed, const T& value);
template <class T>
void hashInto(size_t& seed, const std::optional<T>& value);
template <class T>
void hashInto(size_t& seed, const std::vector<T>& values);

template <class T>
void hashInto(size_t& seed, const T& value) {
    hashCombine(seed, std::hash<T>{}(value));
}

template <class T>
void hashInto(size_t& seed, const std::optional<T>& value) {
    hashCombine(seed, value.has_value() ? 1 : 0);
    if (value) hashInto(seed, *value);
}

template <class T>
void hashInto(size_t& seed, const std::vector<T>& values) {
    hashCombine(seed, values.size());
    for (const T& value : values) hashInto(seed, value);
}

template <class... Fields>
size_t hashFields(const Fields&... fields) {
    size_t seed = 0;
    (hashInto(seed, fields), ...);
    return seed;
}

}  // namespace vantry
