#include "mirex/patterns/form_steps.h"

// The string classes, the port string classes, IN and OUT. A string class has no explicit operand: its element
// size is EOSZ, its source segment SEG0 or SEG1, and its repeat prefix REP, all written by the prefix stages.

namespace {

using Op = MirexOp;
using R = MirexReg;

enum class ESegmentFrom : uint8_t { None, First, Second };

// kAnySize tests no size; kDwordOrQword accepts 32 and 64 bits in patterns of their own.
constexpr uint8_t kAnySize = 0;
constexpr uint8_t kDwordOrQword = 4;

struct SStringMember {
    MirexClass iclass;
    uint8_t size; // a size code, kAnySize or kDwordOrQword
    ESegmentFrom segment;
    uint8_t opcode;
};

constexpr SStringMember kStrings[] = {
    {MirexClass::MOVSB, kAnySize, ESegmentFrom::Second, 0xA4},
    {MirexClass::MOVSW, kMirexSize16, ESegmentFrom::Second, 0xA5},
    {MirexClass::MOVSD, kMirexSize32, ESegmentFrom::Second, 0xA5},
    {MirexClass::MOVSQ, kMirexSize64, ESegmentFrom::Second, 0xA5},
    {MirexClass::CMPSB, kAnySize, ESegmentFrom::First, 0xA6},
    {MirexClass::CMPSW, kMirexSize16, ESegmentFrom::First, 0xA7},
    {MirexClass::CMPSD, kMirexSize32, ESegmentFrom::First, 0xA7},
    {MirexClass::CMPSQ, kMirexSize64, ESegmentFrom::First, 0xA7},
    {MirexClass::LODSB, kAnySize, ESegmentFrom::First, 0xAC},
    {MirexClass::LODSW, kMirexSize16, ESegmentFrom::First, 0xAD},
    {MirexClass::LODSD, kMirexSize32, ESegmentFrom::First, 0xAD},
    {MirexClass::LODSQ, kMirexSize64, ESegmentFrom::First, 0xAD},
    {MirexClass::STOSB, kAnySize, ESegmentFrom::None, 0xAA},
    {MirexClass::STOSW, kMirexSize16, ESegmentFrom::None, 0xAB},
    {MirexClass::STOSD, kMirexSize32, ESegmentFrom::None, 0xAB},
    {MirexClass::STOSQ, kMirexSize64, ESegmentFrom::None, 0xAB},
    {MirexClass::SCASB, kAnySize, ESegmentFrom::None, 0xAE},
    {MirexClass::SCASW, kMirexSize16, ESegmentFrom::None, 0xAF},
    {MirexClass::SCASD, kMirexSize32, ESegmentFrom::None, 0xAF},
    {MirexClass::SCASQ, kMirexSize64, ESegmentFrom::None, 0xAF},
    {MirexClass::INSB, kAnySize, ESegmentFrom::None, 0x6C},
    {MirexClass::INSW, kMirexSize16, ESegmentFrom::None, 0x6D},
    {MirexClass::INSD, kDwordOrQword, ESegmentFrom::None, 0x6D},
    {MirexClass::OUTSB, kAnySize, ESegmentFrom::First, 0x6E},
    {MirexClass::OUTSW, kMirexSize16, ESegmentFrom::First, 0x6F},
    {MirexClass::OUTSD, kDwordOrQword, ESegmentFrom::First, 0x6F},
};

bool BindSegment(mirex_encoder_request_t& r, ESegmentFrom segment)
{
    switch (segment) {
    case ESegmentFrom::First:
        return mirex_bind_segment_prefix_first(r);
    case ESegmentFrom::Second:
        return mirex_bind_segment_prefix_second(r);
    default:
        return true;
    }
}

// Patterns without a repeat prefix come first; with one, REP_ABLE lets the repeat check accept 0xF2 and 0xF3.
// The 32-or-64-bit classes have a pattern for each size in each half.
bool BindString(mirex_encoder_request_t& r)
{
    const SStringMember* m = mirex_find_member(r, kStrings);
    if (m == nullptr || !mirex_order_is(r, {})) {
        return false;
    }
    const uint32_t size = r.Get(Op::EOSZ);
    uint16_t form = 1;
    if (m->size == kDwordOrQword) {
        if (size != kMirexSize32 && size != kMirexSize64) {
            return false;
        }
        form = size == kMirexSize32 ? 1 : 2;
    } else if (m->size != kAnySize && size != m->size) {
        return false;
    }
    const bool repeated = !r.Is(Op::REP, 0);
    if (repeated) {
        form += m->size == kDwordOrQword ? 2 : 1;
        r.Set(Op::REP_ABLE, 1);
    }
    return BindSegment(r, m->segment) && mirex_record_form(r, form);
}

bool EmitString(mirex_encoder_request_t& r)
{
    const SStringMember* m = mirex_find_member(r, kStrings);
    const uint16_t patterns = m != nullptr && m->size == kDwordOrQword ? 4 : 2;
    if (m == nullptr || r.state->form == 0 || r.state->form > patterns || !r.NoError()) {
        return false;
    }
    return mirex_emit_form_bytes(r, MirexBytes(m->opcode));
}

bool BindIn(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    if (mirex_order_is(r, {Op::REG0, Op::REG1})) {
        if (r.Reg(Op::REG1) != R::DX) {
            return false;
        }
        if (reg0 == R::AL) {
            return mirex_record_form(r, 1);
        }
        return mirex_bind_accumulator_max32(r, reg0) && mirex_record_form(r, 2);
    }
    if (!mirex_order_is(r, {Op::REG0, Op::IMM0}) || !r.Is(Op::IMM0, 1) || !r.Is(Op::IMM_WIDTH, 8)) {
        return false;
    }
    if (reg0 == R::AL) {
        return mirex_bind_imm8(r) && mirex_record_form(r, 3);
    }
    return mirex_bind_accumulator_max32(r, reg0) && mirex_bind_imm8(r) && mirex_record_form(r, 4);
}

bool BindOut(mirex_encoder_request_t& r)
{
    if (mirex_order_is(r, {Op::REG0, Op::REG1})) {
        if (r.Reg(Op::REG0) != R::DX) {
            return false;
        }
        if (r.Reg(Op::REG1) == R::AL) {
            return mirex_record_form(r, 1);
        }
        return mirex_bind_accumulator_max32(r, r.Reg(Op::REG1)) && mirex_record_form(r, 2);
    }
    if (!mirex_order_is(r, {Op::IMM0, Op::REG0}) || !r.Is(Op::IMM0, 1) || !r.Is(Op::IMM_WIDTH, 8)) {
        return false;
    }
    if (r.Reg(Op::REG0) == R::AL) {
        return mirex_bind_imm8(r) && mirex_record_form(r, 3);
    }
    return mirex_bind_accumulator_max32(r, r.Reg(Op::REG0)) && mirex_bind_imm8(r) && mirex_record_form(r, 4);
}

constexpr std::array<SMirexFormBytes, 4> kInForms = {MirexBytes(0xEC), MirexBytes(0xED), MirexBytes(0xE4),
                                                     MirexBytes(0xE5)};
constexpr std::array<SMirexFormBytes, 4> kOutForms = {MirexBytes(0xEE), MirexBytes(0xEF), MirexBytes(0xE6),
                                                      MirexBytes(0xE7)};

bool EmitIn(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kInForms);
}

bool EmitOut(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kOutForms);
}

} // namespace

MIREX_PATTERN_FILE(string_io)
{
    for (const SStringMember& member : kStrings) {
        mirex_register_patterns(member.iclass, BindString, EmitString);
    }
    mirex_register_patterns(MirexClass::IN, BindIn, EmitIn);
    mirex_register_patterns(MirexClass::OUT, BindOut, EmitOut);
}
