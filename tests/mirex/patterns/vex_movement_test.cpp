/*
 * Builds requests for VEX-encoded moves and related classes operand by operand, and checks that
 * each is either encoded into bytes that read back as an expected text or refused. The first test
 * crosses a table of whole-register moves with both vector lengths and a list of addresses; the
 * second walks single operand lists, each with its own expected outcome. Requests add operands in
 * Intel order while the texts are in AT&T order, so the first operand added is the last one
 * printed.
 */
#include "pattern_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A class with both directions at both lengths, swept over registers and awkward addresses.
struct SWholeMove {
    I iclass;
    const char* mnemonic;
    // The three flags say whether the register pair, the memory source and the memory destination
    // are expected to encode. A false flag does not skip its shape: the test builds the request
    // all the same and expects a refusal.
    bool registers;
    bool load;
    bool store;
};

// The non-temporal moves only store, VLDDQU only loads, and VPTEST writes no operand but the
// flags, so it has no form with memory first.
constexpr SWholeMove kWholeMoves[] = {
    {I::VMOVAPS, "vmovaps", true, true, true},     {I::VMOVAPD, "vmovapd", true, true, true},
    {I::VMOVUPS, "vmovups", true, true, true},     {I::VMOVUPD, "vmovupd", true, true, true},
    {I::VMOVDQA, "vmovdqa", true, true, true},     {I::VMOVDQU, "vmovdqu", true, true, true},
    {I::VMOVNTPS, "vmovntps", false, false, true}, {I::VMOVNTPD, "vmovntpd", false, false, true},
    {I::VMOVNTDQ, "vmovntdq", false, false, true}, {I::VLDDQU, "vlddqu", false, true, false},
    {I::VPTEST, "vptest", true, true, false},
};

TEST(MirexVexMovement, WholeRegisterMovesReadBackAtEachLength)
{
    for (const auto& c : kWholeMoves) {
        const std::string name = std::string(c.mnemonic) + " ";
        for (const bool wide : {false, true}) {
            // The mnemonic already ends in a space, so the pieces join directly: VMOVAPS at the
            // wide length gives "vmovaps " + "%ymm" + "8," + "%ymm" + "1", which is "vmovaps
            // %ymm8,%ymm1".
            const std::string v = wide ? "%ymm" : "%xmm";
            const R base = wide ? R::YMM0 : R::XMM0;
            // Relies on the enumerators of each register bank being consecutive: reg(13) is the
            // value of YMM0 plus 13 when wide, and must be YMM13.
            const auto reg = [base](uint32_t n) { return static_cast<R>(static_cast<uint32_t>(base) + n); };
            const uint32_t bytes = wide ? 32 : 16;
            CPatternRequest pair(c.iclass);
            // One low and one high register tell the two operand fields apart. Register 8 needs an
            // extension bit in the VEX prefix; if that bit were lost it would read back as
            // register 0, and swapped fields would exchange the 1 and the 8.
            pair.Reg(reg(1)).Reg(reg(8));
            if (c.registers) {
                ExpectReadsAs(pair, EDisassemblyMode::Bits64, name + v + "8," + v + "1");
            } else {
                ExpectRefused(pair, name + "between registers");
            }
            for (const auto& address : kSweepAddresses64) {
                CPatternRequest load(c.iclass);
                // Register 13 combines the extension bit with low bits 5, so a lost bit would
                // print register 5. The address brings its own base and index extensions, which
                // must not disturb this one.
                load.Reg(reg(13)).Mem(address.base, address.index, address.scale, address.disp, address.dispBytes,
                                      bytes);
                CPatternRequest store(c.iclass);
                store.Mem(address.base, address.index, address.scale, address.disp, address.dispBytes, bytes)
                    .Reg(reg(2));
                if (c.load) {
                    ExpectReadsAs(load, EDisassemblyMode::Bits64, name + address.text + "," + v + "13");
                } else {
                    ExpectRefused(load, name + "load");
                }
                if (c.store) {
                    ExpectReadsAs(store, EDisassemblyMode::Bits64, name + v + "2," + address.text);
                } else {
                    ExpectRefused(store, name + "store");
                }
            }
            CPatternRequest otherWidth(c.iclass);
            // The width is deliberately the opposite of the register's: 16 bytes beside a YMM
            // register, 32 beside an XMM one. No flag is consulted, because the classes that load
            // need matching widths and the store-only classes have no form with the register
            // first.
            otherWidth.Reg(reg(1)).Mem(R::RAX, R::INVALID, 1, 0, 0, wide ? 16 : 32);
            ExpectRefused(otherWidth, name + "with a memory operand of the other length");
        }
    }
}

