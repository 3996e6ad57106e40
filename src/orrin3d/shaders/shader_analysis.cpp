// The walk that records what a shader's program uses and checks it against the shader's level and declarations.
#include "orrin3d/shaders/shader.h"

namespace Orrin3D {
namespace {

using enum ILOpcode;
using Type = ILRegisterType;

// Checks that blocks pair up, so that the passes and the decomposers can rely on it.
class CBlockChecker {
public:
    // Keeps a stack of the open blocks and returns false for an opcode that does not fit the
    // innermost one. The caller must pass the opcodes in program order and stop at the first
    // refusal.
    bool Accepts(ILOpcode opcode)
    {
        if (IsILIf(opcode) || IsILLoopOrSwitchBegin(opcode) || opcode == Switch) {
            // The forms of if are all stored as If, since they share Else and EndIf. Loops keep
            // their own opcode, because their closers differ.
            m_Open.push_back(IsILIf(opcode) ? If : opcode);
            return true;
        }
        switch (opcode) {
        case Else:
            // Else takes the place of the If it closes, so a second Else finds Else on top and is
            // refused, while EndIf accepts either. The comma yields true, as push_back returns
            // nothing.
            return Close(If) && (m_Open.push_back(Else), true);
        case EndIf:
            return Close(If) || Close(Else);
        case EndLoop:
        case Until:
            return Close(Loop) || Close(Do);
        case EndWhile:
            return Close(While);
        case EndFor:
            return Close(For);
        case EndSwitch:
            return Close(Switch);
        case Case:
        case Default:
            // The switch must be the innermost block: a Case inside an if within the switch is
            // refused.
            return !m_Open.empty() && m_Open.back() == Switch;
        case Continue:
        case ContinueC:
            // Any enclosing loop will do, however many ifs or switches lie between. Break below
            // also accepts an enclosing switch.
            return IsInLoop();
        case Break:
        case BreakC:
        case BreakCmp:
            return IsInLoop() || std::ranges::count(m_Open, Switch) != 0;
        default:
            // A function may not start, nor the program end, inside an open block, so blocks never
            // span two functions.
            return m_Open.empty() || !(IsILFunctionStart(opcode) || opcode == End);
        }
    }

private:
    bool IsInLoop() const { return std::ranges::any_of(m_Open, IsILLoopOrSwitchBegin); }

    bool Close(ILOpcode opener)
    {
        // The emptiness test comes first because back() on an empty vector is undefined. A
        // mismatch leaves the stack unchanged.
        const bool matches = !m_Open.empty() && m_Open.back() == opener;
        if (matches) {
            m_Open.pop_back();
        }
        return matches;
    }

