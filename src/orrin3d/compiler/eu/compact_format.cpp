/*
 * Translates instructions between their native form and a compact one that fits in a single jump
 * unit. The compact form copies the opcode and the register numbers, and replaces groups of the
 * remaining bits by five-bit indices into tables. TryCompact succeeds only if every group it needs
 * has an entry, and GetPackedForm falls back to the native instruction where it does not. Expand
 * looks the indices up again, so it needs the same generation as the packing. ReadInstruction
 * takes either form from raw bytes.
 */
#include "orrin3d/compiler/eu/compact_format.h"

#include "orrin3d/compiler/eu/opcode_table.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Orrin3D {

namespace {

using Platform::Generation;
using Table = std::array<uint32_t, 32>;

// An entry's position is what goes into the instruction, so reordering a table changes the meaning
// of packed code. A five-bit index reaches exactly these 32 entries, which is why Expand looks
// them up without a range check.
struct SCompactionTables {
    Table Control;
    Table DataType;
    Table SubRegister;
    Table Source;
};

constexpr SCompactionTables kWelkTables = {
    {0x00000, 0x08000, 0x06000, 0x00100, 0x02000, 0x01100, 0x00102, 0x00002, 0x08100, 0x0A000, 0x16000,
     0x04000, 0x1A000, 0x18000, 0x09100, 0x08008, 0x08004, 0x00008, 0x00004, 0x07100, 0x01102, 0x06100,
     0x06001, 0x04001, 0x06002, 0x06005, 0x06009, 0x06010, 0x06003, 0x06004, 0x06108, 0x04009},
    {0x09C00, 0x08C20, 0x09C01, 0x08060, 0x0AD29, 0x081AD, 0x0C62C, 0x0BDAD, 0x081EC, 0x08061, 0x08CA5,
     0x08041, 0x08231, 0x08229, 0x08020, 0x08232, 0x0A529, 0x0B4A5, 0x081A5, 0x0C629, 0x0B62C, 0x0B5A5,
     0x0BDA5, 0x0F7BD, 0x0F7BC, 0x0F7BD, 0x0F79D, 0x0F7BE, 0x08021, 0x08022, 0x09FDD, 0x083BE},
    {0x00000, 0x00004, 0x00180, 0x07000, 0x03C08, 0x00400, 0x00010, 0x00C0C, 0x01000, 0x00200, 0x00294,
     0x00056, 0x02000, 0x06000, 0x00800, 0x00080, 0x00008, 0x04000, 0x00280, 0x01400, 0x01800, 0x00054,
     0x05A94, 0x02800, 0x0008F, 0x03000, 0x07C00, 0x05000, 0x0000F, 0x0088F, 0x0108F, 0x00C00},
    {0x00000, 0x00588, 0x00468, 0x00228, 0x00690, 0x00120, 0x0046C, 0x00570, 0x00678, 0x00328, 0x0058C,
     0x00220, 0x0058A, 0x00002, 0x00550, 0x00568, 0x00F4C, 0x00F2C, 0x00670, 0x00589, 0x00558, 0x00348,
     0x0042C, 0x00400, 0x00370, 0x00310, 0x00300, 0x0046A, 0x00378, 0x00070, 0x00320, 0x00350},
};

constexpr SCompactionTables kRyssTables = {
    {0x00002, 0x04000, 0x04001, 0x04002, 0x04003, 0x04004, 0x04005, 0x04007, 0x04008, 0x04009, 0x0400D,
     0x06000, 0x06001, 0x06002, 0x06003, 0x06004, 0x06005, 0x06007, 0x06009, 0x0600D, 0x06010, 0x06100,
     0x08000, 0x08002, 0x08004, 0x08100, 0x16000, 0x16010, 0x18000, 0x18100, 0x28000, 0x28100},
    {0x08001, 0x08020, 0x08021, 0x08061, 0x080BD, 0x082FD, 0x083A1, 0x083A5, 0x083BD, 0x08421, 0x08C20,
     0x08C21, 0x094A5, 0x09CA4, 0x09CA5, 0x0F3BD, 0x0F79D, 0x0F7BC, 0x0F7BD, 0x0FFBC, 0x0020C, 0x0803D,
     0x080A5, 0x08420, 0x094A4, 0x09C84, 0x0A509, 0x0DFBD, 0x0FFBD, 0x0BDAC, 0x0A528, 0x0AD28},
    {0x00000, 0x00001, 0x00008, 0x0000F, 0x00010, 0x00080, 0x00100, 0x00180, 0x00200, 0x00210, 0x00280,
     0x01000, 0x01001, 0x01081, 0x01082, 0x01083, 0x01084, 0x01087, 0x01088, 0x0108E, 0x0108F, 0x01180,
     0x011E8, 0x02000, 0x02180, 0x03000, 0x03C87, 0x04000, 0x05000, 0x06000, 0x07000, 0x0701C},
    {0x00000, 0x00002, 0x00010, 0x00012, 0x00018, 0x00020, 0x00028, 0x00048, 0x00050, 0x00070, 0x00078,
     0x00300, 0x00302, 0x00308, 0x00310, 0x00312, 0x00320, 0x00328, 0x00338, 0x00340, 0x00342, 0x00348,
     0x00350, 0x00360, 0x00368, 0x00370, 0x00371, 0x00378, 0x00468, 0x00469, 0x0046A, 0x00588},
};

namespace CompactField {
constexpr SField Breakpoint = Bit(0, 7);
constexpr SField ControlIndex = Bits(0, 12, 8);
constexpr SField DataTypeIndex = Bits(0, 17, 13);
constexpr SField SubRegisterIndex = Bits(0, 22, 18);
constexpr SField AccumulatorWrite = Bit(0, 23);
constexpr SField WelkFlag = Bit(0, 28);
constexpr SField Source0IndexLow = Bits(0, 31, 30);
constexpr SField Source0IndexHigh = Bits(1, 2, 0);
constexpr SField Source1Index = Bits(1, 7, 3); // or bits 8 to 12 of an immediate
constexpr SField DstRegister = Bits(1, 15, 8);
constexpr SField Source0Register = Bits(1, 23, 16);
constexpr SField Source1Register = Bits(1, 31, 24); // or bits 0 to 7 of an immediate
} // namespace CompactField

// A value that is spread over fields, lowest bits first.
using Fields = std::span<const SField>;

// The native fields that an entry of each table holds. Welk's control entries end before the flag.
constexpr SField kControlFields[] = {Bits(0, 23, 8), EUField::Saturate, EUField::Flag};
constexpr SField kDataTypeFields[] = {Bits(1, 14, 0), EUField::DstStride, EUField::DstIndirect};
// The destination comes first, then the sources in order, so that TryCompact can compare a prefix
// and leave out sources that are not registers.
constexpr SField kSubRegisterFields[] = {EUField::DstByte, EUField::SrcByte, EUField::SrcByte + 1};
constexpr SField kSourceFields[][1] = {{Bits(2, 24, 13)}, {Bits(3, 24, 13)}};

// The index is split across two words. Index 22, binary 10110, puts its low bits 10 at the top of
// the first word and 101 at the bottom of the second.
constexpr SField kSource0Index[] = {CompactField::Source0IndexLow, CompactField::Source0IndexHigh};
constexpr SField kImmediate[] = {CompactField::Source1Register, CompactField::Source1Index};
// The two fields above hold 8 and 5 bits, 13 in all, and Expand reads the highest as a sign.
constexpr uint32_t kImmediateSignBit = 1 << 12;

struct SCopiedField {
    SField Native;
    SField Compact;
};

// Opcode and FunctionControl have the same place in both forms, so GetOpcode can be asked of a
// compact instruction before it is expanded.
constexpr SCopiedField kCopiedFields[] = {
    {EUField::Opcode, EUField::Opcode},
    {EUField::FunctionControl, EUField::FunctionControl},
    {EUField::Breakpoint, CompactField::Breakpoint},
    {EUField::AccumulatorWrite, CompactField::AccumulatorWrite},
    {EUField::DstRegister, CompactField::DstRegister},
    {EUField::SrcRegister, CompactField::Source0Register},
    {EUField::SrcRegister + 1, CompactField::Source1Register},
};

const SCompactionTables& GetTables(Generation generation)
{
    return generation == Generation::Welk ? kWelkTables : kRyssTables;
}

// Without the flag on Welk, a control entry matches whatever the flag is; WelkFlag carries it in a
// bit of its own instead.
Fields GetControlFields(Generation generation)
{
    return Fields(kControlFields).first(generation == Generation::Welk ? 2 : 3);
}

uint32_t Gather(const SEUInstruction& instruction, Fields fields)
{
    uint32_t value = 0;
    // Going backwards leaves the first field lowest. In kControlFields that one takes 16 bits, so
    // in an entry such as 0x16000 the bit above them comes from Saturate.
    for (auto field = fields.rbegin(); field != fields.rend(); ++field) {
        value = value << field->Width | instruction.Get(*field);
    }
    return value;
}

// The inverse of Gather. It relies on Set to store no more of the value than the field is wide.
void Scatter(SEUInstruction& instruction, Fields fields, uint32_t value)
{
    for (const SField field : fields) {
        instruction.Set(field, value);
        value >>= field.Width;
    }
}

// The first entry that agrees with the instruction in the given fields, which are the entry's lowest.
std::optional<uint32_t> FindEntry(const Table& table, const SEUInstruction& native, Fields fields)
{
    const uint32_t wanted = Gather(native, fields);
    // Gathering from an instruction of all ones gives a one for each bit that the fields cover:
    // 0xFFF for a source's 12 bits. Entry bits above the mask are not compared, which lets a
    // shorter list of fields match. Where several entries agree, the lowest index wins.
    const uint32_t mask = Gather({~0u, ~0u, ~0u, ~0u}, fields);
    const auto entry = std::ranges::find(table, wanted, [mask](uint32_t value) { return value & mask; });
    return entry == table.end() ? std::nullopt : std::optional(static_cast<uint32_t>(entry - table.begin()));
}

bool IsImmediate(const SEUInstruction& native, uint32_t source)
{
    return native.Get<EURegisterFile>(EUField::SrcFile[source]) == EURegisterFile::Immediate;
}

bool HasImmediate(const SEUInstruction& native)
{
    return IsImmediate(native, 0) || IsImmediate(native, 1);
}

// Decides by opcode and by the bits that have no place in the compact form; whether the tables
// have entries is left to TryCompact. The immediate is compared unsigned and must be below 0x1000:
// 4095 passes, while 4096 and negative numbers such as 0xFFFFFFFF stay native.
bool MayBeCompacted(Generation generation, const SEUInstruction& native)
{
    using enum EUOpcode;
    const EUOpcode opcode = native.GetOpcode();
    // A call whose count is not an immediate keeps it in the second source's register fields, where the compact form
    // could not take the new count.
    const bool keepsItsSize = GetOpcodeInfo(generation, opcode).IsFlowControl() && opcode != Jmpi && opcode != Ret &&
                              !(opcode == Call && HasImmediate(native)) &&
                              !(generation != Generation::Welk && (opcode == Case || opcode == Fork));
    // The compact form has no room for the nibble, nor for the lower half of a 64-bit immediate.
    return !keepsItsSize && !IsThreeSource(opcode) && opcode != Dim && !native.Has(EUField::Compacted) &&
           !native.Has(EUField::Nibble) && !native.Has(EUField::EndOfThread) &&
           (!HasImmediate(native) || native.Get(EUField::Immediate) < kImmediateSignBit);
}

} // namespace

