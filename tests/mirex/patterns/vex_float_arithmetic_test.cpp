#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A VEX class: whether it takes a first source in vvvv, whether it has a 256-bit form, and the bytes its 128-bit
// form reads from memory.
struct SVexClass {
    I iclass;
    const char* mnemonic;
    bool threeOperands;
    bool wide;
    uint32_t memoryBytes;
};

constexpr SVexClass kClasses[] = {
    {I::VADDPS, "vaddps", true, true, 16},
    {I::VADDPD, "vaddpd", true, true, 16},
    {I::VSUBPS, "vsubps", true, true, 16},
    {I::VSUBPD, "vsubpd", true, true, 16},
    {I::VMULPS, "vmulps", true, true, 16},
    {I::VMULPD, "vmulpd", true, true, 16},
    {I::VDIVPS, "vdivps", true, true, 16},
    {I::VDIVPD, "vdivpd", true, true, 16},
    {I::VMINPS, "vminps", true, true, 16},
    {I::VMINPD, "vminpd", true, true, 16},
    {I::VMAXPS, "vmaxps", true, true, 16},
    {I::VMAXPD, "vmaxpd", true, true, 16},
    {I::VADDSUBPS, "vaddsubps", true, true, 16},
    {I::VADDSUBPD, "vaddsubpd", true, true, 16},
    {I::VHADDPS, "vhaddps", true, true, 16},
    {I::VHADDPD, "vhaddpd", true, true, 16},
    {I::VHSUBPS, "vhsubps", true, true, 16},
    {I::VHSUBPD, "vhsubpd", true, true, 16},
    {I::VANDPS, "vandps", true, true, 16},
    {I::VANDPD, "vandpd", true, true, 16},
    {I::VANDNPS, "vandnps", true, true, 16},
    {I::VANDNPD, "vandnpd", true, true, 16},
    {I::VORPS, "vorps", true, true, 16},
    {I::VORPD, "vorpd", true, true, 16},
    {I::VXORPS, "vxorps", true, true, 16},
    {I::VXORPD, "vxorpd", true, true, 16},
    {I::VUNPCKLPS, "vunpcklps", true, true, 16},
    {I::VUNPCKLPD, "vunpcklpd", true, true, 16},
    {I::VUNPCKHPS, "vunpckhps", true, true, 16},
    {I::VUNPCKHPD, "vunpckhpd", true, true, 16},
    {I::VADDSS, "vaddss", true, false, 4},
    {I::VADDSD, "vaddsd", true, false, 8},
    {I::VSUBSS, "vsubss", true, false, 4},
    {I::VSUBSD, "vsubsd", true, false, 8},
    {I::VMULSS, "vmulss", true, false, 4},
    {I::VMULSD, "vmulsd", true, false, 8},
    {I::VDIVSS, "vdivss", true, false, 4},
    {I::VDIVSD, "vdivsd", true, false, 8},
    {I::VMINSS, "vminss", true, false, 4},
    {I::VMINSD, "vminsd", true, false, 8},
    {I::VMAXSS, "vmaxss", true, false, 4},
    {I::VMAXSD, "vmaxsd", true, false, 8},
    {I::VSQRTSS, "vsqrtss", true, false, 4},
    {I::VSQRTSD, "vsqrtsd", true, false, 8},
    {I::VRCPSS, "vrcpss", true, false, 4},
    {I::VRSQRTSS, "vrsqrtss", true, false, 4},
    {I::VCVTSS2SD, "vcvtss2sd", true, false, 4},
    {I::VCVTSD2SS, "vcvtsd2ss", true, false, 8},
    {I::VSQRTPS, "vsqrtps", false, true, 16},
    {I::VSQRTPD, "vsqrtpd", false, true, 16},
    {I::VRCPPS, "vrcpps", false, true, 16},
    {I::VRSQRTPS, "vrsqrtps", false, true, 16},
    {I::VCVTDQ2PS, "vcvtdq2ps", false, true, 16},
    {I::VCVTPS2DQ, "vcvtps2dq", false, true, 16},
    {I::VCVTTPS2DQ, "vcvttps2dq", false, true, 16},
    {I::VMOVSLDUP, "vmovsldup", false, true, 16},
    {I::VMOVSHDUP, "vmovshdup", false, true, 16},
    {I::VMOVDDUP, "vmovddup", false, true, 8},
    {I::VTESTPS, "vtestps", false, true, 16},
    {I::VTESTPD, "vtestpd", false, true, 16},
    {I::VCOMISS, "vcomiss", false, false, 4},
    {I::VCOMISD, "vcomisd", false, false, 8},
    {I::VUCOMISS, "vucomiss", false, false, 4},
    {I::VUCOMISD, "vucomisd", false, false, 8},
};

constexpr uint32_t kYmmMemoryBytes = 32;

std::string Name(bool wide, uint32_t number)
{
    return std::string(wide ? "%ymm" : "%xmm") + std::to_string(number);
}

void ExpectRegisterForm(const SVexClass& c, bool wide, uint32_t d, uint32_t s1, uint32_t s2)
{
    const R base = wide ? R::YMM0 : R::XMM0;
    const auto reg = [base](uint32_t n) { return static_cast<R>(static_cast<uint32_t>(base) + n); };
    CPatternRequest request(c.iclass);
    request.Reg(reg(d));
    std::string text = std::string(c.mnemonic) + " ";
    if (c.threeOperands) {
        request.Reg(reg(s1));
        request.Reg(reg(s2));
        text += Name(wide, s2) + "," + Name(wide, s1) + "," + Name(wide, d);
    } else {
        request.Reg(reg(s2));
        text += Name(wide, s2) + "," + Name(wide, d);
    }
    ExpectReadsAs(request, EDisassemblyMode::Bits64, text);
}

