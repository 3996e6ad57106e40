/*
 * Checks VEX instructions that move one element or scalar between an XMM register and a general
 * register or memory. Tables give each extract and insert class its register and memory width, and
 * the tests derive accepted forms and near misses from them. Where the disassembly cannot tell two
 * encodings apart, bytes are compared instead. The last test builds its register operand by hand,
 * because the name under which that operand is stored decides the encoding.
 */
#include "pattern_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An element class: its general register, and the bytes of its memory operand.
struct SElementClass {
    I iclass;
    const char* mnemonic;
    R gpr; // a high register of the class's width
    const char* gprText;
    // Also serves as the mark of the quadword classes: where it is 8, the 32-bit mode cases are
    // skipped and RAX replaces EAX.
    uint32_t memoryBytes;
};

// Byte and word extracts name a 32-bit register too; just the quadword class has a 64-bit one.
constexpr SElementClass kExtracts[] = {
    {I::VPEXTRB, "vpextrb", R::R10D, "%r10d", 1},
    {I::VPEXTRW, "vpextrw", R::R10D, "%r10d", 2},
    {I::VPEXTRD, "vpextrd", R::R10D, "%r10d", 4},
    {I::VPEXTRQ, "vpextrq", R::R10, "%r10", 8},
};

constexpr SElementClass kInserts[] = {
    {I::VPINSRB, "vpinsrb", R::R15D, "%r15d", 1},
    {I::VPINSRW, "vpinsrw", R::R15D, "%r15d", 2},
    {I::VPINSRD, "vpinsrd", R::R15D, "%r15d", 4},
    {I::VPINSRQ, "vpinsrq", R::R15, "%r15", 8},
};

// Tries each listed width except the class's own. For a class of 4 bytes that makes four refusals:
// 1, 2, 8 and 16.
void ExpectRefusedWidths(I iclass, const std::string& name, uint32_t memoryBytes, bool insert)
{
    for (const uint32_t other : {1U, 2U, 4U, 8U, 16U}) {
        if (other == memoryBytes) {
            continue;
        }
        CPatternRequest request(iclass);
        // Operand order differs: an insert takes destination, merge source and memory, while an
        // extract has memory as its destination and so names it first.
        if (insert) {
            request.Reg(R::XMM1).Reg(R::XMM2).Mem(R::RAX, R::INVALID, 1, 0, 0, other);
        } else {
            request.Mem(R::RAX, R::INVALID, 1, 0, 0, other).Reg(R::XMM1);
        }
        // The immediate is supplied in both shapes, so the memory width stays the one thing wrong
        // with the request.
        request.Imm(1);
        ExpectRefused(request, name + " of " + std::to_string(other) + " bytes");
    }
}

TEST(MirexVexElementTransfer, ExtractsReadBack)
{
    for (const auto& c : kExtracts) {
        const std::string name = c.mnemonic;
        CPatternRequest high(c.iclass);
        high.Reg(c.gpr).Reg(R::XMM13).Imm(3);
        ExpectReadsAs(high, k64, name + " $0x3,%xmm13," + c.gprText);
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest store(c.iclass);
            // Memory stands first because it is the destination; the text puts it last, behind the
            // immediate and the XMM source.
            store.Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, c.memoryBytes)
                .Reg(R::XMM9)
                .Imm(1);
            ExpectReadsAs(store, k64, name + " $0x1,%xmm9," + address.text);
        }
        // The quadword form needs VEX.W for a 64-bit register, which 32-bit mode does not offer.
        if (c.memoryBytes != 8) {
            CPatternRequest legacy(c.iclass, false);
            legacy.Reg(R::ESI).Reg(R::XMM7).Imm(2);
            ExpectReadsAs(legacy, k32, name + " $0x2,%xmm7,%esi");
            CPatternRequest legacyStore(c.iclass, false);
            legacyStore.Mem(R::ESP, R::INVALID, 1, 127, 1, c.memoryBytes).Reg(R::XMM0).Imm(2);
            ExpectReadsAs(legacyStore, k32, name + " $0x2,%xmm0,0x7f(%esp)");
        }
        ExpectRefusedWidths(c.iclass, name, c.memoryBytes, false);
        CPatternRequest word(c.iclass);
        word.Reg(R::AX).Reg(R::XMM1).Imm(1);
        ExpectRefused(word, name + " into a 16-bit register");
        CPatternRequest noImmediate(c.iclass);
        noImmediate.Reg(c.gpr).Reg(R::XMM1);
        ExpectRefused(noImmediate, name + " without immediate");
        CPatternRequest wideImmediate(c.iclass);
        // The second argument is the immediate's width in bits. The instruction holds an 8-bit
        // element index, so 16 is refused although the value 1 would fit.
        wideImmediate.Reg(c.gpr).Reg(R::XMM1).Imm(1, 16);
        ExpectRefused(wideImmediate, name + " with a 16-bit immediate");
    }
    // These two stay outside the loop because the rule is not general: the byte and word extracts
    // do accept RAX, as the byte comparison further down shows.
    CPatternRequest dwordOfQword(I::VPEXTRQ);
    dwordOfQword.Reg(R::EAX).Reg(R::XMM1).Imm(1);
    ExpectRefused(dwordOfQword, "vpextrq into a 32-bit register");
    CPatternRequest qwordOfDword(I::VPEXTRD);
    qwordOfDword.Reg(R::RAX).Reg(R::XMM1).Imm(1);
    ExpectRefused(qwordOfDword, "vpextrd into a 64-bit register");
}

