/*
 * Moves doubles between the two channels of the IL and the register pair that instructions take,
 * by emitting joins and splits; the split made by LoadSourceDouble has to precede the joins that
 * read its channels.
 */
#include "orrin3d/compiler/decomposer/serial/double_values.h"

#include "orrin3d/compiler/lir/serial/double_halves.h"

namespace Orrin3D {

void LoadSourceDouble(CSerialTranslator& t, uint32_t source, uint32_t pair)
{
    t.Split(t.LoadSource(source, pair));
    t.Split(t.LoadSource(source, pair + 1));
}

ValueNumber EmitCSJoinDP(CSerialTranslator& t, const SSerialValue& low, const SSerialValue& high)
{
    auto join = CreateCSJoinDPInstruction(t.GetLIRContext());
    t.SetSource(*join, 0, low);
    t.SetSource(*join, 1, high);
    join->SetDestination(0, t.Symbols.NewValue(2));
    return t.Append(std::move(join)).Destination().Value();
}

ValueNumber EmitDoubleConstant(CSerialTranslator& t, double value)
{
    // The low dword comes first, as on any little-endian host: 1.0 gives 0 and 0x3FF00000.
    const auto [low, high] = std::bit_cast<std::array<uint32_t, 2>>(value);
    return EmitCSJoinDP(t, IntLiteral(low), IntLiteral(high));
}

void JoinSourceDouble(CSerialTranslator& t, COrvLIRInstruction& instruction, uint32_t i, uint32_t source, uint32_t pair)
{
    instruction.SetSource(i, EmitCSJoinDP(t, t.SourceChannel(source, pair), t.SourceChannel(source, pair + 1)));
    // Set on the joined operand, since negating the low dword by itself would change the number
    // and not its sign.
    instruction.Source(i).Negate = t.Instruction.Sources[source].Negate;
    instruction.Source(i).Absolute = t.Instruction.Sources[source].Absolute;
}

void EmitCSSplitDP(CSerialTranslator& t, const SSerialValue& low, const SSerialValue& high, ValueNumber joined)
{
    auto& split = t.Append(CreateCSSplitDPInstruction(t.GetLIRContext()));
    split.SetSource(0, joined);
    t.SetResult(split, 0, low);
    t.SetResult(split, 1, high);
}

} // namespace Orrin3D
