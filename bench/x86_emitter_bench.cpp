// Queueing and assembling generated code: what a shader compile pays per instruction.
#include "encoder/encoder.h"

#include <benchmark/benchmark.h>

namespace {

using namespace WGFShaderCompilerEncoder;

// A body as the code generators write it: loads and stores through a base register, arithmetic over a few
// registers and a constant every eighth instruction. The same calls give SSE code on the legacy table and VEX code on
// the other; with branches, every 32nd instruction is a conditional jump back to the start of its stretch.
void QueueBody(IEncoder& encoder, uint32_t count, bool branches)
{
    constexpr uint8_t kBase = 1;
    constexpr uint32_t kStretch = 32;
    const float constant[4] = {0.5f, 1.5f, 2.5f, 3.5f};
    uint16_t label = 0;
    for (uint32_t index = 0; index < count; ++index) {
        const auto reg = static_cast<uint8_t>(index % 14);
        if (branches && index % kStretch == 0) {
            label = static_cast<uint16_t>(encoder.NewLabel());
            encoder.BindLabel(label);
        }
        switch (index % 8) {
        case 0:
            encoder.MOVUPS(encoder.Xmm(reg), encoder.MemBaseDisp(kBase, static_cast<int32_t>(16 * (index % 64)), 128));
            break;
        case 1:
            encoder.MULPS(encoder.Xmm(reg), encoder.MemConstant(constant, 128));
            break;
        case 2:
        case 4:
            encoder.ADDPS(encoder.Xmm(reg), encoder.Xmm(static_cast<uint8_t>(reg + 1)));
            break;
        case 3:
            encoder.MAXPS(encoder.Xmm(reg), encoder.Xmm(static_cast<uint8_t>(reg + 2)));
            break;
        case 5:
            encoder.MOVAPS(encoder.Xmm(static_cast<uint8_t>(reg + 1)), encoder.Xmm(reg));
            break;
        case 6:
            encoder.MOVUPS(encoder.MemBaseDisp(kBase, static_cast<int32_t>(16 * (index % 64)), 128), encoder.Xmm(reg));
            break;
        default:
            if (branches && index % kStretch == kStretch - 1) {
                encoder.JNZ(encoder.JumpLabel(label));
            } else {
                encoder.SUBPS(encoder.Xmm(reg), encoder.Xmm(static_cast<uint8_t>(reg + 1)));
            }
            break;
        }
    }
    encoder.RET_NEAR();
}

// Arguments: instruction count, the table (0 legacy, 1 VEX), branches (0 or 1).
void QueueAndAssemble(benchmark::State& state)
{
    const auto count = static_cast<uint32_t>(state.range(0));
    CEncoder encoder(state.range(1) == 0 ? LegacyInstructionTable : VexInstructionTable);
    JitCodeBlock block;
    for (auto _ : state) {
        encoder.Reset(0, 0);
        QueueBody(encoder, count, state.range(2) != 0);
        benchmark::DoNotOptimize(encoder.Assemble(block));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(QueueAndAssemble)
    ->ArgNames({"instructions", "vex", "branches"})
    ->Args({500, 0, 0})
    ->Args({500, 1, 0})
    ->Args({500, 0, 1})
    ->Args({500, 1, 1})
    ->Args({50000, 0, 1})
    ->Args({50000, 1, 1});

} // namespace
