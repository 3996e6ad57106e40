/*
 * Checks system instructions: those without operands, descriptor table and selector loads and
 * stores, far pointer loads, and moves to and from control and debug registers. Rows of expected
 * text and request lambdas go to shared helpers that read the encoding back or expect a refusal.
 * One test looks into the request after encoding, because the order in which operands are bound
 * leaves traces there. A small builder supplies the memory operand that many rows share.
 */
#include "../request_builder.h"

#include "mirex/table_init.h"

#include <gtest/gtest.h>

namespace {

using namespace mirex_test;

constexpr auto k32 = EDisassemblyMode::Bits32;
constexpr auto k16 = EDisassemblyMode::Bits16;

class MirexSystemPatterns : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so the tables are initialised again for every one of
    // them.
    void SetUp() override { mirex_tables_init(); }
};

// Builds a request whose sole operand is memory at base plus 8, with the operand width in bytes
// left to the caller. Rows can add Size afterwards, as the 16-bit LGDT row does.
CRequest Memory(I iclass, uint32_t bytes, mirex_machine_state_t machine = kMode64)
{
    // The base must suit the mode. R13 exists only in 64-bit mode, where it also makes the
    // encoding carry a REX bit; any other machine gets EAX. The displacement of 8 is given as one
    // byte, and the text reads 0x8(%r13) or 0x8(%eax).
    return CRequest(iclass, machine)
        .Mem(machine.machine_mode == kMode64.machine_mode ? R::R13 : R::EAX, R::INVALID, 1, 8, 1, bytes);
}

// The destination is bound before the source, so a destination of the wrong size stops the pattern before the source
// reaches ModRM.rm, and after a success the source is the register last offered.
TEST_F(MirexSystemPatterns, AccessRightsLoadsBindTheDestinationFirst)
{
    for (const I iclass : {I::LAR, I::LSL}) {
        CRequest bound(iclass);
        bound.Reg(R::ECX).Reg(R::EDI);
        ASSERT_EQ(Encode(bound).error, MIREX_ERROR_ENUM_T::NONE);
        EXPECT_EQ(bound.Get().Reg(Op::OUTREG), R::EDI);
        // EDI is register number 7, so this shows that the source reached ModRM.rm.
        EXPECT_EQ(bound.Get().Get(Op::RM), 7u);

        CRequest refused(iclass);
        // Without a Size the operand size is 32 bits, which the 16-bit AX does not fit.
        refused.Reg(R::AX).Reg(R::EDI);
        EXPECT_EQ(Encode(refused).error, MIREX_ERROR_ENUM_T::GENERAL_ERROR);
        EXPECT_EQ(refused.Get().Reg(Op::OUTREG), R::AX);
        // Had EDI been bound, the field would hold 7. OUTREG still being AX says the same from the
        // other side: matching ended at the destination.
        EXPECT_EQ(refused.Get().Get(Op::RM), 0u);
    }
}

