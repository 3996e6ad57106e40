#include "mirex/memory_operand.h"

#include "mirex/register_binders.h"

namespace {

using Op = MIREX_OPERAND_ENUM_T;
using R = MIREX_REG_ENUM_T;

// ModRM.rm values with a fixed meaning in memory forms.
constexpr uint32_t kRmSib = 4;
constexpr uint32_t kRmDisplacementOnly = 5;
constexpr uint32_t kRm16DisplacementOnly = 6;
// SIB fields that stand for "no index" and "no base".
constexpr uint32_t kSibNoIndex = 4;
constexpr uint32_t kSibNoBase = 5;

constexpr uint32_t kStackPointer = 4;
constexpr uint32_t kFramePointer = 5;
constexpr uint32_t kR12 = 12;
constexpr uint32_t kR13 = 13;
constexpr uint32_t kAddressRegisters = 16;

// The number of reg in the address register sequence of the request's address size, or kAddressRegisters.
uint32_t AddressNumber(const mirex_encoder_request_t& request, R reg)
{
    R first = R::INVALID;
    switch (request.Get(Op::EASZ)) {
    case kMirexSize16:
        first = R::AX;
        break;
    case kMirexSize32:
        first = R::EAX;
        break;
    case kMirexSize64:
        first = R::RAX;
        break;
    default:
        return kAddressRegisters;
    }
    const uint32_t value = mirex_reg_value(reg);
    const uint32_t start = mirex_reg_value(first);
    return value >= start && value - start < kAddressRegisters ? value - start : kAddressRegisters;
}

struct SAddress {
    R base;
    R index;
    uint32_t base_number;  // kAddressRegisters when there is no base or it has the wrong width
    uint32_t index_number; // likewise
    uint32_t easz;
    uint32_t disp_width;
    bool has_base;
    bool has_index;
    bool rip_base;
};

SAddress ReadAddress(const mirex_encoder_request_t& request)
{
    SAddress a{};
    a.base = request.Reg(Op::BASE0);
    a.index = request.Reg(Op::INDEX);
    a.has_base = a.base != R::INVALID;
    a.has_index = a.index != R::INVALID;
    a.base_number = a.has_base ? AddressNumber(request, a.base) : kAddressRegisters;
    a.index_number = a.has_index ? AddressNumber(request, a.index) : kAddressRegisters;
    a.easz = request.Get(Op::EASZ);
    a.disp_width = request.Get(Op::DISP_WIDTH);
    a.rip_base = a.base == R::RIP;
    return a;
}

bool DispIs0832(uint32_t width)
{
    return width == 0 || width == 8 || width == 32;
}

// A SIB byte is needed for an index, a stack-pointer or R12 base, or an absolute address in 64-bit mode, where the
// plain rm 5 form is RIP-relative.
bool mirex_bind_sib_needed(mirex_encoder_request_t& request, const SAddress& a)
{
    if (a.easz == kMirexSize16) {
        return true;
    }
    const bool absolute_in_64bit_mode =
        !a.has_base && a.disp_width == 32 && (a.easz == kMirexSize64 || request.Is(Op::MODE, kMirexMode64));
    if (a.has_index || absolute_in_64bit_mode || a.base_number == kStackPointer || a.base_number == kR12) {
        request.Set(Op::SIB, 1);
    }
    return true;
}

bool mirex_bind_sib_scale(mirex_encoder_request_t& request)
{
    if (!request.Is(Op::SIB, 1)) {
        return true;
    }
    switch (request.Get(Op::SCALE)) {
    case 0:
    case 1:
        request.Set(Op::SIBSCALE, 0);
        return true;
    case 2:
        request.Set(Op::SIBSCALE, 1);
        return true;
    case 4:
        request.Set(Op::SIBSCALE, 2);
        return true;
    case 8:
        request.Set(Op::SIBSCALE, 3);
        return true;
    default:
        return request.Fail();
    }
}

bool mirex_bind_sib_index(mirex_encoder_request_t& request, const SAddress& a)
{
    if (!request.Is(Op::SIB, 1)) {
        return true;
    }
    if (!a.has_index) {
        request.Set(Op::SIBINDEX, kSibNoIndex);
        request.Set(Op::REXX, 0);
        return true;
    }
    if (a.index_number == kAddressRegisters || a.index_number == kStackPointer) {
        return request.Fail();
    }
    request.Set(Op::SIBINDEX, a.index_number % 8);
    request.Set(Op::REXX, a.index_number / 8);
    return true;
}

bool mirex_bind_sib_base(mirex_encoder_request_t& request, const SAddress& a)
{
    if (!request.Is(Op::SIB, 1)) {
        return true;
    }
    const uint32_t n = a.base_number;
    if (n < kAddressRegisters && n != kFramePointer && n != kR13) {
        request.Set(Op::SIBBASE, n % 8);
        request.Set(Op::REXB, n / 8);
        return true;
    }
    if ((!a.has_base && a.disp_width == 32) || ((n == kFramePointer || n == kR13) && DispIs0832(a.disp_width))) {
        request.Set(Op::SIBBASE, kSibNoBase);
        request.Set(Op::REXB, n == kR13 ? 1 : 0);
        return true;
    }
    return request.Fail();
}

// 16-bit addressing has eight fixed base and index pairs.
bool BindRm16(mirex_encoder_request_t& request, const SAddress& a)
{
    struct SPair {
        R base;
        R index;
        uint32_t rm;
    };
    constexpr SPair kPairs[] = {
        {R::BX, R::SI, 0},      {R::BX, R::DI, 1},      {R::BP, R::SI, 2},      {R::BP, R::DI, 3},
        {R::SI, R::INVALID, 4}, {R::DI, R::INVALID, 5}, {R::BX, R::INVALID, 7},
    };
    for (const auto& pair : kPairs) {
        if (a.base == pair.base && a.index == pair.index) {
            request.Set(Op::RM, pair.rm);
            return true;
        }
    }
    const bool absolute = !a.has_base && !a.has_index && a.disp_width == 16;
    const bool frame =
        a.base == R::BP && !a.has_index && (a.disp_width == 0 || a.disp_width == 8 || a.disp_width == 16);
    if (absolute || frame) {
        request.Set(Op::RM, kRm16DisplacementOnly);
        return true;
    }
    return request.Fail();
}

bool mirex_bind_modrm_rm_memory(mirex_encoder_request_t& request, const SAddress& a)
{
    const bool sib = request.Is(Op::SIB, 1);
    if (a.easz != kMirexSize16 && sib) {
        request.Set(Op::RM, kRmSib);
        return true;
    }
    if ((a.easz == kMirexSize32 && !a.has_base && a.disp_width == 32) ||
        (request.Is(Op::MODE, kMirexMode64) && a.rip_base)) {
        request.Set(Op::RM, kRmDisplacementOnly);
        return true;
    }
    if (a.easz == kMirexSize16) {
        return BindRm16(request, a);
    }
    const uint32_t n = a.base_number;
    if (n < kAddressRegisters && n != kStackPointer && n != kR12 && n != kFramePointer && n != kR13) {
        request.Set(Op::RM, n % 8);
        request.Set(Op::REXB, n / 8);
        return true;
    }
    if ((n == kFramePointer || n == kR13) && DispIs0832(a.disp_width)) {
        request.Set(Op::RM, kRmDisplacementOnly);
        request.Set(Op::REXB, n / 8);
        return true;
    }
    return request.Fail();
}

// A base that needs a displacement but has none gets an 8-bit zero.
bool ForceZeroDisp8(mirex_encoder_request_t& request)
{
    request.Set(Op::DISP_WIDTH, 8);
    for (const auto field : {Op::DISP0, Op::DISP1, Op::DISP2, Op::DISP3}) {
        request.Set(field, 0);
    }
    request.Set(Op::MOD, 1);
    return true;
}

bool BindModrmMod16(mirex_encoder_request_t& request, const SAddress& a)
{
    const bool plain_base = a.base == R::BX || a.base == R::SI || a.base == R::DI;
    if (a.disp_width == 0 && (plain_base || (a.base == R::BP && a.has_index))) {
        request.Set(Op::MOD, 0);
        return true;
    }
    if (a.disp_width == 8) {
        request.Set(Op::MOD, 1);
        return true;
    }
    if (a.disp_width == 16) {
        request.Set(Op::MOD, a.has_base ? 2 : 0);
        return true;
    }
    if (a.disp_width == 0 && a.base == R::BP && !a.has_index) {
        return ForceZeroDisp8(request);
    }
    return request.Fail();
}

bool mirex_bind_modrm_mod_memory(mirex_encoder_request_t& request, const SAddress& a)
{
    if (a.easz == kMirexSize16) {
        return BindModrmMod16(request, a);
    }
    const uint32_t n = a.base_number;
    const bool needs_displacement = n == kFramePointer || n == kR13;
    const bool base_ok = n < kAddressRegisters;
    // R8D to R15D as a 32-bit base exist only in 64-bit mode.
    const bool base_in_mode = base_ok && (n < 8 || a.easz == kMirexSize64 || request.Is(Op::MODE, kMirexMode64));
    if (a.disp_width == 0 && base_in_mode && !needs_displacement) {
        request.Set(Op::MOD, 0);
        return true;
    }
    if (a.disp_width == 8 && !a.rip_base && (a.easz == kMirexSize32 || a.easz == kMirexSize64)) {
        request.Set(Op::MOD, 1);
        return true;
    }
    if (a.disp_width == 32) {
        if (!a.has_base || (a.rip_base && request.Is(Op::MODE, kMirexMode64))) {
            request.Set(Op::MOD, 0);
            return true;
        }
        if (base_ok) {
            request.Set(Op::MOD, 2);
            return true;
        }
    }
    if (a.disp_width == 0 && needs_displacement) {
        return ForceZeroDisp8(request);
    }
    return request.Fail();
}

// Stack and frame pointer bases default to SS; a base of the wrong width fails here without an error.
bool mirex_bind_default_segment(mirex_encoder_request_t& request, const SAddress& a)
{
    if (a.rip_base) {
        return true;
    }
    if (!a.has_base) {
        request.Set(Op::DEFAULT_SEG, 0);
        return true;
    }
    if (a.base_number == kAddressRegisters) {
        return false;
    }
    request.Set(Op::DEFAULT_SEG, (a.base_number == kStackPointer || a.base_number == kFramePointer) ? 1 : 0);
    return true;
}

// Override codes: 0 none, 1 CS, 2 DS, 3 ES, 4 FS, 5 GS, 6 SS. An override of the default segment needs no byte.
constexpr uint32_t kSegNone = 0;
constexpr uint32_t kSegCs = 1;
constexpr uint32_t kSegDs = 2;
constexpr uint32_t kSegEs = 3;
constexpr uint32_t kSegFs = 4;
constexpr uint32_t kSegGs = 5;
constexpr uint32_t kSegSs = 6;

// The override code that names each segment register.
struct SSegmentCode {
    R reg;
    uint32_t code;
};

constexpr SSegmentCode kSegmentCodes[] = {
    {R::CS, kSegCs}, {R::DS, kSegDs}, {R::ES, kSegEs}, {R::FS, kSegFs}, {R::GS, kSegGs}, {R::SS, kSegSs},
};

// The code of a segment register; kSegNone for anything else.
uint32_t SegmentCode(R reg)
{
    for (const auto& entry : kSegmentCodes) {
        if (entry.reg == reg) {
            return entry.code;
        }
    }
    return kSegNone;
}

bool mirex_bind_segment_override(mirex_encoder_request_t& request)
{
    uint32_t code = SegmentCode(request.Reg(Op::SEG0));
    const bool stack_default = request.Is(Op::DEFAULT_SEG, 1);
    if ((code == kSegDs && !stack_default) || (code == kSegSs && stack_default)) {
        code = kSegNone;
    }
    request.Set(Op::SEG_OVD, code);
    return true;
}

bool mirex_bind_sib_flag(mirex_encoder_request_t& request)
{
    if (request.Is(Op::SIB, 1)) {
        request.state->has_sib = 1;
    }
    return true;
}

bool mirex_bind_displacement_width(mirex_encoder_request_t& request)
{
    switch (request.Get(Op::DISP_WIDTH)) {
    case 8:
        request.state->disp_width_code = 1;
        break;
    case 16:
        request.state->disp_width_code = 2;
        break;
    case 32:
        request.state->disp_width_code = 3;
        break;
    case 64:
        request.state->disp_width_code = 4;
        break;
    default:
        break;
    }
    return true;
}

// DS is the default of these operands, so it needs no override.
bool SegmentPrefixFrom(mirex_encoder_request_t& request, Op field)
{
    const R reg = request.Reg(field);
    const uint32_t code = SegmentCode(reg);
    if (code == kSegNone && reg != R::INVALID) {
        return false;
    }
    request.Set(Op::SEG_OVD, code == kSegDs ? kSegNone : code);
    return true;
}

} // namespace

