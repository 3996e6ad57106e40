#include "mirex/patterns/nonterminals.h"

namespace {

using Op = MIREX_OPERAND_ENUM_T;

// Writes the first count 16-bit pieces of the fields, low piece first.
bool EmitPieces(mirex_encoder_request_t& request, std::initializer_list<Op> fields, uint32_t count)
{
    uint32_t written = 0;
    for (const auto field : fields) {
        if (written++ == count) {
            break;
        }
        mirex_encoder_emit_bits(request, 16, request.Get(field));
    }
    return request.NoError();
}

bool EmitLowByte(mirex_encoder_request_t& request, Op field)
{
    mirex_encoder_emit_bits(request, 8, request.Get(field) & 0xFF);
    return request.NoError();
}

// The size code (1, 2, 3) whose width in bits the field holds, or 0. widths[i] is the width that size code i + 1
// asks for.
uint16_t SizeChoice(const mirex_encoder_request_t& request, Op width_field, Op size_field, const uint32_t (&widths)[3])
{
    const uint32_t size = request.Get(size_field);
    if (size < kMirexSize16 || size > kMirexSize64 || request.Get(width_field) != widths[size - 1]) {
        return 0;
    }
    return static_cast<uint16_t>(size);
}

} // namespace

bool mirex_bind_imm8(mirex_encoder_request_t& request)
{
    if (!request.Is(Op::IMM_WIDTH, 8)) {
        return false;
    }
    request.state->has_uimm8 = 1;
    return true;
}

bool mirex_emit_imm8(mirex_encoder_request_t& request)
{
    return request.state->has_uimm8 != 1 ? request.NoError() : EmitLowByte(request, Op::UIMM00);
}

bool mirex_bind_simm8(mirex_encoder_request_t& request)
{
    if (!request.Is(Op::IMM_WIDTH, 8)) {
        return false;
    }
    request.Set(Op::IMM0SIGNED, 1);
    request.state->has_simm8 = 1;
    return true;
}

bool mirex_emit_simm8(mirex_encoder_request_t& request)
{
    return request.state->has_simm8 != 1 ? request.NoError() : EmitLowByte(request, Op::UIMM00);
}

bool mirex_bind_imm16(mirex_encoder_request_t& request)
{
    if (!request.Is(Op::IMM_WIDTH, 16)) {
        return false;
    }
    request.state->has_uimm16 = 1;
    return true;
}

bool mirex_emit_imm16(mirex_encoder_request_t& request)
{
    return request.state->has_uimm16 != 1 ? request.NoError() : EmitPieces(request, {Op::UIMM00}, 1);
}

bool mirex_bind_imm16_or_32(mirex_encoder_request_t& request)
{
    const uint16_t choice = SizeChoice(request, Op::IMM_WIDTH, Op::EOSZ, {16, 32, 32});
    if (choice == 0) {
        return false;
    }
    request.Set(Op::IMM0SIGNED, 1);
    request.state->simmz_width_code = choice;
    return true;
}

bool mirex_emit_imm16_or_32(mirex_encoder_request_t& request)
{
    switch (request.state->simmz_width_code) {
    case kMirexSize16:
        return EmitPieces(request, {Op::UIMM00}, 1);
    case kMirexSize32:
    case kMirexSize64:
        return EmitPieces(request, {Op::UIMM00, Op::UIMM01}, 2);
    default:
        return request.NoError();
    }
}

bool mirex_bind_imm_of_operand_size(mirex_encoder_request_t& request)
{
    const uint16_t choice = SizeChoice(request, Op::IMM_WIDTH, Op::EOSZ, {16, 32, 64});
    request.state->immv_width_code = choice;
    return choice != 0;
}

bool mirex_emit_imm_of_operand_size(mirex_encoder_request_t& request)
{
    constexpr uint32_t kPiecesBySize[] = {0, 1, 2, 4};
    const uint16_t choice = request.state->immv_width_code;
    if (choice < kMirexSize16 || choice > kMirexSize64) {
        return request.NoError();
    }
    return EmitPieces(request, {Op::UIMM00, Op::UIMM01, Op::UIMM02, Op::UIMM03}, kPiecesBySize[choice]);
}

