// What the connection inspector pays to read the name of one new connection, over
// recorded first packets: Chromium's ClientHello (1,730 bytes with its post-quantum
// key share) arriving in two TCP segments and put together, and Chromium's QUIC
// Initials (two datagrams, the hello's CRYPTO frames shuffled across them), keys
// derived and packets opened with libcrypto as the daemon does.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/connection_opening.hpp"
#include "core/quic_initial.hpp"
#include "core/stream_prefix.hpp"
#include "daemon/platform/linux/libcrypto_cipher.hpp"
#include "support/recorded_openings.hpp"

namespace {

using namespace vantry;
using testing::recordedOpening;
using testing::segments;

void BM_ChromiumClientHelloInTwoSegments(benchmark::State& state) {
    const auto pieces = segments(recordedOpening("chromium-tls-ech-off.bin"), 2);
    for (auto _ : state) {
        StreamPrefix stream(TLSClientHello::maxHelloLength);
        stream.add(0, pieces[0]);
        stream.add(pieces[0].size(), pieces[1]);
        benchmark::DoNotOptimize(ConnectionOpening::fromStream(stream.contiguous()));
    }
}
BENCHMARK(BM_ChromiumClientHelloInTwoSegments);

void BM_ChromiumQUICInitials(benchmark::State& state) {
    LibcryptoCipher cipher;
    if (!cipher.available()) {
        state.SkipWithError("libcrypto.so.3 cannot be loaded");
        return;
    }
    const auto first = recordedOpening("chromium-quic-ech-off-1");
    const auto second = recordedOpening("chromium-quic-ech-off-2");
    const std::vector<std::span<const uint8_t>> datagrams = {first, second};
    for (auto _ : state) benchmark::DoNotOptimize(QUICInitial::read(datagrams, cipher));
}
BENCHMARK(BM_ChromiumQUICInitials);

void BM_HTTPConnect(benchmark::State& state) {
    const auto request = recordedOpening("curl-connect.bin");
    for (auto _ : state) benchmark::DoNotOptimize(ConnectionOpening::fromStream(request));
}
BENCHMARK(BM_HTTPConnect);

}  // namespace
