/*
 * Checks the encoder on the VMX and SVM instruction classes. One table pairs expected disassembly
 * with callbacks that build the requests, the other pairs descriptions with requests that must be
 * refused, and shared helpers run both. Operands are added in Intel order and printed in AT&T
 * order, so the first one added comes last in the text.
 */
#include "../request_builder.h"

#include "mirex/table_init.h"

#include <gtest/gtest.h>

namespace {

using namespace mirex_test;

constexpr auto k32 = EDisassemblyMode::Bits32;

class MirexVirtualizationPatterns : public ::testing::Test {
protected:
    // GoogleTest calls this before each test of the fixture, so a test run alone through a filter
    // finds the tables initialized too.
    void SetUp() override { mirex_tables_init(); }
};

// Builds the one operand of the VMX instructions that take a 64-bit pointer in memory: base RSP,
// no index, displacement 8 in one byte, 8 bytes wide, printed as 0x8(%rsp). RSP as base also
// requires a SIB byte.
CRequest Pointer(I iclass)
{
    return CRequest(iclass).Mem(R::RSP, R::INVALID, 1, 8, 1, 8);
}

TEST_F(MirexVirtualizationPatterns, FormsReadBack)
{
    // The 32-bit rows name the mode twice, kMode32 for the encoder and k32 for the disassembler,
    // and the two must agree. VMREAD and VMWRITE take their register width from the mode, so their
    // 64-bit rows need no Size(64), unlike the accumulator forms. The INVEPT and INVVPID
    // descriptor is 16 bytes in either mode.
    ExpectFormsReadBack({
        {"vmcall", [] { return CRequest(I::VMCALL); }},
        {"vmlaunch", [] { return CRequest(I::VMLAUNCH); }},
        {"vmresume", [] { return CRequest(I::VMRESUME); }},
        {"vmxoff", [] { return CRequest(I::VMXOFF); }},
        // The accumulator forms take RAX at the 64-bit size, which the operand-size stage spells with REX.W.
        {"rex.W vmrun", [] { return CRequest(I::VMRUN).Size(64).Reg(R::RAX); }},
        {"vmrun", [] { return CRequest(I::VMRUN, kMode32).Reg(R::EAX); }, k32},
        {"vmmcall", [] { return CRequest(I::VMMCALL); }},
        {"rex.W vmload", [] { return CRequest(I::VMLOAD).Size(64).Reg(R::RAX); }},
        {"vmsave", [] { return CRequest(I::VMSAVE); }},
        {"stgi", [] { return CRequest(I::STGI); }},
        {"clgi", [] { return CRequest(I::CLGI); }},
        {"skinit", [] { return CRequest(I::SKINIT).Reg(R::EAX); }},
        {"rex.W invlpga", [] { return CRequest(I::INVLPGA).Size(64).Reg(R::RAX).Reg(R::ECX); }},
        {"vmptrld 0x8(%rsp)", [] { return Pointer(I::VMPTRLD); }},
        {"vmptrst 0x8(%rsp)", [] { return Pointer(I::VMPTRST); }},
        {"vmclear 0x8(%rsp)", [] { return Pointer(I::VMCLEAR); }},
        {"vmxon 0x8(%rsp)", [] { return Pointer(I::VMXON); }},
        {"vmread %r9,%rax", [] { return CRequest(I::VMREAD).Reg(R::RAX).Reg(R::R9); }},
        {"vmread %rcx,0x0(%r13)", [] { return CRequest(I::VMREAD).Mem(R::R13, R::INVALID, 1, 0, 0, 8).Reg(R::RCX); }},
        {"vmwrite %rax,%r9", [] { return CRequest(I::VMWRITE).Reg(R::R9).Reg(R::RAX); }},
        {"vmwrite (%rax),%rdx", [] { return CRequest(I::VMWRITE).Reg(R::RDX).Mem(R::RAX, R::INVALID, 1, 0, 0, 8); }},
        {"vmread %ecx,%edx", [] { return CRequest(I::VMREAD, kMode32).Reg(R::EDX).Reg(R::ECX); }, k32},
        {"vmwrite 0x8(%eax),%ecx",
         [] { return CRequest(I::VMWRITE, kMode32).Reg(R::ECX).Mem(R::EAX, R::INVALID, 1, 8, 1, 4); }, k32},
        {"invept (%rax),%r8", [] { return CRequest(I::INVEPT).Reg(R::R8).Mem(R::RAX, R::INVALID, 1, 0, 0, 16); }},
        {"invvpid 0x80(%rsp),%rdx",
         [] { return CRequest(I::INVVPID).Reg(R::RDX).Mem(R::RSP, R::INVALID, 1, 128, 4, 16); }},
        {"invept (%ecx),%eax",
         [] { return CRequest(I::INVEPT, kMode32).Reg(R::EAX).Mem(R::ECX, R::INVALID, 1, 0, 0, 16); }, k32},
    });
}

TEST_F(MirexVirtualizationPatterns, ImpossibleRequestsEmitNothing)
{
    // Each request breaks a rule of its class. VMREAD may write memory but reads its field number
    // from a register, so memory second fails. SKINIT is given Size(64) to show that RAX is
    // refused even when the operand size agrees with it, while VMRUN with RAX fails for want of
    // that size. INVLPGA accepts only ECX as its second register.
    ExpectRefused({
        {"VMREAD of 32-bit registers in 64-bit mode", [] { return CRequest(I::VMREAD).Reg(R::EAX).Reg(R::ECX); }},
        {"VMREAD with memory second",
         [] { return CRequest(I::VMREAD).Reg(R::RAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 8); }},
        {"VMWRITE of 8 bytes in 32-bit mode",
         [] { return CRequest(I::VMWRITE, kMode32).Reg(R::ECX).Mem(R::EAX, R::INVALID, 1, 0, 0, 8); }},
        {"INVEPT in 16-bit mode",
         [] { return CRequest(I::INVEPT, kMode16).Size(32).Reg(R::EAX).Mem(R::BX, R::INVALID, 1, 0, 0, 16); }},
        {"INVEPT of 8 bytes", [] { return CRequest(I::INVEPT).Reg(R::RAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 8); }},
        {"VMRUN with RAX at 32 bits", [] { return CRequest(I::VMRUN).Reg(R::RAX); }},
        {"SKINIT with RAX", [] { return CRequest(I::SKINIT).Size(64).Reg(R::RAX); }},
        {"INVLPGA with EDX", [] { return CRequest(I::INVLPGA).Reg(R::EAX).Reg(R::EDX); }},
        {"VMSAVE with an operand", [] { return CRequest(I::VMSAVE).Reg(R::EAX); }},
        {"VMPTRLD of 4 bytes", [] { return CRequest(I::VMPTRLD).Mem(R::RAX, R::INVALID, 1, 0, 0, 4); }},
    });
}

} // namespace
