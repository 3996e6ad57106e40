// The table that an instruction selection reads: for every quad operation code the encoder instruction that does it
// and how that instruction takes its operands. Each form has its own set of operand shapes; an entry left as it is
// stands for a NOP.
#pragma once

#include "brisk/dag/quad_opcodes.h"
#include "encoder/instruction_forms.h"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace WGFShaderCompiler {

// The level from which the three-operand (VEX) forms exist; below it a three-operand request queues a NOP.
constexpr uint32_t kAvxLevel = 3;

// The number under which the encoder takes an instruction.
constexpr uint32_t Number(WGFShaderCompilerEncoder::EncoderInstruction instruction)
{
    return static_cast<uint32_t>(instruction);
}

template <typename Shape>
struct SSelection {
    WGFShaderCompilerEncoder::EncoderInstruction Instruction = WGFShaderCompilerEncoder::EncoderInstruction::NOP;
    Shape Form = Shape::None;
};

template <typename Shape>
using SelectionTable = std::array<SSelection<Shape>, kQuadOpcodeCount>;

template <typename Shape>
constexpr void Set(SelectionTable<Shape>& table, std::initializer_list<uint32_t> codes,
                   WGFShaderCompilerEncoder::EncoderInstruction instruction, Shape shape)
{
    for (uint32_t code : codes) {
        table[code] = {instruction, shape};
    }
}

template <typename Shape>
constexpr void SetRange(SelectionTable<Shape>& table, uint32_t first, uint32_t last,
                        WGFShaderCompilerEncoder::EncoderInstruction instruction, Shape shape)
{
    for (uint32_t code = first; code <= last; ++code) {
        table[code] = {instruction, shape};
    }
}

// The operations that a math routine does, as calls of the shape `call`; where the double roundings are inline they
// have no routine.
template <typename Shape>
constexpr void SetRoutineCalls(SelectionTable<Shape>& table, bool withRoundings, Shape call)
{
    using WGFShaderCompilerEncoder::EncoderInstruction;
    Set(table, {QOP_EXP, QOP_LOG, QOP_LOG10, QOP_SIN, QOP_COS}, EncoderInstruction::CALL_NEAR, call);
    SetRange(table, QOP_POW, QOP_ATAN, EncoderInstruction::CALL_NEAR, call);
    SetRange(table, QOP_DEXP, QOP_DATAN, EncoderInstruction::CALL_NEAR, call);
    if (withRoundings) {
        SetRange(table, QOP_DROUND_PI, QOP_DROUND_NE, EncoderInstruction::CALL_NEAR, call);
    }
}

} // namespace WGFShaderCompiler
