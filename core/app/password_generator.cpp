/*
 * Builds a password by drawing one alphabet index per character from the number source it is
 * handed. The overload without a source passes the secure one into the same loop.
 */
#include "core/app/password_generator.hpp"

#include <algorithm>

#include "core/secure_random.hpp"

namespace vantry::PasswordGenerator {

std::string make(int groups, int groupLength, const std::function<uint64_t(uint64_t bound)>& below) {
    groups = std::max(groups, 1);
    groupLength = std::max(groupLength, 1);
    std::string password;
    password.reserve(size_t(groups) * size_t(groupLength + 1));
    for (int group = 0; group < groups; ++group) {
        if (group > 0) password += separator;
        // The index is not checked, so below must answer less than its bound.
        for (int i = 0; i < groupLength; ++i) password += alphabet[below(alphabet.size())];
    }
    return password;
}

std::string make(int groups, int groupLength) { return make(groups, groupLength, secureRandomBelow); }

}  // namespace vantry::PasswordGenerator
