#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

enum class EShape {
    Three,     // dst, src1, src2/m128
    OneSource, // dst, src/mem
    Shift,     // dst, src, count in xmm/m128 or imm8
    ByteShift, // dst, src, imm8
};

struct SIntegerClass {
    I iclass;
    const char* mnemonic;
    EShape shape;
    uint32_t memoryBytes = 16;
};

constexpr EShape k3 = EShape::Three;

constexpr SIntegerClass kClasses[] = {
    {I::VPACKSSDW, "vpackssdw", k3},
    {I::VPACKSSWB, "vpacksswb", k3},
    {I::VPACKUSWB, "vpackuswb", k3},
    {I::VPADDB, "vpaddb", k3},
    {I::VPADDW, "vpaddw", k3},
    {I::VPADDD, "vpaddd", k3},
    {I::VPADDQ, "vpaddq", k3},
    {I::VPADDSB, "vpaddsb", k3},
    {I::VPADDSW, "vpaddsw", k3},
    {I::VPADDUSB, "vpaddusb", k3},
    {I::VPADDUSW, "vpaddusw", k3},
    {I::VPAND, "vpand", k3},
    {I::VPANDN, "vpandn", k3},
    {I::VPAVGB, "vpavgb", k3},
    {I::VPAVGW, "vpavgw", k3},
    {I::VPCMPEQB, "vpcmpeqb", k3},
    {I::VPCMPEQW, "vpcmpeqw", k3},
    {I::VPCMPEQD, "vpcmpeqd", k3},
    {I::VPCMPGTB, "vpcmpgtb", k3},
    {I::VPCMPGTW, "vpcmpgtw", k3},
    {I::VPCMPGTD, "vpcmpgtd", k3},
    {I::VPMADDWD, "vpmaddwd", k3},
    {I::VPMAXSW, "vpmaxsw", k3},
    {I::VPMAXUB, "vpmaxub", k3},
    {I::VPMINSW, "vpminsw", k3},
    {I::VPMINUB, "vpminub", k3},
    {I::VPMULHUW, "vpmulhuw", k3},
    {I::VPMULHW, "vpmulhw", k3},
    {I::VPMULLW, "vpmullw", k3},
    {I::VPMULUDQ, "vpmuludq", k3},
    {I::VPOR, "vpor", k3},
    {I::VPSADBW, "vpsadbw", k3},
    {I::VPSUBB, "vpsubb", k3},
    {I::VPSUBW, "vpsubw", k3},
    {I::VPSUBD, "vpsubd", k3},
    {I::VPSUBQ, "vpsubq", k3},
    {I::VPSUBSB, "vpsubsb", k3},
    {I::VPSUBSW, "vpsubsw", k3},
    {I::VPSUBUSB, "vpsubusb", k3},
    {I::VPSUBUSW, "vpsubusw", k3},
    {I::VPUNPCKHBW, "vpunpckhbw", k3},
    {I::VPUNPCKHWD, "vpunpckhwd", k3},
    {I::VPUNPCKHDQ, "vpunpckhdq", k3},
    {I::VPUNPCKHQDQ, "vpunpckhqdq", k3},
    {I::VPUNPCKLBW, "vpunpcklbw", k3},
    {I::VPUNPCKLWD, "vpunpcklwd", k3},
    {I::VPUNPCKLDQ, "vpunpckldq", k3},
    {I::VPUNPCKLQDQ, "vpunpcklqdq", k3},
    {I::VPXOR, "vpxor", k3},
    {I::VAESENC, "vaesenc", k3},
    {I::VAESENCLAST, "vaesenclast", k3},
    {I::VAESDEC, "vaesdec", k3},
    {I::VAESDECLAST, "vaesdeclast", k3},
    {I::VPACKUSDW, "vpackusdw", k3},
    {I::VPCMPEQQ, "vpcmpeqq", k3},
    {I::VPCMPGTQ, "vpcmpgtq", k3},
    {I::VPHADDW, "vphaddw", k3},
    {I::VPHADDD, "vphaddd", k3},
    {I::VPHADDSW, "vphaddsw", k3},
    {I::VPHSUBW, "vphsubw", k3},
    {I::VPHSUBD, "vphsubd", k3},
    {I::VPHSUBSW, "vphsubsw", k3},
    {I::VPMADDUBSW, "vpmaddubsw", k3},
    {I::VPMAXSB, "vpmaxsb", k3},
    {I::VPMAXSD, "vpmaxsd", k3},
    {I::VPMAXUW, "vpmaxuw", k3},
    {I::VPMAXUD, "vpmaxud", k3},
    {I::VPMINSB, "vpminsb", k3},
    {I::VPMINSD, "vpminsd", k3},
    {I::VPMINUW, "vpminuw", k3},
    {I::VPMINUD, "vpminud", k3},
    {I::VPMULDQ, "vpmuldq", k3},
    {I::VPMULHRSW, "vpmulhrsw", k3},
    {I::VPMULLD, "vpmulld", k3},
    {I::VPSHUFB, "vpshufb", k3},
    {I::VPSIGNB, "vpsignb", k3},
    {I::VPSIGNW, "vpsignw", k3},
    {I::VPSIGND, "vpsignd", k3},
    {I::VPABSB, "vpabsb", EShape::OneSource},
    {I::VPABSW, "vpabsw", EShape::OneSource},
    {I::VPABSD, "vpabsd", EShape::OneSource},
    {I::VPHMINPOSUW, "vphminposuw", EShape::OneSource},
    {I::VAESIMC, "vaesimc", EShape::OneSource},
    {I::VPMOVSXBW, "vpmovsxbw", EShape::OneSource, 8},
    {I::VPMOVSXBD, "vpmovsxbd", EShape::OneSource, 4},
    {I::VPMOVSXBQ, "vpmovsxbq", EShape::OneSource, 2},
    {I::VPMOVSXWD, "vpmovsxwd", EShape::OneSource, 8},
    {I::VPMOVSXWQ, "vpmovsxwq", EShape::OneSource, 4},
    {I::VPMOVSXDQ, "vpmovsxdq", EShape::OneSource, 8},
    {I::VPMOVZXBW, "vpmovzxbw", EShape::OneSource, 8},
    {I::VPMOVZXBD, "vpmovzxbd", EShape::OneSource, 4},
    {I::VPMOVZXBQ, "vpmovzxbq", EShape::OneSource, 2},
    {I::VPMOVZXWD, "vpmovzxwd", EShape::OneSource, 8},
    {I::VPMOVZXWQ, "vpmovzxwq", EShape::OneSource, 4},
    {I::VPMOVZXDQ, "vpmovzxdq", EShape::OneSource, 8},
    {I::VPSLLW, "vpsllw", EShape::Shift},
    {I::VPSLLD, "vpslld", EShape::Shift},
    {I::VPSLLQ, "vpsllq", EShape::Shift},
    {I::VPSRAW, "vpsraw", EShape::Shift},
    {I::VPSRAD, "vpsrad", EShape::Shift},
    {I::VPSRLW, "vpsrlw", EShape::Shift},
    {I::VPSRLD, "vpsrld", EShape::Shift},
    {I::VPSRLQ, "vpsrlq", EShape::Shift},
    {I::VPSLLDQ, "vpslldq", EShape::ByteShift},
    {I::VPSRLDQ, "vpsrldq", EShape::ByteShift},
};

