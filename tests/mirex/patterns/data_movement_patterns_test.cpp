#include "../request_builder.h"

#include "mirex/table_init.h"

#include <gtest/gtest.h>

namespace {

using namespace mirex_test;

constexpr auto k32 = EDisassemblyMode::Bits32;
constexpr auto k16 = EDisassemblyMode::Bits16;

class MirexDataMovementPatterns : public ::testing::Test {
protected:
    void SetUp() override { mirex_tables_init(); }
};

TEST_F(MirexDataMovementPatterns, MovFormsReadBack)
{
    ExpectFormsReadBack({
        {"movabs 0x1122334455667788,%al",
         [] { return CRequest(I::MOV).Reg(R::AL).Mem(R::INVALID, R::INVALID, 1, 0x1122334455667788, 8, 1); }},
        {"movabs 0x1122334455667788,%rax",
         [] { return CRequest(I::MOV).Size(64).Reg(R::RAX).Mem(R::INVALID, R::INVALID, 1, 0x1122334455667788, 8, 8); }},
        {"movabs %al,%fs:0x10",
         [] { return CRequest(I::MOV).Mem(R::INVALID, R::INVALID, 1, 0x10, 8, 1).Segment(R::FS).Reg(R::AL); }},
        {"movabs %eax,0x10", [] { return CRequest(I::MOV).Mem(R::INVALID, R::INVALID, 1, 0x10, 8, 4).Reg(R::EAX); }},
        {"addr32 mov 0x12345678,%eax",
         [] { return CRequest(I::MOV).AddressSize(32).Reg(R::EAX).Mem(R::INVALID, R::INVALID, 1, 0x12345678, 4, 4); }},
        // A 32-bit displacement at the 64-bit address size is no direct address: the ModRM load is taken.
        {"mov 0x80,%eax", [] { return CRequest(I::MOV).Reg(R::EAX).Mem(R::INVALID, R::INVALID, 1, 128, 4, 4); }},
        {"mov $0x80,%sil", [] { return CRequest(I::MOV).Reg(R::SIL).UImm(0x80, 8); }},
        {"mov $0x7f,%r15b", [] { return CRequest(I::MOV).Reg(R::R15B).UImm(0x7F, 8); }},
        {"mov $0x1234,%r9w", [] { return CRequest(I::MOV).Size(16).Reg(R::R9W).UImm(0x1234, 16); }},
        {"mov $0x12345678,%r12d", [] { return CRequest(I::MOV).Reg(R::R12D).UImm(0x12345678, 32); }},
        {"movabs $0x1122334455667788,%rsp",
         [] { return CRequest(I::MOV).Size(64).Reg(R::RSP).UImm(0x1122334455667788, 64); }},
        {"mov $0xffffffffffffffff,%r13", [] { return CRequest(I::MOV).Size(64).Reg(R::R13).SImm(-1, 4); }},
        {"mov %dh,%bl", [] { return CRequest(I::MOV).Reg(R::BL).Reg(R::DH); }},
        {"mov %eax,%ecx", [] { return CRequest(I::MOV).Reg(R::ECX).Reg(R::EAX); }},
        {"mov %r8,%rbp", [] { return CRequest(I::MOV).Size(64).Reg(R::RBP).Reg(R::R8); }},
        {"mov %fs,%eax", [] { return CRequest(I::MOV).Reg(R::EAX).Reg(R::FS); }},
        {"mov %eax,%ds", [] { return CRequest(I::MOV).Reg(R::DS).Reg(R::AX); }},
        {"mov %r12b,0x7f(%rsp)", [] { return CRequest(I::MOV).Mem(R::RSP, R::INVALID, 1, 127, 1, 1).Reg(R::R12B); }},
        {"mov %r11,0x0(%r13,%rax,8)",
         [] { return CRequest(I::MOV).Size(64).Mem(R::R13, R::RAX, 8, 0, 0, 8).Reg(R::R11); }},
        {"mov 0x80(%rbp),%ch", [] { return CRequest(I::MOV).Reg(R::CH).Mem(R::RBP, R::INVALID, 1, 128, 4, 1); }},
        {"mov (%r12),%di", [] { return CRequest(I::MOV).Size(16).Reg(R::DI).Mem(R::R12, R::INVALID, 1, 0, 0, 2); }},
        {"mov %gs,(%rax)", [] { return CRequest(I::MOV).Mem(R::RAX, R::INVALID, 1, 0, 0, 2).Reg(R::GS); }},
        {"mov 0x8(%rbx),%es", [] { return CRequest(I::MOV).Reg(R::ES).Mem(R::RBX, R::INVALID, 1, 8, 1, 2); }},
        {"movb $0xff,0x80(,%rcx,2)",
         [] { return CRequest(I::MOV).Mem(R::INVALID, R::RCX, 2, 128, 4, 1).UImm(0xFF, 8); }},
        {"movq $0xffffffff80000000,(%rsp)",
         [] { return CRequest(I::MOV).Size(64).Mem(R::RSP, R::INVALID, 1, 0, 0, 8).SImm(INT32_MIN, 4); }},
        {"movw $0x1234,0x0(%rbp)",
         [] { return CRequest(I::MOV).Size(16).Mem(R::RBP, R::INVALID, 1, 0, 0, 2).SImm(0x1234, 2); }},
        {"mov 0x12345678,%eax",
         [] { return CRequest(I::MOV, kMode32).Reg(R::EAX).Mem(R::INVALID, R::INVALID, 1, 0x12345678, 4, 4); }, k32},
        {"mov %ax,%es:0x1234",
         [] {
             return CRequest(I::MOV, kMode32)
                 .Size(16)
                 .Mem(R::INVALID, R::INVALID, 1, 0x1234, 4, 2)
                 .Segment(R::ES)
                 .Reg(R::AX);
         },
         k32},
        {"mov $0x12345678,%esi", [] { return CRequest(I::MOV, kMode32).Reg(R::ESI).UImm(0x12345678, 32); }, k32},
        {"mov %ss,%ax", [] { return CRequest(I::MOV, kMode16).Reg(R::AX).Reg(R::SS); }, k16},
        {"mov 0x1234,%al",
         [] { return CRequest(I::MOV, kMode16).Reg(R::AL).Mem(R::INVALID, R::INVALID, 1, 0x1234, 2, 1); }, k16},
    });
}

TEST_F(MirexDataMovementPatterns, OtherMovesReadBack)
{
    ExpectFormsReadBack({
        {"movsbl %ah,%ecx", [] { return CRequest(I::MOVSX).Reg(R::ECX).Reg(R::AH); }},
        {"movswq %r10w,%r9", [] { return CRequest(I::MOVSX).Size(64).Reg(R::R9).Reg(R::R10W); }},
        {"movzbw (%rsp),%ax",
         [] { return CRequest(I::MOVZX).Size(16).Reg(R::AX).Mem(R::RSP, R::INVALID, 1, 0, 0, 1); }},
        {"movzwl 0x0(%r13),%r8d", [] { return CRequest(I::MOVZX).Reg(R::R8D).Mem(R::R13, R::INVALID, 1, 0, 0, 2); }},
        {"movzbl %sil,%eax", [] { return CRequest(I::MOVZX).Reg(R::EAX).Reg(R::SIL); }},
        {"movslq %r12d,%rax", [] { return CRequest(I::MOVSXD).Size(64).Reg(R::RAX).Reg(R::R12D); }},
        {"movslq 0x80(%rbp),%r14",
         [] { return CRequest(I::MOVSXD).Size(64).Reg(R::R14).Mem(R::RBP, R::INVALID, 1, 128, 4, 4); }},
        {"lea 0x7f(%r12,%r13,4),%rax",
         [] { return CRequest(I::LEA).Size(64).Reg(R::RAX).Agen(R::R12, R::R13, 4, 127, 1); }},
        {"lea 0x80(,%rsi,8),%ecx", [] { return CRequest(I::LEA).Reg(R::ECX).Agen(R::INVALID, R::RSI, 8, 128, 4); }},
        {"xchg %eax,%ecx", [] { return CRequest(I::XCHG).Reg(R::ECX).Reg(R::EAX); }},
        {"xchg %rax,%r8", [] { return CRequest(I::XCHG).Size(64).Reg(R::R8).Reg(R::RAX); }},
        {"xchg %ecx,%eax", [] { return CRequest(I::XCHG).Reg(R::EAX).Reg(R::ECX); }},
        {"xchg %eax,%eax", [] { return CRequest(I::XCHG).Reg(R::EAX).Reg(R::EAX); }},
        {"xchg %r9b,%dil", [] { return CRequest(I::XCHG).Reg(R::DIL).Reg(R::R9B); }},
        {"xchg %bl,(%rsp)", [] { return CRequest(I::XCHG).Mem(R::RSP, R::INVALID, 1, 0, 0, 1).Reg(R::BL); }},
        {"lock xchg %r10,0x8(%rdx)",
         [] { return CRequest(I::XCHG).Size(64).Lock().Mem(R::RDX, R::INVALID, 1, 8, 1, 8).Reg(R::R10); }},
        {"bswap %r11d", [] { return CRequest(I::BSWAP).Reg(R::R11D); }},
        {"bswap %rsp", [] { return CRequest(I::BSWAP).Size(64).Reg(R::RSP); }},
        {"movbe 0x0(%r13),%ecx", [] { return CRequest(I::MOVBE).Reg(R::ECX).Mem(R::R13, R::INVALID, 1, 0, 0, 4); }},
        {"movbe %r8w,(%rax)",
         [] { return CRequest(I::MOVBE).Size(16).Mem(R::RAX, R::INVALID, 1, 0, 0, 2).Reg(R::R8W); }},
        {"movnti %r15d,0x80(%rsp)",
         [] { return CRequest(I::MOVNTI).Mem(R::RSP, R::INVALID, 1, 128, 4, 4).Reg(R::R15D); }},
        {"movnti %rax,(%r12)",
         [] { return CRequest(I::MOVNTI).Size(64).Mem(R::R12, R::INVALID, 1, 0, 0, 8).Reg(R::RAX); }},
        {"movnti %eax,(%bx,%si)", [] { return CRequest(I::MOVNTI, kMode16).Mem(R::BX, R::SI, 1, 0, 0, 4).Reg(R::EAX); },
         k16},
        {"movsbl %dl,%eax", [] { return CRequest(I::MOVSX, kMode32).Reg(R::EAX).Reg(R::DL); }, k32},
        {"lea 0x8(%bx,%si),%ax", [] { return CRequest(I::LEA, kMode16).Reg(R::AX).Agen(R::BX, R::SI, 1, 8, 1); }, k16},
    });
}

TEST_F(MirexDataMovementPatterns, ConditionalMovesReadBack)
{
    struct SCondition {
        I iclass;
        const char* suffix; // as the disassembler names the condition
    };
    constexpr SCondition kConditions[] = {
        {I::CMOVO, "o"},   {I::CMOVNO, "no"}, {I::CMOVB, "b"},   {I::CMOVNB, "ae"}, {I::CMOVZ, "e"}, {I::CMOVNZ, "ne"},
        {I::CMOVBE, "be"}, {I::CMOVNBE, "a"}, {I::CMOVS, "s"},   {I::CMOVNS, "ns"}, {I::CMOVP, "p"}, {I::CMOVNP, "np"},
        {I::CMOVL, "l"},   {I::CMOVNL, "ge"}, {I::CMOVLE, "le"}, {I::CMOVNLE, "g"},
    };
    std::vector<SFormCase> cases;
    for (const auto& [c, suffix] : kConditions) {
        const std::string m = std::string("cmov") + suffix;
        const I k = c;
        cases.push_back({m + " %r9d,%eax", [k] { return CRequest(k).Reg(R::EAX).Reg(R::R9D); }});
        cases.push_back({m + " 0x7f(%r12),%r13",
                         [k] { return CRequest(k).Size(64).Reg(R::R13).Mem(R::R12, R::INVALID, 1, 127, 1, 8); }});
        cases.push_back({m + " %dx,%cx", [k] { return CRequest(k, kMode32).Size(16).Reg(R::CX).Reg(R::DX); }, k32});
    }
    ExpectFormsReadBack(cases);
}

// Register-to-register moves take the store opcode with the destination in ModRM.rm; the width of the immediate
// picks between the full-width and the sign-extended move.
TEST_F(MirexDataMovementPatterns, ChoicesBetweenEquivalentForms)
{
    ExpectBytes({
        {"MOV ECX, EAX", [] { return CRequest(I::MOV).Reg(R::ECX).Reg(R::EAX); }, {0x89, 0xC1}},
        {"MOV AL, imm8", [] { return CRequest(I::MOV).Reg(R::AL).UImm(1, 8); }, {0xB0, 0x01}},
        {"MOV RAX, imm32",
         [] { return CRequest(I::MOV).Size(64).Reg(R::RAX).SImm(1, 4); },
         {0x48, 0xC7, 0xC0, 1, 0, 0, 0}},
        {"XCHG EAX, ECX", [] { return CRequest(I::XCHG).Reg(R::EAX).Reg(R::ECX); }, {0x87, 0xC8}},
        {"XCHG EAX, EAX in 64-bit mode clears the upper half",
         [] { return CRequest(I::XCHG).Reg(R::EAX).Reg(R::EAX); },
         {0x87, 0xC0}},
        {"XCHG EAX, EAX in 32-bit mode", [] { return CRequest(I::XCHG, kMode32).Reg(R::EAX).Reg(R::EAX); }, {0x90}},
        {"XCHG R8, RAX", [] { return CRequest(I::XCHG).Size(64).Reg(R::R8).Reg(R::RAX); }, {0x49, 0x90}},
    });
}

// A direct address whose segment the moffs forms do not take falls to the ModRM form, which writes its displacement
// once and no override.
TEST_F(MirexDataMovementPatterns, DirectAddressWithAnUnknownSegmentTakesTheModrmForm)
{
    auto direct = [](CRequest request, R segment) {
        mirex_encoder_request_set_seg0(request.Get(), segment);
        return request;
    };
    ExpectBytes({
        {"MOV EAX, [0x1234] with EAX as segment",
         [&] {
             return direct(CRequest(I::MOV, kMode32).Reg(R::EAX).Mem(R::INVALID, R::INVALID, 1, 0x1234, 4, 4), R::EAX);
         },
         {0x8B, 0x05, 0x34, 0x12, 0x00, 0x00}},
        {"MOV [0x1234], AL with CR0 as segment",
         [&] {
             return direct(CRequest(I::MOV, kMode32).Mem(R::INVALID, R::INVALID, 1, 0x1234, 4, 1).Reg(R::AL), R::CR0);
         },
         {0x88, 0x05, 0x34, 0x12, 0x00, 0x00}},
        {"MOV EAX, FS:[0x1234]",
         [&] {
             return direct(CRequest(I::MOV, kMode32).Reg(R::EAX).Mem(R::INVALID, R::INVALID, 1, 0x1234, 4, 4), R::FS);
         },
         {0x64, 0xA1, 0x34, 0x12, 0x00, 0x00}},
    });
}

TEST_F(MirexDataMovementPatterns, ImpossibleRequestsEmitNothing)
{
    ExpectRefused({
        {"64-bit immediate to memory",
         [] { return CRequest(I::MOV).Size(64).Mem(R::RAX, R::INVALID, 1, 0, 0, 8).UImm(1, 64); }},
        {"segment register from a 32-bit register", [] { return CRequest(I::MOV).Reg(R::DS).Reg(R::EAX); }},
        {"segment register from 4 bytes",
         [] { return CRequest(I::MOV).Reg(R::DS).Mem(R::RAX, R::INVALID, 1, 0, 0, 4); }},
        {"AH with SPL", [] { return CRequest(I::MOV).Reg(R::AH).Reg(R::SPL); }},
        {"lock MOV", [] { return CRequest(I::MOV).Lock().Mem(R::RAX, R::INVALID, 1, 0, 0, 4).Reg(R::EAX); }},
        {"LEA with a segment",
         [] {
             CRequest request = CRequest(I::LEA).Reg(R::EAX).Agen(R::RAX, R::INVALID, 1, 0, 0);
             mirex_encoder_request_set_seg0(request.Get(), R::FS);
             return request;
         }},
        {"MOVSXD outside 64-bit mode", [] { return CRequest(I::MOVSXD, kMode32).Reg(R::EAX).Reg(R::ECX); }},
        {"XCHG register then memory", [] { return CRequest(I::XCHG).Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 4); }},
        {"MOVNTI of a 32-bit register at 64 bits",
         [] { return CRequest(I::MOVNTI).Size(64).Mem(R::RAX, R::INVALID, 1, 0, 0, 8).Reg(R::EAX); }},
        // A 0x66 before 0x0F 0xC3 is no instruction.
        {"MOVNTI at 16 bits",
         [] { return CRequest(I::MOVNTI).Size(16).Mem(R::RAX, R::INVALID, 1, 0, 0, 4).Reg(R::EAX); }},
        {"MOVNTI at 32 bits in 16-bit mode",
         [] { return CRequest(I::MOVNTI, kMode16).Size(32).Mem(R::BX, R::INVALID, 1, 0, 0, 4).Reg(R::EAX); }},
        {"CMOV of 8-bit registers", [] { return CRequest(I::CMOVZ).Reg(R::AL).Reg(R::CL); }},
        {"CMOV with memory first", [] { return CRequest(I::CMOVZ).Mem(R::RAX, R::INVALID, 1, 0, 0, 4).Reg(R::EAX); }},
        {"MOV with RSP as index", [] { return CRequest(I::MOV).Reg(R::EAX).Mem(R::RAX, R::RSP, 1, 0, 0, 4); }},
    });
}

} // namespace
