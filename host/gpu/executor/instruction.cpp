/*
 * Turns the bytes of one instruction into an SInstruction, or faults on a form it does not accept.
 * DecodeInstruction copies the words, expands a compacted instruction and hands the native form to
 * CDecoder, which fills the same object in place. The opcode comes first because its table row
 * gives the unit and the source count, and these choose the operand layout. The control bits
 * follow, since the alignment mode and the function code change how operands are read. Register
 * numbers end up as byte offsets into the thread's register storage, together with the limit of
 * their file.
 */
#include "host/gpu/executor/instruction.h"

#include <algorithm>

#include "host/gpu/bits.h"
#include "host/gpu/executor/compact_form.h"
#include "host/gpu/fault.h"

namespace Host::Gpu {
namespace {

// SourceCount is a starting value: DecodeFunctionControl sets it again for math, and
// DecodeFlowOperands does so for if, case and while.
struct SOpcodeRow {
    Opcode Operation;
    const char* Mnemonic;
    Unit ExecutedBy;
    uint32_t SourceCount;
    bool RyssOnly = false;
};

constexpr bool kRyssOnly = true;

constexpr SOpcodeRow kOpcodes[] = {
    {Opcode::Mov, "mov", Unit::Alu, 1},
    {Opcode::Not, "not", Unit::Alu, 1},
    {Opcode::Frc, "frc", Unit::Alu, 1},
    {Opcode::Rndu, "rndu", Unit::Alu, 1},
    {Opcode::Rndd, "rndd", Unit::Alu, 1},
    {Opcode::Rnde, "rnde", Unit::Alu, 1},
    {Opcode::Rndz, "rndz", Unit::Alu, 1},
    {Opcode::Lzd, "lzd", Unit::Alu, 1},
    {Opcode::F32To16, "f32to16", Unit::Alu, 1, kRyssOnly},
    {Opcode::F16To32, "f16to32", Unit::Alu, 1, kRyssOnly},
    {Opcode::Bfrev, "bfrev", Unit::Alu, 1, kRyssOnly},
    {Opcode::Fbh, "fbh", Unit::Alu, 1, kRyssOnly},
    {Opcode::Fbl, "fbl", Unit::Alu, 1, kRyssOnly},
    {Opcode::Cbit, "cbit", Unit::Alu, 1, kRyssOnly},
    {Opcode::Sel, "sel", Unit::Alu, 2},
    {Opcode::And, "and", Unit::Alu, 2},
    {Opcode::Or, "or", Unit::Alu, 2},
    {Opcode::Xor, "xor", Unit::Alu, 2},
    {Opcode::Shr, "shr", Unit::Alu, 2},
    {Opcode::Shl, "shl", Unit::Alu, 2},
    {Opcode::Asr, "asr", Unit::Alu, 2},
    {Opcode::Cmp, "cmp", Unit::Alu, 2},
    {Opcode::Cmpn, "cmpn", Unit::Alu, 2},
    {Opcode::Math, "math", Unit::Alu, 2},
    {Opcode::Add, "add", Unit::Alu, 2},
    {Opcode::Mul, "mul", Unit::Alu, 2},
    {Opcode::Mac, "mac", Unit::Alu, 2},
    {Opcode::Mach, "mach", Unit::Alu, 2},
    {Opcode::Dp4, "dp4", Unit::Alu, 2},
    {Opcode::Dp3, "dp3", Unit::Alu, 2},
    {Opcode::Dp2, "dp2", Unit::Alu, 2},
    {Opcode::Plane, "plane", Unit::Alu, 2},
    {Opcode::Bfi1, "bfi1", Unit::Alu, 2, kRyssOnly},
    {Opcode::Addc, "addc", Unit::Alu, 2, kRyssOnly},
    {Opcode::Subb, "subb", Unit::Alu, 2, kRyssOnly},
    {Opcode::Mad, "mad", Unit::Alu, 3},
    {Opcode::Lrp, "lrp", Unit::Alu, 3},
    {Opcode::Bfe, "bfe", Unit::Alu, 3, kRyssOnly},
    {Opcode::Bfi2, "bfi2", Unit::Alu, 3, kRyssOnly},
    {Opcode::Jmpi, "jmpi", Unit::Flow, 0},
    {Opcode::If, "if", Unit::Flow, 0},
    {Opcode::Else, "else", Unit::Flow, 0},
    {Opcode::Endif, "endif", Unit::Flow, 0},
    {Opcode::Case, "case", Unit::Flow, 0},
    {Opcode::While, "while", Unit::Flow, 0},
    {Opcode::Break, "break", Unit::Flow, 0},
    {Opcode::Cont, "cont", Unit::Flow, 0},
    {Opcode::Call, "call", Unit::Flow, 0},
    {Opcode::Ret, "ret", Unit::Flow, 1},
    {Opcode::Fork, "fork", Unit::Flow, 1},
    {Opcode::Brd, "brd", Unit::Flow, 1, kRyssOnly},
    {Opcode::Brc, "brc", Unit::Flow, 1, kRyssOnly},
    {Opcode::Send, "send", Unit::Send, 2},
    {Opcode::Sendc, "sendc", Unit::Send, 2},
    {Opcode::Wait, "wait", Unit::Wait, 0},
    {Opcode::Nop, "nop", Unit::None, 0},
    {Opcode::Nenop, "nenop", Unit::None, 0},
};

// Offset plus Size becomes the operand's Limit. The row for 0x20 spans both accumulator registers,
// so a region that starts in the first may run into the second, which 0x21 names alone.
struct SArchitectureRegister {
    uint32_t Number;
    uint32_t Offset;
    uint32_t Size;
};

constexpr uint32_t kNullRegister = 0x00;
constexpr uint32_t kSecondFlagRegister = 0x31;

constexpr SArchitectureRegister kArchitectureRegisters[] = {
    {0x10, Storage::kAddress, kRegisterBytes},
    {0x20, Storage::kAccumulator, 2 * kRegisterBytes},
    {0x21, Storage::kAccumulator + kRegisterBytes, kRegisterBytes},
    {0x30, Storage::kFlag, 4},
    {kSecondFlagRegister, Storage::kFlag + 4, 4},
    {0x70, Storage::kState, 16},
    {0x80, Storage::kControl, 4},
    {0x90, Storage::kNotification, 4},
    {0xA0, Storage::kInstructionPointer, 4},
    {0xC0, Storage::kTimestamp, 16},
};

// The order is that of the 2-bit file codes, which are cast to this type directly.
enum class File : uint32_t { Architecture, General, Message, Immediate };

// Jump distances count units of 8 bytes, the length of a compacted instruction.
constexpr int32_t kJumpUnit = 8;
constexpr uint32_t kPerRowAddresses = 15;

// Strides are stored as a power of two plus one, which leaves code 0 for a stride of 0: codes 1,
// 2, 3 and 4 give 1, 2, 4 and 8 elements.
uint32_t DecodeStride(uint32_t code)
{
    return code == 0 ? 0 : 1u << (code - 1);
}

// Two bits for each component, the lowest pair first: 0xE4 gives 0, 1, 2, 3 and leaves the order
// as it is, while 0x00 repeats component 0.
std::array<uint8_t, 4> DecodeSwizzle(uint32_t selects)
{
    const auto select = [selects](uint32_t i) { return static_cast<uint8_t>(Bits(selects, 2 * i, 2 * i + 1)); };
    return {select(0), select(1), select(2), select(3)};
}

// m_Words refers to the words inside the instruction that m_Out fills. They must be in native form
// before Decode runs, and no decoding step may change them.
class CDecoder {
public:
    CDecoder(Generation generation, SInstruction& instruction)
        : m_Welk(generation == Generation::Welk), m_Out(instruction), m_Words(instruction.Words)
    {
    }