void ExpectRegisterAndMemoryForms(const SIntegerClass& c)
{
    const std::string name = std::string(c.mnemonic) + " ";
    const bool one = c.shape == EShape::OneSource;
    CPatternRequest registers(c.iclass);
    registers.Reg(R::XMM9).Reg(R::XMM10);
    if (!one) {
        registers.Reg(R::XMM11);
    }
    ExpectReadsAs(registers, EDisassemblyMode::Bits64, name + (one ? "%xmm10,%xmm9" : "%xmm11,%xmm10,%xmm9"));
    for (const auto& address : kSweepAddresses64) {
        CPatternRequest memory(c.iclass);
        memory.Reg(R::XMM1);
        if (!one) {
            memory.Reg(R::XMM14);
        }
        memory.Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, c.memoryBytes);
        ExpectReadsAs(memory, EDisassemblyMode::Bits64, name + address.text + (one ? ",%xmm1" : ",%xmm14,%xmm1"));
    }
}

TEST(MirexVexIntegerArithmetic, EveryClassReadsBack)
{
    for (const auto& c : kClasses) {
        if (c.shape != EShape::ByteShift) {
            ExpectRegisterAndMemoryForms(c);
        }
        if (c.shape == EShape::Shift || c.shape == EShape::ByteShift) {
            CPatternRequest immediate(c.iclass);
            immediate.Reg(R::XMM12).Reg(R::XMM3).Imm(0x7F);
            ExpectReadsAs(immediate, EDisassemblyMode::Bits64, std::string(c.mnemonic) + " $0x7f,%xmm3,%xmm12");
            CPatternRequest highSource(c.iclass);
            highSource.Reg(R::XMM0).Reg(R::XMM15).Imm(3);
            ExpectReadsAs(highSource, EDisassemblyMode::Bits64, std::string(c.mnemonic) + " $0x3,%xmm15,%xmm0");
        }
    }
}