TEST_F(MirexSystemPatterns, FormsReadBack)
{
    // Memory widths follow what the instruction transfers. In 64-bit mode LGDT reads 10 bytes, a
    // 2-byte limit and an 8-byte base. Far pointer loads read an offset of the operand size plus a
    // 2-byte selector: 4 bytes for LDS at 16 bits, 6 for LES at 32, 10 for LSS at 64. SLDT, LTR
    // and VERW use 2 bytes in memory. MOV_CR needs no Size for its 64-bit registers, but MOV_DR
    // does.
    ExpectFormsReadBack({
        {"hlt", [] { return CRequest(I::HLT); }},
        {"cli", [] { return CRequest(I::CLI); }},
        {"sti", [] { return CRequest(I::STI); }},
        {"clts", [] { return CRequest(I::CLTS); }},
        {"cpuid", [] { return CRequest(I::CPUID); }},
        {"getsec", [] { return CRequest(I::GETSEC); }},
        {"rdmsr", [] { return CRequest(I::RDMSR); }},
        {"wrmsr", [] { return CRequest(I::WRMSR); }},
        {"rdpmc", [] { return CRequest(I::RDPMC); }},
        {"rdtsc", [] { return CRequest(I::RDTSC); }},
        {"rsm", [] { return CRequest(I::RSM); }},
        {"ud2", [] { return CRequest(I::UD2); }},
        {"rdtscp", [] { return CRequest(I::RDTSCP); }},
        {"xgetbv", [] { return CRequest(I::XGETBV); }},
        {"xsetbv", [] { return CRequest(I::XSETBV); }},
        {"swapgs", [] { return CRequest(I::SWAPGS); }},
        {"invlpg 0x8(%r13)", [] { return Memory(I::INVLPG, 1); }},
        {"sgdt 0x8(%r13)", [] { return Memory(I::SGDT, 10); }},
        {"sidt 0x8(%r13)", [] { return Memory(I::SIDT, 10); }},
        {"lgdt 0x8(%r13)", [] { return Memory(I::LGDT, 10); }},
        {"lidt 0x8(%r13)", [] { return Memory(I::LIDT, 10); }},
        {"lgdtl 0x8(%eax)", [] { return Memory(I::LGDT, 10, kMode32); }, k32},
        {"lgdtw 0x8(%eax)", [] { return Memory(I::LGDT, 6, kMode32).Size(16); }, k32},
        {"sldt %r9", [] { return CRequest(I::SLDT).Size(64).Reg(R::R9); }},
        {"sldt %eax", [] { return CRequest(I::SLDT).Reg(R::EAX); }},
        {"sldt 0x8(%r13)", [] { return Memory(I::SLDT, 2); }},
        {"str %cx", [] { return CRequest(I::STR).Size(16).Reg(R::CX); }},
        {"lldt %r10w", [] { return CRequest(I::LLDT).Reg(R::R10W); }},
        {"ltr 0x8(%r13)", [] { return Memory(I::LTR, 2); }},
        {"verr %ax", [] { return CRequest(I::VERR).Reg(R::AX); }},
        {"verw 0x8(%r13)", [] { return Memory(I::VERW, 2); }},
        {"smsw %edx", [] { return CRequest(I::SMSW).Reg(R::EDX); }},
        {"lmsw %si", [] { return CRequest(I::LMSW).Reg(R::SI); }},
        {"lar %r8,%rax", [] { return CRequest(I::LAR).Size(64).Reg(R::RAX).Reg(R::R8); }},
        {"lar 0x8(%r13),%ecx", [] { return CRequest(I::LAR).Reg(R::ECX).Mem(R::R13, R::INVALID, 1, 8, 1, 2); }},
        // The source is named as a 32-bit register; the disassembler prints it at the operand size.
        {"lsl %r8,%rax", [] { return CRequest(I::LSL).Size(64).Reg(R::RAX).Reg(R::R8D); }},
        {"lsl %dx,%bx", [] { return CRequest(I::LSL).Size(16).Reg(R::BX).Reg(R::DX); }},
        {"les 0x8(%eax),%ecx", [] { return CRequest(I::LES, kMode32).Reg(R::ECX).Mem(R::EAX, R::INVALID, 1, 8, 1, 6); },
         k32},
        {"lds (%bx),%si", [] { return CRequest(I::LDS, kMode16).Reg(R::SI).Mem(R::BX, R::INVALID, 1, 0, 0, 4); }, k16},
        {"lss 0x8(%r13),%rsp",
         [] { return CRequest(I::LSS).Size(64).Reg(R::RSP).Mem(R::R13, R::INVALID, 1, 8, 1, 10); }},
        {"lfs (%rax),%eax", [] { return CRequest(I::LFS).Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 6); }},
        {"lgs (%rax),%dx", [] { return CRequest(I::LGS).Size(16).Reg(R::DX).Mem(R::RAX, R::INVALID, 1, 0, 0, 4); }},
        {"mov %cr3,%r12", [] { return CRequest(I::MOV_CR).Reg(R::R12).Reg(R::CR3); }},
        {"mov %cr8,%rax", [] { return CRequest(I::MOV_CR).Reg(R::RAX).Reg(R::CR8); }},
        {"mov %rbx,%cr4", [] { return CRequest(I::MOV_CR).Reg(R::CR4).Reg(R::RBX); }},
        {"mov %cr0,%eax", [] { return CRequest(I::MOV_CR, kMode32).Reg(R::EAX).Reg(R::CR0); }, k32},
        {"mov %ecx,%cr2", [] { return CRequest(I::MOV_CR, kMode32).Reg(R::CR2).Reg(R::ECX); }, k32},
        {"mov %db9,%rax", [] { return CRequest(I::MOV_DR).Size(64).Reg(R::RAX).Reg(R::DR9); }},
        {"mov %r15,%db7", [] { return CRequest(I::MOV_DR).Size(64).Reg(R::DR7).Reg(R::R15); }},
        {"mov %db3,%edx", [] { return CRequest(I::MOV_DR, kMode32).Reg(R::EDX).Reg(R::DR3); }, k32},
    });
}

TEST_F(MirexSystemPatterns, ImpossibleRequestsEmitNothing)
{
    // Several rows sit one step from an accepted form. LES is gone in 64-bit mode, where its
    // opcode byte starts a VEX prefix. CR1 and CR5 do not exist, and CR8 is out of reach in 32-bit
    // mode, which has no REX prefix. LSL wants its source as R8D even at 64 bits, while LAR takes
    // R8. LSS at 64 bits would need 10 bytes, not 6.
    ExpectRefused({
        {"SWAPGS in 32-bit mode", [] { return CRequest(I::SWAPGS, kMode32); }},
        {"LES in 64-bit mode", [] { return CRequest(I::LES).Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 6); }},
        {"MOV_CR with CR1", [] { return CRequest(I::MOV_CR).Reg(R::RAX).Reg(R::CR1); }},
        {"MOV_CR with CR5", [] { return CRequest(I::MOV_CR).Reg(R::CR5).Reg(R::RAX); }},
        {"MOV_CR with CR8 in 32-bit mode", [] { return CRequest(I::MOV_CR, kMode32).Reg(R::EAX).Reg(R::CR8); }},
        {"MOV_DR at 32 bits in 64-bit mode", [] { return CRequest(I::MOV_DR).Reg(R::RAX).Reg(R::DR0); }},
        {"MOV_CR with a 32-bit register in 64-bit mode", [] { return CRequest(I::MOV_CR).Reg(R::EAX).Reg(R::CR0); }},
        {"LGDT of 6 bytes at 32 bits", [] { return Memory(I::LGDT, 6, kMode32); }},
        {"LGDT of 6 bytes in 64-bit mode", [] { return Memory(I::LGDT, 6); }},
        {"SLDT of 4 bytes", [] { return Memory(I::SLDT, 4); }},
        {"LLDT of a 32-bit register", [] { return CRequest(I::LLDT).Reg(R::EAX); }},
        {"LSL with a 64-bit source", [] { return CRequest(I::LSL).Size(64).Reg(R::RAX).Reg(R::R8); }},
        {"LSS of 6 bytes at 64 bits",
         [] { return CRequest(I::LSS).Size(64).Reg(R::RSP).Mem(R::RAX, R::INVALID, 1, 0, 0, 6); }},
        {"INVLPG of 8 bytes", [] { return Memory(I::INVLPG, 8); }},
        {"CPUID with an operand", [] { return CRequest(I::CPUID).Reg(R::EAX); }},
    });
}

} // namespace
