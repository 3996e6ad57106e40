#pragma once

#include "mirex/encoder_request.h"
#include "mirex/operand_width.h"
#include "mirex/pattern_table.h"
#include "mirex/patterns/sse_legacy_form.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// The VEX-encoded forms without immediate: the destination in ModRM.reg, an optional first source in VEX.vvvv and
// the last source in ModRM.rm or memory, at 128 bits (VEX.L 0) and, for packed classes, 256 bits (VEX.L 1). The
// classes of one shape differ only in the implied prefix, the opcode map, the opcode byte, the memory width and
// VEX.W, so each topic lists them as rows that this code reads. The emit step writes no escape byte: the map
// reaches the output through the VEX prefix.
enum class EVexImpliedPrefix : uint8_t {
    None = 0,
    OperandSize = 1, // 0x66
    RepeatNot = 2,   // 0xF2
    Repeat = 3,      // 0xF3
};

enum class EVexMap : uint8_t {
    Escape0F = 1,
    Escape0F38 = 2,
    Escape0F3A = 3,
};

enum class EVexW : uint8_t {
    Unbound, // left as the request holds it; the instruction ignores VEX.W
    Zero,
    One,
};

// One pattern of a row: the operand count, whether the last source is memory, and the vector length.
enum class EVexPattern : uint8_t {
    None,
    ThreeRegisters128,
    ThreeRegisters256,
    ThreeMemory128,
    ThreeMemory256,
    TwoRegisters128,
    TwoRegisters256,
    TwoMemory128,
    TwoMemory256,
    // "dst, src, imm8" with dst in vvvv, src in ModRM.rm and the row's digit in ModRM.reg.
    ShiftImmediate128,
};

struct SVexForm {
    MIREX_ICLASS_ENUM_T iclass;
    EVexImpliedPrefix prefix;
    EVexMap map;
    uint8_t opcode;
    MIREX_WIDTH_CODE memoryWidth128;     // the memory width of the 128-bit memory pattern; 256-bit ones read 32 bytes
    std::array<EVexPattern, 4> patterns; // in try order; the form number is the position plus one
    EVexW w = EVexW::Unbound;
    uint8_t immediateOpcode = 0; // the shift-by-immediate pattern's opcode
    uint8_t digit = 0;           // and its ModRM.reg
};

// "dst, src1, src2/mem" at both lengths.
[[nodiscard]] constexpr SVexForm VexPackedThree(MIREX_ICLASS_ENUM_T iclass, EVexImpliedPrefix prefix, uint8_t opcode,
                                                EVexMap map = EVexMap::Escape0F)
{
    return {iclass,
            prefix,
            map,
            opcode,
            MIREX_WIDTH_CODE::Oword,
            {EVexPattern::ThreeRegisters128, EVexPattern::ThreeRegisters256, EVexPattern::ThreeMemory128,
             EVexPattern::ThreeMemory256}};
}

// "dst, src1, src2/mem" at 128 bits with a scalar memory source.
[[nodiscard]] constexpr SVexForm VexScalarThree(MIREX_ICLASS_ENUM_T iclass, EVexImpliedPrefix prefix, uint8_t opcode,
                                                MIREX_WIDTH_CODE width)
{
    return {iclass, prefix, EVexMap::Escape0F,
            opcode, width,  {EVexPattern::ThreeRegisters128, EVexPattern::ThreeMemory128}};
}

// "dst, src/mem" at both lengths, vvvv unused.
[[nodiscard]] constexpr SVexForm VexPackedTwo(MIREX_ICLASS_ENUM_T iclass, EVexImpliedPrefix prefix, uint8_t opcode,
                                              MIREX_WIDTH_CODE width128 = MIREX_WIDTH_CODE::Oword,
                                              EVexMap map = EVexMap::Escape0F, EVexW w = EVexW::Unbound)
{
    return {iclass,
            prefix,
            map,
            opcode,
            width128,
            {EVexPattern::TwoRegisters128, EVexPattern::TwoRegisters256, EVexPattern::TwoMemory128,
             EVexPattern::TwoMemory256},
            w};
}

// "dst, src/mem" at 128 bits with a scalar memory source, vvvv unused.
[[nodiscard]] constexpr SVexForm VexScalarTwo(MIREX_ICLASS_ENUM_T iclass, EVexImpliedPrefix prefix, uint8_t opcode,
                                              MIREX_WIDTH_CODE width)
{
    return {iclass, prefix, EVexMap::Escape0F,
            opcode, width,  {EVexPattern::TwoRegisters128, EVexPattern::TwoMemory128}};
}

