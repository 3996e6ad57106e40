#include "pattern_request.h"

#include "mirex/encode.h"
#include "mirex/table_init.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr mirex_machine_state_t kMode64 = {1, 8};
constexpr mirex_machine_state_t kMode32 = {2, 4};

} // namespace

CPatternRequest::CPatternRequest(MIREX_ICLASS_ENUM_T iclass, bool mode64)
{
    mirex_tables_init();
    mirex_encoder_request_zero_set_mode(m_Request, mode64 ? kMode64 : kMode32);
    mirex_encoder_request_set_iclass(m_Request, iclass);
}

CPatternRequest& CPatternRequest::Reg(MIREX_REG_ENUM_T reg)
{
    mirex_encoder_request_set_field(m_Request, mirex_reg_operand(m_Registers), mirex_reg_value(reg));
    return Name(mirex_reg_operand(m_Registers++));
}

CPatternRequest& CPatternRequest::Mem(MIREX_REG_ENUM_T base, MIREX_REG_ENUM_T index, uint32_t scale, int64_t disp,
                                      uint32_t dispBytes, uint32_t widthBytes)
{
    mirex_encoder_request_set_mem0(m_Request);
    mirex_encoder_request_set_base0(m_Request, base);
    mirex_encoder_request_set_index(m_Request, index);
    mirex_encoder_request_set_scale(m_Request, scale);
    mirex_encoder_request_set_disp(m_Request, disp, dispBytes);
    mirex_encoder_request_set_mem_width(m_Request, widthBytes);
    return Name(MIREX_OPERAND_ENUM_T::MEM0);
}

CPatternRequest& CPatternRequest::Imm(uint32_t value, uint32_t bits)
{
    mirex_encoder_request_set_uimm0(m_Request, value, bits);
    return Name(MIREX_OPERAND_ENUM_T::IMM0);
}

CPatternRequest& CPatternRequest::SecondImm(uint8_t value)
{
    mirex_encoder_request_set_uimm1(m_Request, value);
    return Name(MIREX_OPERAND_ENUM_T::IMM1);
}

CPatternRequest& CPatternRequest::Segment(MIREX_REG_ENUM_T reg)
{
    mirex_encoder_request_set_seg0(m_Request, reg);
    return *this;
}

CPatternRequest& CPatternRequest::Name(MIREX_OPERAND_ENUM_T name)
{
    mirex_encoder_request_set_order(m_Request, m_Request.order_count, name);
    return *this;
}

SPatternEncoding EncodePattern(CPatternRequest& request)
{
    SPatternEncoding result;
    result.bytes.assign(kPatternBuffer, kUntouchedByte);
    result.error = mirex_encode(request.Get(), result.bytes.data(), kPatternBuffer, &result.length);
    return result;
}

bool NothingWritten(const SPatternEncoding& encoding)
{
    return std::ranges::all_of(encoding.bytes, [](uint8_t b) { return b == kUntouchedByte; });
}

void ExpectReadsAs(CPatternRequest& request, EDisassemblyMode mode, const std::string& text)
{
    const SPatternEncoding encoded = EncodePattern(request);
    ASSERT_EQ(encoded.error, MIREX_ERROR_ENUM_T::NONE) << text;
    const std::vector<uint8_t> bytes(encoded.bytes.begin(), encoded.bytes.begin() + encoded.length);
    const SDisassembly read = Disassemble(bytes, mode);
    EXPECT_EQ(read.text, text);
    EXPECT_EQ(read.instructions, 1u) << text;
    EXPECT_EQ(read.length, encoded.length) << text;
}

void ExpectRefused(CPatternRequest& request, const std::string& what)
{
    const SPatternEncoding encoded = EncodePattern(request);
    EXPECT_NE(encoded.error, MIREX_ERROR_ENUM_T::NONE) << what;
    EXPECT_TRUE(NothingWritten(encoded)) << what;
}

const std::vector<SSweepAddress> kSweepAddresses64 = {
    {MIREX_REG_ENUM_T::RSP, MIREX_REG_ENUM_T::INVALID, 1, 0, 0, "(%rsp)"},
    {MIREX_REG_ENUM_T::RBP, MIREX_REG_ENUM_T::INVALID, 1, 0, 0, "0x0(%rbp)"},
    {MIREX_REG_ENUM_T::R12, MIREX_REG_ENUM_T::INVALID, 1, 0, 0, "(%r12)"},
    {MIREX_REG_ENUM_T::R13, MIREX_REG_ENUM_T::INVALID, 1, 0, 0, "0x0(%r13)"},
    {MIREX_REG_ENUM_T::RAX, MIREX_REG_ENUM_T::RCX, 8, 127, 1, "0x7f(%rax,%rcx,8)"},
    {MIREX_REG_ENUM_T::R13, MIREX_REG_ENUM_T::R12, 4, 128, 4, "0x80(%r13,%r12,4)"},
    {MIREX_REG_ENUM_T::INVALID, MIREX_REG_ENUM_T::R9, 2, 128, 4, "0x80(,%r9,2)"},
    {MIREX_REG_ENUM_T::INVALID, MIREX_REG_ENUM_T::INVALID, 1, 128, 4, "0x80"},
};

