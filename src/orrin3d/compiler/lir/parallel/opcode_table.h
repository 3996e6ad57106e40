// What the channel-parallel ALU knows about each of its opcodes.
#pragma once

#include "orrin3d/compiler/eu/instruction.h"
#include "orrin3d/compiler/lir/folding/scalar_folding.h"
#include "orrin3d/compiler/lir/parallel/opcode.h"

#include <algorithm>
#include <string_view>

namespace Orrin3D {

// The shape of an opcode's operands and of its native code.
enum class ParallelForm : uint8_t {
    Plain, // one instruction
    LiteralMove,
    Select,
    Extremum,
    MathFunction,
    AccumulatedMultiplyAdd,
    ThreeSource,
    WideMultiply,
    WithCarry,
    BitFieldInsert,
    ArcCosine,
    ArcTangent,
    SubRegister,
    DoubleSelect,
    FromDouble,
    ToDouble,
};

struct SParallelOpRow {
    std::string_view Name;
    // A letter for each input of the operation: r is the next source, i the next literal, v the same as packed floats.
    std::string_view Inputs;
    ParallelForm Form;
    EUOpcode Native;
    EUType Type; // of the inputs
    FoldOp Fold = FoldOp::None;
    LIRTrait Traits = LIRTrait::None; // those that the other columns do not imply
    EUType ResultType = Type;
    EUMathFunction Function = {};
    EUCondition Condition = EUCondition::None;

    uint32_t GetInputCount() const { return static_cast<uint32_t>(Inputs.size()); }
    uint32_t GetSourceCount() const { return static_cast<uint32_t>(std::ranges::count(Inputs, 'r')); }
    bool IsImmediate(uint32_t input) const { return Inputs[input] != 'r'; }
    bool HasImmediates() const { return GetSourceCount() != GetInputCount(); }
    bool IsDouble() const { return Type == EUType::DF || ResultType == EUType::DF; }

    // The source or the literal slot of an input.
    uint32_t IndexOf(uint32_t input) const
    {
        const auto sources = static_cast<uint32_t>(std::ranges::count(Inputs.substr(0, input), 'r'));
        return IsImmediate(input) ? input - sources : sources;
    }
};

const SParallelOpRow& RowOf(ParallelOp opcode);

} // namespace Orrin3D
