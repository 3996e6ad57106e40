#include "mirex/patterns/form_steps.h"

// Bit tests, bit scans and counts, CRC32, the set-on-condition classes, XADD and the compare-exchanges.

namespace {

using Op = MirexOp;
using R = MirexReg;
using W = MIREX_WIDTH_CODE;
using M = EMirexModrm;

constexpr uint8_t kEscape = 0x0F;
constexpr uint8_t kEscape38 = 0x38;
constexpr uint8_t kBitTestImmediate = 0xBA;
constexpr uint32_t kRefiningF2 = 2;
constexpr uint32_t kRefiningF3 = 3;

bool Imm8(const mirex_encoder_request_t& r)
{
    return r.Is(Op::IMM0, 1) && r.Is(Op::IMM_WIDTH, 8);
}

bool Set(mirex_encoder_request_t& r, Op field, uint32_t value)
{
    r.Set(field, value);
    return true;
}

struct SBitTestMember {
    MirexClass iclass;
    uint8_t register_opcode; // after 0x0F
    uint8_t digit;           // with 0x0F 0xBA
    bool lockable;
};

constexpr SBitTestMember kBitTests[] = {
    {MirexClass::BT, 0xA3, 4, false},
    {MirexClass::BTS, 0xAB, 5, true},
    {MirexClass::BTR, 0xB3, 6, true},
    {MirexClass::BTC, 0xBB, 7, true},
};

bool BindBitTest(mirex_encoder_request_t& r)
{
    const SBitTestMember* m = mirex_find_member(r, kBitTests);
    if (m == nullptr) {
        return false;
    }
    const R reg0 = r.Reg(Op::REG0);
    if (mirex_order_is(r, {Op::REG0, Op::REG1})) {
        return mirex_bind_gprv_to_rm(r, reg0) && mirex_bind_gprv_to_reg(r, r.Reg(Op::REG1)) &&
               mirex_bind_register_form(r) && mirex_record_form(r, 1);
    }
    if (mirex_order_is(r, {Op::REG0, Op::IMM0})) {
        return mirex_bind_gprv_to_rm(r, reg0) && Imm8(r) && mirex_bind_register_form(r) && mirex_bind_imm8(r) &&
               mirex_record_form(r, 2);
    }
    if (!mirex_memory_width_is(r, W::OperandSize)) {
        return false;
    }
    if (mirex_order_is(r, {Op::MEM0, Op::REG0})) {
        return mirex_bind_gprv_to_reg(r, reg0) && Set(r, Op::LOCKABLE, m->lockable) && mirex_bind_memory_operand(r) &&
               mirex_record_form(r, 3);
    }
    return mirex_order_is(r, {Op::MEM0, Op::IMM0}) && Imm8(r) && Set(r, Op::LOCKABLE, m->lockable) &&
           mirex_bind_memory_operand(r) && mirex_bind_imm8(r) && mirex_record_form(r, 4);
}

bool EmitBitTest(mirex_encoder_request_t& r)
{
    const SBitTestMember* m = mirex_find_member(r, kBitTests);
    if (m == nullptr) {
        return false;
    }
    const std::array<SMirexFormBytes, 4> forms = {
        MirexBytes2(kEscape, m->register_opcode, M::Reg),
        MirexBytes2(kEscape, kBitTestImmediate, M::Digit, m->digit),
        MirexBytes2(kEscape, m->register_opcode, M::Reg),
        MirexBytes2(kEscape, kBitTestImmediate, M::Digit, m->digit),
    };
    return mirex_emit_recorded_form(r, forms);
}

struct SScanMember {
    MirexClass iclass;
    uint8_t opcode; // after 0x0F
};

constexpr SScanMember kScans[] = {
    {MirexClass::BSF, 0xBC},
    {MirexClass::BSR, 0xBD},
    {MirexClass::LZCNT, 0xBD},
    {MirexClass::POPCNT, 0xB8},
};

// LZCNT and BSR differ only in the 0xF3 that REFINING asks for.
bool BindCount(mirex_encoder_request_t& r)
{
    if (!mirex_bind_gprv_from_gprv_or_memory(r)) {
        return false;
    }
    r.Set(Op::REFINING, kRefiningF3);
    return true;
}

bool EmitScan(mirex_encoder_request_t& r)
{
    const SScanMember* m = mirex_find_member(r, kScans);
    if (m == nullptr) {
        return false;
    }
    const std::array<SMirexFormBytes, 2> forms = {MirexBytes2(kEscape, m->opcode, M::Reg),
                                                  MirexBytes2(kEscape, m->opcode, M::Reg)};
    return mirex_emit_recorded_form(r, forms);
}

// Patterns 1 to 4 take a register source, 5 to 8 memory; within each, 32-bit then 64-bit destinations, 8-bit then
// operand-size sources. With REX.W the 0xF1 form reads 64 bits whatever the operand size, so a 64-bit destination
// takes an operand-size source only at the 64-bit size: a 16- or 32-bit source there has no encoding, and giving it
// REX.W would checksum eight bytes where the caller named two or four.
bool BindCrc32(mirex_encoder_request_t& r)
{
    const bool is64 = r.Is(Op::MODE, kMirexMode64);
    const R reg0 = r.Reg(Op::REG0);
    const R reg1 = r.Reg(Op::REG1);
    r.Set(Op::REFINING, kRefiningF2);
    uint16_t base = 0;
    if (mirex_order_is(r, {Op::REG0, Op::REG1})) {
        base = 1;
    } else if (mirex_order_is(r, {Op::REG0, Op::MEM0})) {
        base = 5;
    } else {
        return false;
    }
    for (const bool wide : {false, true}) {
        if (wide && !is64) {
            break;
        }
        const bool destination = wide ? mirex_bind_gpr64_to_reg(r, reg0) : mirex_bind_gpr32_to_reg(r, reg0);
        if (!destination) {
            continue;
        }
        const uint16_t first = base + (wide ? 2 : 0);
        const bool source_of_size_fits = !wide || r.Is(Op::EOSZ, kMirexSize64);
        if (base == 1) {
            if (mirex_bind_gpr8_to_rm(r, reg1) && mirex_bind_register_form(r) && Set(r, Op::REXW, wide)) {
                return mirex_record_form(r, first);
            }
            if (source_of_size_fits && mirex_bind_gprv_to_rm(r, reg1) && mirex_bind_register_form(r) &&
                Set(r, Op::REXW, wide)) {
                return mirex_record_form(r, first + 1);
            }
        } else {
            if (mirex_memory_width_is(r, W::Byte) && Set(r, Op::REXW, wide) && mirex_bind_memory_operand(r)) {
                return mirex_record_form(r, first);
            }
            if (source_of_size_fits && mirex_memory_width_is(r, W::OperandSize) && Set(r, Op::REXW, wide) &&
                mirex_bind_memory_operand(r)) {
                return mirex_record_form(r, first + 1);
            }
        }
    }
    return false;
}

bool EmitCrc32(mirex_encoder_request_t& r)
{
    const SMirexFormBytes from_byte = MirexBytes3(kEscape, kEscape38, 0xF0, M::Reg);
    const SMirexFormBytes from_operand = MirexBytes3(kEscape, kEscape38, 0xF1, M::Reg);
    const std::array<SMirexFormBytes, 8> forms = {from_byte, from_operand, from_byte, from_operand,
                                                  from_byte, from_operand, from_byte, from_operand};
    return mirex_emit_recorded_form(r, forms);
}

struct SSetMember {
    MirexClass iclass;
    uint8_t opcode; // after 0x0F
};

constexpr SSetMember kSets[] = {
    {MirexClass::SETO, 0x90}, {MirexClass::SETNO, 0x91}, {MirexClass::SETB, 0x92},  {MirexClass::SETNB, 0x93},
    {MirexClass::SETZ, 0x94}, {MirexClass::SETNZ, 0x95}, {MirexClass::SETBE, 0x96}, {MirexClass::SETNBE, 0x97},
    {MirexClass::SETS, 0x98}, {MirexClass::SETNS, 0x99}, {MirexClass::SETP, 0x9A},  {MirexClass::SETNP, 0x9B},
    {MirexClass::SETL, 0x9C}, {MirexClass::SETNL, 0x9D}, {MirexClass::SETLE, 0x9E}, {MirexClass::SETNLE, 0x9F},
};

// No binder sets REG, so the reg field is written as the 0 the request starts with.
bool BindSet(mirex_encoder_request_t& r)
{
    if (mirex_order_is(r, {Op::REG0})) {
        return mirex_bind_gpr8_to_rm(r, r.Reg(Op::REG0)) && mirex_bind_register_form(r) && mirex_record_form(r, 1);
    }
    return mirex_order_is(r, {Op::MEM0}) && mirex_bind_memory_of(r, W::Byte) && mirex_record_form(r, 2);
}

bool EmitSet(mirex_encoder_request_t& r)
{
    const SSetMember* m = mirex_find_member(r, kSets);
    if (m == nullptr) {
        return false;
    }
    const std::array<SMirexFormBytes, 2> forms = {MirexBytes2(kEscape, m->opcode, M::Reg),
                                                  MirexBytes2(kEscape, m->opcode, M::Reg)};
    return mirex_emit_recorded_form(r, forms);
}

struct SExchangeMember {
    MirexClass iclass;
    uint8_t byte_opcode;
    uint8_t full_opcode;
};

constexpr SExchangeMember kExchanges[] = {
    {MirexClass::CMPXCHG, 0xB0, 0xB1},
    {MirexClass::XADD, 0xC0, 0xC1},
};

bool BindExchange(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    if (mirex_order_is(r, {Op::REG0, Op::REG1})) {
        const R reg1 = r.Reg(Op::REG1);
        if (mirex_bind_gpr8_to_rm(r, reg0) && mirex_bind_gpr8_to_reg(r, reg1) && mirex_bind_register_form(r)) {
            return mirex_record_form(r, 1);
        }
        return mirex_bind_gprv_to_rm(r, reg0) && mirex_bind_gprv_to_reg(r, reg1) && mirex_bind_register_form(r) &&
               mirex_record_form(r, 2);
    }
    if (!mirex_order_is(r, {Op::MEM0, Op::REG0})) {
        return false;
    }
    if (mirex_memory_width_is(r, W::Byte) && mirex_bind_gpr8_to_reg(r, reg0) && Set(r, Op::LOCKABLE, 1) &&
        mirex_bind_memory_operand(r)) {
        return mirex_record_form(r, 3);
    }
    return mirex_memory_width_is(r, W::OperandSize) && mirex_bind_gprv_to_reg(r, reg0) && Set(r, Op::LOCKABLE, 1) &&
           mirex_bind_memory_operand(r) && mirex_record_form(r, 4);
}

bool EmitExchange(mirex_encoder_request_t& r)
{
    const SExchangeMember* m = mirex_find_member(r, kExchanges);
    if (m == nullptr) {
        return false;
    }
    return mirex_emit_escaped_opcode_pair(r, m->byte_opcode, m->full_opcode);
}

// The 8- and 16-byte compare-exchanges share their bytes; REX.W makes the 16-byte form.
bool BindCmpxchg8b(mirex_encoder_request_t& r)
{
    if (!mirex_order_is(r, {Op::MEM0}) || !mirex_memory_width_is(r, W::Qword)) {
        return false;
    }
    const bool is64 = r.Is(Op::MODE, kMirexMode64);
    // The operand-size stage would give a 64-bit size REX.W over the 0 bound here, and so the 16-byte exchange on
    // an 8-byte operand; that request has no encoding.
    if (is64 && r.Is(Op::EOSZ, kMirexSize64)) {
        return false;
    }
    r.Set(Op::LOCKABLE, 1);
    if (is64) {
        r.Set(Op::REXW, 0);
    }
    return mirex_bind_memory_operand(r) && mirex_record_form(r, is64 ? 2 : 1);
}

bool BindCmpxchg16b(mirex_encoder_request_t& r)
{
    return mirex_order_is(r, {Op::MEM0}) && r.Is(Op::MODE, kMirexMode64) && mirex_memory_width_is(r, W::Oword) &&
           Set(r, Op::REXW, 1) && Set(r, Op::LOCKABLE, 1) && mirex_bind_memory_operand(r) && mirex_record_form(r, 1);
}

bool EmitCompareExchangeMemory(mirex_encoder_request_t& r)
{
    const SMirexFormBytes form = MirexBytes2(kEscape, 0xC7, M::Digit, 1);
    return mirex_emit_recorded_form(r, std::array<SMirexFormBytes, 2>{form, form});
}

} // namespace

MIREX_PATTERN_FILE(bit)
{
    for (const SBitTestMember& member : kBitTests) {
        mirex_register_patterns(member.iclass, BindBitTest, EmitBitTest);
    }
    mirex_register_patterns(MirexClass::BSF, mirex_bind_gprv_from_gprv_or_memory, EmitScan);
    mirex_register_patterns(MirexClass::BSR, mirex_bind_gprv_from_gprv_or_memory, EmitScan);
    mirex_register_patterns(MirexClass::LZCNT, BindCount, EmitScan);
    mirex_register_patterns(MirexClass::POPCNT, BindCount, EmitScan);
    mirex_register_patterns(MirexClass::CRC32, BindCrc32, EmitCrc32);
    for (const SSetMember& member : kSets) {
        mirex_register_patterns(member.iclass, BindSet, EmitSet);
    }
    for (const SExchangeMember& member : kExchanges) {
        mirex_register_patterns(member.iclass, BindExchange, EmitExchange);
    }
    mirex_register_patterns(MirexClass::CMPXCHG8B, BindCmpxchg8b, EmitCompareExchangeMemory);
    mirex_register_patterns(MirexClass::CMPXCHG16B, BindCmpxchg16b, EmitCompareExchangeMemory);
}
