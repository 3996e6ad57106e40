#include "mirex/patterns/form_steps.h"

// The x87 loads and stores of the register stack and the control, status, environment and state loads and stores.
// Each memory width a class defines is a pattern of its own with its own escape opcode and digit.

namespace {

using Op = MirexOp;
using R = MirexReg;
using W = MIREX_WIDTH_CODE;
using M = EMirexModrm;

enum class EX87Operands : uint8_t {
    LoadRegister,  // ST0, ST(i)
    StoreRegister, // ST(i), ST0
    LoadMemory,    // ST0, memory
    StoreMemory,   // memory, ST0
    Memory,        // memory alone
    StatusToAx,    // AX
};

// Which layout the operand size selects for the environment and state classes.
enum class EX87Layout : uint8_t { Any, Size16, NotSize16 };

struct SX87Pattern {
    EX87Operands operands;
    W width;
    uint8_t escape;
    uint8_t digit;
    EX87Layout layout = EX87Layout::Any;
};

struct SX87LoadStoreClass {
    MirexClass iclass;
    std::array<SX87Pattern, 4> patterns;
    uint8_t count;
};

using O = EX87Operands;
using L = EX87Layout;
constexpr SX87LoadStoreClass kClasses[] = {
    {MirexClass::FLD,
     {{{O::LoadRegister, W::Any, 0xD9, 0},
       {O::LoadMemory, W::FpReal32, 0xD9, 0},
       {O::LoadMemory, W::FpReal80, 0xDB, 5},
       {O::LoadMemory, W::FpReal64, 0xDD, 0}}},
     4},
    {MirexClass::FST,
     {{{O::StoreRegister, W::Any, 0xDD, 2},
       {O::StoreMemory, W::FpReal32, 0xD9, 2},
       {O::StoreMemory, W::FpReal64, 0xDD, 2}}},
     3},
    {MirexClass::FSTP,
     {{{O::StoreRegister, W::Any, 0xDD, 3},
       {O::StoreMemory, W::FpReal32, 0xD9, 3},
       {O::StoreMemory, W::FpReal80, 0xDB, 7},
       {O::StoreMemory, W::FpReal64, 0xDD, 3}}},
     4},
    {MirexClass::FILD,
     {{{O::LoadMemory, W::FpInt32, 0xDB, 0},
       {O::LoadMemory, W::FpInt16, 0xDF, 0},
       {O::LoadMemory, W::FpInt64, 0xDF, 5}}},
     3},
    {MirexClass::FIST, {{{O::StoreMemory, W::FpInt32, 0xDB, 2}, {O::StoreMemory, W::FpInt16, 0xDF, 2}}}, 2},
    {MirexClass::FISTP,
     {{{O::StoreMemory, W::FpInt32, 0xDB, 3},
       {O::StoreMemory, W::FpInt16, 0xDF, 3},
       {O::StoreMemory, W::FpInt64, 0xDF, 7}}},
     3},
    {MirexClass::FISTTP,
     {{{O::StoreMemory, W::FpInt32, 0xDB, 1},
       {O::StoreMemory, W::FpInt64, 0xDD, 1},
       {O::StoreMemory, W::FpInt16, 0xDF, 1}}},
     3},
    {MirexClass::FBLD, {{{O::LoadMemory, W::FpBcd, 0xDF, 4}}}, 1},
    {MirexClass::FBSTP, {{{O::StoreMemory, W::FpBcd, 0xDF, 6}}}, 1},
    {MirexClass::FLDCW, {{{O::Memory, W::FpControlWord, 0xD9, 5}}}, 1},
    {MirexClass::FNSTCW, {{{O::Memory, W::FpControlWord, 0xD9, 7}}}, 1},
    {MirexClass::FLDENV,
     {{{O::Memory, W::FpuEnvironment16, 0xD9, 4, L::Size16}, {O::Memory, W::FpuEnvironment32, 0xD9, 4, L::NotSize16}}},
     2},
    {MirexClass::FNSTENV,
     {{{O::Memory, W::FpuEnvironment16, 0xD9, 6, L::Size16}, {O::Memory, W::FpuEnvironment32, 0xD9, 6, L::NotSize16}}},
     2},
    {MirexClass::FRSTOR,
     {{{O::Memory, W::FpuState16, 0xDD, 4, L::Size16}, {O::Memory, W::FpuState32, 0xDD, 4, L::NotSize16}}},
     2},
    {MirexClass::FNSAVE,
     {{{O::Memory, W::FpuState16, 0xDD, 6, L::Size16}, {O::Memory, W::FpuState32, 0xDD, 6, L::NotSize16}}},
     2},
    {MirexClass::FNSTSW, {{{O::StatusToAx, W::Any, 0xDF, 4}, {O::Memory, W::FpControlWord, 0xDD, 7}}}, 2},
};

bool LayoutFits(const mirex_encoder_request_t& r, EX87Layout layout)
{
    const bool size16 = r.Is(Op::EOSZ, kMirexSize16);
    return layout == L::Any || (layout == L::Size16) == size16;
}

bool Memory(mirex_encoder_request_t& r, W width)
{
    return mirex_bind_memory_of(r, width);
}

bool BindPattern(mirex_encoder_request_t& r, const SX87Pattern& p)
{
    switch (p.operands) {
    case O::LoadRegister:
        return mirex_order_is(r, {Op::REG0, Op::REG1}) && r.Reg(Op::REG0) == R::ST0 &&
               mirex_bind_x87_to_rm(r, r.Reg(Op::REG1)) && mirex_bind_register_form(r);
    case O::StoreRegister:
        return mirex_order_is(r, {Op::REG0, Op::REG1}) && mirex_bind_x87_to_rm(r, r.Reg(Op::REG0)) &&
               r.Reg(Op::REG1) == R::ST0 && mirex_bind_register_form(r);
    case O::LoadMemory:
        return mirex_order_is(r, {Op::REG0, Op::MEM0}) && r.Reg(Op::REG0) == R::ST0 && Memory(r, p.width);
    case O::StoreMemory:
        return mirex_order_is(r, {Op::MEM0, Op::REG0}) && mirex_memory_width_is(r, p.width) &&
               r.Reg(Op::REG0) == R::ST0 && mirex_bind_memory_operand(r);
    case O::Memory:
        return mirex_order_is(r, {Op::MEM0}) && LayoutFits(r, p.layout) && Memory(r, p.width);
    case O::StatusToAx:
        // The status word goes to AX: ModRM(3, 4, 0) with RM left at 0.
        return mirex_order_is(r, {Op::REG0}) && r.Reg(Op::REG0) == R::AX && mirex_bind_register_form(r);
    }
    return false;
}

bool BindLoadStore(mirex_encoder_request_t& r)
{
    const SX87LoadStoreClass* c = mirex_find_member(r, kClasses);
    if (c == nullptr) {
        return false;
    }
    for (uint16_t i = 0; i < c->count; ++i) {
        if (BindPattern(r, c->patterns[i])) {
            return mirex_record_form(r, i + 1);
        }
    }
    return false;
}

bool EmitLoadStore(mirex_encoder_request_t& r)
{
    const SX87LoadStoreClass* c = mirex_find_member(r, kClasses);
    const uint32_t form = r.state->form;
    if (c == nullptr || form == 0 || form > c->count || !r.NoError()) {
        return false;
    }
    const SX87Pattern& p = c->patterns[form - 1];
    return mirex_emit_form_bytes(r, MirexBytes(p.escape, M::Digit, p.digit));
}

constexpr std::array<SMirexFormBytes, 1> kWaitForms = {MirexBytes(0x9B)};

bool EmitWait(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kWaitForms);
}

} // namespace

MIREX_PATTERN_FILE(x87_load_store)
{
    for (const SX87LoadStoreClass& c : kClasses) {
        mirex_register_patterns(c.iclass, BindLoadStore, EmitLoadStore);
    }
    mirex_register_patterns(MirexClass::FWAIT, mirex_bind_no_operands, EmitWait);
}
