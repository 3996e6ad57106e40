#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr SNamedClass kShifts[] = {
    {I::PSRLW, "psrlw"}, {I::PSRLD, "psrld"}, {I::PSRLQ, "psrlq"}, {I::PSRAW, "psraw"},
    {I::PSRAD, "psrad"}, {I::PSLLW, "psllw"}, {I::PSLLD, "pslld"}, {I::PSLLQ, "psllq"},
};

TEST(MirexMmxSseShiftShuffle, ElementShiftsReadBack)
{
    for (const auto& c : kShifts) {
        const std::string name = c.mnemonic;
        CPatternRequest mmx(c.iclass);
        mmx.Reg(R::MMX1).Reg(R::MMX6);
        ExpectReadsAs(mmx, k64, name + " %mm6,%mm1");
        CPatternRequest mmxImmediate(c.iclass);
        mmxImmediate.Reg(R::MMX7).Imm(0x0F);
        ExpectReadsAs(mmxImmediate, k64, name + " $0xf,%mm7");
        CPatternRequest mmxLoad(c.iclass, false);
        mmxLoad.Reg(R::MMX2).Mem(R::ESP, R::INVALID, 1, 127, 1, 8);
        ExpectReadsAs(mmxLoad, k32, name + " 0x7f(%esp),%mm2");
        CPatternRequest xmm(c.iclass);
        xmm.Reg(R::XMM13).Reg(R::XMM2);
        ExpectReadsAs(xmm, k64, name + " %xmm2,%xmm13");
        CPatternRequest xmmImmediate(c.iclass);
        xmmImmediate.Reg(R::XMM11).Imm(0x21);
        ExpectReadsAs(xmmImmediate, k64, name + " $0x21,%xmm11");
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest load(c.iclass);
            load.Reg(R::XMM4).Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, 16);
            ExpectReadsAs(load, k64, name + " " + address.text + ",%xmm4");
        }
        CPatternRequest mmxWide(c.iclass);
        mmxWide.Reg(R::MMX1).Mem(R::RAX, R::INVALID, 1, 0, 0, 16);
        ExpectRefused(mmxWide, name + " of an MMX register by 16 bytes");
        CPatternRequest xmmNarrow(c.iclass);
        xmmNarrow.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 8);
        ExpectRefused(xmmNarrow, name + " of an XMM register by 8 bytes");
        CPatternRequest wideImmediate(c.iclass);
        wideImmediate.Reg(R::XMM1).Imm(1, 16);
        ExpectRefused(wideImmediate, name + " by a 16-bit immediate");
    }
}

TEST(MirexMmxSseShiftShuffle, ByteShiftsTakeOnlyAnImmediate)
{
    const struct {
        I iclass;
        const char* mnemonic;
    } classes[] = {{I::PSLLDQ, "pslldq"}, {I::PSRLDQ, "psrldq"}};
    for (const auto& c : classes) {
        const std::string name = c.mnemonic;
        CPatternRequest high(c.iclass);
        high.Reg(R::XMM9).Imm(3);
        ExpectReadsAs(high, k64, name + " $0x3,%xmm9");
        CPatternRequest low(c.iclass, false);
        low.Reg(R::XMM0).Imm(0x10);
        ExpectReadsAs(low, k32, name + " $0x10,%xmm0");
        CPatternRequest mmx(c.iclass);
        mmx.Reg(R::MMX1).Imm(3);
        ExpectRefused(mmx, name + " of an MMX register");
        CPatternRequest reg(c.iclass);
        reg.Reg(R::XMM1).Reg(R::XMM2);
        ExpectRefused(reg, name + " by a register");
    }
}