void ExpectImmediateSourceFormReadsBack(MIREX_ICLASS_ENUM_T iclass, const std::string& mnemonic, uint32_t memoryBytes)
{
    CPatternRequest low(iclass);
    low.Reg(R::XMM1).Reg(R::XMM2).Imm(0x18);
    ExpectReadsAs(low, k64, mnemonic + " $0x18,%xmm2,%xmm1");
    CPatternRequest high(iclass);
    high.Reg(R::XMM15).Reg(R::XMM8).Imm(0xFF);
    ExpectReadsAs(high, k64, mnemonic + " $0xff,%xmm8,%xmm15");
    for (const SSweepAddress& address : kSweepAddresses64) {
        CPatternRequest load(iclass);
        load.Reg(R::XMM10)
            .Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, memoryBytes)
            .Imm(0x40);
        ExpectReadsAs(load, k64, mnemonic + " $0x40," + address.text + ",%xmm10");
    }
    CPatternRequest legacy(iclass, false);
    legacy.Reg(R::XMM3).Mem(R::ESP, R::INVALID, 1, 127, 1, memoryBytes).Imm(0x80);
    ExpectReadsAs(legacy, EDisassemblyMode::Bits32, mnemonic + " $0x80,0x7f(%esp),%xmm3");
    for (const uint32_t other : {4U, 8U, 16U}) {
        if (other != memoryBytes) {
            CPatternRequest wrong(iclass);
            wrong.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, other).Imm(1);
            ExpectRefused(wrong, mnemonic + " of " + std::to_string(other) + " bytes");
        }
    }
    CPatternRequest noImmediate(iclass);
    noImmediate.Reg(R::XMM1).Reg(R::XMM2);
    ExpectRefused(noImmediate, mnemonic + " without immediate");
    CPatternRequest wideImmediate(iclass);
    wideImmediate.Reg(R::XMM1).Reg(R::XMM2).Imm(1, 16);
    ExpectRefused(wideImmediate, mnemonic + " with a 16-bit immediate");
}

void ExpectThreeSourceImmediateFormReadsBack(MIREX_ICLASS_ENUM_T iclass, const std::string& mnemonic,
                                             uint32_t memoryBytes, bool wide)
{
    CPatternRequest low(iclass);
    low.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3).Imm(0x42);
    ExpectReadsAs(low, k64, mnemonic + " $0x42,%xmm3,%xmm2,%xmm1");
    CPatternRequest high(iclass);
    high.Reg(R::XMM15).Reg(R::XMM14).Reg(R::XMM9).Imm(0xFF);
    ExpectReadsAs(high, k64, mnemonic + " $0xff,%xmm9,%xmm14,%xmm15");
    for (const SSweepAddress& address : kSweepAddresses64) {
        CPatternRequest load(iclass);
        load.Reg(R::XMM8)
            .Reg(R::XMM0)
            .Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, memoryBytes)
            .Imm(0x80);
        ExpectReadsAs(load, k64, mnemonic + " $0x80," + address.text + ",%xmm0,%xmm8");
    }
    CPatternRequest legacy(iclass, false);
    legacy.Reg(R::XMM7).Reg(R::XMM6).Mem(R::ESP, R::INVALID, 1, 127, 1, memoryBytes).Imm(0x42);
    ExpectReadsAs(legacy, EDisassemblyMode::Bits32, mnemonic + " $0x42,0x7f(%esp),%xmm6,%xmm7");
    CPatternRequest wideRegisters(iclass);
    wideRegisters.Reg(R::YMM1).Reg(R::YMM12).Reg(R::YMM3).Imm(0x31);
    if (wide) {
        ExpectReadsAs(wideRegisters, k64, mnemonic + " $0x31,%ymm3,%ymm12,%ymm1");
        CPatternRequest wideLoad(iclass);
        wideLoad.Reg(R::YMM9).Reg(R::YMM2).Mem(R::R13, R::INVALID, 1, 127, 1, 32).Imm(0x40);
        ExpectReadsAs(wideLoad, k64, mnemonic + " $0x40,0x7f(%r13),%ymm2,%ymm9");
    } else {
        ExpectRefused(wideRegisters, mnemonic + " of YMM registers");
    }
    CPatternRequest noImmediate(iclass);
    noImmediate.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3);
    ExpectRefused(noImmediate, mnemonic + " without immediate");
    CPatternRequest wideImmediate(iclass);
    wideImmediate.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3).Imm(1, 16);
    ExpectRefused(wideImmediate, mnemonic + " with a 16-bit immediate");
    for (const uint32_t other : {2U, 4U, 8U, 16U, 32U}) {
        if (other != memoryBytes) {
            CPatternRequest wrong(iclass);
            wrong.Reg(R::XMM1).Reg(R::XMM2).Mem(R::RAX, R::INVALID, 1, 0, 0, other).Imm(1);
            ExpectRefused(wrong, mnemonic + " of " + std::to_string(other) + " bytes");
        }
    }
}
