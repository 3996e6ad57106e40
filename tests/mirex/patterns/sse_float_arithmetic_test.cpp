#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SFloatClass {
    I iclass;
    const char* mnemonic;
    uint32_t memoryBytes;
};

constexpr SFloatClass kClasses[] = {
    {I::ADDPS, "addps", 16},       {I::ADDPD, "addpd", 16},       {I::ADDSS, "addss", 4},
    {I::ADDSD, "addsd", 8},        {I::SUBPS, "subps", 16},       {I::SUBPD, "subpd", 16},
    {I::SUBSS, "subss", 4},        {I::SUBSD, "subsd", 8},        {I::MULPS, "mulps", 16},
    {I::MULPD, "mulpd", 16},       {I::MULSS, "mulss", 4},        {I::MULSD, "mulsd", 8},
    {I::DIVPS, "divps", 16},       {I::DIVPD, "divpd", 16},       {I::DIVSS, "divss", 4},
    {I::DIVSD, "divsd", 8},        {I::MINPS, "minps", 16},       {I::MINPD, "minpd", 16},
    {I::MINSS, "minss", 4},        {I::MINSD, "minsd", 8},        {I::MAXPS, "maxps", 16},
    {I::MAXPD, "maxpd", 16},       {I::MAXSS, "maxss", 4},        {I::MAXSD, "maxsd", 8},
    {I::SQRTPS, "sqrtps", 16},     {I::SQRTPD, "sqrtpd", 16},     {I::SQRTSS, "sqrtss", 4},
    {I::SQRTSD, "sqrtsd", 8},      {I::RCPPS, "rcpps", 16},       {I::RCPSS, "rcpss", 4},
    {I::RSQRTPS, "rsqrtps", 16},   {I::RSQRTSS, "rsqrtss", 4},    {I::ADDSUBPS, "addsubps", 16},
    {I::ADDSUBPD, "addsubpd", 16}, {I::HADDPS, "haddps", 16},     {I::HADDPD, "haddpd", 16},
    {I::HSUBPS, "hsubps", 16},     {I::HSUBPD, "hsubpd", 16},     {I::ANDPS, "andps", 16},
    {I::ANDPD, "andpd", 16},       {I::ANDNPS, "andnps", 16},     {I::ANDNPD, "andnpd", 16},
    {I::ORPS, "orps", 16},         {I::ORPD, "orpd", 16},         {I::XORPS, "xorps", 16},
    {I::XORPD, "xorpd", 16},       {I::UNPCKLPS, "unpcklps", 16}, {I::UNPCKLPD, "unpcklpd", 16},
    {I::UNPCKHPS, "unpckhps", 16}, {I::UNPCKHPD, "unpckhpd", 16}, {I::COMISS, "comiss", 4},
    {I::COMISD, "comisd", 8},      {I::UCOMISS, "ucomiss", 4},    {I::UCOMISD, "ucomisd", 8},
};

struct SRegisterPair {
    R destination;
    R source;
    const char* text; // source first, as the disassembler prints it
};

constexpr SRegisterPair kRegisterPairs[] = {
    {R::XMM1, R::XMM2, "%xmm2,%xmm1"},
    {R::XMM8, R::XMM0, "%xmm0,%xmm8"},
    {R::XMM3, R::XMM15, "%xmm15,%xmm3"},
    {R::XMM15, R::XMM9, "%xmm9,%xmm15"},
};

TEST(MirexSseFloatArithmetic, EveryClassReadsBackWithRegistersAndAwkwardAddresses)
{
    for (const auto& c : kClasses) {
        for (const auto& pair : kRegisterPairs) {
            CPatternRequest request(c.iclass);
            request.Reg(pair.destination).Reg(pair.source);
            ExpectReadsAs(request, EDisassemblyMode::Bits64, std::string(c.mnemonic) + " " + pair.text);
        }
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest request(c.iclass);
            request.Reg(R::XMM11).Mem(address.base, address.index, address.scale, address.disp, address.dispBytes,
                                      c.memoryBytes);
            ExpectReadsAs(request, EDisassemblyMode::Bits64, std::string(c.mnemonic) + " " + address.text + ",%xmm11");
        }
        CPatternRequest legacy(c.iclass, false);
        legacy.Reg(R::XMM7).Mem(R::EBP, R::INVALID, 1, 128, 4, c.memoryBytes);
        ExpectReadsAs(legacy, EDisassemblyMode::Bits32, std::string(c.mnemonic) + " 0x80(%ebp),%xmm7");
    }
}

TEST(MirexSseFloatArithmetic, MandatoryPrefixPrecedesRex)
{
    CPatternRequest request(I::MAXSD);
    request.Reg(R::XMM15).Reg(R::XMM1);
    const SPatternEncoding encoded = EncodePattern(request);
    ASSERT_EQ(encoded.error, MIREX_ERROR_ENUM_T::NONE);
    const std::vector<uint8_t> expected = {0xF2, 0x44, 0x0F, 0x5F, 0xF9};
    EXPECT_EQ(std::vector<uint8_t>(encoded.bytes.begin(), encoded.bytes.begin() + encoded.length), expected);
}

TEST(MirexSseFloatArithmetic, RefusedRequestsWriteNothing)
{
    struct SRefusal {
        const char* name;
        CPatternRequest request;
    };
    SRefusal cases[] = {
        {"scalar single from 8 bytes", CPatternRequest(I::SQRTSS)},
        {"scalar single from 16 bytes", CPatternRequest(I::SQRTSS)},
        {"scalar double from 4 bytes", CPatternRequest(I::SQRTSD)},
        {"packed from 8 bytes", CPatternRequest(I::SQRTPS)},
        {"horizontal single from 8 bytes", CPatternRequest(I::HADDPS)},
        {"compare double from 16 bytes", CPatternRequest(I::COMISD)},
        {"memory of no width", CPatternRequest(I::ADDPD)},
        {"store direction", CPatternRequest(I::ADDPS)},
        {"general register source", CPatternRequest(I::ADDPS)},
        {"MMX destination", CPatternRequest(I::ADDPS)},
        {"YMM source", CPatternRequest(I::MULPD)},
        {"three registers", CPatternRequest(I::ADDPS)},
        {"high register outside 64-bit mode", CPatternRequest(I::ADDPS, false)},
    };
    cases[0].request.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 8);
    cases[1].request.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 16);
    cases[2].request.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 4);
    cases[3].request.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 8);
    cases[4].request.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 8);
    cases[5].request.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 16);
    cases[6].request.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 0);
    cases[7].request.Mem(R::RAX, R::INVALID, 1, 0, 0, 16).Reg(R::XMM1);
    cases[8].request.Reg(R::XMM1).Reg(R::EAX);
    cases[9].request.Reg(R::MMX1).Reg(R::XMM2);
    cases[10].request.Reg(R::XMM1).Reg(R::YMM2);
    cases[11].request.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3);
    cases[12].request.Reg(R::XMM9).Reg(R::XMM1);
    for (auto& c : cases) {
        ExpectRefused(c.request, c.name);
    }
    CPatternRequest high(I::ADDPS, false);
    high.Reg(R::XMM9).Reg(R::XMM1);
    EXPECT_EQ(EncodePattern(high).error, MIREX_ERROR_ENUM_T::GENERAL_ERROR);
}

} // namespace
