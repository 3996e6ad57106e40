/*
 * Bit tests, bit scans, exchanges, CRC32 and set-on-condition requests are encoded and compared
 * with the expected AT&T text, and a last test lists requests that must be refused. The first two
 * tests gather text, builder and, where needed, mode in a vector, expand small class tables over
 * shared forms, add the irregular instructions by hand, then check the whole list at once. Operand
 * roles differ by group: bit tests and exchanges may have memory as destination, while scans and
 * CRC32 write a register and may read memory.
 */
#include "../request_builder.h"

#include "mirex/table_init.h"

#include <gtest/gtest.h>

namespace {

using namespace mirex_test;

constexpr auto k32 = EDisassemblyMode::Bits32;

class MirexBitPatterns : public ::testing::Test {
protected:
    // Runs before each test, so the table initialisation always precedes the first encoded
    // request.
    void SetUp() override { mirex_tables_init(); }
};

struct SClassName {
    I iclass;
    const char* mnemonic;
};

TEST_F(MirexBitPatterns, BitTestsScansAndExchangesReadBack)
{
    constexpr SClassName kBitTests[] = {{I::BT, "bt"}, {I::BTS, "bts"}, {I::BTR, "btr"}, {I::BTC, "btc"}};
    std::vector<SFormCase> cases;
    for (const auto& [c, name] : kBitTests) {
        const std::string m = name;
        // Copied out of the structured binding so that the builders can capture it by value; they
        // are called only after the loops have finished.
        const I k = c;
        cases.push_back({m + " %r9,%rsp", [k] { return CRequest(k).Size(64).Reg(R::RSP).Reg(R::R9); }});
        // UImm takes its width in bits, so this is an 8-bit immediate. The bit number 31 is the
        // highest in a 32-bit register and prints as 0x1f.
        cases.push_back({m + " $0x1f,%r12d", [k] { return CRequest(k).Reg(R::R12D).UImm(31, 8); }});
        cases.push_back({m + " %dx,0x7f(%rbp)",
                         [k] { return CRequest(k).Size(16).Mem(R::RBP, R::INVALID, 1, 127, 1, 2).Reg(R::DX); }});
        // Neither an immediate nor memory shows the operand width, so the text carries an l
        // suffix. The 0x0 appears because R13 as a base needs a displacement byte even when the
        // request gives none.
        cases.push_back(
            {m + "l $0x3,0x0(%r13)", [k] { return CRequest(k).Mem(R::R13, R::INVALID, 1, 0, 0, 4).UImm(3, 8); }});
    }
    constexpr SClassName kScans[] = {{I::BSF, "bsf"}, {I::BSR, "bsr"}, {I::LZCNT, "lzcnt"}, {I::POPCNT, "popcnt"}};
    for (const auto& [c, name] : kScans) {
        const std::string m = name;
        const I k = c;
        cases.push_back({m + " %ecx,%eax", [k] { return CRequest(k).Reg(R::EAX).Reg(R::ECX); }});
        // Memory is the source here, so it follows the register in the request, the reverse of the
        // bit test and exchange rows.
        cases.push_back(
            {m + " (%rsp),%r11", [k] { return CRequest(k).Size(64).Reg(R::R11).Mem(R::RSP, R::INVALID, 1, 0, 0, 8); }});
        cases.push_back({m + " %si,%di", [k] { return CRequest(k, kMode32).Size(16).Reg(R::DI).Reg(R::SI); }, k32});
    }
    constexpr SClassName kExchanges[] = {{I::XADD, "xadd"}, {I::CMPXCHG, "cmpxchg"}};
    for (const auto& [c, name] : kExchanges) {
        const std::string m = name;
        const I k = c;
        cases.push_back({m + " %r8b,%sil", [k] { return CRequest(k).Reg(R::SIL).Reg(R::R8B); }});
        cases.push_back({m + " %r15,%rbx", [k] { return CRequest(k).Size(64).Reg(R::RBX).Reg(R::R15); }});
        // AH is encodable here because a 32-bit or smaller operation based on RAX needs no REX
        // prefix. Changing the base to R8 or above would make the request impossible.
        cases.push_back(
            {m + " %ah,(%rax)", [k] { return CRequest(k).Mem(R::RAX, R::INVALID, 1, 0, 0, 1).Reg(R::AH); }});
        // The memory destination is what makes the lock prefix legal. The displacement 128 does
        // not fit a signed byte, so it is given four bytes.
        cases.push_back({"lock " + m + " %ecx,0x80(%r12)",
                         [k] { return CRequest(k).Lock().Mem(R::R12, R::INVALID, 1, 128, 4, 4).Reg(R::ECX); }});
    }
    // Kept out of the bit test loop because BT only reads its operand and so cannot be locked; the
    // refusal list holds that case.
    cases.push_back({"lock btsl $0x3,(%rax)",
                     [] { return CRequest(I::BTS).Lock().Mem(R::RAX, R::INVALID, 1, 0, 0, 4).UImm(3, 8); }});
    cases.push_back({"cmpxchg8b (%rsp)", [] { return CRequest(I::CMPXCHG8B).Mem(R::RSP, R::INVALID, 1, 0, 0, 8); }});
    cases.push_back({"lock cmpxchg8b 0x8(%eax)",
                     [] { return CRequest(I::CMPXCHG8B, kMode32).Lock().Mem(R::EAX, R::INVALID, 1, 8, 1, 8); }, k32});
    // The request sets no size, yet this instruction differs from cmpxchg8b by REX.W, so the
    // encoder has to supply that bit itself.
    cases.push_back({"lock cmpxchg16b 0x0(%r13)",
                     [] { return CRequest(I::CMPXCHG16B).Lock().Mem(R::R13, R::INVALID, 1, 0, 0, 16); }});
    ExpectFormsReadBack(cases);
}

TEST_F(MirexBitPatterns, ChecksumAndSetOnConditionReadBack)
{
    // Source and destination widths vary separately for CRC32. Size(16) describes the source: DX
    // is read while the destination stays EAX. An 8-bit source may go with a 32-bit or 64-bit
    // destination. Register sources show their own width, so only memory sources get a b, l or q
    // suffix.
    std::vector<SFormCase> cases = {
        {"crc32 %r9b,%eax", [] { return CRequest(I::CRC32).Reg(R::EAX).Reg(R::R9B); }},
        {"crc32 %ecx,%r10d", [] { return CRequest(I::CRC32).Reg(R::R10D).Reg(R::ECX); }},
        {"crc32 %dx,%eax", [] { return CRequest(I::CRC32).Size(16).Reg(R::EAX).Reg(R::DX); }},
        {"crc32 %sil,%rax", [] { return CRequest(I::CRC32).Reg(R::RAX).Reg(R::SIL); }},
        {"crc32 %r8,%rcx", [] { return CRequest(I::CRC32).Size(64).Reg(R::RCX).Reg(R::R8); }},
        {"crc32b 0x7f(%rsp),%edx", [] { return CRequest(I::CRC32).Reg(R::EDX).Mem(R::RSP, R::INVALID, 1, 127, 1, 1); }},
        {"crc32l (%rax),%ebx", [] { return CRequest(I::CRC32).Reg(R::EBX).Mem(R::RAX, R::INVALID, 1, 0, 0, 4); }},
        {"crc32b 0x0(%r13),%r12", [] { return CRequest(I::CRC32).Reg(R::R12).Mem(R::R13, R::INVALID, 1, 0, 0, 1); }},
        {"crc32q (%rbx),%rsi",
         [] { return CRequest(I::CRC32).Size(64).Reg(R::RSI).Mem(R::RBX, R::INVALID, 1, 0, 0, 8); }},
        {"crc32 %ax,%ecx", [] { return CRequest(I::CRC32, kMode32).Size(16).Reg(R::ECX).Reg(R::AX); }, k32},
    };
    // The text is the disassembler's preferred synonym, not the class name in lower case: SETNB
    // reads as setae, SETNZ as setne and SETNLE as setg.
    constexpr SClassName kSets[] = {
        {I::SETO, "seto"}, {I::SETNO, "setno"}, {I::SETB, "setb"},   {I::SETNB, "setae"},
        {I::SETZ, "sete"}, {I::SETNZ, "setne"}, {I::SETBE, "setbe"}, {I::SETNBE, "seta"},
        {I::SETS, "sets"}, {I::SETNS, "setns"}, {I::SETP, "setp"},   {I::SETNP, "setnp"},
        {I::SETL, "setl"}, {I::SETNL, "setge"}, {I::SETLE, "setle"}, {I::SETNLE, "setg"},
    };
    for (const auto& [c, name] : kSets) {
        const std::string m = name;
        const I k = c;
        cases.push_back({m + " %r14b", [k] { return CRequest(k).Reg(R::R14B); }});
        cases.push_back({m + " %ah", [k] { return CRequest(k).Reg(R::AH); }});
        // The destination is one byte for every condition, so the text has no size suffix even for
        // memory, and the memory width passed must be 1.
        cases.push_back({m + " 0x80(%rbp,%rcx,2)", [k] { return CRequest(k).Mem(R::RBP, R::RCX, 2, 128, 4, 1); }});
        cases.push_back({m + " %bl", [k] { return CRequest(k, kMode32).Reg(R::BL); }, k32});
    }
    ExpectFormsReadBack(cases);
}

TEST_F(MirexBitPatterns, ImpossibleRequestsEmitNothing)
{
    // The rows break one of a few rules: BT and BTS take an 8-bit bit number; BT and XADD have no
    // form with a register first and memory second; LOCK needs a memory destination that is
    // written; memory must have the exact width of the operation. CMPXCHG16B and a 64-bit CRC32
    // destination also need REX.W, which exists only in 64-bit mode. AH with SIL fails because SIL
    // requires a REX prefix.
    ExpectRefused({
        {"BT with a 32-bit bit number", [] { return CRequest(I::BT).Reg(R::EAX).UImm(1, 32); }},
        {"BT register then memory", [] { return CRequest(I::BT).Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 4); }},
        {"BTS of memory of another width",
         [] { return CRequest(I::BTS).Mem(R::RAX, R::INVALID, 1, 0, 0, 1).UImm(1, 8); }},
        {"lock BT", [] { return CRequest(I::BT).Lock().Mem(R::RAX, R::INVALID, 1, 0, 0, 4).UImm(1, 8); }},
        {"lock POPCNT", [] { return CRequest(I::POPCNT).Lock().Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 4); }},
        {"CRC32 into RAX outside 64-bit mode", [] { return CRequest(I::CRC32, kMode32).Reg(R::RAX).Reg(R::CL); }},
        {"SETZ of a 32-bit register", [] { return CRequest(I::SETZ).Reg(R::EAX); }},
        {"SETZ of 4 bytes", [] { return CRequest(I::SETZ).Mem(R::RAX, R::INVALID, 1, 0, 0, 4); }},
        {"XADD register then memory", [] { return CRequest(I::XADD).Reg(R::EAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 4); }},
        {"CMPXCHG16B outside 64-bit mode",
         [] { return CRequest(I::CMPXCHG16B, kMode32).Mem(R::EAX, R::INVALID, 1, 0, 0, 16); }},
        {"CMPXCHG16B of 8 bytes", [] { return CRequest(I::CMPXCHG16B).Mem(R::RAX, R::INVALID, 1, 0, 0, 8); }},
        {"CMPXCHG of AH and SIL", [] { return CRequest(I::CMPXCHG).Reg(R::AH).Reg(R::SIL); }},
        // REX.W would make these checksum eight bytes of a 32- or 16-bit source, or exchange sixteen bytes.
        {"CRC32 of ECX into RAX", [] { return CRequest(I::CRC32).Reg(R::RAX).Reg(R::ECX); }},
        {"CRC32 of AX into RAX", [] { return CRequest(I::CRC32).Size(16).Reg(R::RAX).Reg(R::AX); }},
        {"CRC32 of 4 bytes into RAX",
         [] { return CRequest(I::CRC32).Reg(R::RAX).Mem(R::RAX, R::INVALID, 1, 0, 0, 4); }},
        {"CMPXCHG8B at 64 bits", [] { return CRequest(I::CMPXCHG8B).Size(64).Mem(R::RAX, R::INVALID, 1, 0, 0, 8); }},
    });
}

} // namespace
