#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SImmediateClass {
    I iclass;
    const char* mnemonic;
};

constexpr SImmediateClass kThreeSourceClasses[] = {
    {I::VPBLENDW, "vpblendw"}, {I::VPALIGNR, "vpalignr"},     {I::VDPPD, "vdppd"},
    {I::VMPSADBW, "vmpsadbw"}, {I::VPCLMULQDQ, "vpclmulqdq"},
};

constexpr SImmediateClass kTwoSourceClasses[] = {
    {I::VPSHUFD, "vpshufd"},       {I::VPSHUFHW, "vpshufhw"},
    {I::VPSHUFLW, "vpshuflw"},     {I::VPCMPESTRM, "vpcmpestrm"},
    {I::VPCMPESTRI, "vpcmpestri"}, {I::VPCMPISTRM, "vpcmpistrm"},
    {I::VPCMPISTRI, "vpcmpistri"}, {I::VAESKEYGENASSIST, "vaeskeygenassist"},
};

TEST(MirexVexIntegerImmediate, ThreeSourceFormsReadBack)
{
    for (const auto& c : kThreeSourceClasses) {
        ExpectThreeSourceImmediateFormReadsBack(c.iclass, c.mnemonic, 16, false);
    }
}

TEST(MirexVexIntegerImmediate, TwoSourceFormsReadBack)
{
    for (const auto& c : kTwoSourceClasses) {
        const std::string name = c.mnemonic;
        CPatternRequest low(c.iclass);
        low.Reg(R::XMM1).Reg(R::XMM2).Imm(0x1B);
        ExpectReadsAs(low, k64, name + " $0x1b,%xmm2,%xmm1");
        CPatternRequest high(c.iclass);
        high.Reg(R::XMM12).Reg(R::XMM13).Imm(0xE4);
        ExpectReadsAs(high, k64, name + " $0xe4,%xmm13,%xmm12");
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest load(c.iclass);
            load.Reg(R::XMM10)
                .Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, 16)
                .Imm(0x40);
            ExpectReadsAs(load, k64, name + " $0x40," + address.text + ",%xmm10");
        }
        CPatternRequest legacy(c.iclass, false);
        legacy.Reg(R::XMM3).Mem(R::EBP, R::INVALID, 1, 128, 4, 16).Imm(0x11);
        ExpectReadsAs(legacy, k32, name + " $0x11,0x80(%ebp),%xmm3");
        CPatternRequest wideImmediate(c.iclass);
        wideImmediate.Reg(R::XMM1).Reg(R::XMM2).Imm(1, 16);
        ExpectRefused(wideImmediate, name + " with a 16-bit immediate");
        CPatternRequest three(c.iclass);
        three.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3).Imm(1);
        ExpectRefused(three, name + " with three registers");
    }
}

TEST(MirexVexIntegerImmediate, LanePermuteIsWideOnly)
{
    CPatternRequest reg(I::VPERM2F128);
    reg.Reg(R::YMM1).Reg(R::YMM12).Reg(R::YMM3).Imm(0x20);
    ExpectReadsAs(reg, k64, "vperm2f128 $0x20,%ymm3,%ymm12,%ymm1");
    for (const auto& address : kSweepAddresses64) {
        CPatternRequest load(I::VPERM2F128);
        load.Reg(R::YMM9)
            .Reg(R::YMM2)
            .Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, 32)
            .Imm(0x31);
        ExpectReadsAs(load, k64, std::string("vperm2f128 $0x31,") + address.text + ",%ymm2,%ymm9");
    }
    CPatternRequest narrow(I::VPERM2F128);
    narrow.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3).Imm(0x20);
    ExpectRefused(narrow, "vperm2f128 of XMM registers");
    CPatternRequest half(I::VPERM2F128);
    half.Reg(R::YMM1).Reg(R::YMM2).Mem(R::RAX, R::INVALID, 1, 0, 0, 16).Imm(0x20);
    ExpectRefused(half, "vperm2f128 of 16 bytes");
}

