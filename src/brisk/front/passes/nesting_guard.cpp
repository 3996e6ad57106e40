// Bounds subroutine nesting at run time: a budget of 31 in the current phase's scratch register, which every
// guarded call needs to be non-zero and spends one unit of for the time of the call. Calls from the main program
// and from the labels the compiler made (the instancing and phase entries) are not guarded.
#include "brisk/front/compile_stages.h"
#include "brisk/front/passes/pass_records.h"
#include "brisk/front/shader_compiler.h"
#include "brisk/interface/compiler.h"
#include "brisk/interface/declarations.h"

#include <algorithm>
#include <vector>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;
using DUDI::ComponentCount;
using DUDI::OperandType;
using DUDI::RecordValue;
using DUDI::SelectionMode;

// Direct3D nests calls 32 deep; the main program's own calls are not counted.
constexpr uint32_t kCallBudget = 31;
constexpr uint32_t kTestNonZero = 1;

bool IsStage(uint32_t stage, ShaderStage which)
{
    return stage == ToNumber(which);
}

// The records that keep the budget, for the scratch register of one phase.
class CGuardTemplates {
public:
    explicit CGuardTemplates(uint32_t scratch) { SetScratch(scratch); }

    void SetScratch(uint32_t scratch)
    {
        m_Source = {};
        m_Source.Type = DUDI::ToNumber(OperandType::Temp);
        m_Source.Indices[0].Immediate = static_cast<int32_t>(scratch);
        m_Source.ComponentCount = DUDI::ToNumber(ComponentCount::Four);
        m_Source.SelectionMode = DUDI::ToNumber(SelectionMode::SelectOne);
        m_Destination = m_Source;
        m_Destination.SelectionMode = DUDI::ToNumber(SelectionMode::Mask);
        m_Destination.SetMask(0x10);
    }

    void AppendInit(CRecordArrayBuilder& output) const
    {
        output.AppendNew(Mov, {m_Destination, BareImmediate(kCallBudget)});
    }

    void AppendGuardedCall(CRecordArrayBuilder& output, const DecodedInstruction& call) const
    {
        output.AppendNew(If, {m_Source}).Values[RecordValue::Test] = kTestNonZero;
        output.AppendNew(IAdd, {m_Destination, m_Source, BareImmediate(0xFFFFFFFFu)});
        output.Append(call);
        output.AppendNew(IAdd, {m_Destination, m_Source, BareImmediate(1)});
        output.AppendNew(EndIf);
    }

private:
    SDecodedOperand m_Source;
    SDecodedOperand m_Destination;
};

// The calls that spend the budget: those made inside subroutines of the source text.
std::vector<bool> FindGuardedCalls(const CDeclarations& declarations, uint32_t stage, const DecodedInstruction* records,
                                   uint32_t count, uint32_t& phases)
{
    std::vector<bool> guarded(count, false);
    bool unguarded = true;
    phases = 0;
    for (uint32_t index = 0; index < count; ++index) {
        const DecodedInstruction& record = records[index];
        if (IsAnyOf(record, {Call, CallC})) {
            guarded[index] = !unguarded;
        } else if (Is(record, Label)) {
            unguarded = (IsStage(stage, ShaderStage::Geometry) || IsStage(stage, ShaderStage::Hull)) &&
                        LabelNumber(record.Operands[0]) >= declarations.GetLabelCount();
        } else if (Is(record, Phase)) {
            ++phases;
        }
    }
    return guarded;
}

} // namespace

DecodedInstruction* GuardCallDepth(CDeclarations& declarations, DecodedInstruction* records, uint32_t& count)
{
    const uint32_t stage = declarations.GetShaderStage();
    const bool hull = IsStage(stage, ShaderStage::Hull);
    uint32_t phases = 0;
    const std::vector<bool> guarded = FindGuardedCalls(declarations, stage, records, count, phases);
    const uint64_t guardedCount = static_cast<uint64_t>(std::count(guarded.begin(), guarded.end(), true));
    const uint64_t newCount = count + 4 * guardedCount + (phases != 0 ? phases : 1);
    declarations.ClaimScratchTemp();
    CRecordArrayBuilder output(newCount);
    CGuardTemplates templates(declarations.GetScratchTemp());
    if (!hull) {
        templates.AppendInit(output);
    }
    for (uint32_t index = 0; index < count; ++index) {
        const DecodedInstruction& record = records[index];
        if (guarded[index]) {
            templates.AppendGuardedCall(output, record);
        } else {
            output.Append(record);
        }
        if (!hull || !IsAnyOf(record, {Label, Phase})) {
            continue;
        }
        // Each hull phase keeps its own budget in its own scratch register; a label names its phase in operand 1.
        const uint32_t phase = Is(record, Label) ? LabelNumber(record.Operands[1]) : LabelNumber(record.Operands[0]);
        declarations.SetCurrentPhase(phase);
        templates.SetScratch(declarations.GetScratchTemp());
        if (Is(record, Phase)) {
            templates.AppendInit(output);
        }
    }
    count = static_cast<uint32_t>(output.Count());
    return output.Finish(records);
}

} // namespace WGFShaderCompiler
