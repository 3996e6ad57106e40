#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A class of the 0x0F 0x38 map: whether it has an MMX form, the bytes of its XMM memory source, and whether it
// takes a register source at all.
struct SMapClass {
    I iclass;
    const char* mnemonic;
    bool mmx;
    uint32_t memoryBytes = 16;
    bool registerSource = true;
};

constexpr SMapClass kClasses[] = {
    {I::PSHUFB, "pshufb", true},
    {I::PHADDW, "phaddw", true},
    {I::PHADDD, "phaddd", true},
    {I::PHADDSW, "phaddsw", true},
    {I::PMADDUBSW, "pmaddubsw", true},
    {I::PHSUBW, "phsubw", true},
    {I::PHSUBD, "phsubd", true},
    {I::PHSUBSW, "phsubsw", true},
    {I::PSIGNB, "psignb", true},
    {I::PSIGNW, "psignw", true},
    {I::PSIGND, "psignd", true},
    {I::PMULHRSW, "pmulhrsw", true},
    {I::PABSB, "pabsb", true},
    {I::PABSW, "pabsw", true},
    {I::PABSD, "pabsd", true},
    {I::PTEST, "ptest", false},
    {I::PMULDQ, "pmuldq", false},
    {I::PCMPEQQ, "pcmpeqq", false},
    {I::PACKUSDW, "packusdw", false},
    {I::PCMPGTQ, "pcmpgtq", false},
    {I::PMINSB, "pminsb", false},
    {I::PMINSD, "pminsd", false},
    {I::PMINUW, "pminuw", false},
    {I::PMINUD, "pminud", false},
    {I::PMAXSB, "pmaxsb", false},
    {I::PMAXSD, "pmaxsd", false},
    {I::PMAXUW, "pmaxuw", false},
    {I::PMAXUD, "pmaxud", false},
    {I::PMULLD, "pmulld", false},
    {I::PHMINPOSUW, "phminposuw", false},
    {I::PMOVSXBW, "pmovsxbw", false, 8},
    {I::PMOVSXBD, "pmovsxbd", false, 4},
    {I::PMOVSXBQ, "pmovsxbq", false, 2},
    {I::PMOVSXWD, "pmovsxwd", false, 8},
    {I::PMOVSXWQ, "pmovsxwq", false, 4},
    {I::PMOVSXDQ, "pmovsxdq", false, 8},
    {I::PMOVZXBW, "pmovzxbw", false, 8},
    {I::PMOVZXBD, "pmovzxbd", false, 4},
    {I::PMOVZXBQ, "pmovzxbq", false, 2},
    {I::PMOVZXWD, "pmovzxwd", false, 8},
    {I::PMOVZXWQ, "pmovzxwq", false, 4},
    {I::PMOVZXDQ, "pmovzxdq", false, 8},
    {I::MOVNTDQA, "movntdqa", false, 16, false},
    {I::AESIMC, "aesimc", false},
    {I::AESENC, "aesenc", false},
    {I::AESENCLAST, "aesenclast", false},
    {I::AESDEC, "aesdec", false},
    {I::AESDECLAST, "aesdeclast", false},
};

TEST(MirexMap0F38Integer, FormsReadBackAndOtherKindsAreRefused)
{
    for (const auto& c : kClasses) {
        const std::string name = std::string(c.mnemonic) + " ";
        CPatternRequest registers(c.iclass);
        registers.Reg(R::XMM10).Reg(R::XMM5);
        if (c.registerSource) {
            ExpectReadsAs(registers, EDisassemblyMode::Bits64, name + "%xmm5,%xmm10");
        } else {
            ExpectRefused(registers, name + "from a register");
        }
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest load(c.iclass);
            load.Reg(R::XMM3).Mem(address.base, address.index, address.scale, address.disp, address.dispBytes,
                                  c.memoryBytes);
            ExpectReadsAs(load, EDisassemblyMode::Bits64, name + address.text + ",%xmm3");
        }
        CPatternRequest mmx(c.iclass);
        mmx.Reg(R::MMX3).Reg(R::MMX4);
        CPatternRequest mmxLoad(c.iclass);
        mmxLoad.Reg(R::MMX3).Mem(R::RBP, R::INVALID, 1, 0, 0, 8);
        if (c.mmx) {
            ExpectReadsAs(mmx, EDisassemblyMode::Bits64, name + "%mm4,%mm3");
            ExpectReadsAs(mmxLoad, EDisassemblyMode::Bits64, name + "0x0(%rbp),%mm3");
        } else {
            ExpectRefused(mmx, name + "with MMX registers");
        }
        CPatternRequest otherWidth(c.iclass);
        otherWidth.Reg(R::XMM3).Mem(R::RAX, R::INVALID, 1, 0, 0, c.memoryBytes == 16 ? 8 : 16);
        ExpectRefused(otherWidth, name + "of another width");
        CPatternRequest legacy(c.iclass, false);
        legacy.Reg(R::XMM2).Mem(R::EAX, R::ECX, 4, 127, 1, c.memoryBytes);
        ExpectReadsAs(legacy, EDisassemblyMode::Bits32, name + "0x7f(%eax,%ecx,4),%xmm2");
    }
    CPatternRequest namedMask(I::PBLENDVB);
    namedMask.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM0);
    ExpectRefused(namedMask, "pblendvb with its mask named");
    CPatternRequest blend(I::PBLENDVB);
    blend.Reg(R::XMM1).Reg(R::XMM2);
    ExpectReadsAs(blend, EDisassemblyMode::Bits64, "pblendvb %xmm0,%xmm2,%xmm1");
    CPatternRequest ymm(I::PSHUFB);
    ymm.Reg(R::YMM1).Reg(R::YMM2);
    ExpectRefused(ymm, "YMM registers");
}

} // namespace
