/*
 * Cuts a token stream into instructions and decodes their operands into IL registers, swizzles and
 * masks. The constructor takes one instruction off the front of the program, and its operands are
 * then read in stream order. Every read ends in ReadWords, which checks the bounds; the first
 * failed check marks the instruction as malformed for good, and later reads yield nothing or zero.
 * Callers can thus read a whole instruction and test IsWellFormed once. The spans handed out point
 * into the program's own words, which must outlive them.
 */
#include "d3d10/shaders/translation/token_reader.h"

#include "d3d10/shaders/translation/opcode_table.h"

namespace D3D10 {
namespace {

using namespace Orrin3D;
using namespace Tokens;

// These can outgrow the length field of the opcode token, and then have their length in the next word.
bool HasLengthWord(uint32_t token)
{
    const Opcode opcode = kOpcode(token);
    // The class of custom data fills bits 11 to 31 of its token, so the length field and the
    // extension bit don't have their usual meaning there. CustomData is therefore accepted without
    // a look at kIsExtended.
    return opcode == Opcode::CustomData ||
           (kIsExtended(token) && (opcode == Opcode::DclFunctionTable || opcode == Opcode::DclInterface));
}

size_t ImmediateWordCount(uint32_t token)
{
    if (kComponents(token) == ComponentCount::Four) {
        return kComponentCount;
    }
    return kOperandType(token) == OperandType::Immediate64 ? 2 : 1;
}

SILRegister OneDimensional(ILRegisterType type, const SILIndex& index)
{
    // With a relative index, t[r0.x + 3] becomes register 0 with the whole index, 3 included,
    // while a plain t3 becomes register 3. Other types keep the immediate part as the register
    // number and only the relative part as the index.
    if (index.Relative && (type == ILRegisterType::Sampler || type == ILRegisterType::Resource)) {
        return {type, 0, index};
    }
    return {type, index.Offset(), {std::nullopt, index.Relative}};
}

SILRegister TwoDimensional(ILRegisterType type, const SILIndex& first, const SILIndex& second)
{
    if (type == ILRegisterType::Input || type == ILRegisterType::OutputControlPoint ||
        (type == ILRegisterType::ConstantBuffer && first.Relative)) {
        // The first index can't be folded into the register number here, so v[2][5] gets number 0,
        // index 5 and outer index 2. A constant buffer with a fixed number, such as cb3[7],
        // becomes register 3 with index 7 below.
        return {type, 0, second, first};
    }
    return first.Relative ? SILRegister{} : SILRegister{type, first.Offset(), second};
}

} // namespace

ComponentMask SOperand::GetOperandComponentMask() const
{
    if (kComponents(Token) == ComponentCount::One) {
        return 1u << kSelectedComponent(Token);
    }
    return kComponents(Token) == ComponentCount::Four && kSelectionMode(Token) == SelectionMode::Mask ? kMask(Token)
                                                                                                      : 0;
}

SILSwizzle SOperand::Swizzle() const
{
    if (kComponents(Token) != ComponentCount::Four) {
        return {};
    }
    if (kSelectionMode(Token) == SelectionMode::Swizzle) {
        return SILSwizzle::FromBits(kSwizzle(Token));
    }
    // A selected component 2 gives zzzz. An operand in mask mode selects no single component and
    // falls back to the first one.
    return SILSwizzle::Replicate(kSelectionMode(Token) == SelectionMode::SelectOne ? kSelectedComponent(Token) : 0);
}

SILRegister SOperand::ToRegister() const
{
    const ILRegisterType type = TranslateRegisterType(Type());
    switch (Type()) {
    case OperandType::OutputDepth:
    case OperandType::OutputDepthGreaterEqual:
    case OperandType::OutputDepthLessEqual:
        return {type, kDepthOutputRegister};
    case OperandType::OutputCoverageMask:
        return {type, kCoverageOutputRegister};
    case OperandType::ImmediateConstantBuffer:
        return {type, kImmediateConstantBuffer, Indices[0]};
    case OperandType::ThisPointer:
        return {type, kInterfaceConstantBuffer, Indices[0]};
    case OperandType::Interface:
        return {type, kInterfaceConstantBuffer, Indices[1]};
    default:
        // Operands without any index come here too and use the default Indices[0].
        return IndexCount == 2 ? TwoDimensional(type, Indices[0], Indices[1]) : OneDimensional(type, Indices[0]);
    }
}

CTokenInstruction::CTokenInstruction(std::span<const uint32_t>& program)
    : m_Token(program.front()), m_Rest(program.subspan(1))
{
    const bool hasLengthWord = HasLengthWord(m_Token);
    const size_t headerLength = hasLengthWord ? 2 : 1;
    const size_t length = hasLengthWord ? ReadWord() : kInstructionLength(m_Token);
    // The length counts the header words too. A length of 5 in a program of 8 words leaves 4 words
    // to read here and 3 for the next instruction. A length below the header's, zero included,
    // would not move the program past this instruction.
    Require(length >= headerLength && length <= program.size());
    if (!m_IsWellFormed) {
        // Without a usable length the next instruction can't be found, so the program is emptied
        // as well, which ends a loop that runs until it is empty.
        program = m_Rest = {};
        return;
    }
    m_Rest = program.subspan(headerLength, length - headerLength);
    program = program.subspan(length);
    // After a length word, bit 31 of the opcode token has already served its purpose or belongs to
    // the custom data class, so it must not be followed as an extension.
    if (!hasLengthWord) {
        m_ExtendedTokens = ReadExtension(m_Token);
    }
}

std::span<const uint32_t> CTokenInstruction::ReadWords(size_t count)
{
    Require(count <= m_Rest.size());
    // Gives all the words or none, never a part. Once malformed, even a count that would fit gets
    // none.
    const std::span<const uint32_t> words = m_Rest.first(m_IsWellFormed ? count : 0);
    m_Rest = m_Rest.subspan(words.size());
    return words;
}

uint32_t CTokenInstruction::ReadWord()
{
    const std::span<const uint32_t> word = ReadWords(1);
    return word.empty() ? 0 : word.front();
}

std::span<const uint32_t> CTokenInstruction::ReadExtension(uint32_t token)
{
    const std::span<const uint32_t> before = m_Rest;
    // Ends even on a cut-off stream, because a failed ReadWord returns 0, whose extension bit is
    // clear.
    while (kIsExtended(token)) {
        token = ReadWord();
    }
    return before.first(before.size() - m_Rest.size());
}

SOperand CTokenInstruction::ReadOperand(bool isIndex)
{
    SOperand operand;
    operand.Token = ReadWord();
    if (const std::span<const uint32_t> extension = ReadExtension(operand.Token); !extension.empty()) {
        operand.Negate = kNegate(extension.front());
        operand.Absolute = kAbsolute(extension.front());
    }
    if (operand.Is(OperandType::Immediate32) || operand.Is(OperandType::Immediate64)) {
        operand.Values = ReadWords(ImmediateWordCount(operand.Token));
        return operand;
    }
    // The count field can hold 3, but there are only two index slots and two index forms.
    Require(kIndexCount(operand.Token) <= operand.Indices.size());
    for (; m_IsWellFormed && operand.IndexCount < kIndexCount(operand.Token); ++operand.IndexCount) {
        // The operand inside a relative index may have only immediate indices itself, which limits
        // the recursion to one level.
        operand.Indices[operand.IndexCount] = ReadIndex(kIndexForms[operand.IndexCount](operand.Token), !isIndex);
    }
    return operand;
}

// A relative index is one component of a register that the operand names whole: a temporary by its number, an
// indexable temporary by its array and element.
bool CTokenInstruction::NamesOneComponent(const SOperand& relative)
{
    const ComponentCount components = kComponents(relative.Token);
    const bool oneComponent =
        components == ComponentCount::One ||
        (components == ComponentCount::Four && kSelectionMode(relative.Token) == SelectionMode::SelectOne);
    const uint32_t indices = relative.Is(OperandType::Temp)            ? 1
                             : relative.Is(OperandType::IndexableTemp) ? 2
                                                                       : relative.IndexCount;
    return oneComponent && relative.IndexCount == indices;
}

SILIndex CTokenInstruction::ReadIndex(IndexForm form, bool allowsRelative)
{
    SILIndex index;
    // Relies on the order of IndexForm: the forms up to Immediate64 have no relative part. The
    // 3-bit values 5 to 7 name no form and fail either way.
    Require(form <= (allowsRelative ? IndexForm::Immediate64AndRelative : IndexForm::Immediate64));
    if (form == IndexForm::Immediate64 || form == IndexForm::Immediate64AndRelative) {
        ReadWord(); // The high half, which no register file is large enough to need.
    }
    if (form != IndexForm::Relative) {
        index.Immediate = ReadWord();
    }
    if (m_IsWellFormed && form >= IndexForm::Relative) {
        const SOperand relative = ReadOperand(true);
        Require(NamesOneComponent(relative));
        const SILRegister name = relative.ToRegister();
        Require(!name.Outer.IsPresent());
        // An index of r2.y reads one component, so y is replicated over the whole swizzle.
        index.Relative = name.Swizzled(SILSwizzle::Replicate(kSelectedComponent(relative.Token))).AsIndexRegister();
    }
    return index;
}

} // namespace D3D10