    void Decode()
    {
        DecodeOpcode();
        // The remaining bits of a nop are not checked, and its other fields keep their defaults.
        if (m_Out.ExecutedBy == Unit::None) {
            return;
        }
        DecodeControls();
        if (m_Out.SourceCount == 3) {
            DecodeThreeSourceOperands();
        } else if (m_Out.ExecutedBy == Unit::Flow) {
            DecodeFlowOperands();
        } else {
            DecodeDestination();
            DecodeSources();
        }
        if (m_Out.ExecutedBy == Unit::Alu) {
            NoteDoubles();
        }
    }

private:
    void DecodeOpcode()
    {
        const uint32_t code = Bits(m_Words[0], 0, 6);
        const auto* row = std::ranges::find(kOpcodes, static_cast<Opcode>(code), &SOpcodeRow::Operation);
        // The code below uses the row without another check, so it relies on Fail not returning.
        if (row == std::end(kOpcodes) || (row->RyssOnly && m_Welk)) {
            Fail("unknown opcode %u", code);
        }
        m_Out.Operation = row->Operation;
        m_Out.Mnemonic = row->Mnemonic;
        m_Out.ExecutedBy = row->ExecutedBy;
        m_Out.SourceCount = row->SourceCount;
    }

    void DecodeControls()
    {
        const uint32_t word = m_Words[0];
        if (Bit(word, 7) || Bit(word, 30)) {
            Fail("the reserved bit or the breakpoint bit is set");
        }
        m_Out.Align16 = Bit(word, 8);
        m_Out.NoMask = Bit(word, 9);
        // The start is coded in steps of eight channels: 0, 8, 16 or 24.
        m_Out.FirstChannel = 8 * Bits(word, 12, 13);
        m_Out.ExecSize = 1u << Bits(word, 21, 23);
        m_Out.WritesAccumulator = Bit(word, 28);
        m_Out.Saturate = Bit(word, 31);
        // With three sources, the last two words are filled by source fields, so the flag
        // selection sits in the second word instead.
        m_Out.Flag = m_Out.SourceCount == 3 ? Bits(m_Words[1], 1, 2) : Bits(m_Words[2], 25, 26);
        // Keeps the channel range within the 32 bits of a channel mask: 16 channels from channel
        // 16 on just fit, 16 from channel 24 on fault.
        if (m_Out.FirstChannel + m_Out.ExecSize > kMaxChannels) {
            Fail("%u channels from channel %u on", m_Out.ExecSize, m_Out.FirstChannel);
        }
        // Values 2 and 3 name the halves of f1, which Welk lacks.
        if (m_Welk && m_Out.Flag > 1) {
            Fail("there is no second flag register");
        }
        // Align16 must be set by now, because it changes the meaning of the predicate codes.
        DecodePredicate(Bits(word, 16, 19), Bit(word, 20));
        DecodeFunctionControl(Bits(word, 24, 27));
    }

