// Translation through operand regions, which the generations after Welk use: a source that is a register is read
// where it is, and the halves of wide values are split and joined as the instructions need them.
//
//     auto a = COrvOperandRegion::Vector(t);
//     const SSourceOperand source = BindSourceOperand(t, 0, a);
//     CRegionResult destination(t, 0);
//     EmitCSALU(t, FMUL, destination, {source, LiteralOperand(bits)});
//     destination.Store();
//
// An emitter gives one instruction for each instance and written channel; inside ForEachGroup or ForEachChannel it
// keeps to the position. A region that nothing was bound to gets its values when it is first written.
#pragma once

#include "orrin3d/compiler/decomposer/serial/serial_translator.h"
#include "orrin3d/compiler/lir/regions/region_operands.h"

namespace Orrin3D {

inline SSourceOperand LiteralOperand(uint32_t bits)
{
    return {.Literal = bits};
}

// One channel of a source, in all channels.
inline SSourceOperand ChannelOf(SSourceOperand source, uint32_t channel)
{
    source.Swizzle = SILSwizzle::Replicate(source.Swizzle[channel]);
    return source;
}

// --- Binding

// Makes a value, or a literal, a column of a region.
void BindValue(COrvOperandRegion& region, uint32_t column, const SSerialValue& value);
// The given channels of a source, after its swizzle; the result has the source's modifiers. The region is not to be
// written. For a resource, a sampler or a view take COrvOperandRegion::Index: it gets the number as its immediate, or
// the register with a relative index.
SSourceOperand BindSourceOperand(CSerialTranslator& t, uint32_t source, COrvOperandRegion& region,
                                 ComponentMask channels = kMaskXYZW);
// One channel of a source, as column 0.
SSourceOperand BindSourceChannel(CSerialTranslator& t, uint32_t source, uint32_t channel, COrvOperandRegion& region);

// A destination of the instruction, with its write mask, saturation and predicate. Its region is t.Result.
class CRegionResult : public SDestinationOperand {
public:
    CRegionResult(CSerialTranslator& t, uint32_t destination);

    // Joins the halves, and stores the written channels.
    void Store();

private:
    CSerialTranslator& m_Translator;
    uint32_t m_Destination;
    COrvOperandRegion m_Values;
    std::optional<COrvOperandRegion> m_Predicate;
};

// --- Emitters. A literal may stand for any source.

using CRegionSources = std::initializer_list<SSourceOperand>;

void EmitCSALU(CSerialTranslator& t, SerialOp opcode, const SDestinationOperand& result, CRegionSources sources);
// Two results, in the channels and under the predicate of the first.
void EmitCSALUDualDestination(CSerialTranslator& t, SerialOp opcode, const SDestinationOperand& first,
                              const SDestinationOperand& second, CRegionSources sources);
// A copy or a move of a literal if that will do, and otherwise an IMOV or FMOV that applies the source's modifiers
// and the result's saturation.
void EmitModifiedIntegerMove(CSerialTranslator& t, const SDestinationOperand& result, const SSourceOperand& source);
void EmitModifiedFloatMove(CSerialTranslator& t, const SDestinationOperand& result, const SSourceOperand& source);
// Compares channel x of the sources (the current channel inside ForEachChannel) into a new flag, for
// t.EmitIf, t.Select and EmitCSSelect.
SSerialValue EmitCSComparison(CSerialTranslator& t, SerialOp opcode, const SSourceOperand& a, LIRCondition condition,
                              const SSourceOperand& b);
// `a` where the flag is set, else `b`. The result's predicate is honoured by a further move.
void EmitCSSelect(CSerialTranslator& t, SerialOp opcode, const SDestinationOperand& result, const SSerialValue& flag,
                  const SSourceOperand& a, const SSourceOperand& b);
// Defines the values without computing them.
void EmitInit(CSerialTranslator& t, const SDestinationOperand& result);
// After a message that wrote the four channels of a region as one value; see SetTrackLiveness.
void EmitChannelSplit(CSerialTranslator& t, COrvOperandRegion& region, bool trackLiveness);

// For other instructions: SetSourceChannelFromOperand, but a literal is moved to a register.
void ResolveSourceOperand(CSerialTranslator& t, COrvLIRInstruction& instruction, uint32_t i,
                          const SSourceOperand& source, std::optional<uint32_t> channel = std::nullopt);

} // namespace Orrin3D
