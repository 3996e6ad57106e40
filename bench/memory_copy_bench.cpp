#include "plinth/memory_copy.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr size_t kRowSize = 16384;
constexpr size_t kPitch = kRowSize + 256;
constexpr uint32_t kRows = 256;

void Copy(benchmark::State& state, void (*copy)(void*, const void*, size_t))
{
    std::vector<char> source(kPitch * kRows, 1);
    std::vector<char> destination(kPitch * kRows);
    for (auto _ : state) {
        copy(destination.data(), source.data(), kRowSize * kRows);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kRowSize * kRows);
}

BENCHMARK_CAPTURE(Copy, memcpy, [](void* to, const void* from, size_t size) { std::memcpy(to, from, size); });
BENCHMARK_CAPTURE(Copy, aligned, Plinth::MemCopyAligned16);
BENCHMARK_CAPTURE(Copy, write_combined, Plinth::MemCopyMaskedHead);
BENCHMARK_CAPTURE(Copy, rows, [](void* to, const void* from, size_t) {
    Plinth::MemCopy2D(to, kPitch, from, kPitch, kRowSize, kRows);
});

} // namespace
