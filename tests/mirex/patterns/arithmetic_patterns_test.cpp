/*
 * Requests for the eight two-operand arithmetic classes are encoded and checked by disassembly
 * text, by refusal and by exact bytes. The read-back test pairs an expected AT&T text with a
 * builder for every class and form, collects the pairs in one list and hands it to
 * ExpectFormsReadBack after the loop. Builders name the destination first, whereas the text puts
 * it last. A request without a Size call works at 32 bits in 64-bit and 32-bit mode unless byte
 * operands are used, so 16-bit and 64-bit rows set the size themselves.
 */
#include "../request_builder.h"

#include "mirex/table_init.h"

#include <gtest/gtest.h>

namespace {

using namespace mirex_test;

class MirexArithmeticPatterns : public ::testing::Test {
protected:
    // Runs before each test, so the table initialisation always precedes the first encoded
    // request.
    void SetUp() override { mirex_tables_init(); }
};

struct SClassName {
    I iclass;
    const char* mnemonic;
    // Gates the lock rows below. CMP has false because it writes no result, and LOCK needs a
    // memory operand that is both read and written.
    bool lockable;
};

constexpr SClassName kClasses[] = {
    {I::ADD, "add", true}, {I::OR, "or", true},   {I::ADC, "adc", true}, {I::SBB, "sbb", true},
    {I::AND, "and", true}, {I::SUB, "sub", true}, {I::XOR, "xor", true}, {I::CMP, "cmp", false},
};

// Every form of the template for every class, with low and high registers and awkward addresses. The text is built
// from the mnemonic alone.
TEST_F(MirexArithmeticPatterns, EveryClassReadsBackInEachForm)
{
    std::vector<SFormCase> cases;
    for (const auto& [c, name, lockable] : kClasses) {
        const std::string m = name;
        // The builders run after this loop has ended, so they hold the class by value. They
        // capture a named copy because a lambda cannot capture a structured binding before C++20.
        const I k = c;
        auto row = [&](std::string text, std::function<CRequest()> build,
                       EDisassemblyMode mode = EDisassemblyMode::Bits64) {
            cases.push_back({std::move(text), std::move(build), mode});
        };
        // SImm takes its width in bytes, whereas UImm takes bits: SImm(1, 1) and UImm(1, 8) both
        // describe an 8-bit immediate.
        row(m + " $0x7f,%al", [k] { return CRequest(k).Reg(R::AL).SImm(0x7F, 1); });
        row(m + " $0x12345678,%eax", [k] { return CRequest(k).Reg(R::EAX).SImm(0x12345678, 4); });
        // Four immediate bytes are sign-extended to the 64-bit operand, so 0x80000000 reads back
        // with its upper half set.
        row(m + " $0xffffffff80000000,%rax", [k] { return CRequest(k).Size(64).Reg(R::RAX).SImm(INT32_MIN, 4); });
        row(m + " $0x1234,%ax", [k] { return CRequest(k).Size(16).Reg(R::AX).SImm(0x1234, 2); });
        // SPL and AH share register number 4: a REX prefix selects SPL and its absence selects AH.
        // This row and the next cover both readings.
        row(m + " %r9b,%spl", [k] { return CRequest(k).Reg(R::SPL).Reg(R::R9B); });
        row(m + " %bh,%ah", [k] { return CRequest(k).Reg(R::AH).Reg(R::BH); });
        row(m + " %edx,%ecx", [k] { return CRequest(k).Reg(R::ECX).Reg(R::EDX); });
        row(m + " %r15,%r8", [k] { return CRequest(k).Size(64).Reg(R::R8).Reg(R::R15); });
        row(m + " %r12w,%si", [k] { return CRequest(k).Size(16).Reg(R::SI).Reg(R::R12W); });
        row(m + " $0x80,%r14b", [k] { return CRequest(k).Reg(R::R14B).SImm(-128, 1); });
        row(m + " $0x80,%dil", [k] { return CRequest(k).Reg(R::DIL).SImm(-128, 1); });
        row(m + " $0x12345678,%r13d", [k] { return CRequest(k).Reg(R::R13D).SImm(0x12345678, 4); });
        // The byte 0x80 is sign-extended to the operand size here, so -128 reads as
        // 0xffffffffffffff80, while the byte registers above show it as plain 0x80.
        row(m + " $0xffffffffffffff80,%rsp", [k] { return CRequest(k).Size(64).Reg(R::RSP).SImm(-128, 1); });
        row(m + " $0xffffffff,%eax", [k] { return CRequest(k).Reg(R::EAX).SImm(-1, 1); });
        // RSP as a base cannot be expressed in ModRM alone and needs a SIB byte; the R12 rows
        // below exercise the same rule with a REX bit added.
        row(m + " (%rsp),%bl", [k] { return CRequest(k).Reg(R::BL).Mem(R::RSP, R::INVALID, 1, 0, 0, 1); });
        // The request has no displacement, yet the text shows 0x0: the encoding of R13 without one
        // means something else, so a zero byte must be added.
        row(m + " 0x0(%r13),%r10b", [k] { return CRequest(k).Reg(R::R10B).Mem(R::R13, R::INVALID, 1, 0, 0, 1); });
        row(m + " 0x7f(%rbp),%r11",
            [k] { return CRequest(k).Size(64).Reg(R::R11).Mem(R::RBP, R::INVALID, 1, 127, 1, 8); });
        // 128 is one more than a signed byte can hold, which is why the displacement is given four
        // bytes.
        row(m + " 0x80(%r12,%rcx,8),%eax", [k] { return CRequest(k).Reg(R::EAX).Mem(R::R12, R::RCX, 8, 128, 4, 4); });
        row(m + " %cl,0x80(,%r9,2)", [k] { return CRequest(k).Mem(R::INVALID, R::R9, 2, 128, 4, 1).Reg(R::CL); });
        row(m + " %r8w,(%r12)", [k] { return CRequest(k).Size(16).Mem(R::R12, R::INVALID, 1, 0, 0, 2).Reg(R::R8W); });
        // With an immediate and memory no register reveals the operand width, so the disassembler
        // adds a suffix: b, l, q or w.
        row(m + "b $0x1,0x7f(%r13)", [k] { return CRequest(k).Mem(R::R13, R::INVALID, 1, 127, 1, 1).SImm(1, 1); });
        row(m + "l $0x12345678,(%rsp)",
            [k] { return CRequest(k).Mem(R::RSP, R::INVALID, 1, 0, 0, 4).SImm(0x12345678, 4); });
        row(m + "q $0xffffffffffffffff,0x80(%rax,%rbx,4)",
            [k] { return CRequest(k).Size(64).Mem(R::RAX, R::RBX, 4, 128, 4, 8).SImm(-1, 1); });
        row(
            m + " $0x12,%al", [k] { return CRequest(k, kMode32).Reg(R::AL).SImm(0x12, 1); }, EDisassemblyMode::Bits32);
        row(
            m + " $0x1234,%ax", [k] { return CRequest(k, kMode32).Size(16).Reg(R::AX).SImm(0x1234, 2); },
            EDisassemblyMode::Bits32);
        row(
            m + " 0x80,%esi",
            [k] { return CRequest(k, kMode32).Reg(R::ESI).Mem(R::INVALID, R::INVALID, 1, 128, 4, 4); },
            EDisassemblyMode::Bits32);
        // No Size call is needed for the w form because 16-bit mode defaults to 16-bit operands.
        // The row after this one has to ask for 32 bits explicitly.
        row(
            m + "w $0x1234,(%bx,%si)",
            [k] { return CRequest(k, kMode16).Mem(R::BX, R::SI, 1, 0, 0, 2).SImm(0x1234, 2); },
            EDisassemblyMode::Bits16);
        row(
            m + " %ecx,%edx", [k] { return CRequest(k, kMode16).Size(32).Reg(R::EDX).Reg(R::ECX); },
            EDisassemblyMode::Bits16);
        if (lockable) {
            row("lock " + m + " %eax,(%rdx)",
                [k] { return CRequest(k).Lock().Mem(R::RDX, R::INVALID, 1, 0, 0, 4).Reg(R::EAX); });
            row("lock " + m + "b $0x1,(%rax)",
                [k] { return CRequest(k).Lock().Mem(R::RAX, R::INVALID, 1, 0, 0, 1).SImm(1, 1); });
        }
    }
    ExpectFormsReadBack(cases);
}

TEST_F(MirexArithmeticPatterns, ImpossibleRequestsEmitNothing)
{
    // Several rows rest on encoding limits. AH cannot appear beside SIL or R8B, since those need
    // the REX prefix that turns AH into SPL. RSP cannot be an index, because its number in that
    // field means no index. R8D does not exist outside 64-bit mode. The remaining rows mix widths,
    // misplace an operand or put LOCK where no memory destination is written.
    ExpectRefused({
        {"AL with a 16-bit immediate", [] { return CRequest(I::AND).Reg(R::AL).SImm(1, 2); }},
        {"32-bit register at 64-bit size", [] { return CRequest(I::ADD).Size(64).Reg(R::EAX).Reg(R::ECX); }},
        {"registers of two widths", [] { return CRequest(I::ADD).Reg(R::EAX).Reg(R::AX); }},
        {"16-bit immediate at 32-bit size", [] { return CRequest(I::SUB).Reg(R::ECX).SImm(1, 2); }},
        {"64-bit immediate", [] { return CRequest(I::ADD).Size(64).Reg(R::RCX).UImm(1, 64); }},
        {"memory of another width", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 2); }},
        {"memory of no width", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 0); }},
        {"immediate first", [] { return CRequest(I::ADD).SImm(1, 1).Reg(R::EAX); }},
        {"AH with a REX register", [] { return CRequest(I::ADD).Reg(R::AH).Reg(R::SIL); }},
        {"AH with R8B", [] { return CRequest(I::XOR).Reg(R::R8B).Reg(R::AH); }},
        {"RSP as index", [] { return CRequest(I::ADD).Reg(R::EAX).Mem(R::RAX, R::RSP, 2, 0, 0, 4); }},
        {"lock with CMP", [] { return CRequest(I::CMP).Lock().Mem(R::RDX, R::INVALID, 1, 0, 0, 4).Reg(R::EAX); }},
        {"lock with a register destination", [] { return CRequest(I::ADD).Lock().Reg(R::EAX).Reg(R::ECX); }},
        {"lock with a memory source",
         [] { return CRequest(I::ADD).Lock().Reg(R::EAX).Mem(R::RDX, R::INVALID, 1, 0, 0, 4); }},
        {"R8D in 32-bit mode", [] { return CRequest(I::ADD, kMode32).Reg(R::R8D).Reg(R::EAX); }},
        {"64-bit register in 32-bit mode", [] { return CRequest(I::ADD, kMode32).Size(64).Reg(R::RAX).Reg(R::RCX); }},
    });
}

// The short accumulator form is chosen by the immediate's width, never by its value.
TEST_F(MirexArithmeticPatterns, AccumulatorFormsFollowTheImmediateWidth)
{
    // Text cannot show which of several encodings was chosen, so these rows pin the bytes. Adding
    // 5 to EAX takes three bytes with an 8-bit immediate (83 C0 05) and five with a 32-bit one. In
    // 01 D1 the ModRM byte has EDX in the register field and ECX, the destination, in the r/m
    // field.
    ExpectBytes({
        {"ADD AL, 5", [] { return CRequest(I::ADD).Reg(R::AL).SImm(5, 1); }, {0x04, 0x05}},
        {"ADD EAX, imm8", [] { return CRequest(I::ADD).Reg(R::EAX).SImm(5, 1); }, {0x83, 0xC0, 0x05}},
        {"ADD EAX, imm32", [] { return CRequest(I::ADD).Reg(R::EAX).SImm(5, 4); }, {0x05, 0x05, 0, 0, 0}},
        {"ADD ECX, EDX", [] { return CRequest(I::ADD).Reg(R::ECX).Reg(R::EDX); }, {0x01, 0xD1}},
    });
}

} // namespace
