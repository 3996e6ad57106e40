/*
 * Renders decoded records as an assembly-like text listing and writes it to a file. DumpShader
 * builds the path and stores the text from FormatShaderText, which puts a header with mode and
 * stage before one line per record and asks CIndentation for each line's depth. FormatInstruction
 * joins a line in a fixed order: name, suffixes, leading details, operands, trailing details. Each
 * operand is a register name and a component selection, wrapped in its modifier. Numbers that a
 * name table does not cover mostly print as empty text, so odd records still give a line.
 */
#include "brisk/front/shader_listing.h"

#include "brisk/front/declaration_scan.h"
#include "encoder/nametables/shader_token_names.h"

#include <array>
#include <cstring>
#include <exception>
#include <fstream>
#include <span>
#include <sstream>
#include <string_view>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;
using DUDI::OperandType;
using DUDI::SDecodedIndex;
using DUDI::SDecodedOperand;
using DUDI::SelectionMode;
using namespace WGFShaderCompilerEncoder;

// Indexed by stage number, as is kStageNames, so the two must keep the same order: stage 1 gives
// .vsa here and vs_4_0 there.
constexpr std::array<std::string_view, 8> kStageExtensions = {".psa", ".vsa", ".gsa", ".hsa",
                                                              ".dsa", ".csa", ".ssa", ".xsa"};
constexpr std::array<std::string_view, 8> kStageNames = {"ps_4_0", "vs_4_0", "gs_4_0", "hs_5_0",
                                                         "ds_5_0", "cs_5_0", "ss_4_0", "xs_5_0"};
// Indexed by the mode's Kind, and kLevelNames by its Level, where level 0 has an empty name.
constexpr std::array<std::string_view, 3> kKindNames = {"Scalar", "AOS", "SOA"};
constexpr std::array<std::string_view, 4> kLevelNames = {"", "SSE2", "SSE4", "AVX"};
constexpr char kComponentLetters[] = "xyzw";
// A write mask sits in bits 4 to 7: x is 0x10, y 0x20, z 0x40 and w 0x80.
constexpr uint32_t kFullMask = 0xF0;

template <typename Names>
std::string_view NameAt(const Names& names, uint64_t index)
{
    // An index past the table gives an empty view instead of an out-of-range read, so callers can
    // pass record values unchecked. The view points into the table and owns nothing.
    return index < names.size() ? names[index] : std::string_view();
}

std::string_view WidthName(uint32_t width)
{
    // A width other than 1, 4 or 8 prints as nothing.
    switch (width) {
    case 1:
        return "1";
    case 4:
        return "4";
    case 8:
        return "8";
    default:
        return "";
    }
}

std::string Hex(uint32_t value)
{
    std::ostringstream text;
    // Digits are lower case and not padded: 255 gives 0xff.
    text << "0x" << std::hex << value;
    return text.str();
}

