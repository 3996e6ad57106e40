#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A conversion between vector registers: a destination and source of the right kinds and the bytes its memory
// source has.
struct SVectorConversion {
    I iclass;
    const char* mnemonic;
    R destination;
    R source;
    uint32_t memoryBytes;
};

constexpr SVectorConversion kVectorConversions[] = {
    {I::CVTPS2PD, "cvtps2pd", R::XMM9, R::XMM2, 8},    {I::CVTPD2PS, "cvtpd2ps", R::XMM9, R::XMM2, 16},
    {I::CVTSS2SD, "cvtss2sd", R::XMM9, R::XMM2, 4},    {I::CVTSD2SS, "cvtsd2ss", R::XMM9, R::XMM2, 8},
    {I::CVTDQ2PS, "cvtdq2ps", R::XMM9, R::XMM2, 16},   {I::CVTPS2DQ, "cvtps2dq", R::XMM9, R::XMM2, 16},
    {I::CVTTPS2DQ, "cvttps2dq", R::XMM9, R::XMM2, 16}, {I::CVTDQ2PD, "cvtdq2pd", R::XMM9, R::XMM2, 8},
    {I::CVTPD2DQ, "cvtpd2dq", R::XMM9, R::XMM2, 16},   {I::CVTTPD2DQ, "cvttpd2dq", R::XMM9, R::XMM2, 16},
    {I::CVTPI2PS, "cvtpi2ps", R::XMM9, R::MMX2, 8},    {I::CVTPI2PD, "cvtpi2pd", R::XMM9, R::MMX2, 8},
    {I::CVTPS2PI, "cvtps2pi", R::MMX1, R::XMM12, 8},   {I::CVTTPS2PI, "cvttps2pi", R::MMX1, R::XMM12, 8},
    {I::CVTPD2PI, "cvtpd2pi", R::MMX1, R::XMM12, 16},  {I::CVTTPD2PI, "cvttpd2pi", R::MMX1, R::XMM12, 16},
};

std::string RegisterText(R reg)
{
    const auto value = static_cast<uint32_t>(reg);
    if (value >= static_cast<uint32_t>(R::MMX0) && value <= static_cast<uint32_t>(R::MMX7)) {
        return "%mm" + std::to_string(value - static_cast<uint32_t>(R::MMX0));
    }
    return "%xmm" + std::to_string(value - static_cast<uint32_t>(R::XMM0));
}

TEST(MirexSseConversion, VectorConversionsReadBack)
{
    for (const auto& c : kVectorConversions) {
        const std::string name = std::string(c.mnemonic) + " ";
        CPatternRequest registers(c.iclass);
        registers.Reg(c.destination).Reg(c.source);
        ExpectReadsAs(registers, EDisassemblyMode::Bits64,
                      name + RegisterText(c.source) + "," + RegisterText(c.destination));
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest memory(c.iclass);
            memory.Reg(c.destination)
                .Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, c.memoryBytes);
            ExpectReadsAs(memory, EDisassemblyMode::Bits64, name + address.text + "," + RegisterText(c.destination));
        }
        CPatternRequest swapped(c.iclass);
        swapped.Reg(c.source).Reg(c.destination);
        if (c.source != R::XMM2 || c.destination != R::XMM9) {
            ExpectRefused(swapped, name + "with its register kinds swapped");
        }
        CPatternRequest wrongWidth(c.iclass);
        wrongWidth.Reg(c.destination).Mem(R::RAX, R::INVALID, 1, 0, 0, c.memoryBytes == 16 ? 8 : 16);
        ExpectRefused(wrongWidth, name + "of another width");
    }
}

TEST(MirexSseConversion, GeneralRegistersChooseTheirOwnWidth)
{
    const struct {
        const char* text; // empty when refused
        I iclass;
        R first;
        R second;
        uint32_t memoryBytes; // the second operand is memory when not 0
    } cases[] = {
        {"cvtsi2ss %eax,%xmm0", I::CVTSI2SS, R::XMM0, R::EAX, 0},
        {"cvtsi2ss %rax,%xmm0", I::CVTSI2SS, R::XMM0, R::RAX, 0},
        {"cvtsi2sd %r11d,%xmm14", I::CVTSI2SD, R::XMM14, R::R11D, 0},
        {"cvtsi2sd %r11,%xmm14", I::CVTSI2SD, R::XMM14, R::R11, 0},
        {"cvtsi2ssl (%rax),%xmm1", I::CVTSI2SS, R::XMM1, R::INVALID, 4},
        {"cvtsi2sdq (%rax),%xmm1", I::CVTSI2SD, R::XMM1, R::INVALID, 8},
        {"cvtss2si %xmm1,%eax", I::CVTSS2SI, R::EAX, R::XMM1, 0},
        {"cvttss2si %xmm1,%rax", I::CVTTSS2SI, R::RAX, R::XMM1, 0},
        {"cvtsd2si %xmm15,%r12", I::CVTSD2SI, R::R12, R::XMM15, 0},
        {"cvttsd2si %xmm8,%r9d", I::CVTTSD2SI, R::R9D, R::XMM8, 0},
        {"cvttsd2si (%rax),%eax", I::CVTTSD2SI, R::EAX, R::INVALID, 8},
        {"cvtss2si (%rax),%r10", I::CVTSS2SI, R::R10, R::INVALID, 4},
        {"", I::CVTTSD2SI, R::EAX, R::INVALID, 4},
        {"", I::CVTSS2SI, R::EAX, R::INVALID, 8},
        {"", I::CVTSI2SS, R::XMM1, R::INVALID, 16},
        {"", I::CVTSI2SS, R::XMM1, R::AX, 0},
        {"", I::CVTSS2SI, R::AX, R::XMM1, 0},
        {"", I::CVTSI2SD, R::MMX1, R::EAX, 0},
    };
    for (const auto& c : cases) {
        CPatternRequest request(c.iclass);
        request.Reg(c.first);
        if (c.memoryBytes != 0) {
            request.Mem(R::RAX, R::INVALID, 1, 0, 0, c.memoryBytes);
        } else {
            request.Reg(c.second);
        }
        if (*c.text != '\0') {
            ExpectReadsAs(request, EDisassemblyMode::Bits64, c.text);
        } else {
            ExpectRefused(request, std::string(mirex_iclass_name(c.iclass)));
        }
    }
    CPatternRequest legacy(I::CVTSI2SS, false);
    legacy.Reg(R::XMM0).Reg(R::RAX);
    EXPECT_EQ(EncodePattern(legacy).error, MIREX_ERROR_ENUM_T::GENERAL_ERROR);
}

} // namespace
