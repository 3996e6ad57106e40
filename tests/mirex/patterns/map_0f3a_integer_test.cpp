#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "xmm, xmm/m128, imm8" classes with the name the disassembler gives them.
constexpr SNamedClass kSourceClasses[] = {
    {I::PALIGNR, "palignr"},     {I::PBLENDW, "pblendw"},     {I::MPSADBW, "mpsadbw"},     {I::PCMPESTRM, "pcmpestrm"},
    {I::PCMPESTRI, "pcmpestri"}, {I::PCMPISTRM, "pcmpistrm"}, {I::PCMPISTRI, "pcmpistri"},
};

TEST(MirexMap0F3AInteger, SourceFormsReadBack)
{
    for (const auto& c : kSourceClasses) {
        ExpectImmediateSourceFormReadsBack(c.iclass, c.mnemonic, 16);
    }
}

TEST(MirexMap0F3AInteger, AlignmentHasAnMmxForm)
{
    CPatternRequest reg(I::PALIGNR);
    reg.Reg(R::MMX1).Reg(R::MMX2).Imm(8);
    ExpectReadsAs(reg, k64, "palignr $0x8,%mm2,%mm1");
    CPatternRequest load(I::PALIGNR, false);
    load.Reg(R::MMX7).Mem(R::EBP, R::INVALID, 1, 128, 4, 8).Imm(3);
    ExpectReadsAs(load, k32, "palignr $0x3,0x80(%ebp),%mm7");
    CPatternRequest wide(I::PALIGNR);
    wide.Reg(R::MMX1).Mem(R::RAX, R::INVALID, 1, 0, 0, 16).Imm(3);
    ExpectRefused(wide, "palignr of 16 bytes into an MMX register");
}

// An element class: its general register for the low and high case, and the bytes of its memory form.
struct SElementClass {
    I iclass;
    const char* mnemonic;
    R low;
    R high;
    const char* lowText;
    const char* highText;
    uint32_t memoryBytes;
    bool only64;
};

constexpr SElementClass kExtracts[] = {
    {I::PEXTRB, "pextrb", R::ECX, R::R12D, "%ecx", "%r12d", 1, false},
    {I::PEXTRD, "pextrd", R::EAX, R::R15D, "%eax", "%r15d", 4, false},
    {I::PEXTRQ, "pextrq", R::RAX, R::R13, "%rax", "%r13", 8, true},
};

constexpr SElementClass kInserts[] = {
    {I::PINSRB, "pinsrb", R::ECX, R::R12D, "%ecx", "%r12d", 1, false},
    {I::PINSRD, "pinsrd", R::EAX, R::R15D, "%eax", "%r15d", 4, false},
    {I::PINSRQ, "pinsrq", R::RAX, R::R13, "%rax", "%r13", 8, true},
};

TEST(MirexMap0F3AInteger, ElementExtractsReadBack)
{
    for (const auto& c : kExtracts) {
        const std::string name = c.mnemonic;
        CPatternRequest low(c.iclass);
        low.Reg(c.low).Reg(R::XMM1).Imm(1);
        ExpectReadsAs(low, k64, name + " $0x1,%xmm1," + c.lowText);
        CPatternRequest high(c.iclass);
        high.Reg(c.high).Reg(R::XMM14).Imm(2);
        ExpectReadsAs(high, k64, name + " $0x2,%xmm14," + c.highText);
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest store(c.iclass);
            store.Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, c.memoryBytes)
                .Reg(R::XMM9)
                .Imm(3);
            ExpectReadsAs(store, k64, name + " $0x3,%xmm9," + address.text);
        }
        CPatternRequest legacy(c.iclass, false);
        legacy.Mem(R::ESP, R::INVALID, 1, 0, 0, c.memoryBytes).Reg(R::XMM2).Imm(1);
        if (c.only64) {
            ExpectRefused(legacy, name + " outside 64-bit mode");
        } else {
            ExpectReadsAs(legacy, k32, name + " $0x1,%xmm2,(%esp)");
        }
        CPatternRequest loadOrder(c.iclass);
        loadOrder.Reg(R::XMM2).Mem(R::RAX, R::INVALID, 1, 0, 0, c.memoryBytes).Imm(1);
        ExpectRefused(loadOrder, name + " with the memory operand second");
        CPatternRequest wrongWidth(c.iclass);
        wrongWidth.Mem(R::RAX, R::INVALID, 1, 0, 0, 16).Reg(R::XMM2).Imm(1);
        ExpectRefused(wrongWidth, name + " to 16 bytes");
    }
}