// The in-lane permutes take their control from a vector or from the immediate, at both lengths.
TEST(MirexVexIntegerImmediate, InLanePermutesReadBack)
{
    for (const auto& [iclass, name] :
         {std::pair{I::VPERMILPS, std::string("vpermilps")}, {I::VPERMILPD, std::string("vpermilpd")}}) {
        CPatternRequest vector(iclass);
        vector.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3);
        ExpectReadsAs(vector, k64, name + " %xmm3,%xmm2,%xmm1");
        CPatternRequest wideVector(iclass);
        wideVector.Reg(R::YMM9).Reg(R::YMM14).Reg(R::YMM11);
        ExpectReadsAs(wideVector, k64, name + " %ymm11,%ymm14,%ymm9");
        CPatternRequest immediate(iclass);
        immediate.Reg(R::XMM1).Reg(R::XMM2).Imm(5);
        ExpectReadsAs(immediate, k64, name + " $0x5,%xmm2,%xmm1");
        CPatternRequest wideImmediate(iclass);
        wideImmediate.Reg(R::YMM15).Reg(R::YMM8).Imm(0x1B);
        ExpectReadsAs(wideImmediate, k64, name + " $0x1b,%ymm8,%ymm15");
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest load(iclass);
            load.Reg(R::XMM8).Reg(R::XMM0).Mem(address.base, address.index, address.scale, address.disp,
                                               address.dispBytes, 16);
            ExpectReadsAs(load, k64, name + " " + address.text + ",%xmm0,%xmm8");
            CPatternRequest wideLoad(iclass);
            wideLoad.Reg(R::YMM2)
                .Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, 32)
                .Imm(0x40);
            ExpectReadsAs(wideLoad, k64, name + " $0x40," + address.text + ",%ymm2");
        }
        CPatternRequest wideVectorLoad(iclass);
        wideVectorLoad.Reg(R::YMM1).Reg(R::YMM2).Mem(R::R12, R::INVALID, 1, 127, 1, 32);
        ExpectReadsAs(wideVectorLoad, k64, name + " 0x7f(%r12),%ymm2,%ymm1");
        CPatternRequest immediateLoad(iclass);
        immediateLoad.Reg(R::XMM4).Mem(R::RBP, R::INVALID, 1, 0, 0, 16).Imm(3);
        ExpectReadsAs(immediateLoad, k64, name + " $0x3,0x0(%rbp),%xmm4");
        CPatternRequest legacy(iclass, false);
        legacy.Reg(R::YMM7).Reg(R::YMM6).Mem(R::ESP, R::INVALID, 1, 128, 4, 32);
        ExpectReadsAs(legacy, k32, name + " 0x80(%esp),%ymm6,%ymm7");
        CPatternRequest mixed(iclass);
        mixed.Reg(R::YMM1).Reg(R::XMM2).Imm(1);
        ExpectRefused(mixed, name + " of mixed lengths");
        CPatternRequest narrow(iclass);
        narrow.Reg(R::YMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 16).Imm(1);
        ExpectRefused(narrow, name + " of 16 bytes into YMM");
        CPatternRequest sixteenBit(iclass);
        sixteenBit.Reg(R::XMM1).Reg(R::XMM2).Imm(1, 16);
        ExpectRefused(sixteenBit, name + " with a 16-bit immediate");
    }
}

TEST(MirexVexIntegerImmediate, VariableByteBlendNamesItsSelector)
{
    CPatternRequest low(I::VPBLENDVB);
    low.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3).Reg(R::XMM4);
    ExpectReadsAs(low, k64, "vpblendvb %xmm4,%xmm3,%xmm2,%xmm1");
    CPatternRequest high(I::VPBLENDVB);
    high.Reg(R::XMM9).Reg(R::XMM10).Reg(R::XMM11).Reg(R::XMM12);
    ExpectReadsAs(high, k64, "vpblendvb %xmm12,%xmm11,%xmm10,%xmm9");
    for (const auto& address : kSweepAddresses64) {
        CPatternRequest load(I::VPBLENDVB);
        load.Reg(R::XMM8)
            .Reg(R::XMM0)
            .Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, 16)
            .Reg(R::XMM15);
        ExpectReadsAs(load, k64, std::string("vpblendvb %xmm15,") + address.text + ",%xmm0,%xmm8");
    }
    CPatternRequest legacy(I::VPBLENDVB, false);
    legacy.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3).Reg(R::XMM7);
    ExpectReadsAs(legacy, k32, "vpblendvb %xmm7,%xmm3,%xmm2,%xmm1");
    CPatternRequest highSelector(I::VPBLENDVB, false);
    highSelector.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3).Reg(R::XMM8);
    ExpectRefused(highSelector, "vpblendvb with XMM8 as selector outside 64-bit mode");
    CPatternRequest wide(I::VPBLENDVB);
    wide.Reg(R::YMM1).Reg(R::YMM2).Reg(R::YMM3).Reg(R::YMM4);
    ExpectRefused(wide, "vpblendvb of YMM registers");
}

TEST(MirexVexIntegerImmediate, ImmediateIsTheLastByte)
{
    CPatternRequest request(I::VPALIGNR);
    request.Reg(R::XMM1).Reg(R::XMM2).Mem(R::RAX, R::INVALID, 1, 8, 1, 16).Imm(5);
    const SPatternEncoding encoding = EncodePattern(request);
    ASSERT_EQ(encoding.error, MIREX_ERROR_ENUM_T::NONE);
    const std::vector<uint8_t> expected = {0xC4, 0xE3, 0x69, 0x0F, 0x48, 0x08, 0x05};
    ASSERT_EQ(encoding.length, expected.size());
    EXPECT_EQ(std::vector<uint8_t>(encoding.bytes.begin(), encoding.bytes.begin() + encoding.length), expected);
}

} // namespace
