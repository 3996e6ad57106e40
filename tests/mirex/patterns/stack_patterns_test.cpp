#include "../request_builder.h"

#include "mirex/table_init.h"

#include <gtest/gtest.h>

namespace {

using namespace mirex_test;

constexpr auto k32 = EDisassemblyMode::Bits32;
constexpr auto k16 = EDisassemblyMode::Bits16;

class MirexStackPatterns : public ::testing::Test {
protected:
    void SetUp() override { mirex_tables_init(); }
};

TEST_F(MirexStackPatterns, PushAndPopReadBack)
{
    ExpectFormsReadBack({
        {"push %rax", [] { return CRequest(I::PUSH).Size(64).Reg(R::RAX); }},
        {"push %r9", [] { return CRequest(I::PUSH).Size(64).Reg(R::R9); }},
        {"push %ax", [] { return CRequest(I::PUSH).Size(16).Reg(R::AX); }},
        {"push $0x12345678", [] { return CRequest(I::PUSH).Size(64).SImm(0x12345678, 4); }},
        {"push $0xffffffffffffff80", [] { return CRequest(I::PUSH).Size(64).SImm(-128, 1); }},
        {"pushw $0x1234", [] { return CRequest(I::PUSH).Size(16).SImm(0x1234, 2); }},
        {"push %fs", [] { return CRequest(I::PUSH).Size(64).Reg(R::FS); }},
        {"push %gs", [] { return CRequest(I::PUSH).Size(64).Reg(R::GS); }},
        {"push 0x7f(%rsp)", [] { return CRequest(I::PUSH).Size(64).Mem(R::RSP, R::INVALID, 1, 127, 1, 8); }},
        {"push 0x0(%r13,%r12,2)", [] { return CRequest(I::PUSH).Size(64).Mem(R::R13, R::R12, 2, 0, 0, 8); }},
        {"pop %r15", [] { return CRequest(I::POP).Size(64).Reg(R::R15); }},
        {"pop %fs", [] { return CRequest(I::POP).Size(64).Reg(R::FS); }},
        {"pop %gs", [] { return CRequest(I::POP).Size(64).Reg(R::GS); }},
        {"pop 0x80(%rbp)", [] { return CRequest(I::POP).Size(64).Mem(R::RBP, R::INVALID, 1, 128, 4, 8); }},
        {"push %es", [] { return CRequest(I::PUSH, kMode32).Reg(R::ES); }, k32},
        {"push %cs", [] { return CRequest(I::PUSH, kMode32).Reg(R::CS); }, k32},
        {"push %ss", [] { return CRequest(I::PUSH, kMode32).Reg(R::SS); }, k32},
        {"push %ds", [] { return CRequest(I::PUSH, kMode16).Reg(R::DS); }, k16},
        {"pop %es", [] { return CRequest(I::POP, kMode32).Reg(R::ES); }, k32},
        {"pop %ss", [] { return CRequest(I::POP, kMode32).Reg(R::SS); }, k32},
        {"pop %ds", [] { return CRequest(I::POP, kMode32).Reg(R::DS); }, k32},
        {"push %ebx", [] { return CRequest(I::PUSH, kMode32).Reg(R::EBX); }, k32},
        {"pop %di", [] { return CRequest(I::POP, kMode16).Reg(R::DI); }, k16},
        {"push $0x12345678", [] { return CRequest(I::PUSH, kMode32).SImm(0x12345678, 4); }, k32},
        {"pop 0x8(%eax)", [] { return CRequest(I::POP, kMode32).Mem(R::EAX, R::INVALID, 1, 8, 1, 4); }, k32},
    });
}

TEST_F(MirexStackPatterns, FrameAndLegacyFormsReadBack)
{
    ExpectFormsReadBack({
        {"pushaw", [] { return CRequest(I::PUSHA, kMode32).Size(16); }, k32},
        {"pusha", [] { return CRequest(I::PUSHAD, kMode32); }, k32},
        {"popa", [] { return CRequest(I::POPA, kMode16); }, k16},
        {"popa", [] { return CRequest(I::POPAD, kMode32); }, k32},
        {"pushfw", [] { return CRequest(I::PUSHF).Size(16); }},
        {"pushf", [] { return CRequest(I::PUSHFD, kMode32); }, k32},
        {"pushf", [] { return CRequest(I::PUSHFQ).Size(64); }},
        {"popfw", [] { return CRequest(I::POPF).Size(16); }},
        {"popf", [] { return CRequest(I::POPFD, kMode32); }, k32},
        {"popf", [] { return CRequest(I::POPFQ).Size(64); }},
        {"enter $0x1234,$0x3", [] { return CRequest(I::ENTER).Size(64).UImm(0x1234, 16).SecondImm(3); }},
        {"enter $0x10,$0x0", [] { return CRequest(I::ENTER, kMode32).UImm(0x10, 16).SecondImm(0); }, k32},
        {"leave", [] { return CRequest(I::LEAVE).Size(64); }},
        {"leave", [] { return CRequest(I::LEAVE, kMode32); }, k32},
        {"xlat %ds:(%rbx)", [] { return CRequest(I::XLAT); }},
        {"xlat %fs:(%rbx)", [] { return CRequest(I::XLAT).Segment(R::FS); }},
        {"xlat %es:(%ebx)", [] { return CRequest(I::XLAT, kMode32).Segment(R::ES); }, k32},
        {"bound %ax,(%bx)", [] { return CRequest(I::BOUND, kMode16).Reg(R::AX).Mem(R::BX, R::INVALID, 1, 0, 0, 4); },
         k16},
        {"bound %eax,0x8(%ecx)",
         [] { return CRequest(I::BOUND, kMode32).Reg(R::EAX).Mem(R::ECX, R::INVALID, 1, 8, 1, 8); }, k32},
        {"arpl %dx,%cx", [] { return CRequest(I::ARPL, kMode32).Reg(R::CX).Reg(R::DX); }, k32},
        {"arpl %bx,(%eax)", [] { return CRequest(I::ARPL, kMode32).Mem(R::EAX, R::INVALID, 1, 0, 0, 2).Reg(R::BX); },
         k32},
    });
}

TEST_F(MirexStackPatterns, ImpossibleRequestsEmitNothing)
{
    ExpectRefused({
        {"PUSH ES in 64-bit mode", [] { return CRequest(I::PUSH).Size(64).Reg(R::ES); }},
        {"POP CS", [] { return CRequest(I::POP, kMode32).Reg(R::CS); }},
        {"PUSH at 32 bits in 64-bit mode", [] { return CRequest(I::PUSH).Reg(R::EAX); }},
        {"PUSH of a 16-bit immediate at 64 bits", [] { return CRequest(I::PUSH).Size(64).SImm(1, 2); }},
        {"PUSH of memory of another width",
         [] { return CRequest(I::PUSH).Size(64).Mem(R::RAX, R::INVALID, 1, 0, 0, 4); }},
        {"PUSHFQ outside 64-bit mode", [] { return CRequest(I::PUSHFQ, kMode32).Size(64); }},
        {"PUSHAD in 64-bit mode", [] { return CRequest(I::PUSHAD); }},
        {"POPFD in 64-bit mode", [] { return CRequest(I::POPFD); }},
        {"ENTER with an 8-bit frame size", [] { return CRequest(I::ENTER).Size(64).UImm(1, 8).SecondImm(0); }},
        {"LEAVE at 32 bits in 64-bit mode", [] { return CRequest(I::LEAVE); }},
        {"XLAT with a general register as segment", [] { return CRequest(I::XLAT).Segment(R::EAX); }},
        {"BOUND in 64-bit mode", [] { return CRequest(I::BOUND).Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 8); }},
        {"BOUND with 8 bytes in 16-bit mode",
         [] { return CRequest(I::BOUND, kMode16).Size(32).Reg(R::EAX).Mem(R::BX, R::INVALID, 1, 0, 0, 8); }},
        {"ARPL in 64-bit mode", [] { return CRequest(I::ARPL).Reg(R::CX).Reg(R::DX); }},
        {"lock PUSH", [] { return CRequest(I::PUSH).Size(64).Lock().Mem(R::RAX, R::INVALID, 1, 0, 0, 8); }},
    });
}

} // namespace
