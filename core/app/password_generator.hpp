#pragma once

// Proposes a random password of grouped letters and digits, such as
// "k7mw-3qzp-xh2d-9rtv-b4ne": no i, l, o, 0 or 1, so it reads back without doubt.

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>

namespace vantry::PasswordGenerator {

inline constexpr std::string_view alphabet = "abcdefghjkmnpqrstuvwxyz23456789";
inline constexpr int defaultGroups = 5;
inline constexpr int defaultGroupLength = 4;
inline constexpr std::string_view separator = "-";

// `groups` groups of `groupLength` characters (each raised to at least 1), every
// character drawn independently and uniformly from the alphabet by `below`, which
// answers a uniformly drawn number under its bound.
std::string make(int groups, int groupLength, const std::function<uint64_t(uint64_t bound)>& below);

// Drawn from the system's secure random source.
std::string make(int groups = defaultGroups, int groupLength = defaultGroupLength);

// Drawn from the given generator: the same seed gives the same password.
template <std::uniform_random_bit_generator Generator>
std::string make(int groups, int groupLength, Generator& generator) {
    return make(groups, groupLength, [&generator](uint64_t bound) {
        return std::uniform_int_distribution<uint64_t>(0, bound - 1)(generator);
    });
}

}  // namespace vantry::PasswordGenerator
