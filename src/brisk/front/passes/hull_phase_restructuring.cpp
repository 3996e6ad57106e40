/*
 * Rebuilds a hull shader in two steps: it first describes the phases, then writes a new record
 * array from those descriptions. ScanPhases registers each phase's declarations in the shared
 * CDeclarations and notes where its code lies. From these descriptors come the dispatcher, one
 * labelled body per phase and, last, the source subroutines. Only then can AssignSubroutinePhases
 * walk the new array, because it passes phases from callers to callees by label position. The
 * declaration section must be scanned before the phases, since the control-point count is read
 * from it. Declaration records are not copied to the new program.
 */
#include "brisk/front/passes/hull_phase_restructuring.h"

#include "brisk/front/compile_stages.h"
#include "brisk/front/declaration_scan.h"
#include "brisk/front/passes/pass_records.h"
#include "brisk/front/shader_compiler.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"

#include <algorithm>
#include <map>
#include <vector>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;
using DUDI::IndexRepresentation;
using DUDI::OperandType;
using DUDI::RecordValue;

// Below this many instances a phase is called once per instance in a row; from it on, in a loop.
constexpr uint32_t kUnrolledInstanceLimit = 20;
constexpr uint32_t kTestZero = 0;
// The word after a relative register's index dimension in an index record: its four-component count code.
constexpr uint32_t kRelativeComponentCount = 2;

// One phase of the source program. CodeStart and CodeEnd are a half-open range in the source
// array, past the phase's declarations; Label is the plain label its body gets in the new program.
struct SPhaseDescriptor {
    uint32_t CodeStart;
    uint32_t CodeEnd;
    uint32_t InstanceCount;
    uint32_t Label;
    uint32_t PhaseIndex;
    // Set when the body is empty or its last record is not a `ret`; without an added one, control
    // would run on into the code under the next label.
    bool NeedsRet;
    Opcode Kind;
};

bool OpensPhase(const DecodedInstruction& record)
{
    return IsAnyOf(record, {HsControlPointPhase, HsForkPhase, HsJoinPhase});
}

// The ID register that the dispatcher loads before calling a phase of this kind. OpensPhase admits
// just three kinds, so the default case is the join phase.
OperandType PhaseIdType(Opcode kind)
{
    switch (kind) {
    case HsControlPointPhase:
        return OperandType::OutputControlPointId;
    case HsForkPhase:
        return OperandType::InputForkInstanceId;
    default:
        return OperandType::InputJoinInstanceId;
    }
}

// The index of the first label, which ends the phases and begins the subroutines, or `count` when
// there is none. The search starts at 1 because the caller treats record 0 as the opener of the
// declaration section.
uint32_t FindSubroutineSection(const DecodedInstruction* records, uint32_t count)
{
    for (uint32_t index = 1; index < count; ++index) {
        if (Is(records[index], Label)) {
            return index;
        }
    }
    return count;
}

// One more than the highest plain label number, or 0 without plain labels; labels of other operand
// types are not counted. With plain labels 0 and 3 it returns 4, so phase labels from 4 on clash
// with none of them.
uint32_t NextPlainLabel(const DecodedInstruction* records, uint32_t first, uint32_t count)
{
    uint32_t labels = 0;
    for (uint32_t index = first; index < count; ++index) {
        const DecodedInstruction& record = records[index];
        if (Is(record, Label) && HasType(record.Operands[0], OperandType::Label)) {
            labels = std::max(labels, LabelNumber(record.Operands[0]) + 1);
        }
    }
    return labels;
}

// Where a phase's code ends: at the next label or phase opener (or `hs_decls`), or at the end.
uint32_t FindCodeEnd(const DecodedInstruction* records, uint32_t from, uint32_t count)
{
    for (uint32_t index = from; index < count; ++index) {
        const DecodedInstruction& record = records[index];
        if (Is(record, Label) || IsAnyOf(record, {HsDecls, HsControlPointPhase, HsForkPhase, HsJoinPhase})) {
            return index;
        }
    }
    return count;
}

