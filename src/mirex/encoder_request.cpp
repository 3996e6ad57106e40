#include "mirex/encoder_request.h"

#include <algorithm>

namespace {

using Op = MIREX_OPERAND_ENUM_T;

constexpr uint16_t kSignFillNegative = 0xFFFF;

constexpr uint16_t SignFill(bool negative)
{
    return negative ? kSignFillNegative : 0;
}

constexpr uint16_t Piece(uint64_t value, uint32_t index)
{
    return static_cast<uint16_t>(value >> (16 * index));
}

// Stores four 16-bit pieces into consecutive named fields.
void SetPieces(mirex_encoder_request_t& request, const Op (&fields)[4], const uint16_t (&pieces)[4])
{
    for (uint32_t i = 0; i < 4; ++i) {
        request.Set(fields[i], pieces[i]);
    }
}

constexpr Op kDispFields[4] = {Op::DISP0, Op::DISP1, Op::DISP2, Op::DISP3};
constexpr Op kImmFields[4] = {Op::UIMM00, Op::UIMM01, Op::UIMM02, Op::UIMM03};

// The fields that a machine mode gives; SMODE only for the 64-bit mode, the others take it from the stack width.
struct SMachineMode {
    uint32_t machine_mode;
    MIREX_MODE mode;
    bool real_mode;
};

constexpr SMachineMode kMachineModes[] = {
    {1, MIREX_MODE::Bits64, false}, {2, MIREX_MODE::Bits32, false}, {4, MIREX_MODE::Bits32, false},
    {3, MIREX_MODE::Bits16, false}, {5, MIREX_MODE::Bits16, false}, {6, MIREX_MODE::Bits16, true},
};

constexpr uint32_t kMachineMode64 = 1;
constexpr uint32_t kSmode16 = 0;
constexpr uint32_t kSmode32 = 1;
constexpr uint32_t kSmode64 = 2;

// The library's error hook: the messages are for a debugger only.
void ReportError(const char* /*message*/) {}

} // namespace

void mirex_operand_values_set_mode(mirex_encoder_request_t& request, const mirex_machine_state_t& machine)
{
    request.Set(Op::REALMODE, 0);
    const SMachineMode* found = nullptr;
    for (const auto& entry : kMachineModes) {
        if (entry.machine_mode == machine.machine_mode) {
            found = &entry;
            break;
        }
    }
    if (found == nullptr) {
        ReportError("Bad machine mode in mirex_operand_values_set_mode() call");
    } else {
        request.Set(Op::MODE, static_cast<uint32_t>(found->mode));
        request.Set(Op::REALMODE, found->real_mode ? 1 : 0);
    }
    if (machine.machine_mode == kMachineMode64) {
        request.Set(Op::SMODE, kSmode64);
    } else if (machine.stack_address_width == 2) {
        request.Set(Op::SMODE, kSmode16);
    } else if (machine.stack_address_width == 4) {
        request.Set(Op::SMODE, kSmode32);
    }
}

void mirex_operand_values_zero_set_mode(mirex_encoder_request_t& request, const mirex_machine_state_t& machine)
{
    request.operands.fill(0);
    mirex_operand_values_set_mode(request, machine);
}

void mirex_encoder_request_zero_set_mode(mirex_encoder_request_t& request, const mirex_machine_state_t& machine)
{
    request.order_count = 0;
    request.output = nullptr;
    request.state = nullptr;
    mirex_operand_values_zero_set_mode(request, machine);
}

namespace {

// Splits a signed value into four 16-bit fields by width: a byte is sign-extended, and the pieces above the width
// hold the sign fill. Other widths leave the fields alone.
void SplitSigned(mirex_encoder_request_t& request, const Op (&fields)[4], int64_t value, uint32_t width)
{
    const auto bits = static_cast<uint64_t>(value);
    const uint16_t fill = SignFill(value < 0);
    switch (width) {
    case 0:
        SetPieces(request, fields, {0, 0, 0, 0});
        break;
    case 8: {
        const auto low = static_cast<uint16_t>(mirex_sign_extend_byte(static_cast<uint8_t>(bits)));
        SetPieces(request, fields, {low, fill, fill, fill});
        break;
    }
    case 16:
        SetPieces(request, fields, {Piece(bits, 0), fill, fill, fill});
        break;
    case 32:
        SetPieces(request, fields, {Piece(bits, 0), Piece(bits, 1), fill, fill});
        break;
    case 64:
        SetPieces(request, fields, {Piece(bits, 0), Piece(bits, 1), Piece(bits, 2), Piece(bits, 3)});
        break;
    default:
        break;
    }
}

} // namespace

