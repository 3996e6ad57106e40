#include "mirex/patterns/form_steps.h"

#include <span>

// Classes whose encoding is a fixed byte sequence, or nearly so: the accumulator sign extensions, the flag and
// decimal-adjust classes and the no-operations.

namespace {

using Op = MirexOp;
using M = EMirexModrm;

constexpr uint8_t kEscape = 0x0F;

// The 64-bit sign extensions carry REX.W themselves.
bool BindSize64WithRexW(mirex_encoder_request_t& r)
{
    if (!mirex_bind_no_operands_size64(r)) {
        return false;
    }
    r.Set(Op::REXW, 1);
    return true;
}

bool BindDecimalImmediate(mirex_encoder_request_t& r)
{
    return mirex_order_is(r, {Op::IMM0}) && r.Is(Op::IMM0, 1) && !r.Is(Op::MODE, kMirexMode64) && mirex_bind_simm8(r) &&
           mirex_record_form(r, 1);
}

constexpr SMirexSingleForm kSingleForms[] = {
    {MirexClass::CBW, mirex_bind_no_operands_size16, MirexBytes(0x98)},
    {MirexClass::CWDE, mirex_bind_no_operands_size32, MirexBytes(0x98)},
    {MirexClass::CDQE, BindSize64WithRexW, MirexBytes(0x98)},
    {MirexClass::CWD, mirex_bind_no_operands_size16, MirexBytes(0x99)},
    {MirexClass::CDQ, mirex_bind_no_operands_size32, MirexBytes(0x99)},
    {MirexClass::CQO, BindSize64WithRexW, MirexBytes(0x99)},
    {MirexClass::CLC, mirex_bind_no_operands, MirexBytes(0xF8)},
    {MirexClass::STC, mirex_bind_no_operands, MirexBytes(0xF9)},
    {MirexClass::CMC, mirex_bind_no_operands, MirexBytes(0xF5)},
    {MirexClass::CLD, mirex_bind_no_operands, MirexBytes(0xFC)},
    {MirexClass::STD, mirex_bind_no_operands, MirexBytes(0xFD)},
    {MirexClass::LAHF, mirex_bind_no_operands, MirexBytes(0x9F)},
    {MirexClass::SAHF, mirex_bind_no_operands, MirexBytes(0x9E)},
    {MirexClass::SALC, mirex_bind_no_operands_outside_64bit, MirexBytes(0xD6)},
    {MirexClass::AAA, mirex_bind_no_operands_outside_64bit, MirexBytes(0x37)},
    {MirexClass::AAS, mirex_bind_no_operands_outside_64bit, MirexBytes(0x3F)},
    {MirexClass::DAA, mirex_bind_no_operands_outside_64bit, MirexBytes(0x27)},
    {MirexClass::DAS, mirex_bind_no_operands_outside_64bit, MirexBytes(0x2F)},
    {MirexClass::AAD, BindDecimalImmediate, MirexBytes(0xD5)},
    {MirexClass::AAM, BindDecimalImmediate, MirexBytes(0xD4)},
};

bool EmitSingleForm(mirex_encoder_request_t& r)
{
    return mirex_emit_single_form(r, kSingleForms);
}

// The multi-byte no-operations, written whole: ModRM, SIB and a zero displacement, and the 0x66 of the even
// lengths that need it. From five bytes on they address with a SIB byte or a 32-bit displacement, which 16-bit
// addressing reads as a shorter instruction followed by stray zero bytes, so those are refused in 16-bit mode.
struct SNopSequence {
    MirexClass iclass;
    std::array<uint8_t, 9> bytes;
    uint8_t length;
    bool needs_32bit_addressing;
};

constexpr SNopSequence kNopSequences[] = {
    {MirexClass::NOP2, {0x66, 0x90}, 2, false},
    {MirexClass::NOP3, {0x0F, 0x1F, 0x00}, 3, false},
    {MirexClass::NOP4, {0x0F, 0x1F, 0x40, 0x00}, 4, false},
    {MirexClass::NOP5, {0x0F, 0x1F, 0x44, 0x00, 0x00}, 5, true},
    {MirexClass::NOP6, {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00}, 6, true},
    {MirexClass::NOP7, {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00}, 7, true},
    {MirexClass::NOP8, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8, true},
    {MirexClass::NOP9, {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 9, true},
};

bool BindNopSequence(mirex_encoder_request_t& r)
{
    const SNopSequence* nop = mirex_find_member(r, kNopSequences);
    return nop != nullptr && !(nop->needs_32bit_addressing && r.Is(Op::MODE, kMirexMode16)) &&
           mirex_bind_no_operands(r);
}

bool EmitNopSequence(mirex_encoder_request_t& r)
{
    const SNopSequence* nop = mirex_find_member(r, kNopSequences);
    if (nop == nullptr || r.state->form != 1) {
        return false;
    }
    for (const uint8_t byte : std::span(nop->bytes).first(nop->length)) {
        mirex_encoder_emit_bits(r, 8, byte);
    }
    return r.NoError();
}

// The register of the operand-size forms is accepted and its number not written; its REX.R still reaches REX.
bool BindNop(mirex_encoder_request_t& r)
{
    if (mirex_order_is(r, {})) {
        r.Set(Op::RM, 0);
        r.Set(Op::REXB, 0);
        return mirex_record_form(r, 1);
    }
    if (mirex_order_is(r, {Op::REG0, Op::REG1})) {
        return mirex_bind_gprv_to_rm(r, r.Reg(Op::REG0)) && mirex_bind_gprv_to_reg(r, r.Reg(Op::REG1)) &&
               mirex_bind_register_form(r) && mirex_record_form(r, 2);
    }
    return mirex_order_is(r, {Op::MEM0, Op::REG0}) && mirex_memory_width_is(r, MIREX_WIDTH_CODE::OperandSize) &&
           mirex_bind_gprv_to_reg(r, r.Reg(Op::REG0)) && mirex_bind_memory_operand(r) && mirex_record_form(r, 3);
}

constexpr std::array<SMirexFormBytes, 3> kNopForms = {
    MirexBytes(0x90, M::PlusRm),
    MirexBytes2(kEscape, 0x18, M::Digit, 0),
    MirexBytes2(kEscape, 0x18, M::Digit, 4),
};

bool EmitNop(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kNopForms);
}

} // namespace

MIREX_PATTERN_FILE(fixed_form)
{
    mirex_register_single_forms(kSingleForms, EmitSingleForm);
    for (const SNopSequence& nop : kNopSequences) {
        mirex_register_patterns(nop.iclass, BindNopSequence, EmitNopSequence);
    }
    mirex_register_patterns(MirexClass::NOP, BindNop, EmitNop);
}
