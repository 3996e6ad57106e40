/*
 * Jumps, calls, loops, returns, interrupts and system calls are encoded and compared with
 * disassembly text, and impossible requests must be refused. For relative branches the expected
 * text is computed by Target from the instruction's length, so those rows check the chosen
 * encoding's size as well as the displacement. The operand size matters more here than elsewhere:
 * a request without Size works at 32 bits in 64-bit mode, which near returns and indirect near
 * jumps cannot accept. Rows for other modes pass k32 or k16 so that the bytes are read as they
 * were built.
 */
#include "../request_builder.h"

#include "mirex/table_init.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace mirex_test;

constexpr auto k32 = EDisassemblyMode::Bits32;
constexpr auto k16 = EDisassemblyMode::Bits16;

class MirexBranchPatterns : public ::testing::Test {
protected:
    // Runs before each test, so the table initialisation always precedes the first encoded
    // request.
    void SetUp() override { mirex_tables_init(); }
};

// The disassembler shows a relative target as the address after the instruction plus the displacement.
std::string Target(const char* mnemonic, uint32_t length, int32_t displacement)
{
    char text[64];
    // The bytes are disassembled from address 0, so the address after the instruction equals its
    // length: length 2 and displacement 0x10 give 0x12. A negative displacement wraps in unsigned
    // arithmetic to the right result, as with 2 and -2, which give 0x0.
    std::snprintf(text, sizeof(text), "%s 0x%x", mnemonic, static_cast<uint32_t>(length + displacement));
    return text;
}

struct SCondition {
    I iclass;
    const char* mnemonic;
};

// The text is the disassembler's preferred synonym, so JNB is listed as jae, JZ as je and JNLE as
// jg. A name that merely lowercases the class would fail the comparison.
constexpr SCondition kConditions[] = {
    {I::JO, "jo"},   {I::JNO, "jno"}, {I::JB, "jb"},   {I::JNB, "jae"}, {I::JZ, "je"}, {I::JNZ, "jne"},
    {I::JBE, "jbe"}, {I::JNBE, "ja"}, {I::JS, "js"},   {I::JNS, "jns"}, {I::JP, "jp"}, {I::JNP, "jnp"},
    {I::JL, "jl"},   {I::JNL, "jge"}, {I::JLE, "jle"}, {I::JNLE, "jg"},
};

TEST_F(MirexBranchPatterns, ConditionalJumpsTakeTheCallersWidth)
{
    std::vector<SFormCase> cases;
    for (const auto& [c, m] : kConditions) {
        // Builders run after the loop, so they hold the class by value. The mnemonic needs no
        // capture because Target turns it into a string at once.
        const I k = c;
        // Branch takes the displacement and its width in bytes. 0x7F is the largest forward
        // distance one byte can hold; with a two-byte instruction the target is 0x81.
        cases.push_back({Target(m, 2, 0x7F), [k] { return CRequest(k).Branch(0x7F, 1); }});
        // The near form has two opcode bytes and a four-byte displacement, six in all, so 0x12345
        // leads to 0x1234b.
        cases.push_back({Target(m, 6, 0x12345), [k] { return CRequest(k).Branch(0x12345, 4); }});
        // A 32-bit width stays 32 bits even when the value would fit in 8.
        cases.push_back({Target(m, 6, 4), [k] { return CRequest(k).Branch(4, 4); }});
        cases.push_back({Target(m, 2, 0x10), [k] { return CRequest(k, kMode32).Branch(0x10, 1); }, k32});
        cases.push_back({Target(m, 6, 0x1000), [k] { return CRequest(k, kMode32).Branch(0x1000, 4); }, k32});
        // In 16-bit mode the near form carries a two-byte displacement, which makes four bytes and
        // a target of 0x104.
        cases.push_back({Target(m, 4, 0x100), [k] { return CRequest(k, kMode16).Branch(0x100, 2); }, k16});
    }
    ExpectFormsReadBack(cases);
}

