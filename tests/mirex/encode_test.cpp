#include "fixture_patterns.h"
#include "request_builder.h"
#include "tests/support/objdump_judge.h"

#include "mirex/encode.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace mirex_test;

class MirexEncode : public ::testing::Test {
protected:
    CFixturePatterns m_Patterns;
};

TEST_F(MirexEncode, FormsReadBackAsTheIntendedInstruction)
{
    const SFormCase cases[] = {
        {"add %ecx,%eax", [] { return CRequest(I::ADD).Reg(R::EAX).Reg(R::ECX); }},
        {"add %r9,%rax", [] { return CRequest(I::ADD).Size(64).Reg(R::RAX).Reg(R::R9); }},
        {"add %r15,%r8", [] { return CRequest(I::ADD).Size(64).Reg(R::R8).Reg(R::R15); }},
        {"add %r8w,%dx", [] { return CRequest(I::ADD).Size(16).Reg(R::DX).Reg(R::R8W); }},
        {"add %sil,%al", [] { return CRequest(I::ADD).Size(8).Reg(R::AL).Reg(R::SIL); }},
        {"add %ah,%bl", [] { return CRequest(I::ADD).Size(8).Reg(R::BL).Reg(R::AH); }},
        {"add %r9b,%r10b", [] { return CRequest(I::ADD).Size(8).Reg(R::R10B).Reg(R::R9B); }},
        {"add (%rsp),%eax", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RSP, R::INVALID, 1, 0, 0, 4); }},
        {"add 0x0(%rbp),%eax", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RBP, R::INVALID, 1, 0, 0, 4); }},
        {"add (%r12),%r11d", [] { return CRequest(I::ADD).Reg(R::R11D).Mem(R::R12, R::INVALID, 1, 0, 0, 4); }},
        {"add 0x0(%r13),%eax", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::R13, R::INVALID, 1, 0, 0, 4); }},
        {"add 0x7f(%rax,%rcx,8),%r10",
         [] { return CRequest(I::ADD).Size(64).Reg(R::R10).Mem(R::RAX, R::RCX, 8, 127, 1, 8); }},
        {"add 0x80(%rbx),%eax", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RBX, R::INVALID, 1, 128, 4, 4); }},
        {"add -0x80(%rsp,%r14,2),%eax", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RSP, R::R14, 2, -128, 1, 4); }},
        {"add 0x80(%r13,%r12,4),%eax", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::R13, R::R12, 4, 128, 4, 4); }},
        {"add 0x0(%rbp,%rax,1),%eax", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RBP, R::RAX, 1, 0, 0, 4); }},
        {"add 0x80(,%rdx,8),%eax", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::INVALID, R::RDX, 8, 128, 4, 4); }},
        {"add 0x80,%eax", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::INVALID, R::INVALID, 1, 128, 4, 4); }},
        // The disassembler shows a 32-bit absolute address in 64-bit mode as a SIB byte without index.
        {"add 0x80(,%eiz,1),%eax",
         [] { return CRequest(I::ADD).AddressSize(32).Reg(R::EAX).Mem(R::INVALID, R::INVALID, 1, 128, 4, 4); }},
        {"add (%ecx),%eax",
         [] { return CRequest(I::ADD).AddressSize(32).Reg(R::EAX).Mem(R::ECX, R::INVALID, 1, 0, 0, 4); }},
        {"add 0x10(%rip),%eax", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RIP, R::INVALID, 1, 16, 1, 4); }},
        {"add 0x0(%rip),%eax", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RIP, R::INVALID, 1, 0, 0, 4); }},
        {"add %fs:(%rax),%eax",
         [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 4).Segment(R::FS); }},
        {"add (%rax),%eax",
         [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 4).Segment(R::DS); }},
        {"lock add %eax,(%rdx)",
         [] { return CRequest(I::ADD).Lock().Mem(R::RDX, R::INVALID, 1, 0, 0, 4).Reg(R::EAX); }},
        {"lock add %ax,(%rdx)",
         [] { return CRequest(I::ADD).Size(16).Lock().Mem(R::RDX, R::INVALID, 1, 0, 0, 2).Reg(R::AX); }},
        {"add $0x7f,%ecx", [] { return CRequest(I::ADD).Reg(R::ECX).SImm(127, 1); }},
        {"add $0x12345678,%ecx", [] { return CRequest(I::ADD).Reg(R::ECX).SImm(0x12345678, 4); }},
        {"add $0xffffffffffffff80,%rax", [] { return CRequest(I::ADD).Size(64).Reg(R::RAX).SImm(-128, 1); }},
        {"add $0x1234,%r13w", [] { return CRequest(I::ADD).Size(16).Reg(R::R13W).SImm(0x1234, 2); }},
        {"addl $0x1,0x8(%rsp)", [] { return CRequest(I::ADD).Mem(R::RSP, R::INVALID, 1, 8, 1, 4).SImm(1, 1); }},
        {"push %r12", [] { return CRequest(I::PUSH).Size(64).Reg(R::R12); }},
        {"push %rbx", [] { return CRequest(I::PUSH).Size(64).Reg(R::RBX); }},
        {"push %bx", [] { return CRequest(I::PUSH).Size(16).Reg(R::BX); }},
        {"movabs 0x1122334455667788,%eax",
         [] { return CRequest(I::MOV).Reg(R::EAX).Mem(R::INVALID, R::INVALID, 1, 0x1122334455667788, 8, 4); }},
        {"jmp 0x7", [] { return CRequest(I::JMP).Branch(5, 1); }},
        {"jmp 0x105", [] { return CRequest(I::JMP).Branch(0x100, 4); }},
        {"addps %xmm9,%xmm1", [] { return CRequest(I::ADDPS).Reg(R::XMM1).Reg(R::XMM9); }},
        // A repeat request equal to the form's mandatory prefix is that prefix, written once.
        {"addss %xmm2,%xmm1", [] { return CRequest(I::ADDSS).Rep().Reg(R::XMM1).Reg(R::XMM2); }},
        {"addps 0x8(%rax,%rcx,4),%xmm1",
         [] { return CRequest(I::ADDPS).Reg(R::XMM1).Mem(R::RAX, R::RCX, 4, 8, 1, 16); }},
        {"vaddps %xmm3,%xmm2,%xmm1", [] { return CRequest(I::VADDPS).Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3); }},
        {"vaddps %xmm11,%xmm2,%xmm1", [] { return CRequest(I::VADDPS).Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM11); }},
        {"vaddps %ymm13,%ymm12,%ymm8", [] { return CRequest(I::VADDPS).Reg(R::YMM8).Reg(R::YMM12).Reg(R::YMM13); }},
        {"vaddps 0x0(%r13,%r9,8),%xmm15,%xmm1",
         [] { return CRequest(I::VADDPS).Reg(R::XMM1).Reg(R::XMM15).Mem(R::R13, R::R9, 8, 0, 0, 16); }},
        {"vblendvps %xmm12,%xmm3,%xmm2,%xmm1",
         [] { return CRequest(I::VBLENDVPS).Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3).Reg(R::XMM12); }},
        {"lea 0x8(%rax,%rcx,2),%rdx",
         [] { return CRequest(I::LEA).Size(64).Reg(R::RDX).Agen(R::RAX, R::RCX, 2, 8, 1); }},
        {"add %ecx,%eax", [] { return CRequest(I::ADD, kMode32).Reg(R::EAX).Reg(R::ECX); }, EDisassemblyMode::Bits32},
        {"add %cx,%ax", [] { return CRequest(I::ADD, kMode32).Size(16).Reg(R::AX).Reg(R::CX); },
         EDisassemblyMode::Bits32},
        {"push %ebx", [] { return CRequest(I::PUSH, kMode32).Reg(R::EBX); }, EDisassemblyMode::Bits32},
        {"add 0x80,%eax",
         [] { return CRequest(I::ADD, kMode32).Reg(R::EAX).Mem(R::INVALID, R::INVALID, 1, 128, 4, 4); },
         EDisassemblyMode::Bits32},
        {"add 0x0(%ebp),%eax", [] { return CRequest(I::ADD, kMode32).Reg(R::EAX).Mem(R::EBP, R::INVALID, 1, 0, 0, 4); },
         EDisassemblyMode::Bits32},
        {"add (%bx,%si),%ax",
         [] { return CRequest(I::ADD, kMode32).Size(16).AddressSize(16).Reg(R::AX).Mem(R::BX, R::SI, 1, 0, 0, 2); },
         EDisassemblyMode::Bits32},
        {"add %es:0x0(%ebp),%eax",
         [] { return CRequest(I::ADD, kMode32).Reg(R::EAX).Mem(R::EBP, R::INVALID, 1, 0, 0, 4).Segment(R::ES); },
         EDisassemblyMode::Bits32},
        {"vaddps %xmm3,%xmm2,%xmm1", [] { return CRequest(I::VADDPS, kMode32).Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3); },
         EDisassemblyMode::Bits32},
    };
    for (const auto& c : cases) {
        CRequest request = c.request();
        const SEncoded encoded = Encode(request);
        ASSERT_EQ(encoded.error, MIREX_ERROR_ENUM_T::NONE) << c.text;
        const std::vector<uint8_t> bytes(encoded.bytes.begin(), encoded.bytes.begin() + encoded.length);
        const SDisassembly read = Disassemble(bytes, c.mode);
        EXPECT_EQ(read.text, c.text);
        EXPECT_EQ(read.instructions, 1u) << c.text;
        EXPECT_EQ(read.length, encoded.length) << c.text;
        EXPECT_EQ(request.Get().state, nullptr);
    }
}

