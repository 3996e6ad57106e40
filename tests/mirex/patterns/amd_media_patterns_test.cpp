/*
 * Requests for the AMD media instructions are checked from three sides: their bytes read back as
 * the expected text, one encoding matches byte for byte, and wrong operand shapes are refused. A
 * request names the destination first while the AT&T text puts it last, so Reg(MMX1).Reg(MMX2)
 * must read as %mm2,%mm1. The accepted shape is an MMX destination with an MMX register or 8-byte
 * memory as source. FEMMS stands apart and takes no operands.
 */
#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each class with the name the disassembler gives it.
constexpr SNamedClass kClasses[] = {
    {I::PAVGUSB, "pavgusb"},   {I::PF2ID, "pf2id"},     {I::PF2IW, "pf2iw"},     {I::PFACC, "pfacc"},
    {I::PFADD, "pfadd"},       {I::PFCMPEQ, "pfcmpeq"}, {I::PFCMPGE, "pfcmpge"}, {I::PFCMPGT, "pfcmpgt"},
    {I::PFCPIT1, "pfrcpit1"},  {I::PFMAX, "pfmax"},     {I::PFMIN, "pfmin"},     {I::PFMUL, "pfmul"},
    {I::PFNACC, "pfnacc"},     {I::PFPNACC, "pfpnacc"}, {I::PFRCP, "pfrcp"},     {I::PFRCPIT2, "pfrcpit2"},
    {I::PFRSQIT1, "pfrsqit1"}, {I::PFSQRT, "pfrsqrt"},  {I::PFSUB, "pfsub"},     {I::PFSUBR, "pfsubr"},
    {I::PI2FD, "pi2fd"},       {I::PI2FW, "pi2fw"},     {I::PMULHRW, "pmulhrw"}, {I::PSWAPD, "pswapd"},
};

constexpr uint32_t kMmxBytes = 8;

TEST(MirexAmdMedia, RegisterAndMemoryFormsReadBack)
{
    for (const auto& c : kClasses) {
        const std::string name = c.mnemonic;
        CPatternRequest low(c.iclass);
        low.Reg(R::MMX1).Reg(R::MMX2);
        ExpectReadsAs(low, EDisassemblyMode::Bits64, name + " %mm2,%mm1");
        // The second constructor argument is the 64-bit mode flag. False asks for 32-bit code, so
        // the bytes have to be disassembled in the matching mode.
        CPatternRequest high(c.iclass, false);
        high.Reg(R::MMX7).Reg(R::MMX0);
        ExpectReadsAs(high, EDisassemblyMode::Bits32, name + " %mm0,%mm7");
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest load(c.iclass);
            // The arguments run base, index, scale, displacement, displacement width in bytes,
            // then memory width in bytes.
            load.Reg(R::MMX5).Mem(address.base, address.index, address.scale, address.disp, address.dispBytes,
                                  kMmxBytes);
            ExpectReadsAs(load, EDisassemblyMode::Bits64, name + " " + address.text + ",%mm5");
        }
        CPatternRequest legacy(c.iclass, false);
        legacy.Reg(R::MMX3).Mem(R::ESP, R::INVALID, 1, 127, 1, kMmxBytes);
        ExpectReadsAs(legacy, EDisassemblyMode::Bits32, name + " 0x7f(%esp),%mm3");
    }
}

TEST(MirexAmdMedia, OperationByteFollowsTheDisplacement)
{
    CPatternRequest request(I::PFMUL);
    request.Reg(R::MMX1).Mem(R::RBX, R::INVALID, 1, 8, 1, kMmxBytes);
    const SPatternEncoding encoding = EncodePattern(request);
    ASSERT_EQ(encoding.error, MIREX_ERROR_ENUM_T::NONE);
    // ModRM 0x4B holds mode 01 for a one-byte displacement, register field 1 for MMX1 and base 3
    // for RBX. The displacement 0x08 comes next, and the byte that selects PFMUL closes the
    // instruction.
    const std::vector<uint8_t> expected = {0x0F, 0x0F, 0x4B, 0x08, 0xB4};
    // This has to be an ASSERT: leaving the test on a wrong length keeps the iterator range below
    // from being built with it.
    ASSERT_EQ(encoding.length, expected.size());
    EXPECT_EQ(std::vector<uint8_t>(encoding.bytes.begin(), encoding.bytes.begin() + encoding.length), expected);
}

TEST(MirexAmdMedia, MismatchedOperandsAreRefused)
{
    const struct {
        const char* name;
        R first;
        R second;
        uint32_t memoryBytes; // 0 for a register second operand
    } cases[] = {
        {"XMM destination", R::XMM1, R::MMX2, 0},    {"XMM source", R::MMX1, R::XMM2, 0},
        {"general registers", R::EAX, R::ECX, 0},    {"4-byte memory", R::MMX1, R::INVALID, 4},
        {"16-byte memory", R::MMX1, R::INVALID, 16},
    };
    for (const auto& c : cases) {
        CPatternRequest request(I::PFADD);
        request.Reg(c.first);
        // A non-zero width selects memory at RAX as the source, so the INVALID in those rows is
        // never passed to Reg.
        if (c.memoryBytes == 0) {
            request.Reg(c.second);
        } else {
            request.Mem(R::RAX, R::INVALID, 1, 0, 0, c.memoryBytes);
        }
        ExpectRefused(request, c.name);
    }
    // The 8-byte width is the one that loads accept; only the position of the memory operand makes
    // this request wrong.
    CPatternRequest store(I::PFADD);
    store.Mem(R::RAX, R::INVALID, 1, 0, 0, kMmxBytes).Reg(R::MMX1);
    ExpectRefused(store, "memory destination");
    CPatternRequest immediate(I::PFADD);
    immediate.Reg(R::MMX1).Imm(1);
    ExpectRefused(immediate, "an immediate");
    CPatternRequest one(I::PFADD);
    one.Reg(R::MMX1);
    ExpectRefused(one, "one operand");
    CPatternRequest three(I::PFADD);
    three.Reg(R::MMX1).Reg(R::MMX2).Reg(R::MMX3);
    ExpectRefused(three, "three operands");
}

TEST(MirexAmdMedia, LeavingMmxState)
{
    for (const bool mode64 : {true, false}) {
        CPatternRequest request(I::FEMMS, mode64);
        ExpectReadsAs(request, mode64 ? EDisassemblyMode::Bits64 : EDisassemblyMode::Bits32, "femms");
    }
    CPatternRequest operand(I::FEMMS);
    operand.Reg(R::MMX0);
    ExpectRefused(operand, "femms with an operand");
}

} // namespace