TEST(MirexVexElementTransfer, InsertsReadBack)
{
    for (const auto& c : kInserts) {
        const std::string name = c.mnemonic;
        CPatternRequest low(c.iclass);
        low.Reg(R::XMM1).Reg(R::XMM2).Reg(c.memoryBytes == 8 ? R::RAX : R::EAX).Imm(1);
        ExpectReadsAs(low, k64, name + " $0x1," + (c.memoryBytes == 8 ? "%rax" : "%eax") + ",%xmm2,%xmm1");
        CPatternRequest high(c.iclass);
        // The immediate is kept whole and not reduced to the number of elements. 0xf reads back
        // even for VPINSRQ, although an XMM register holds two quadwords.
        high.Reg(R::XMM14).Reg(R::XMM11).Reg(c.gpr).Imm(0xF);
        ExpectReadsAs(high, k64, name + " $0xf," + c.gprText + ",%xmm11,%xmm14");
        for (const auto& address : kSweepAddresses64) {
            CPatternRequest load(c.iclass);
            load.Reg(R::XMM8)
                .Reg(R::XMM0)
                .Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, c.memoryBytes)
                .Imm(2);
            ExpectReadsAs(load, k64, name + " $0x2," + address.text + ",%xmm0,%xmm8");
        }
        if (c.memoryBytes != 8) {
            CPatternRequest legacy(c.iclass, false);
            // A displacement of 128 with EBP as base covers the 4-byte displacement in 32-bit
            // mode.
            legacy.Reg(R::XMM3).Reg(R::XMM4).Mem(R::EBP, R::INVALID, 1, 128, 4, c.memoryBytes).Imm(2);
            ExpectReadsAs(legacy, k32, name + " $0x2,0x80(%ebp),%xmm4,%xmm3");
        }
        ExpectRefusedWidths(c.iclass, name, c.memoryBytes, true);
        CPatternRequest word(c.iclass);
        word.Reg(R::XMM1).Reg(R::XMM2).Reg(R::AX).Imm(1);
        ExpectRefused(word, name + " from a 16-bit register");
        CPatternRequest noImmediate(c.iclass);
        noImmediate.Reg(R::XMM1).Reg(R::XMM2).Reg(c.gpr);
        ExpectRefused(noImmediate, name + " without immediate");
    }
    struct SWrongWidth {
        I iclass;
        R gpr;
        const char* what;
    };
    // Inserts are less uniform than extracts: VPINSRB refuses RAX, while VPINSRW takes it and sets
    // VEX.W.
    for (const SWrongWidth& c : {SWrongWidth{I::VPINSRQ, R::EAX, "vpinsrq from a 32-bit register"},
                                 SWrongWidth{I::VPINSRD, R::RAX, "vpinsrd from a 64-bit register"},
                                 SWrongWidth{I::VPINSRB, R::RAX, "vpinsrb from a 64-bit register"}}) {
        CPatternRequest request(c.iclass);
        request.Reg(R::XMM1).Reg(R::XMM2).Reg(c.gpr).Imm(1);
        ExpectRefused(request, c.what);
    }
}

