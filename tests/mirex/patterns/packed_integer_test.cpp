#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A packed-integer class and the bytes its MMX form reads from memory (0 when it has no MMX form).
struct SIntegerClass {
    I iclass;
    const char* mnemonic;
    uint32_t mmxMemoryBytes;
};

constexpr SIntegerClass kClasses[] = {
    {I::PADDB, "paddb", 8},
    {I::PADDW, "paddw", 8},
    {I::PADDD, "paddd", 8},
    {I::PADDQ, "paddq", 8},
    {I::PADDSB, "paddsb", 8},
    {I::PADDSW, "paddsw", 8},
    {I::PADDUSB, "paddusb", 8},
    {I::PADDUSW, "paddusw", 8},
    {I::PSUBB, "psubb", 8},
    {I::PSUBW, "psubw", 8},
    {I::PSUBD, "psubd", 8},
    {I::PSUBQ, "psubq", 8},
    {I::PSUBSB, "psubsb", 8},
    {I::PSUBSW, "psubsw", 8},
    {I::PSUBUSB, "psubusb", 8},
    {I::PSUBUSW, "psubusw", 8},
    {I::PMULLW, "pmullw", 8},
    {I::PMULHW, "pmulhw", 8},
    {I::PMULHUW, "pmulhuw", 8},
    {I::PMULUDQ, "pmuludq", 8},
    {I::PMADDWD, "pmaddwd", 8},
    {I::PSADBW, "psadbw", 8},
    {I::PAVGB, "pavgb", 8},
    {I::PAVGW, "pavgw", 8},
    {I::PMINUB, "pminub", 8},
    {I::PMINSW, "pminsw", 8},
    {I::PMAXUB, "pmaxub", 8},
    {I::PMAXSW, "pmaxsw", 8},
    {I::PCMPEQB, "pcmpeqb", 8},
    {I::PCMPEQW, "pcmpeqw", 8},
    {I::PCMPEQD, "pcmpeqd", 8},
    {I::PCMPGTB, "pcmpgtb", 8},
    {I::PCMPGTW, "pcmpgtw", 8},
    {I::PCMPGTD, "pcmpgtd", 8},
    {I::PAND, "pand", 8},
    {I::PANDN, "pandn", 8},
    {I::POR, "por", 8},
    {I::PXOR, "pxor", 8},
    {I::PACKSSWB, "packsswb", 8},
    {I::PACKSSDW, "packssdw", 8},
    {I::PACKUSWB, "packuswb", 8},
    {I::PUNPCKLBW, "punpcklbw", 4},
    {I::PUNPCKLWD, "punpcklwd", 4},
    {I::PUNPCKLDQ, "punpckldq", 4},
    {I::PUNPCKHBW, "punpckhbw", 8},
    {I::PUNPCKHWD, "punpckhwd", 8},
    {I::PUNPCKHDQ, "punpckhdq", 8},
    {I::PUNPCKLQDQ, "punpcklqdq", 0},
    {I::PUNPCKHQDQ, "punpckhqdq", 0},
};

constexpr uint32_t kXmmMemoryBytes = 16;

TEST(MirexPackedInteger, MmxAndXmmFormsReadBack)
{
    for (const auto& c : kClasses) {
        const std::string name = c.mnemonic;
        CPatternRequest xmm(c.iclass);
        xmm.Reg(R::XMM9).Reg(R::XMM2);
        ExpectReadsAs(xmm, EDisassemblyMode::Bits64, name + " %xmm2,%xmm9");
        CPatternRequest highSource(c.iclass);
        highSource.Reg(R::XMM0).Reg(R::XMM15);
        ExpectReadsAs(highSource, EDisassemblyMode::Bits64, name + " %xmm15,%xmm0");
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest load(c.iclass);
            load.Reg(R::XMM12).Mem(address.base, address.index, address.scale, address.disp, address.dispBytes,
                                   kXmmMemoryBytes);
            ExpectReadsAs(load, EDisassemblyMode::Bits64, name + " " + address.text + ",%xmm12");
        }
        CPatternRequest mmx(c.iclass);
        mmx.Reg(R::MMX7).Reg(R::MMX0);
        CPatternRequest mmxLoad(c.iclass);
        mmxLoad.Reg(R::MMX1).Mem(R::R13, R::INVALID, 1, 0, 0, c.mmxMemoryBytes != 0 ? c.mmxMemoryBytes : 8);
        if (c.mmxMemoryBytes != 0) {
            ExpectReadsAs(mmx, EDisassemblyMode::Bits64, name + " %mm0,%mm7");
            ExpectReadsAs(mmxLoad, EDisassemblyMode::Bits64, name + " 0x0(%r13),%mm1");
        } else {
            ExpectRefused(mmx, name + " with MMX registers");
            ExpectRefused(mmxLoad, name + " into an MMX register");
        }
        CPatternRequest legacy(c.iclass, false);
        legacy.Reg(R::XMM6).Mem(R::ESP, R::INVALID, 1, 127, 1, kXmmMemoryBytes);
        ExpectReadsAs(legacy, EDisassemblyMode::Bits32, name + " 0x7f(%esp),%xmm6");
    }
}

TEST(MirexPackedInteger, MismatchedOperandsAreRefused)
{
    const struct {
        const char* name;
        I iclass;
        R first;
        R second;
        uint32_t memoryBytes; // 0 for a register second operand
    } cases[] = {
        {"MMX then XMM", I::PADDB, R::MMX1, R::XMM2, 0},
        {"XMM then MMX", I::PADDB, R::XMM1, R::MMX2, 0},
        {"general registers", I::PAND, R::EAX, R::ECX, 0},
        {"YMM registers", I::PXOR, R::YMM1, R::YMM2, 0},
        {"low unpack of 8 MMX bytes", I::PUNPCKLBW, R::MMX1, R::INVALID, 8},
        {"high unpack of 4 MMX bytes", I::PUNPCKHBW, R::MMX1, R::INVALID, 4},
        {"XMM form of 8 bytes", I::PUNPCKLBW, R::XMM1, R::INVALID, 8},
        {"MMX form of 16 bytes", I::PADDW, R::MMX1, R::INVALID, 16},
    };
    for (const auto& c : cases) {
        CPatternRequest request(c.iclass);
        request.Reg(c.first);
        if (c.memoryBytes == 0) {
            request.Reg(c.second);
        } else {
            request.Mem(R::RAX, R::INVALID, 1, 0, 0, c.memoryBytes);
        }
        ExpectRefused(request, c.name);
    }
    CPatternRequest store(I::PADDD);
    store.Mem(R::RAX, R::INVALID, 1, 0, 0, 16).Reg(R::XMM1);
    ExpectRefused(store, "memory destination");
    CPatternRequest three(I::PADDD);
    three.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3);
    ExpectRefused(three, "three operands");
    CPatternRequest immediate(I::PADDD);
    immediate.Reg(R::XMM1).Imm(1);
    ExpectRefused(immediate, "an immediate");
    CPatternRequest high(I::PXOR, false);
    high.Reg(R::XMM9).Reg(R::XMM2);
    EXPECT_EQ(EncodePattern(high).error, MIREX_ERROR_ENUM_T::GENERAL_ERROR);
}

} // namespace
