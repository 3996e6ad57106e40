/*
 * Checks VEX conversions in four groups: widening, narrowing, scalar to integer, and integer to
 * scalar. In each group a different operand decides the vector length or VEX.W, and the tests vary
 * that operand while the class stays the same. Accepted requests are encoded and compared with
 * their disassembly, in 64-bit mode and, for requests built with false as second argument, in
 * 32-bit mode. Each loop ends with near misses that must be refused.
 */
#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using SConversion = SNamedClass;

// A widening conversion fills a YMM register from an XMM one or from 16 bytes, an XMM register from 8 bytes.
TEST(MirexVexConversion, WideningTakesItsLengthFromTheDestination)
{
    for (const auto& c : {SConversion{I::VCVTPS2PD, "vcvtps2pd"}, SConversion{I::VCVTDQ2PD, "vcvtdq2pd"}}) {
        const std::string name = c.mnemonic;
        CPatternRequest low(c.iclass);
        low.Reg(R::XMM1).Reg(R::XMM2);
        // The text lists operands in AT&T order, source first, the reverse of the order in which
        // the request receives them.
        ExpectReadsAs(low, k64, name + " %xmm2,%xmm1");
        CPatternRequest wide(c.iclass);
        // Both registers are numbered above 7, so each needs an extension bit in the VEX prefix.
        wide.Reg(R::YMM12).Reg(R::XMM9);
        ExpectReadsAs(wide, k64, name + " %xmm9,%ymm12");
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest load(c.iclass);
            // Two 4-byte elements become two 8-byte ones, so an XMM destination reads 8 bytes from
            // memory.
            load.Reg(R::XMM10).Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, 8);
            ExpectReadsAs(load, k64, name + " " + address.text + ",%xmm10");
        }
        CPatternRequest wideLoad(c.iclass);
        // Four elements fill a YMM register, which doubles the read to 16 bytes. The displacement
        // of 128 no longer fits a signed byte and takes 4.
        wideLoad.Reg(R::YMM1).Mem(R::RBP, R::INVALID, 1, 128, 4, 16);
        ExpectReadsAs(wideLoad, k64, name + " 0x80(%rbp),%ymm1");
        CPatternRequest legacy(c.iclass, false);
        legacy.Reg(R::YMM7).Mem(R::ESP, R::INVALID, 1, 127, 1, 16);
        ExpectReadsAs(legacy, k32, name + " 0x7f(%esp),%ymm7");
        // The source is half as wide as the result, so even a YMM destination takes an XMM source.
        CPatternRequest wideSource(c.iclass);
        wideSource.Reg(R::YMM1).Reg(R::YMM2);
        ExpectRefused(wideSource, name + " from a YMM register");
        // 16 bytes belong to the YMM form, so an XMM destination does not match them.
        CPatternRequest narrowSource(c.iclass);
        narrowSource.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 16);
        ExpectRefused(narrowSource, name + " of 16 bytes into XMM");
        CPatternRequest wideMemory(c.iclass);
        wideMemory.Reg(R::YMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 32);
        ExpectRefused(wideMemory, name + " of 32 bytes into YMM");
    }
}