bool mirex_bind_second_imm8(mirex_encoder_request_t& request)
{
    request.state->has_imm1 = 1;
    return true;
}

bool mirex_emit_second_imm8(mirex_encoder_request_t& request)
{
    return request.state->has_imm1 != 1 ? request.NoError() : EmitLowByte(request, Op::UIMM1);
}

bool mirex_bind_imm8_is_one(mirex_encoder_request_t& request)
{
    return request.Get(Op::MODE) <= static_cast<uint32_t>(MIREX_MODE::Bits64) && request.Is(Op::IMM_WIDTH, 8) &&
           request.Is(Op::UIMM00, 1);
}

bool mirex_bind_branch_disp8(mirex_encoder_request_t& request)
{
    if (!request.Is(Op::BRDISP_WIDTH, 8)) {
        return false;
    }
    request.state->has_brdisp8 = 1;
    return true;
}

bool mirex_emit_branch_disp8(mirex_encoder_request_t& request)
{
    return request.state->has_brdisp8 != 1 ? request.NoError() : EmitLowByte(request, Op::BRDISP0);
}

bool mirex_bind_branch_disp32(mirex_encoder_request_t& request)
{
    if (!request.Is(Op::BRDISP_WIDTH, 32)) {
        return false;
    }
    request.state->has_brdisp32 = 1;
    return true;
}

bool mirex_emit_branch_disp32(mirex_encoder_request_t& request)
{
    return request.state->has_brdisp32 != 1 ? request.NoError() : EmitPieces(request, {Op::BRDISP0, Op::BRDISP1}, 2);
}

bool mirex_bind_branch_disp16_or_32(mirex_encoder_request_t& request)
{
    const uint16_t choice = SizeChoice(request, Op::BRDISP_WIDTH, Op::EOSZ, {16, 32, 32});
    request.state->brdispz_width_code = choice;
    return choice != 0;
}

bool mirex_emit_branch_disp16_or_32(mirex_encoder_request_t& request)
{
    switch (request.state->brdispz_width_code) {
    case kMirexSize16:
        return EmitPieces(request, {Op::BRDISP0}, 1);
    case kMirexSize32:
    case kMirexSize64:
        return EmitPieces(request, {Op::BRDISP0, Op::BRDISP1}, 2);
    default:
        return request.NoError();
    }
}

bool mirex_bind_moffs_displacement(mirex_encoder_request_t& request)
{
    const uint16_t choice = SizeChoice(request, Op::DISP_WIDTH, Op::EASZ, {16, 32, 64});
    request.state->moffs_width_code = choice;
    return choice != 0;
}

bool mirex_emit_moffs_displacement(mirex_encoder_request_t& request)
{
    constexpr uint32_t kPiecesBySize[] = {0, 1, 2, 4};
    const uint16_t choice = request.state->moffs_width_code;
    if (choice < kMirexSize16 || choice > kMirexSize64) {
        return request.NoError();
    }
    return EmitPieces(request, {Op::DISP0, Op::DISP1, Op::DISP2, Op::DISP3}, kPiecesBySize[choice]);
}

// 0x67 is needed where the address size differs from the mode's own; 16-bit addresses do not exist in 64-bit mode
// and 64-bit addresses exist only there.
bool mirex_bind_address_size_prefix(mirex_encoder_request_t& request)
{
    struct SAddressSize {
        MIREX_MODE mode;
        uint32_t easz;
        uint32_t asz;
    };
    // The rows exclude each other; 64-bit mode, where generated code runs, comes first.
    constexpr SAddressSize kAddressSizes[] = {
        {MIREX_MODE::Bits64, kMirexSize64, 0}, {MIREX_MODE::Bits64, kMirexSize32, 1},
        {MIREX_MODE::Bits32, kMirexSize32, 0}, {MIREX_MODE::Bits32, kMirexSize16, 1},
        {MIREX_MODE::Bits16, kMirexSize16, 0}, {MIREX_MODE::Bits16, kMirexSize32, 1},
    };
    for (const auto& entry : kAddressSizes) {
        if (request.Is(Op::MODE, static_cast<uint32_t>(entry.mode)) && request.Is(Op::EASZ, entry.easz)) {
            request.Set(Op::ASZ, entry.asz);
            return true;
        }
    }
    return false;
}
