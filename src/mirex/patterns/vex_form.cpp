#include "mirex/patterns/vex_form.h"

#include "mirex/memory_operand.h"
#include "mirex/patterns/nonterminals.h"
#include "mirex/register_binders.h"

#include <algorithm>

namespace {

using Op = MIREX_OPERAND_ENUM_T;
using L = EVexLayout;

// VEX.vvvv of 1111b names no register; the fields hold it inverted, bit 3 apart from the low three bits.
constexpr uint32_t kNoVvvvHigh = 1;
constexpr uint32_t kNoVvvvLow = 7;
constexpr uint32_t kLength128 = 0;
constexpr uint32_t kLength256 = 1;

// What a class fixes for all its patterns.
struct SClassFields {
    EVexImpliedPrefix prefix;
    EVexMap map;
    EVexW w;
    bool clearsLegacyPrefixes;
};

bool HasMemory(L layout)
{
    return layout == L::RegMem || layout == L::MemReg || layout == L::RegVvvvMem || layout == L::MemVvvvReg ||
           layout == L::Mem || layout == L::MemRegOne || layout == L::RegVvvvMemIs4;
}

bool HasVvvv(L layout)
{
    return layout == L::RegVvvvRm || layout == L::RegVvvvMem || layout == L::MemVvvvReg || layout == L::VvvvRmImm ||
           layout == L::RegVvvvRmIs4 || layout == L::RegVvvvMemIs4;
}

bool HasIs4(L layout)
{
    return layout == L::RegVvvvRmIs4 || layout == L::RegVvvvMemIs4;
}

bool WritesDigit(L layout)
{
    return layout == L::VvvvRmImm || layout == L::Mem;
}

bool OrderMatches(const mirex_encoder_request_t& request, L layout, ELegacyImmediate imm)
{
    switch (layout) {
    case L::RegRm:
        return mirex_operand_order_then_immediates(request, {Op::REG0, Op::REG1}, imm);
    case L::RegMem:
        return mirex_operand_order_then_immediates(request, {Op::REG0, Op::MEM0}, imm);
    case L::MemReg:
        return mirex_operand_order_then_immediates(request, {Op::MEM0, Op::REG0}, imm);
    case L::RegVvvvRm:
        return mirex_operand_order_then_immediates(request, {Op::REG0, Op::REG1, Op::REG2}, imm);
    case L::RegVvvvMem:
        return mirex_operand_order_then_immediates(request, {Op::REG0, Op::REG1, Op::MEM0}, imm);
    case L::MemVvvvReg:
        return mirex_operand_order_then_immediates(request, {Op::MEM0, Op::REG0, Op::REG1}, imm);
    case L::VvvvRmImm:
        return mirex_operand_order_then_immediates(request, {Op::REG0, Op::REG1, Op::IMM0}, imm);
    case L::Mem:
        return mirex_operand_order_then_immediates(request, {Op::MEM0}, imm);
    case L::None:
        return request.order_count == 0 && imm == ELegacyImmediate::None;
    case L::RmReg:
        return mirex_operand_order_then_immediates(request, {Op::REG0, Op::REG1}, imm);
    case L::MemRegOne:
        return mirex_operand_order_then_immediates(request, {Op::MEM0, Op::REG1}, imm);
    case L::RegVvvvRmIs4:
        return mirex_operand_order_then_immediates(request, {Op::REG0, Op::REG1, Op::REG2, Op::REG3}, imm);
    case L::RegVvvvMemIs4:
        return mirex_operand_order_then_immediates(request, {Op::REG0, Op::REG1, Op::MEM0, Op::REG2}, imm);
    }
    return false;
}

// The register file that an operand of the given kind names in a pattern of the given length.
EVexRegister Resolve(EVexRegister kind, bool wide)
{
    if (kind == EVexRegister::OfLength) {
        return wide ? EVexRegister::Ymm : EVexRegister::Xmm;
    }
    return kind;
}

bool BindReg(mirex_encoder_request_t& request, const SVexPattern& pattern, Op operand)
{
    const MIREX_REG_ENUM_T reg = request.Reg(operand);
    switch (Resolve(pattern.regKind, pattern.wide)) {
    case EVexRegister::Gpr32:
        return mirex_bind_gpr32_to_reg(request, reg);
    case EVexRegister::Gpr64:
        return mirex_bind_gpr64_to_reg(request, reg);
    case EVexRegister::Ymm:
        return mirex_bind_ymm_to_reg(request, reg);
    case EVexRegister::Xmm:
    case EVexRegister::OfLength:
        break;
    }
    return mirex_bind_xmm_to_reg(request, reg);
}

bool BindRm(mirex_encoder_request_t& request, const SVexPattern& pattern, Op operand)
{
    const MIREX_REG_ENUM_T reg = request.Reg(operand);
    switch (Resolve(pattern.rmKind, pattern.wide)) {
    case EVexRegister::Gpr32:
        return mirex_bind_gpr32_to_rm(request, reg);
    case EVexRegister::Gpr64:
        return mirex_bind_gpr64_to_rm(request, reg);
    case EVexRegister::Ymm:
        return mirex_bind_ymm_to_rm(request, reg);
    case EVexRegister::Xmm:
    case EVexRegister::OfLength:
        break;
    }
    return mirex_bind_xmm_to_rm(request, reg);
}

// The selector register of the four-operand forms: XMM0 to XMM7 outside 64-bit mode, all sixteen in it.
bool BindIs4(mirex_encoder_request_t& request, const SVexPattern& pattern, Op operand)
{
    const MIREX_REG_ENUM_T reg = request.Reg(operand);
    return pattern.wide ? mirex_bind_ymm_to_is4_by_mode(request, reg) : mirex_bind_xmm_to_is4_by_mode(request, reg);
}

bool BindVvvv(mirex_encoder_request_t& request, const SVexPattern& pattern, Op operand)
{
    const MIREX_REG_ENUM_T reg = request.Reg(operand);
    return pattern.wide ? mirex_bind_ymm_to_vvvv(request, reg) : mirex_bind_xmm_to_vvvv(request, reg);
}

bool MemoryOfWidth(const mirex_encoder_request_t& request, MIREX_WIDTH_CODE width)
{
    return request.Is(Op::MEM0, 1) && request.Get(Op::MEM_WIDTH) != 0 && mirex_operand_width_matches(request, width);
}

// The operand tests of a pattern, in operand order.
bool OperandsMatch(mirex_encoder_request_t& request, const SVexPattern& pattern)
{
    switch (pattern.layout) {
    case L::RegRm:
        return BindReg(request, pattern, Op::REG0) && BindRm(request, pattern, Op::REG1);
    case L::RegMem:
        return BindReg(request, pattern, Op::REG0) && MemoryOfWidth(request, pattern.memoryWidth);
    case L::MemReg:
        return MemoryOfWidth(request, pattern.memoryWidth) && BindReg(request, pattern, Op::REG0);
    case L::RegVvvvRm:
        return BindReg(request, pattern, Op::REG0) && BindVvvv(request, pattern, Op::REG1) &&
               BindRm(request, pattern, Op::REG2);
    case L::RegVvvvMem:
        return BindReg(request, pattern, Op::REG0) && BindVvvv(request, pattern, Op::REG1) &&
               MemoryOfWidth(request, pattern.memoryWidth);
    case L::MemVvvvReg:
        return MemoryOfWidth(request, pattern.memoryWidth) && BindVvvv(request, pattern, Op::REG0) &&
               BindReg(request, pattern, Op::REG1);
    case L::VvvvRmImm:
        return BindVvvv(request, pattern, Op::REG0) && BindRm(request, pattern, Op::REG1) && request.Is(Op::IMM0, 1);
    case L::Mem:
        return MemoryOfWidth(request, pattern.memoryWidth);
    case L::None:
        return true;
    case L::RmReg:
        return BindRm(request, pattern, Op::REG0) && BindReg(request, pattern, Op::REG1);
    case L::MemRegOne:
        return MemoryOfWidth(request, pattern.memoryWidth) && BindReg(request, pattern, Op::REG1);
    case L::RegVvvvRmIs4:
        return BindReg(request, pattern, Op::REG0) && BindVvvv(request, pattern, Op::REG1) &&
               BindRm(request, pattern, Op::REG2) && BindIs4(request, pattern, Op::REG3);
    case L::RegVvvvMemIs4:
        return BindReg(request, pattern, Op::REG0) && BindVvvv(request, pattern, Op::REG1) &&
               MemoryOfWidth(request, pattern.memoryWidth) && BindIs4(request, pattern, Op::REG2);
    }
    return false;
}

void BindFixedFields(mirex_encoder_request_t& request, const SClassFields& fields, const SVexPattern& pattern)
{
    request.Set(Op::VEXVALID, 1);
    request.Set(Op::MAP, static_cast<uint32_t>(pattern.map.value_or(fields.map)));
    request.Set(Op::VEX_PREFIX, static_cast<uint32_t>(pattern.prefix.value_or(fields.prefix)));
    request.Set(Op::VL, pattern.wide ? kLength256 : kLength128);
    if (!HasVvvv(pattern.layout)) {
        request.Set(Op::VEXDEST3, kNoVvvvHigh);
        request.Set(Op::VEXDEST210, kNoVvvvLow);
    }
    if (const EVexW w = pattern.w != EVexW::Unbound ? pattern.w : fields.w; w != EVexW::Unbound) {
        request.Set(Op::REXW, w == EVexW::One ? 1 : 0);
    }
    if (fields.clearsLegacyPrefixes) {
        mirex_bind_sse_mandatory_prefix(request, ESseMandatoryPrefix::None);
    }
    if (!HasMemory(pattern.layout) && pattern.layout != L::None) {
        request.Set(Op::MOD, kMirexModRegister);
    }
}

bool BindPattern(mirex_encoder_request_t& request, const SClassFields& fields, const SVexPattern& pattern)
{
    const bool is64 = request.Is(Op::MODE, kMirexMode64);
    if ((pattern.mode != ELegacyMode::Any && (pattern.mode == ELegacyMode::Only64) != is64) ||
        !OrderMatches(request, pattern.layout, pattern.immediate) || !OperandsMatch(request, pattern)) {
        return false;
    }
    BindFixedFields(request, fields, pattern);
    if (HasMemory(pattern.layout) && !mirex_bind_memory_operand(request)) {
        return false;
    }
    if (pattern.layout == L::VvvvRmImm && !mirex_bind_imm8(request)) {
        return false;
    }
    if (HasIs4(pattern.layout) && !mirex_bind_is4_byte(request)) {
        return false;
    }
    return mirex_bind_legacy_immediates(request, pattern.immediate);
}

bool EmitPattern(mirex_encoder_request_t& request, const SVexPattern& pattern)
{
    mirex_emit_byte(request, pattern.opcode);
    if (pattern.layout == L::None) {
        return request.NoError();
    }
    mirex_emit_modrm_with_reg(request, WritesDigit(pattern.layout) ? pattern.digit : request.Get(Op::REG));
    if (HasMemory(pattern.layout) && !mirex_emit_sib_and_displacement(request)) {
        return false;
    }
    if (pattern.layout == L::VvvvRmImm && !mirex_emit_imm8(request)) {
        return false;
    }
    if (HasIs4(pattern.layout) && !mirex_emit_is4_byte(request)) {
        return false;
    }
    return mirex_emit_legacy_immediates(request, pattern.immediate) && request.NoError();
}

} // namespace

bool mirex_bind_vex_patterns(mirex_encoder_request_t& request, const SVexPatternClass& entry)
{
    const SClassFields fields = {entry.prefix, entry.map, entry.w, entry.clearsLegacyPrefixes};
    for (size_t i = 0; i < entry.patterns.size(); ++i) {
        if (BindPattern(request, fields, entry.patterns[i])) {
            request.state->form = static_cast<uint16_t>(i + 1);
            return true;
        }
    }
    return false;
}

bool mirex_emit_vex_patterns(mirex_encoder_request_t& request, const SVexPatternClass& entry)
{
    const uint16_t number = request.state->form;
    if (number == 0 || number > entry.patterns.size()) {
        return false;
    }
    return EmitPattern(request, entry.patterns[number - 1]);
}
