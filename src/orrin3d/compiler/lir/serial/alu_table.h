// What the channel-serial ALU knows about each of its opcodes.
#pragma once

#include "orrin3d/compiler/eu/instruction.h"
#include "orrin3d/compiler/lir/instruction.h"
#include "orrin3d/compiler/lir/serial/opcode.h"

namespace Orrin3D {

// Opcodes of one form have their operands laid out, and their code emitted, in the same way.
enum class SerialALUForm : uint8_t {
    Literal,
    Plain,
    Subtract,
    Minimum,
    Maximum,
    Math,
    ThreeSource,
    Gradient,
    Product,
    MultiplyAdd,
    DotProduct,
    HalfConversion,
    BitFieldInsert,
    Carry,
    Pull,

    // From here on without a predicate.
    Select,
    MaskComposition,
    Plane,
    ReplaceSubRegister,
    UnpackWords,
    ScratchPointer,
    AtomicPrefix,
    AtomicFixup,
    Double,
    DoubleSelect,
    DoubleToSingle,
    SingleToDouble,
};

struct SSerialALURow {
    SerialOp Opcode;
    std::string_view Name;
    SerialALUForm Form;
    uint8_t SourceCount;
    EUOpcode Native;
    EUType ResultType;
    EUType SourceType;
    LIRTrait Traits = LIRTrait::None;
    EUMathFunction Function = {};
};

const SSerialALURow& GetSerialALURow(SerialOp opcode);

// Values narrower than a dword lie in the low part of one: this many elements apart.
constexpr uint32_t GetLaneStride(EUType type)
{
    return 4 / ScaleByDataTypeSize(type, 1);
}

constexpr bool IsNarrow(EUType type)
{
    return GetLaneStride(type) > 1;
}

constexpr bool IsSigned(EUType type)
{
    return type == EUType::D || type == EUType::W || type == EUType::B;
}

// The integer that the low bits of a dword stand for.
constexpr int64_t ReadInteger(EUType type, uint32_t bits)
{
    const int64_t range = int64_t{1} << 8 * ScaleByDataTypeSize(type, 1);
    const int64_t value = bits % range;
    return IsSigned(type) && value >= range / 2 ? value - range : value;
}

} // namespace Orrin3D