// A narrowing conversion always writes XMM; its source register or the memory width gives the length, which the
// disassembler marks on memory operands with an x or y suffix.
TEST(MirexVexConversion, NarrowingTakesItsLengthFromTheSource)
{
    for (const auto& c : {SConversion{I::VCVTPD2PS, "vcvtpd2ps"}, SConversion{I::VCVTPD2DQ, "vcvtpd2dq"},
                          SConversion{I::VCVTTPD2DQ, "vcvttpd2dq"}}) {
        const std::string name = c.mnemonic;
        CPatternRequest low(c.iclass);
        low.Reg(R::XMM1).Reg(R::XMM2);
        ExpectReadsAs(low, k64, name + " %xmm2,%xmm1");
        CPatternRequest wide(c.iclass);
        wide.Reg(R::XMM13).Reg(R::YMM8);
        ExpectReadsAs(wide, k64, name + " %ymm8,%xmm13");
        for (const auto& address : kSweepAddresses64) {
            // Both loads write XMM, so the width of 16 or 32 bytes is all that tells the lengths
            // apart, and without the x or y suffix their texts would look alike.
            CPatternRequest load(c.iclass);
            load.Reg(R::XMM10).Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, 16);
            ExpectReadsAs(load, k64, name + "x " + address.text + ",%xmm10");
            CPatternRequest wideLoad(c.iclass);
            wideLoad.Reg(R::XMM3).Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, 32);
            ExpectReadsAs(wideLoad, k64, name + "y " + address.text + ",%xmm3");
        }
        CPatternRequest legacy(c.iclass, false);
        // EBP as a base cannot be encoded without a displacement, so the text shows 0x0 although
        // none was requested.
        legacy.Reg(R::XMM7).Mem(R::EBP, R::INVALID, 1, 0, 0, 32);
        ExpectReadsAs(legacy, k32, name + "y 0x0(%ebp),%xmm7");
        // The result is half of the source: a YMM source of four doubles leaves 16 bytes, which
        // fit in XMM.
        CPatternRequest wideDestination(c.iclass);
        wideDestination.Reg(R::YMM1).Reg(R::YMM2);
        ExpectRefused(wideDestination, name + " into a YMM register");
        CPatternRequest wideDestinationLoad(c.iclass);
        wideDestinationLoad.Reg(R::YMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 32);
        ExpectRefused(wideDestinationLoad, name + " of memory into a YMM register");
        // The accepted memory widths are 16 and 32 bytes; 8 selects neither length.
        CPatternRequest narrowMemory(c.iclass);
        narrowMemory.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 8);
        ExpectRefused(narrowMemory, name + " of 8 bytes");
    }
}

// VEX.W carries the width of the general register, and the memory width is the scalar's.
TEST(MirexVexConversion, ScalarToIntegerFollowsTheDestinationWidth)
{
    struct SScalarToInteger {
        I iclass;
        const char* mnemonic;
        // Width of the scalar that is read, 4 for single and 8 for double precision. It does not
        // change with the general register.
        uint32_t memoryBytes;
    };
    constexpr SScalarToInteger kClasses[] = {
        {I::VCVTSS2SI, "vcvtss2si", 4},
        {I::VCVTSD2SI, "vcvtsd2si", 8},
        {I::VCVTTSS2SI, "vcvttss2si", 4},
        {I::VCVTTSD2SI, "vcvttsd2si", 8},
    };
    for (const auto& c : kClasses) {
        const std::string name = c.mnemonic;
        CPatternRequest low(c.iclass);
        low.Reg(R::EAX).Reg(R::XMM1);
        ExpectReadsAs(low, k64, name + " %xmm1,%eax");
        CPatternRequest high(c.iclass);
        // A 64-bit destination sets VEX.W, while EAX and R9D leave it clear.
        high.Reg(R::R13).Reg(R::XMM14);
        ExpectReadsAs(high, k64, name + " %xmm14,%r13");
        CPatternRequest highDword(c.iclass);
        highDword.Reg(R::R9D).Reg(R::XMM8);
        ExpectReadsAs(highDword, k64, name + " %xmm8,%r9d");
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest load(c.iclass);
            // The two widths are independent: VCVTSS2SI reads 4 bytes here and still fills the
            // 64-bit R12.
            load.Reg(R::R12).Mem(address.base, address.index, address.scale, address.disp, address.dispBytes,
                                 c.memoryBytes);
            ExpectReadsAs(load, k64, name + " " + address.text + ",%r12");
        }
        CPatternRequest loadDword(c.iclass);
        loadDword.Reg(R::ECX).Mem(R::R12, R::INVALID, 1, 127, 1, c.memoryBytes);
        ExpectReadsAs(loadDword, k64, name + " 0x7f(%r12),%ecx");
        CPatternRequest legacy(c.iclass, false);
        legacy.Reg(R::EDI).Mem(R::ESP, R::INVALID, 1, 128, 4, c.memoryBytes);
        ExpectReadsAs(legacy, k32, name + " 0x80(%esp),%edi");
        // VEX.W tells just two widths apart, 32 and 64 bits, which leaves no encoding for AX.
        CPatternRequest word(c.iclass);
        word.Reg(R::AX).Reg(R::XMM1);
        ExpectRefused(word, name + " into a 16-bit register");
        CPatternRequest wide(c.iclass);
        wide.Reg(R::EAX).Reg(R::YMM1);
        ExpectRefused(wide, name + " from a YMM register");
        // A full vector is refused because the conversion reads a single scalar.
        CPatternRequest packed(c.iclass);
        packed.Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 16);
        ExpectRefused(packed, name + " of 16 bytes");
    }
}