void mirex_operand_values_set_disp_bits(mirex_encoder_request_t& request, int64_t value, uint32_t width)
{
    request.Set(Op::DISP_WIDTH, width);
    SplitSigned(request, kDispFields, value, width);
}

void mirex_operand_values_set_disp_bytes(mirex_encoder_request_t& request, int64_t value, uint32_t width_bytes)
{
    mirex_operand_values_set_disp_bits(request, value, width_bytes * 8);
}

void mirex_operand_values_set_brdisp_bytes(mirex_encoder_request_t& request, int32_t value, uint32_t width_bytes)
{
    const uint32_t width = width_bytes * 8;
    request.Set(Op::BRDISP_WIDTH, width);
    const auto bits = static_cast<uint32_t>(value);
    const uint16_t fill = SignFill(value < 0);
    switch (width) {
    case 0:
        request.Set(Op::BRDISP0, 0);
        request.Set(Op::BRDISP1, 0);
        break;
    case 8:
        request.Set(Op::BRDISP0, static_cast<uint16_t>(mirex_sign_extend_byte(static_cast<uint8_t>(bits))));
        request.Set(Op::BRDISP1, fill);
        break;
    case 16:
        request.Set(Op::BRDISP0, Piece(bits, 0));
        request.Set(Op::BRDISP1, fill);
        break;
    case 32:
        request.Set(Op::BRDISP0, Piece(bits, 0));
        request.Set(Op::BRDISP1, Piece(bits, 1));
        break;
    default:
        break;
    }
}

// A signed immediate is at most 32 bits, so at width 64 its upper pieces are the sign fill.
void mirex_operand_values_set_simm_bits(mirex_encoder_request_t& request, int32_t value, uint32_t width)
{
    request.Set(Op::IMM_WIDTH, width);
    request.Set(Op::IMM0SIGNED, 1);
    SplitSigned(request, kImmFields, value, width);
}

void mirex_operand_values_set_simm_bytes(mirex_encoder_request_t& request, int32_t value, uint32_t width_bytes)
{
    mirex_operand_values_set_simm_bits(request, value, width_bytes * 8);
}

void mirex_operand_values_set_uimm0_bits(mirex_encoder_request_t& request, uint64_t value, uint32_t width)
{
    request.Set(Op::IMM_WIDTH, width);
    request.Set(Op::IMM0SIGNED, 0);
    if (width <= 16) {
        const uint64_t mask = (uint64_t{1} << width) - 1;
        SetPieces(request, kImmFields, {static_cast<uint16_t>(value & mask), 0, 0, 0});
    } else if (width == 32) {
        SetPieces(request, kImmFields, {Piece(value, 0), Piece(value, 1), 0, 0});
    } else if (width == 64) {
        SetPieces(request, kImmFields, {Piece(value, 0), Piece(value, 1), Piece(value, 2), Piece(value, 3)});
    }
}

int64_t mirex_sign_extend_byte(uint8_t value)
{
    return static_cast<int8_t>(value);
}

void mirex_encoder_request_set_rep(mirex_encoder_request_t& request)
{
    request.Set(Op::REP, 3);
}

void mirex_encoder_request_set_repne(mirex_encoder_request_t& request)
{
    request.Set(Op::REP, 2);
}

namespace {

// Size codes 1, 2 and 3 for 16, 32 and 64 bits; 8 bits gives 0 for the operand size only.
void SetSizeCode(mirex_encoder_request_t& request, Op field, uint32_t width, bool accepts_byte)
{
    switch (width) {
    case 8:
        if (accepts_byte) {
            request.Set(field, 0);
        }
        break;
    case 16:
        request.Set(field, 1);
        break;
    case 32:
        request.Set(field, 2);
        break;
    case 64:
        request.Set(field, 3);
        break;
    default:
        break;
    }
}

} // namespace

void mirex_encoder_request_set_eosz(mirex_encoder_request_t& request, uint32_t operand_width)
{
    SetSizeCode(request, Op::EOSZ, operand_width, true);
}

void mirex_encoder_request_set_easz(mirex_encoder_request_t& request, uint32_t address_width)
{
    SetSizeCode(request, Op::EASZ, address_width, false);
}

void mirex_encoder_request_set_brdisp(mirex_encoder_request_t& request, int32_t value, uint32_t width_bytes)
{
    mirex_operand_values_set_brdisp_bytes(request, value, width_bytes);
}

