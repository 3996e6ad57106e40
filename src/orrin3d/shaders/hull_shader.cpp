/*
 * Sorts what a hull shader's program declares and does into its phases. BeginPhase makes a phase
 * current, and the declarations and instructions that follow go to it, while the description
 * collects facts about the fork and join groups as a whole. Subroutine bodies are the exception:
 * from a function start to its closing return, instructions go to one list for the whole hull. A
 * copy of the hull takes phases of its own and has no current phase.
 */
#include "orrin3d/shaders/hull_shader.h"

namespace Orrin3D {
namespace {

void DeclareRange(CShaderInputDecl& inputs, uint32_t first, uint32_t last)
{
    // The indexed registers are also declared one by one, so that a lookup by number finds them: a
    // range from 2 to 4 declares 2, 3 and 4.
    inputs.DeclareIndexedRange(first, last);
    for (uint32_t number : inputs.GetIndexedRegisters()) {
        inputs.Declare(number);
    }
}

} // namespace

CHullShader::CHullShader()
    : CShader(ShaderStage::Hull, ShaderLevel::Model5_0, kShaderRegisterCount, kShaderRegisterCount),
      m_Description(std::make_shared<SHullShaderDescription>())
{
}

std::vector<CHullMiniShader*> CHullShader::GetPhases() const
{
    // The order is control point, fork, join. The pointers are borrowed: merging or replacing a
    // phase leaves stale ones, so ask again afterwards.
    std::vector<CHullMiniShader*> phases;
    if (Description().ControlPointPhase) {
        phases.push_back(Description().ControlPointPhase.Get());
    }
    for (const SPatchConstantPhases* group : {&Description().Fork, &Description().Join}) {
        for (const auto& phase : group->Phases) {
            phases.push_back(phase.Get());
        }
    }
    return phases;
}

void CHullShader::OwnStageDescription()
{
    // The description is copied first, because the phase copies take its address. Until they are
    // replaced below, its phases are still those of the source.
    OwnCopy(m_Description);
    SHullShaderDescription& description = Description();
    if (description.ControlPointPhase) {
        description.ControlPointPhase = CHullMiniShader::CopyForHull(*description.ControlPointPhase, *this);
    }
    for (SPatchConstantPhases* group : {&description.Fork, &description.Join}) {
        for (Plinth::CRef<CPatchConstantShader>& phase : group->Phases) {
            phase = CHullMiniShader::CopyForHull(*phase, *this);
        }
    }
    // Translation is over: nothing is appended to a copy.
    m_CurrentPhase = nullptr;
    m_Subroutine.reset();
}

Status CHullShader::BeginPhase(HullPhaseKind kind)
{
    SHullShaderDescription& description = Description();
    // A phase that could not be made receives nothing, and neither does the one before it: its instructions would
    // run in the wrong phase.
    m_CurrentPhase = nullptr;
    m_Subroutine.reset();
    if (kind == HullPhaseKind::ControlPoint) {
        RETURN_IF_FAILED(CControlPointShader::Create(*this, description.ControlPointPhase));
        m_CurrentPhase = description.ControlPointPhase.Get();
    } else {
        // A local reference keeps a phase that could not be made out of the list, whose entries
        // are used without a null check.
        Plinth::CRef<CPatchConstantShader> phase;
        RETURN_IF_FAILED(CPatchConstantShader::Create(*this, kind, phase));
        (kind == HullPhaseKind::Fork ? description.Fork : description.Join).Phases.push_back(phase);
        m_CurrentPhase = phase.Get();
    }
    return Status::Success;
}

SPatchConstantPhases* CHullShader::GetCurrentPhases() const
{
    // A control point phase belongs to no group, so callers get null for it just as they do
    // without a phase.
    if (!m_CurrentPhase || m_CurrentPhase->GetKind() == HullPhaseKind::ControlPoint) {
        return nullptr;
    }
    return m_CurrentPhase->GetKind() == HullPhaseKind::Fork ? &m_Description->Fork : &m_Description->Join;
}

CPatchConstantShader* CHullShader::GetCurrentPhase(HullPhaseKind kind) const
{
    const SPatchConstantPhases* group = GetCurrentPhases();
    // BeginPhase adds the phase at the end of its list, so the last entry is the current one.
    return group && m_CurrentPhase->GetKind() == kind ? group->Phases.back().Get() : nullptr;
}

void CHullShader::DeclareInput(uint32_t number, SystemValue value, ComponentMask mask)
{
    Description().DeclaredInputs.Declare(number);
    if (m_CurrentPhase) {
        m_CurrentPhase->DeclareInput(number, value, mask);
    }
    if (SPatchConstantPhases* group = GetCurrentPhases()) {
        group->ReadsInputControlPoints = true;
    }
}

void CHullShader::DeclareOutput(uint32_t number, SystemValue value, uint32_t index, ComponentMask mask)
{
    if (m_CurrentPhase) {
        m_CurrentPhase->DeclareOutput(number, value, index, mask);
    }
    // Register 3 declared twice in a group sets bit 3 in Outputs, then in OutputsWrittenAgain,
    // even when one phase makes both declarations. Numbers beyond the register count are not
    // recorded.
    if (SPatchConstantPhases* group = GetCurrentPhases(); group && number < kShaderRegisterCount) {
        (group->Outputs[number] ? group->OutputsWrittenAgain : group->Outputs).set(number);
    }
}

void CHullShader::DeclareInputRange(uint32_t first, uint32_t last)
{
    if (m_CurrentPhase) {
        m_CurrentPhase->DeclareInputRange(first, last);
    }
}

void CHullShader::DeclareOutputRange(uint32_t first, uint32_t last)
{
    if (m_CurrentPhase) {
        m_CurrentPhase->DeclareOutputRange(first, last);
    }
}

void CHullShader::DeclareTemporaries(uint32_t count)
{
    // Counts of 4, 9 and 6 leave 9, which PrepareHullShader gives to the phases that call
    // subroutines.
    Description().MaxTemporaryCount = std::max(Description().MaxTemporaryCount, count);
    if (m_CurrentPhase) {
        m_CurrentPhase->DeclareTemporaries(count);
    }
}

void CHullShader::DeclareIndexedTemporaryArray(uint32_t array, uint32_t registerCount)
{
    if (m_CurrentPhase) {
        m_CurrentPhase->DeclareIndexedTemporaryArray(array, registerCount);
    }
}

void CHullShader::DeclarePrimitiveId()
{
    if (m_CurrentPhase) {
        m_CurrentPhase->DeclarePrimitiveId();
    }
}

void CHullShader::DeclareOutputControlPointInput(uint32_t number, SystemValue value, ComponentMask mask)
{
    if (SPatchConstantPhases* group = GetCurrentPhases()) {
        group->Phases.back()->OutputControlPointInputs.DeclareComponents(number, value, mask);
        group->ReadsOutputControlPoints = true;
    }
}

void CHullShader::DeclareOutputControlPointInputRange(uint32_t first, uint32_t last)
{
    if (SPatchConstantPhases* group = GetCurrentPhases()) {
        DeclareRange(group->Phases.back()->OutputControlPointInputs, first, last);
    }
}

void CHullShader::DeclarePatchConstantInput(uint32_t number, SystemValue value, ComponentMask mask)
{
    // A fork phase gets null here, so its declaration is dropped.
    if (CPatchConstantShader* phase = GetCurrentPhase(HullPhaseKind::Join)) {
        phase->PatchConstantInputs.DeclareComponents(number, value, mask);
        Description().Join.ReadsPatchConstants = true;
    }
}

void CHullShader::DeclarePatchConstantInputRange(uint32_t first, uint32_t last)
{
    if (CPatchConstantShader* phase = GetCurrentPhase(HullPhaseKind::Join)) {
        DeclareRange(phase->PatchConstantInputs, first, last);
    }
}

Status CHullShader::AppendInstruction(const SDecodedILInstruction& instruction)
{
    const ILOpcode opcode = instruction.Opcode;
    // The phases get their own End later, behind any subroutine bodies.
    if (opcode == ILOpcode::End) {
        return Status::Success;
    }
    if (!m_Subroutine && IsILFunctionStart(opcode)) {
        m_Subroutine.emplace();
    }
    if (!m_Subroutine) {
        // Instructions outside a phase, as after a failed BeginPhase, are dropped without an
        // error.
        return m_CurrentPhase ? m_CurrentPhase->AppendInstruction(instruction) : Status::Success;
    }
    // A return nested in the body's own flow control leaves the subroutine early but does not end its body.
    m_Subroutine->Step(opcode);
    // In a body of if, ret, endif, ret, the second return ends it. That return is still appended
    // to the subroutines below; the instruction after it goes to the current phase again, unless
    // it starts another function.
    if (IsILReturn(opcode) && m_Subroutine->IsTopLevel()) {
        m_Subroutine.reset();
    }
    return Description().Subroutines.AppendInstruction(instruction);
}

} // namespace Orrin3D