// The general register or the integer memory width gives VEX.W; the disassembler marks memory with l or q.
TEST(MirexVexConversion, IntegerToScalarFollowsTheSourceWidth)
{
    for (const auto& c : {SConversion{I::VCVTSI2SS, "vcvtsi2ss"}, SConversion{I::VCVTSI2SD, "vcvtsi2sd"}}) {
        const std::string name = c.mnemonic;
        CPatternRequest low(c.iclass);
        // Three operands: the destination, the XMM register that supplies the upper elements of
        // the result, and the integer source.
        low.Reg(R::XMM1).Reg(R::XMM2).Reg(R::EAX);
        ExpectReadsAs(low, k64, name + " %eax,%xmm2,%xmm1");
        CPatternRequest high(c.iclass);
        high.Reg(R::XMM15).Reg(R::XMM11).Reg(R::R14);
        ExpectReadsAs(high, k64, name + " %r14,%xmm11,%xmm15");
        for (const auto& address : kSweepAddresses64) {
            // This request and the next differ in memory width, 4 against 8 bytes, and that alone
            // has to move VEX.W and the suffix.
            CPatternRequest dword(c.iclass);
            dword.Reg(R::XMM9).Reg(R::XMM0).Mem(address.base, address.index, address.scale, address.disp,
                                                address.dispBytes, 4);
            ExpectReadsAs(dword, k64, name + "l " + address.text + ",%xmm0,%xmm9");
            CPatternRequest qword(c.iclass);
            qword.Reg(R::XMM1).Reg(R::XMM12).Mem(address.base, address.index, address.scale, address.disp,
                                                 address.dispBytes, 8);
            ExpectReadsAs(qword, k64, name + "q " + address.text + ",%xmm12,%xmm1");
        }
        CPatternRequest legacy(c.iclass, false);
        // A 32-bit machine has no 64-bit general registers, so the source here is EBX.
        legacy.Reg(R::XMM3).Reg(R::XMM4).Reg(R::EBX);
        ExpectReadsAs(legacy, k32, name + " %ebx,%xmm4,%xmm3");
        CPatternRequest word(c.iclass);
        word.Reg(R::XMM1).Reg(R::XMM2).Reg(R::AX);
        ExpectRefused(word, name + " from a 16-bit register");
        CPatternRequest twoBytes(c.iclass);
        twoBytes.Reg(R::XMM1).Reg(R::XMM2).Mem(R::RAX, R::INVALID, 1, 0, 0, 2);
        ExpectRefused(twoBytes, name + " of 2 bytes");
        CPatternRequest two(c.iclass);
        // The two-operand shape of the older SSE form does not exist under VEX, so leaving out the
        // middle register has to fail.
        two.Reg(R::XMM1).Reg(R::EAX);
        ExpectRefused(two, name + " without the merge source");
    }
}

} // namespace
