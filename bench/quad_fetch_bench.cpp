// The quad fragments: four elements of one format converted into four component vectors, called from a loop in
// assembly under the fragments' own convention, as the generated vertex fetch and texture routines call them.
#include "dudi/formats/fetch_fragments.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#ifdef __ELF__
#define ZOQ_BENCH_HIDDEN ".hidden ZoqBenchQuadLoop\n"
#else
#define ZOQ_BENCH_HIDDEN
#endif

// Calls `entry` `count` times with the four addresses in R8 to R11 and the sub-index address in RAX.
extern "C" void ZOQ_MS_ABI ZoqBenchQuadLoop(const void* entry, const uint8_t* const* addresses,
                                            const uint32_t* subIndices, uint64_t count);
asm(".intel_syntax noprefix\n"
    ".text\n"
    ".globl ZoqBenchQuadLoop\n" ZOQ_BENCH_HIDDEN "ZoqBenchQuadLoop:\n"
    "    push rbx\n"
    "    mov rbx, r9\n"
    "    mov rax, r8\n"
    "    mov r8, [rdx]\n"
    "    mov r9, [rdx + 8]\n"
    "    mov r10, [rdx + 16]\n"
    "    mov r11, [rdx + 24]\n"
    "    test rbx, rbx\n"
    "    jz 2f\n"
    "1:\n"
    "    call rcx\n"
    "    dec rbx\n"
    "    jnz 1b\n"
    "2:\n"
    "    pop rbx\n"
    "    ret\n"
    ".att_syntax prefix\n");

namespace {

// One call converts four elements; the figure is the time of one call.
void QuadFetch(benchmark::State& state)
{
    const auto format = static_cast<int32_t>(state.range(0));
    const void* entry = DUDI::SelectQuadFetchFragment(format);
    if (!entry) {
        state.SkipWithError("no quad fragment");
        return;
    }
    alignas(16) uint8_t elements[4][16];
    std::mt19937 random(5);
    for (auto& element : elements) {
        for (uint8_t& byte : element) {
            byte = static_cast<uint8_t>(random());
        }
    }
    const uint8_t* addresses[4] = {elements[0], elements[1], elements[2], elements[3]};
    const uint32_t subIndices[4] = {0, 1, 2, 3};
    constexpr uint64_t kCalls = 1000;
    for (auto _ : state) {
        ZoqBenchQuadLoop(entry, addresses, subIndices, kCalls);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCalls));
    state.counters["ns/call"] = benchmark::Counter(
        static_cast<double>(kCalls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// R32G32B32A32_FLOAT, R16G16B16A16_FLOAT, R16G16_UNORM, R8G8B8A8_UNORM, R8G8B8A8_SNORM, R11G11B10_FLOAT, R8_UNORM,
// B8G8R8A8_UNORM.
BENCHMARK(QuadFetch)->Arg(2)->Arg(10)->Arg(35)->Arg(28)->Arg(31)->Arg(26)->Arg(61)->Arg(87);

} // namespace