// The disassembler ignores VEX.W in these forms, so their bytes are checked as they stand.
TEST(MirexVexElementTransfer, WideGeneralRegistersSetVexW)
{
    struct SBytes {
        I iclass;
        std::vector<R> registers;
        std::vector<uint8_t> bytes;
    };
    // In the third VEX byte W is the top bit, so EAX gives 0x79 and RAX 0xF9 for VPEXTRW. The
    // two-byte prefix C5 has no room for W: VPINSRW from EAX fits in five bytes, while RAX forces
    // the C4 prefix and a sixth. ModRM C8 is register mode with XMM1 in reg and register 0 in rm,
    // and the last byte is the immediate 3.
    const SBytes cases[] = {
        {I::VPEXTRB, {R::RAX, R::XMM1}, {0xC4, 0xE3, 0xF9, 0x14, 0xC8, 0x03}},
        {I::VPEXTRW, {R::EAX, R::XMM1}, {0xC4, 0xE3, 0x79, 0x15, 0xC8, 0x03}},
        {I::VPEXTRW, {R::RAX, R::XMM1}, {0xC4, 0xE3, 0xF9, 0x15, 0xC8, 0x03}},
        {I::VPINSRW, {R::XMM1, R::XMM2, R::EAX}, {0xC5, 0xE9, 0xC4, 0xC8, 0x03}},
        {I::VPINSRW, {R::XMM1, R::XMM2, R::RAX}, {0xC4, 0xE1, 0xE9, 0xC4, 0xC8, 0x03}},
    };
    for (const SBytes& c : cases) {
        CPatternRequest request(c.iclass);
        for (const R reg : c.registers) {
            request.Reg(reg);
        }
        request.Imm(3);
        const SPatternEncoding encoding = EncodePattern(request);
        // An assertion ends the whole test here, so the bytes of a failed encoding are never
        // compared.
        ASSERT_EQ(encoding.error, MIREX_ERROR_ENUM_T::NONE);
        EXPECT_EQ(std::vector<uint8_t>(encoding.bytes.begin(), encoding.bytes.begin() + encoding.length), c.bytes);
    }
}

TEST(MirexVexElementTransfer, ScalarMovesReadBack)
{
    struct SMove {
        I iclass;
        std::vector<R> registers; // a memory operand of the given width goes where INVALID stands
        // Zero in rows made of registers alone, where it is never read.
        uint32_t memoryBytes;
        const char* text;
    };
    const SMove moves[] = {
        {I::VMOVD, {R::XMM1, R::EAX}, 0, "vmovd %eax,%xmm1"},
        {I::VMOVD, {R::R8D, R::XMM15}, 0, "vmovd %xmm15,%r8d"},
        {I::VMOVD, {R::XMM12, R::INVALID}, 4, "vmovd 0x80(%r13,%r12,4),%xmm12"},
        {I::VMOVD, {R::INVALID, R::XMM3}, 4, "vmovd %xmm3,0x80(%r13,%r12,4)"},
        {I::VMOVQ, {R::XMM1, R::XMM2}, 0, "vmovq %xmm2,%xmm1"},
        {I::VMOVQ, {R::XMM9, R::R11}, 0, "vmovq %r11,%xmm9"},
        {I::VMOVQ, {R::RAX, R::XMM14}, 0, "vmovq %xmm14,%rax"},
        {I::VMOVQ, {R::XMM10, R::INVALID}, 8, "vmovq 0x80(%r13,%r12,4),%xmm10"},
        {I::VMOVQ, {R::INVALID, R::XMM1}, 8, "vmovq %xmm1,0x80(%r13,%r12,4)"},
        {I::VPMOVMSKB, {R::EAX, R::XMM1}, 0, "vpmovmskb %xmm1,%eax"},
        {I::VPMOVMSKB, {R::R13D, R::XMM12}, 0, "vpmovmskb %xmm12,%r13d"},
    };
    for (const SMove& move : moves) {
        CPatternRequest request(move.iclass);
        for (const R reg : move.registers) {
            if (reg == R::INVALID) {
                // The address is fixed, which is why the rows with memory all print
                // 0x80(%r13,%r12,4). Adding it at the position of INVALID keeps the operand order,
                // so {XMM12, INVALID} is a load and {INVALID, XMM3} a store.
                request.Mem(R::R13, R::R12, 4, 128, 4, move.memoryBytes);
            } else {
                request.Reg(reg);
            }
        }
        ExpectReadsAs(request, k64, move.text);
    }
    CPatternRequest legacy(I::VMOVD, false);
    legacy.Reg(R::XMM7).Reg(R::EBP);
    ExpectReadsAs(legacy, k32, "vmovd %ebp,%xmm7");
    CPatternRequest legacyLoad(I::VMOVQ, false);
    // VMOVQ from memory works in 32-bit mode, since no 64-bit general register is involved.
    legacyLoad.Reg(R::XMM7).Mem(R::ESP, R::INVALID, 1, 0, 0, 8);
    ExpectReadsAs(legacyLoad, k32, "vmovq (%esp),%xmm7");
    // VMOVD pairs an XMM register with a 32-bit register or memory, so both RAX and a second XMM
    // fail. VMOVQ wants a 64-bit register or XMM and has no YMM form. VPMOVMSKB is refused here
    // with a 64-bit destination and with a YMM source.
    const std::pair<I, std::vector<R>> refusals[] = {
        {I::VMOVD, {R::XMM1, R::RAX}},  {I::VMOVD, {R::XMM1, R::XMM2}},    {I::VMOVQ, {R::XMM1, R::EAX}},
        {I::VMOVQ, {R::YMM1, R::YMM2}}, {I::VPMOVMSKB, {R::RAX, R::XMM1}}, {I::VPMOVMSKB, {R::EAX, R::YMM1}},
    };
    for (const auto& [iclass, registers] : refusals) {
        CPatternRequest request(iclass);
        for (const R reg : registers) {
            request.Reg(reg);
        }
        // The last branch covers whatever is neither VMOVD nor VMOVQ, so another class in the
        // table would be reported under the name vpmovmskb.
        ExpectRefused(request, std::string(iclass == I::VMOVD   ? "vmovd"
                                           : iclass == I::VMOVQ ? "vmovq"
                                                                : "vpmovmskb") +
                                   " with the wrong registers");
    }
}

