#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each class with the name the disassembler gives it and the bytes of its memory source.
constexpr struct {
    I iclass;
    const char* mnemonic;
    uint32_t memoryBytes;
} kClasses[] = {
    {I::CMPPS, "cmpps", 16},      {I::CMPPD, "cmppd", 16},    {I::CMPSS, "cmpss", 4},      {I::CMPSD_XMM, "cmpsd", 8},
    {I::SHUFPS, "shufps", 16},    {I::SHUFPD, "shufpd", 16},  {I::ROUNDPS, "roundps", 16}, {I::ROUNDPD, "roundpd", 16},
    {I::ROUNDSS, "roundss", 4},   {I::ROUNDSD, "roundsd", 8}, {I::BLENDPS, "blendps", 16}, {I::BLENDPD, "blendpd", 16},
    {I::INSERTPS, "insertps", 4}, {I::DPPS, "dpps", 16},      {I::DPPD, "dppd", 16},
};

TEST(MirexSseFloatImmediate, FormsReadBack)
{
    for (const auto& c : kClasses) {
        ExpectImmediateSourceFormReadsBack(c.iclass, c.mnemonic, c.memoryBytes);
    }
}

TEST(MirexSseFloatImmediate, ImmediateFollowsTheDisplacement)
{
    CPatternRequest request(I::CMPPS);
    request.Reg(R::XMM0).Mem(R::RAX, R::INVALID, 1, 8, 1, 16).Imm(1);
    const SPatternEncoding encoding = EncodePattern(request);
    ASSERT_EQ(encoding.error, MIREX_ERROR_ENUM_T::NONE);
    const std::vector<uint8_t> expected = {0x0F, 0xC2, 0x40, 0x08, 0x01};
    ASSERT_EQ(encoding.length, expected.size());
    EXPECT_EQ(std::vector<uint8_t>(encoding.bytes.begin(), encoding.bytes.begin() + encoding.length), expected);
}

TEST(MirexSseFloatImmediate, ExtractToGeneralRegisterOrMemory)
{
    CPatternRequest low(I::EXTRACTPS);
    low.Reg(R::EAX).Reg(R::XMM1).Imm(2);
    ExpectReadsAs(low, k64, "extractps $0x2,%xmm1,%eax");
    CPatternRequest high(I::EXTRACTPS);
    high.Reg(R::R13D).Reg(R::XMM12).Imm(3);
    ExpectReadsAs(high, k64, "extractps $0x3,%xmm12,%r13d");
    for (const auto& address : kSweepAddresses64) {
        CPatternRequest store(I::EXTRACTPS);
        store.Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, 4).Reg(R::XMM9).Imm(1);
        ExpectReadsAs(store, k64, std::string("extractps $0x1,%xmm9,") + address.text);
    }
    CPatternRequest legacy(I::EXTRACTPS, false);
    legacy.Reg(R::EDI).Reg(R::XMM6).Imm(0);
    ExpectReadsAs(legacy, k32, "extractps $0x0,%xmm6,%edi");
    CPatternRequest wide(I::EXTRACTPS);
    wide.Reg(R::RAX).Reg(R::XMM1).Imm(2);
    ExpectRefused(wide, "extractps into a 64-bit register");
    CPatternRequest wideMemory(I::EXTRACTPS);
    wideMemory.Mem(R::RAX, R::INVALID, 1, 0, 0, 8).Reg(R::XMM1).Imm(2);
    ExpectRefused(wideMemory, "extractps to 8 bytes");
}

TEST(MirexSseFloatImmediate, VariableBlendsHaveAnImplicitSelector)
{
    const struct {
        I iclass;
        const char* mnemonic;
    } blends[] = {{I::BLENDVPS, "blendvps"}, {I::BLENDVPD, "blendvpd"}};
    for (const auto& c : blends) {
        const std::string name = c.mnemonic;
        CPatternRequest reg(c.iclass);
        reg.Reg(R::XMM10).Reg(R::XMM3);
        ExpectReadsAs(reg, k64, name + " %xmm0,%xmm3,%xmm10");
        CPatternRequest load(c.iclass);
        load.Reg(R::XMM2).Mem(R::R12, R::INVALID, 1, 127, 1, 16);
        ExpectReadsAs(load, k64, name + " %xmm0,0x7f(%r12),%xmm2");
        CPatternRequest third(c.iclass);
        third.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM0);
        ExpectRefused(third, name + " naming the selector");
    }
}

TEST(MirexSseFloatImmediate, MalformedImmediatesAreRefused)
{
    CPatternRequest none(I::CMPPS);
    none.Reg(R::XMM1).Reg(R::XMM2);
    ExpectRefused(none, "no immediate");
    CPatternRequest wide(I::ROUNDSD);
    wide.Reg(R::XMM1).Reg(R::XMM2).Imm(4, 16);
    ExpectRefused(wide, "a 16-bit immediate");
    CPatternRequest first(I::SHUFPS);
    first.Reg(R::XMM1).Imm(4).Reg(R::XMM2);
    ExpectRefused(first, "the immediate before the source");
    CPatternRequest mmx(I::DPPS);
    mmx.Reg(R::MMX1).Reg(R::MMX2).Imm(4);
    ExpectRefused(mmx, "MMX registers");
    CPatternRequest high(I::BLENDPS, false);
    high.Reg(R::XMM9).Reg(R::XMM2).Imm(1);
    EXPECT_EQ(EncodePattern(high).error, MIREX_ERROR_ENUM_T::GENERAL_ERROR);
}

} // namespace
