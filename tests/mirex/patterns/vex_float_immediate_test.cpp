#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A three-operand class with an immediate: whether it has 256-bit forms, and the bytes its 128-bit memory form reads.
struct SThreeOperandClass {
    I iclass;
    const char* mnemonic;
    bool wide;
    uint32_t memoryBytes;
};

constexpr SThreeOperandClass kThreeOperandClasses[] = {
    {I::VCMPPS, "vcmpps", true, 16},     {I::VCMPPD, "vcmppd", true, 16},     {I::VSHUFPS, "vshufps", true, 16},
    {I::VSHUFPD, "vshufpd", true, 16},   {I::VBLENDPS, "vblendps", true, 16}, {I::VBLENDPD, "vblendpd", true, 16},
    {I::VDPPS, "vdpps", true, 16},       {I::VCMPSS, "vcmpss", false, 4},     {I::VCMPSD, "vcmpsd", false, 8},
    {I::VROUNDSS, "vroundss", false, 4}, {I::VROUNDSD, "vroundsd", false, 8}, {I::VINSERTPS, "vinsertps", false, 4},
};

// The compares print a predicate name below 32; the sweep's immediates are all 32 or more.
TEST(MirexVexFloatImmediate, ThreeOperandFormsReadBack)
{
    for (const auto& c : kThreeOperandClasses) {
        ExpectThreeSourceImmediateFormReadsBack(c.iclass, c.mnemonic, c.memoryBytes, c.wide);
    }
}

TEST(MirexVexFloatImmediate, ComparePredicatesPassThrough)
{
    CPatternRequest packed(I::VCMPPS);
    packed.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3).Imm(1);
    ExpectReadsAs(packed, k64, "vcmpltps %xmm3,%xmm2,%xmm1");
    CPatternRequest scalar(I::VCMPSD);
    scalar.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3).Imm(0);
    ExpectReadsAs(scalar, k64, "vcmpeqsd %xmm3,%xmm2,%xmm1");
    CPatternRequest wide(I::VCMPPD);
    wide.Reg(R::YMM1).Reg(R::YMM2).Mem(R::RAX, R::INVALID, 1, 0, 0, 32).Imm(0x1D);
    ExpectReadsAs(wide, k64, "vcmpge_oqpd (%rax),%ymm2,%ymm1");
}

TEST(MirexVexFloatImmediate, PackedRoundingReadsBack)
{
    for (const auto& [iclass, name] : {std::pair{I::VROUNDPS, std::string("vroundps")}, {I::VROUNDPD, "vroundpd"}}) {
        ExpectImmediateSourceFormReadsBack(iclass, name, 16);
        CPatternRequest wide(iclass);
        wide.Reg(R::YMM1).Reg(R::YMM10).Imm(4);
        ExpectReadsAs(wide, k64, name + " $0x4,%ymm10,%ymm1");
        CPatternRequest wideLoad(iclass);
        wideLoad.Reg(R::YMM13).Mem(R::RSP, R::INVALID, 1, 128, 4, 32).Imm(9);
        ExpectReadsAs(wideLoad, k64, name + " $0x9,0x80(%rsp),%ymm13");
        CPatternRequest three(iclass);
        three.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3).Imm(1);
        ExpectRefused(three, name + " with three registers");
    }
}

TEST(MirexVexFloatImmediate, VariableBlendsNameTheSelectorInTheLastByte)
{
    for (const auto& [iclass, name] :
         {std::pair{I::VBLENDVPS, std::string("vblendvps")}, {I::VBLENDVPD, std::string("vblendvpd")}}) {
        CPatternRequest low(iclass);
        low.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3).Reg(R::XMM4);
        ExpectReadsAs(low, k64, name + " %xmm4,%xmm3,%xmm2,%xmm1");
        CPatternRequest high(iclass);
        high.Reg(R::YMM9).Reg(R::YMM10).Reg(R::YMM11).Reg(R::YMM15);
        ExpectReadsAs(high, k64, name + " %ymm15,%ymm11,%ymm10,%ymm9");
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest load(iclass);
            load.Reg(R::XMM8)
                .Reg(R::XMM0)
                .Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, 16)
                .Reg(R::XMM12);
            ExpectReadsAs(load, k64, name + " %xmm12," + address.text + ",%xmm0,%xmm8");
        }
        CPatternRequest wideLoad(iclass);
        wideLoad.Reg(R::YMM1).Reg(R::YMM2).Mem(R::R12, R::INVALID, 1, 0, 0, 32).Reg(R::YMM7);
        ExpectReadsAs(wideLoad, k64, name + " %ymm7,(%r12),%ymm2,%ymm1");
        CPatternRequest legacy(iclass, false);
        legacy.Reg(R::XMM1).Reg(R::XMM2).Mem(R::ESP, R::INVALID, 1, 0, 0, 16).Reg(R::XMM7);
        ExpectReadsAs(legacy, k32, name + " %xmm7,(%esp),%xmm2,%xmm1");
        CPatternRequest highSelector(iclass, false);
        highSelector.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3).Reg(R::XMM12);
        ExpectRefused(highSelector, name + " with XMM12 as selector outside 64-bit mode");
        CPatternRequest mixed(iclass);
        mixed.Reg(R::YMM1).Reg(R::YMM2).Reg(R::YMM3).Reg(R::XMM4);
        ExpectRefused(mixed, name + " with an XMM selector for YMM data");
        CPatternRequest narrow(iclass);
        narrow.Reg(R::XMM1).Reg(R::XMM2).Mem(R::RAX, R::INVALID, 1, 0, 0, 8).Reg(R::XMM4);
        ExpectRefused(narrow, name + " of 8 bytes");
    }
    CPatternRequest request(I::VBLENDVPD);
    request.Reg(R::YMM1).Reg(R::YMM2).Reg(R::YMM3).Reg(R::YMM12);
    const SPatternEncoding encoding = EncodePattern(request);
    ASSERT_EQ(encoding.error, MIREX_ERROR_ENUM_T::NONE);
    const std::vector<uint8_t> expected = {0xC4, 0xE3, 0x6D, 0x4B, 0xCB, 0xC0};
    ASSERT_EQ(encoding.length, expected.size());
    EXPECT_EQ(std::vector<uint8_t>(encoding.bytes.begin(), encoding.bytes.begin() + encoding.length), expected);
}