std::optional<SEUInstruction> TryCompact(Generation generation, const SEUInstruction& native)
{
    // Nenop is refused here because GetPackedForm builds its compact form without the tables.
    if (native.GetOpcode() == EUOpcode::Nenop || !MayBeCompacted(generation, native)) {
        return std::nullopt;
    }
    SEUInstruction compact{};
    compact.Set(EUField::Compacted, true);

    const SCompactionTables& tables = GetTables(generation);
    // An immediate in source 0 leaves no source to look up, and one in source 1 leaves only source
    // 0.
    const size_t registerSources = IsImmediate(native, 0) ? 0 : IsImmediate(native, 1) ? 1 : 2;
    const auto control = FindEntry(tables.Control, native, GetControlFields(generation));
    const auto dataType = FindEntry(tables.DataType, native, kDataTypeFields);
    const auto subRegister =
        FindEntry(tables.SubRegister, native, Fields(kSubRegisterFields).first(1 + registerSources));
    // A source that is not looked up counts as found at index 0, so it does not fail the check
    // below.
    const auto source0 = registerSources > 0 ? FindEntry(tables.Source, native, kSourceFields[0]) : 0;
    const auto source1 = registerSources > 1 ? FindEntry(tables.Source, native, kSourceFields[1]) : 0;
    if (!control || !dataType || !subRegister || !source0 || !source1) {
        return std::nullopt;
    }

    for (const SCopiedField& field : kCopiedFields) {
        compact.Set(field.Compact, native.Get(field.Native));
    }
    compact.Set(CompactField::WelkFlag, generation == Generation::Welk && native.Has(EUField::WelkFlag));
    compact.Set(CompactField::ControlIndex, *control);
    compact.Set(CompactField::DataTypeIndex, *dataType);
    compact.Set(CompactField::SubRegisterIndex, *subRegister);
    Scatter(compact, kSource0Index, *source0);
    compact.Set(CompactField::Source1Index, *source1);
    // This has to follow the copies above: an immediate takes over the second source's register
    // and index fields, and replaces what was written there.
    if (HasImmediate(native)) {
        Scatter(compact, kImmediate, native.Get(EUField::Immediate));
    }
    return compact;
}

