/*
 * Times two passes over EU code, instruction scheduling and kernel compaction, on synthetic blocks
 * of 16, 64, 256 and 1024 instructions. Each benchmark keeps one context for all its iterations
 * and refills it through BeginKernel and EmitBlock while the timer is paused, so that only the
 * pass itself is measured.
 */
#include "orrin3d/compiler/eu/code_generator_context.h"
#include "orrin3d/compiler/eu/scheduler/scheduler.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Orrin3D;
using namespace Orrin3D::EU;

Platform::SAdapterInfo MakeAdapter(Platform::Generation generation)
{
    Platform::SAdapterInfo adapter{};
    adapter.Platform.Generation = generation;
    return adapter;
}

// One block as the decomposers leave it: short chains of arithmetic over a few registers, every eighth instruction a
// sample whose result the next one reads.
void EmitBlock(COrvCodeGeneratorContext& context, uint32_t count)
{
    for (uint32_t index = 0; index < count; ++index) {
        // Destinations cycle through registers 10 to 57 and an add reads the register before its
        // own, so index 8 writes 18 from the 17 that the sample at index 7 wrote. Index 48 wraps
        // to 10 and reads 9, which no instruction here writes, so a new chain starts there.
        const uint32_t reg = 10 + index % 48;
        if (index % 8 == 7) {
            context.Emit(context.Align1(Send, 8, Grf(reg), Payload(1), Imm(0x02100000)).To(SharedFunction::Sampler));
        } else {
            context.Emit(context.Align1(Add, 8, Grf(reg).As(F), Grf(reg - 1).As(F), Grf(2 + index % 6).As(F)));
        }
    }
    context.RecordBlockEnd();
}

// The argument is the block's length in instructions.
void ScheduleBlock(benchmark::State& state)
{
    const Platform::SAdapterInfo adapter = MakeAdapter(Platform::Generation::Ryss_0);
    COrvCodeGeneratorContext context(adapter);
    for (auto _ : state) {
        state.PauseTiming();
        context.BeginKernel({});
        EmitBlock(context, static_cast<uint32_t>(state.range(0)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(RunInstructionScheduler(context, true));
    }
    // Counting instructions rather than blocks makes the rates of different block lengths
    // comparable.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void CompactKernel(benchmark::State& state)
{
    const Platform::SAdapterInfo adapter = MakeAdapter(Platform::Generation::Ryss_0);
    COrvCodeGeneratorContext context(adapter);
    for (auto _ : state) {
        state.PauseTiming();
        context.BeginKernel({});
        EmitBlock(context, static_cast<uint32_t>(state.range(0)));
        state.ResumeTiming();
        // Compaction gets the block as emitted; the scheduler has not run on it.
        benchmark::DoNotOptimize(context.CompactKernel());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

constexpr int64_t kShortestBlock = 16;
constexpr int64_t kLongestBlock = 1024;

BENCHMARK(ScheduleBlock)->RangeMultiplier(4)->Range(kShortestBlock, kLongestBlock);
BENCHMARK(CompactKernel)->RangeMultiplier(4)->Range(kShortestBlock, kLongestBlock);

} // namespace
