// The walk over a program, and its declarations.
#include "d3d10/shaders/translation/shader_compiler.h"

#include "d3d10/shaders/translation/opcode_table.h"

namespace D3D10 {

using namespace Orrin3D;
using namespace Tokens;

// Checks the header, then hands the instructions one at a time to the virtual
// TranslateInstruction. The loop has no step of its own: constructing the instruction takes its
// words off the front of `rest`. The first failure ends the walk, by which time the shader may
// already hold part of the program.
Status CShaderCompiler::Compile(std::span<const uint32_t> tokens, STranslatedBuffers& buffers)
{
    constexpr size_t kHeaderLength = 2; // The version, then the length of the whole program.
    // The size is tested first, since tokens[1] can be read only when two words exist. A span of
    // 10 words whose length word says 8 is read up to word 7 and the last two are ignored; a
    // length of 1 or of 11 fails.
    if (tokens.size() < kHeaderLength || tokens[1] < kHeaderLength || tokens[1] > tokens.size()) {
        return Status::Failed;
    }
    for (std::span<const uint32_t> rest = tokens.first(tokens[1]).subspan(kHeaderLength); !rest.empty();) {
        CTokenInstruction instruction(rest);
        RETURN_IF_FAILED(TranslateInstruction(instruction));
        // This can be asked only after the translation, because the operands are read while the
        // instruction is being translated.
        if (!instruction.IsWellFormed()) {
            return Status::Failed;
        }
    }
    // The end flushes the declarations still pending, which in a program of declarations alone are all of them, so
    // the holes are looked for only after it.
    RETURN_IF_FAILED(EmitInstruction(SDecodedILInstruction(ILOpcode::End)));
    FillHoles();
    // The caller's buffers are written on success alone; a failed translation leaves them as they
    // were.
    buffers = m_Buffers;
    return Status::Success;
}

// Handles the declarations common to the stages. An opcode without a case here goes to
// TranslateOperation, which fails if the opcode table has no row for it.
Status CShaderCompiler::TranslateInstruction(CTokenInstruction& instruction)
{
    using enum Opcode;
    switch (instruction.GetOpcode()) {
    case DclInput:
    case DclInputPs:
        return DeclareRegister(instruction, true, false);
    case DclInputSgv:
    case DclInputSiv:
    case DclInputPsSgv:
    case DclInputPsSiv:
        return DeclareRegister(instruction, true, true);
    case DclOutput:
        return DeclareRegister(instruction, false, false);
    case DclOutputSgv:
    case DclOutputSiv:
        return DeclareRegister(instruction, false, true);
    case DclIndexRange: {
        const SOperand first = instruction.ReadOperand();
        // A count of zero declares nothing, as its last register would lie before the first. First
        // register 4 with a count of 3 gives the range 4 to 6.
        if (const uint32_t count = instruction.ReadWord()) {
            DeclareIndexRange(first.Type(), first.Number(), first.Number() + count - 1);
        }
        return Status::Success;
    }
    case DclTemps:
        return DeclareTemps(instruction.ReadWord());
    case DclIndexableTemp:
        return DeclareIndexableTemp(instruction);
    case DclConstantBuffer:
        m_Shader.DeclareConstantBuffer(instruction.ReadOperand().Indices[0].Offset());
        return Status::Success;
    case DclSampler:
        m_Shader.DeclareSampler(instruction.ReadOperand().Number());
        return Status::Success;
    case DclResource:
    case DclResourceRaw:
    case DclResourceStructured:
    case DclUavTyped:
    case DclUavRaw:
    case DclUavStructured:
        return DeclareResource(instruction);
    case DclFunctionBody:
    case DclFunctionTable:
    case DclInterface:
        return DeclareLinkage(instruction);
    case CustomData:
        // Other custom data is of no use to the driver.
        if (instruction.Get(kCustomDataClass) == kImmediateConstantBufferClass) {
            DeclareImmediateConstantBuffer(instruction);
        }
        return Status::Success;
    case DclGlobalFlags:
        m_Shader.DeclareNeededFeatures({.DoublePrecision = instruction.Get(kEnableDoublePrecision),
                                        .RawAndStructuredBuffers = instruction.Get(kEnableRawAndStructuredBuffers)});
        m_Shader.Declarations().RefactoringAllowed = instruction.Get(kRefactoringAllowed);
        return Status::Success;
    default:
        return TranslateOperation(instruction);
    }
}

// The operand comes before the word with the system value's name, so it has to be read first.
// `hasName` must be true just for the opcodes that carry that word.
Status CShaderCompiler::DeclareRegister(CTokenInstruction& instruction, bool isInput, bool hasName)
{
    const SOperand operand = instruction.ReadOperand();
    // The cycle counter takes no register, so it never reaches the virtual handlers or the pending
    // declarations.
    if (operand.Is(OperandType::CycleCounter)) {
        m_Shader.EnableCycleCounter();
        return Status::Success;
    }
    const SystemValue value =
        hasName ? TranslateSystemValue(kSystemValueName(instruction.ReadWord())) : SystemValue::None;
    return isInput ? DeclareInput(operand, value, instruction) : DeclareOutput(operand, value, instruction);
}

Status CShaderCompiler::DeclareInput(const SOperand& input, SystemValue value, const CTokenInstruction&)
{
    // The register is merged into the pending ones here and reaches the shader with the next
    // flush, since a later declaration may add components to it.
    return m_Inputs.Add(input.Number(), value, input.GetOperandComponentMask());
}

Status CShaderCompiler::DeclareOutput(const SOperand& output, SystemValue value, const CTokenInstruction& instruction)
{
    // Only a geometry shader can generate a system value.
    if (instruction.GetOpcode() == Opcode::DclOutputSgv && m_Shader.GetStage() != ShaderStage::Geometry) {
        return Status::Success;
    }
    return m_Outputs.Add(output.Number(), value, output.GetOperandComponentMask());
}

// Ranges go to the shader at once, while the registers they cover may still be pending. Types not
// named here are ignored without failing.
void CShaderCompiler::DeclareIndexRange(OperandType type, uint32_t first, uint32_t last)
{
    if (type == OperandType::Input || type == OperandType::InputControlPoint) {
        m_Shader.DeclareInputRange(first, last);
    } else if (type == OperandType::Output) {
        m_Shader.DeclareOutputRange(first, last);
    }
}

Status CShaderCompiler::DeclareTemps(uint32_t count)
{
    if (count > kShaderTemporaryCount) {
        return Status::Failed;
    }
    // The program's own temporaries are numbered from 0, so their count is also the index of the
    // scratch register behind them. With a count of 5 the program has 0 to 4, the scratch is 5,
    // and six are declared.
    m_TempCount = count;
    m_Shader.DeclareTemporaries(count + 1);
    return Status::Success;
}

uint32_t CShaderCompiler::GetScratchTemp()
{
    // Without a declaration of temporaries, register 0 becomes the scratch. Setting the count to 0
    // keeps later calls from declaring it again.
    if (!m_TempCount) {
        m_TempCount = 0;
        m_Shader.DeclareTemporaries(1);
    }
    return *m_TempCount;
}

Status CShaderCompiler::DeclareIndexableTemp(CTokenInstruction& instruction)
{
    const uint32_t array = instruction.ReadWord();
    const uint32_t registerCount = instruction.ReadWord();
    if (registerCount > kShaderTemporaryCount) {
        return Status::Failed;
    }
    m_Shader.DeclareIndexedTemporaryArray(array, registerCount);
    return Status::Success;
}

// Dimension and coherence are bits of the opcode token; the return type or the stride is a word
// after the operand. The raw forms have no such word. Coherence is passed on for unordered access
// views alone.
Status CShaderCompiler::DeclareResource(CTokenInstruction& instruction)
{
    using enum Opcode;
    const Opcode opcode = instruction.GetOpcode();
    const uint32_t number = instruction.ReadOperand().Number();
    const bool isCoherent = instruction.Get(kGloballyCoherent);
    if (opcode == DclResource || opcode == DclUavTyped) {
        const ResourceDimension dimension = TranslateDimension(instruction.Get(kResourceDimension));
        // One type is kept for the whole resource, the one given for the first component.
        const ResourceReturnType type = TranslateReturnType(kFirstReturnType(instruction.ReadWord()));
        if (opcode == DclResource) {
            m_Shader.DeclareResource(number, dimension, type);
        } else {
            m_Shader.DeclareTypedUnorderedAccessView(number, dimension, type, isCoherent);
        }
    } else if (opcode == DclResourceStructured) {
        m_Shader.DeclareStructuredResource(number, instruction.ReadWord());
    } else if (opcode == DclUavStructured) {
        m_Shader.DeclareStructuredUnorderedAccessView(number, instruction.ReadWord(), isCoherent);
    } else if (opcode == DclResourceRaw) {
        m_Shader.DeclareRawResource(number);
    } else {
        m_Shader.DeclareRawUnorderedAccessView(number, isCoherent);
    }
    return Status::Success;
}

Status CShaderCompiler::DeclareLinkage(CTokenInstruction& instruction)
{
    CShaderLinkage& linkage = m_Shader.Bindings().Linkage;
    const uint32_t number = instruction.ReadWord();
    if (instruction.GetOpcode() == Opcode::DclFunctionBody) {
        linkage.DeclareFunctionBody(number);
        return Status::Success;
    }
    // For a function table this word is the number of entries that follow it; for an interface it
    // is the number of call sites.
    const uint32_t callSiteCount = instruction.ReadWord();
    if (instruction.GetOpcode() == Opcode::DclFunctionTable) {
        return linkage.DeclareFunctionTable(number, instruction.ReadWords(callSiteCount));
    }
    // A program can read its class instances without ever calling through an interface.
    m_Shader.DeclareConstantBuffer(kInterfaceConstantBuffer);
    // Tells the caller of Compile, through the buffers it receives, that the class instance buffer
    // is needed.
    m_Buffers.NeedsClassInstanceBuffer = true;
    // One word packs the length of the interface array and the number of tables. It is read before
    // the call because it decides how many table words follow.
    const uint32_t sizes = instruction.ReadWord();
    return linkage.DeclareInterface(number, kInterfaceArrayLength(sizes), callSiteCount,
                                    instruction.ReadWords(kInterfaceTableCount(sizes)));
}

void CShaderCompiler::DeclareImmediateConstantBuffer(CTokenInstruction& instruction)
{
    m_Shader.DeclareConstantBuffer(kImmediateConstantBuffer);
    // The shader learns only that the slot is in use; the contents travel to the caller in the
    // buffers.
    m_Buffers.ImmediateConstants = instruction.ReadRest();
}

// EmitInstruction calls this before each instruction, so registers are declared ahead of their
// use. Flushing empties the collections, so a call with nothing new pending declares nothing.
void CShaderCompiler::FlushPendingDeclarations()
{
    m_Inputs.Flush([this](const auto& input) { m_Shader.DeclareInput(input.Register, input.Value, input.Mask); });
    m_Outputs.Flush([this](const auto& output) {
        // A colour output passes its register number on as its index, so colour in register 3 has
        // index 3; other values get 0.
        m_Shader.DeclareOutput(output.Register, output.Value, output.Value == SystemValue::Color ? output.Register : 0,
                               output.Mask);
    });
}

// The hardware packs the declared registers, so they keep their places only when none is missing.
void CShaderCompiler::FillHoles()
{
    // With inputs 0 and 2 declared, register 1 is the hole. An input hole gets four components
    // without interpolation, an output hole an empty mask.
    m_Shader.Declarations().Inputs.FillHoles(kMaskXYZW, InterpolationMode::Constant);
    m_Shader.Declarations().Outputs.FillHoles(0);
}

} // namespace D3D10
