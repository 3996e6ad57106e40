#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "host/gpu/generation.h"

namespace Host::Gpu {

inline constexpr uint32_t kRegisterBytes = 32;
inline constexpr uint32_t kRegisterDwords = 8;
inline constexpr uint32_t kGeneralRegisterCount = 128;
inline constexpr uint32_t kMessageRegisterCount = 24;
inline constexpr uint32_t kMaxChannels = 32;

// Where each register file lies in a thread's one block of register storage, in bytes.
namespace Storage {
inline constexpr uint32_t kGeneral = 0;
inline constexpr uint32_t kMessage = kGeneral + kGeneralRegisterCount * kRegisterBytes;
inline constexpr uint32_t kAddress = kMessage + kMessageRegisterCount * kRegisterBytes;
inline constexpr uint32_t kAccumulator = kAddress + kRegisterBytes;
inline constexpr uint32_t kFlag = kAccumulator + 2 * kRegisterBytes;
inline constexpr uint32_t kState = kFlag + kRegisterBytes;
inline constexpr uint32_t kControl = kState + kRegisterBytes;
inline constexpr uint32_t kNotification = kControl + kRegisterBytes;
inline constexpr uint32_t kInstructionPointer = kNotification + kRegisterBytes;
inline constexpr uint32_t kTimestamp = kInstructionPointer + kRegisterBytes;
inline constexpr uint32_t kSize = kTimestamp + kRegisterBytes;
} // namespace Storage

// clang-format off
enum class Opcode : uint8_t {
    Mov = 1, Sel = 2, Not = 4, And = 5, Or = 6, Xor = 7, Shr = 8, Shl = 9, Asr = 12, Cmp = 16, Cmpn = 17,
    F32To16 = 19, F16To32 = 20, Bfrev = 23, Bfe = 24, Bfi1 = 25, Bfi2 = 26,
    Jmpi = 32, Brd = 33, If = 34, Brc = 35, Else = 36, Endif = 37, Case = 38, While = 39, Break = 40, Cont = 41,
    Call = 44, Ret = 45, Fork = 46, Wait = 48, Send = 49, Sendc = 50, Math = 56,
    Add = 64, Mul = 65, Frc = 67, Rndu = 68, Rndd = 69, Rnde = 70, Rndz = 71, Mac = 72, Mach = 73, Lzd = 74,
    Fbh = 75, Fbl = 76, Cbit = 77, Addc = 78, Subb = 79, Dp4 = 84, Dp3 = 86, Dp2 = 87, Plane = 90,
    Mad = 91, Lrp = 92, Nenop = 125, Nop = 126,
};

enum class MathFunction : uint8_t {
    Inverse = 1, Log = 2, Exp = 3, Sqrt = 4, Rsq = 5, Sin = 6, Cos = 7, SinCos = 8, Divide = 9, Pow = 10,
    Quotient = 12, Remainder = 13,
};

enum class Condition : uint8_t {
    None, Equal, NotEqual, Greater, GreaterEqual, Less, LessEqual, Overflow = 8, Unordered = 9,
};
// clang-format on

enum class Unit : uint8_t { Alu, Flow, Send, Wait, None };

// The register types in the order of their codes, then the two packed immediates.
enum class Type : uint8_t { UD, D, UW, W, UB, B, DF, F, PackedFloats, PackedIntegers };

constexpr uint32_t SizeOf(Type type)
{
    constexpr uint8_t kSizes[] = {4, 4, 2, 2, 1, 1, 8, 4, 4, 2};
    return kSizes[static_cast<uint32_t>(type)];
}

constexpr bool IsFloat(Type type)
{
    return type == Type::F || type == Type::DF || type == Type::PackedFloats;
}

constexpr bool IsSigned(Type type)
{
    return type == Type::D || type == Type::W || type == Type::B || type == Type::PackedIntegers;
}

enum class Addressing : uint8_t {
    Null,
    Direct,
    Indirect,       // from one address sub-register
    IndirectPerRow, // each row of the region from its own address sub-register
    Immediate,
};

struct SOperand {
    Addressing Mode = Addressing::Null;
    Type DataType = Type::UD;
    int32_t Offset = 0; // into the register storage; when indirect, from the address
    uint32_t Limit = 0; // where the operand's register file ends in the storage
    uint32_t AddressIndex = 0;
    uint32_t Immediate = 0;
    uint32_t VerticalStride = 0;
    uint32_t Width = 1;
    uint32_t HorizontalStride = 0;
    std::array<uint8_t, 4> Swizzle = {0, 1, 2, 3};
    bool Absolute = false;
    bool Negate = false;

    bool IsAt(uint32_t file) const
    {
        return Mode == Addressing::Direct && static_cast<uint32_t>(Offset) / kRegisterBytes == file / kRegisterBytes;
    }

    bool operator==(const SOperand&) const = default;
};

// Which flag bits decide for a channel: its own, one of its group of four, or any or all of its group.
struct SPredicate {
    enum class Kind : uint8_t { None, Own, Component, Any, All };

    Kind Test = Kind::None;
    uint32_t Argument = 0; // the component, or the size of the group
    bool Invert = false;
};

struct SInstruction {
    std::array<uint32_t, 4> Words{}; // in the native form
    uint32_t Length = 0;             // as stored: 8 or 16 bytes
    const char* Mnemonic = "";
    Opcode Operation = Opcode::Nop;
    Unit ExecutedBy = Unit::None;

    bool Align16 = false;
    bool NoMask = false;
    bool Saturate = false;
    bool WritesAccumulator = false;
    bool UsesDoubles = false;
    uint32_t ExecSize = 1;
    uint32_t FirstChannel = 0;
    uint32_t Function = 0; // the math function or the shared function
    Condition Test = Condition::None;
    SPredicate Predicate;
    uint32_t Flag = 0; // 0 to 3 for f0.0, f0.1, f1.0, f1.1

    SOperand Destination;
    uint32_t WriteMask = 0xF;
    std::array<SOperand, 3> Sources;
    uint32_t SourceCount = 0;

    int32_t JumpBytes = 0;
    int32_t UpdateBytes = 0;
};

// The sine and cosine function writes the sine where its destination is and the cosine into as much room again right
// after it: the next register for eight channels, the next half of one for four.
constexpr bool WritesCosine(const SInstruction& instruction)
{
    return instruction.Operation == Opcode::Math && instruction.Function == static_cast<uint32_t>(MathFunction::SinCos);
}

// Decodes the native or compacted instruction at the start of `code`. Faults on whatever the executor does not model.
SInstruction DecodeInstruction(Generation generation, std::span<const uint8_t> code);

} // namespace Host::Gpu