// Registers each phase's declarations and describes the phases in program order.
std::vector<SPhaseDescriptor> ScanPhases(CShaderCompiler& compiler, const DecodedInstruction* records, uint32_t from,
                                         uint32_t subroutines, uint32_t controlPoints, uint32_t firstLabel)
{
    CDeclarations& declarations = compiler.Declarations();
    std::vector<SPhaseDescriptor> phases;
    uint32_t index = from;
    while (index < subroutines) {
        const DecodedInstruction& opener = records[index];
        if (!OpensPhase(opener)) {
            // Only a phase opener may begin a phase; anything else in its place is stepped over.
            ++index;
            continue;
        }
        const auto phaseIndex = static_cast<uint32_t>(phases.size());
        if (phaseIndex >= kMaxPhases) {
            throw BriskException(BriskCode::Invalid);
        }
        // The declarations scanned next are registered under the current phase, so it has to be
        // selected and reset before ScanDeclarations runs.
        declarations.SetCurrentPhase(phaseIndex);
        declarations.ResetPhase();
        uint32_t remaining = subroutines - (index + 1);
        const uint32_t codeStart = index + 1 + ScanDeclarations(compiler, records + index + 1, remaining);
        declarations.AssignTempSlots();
        const auto kind = static_cast<Opcode>(opener.Opcode);
        // A control-point phase runs once per control point, a count taken from the declaration
        // section; the other kinds use the count found by the scan just made.
        const uint32_t instances = kind == HsControlPointPhase ? controlPoints : declarations.GetPhaseInstanceCount();
        // FindCodeEnd returns `subroutines` even when `codeStart` lies beyond it; the maximum
        // keeps the range from turning negative.
        const uint32_t codeEnd = std::max(codeStart, FindCodeEnd(records, codeStart, subroutines));
        const bool needsRet = codeEnd == codeStart || !Is(records[codeEnd - 1], Ret);
        phases.push_back({codeStart, codeEnd, instances, firstLabel + phaseIndex, phaseIndex, needsRet, kind});
        // An empty phase must still move the walk forward by one record, or the loop would not
        // end.
        index = std::max(codeEnd, index + 1);
    }
    return phases;
}

SDecodedOperand PhaseIdOperand(Opcode kind)
{
    SDecodedOperand operand{};
    operand.Type = DUDI::ToNumber(PhaseIdType(kind));
    operand.IndexDimension = 1;
    operand.ComponentCount = DUDI::ToNumber(DUDI::ComponentCount::Four);
    return operand;
}

// Writes the calls of one phase, behind a `phase` record that tells AssignSubroutinePhases whose
// calls follow. Instances run from the highest number down to 0 in both forms. A count of 0 yields
// the `phase` record alone.
void AppendDispatch(CRecordArrayBuilder& output, const SPhaseDescriptor& phase)
{
    SDecodedOperand phaseOperand = LabelOperand(phase.PhaseIndex);
    output.AppendNew(Phase, {phaseOperand});
    const SDecodedOperand id = MaskedX(PhaseIdType(phase.Kind), 0);
    if (phase.InstanceCount < kUnrolledInstanceLimit) {
        for (uint32_t instance = phase.InstanceCount; instance-- > 0;) {
            output.AppendNew(Mov, {id, ScalarImmediate(instance)});
            output.AppendNew(Call, {LabelOperand(phase.Label)});
        }
        return;
    }
    const SDecodedOperand whole = PhaseIdOperand(phase.Kind);
    // With 20 instances the register starts at 19. Subtracting 1 cannot wrap, as this path needs
    // at least kUnrolledInstanceLimit instances.
    output.AppendNew(Mov, {id, ScalarImmediate(phase.InstanceCount - 1)});
    output.AppendNew(Loop);
    output.AppendNew(Call, {LabelOperand(phase.Label)});
    // The test stands after the call and before the decrement, so instance 0 still runs and the
    // loop then leaves.
    output.AppendNew(BreakC, {whole}).Values[RecordValue::Test] = kTestZero;
    output.AppendNew(IAdd, {id, whole, ScalarImmediate(0xFFFFFFFFu)});
    output.AppendNew(EndLoop);
}