    std::vector<ILOpcode> m_Open;
};

bool IsLegalAtModel3(const SDecodedILInstruction& instruction)
{
    const ILOpcode opcode = instruction.Opcode;
    // At this level tests, flow control and predicates are all refused.
    if (RequiresILTest(opcode) || IsILFlowControlOpcode(opcode) || instruction.Predicate) {
        return false;
    }
    // An opcode that carries a comparison is held to a single one: GreaterEqual for CmpSelect and
    // Less for the others.
    return !RequiresILOpcodeField(opcode) ||
           instruction.Comparison == (opcode == CmpSelect ? ILComparison::GreaterEqual : ILComparison::Less);
}

bool IsComparisonSample(ILOpcode opcode)
{
    return IsBetween(opcode, SampleC, SamplePC) || IsAnyOf(opcode, SamplePBC, SamplePLC, Gather4C, Gather4PoC);
}

// Calls `visit` for every operand and for every register that indexes one.
template <typename TVisit>
void ForEachRegister(const SDecodedILInstruction& instruction, TVisit visit)
{
    instruction.ForEachOperand([&](const SILRegister& operand) {
        visit(operand);
        // For a temporary array element indexed by r1, this visits the array operand and then r1,
        // so the index register is checked and recorded like any operand. The index is visited
        // with its fixed element, so this goes one level deep.
        for (const auto& index : {operand.Element.Relative, operand.Outer.Relative}) {
            if (index) {
                visit(SILRegister{index->Type, index->Register, {index->Element}});
            }
        }
    });
}

} // namespace

Status CShader::AnalyzeInstructions()
{
    // Declaring reports nothing when a register does not fit, so the overflow surfaces here.
    if (Declarations().Inputs.HasOverflowed() || Declarations().Outputs.HasOverflowed()) {
        return Status::Failed;
    }
    CBlockChecker blocks;
    // Each instruction is validated before it is recorded, so the analysis sees operands already
    // found legal. A failure stops the walk and leaves what was recorded up to then.
    for (const SDecodedILInstruction& instruction : Declarations().InstructionList) {
        RETURN_IF_FAILED(ValidateInstruction(instruction));
        if (!blocks.Accepts(instruction.Opcode)) {
            return Status::Failed;
        }
        AnalyzeInstruction(instruction);
    }
    // The stage draws its conclusions last, when the whole program has been seen.
    return FinishAnalysis();
}

void CShader::AnalyzeInstruction(const SDecodedILInstruction& instruction)
{
    const ILOpcode opcode = instruction.Opcode;
    SShaderAnalysis& analysis = Declarations().Analysis;
    analysis.LoadsRawOrStructured |= IsAnyOf(opcode, LdRaw, LdStructured);
    analysis.HasPredicates |= instruction.Predicate.has_value();
    // Ret alone does not count, since a plain program also ends with it.
    analysis.HasFlowControl |= IsILFlowControlOpcode(opcode) && opcode != Ret;
    analysis.HasCalls |= IsAnyOf(opcode, Call, CallC);
    // An opener is counted from its own instruction on, and a closer is already outside. Else
    // changes nothing: If, Else, EndIf gives 1, 1, 0. The subtraction cannot go below zero,
    // because the block checker has already refused an unmatched closer.
    analysis.ConditionalDepth += uint32_t{IsILIf(opcode) || opcode == Switch};
    analysis.ConditionalDepth -= uint32_t{IsAnyOf(opcode, EndIf, EndSwitch)};
    analysis.LoopDepth += uint32_t{IsILLoopOrSwitchBegin(opcode)} - uint32_t{IsILLoopEnd(opcode)};
    // True from the Label itself up to, but not including, the return that ends it.
    analysis.InSubroutine = opcode == Label || (analysis.InSubroutine && !IsAnyOf(opcode, Ret, RetC));
    if (IsILSampleInstruction(opcode)) {
        AnalyzeSampling(instruction);
    }
    if (IsAnyOf(opcode, ResInfo, ResInfoUInt, ResInfoRcp, Lod)) {
        const SILSource& resource = instruction.Sources[1]; // after the level or the coordinates
        // The range check keeps set() from throwing. A register chosen by a relative index is
        // covered by IndexesResources instead.
        if (resource.Is(Type::Resource) && resource.Register < kShaderResourceCount) {
            analysis.MeasuredResources.set(resource.Register);
        }
    }
    ForEachRegister(instruction, [this](const SILRegister& operand) { AnalyzeOperand(operand); });
}

void CShader::AnalyzeSampling(const SDecodedILInstruction& instruction)
{
    SShaderAnalysis& analysis = Declarations().Analysis;
    const uint32_t sampler = instruction.Sampler().Register;
    const ResourceDimension dimension = GetResourceDimension(instruction, instruction.Resource());
    if (sampler < kShaderSamplerCount && instruction.Resource().Register < kShaderResourceCount) {
        analysis.SampledResources[sampler].set(instruction.Resource().Register);
    }
    // This depends on the order of ResourceDimension: values from Cube on count as cubes, those
    // from Texture1D up to Cube as non-cubes, and lower ones go in neither set. A sampler used
    // with both kinds is in both sets, and the same holds for plain and comparison samples below.
    if (dimension >= ResourceDimension::Texture1D) {
        (dimension >= ResourceDimension::Cube ? analysis.CubeSamplers : analysis.NonCubeSamplers).set(sampler);
    }
    if (IsAnyOf(instruction.Opcode, SampleB, SampleL)) {
        analysis.ExplicitLevelSamplers.set(sampler);
    }
    (IsComparisonSample(instruction.Opcode) ? analysis.ComparisonSamplers : analysis.PlainSamplers).set(sampler);
}

void CShader::AnalyzeOperand(const SILRegister& operand)
{
    SShaderAnalysis& analysis = Declarations().Analysis;
    // An immediate element marks a temporary as part of an indexed array, as opposed to a plain
    // register.
    analysis.HasTemporaryArrayElements |= operand.Is(Type::Temporary) && operand.Element.Immediate;
    analysis.IndexesTemporaries |= operand.Is(Type::Temporary) && operand.IsRelative();
    analysis.IndexesInputVertices |= operand.Is(Type::Input) && operand.Outer.Relative;
    // The outer index selects the buffer and the element index a place within it, so c0[r1.x] does
    // not set this.
    analysis.IndexesConstantBuffers |= operand.Is(Type::ConstantBuffer) && operand.Outer.Relative;
    analysis.IndexesResources |= operand.Is(Type::Resource) && operand.IsRelative();
    if (operand.Is(Type::Sampler) && operand.IsRelative()) {
        analysis.IndexesSamplers = true;
        // Which sampler is read is known at run time alone, so all slots have to count as
        // declared. IsLegal lets a relative sampler through without a declaration, and this line
        // supplies it afterwards.
        Bindings().Samplers.DeclareAll();
    }
}

Status CShader::ValidateInstruction(const SDecodedILInstruction& instruction) const
{
    const ILOpcode opcode = instruction.Opcode;
    // No instruction is known at a level above shader model 5.0.
    bool legal = m_Level <= ShaderLevel::Model5_0 && GetILOpcodeInfo(opcode).MinimumLevel <= m_Level &&
                 (m_Level != ShaderLevel::Model3 || IsLegalAtModel3(instruction));
    if (IsILSampleInstruction(opcode)) {
        // AnalyzeSampling uses these two operands as a resource and a sampler without looking at
        // their types.
        legal = legal && instruction.Resource().Is(Type::Resource) && instruction.Sampler().Is(Type::Sampler);
    }
    for (const SILDestination& destination : instruction.Destinations) {
        legal = legal && IsLegalDestination(destination);
    }
    // This covers the index registers as well, so an undeclared register used as an index fails
    // the instruction too.
    ForEachRegister(instruction, [&](const SILRegister& operand) { legal = legal && IsLegal(operand); });
    return legal ? Status::Success : Status::Failed;
}

// Of what a source may read, a destination may write these alone; each is also checked as a source is.
bool CShader::IsLegalDestination(const SILRegister& operand) const
{
    // This tests the register type, and for a resource also its declaration. Literals, samplers
    // and constant buffers fall to the default and are refused.
    switch (operand.Type) {
    case Type::Temporary:
    case Type::Input:
    case Type::Output:
    case Type::Condition:
    case Type::UnorderedAccessView:
    case Type::SharedMemory:
    case Type::Pointer:
    case Type::HullOutputEntry:
        return true;
    case Type::Resource:
        // Only where it is declared: a resource chosen at run time names no declaration to write.
        return !operand.IsRelative() && Bindings().Resources.IsDeclared(operand.Register);
    default:
        return false;
    }
}

bool CShader::IsDeclaredIn(const CShaderRegisterDecl& declaration, const SILRegister& operand) const
{
    // The register reached is unknown until run time, so the check asks for some indexed range
    // rather than a particular register.
    if (operand.Element.Relative) {
        return m_Level != ShaderLevel::Model3 && declaration.HasIndexedRange();
    }
    // A fixed element counts from the operand's register: register 2 with an offset of 3 needs
    // register 5 to be declared.
    return declaration.IsDeclared(operand.Register + operand.Element.Offset());
}

bool CShader::IsLegalTemporary(const SILRegister& operand) const
{
    if (operand.IsPlainTemporary()) {
        return Declarations().Temporaries.IsDeclared(operand.Register);
    }
    // Anything but a plain temporary is an array element, whose register number names the array.
    // An array of 4 registers accepts fixed offsets 0 to 3, while a relative element is accepted
    // without a bound, as its value is not known yet. An undeclared array gives null and is
    // refused.
    const SIndexedTempDeclType* array = Declarations().TemporaryArrays.Find(operand.Register);
    return m_Level != ShaderLevel::Model3 && array &&
           (operand.Element.Relative || operand.Element.Offset() < array->RegisterCount);
}

bool CShader::IsLegal(const SILRegister& operand) const
{
    using enum ShaderLevel;
    const SShaderBindings& bindings = Bindings();
    // Declared registers are looked up, while system values depend on the level, some with a
    // condition of their own. What is not listed is left to the stage.
    switch (operand.Type) {
    case Type::Temporary:
        return IsLegalTemporary(operand);
    case Type::Input:
        return IsDeclaredIn(Declarations().Inputs, operand);
    case Type::Output:
        return IsDeclaredIn(Declarations().Outputs, operand);
    case Type::Sampler:
        return operand.IsRelative() || bindings.Samplers.IsDeclared(operand.Register);
    case Type::Resource:
        return operand.IsRelative() || bindings.Resources.IsDeclared(operand.Register);
    case Type::ConstantBuffer:
        // A relative slot cannot be matched to a declaration, so it passes at every level but
        // Model3.
        return m_Level != Model3 && (operand.Outer.Relative || bindings.ConstantBuffers.IsDeclared(operand.Register));
    case Type::Internal:
        return bindings.InternalRegisters.IsDeclared(operand.Register);
    case Type::Condition:
        return m_Level != Model3;
    case Type::Literal:
        return true;
    case Type::PrimitiveId:
        return Declarations().UsesPrimitiveId;
    case Type::Rasterizer:
        // Besides the level, the rasterizer needs output register 0 to be declared.
        return m_Level >= Model4_1 && Declarations().Outputs.IsDeclared(0);
    case Type::OutputControlPointId:
    case Type::ForkInstanceId:
    case Type::JoinInstanceId:
    case Type::DomainPoint:
    case Type::InputCoverageMask:
        return m_Level == Model5_0;
    case Type::UnorderedAccessView:
    case Type::SharedMemory:
    case Type::ThreadMemory: {
        // The lookup is virtual, so a stage with shared or thread memory supplies its
        // declarations; null means it has none and the operand is illegal.
        const CShaderResourceDecl* declaration = GetResourceDeclaration(operand.Type);
        return m_Level >= Model4_1 && declaration && declaration->IsDeclared(operand.Register);
    }
    case Type::ThreadId:
    case Type::ThreadGroupId:
    case Type::ThreadIdInGroup:
    case Type::FlattenedThreadIdInGroup:
        return m_Level >= Model4_1;
    case Type::CycleCounter:
        return m_Level == Model5_0 && bindings.UsesCycleCounter;
    default:
        // The base version answers false, so a type that neither this switch nor the stage knows
        // is illegal.
        return IsStageRegisterDeclared(operand);
    }
}

} // namespace Orrin3D
