#pragma once

#include "mirex/iclass.h"
#include "mirex/registers.h"

#include <array>
#include <cstdint>

// The fields of an encoder request. Each holds an unsigned 16-bit value and is addressed by its value, so that the
// pattern routines and the conversion can name fields as data.
enum class MIREX_OPERAND_ENUM_T : uint8_t {
    INVALID = 0,
    AGEN,
    ASZ,
    BASE0,
    BASE1,
    BRDISP_WIDTH,
    BRDISP0,
    BRDISP1,
    CHIP,
    DEFAULT_SEG,
    DF32,
    DF64,
    DISP_WIDTH,
    DISP0,
    DISP1,
    DISP2,
    DISP3,
    EASZ,
    ELEMENT_SIZE,
    ENCODER_PREFERRED,
    EOSZ,
    ERROR,
    ESRC,
    HINT,
    ICLASS,
    IMM_WIDTH,
    IMM0SIGNED,
    IMM0,
    IMM1,
    INDEX,
    LOCK,
    LOCKABLE,
    MAP,
    MEM_WIDTH,
    MEM0,
    MEM1,
    MOD,
    MODE_FIRST_PREFIX,
    MODE,
    MODEP5,
    MODEP55C,
    MODRM,
    NEED_MEMDISP,
    NEEDREX,
    NELEM,
    NOREX,
    OSZ,
    OUTREG,
    P4,
    PREFIX66,
    PTR,
    REALMODE,
    REFINING,
    REG,
    REG0,
    REG1,
    REG2,
    REG3,
    REG4,
    REG5,
    REG6,
    REG7,
    REG8,
    REG9,
    REG10,
    REG11,
    REG12,
    REG13,
    REG14,
    REG15,
    RELBR,
    REP,
    REP_ABLE,
    REX,
    REXB,
    REXR,
    REXW,
    REXX,
    RM,
    SCALE,
    SEG_OVD,
    SEG0,
    SEG1,
    SIB,
    SIBBASE,
    SIBINDEX,
    SIBSCALE,
    SMODE,
    TYPE,
    UIMM00,
    UIMM1,
    UIMM01,
    UIMM02,
    UIMM03,
    USING_DEFAULT_SEGMENT0,
    USING_DEFAULT_SEGMENT1,
    VEX_C4,
    VEX_PREFIX,
    VEXDEST3,
    VEXDEST210,
    VEXVALID,
    VL,
    XSRC,
    LAST,
};

constexpr uint32_t kMirexOperandFieldCount = static_cast<uint32_t>(MIREX_OPERAND_ENUM_T::LAST);
constexpr uint32_t kMirexOperandOrderCapacity = 5;

// The register operand field of the n-th register the caller gave (REG0 to REG15).
[[nodiscard]] constexpr MIREX_OPERAND_ENUM_T mirex_reg_operand(uint32_t n)
{
    return static_cast<MIREX_OPERAND_ENUM_T>(static_cast<uint32_t>(MIREX_OPERAND_ENUM_T::REG0) + n);
}

// The result of an encode and the value of the ERROR field.
enum class MIREX_ERROR_ENUM_T : uint16_t {
    NONE,
    BUFFER_TOO_SHORT,
    GENERAL_ERROR,
    INVALID_FOR_CHIP,
    BAD_REGISTER,
    BAD_LOCK_PREFIX,
    BAD_REP_PREFIX,
    NO_OUTPUT_POINTER,
    NO_AGEN_CALL_BACK_REGISTERED,
    BAD_MEMOP_INDEX,
    CALLBACK_PROBLEM,
    LAST,
};

// The processor mode an instruction is encoded for. Machine mode 1 is 64-bit, 2 and 4 are 32-bit, 3 and 5 are
// 16-bit, 6 is real mode; the stack address width is in bytes (2, 4 or 8).
struct mirex_machine_state_t {
    uint32_t machine_mode = 1;
    uint32_t stack_address_width = 8;
};

// Values of the MODE field.
enum class MIREX_MODE : uint16_t {
    Bits16 = 0,
    Bits32 = 1,
    Bits64 = 2,
};

constexpr uint32_t kMirexMode16 = static_cast<uint32_t>(MIREX_MODE::Bits16);
constexpr uint32_t kMirexMode32 = static_cast<uint32_t>(MIREX_MODE::Bits32);
constexpr uint32_t kMirexMode64 = static_cast<uint32_t>(MIREX_MODE::Bits64);

// Size codes of EOSZ and EASZ.
constexpr uint32_t kMirexSize16 = 1;
constexpr uint32_t kMirexSize32 = 2;
constexpr uint32_t kMirexSize64 = 3;