    void DecodePredicate(uint32_t code, bool invert)
    {
        using enum SPredicate::Kind;
        // Code 0 ignores the flags and code 1 tests each channel's own bit, in both alignment
        // modes.
        if (code <= 1) {
            m_Out.Predicate = {code == 0 ? None : Own, 0, invert};
        } else if (m_Out.Align16 && code <= 5) {
            // Codes 2 to 5 pick components 0 to 3, so in Align16 the codes 4 and 5 do not reach
            // the group case below.
            m_Out.Predicate = {Component, code - 2, invert};
        } else if (code >= 4 && code <= (m_Out.Align16 ? 7u : 11u)) {
            // Even codes test for any and odd ones for all, over a group that doubles with each
            // pair: 4 and 5 mean two channels, 6 and 7 four, 10 and 11 sixteen. Align16 has just
            // the groups of four.
            m_Out.Predicate = {code % 2 == 0 ? Any : All, 1u << (code / 2 - 1), invert};
        } else {
            Fail("unknown predicate control %u", code);
        }
    }

    // The same four bits mean a math function, a shared function or a condition, depending on the
    // opcode. This has to run before the sources are decoded, because functions numbered below
    // Divide take one source instead of two.
    void DecodeFunctionControl(uint32_t code)
    {
        if (m_Out.Operation == Opcode::Math) {
            m_Out.SourceCount = code >= static_cast<uint32_t>(MathFunction::Divide) ? 2 : 1;
            m_Out.Function = code;
        } else if (m_Out.ExecutedBy == Unit::Send) {
            m_Out.Function = code;
        } else {
            // Checked when executed: a kernel may hold a placeholder on a path that is never taken.
            m_Out.Test = static_cast<Condition>(code);
        }
    }

