// The native instruction of the execution units: its fields and the values that they take.
#pragma once

#include "orrin3d/hardware/command.h"
#include "platform/adapter_info.h"

#include <cstdint>

namespace Orrin3D {

enum class EUOpcode : uint8_t {
    Illegal = 0,
    Mov = 1,
    Sel = 2,
    Not = 4,
    And = 5,
    Or = 6,
    Xor = 7,
    Shr = 8,
    Shl = 9,
    Dim = 10, // moves a 64-bit immediate
    Asr = 12,
    Cmp = 16,
    Cmpn = 17,
    Min = 18,
    Max = 19, // Welk; Ryss gives the number to the next
    F32To16 = 19,
    F16To32 = 20,
    Bfrev = 23,
    Bfe = 24,
    Bfi1 = 25,
    Bfi2 = 26,
    Jmpi = 32,
    Brd = 33,
    If = 34,
    Brc = 35,
    Else = 36,
    Endif = 37,
    Case = 38,
    While = 39,
    Break = 40,
    Cont = 41,
    Halt = 42,
    Call = 44,
    Ret = 45,
    Fork = 46,
    Wait = 48,
    Send = 49,
    Sendc = 50,
    Math = 56,
    Add = 64,
    Mul = 65,
    Avg = 66,
    Frc = 67,
    Rndu = 68,
    Rndd = 69,
    Rnde = 70,
    Rndz = 71,
    Mac = 72,
    Mach = 73,
    Lzd = 74,
    Fbh = 75,
    Fbl = 76,
    Cbit = 77,
    Addc = 78,
    Subb = 79,
    Sad2 = 80,
    Sada2 = 81,
    Dp4 = 84,
    Dph = 85,
    Dp3 = 86,
    Dp2 = 87,
    Dpa2 = 88,
    Line = 89,
    Plane = 90,
    Mad = 91,
    Lrp = 92,
    Nenop = 125,
    Nop = 126,
};

// Align1 operands are regions of elements; Align16 operands are vectors of four with swizzles and write masks.
enum class EUAccessMode : uint8_t { Align1, Align16 };

// Only Welk has message registers; later generations send from general ones.
enum class EURegisterFile : uint8_t { Architecture, General, Message, Immediate };

// VF (four 8-bit floats) and V (eight 4-bit integers) are what codes 5 and 6 mean for an immediate.
enum class EUType : uint8_t { UD, D, UW, W, UB, B, DF, F, VF = 5, V = 6 };

// The upper four bits of an architecture register's number; the lower four are an index.
enum class EUArchitectureRegister : uint8_t {
    Null = 0x00,
    Address = 0x10,
    Accumulator = 0x20,
    Flag = 0x30,
    ChannelEnable = 0x40,
    StackPointer = 0x60,
    State = 0x70,
    Control = 0x80,
    Notification = 0x90,
    InstructionPointer = 0xA0,
    ThreadDependency = 0xB0,
    Timestamp = 0xC0,
    FlowControl = 0xD0,
    Debug = 0xF0,
};

enum class EUCondition : uint8_t {
    None,
    Equal,
    NotEqual,
    Greater,
    GreaterEqual,
    Less,
    LessEqual,
    Round,
    Overflow,
    Unordered,
    Placeholder, // stands for a comparison that PatchComparisonFunction chooses in the finished kernel
};

enum class EUPredicate : uint8_t {
    None,
    Normal,
    // Align1
    AnyV = 2,
    AllV,
    Any2H,
    All2H,
    Any4H,
    All4H,
    Any8H,
    All8H,
    Any16H,
    All16H,
    // Align16: one component's flag serves all four. Any4H and All4H exist here too.
    X = 2,
    Y,
    Z,
    W,
};

enum class EUThreadControl : uint8_t { None, Atomic, Switch };

enum class EUMathFunction : uint8_t {
    Reciprocal = 1,
    Log2,
    Exp2,
    Sqrt,
    ReciprocalSqrt,
    Sin,
    Cos,
    SinCos,
    Divide,
    Power,
    QuotientAndRemainder,
    Quotient,
    Remainder,
};

// The unit that a send addresses, by its raw id.
enum class SharedFunction : uint8_t {
    Null = 0,
    Sampler = 2,
    Gateway = 3,
    SamplerCache = 4,
    RenderCache = 5,
    Urb = 6,
    ThreadSpawner = 7,
    ConstantCache = 9,
    DataCache = 10,
    PixelInterpolator = 11,
    SecondDataCache = 12,
};

// The cache that a data-port message goes through. Which shared function that is depends on the generation.
enum class DataPort : uint8_t { Data, Render, Sampler, Constant, SecondData };

constexpr uint32_t kEURegisterSize = 32;
constexpr uint32_t kDwordBytes = 4;
constexpr uint32_t kDwordsPerRegister = kEURegisterSize / kDwordBytes;
constexpr uint32_t kEUInstructionSize = 16;
constexpr uint32_t kEUJumpUnit = 8; // bytes in one count of a jump; also the size of a compact instruction

namespace EUField {

constexpr SField Opcode = Bits(0, 6, 0);
constexpr SField AccessMode = Bit(0, 8);
constexpr SField NoMask = Bit(0, 9);
constexpr SField NoDependencyClear = Bit(0, 10);
constexpr SField NoDependencyCheck = Bit(0, 11);
constexpr SField Quarter = Bits(0, 13, 12);
constexpr SField ThreadControl = Bits(0, 15, 14);
constexpr SField Predicate = Bits(0, 19, 16);
constexpr SField PredicateInverse = Bit(0, 20);
constexpr SField ExecSize = Bits(0, 23, 21);
constexpr SField FunctionControl = Bits(0, 27, 24); // the condition, the math function or the shared function
constexpr SField AccumulatorWrite = Bit(0, 28);
constexpr SField Compacted = Bit(0, 29);
constexpr SField Breakpoint = Bit(0, 30);
constexpr SField Saturate = Bit(0, 31);

constexpr SField DstFile = Bits(1, 1, 0);
constexpr SField DstType = Bits(1, 4, 2);
constexpr SField SrcFile[] = {Bits(1, 6, 5), Bits(1, 11, 10)};
constexpr SField SrcType[] = {Bits(1, 9, 7), Bits(1, 14, 12)};
constexpr SField Nibble = Bit(1, 15);
constexpr SField DstByte = Bits(1, 20, 16);
constexpr SField DstWriteMask = Bits(1, 19, 16);
constexpr SField DstUpperHalf = Bit(1, 20);
constexpr SField DstRegister = Bits(1, 28, 21);
constexpr SField DstAddressOffset = Bits(1, 25, 16);
constexpr SField DstAddressRegister = Bits(1, 28, 26);
constexpr SField DstStride = Bits(1, 30, 29);
constexpr SField DstIndirect = Bit(1, 31);
constexpr SField WelkJumpCount = Bits(1, 31, 16);

// Those of source 0; add the source's index.
constexpr SField SrcByte = Bits(2, 4, 0);
constexpr SField SrcSwizzleXY = Bits(2, 3, 0);
constexpr SField SrcUpperHalf = Bit(2, 4);
constexpr SField SrcRegister = Bits(2, 12, 5);
constexpr SField SrcAddressOffset = Bits(2, 9, 0);
constexpr SField SrcAddressRegister = Bits(2, 12, 10);
constexpr SField SrcAbs = Bit(2, 13);
constexpr SField SrcNegate = Bit(2, 14);
constexpr SField SrcIndirect = Bit(2, 15);
constexpr SField SrcHorizontalStride = Bits(2, 17, 16);
constexpr SField SrcSwizzleZW = Bits(2, 19, 16);
constexpr SField SrcWidth = Bits(2, 20, 18);
constexpr SField SrcVerticalStride = Bits(2, 24, 21);

constexpr SField WelkFlag = Bit(2, 25);
constexpr SField Flag = Bits(2, 26, 25); // twice the flag register plus the sub-register

constexpr SField Immediate = Word(3);
constexpr SField JumpIP = Bits(3, 15, 0);
constexpr SField UpdateIP = Bits(3, 31, 16);
constexpr SField JumpPastLabel = Bit(3, 31); // of an unresolved jmpi
constexpr SField EndOfThread = Bit(3, 31);

// The layout of mad, lrp, bfe and bfi2 after the first word.
namespace ThreeSource {
constexpr SField DstIsMessage = Bit(1, 0);
constexpr SField WelkFlag = Bit(1, 1);
constexpr SField Flag = Bits(1, 2, 1);
constexpr SField Abs[] = {Bit(1, 4), Bit(1, 6), Bit(1, 8)};
constexpr SField Negate[] = {Bit(1, 5), Bit(1, 7), Bit(1, 9)};
constexpr SField SrcType = Bits(1, 11, 10);
constexpr SField DstType = Bits(1, 13, 12);
constexpr SField DstWriteMask = Bits(1, 20, 17);
constexpr SField DstDword = Bits(1, 23, 21);
constexpr SField DstRegister = Bits(1, 31, 24);
constexpr SField Replicate[] = {Bit(2, 0), Bit(2, 21), Bit(3, 10)};
constexpr SField Swizzle[] = {Bits(2, 8, 1), Bits(2, 29, 22), Bits(3, 18, 11)};
constexpr SField DwordLow[] = {Bits(2, 10, 9), Bits(2, 31, 30), Bits(3, 20, 19)}; // source 1's straddles two words
constexpr SField DwordHigh[] = {Bit(2, 11), Bit(3, 0), Bit(3, 21)};
constexpr SField Register[] = {Bits(2, 19, 12), Bits(3, 8, 1), Bits(3, 29, 22)};
constexpr EUType kTypes[] = {EUType::F, EUType::D, EUType::UD, EUType::DF}; // by type code
} // namespace ThreeSource

} // namespace EUField

struct SEUInstruction {
    uint32_t Words[4];

