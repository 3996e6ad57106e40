#include "../request_builder.h"

#include "mirex/table_init.h"

#include <gtest/gtest.h>

namespace {

using namespace mirex_test;

class MirexShiftPatterns : public ::testing::Test {
protected:
    void SetUp() override { mirex_tables_init(); }
};

struct SClassName {
    I iclass;
    const char* mnemonic;
};

constexpr SClassName kClasses[] = {
    {I::ROL, "rol"}, {I::ROR, "ror"}, {I::RCL, "rcl"}, {I::RCR, "rcr"},
    {I::SHL, "shl"}, {I::SHR, "shr"}, {I::SAR, "sar"},
};

TEST_F(MirexShiftPatterns, EveryClassReadsBackInEachForm)
{
    std::vector<SFormCase> cases;
    for (const auto& [c, name] : kClasses) {
        const std::string m = name;
        const I k = c;
        cases.push_back({m + " %cl,%r9b", [k] { return CRequest(k).Reg(R::R9B).Reg(R::CL); }});
        cases.push_back({m + " %cl,%eax", [k] { return CRequest(k).Reg(R::EAX).Reg(R::CL); }});
        cases.push_back({m + " $0x1,%ah", [k] { return CRequest(k).Reg(R::AH).UImm(1, 8); }});
        cases.push_back({m + " $0x3f,%r12", [k] { return CRequest(k).Size(64).Reg(R::R12).UImm(63, 8); }});
        cases.push_back(
            {m + "b %cl,(%rsp)", [k] { return CRequest(k).Mem(R::RSP, R::INVALID, 1, 0, 0, 1).Reg(R::CL); }});
        cases.push_back({m + "q %cl,0x0(%r13)",
                         [k] { return CRequest(k).Size(64).Mem(R::R13, R::INVALID, 1, 0, 0, 8).Reg(R::CL); }});
        cases.push_back(
            {m + "b $0x7,0x7f(%rbp)", [k] { return CRequest(k).Mem(R::RBP, R::INVALID, 1, 127, 1, 1).UImm(7, 8); }});
        cases.push_back({m + "w $0x2,0x80(%r12,%rax,8)",
                         [k] { return CRequest(k).Size(16).Mem(R::R12, R::RAX, 8, 128, 4, 2).UImm(2, 8); }});
        cases.push_back({m + " $0x4,%si", [k] { return CRequest(k, kMode32).Size(16).Reg(R::SI).UImm(4, 8); },
                         EDisassemblyMode::Bits32});
        cases.push_back({m + " %cl,%edx", [k] { return CRequest(k, kMode16).Size(32).Reg(R::EDX).Reg(R::CL); },
                         EDisassemblyMode::Bits16});
    }
    cases.push_back({"shld %cl,%edx,%eax", [] { return CRequest(I::SHLD).Reg(R::EAX).Reg(R::EDX).Reg(R::CL); }});
    cases.push_back(
        {"shrd $0x5,%r8,%r15", [] { return CRequest(I::SHRD).Size(64).Reg(R::R15).Reg(R::R8).UImm(5, 8); }});
    cases.push_back({"shld $0x1f,%bx,(%rsp)", [] {
                         return CRequest(I::SHLD).Size(16).Mem(R::RSP, R::INVALID, 1, 0, 0, 2).Reg(R::BX).UImm(31, 8);
                     }});
    cases.push_back({"shrd %cl,%r10d,0x80(%rbp)",
                     [] { return CRequest(I::SHRD).Mem(R::RBP, R::INVALID, 1, 128, 4, 4).Reg(R::R10D).Reg(R::CL); }});
    ExpectFormsReadBack(cases);
}

// An immediate count of 1 keeps the imm8 form.
TEST_F(MirexShiftPatterns, CountOfOneKeepsTheImmediate)
{
    CRequest request = CRequest(I::SHL).Reg(R::EAX).UImm(1, 8);
    const SEncoded encoded = Encode(request);
    ASSERT_EQ(encoded.error, MIREX_ERROR_ENUM_T::NONE);
    EXPECT_EQ(std::vector<uint8_t>(encoded.bytes.begin(), encoded.bytes.begin() + encoded.length),
              (std::vector<uint8_t>{0xC1, 0xE0, 0x01}));
}

TEST_F(MirexShiftPatterns, ImpossibleRequestsEmitNothing)
{
    ExpectRefused({
        {"count in DL", [] { return CRequest(I::ROL).Reg(R::EAX).Reg(R::DL); }},
        {"16-bit count immediate", [] { return CRequest(I::SHL).Reg(R::EAX).UImm(1, 16); }},
        {"register of another width", [] { return CRequest(I::SAR).Size(64).Reg(R::EAX).Reg(R::CL); }},
        {"memory of another width", [] { return CRequest(I::SHR).Mem(R::RAX, R::INVALID, 1, 0, 0, 2).Reg(R::CL); }},
        {"8-bit double shift", [] { return CRequest(I::SHLD).Reg(R::AL).Reg(R::BL).Reg(R::CL); }},
        {"double shift by DL", [] { return CRequest(I::SHRD).Reg(R::EAX).Reg(R::EBX).Reg(R::DL); }},
        {"lock", [] { return CRequest(I::SHL).Lock().Mem(R::RAX, R::INVALID, 1, 0, 0, 4).UImm(1, 8); }},
    });
}

} // namespace