    // Turns a register number and a byte within it into a storage offset: general register 2 at
    // byte 16 gives 2 * 32 + 16 = 80. The operand's DataType must be set beforehand, since the
    // alignment check depends on it.
    void Locate(SOperand& operand, File file, uint32_t number, uint32_t byte) const
    {
        // A null operand gets no offset or limit, and its sub-register is not checked.
        if (file == File::Architecture && number == kNullRegister) {
            operand.Mode = Addressing::Null;
            return;
        }
        uint32_t start = 0;
        if (file == File::General && number < kGeneralRegisterCount) {
            start = Storage::kGeneral + number * kRegisterBytes;
            operand.Limit = Storage::kMessage;
        } else if (file == File::Message && m_Welk && number < kMessageRegisterCount) {
            // Message registers are a file of their own on Welk alone; on Ryss this file code
            // falls through to the fault below.
            start = Storage::kMessage + number * kRegisterBytes;
            operand.Limit = Storage::kAddress;
        } else {
            // Also reached with a general or message number that is out of range and with the
            // immediate file. The file test below rejects those even if the number happens to
            // match a row.
            const auto* row = std::ranges::find(kArchitectureRegisters, number, &SArchitectureRegister::Number);
            if (file != File::Architecture || row == std::end(kArchitectureRegisters) ||
                (m_Welk && number == kSecondFlagRegister)) {
                Fail("register file %u has no register %u", static_cast<uint32_t>(file), number);
            }
            start = row->Offset;
            operand.Limit = start + row->Size;
        }
        operand.Mode = Addressing::Direct;
        operand.Offset = static_cast<int32_t>(start + byte);
        // Doubles need just 4-byte alignment here, so the check is capped at four.
        if (byte % std::min(SizeOf(operand.DataType), 4u) != 0) {
            Fail("sub-register %u is not aligned to its type", byte);
        }
    }

    // `field` holds the 10-bit offset with the address sub-register above it.
    void LocateIndirect(SOperand& operand, File file, uint32_t field) const
    {
        if (file != File::General || m_Out.Align16) {
            Fail("indirect addressing is for general registers in Align1 only");
        }
        operand.Mode = Addressing::Indirect;
        // The offset is signed. A field of 0x7F0 has 0x3F0 in its low ten bits, which is -16, and
        // address sub-register 1 above them.
        operand.Offset = SignExtend(field, 10);
        operand.AddressIndex = Bits(field, 10, 12);
        // The address is not known until execution, so the limit is the end of the general
        // registers.
        operand.Limit = Storage::kMessage;
    }

    void DecodeDestination()
    {
        const uint32_t word = m_Words[1];
        const auto file = static_cast<File>(Bits(word, 0, 1));
        SOperand& operand = m_Out.Destination;
        operand.DataType = static_cast<Type>(Bits(word, 2, 4));
        // A stride of 0 would put all channels on one element, so a destination gets at least 1.
        operand.HorizontalStride = m_Out.Align16 ? 1 : std::max(DecodeStride(Bits(word, 29, 30)), 1u);
        if (Bit(word, 31)) {
            LocateIndirect(operand, file, Bits(word, 16, 28));
        } else if (m_Out.Align16) {
            // Align16 keeps the write mask where Align1 has the low bits of the sub-register. One
            // bit is left, which picks the lower or upper 16 bytes.
            m_Out.WriteMask = Bits(word, 16, 19);
            Locate(operand, file, Bits(word, 21, 28), 16 * Bits(word, 20, 20));
        } else {
            Locate(operand, file, Bits(word, 21, 28), Bits(word, 16, 20));
        }
    }

    void DecodeSources()
    {
        for (uint32_t i = 0; i < m_Out.SourceCount; ++i) {
            // Each source has five bits for file and type, from bit 5 for the first and bit 10 for
            // the second. Its region is in the third or fourth word.
            const uint32_t fileAndType = Bits(m_Words[1], 5 + 5 * i, 9 + 5 * i);
            const auto file = static_cast<File>(Bits(fileAndType, 0, 1));
            if (file != File::Immediate) {
                // An immediate occupies the fourth word even when it is the only source, which is
                // why just the last source may be one.
                DecodeRegisterSource(m_Out.Sources[i], file, Bits(fileAndType, 2, 4), m_Words[2 + i]);
            } else if (i + 1 == m_Out.SourceCount) {
                DecodeImmediate(m_Out.Sources[i], Bits(fileAndType, 2, 4));
            } else {
                Fail("only the last source can be an immediate");
            }
        }
    }

