#include "../request_builder.h"

#include "mirex/table_init.h"

#include <gtest/gtest.h>

namespace {

using namespace mirex_test;

constexpr auto k32 = EDisassemblyMode::Bits32;
constexpr auto k16 = EDisassemblyMode::Bits16;

class MirexFixedFormPatterns : public ::testing::Test {
protected:
    void SetUp() override { mirex_tables_init(); }
};

TEST_F(MirexFixedFormPatterns, FormsReadBack)
{
    ExpectFormsReadBack({
        {"cbtw", [] { return CRequest(I::CBW, kMode32).Size(16); }, k32},
        {"cwtl", [] { return CRequest(I::CWDE, kMode32); }, k32},
        {"cwtl", [] { return CRequest(I::CWDE, kMode16).Size(32); }, k16},
        {"cltq", [] { return CRequest(I::CDQE).Size(64); }},
        {"cwtd", [] { return CRequest(I::CWD).Size(16); }},
        {"cltd", [] { return CRequest(I::CDQ); }},
        {"cqto", [] { return CRequest(I::CQO).Size(64); }},
        {"clc", [] { return CRequest(I::CLC); }},
        {"stc", [] { return CRequest(I::STC); }},
        {"cmc", [] { return CRequest(I::CMC); }},
        {"cld", [] { return CRequest(I::CLD); }},
        {"std", [] { return CRequest(I::STD); }},
        {"lahf", [] { return CRequest(I::LAHF); }},
        {"sahf", [] { return CRequest(I::SAHF, kMode32); }, k32},
        {"aaa", [] { return CRequest(I::AAA, kMode32); }, k32},
        {"aas", [] { return CRequest(I::AAS, kMode32); }, k32},
        {"daa", [] { return CRequest(I::DAA, kMode16); }, k16},
        {"das", [] { return CRequest(I::DAS, kMode32); }, k32},
        {"aad $0xa", [] { return CRequest(I::AAD, kMode32).UImm(10, 8); }, k32},
        {"aam $0x10", [] { return CRequest(I::AAM, kMode32).UImm(16, 8); }, k32},
        {"nop", [] { return CRequest(I::NOP); }},
        {"xchg %ax,%ax", [] { return CRequest(I::NOP2); }},
        {"nopl (%rax)", [] { return CRequest(I::NOP3); }},
        {"nopl 0x0(%rax)", [] { return CRequest(I::NOP4); }},
        {"nopl 0x0(%rax,%rax,1)", [] { return CRequest(I::NOP5); }},
        {"nopw 0x0(%rax,%rax,1)", [] { return CRequest(I::NOP6); }},
        {"nopl 0x0(%rax)", [] { return CRequest(I::NOP7); }},
        {"nopl 0x0(%rax,%rax,1)", [] { return CRequest(I::NOP8); }},
        {"nopw 0x0(%rax,%rax,1)", [] { return CRequest(I::NOP9); }},
        {"nopl 0x0(%eax)", [] { return CRequest(I::NOP7, kMode32); }, k32},
        {"nop %ecx", [] { return CRequest(I::NOP).Reg(R::ECX).Reg(R::EDX); }},
        {"nop %r9", [] { return CRequest(I::NOP).Size(64).Reg(R::R9).Reg(R::RAX); }},
        {"nopl 0x80(%rsp)", [] { return CRequest(I::NOP).Mem(R::RSP, R::INVALID, 1, 128, 4, 4).Reg(R::EAX); }},
    });
}

// The multi-byte no-operations are exactly as long as their names say.
TEST_F(MirexFixedFormPatterns, NoOperationLengths)
{
    constexpr I kNops[] = {I::NOP, I::NOP2, I::NOP3, I::NOP4, I::NOP5, I::NOP6, I::NOP7, I::NOP8, I::NOP9};
    for (uint32_t i = 0; i < std::size(kNops); ++i) {
        for (const auto machine : {kMode64, kMode32, kMode16}) {
            if (machine.machine_mode == kMode16.machine_mode && i + 1 > 4) {
                continue;
            }
            CRequest request(kNops[i], machine);
            const SEncoded encoded = Encode(request);
            ASSERT_EQ(encoded.error, MIREX_ERROR_ENUM_T::NONE) << i + 1;
            EXPECT_EQ(encoded.length, i + 1);
            const std::vector<uint8_t> bytes(encoded.bytes.begin(), encoded.bytes.begin() + encoded.length);
            const EDisassemblyMode mode = machine.machine_mode == kMode64.machine_mode   ? EDisassemblyMode::Bits64
                                          : machine.machine_mode == kMode32.machine_mode ? k32
                                                                                         : k16;
            const SDisassembly read = Disassemble(bytes, mode);
            EXPECT_EQ(read.instructions, 1u) << i + 1;
            EXPECT_EQ(read.length, i + 1);
        }
    }
}

TEST_F(MirexFixedFormPatterns, ImpossibleRequestsEmitNothing)
{
    ExpectRefused({
        {"CDQE outside 64-bit mode", [] { return CRequest(I::CDQE, kMode32).Size(64); }},
        {"CQO at 32 bits", [] { return CRequest(I::CQO); }},
        {"CBW at 32 bits", [] { return CRequest(I::CBW); }},
        {"AAA in 64-bit mode", [] { return CRequest(I::AAA); }},
        {"SALC in 64-bit mode", [] { return CRequest(I::SALC); }},
        {"AAM in 64-bit mode", [] { return CRequest(I::AAM).UImm(10, 8); }},
        {"AAD with a 16-bit immediate", [] { return CRequest(I::AAD, kMode32).UImm(10, 16); }},
        {"CLC with an operand", [] { return CRequest(I::CLC).Reg(R::EAX); }},
        {"lock CLC", [] { return CRequest(I::CLC).Lock(); }},
        {"NOP of 8-bit registers", [] { return CRequest(I::NOP).Reg(R::AL).Reg(R::CL); }},
        // 16-bit addressing would read their SIB or 32-bit displacement as a shorter instruction and stray bytes.
        {"NOP5 in 16-bit mode", [] { return CRequest(I::NOP5, kMode16); }},
        {"NOP6 in 16-bit mode", [] { return CRequest(I::NOP6, kMode16); }},
        {"NOP7 in 16-bit mode", [] { return CRequest(I::NOP7, kMode16); }},
        {"NOP8 in 16-bit mode", [] { return CRequest(I::NOP8, kMode16); }},
        {"NOP9 in 16-bit mode", [] { return CRequest(I::NOP9, kMode16); }},
    });
}

} // namespace
