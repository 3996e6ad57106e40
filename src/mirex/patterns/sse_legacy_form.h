#pragma once

#include "mirex/encoder_request.h"
#include "mirex/operand_width.h"
#include "mirex/pattern_table.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

// The legacy-encoded SIMD forms "reg, reg/mem" and "mem, reg": a mandatory prefix expressed through REFINING and
// OSZ, then 0x0F, one opcode byte and ModRM. Many classes differ only in that prefix, their opcodes, the register
// kinds and the width of the memory operand, so each topic lists its classes as rows and this code reads them.
enum class ESseMandatoryPrefix : uint8_t {
    None,
    OperandSize, // 0x66
    Repeat,      // 0xF3
    RepeatNot,   // 0xF2
};

// The opcode map: the escape bytes after 0x0F.
enum class ELegacyMap : uint8_t {
    Escape0F,
    Escape0F38,
    Escape0F3A,
    // 0x0F 0x0F, with the opcode byte written last, after ModRM, SIB and displacement.
    Escape0F0FSuffix,
};

enum class ESseRegisterKind : uint8_t {
    Xmm,
    Mmx,
    Gpr32,
    Gpr64,
    GprOfOperandSize, // 64 bits at a 64-bit operand size, 32 bits otherwise
};

// One pattern of a row. The register and load patterns write the load opcode, the store pattern the store opcode.
enum class ESsePattern : uint8_t {
    None,
    Register, // REG0 in ModRM.reg, REG1 in ModRM.rm
    Load,     // REG0 in ModRM.reg, MEM0 in ModRM.rm
    Store,    // MEM0 in ModRM.rm, REG0 in ModRM.reg
    // The MMX forms of a class that has an XMM form too: no prefix, MMX registers and the row's MMX memory width.
    MmxRegister,
    MmxLoad,
};

// The immediates that follow a form's ModRM, SIB and displacement, named last in the operand order.
enum class ELegacyImmediate : uint8_t {
    None,
    Imm8,    // IMM0
    TwoImm8, // IMM0, then IMM1
};

// True when the request names exactly the given operands, in order, followed by the immediates. Every pattern
// tries it first, so it stays inline.
[[nodiscard]] inline bool mirex_operand_order_then_immediates(const mirex_encoder_request_t& request,
                                                              std::initializer_list<MIREX_OPERAND_ENUM_T> names,
                                                              ELegacyImmediate immediate)
{
    constexpr MIREX_OPERAND_ENUM_T kImmediates[] = {MIREX_OPERAND_ENUM_T::IMM0, MIREX_OPERAND_ENUM_T::IMM1};
    const uint32_t immediates =
        immediate == ELegacyImmediate::TwoImm8 ? 2 : (immediate == ELegacyImmediate::Imm8 ? 1 : 0);
    if (request.order_count != names.size() + immediates) {
        return false;
    }
    uint32_t position = 0;
    for (const MIREX_OPERAND_ENUM_T name : names) {
        if (request.OrderAt(position++) != name) {
            return false;
        }
    }
    for (uint32_t i = 0; i < immediates; ++i) {
        if (request.OrderAt(position++) != kImmediates[i]) {
            return false;
        }
    }
    return true;
}
// Binds the immediates: each must be present, the first of 8 bits.
[[nodiscard]] bool mirex_bind_legacy_immediates(mirex_encoder_request_t& request, ELegacyImmediate immediate);
// Writes the immediates that the bind step chose.
[[nodiscard]] bool mirex_emit_legacy_immediates(mirex_encoder_request_t& request, ELegacyImmediate immediate);

struct SSseLegacyForm {
    MIREX_ICLASS_ENUM_T iclass;
    ESseMandatoryPrefix prefix;
    uint8_t loadOpcode;  // the byte after 0x0F
    uint8_t storeOpcode; // the byte after 0x0F
    MIREX_WIDTH_CODE memoryWidth;
    std::array<ESsePattern, 4> patterns; // in try order; the form number is the position plus one
    ESseRegisterKind regKind = ESseRegisterKind::Xmm;
    ESseRegisterKind rmKind = ESseRegisterKind::Xmm;
    MIREX_WIDTH_CODE mmxMemoryWidth = MIREX_WIDTH_CODE::Any;
    ELegacyMap map = ELegacyMap::Escape0F;
    ELegacyImmediate immediate = ELegacyImmediate::None;
};

// "xmm, xmm/mem": a register or memory source.
[[nodiscard]] constexpr SSseLegacyForm SseSource(MIREX_ICLASS_ENUM_T iclass, ESseMandatoryPrefix prefix, uint8_t opcode,
                                                 MIREX_WIDTH_CODE width, ELegacyMap map = ELegacyMap::Escape0F)
{
    SSseLegacyForm form = {iclass, prefix, opcode, 0, width, {ESsePattern::Register, ESsePattern::Load}};
    form.map = map;
    return form;
}

