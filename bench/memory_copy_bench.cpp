/*
 * Compares the throughput of memcpy with two Plinth copy routines on contiguous blocks, and
 * measures Plinth's row by row copy on data with gaps. The contiguous variants share one timing
 * loop and differ only in the function passed to it.
 */
#include "plinth/memory_copy.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Rows of 16 KiB, each followed by a gap, in blocks of 256 KiB (cached) to 64 MiB (far beyond the caches).
constexpr size_t kRowSize = 16384;
constexpr size_t kPitch = kRowSize + 256;

void Copy(benchmark::State& state, void (*copy)(void*, const void*, size_t))
{
    const size_t size = static_cast<size_t>(state.range(0)) * kRowSize;
    // Both buffers are filled before the loop, so first-touch page faults stay out of the timing.
    std::vector<char> source(size, 1);
    std::vector<char> destination(size);
    for (auto _ : state) {
        copy(destination.data(), source.data(), size);
        // Makes the compiler treat the copied bytes as read, so it cannot drop the copy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void CopyRows(benchmark::State& state)
{
    const auto rows = static_cast<uint32_t>(state.range(0));
    std::vector<char> source(kPitch * rows, 1);
    std::vector<char> destination(kPitch * rows);
    for (auto _ : state) {
        Plinth::MemCopy2D(destination.data(), kPitch, source.data(), kPitch, kRowSize, rows);
        benchmark::ClobberMemory();
    }
    // The 256 gap bytes of each row are not counted, which keeps the figure comparable with the
    // contiguous copies.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRowSize * rows));
}

// The argument is the number of rows.
constexpr int64_t kLeastRows = 16;
constexpr int64_t kMostRows = 4096;

// The multiplier gives 16, 256 and 4096 rows, which is 256 KiB, 4 MiB and 64 MiB.
BENCHMARK_CAPTURE(Copy, memcpy, [](void* to, const void* from, size_t size) { std::memcpy(to, from, size); })
    ->RangeMultiplier(16)
    ->Range(kLeastRows, kMostRows);
BENCHMARK_CAPTURE(Copy, aligned, Plinth::MemCopyAligned16)->RangeMultiplier(16)->Range(kLeastRows, kMostRows);
BENCHMARK_CAPTURE(Copy, write_combined, Plinth::MemCopyMaskedHead)->RangeMultiplier(16)->Range(kLeastRows, kMostRows);
BENCHMARK(CopyRows)->RangeMultiplier(16)->Range(kLeastRows, kMostRows);

} // namespace