// Output register r becomes [vOutputControlPointID.x][r].
void IndexByControlPoint(SDecodedOperand& operand)
{
    // The register index moves to the second dimension together with its representation, so a
    // relative index stays relative. This must happen before the first dimension is overwritten.
    operand.Indices[1] = operand.Indices[0];
    operand.Representations[1] = operand.Representations[0];
    operand.Indices[0] = {};
    operand.Indices[0].Source = DUDI::ToNumber(OperandType::OutputControlPointId);
    operand.Indices[0].Dimension = 1;
    operand.Indices[0].Reserved = kRelativeComponentCount;
    operand.Representations[0] = DUDI::ToNumber(IndexRepresentation::Relative);
    operand.IndexDimension = 2;
}

// Output register r becomes [32][r].
void IndexByPatchConstantSlot(SDecodedOperand& operand)
{
    operand.Indices[1] = operand.Indices[0];
    operand.Representations[1] = operand.Representations[0];
    operand.Indices[0] = {};
    operand.Indices[0].Immediate = kPatchConstantSlot;
    operand.Indices[0].Source = DUDI::kIndexSourceImmediate;
    operand.Representations[0] = DUDI::ToNumber(IndexRepresentation::Immediate32);
    operand.IndexDimension = 2;
}

// Every phase, the control-point phase too, reads the input control points as two-dimensional inputs: the builders
// have no other way to read them.
void IndexOutputs(DecodedInstruction& record, bool byControlPoint)
{
    for (uint32_t index = 0; index < record.OperandCount; ++index) {
        SDecodedOperand& operand = record.Operands[index];
        // Only one-dimensional outputs are changed. An operand that already has its first index is
        // left alone, which lets AssignSubroutinePhases walk over phase bodies that
        // AppendPhaseBody has indexed.
        if (HasType(operand, OperandType::Output) && operand.IndexDimension == 1) {
            byControlPoint ? IndexByControlPoint(operand) : IndexByPatchConstantSlot(operand);
        } else if (HasType(operand, OperandType::InputControlPoint)) {
            operand.Type = DUDI::ToNumber(OperandType::Input);
        }
    }
}

void AppendPhaseBody(CRecordArrayBuilder& output, const DecodedInstruction* records, const SPhaseDescriptor& phase)
{
    // The second operand carries the phase number, which AssignSubroutinePhases reads back when it
    // reaches this body.
    output.AppendNew(Label, {LabelOperand(phase.Label), LabelOperand(phase.PhaseIndex)});
    const bool controlPointPhase = phase.Kind == HsControlPointPhase;
    for (uint32_t index = phase.CodeStart; index < phase.CodeEnd; ++index) {
        IndexOutputs(output.Append(records[index]), controlPointPhase);
    }
    if (phase.NeedsRet) {
        output.AppendNew(Ret);
    }
}

// The labels of the new program by number, plain labels past the function bodies as the label pass will put them.
std::map<uint32_t, uint32_t> MapLabels(const DecodedInstruction* records, uint64_t count, uint32_t functionBodies)
{
    std::map<uint32_t, uint32_t> labels;
    for (uint32_t index = 0; index < count; ++index) {
        const DecodedInstruction& record = records[index];
        if (Is(record, Label)) {
            const SDecodedOperand& label = record.Operands[0];
            // With 3 function bodies, plain label 2 is stored under 5, while a function-body label
            // 2 stays at 2. If a number occurs twice, the later position wins.
            labels[LabelNumber(label) + (HasType(label, OperandType::Label) ? functionBodies : 0)] = index;
        }
    }
    return labels;
}

// The labels a call may reach, numbered like the keys of MapLabels. `callc` has its condition in
// operand 0 and its label in operand 1; an interface call can have several bodies, hence the
// vector.
std::vector<uint32_t> CallTargets(const CDeclarations& declarations, const DecodedInstruction& record)
{
    const uint32_t functionBodies = declarations.GetFunctionBodyCount();
    if (Is(record, Call)) {
        return {LabelNumber(record.Operands[0]) + functionBodies};
    }
    if (Is(record, CallC)) {
        return {LabelNumber(record.Operands[1]) + functionBodies};
    }
    if (Is(record, FCall)) {
        return InterfaceCallBodies(declarations, record);
    }
    return {};
}

