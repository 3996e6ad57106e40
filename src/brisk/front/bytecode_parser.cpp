/*
 * Turns a shader's token stream into an array of decoded records, one for each instruction. Parse
 * reads the two header words, has CountInstructions walk the stream to check every length,
 * allocates the records and then decodes them one by one. Each instruction gets its own CReader,
 * bounded by the checked length, which remembers any bad read until Parse looks at it. Operands
 * are decoded before the values that depend on the opcode, because that is their order in the
 * stream. The parser holds the records until ReleaseRecords, and a failed parse leaves neither
 * records nor a count.
 */
#include "brisk/front/bytecode_parser.h"

#include <cstring>

namespace DUDI {

using WGFShaderCompiler::Opcode;

namespace {

// Fields of the tokens, as bit position and width.
struct SBits {
    uint32_t Shift;
    uint32_t Width;

    // The shift binds tighter than the mask, so the field ends up at bit 0: with {24, 7}, the
    // token 0x05000000 gives 5. Width has to stay below 32 for the shift of 1 to be defined.
    [[nodiscard]] constexpr uint32_t Of(uint32_t token) const { return token >> Shift & ((1u << Width) - 1); }
};

// Marks a following extended word in opcode tokens, in the extended words themselves and in
// operand tokens. In long declarations it announces the length word instead; see HasLengthWord.
constexpr uint32_t kExtendedBit = 1u << 31;
constexpr SBits kOpcodeBits{0, 11};
constexpr SBits kLengthBits{24, 7};
// This is bit 13, which in some opcodes is part of another field, such as the flags of Sync.
// DecodeInstruction copies it for every opcode, so Saturate has a meaning only together with the
// opcode.
constexpr uint32_t kSaturateBit = 0x2000;
constexpr SBits kTestBit{18, 1};
// All start at bit 11, and entry i is i + 1 bits wide: kSettingBits[3] reads four bits.
constexpr SBits kSettingBits[] = {{11, 1}, {11, 2}, {11, 3}, {11, 4}, {11, 5}, {11, 6}};
constexpr SBits kSampleCountBits{16, 7};
constexpr uint32_t kGloballyCoherentBit = 0x10000;
constexpr uint32_t kStructuredUavFlags = 0x810000; // globally coherent, hidden counter
// Bits 11 to 23. The flags are masked but not shifted, so the record holds them at their places in
// the token.
constexpr uint32_t kGlobalFlagsMask = 0xFFF800;
constexpr SBits kInterfaceDynamicBit{11, 1};
constexpr uint32_t kDataClassShift = 11;

constexpr SBits kExtendedKindBits{0, 6};
constexpr SBits kTexelOffsetBits[] = {{9, 4}, {13, 4}, {17, 4}};
constexpr SBits kExtendedDimensionBits{6, 5};
constexpr SBits kExtendedReturnTypeBits[] = {{6, 4}, {10, 4}, {14, 4}, {18, 4}};
constexpr SBits kReturnTypeBits[] = {{0, 4}, {4, 4}, {8, 4}, {12, 4}};

constexpr SBits kOperandTypeBits{12, 8};
constexpr SBits kComponentBits{0, 2};
constexpr SBits kSelectionBits{2, 2};
// The mask stays in bits 4 to 7, the same form IndexableTempMask produces.
constexpr uint32_t kOperandMask = 0xF0;
constexpr SBits kSwizzleBits[] = {{4, 2}, {6, 2}, {8, 2}, {10, 2}};
constexpr SBits kSelectedBits{4, 2};
constexpr SBits kIndexDimensionBits{20, 2};
constexpr SBits kModifierBits{6, 8};
constexpr SBits kExtendedOperandTypeBits{0, 6};
// The format gives each index three bits; the records keep the low two.
constexpr SBits kIndexFormBits[] = {{22, 3}, {25, 3}, {28, 3}};
// Has to be tested on all three bits: cut down to the low two, form 4 would become 0 and pass for
// a plain 32-bit immediate.
constexpr uint32_t kFormImmediate64AndRelative = 4;

enum class ExtendedOpcodeKind : uint32_t { SampleControls = 1, ResourceDimension = 2, ReturnTypes = 3 };

constexpr uint32_t kRawDimension = 11;
constexpr uint32_t kStructuredDimension = 12;
constexpr uint32_t kUntypedReturn = 4; // the return-type words of raw and structured views

// The instructions whose extended opcode tokens the records keep. gather4_c takes immediate offsets like the
// other gathers and samples, and the code generators read them from the record.
constexpr bool KeepsExtendedTokens(uint32_t opcode)
{
    switch (static_cast<Opcode>(opcode)) {
    case Opcode::Ld:
    case Opcode::LdMs:
    case Opcode::ResInfo:
    case Opcode::Sample:
    case Opcode::SampleC:
    case Opcode::SampleCLz:
    case Opcode::SampleL:
    case Opcode::SampleD:
    case Opcode::SampleB:
    case Opcode::Gather4:
    case Opcode::SampleInfo:
    case Opcode::BufInfo:
    case Opcode::Gather4C:
        return true;
    // For other opcodes the extended tokens are still read and counted, which keeps the reader in
    // step, but their contents are dropped.
    default:
        return false;
    }
}

constexpr int8_t SignedNibble(uint32_t value)
{
    // Extends the sign of a four-bit number by flipping its top bit and taking 8 away: 0xF becomes
    // 7 and then -1, while 7 becomes 15 and then 7 again. The value must lie within 0 to 15.
    return static_cast<int8_t>(static_cast<int32_t>(value ^ 8) - 8);
}

// The mask of a dcl_indexableTemp, from its component count.
constexpr uint32_t IndexableTempMask(uint32_t components)
{
    constexpr uint32_t kMasks[] = {0, 0x10, 0x30, 0x70, 0xF0};
    // Three components give 0x70; a count above four gives an empty mask and is kept from indexing
    // beyond the table.
    return components < 5 ? kMasks[components] : 0;
}

// A function table or an interface may list more than the opcode token's length field counts; such a declaration is
// marked extended and has its length in the next word, as a custom-data block has.
bool HasLengthWord(uint32_t token)
{
    const uint32_t opcode = kOpcodeBits.Of(token);
    return opcode == ToNumber(Opcode::CustomData) ||
           ((token & kExtendedBit) &&
            (opcode == ToNumber(Opcode::DclFunctionTable) || opcode == ToNumber(Opcode::DclInterface)));
}

// Reads the words of one instruction, never beyond its end; a read past it marks the instruction damaged.
class CReader {
public:
    // `begin` and `end` are positions in the whole stream, with `end` one past the instruction's
    // last word.
    CReader(const uint32_t* tokens, uint32_t begin, uint32_t end) : m_Tokens(tokens), m_Cursor(begin), m_End(end) {}