struct SMoveCase {
    const char* text; // empty when refused
    // Adds operands to a request that already carries its class and mode. The order of the calls
    // is the operand order, and an empty body stands for an instruction without operands.
    std::function<void(CPatternRequest&)> operands;
    I iclass;
    // Rows for 32-bit mode end in an explicit false; it selects both the mode of the request and
    // that of the disassembly.
    bool mode64 = true;
};

constexpr R kNone = R::INVALID;

// The arguments of Mem are base, index, scale, displacement, displacement bytes and operand bytes.
// Mem(R::R13, kNone, 1, 128, 4, 8) is thus an 8-byte operand at 0x80(%r13), with four displacement
// bytes because 128 exceeds a signed byte. A base of R13 or EBP has no encoding without
// displacement, so a request with zero displacement bytes still prints 0x0.
TEST(MirexVexMovement, OtherMovesReadBackOrAreRefused)
{
    // The refused rows stay close to valid ones. VMOVSS takes three registers or a 4-byte memory
    // operand, so two registers or 8 bytes fail; VBROADCASTSD has no XMM destination; VMOVMSKPS is
    // expected with EAX rather than RAX. VBROADCASTSS from a register and VMOVNTDQA into YMM are
    // AVX2 forms, and they are expected to be refused here.
    const SMoveCase cases[] = {
        {"vmovss %xmm3,%xmm2,%xmm1", [](auto& r) { r.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3); }, I::VMOVSS},
        {"vmovsd %xmm11,%xmm12,%xmm9", [](auto& r) { r.Reg(R::XMM9).Reg(R::XMM12).Reg(R::XMM11); }, I::VMOVSD},
        {"vmovss (%rax),%xmm1", [](auto& r) { r.Reg(R::XMM1).Mem(R::RAX, kNone, 1, 0, 0, 4); }, I::VMOVSS},
        {"vmovsd %xmm1,(%rax)", [](auto& r) { r.Mem(R::RAX, kNone, 1, 0, 0, 8).Reg(R::XMM1); }, I::VMOVSD},
        {"", [](auto& r) { r.Reg(R::XMM1).Reg(R::XMM2); }, I::VMOVSS},
        {"", [](auto& r) { r.Reg(R::XMM1).Mem(R::RAX, kNone, 1, 0, 0, 8); }, I::VMOVSS},
        {"vmovhps (%rax),%xmm2,%xmm1", [](auto& r) { r.Reg(R::XMM1).Reg(R::XMM2).Mem(R::RAX, kNone, 1, 0, 0, 8); },
         I::VMOVHPS},
        {"vmovhps %xmm1,(%rax)", [](auto& r) { r.Mem(R::RAX, kNone, 1, 0, 0, 8).Reg(R::XMM1); }, I::VMOVHPS},
        {"vmovlpd 0x80(%r13),%xmm10,%xmm9",
         [](auto& r) { r.Reg(R::XMM9).Reg(R::XMM10).Mem(R::R13, kNone, 1, 128, 4, 8); }, I::VMOVLPD},
        {"vmovlps %xmm12,(%rsp)", [](auto& r) { r.Mem(R::RSP, kNone, 1, 0, 0, 8).Reg(R::XMM12); }, I::VMOVLPS},
        {"vmovhpd %xmm4,0x7f(%rax,%rcx,8)", [](auto& r) { r.Mem(R::RAX, R::RCX, 8, 127, 1, 8).Reg(R::XMM4); },
         I::VMOVHPD},
        {"", [](auto& r) { r.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3); }, I::VMOVHPS},
        {"vmovhlps %xmm3,%xmm2,%xmm1", [](auto& r) { r.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3); }, I::VMOVHLPS},
        {"vmovlhps %xmm3,%xmm2,%xmm1", [](auto& r) { r.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3); }, I::VMOVLHPS},
        {"vmovmskps %ymm1,%eax", [](auto& r) { r.Reg(R::EAX).Reg(R::YMM1); }, I::VMOVMSKPS},
        {"vmovmskpd %xmm9,%r10d", [](auto& r) { r.Reg(R::R10D).Reg(R::XMM9); }, I::VMOVMSKPD},
        {"", [](auto& r) { r.Reg(R::RAX).Reg(R::XMM1); }, I::VMOVMSKPS},
        {"vbroadcastss (%rax),%xmm1", [](auto& r) { r.Reg(R::XMM1).Mem(R::RAX, kNone, 1, 0, 0, 4); }, I::VBROADCASTSS},
        {"vbroadcastss 0x0(%r13),%ymm14", [](auto& r) { r.Reg(R::YMM14).Mem(R::R13, kNone, 1, 0, 0, 4); },
         I::VBROADCASTSS},
        {"vbroadcastsd (%r12),%ymm1", [](auto& r) { r.Reg(R::YMM1).Mem(R::R12, kNone, 1, 0, 0, 8); }, I::VBROADCASTSD},
        {"vbroadcastf128 (%rax),%ymm1", [](auto& r) { r.Reg(R::YMM1).Mem(R::RAX, kNone, 1, 0, 0, 16); },
         I::VBROADCASTF128},
        {"", [](auto& r) { r.Reg(R::XMM1).Mem(R::RAX, kNone, 1, 0, 0, 8); }, I::VBROADCASTSD},
        {"", [](auto& r) { r.Reg(R::YMM1).Reg(R::XMM2); }, I::VBROADCASTSS},
        {"vmaskmovps (%rax),%xmm2,%xmm1", [](auto& r) { r.Reg(R::XMM1).Reg(R::XMM2).Mem(R::RAX, kNone, 1, 0, 0, 16); },
         I::VMASKMOVPS},
        {"vmaskmovps %xmm1,%xmm2,(%rax)", [](auto& r) { r.Mem(R::RAX, kNone, 1, 0, 0, 16).Reg(R::XMM2).Reg(R::XMM1); },
         I::VMASKMOVPS},
        {"vmaskmovpd 0x80(,%r9,2),%ymm10,%ymm11",
         [](auto& r) { r.Reg(R::YMM11).Reg(R::YMM10).Mem(kNone, R::R9, 2, 128, 4, 32); }, I::VMASKMOVPD},
        {"vmaskmovpd %ymm11,%ymm10,(%rsp)",
         [](auto& r) { r.Mem(R::RSP, kNone, 1, 0, 0, 32).Reg(R::YMM10).Reg(R::YMM11); }, I::VMASKMOVPD},
        {"", [](auto& r) { r.Reg(R::XMM1).Reg(R::XMM2).Reg(R::XMM3); }, I::VMASKMOVPS},
        {"vldmxcsr (%rax)", [](auto& r) { r.Mem(R::RAX, kNone, 1, 0, 0, 4); }, I::VLDMXCSR},
        {"vstmxcsr 0x80(%r13)", [](auto& r) { r.Mem(R::R13, kNone, 1, 128, 4, 4); }, I::VSTMXCSR},
        {"", [](auto& r) { r.Mem(R::RAX, kNone, 1, 0, 0, 8); }, I::VLDMXCSR},
        {"vzeroupper", [](auto&) {}, I::VZEROUPPER},
        {"vzeroall", [](auto&) {}, I::VZEROALL},
        {"", [](auto& r) { r.Reg(R::YMM0); }, I::VZEROALL},
        {"vmovntdqa (%rax),%xmm1", [](auto& r) { r.Reg(R::XMM1).Mem(R::RAX, kNone, 1, 0, 0, 16); }, I::VMOVNTDQA},
        {"", [](auto& r) { r.Reg(R::YMM1).Mem(R::RAX, kNone, 1, 0, 0, 32); }, I::VMOVNTDQA},
        {"vmaskmovdqu %xmm2,%xmm1", [](auto& r) { r.Reg(R::XMM1).Reg(R::XMM2); }, I::VMASKMOVDQU},
        {"", [](auto& r) { r.Reg(R::XMM1).Mem(R::RAX, kNone, 1, 0, 0, 16); }, I::VMASKMOVDQU},
        {"", [](auto& r) { r.Reg(R::XMM1).Reg(R::YMM2); }, I::VMOVAPS},
        {"vzeroupper", [](auto&) {}, I::VZEROUPPER, false},
        {"vmovaps %xmm7,0x0(%ebp,%esi,2)", [](auto& r) { r.Mem(R::EBP, R::ESI, 2, 0, 0, 16).Reg(R::XMM7); }, I::VMOVAPS,
         false},
    };
    for (const auto& c : cases) {
        CPatternRequest request(c.iclass, c.mode64);
        c.operands(request);
        if (*c.text != '\0') {
            ExpectReadsAs(request, c.mode64 ? EDisassemblyMode::Bits64 : EDisassemblyMode::Bits32, c.text);
        } else {
            // A refused row has no text of its own, so the class name serves as the label.
            ExpectRefused(request, std::string(mirex_iclass_name(c.iclass)));
        }
    }
    // Registers 8 to 15 do not exist outside 64-bit mode, so XMM9 cannot be encoded here even
    // though the same pair of operands is valid with 64-bit mode. The exact error code is
    // compared.
    CPatternRequest high(I::VMOVAPS, false);
    high.Reg(R::XMM1).Reg(R::XMM9);
    EXPECT_EQ(EncodePattern(high).error, MIREX_ERROR_ENUM_T::GENERAL_ERROR);
}

} // namespace
