/*
 * Rewrites the programs of single hull phases: a patch constant phase can be expanded into one
 * copy per instance id, and can take over the declarations and instructions of another phase. Both
 * jobs copy instructions through AppendWithoutReturning into a fresh list, which replaces the
 * phase's own list once it is complete. Expansion has to come first, since merging asks for an
 * instance count of 1. The phases borrow the bindings and the description of their hull shader, so
 * a copied phase must be joined to its new hull.
 */
#include "orrin3d/shaders/hull_phase.h"

#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/il/early_returns.h"

namespace Orrin3D {
namespace {

template <typename TPredicate>
uint32_t CountOpcodes(const CShaderInstructionList& list, TPredicate matches)
{
    uint32_t count = 0;
    for (uint32_t index = 0; index < list.GetInstructionCount(); ++index) {
        count += matches(list.GetOpcode(index)) ? 1 : 0;
    }
    return count;
}

// Passes instructions on with a literal in place of the instance id.
class CInstanceIdReplacer final : public IILSink {
public:
    CInstanceIdReplacer(IILSink& target, uint32_t instance) : m_Target(target), m_Instance(instance) {}

    Status AppendInstruction(const SDecodedILInstruction& original) override
    {
        SDecodedILInstruction instruction = original;
        for (SILSource& source : instruction.Sources) {
            if (source.Is(ILRegisterType::ForkInstanceId) || source.Is(ILRegisterType::JoinInstanceId)) {
                // The literal replaces the whole operand, negation included, so the sign goes into
                // the value: instance 3 negated wraps to 0xFFFFFFFD, which is -3 as an integer.
                const uint32_t value = source.Negate ? 0 - m_Instance : m_Instance;
                source = IL::Literal(value, value, value, value);
            }
        }
        return m_Target.AppendInstruction(instruction);
    }

private:
    IILSink& m_Target;
    uint32_t m_Instance;
};

// Appends a phase's program so that whatever follows it runs next, wherever it returns.
Status AppendWithoutReturning(CShader& phase, const CShaderInstructionList& program, IILSink& target,
                              std::optional<uint32_t>& returnFlag)
{
    CILBuilder il(target);
    if (const SEarlyReturns returns = FindEarlyReturns(program); returns.Exist) {
        // One flag serves the programs appended with the same returnFlag, and it belongs to the
        // phase that will run the result.
        if (returns.NeedFlag && !returnFlag) {
            returnFlag = phase.DeclareNewTemporary();
        }
        AppendWithReturnsAsBreaks(il, program, 0, returnFlag);
    } else {
        // Without early returns the copy stops before the first Ret, which would otherwise end the
        // phase before the program appended next.
        for (uint32_t index = 0; index < program.GetInstructionCount() && program.GetOpcode(index) != ILOpcode::Ret;
             ++index) {
            il.Append(program.GetInstruction(index));
        }
    }
    return il.Result();
}

// Adds the components that the target lacks.
void Merge(CShaderRegisterDecl& target, const CShaderRegisterDecl& source)
{
    for (uint32_t number : source) {
        const SShaderRegisterDeclType& entry = source[number];
        // A source mask of 0111 over a target mask of 0011 leaves 0100. The shift below binds
        // before the &, so a call gets one component at most.
        const ComponentMask missing = entry.Mask & ~target[number].Mask;
        for (uint32_t component = 0; component < kComponentCount; ++component) {
            target.DeclareComponents(number, entry.SystemValues[component], missing & 1u << component,
                                     entry.Indices[component]);
        }
    }
    for (uint32_t number : source.GetIndexedRegisters()) {
        target.DeclareIndexedRange(number, number);
    }
}

} // namespace

CHullMiniShader::CHullMiniShader(CHullShader& hull, HullPhaseKind kind)
    : CShader(ShaderStage::Hull, ShaderLevel::Model5_0, kShaderRegisterCount, kShaderRegisterCount,
              hull.ShareBindings()),
      m_HullDescription(&hull.Description()), m_Kind(kind)
{
}

void CHullMiniShader::JoinHull(CHullShader& hull)
{
    // A fresh copy still points to the description of the hull it was copied from.
    m_HullDescription = &hull.Description();
    SetBindings(hull.ShareBindings());
    OwnDeclarations();
}

bool CHullMiniShader::CallsSubroutines() const
{
    return CountOpcodes(Declarations().InstructionList, IsILCall) != 0;
}

void CHullMiniShader::AnalyzeInstruction(const SDecodedILInstruction& instruction)
{
    // Kept in the description of the hull, so a sync in one phase rules out the single-thread
    // layout for the whole shader.
    m_HullDescription->UsesSync |= instruction.Opcode == ILOpcode::Sync;
    CShader::AnalyzeInstruction(instruction);
}

bool CHullMiniShader::IsStageRegisterDeclared(const SILRegister& operand) const
{
    return operand.Is(ILRegisterType::HullOutputEntry) &&
           IsDeclaredIn(m_HullDescription->PatchConstantSignature, operand);
}

bool CPatchConstantShader::IsStageRegisterDeclared(const SILRegister& operand) const
{
    if (operand.Is(ILRegisterType::OutputControlPoint)) {
        return IsDeclaredIn(OutputControlPointInputs, operand);
    }
    if (operand.Is(ILRegisterType::PatchConstant)) {
        return IsDeclaredIn(PatchConstantInputs, operand);
    }
    return CHullMiniShader::IsStageRegisterDeclared(operand);
}

// Three instances become three copies in a row, reading 0, 1 and 2, and one final Ret. A phase
// that does not read its id keeps its instance count.
Status CPatchConstantShader::UnrollInstances()
{
    if (!UsesInstanceId) {
        return Status::Success;
    }
    CShaderInstructionList unrolled;
    std::optional<uint32_t> returnFlag;
    for (uint32_t instance = 0; instance < InstanceCount; ++instance) {
        CInstanceIdReplacer replacer(unrolled, instance);
        RETURN_IF_FAILED(AppendWithoutReturning(*this, Declarations().InstructionList, replacer, returnFlag));
    }
    RETURN_IF_FAILED(unrolled.AppendInstruction(SDecodedILInstruction(ILOpcode::Ret)));
    SetInstructionList(std::move(unrolled));
    InstanceCount = 1;
    UsesInstanceId = false;
    return Status::Success;
}

// A single return is taken to be the closing one. Subroutine bodies must not be in the list yet,
// as their returns would count too.
bool CPatchConstantShader::IsMergeable() const
{
    const auto isReturn = [](ILOpcode opcode) { return IsAnyOf(opcode, ILOpcode::Ret, ILOpcode::RetC); };
    return InstanceCount == 1 && CountOpcodes(Declarations().InstructionList, isReturn) == 1;
}

void CPatchConstantShader::MergeDeclarationsInto(CPatchConstantShader& target) const
{
    SShaderDeclarations& own = target.Declarations();
    const SShaderDeclarations& added = Declarations();
    Merge(own.Inputs, added.Inputs);
    Merge(own.Outputs, added.Outputs);
    Merge(target.OutputControlPointInputs, OutputControlPointInputs);
    Merge(target.PatchConstantInputs, PatchConstantInputs);
    if (added.Temporaries.GetDeclaredCount() != 0) {
        // The two programs run one after the other and may reuse the same numbers, so their counts
        // are not added up. A highest number of 4 asks for 5 temporaries.
        target.DeclareTemporaries(added.Temporaries.GetHighest() + 1);
    }
    for (uint32_t array : added.TemporaryArrays) {
        target.DeclareIndexedTemporaryArray(
            array, std::max(own.TemporaryArrays[array].RegisterCount, added.TemporaryArrays[array].RegisterCount));
    }
    own.UsesPrimitiveId |= added.UsesPrimitiveId;
    target.UsesInstanceId |= UsesInstanceId;
}

Status CPatchConstantShader::AppendInstructionsInto(CPatchConstantShader& target) const
{
    // Built apart, because the target's own list is read while this one grows; a failure leaves
    // that list as it was.
    CShaderInstructionList merged;
    std::optional<uint32_t> returnFlag;
    RETURN_IF_FAILED(AppendWithoutReturning(target, target.Declarations().InstructionList, merged, returnFlag));
    RETURN_IF_FAILED(AppendWithoutReturning(target, Declarations().InstructionList, merged, returnFlag));
    RETURN_IF_FAILED(merged.AppendInstruction(SDecodedILInstruction(ILOpcode::Ret)));
    target.SetInstructionList(std::move(merged));
    return Status::Success;
}

Status CPatchConstantShader::Absorb(const CPatchConstantShader& other)
{
    // Declarations go first: the return flag is a new temporary of this phase and must not take a
    // number that the other program uses.
    other.MergeDeclarationsInto(*this);
    return other.AppendInstructionsInto(*this);
}

} // namespace Orrin3D
