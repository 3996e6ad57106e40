#pragma once

#include "mirex/patterns/nonterminals.h"

#include <array>
#include <cstdint>
#include <initializer_list>

// Steps that the bind and emit functions of the general-purpose pattern files share: operand-order and operand
// tests, and one emitter that writes a form's bytes from a row of data.

using MirexOp = MIREX_OPERAND_ENUM_T;
using MirexReg = MIREX_REG_ENUM_T;
using MirexClass = MIREX_ICLASS_ENUM_T;

// How the last opcode byte and the ModRM byte of a form are written.
enum class EMirexModrm : uint8_t {
    None,      // the opcode bytes alone
    Reg,       // ModRM(MOD, REG, RM)
    Digit,     // ModRM(MOD, digit, RM)
    PlusRm,    // the last opcode byte's low three bits are RM
    PlusReg,   // the last opcode byte's low three bits are REG
    DigitMod3, // ModRM(3, digit, RM) whatever MOD holds
};

// The bytes of one form from its escape byte on: up to three opcode bytes, the ModRM shape with its /digit, then
// the SIB byte and displacement of a memory operand and every immediate or displacement that the bind step chose.
struct SMirexFormBytes {
    std::array<uint8_t, 3> opcode{};
    uint8_t opcode_count = 1;
    EMirexModrm modrm = EMirexModrm::None;
    uint8_t digit = 0;
};

[[nodiscard]] constexpr SMirexFormBytes MirexBytes(uint8_t op, EMirexModrm modrm = EMirexModrm::None, uint8_t digit = 0)
{
    return {{op, 0, 0}, 1, modrm, digit};
}
[[nodiscard]] constexpr SMirexFormBytes MirexBytes2(uint8_t op0, uint8_t op1, EMirexModrm modrm = EMirexModrm::None,
                                                    uint8_t digit = 0)
{
    return {{op0, op1, 0}, 2, modrm, digit};
}
[[nodiscard]] constexpr SMirexFormBytes MirexBytes3(uint8_t op0, uint8_t op1, uint8_t op2,
                                                    EMirexModrm modrm = EMirexModrm::None, uint8_t digit = 0)
{
    return {{op0, op1, op2}, 3, modrm, digit};
}

// Writes the form's bytes; false when a write failed or ERROR is set.
[[nodiscard]] bool mirex_emit_form_bytes(mirex_encoder_request_t& request, const SMirexFormBytes& bytes);

// Writes the bytes of the form the bind step recorded, from a table whose entry n - 1 is pattern n; false for a
// pattern number outside the table.
template <size_t N>
[[nodiscard]] bool mirex_emit_recorded_form(mirex_encoder_request_t& request,
                                            const std::array<SMirexFormBytes, N>& forms)
{
    const uint32_t form = request.state->form;
    if (form == 0 || form > N || !request.NoError()) {
        return false;
    }
    return mirex_emit_form_bytes(request, forms[form - 1]);
}

// Records the pattern number; always true so that it can end a chain of tests.
inline bool mirex_record_form(mirex_encoder_request_t& request, uint16_t form)
{
    request.state->form = form;
    return true;
}

[[nodiscard]] inline bool mirex_order_is(const mirex_encoder_request_t& request, std::initializer_list<MirexOp> names)
{
    return mirex_operand_order_is(request, names);
}

// MOD = 3 for a register form; always true.
inline bool mirex_bind_register_form(mirex_encoder_request_t& request)
{
    request.Set(MirexOp::MOD, 3);
    return true;
}

// The first memory operand is present, as wide as the width code names, and its address can be encoded.
[[nodiscard]] inline bool mirex_bind_memory_of(mirex_encoder_request_t& request, MIREX_WIDTH_CODE width)
{
    return request.Is(MirexOp::MEM0, 1) && mirex_operand_width_matches(request, width) &&
           mirex_bind_memory_operand(request);
}

// The first memory operand is present and as wide as the code names; the address is bound separately.
[[nodiscard]] inline bool mirex_memory_width_is(const mirex_encoder_request_t& request, MIREX_WIDTH_CODE width)
{
    return request.Is(MirexOp::MEM0, 1) && mirex_operand_width_matches(request, width);
}

// The immediate's width is what the operand size asks of a 16-or-32-bit immediate.
[[nodiscard]] inline bool mirex_imm_is_16_or_32(const mirex_encoder_request_t& request)
{
    return request.Is(MirexOp::IMM0, 1) &&
           request.Is(MirexOp::IMM_WIDTH, request.Is(MirexOp::EOSZ, kMirexSize16) ? 16 : 32);
}

// Finds the row of a member table whose iclass field is the request's class.
template <typename Row, size_t N>
[[nodiscard]] const Row* mirex_find_member(const mirex_encoder_request_t& request, const Row (&rows)[N])
{
    const auto iclass = mirex_encoder_request_get_iclass(request);
    for (const Row& row : rows) {
        if (row.iclass == iclass) {
            return &row;
        }
    }
    return nullptr;
}

// Emits the recorded form of a class whose four patterns (two register forms, then the same two with memory) take
// the escaped opcodes `first` and `second` in turn, with REG0 in ModRM.reg.
[[nodiscard]] inline bool mirex_emit_escaped_opcode_pair(mirex_encoder_request_t& request, uint8_t first,
                                                         uint8_t second)
{
    constexpr uint8_t kEscape = 0x0F;
    const SMirexFormBytes firstForm = MirexBytes2(kEscape, first, EMirexModrm::Reg);
    const SMirexFormBytes secondForm = MirexBytes2(kEscape, second, EMirexModrm::Reg);
    return mirex_emit_recorded_form(request,
                                    std::array<SMirexFormBytes, 4>{firstForm, secondForm, firstForm, secondForm});
}

// The two forms of a register of the operand size loaded from a register or memory of that size: pattern 1
// ModRM(3, REG0, REG1), pattern 2 ModRM(MOD, REG0, memory). Serves the conditional moves and the bit scans.
[[nodiscard]] bool mirex_bind_gprv_from_gprv_or_memory(mirex_encoder_request_t& request);

// The binders of operand-less classes; each records pattern 1. mod3 also sets MOD = 3 for forms whose second
// opcode byte is a ModRM byte with fixed fields.
[[nodiscard]] bool mirex_bind_no_operands(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_bind_no_operands_mod3(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_bind_no_operands_outside_64bit(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_bind_no_operands_64bit_only(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_bind_no_operands_size16(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_bind_no_operands_size32(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_bind_no_operands_size64(mirex_encoder_request_t& request);

// A class with one form: its bind function and its bytes. A file lists such classes in a table, registers them
// with mirex_register_single_forms and lets mirex_emit_single_form find the bytes by the request's class.
struct SMirexSingleForm {
    MirexClass iclass;
    mirex_pattern_function_t bind;
    SMirexFormBytes bytes;
};

template <size_t N>
[[nodiscard]] bool mirex_emit_single_form(mirex_encoder_request_t& request, const SMirexSingleForm (&forms)[N])
{
    const SMirexSingleForm* form = mirex_find_member(request, forms);
    return form != nullptr && mirex_emit_recorded_form(request, std::array<SMirexFormBytes, 1>{form->bytes});
}

template <size_t N>
void mirex_register_single_forms(const SMirexSingleForm (&forms)[N], mirex_pattern_function_t emit)
{
    for (const SMirexSingleForm& form : forms) {
        mirex_register_patterns(form.iclass, form.bind, emit);
    }
}