    template <FieldValue T = uint32_t>
    constexpr T Get(SField field) const
    {
        return static_cast<T>(Words[field.WordIndex] >> field.Shift & field.MaxValue());
    }
    constexpr bool Has(SField field) const { return Get(field) != 0; }

    // Cuts the value to the field's width.
    constexpr void Set(SField field, FieldValue auto value)
    {
        uint32_t& word = Words[field.WordIndex];
        word = (word & ~field.Mask()) | field.Place(static_cast<uint32_t>(value));
    }

    constexpr EUOpcode GetOpcode() const { return Get<EUOpcode>(EUField::Opcode); }
    constexpr bool operator==(const SEUInstruction&) const = default;
};
static_assert(sizeof(SEUInstruction) == kEUInstructionSize);

constexpr bool IsThreeSource(EUOpcode opcode)
{
    return opcode == EUOpcode::Mad || opcode == EUOpcode::Lrp || opcode == EUOpcode::Bfe || opcode == EUOpcode::Bfi2;
}

constexpr bool IsSend(EUOpcode opcode)
{
    return opcode == EUOpcode::Send || opcode == EUOpcode::Sendc;
}

// The bytes that `count` elements take. Offsets count a double as four bytes.
constexpr uint32_t ScaleByDataTypeSize(EUType type, uint32_t count)
{
    constexpr uint32_t kSizes[] = {4, 4, 2, 2, 1, 1, 4, 4};
    return type <= EUType::F ? kSizes[static_cast<uint32_t>(type)] * count : 0;
}

// The accumulators, flags, state and notification registers are told apart by the index in the number's low bits; the
// other classes are one register each, whatever the index. A number that names no class we address gives the null
// register.
constexpr uint32_t MakeArchitectureRegisterNumber(EUArchitectureRegister registerClass, uint32_t index)
{
    using enum EUArchitectureRegister;
    switch (registerClass) {
    case Accumulator:
    case Flag:
    case State:
    case Notification:
        return static_cast<uint32_t>(registerClass) | index;
    case Null:
    case Address:
    case ChannelEnable:
    case StackPointer:
    case Control:
    case InstructionPointer:
    case ThreadDependency:
    case Timestamp:
    case Debug:
        return static_cast<uint32_t>(registerClass);
    default:
        return 0;
    }
}

// Whether code can be generated for the generation. Everything in this folder takes that for granted.
constexpr bool HasInstructionSet(Platform::Generation generation)
{
    return generation >= Platform::Generation::Welk && generation <= Platform::Generation::Ryss_5;
}

} // namespace Orrin3D