// Six significant digits, the stream's default.
template <typename Real>
std::string Decimal(Real value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

double ImmediateDouble(const SDecodedOperand& operand, uint32_t index)
{
    double value;
    // A double fills two neighbouring words, so index 1 starts at Immediates[2]. Copying the bytes
    // avoids reading the words through a double pointer, which the aliasing rules forbid.
    std::memcpy(&value, &operand.Immediates[index * 2], sizeof(value));
    return value;
}

std::string ComponentLetter(uint32_t component)
{
    // A component above 3 gives an empty string, which keeps the lookup inside the four letters.
    return component < 4 ? std::string(1, kComponentLetters[component]) : std::string();
}

bool IsOneOf(uint32_t opcode, std::initializer_list<Opcode> opcodes)
{
    for (Opcode op : opcodes) {
        if (ToNumber(op) == opcode) {
            return true;
        }
    }
    return false;
}

std::string RelativeRegister(const SDecodedIndex& index)
{
    const std::string number = std::to_string(index.Register);
    const std::string second = std::to_string(index.SecondIndex);
    std::string text;
    // Names the register that supplies a relative index; SecondIndex is used only by the
    // two-dimensional kinds. A Temp source with register 3 and component 0 gives r3.x. A source
    // not listed leaves just the dot and the letter.
    switch (static_cast<OperandType>(index.Source)) {
    case OperandType::Temp:
        text = "r" + number;
        break;
    case OperandType::Input:
        text = "v[" + number + "]";
        break;
    case OperandType::IndexableTemp:
        text = "x" + number + "[" + second + "]";
        break;
    case OperandType::ConstantBuffer:
        text = "c" + number + "[" + second + "]";
        break;
    case OperandType::ImmediateConstantBuffer:
        text = "icb[" + number + "]";
        break;
    case OperandType::OutputControlPointId:
        text = "vOutputControlPointID";
        break;
    default:
        break;
    }
    return text + "." + ComponentLetter(index.Component);
}

std::string FormatIndex(const SDecodedOperand& operand, uint32_t dimension)
{
    const SDecodedIndex& index = operand.Indices[dimension];
    switch (static_cast<DUDI::IndexRepresentation>(operand.Representations[dimension])) {
    case DUDI::IndexRepresentation::Immediate32:
        return std::to_string(index.Immediate);
    case DUDI::IndexRepresentation::Relative:
        return RelativeRegister(index);
    case DUDI::IndexRepresentation::Immediate32PlusRelative:
        // A negative offset brings its own minus sign, so only the others get a plus: offset 5
        // gives "r3.x + 5" and offset -2 gives "r3.x-2".
        return RelativeRegister(index) +
               (index.Immediate >= 0 ? " + " + std::to_string(index.Immediate) : std::to_string(index.Immediate));
    default:
        return "";
    }
}

// Samplers, resources and constant buffers print their register in brackets when the operand says it is a range.
std::string RangeIndex(const SDecodedOperand& operand)
{
    const std::string index = FormatIndex(operand, 0);
    // Resource 3 prints as t3, or as t[3] when marked as a range.
    return operand.Indices[0].Reserved != 0 ? "[" + index + "]" : index;
}

std::string FormatImmediate32(const SDecodedOperand& operand)
{
    // The raw bits are printed, because the operand does not say here whether they are float or
    // integer: a float 1.0 shows as 0x3f800000. Any component count other than One prints all four
    // words.
    if (operand.ComponentCount == static_cast<uint32_t>(DUDI::ComponentCount::One)) {
        return Hex(operand.Immediates[0]);
    }
    std::string text = "vec4(";
    for (uint32_t component = 0; component < 4; ++component) {
        text += (component ? "," : "") + Hex(operand.Immediates[component]);
    }
    return text + ")";
}

std::string FormatImmediate64(const SDecodedOperand& operand)
{
    // One double prints as, for example, 1.5l; any other component count prints two, which use up
    // all four immediate words.
    if (operand.ComponentCount == static_cast<uint32_t>(DUDI::ComponentCount::One)) {
        return Decimal(ImmediateDouble(operand, 0)) + "l";
    }
    return "vec2(" + Decimal(ImmediateDouble(operand, 0)) + "l," + Decimal(ImmediateDouble(operand, 1)) + "l)";
}

// Registers named without an index.
std::string_view FixedRegisterName(OperandType type)
{
    // Types missing here give an empty name, and because FormatRegister ends in this lookup, an
    // unknown operand type prints no register at all.
    switch (type) {
    case OperandType::InputPrimitiveId:
        return "vPrim";
    case OperandType::OutputDepth:
        return "oDepth";
    case OperandType::Null:
        return "NULL";
    case OperandType::Rasterizer:
        return "rasterizer";
    case OperandType::OutputCoverageMask:
        return "oMask";
    case OperandType::OutputControlPointId:
        return "vOutputControlPointID";
    case OperandType::InputForkInstanceId:
        return "vForkInstanceID";
    case OperandType::InputJoinInstanceId:
        return "vJoinInstanceID";
    case OperandType::InputDomainPoint:
        return "vDomain";
    case OperandType::InputThreadId:
        return "vThreadID";
    case OperandType::InputThreadGroupId:
        return "vThreadGroupID";
    case OperandType::InputThreadIdInGroup:
        return "vThreadIDInGroup";
    case OperandType::InputCoverageMask:
        return "vCoverage";
    case OperandType::InputThreadIdInGroupFlattened:
        return "vThreadIDInGroupFlattened";
    case OperandType::InputGsInstanceId:
        return "vGSInstanceID";
    default:
        return "";
    }
}

std::string FormatRegister(const SDecodedOperand& operand)
{
    auto index = [&operand](uint32_t dimension) { return FormatIndex(operand, dimension); };
    // Inputs and outputs may have one or two dimensions, so the second bracket depends on
    // IndexDimension: v[1] or v[1][2]. The kinds below that always print several brackets do not
    // test it.
    auto secondIfTwo = [&](void) { return operand.IndexDimension == 2 ? "[" + index(1) + "]" : std::string(); };
    switch (static_cast<OperandType>(operand.Type)) {
    case OperandType::Temp:
        return "r" + index(0);
    case OperandType::Input:
        return "v[" + index(0) + "]" + secondIfTwo();
    case OperandType::Output:
        return "o[" + index(0) + "]" + secondIfTwo();
    case OperandType::IndexableTemp:
        return "x" + index(0) + "[" + index(1) + "]";
    case OperandType::Immediate32:
        return FormatImmediate32(operand);
    case OperandType::Immediate64:
        return FormatImmediate64(operand);
    case OperandType::Sampler:
        return "s" + RangeIndex(operand);
    case OperandType::Resource:
        return "t" + RangeIndex(operand);
    case OperandType::ConstantBuffer:
        // The register goes through RangeIndex but the element does not, so register 0, element 4
        // gives c0[4], or c[0][4] for a range.
        return "c" + RangeIndex(operand) + "[" + index(1) + "]";
    case OperandType::ImmediateConstantBuffer:
        return "icb[" + index(0) + "]";
    case OperandType::Label:
        return "l" + index(0);
    case OperandType::Stream:
        return "m" + index(0);
    case OperandType::FunctionBody:
        return "fb" + index(0);
    case OperandType::FunctionTable:
        return "ft" + index(0);
    case OperandType::Interface:
        return "fp" + index(0) + "[" + index(1) + "][" + index(2) + "]";
    case OperandType::InputControlPoint:
        return "vcp[" + index(0) + "][" + index(1) + "]";
    case OperandType::OutputControlPoint:
        return "vocp[" + index(0) + "][" + index(1) + "]";
    case OperandType::InputPatchConstant:
        return "vpc[" + index(0) + "]";
    case OperandType::ThisPointer:
        return "this[" + index(0) + "]";
    case OperandType::UnorderedAccessView:
        return "u" + index(0);
    case OperandType::ThreadGroupSharedMemory:
        return "g" + index(0);
    default:
        // The remaining types have a name without an index, or none.
        return std::string(FixedRegisterName(static_cast<OperandType>(operand.Type)));
    }
}

bool IsIdentitySwizzle(const SDecodedOperand& operand)
{
    return operand.Selectors[0] == 0 && operand.Selectors[1] == 1 && operand.Selectors[2] == 2 &&
           operand.Selectors[3] == 3;
}

std::string FormatSelection(const SDecodedOperand& operand, bool declaration)
{
    // Immediates already print all their values, and an operand without components has nothing to
    // select.
    if (operand.ComponentCount == static_cast<uint32_t>(DUDI::ComponentCount::None) ||
        operand.Type == ToNumber(OperandType::Immediate32) || operand.Type == ToNumber(OperandType::Immediate64)) {
        return "";
    }
    switch (static_cast<SelectionMode>(operand.SelectionMode)) {
    case SelectionMode::Mask: {
        const uint32_t mask = operand.GetMask() & kFullMask;
        // A full mask is left out on ordinary instructions but written out on declarations: 0xF0
        // gives nothing on the former and .xyzw on the latter. An empty mask prints nothing on
        // either.
        if (mask == 0 || (mask == kFullMask && !declaration)) {
            return "";
        }
        std::string text = ".";
        for (uint32_t component = 0; component < 4; ++component) {
            // Walks the bits from x to w, so mask 0x50 gives .xz.
            if ((mask & (0x10u << component)) != 0) {
                text += kComponentLetters[component];
            }
        }
        return text;
    }
    case SelectionMode::Swizzle: {
        // The identity order .xyzw is left out except on declarations. Other swizzles print all
        // four selectors, repeats included, as in .xxyy.
        if (IsIdentitySwizzle(operand) && !declaration) {
            return "";
        }
        std::string text = ".";
        for (uint8_t selector : operand.Selectors) {
            text += ComponentLetter(selector);
        }
        return text;
    }
    case SelectionMode::SelectOne:
        return "." + ComponentLetter(operand.SelectedComponent);
    }
    // Reached when the stored mode is none of the three enumerators, which the cast above does not
    // rule out.
    return "";
}

constexpr uint32_t kModifierFlag = 1; // the extended operand type that carries a modifier

std::string FormatOperand(const SDecodedOperand& operand, bool declaration)
{
    // Modifier counts only when the extended type says that the operand carries one; otherwise it
    // is treated as 0.
    const uint32_t modifier = operand.ExtendedType == kModifierFlag ? operand.Modifier : 0;
    // Indexed by the modifier: 1 negates, 2 takes the absolute value, 3 does both. Modifier 3 on
    // r1.x gives -abs(r1.x); a value above 3 opens nothing, and the test below then closes
    // nothing.
    constexpr std::array<std::string_view, 4> kOpen = {"", "-", "abs(", "-abs("};
    std::string text(NameAt(kOpen, modifier));
    text += FormatRegister(operand);
    text += FormatSelection(operand, declaration);
    if (modifier == 2 || modifier == 3) {
        text += ")";
    }
    return text;
}

std::string FormatSuffixes(const DecodedInstruction& record, std::string_view name)
{
    const uint32_t opcode = record.Opcode;
    std::string text;
    // Declarations never get the saturate suffix; they are recognised by the start of their
    // printed name, not by opcode.
    if (record.Saturate != 0 && !name.starts_with("dcl")) {
        text += "_sat";
    }
    if (IsOneOf(opcode, {BreakC, CallC, ContinueC, Discard, If, RetC})) {
        // For these opcodes the first value tells which way the condition is tested: non-zero
        // passes on a non-zero operand, zero on a zero one.
        text += record.Values[0] != 0 ? "_nz" : "_z";
    }
    if (opcode == ToNumber(ResInfo)) {
        // Value 0, like any value other than 1 and 2, adds no suffix.
        text += record.Values[0] == 1 ? "_rcpFloat" : record.Values[0] == 2 ? "_uint" : "";
    }
    if (opcode == ToNumber(SampleInfo) && record.Values[0] == 1) {
        text += "_uint";
    }
    if (opcode == ToNumber(Sync)) {
        uint8_t flags[4];
        // The first value holds four one-byte flags. They print in the order 2, 3, 1, 0, so a
        // record with bytes 0 and 1 set gets _g_t.
        std::memcpy(flags, &record.Values[0], sizeof(flags));
        text += flags[2] ? "_uglobal" : "";
        text += flags[3] ? "_ugroup" : "";
        text += flags[1] ? "_g" : "";
        text += flags[0] ? "_t" : "";
    }
    const int8_t* offsets = record.TexelOffsets;
    // One non-zero offset is enough to print all three: 1, 0, 0 gives _aoffimmi(1, 0, 0).
    // std::to_string widens the int8_t values, so they appear as numbers and not as characters.
    if (offsets[0] != 0 || offsets[1] != 0 || offsets[2] != 0) {
        text += "_aoffimmi(" + std::to_string(offsets[0]) + ", " + std::to_string(offsets[1]) + ", " +
                std::to_string(offsets[2]) + ")";
    }
    return text;
}

std::string FormatDetailsBeforeOperands(const DecodedInstruction& record)
{
    // These two declarations keep their register data in Values: 2 and 8 on an indexable temp give
    // " x2[8]".
    if (record.Opcode == ToNumber(DclTemps)) {
        return " " + std::to_string(record.Values[0]);
    }
    if (record.Opcode == ToNumber(DclIndexableTemp)) {
        return " x" + std::to_string(record.Values[0]) + "[" + std::to_string(record.Values[1]) + "]";
    }
    return "";
}

std::string FormatGlobalFlags(uint32_t flags)
{
    std::string text;
    // GlobalFlagNames must run parallel to GlobalFlagMasks, as one index serves both. Bits without
    // a mask are not shown, and no matching flag leaves a single space.
    for (size_t index = 0; index < GlobalFlagMasks.size(); ++index) {
        if ((flags & GlobalFlagMasks[index]) != 0) {
            text += (text.empty() ? "" : " | ") + std::string(GlobalFlagNames[index]);
        }
    }
    return " " + text;
}

std::string FormatIndexRange(const DecodedInstruction& record)
{
    const SDecodedOperand& operand = record.Operands[0];
    // Widened to a signed 64-bit number so that first + count - 1 cannot wrap, even for a count of
    // 0.
    const int64_t count = record.Values[0];
    const int64_t first = operand.Indices[0].Immediate;
    if (operand.Type == ToNumber(OperandType::Output)) {
        // The operand already shows the first register, so only the last is added: first 2 and
        // count 3 give o[4].
        return ", o[" + std::to_string(first + count - 1) + "]";
    }
    if (operand.Type != ToNumber(OperandType::Input)) {
        return "";
    }
    if (operand.IndexDimension == 2) {
        // With two dimensions the range runs along the second index and the first is repeated:
        // v[0][2] with count 3 ends at v[0][4].
        return ", v[" + std::to_string(first) + "][" + std::to_string(operand.Indices[1].Immediate + count - 1) + "]";
    }
    return ", v[" + std::to_string(first + count - 1) + "]";
}

std::string FormatPayloadList(const DecodedInstruction& record, std::string_view prefix)
{
    const auto* words = static_cast<const uint32_t*>(record.GetPayload());
    // The payload is read as 32-bit words and an incomplete last word is ignored. Without a
    // payload the list prints as " = {}". Words 2 and 5 with prefix fb give " = {fb2, fb5}".
    const uint32_t entries = words ? record.GetPayloadSize() / 4 : 0;
    std::string text = " = {";
    for (uint32_t index = 0; index < entries; ++index) {
        text += (index ? ", " : "") + std::string(prefix) + std::to_string(words[index]);
    }
    return text + "}";
}

std::string FormatDetailsAfterOperands(const DecodedInstruction& record)
{
    // What the first two values mean depends on the opcode, hence the neutral names. Results that
    // begin with a comma continue the operand list printed before them; the others begin with a
    // space.
    const uint32_t w1 = record.Values[0];
    const uint32_t w2 = record.Values[1];
    auto number = [](uint32_t value) { return std::to_string(value); };
    switch (static_cast<Opcode>(record.Opcode)) {
    case DclInputSgv:
    case DclInputSiv:
    case DclOutputSgv:
    case DclOutputSiv:
        return ", " + std::string(NameAt(SystemValueNames, w1));
    case DclInputPsSgv:
    case DclInputPsSiv:
        // Here the interpolation mode is the second value, after the system value; plain
        // DclInputPs below has it as the first.
        return ", " + std::string(NameAt(SystemValueNames, w1)) + ", " +
               std::string(NameAt(InterpolationModeNames, w2));
    case DclInputPs:
        return ", " + std::string(NameAt(InterpolationModeNames, w1));
    case DclConstantBuffer:
        return ", " + std::string(NameAt(ConstantBufferAccessNames, w1));
    case DclSampler:
        return ", " + std::string(NameAt(SamplerModeNames, w1));
    case DclResource:
    case DclUavTyped:
        return ", " + std::string(NameAt(ResourceDimensionNames, w1)) + ", " +
               std::string(NameAt(ResourceReturnTypeNames, w2));
    case DclUavStructured:
    case DclResourceStructured:
    case DclTgsmRaw:
        // Stride and element count are read through their named slots, not through w1 and w2, so
        // these cases follow the record layout if the slots move.
        return ", " + number(record.Values[DUDI::RecordValue::Stride]);
    case DclTgsmStructured:
        return ", " + number(record.Values[DUDI::RecordValue::Stride]) + ", " +
               number(record.Values[DUDI::RecordValue::ElementCount]);
    case DclThreadGroup:
        return " " + number(w1) + ", " + number(w2) + ", " + number(record.Values[2]);
    case DclInputPrimitive:
        return " " + std::string(NameAt(InputPrimitiveNames, w1));
    case DclOutputTopology:
        return " " + std::string(NameAt(PrimitiveTopologyNames, w1));
    case DclMaxOutputVertexCount:
    case DclInputControlPointCount:
    case DclOutputControlPointCount:
    case DclHsForkPhaseInstanceCount:
    case DclHsJoinPhaseInstanceCount:
    case DclGsInstanceCount:
        return " " + number(w1);
    case DclTessellatorDomain:
        return " " + std::string(NameAt(TessellatorDomainNames, w1));
    case DclTessellatorPartitioning:
        return " " + std::string(NameAt(TessellatorPartitioningNames, w1));
    case DclTessellatorOutputPrimitive:
        return " " + std::string(NameAt(TessellatorOutputPrimitiveNames, w1));
    case DclHsMaxTessFactor: {
        float factor;
        // The value holds the bits of a float. Printed as an integer, a factor of 64 would come
        // out as 1115684864.
        std::memcpy(&factor, &record.Values[0], sizeof(factor));
        return " " + Decimal(factor);
    }
    case DclGlobalFlags:
        return FormatGlobalFlags(w1);
    case DclIndexRange:
        return FormatIndexRange(record);
    case DclFunctionTable:
        return FormatPayloadList(record, "fb");
    case DclInterface:
        return FormatPayloadList(record, "ft");
    default:
        return "";
    }
}

std::string FormatImmediateConstantBuffer(const DecodedInstruction& record)
{
    const auto* words = static_cast<const uint32_t*>(record.GetPayload());
    // Each entry is a row of four 32-bit words, 16 bytes, so a 32-byte payload prints two rows. A
    // missing payload leaves the braces empty.
    const uint32_t entries = words ? record.GetPayloadSize() / 16 : 0;
    std::string text = "dcl_immediateConstantBuffer {";
    for (uint32_t entry = 0; entry < entries; ++entry) {
        text += entry ? " , {" : "{";
        for (uint32_t component = 0; component < 4; ++component) {
            text += (component ? " , " : "") + Hex(words[entry * 4 + component]);
        }
        text += "}";
    }
    return text + "}";
}

std::string FormatHeader(uint32_t stage, const CodeGenMode& mode)
{
    // The mode goes into a // line ahead of the listing. Kind 2, level 2 and width 4 read as SOA,
    // SSE4 and 4.
    std::string text = "//(Compiler mode: " + std::string(NameAt(kKindNames, mode.Kind)) +
                       ", CPU Arch: " + std::string(NameAt(kLevelNames, mode.Level)) +
                       ", Transposed Size: " + std::string(WidthName(mode.Width)) + ")\n\n";
    // An unknown stage leaves the whole line out, not an empty line.
    if (stage < kStageNames.size()) {
        text += std::string(kStageNames[stage]) + "\n";
    }
    return text;
}

// The listing indents the bodies of blocks and functions by one tab a level.
class CIndentation {
public:
    // The level of the record's own line.
    uint32_t Before(uint32_t opcode)
    {
        // These opcodes close a block or start its next part, so they print one level further out
        // than the body before them. Case and Default raise the level again in After, which lines
        // them up with their switch.
        if (IsOneOf(opcode, {Case, Default, Else, EndIf, EndLoop, EndSwitch})) {
            // The first ret after a function opens ends its body and steps out one level. Later
            // rets keep the current level until a label or a hull phase opens another function.
            Drop();
        } else if (opcode == ToNumber(Ret) && !m_FunctionClosed) {
            Drop();
            m_FunctionClosed = true;
        }
        // Closers without an opener can take the level below zero. A negative number cast to
        // uint32_t would ask for billions of tabs, so it is held at 0; m_Level itself stays
        // negative, so later openers must first make up the difference.
        return m_Level > 0 ? static_cast<uint32_t>(m_Level) : 0;
    }
    void After(uint32_t opcode)
    {
        // Runs after the line is printed, so an opener stays at the outer level and only what
        // follows moves in: a loop at level 1 has its body at 2, and its endloop returns to 1.
        if (IsOneOf(opcode, {Case, Default, Else, If, Label, Loop, Switch, HsForkPhase, HsJoinPhase})) {
            ++m_Level;
        }
        if (IsOneOf(opcode, {Label, HsForkPhase, HsJoinPhase})) {
            m_FunctionClosed = false;
        }
    }

private:
    void Drop() { --m_Level; }

    // Starts at 1 because the main program has no label to open its body; its ret then prints at
    // level 0.
    int32_t m_Level = 1;
    bool m_FunctionClosed = false;
};

} // namespace