// The choices that the bind phase makes for the emit phase of one encode. It lives only inside mirex_encode, which
// zeroes it; each binder owns its slot and its emitter reads it back.
struct mirex_encode_state_t {
    uint16_t moffs_width_code = 0;
    uint16_t vex_map = 0;
    uint16_t has_sib = 0;
    uint16_t has_imm1 = 0;
    uint16_t vex_l_pp = 0;
    uint16_t legacy_prefixes = 0;
    uint16_t encoding_space = 0;
    uint16_t form = 0;
    uint16_t vex_xb = 0;
    uint16_t vex_vvvv = 0;
    uint16_t has_simm8 = 0;
    uint16_t has_uimm8 = 0;
    uint16_t has_brdisp8 = 0;
    uint16_t has_rex = 0;
    uint16_t has_uimm16 = 0;
    uint16_t vex_form = 0;
    uint16_t vex_r = 0;
    uint16_t has_brdisp32 = 0;
    uint16_t has_is4 = 0;
    uint16_t simmz_width_code = 0;
    uint16_t immv_width_code = 0;
    uint16_t disp_width_code = 0;
    uint16_t brdispz_width_code = 0;
    uint32_t length = 0;       // size of the output buffer in bytes
    uint32_t bit_position = 0; // bits written so far
};

// The one object that carries an instruction through the library: the operand fields, the order in which the
// caller gave its operands, and for the duration of one encode the output buffer and the encode state. It owns
// nothing.
struct mirex_encoder_request_t {
    std::array<uint16_t, kMirexOperandFieldCount> operands{};
    std::array<uint8_t, kMirexOperandOrderCapacity> order{};
    uint8_t order_count = 0;
    uint8_t* output = nullptr;
    mirex_encode_state_t* state = nullptr;

    [[nodiscard]] uint16_t Get(MIREX_OPERAND_ENUM_T field) const { return operands[static_cast<uint32_t>(field)]; }
    void Set(MIREX_OPERAND_ENUM_T field, uint32_t value)
    {
        operands[static_cast<uint32_t>(field)] = static_cast<uint16_t>(value);
    }
    [[nodiscard]] bool Is(MIREX_OPERAND_ENUM_T field, uint32_t value) const { return Get(field) == value; }
    [[nodiscard]] MIREX_REG_ENUM_T Reg(MIREX_OPERAND_ENUM_T field) const
    {
        return static_cast<MIREX_REG_ENUM_T>(Get(field));
    }
    [[nodiscard]] MIREX_ERROR_ENUM_T Error() const
    {
        return static_cast<MIREX_ERROR_ENUM_T>(Get(MIREX_OPERAND_ENUM_T::ERROR));
    }
    void SetError(MIREX_ERROR_ENUM_T error) { Set(MIREX_OPERAND_ENUM_T::ERROR, static_cast<uint32_t>(error)); }
    [[nodiscard]] bool NoError() const { return Error() == MIREX_ERROR_ENUM_T::NONE; }
    // Records GENERAL_ERROR, which stops the encode, and gives false for the failing step.
    bool Fail()
    {
        SetError(MIREX_ERROR_ENUM_T::GENERAL_ERROR);
        return false;
    }
    [[nodiscard]] MIREX_OPERAND_ENUM_T OrderAt(uint32_t position) const
    {
        return static_cast<MIREX_OPERAND_ENUM_T>(order[position]);
    }
};

