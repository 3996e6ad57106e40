/*
 * Checks the encoder on x87 arithmetic, comparison, conditional move, constant and control
 * instructions. Small tables of classes and mnemonics are expanded by loops into cases, each an
 * expected text with a callback that builds the request, and a shared helper then checks the whole
 * list. One class is compared by its bytes instead, and a last table holds requests that must be
 * refused. The stack top is an explicit operand of the requests even where the printed text leaves
 * it out.
 */
#include "../request_builder.h"

#include "mirex/table_init.h"

#include <gtest/gtest.h>

namespace {

using namespace mirex_test;

constexpr auto k32 = EDisassemblyMode::Bits32;

class MirexX87ArithmeticPatterns : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so no test depends on another having initialized the
    // tables.
    void SetUp() override { mirex_tables_init(); }
};

// Pairs a class with the text the disassembler prints for it, which need not be the name of the
// class: FSUBP is listed with "fsubrp".
struct SClassName {
    I iclass;
    const char* mnemonic;
};

// The disassembler's default syntax names the register forms with an ST(i) destination by the operation with
// reversed operands (the long-standing convention of that syntax), so those rows list the reversed mnemonic.
TEST_F(MirexX87ArithmeticPatterns, ArithmeticReadsBack)
{
    struct SArithmetic {
        I iclass;
        const char* mnemonic;
        const char* to_stack_register; // the disassembler's name of the ST(i), ST0 form
    };
    constexpr SArithmetic kArithmetic[] = {
        {I::FADD, "fadd", "fadd"},   {I::FMUL, "fmul", "fmul"},  {I::FSUB, "fsub", "fsubr"},
        {I::FSUBR, "fsubr", "fsub"}, {I::FDIV, "fdiv", "fdivr"}, {I::FDIVR, "fdivr", "fdiv"},
    };
    std::vector<SFormCase> cases;
    for (const auto& [c, name, reversed] : kArithmetic) {
        const std::string m = name;
        // Copied into a plain variable because a lambda cannot capture a structured binding before
        // C++20. The capture is by value, since the callbacks run after the loop variables are
        // gone.
        const I k = c;
        cases.push_back({m + " %st(3),%st", [k] { return CRequest(k).Reg(R::ST0).Reg(R::ST3); }});
        // ST0 with itself would fit both register directions. The unreversed name requires the
        // form with ST0 as destination: FSUB must read "fsub %st(0),%st", not "fsubr %st,%st(0)".
        cases.push_back({m + " %st(0),%st", [k] { return CRequest(k).Reg(R::ST0).Reg(R::ST0); }});
        // With ST7 as destination the reversed name applies, so FSUB is expected as "fsubr
        // %st,%st(7)", while FADD and FMUL keep their names.
        cases.push_back({std::string(reversed) + " %st,%st(7)", [k] { return CRequest(k).Reg(R::ST7).Reg(R::ST0); }});
        // A 4-byte operand prints the suffix s and an 8-byte one l. The displacement 127 is the
        // largest that fits one signed byte; the 128 used below needs four.
        cases.push_back(
            {m + "s 0x7f(%rsp)", [k] { return CRequest(k).Reg(R::ST0).Mem(R::RSP, R::INVALID, 1, 127, 1, 4); }});
        // R13 cannot be a base without a displacement, so the request for zero displacement bytes
        // reads back with an explicit 0x0.
        cases.push_back(
            {m + "l 0x0(%r13)", [k] { return CRequest(k).Reg(R::ST0).Mem(R::R13, R::INVALID, 1, 0, 0, 8); }});
        cases.push_back({m + "l 0x80(%eax)",
                         [k] { return CRequest(k, kMode32).Reg(R::ST0).Mem(R::EAX, R::INVALID, 1, 128, 4, 8); }, k32});
    }
    // The popping forms always have ST(i) as destination, so the subtract and divide names are
    // listed already swapped.
    constexpr SClassName kPopping[] = {{I::FADDP, "faddp"},  {I::FMULP, "fmulp"},  {I::FSUBP, "fsubrp"},
                                       {I::FSUBRP, "fsubp"}, {I::FDIVP, "fdivrp"}, {I::FDIVRP, "fdivp"}};
    for (const auto& [c, name] : kPopping) {
        const std::string m = name;
        const I k = c;
        cases.push_back({m + " %st,%st(2)", [k] { return CRequest(k).Reg(R::ST2).Reg(R::ST0); }});
    }
    // On integer operands the suffixes mean other widths than on floating-point ones: l is 4 bytes
    // and s is 2, hence the widths passed to Mem below.
    constexpr SClassName kInteger[] = {{I::FIADD, "fiadd"},   {I::FIMUL, "fimul"},  {I::FICOM, "ficom"},
                                       {I::FICOMP, "ficomp"}, {I::FISUB, "fisub"},  {I::FISUBR, "fisubr"},
                                       {I::FIDIV, "fidiv"},   {I::FIDIVR, "fidivr"}};
    for (const auto& [c, name] : kInteger) {
        const std::string m = name;
        const I k = c;
        cases.push_back({m + "l (%r12)", [k] { return CRequest(k).Reg(R::ST0).Mem(R::R12, R::INVALID, 1, 0, 0, 4); }});
        cases.push_back(
            {m + "s 0x8(%rbp)", [k] { return CRequest(k).Reg(R::ST0).Mem(R::RBP, R::INVALID, 1, 8, 1, 2); }});
    }
    ExpectFormsReadBack(cases);
}