struct SFailureCase {
    const char* name;
    std::function<CRequest()> request;
    MIREX_ERROR_ENUM_T error;
    uint32_t buffer_length = 15;
};

TEST_F(MirexEncode, ImpossibleRequestsFailAndWriteNothing)
{
    const SFailureCase cases[] = {
        {"RSP as index", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RAX, R::RSP, 2, 0, 0, 4); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"scale 3", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RAX, R::RCX, 3, 0, 0, 4); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"base narrower than the address",
         [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::EAX, R::INVALID, 1, 0, 0, 4); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"AH with a REX register", [] { return CRequest(I::ADD).Size(8).Reg(R::AH).Reg(R::R9B); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"AH with SIL", [] { return CRequest(I::ADD).Size(8).Reg(R::AH).Reg(R::SIL); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        // Without a REX prefix the number of SIL names DH, so outside 64-bit mode SIL cannot be encoded at all.
        {"SIL in 32-bit mode", [] { return CRequest(I::ADD, kMode32).Size(8).Reg(R::AL).Reg(R::SIL); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        // The repeat prefix would be written before the mandatory one, and ADDSD would read as ADDSS.
        {"REP on a form whose mandatory prefix is 0xF2",
         [] { return CRequest(I::ADDSD).Rep().Reg(R::XMM1).Reg(R::XMM2); }, MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"REPNE on a form whose mandatory prefix is 0xF3",
         [] {
             CRequest request(I::POPCNT);
             mirex_encoder_request_set_repne(request.Get());
             return request.Reg(R::EAX).Reg(R::ECX);
         },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"16-bit operand size on a VEX form",
         [] { return CRequest(I::VADDPS).Size(16).Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"SPL in 16-bit mode", [] { return CRequest(I::MOVZX, kMode16).Size(16).Reg(R::AX).Reg(R::SPL); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"LOCK on a register form", [] { return CRequest(I::ADD).Lock().Reg(R::EAX).Reg(R::ECX); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"register wider than the operand size", [] { return CRequest(I::ADD).Reg(R::RAX).Reg(R::RCX); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"memory of the wrong width", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 8); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"32-bit push in 64-bit mode", [] { return CRequest(I::PUSH).Size(32).Reg(R::EBX); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"REX register outside 64-bit mode", [] { return CRequest(I::ADD, kMode32).Reg(R::EAX).Reg(R::R9D); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"high VEX register outside 64-bit mode",
         [] { return CRequest(I::VADDPS, kMode32).Reg(R::XMM1).Reg(R::XMM9).Reg(R::XMM3); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"16-bit address in 64-bit mode",
         [] { return CRequest(I::ADD).AddressSize(16).Reg(R::AX).Mem(R::BX, R::SI, 1, 0, 0, 4); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"segment on an address computation",
         [] { return CRequest(I::LEA).Size(64).Reg(R::RDX).Agen(R::RAX, R::INVALID, 1, 8, 1).Segment(R::FS); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"a class without routines", [] { return CRequest(static_cast<I>(0)).Reg(R::EAX); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"a class past the last", [] { return CRequest(I::LAST).Reg(R::EAX); }, MIREX_ERROR_ENUM_T::GENERAL_ERROR},
        {"an immediate too wide for the operand size", [] { return CRequest(I::ADD).Size(16).Reg(R::AX).SImm(1, 4); },
         MIREX_ERROR_ENUM_T::GENERAL_ERROR},
    };
    for (const auto& c : cases) {
        CRequest request = c.request();
        const SEncoded encoded = Encode(request, c.buffer_length);
        EXPECT_EQ(encoded.error, c.error) << c.name;
        EXPECT_EQ(encoded.bytes, std::vector<uint8_t>(c.buffer_length, kUntouched)) << c.name;
        EXPECT_EQ(encoded.length, 0u) << c.name;
    }
}

TEST_F(MirexEncode, ABufferTooShortFailsWithItsOwnError)
{
    // add 0x80(%rbx),%rax is seven bytes: it fits a buffer of eight, not one of seven.
    for (const uint32_t length : {7u, 8u}) {
        CRequest request(I::ADD);
        request.Size(64).Reg(R::RAX).Mem(R::RBX, R::INVALID, 1, 128, 4, 8);
        const SEncoded encoded = Encode(request, length);
        EXPECT_EQ(encoded.error, length == 8 ? MIREX_ERROR_ENUM_T::NONE : MIREX_ERROR_ENUM_T::BUFFER_TOO_SHORT);
        EXPECT_EQ(encoded.length, length == 8 ? 7u : 0u);
    }
    CRequest request(I::ADD);
    request.Reg(R::EAX).Reg(R::ECX);
    EXPECT_EQ(mirex_encode(request.Get(), nullptr, 15, nullptr), MIREX_ERROR_ENUM_T::GENERAL_ERROR);
    uint8_t byte = 0;
    EXPECT_EQ(mirex_encode(request.Get(), &byte, 0, nullptr), MIREX_ERROR_ENUM_T::GENERAL_ERROR);
}

} // namespace