TEST(MirexMmxSseShiftShuffle, ShufflesAndCarrylessMultiplyReadBack)
{
    const struct {
        I iclass;
        const char* mnemonic;
    } classes[] = {
        {I::PSHUFD, "pshufd"}, {I::PSHUFHW, "pshufhw"}, {I::PSHUFLW, "pshuflw"}, {I::PCLMULQDQ, "pclmulqdq"}};
    for (const auto& c : classes) {
        ExpectImmediateSourceFormReadsBack(c.iclass, c.mnemonic, 16);
        CPatternRequest mmx(c.iclass);
        mmx.Reg(R::MMX1).Reg(R::MMX2).Imm(0x42);
        ExpectRefused(mmx, std::string(c.mnemonic) + " of MMX registers");
    }
    CPatternRequest mmx(I::PSHUFW);
    mmx.Reg(R::MMX1).Reg(R::MMX2).Imm(0x1B);
    ExpectReadsAs(mmx, k64, "pshufw $0x1b,%mm2,%mm1");
    CPatternRequest mmxLoad(I::PSHUFW, false);
    mmxLoad.Reg(R::MMX5).Mem(R::EBP, R::INVALID, 1, 128, 4, 8).Imm(0xE4);
    ExpectReadsAs(mmxLoad, k32, "pshufw $0xe4,0x80(%ebp),%mm5");
    CPatternRequest xmm(I::PSHUFW);
    xmm.Reg(R::XMM1).Reg(R::XMM2).Imm(0x1B);
    ExpectRefused(xmm, "pshufw of XMM registers");
}

TEST(MirexMmxSseShiftShuffle, WordInsertAndExtractReadBack)
{
    CPatternRequest insertMmx(I::PINSRW);
    insertMmx.Reg(R::MMX3).Reg(R::R10D).Imm(2);
    ExpectReadsAs(insertMmx, k64, "pinsrw $0x2,%r10d,%mm3");
    CPatternRequest insertXmm(I::PINSRW);
    insertXmm.Reg(R::XMM12).Reg(R::EAX).Imm(7);
    ExpectReadsAs(insertXmm, k64, "pinsrw $0x7,%eax,%xmm12");
    CPatternRequest insertMmxLoad(I::PINSRW, false);
    insertMmxLoad.Reg(R::MMX0).Mem(R::ESP, R::INVALID, 1, 0, 0, 2).Imm(1);
    ExpectReadsAs(insertMmxLoad, k32, "pinsrw $0x1,(%esp),%mm0");
    CPatternRequest extractMmx(I::PEXTRW);
    extractMmx.Reg(R::EAX).Reg(R::MMX2).Imm(1);
    ExpectReadsAs(extractMmx, k64, "pextrw $0x1,%mm2,%eax");
    CPatternRequest extractXmm(I::PEXTRW);
    extractXmm.Reg(R::R9D).Reg(R::XMM14).Imm(5);
    ExpectReadsAs(extractXmm, k64, "pextrw $0x5,%xmm14,%r9d");
    for (const auto& address : kSweepAddresses64) {
        CPatternRequest insert(I::PINSRW);
        insert.Reg(R::XMM6).Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, 2).Imm(3);
        ExpectReadsAs(insert, k64, std::string("pinsrw $0x3,") + address.text + ",%xmm6");
        CPatternRequest store(I::PEXTRW);
        store.Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, 2).Reg(R::XMM3).Imm(1);
        ExpectReadsAs(store, k64, std::string("pextrw $0x1,%xmm3,") + address.text);
    }
    CPatternRequest insertWide(I::PINSRW);
    insertWide.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 4).Imm(1);
    ExpectRefused(insertWide, "pinsrw from 4 bytes");
    CPatternRequest insertWord(I::PINSRW);
    insertWord.Reg(R::XMM1).Reg(R::AX).Imm(1);
    ExpectRefused(insertWord, "pinsrw from a 16-bit register");
    CPatternRequest extractMmxStore(I::PEXTRW);
    extractMmxStore.Mem(R::RAX, R::INVALID, 1, 0, 0, 2).Reg(R::MMX1).Imm(1);
    ExpectRefused(extractMmxStore, "pextrw of an MMX register to memory");
}

} // namespace
