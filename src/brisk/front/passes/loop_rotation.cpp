// Rotates outermost loops whose body begins with straight-line code P: `loop` P R `endloop` becomes
// P `loop` R P `endloop`, so that each pass starts at the body's first control flow, typically the `breakc` that
// leaves the loop.
#include "brisk/front/compile_stages.h"
#include "brisk/front/passes/pass_records.h"

#include <vector>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;

constexpr uint64_t kMaxRotatedCount = 100000;
constexpr uint64_t kMaxGrowthFactor = 3;

struct SRotation {
    uint32_t Start;            // the `loop`
    uint32_t End;              // its `endloop`
    uint32_t FirstControlFlow; // where R begins
};

// Records that may not end a rotated body.
bool IsBoundaryControlFlow(const DecodedInstruction& record)
{
    return IsAnyOf(record, {Break, BreakC, Call, CallC, Continue, ContinueC, Else, EndIf, EndLoop, EndSwitch, If, Loop,
                            Ret, RetC, Switch});
}

// Records that may not begin one.
bool CannotBeginBody(const DecodedInstruction& record)
{
    return IsBoundaryControlFlow(record) || Is(record, Opcode::Discard);
}

// The control flow that ends P at a loop's own level.
bool EndsStraightLine(const DecodedInstruction& record)
{
    return IsAnyOf(record, {Break, BreakC, Call, CallC, Else, EndIf, EndSwitch, If, Ret, RetC, Switch});
}

std::vector<SRotation> FindRotations(const DecodedInstruction* records, uint32_t count, uint64_t& growth)
{
    struct SOpenLoop {
        uint32_t Start;
        uint32_t FirstControlFlow;
        bool Candidate;
    };
    std::vector<SOpenLoop> open;
    std::vector<SRotation> rotations;
    for (uint32_t index = 0; index < count; ++index) {
        const DecodedInstruction& record = records[index];
        if (Is(record, Loop)) {
            const bool candidate = open.empty() && index + 1 < count && !CannotBeginBody(records[index + 1]);
            open.push_back({index, 0, candidate});
        } else if (open.empty()) {
            continue;
        } else if (EndsStraightLine(record)) {
            if (open.back().FirstControlFlow == 0) {
                open.back().FirstControlFlow = index;
            }
        } else if (IsAnyOf(record, {Continue, ContinueC})) {
            open.back().Candidate = false;
        } else if (Is(record, EndLoop)) {
            const SOpenLoop loop = open.back();
            open.pop_back();
            if (open.empty() && loop.FirstControlFlow != 0 && loop.Candidate &&
                !IsBoundaryControlFlow(records[index - 1])) {
                rotations.push_back({loop.Start, index, loop.FirstControlFlow});
                growth += loop.FirstControlFlow - loop.Start - 1;
            }
        }
    }
    return rotations;
}

} // namespace

DecodedInstruction* RotateLoops(DecodedInstruction* records, uint32_t& count)
{
    uint64_t growth = 0;
    const std::vector<SRotation> rotations = FindRotations(records, count, growth);
    const uint64_t newCount = count + growth;
    if (growth == 0 || newCount > kMaxRotatedCount || newCount / count > kMaxGrowthFactor) {
        return records;
    }
    CRecordArrayBuilder output(newCount);
    uint32_t next = 0;
    for (const SRotation& rotation : rotations) {
        output.AppendRange(records, next, rotation.Start);
        output.AppendRange(records, rotation.Start + 1, rotation.FirstControlFlow);
        output.Append(records[rotation.Start]);
        output.AppendRange(records, rotation.FirstControlFlow, rotation.End);
        output.AppendRange(records, rotation.Start + 1, rotation.FirstControlFlow);
        output.Append(records[rotation.End]);
        next = rotation.End + 1;
    }
    output.AppendRange(records, next, count);
    count = static_cast<uint32_t>(newCount);
    return output.Finish(records);
}

} // namespace WGFShaderCompiler