// "xmm, xmm/mem, imm8": a register or memory source and an 8-bit immediate.
[[nodiscard]] constexpr SSseLegacyForm SseSourceImm8(MIREX_ICLASS_ENUM_T iclass, ESseMandatoryPrefix prefix,
                                                     uint8_t opcode, MIREX_WIDTH_CODE width,
                                                     ELegacyMap map = ELegacyMap::Escape0F3A)
{
    SSseLegacyForm form = SseSource(iclass, prefix, opcode, width, map);
    form.immediate = ELegacyImmediate::Imm8;
    return form;
}

// "mm, mm/mem" without prefix, then "xmm, xmm/m128" with 0x66, under one opcode.
[[nodiscard]] constexpr SSseLegacyForm SsePackedInteger(MIREX_ICLASS_ENUM_T iclass, uint8_t opcode,
                                                        MIREX_WIDTH_CODE mmxWidth,
                                                        ELegacyMap map = ELegacyMap::Escape0F)
{
    return {iclass,
            ESseMandatoryPrefix::OperandSize,
            opcode,
            0,
            MIREX_WIDTH_CODE::Oword,
            {ESsePattern::MmxRegister, ESsePattern::MmxLoad, ESsePattern::Register, ESsePattern::Load},
            ESseRegisterKind::Xmm,
            ESseRegisterKind::Xmm,
            mmxWidth,
            map};
}

// A move with a register form, a load and a store.
[[nodiscard]] constexpr SSseLegacyForm SseLoadStore(MIREX_ICLASS_ENUM_T iclass, ESseMandatoryPrefix prefix,
                                                    uint8_t load, uint8_t store, MIREX_WIDTH_CODE width)
{
    return {iclass, prefix, load, store, width, {ESsePattern::Register, ESsePattern::Load, ESsePattern::Store}};
}

// A move between a register and memory only.
[[nodiscard]] constexpr SSseLegacyForm SseMemoryOnly(MIREX_ICLASS_ENUM_T iclass, ESseMandatoryPrefix prefix,
                                                     uint8_t load, uint8_t store, MIREX_WIDTH_CODE width)
{
    return {iclass, prefix, load, store, width, {ESsePattern::Load, ESsePattern::Store}};
}

// A form between two registers only.
[[nodiscard]] constexpr SSseLegacyForm SseRegisterOnly(MIREX_ICLASS_ENUM_T iclass, ESseMandatoryPrefix prefix,
                                                       uint8_t opcode, ESseRegisterKind regKind = ESseRegisterKind::Xmm,
                                                       ESseRegisterKind rmKind = ESseRegisterKind::Xmm)
{
    return {iclass, prefix, opcode, 0, MIREX_WIDTH_CODE::Any, {ESsePattern::Register}, regKind, rmKind};
}

// A store to memory only.
[[nodiscard]] constexpr SSseLegacyForm SseStoreOnly(MIREX_ICLASS_ENUM_T iclass, ESseMandatoryPrefix prefix,
                                                    uint8_t store, MIREX_WIDTH_CODE width)
{
    return {iclass, prefix, 0, store, width, {ESsePattern::Store}};
}

// One pattern of a class whose forms follow no common shape: written out whole, in try order.
enum class ELegacyOperands : uint8_t {
    RegisterPair,        // REG0 in ModRM.reg, REG1 in ModRM.rm
    RegisterPairSwapped, // REG0 in ModRM.rm, REG1 in ModRM.reg
    Load,                // REG0 in ModRM.reg, MEM0 in ModRM.rm
    Store,               // MEM0 in ModRM.rm, REG0 in ModRM.reg
    None,                // no operands and no ModRM
    RegisterInRm,        // REG0 in ModRM.rm, the pattern's digit in ModRM.reg
    MemoryInRm,          // MEM0 alone, the pattern's digit in ModRM.reg
};

enum class ELegacyMode : uint8_t {
    Any,
    Not64,
    Only64,
};

enum class ELegacyRexW : uint8_t {
    Unbound,
    Zero,
    One,
};

struct SLegacyPattern {
    ELegacyOperands operands;
    ESseRegisterKind first;  // the kind of REG0
    ESseRegisterKind second; // the kind of REG1 in the register forms
    ESseMandatoryPrefix prefix;
    uint8_t opcode; // the byte after 0x0F
    MIREX_WIDTH_CODE memoryWidth = MIREX_WIDTH_CODE::Any;
    ELegacyMode mode = ELegacyMode::Any;
    ELegacyRexW rexW = ELegacyRexW::Unbound;
    bool segmentOverride = false; // the segment of an implicit memory operand, from SEG0
    ELegacyMap map = ELegacyMap::Escape0F;
    ELegacyImmediate immediate = ELegacyImmediate::None;
    uint8_t digit = 0; // ModRM.reg of the forms that name one operand in rm
};