// A 128-bit element shift: by the count in a register or memory, then by an immediate under its own opcode and digit.
// A row without count opcode has the immediate form alone.
[[nodiscard]] constexpr SVexForm VexShift(MIREX_ICLASS_ENUM_T iclass, uint8_t countOpcode, uint8_t immediateOpcode,
                                          uint8_t digit)
{
    constexpr uint8_t kNoCountForm = 0;
    SVexForm form = {iclass,
                     EVexImpliedPrefix::OperandSize,
                     EVexMap::Escape0F,
                     countOpcode,
                     MIREX_WIDTH_CODE::Oword,
                     {EVexPattern::ThreeRegisters128, EVexPattern::ThreeMemory128, EVexPattern::ShiftImmediate128}};
    if (countOpcode == kNoCountForm) {
        form.patterns = {EVexPattern::ShiftImmediate128};
    }
    form.immediateOpcode = immediateOpcode;
    form.digit = digit;
    return form;
}

// Where each operand of a pattern goes, for classes whose forms follow no common shape.
enum class EVexLayout : uint8_t {
    RegRm,      // REG0 in ModRM.reg, REG1 in ModRM.rm
    RegMem,     // REG0 in ModRM.reg, MEM0 in ModRM.rm
    MemReg,     // MEM0 in ModRM.rm, REG0 in ModRM.reg
    RegVvvvRm,  // REG0 in ModRM.reg, REG1 in vvvv, REG2 in ModRM.rm
    RegVvvvMem, // REG0 in ModRM.reg, REG1 in vvvv, MEM0 in ModRM.rm
    MemVvvvReg, // MEM0 in ModRM.rm, REG0 in vvvv, REG1 in ModRM.reg
    VvvvRmImm,  // REG0 in vvvv, REG1 in ModRM.rm, IMM0 as a byte; the digit in ModRM.reg
    Mem,        // MEM0 in ModRM.rm alone; the digit in ModRM.reg
    None,       // no operands and no ModRM
    RmReg,      // REG0 in ModRM.rm, REG1 in ModRM.reg
    MemRegOne,  // MEM0 in ModRM.rm, REG1 in ModRM.reg
    // REG0 in ModRM.reg, REG1 in vvvv, REG2 in ModRM.rm and REG3 in the high half of the register-selector byte.
    RegVvvvRmIs4,
    // REG0 in ModRM.reg, REG1 in vvvv, MEM0 in ModRM.rm and REG2 in the high half of the register-selector byte.
    RegVvvvMemIs4,
};

// The register file of an operand in ModRM.reg or ModRM.rm. Vector registers of the pattern's length are the usual
// case; the conversions and lane moves name an XMM or YMM register whatever the length, and the transfers a general
// register.
enum class EVexRegister : uint8_t {
    OfLength,
    Xmm,
    Ymm,
    Gpr32,
    Gpr64,
};

struct SVexPattern {
    EVexLayout layout;
    bool wide; // YMM registers and VEX.L 1
    uint8_t opcode;
    MIREX_WIDTH_CODE memoryWidth = MIREX_WIDTH_CODE::Any;
    uint8_t digit = 0;
    EVexRegister regKind = EVexRegister::OfLength; // the operand in ModRM.reg
    ELegacyMode mode = ELegacyMode::Any;
    ELegacyImmediate immediate = ELegacyImmediate::None; // after the operands of the layout
    EVexRegister rmKind = EVexRegister::OfLength;        // the register operand in ModRM.rm
    // What the pattern binds in place of its class's choice: a VEX.W of its own, and for classes whose forms lie in
    // two maps or under two implied prefixes, its own map and prefix.
    EVexW w = EVexW::Unbound;
    std::optional<EVexMap> map = std::nullopt;
    std::optional<EVexImpliedPrefix> prefix = std::nullopt;
};

// The same pattern with an 8-bit immediate after its operands.
[[nodiscard]] constexpr SVexPattern VexImm8(SVexPattern pattern)
{
    pattern.immediate = ELegacyImmediate::Imm8;
    return pattern;
}

