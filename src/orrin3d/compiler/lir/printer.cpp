/*
 * Turns instructions into one-line text without changing them. Small helpers render values,
 * channel masks and operands; ToString for one instruction puts the predicate first, then name and
 * width, results, inputs with their literals, and notes in braces. The version for a list joins
 * such lines, each ended by a newline. Default properties are mostly left out, so what does appear
 * is what sets an operand apart.
 */
#include "orrin3d/compiler/lir/printer.h"

#include "orrin3d/compiler/lir/instruction_list.h"

#include <cstdio>

namespace Orrin3D {

namespace {

constexpr char kChannelNames[] = "xyzw";

std::string ValuesText(const SLIROperand& operand, char prefix)
{
    std::string text;
    for (const ValueNumber value : operand.Values) {
        text.append(text.empty() ? "" : ":").append(1, prefix).append(std::to_string(value));
    }
    // An operand without values still prints, so the operands after it keep their visible
    // position.
    return text.empty() ? "_" : text;
}

std::string MaskText(uint32_t mask)
{
    std::string text = ".";
    for (uint32_t channel = 0; channel < 4; ++channel) {
        // Appends the letter once or zero times, by the channel's bit: mask 5 gives ".xz", and
        // mask 0 leaves a lone dot.
        text.append((mask >> channel) & 1, kChannelNames[channel]);
    }
    return mask == kMaskXYZW ? "" : text;
}

std::string OperandText(const SLIRDestination& destination, char prefix)
{
    const std::string text =
        ValuesText(destination, prefix) + MaskText(destination.EffectiveMask()) + (destination.Saturate ? ".sat" : "");
    return destination.Fixed ? "[" + text + "]" : text;
}

std::string OperandText(const SLIRSource& source, char prefix)
{
    std::string text = source.FromAccumulator ? "acc" : ValuesText(source, prefix);
    // An implicit source shows just the old value and the channels kept from it, as in "was
    // v7.zw"; region, swizzle and sign are not printed.
    if (source.Implicit) {
        return "was " + text + MaskText(source.PreservedChannels);
    }
    if (source.Scalar || source.Replicated || source.SubRegister != 0) {
        text.append(".").append(std::to_string(source.SubRegister));
        text.append(source.Scalar ? "<0>" : source.Replicated ? "<0;4>" : "");
    }
    if (!source.Swizzle.IsIdentity()) {
        text += '.';
        for (uint32_t channel = 0; channel < 4; ++channel) {
            text += kChannelNames[source.Swizzle[channel]];
        }
    }
    // The sign goes outside the bars because negation applies after the absolute value: "-|v4|".
    return (source.Negate ? "-" : "") + (source.Absolute ? "|" + text + "|" : text);
}

void AppendItem(std::string& list, const std::string& item)
{
    list.append(list.empty() ? " " : ", ").append(item);
}

template <typename Operand>
std::string OperandsText(std::span<Operand> flags, std::span<Operand> registers)
{
    std::string text;
    for (const Operand& flag : flags) {
        AppendItem(text, OperandText(flag, 'f'));
    }
    for (const Operand& operand : registers) {
        AppendItem(text, OperandText(operand, 'v'));
    }
    return text;
}

} // namespace

std::string ToString(const COrvLIRInstruction& instruction)
{
    std::string text;
    std::span<const SLIRSource> flagSources = instruction.FlagSources();
    // The first flag source is the predicate. It is printed in front and then dropped from the
    // span, so that it doesn't appear again among the inputs.
    if (instruction.IsPredicated() && !flagSources.empty()) {
        text = (instruction.IsPredicateInverted() ? "(!" : "(") + OperandText(flagSources.front(), 'f') + ") ";
        flagSources = flagSources.subspan(1);
    }
    text.append(instruction.GetName()).append("(").append(std::to_string(instruction.GetExecWidth())).append(")");

    const std::string results = OperandsText(instruction.FlagDestinations(), instruction.Destinations());
    std::string inputs = OperandsText(flagSources, instruction.Sources());
    for (uint32_t slot = 0; slot < instruction.GetLiteralSlotCount(); ++slot) {
        if (instruction.IsSourceLiteral(slot)) {
            // The longest text, a ten-digit slot with eight hex digits, takes 22 characters and
            // the terminator, so it fits.
            char literal[32];
            std::snprintf(literal, sizeof literal, "#%u=0x%X", slot, instruction.GetLiteral(slot));
            AppendItem(inputs, literal);
        }
    }
    // Both lists bring their own leading space. The equals sign appears only between two non-empty
    // lists, so an instruction without results reads as its name and inputs.
    text += results + (results.empty() || inputs.empty() ? "" : " =") + inputs;

    // The strings are all built, whether their note applies or not, so Registers[0] is read even
    // when there are no message destinations.
    const std::pair<bool, std::string> notes[] = {
        {instruction.IsPredicateInverted() && !instruction.IsPredicated(), "Inverted"},
        {instruction.GetChannelGroup() != 0, "Q" + std::to_string(instruction.GetChannelGroup())},
        {instruction.Flags().NoMask, "NoMask"},
        {instruction.WritesAccumulator(), "ToAccumulator"},
        {instruction.Message().DestinationCount != 0, "m" + std::to_string(instruction.Message().Registers[0])},
        {instruction.PassState().Removed, "Removed"},
    };
    for (const auto& [applies, note] : notes) {
        // Notes keep the order of the table, each in braces of its own.
        text += applies ? " {" + note + "}" : "";
    }
    return text;
}

std::string ToString(const COrvLIRInstructionList& list)
{
    std::string text;
    for (const COrvLIRInstruction& instruction : list) {
        text += ToString(instruction) + '\n';
    }
    return text;
}

} // namespace Orrin3D