TEST(MirexVexFloatImmediate, LaneAndElementMovesPlaceTheirOperands)
{
    CPatternRequest insert(I::VINSERTF128);
    insert.Reg(R::YMM1).Reg(R::YMM12).Reg(R::XMM13).Imm(1);
    ExpectReadsAs(insert, k64, "vinsertf128 $0x1,%xmm13,%ymm12,%ymm1");
    for (const auto& address : kSweepAddresses64) {
        CPatternRequest load(I::VINSERTF128);
        load.Reg(R::YMM9).Reg(R::YMM2).Mem(address.base, address.index, address.scale, address.disp, address.dispBytes,
                                           16);
        load.Imm(0);
        ExpectReadsAs(load, k64, std::string("vinsertf128 $0x0,") + address.text + ",%ymm2,%ymm9");
    }
    CPatternRequest extract(I::VEXTRACTF128);
    extract.Reg(R::XMM9).Reg(R::YMM2).Imm(1);
    ExpectReadsAs(extract, k64, "vextractf128 $0x1,%ymm2,%xmm9");
    CPatternRequest store(I::VEXTRACTF128);
    store.Mem(R::RBP, R::INVALID, 1, 0, 0, 16).Reg(R::YMM14).Imm(1);
    ExpectReadsAs(store, k64, "vextractf128 $0x1,%ymm14,0x0(%rbp)");
    CPatternRequest legacyStore(I::VEXTRACTF128, false);
    legacyStore.Mem(R::EAX, R::ECX, 4, 127, 1, 16).Reg(R::YMM3).Imm(0);
    ExpectReadsAs(legacyStore, k32, "vextractf128 $0x0,%ymm3,0x7f(%eax,%ecx,4)");
    CPatternRequest element(I::VEXTRACTPS);
    element.Reg(R::R11D).Reg(R::XMM13).Imm(2);
    ExpectReadsAs(element, k64, "vextractps $0x2,%xmm13,%r11d");
    CPatternRequest elementStore(I::VEXTRACTPS);
    elementStore.Mem(R::INVALID, R::R9, 2, 128, 4, 4).Reg(R::XMM1).Imm(3);
    ExpectReadsAs(elementStore, k64, "vextractps $0x3,%xmm1,0x80(,%r9,2)");

    struct SRefusal {
        I iclass;
        std::vector<R> registers;
        const char* what;
    };
    const SRefusal refusals[] = {
        {I::VINSERTF128, {R::YMM1, R::YMM2, R::YMM3}, "vinsertf128 with a YMM source"},
        {I::VINSERTF128, {R::XMM1, R::XMM2, R::XMM3}, "vinsertf128 into an XMM register"},
        {I::VEXTRACTF128, {R::YMM1, R::YMM2}, "vextractf128 into a YMM register"},
        {I::VEXTRACTF128, {R::XMM1, R::XMM2}, "vextractf128 from an XMM register"},
        {I::VEXTRACTPS, {R::RAX, R::XMM1}, "vextractps into a 64-bit register"},
        {I::VEXTRACTPS, {R::AX, R::XMM1}, "vextractps into a 16-bit register"},
    };
    for (const SRefusal& refusal : refusals) {
        CPatternRequest request(refusal.iclass);
        for (const R reg : refusal.registers) {
            request.Reg(reg);
        }
        request.Imm(1);
        ExpectRefused(request, refusal.what);
    }
    CPatternRequest wideStore(I::VEXTRACTF128);
    wideStore.Mem(R::RAX, R::INVALID, 1, 0, 0, 32).Reg(R::YMM1).Imm(1);
    ExpectRefused(wideStore, "vextractf128 to 32 bytes");
}

} // namespace
