#include "core/secure_random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace vantry {
namespace {

TEST(SecureRandomTest, FillsTheWholeBufferAcrossDraws) {
    // The source gives 256 bytes a draw: every stretch of a longer buffer is filled.
    for (const size_t length : {size_t(1), size_t(255), size_t(256), size_t(257), size_t(1000)}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> first(length, 0), second(length, 0);
        secureRandomBytes(first);
        secureRandomBytes(second);
        // Two draws agree on a stretch of 8 bytes with a chance of 2^-64; one left unfilled always does.
        for (size_t start = 0; start + 8 <= length; start += 8) {
            SCOPED_TRACE(start);
            EXPECT_FALSE(
                std::equal(first.begin() + start, first.begin() + start + 8, second.begin() + start));
        }
    }
    EXPECT_EQ(secureRandomBytes(300).size(), 300u);
    secureRandomBytes(std::span<uint8_t>());
}

TEST(SecureRandomTest, BelowStaysUnderTheBoundAndReachesEveryValue) {
    std::set<uint64_t> seen;
    for (int i = 0; i < 3000; ++i) {
        const uint64_t value = secureRandomBelow(3);
        ASSERT_LT(value, 3u);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(secureRandomBelow(1), 0u);
    EXPECT_THROW(secureRandomBelow(0), std::invalid_argument);
}

}  // namespace
}  // namespace vantry
