#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MirexSseFieldControl, BitFieldFormsReadBack)
{
    CPatternRequest extract(I::EXTRQ);
    extract.Reg(R::XMM2).Imm(8).SecondImm(16);
    ExpectReadsAs(extract, k64, "extrq $0x10,$0x8,%xmm2");
    CPatternRequest extractHigh(I::EXTRQ);
    extractHigh.Reg(R::XMM10).Imm(0x3F).SecondImm(0);
    ExpectReadsAs(extractHigh, k64, "extrq $0x0,$0x3f,%xmm10");
    CPatternRequest extractRegister(I::EXTRQ, false);
    extractRegister.Reg(R::XMM1).Reg(R::XMM7);
    ExpectReadsAs(extractRegister, k32, "extrq %xmm7,%xmm1");
    CPatternRequest insert(I::INSERTQ);
    insert.Reg(R::XMM1).Reg(R::XMM2).Imm(8).SecondImm(16);
    ExpectReadsAs(insert, k64, "insertq $0x10,$0x8,%xmm2,%xmm1");
    CPatternRequest insertHigh(I::INSERTQ);
    insertHigh.Reg(R::XMM15).Reg(R::XMM8).Imm(1).SecondImm(2);
    ExpectReadsAs(insertHigh, k64, "insertq $0x2,$0x1,%xmm8,%xmm15");
    CPatternRequest insertRegister(I::INSERTQ);
    insertRegister.Reg(R::XMM9).Reg(R::XMM3);
    ExpectReadsAs(insertRegister, k64, "insertq %xmm3,%xmm9");
}

TEST(MirexSseFieldControl, ImmediatesFollowModrmInOrder)
{
    CPatternRequest request(I::EXTRQ);
    request.Reg(R::XMM10).Imm(8).SecondImm(16);
    const SPatternEncoding encoding = EncodePattern(request);
    ASSERT_EQ(encoding.error, MIREX_ERROR_ENUM_T::NONE);
    const std::vector<uint8_t> expected = {0x66, 0x41, 0x0F, 0x78, 0xC2, 0x08, 0x10};
    ASSERT_EQ(encoding.length, expected.size());
    EXPECT_EQ(std::vector<uint8_t>(encoding.bytes.begin(), encoding.bytes.begin() + encoding.length), expected);
}

TEST(MirexSseFieldControl, ControlRegisterLoadAndStore)
{
    const struct {
        I iclass;
        const char* mnemonic;
    } classes[] = {{I::LDMXCSR, "ldmxcsr"}, {I::STMXCSR, "stmxcsr"}};
    constexpr uint32_t kControlBytes = 4;
    for (const auto& c : classes) {
        const std::string name = c.mnemonic;
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest request(c.iclass);
            request.Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, kControlBytes);
            ExpectReadsAs(request, k64, name + " " + address.text);
        }
        CPatternRequest legacy(c.iclass, false);
        legacy.Mem(R::EBP, R::INVALID, 1, 128, 4, kControlBytes);
        ExpectReadsAs(legacy, k32, name + " 0x80(%ebp)");
        CPatternRequest wide(c.iclass);
        wide.Mem(R::RAX, R::INVALID, 1, 0, 0, 8);
        ExpectRefused(wide, name + " of 8 bytes");
        CPatternRequest reg(c.iclass);
        reg.Reg(R::EAX);
        ExpectRefused(reg, name + " of a register");
        CPatternRequest none(c.iclass);
        ExpectRefused(none, name + " without operand");
    }
}

TEST(MirexSseFieldControl, KeyGenerationReadsBack)
{
    CPatternRequest low(I::AESKEYGENASSIST);
    low.Reg(R::XMM0).Reg(R::XMM1).Imm(1);
    ExpectReadsAs(low, k64, "aeskeygenassist $0x1,%xmm1,%xmm0");
    CPatternRequest high(I::AESKEYGENASSIST);
    high.Reg(R::XMM13).Reg(R::XMM9).Imm(0xFF);
    ExpectReadsAs(high, k64, "aeskeygenassist $0xff,%xmm9,%xmm13");
    for (const auto& address : kSweepAddresses64) {
        CPatternRequest load(I::AESKEYGENASSIST);
        load.Reg(R::XMM4).Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, 16).Imm(7);
        ExpectReadsAs(load, k64, std::string("aeskeygenassist $0x7,") + address.text + ",%xmm4");
    }
    CPatternRequest legacy(I::AESKEYGENASSIST, false);
    legacy.Reg(R::XMM7).Mem(R::ESP, R::INVALID, 1, 127, 1, 16).Imm(0x80);
    ExpectReadsAs(legacy, k32, "aeskeygenassist $0x80,0x7f(%esp),%xmm7");
}

TEST(MirexSseFieldControl, MalformedRequestsAreRefused)
{
    CPatternRequest oneImmediate(I::EXTRQ);
    oneImmediate.Reg(R::XMM2).Imm(8);
    ExpectRefused(oneImmediate, "extrq with one immediate");
    CPatternRequest wideImmediate(I::EXTRQ);
    wideImmediate.Reg(R::XMM2).Imm(8, 16).SecondImm(16);
    ExpectRefused(wideImmediate, "extrq with a 16-bit first immediate");
    CPatternRequest extractMemory(I::EXTRQ);
    extractMemory.Mem(R::RAX, R::INVALID, 1, 0, 0, 16).Imm(8).SecondImm(16);
    ExpectRefused(extractMemory, "extrq of memory");
    CPatternRequest insertMemory(I::INSERTQ);
    insertMemory.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 16);
    ExpectRefused(insertMemory, "insertq from memory");
    CPatternRequest insertOne(I::INSERTQ);
    insertOne.Reg(R::XMM1).Reg(R::XMM2).Imm(8);
    ExpectRefused(insertOne, "insertq with one immediate");
    CPatternRequest insertMmx(I::INSERTQ);
    insertMmx.Reg(R::MMX1).Reg(R::MMX2);
    ExpectRefused(insertMmx, "insertq of MMX registers");
    CPatternRequest keyNoImmediate(I::AESKEYGENASSIST);
    keyNoImmediate.Reg(R::XMM0).Reg(R::XMM1);
    ExpectRefused(keyNoImmediate, "aeskeygenassist without immediate");
    CPatternRequest keyNarrow(I::AESKEYGENASSIST);
    keyNarrow.Reg(R::XMM0).Mem(R::RAX, R::INVALID, 1, 0, 0, 8).Imm(1);
    ExpectRefused(keyNarrow, "aeskeygenassist of 8 bytes");
    CPatternRequest high(I::INSERTQ, false);
    high.Reg(R::XMM9).Reg(R::XMM2);
    EXPECT_EQ(EncodePattern(high).error, MIREX_ERROR_ENUM_T::GENERAL_ERROR);
}

} // namespace
