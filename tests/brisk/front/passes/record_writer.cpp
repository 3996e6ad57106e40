/*
 * Turns a list of decoded instruction records back into a complete token program. The constructor
 * walks the original tokens in step with the parser's records, setting the declarations aside as
 * they are and filing each instruction's tokens under the bytes of its record. Write then looks
 * every record up by its bytes: a hit copies the filed tokens, a miss encodes the record from its
 * fields, operand by operand. The highest temp seen on the way decides the temp declaration, so
 * the instructions are encoded before the declarations are completed, and the total length is
 * filled in last.
 */
#include "tests/brisk/front/passes/record_writer.h"

#include "brisk/interface/opcodes.h"
#include "host/shader/tokens.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace PassTesting {

namespace {

using DUDI::DecodedInstruction;
using DUDI::SDecodedOperand;
using WGFShaderCompiler::Opcode;
using WGFShaderCompiler::ToNumber;
namespace Ref = Host::Shader;
namespace Token = Host::Shader::OpcodeToken;
namespace OperandToken = Host::Shader::OperandToken;

constexpr uint32_t kProgramStart = 2; // after the version and length tokens

// The whole record serves as the key, byte for byte, so a change to a single field is enough to
// miss the filed tokens and have the record encoded anew.
std::string Key(const DecodedInstruction& record)
{
    return std::string(reinterpret_cast<const char*>(&record), sizeof(record));
}

// The length in tokens, counting the opcode token itself, so adding it to `at` lands on the next
// instruction. Custom data can outgrow the length field of an opcode token and keeps its length in
// the token after it.
uint32_t InstructionLength(const std::vector<uint32_t>& tokens, size_t at)
{
    if (Token::Code.Get(tokens.at(at)) == ToNumber(Opcode::CustomData)) {
        return tokens.at(at + 1);
    }
    return Token::Length.Get(tokens.at(at));
}

// Operand types that always take at least one index, whatever a record built by a pass says.
bool TakesIndex(uint32_t type)
{
    using enum DUDI::OperandType;
    // WriteOperand raises the index count to one for these types. A temp with IndexDimension 0 and
    // 5 in its first index is therefore still written as r5, not as an operand without a register
    // number.
    for (DUDI::OperandType indexed :
         {Temp, Input, Output, IndexableTemp, Sampler, Resource, ConstantBuffer, ImmediateConstantBuffer, Label, Stream,
          FunctionBody, FunctionTable, Interface, InputControlPoint, OutputControlPoint, InputPatchConstant,
          UnorderedAccessView, ThreadGroupSharedMemory}) {
        if (type == DUDI::ToNumber(indexed)) {
            return true;
        }
    }
    return false;
}

// Writes the register that supplies a relative index as an operand of its own: four components
// with one selected, then the register number. The index forms stay zero, which means plain 32-bit
// immediates. A Dimension of 0 counts as 1; a second index follows only for registers that need
// two, such as an element of an indexable temp.
void WriteRelative(const DUDI::SDecodedIndex& index, std::vector<uint32_t>& words)
{
    const uint32_t dimensions = std::max<uint32_t>(index.Dimension, 1);
    words.push_back(OperandToken::Components(Ref::ComponentCount::Four) |
                    OperandToken::Selection(Ref::SelectionMode::Select) | OperandToken::Selected(index.Component) |
                    OperandToken::Type(index.Source) | OperandToken::IndexCount(dimensions));
    words.push_back(index.Register);
    if (dimensions > 1) {
        words.push_back(index.SecondIndex);
    }
}

// Appends the operand token, then the modifier token if there is one, then either the immediate
// values or the indices. A reader of the tokens relies on this order.
void WriteOperand(const SDecodedOperand& operand, std::vector<uint32_t>& words)
{
    const bool immediate = operand.Type == DUDI::ToNumber(DUDI::OperandType::Immediate32);
    uint32_t components = operand.ComponentCount;
    if (immediate && components == 0) {
        components = 1; // an immediate that a pass gave only its value
    }
    uint32_t token = OperandToken::Components(components) | OperandToken::Type(operand.Type);
    if (components == static_cast<uint32_t>(Ref::ComponentCount::Four)) {
        token |= OperandToken::Selection(operand.SelectionMode);
        if (operand.SelectionMode == DUDI::ToNumber(DUDI::SelectionMode::Mask)) {
            // Records keep the mask in bits 4 to 7 and the token field takes it from bit 0, so xy
            // goes from 0x30 to 0x3.
            token |= OperandToken::Mask(operand.GetMask() >> 4);
        } else if (operand.SelectionMode == DUDI::ToNumber(DUDI::SelectionMode::Swizzle)) {
            uint32_t swizzle = 0;
            for (uint32_t component = 0; component < 4; ++component) {
                // Two bits per component with x lowest: the selectors 0, 0, 1, 1 of .xxyy give
                // 0x50.
                swizzle |= (operand.Selectors[component] & 3u) << (2 * component);
            }
            token |= OperandToken::Swizzle(swizzle);
        } else {
            token |= OperandToken::Selected(operand.Selectors[0]);
        }
    }
    const uint32_t dimensions = std::max<uint32_t>(operand.IndexDimension, TakesIndex(operand.Type) ? 1 : 0);
    token |= OperandToken::IndexCount(dimensions);
    for (uint32_t dimension = 0; dimension < dimensions; ++dimension) {
        token |= OperandToken::IndexForms[dimension](operand.Representations[dimension]);
    }
    // The extended bit announces one more token, so it has to be set under the same condition that
    // pushes that token below.
    if (operand.Modifier != 0) {
        token |= Ref::kExtended;
    }
    words.push_back(token);
    if (operand.Modifier != 0) {
        words.push_back(Host::Shader::ExtendedOperandToken::HasModifier(1) |
                        Host::Shader::ExtendedOperandToken::Modifiers(operand.Modifier));
    }
    if (immediate) {
        // The number of values must agree with the component count in the token, or the reader
        // would take the next operand from the wrong place.
        const uint32_t count = components == static_cast<uint32_t>(Ref::ComponentCount::Four) ? 4 : 1;
        words.insert(words.end(), operand.Immediates, operand.Immediates + count);
        return;
    }
    for (uint32_t dimension = 0; dimension < dimensions; ++dimension) {
        const DUDI::SDecodedIndex& index = operand.Indices[dimension];
        const auto form = static_cast<Ref::IndexForm>(operand.Representations[dimension]);
        // With both parts present the immediate offset goes before the register. x0[r0.x + 2]
        // becomes the operand token, 0 for x0, 2 for the offset, the token for r0.x and 0 for r0.
        // Other forms, such as 64-bit immediates, throw.
        if (form == Ref::IndexForm::Immediate || form == Ref::IndexForm::ImmediateAndRelative) {
            words.push_back(static_cast<uint32_t>(index.Immediate));
        } else if (form != Ref::IndexForm::Relative) {
            throw std::runtime_error("an index form the writer does not encode");
        }
        if (form != Ref::IndexForm::Immediate) {
            WriteRelative(index, words);
        }
    }
}

// The largest temp number a record's operands and relative indices name, plus one.
uint32_t TempsUsed(const DecodedInstruction& record)
{
    constexpr uint32_t kTemp = DUDI::ToNumber(DUDI::OperandType::Temp);
    uint32_t used = 0;
    for (uint32_t index = 0; index < record.OperandCount; ++index) {
        const SDecodedOperand& operand = record.Operands[index];
        if (operand.Type == kTemp) {
            used = std::max(used, static_cast<uint32_t>(operand.Indices[0].Immediate) + 1);
        }
        // Goes through every index entry whatever the operand's IndexDimension, so an unused entry
        // whose Source reads as a temp counts as well. That can only make the result larger.
        for (const DUDI::SDecodedIndex& relative : operand.Indices) {
            if (relative.Source == kTemp) {
                used = std::max(used, relative.Register + 1);
            }
        }
    }
    // A label's operand names a function body, not a register, so nothing in its fields may raise
    // the temp count.
    return record.Opcode == ToNumber(Opcode::Label) ? 0 : used;
}

// Gives the declarations a `dcl_temps` of at least `temps`.
void DeclareTemps(std::vector<uint32_t>& declarations, uint32_t temps)
{
    // Raises an existing count but does not lower it: with `dcl_temps 4`, a need of 6 gives 6 and
    // a need of 2 leaves 4. Without such a declaration one is appended, unless no temps are
    // needed.
    for (size_t at = 0; at < declarations.size(); at += InstructionLength(declarations, at)) {
        if (Token::Code.Get(declarations[at]) == ToNumber(Opcode::DclTemps)) {
            declarations[at + 1] = std::max(declarations[at + 1], temps);
            return;
        }
    }
    if (temps != 0) {
        declarations.push_back(Token::Code(ToNumber(Opcode::DclTemps)) | Token::Length(2));
        declarations.push_back(temps);
    }
}

} // namespace