std::string ShaderDumpPath(const std::string& folder, const std::string& dumpName, uint32_t serial, uint32_t stage)
{
    // Folder out, name s, serial 7 and stage 1 give out/s7.vsa. A stage past the table gives a
    // path without an extension.
    return folder + "/" + dumpName + std::to_string(serial) + std::string(NameAt(kStageExtensions, stage));
}

std::string FormatInstruction(const DecodedInstruction& record)
{
    const uint32_t opcode = record.Opcode;
    // This block has its data in the payload and not in operands, so it skips the usual line
    // layout.
    if (opcode == ToNumber(CustomData) && record.Values[0] == kCustomDataImmediateConstantBuffer) {
        return FormatImmediateConstantBuffer(record);
    }
    // An opcode past the table still shows its suffixes and operands, behind a name that says what it is.
    const std::string illegal = opcode > kOpcodeCount ? "Illegal Op Code: " + std::to_string(opcode) : std::string();
    // The view may point into `illegal`, which is therefore a named local that lives as long as
    // `name` does.
    const std::string_view name = opcode > kOpcodeCount ? std::string_view(illegal) : GetOpcodeName(opcode);
    std::string text(name);
    text += FormatSuffixes(record, name);
    text += FormatDetailsBeforeOperands(record);
    // Relies on the input and output declarations being numbered without a gap from DclInput to
    // DclOutputSiv. For these, full masks and identity swizzles are written out.
    const bool declaration = opcode >= ToNumber(DclInput) && opcode <= ToNumber(DclOutputSiv);
    // OperandCount comes from the record and could exceed the fixed operand array; the limit keeps
    // the loop inside it.
    const uint32_t operands = std::min(record.OperandCount, DUDI::kMaxDecodedOperands);
    for (uint32_t index = 0; index < operands; ++index) {
        text += " " + FormatOperand(record.Operands[index], declaration) + (index + 1 < operands ? "," : "");
    }
    text += FormatDetailsAfterOperands(record);
    return text;
}