void mirex_encoder_request_set_relbr(mirex_encoder_request_t& request)
{
    request.Set(Op::RELBR, 1);
}

void mirex_encoder_request_set_ptr(mirex_encoder_request_t& request)
{
    request.Set(Op::PTR, 1);
}

void mirex_encoder_request_set_disp(mirex_encoder_request_t& request, int64_t value, uint32_t width_bytes)
{
    mirex_operand_values_set_disp_bytes(request, value, width_bytes);
}

void mirex_encoder_request_set_uimm0(mirex_encoder_request_t& request, uint64_t value, uint32_t width)
{
    mirex_operand_values_set_uimm0_bits(request, value, width);
    request.Set(Op::IMM0, 1);
}

void mirex_encoder_request_set_uimm1(mirex_encoder_request_t& request, uint8_t value)
{
    request.Set(Op::IMM1, 1);
    request.Set(Op::UIMM1, value);
}

void mirex_encoder_request_set_simm0(mirex_encoder_request_t& request, int32_t value, uint32_t width_bytes)
{
    mirex_operand_values_set_simm_bytes(request, value, width_bytes);
    request.Set(Op::IMM0, 1);
}

void mirex_encoder_request_set_agen(mirex_encoder_request_t& request)
{
    request.Set(Op::AGEN, 1);
}

void mirex_encoder_request_set_mem0(mirex_encoder_request_t& request)
{
    request.Set(Op::MEM0, 1);
}

void mirex_encoder_request_set_mem1(mirex_encoder_request_t& request)
{
    request.Set(Op::MEM1, 1);
}

void mirex_encoder_request_set_lock(mirex_encoder_request_t& request)
{
    request.Set(Op::LOCK, 1);
}

void mirex_encoder_request_set_mem_width(mirex_encoder_request_t& request, uint32_t size_bytes)
{
    request.Set(Op::MEM_WIDTH, size_bytes);
}

void mirex_encoder_request_set_seg0(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg)
{
    request.Set(Op::SEG0, mirex_reg_value(reg));
}

void mirex_encoder_request_set_seg1(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg)
{
    request.Set(Op::SEG1, mirex_reg_value(reg));
}

void mirex_encoder_request_set_base0(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg)
{
    request.Set(Op::BASE0, mirex_reg_value(reg));
}

void mirex_encoder_request_set_base1(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg)
{
    request.Set(Op::BASE1, mirex_reg_value(reg));
}

void mirex_encoder_request_set_index(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg)
{
    request.Set(Op::INDEX, mirex_reg_value(reg));
}

void mirex_encoder_request_set_scale(mirex_encoder_request_t& request, uint32_t scale)
{
    request.Set(Op::SCALE, scale);
}

namespace {

// Stores the low count bits of value, a whole number of bytes, little-endian at the byte position.
void StoreBytes(uint8_t* output, uint32_t byte_position, uint32_t count, uint64_t value)
{
    for (uint32_t i = 0; i < count / 8; ++i) {
        output[byte_position + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Sub-byte or unaligned writes, most significant bits first, each chunk below the bits already in its byte.
void PackBits(uint8_t* output, uint32_t position, uint32_t count, uint64_t value)
{
    uint32_t remaining = count;
    while (remaining > 0) {
        const uint32_t used = position % 8;
        const uint32_t chunk = std::min(8 - used, remaining);
        const auto bits = static_cast<uint8_t>((value >> (remaining - chunk)) & ((1u << chunk) - 1));
        uint8_t& byte = output[position / 8];
        if (chunk == 8) {
            byte = bits;
        } else {
            if (used == 0) {
                byte = 0;
            }
            byte |= static_cast<uint8_t>(bits << (8 - used - chunk));
        }
        position += chunk;
        remaining -= chunk;
    }
}

} // namespace

void mirex_encoder_emit_bits_spanning(mirex_encoder_request_t& request, uint32_t count, uint64_t value)
{
    mirex_encode_state_t& state = *request.state;
    const uint32_t position = state.bit_position;
    if (uint64_t{position} + count >= uint64_t{state.length} * 8) {
        request.SetError(MIREX_ERROR_ENUM_T::BUFFER_TOO_SHORT);
        return;
    }
    if (count % 8 == 0 && position % 8 == 0) {
        StoreBytes(request.output, position / 8, count, value);
    } else {
        PackBits(request.output, position, count, value);
    }
    state.bit_position = position + count;
}