    void DecodeImmediate(SOperand& operand, uint32_t typeCode) const
    {
        // Immediates have their own type codes: 5 and 6 mean packed vectors here, but B and DF for
        // a register.
        constexpr Type kTypes[] = {
            Type::UD, Type::D, Type::UW, Type::W, Type::UB, Type::PackedFloats, Type::PackedIntegers, Type::F};
        operand.Mode = Addressing::Immediate;
        operand.DataType = kTypes[typeCode];
        operand.Immediate = m_Words[3];
        if (operand.DataType == Type::UB) {
            Fail("there are no byte immediates");
        }
    }

    void DecodeRegisterSource(SOperand& operand, File file, uint32_t typeCode, uint32_t word) const
    {
        operand.DataType = static_cast<Type>(typeCode);
        operand.Absolute = Bit(word, 13);
        operand.Negate = Bit(word, 14);
        if (Bit(word, 15)) {
            LocateIndirect(operand, file, Bits(word, 0, 12));
        } else {
            // In Align16 the low four bits belong to the swizzle, so the sub-register shrinks to
            // one bit that counts 16 bytes.
            Locate(operand, file, Bits(word, 5, 12), m_Out.Align16 ? 16 * Bits(word, 4, 4) : Bits(word, 0, 4));
        }

        const uint32_t verticalCode = Bits(word, 21, 24);
        // This code is no stride: each row takes its own address sub-register, and VerticalStride
        // stays 0. With a direct operand it faults below.
        if (verticalCode == kPerRowAddresses && operand.Mode == Addressing::Indirect) {
            operand.Mode = Addressing::IndirectPerRow;
        } else if (verticalCode <= 9) {
            operand.VerticalStride = DecodeStride(verticalCode);
        } else {
            Fail("unknown vertical stride %u", verticalCode);
        }

        if (m_Out.Align16) {
            operand.Width = 4;
            operand.HorizontalStride = 1;
            // The swizzle is split: the first two components are in bits 0 to 3, the last two in
            // bits 16 to 19.
            operand.Swizzle = DecodeSwizzle(Bits(word, 0, 3) | Bits(word, 16, 19) << 4);
            return;
        }
        operand.Width = 1u << Bits(word, 18, 20);
        operand.HorizontalStride = DecodeStride(Bits(word, 16, 17));
        if (operand.Width > 16) {
            Fail("a region of width %u", operand.Width);
        }
        // A row of eight that fills its register continues in the next register.
        const uint32_t rowElements = operand.Width * operand.HorizontalStride;
        // For words with a horizontal stride of 2, a row covers 16 elements or 32 bytes. The
        // vertical stride then becomes 16, as 8 would start the second row in the middle of the
        // first. Dwords with a stride of 1 keep their 8.
        if (operand.VerticalStride == 8 && operand.Width == 8 &&
            rowElements * SizeOf(operand.DataType) == kRegisterBytes) {
            operand.VerticalStride = rowElements;
        }
    }

    void DecodeThreeSourceOperands()
    {
        constexpr Type kTypes[] = {Type::F, Type::D, Type::UD, Type::DF};
        constexpr uint32_t kSourceFieldBits = 21;
        const uint32_t word = m_Words[1];
        // Bits 10 to 13 hold the types. Welk must have zeros there, which the table below reads as
        // F for all operands.
        if (!m_Out.Align16 || (m_Welk && Bits(word, 10, 13) != 0)) {
            Fail("a three-source instruction in Align1, or with types that this generation lacks");
        }
        m_Out.Destination.DataType = kTypes[Bits(word, 12, 13)];
        m_Out.Destination.HorizontalStride = 1;
        m_Out.WriteMask = Bits(word, 17, 20);
        Locate(m_Out.Destination, Bit(word, 0) ? File::Message : File::General, Bits(word, 24, 31),
               4 * Bits(word, 21, 23));

        // The fields are 21 bits long and ignore word borders: the second one covers bits 21 to
        // 41. Joining both words lets one shift reach each of them.
        const uint64_t fields = m_Words[2] | uint64_t{m_Words[3]} << 32;
        for (uint32_t i = 0; i < 3; ++i) {
            const auto field = static_cast<uint32_t>(fields >> (kSourceFieldBits * i));
            SOperand& operand = m_Out.Sources[i];
            operand.DataType = kTypes[Bits(word, 10, 11)];
            operand.Absolute = Bit(word, 4 + 2 * i);
            operand.Negate = Bit(word, 5 + 2 * i);
            operand.Width = 4;
            // A replicated source keeps its default strides of 0, so all channels read the one
            // element at its offset.
            if (const bool replicated = Bit(field, 0); !replicated) {
                operand.VerticalStride = 4;
                operand.HorizontalStride = 1;
                operand.Swizzle = DecodeSwizzle(Bits(field, 1, 8));
            }
            Locate(operand, File::General, Bits(field, 12, 19), 4 * Bits(field, 9, 11));
        }
    }