TEST(MirexVexIntegerArithmetic, MismatchedRequestsAreRefused)
{
    CPatternRequest ymm(I::VPADDB);
    ymm.Reg(R::YMM1).Reg(R::YMM2).Reg(R::YMM3);
    ExpectRefused(ymm, "YMM registers");
    CPatternRequest general(I::VPAND);
    general.Reg(R::EAX).Reg(R::ECX).Reg(R::EDX);
    ExpectRefused(general, "general registers");
    CPatternRequest narrow(I::VPADDB);
    narrow.Reg(R::XMM1).Reg(R::XMM2).Mem(R::RAX, R::INVALID, 1, 0, 0, 8);
    ExpectRefused(narrow, "64-bit source of a 128-bit class");
    CPatternRequest wideExtend(I::VPMOVZXBQ);
    wideExtend.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 16);
    ExpectRefused(wideExtend, "128-bit source of a 16-bit extension");
    CPatternRequest narrowExtend(I::VPMOVSXBW);
    narrowExtend.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 4);
    ExpectRefused(narrowExtend, "32-bit source of a 64-bit extension");
    CPatternRequest memoryFirst(I::VPADDD);
    memoryFirst.Mem(R::RAX, R::INVALID, 1, 0, 0, 16).Reg(R::XMM1).Reg(R::XMM2);
    ExpectRefused(memoryFirst, "memory first");
    CPatternRequest memoryMiddle(I::VPADDD);
    memoryMiddle.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 16).Reg(R::XMM2);
    ExpectRefused(memoryMiddle, "memory in the middle");
    CPatternRequest wideImmediate(I::VPSLLD);
    wideImmediate.Reg(R::XMM1).Reg(R::XMM2).Imm(3, 16);
    ExpectRefused(wideImmediate, "16-bit shift count");
    CPatternRequest arithmeticImmediate(I::VPADDD);
    arithmeticImmediate.Reg(R::XMM1).Reg(R::XMM2).Imm(3);
    ExpectRefused(arithmeticImmediate, "immediate to an arithmetic class");
    CPatternRequest byteShiftCount(I::VPSLLDQ);
    byteShiftCount.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3);
    ExpectRefused(byteShiftCount, "byte shift by a register");
    CPatternRequest twoForThree(I::VPADDD);
    twoForThree.Reg(R::XMM1).Reg(R::XMM2);
    ExpectRefused(twoForThree, "two registers for three");
    CPatternRequest threeForOne(I::VPABSB);
    threeForOne.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3);
    ExpectRefused(threeForOne, "three registers for one source");
    CPatternRequest high(I::VPSLLW, false);
    high.Reg(R::XMM9).Reg(R::XMM2).Imm(1);
    EXPECT_EQ(EncodePattern(high).error, MIREX_ERROR_ENUM_T::GENERAL_ERROR);
}

} // namespace
