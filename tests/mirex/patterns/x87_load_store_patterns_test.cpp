/*
 * Checks the encoder on x87 loads, stores and the instructions that save or restore control,
 * status and environment. Three small builders supply the usual operand shapes, so most rows name
 * just a class and a width, and the width decides which form and which printed suffix is expected.
 * A second table holds requests that must be refused.
 */
#include "../request_builder.h"

#include "mirex/table_init.h"

#include <gtest/gtest.h>

namespace {

using namespace mirex_test;

constexpr auto k32 = EDisassemblyMode::Bits32;

class MirexX87LoadStorePatterns : public ::testing::Test {
protected:
    void SetUp() override { mirex_tables_init(); }
};

// Puts ST0 first as the destination, then memory at 0x8(%rsp). The byte count selects the form:
// for FLD, 4 gives flds, 8 fldl and 10 fldt, while for FILD, 2 gives filds, 4 fildl and 8 fildll.
CRequest Load(I iclass, uint32_t bytes, mirex_machine_state_t machine = kMode64)
{
    return CRequest(iclass, machine).Reg(R::ST0).Mem(R::RSP, R::INVALID, 1, 8, 1, bytes);
}

// The mirror of Load: memory comes first because it is the destination. Base R13 needs a
// displacement byte even for zero, so the text shows 0x0(%r13).
CRequest Store(I iclass, uint32_t bytes)
{
    return CRequest(iclass).Mem(R::R13, R::INVALID, 1, 0, 0, bytes).Reg(R::ST0);
}

// For instructions whose only operand is memory; adding ST0 as the other builders do would make a
// different request. The displacement 128 does not fit a signed byte and takes four.
CRequest Alone(I iclass, uint32_t bytes, mirex_machine_state_t machine = kMode64)
{
    return CRequest(iclass, machine).Mem(R::R12, R::INVALID, 1, 128, 4, bytes);
}

TEST_F(MirexX87LoadStorePatterns, FormsReadBack)
{
    // The environment is 28 bytes at a 32-bit operand size and 14 at 16 bits. FNSAVE and FRSTOR
    // add eight registers of 10 bytes, giving 28 + 80 = 108 and 14 + 80 = 94. The shorter layouts
    // need Size(16) and print a trailing s.
    ExpectFormsReadBack({
        {"fld %st(2)", [] { return CRequest(I::FLD).Reg(R::ST0).Reg(R::ST2); }},
        {"flds 0x8(%rsp)", [] { return Load(I::FLD, 4); }},
        {"fldl 0x8(%rsp)", [] { return Load(I::FLD, 8); }},
        {"fldt 0x8(%rsp)", [] { return Load(I::FLD, 10); }},
        {"fst %st(0)", [] { return CRequest(I::FST).Reg(R::ST0).Reg(R::ST0); }},
        {"fsts 0x0(%r13)", [] { return Store(I::FST, 4); }},
        {"fstl 0x0(%r13)", [] { return Store(I::FST, 8); }},
        {"fstp %st(1)", [] { return CRequest(I::FSTP).Reg(R::ST1).Reg(R::ST0); }},
        {"fstps 0x0(%r13)", [] { return Store(I::FSTP, 4); }},
        {"fstpl 0x0(%r13)", [] { return Store(I::FSTP, 8); }},
        {"fstpt 0x0(%r13)", [] { return Store(I::FSTP, 10); }},
        {"fildl 0x8(%rsp)", [] { return Load(I::FILD, 4); }},
        {"filds 0x8(%rsp)", [] { return Load(I::FILD, 2); }},
        {"fildll 0x8(%rsp)", [] { return Load(I::FILD, 8); }},
        {"fistl 0x0(%r13)", [] { return Store(I::FIST, 4); }},
        {"fists 0x0(%r13)", [] { return Store(I::FIST, 2); }},
        {"fistpl 0x0(%r13)", [] { return Store(I::FISTP, 4); }},
        {"fistps 0x0(%r13)", [] { return Store(I::FISTP, 2); }},
        {"fistpll 0x0(%r13)", [] { return Store(I::FISTP, 8); }},
        {"fisttpl 0x0(%r13)", [] { return Store(I::FISTTP, 4); }},
        {"fisttpll 0x0(%r13)", [] { return Store(I::FISTTP, 8); }},
        {"fisttps 0x0(%r13)", [] { return Store(I::FISTTP, 2); }},
        {"fbld 0x8(%rsp)", [] { return Load(I::FBLD, 10); }},
        {"fbstp 0x0(%r13)", [] { return Store(I::FBSTP, 10); }},
        {"fldcw 0x80(%r12)", [] { return Alone(I::FLDCW, 2); }},
        {"fnstcw 0x80(%r12)", [] { return Alone(I::FNSTCW, 2); }},
        {"fldenv 0x80(%r12)", [] { return Alone(I::FLDENV, 28); }},
        {"fnstenv 0x80(%r12)", [] { return Alone(I::FNSTENV, 28); }},
        {"fldenvs 0x80(%r12)", [] { return Alone(I::FLDENV, 14).Size(16); }},
        {"frstor 0x80(%r12)", [] { return Alone(I::FRSTOR, 108); }},
        {"fnsave 0x80(%r12)", [] { return Alone(I::FNSAVE, 108); }},
        {"fnsaves 0x80(%r12)", [] { return Alone(I::FNSAVE, 94).Size(16); }},
        {"fnstsw %ax", [] { return CRequest(I::FNSTSW).Reg(R::AX); }},
        {"fnstsw 0x80(%r12)", [] { return Alone(I::FNSTSW, 2); }},
        {"fwait", [] { return CRequest(I::FWAIT); }},
        {"fldl 0x8(%esp)", [] { return CRequest(I::FLD, kMode32).Reg(R::ST0).Mem(R::ESP, R::INVALID, 1, 8, 1, 8); },
         k32},
        {"fnstenvs (%eax)", [] { return CRequest(I::FNSTENV, kMode32).Size(16).Mem(R::EAX, R::INVALID, 1, 0, 0, 14); },
         k32},
    });
}

TEST_F(MirexX87LoadStorePatterns, ImpossibleRequestsEmitNothing)
{
    // Only the popping stores reach the widest formats, so FST of 10 bytes and FIST of 8 are
    // refused where FSTP and FISTP encode. The environment and state rows pair a valid width with
    // the wrong operand size. FNSTSW has AX as its only register destination.
    ExpectRefused({
        {"FLD of 2 bytes", [] { return Load(I::FLD, 2); }},
        {"FST of 10 bytes", [] { return Store(I::FST, 10); }},
        {"FIST of 8 bytes", [] { return Store(I::FIST, 8); }},
        {"FLD with memory first", [] { return CRequest(I::FLD).Mem(R::RAX, R::INVALID, 1, 0, 0, 4).Reg(R::ST0); }},
        {"FSTP with ST1 as source", [] { return CRequest(I::FSTP).Mem(R::RAX, R::INVALID, 1, 0, 0, 4).Reg(R::ST1); }},
        {"FNSTENV of 28 bytes at 16 bits", [] { return Alone(I::FNSTENV, 28).Size(16); }},
        {"FRSTOR of 94 bytes at 32 bits", [] { return Alone(I::FRSTOR, 94); }},
        {"FNSTSW to EAX", [] { return CRequest(I::FNSTSW).Reg(R::EAX); }},
        {"FWAIT with an operand", [] { return CRequest(I::FWAIT).Reg(R::ST0); }},
        {"lock FLD", [] { return Load(I::FLD, 4).Lock(); }},
    });
}

} // namespace