    void DecodeFlowOperands()
    {
        // Both distances are signed halves of the last word: 0x0004FFFE gives a jump of -16 bytes
        // and an update distance of 32.
        m_Out.JumpBytes = kJumpUnit * SignExtend(m_Words[3], 16);
        m_Out.UpdateBytes = kJumpUnit * SignExtend(m_Words[3] >> 16, 16);
        switch (m_Out.Operation) {
        case Opcode::If:
        case Opcode::Case:
        case Opcode::While:
            // Only Welk compares in the branch itself: on Ryss the targets take the second source's place.
            m_Out.SourceCount = m_Welk && m_Out.Test != Condition::None ? 2 : 0;
            [[fallthrough]];
        case Opcode::Else:
        case Opcode::Endif:
        case Opcode::Fork:
            // Welk keeps the target of structured flow in the first word; the last word then is no target.
            if (m_Welk) {
                // These bits overlap the destination's register fields, so no destination is
                // decoded for these opcodes.
                m_Out.JumpBytes = kJumpUnit * SignExtend(m_Words[1] >> 16, 16);
                m_Out.UpdateBytes = 0;
            }
            break;
        case Opcode::Call:
            // A call has a destination operand, and its target stays in the last word.
            DecodeDestination();
            break;
        default:
            break;
        }
        // Comes last because the switch may have changed the source count; with a count of 0 it
        // does nothing.
        DecodeSources();
    }

    void NoteDoubles()
    {
        const auto isDouble = [](const SOperand& operand) { return operand.DataType == Type::DF; };
        // Unused sources keep their default type UD, so it does no harm to look at all three.
        m_Out.UsesDoubles = isDouble(m_Out.Destination) || std::ranges::any_of(m_Out.Sources, isDouble);
        if (!m_Out.UsesDoubles) {
            return;
        }
        if (m_Welk || (m_Out.ExecSize != 4 && m_Out.ExecSize != 8)) {
            Fail("doubles need Ryss and an execution size of 4 or 8");
        }
        // DecodeControls places the start in steps of eight. This bit adds four, so that four
        // channels can be the upper half of a group: 8 becomes 12.
        m_Out.FirstChannel += 4 * Bits(m_Words[1], 15, 15);
    }

    bool m_Welk;
    SInstruction& m_Out;
    const std::array<uint32_t, 4>& m_Words;
};

} // namespace

SInstruction DecodeInstruction(Generation generation, std::span<const uint8_t> code)
{
    SInstruction instruction;
    // Near the end of the code fewer than 16 bytes may be left. The rest of the words stays zero,
    // and the length check below decides whether the instruction is complete.
    std::copy_n(code.begin(), std::min(code.size(), sizeof(instruction.Words)),
                reinterpret_cast<uint8_t*>(instruction.Words.data()));
    const bool compacted = Bit(instruction.Words[0], 29);
    // Length stays that of the stored form even after expansion, when the words fill 16 bytes.
    instruction.Length = compacted ? 8 : 16;
    if (code.size() < instruction.Length) {
        Fail("execution runs off the end of the kernel");
    }
    if (compacted) {
        // The last two words may already belong to the next instruction, so just the first two go
        // in and all four are replaced.
        instruction.Words = ExpandCompactForm(generation, instruction.Words[0], instruction.Words[1]);
    }
    CDecoder(generation, instruction).Decode();
    return instruction;
}

} // namespace Host::Gpu