bool mirex_bind_memory_operand(mirex_encoder_request_t& request)
{
    // Only the mod step changes the address (a base that needs a displacement gets a zero byte), so the steps before
    // it share one reading.
    const SAddress address = ReadAddress(request);
    if (!mirex_bind_sib_needed(request, address) || !mirex_bind_sib_scale(request) ||
        !mirex_bind_sib_index(request, address) || !mirex_bind_sib_base(request, address) ||
        !mirex_bind_modrm_rm_memory(request, address) || !mirex_bind_modrm_mod_memory(request, address)) {
        return false;
    }
    return mirex_bind_default_segment(request, ReadAddress(request)) && mirex_bind_segment_override(request) &&
           mirex_bind_sib_flag(request) && mirex_bind_displacement_width(request);
}

bool mirex_emit_sib_byte(mirex_encoder_request_t& request)
{
    if (request.state->has_sib == 1) {
        mirex_encoder_emit_2_3_3(request, request.Get(Op::SIBSCALE), request.Get(Op::SIBINDEX),
                                 request.Get(Op::SIBBASE));
    }
    return request.NoError();
}

bool mirex_emit_displacement(mirex_encoder_request_t& request)
{
    switch (request.state->disp_width_code) {
    case 1:
        mirex_encoder_emit_bits(request, 8, request.Get(Op::DISP0) & 0xFF);
        break;
    case 2:
        mirex_encoder_emit_bits(request, 16, request.Get(Op::DISP0));
        break;
    case 3:
        mirex_encoder_emit_bits(request, 16, request.Get(Op::DISP0));
        mirex_encoder_emit_bits(request, 16, request.Get(Op::DISP1));
        break;
    case 4:
        for (const auto field : {Op::DISP0, Op::DISP1, Op::DISP2, Op::DISP3}) {
            mirex_encoder_emit_bits(request, 16, request.Get(field));
        }
        break;
    default:
        break;
    }
    return request.NoError();
}