// A quadword store reads the same either way; the name of its register picks the encoding.
TEST(MirexVexElementTransfer, QuadwordStoresFollowTheRegisterName)
{
    const auto storeBytes = [](I iclass, MIREX_OPERAND_ENUM_T registerName, bool immediate) {
        CPatternRequest builder(iclass);
        builder.Mem(R::RAX, R::INVALID, 1, 0, 0, 8);
        // This is a reference to the request inside the builder, so the fields set through it are
        // what gets encoded. Writing the register directly lets the caller choose between REG0 and
        // REG1.
        mirex_encoder_request_t& raw = builder.Get();
        mirex_encoder_request_set_field(raw, registerName, mirex_reg_value(R::XMM1));
        // The operand is entered at the current order count, after memory and before the
        // immediate, which keeps the order of a store.
        mirex_encoder_request_set_order(raw, raw.order_count, registerName);
        if (immediate) {
            builder.Imm(1);
        }
        const SPatternEncoding encoding = EncodePattern(builder);
        // ASSERT_EQ cannot be used here, because it returns without a value and the lambda has to
        // return the bytes.
        EXPECT_EQ(encoding.error, MIREX_ERROR_ENUM_T::NONE);
        return std::vector<uint8_t>(encoding.bytes.begin(), encoding.bytes.begin() + encoding.length);
    };
    using Op = MIREX_OPERAND_ENUM_T;
    // REG0 gives opcode 7E, the general register form, which needs VEX.W and so the three-byte
    // prefix. REG1 gives D6, the XMM store, which is one byte shorter. ModRM 08 is the same in
    // both: XMM1 stored at the address in RAX.
    EXPECT_EQ(storeBytes(I::VMOVQ, Op::REG0, false), (std::vector<uint8_t>{0xC4, 0xE1, 0xF9, 0x7E, 0x08}));
    EXPECT_EQ(storeBytes(I::VMOVQ, Op::REG1, false), (std::vector<uint8_t>{0xC5, 0xF9, 0xD6, 0x08}));
    // VPEXTRQ has one store encoding, so both register names must lead to the same six bytes, the
    // last being the immediate 1.
    const std::vector<uint8_t> extract = {0xC4, 0xE3, 0xF9, 0x16, 0x08, 0x01};
    EXPECT_EQ(storeBytes(I::VPEXTRQ, Op::REG1, true), extract);
    EXPECT_EQ(storeBytes(I::VPEXTRQ, Op::REG0, true), extract);
}

} // namespace