TEST_F(MirexX87ArithmeticPatterns, CompareMoveAndStackFormsReadBack)
{
    // These texts show only ST(i), yet the compare and exchange requests must add ST0 first. FFREE
    // and FFREEP really have a single operand.
    std::vector<SFormCase> cases = {
        {"fcom %st(1)", [] { return CRequest(I::FCOM).Reg(R::ST0).Reg(R::ST1); }},
        {"fcomp %st(1)", [] { return CRequest(I::FCOMP).Reg(R::ST0).Reg(R::ST1); }},
        {"fcoms (%rax)", [] { return CRequest(I::FCOM).Reg(R::ST0).Mem(R::RAX, R::INVALID, 1, 0, 0, 4); }},
        {"fcompl 0x80(%rsp)", [] { return CRequest(I::FCOMP).Reg(R::ST0).Mem(R::RSP, R::INVALID, 1, 128, 4, 8); }},
        {"fxch %st(1)", [] { return CRequest(I::FXCH).Reg(R::ST0).Reg(R::ST1); }},
        {"ffree %st(5)", [] { return CRequest(I::FFREE).Reg(R::ST5); }},
        {"ffreep %st(6)", [] { return CRequest(I::FFREEP).Reg(R::ST6); }},
    };
    // Unlike FCOM and FUCOM, these classes print both registers, so they share one text pattern
    // with ST0 as the destination.
    constexpr SClassName kPairs[] = {
        {I::FCMOVB, "fcmovb"},   {I::FCMOVE, "fcmove"},   {I::FCMOVBE, "fcmovbe"},   {I::FCMOVU, "fcmovu"},
        {I::FCMOVNB, "fcmovnb"}, {I::FCMOVNE, "fcmovne"}, {I::FCMOVNBE, "fcmovnbe"}, {I::FCMOVNU, "fcmovnu"},
        {I::FUCOMI, "fucomi"},   {I::FCOMI, "fcomi"},     {I::FUCOMIP, "fucomip"},   {I::FCOMIP, "fcomip"},
    };
    for (const auto& [c, name] : kPairs) {
        const std::string m = name;
        const I k = c;
        cases.push_back({m + " %st(2),%st", [k] { return CRequest(k).Reg(R::ST0).Reg(R::ST2); }});
    }
    cases.push_back({"fucom %st(3)", [] { return CRequest(I::FUCOM).Reg(R::ST0).Reg(R::ST3); }});
    cases.push_back({"fucomp %st(3)", [] { return CRequest(I::FUCOMP).Reg(R::ST0).Reg(R::ST3); }});
    // The text is the bare mnemonic, but the request still has to name ST0; FSIN without it is
    // among the refused requests.
    constexpr SClassName kTop[] = {
        {I::FCHS, "fchs"},     {I::FABS, "fabs"},       {I::FTST, "ftst"},     {I::FXAM, "fxam"},
        {I::FLD1, "fld1"},     {I::FLDL2T, "fldl2t"},   {I::FLDL2E, "fldl2e"}, {I::FLDPI, "fldpi"},
        {I::FLDLG2, "fldlg2"}, {I::FLDLN2, "fldln2"},   {I::FLDZ, "fldz"},     {I::F2XM1, "f2xm1"},
        {I::FSQRT, "fsqrt"},   {I::FRNDINT, "frndint"}, {I::FSIN, "fsin"},     {I::FCOS, "fcos"},
    };
    for (const auto& [c, name] : kTop) {
        const I k = c;
        cases.push_back({name, [k] { return CRequest(k).Reg(R::ST0); }});
    }
    // These classes need both ST0 and ST1 in the request although neither is printed. ST1 is
    // fixed: FPATAN with ST2 is refused.
    constexpr SClassName kTopAndNext[] = {
        {I::FCOMPP, "fcompp"}, {I::FUCOMPP, "fucompp"}, {I::FYL2X, "fyl2x"},   {I::FPTAN, "fptan"},
        {I::FPATAN, "fpatan"}, {I::FXTRACT, "fxtract"}, {I::FPREM1, "fprem1"}, {I::FSINCOS, "fsincos"},
        {I::FPREM, "fprem"},   {I::FYL2XP1, "fyl2xp1"}, {I::FSCALE, "fscale"},
    };
    for (const auto& [c, name] : kTopAndNext) {
        const I k = c;
        cases.push_back({name, [k] { return CRequest(k).Reg(R::ST0).Reg(R::ST1); }});
    }
    // The last three classes are leftovers of older coprocessors, and their expected text includes
    // the remark that the disassembler prints after the name.
    constexpr SClassName kNoOperands[] = {
        {I::FNOP, "fnop"},
        {I::FDECSTP, "fdecstp"},
        {I::FINCSTP, "fincstp"},
        {I::FNCLEX, "fnclex"},
        {I::FNINIT, "fninit"},
        {I::FENI8087_NOP, "fneni(8087 only)"},
        {I::FDISI8087_NOP, "fndisi(8087 only)"},
        {I::FSETPM287_NOP, "fnsetpm(287 only)"},
    };
    for (const auto& [c, name] : kNoOperands) {
        const I k = c;
        cases.push_back({name, [k] { return CRequest(k, kMode32); }, k32});
    }
    ExpectFormsReadBack(cases);
}