bool mirex_emit_sib_and_displacement(mirex_encoder_request_t& request)
{
    return mirex_emit_sib_byte(request) && mirex_emit_displacement(request);
}

bool mirex_bind_segment_prefix_first(mirex_encoder_request_t& request)
{
    return SegmentPrefixFrom(request, Op::SEG0);
}

bool mirex_bind_segment_prefix_second(mirex_encoder_request_t& request)
{
    return SegmentPrefixFrom(request, Op::SEG1);
}

bool mirex_bind_agen_no_segment(mirex_encoder_request_t& request)
{
    switch (request.Get(Op::AGEN)) {
    case 0:
        return true;
    case 1:
        return request.Is(Op::SEG0, 0) || request.Fail();
    default:
        return false;
    }
}

bool mirex_bind_is4_byte(mirex_encoder_request_t& request)
{
    request.state->has_is4 = 1;
    return true;
}

bool mirex_emit_is4_byte(mirex_encoder_request_t& request)
{
    if (request.state->has_is4 != 1) {
        return false;
    }
    mirex_encoder_emit_bits(request, 8, ((request.Get(Op::ESRC) << 4) | request.Get(Op::UIMM00)) & 0xFF);
    return request.NoError();
}

bool mirex_bind_always_true(mirex_encoder_request_t& /*request*/)
{
    return true;
}
