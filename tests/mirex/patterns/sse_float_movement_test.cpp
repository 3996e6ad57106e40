#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A move class and the directions it has: between XMM registers, a load into an XMM register and a store from one.
struct SMoveClass {
    I iclass;
    const char* mnemonic;
    uint32_t memoryBytes;
    bool registers;
    bool load;
    bool store;
};

constexpr SMoveClass kClasses[] = {
    {I::MOVAPS, "movaps", 16, true, true, true},      {I::MOVUPS, "movups", 16, true, true, true},
    {I::MOVAPD, "movapd", 16, true, true, true},      {I::MOVUPD, "movupd", 16, true, true, true},
    {I::MOVSS, "movss", 4, true, true, true},         {I::MOVSD_XMM, "movsd", 8, true, true, true},
    {I::MOVLPS, "movlps", 8, false, true, true},      {I::MOVHPS, "movhps", 8, false, true, true},
    {I::MOVLPD, "movlpd", 8, false, true, true},      {I::MOVHPD, "movhpd", 8, false, true, true},
    {I::MOVHLPS, "movhlps", 0, true, false, false},   {I::MOVLHPS, "movlhps", 0, true, false, false},
    {I::MOVNTPS, "movntps", 16, false, false, true},  {I::MOVNTPD, "movntpd", 16, false, false, true},
    {I::MOVNTSS, "movntss", 4, false, false, true},   {I::MOVNTSD, "movntsd", 8, false, false, true},
    {I::MOVDDUP, "movddup", 8, true, true, false},    {I::MOVSLDUP, "movsldup", 16, true, true, false},
    {I::MOVSHDUP, "movshdup", 16, true, true, false},
};

constexpr uint32_t kSomeWidth = 16;

TEST(MirexSseFloatMovement, EachDirectionReadsBackAndTheOthersAreRefused)
{
    for (const auto& c : kClasses) {
        const std::string name = c.mnemonic;
        CPatternRequest pair(c.iclass);
        pair.Reg(R::XMM9).Reg(R::XMM2);
        if (c.registers) {
            ExpectReadsAs(pair, EDisassemblyMode::Bits64, name + " %xmm2,%xmm9");
        } else {
            ExpectRefused(pair, name + " between registers");
        }
        const uint32_t width = c.memoryBytes != 0 ? c.memoryBytes : kSomeWidth;
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest load(c.iclass);
            load.Reg(R::XMM14).Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, width);
            CPatternRequest store(c.iclass);
            store.Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, width).Reg(R::XMM3);
            if (c.load) {
                ExpectReadsAs(load, EDisassemblyMode::Bits64, name + " " + address.text + ",%xmm14");
            } else {
                ExpectRefused(load, name + " load");
            }
            if (c.store) {
                ExpectReadsAs(store, EDisassemblyMode::Bits64, name + " %xmm3," + address.text);
            } else {
                ExpectRefused(store, name + " store");
            }
        }
    }
}

TEST(MirexSseFloatMovement, MemoryOfAnotherWidthIsRefused)
{
    const struct {
        I iclass;
        uint32_t bytes;
    } cases[] = {
        {I::MOVSS, 16}, {I::MOVSS, 8},   {I::MOVSD_XMM, 16}, {I::MOVSD_XMM, 4}, {I::MOVAPS, 8},   {I::MOVHPD, 16},
        {I::MOVLPS, 4}, {I::MOVNTSS, 8}, {I::MOVNTPD, 8},    {I::MOVDDUP, 16},  {I::MOVSHDUP, 8},
    };
    for (const auto& c : cases) {
        CPatternRequest load(c.iclass);
        load.Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, c.bytes);
        CPatternRequest store(c.iclass);
        store.Mem(R::RAX, R::INVALID, 1, 0, 0, c.bytes).Reg(R::XMM1);
        ExpectRefused(load, std::string(mirex_iclass_name(c.iclass)) + " load of " + std::to_string(c.bytes));
        ExpectRefused(store, std::string(mirex_iclass_name(c.iclass)) + " store of " + std::to_string(c.bytes));
    }
}

TEST(MirexSseFloatMovement, SignMasksGoToA32BitRegisterOnly)
{
    const struct {
        I iclass;
        R destination;
        R source;
        const char* text; // empty when refused
    } cases[] = {
        {I::MOVMSKPS, R::EAX, R::XMM3, "movmskps %xmm3,%eax"},
        {I::MOVMSKPD, R::EAX, R::XMM3, "movmskpd %xmm3,%eax"},
        {I::MOVMSKPD, R::R11D, R::XMM12, "movmskpd %xmm12,%r11d"},
        {I::MOVMSKPS, R::RAX, R::XMM3, ""},
        {I::MOVMSKPS, R::XMM0, R::XMM3, ""},
        {I::MOVMSKPD, R::EAX, R::MMX3, ""},
    };
    for (const auto& c : cases) {
        CPatternRequest request(c.iclass);
        request.Reg(c.destination).Reg(c.source);
        if (*c.text != '\0') {
            ExpectReadsAs(request, EDisassemblyMode::Bits64, c.text);
        } else {
            ExpectRefused(request, std::string(mirex_iclass_name(c.iclass)));
        }
    }
    CPatternRequest memory(I::MOVMSKPS);
    memory.Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 16);
    ExpectRefused(memory, "movmskps from memory");
}

TEST(MirexSseFloatMovement, RegisterMoveUsesTheLoadOpcode)
{
    CPatternRequest request(I::MOVAPS);
    request.Reg(R::XMM1).Reg(R::XMM2);
    const SPatternEncoding encoded = EncodePattern(request);
    const std::vector<uint8_t> expected = {0x0F, 0x28, 0xCA};
    EXPECT_EQ(std::vector<uint8_t>(encoded.bytes.begin(), encoded.bytes.begin() + encoded.length), expected);
}

} // namespace
