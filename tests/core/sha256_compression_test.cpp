// The compression's engines against a published digest and against each other.

#include "core/sha256_compression.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vantry {
namespace {

using namespace Sha256Compression;

std::vector<Engine> availableEngines() {
    std::vector<Engine> engines;
    for (const Engine engine : {Engine::portable, Engine::shaExtensions}) {
        if (available(engine)) engines.push_back(engine);
    }
    return engines;
}

TEST(Sha256CompressionTest, EveryEngineGivesThePublishedDigest) {
    EXPECT_TRUE(available(Engine::portable));
    // "abc" padded to one block (FIPS 180-4's first example).
    std::vector<uint8_t> block(blockSize, 0);
    block[0] = 'a';
    block[1] = 'b';
    block[2] = 'c';
    block[3] = 0x80;
    block[63] = 24;
    const std::vector<uint8_t> expected = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                           0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                           0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    for (const Engine engine : availableEngines()) {
        SCOPED_TRACE(int(engine));
        State state = initialState;
        compress(engine, state, block.data(), 1);
        std::vector<uint8_t> digest(digestSize);
        writeDigest(state, digest.data());
        EXPECT_EQ(digest, expected);
    }
}

TEST(Sha256CompressionTest, EnginesAgreeOnManyBlocksAtOnceAndOneByOne) {
    // Pseudo-random bytes, over enough blocks for a fault in carrying the state from one to the next to show.
    std::vector<uint8_t> data(blockSize * 300);
    uint32_t seed = 1;
    for (uint8_t& byte : data) {
        seed = seed * 1664525 + 1013904223;
        byte = uint8_t(seed >> 24);
    }
    State reference = initialState;
    compress(Engine::portable, reference, data.data(), data.size() / blockSize);
    for (const Engine engine : availableEngines()) {
        SCOPED_TRACE(int(engine));
        State atOnce = initialState;
        compress(engine, atOnce, data.data(), data.size() / blockSize);
        EXPECT_EQ(atOnce, reference);
        State oneByOne = initialState;
        for (size_t at = 0; at < data.size(); at += blockSize)
            compress(engine, oneByOne, data.data() + at, 1);
        EXPECT_EQ(oneByOne, reference);
    }
    State chosen = initialState;
    compress(chosen, data.data(), data.size() / blockSize);
    EXPECT_EQ(chosen, reference);
}

}  // namespace
}  // namespace vantry