// The same pattern with the given register files in ModRM.reg and ModRM.rm.
[[nodiscard]] constexpr SVexPattern VexRegisters(SVexPattern pattern, EVexRegister reg, EVexRegister rm)
{
    pattern.regKind = reg;
    pattern.rmKind = rm;
    return pattern;
}

// The same pattern with a VEX.W of its own.
[[nodiscard]] constexpr SVexPattern VexWithW(SVexPattern pattern, EVexW w)
{
    pattern.w = w;
    return pattern;
}

struct SVexPatternClass {
    MIREX_ICLASS_ENUM_T iclass;
    EVexImpliedPrefix prefix;
    EVexMap map;
    EVexW w;
    std::span<const SVexPattern> patterns;
    bool clearsLegacyPrefixes = false; // binds REFINING 0 and OSZ 0 as well
};

[[nodiscard]] bool mirex_bind_vex_patterns(mirex_encoder_request_t& request, const SVexPatternClass& entry);
[[nodiscard]] bool mirex_emit_vex_patterns(mirex_encoder_request_t& request, const SVexPatternClass& entry);

template <const auto& kClasses>
bool mirex_bind_vex_patterns_from(mirex_encoder_request_t& request)
{
    const auto* found = mirex_row_of_class<kClasses>(mirex_encoder_request_get_iclass(request));
    return found != nullptr && mirex_bind_vex_patterns(request, *found);
}

template <const auto& kClasses>
bool mirex_emit_vex_patterns_from(mirex_encoder_request_t& request)
{
    const auto* found = mirex_row_of_class<kClasses>(mirex_encoder_request_get_iclass(request));
    return found != nullptr && mirex_emit_vex_patterns(request, *found);
}

template <const auto& kClasses>
void mirex_register_vex_pattern_classes()
{
    for (const SVexPatternClass& entry : kClasses) {
        mirex_register_patterns(entry.iclass, mirex_bind_vex_patterns_from<kClasses>,
                                mirex_emit_vex_patterns_from<kClasses>);
    }
}

// The full pattern that one entry of a compact row stands for.
[[nodiscard]] constexpr SVexPattern mirex_expand_vex_pattern(const SVexForm& form, EVexPattern pattern)
{
    using L = EVexLayout;
    switch (pattern) {
    case EVexPattern::ThreeRegisters128:
        return {L::RegVvvvRm, false, form.opcode};
    case EVexPattern::ThreeRegisters256:
        return {L::RegVvvvRm, true, form.opcode};
    case EVexPattern::ThreeMemory128:
        return {L::RegVvvvMem, false, form.opcode, form.memoryWidth128};
    case EVexPattern::ThreeMemory256:
        return {L::RegVvvvMem, true, form.opcode, MIREX_WIDTH_CODE::Yword};
    case EVexPattern::TwoRegisters128:
        return {L::RegRm, false, form.opcode};
    case EVexPattern::TwoRegisters256:
        return {L::RegRm, true, form.opcode};
    case EVexPattern::TwoMemory128:
        return {L::RegMem, false, form.opcode, form.memoryWidth128};
    case EVexPattern::TwoMemory256:
        return {L::RegMem, true, form.opcode, MIREX_WIDTH_CODE::Yword};
    case EVexPattern::ShiftImmediate128:
        return {L::VvvvRmImm, false, form.immediateOpcode, MIREX_WIDTH_CODE::Any, form.digit};
    case EVexPattern::None:
        break;
    }
    return {L::None, false, 0};
}

// A table of compact rows as classes of whole patterns, made when compiling, so that one interpreter reads both
// kinds of table.
template <const auto& kForms>
inline constexpr auto kMirexVexFormClasses = [] {
    constexpr const auto& kExpanded = kMirexExpandedRows<kForms, mirex_expand_vex_pattern>;
    std::array<SVexPatternClass, std::size(kForms)> classes{};
    for (size_t row = 0; row < std::size(kForms); ++row) {
        const SVexForm& form = kForms[row];
        classes[row] = {form.iclass, form.prefix, form.map, form.w,
                        std::span<const SVexPattern>(kExpanded.patterns[row].data(), kExpanded.counts[row])};
    }
    return classes;
}();

// Registers every class of a table of compact rows with the routines that read it.
template <const auto& kForms>
void mirex_register_vex_forms()
{
    mirex_register_vex_pattern_classes<kMirexVexFormClasses<kForms>>();
}