CRecordWriter::CRecordWriter(const Ref::SShader& original, const DecodedInstruction* parsed, uint32_t count,
                             uint32_t declarations)
    : m_Original(original)
{
    // Record and token position advance together, so `parsed` must hold one record for each
    // instruction of the original, in the same order and from the first one on.
    size_t at = kProgramStart;
    for (uint32_t index = 0; index < count; ++index) {
        const uint32_t length = InstructionLength(original.Tokens, at);
        const auto first = original.Tokens.begin() + static_cast<ptrdiff_t>(at);
        if (index < declarations) {
            m_Declarations.insert(m_Declarations.end(), first, first + length);
        } else {
            // Records with equal bytes share one entry, and emplace keeps the tokens of the first.
            m_OriginalTokens.emplace(Key(parsed[index]), std::vector<uint32_t>(first, first + length));
        }
        at += length;
    }
}

void CRecordWriter::WriteRecord(const DecodedInstruction& record, std::vector<uint32_t>& words) const
{
    if (const auto found = m_OriginalTokens.find(Key(record)); found != m_OriginalTokens.end()) {
        words.insert(words.end(), found->second.begin(), found->second.end());
        return;
    }
    // Extended opcode tokens and payloads are not encoded from fields, so a record with either can
    // be written only while it still matches its original bytes.
    if (record.ExtendedCount != 0 || record.OwnsPayload()) {
        throw std::runtime_error("a changed record of opcode " + std::to_string(record.Opcode) +
                                 " that the writer does not encode");
    }
    // Opcodes above this limit exist only inside the compiler and have no token form.
    if (record.Opcode > WGFShaderCompiler::kLastTokenOpcode) {
        throw std::runtime_error("the compiler's own opcode " + std::to_string(record.Opcode));
    }
    // An index and not a reference, because the pushes that follow may reallocate the vector
    // before the length is filled in.
    const size_t start = words.size();
    uint32_t opcode = record.Opcode | Token::Saturate(record.Saturate != 0);
    if (WGFShaderCompiler::HasConditionTest(record.Opcode)) {
        opcode |= Token::TestNonZero(record.Values[DUDI::RecordValue::Test]);
    }
    words.push_back(opcode);
    // A `nop` made of another instruction keeps that instruction's operands, which mean nothing any more.
    const uint32_t operands = record.Opcode == ToNumber(Opcode::Nop) ? 0 : record.OperandCount;
    for (uint32_t index = 0; index < operands; ++index) {
        WriteOperand(record.Operands[index], words);
    }
    // The length includes the opcode token: a changed `mov r0, r1` has one opcode token and two
    // tokens for each operand, so 5.
    words[start] |= Token::Length(static_cast<uint32_t>(words.size() - start));
}

// `records` holds instructions only, since the declarations come from the constructor's copy.
Ref::SShader CRecordWriter::Write(const DecodedInstruction* records, uint32_t count) const
{
    uint32_t temps = 0;
    std::vector<uint32_t> instructions;
    for (uint32_t index = 0; index < count; ++index) {
        temps = std::max(temps, TempsUsed(records[index]));
        WriteRecord(records[index], instructions);
    }
    Ref::SShader shader = m_Original;
    // Keeps the version token and makes room for the length, which is right only once everything
    // has been appended. It counts all tokens, these two included.
    shader.Tokens.assign(m_Original.Tokens.begin(), m_Original.Tokens.begin() + kProgramStart);
    std::vector<uint32_t> declarations = m_Declarations;
    DeclareTemps(declarations, temps);
    shader.Tokens.insert(shader.Tokens.end(), declarations.begin(), declarations.end());
    shader.Tokens.insert(shader.Tokens.end(), instructions.begin(), instructions.end());
    shader.Tokens[1] = static_cast<uint32_t>(shader.Tokens.size());
    return shader;
}

} // namespace PassTesting