// Always gives an instruction that can be stored, but its size varies, so the caller has to go by
// the Compacted bit. Of a Nenop only the opcode is kept.
SEUInstruction GetPackedForm(Generation generation, const SEUInstruction& native)
{
    if (native.GetOpcode() == EUOpcode::Nenop) {
        SEUInstruction compact{};
        compact.Set(EUField::Compacted, true);
        compact.Set(EUField::Opcode, EUOpcode::Nenop);
        return compact;
    }
    return TryCompact(generation, native).value_or(native);
}

SEUInstruction Expand(Generation generation, const SEUInstruction& instruction)
{
    if (!instruction.Has(EUField::Compacted)) {
        return instruction;
    }
    SEUInstruction native{};
    if (instruction.GetOpcode() == EUOpcode::Nenop) {
        native.Set(EUField::Opcode, EUOpcode::Nenop);
        return native;
    }

    const SCompactionTables& tables = GetTables(generation);
    for (const SCopiedField& field : kCopiedFields) {
        native.Set(field.Native, instruction.Get(field.Compact));
    }
    // TryCompact leaves this bit zero outside Welk, where the flag comes with the control entry on
    // the next line.
    native.Set(EUField::WelkFlag, instruction.Has(CompactField::WelkFlag));
    Scatter(native, GetControlFields(generation), tables.Control[instruction.Get(CompactField::ControlIndex)]);
    Scatter(native, kDataTypeFields, tables.DataType[instruction.Get(CompactField::DataTypeIndex)]);
    Scatter(native, kSubRegisterFields, tables.SubRegister[instruction.Get(CompactField::SubRegisterIndex)]);
    Scatter(native, kSourceFields[0], tables.Source[Gather(instruction, kSource0Index)]);
    Scatter(native, kSourceFields[1], tables.Source[instruction.Get(CompactField::Source1Index)]);
    // With AccessMode set, DstStride ends up as zero whatever the table entry holds, so the result
    // can differ from the instruction that was packed.
    if (native.Has(EUField::AccessMode)) {
        native.Set(EUField::DstStride, 0);
    }
    // The source files come out of the tables, so this can be asked only now. Flipping the sign
    // bit and subtracting it extends the sign: 0x1FFF becomes 0x0FFF and then 0xFFFFFFFF, while
    // 0x0123 comes back unchanged.
    if (HasImmediate(native)) {
        native.Set(EUField::Immediate, (Gather(instruction, kImmediate) ^ kImmediateSignBit) - kImmediateSignBit);
    }
    return native;
}

std::optional<SEUInstruction> ReadInstruction(std::span<const std::byte> code)
{
    // The size is not known until the Compacted bit has been read, so the first jump unit is
    // loaded alone and then the whole instruction. Code that ends within an instruction gives no
    // value, and the words behind a compact one stay zero.
    if (code.size() < kEUJumpUnit) {
        return std::nullopt;
    }
    SEUInstruction instruction{};
    std::memcpy(instruction.Words, code.data(), kEUJumpUnit);
    if (code.size() < GetEncodedSize(instruction)) {
        return std::nullopt;
    }
    std::memcpy(instruction.Words, code.data(), GetEncodedSize(instruction));
    return instruction;
}

} // namespace Orrin3D