TEST_F(MirexBranchPatterns, JumpsCallsAndLoopsReadBack)
{
    // A far pointer is requested as offset, then selector, but the text prints the selector first:
    // Ptr(0x56789ABC, 4).UImm(0x1234, 16) reads as $0x1234,$0x56789abc. Far memory operands hold
    // both parts, so 6 bytes are a 4-byte offset with a 2-byte selector, and 10 bytes are an
    // 8-byte offset with one. Indirect near branches in 64-bit mode set Size(64) and use 8-byte
    // memory. The JRCXZ class reads as jecxz in 32-bit mode, because the mode's address size
    // decides which counter is tested.
    ExpectFormsReadBack({
        {Target("jmp", 2, 0x10), [] { return CRequest(I::JMP).Size(64).Branch(0x10, 1); }},
        // The near form before it has forced the 64-bit size, so the short jump needs no size from the caller.
        {Target("jmp", 2, 0x10), [] { return CRequest(I::JMP).Branch(0x10, 1); }},
        {Target("jmp", 5, 0x100), [] { return CRequest(I::JMP).Branch(0x100, 4); }},
        {Target("jmp", 5, 0x100), [] { return CRequest(I::JMP, kMode32).Branch(0x100, 4); }, k32},
        {Target("jmp", 3, 0x100), [] { return CRequest(I::JMP, kMode16).Branch(0x100, 2); }, k16},
        {"jmp *%r12", [] { return CRequest(I::JMP).Size(64).Reg(R::R12); }},
        {"jmp *0x7f(%rsp)", [] { return CRequest(I::JMP).Size(64).Mem(R::RSP, R::INVALID, 1, 127, 1, 8); }},
        {"jmp *%ecx", [] { return CRequest(I::JMP, kMode32).Reg(R::ECX); }, k32},
        {Target("call", 5, 0x1000), [] { return CRequest(I::CALL_NEAR).Branch(0x1000, 4); }},
        {Target("call", 5, 0x1000), [] { return CRequest(I::CALL_NEAR, kMode32).Branch(0x1000, 4); }, k32},
        {"call *%rax", [] { return CRequest(I::CALL_NEAR).Size(64).Reg(R::RAX); }},
        {"call *0x0(%r13)", [] { return CRequest(I::CALL_NEAR).Size(64).Mem(R::R13, R::INVALID, 1, 0, 0, 8); }},
        {"call *0x80(%ebx)", [] { return CRequest(I::CALL_NEAR, kMode32).Mem(R::EBX, R::INVALID, 1, 128, 4, 4); }, k32},
        {"ljmp $0x1234,$0x56789abc", [] { return CRequest(I::JMP_FAR, kMode32).Ptr(0x56789ABC, 4).UImm(0x1234, 16); },
         k32},
        {"lcall $0x1234,$0x5678", [] { return CRequest(I::CALL_FAR, kMode16).Ptr(0x5678, 2).UImm(0x1234, 16); }, k16},
        {"ljmp *(%rax)", [] { return CRequest(I::JMP_FAR).Mem(R::RAX, R::INVALID, 1, 0, 0, 6); }},
        {"rex.W ljmp *(%rax)", [] { return CRequest(I::JMP_FAR).Size(64).Mem(R::RAX, R::INVALID, 1, 0, 0, 6); }},
        {"lcall *0x8(%rsp)", [] { return CRequest(I::CALL_FAR).Mem(R::RSP, R::INVALID, 1, 8, 1, 6); }},
        {"rex.W lcall *(%rbx)", [] { return CRequest(I::CALL_FAR).Size(64).Mem(R::RBX, R::INVALID, 1, 0, 0, 10); }},
        {Target("jrcxz", 2, 0x20), [] { return CRequest(I::JRCXZ).Branch(0x20, 1); }},
        {Target("jecxz", 2, 0x20), [] { return CRequest(I::JRCXZ, kMode32).Branch(0x20, 1); }, k32},
        {Target("loop", 2, -2), [] { return CRequest(I::LOOP).Size(64).Branch(-2, 1); }},
        {Target("loope", 2, 0x30), [] { return CRequest(I::LOOPE).Size(64).Branch(0x30, 1); }},
        {Target("loopne", 2, 0x30), [] { return CRequest(I::LOOPNE, kMode32).Branch(0x30, 1); }, k32},
    });
}

