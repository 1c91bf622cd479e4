// What a password check costs: one PBKDF2 derivation at the count setup gives new records,
// and the SHA-256 compression it spends its time in, by each engine this CPU has.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/password_hasher.hpp"
#include "core/sha256_compression.hpp"

namespace {

using namespace vantry;

void BM_DerivationAtTheDefaultCount(benchmark::State& state) {
    const std::vector<uint8_t> salt(PasswordHasher::saltLength, 0x5a);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            PasswordHasher::pbkdf2("correct horse battery", salt, PasswordHasher::defaultIterations));
    }
}
BENCHMARK(BM_DerivationAtTheDefaultCount)->Unit(benchmark::kMillisecond);

void BM_CompressionPerBlock(benchmark::State& state) {
    const auto engine = Sha256Compression::Engine(state.range(0));
    if (!Sha256Compression::available(engine)) {
        state.SkipWithError("this CPU has no SHA instructions");
        return;
    }
    const std::vector<uint8_t> block(Sha256Compression::blockSize, 0x5a);
    Sha256Compression::State hashState = Sha256Compression::initialState;
    for (auto _ : state) {
        Sha256Compression::compress(engine, hashState, block.data(), 1);
        benchmark::DoNotOptimize(hashState);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}
BENCHMARK(BM_CompressionPerBlock)
    ->Arg(int(Sha256Compression::Engine::portable))
    ->Arg(int(Sha256Compression::Engine::shaExtensions));

}  // namespace