std::string FormatShaderText(uint32_t stage, const CodeGenMode& mode, const DecodedInstruction* records, uint32_t count)
{
    std::string text = FormatHeader(stage, mode);
    CIndentation indentation;
    for (uint32_t index = 0; index < count; ++index) {
        // Before has to be called ahead of the line and After behind it, once per record and in
        // order, since the level carries over from one record to the next.
        const uint32_t opcode = records[index].Opcode;
        text += std::string(indentation.Before(opcode), '\t') + FormatInstruction(records[index]) + "\n";
        indentation.After(opcode);
    }
    return text;
}

std::string DumpShader(const std::string& folder, const std::string& dumpName, uint32_t serial, uint32_t stage,
                       const CodeGenMode& mode, const DecodedInstruction* records, uint32_t count)
{
    const std::string path = ShaderDumpPath(folder, dumpName, serial, stage);
    // Binary mode keeps each line end as a single \n on Windows too, and trunc replaces an earlier
    // listing with the same path.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // Opening fails when the folder does not exist, as nothing here creates it. The exception
    // reaches CShaderCompiler::Compile as a plain std::exception, not a BriskException.
    if (!file) {
        throw std::exception();
    }
    file << FormatShaderText(stage, mode, records, count);
    // A second test, because a stream that opened can still fail while the text is written.
    if (!file) {
        throw std::exception();
    }
    return path;
}

} // namespace WGFShaderCompiler
