#include "core/sha256_compression.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vantry::Sha256Compression {

namespace {

// FIPS 180-4, section 4.2.2.
alignas(16) constexpr std::array<uint32_t, 64> roundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t rotateRight(uint32_t value, int bits) { return (value >> bits) | (value << (32 - bits)); }

uint32_t readBigEndian(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

void compressPortably(State& state, const uint8_t* data, size_t blocks) {
    for (; blocks > 0; --blocks, data += blockSize) {
        std::array<uint32_t, 64> schedule;
        for (size_t i = 0; i < 16; ++i) schedule[i] = readBigEndian(data + 4 * i);
            // Unrolled, the eight working variables stay in registers instead of moving round by round.
#pragma GCC unroll 48
        for (size_t i = 16; i < 64; ++i) {
            const uint32_t w15 = schedule[i - 15];
            const uint32_t w2 = schedule[i - 2];
            const uint32_t sigma0 = rotateRight(w15, 7) ^ rotateRight(w15, 18) ^ (w15 >> 3);
            const uint32_t sigma1 = rotateRight(w2, 17) ^ rotateRight(w2, 19) ^ (w2 >> 10);
            schedule[i] = schedule[i - 16] + sigma0 + schedule[i - 7] + sigma1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 64
        for (size_t i = 0; i < 64; ++i) {
            const uint32_t sum1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
            const uint32_t choice = (e & f) ^ (~e & g);
            const uint32_t t1 = h + sum1 + choice + roundConstants[i] + schedule[i];
            const uint32_t sum0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
            const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + sum0 + majority;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if defined(__x86_64__)

bool cpuHasShaExtensions() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool ssse3AndSse41 = (ecx & bit_SSSE3) != 0 && (ecx & bit_SSE4_1) != 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return ssse3AndSse41 && (ebx & bit_SHA) != 0;
}

// The SHA instructions keep the state in two registers, ABEF and CDGH, and do two rounds
// (sha256rnds2) or a step of the message schedule (sha256msg1, sha256msg2) at a time. The
// schedule's words run through four registers, four words each; the sixteen groups of four
// rounds each extend it as far as later groups need.
__attribute__((target("sha,ssse3,sse4.1"))) void compressWithShaExtensions(State& state, const uint8_t* data,
                                                                           size_t blocks) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data()));
    const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data() + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; blocks > 0; --blocks, data += blockSize) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i words[4];
        for (int i = 0; i < 4; ++i) {
            words[i] =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        }
#pragma GCC unroll 16
        for (int group = 0; group < 16; ++group) {
            const __m128i current = words[group % 4];
            __m128i added = _mm_add_epi32(
                current, _mm_load_si128(reinterpret_cast<const __m128i*>(roundConstants.data() + 4 * group)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, added);
            if (group >= 3 && group <= 14) {
                __m128i& next = words[(group + 1) % 4];
                const __m128i carried = _mm_alignr_epi8(current, words[(group + 3) % 4], 4);
                next = _mm_sha256msg2_epu32(_mm_add_epi32(next, carried), current);
            }
            added = _mm_shuffle_epi32(added, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, added);
            if (group >= 1 && group <= 12) {
                __m128i& previous = words[(group + 3) % 4];
                previous = _mm_sha256msg1_epu32(previous, current);
            }
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data() + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#endif

}  // namespace

bool available(Engine engine) {
    if (engine == Engine::portable) return true;
#if defined(__x86_64__)
    static const bool present = cpuHasShaExtensions();
    return present;
#else
    return false;
#endif
}

void compress(Engine engine, State& state, const uint8_t* data, size_t blocks) {
#if defined(__x86_64__)
    if (engine == Engine::shaExtensions) return compressWithShaExtensions(state, data, blocks);
#endif
    compressPortably(state, data, blocks);
}

void compress(State& state, const uint8_t* data, size_t blocks) {
    static const Engine fastest = available(Engine::shaExtensions) ? Engine::shaExtensions : Engine::portable;
    compress(fastest, state, data, blocks);
}

void writeDigest(const State& state, uint8_t* out) {
    for (const uint32_t word : state) {
        *out++ = uint8_t(word >> 24);
        *out++ = uint8_t(word >> 16);
        *out++ = uint8_t(word >> 8);
        *out++ = uint8_t(word);
    }
}

}  // namespace vantry::Sha256Compression
