/*
 * Checks the one-operand arithmetic group together with TEST and IMUL. Forms shared by the group
 * are generated in a loop over class and mnemonic, and the rest are written out as rows. Most rows
 * are judged by their disassembly, but the short forms of INC and DEC are compared as bytes, since
 * the text does not show which encoding was chosen. The last test lists requests that have to be
 * refused.
 */
#include "../request_builder.h"

#include "mirex/table_init.h"

#include <gtest/gtest.h>

namespace {

using namespace mirex_test;

class MirexUnaryMultiplyPatterns : public ::testing::Test {
protected:
    void SetUp() override { mirex_tables_init(); }
};

struct SClassName {
    I iclass;
    const char* mnemonic;
};

// These classes accept the same register and memory forms, so a class added here must support all
// ten rows built in the loop below.
constexpr SClassName kOneOperandClasses[] = {
    {I::NOT, "not"},   {I::NEG, "neg"},   {I::MUL, "mul"}, {I::DIV, "div"},
    {I::IDIV, "idiv"}, {I::IMUL, "imul"}, {I::INC, "inc"}, {I::DEC, "dec"},
};

TEST_F(MirexUnaryMultiplyPatterns, OneOperandFormsReadBack)
{
    std::vector<SFormCase> cases;
    for (const auto& [c, name] : kOneOperandClasses) {
        const std::string m = name;
        // The lambdas run after the loop has ended, so each captures its class by value. The copy
        // is needed because a structured binding cannot be captured before C++20. The mnemonic is
        // likewise turned into a std::string, so that + can join it to a literal.
        const I k = c;
        cases.push_back({m + " %r11b", [k] { return CRequest(k).Reg(R::R11B); }});
        // AH can be encoded only without a REX prefix, which is why DIV of AH at 64 bits is among
        // the refusals.
        cases.push_back({m + " %ah", [k] { return CRequest(k).Reg(R::AH); }});
        cases.push_back({m + " %ecx", [k] { return CRequest(k).Reg(R::ECX); }});
        cases.push_back({m + " %r15", [k] { return CRequest(k).Size(64).Reg(R::R15); }});
        cases.push_back({m + " %sp", [k] { return CRequest(k).Size(16).Reg(R::SP); }});
        // 127 is the largest displacement that fits a signed byte; the row with 128 therefore asks
        // for 4 bytes. RSP as a base also forces a SIB byte.
        cases.push_back({m + "b 0x7f(%rsp)", [k] { return CRequest(k).Mem(R::RSP, R::INVALID, 1, 127, 1, 1); }});
        // The request gives no displacement, yet the text shows 0x0. R13 as a base has no encoding
        // without one, so a zero byte is emitted.
        cases.push_back({m + "l 0x0(%r13)", [k] { return CRequest(k).Mem(R::R13, R::INVALID, 1, 0, 0, 4); }});
        cases.push_back(
            {m + "q 0x80(%r12,%rbp,2)", [k] { return CRequest(k).Size(64).Mem(R::R12, R::RBP, 2, 128, 4, 8); }});
        cases.push_back({m + " %dl", [k] { return CRequest(k, kMode32).Reg(R::DL); }, EDisassemblyMode::Bits32});
        // 16-bit addressing allows a few fixed register pairs, BX with DI among them, and no scale
        // above 1.
        cases.push_back({m + "w (%bx,%di)", [k] { return CRequest(k, kMode16).Mem(R::BX, R::DI, 1, 0, 0, 2); },
                         EDisassemblyMode::Bits16});
    }
    // The lock rows stay outside the loop because not every class takes the prefix: NEG and INC of
    // memory do, MUL does not.
    cases.push_back(
        {"lock negl 0x8(%rax)", [] { return CRequest(I::NEG).Lock().Mem(R::RAX, R::INVALID, 1, 8, 1, 4); }});
    cases.push_back(
        {"lock incq (%rdi)", [] { return CRequest(I::INC).Size(64).Lock().Mem(R::RDI, R::INVALID, 1, 0, 0, 8); }});
    ExpectFormsReadBack(cases);
}

TEST_F(MirexUnaryMultiplyPatterns, TestAndMultiplyFormsReadBack)
{
    // Immediates are signed and print at the operand size: -128 in one byte reads 0x80 for AL, and
    // -1 in four bytes reads as sixteen f digits for RAX. IMUL has a sign-extended byte form for
    // wide registers, so -128 reads 0xffffffffffffff80 there. TEST names its memory operand before
    // the register.
    ExpectFormsReadBack({
        {"test $0x80,%al", [] { return CRequest(I::TEST).Reg(R::AL).SImm(-128, 1); }},
        {"test $0x12345678,%eax", [] { return CRequest(I::TEST).Reg(R::EAX).SImm(0x12345678, 4); }},
        {"test $0xffffffffffffffff,%rax", [] { return CRequest(I::TEST).Size(64).Reg(R::RAX).SImm(-1, 4); }},
        {"test %r9b,%bpl", [] { return CRequest(I::TEST).Reg(R::BPL).Reg(R::R9B); }},
        {"test %edx,%ecx", [] { return CRequest(I::TEST).Reg(R::ECX).Reg(R::EDX); }},
        {"test $0x7f,%r14b", [] { return CRequest(I::TEST).Reg(R::R14B).SImm(127, 1); }},
        {"test $0x1234,%r10w", [] { return CRequest(I::TEST).Size(16).Reg(R::R10W).SImm(0x1234, 2); }},
        {"test %cl,(%rsp)", [] { return CRequest(I::TEST).Mem(R::RSP, R::INVALID, 1, 0, 0, 1).Reg(R::CL); }},
        {"test %r8,0x7f(%rbp)",
         [] { return CRequest(I::TEST).Size(64).Mem(R::RBP, R::INVALID, 1, 127, 1, 8).Reg(R::R8); }},
        {"testb $0x1,0x80(,%rax,4)", [] { return CRequest(I::TEST).Mem(R::INVALID, R::RAX, 4, 128, 4, 1).SImm(1, 1); }},
        {"testl $0x100,(%r12)", [] { return CRequest(I::TEST).Mem(R::R12, R::INVALID, 1, 0, 0, 4).SImm(0x100, 4); }},
        {"imul %ecx,%eax", [] { return CRequest(I::IMUL).Reg(R::EAX).Reg(R::ECX); }},
        {"imul %r13,%r8", [] { return CRequest(I::IMUL).Size(64).Reg(R::R8).Reg(R::R13); }},
        {"imul $0x5,%ecx,%eax", [] { return CRequest(I::IMUL).Reg(R::EAX).Reg(R::ECX).SImm(5, 1); }},
        {"imul $0x12345678,%r9d,%edi", [] { return CRequest(I::IMUL).Reg(R::EDI).Reg(R::R9D).SImm(0x12345678, 4); }},
        {"imul $0x1234,%bx,%ax", [] { return CRequest(I::IMUL).Size(16).Reg(R::AX).Reg(R::BX).SImm(0x1234, 2); }},
        {"imul 0x0(%r13),%eax", [] { return CRequest(I::IMUL).Reg(R::EAX).Mem(R::R13, R::INVALID, 1, 0, 0, 4); }},
        {"imul $0xffffffffffffff80,(%rsp),%r12",
         [] { return CRequest(I::IMUL).Size(64).Reg(R::R12).Mem(R::RSP, R::INVALID, 1, 0, 0, 8).SImm(-128, 1); }},
        {"imul $0x100,0x80(%rax),%ecx",
         [] { return CRequest(I::IMUL).Reg(R::ECX).Mem(R::RAX, R::INVALID, 1, 128, 4, 4).SImm(0x100, 4); }},
        {"test %dx,%ax", [] { return CRequest(I::TEST, kMode32).Size(16).Reg(R::AX).Reg(R::DX); },
         EDisassemblyMode::Bits32},
    });
}

// INC and DEC of a full register take one byte outside 64-bit mode, where those bytes are REX prefixes.
TEST_F(MirexUnaryMultiplyPatterns, IncrementTakesTheShortFormOutside64BitMode)
{
    // ECX is register 1 and SI register 6, so the short forms are 0x40 + 1 = 0x41 for INC and 0x48
    // + 6 = 0x4E for DEC. AL has no short form and takes FE with ModRM C8: register mode, opcode
    // extension 1, register 0.
    ExpectBytes({
        {"INC ECX, 32-bit", [] { return CRequest(I::INC, kMode32).Reg(R::ECX); }, {0x41}},
        {"DEC SI, 16-bit", [] { return CRequest(I::DEC, kMode16).Reg(R::SI); }, {0x4E}},
        {"INC ECX, 64-bit", [] { return CRequest(I::INC).Reg(R::ECX); }, {0xFF, 0xC1}},
        {"DEC AL, 32-bit", [] { return CRequest(I::DEC, kMode32).Reg(R::AL); }, {0xFE, 0xC8}},
    });
}

TEST_F(MirexUnaryMultiplyPatterns, ImpossibleRequestsEmitNothing)
{
    // TEST has no byte immediate for a 32-bit register, and its two-operand form puts memory
    // first. IMUL with two operands has no 8-bit form. A lock prefix needs a memory destination
    // that is both read and written, so MUL, TEST and INC of a register fail with it. NEG and MUL
    // fail because operand and operand size differ.
    ExpectRefused({
        {"TEST ECX, imm8", [] { return CRequest(I::TEST).Reg(R::ECX).SImm(1, 1); }},
        {"TEST register then memory", [] { return CRequest(I::TEST).Reg(R::ECX).Mem(R::RAX, R::INVALID, 1, 0, 0, 4); }},
        {"IMUL of 8-bit registers", [] { return CRequest(I::IMUL).Reg(R::AL).Reg(R::CL); }},
        {"IMUL with a 16-bit immediate at 32 bits",
         [] { return CRequest(I::IMUL).Reg(R::EAX).Reg(R::ECX).SImm(1, 2); }},
        {"NEG of a register of another width", [] { return CRequest(I::NEG).Size(64).Reg(R::ECX); }},
        {"MUL of memory of another width", [] { return CRequest(I::MUL).Mem(R::RAX, R::INVALID, 1, 0, 0, 8); }},
        {"lock MUL", [] { return CRequest(I::MUL).Lock().Mem(R::RAX, R::INVALID, 1, 0, 0, 4); }},
        {"lock TEST", [] { return CRequest(I::TEST).Lock().Mem(R::RAX, R::INVALID, 1, 0, 0, 4).Reg(R::EAX); }},
        {"lock INC of a register", [] { return CRequest(I::INC).Lock().Reg(R::EAX); }},
        {"INC R8D outside 64-bit mode", [] { return CRequest(I::INC, kMode32).Reg(R::R8D); }},
        {"DIV AH with REX.W", [] { return CRequest(I::DIV).Size(64).Reg(R::AH); }},
    });
}

} // namespace
