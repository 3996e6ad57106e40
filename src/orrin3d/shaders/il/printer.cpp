/*
 * Turns decoded instructions into text, operand by operand. ToString writes the predicate, the
 * opcode name and its suffixes, then passes each operand to the Print overload for its type;
 * destinations and sources both start from the text of their common register part. Indices are
 * printed within that part, so a relative index puts a second register name inside the brackets.
 * The suffix and prefix tables are indexed by enumerator value and must keep the order of their
 * enums.
 */
#include "orrin3d/shaders/il/printer.h"

#include <charconv>

namespace Orrin3D {
namespace {

constexpr std::string_view kComponentLetters = "xyzw";
// The positions add up like bits: gt is 1, eq 2 and lt 4, so ge stands at 3 (1 + 2), ne at 5 (1 +
// 4) and le at 6 (2 + 4). Position 0 adds no suffix.
constexpr std::string_view kComparisonSuffixes[] = {"", "_gt", "_eq", "_ge", "_lt", "_ne", "_le"};
constexpr std::string_view kTestSuffixes[] = {"", "_z", "_nz"};
// An entry's position is the numeric value of its ILRegisterType, so a new register type needs its
// entry at the matching place.
constexpr std::string_view kRegisterPrefixes[] = {"none",
                                                  "r",
                                                  "v",
                                                  "o",
                                                  "s",
                                                  "t",
                                                  "cb",
                                                  "i",
                                                  "p",
                                                  "l",
                                                  "vPrim",
                                                  "null",
                                                  "rasterizer",
                                                  "vpc",
                                                  "vocp",
                                                  "vOutputControlPointId",
                                                  "vForkInstanceId",
                                                  "vJoinInstanceId",
                                                  "vDomain",
                                                  "u",
                                                  "g",
                                                  "m",
                                                  "vThreadId",
                                                  "vThreadGroupId",
                                                  "vThreadIdInGroup",
                                                  "vFlattenedThreadId",
                                                  "ptr",
                                                  "vGsInstanceId",
                                                  "?",
                                                  "vCycleCounter",
                                                  "h",
                                                  "?",
                                                  "?",
                                                  "vCoverage"};

std::string Name(ILRegisterType type, uint32_t number, bool hasElement)
{
    const std::string_view prefix =
        type == ILRegisterType::Temporary && hasElement ? "x" : kRegisterPrefixes[static_cast<size_t>(type)];
    // A prefix of one or two letters takes the number, as in "r3" or "cb0"; longer ones print
    // bare, except for the two types named here. "?" is short, so it keeps its number too.
    const bool isNumbered =
        prefix.size() <= 2 || type == ILRegisterType::Pointer || type == ILRegisterType::PatchConstant;
    return std::string(prefix) + (isNumbered ? std::to_string(number) : "");
}

std::string Bracketed(const std::string& text)
{
    return '[' + text + ']';
}

// An absent index gives an empty string, so callers append the result without a check. An
// immediate 2 gives "[2]", and with r1.x as the relative part "[r1.x + 2]".
std::string Print(const SILIndex& index)
{
    if (!index.Relative) {
        return index.Immediate ? Bracketed(std::to_string(*index.Immediate)) : "";
    }
    const SILIndexRegister& relative = *index.Relative;
    // The nested index is made from the element alone, so the recursion stops after one level, as
    // in "[x0[3].x]". An immediate that is present prints even when it is 0.
    return Bracketed(Name(relative.Type, relative.Register, relative.Element.has_value()) +
                     Print(SILIndex{relative.Element}) + '.' + kComponentLetters[relative.Component] +
                     (index.Immediate ? " + " + std::to_string(*index.Immediate) : ""));
}

std::string Print(const SILRegister& name)
{
    return Name(name.Type, name.Register, name.Element.IsPresent()) + Print(name.Outer) + Print(name.Element);
}

std::string Print(const SILDestination& destination)
{
    // The cast selects the overload for the register part; without it this function would call
    // itself without end.
    std::string text = Print(static_cast<const SILRegister&>(destination));
    // A full mask adds nothing, x and z give ".xz", and an empty mask gives "._", which keeps it
    // apart from a full one.
    if (destination.Mask != kMaskXYZW) {
        text += destination.Mask == 0 ? "._" : ".";
        for (uint32_t component = 0; component < kComponentCount; ++component) {
            text += kComponentLetters.substr(component, destination.Writes(component) ? 1 : 0);
        }
    }
    return text;
}

// Small values read best as integers, the rest (floats, mostly) as bits.
std::string PrintLiteral(const SILSource& source)
{
    constexpr int32_t kLargestDecimal = 9999;
    std::string text = "l(";
    for (uint32_t i = 0; i < source.LiteralCount; ++i) {
        const auto value = static_cast<int32_t>(source.Literal[i]);
        text += i == 0 ? "" : ", ";
        // The test is on the signed value: 0xffffffff prints as -1, while 0x3f800000 is far above
        // 9999 and prints in hexadecimal.
        if (value >= -kLargestDecimal && value <= kLargestDecimal) {
            text += std::to_string(value);
        } else {
            // Eight digits are enough for 32 bits. std::to_chars writes no terminating null, so
            // the returned pointer marks the end of the text.
            char digits[8];
            text.append("0x").append(digits, std::to_chars(digits, std::end(digits), source.Literal[i], 16).ptr);
        }
    }
    return text + ')';
}

std::string Print(const SILSource& source)
{
    // Literals leave here, before the swizzle and the modifiers, which are therefore not printed
    // for them.
    if (source.IsLiteral()) {
        return PrintLiteral(source);
    }
    std::string text = Print(static_cast<const SILRegister&>(source));
    if (!source.Swizzle.IsIdentity()) {
        text += '.';
        for (uint32_t component = 0; component < kComponentCount; ++component) {
            text += kComponentLetters[source.Swizzle[component]];
        }
    }
    // The bars go inside the sign, because the absolute value is taken first and then negated:
    // "-|v1.xxxx|".
    return std::string(source.Negate ? "-" : "").append(source.Absolute ? '|' + text + '|' : text);
}

} // namespace

std::string ToString(const SDecodedILInstruction& instruction)
{
    const SILOpcodeInfo& info = GetILOpcodeInfo(instruction.Opcode);
    std::string text;
    if (const auto& predicate = instruction.Predicate) {
        text.append(predicate->Negate ? "(!p" : "(p").append(std::to_string(predicate->Register)).append(") ");
    }
    text += info.Name;
    text += kComparisonSuffixes[static_cast<size_t>(instruction.Comparison)];
    text += kTestSuffixes[static_cast<size_t>(instruction.Test)];
    // One saturating destination is enough for the suffix, so the text does not tell which of
    // several destinations saturates.
    text += std::ranges::any_of(instruction.Destinations, &SILDestination::Saturate) ? "_sat" : "";

    // The lambda replaces the separator after its first use: a space follows the opcode and commas
    // follow the items, whichever of the optional ones are present.
    const char* separator = " ";
    const auto add = [&](const std::string& item) {
        text.append(separator).append(item);
        separator = ", ";
    };
    instruction.ForEachOperand([&](const auto& operand) { add(Print(operand)); });
    // Label and stream depend on the opcode, so their 0 is printed; the flags further down appear
    // only when they are not 0.
    if (info.Has(SILOpcodeInfo::kLabel)) {
        add("label " + std::to_string(instruction.Label));
    }
    if (info.Has(SILOpcodeInfo::kStream)) {
        add("stream " + std::to_string(instruction.Stream));
    }
    if (instruction.SyncFlags != 0) {
        add("flags " + std::to_string(instruction.SyncFlags));
    }
    if (instruction.HasTexelOffsets()) {
        const auto [u, v, w] = instruction.TexelOffsets;
        add("offsets " + std::to_string(u) + ' ' + std::to_string(v) + ' ' + std::to_string(w));
    }
    return text;
}

// The last line ends with a newline too, and an empty list gives an empty string.
std::string ToString(const CShaderInstructionList& list)
{
    std::string text;
    for (const SDecodedILInstruction& instruction : list) {
        text += ToString(instruction) + '\n';
    }
    return text;
}

} // namespace Orrin3D
