#include "request_builder.h"

#include "mirex/pattern_table.h"
#include "mirex/table_init.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Encodings that the disassembler reads back alike whatever their bytes (the order of prefixes, which of two opcodes
// a register pair takes and the REX bits that go with it, an override that gives no byte) are judged here by the exact
// bytes that the instruction set's encoding rules give.

namespace {

using namespace mirex_test;

class MirexEncodingBytes : public ::testing::Test {
protected:
    void SetUp() override { mirex_tables_init(); }
};

TEST_F(MirexEncodingBytes, PrefixesRexAndVexComeInTheirOrder)
{
    ExpectBytes({
        {"add rax, rcx", [] { return CRequest(I::ADD).Size(64).Reg(R::RAX).Reg(R::RCX); }, {0x48, 0x01, 0xC8}},
        {"add r8, r9", [] { return CRequest(I::ADD).Size(64).Reg(R::R8).Reg(R::R9); }, {0x4D, 0x01, 0xC8}},
        {"add rax, r9", [] { return CRequest(I::ADD).Size(64).Reg(R::RAX).Reg(R::R9); }, {0x4C, 0x01, 0xC8}},
        // The operand-size prefix comes before LOCK.
        {"lock add [rdx], ax",
         [] { return CRequest(I::ADD).Size(16).Lock().Mem(R::RDX, R::INVALID, 1, 0, 0, 2).Reg(R::AX); },
         {0x66, 0xF0, 0x01, 0x02}},
        // In 64-bit mode only FS and GS overrides give a byte.
        {"add eax, fs:[rax]",
         [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 4).Segment(R::FS); },
         {0x64, 0x03, 0x00}},
        {"add eax, cs:[rax]",
         [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 4).Segment(R::CS); },
         {0x03, 0x00}},
        {"add eax, ds:[ebp] in 32-bit mode",
         [] { return CRequest(I::ADD, kMode32).Reg(R::EAX).Mem(R::EBP, R::INVALID, 1, 0, 0, 4).Segment(R::DS); },
         {0x3E, 0x03, 0x45, 0x00}},
        {"add eax, ss:[ebp] in 32-bit mode",
         [] { return CRequest(I::ADD, kMode32).Reg(R::EAX).Mem(R::EBP, R::INVALID, 1, 0, 0, 4).Segment(R::SS); },
         {0x03, 0x45, 0x00}},
        {"vaddps xmm1, xmm2, xmm3",
         [] { return CRequest(I::VADDPS).Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3); },
         {0xC5, 0xE8, 0x58, 0xCB}},
        {"vaddps xmm1, xmm2, xmm11",
         [] { return CRequest(I::VADDPS).Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM11); },
         {0xC4, 0xC1, 0x68, 0x58, 0xCB}},
        {"vblendvps xmm1, xmm2, xmm3, xmm12",
         [] { return CRequest(I::VBLENDVPS).Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3).Reg(R::XMM12); },
         {0xC4, 0xE3, 0x69, 0x4A, 0xCB, 0xC0}},
    });
}

TEST_F(MirexEncodingBytes, EveryClassHasRoutinesAndAnEmitWithoutAFormWritesNothing)
{
    for (uint32_t iclass = 1; iclass < kMirexIclassCount; ++iclass) {
        EXPECT_NE(mirex_pattern_function_table[iclass].bind, nullptr) << iclass;
        EXPECT_NE(mirex_pattern_function_table[iclass].emit, nullptr) << iclass;
    }
    ExpectRefused({
        {"clc with an operand", [] { return CRequest(I::CLC).Reg(R::EAX); }},
        {"paddb xmm1 with a 64-bit memory operand",
         [] { return CRequest(I::PADDB).Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 0, 0, 8); }},
    });
    CRequest request(I::ADD);
    request.Reg(R::EAX).Reg(R::ECX);
    std::vector<uint8_t> bytes(15, kUntouched);
    mirex_encode_state_t state{};
    state.length = 15;
    request.Get().output = bytes.data();
    request.Get().state = &state;
    EXPECT_FALSE(mirex_pattern_function_table[static_cast<uint32_t>(I::ADD)].emit(request.Get()));
    EXPECT_EQ(bytes, std::vector<uint8_t>(15, kUntouched));
}

} // namespace