TEST_F(MirexBranchPatterns, ReturnsInterruptsAndSystemCallsReadBack)
{
    // Near returns in 64-bit mode must set Size(64), while far returns work at the default size.
    // INT with an immediate of 3 and INT3 are separate encodings, and their texts differ to prove
    // it. Size also picks the suffix: SYSRET reads as sysretq at 64 bits and sysretl at the
    // default. SYSCALL and SYSRET are used in 64-bit mode, and their _AMD classes in 32-bit mode.
    ExpectFormsReadBack({
        {"ret", [] { return CRequest(I::RET_NEAR).Size(64); }},
        {"ret $0x10", [] { return CRequest(I::RET_NEAR).Size(64).UImm(0x10, 16); }},
        {"ret $0x8", [] { return CRequest(I::RET_NEAR, kMode32).UImm(8, 16); }, k32},
        {"lret", [] { return CRequest(I::RET_FAR); }},
        {"lret $0x8", [] { return CRequest(I::RET_FAR).UImm(8, 16); }},
        {"int $0x3", [] { return CRequest(I::INT).UImm(3, 8); }},
        {"int3", [] { return CRequest(I::INT3); }},
        {"int1", [] { return CRequest(I::INT1); }},
        {"into", [] { return CRequest(I::INTO, kMode32); }, k32},
        {"iretw", [] { return CRequest(I::IRET, kMode32).Size(16); }, k32},
        {"iret", [] { return CRequest(I::IRETD, kMode32); }, k32},
        {"iretq", [] { return CRequest(I::IRETQ).Size(64); }},
        {"syscall", [] { return CRequest(I::SYSCALL); }},
        {"syscall", [] { return CRequest(I::SYSCALL_AMD, kMode32); }, k32},
        {"sysretq", [] { return CRequest(I::SYSRET).Size(64); }},
        {"sysretl", [] { return CRequest(I::SYSRET); }},
        {"sysret", [] { return CRequest(I::SYSRET_AMD, kMode32); }, k32},
        {"sysenter", [] { return CRequest(I::SYSENTER); }},
        {"sysexit", [] { return CRequest(I::SYSEXIT, kMode32); }, k32},
    });
}

TEST_F(MirexBranchPatterns, ImpossibleRequestsEmitNothing)
{
    // Many rows differ from an accepted one by a single choice. RET_NEAR is refused only for
    // lacking Size(64), and its 8-bit immediate fails because the instruction takes 16 bits. A
    // call has no one-byte displacement, and a loop has nothing but one. Direct far pointers and
    // INTO do not exist in 64-bit mode. The far call at 64 bits needs 10 bytes of memory, so 6 are
    // refused.
    ExpectRefused({
        {"16-bit jump in 64-bit mode", [] { return CRequest(I::JZ).Branch(1, 2); }},
        {"16-bit jump at 32-bit size", [] { return CRequest(I::JMP, kMode32).Branch(1, 2); }},
        {"short call", [] { return CRequest(I::CALL_NEAR).Branch(1, 1); }},
        {"far pointer in 64-bit mode", [] { return CRequest(I::JMP_FAR).Size(64).Ptr(1, 4).UImm(1, 16); }},
        {"far call through 6 bytes at 64 bits",
         [] { return CRequest(I::CALL_FAR).Size(64).Mem(R::RAX, R::INVALID, 1, 0, 0, 6); }},
        {"indirect jump at 32 bits in 64-bit mode", [] { return CRequest(I::JMP).Reg(R::EAX); }},
        {"near return at 32 bits in 64-bit mode", [] { return CRequest(I::RET_NEAR); }},
        {"return with an 8-bit immediate", [] { return CRequest(I::RET_NEAR).Size(64).UImm(8, 8); }},
        {"far return with a 32-bit immediate", [] { return CRequest(I::RET_FAR).UImm(8, 32); }},
        {"INTO in 64-bit mode", [] { return CRequest(I::INTO); }},
        {"SYSCALL outside 64-bit mode", [] { return CRequest(I::SYSCALL, kMode32); }},
        {"SYSRET at 16 bits", [] { return CRequest(I::SYSRET).Size(16); }},
        {"IRETQ outside 64-bit mode", [] { return CRequest(I::IRETQ, kMode32).Size(64); }},
        {"LOOP with a 32-bit displacement", [] { return CRequest(I::LOOP).Size(64).Branch(1, 4); }},
        {"LOOPE with a repeat prefix", [] { return CRequest(I::LOOPE).Size(64).Rep().Branch(1, 1); }},
    });
}

} // namespace