    uint32_t Next()
    {
        // A failed read yields 0 and leaves the cursor where it is, so decoders may carry on
        // without testing each word. The mark is never cleared, so one check at the end finds it.
        if (m_Cursor >= m_End) {
            m_Damaged = true;
            return 0;
        }
        return m_Tokens[m_Cursor++];
    }
    // For encodings that lie within the instruction but that the records cannot hold.
    void Refuse() { m_Damaged = true; }
    [[nodiscard]] bool Damaged() const { return m_Damaged; }

private:
    const uint32_t* m_Tokens;
    uint32_t m_Cursor;
    uint32_t m_End;
    bool m_Damaged = false;
};

// Declared ahead because operands nest: an index may itself be described by an operand. Each level
// takes a word, and reading past the end gives 0, which has no indices, so the nesting ends with
// the instruction at the latest.
void DecodeOperand(CReader& reader, SDecodedOperand& operand);

// Flattens the operand that supplies the index into a few fields. Only the immediate parts of its
// own indices are carried over, so a further relative level is read from the stream but not
// recorded.
void DecodeRelativePart(CReader& reader, SDecodedIndex& index)
{
    SDecodedOperand scratch{};
    DecodeOperand(reader, scratch);
    index.Source = scratch.Type;
    index.Component = scratch.SelectedComponent;
    index.Dimension = scratch.IndexDimension;
    index.Register = static_cast<uint32_t>(scratch.Indices[0].Immediate);
    index.SecondIndex = static_cast<uint32_t>(scratch.Indices[1].Immediate);
}

void DecodeIndices(CReader& reader, uint32_t token, SDecodedOperand& operand)
{
    // The field is two bits wide, so there are at most three indices, as many as kIndexFormBits
    // describes.
    operand.IndexDimension = kIndexDimensionBits.Of(token);
    for (uint32_t i = 0; i < operand.IndexDimension; ++i) {
        uint32_t form = kIndexFormBits[i].Of(token);
        auto representation = static_cast<IndexRepresentation>(form & 3);
        operand.Representations[i] = form & 3;
        SDecodedIndex& index = operand.Indices[i];
        if (representation == IndexRepresentation::Immediate64 || form >= kFormImmediate64AndRelative) {
            // 64-bit indices would put the record out of step with the tokens.
            reader.Refuse();
            return;
        }
        // An index with both parts has the immediate word first and the register's operand after
        // it. Form 3 passes this test and the next one, form 0 only this one and form 2 only the
        // next. When both run, the relative part replaces the Source set here.
        if (representation != IndexRepresentation::Relative) {
            index.Immediate = static_cast<int32_t>(reader.Next());
            index.Source = kIndexSourceImmediate;
        }
        if (representation != IndexRepresentation::Immediate32) {
            DecodeRelativePart(reader, index);
        }
        if (reader.Damaged()) {
            return;
        }
    }
}

void DecodeComponents(uint32_t token, SDecodedOperand& operand)
{
    // Only four-component operands have selection bits; for the others the selectors stay as they
    // were initialized.
    if (operand.ComponentCount != ToNumber(ComponentCount::Four)) {
        return;
    }
    operand.SelectionMode = kSelectionBits.Of(token);
    switch (static_cast<SelectionMode>(operand.SelectionMode)) {
    case SelectionMode::Mask:
        operand.SetMask(token & kOperandMask);
        break;
    case SelectionMode::Swizzle:
        for (uint32_t component = 0; component < 4; ++component) {
            // Two bits a component from bit 4 up: 0xE40 yields the selectors 0, 1, 2, 3, the
            // identity.
            operand.Selectors[component] = static_cast<uint8_t>(kSwizzleBits[component].Of(token));
        }
        break;
    case SelectionMode::SelectOne:
        operand.SelectedComponent = kSelectedBits.Of(token);
        // The one component is repeated in all four selectors, so code that reads Selectors need
        // not treat this mode apart.
        std::memset(operand.Selectors, static_cast<int>(operand.SelectedComponent), sizeof(operand.Selectors));
        break;
    default:
        break;
    }
}

// The words come in a fixed order: the operand token, its extended word if bit 31 is set, the
// immediate values, then the indices. Reading them in another order would misread everything
// behind them.
void DecodeOperand(CReader& reader, SDecodedOperand& operand)
{
    uint32_t token = reader.Next();
    operand.Type = kOperandTypeBits.Of(token);
    operand.ComponentCount = kComponentBits.Of(token);
    operand.Extended = token & kExtendedBit;
    if (operand.Extended) {
        uint32_t extended = reader.Next();
        operand.ExtendedType = kExtendedOperandTypeBits.Of(extended);
        operand.Modifier = kModifierBits.Of(extended);
    }
    bool immediate64 = operand.Type == ToNumber(OperandType::Immediate64);
    if (immediate64 && operand.ComponentCount != ToNumber(ComponentCount::Four)) {
        // One double takes two words, which the record, one word a component, would get out of step with.
        reader.Refuse();
        return;
    }
    if (immediate64 || operand.Type == ToNumber(OperandType::Immediate32)) {
        // A 64-bit immediate that gets here has four components, so its four words hold two
        // doubles. Component counts other than one and four take no words.
        uint32_t words = operand.ComponentCount == ToNumber(ComponentCount::One)    ? 1
                         : operand.ComponentCount == ToNumber(ComponentCount::Four) ? 4
                                                                                    : 0;
        for (uint32_t word = 0; word < words; ++word) {
            operand.Immediates[word] = reader.Next();
        }
    }
    DecodeComponents(token, operand);
    DecodeIndices(reader, token, operand);
}

void SetImmediateIndex(SDecodedOperand& operand, uint32_t position, uint32_t value)
{
    // Starts from a fresh index so that no relative part of an earlier decode survives beside the
    // new immediate.
    operand.Indices[position] = SDecodedIndex{};
    operand.Indices[position].Immediate = static_cast<int32_t>(value);
    operand.Indices[position].Source = kIndexSourceImmediate;
    operand.Representations[position] = ToNumber(IndexRepresentation::Immediate32);
}

// Declarations that name a function body or table carry no operand token, only its number.
void DecodeNumberedOperand(CReader& reader, SDecodedOperand& operand, OperandType type)
{
    operand.Type = ToNumber(type);
    SetImmediateIndex(operand, 0, reader.Next());
    operand.IndexDimension = 1;
}

// An owned copy of the next `count` words, as the record's payload.
bool ReadPayload(CReader& reader, DecodedInstruction& record, uint32_t count)
{
    // The size is kept in bytes: three words give 12.
    record.Values[RecordValue::PayloadSize] = count * 4;
    void* payload = AllocatePayload(count * 4);
    if (!payload) {
        return false;
    }
    // The record receives the block before it is filled. If the words run out, the rest becomes
    // zero and the reader is marked damaged, while the return value still says true, since false
    // stands for failed memory alone.
    record.SetPayload(payload);
    auto* words = static_cast<uint32_t*>(payload);
    for (uint32_t word = 0; word < count; ++word) {
        words[word] = reader.Next();
    }
    return true;
}

// Fills the slots a typed view declaration fills, the dimension in 0 and the return types in 1 to
// 4, so both kinds can be read alike.
void SetUntypedView(DecodedInstruction& record, uint32_t dimension)
{
    record.Values[0] = dimension;
    for (uint32_t component = 1; component <= 4; ++component) {
        record.Values[component] = kUntypedReturn;
    }
}

} // namespace

uint32_t CBytecodeParser::CountInstructions(uint32_t& count) const
{
    count = 0;
    // Starts behind the two header words and looks only at opcodes and lengths, never at operands.
    for (uint32_t cursor = 2; cursor < m_ProgramLength; ++count) {
        uint32_t token = m_Tokens[cursor];
        uint32_t opcode = kOpcodeBits.Of(token);
        if (opcode > WGFShaderCompiler::kLastTokenOpcode) {
            return kParseInvalid;
        }
        uint32_t length = kLengthBits.Of(token);
        if (HasLengthWord(token)) {
            // The length word must lie inside the program before it can be read.
            if (cursor + 1 >= m_ProgramLength) {
                return kParseInvalid;
            }
            // The opcode token and the length word are the least a block can be.
            length = m_Tokens[cursor + 1] < 2 ? 0 : m_Tokens[cursor + 1];
        }
        // A zero length would keep the walk in place for ever. The comparison uses the remaining
        // words, since cursor + length could wrap around: in a program of 10 words, an instruction
        // at 7 may be 3 long but not 4.
        if (length == 0 || length > m_ProgramLength - cursor) {
            return kParseInvalid;
        }
        cursor += length;
    }
    return kParseOk;
}

namespace {

// The values after the operands, and the extra words of some declarations, by opcode.
bool DecodeValues(CReader& reader, uint32_t token, DecodedInstruction& record)
{
    // Runs after the operands have been read, so each Next here takes the words behind them. The
    // result is false only when a payload could not be allocated; a short instruction shows in the
    // reader instead.
    uint32_t* values = record.Values;
    switch (static_cast<Opcode>(record.Opcode)) {
    case Opcode::BreakC:
    case Opcode::CallC:
    case Opcode::ContinueC:
    case Opcode::Discard:
    case Opcode::If:
    case Opcode::RetC:
        values[0] = kTestBit.Of(token);
        break;
    case Opcode::CustomData: {
        // The class is everything above the opcode bits, so no mask is needed.
        values[0] = token >> kDataClassShift;
        uint32_t length = reader.Next();
        // The length counts the opcode token and itself. CountInstructions has refused anything
        // below 2, so the subtraction cannot wrap.
        return ReadPayload(reader, record, length - 2);
    }
    case Opcode::ResInfo:
    case Opcode::SampleInfo:
    case Opcode::DclTessellatorDomain:
        values[0] = kSettingBits[1].Of(token);
        break;
    case Opcode::DclResource:
    case Opcode::DclUavTyped: {
        values[0] = kSettingBits[4].Of(token);
        uint32_t types = reader.Next();
        for (uint32_t component = 0; component < 4; ++component) {
            values[1 + component] = kReturnTypeBits[component].Of(types);
        }
        // The two declarations share slots 0 to 4 and differ in the rest: a resource records its
        // sample count, a UAV its coherence flag.
        if (record.Opcode == ToNumber(Opcode::DclResource)) {
            values[5] = kSampleCountBits.Of(token);
        } else {
            values[RecordValue::UavFlags] = token & kGloballyCoherentBit;
        }
        break;
    }
    case Opcode::DclUavRaw:
    case Opcode::DclResourceRaw:
        SetUntypedView(record, kRawDimension);
        record.SetWord64(RecordValue::Stride, 0);
        if (record.Opcode == ToNumber(Opcode::DclUavRaw)) {
            values[RecordValue::UavFlags] = token & kGloballyCoherentBit;
        }
        break;
    case Opcode::DclUavStructured:
    case Opcode::DclResourceStructured:
        SetUntypedView(record, kStructuredDimension);
        values[RecordValue::Stride] = reader.Next();
        values[RecordValue::ElementCount] = 0;
        if (record.Opcode == ToNumber(Opcode::DclUavStructured)) {
            values[RecordValue::UavFlags] = token & kStructuredUavFlags;
        }
        break;
    case Opcode::DclConstantBuffer:
        values[0] = kSettingBits[0].Of(token);
        break;
    case Opcode::DclSampler:
    case Opcode::DclInputPs:
        values[0] = kSettingBits[3].Of(token);
        break;
    case Opcode::DclIndexRange:
    case Opcode::DclMaxOutputVertexCount:
    case Opcode::DclTemps:
    case Opcode::DclHsForkPhaseInstanceCount:
    case Opcode::DclHsJoinPhaseInstanceCount:
    case Opcode::DclGsInstanceCount:
    case Opcode::DclHsMaxTessFactor:
        values[0] = reader.Next();
        break;
    case Opcode::DclOutputTopology:
    case Opcode::DclInputPrimitive:
    case Opcode::DclInputControlPointCount:
    case Opcode::DclOutputControlPointCount:
        values[0] = kSettingBits[5].Of(token);
        break;
    case Opcode::DclInputSgv:
    case Opcode::DclInputSiv:
    case Opcode::DclOutputSgv:
    case Opcode::DclOutputSiv:
        values[0] = reader.Next() & 0xFFFF;
        break;
    case Opcode::DclInputPsSgv:
    case Opcode::DclInputPsSiv:
        // The setting goes into slot 1 because slot 0 holds the low half of the following word, as
        // in the declarations without Ps.
        values[1] = kSettingBits[3].Of(token);
        values[0] = reader.Next() & 0xFFFF;
        break;
    case Opcode::DclIndexableTemp:
        values[0] = reader.Next();
        values[1] = reader.Next();
        // The third word is a component count and is stored as a mask, so 2 becomes 0x30.
        values[2] = IndexableTempMask(reader.Next());
        break;
    case Opcode::DclGlobalFlags:
        values[0] = token & kGlobalFlagsMask;
        break;
    case Opcode::DclTessellatorPartitioning:
    case Opcode::DclTessellatorOutputPrimitive:
        values[0] = kSettingBits[2].Of(token);
        break;
    case Opcode::DclThreadGroup:
        for (uint32_t axis = 0; axis < 3; ++axis) {
            values[axis] = reader.Next();
        }
        break;
    case Opcode::DclTgsmRaw:
        // The dimension word tells shared memory's two forms apart, as for the views.
        values[0] = kRawDimension;
        // Raw memory is described as one element whose stride is the whole size, which lets it
        // share the stride and count fields with the structured form.
        values[RecordValue::ElementCount] = 1;
        values[RecordValue::Stride] = reader.Next();
        break;
    case Opcode::DclTgsmStructured:
        values[0] = kStructuredDimension;
        values[RecordValue::Stride] = reader.Next();
        values[RecordValue::ElementCount] = reader.Next();
        break;
    case Opcode::DclFunctionTable: {
        // DecodeInterface puts 5 or 6 in this slot, so its value tells tables and both kinds of
        // interface apart.
        values[0] = 4;
        uint32_t count = reader.Next();
        return ReadPayload(reader, record, count);
    }
    case Opcode::Sync: {
        // The last two are out of numerical order on purpose of the layout: byte 2 takes bit 14
        // and byte 3 takes bit 13. A token with only bit 13 set gives the bytes 0, 0, 0, 1.
        constexpr uint32_t kSyncBits[] = {11, 12, 14, 13};
        // The four flags are written as single bytes and together fill just the first value word.
        auto* bytes = reinterpret_cast<uint8_t*>(values);
        for (uint32_t flag = 0; flag < 4; ++flag) {
            bytes[flag] = static_cast<uint8_t>(token >> kSyncBits[flag] & 1);
        }
        break;
    }
    default:
        break;
    }
    return true;
}

bool DecodeInterface(CReader& reader, uint32_t token, DecodedInstruction& record)
{
    SDecodedOperand& operand = record.Operands[0];
    uint32_t number = reader.Next();
    uint32_t callSites = reader.Next();
    // Two numbers share this word. 0x00020003 puts 2 into the second index and announces a payload
    // of 3 words.
    uint32_t tables = reader.Next();
    operand.Type = ToNumber(OperandType::Interface);
    SetImmediateIndex(operand, 0, number);
    SetImmediateIndex(operand, 1, tables >> 16);
    SetImmediateIndex(operand, 2, callSites);
    operand.IndexDimension = 3;
    record.Values[0] = kInterfaceDynamicBit.Of(token) ? 6 : 5;
    return ReadPayload(reader, record, tables & 0xFFFF);
}

void DecodeExtendedTokens(CReader& reader, uint32_t token, DecodedInstruction& record)
{
    bool keeps = KeepsExtendedTokens(record.Opcode);
    // Each token's top bit says whether another follows. The count limit keeps ExtendedTypes from
    // being overrun, and a read past the end returns 0, which also stops the loop.
    for (uint32_t last = token; (last & kExtendedBit) && record.ExtendedCount < kMaxExtendedOpcodeTokens;) {
        last = reader.Next();
        if (keeps) {
            uint32_t kind = kExtendedKindBits.Of(last);
            record.ExtendedTypes[record.ExtendedCount] = kind;
            switch (static_cast<ExtendedOpcodeKind>(kind)) {
            case ExtendedOpcodeKind::SampleControls:
                for (uint32_t axis = 0; axis < 3; ++axis) {
                    record.TexelOffsets[axis] = SignedNibble(kTexelOffsetBits[axis].Of(last));
                }
                break;
            case ExtendedOpcodeKind::ResourceDimension:
                record.ResourceDimension = kExtendedDimensionBits.Of(last);
                break;
            case ExtendedOpcodeKind::ReturnTypes:
                for (uint32_t component = 0; component < 4; ++component) {
                    record.ReturnTypes[component] = kExtendedReturnTypeBits[component].Of(last);
                }
                break;
            default:
                break;
            }
        }
        ++record.ExtendedCount;
    }
}

// False when memory for a payload ran out.
bool DecodeInstruction(CReader& reader, DecodedInstruction& record)
{
    uint32_t token = reader.Next();
    record.Opcode = kOpcodeBits.Of(token);
    record.Saturate = token & kSaturateBit;
    // In a long declaration bit 31 announces the length word, so it must not be followed as a
    // chain of extended opcode tokens. The length of custom data is left unread here, because
    // DecodeValues needs it for the payload size.
    if (!HasLengthWord(token)) {
        DecodeExtendedTokens(reader, token, record);
    } else if (record.Opcode != ToNumber(Opcode::CustomData)) {
        static_cast<void>(reader.Next()); // a long declaration's length, which the walk has checked
    }
    record.OperandCount = WGFShaderCompiler::GetDecodedOperandCount(record.Opcode);
    switch (static_cast<Opcode>(record.Opcode)) {
    case Opcode::FCall: {
        // The call site stands before the operand in the stream but is stored as its third index.
        // It has to be set after DecodeOperand, which writes the operand's indices and their
        // number itself.
        uint32_t callSite = reader.Next();
        DecodeOperand(reader, record.Operands[0]);
        SetImmediateIndex(record.Operands[0], 2, callSite);
        record.Operands[0].IndexDimension = 3;
        return true;
    }
    case Opcode::DclFunctionBody:
        DecodeNumberedOperand(reader, record.Operands[0], OperandType::FunctionBody);
        return true;
    case Opcode::DclFunctionTable:
        DecodeNumberedOperand(reader, record.Operands[0], OperandType::FunctionTable);
        return DecodeValues(reader, token, record);
    case Opcode::DclInterface:
        return DecodeInterface(reader, token, record);
    default:
        for (uint32_t operand = 0; operand < record.OperandCount && !reader.Damaged(); ++operand) {
            DecodeOperand(reader, record.Operands[operand]);
        }
        return DecodeValues(reader, token, record);
    }
}

} // namespace

uint32_t CBytecodeParser::Parse(const uint32_t* tokens, uint32_t available, uint32_t* count)
{
    *count = 0;
    // Frees the result of an earlier parse, so one parser can be used repeatedly, and pointers to
    // the old records end here.
    ReleaseRecords();
    m_Tokens = tokens;
    m_Cursor = 0;
    if (available < 2) {
        return kParseInvalid;
    }
    // The low byte holds the version and the upper half the program type: 0x00010050 gives minor
    // 0, major 5 and type 1.
    m_MinorVersion = tokens[0] & 0xF;
    m_MajorVersion = tokens[0] >> 4 & 0xF;
    m_ProgramType = tokens[0] >> 16;
    m_ProgramLength = tokens[1];
    // The length is in words and includes the two header words; the buffer may be longer than the
    // program, but not shorter.
    if (m_ProgramLength < 2 || m_ProgramLength > available) {
        return kParseInvalid;
    }
    uint32_t instructions = 0;
    if (uint32_t result = CountInstructions(instructions); result != kParseOk) {
        return result;
    }
    m_Records = AllocateDecodedInstructions(instructions);
    if (!m_Records) {
        return kParseOutOfMemory;
    }
    m_Cursor = 2;
    for (uint32_t index = 0; index < instructions; ++index) {
        // The walk above has checked every length.
        uint32_t token = tokens[m_Cursor];
        uint32_t length = HasLengthWord(token) ? tokens[m_Cursor + 1] : kLengthBits.Of(token);
        CReader reader(tokens, m_Cursor, m_Cursor + length);
        bool decoded = DecodeInstruction(reader, m_Records[index]);
        // Failed memory takes precedence over damage in the returned code. In both cases all
        // records go, including those already decoded, and the count is still 0.
        if (!decoded || reader.Damaged()) {
            ReleaseRecords();
            return decoded ? kParseInvalid : kParseOutOfMemory;
        }
        // Advances by the declared length, not by what the reader used, so words an instruction
        // leaves unread are skipped.
        m_Cursor += length;
    }
    *count = instructions;
    return kParseOk;
}

void CBytecodeParser::ReleaseRecords()
{
    DeleteDecodedInstruction(m_Records, kDeleteArray | kDeleteFreesMemory);
    // Cleared so that a second release, such as the one at the start of the next Parse, does not
    // see the freed pointer.
    m_Records = nullptr;
}

} // namespace DUDI