struct SLegacyPatternClass {
    MIREX_ICLASS_ENUM_T iclass;
    std::span<const SLegacyPattern> patterns;
};

// Binds the first of the patterns that fits the request and records its form number; false when none does.
[[nodiscard]] bool mirex_bind_legacy_patterns(mirex_encoder_request_t& request,
                                              std::span<const SLegacyPattern> patterns);
// Writes 0x0F, the opcode and any ModRM, SIB byte and displacement of the bound pattern.
[[nodiscard]] bool mirex_emit_legacy_patterns(mirex_encoder_request_t& request,
                                              std::span<const SLegacyPattern> patterns);

template <const auto& kClasses>
bool mirex_bind_legacy_patterns_from(mirex_encoder_request_t& request)
{
    const auto* found = mirex_row_of_class<kClasses>(mirex_encoder_request_get_iclass(request));
    return found != nullptr && mirex_bind_legacy_patterns(request, found->patterns);
}

template <const auto& kClasses>
bool mirex_emit_legacy_patterns_from(mirex_encoder_request_t& request)
{
    const auto* found = mirex_row_of_class<kClasses>(mirex_encoder_request_get_iclass(request));
    return found != nullptr && mirex_emit_legacy_patterns(request, found->patterns);
}

template <const auto& kClasses>
void mirex_register_legacy_pattern_classes()
{
    for (const SLegacyPatternClass& entry : kClasses) {
        mirex_register_patterns(entry.iclass, mirex_bind_legacy_patterns_from<kClasses>,
                                mirex_emit_legacy_patterns_from<kClasses>);
    }
}

// Binds a row's mandatory prefix: REFINING for 0xF3 and 0xF2, REFINING and OSZ for 0x66 and for none; rows with
// 0xF3 or 0xF2 leave OSZ as the request holds it.
void mirex_bind_sse_mandatory_prefix(mirex_encoder_request_t& request, ESseMandatoryPrefix prefix);

// The ModRM mod field that names a register in rm.
constexpr uint32_t kMirexModRegister = 3;

// Writes one whole byte.
inline void mirex_emit_byte(mirex_encoder_request_t& request, uint8_t value)
{
    mirex_encoder_emit_bits(request, 8, value);
}

// Writes ModRM from MOD and RM with the given reg field.
inline void mirex_emit_modrm_with_reg(mirex_encoder_request_t& request, uint32_t reg)
{
    mirex_encoder_emit_2_3_3(request, request.Get(MIREX_OPERAND_ENUM_T::MOD), reg,
                             request.Get(MIREX_OPERAND_ENUM_T::RM));
}

// The full pattern that one entry of a compact row stands for.
[[nodiscard]] constexpr SLegacyPattern mirex_expand_sse_legacy_pattern(const SSseLegacyForm& form, ESsePattern pattern)
{
    const bool mmx = pattern == ESsePattern::MmxRegister || pattern == ESsePattern::MmxLoad;
    SLegacyPattern full = {ELegacyOperands::RegisterPair,
                           mmx ? ESseRegisterKind::Mmx : form.regKind,
                           mmx ? ESseRegisterKind::Mmx : form.rmKind,
                           mmx ? ESseMandatoryPrefix::None : form.prefix,
                           form.loadOpcode,
                           mmx ? form.mmxMemoryWidth : form.memoryWidth};
    full.map = form.map;
    full.immediate = form.immediate;
    if (pattern == ESsePattern::Load || pattern == ESsePattern::MmxLoad) {
        full.operands = ELegacyOperands::Load;
    } else if (pattern == ESsePattern::Store) {
        full.operands = ELegacyOperands::Store;
        full.opcode = form.storeOpcode;
    }
    return full;
}

// A table of compact rows as classes of whole patterns, made when compiling, so that one interpreter reads both
// kinds of table.
template <const auto& kForms>
inline constexpr auto kMirexSseLegacyFormClasses = [] {
    constexpr const auto& kExpanded = kMirexExpandedRows<kForms, mirex_expand_sse_legacy_pattern>;
    std::array<SLegacyPatternClass, std::size(kForms)> classes{};
    for (size_t row = 0; row < std::size(kForms); ++row) {
        classes[row] = {kForms[row].iclass,
                        std::span<const SLegacyPattern>(kExpanded.patterns[row].data(), kExpanded.counts[row])};
    }
    return classes;
}();

// Registers every class of a table of compact rows with the routines that read it.
template <const auto& kForms>
void mirex_register_sse_legacy_forms()
{
    mirex_register_legacy_pattern_classes<kMirexSseLegacyFormClasses<kForms>>();
}
