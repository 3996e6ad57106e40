// The translation of the instructions that are no declarations.
#include "d3d10/shaders/translation/opcode_table.h"
#include "d3d10/shaders/translation/shader_compiler.h"

namespace D3D10 {
namespace {

using namespace Orrin3D;
using namespace Tokens;

int32_t TexelOffset(uint32_t nibble)
{
    return static_cast<int32_t>(nibble ^ 8) - 8;
}

void ApplyExtendedTokens(std::span<const uint32_t> tokens, SDecodedILInstruction& operation)
{
    for (uint32_t token : tokens) {
        if (kExtendedOpcodeKind(token) == ExtendedOpcodeKind::SampleControls) {
            std::ranges::transform(kTexelOffsets, operation.TexelOffsets.begin(),
                                   [&](auto field) { return TexelOffset(field(token)); });
        } else if (kExtendedOpcodeKind(token) == ExtendedOpcodeKind::ResourceDimension) {
            operation.Dimension = TranslateDimension(kExtendedDimension(token));
        }
    }
}

SILSource ToLiteral(std::span<const uint32_t> values)
{
    if (values.size() == 1) {
        return IL::Literal(values[0]);
    }
    // A single double fills both halves.
    return IL::Literal(values[0], values[1], values[values.size() - 2], values[values.size() - 1]);
}

// What the words of a source hold, for a modifier that is folded into an immediate. The conversions into doubles and
// the condition of dmovc read 32-bit values, although the operation counts among the doubles.
ILDataType WordTypeOf(const SDecodedILInstruction& operation, uint32_t source)
{
    const ILDataType type = operation.SourceType(source);
    if (type != ILDataType::Double) {
        return type;
    }
    switch (operation.Opcode) {
    case ILOpcode::FToD:
        return ILDataType::Float;
    case ILOpcode::IToD:
        return ILDataType::Int;
    case ILOpcode::UToD:
        return ILDataType::UInt;
    case ILOpcode::DMovC:
        return source == 0 ? ILDataType::UInt : type;
    default:
        return type;
    }
}

// These have one component, which stands for all four; their operands need not say so.
bool IsScalarId(ILRegisterType type)
{
    using enum ILRegisterType;
    return type == PrimitiveId || type == OutputControlPointId || type == ForkInstanceId || type == JoinInstanceId ||
           type == GeometryInstanceId || type == FlattenedThreadIdInGroup;
}

// Picks among the IL opcodes that stand for one Direct3D opcode.
ILOpcode ChooseVariant(ILOpcode opcode, const CTokenInstruction& instruction, bool isInFunctionBody)
{
    using enum ILOpcode;
    constexpr ILOpcode kResInfoByReturnType[] = {ResInfo, ResInfoRcp, ResInfoUInt, Nop};
    constexpr ILOpcode kSampleInfoByReturnType[] = {SampleInfo, SampleInfoUInt, SampleInfo, SampleInfo};
    switch (opcode) {
    case Ret:
        return isInFunctionBody ? FunctionRet : Ret;
    case RetC:
        return isInFunctionBody ? FunctionRetC : RetC;
    case ResInfo:
        return kResInfoByReturnType[instruction.Get(kInfoReturnType)];
    case SampleInfo:
        return kSampleInfoByReturnType[instruction.Get(kInfoReturnType)];
    default:
        return opcode;
    }
}

} // namespace

Status CShaderCompiler::TranslateOperation(CTokenInstruction& instruction)
{
    const SOpcodeTranslation* row = FindTranslation(instruction.GetOpcode());
    if (!row) {
        return Status::Failed;
    }
    const ILOpcode opcode = ChooseVariant(row->Target, instruction, m_FunctionStart == ILOpcode::FunctionBody);
    if (opcode == ILOpcode::Nop) {
        return Status::Success;
    }
    if (opcode == ILOpcode::Label) {
        return EmitLabel(instruction.ReadOperand());
    }
    if (opcode == ILOpcode::InterfaceCall) {
        return EmitInterfaceCall(instruction);
    }

    if (IsAnyOf(opcode, ILOpcode::SampleL, ILOpcode::SampleB)) {
        const SDecodedILInstruction sample = ReadOperation(instruction, opcode);
        return EmitSampleWithLod(sample, TranslateSourceOperand(instruction.ReadOperand(), ILDataType::Float));
    }
    return EmitTableInstruction(instruction, opcode, row->Comparison);
}

Status CShaderCompiler::EmitTableInstruction(CTokenInstruction& instruction, ILOpcode opcode, ILComparison comparison)
{
    SDecodedILInstruction operation = ReadOperation(instruction, opcode);
    operation.Comparison = comparison;
    return EmitInstruction(operation);
}

SDecodedILInstruction CShaderCompiler::ReadOperation(CTokenInstruction& instruction, ILOpcode opcode)
{
    const SILOpcodeInfo& info = GetILOpcodeInfo(opcode);
    SDecodedILInstruction operation(opcode);
    // The intermediate language keeps no such mark, so the program keeps every instruction as written.
    if (instruction.Get(kPreciseComponents) != 0) {
        m_Shader.Declarations().HasPreciseInstruction = true;
    }
    if (info.Has(SILOpcodeInfo::kTest)) {
        operation.Test = opcode == ILOpcode::MovC || instruction.Get(kTestNonZero) ? ILTest::NonZero : ILTest::Zero;
    }
    ApplyExtendedTokens(instruction.GetExtendedTokens(), operation);
    for (uint32_t i = 0; i < info.DestinationCount; ++i) {
        operation.Destinations.push_back(
            TranslateDestinationOperand(instruction.ReadOperand(), instruction.Get(kSaturate)));
    }
    for (uint32_t i = 0; i < info.SourceCount; ++i) {
        operation.Sources.push_back(TranslateSourceOperand(instruction.ReadOperand(), WordTypeOf(operation, i)));
    }
    if (info.Has(SILOpcodeInfo::kLabel)) {
        operation.Label = instruction.ReadOperand().Number();
    }
    if (info.Has(SILOpcodeInfo::kStream)) {
        operation.Stream = instruction.ReadOperand().Number();
    }
    return operation;
}

SILDestination CShaderCompiler::TranslateDestinationOperand(const SOperand& operand, bool saturate)
{
    SILDestination destination = operand.ToRegister();
    if (operand.Is(OperandType::Null)) {
        destination = IL::Temp(GetScratchTemp()).Masked(0);
    } else if (destination.Is(ILRegisterType::Output) && !operand.Is(OperandType::Output)) {
        destination.Mask = kMaskX; // Depth or coverage.
    } else if (kComponents(operand.Token) == ComponentCount::Four) {
        destination.Mask = operand.GetOperandComponentMask();
    }
    destination.Saturate = saturate;
    return destination;
}

SILSource CShaderCompiler::TranslateSourceOperand(const SOperand& operand, ILDataType type)
{
    SILSource source =
        operand.Values.empty() ? operand.ToRegister().Swizzled(operand.Swizzle()) : ToLiteral(operand.Values);
    if (IsScalarId(source.Type)) {
        source.Swizzle = "x";
    }
    // A modifier on an immediate is folded into its values, which the operation would otherwise read unmodified. Of
    // doubles, 32-bit immediates among them, it changes the sign word of each pair alone (Direct3D 11.3, 22.18.2), so
    // a single word that stands for all four is spread first.
    const bool isModified = operand.Absolute || operand.Negate;
    if (isModified && type == ILDataType::Double && source.IsLiteral() && source.LiteralCount == 1) {
        source = IL::Literal(source.Literal[0], source.Literal[0], source.Literal[0], source.Literal[0]);
    }
    if (operand.Absolute) {
        source = source.ApplyAbsolute(type);
    }
    return operand.Negate ? source.ApplyNegate(type) : source;
}

Status CShaderCompiler::EmitInstruction(const SDecodedILInstruction& instruction)
{
    FlushPendingDeclarations();
    CShaderCompiler::GetScratchTemp(); // Every program has at least this temporary.
    return instruction.Stream < kStreamCount ? m_Shader.AppendInstruction(instruction) : Status::Failed;
}

Status CShaderCompiler::EmitSync(uint32_t flags)
{
    SDecodedILInstruction sync(ILOpcode::Sync);
    sync.SyncFlags = static_cast<uint8_t>(flags);
    return EmitInstruction(sync);
}

Status CShaderCompiler::EmitLabel(const SOperand& label)
{
    const bool isBody = label.Is(OperandType::FunctionBody);
    if (isBody && !m_Shader.Bindings().Linkage.GetFunctionBodies().IsDeclared(label.Number())) {
        return Status::Success;
    }
    m_FunctionStart = isBody ? ILOpcode::FunctionBody : ILOpcode::Label;
    return EmitInstruction(SDecodedILInstruction(*m_FunctionStart).WithLabel(label.Number()));
}

// The range of a level-of-detail bias. Direct3D clamps sample_b's to it; the sampler's own is held to it on creation.
constexpr float kLeastBias = -16.0f;
constexpr float kGreatestBias = 15.99f;

// The level or bias joins the coordinates as their w, unless a cube array's index is there.
Status CShaderCompiler::EmitSampleWithLod(SDecodedILInstruction sample, const SILSource& level)
{
    const SILRegister scratch = IL::Temp(GetScratchTemp());
    const auto emit = [&](ILOpcode opcode, ComponentMask mask, std::initializer_list<SILSource> sources) {
        return EmitInstruction(SDecodedILInstruction(opcode, {scratch.Masked(mask)}, sources));
    };
    const auto move = [&](ComponentMask mask, const SILSource& source) { return emit(ILOpcode::Mov, mask, {source}); };
    // The sampler takes a bias beyond the range as it stands, so the program clamps it first; a level is unbounded.
    const bool biased = sample.Opcode == ILOpcode::SampleB;
    if (biased) {
        RETURN_IF_FAILED(emit(ILOpcode::Max, kMaskX, {level, IL::Float(kLeastBias)}));
        RETURN_IF_FAILED(emit(ILOpcode::Min, kMaskX, {scratch.Swizzled("x"), IL::Float(kGreatestBias)}));
    }
    const SILSource lod = biased ? SILSource(scratch.Swizzled("x")) : level;
    if (m_Shader.GetResourceDimension(sample, sample.Resource()) == ResourceDimension::CubeArray) {
        sample.Sources.push_back(lod);
        return EmitInstruction(sample);
    }
    if (!biased) {
        RETURN_IF_FAILED(move(kMaskX, level));
    }
    RETURN_IF_FAILED(move(kMaskW, scratch.Swizzled("x")));
    RETURN_IF_FAILED(move(kMaskXYZ, sample.Sources[0]));
    sample.Sources[0] = scratch;
    return EmitInstruction(sample);
}

// The call's operand is the register of the interface constant buffer that holds the record of the bound body.
Status CShaderCompiler::EmitInterfaceCall(CTokenInstruction& instruction)
{
    const uint32_t callSite = instruction.ReadWord();
    const SOperand operand = instruction.ReadOperand();
    const uint32_t number = operand.Indices[0].Offset();
    const std::optional<uint32_t> element = m_Shader.Bindings().Linkage.GetInterfaceCallSiteRegister(number, callSite);
    if (!operand.Is(OperandType::Interface) || !element) {
        return Status::Failed;
    }
    SILSource record = TranslateSourceOperand(operand, ILDataType::UInt);
    record.Element.Immediate = *element + record.Element.Offset();
    return EmitInstruction(
        SDecodedILInstruction(ILOpcode::InterfaceCall, {}, {record, IL::Literal(callSite)}).WithLabel(number));
}

} // namespace D3D10
