/*
 * Turns a program's tokens into a list of instructions with their operands. Decode strips the two
 * leading tokens and calls DecodeInstruction until none are left; that cuts out one instruction's
 * tokens and reads extensions, operands and remaining words from them in turn. CTokenReader
 * carries the position through these calls and throws when more is asked for than is left, so an
 * operand cannot read into the next instruction.
 */
#include "host/shader/decoder.h"

namespace Host::Shader {
namespace {

class CTokenReader {
public:
    explicit CTokenReader(std::span<const uint32_t> tokens) : m_Rest(tokens) {}

    std::span<const uint32_t> Take(size_t count)
    {
        if (count > m_Rest.size()) {
            throw CShaderError("the tokens end too soon");
        }
        const auto taken = m_Rest.first(count);
        m_Rest = m_Rest.subspan(count);
        return taken;
    }
    uint32_t Next() { return Take(1)[0]; }
    std::span<const uint32_t> Rest() const { return m_Rest; }

private:
    std::span<const uint32_t> m_Rest;
};

// An operand of other than four components returns early and keeps the defaults of SOperand, a
// mask of 1 and a swizzle of zeros.
void DecodeComponents(uint32_t token, SOperand& operand)
{
    if (OperandToken::Components.Get<ComponentCount>(token) != ComponentCount::Four) {
        return;
    }
    switch (OperandToken::Selection.Get<SelectionMode>(token)) {
    case SelectionMode::Mask:
        operand.Mask = OperandToken::Mask.Get(token);
        operand.Swizzle = {0, 1, 2, 3};
        break;
    case SelectionMode::Swizzle:
        for (uint32_t i = 0; i < 4; ++i) {
            // Two bits for each component, the lowest first: 0xE4 gives 0, 1, 2, 3.
            operand.Swizzle[i] = OperandToken::Swizzle.Get(token) >> 2 * i & 3;
        }
        break;
    default:
        operand.Swizzle.fill(OperandToken::Selected.Get(token));
        break;
    }
}

SOperand DecodeOperand(CTokenReader& reader)
{
    SOperand operand;
    const uint32_t token = reader.Next();
    operand.Type = OperandToken::Type.Get<OperandType>(token);
    for (uint32_t last = token; last & kExtended;) {
        last = reader.Next();
        operand.Modifiers = ExtendedOperandToken::Modifiers.Get<Modifier>(last);
    }

    if (operand.Type == OperandType::Immediate32 || operand.Type == OperandType::Immediate64) {
        const bool whole = OperandToken::Components.Get<ComponentCount>(token) == ComponentCount::Four;
        const auto values = reader.Take(whole ? 4 : operand.Type == OperandType::Immediate64 ? 2 : 1);
        for (size_t i = 0; i < 4; ++i) {
            // Short literals repeat: one word a gives a, a, a, a, and the two words of a double
            // give a, b, a, b.
            operand.Literal[i] = values[i % values.size()];
        }
        operand.Swizzle = {0, 1, 2, 3};
        return operand;
    }

    DecodeComponents(token, operand);
    for (uint32_t i = 0; i < OperandToken::IndexCount.Get(token); ++i) {
        const auto form = OperandToken::IndexForms[i].Get<IndexForm>(token);
        SIndex& index = operand.Indices.emplace_back();
        // An index's offset comes before its relative operand. Of a 64-bit offset both words are
        // consumed and the second is kept.
        if (form == IndexForm::Immediate64 || form == IndexForm::Immediate64AndRelative) {
            index.Offset = reader.Take(2)[1];
        } else if (form != IndexForm::Relative) {
            index.Offset = reader.Next();
        }
        // Relies on the forms with a relative part coming last in IndexForm. That part is a full
        // operand, so the function calls itself.
        if (form >= IndexForm::Relative) {
            index.Relative = std::make_shared<SOperand>(DecodeOperand(reader));
        }
    }
    return operand;
}

void DecodeExtensions(CTokenReader& reader, SInstruction& instruction)
{
    for (uint32_t last = instruction.Token; last & kExtended;) {
        last = reader.Next();
        if (ExtendedOpcodeToken::Kind.Get<ExtendedOpcode>(last) == ExtendedOpcode::SampleControls) {
            for (size_t axis = 0; axis < 3; ++axis) {
                // Sign-extends four bits: 7 becomes 15 and then 7, while 15 becomes 7 and then -1.
                instruction.TexelOffset[axis] = (ExtendedOpcodeToken::TexelOffset[axis].Get<int32_t>(last) ^ 8) - 8;
            }
        }
    }
}

SInstruction DecodeInstruction(CTokenReader& program)
{
    SInstruction instruction;
    instruction.Token = program.Next();
    instruction.Code = OpcodeToken::Code.Get<Opcode>(instruction.Token);
    if (OpcodeToken::Code.Get(instruction.Token) >= kOpcodeCount) {
        throw CShaderError("unknown opcode");
    }

    const uint32_t length = OpcodeToken::Length.Get(instruction.Token);
    // A length in its own word counts that word and the first token, hence the 2 taken off; one
    // within the token counts the token too, hence the 1. Length 3 in the token leaves two tokens
    // to read.
    const bool lengthFollows = instruction.Code == Opcode::CustomData || length == 0;
    CTokenReader reader(program.Take(lengthFollows ? program.Next() - 2 : length - 1));
    if (!lengthFollows) {
        DecodeExtensions(reader, instruction);
    }
    if (instruction.Code == Opcode::FCall) {
        // The call site stands before the operands, so it must be read first.
        instruction.Words.push_back(reader.Next());
    }
    for (size_t i = 0; i < InfoOf(instruction.Code).OperandCount(); ++i) {
        instruction.Operands.push_back(DecodeOperand(reader));
    }
    instruction.Words.insert(instruction.Words.end(), reader.Rest().begin(), reader.Rest().end());
    return instruction;
}

} // namespace

std::vector<SInstruction> Decode(std::span<const uint32_t> tokens)
{
    CTokenReader all(tokens);
    const uint32_t length = all.Take(2)[1];
    // The length counts the two tokens already taken. Below 2 it wraps to a huge count, which Take
    // refuses.
    CTokenReader reader(all.Take(length - 2));
    std::vector<SInstruction> instructions;
    while (!reader.Rest().empty()) {
        instructions.push_back(DecodeInstruction(reader));
    }
    return instructions;
}

} // namespace Host::Shader