// Setters of the request. Widths are in bits unless the name says bytes.
void mirex_encoder_request_zero_set_mode(mirex_encoder_request_t& request, const mirex_machine_state_t& machine);
[[nodiscard]] inline MIREX_ICLASS_ENUM_T mirex_encoder_request_get_iclass(const mirex_encoder_request_t& request)
{
    return static_cast<MIREX_ICLASS_ENUM_T>(request.Get(MIREX_OPERAND_ENUM_T::ICLASS));
}
inline void mirex_encoder_request_set_iclass(mirex_encoder_request_t& request, MIREX_ICLASS_ENUM_T iclass)
{
    request.Set(MIREX_OPERAND_ENUM_T::ICLASS, static_cast<uint32_t>(iclass));
}
void mirex_encoder_request_set_rep(mirex_encoder_request_t& request);
void mirex_encoder_request_set_repne(mirex_encoder_request_t& request);
void mirex_encoder_request_set_eosz(mirex_encoder_request_t& request, uint32_t operand_width);
void mirex_encoder_request_set_easz(mirex_encoder_request_t& request, uint32_t address_width);
void mirex_encoder_request_set_brdisp(mirex_encoder_request_t& request, int32_t value, uint32_t width_bytes);
void mirex_encoder_request_set_relbr(mirex_encoder_request_t& request);
void mirex_encoder_request_set_ptr(mirex_encoder_request_t& request);
void mirex_encoder_request_set_disp(mirex_encoder_request_t& request, int64_t value, uint32_t width_bytes);
void mirex_encoder_request_set_uimm0(mirex_encoder_request_t& request, uint64_t value, uint32_t width);
void mirex_encoder_request_set_uimm1(mirex_encoder_request_t& request, uint8_t value);
void mirex_encoder_request_set_simm0(mirex_encoder_request_t& request, int32_t value, uint32_t width_bytes);
void mirex_encoder_request_set_agen(mirex_encoder_request_t& request);
void mirex_encoder_request_set_mem0(mirex_encoder_request_t& request);
void mirex_encoder_request_set_mem1(mirex_encoder_request_t& request);
void mirex_encoder_request_set_lock(mirex_encoder_request_t& request);
void mirex_encoder_request_set_mem_width(mirex_encoder_request_t& request, uint32_t size_bytes);
void mirex_encoder_request_set_seg0(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
void mirex_encoder_request_set_seg1(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
void mirex_encoder_request_set_base0(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
void mirex_encoder_request_set_base1(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
void mirex_encoder_request_set_index(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
void mirex_encoder_request_set_scale(mirex_encoder_request_t& request, uint32_t scale);
// A position past the order's capacity is ignored.
inline void mirex_encoder_request_set_order(mirex_encoder_request_t& request, uint32_t position,
                                            MIREX_OPERAND_ENUM_T name)
{
    if (position >= kMirexOperandOrderCapacity) {
        return;
    }
    request.order[position] = static_cast<uint8_t>(name);
    if (position + 1 > request.order_count) {
        request.order_count = static_cast<uint8_t>(position + 1);
    }
}
inline void mirex_encoder_request_set_field(mirex_encoder_request_t& request, MIREX_OPERAND_ENUM_T name, uint32_t value)
{
    request.Set(name, value);
}

// Operations on the operand storage alone.
void mirex_operand_values_zero_set_mode(mirex_encoder_request_t& request, const mirex_machine_state_t& machine);
void mirex_operand_values_set_mode(mirex_encoder_request_t& request, const mirex_machine_state_t& machine);
void mirex_operand_values_set_disp_bits(mirex_encoder_request_t& request, int64_t value, uint32_t width);
void mirex_operand_values_set_disp_bytes(mirex_encoder_request_t& request, int64_t value, uint32_t width_bytes);
void mirex_operand_values_set_brdisp_bytes(mirex_encoder_request_t& request, int32_t value, uint32_t width_bytes);
void mirex_operand_values_set_simm_bits(mirex_encoder_request_t& request, int32_t value, uint32_t width);
void mirex_operand_values_set_simm_bytes(mirex_encoder_request_t& request, int32_t value, uint32_t width_bytes);
void mirex_operand_values_set_uimm0_bits(mirex_encoder_request_t& request, uint64_t value, uint32_t width);
[[nodiscard]] int64_t mirex_sign_extend_byte(uint8_t value);

// The general case of mirex_encoder_emit_bits: writes of several bytes and fields that cross a byte boundary.
void mirex_encoder_emit_bits_spanning(mirex_encoder_request_t& request, uint32_t count, uint64_t value);

// Appends the low count bits of value to the output at the encode state's bit position. Sub-byte fields pack from
// the high bit of a byte downwards; byte-aligned writes of 8 to 64 bits are stored little-endian. A write that would
// reach the last byte of the buffer is refused with BUFFER_TOO_SHORT; callers test ERROR afterwards.
inline void mirex_encoder_emit_bits(mirex_encoder_request_t& request, uint32_t count, uint64_t value)
{
    constexpr uint32_t kByteBits = 8;
    mirex_encode_state_t& state = *request.state;
    const uint32_t position = state.bit_position;
    const uint32_t used = position % kByteBits;
    // Opcodes, ModRM and the prefix fields stay inside one byte: written here, below the bits already in it.
    if (count != 0 && used + count <= kByteBits && uint64_t{position} + count < uint64_t{state.length} * kByteBits) {
        uint8_t& byte = request.output[position / kByteBits];
        const auto bits = static_cast<uint32_t>(value & ((1u << count) - 1));
        const uint32_t kept = used == 0 ? 0 : byte;
        byte = static_cast<uint8_t>(kept | (bits << (kByteBits - used - count)));
        state.bit_position = position + count;
        return;
    }
    mirex_encoder_emit_bits_spanning(request, count, value);
}

// Writes the fields of 2, 3 and 3 bits of a ModRM or SIB byte, high field first, as the one byte they make.
inline void mirex_encoder_emit_2_3_3(mirex_encoder_request_t& request, uint32_t high, uint32_t middle, uint32_t low)
{
    constexpr uint32_t kTwoBits = 3;
    constexpr uint32_t kThreeBits = 7;
    mirex_encoder_emit_bits(request, 8, ((high & kTwoBits) << 6) | ((middle & kThreeBits) << 3) | (low & kThreeBits));
}
