#include "pattern_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

constexpr R kNone = R::INVALID;

struct SMoveCase {
    const char* text; // as the disassembler prints it; empty when the request must be refused
    std::function<CPatternRequest()> request;
    EDisassemblyMode mode = EDisassemblyMode::Bits64;
};

CPatternRequest Regs(I iclass, R first, R second, bool mode64 = true)
{
    CPatternRequest request(iclass, mode64);
    request.Reg(first).Reg(second);
    return request;
}

CPatternRequest Load(I iclass, R reg, uint32_t bytes, bool mode64 = true)
{
    CPatternRequest request(iclass, mode64);
    request.Reg(reg).Mem(mode64 ? R::R13 : R::EBP, kNone, 1, 128, 4, bytes);
    return request;
}

CPatternRequest Store(I iclass, R reg, uint32_t bytes, bool mode64 = true)
{
    CPatternRequest request(iclass, mode64);
    request.Mem(mode64 ? R::RSP : R::ESP, kNone, 1, 0, 0, bytes).Reg(reg);
    return request;
}

TEST(MirexSseIntegerMovement, FormsReadBackOrAreRefused)
{
    const SMoveCase cases[] = {
        {"movd %eax,%mm0", [] { return Regs(I::MOVD, R::MMX0, R::EAX); }},
        {"movd %eax,%mm0", [] { return Regs(I::MOVD, R::MMX0, R::EAX, false); }, k32},
        {"movd %mm1,%eax", [] { return Regs(I::MOVD, R::EAX, R::MMX1); }},
        {"movd %mm1,%eax", [] { return Regs(I::MOVD, R::EAX, R::MMX1, false); }, k32},
        {"movd %r8d,%mm0", [] { return Regs(I::MOVD, R::MMX0, R::R8D); }},
        {"movd %eax,%xmm1", [] { return Regs(I::MOVD, R::XMM1, R::EAX); }},
        {"movd %r15d,%xmm12", [] { return Regs(I::MOVD, R::XMM12, R::R15D); }},
        {"movd %xmm9,%ecx", [] { return Regs(I::MOVD, R::ECX, R::XMM9); }},
        {"movd %xmm3,%ebx", [] { return Regs(I::MOVD, R::EBX, R::XMM3, false); }, k32},
        {"movd 0x80(%r13),%mm2", [] { return Load(I::MOVD, R::MMX2, 4); }},
        {"movd 0x80(%ebp),%xmm2", [] { return Load(I::MOVD, R::XMM2, 4, false); }, k32},
        {"movd %mm5,(%rsp)", [] { return Store(I::MOVD, R::MMX5, 4); }},
        {"movd %xmm14,(%rsp)", [] { return Store(I::MOVD, R::XMM14, 4); }},
        {"movd %mm5,(%esp)", [] { return Store(I::MOVD, R::MMX5, 4, false); }, k32},
        {"", [] { return Regs(I::MOVD, R::MMX0, R::RAX); }},
        {"", [] { return Regs(I::MOVD, R::XMM0, R::AX); }},
        {"", [] { return Load(I::MOVD, R::XMM2, 8); }},
        {"", [] { return Store(I::MOVD, R::MMX2, 16); }},

        {"movq %rax,%mm0", [] { return Regs(I::MOVQ, R::MMX0, R::RAX); }},
        {"movq %mm3,%r10", [] { return Regs(I::MOVQ, R::R10, R::MMX3); }},
        {"movq %r9,%xmm10", [] { return Regs(I::MOVQ, R::XMM10, R::R9); }},
        {"movq %xmm4,%rdx", [] { return Regs(I::MOVQ, R::RDX, R::XMM4); }},
        {"movq %xmm2,%xmm1", [] { return Regs(I::MOVQ, R::XMM1, R::XMM2); }},
        {"movq %xmm15,%xmm8", [] { return Regs(I::MOVQ, R::XMM8, R::XMM15); }},
        {"movq %mm2,%mm1", [] { return Regs(I::MOVQ, R::MMX1, R::MMX2); }},
        {"movq 0x80(%r13),%xmm9", [] { return Load(I::MOVQ, R::XMM9, 8); }},
        {"movq %xmm9,(%rsp)", [] { return Store(I::MOVQ, R::XMM9, 8); }},
        {"movq 0x80(%r13),%mm6", [] { return Load(I::MOVQ, R::MMX6, 8); }},
        {"movq %mm6,(%rsp)", [] { return Store(I::MOVQ, R::MMX6, 8); }},
        {"movq %xmm1,(%esp)", [] { return Store(I::MOVQ, R::XMM1, 8, false); }, k32},
        {"", [] { return Regs(I::MOVQ, R::MMX0, R::EAX); }},
        {"", [] { return Regs(I::MOVQ, R::XMM0, R::EAX, false); }},
        {"", [] { return Load(I::MOVQ, R::XMM0, 16); }},

        {"movdqa %xmm2,%xmm1", [] { return Regs(I::MOVDQA, R::XMM1, R::XMM2); }},
        {"movdqa %xmm12,%xmm11", [] { return Regs(I::MOVDQA, R::XMM11, R::XMM12); }},
        {"movdqa 0x80(%r13),%xmm8", [] { return Load(I::MOVDQA, R::XMM8, 16); }},
        {"movdqa %xmm8,(%rsp)", [] { return Store(I::MOVDQA, R::XMM8, 16); }},
        {"movdqu %xmm2,%xmm1", [] { return Regs(I::MOVDQU, R::XMM1, R::XMM2); }},
        {"movdqu 0x80(%r13),%xmm8", [] { return Load(I::MOVDQU, R::XMM8, 16); }},
        {"movdqu %xmm8,(%rsp)", [] { return Store(I::MOVDQU, R::XMM8, 16); }},
        {"", [] { return Regs(I::MOVDQA, R::MMX1, R::MMX2); }},
        {"", [] { return Load(I::MOVDQU, R::XMM1, 8); }},

        {"movntdq %xmm10,(%rsp)", [] { return Store(I::MOVNTDQ, R::XMM10, 16); }},
        {"movntq %mm1,(%rsp)", [] { return Store(I::MOVNTQ, R::MMX1, 8); }},
        {"lddqu 0x80(%r13),%xmm3", [] { return Load(I::LDDQU, R::XMM3, 16); }},
        {"", [] { return Load(I::MOVNTDQ, R::XMM1, 16); }},
        {"", [] { return Store(I::MOVNTQ, R::MMX1, 16); }},
        {"", [] { return Store(I::LDDQU, R::XMM1, 16); }},
        {"", [] { return Regs(I::LDDQU, R::XMM1, R::XMM2); }},

        {"maskmovq %mm2,%mm1", [] { return Regs(I::MASKMOVQ, R::MMX1, R::MMX2); }},
        {"maskmovq %mm2,%mm1", [] { return Regs(I::MASKMOVQ, R::MMX1, R::MMX2).Segment(R::DS); }},
        {"maskmovdqu %xmm9,%xmm1", [] { return Regs(I::MASKMOVDQU, R::XMM1, R::XMM9); }},
        {"", [] { return Regs(I::MASKMOVQ, R::MMX1, R::MMX2).Segment(R::EAX); }},

        {"movdq2q %xmm2,%mm1", [] { return Regs(I::MOVDQ2Q, R::MMX1, R::XMM2); }},
        {"movdq2q %xmm10,%mm1", [] { return Regs(I::MOVDQ2Q, R::MMX1, R::XMM10); }},
        {"movq2dq %mm2,%xmm1", [] { return Regs(I::MOVQ2DQ, R::XMM1, R::MMX2); }},
        {"movq2dq %mm2,%xmm13", [] { return Regs(I::MOVQ2DQ, R::XMM13, R::MMX2); }},
        {"", [] { return Regs(I::MOVQ2DQ, R::MMX2, R::XMM1); }},

        {"pmovmskb %mm2,%eax", [] { return Regs(I::PMOVMSKB, R::EAX, R::MMX2); }},
        {"pmovmskb %xmm11,%r9d", [] { return Regs(I::PMOVMSKB, R::R9D, R::XMM11); }},
        {"", [] { return Regs(I::PMOVMSKB, R::RAX, R::XMM1); }},

        {"emms", [] { return CPatternRequest(I::EMMS); }},
        {"emms", [] { return CPatternRequest(I::EMMS, false); }, k32},
        {"",
         [] {
             CPatternRequest request(I::EMMS);
             request.Reg(R::MMX0);
             return request;
         }},
    };
    for (const auto& c : cases) {
        CPatternRequest request = c.request();
        if (*c.text != '\0') {
            ExpectReadsAs(request, c.mode, c.text);
        } else {
            ExpectRefused(request, std::string(mirex_iclass_name(mirex_encoder_request_get_iclass(request.Get()))));
        }
    }
}

TEST(MirexSseIntegerMovement, SegmentOfTheImplicitDestinationBecomesAnOverride)
{
    CPatternRequest request = Regs(I::MASKMOVQ, R::MMX1, R::MMX2, false);
    request.Segment(R::ES);
    const SPatternEncoding encoded = EncodePattern(request);
    ASSERT_EQ(encoded.error, MIREX_ERROR_ENUM_T::NONE);
    const std::vector<uint8_t> expected = {0x26, 0x0F, 0xF7, 0xCA};
    EXPECT_EQ(std::vector<uint8_t>(encoded.bytes.begin(), encoded.bytes.begin() + encoded.length), expected);
}

} // namespace