TEST(MirexMap0F3AInteger, ElementInsertsReadBack)
{
    for (const auto& c : kInserts) {
        const std::string name = c.mnemonic;
        CPatternRequest low(c.iclass);
        low.Reg(R::XMM1).Reg(c.low).Imm(1);
        ExpectReadsAs(low, k64, name + " $0x1," + c.lowText + ",%xmm1");
        CPatternRequest high(c.iclass);
        high.Reg(R::XMM14).Reg(c.high).Imm(2);
        ExpectReadsAs(high, k64, name + " $0x2," + c.highText + ",%xmm14");
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest load(c.iclass);
            load.Reg(R::XMM9)
                .Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, c.memoryBytes)
                .Imm(3);
            ExpectReadsAs(load, k64, name + " $0x3," + address.text + ",%xmm9");
        }
        CPatternRequest legacy(c.iclass, false);
        legacy.Reg(R::XMM2).Mem(R::ESP, R::INVALID, 1, 0, 0, c.memoryBytes).Imm(1);
        if (c.only64) {
            ExpectRefused(legacy, name + " outside 64-bit mode");
        } else {
            ExpectReadsAs(legacy, k32, name + " $0x1,(%esp),%xmm2");
        }
        CPatternRequest storeOrder(c.iclass);
        storeOrder.Mem(R::RAX, R::INVALID, 1, 0, 0, c.memoryBytes).Reg(R::XMM2).Imm(1);
        ExpectRefused(storeOrder, name + " with the memory operand first");
    }
}

TEST(MirexMap0F3AInteger, GeneralRegistersOfOtherWidthsAreRefused)
{
    const struct {
        const char* name;
        I iclass;
        R general;
    } cases[] = {
        {"pextrb into rax", I::PEXTRB, R::RAX}, {"pextrb into al", I::PEXTRB, R::AL},
        {"pextrd into rax", I::PEXTRD, R::RAX}, {"pextrq into eax", I::PEXTRQ, R::EAX},
        {"pinsrb from ax", I::PINSRB, R::AX},   {"pinsrd from rcx", I::PINSRD, R::RCX},
        {"pinsrq from ecx", I::PINSRQ, R::ECX},
    };
    for (const auto& c : cases) {
        const bool extract = c.iclass == I::PEXTRB || c.iclass == I::PEXTRD || c.iclass == I::PEXTRQ;
        CPatternRequest request(c.iclass);
        if (extract) {
            request.Reg(c.general).Reg(R::XMM1);
        } else {
            request.Reg(R::XMM1).Reg(c.general);
        }
        request.Imm(1);
        ExpectRefused(request, c.name);
    }
    CPatternRequest quad(I::PEXTRQ, false);
    quad.Reg(R::EAX).Reg(R::XMM1).Imm(1);
    ExpectRefused(quad, "pextrq in 32-bit mode");
}

TEST(MirexMap0F3AInteger, QuadwordElementsCarryRexW)
{
    CPatternRequest request(I::PEXTRQ);
    request.Reg(R::RAX).Reg(R::XMM1).Imm(1);
    const SPatternEncoding encoding = EncodePattern(request);
    ASSERT_EQ(encoding.error, MIREX_ERROR_ENUM_T::NONE);
    const std::vector<uint8_t> expected = {0x66, 0x48, 0x0F, 0x3A, 0x16, 0xC8, 0x01};
    ASSERT_EQ(encoding.length, expected.size());
    EXPECT_EQ(std::vector<uint8_t>(encoding.bytes.begin(), encoding.bytes.begin() + encoding.length), expected);
}

} // namespace