// The disassembler does not know the popping store of the 0xD9 group, so its bytes are checked: ModRM(3, 3, i).
TEST_F(MirexX87ArithmeticPatterns, PoppingRegisterStore)
{
    CRequest request = CRequest(I::FSTPNCE).Reg(R::ST4).Reg(R::ST0);
    // For ST4 the second byte is 0xC0 + 3 * 8 + 4 = 0xDC. The assertion on the error stops the
    // test before the bytes of a failed encoding are compared, and only the first length bytes
    // count.
    const SEncoded encoded = Encode(request);
    ASSERT_EQ(encoded.error, MIREX_ERROR_ENUM_T::NONE);
    EXPECT_EQ(std::vector<uint8_t>(encoded.bytes.begin(), encoded.bytes.begin() + encoded.length),
              (std::vector<uint8_t>{0xD9, 0xDC}));
}

TEST_F(MirexX87ArithmeticPatterns, ImpossibleRequestsEmitNothing)
{
    // The widths matter per class: FADD reads 4 or 8 bytes and FIADD 2 or 4, so 10 and 8 are
    // refused. FADD between registers needs ST0 on one side, and FXCH takes it only in first
    // place. The LOCK prefix is not allowed on x87 instructions, even with a memory operand.
    ExpectRefused({
        {"FADD of 80 bits", [] { return CRequest(I::FADD).Reg(R::ST0).Mem(R::RAX, R::INVALID, 1, 0, 0, 10); }},
        {"FIADD of 64 bits", [] { return CRequest(I::FIADD).Reg(R::ST0).Mem(R::RAX, R::INVALID, 1, 0, 0, 8); }},
        {"FADD without ST0", [] { return CRequest(I::FADD).Reg(R::ST1).Reg(R::ST2); }},
        {"FADD of a general register", [] { return CRequest(I::FADD).Reg(R::ST0).Reg(R::EAX); }},
        {"FXCH with ST0 second", [] { return CRequest(I::FXCH).Reg(R::ST1).Reg(R::ST0); }},
        {"FSIN without ST0", [] { return CRequest(I::FSIN); }},
        {"FPATAN of ST0 and ST2", [] { return CRequest(I::FPATAN).Reg(R::ST0).Reg(R::ST2); }},
        {"FNINIT with an operand", [] { return CRequest(I::FNINIT).Reg(R::ST0); }},
        {"lock FADD", [] { return CRequest(I::FADD).Lock().Reg(R::ST0).Mem(R::RAX, R::INVALID, 1, 0, 0, 4); }},
    });
}

} // namespace