void ExpectMemoryForm(const SVexClass& c, bool wide, const SSweepAddress& address)
{
    const uint32_t bytes = wide ? kYmmMemoryBytes : c.memoryBytes;
    CPatternRequest request(c.iclass);
    request.Reg(wide ? R::YMM13 : R::XMM13);
    std::string text = std::string(c.mnemonic) + " " + address.text + ",";
    if (c.threeOperands) {
        request.Reg(wide ? R::YMM6 : R::XMM6);
        text += wide ? "%ymm6," : "%xmm6,";
    }
    request.Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, bytes);
    ExpectReadsAs(request, EDisassemblyMode::Bits64, text + (wide ? "%ymm13" : "%xmm13"));
}

TEST(MirexVexFloatArithmetic, EveryClassReadsBackAtEachLength)
{
    for (const auto& c : kClasses) {
        for (const bool wide : {false, true}) {
            if (wide && !c.wide) {
                continue;
            }
            ExpectRegisterForm(c, wide, 1, 2, 3);
            ExpectRegisterForm(c, wide, 8, 9, 10);
            ExpectRegisterForm(c, wide, 15, 0, 12);
            for (const auto& address : kSweepAddresses64) {
                ExpectMemoryForm(c, wide, address);
            }
        }
    }
}

TEST(MirexVexFloatArithmetic, ThirtyTwoBitModeTakesTheLowRegisters)
{
    for (const auto& c : kClasses) {
        CPatternRequest request(c.iclass, false);
        request.Reg(R::XMM1);
        std::string text = std::string(c.mnemonic) + " 0x80(%ebp),";
        if (c.threeOperands) {
            request.Reg(R::XMM7);
            text += "%xmm7,";
        }
        request.Mem(R::EBP, R::INVALID, 1, 128, 4, c.memoryBytes);
        ExpectReadsAs(request, EDisassemblyMode::Bits32, text + "%xmm1");
    }
    CPatternRequest high(I::VADDPS, false);
    high.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM11);
    EXPECT_EQ(EncodePattern(high).error, MIREX_ERROR_ENUM_T::GENERAL_ERROR);
    CPatternRequest highVvvv(I::VADDPS, false);
    highVvvv.Reg(R::XMM1).Reg(R::XMM10).Reg(R::XMM3);
    EXPECT_EQ(EncodePattern(highVvvv).error, MIREX_ERROR_ENUM_T::GENERAL_ERROR);
}

TEST(MirexVexFloatArithmetic, MismatchedRequestsAreRefused)
{
    const struct {
        const char* name;
        I iclass;
        std::vector<R> registers;
        uint32_t memoryBytes; // 0 for none
    } cases[] = {
        {"mixed lengths", I::VADDPS, {R::XMM1, R::YMM2, R::XMM3}, 0},
        {"mixed lengths in the source", I::VADDPS, {R::YMM1, R::YMM2, R::XMM3}, 0},
        {"two registers for three", I::VADDPS, {R::XMM1, R::XMM2}, 0},
        {"three registers for two", I::VSQRTPS, {R::XMM1, R::XMM2, R::XMM3}, 0},
        {"scalar at 256 bits", I::VADDSS, {R::YMM1, R::YMM2, R::YMM3}, 0},
        {"compare at 256 bits", I::VCOMISS, {R::YMM1, R::YMM2}, 0},
        {"general registers", I::VADDPD, {R::EAX, R::ECX, R::EDX}, 0},
        {"MMX registers", I::VSQRTPD, {R::MMX1, R::MMX2}, 0},
        {"256-bit source at 128 bits", I::VADDPS, {R::XMM1, R::XMM2}, 32},
        {"128-bit source at 256 bits", I::VADDPS, {R::YMM1, R::YMM2}, 16},
        {"duplicate of 16 bytes at 128 bits", I::VMOVDDUP, {R::XMM1}, 16},
        {"scalar single of 8 bytes", I::VADDSS, {R::XMM1, R::XMM2}, 8},
        {"scalar double of 4 bytes", I::VSQRTSD, {R::XMM1, R::XMM2}, 4},
        {"compare double of 16 bytes", I::VUCOMISD, {R::XMM1}, 16},
        {"memory of no width", I::VXORPS, {R::XMM1, R::XMM2}, 0xFFFF},
    };
    for (const auto& c : cases) {
        CPatternRequest request(c.iclass);
        for (const R reg : c.registers) {
            request.Reg(reg);
        }
        if (c.memoryBytes != 0) {
            request.Mem(R::RAX, R::INVALID, 1, 0, 0, c.memoryBytes == 0xFFFF ? 0 : c.memoryBytes);
        }
        ExpectRefused(request, c.name);
    }
}

TEST(MirexVexFloatArithmetic, TwoByteAndThreeBytePrefixes)
{
    const struct {
        I iclass;
        R destination;
        R source1;
        R source2;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {I::VADDPD, R::XMM8, R::XMM9, R::XMM10, {0xC4, 0x41, 0x31, 0x58, 0xC2}},
        {I::VSUBSD, R::XMM1, R::XMM2, R::XMM3, {0xC5, 0xEB, 0x5C, 0xCB}},
        {I::VADDSS, R::XMM1, R::XMM2, R::XMM3, {0xC5, 0xEA, 0x58, 0xCB}},
    };
    for (const auto& c : cases) {
        CPatternRequest request(c.iclass);
        request.Reg(c.destination).Reg(c.source1).Reg(c.source2);
        const SPatternEncoding encoded = EncodePattern(request);
        EXPECT_EQ(std::vector<uint8_t>(encoded.bytes.begin(), encoded.bytes.begin() + encoded.length), c.bytes);
    }
}

} // namespace