// Gives each subroutine the phase of its last caller and indexes the outputs it writes by that phase.
void AssignSubroutinePhases(const CDeclarations& declarations, DecodedInstruction* records, uint64_t count,
                            bool hasControlPointPhase)
{
    const std::map<uint32_t, uint32_t> labels = MapLabels(records, count, declarations.GetFunctionBodyCount());
    uint32_t phase = 0;
    for (uint64_t index = 0; index < count; ++index) {
        DecodedInstruction& record = records[index];
        if (Is(record, Phase)) {
            phase = LabelNumber(record.Operands[0]);
        } else if (Is(record, Label) && record.OperandCount >= 2) {
            // A label without a second operand has had no caller so far, and its code keeps the
            // phase of the code before it.
            phase = LabelNumber(record.Operands[1]);
        }
        if (IsAnyOf(record, {Call, CallC, FCall})) {
            for (uint32_t target : CallTargets(declarations, record)) {
                const auto found = labels.find(target);
                if (found != labels.end()) {
                    DecodedInstruction& label = records[found->second];
                    // The mark takes effect when the walk later arrives at that label, so a phase
                    // passes down through nested calls whose targets stand further on.
                    label.Operands[1] = LabelOperand(phase);
                    label.OperandCount = 2;
                }
            }
            continue;
        }
        // Phase 0 is taken for the control-point phase whenever the shader has one; outputs of the
        // other phases go to the patch-constant slot.
        IndexOutputs(record, phase == 0 && hasControlPointPhase);
    }
}

} // namespace

DecodedInstruction* RestructureHullShader(CShaderCompiler& compiler, const DecodedInstruction* records, uint32_t& count)
{
    CDeclarations& declarations = compiler.Declarations();
    const uint32_t subroutines = FindSubroutineSection(records, count);
    const uint32_t firstLabel = NextPlainLabel(records, subroutines, count);

    declarations.SetCurrentPhase(0);
    uint32_t remaining = count > 1 ? count - 1 : 0;
    const uint32_t first = count > 1 ? 1 + ScanDeclarations(compiler, records + 1, remaining) : count;
    // Read here because ScanPhases resets the phase state for its first phase.
    const uint32_t controlPoints = declarations.GetPhaseInstanceCount();
    // The first phase label once the label pass has moved plain labels past the function bodies: the nesting guard
    // takes the labels from it on for phase entries.
    declarations.SetLabelCount(declarations.GetFunctionBodyCount() + firstLabel);

    const std::vector<SPhaseDescriptor> phases =
        ScanPhases(compiler, records, std::min(first, subroutines), subroutines, controlPoints, firstLabel);
    // The 1 is the dispatcher's `ret`; the rest are the subroutine records copied unchanged in
    // number.
    uint64_t newCount = 1 + uint64_t{count - subroutines};
    bool hasControlPointPhase = false;
    for (const SPhaseDescriptor& phase : phases) {
        // The 2 covers the `phase` record and the body's label; the looped dispatch is 6 records.
        // A phase with 3 instances and 10 code records lacking a `ret` adds 2 + 1 + 10 + 6 = 19.
        // These terms must match what AppendDispatch and AppendPhaseBody append.
        newCount += 2 + (phase.NeedsRet ? 1 : 0) + (phase.CodeEnd - phase.CodeStart) +
                    (phase.InstanceCount < kUnrolledInstanceLimit ? 2 * uint64_t{phase.InstanceCount} : 6);
        hasControlPointPhase |= phase.Kind == HsControlPointPhase;
    }

    CRecordArrayBuilder output(newCount);
    for (const SPhaseDescriptor& phase : phases) {
        AppendDispatch(output, phase);
    }
    // Ends the dispatcher, so that control does not fall into the first phase's body.
    output.AppendNew(Ret);
    for (const SPhaseDescriptor& phase : phases) {
        AppendPhaseBody(output, records, phase);
    }
    output.AppendRange(records, subroutines, count);
    DecodedInstruction* restructured = output.Take();
    // Holds the new array while AssignSubroutinePhases runs, since its map and vectors may throw
    // on allocation; Detach then hands the array to the caller.
    COwnedRecordArray owner(restructured, true);
    AssignSubroutinePhases(declarations, restructured, newCount, hasControlPointPhase);
    // ScanPhases leaves the last phase selected, so the selection is put back to 0.
    declarations.SetCurrentPhase(0);
    count = static_cast<uint32_t>(newCount);
    return owner.Detach();
}

} // namespace WGFShaderCompiler
