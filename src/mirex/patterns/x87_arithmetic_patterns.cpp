#include "mirex/patterns/form_steps.h"

// The x87 classes that compute on the register stack, compare, move conditionally, load constants or manage the
// stack without a memory destination. The request names the stack registers the instruction uses, ST0 included.

namespace {

using Op = MirexOp;
using R = MirexReg;
using W = MIREX_WIDTH_CODE;
using M = EMirexModrm;

// The operand forms that the classes of this file share.
enum class EX87Shape : uint8_t {
    RealArithmetic,    // ST0, ST(i) / ST(i), ST0 / ST0, m32 / ST0, m64
    PoppingArithmetic, // ST(i), ST0
    IntegerArithmetic, // ST0, m32int / ST0, m16int
    Compare,           // ST0, ST(i) / ST0, m32 / ST0, m64
    TopAndAny,         // ST0, ST(i)
    TopAlone,          // ST0; two constant bytes
    TopAndNext,        // ST0, ST1; two constant bytes
    NoOperands,        // two constant bytes
    AnyAlone,          // ST(i)
};

struct SX87Member {
    MirexClass iclass;
    EX87Shape shape;
    uint8_t escape;
    uint8_t digit;          // the /digit, or the second byte of a constant form
    uint8_t reversed_digit; // RealArithmetic: the digit of the 0xDC register form
};

constexpr uint8_t kEscD8 = 0xD8;
constexpr uint8_t kEscD9 = 0xD9;
constexpr uint8_t kEscDA = 0xDA;
constexpr uint8_t kEscDB = 0xDB;
constexpr uint8_t kEscDC = 0xDC;
constexpr uint8_t kEscDD = 0xDD;
constexpr uint8_t kEscDE = 0xDE;
constexpr uint8_t kEscDF = 0xDF;

using S = EX87Shape;
constexpr SX87Member kX87Members[] = {
    {MirexClass::FADD, S::RealArithmetic, kEscD8, 0, 0},
    {MirexClass::FMUL, S::RealArithmetic, kEscD8, 1, 1},
    {MirexClass::FSUB, S::RealArithmetic, kEscD8, 4, 5},
    {MirexClass::FSUBR, S::RealArithmetic, kEscD8, 5, 4},
    {MirexClass::FDIV, S::RealArithmetic, kEscD8, 6, 7},
    {MirexClass::FDIVR, S::RealArithmetic, kEscD8, 7, 6},
    {MirexClass::FADDP, S::PoppingArithmetic, kEscDE, 0, 0},
    {MirexClass::FMULP, S::PoppingArithmetic, kEscDE, 1, 0},
    {MirexClass::FSUBRP, S::PoppingArithmetic, kEscDE, 4, 0},
    {MirexClass::FSUBP, S::PoppingArithmetic, kEscDE, 5, 0},
    {MirexClass::FDIVRP, S::PoppingArithmetic, kEscDE, 6, 0},
    {MirexClass::FDIVP, S::PoppingArithmetic, kEscDE, 7, 0},
    {MirexClass::FSTPNCE, S::PoppingArithmetic, kEscD9, 3, 0},
    {MirexClass::FIADD, S::IntegerArithmetic, kEscDA, 0, 0},
    {MirexClass::FIMUL, S::IntegerArithmetic, kEscDA, 1, 0},
    {MirexClass::FICOM, S::IntegerArithmetic, kEscDA, 2, 0},
    {MirexClass::FICOMP, S::IntegerArithmetic, kEscDA, 3, 0},
    {MirexClass::FISUB, S::IntegerArithmetic, kEscDA, 4, 0},
    {MirexClass::FISUBR, S::IntegerArithmetic, kEscDA, 5, 0},
    {MirexClass::FIDIV, S::IntegerArithmetic, kEscDA, 6, 0},
    {MirexClass::FIDIVR, S::IntegerArithmetic, kEscDA, 7, 0},
    {MirexClass::FCOM, S::Compare, kEscD8, 2, 0},
    {MirexClass::FCOMP, S::Compare, kEscD8, 3, 0},
    {MirexClass::FCMOVB, S::TopAndAny, kEscDA, 0, 0},
    {MirexClass::FCMOVE, S::TopAndAny, kEscDA, 1, 0},
    {MirexClass::FCMOVBE, S::TopAndAny, kEscDA, 2, 0},
    {MirexClass::FCMOVU, S::TopAndAny, kEscDA, 3, 0},
    {MirexClass::FCMOVNB, S::TopAndAny, kEscDB, 0, 0},
    {MirexClass::FCMOVNE, S::TopAndAny, kEscDB, 1, 0},
    {MirexClass::FCMOVNBE, S::TopAndAny, kEscDB, 2, 0},
    {MirexClass::FCMOVNU, S::TopAndAny, kEscDB, 3, 0},
    {MirexClass::FUCOMI, S::TopAndAny, kEscDB, 5, 0},
    {MirexClass::FCOMI, S::TopAndAny, kEscDB, 6, 0},
    {MirexClass::FUCOMIP, S::TopAndAny, kEscDF, 5, 0},
    {MirexClass::FCOMIP, S::TopAndAny, kEscDF, 6, 0},
    {MirexClass::FUCOM, S::TopAndAny, kEscDD, 4, 0},
    {MirexClass::FUCOMP, S::TopAndAny, kEscDD, 5, 0},
    {MirexClass::FXCH, S::TopAndAny, kEscD9, 1, 0},
    {MirexClass::FCHS, S::TopAlone, kEscD9, 0xE0, 0},
    {MirexClass::FABS, S::TopAlone, kEscD9, 0xE1, 0},
    {MirexClass::FTST, S::TopAlone, kEscD9, 0xE4, 0},
    {MirexClass::FXAM, S::TopAlone, kEscD9, 0xE5, 0},
    {MirexClass::FLD1, S::TopAlone, kEscD9, 0xE8, 0},
    {MirexClass::FLDL2T, S::TopAlone, kEscD9, 0xE9, 0},
    {MirexClass::FLDL2E, S::TopAlone, kEscD9, 0xEA, 0},
    {MirexClass::FLDPI, S::TopAlone, kEscD9, 0xEB, 0},
    {MirexClass::FLDLG2, S::TopAlone, kEscD9, 0xEC, 0},
    {MirexClass::FLDLN2, S::TopAlone, kEscD9, 0xED, 0},
    {MirexClass::FLDZ, S::TopAlone, kEscD9, 0xEE, 0},
    {MirexClass::F2XM1, S::TopAlone, kEscD9, 0xF0, 0},
    {MirexClass::FSQRT, S::TopAlone, kEscD9, 0xFA, 0},
    {MirexClass::FRNDINT, S::TopAlone, kEscD9, 0xFC, 0},
    {MirexClass::FSIN, S::TopAlone, kEscD9, 0xFE, 0},
    {MirexClass::FCOS, S::TopAlone, kEscD9, 0xFF, 0},
    {MirexClass::FCOMPP, S::TopAndNext, kEscDE, 0xD9, 0},
    {MirexClass::FUCOMPP, S::TopAndNext, kEscDA, 0xE9, 0},
    {MirexClass::FYL2X, S::TopAndNext, kEscD9, 0xF1, 0},
    {MirexClass::FPTAN, S::TopAndNext, kEscD9, 0xF2, 0},
    {MirexClass::FPATAN, S::TopAndNext, kEscD9, 0xF3, 0},
    {MirexClass::FXTRACT, S::TopAndNext, kEscD9, 0xF4, 0},
    {MirexClass::FPREM1, S::TopAndNext, kEscD9, 0xF5, 0},
    {MirexClass::FSINCOS, S::TopAndNext, kEscD9, 0xFB, 0},
    {MirexClass::FPREM, S::TopAndNext, kEscD9, 0xF8, 0},
    {MirexClass::FYL2XP1, S::TopAndNext, kEscD9, 0xF9, 0},
    {MirexClass::FSCALE, S::TopAndNext, kEscD9, 0xFD, 0},
    {MirexClass::FNOP, S::NoOperands, kEscD9, 0xD0, 0},
    {MirexClass::FDECSTP, S::NoOperands, kEscD9, 0xF6, 0},
    {MirexClass::FINCSTP, S::NoOperands, kEscD9, 0xF7, 0},
    {MirexClass::FENI8087_NOP, S::NoOperands, kEscDB, 0xE0, 0},
    {MirexClass::FDISI8087_NOP, S::NoOperands, kEscDB, 0xE1, 0},
    {MirexClass::FNCLEX, S::NoOperands, kEscDB, 0xE2, 0},
    {MirexClass::FNINIT, S::NoOperands, kEscDB, 0xE3, 0},
    {MirexClass::FSETPM287_NOP, S::NoOperands, kEscDB, 0xE4, 0},
    {MirexClass::FFREE, S::AnyAlone, kEscDD, 0, 0},
    {MirexClass::FFREEP, S::AnyAlone, kEscDF, 0, 0},
};

bool IsTop(const mirex_encoder_request_t& r, Op field)
{
    return r.Reg(field) == R::ST0;
}

// ST(i) in ModRM.rm with MOD = 3.
bool BindStackRegister(mirex_encoder_request_t& r, Op field)
{
    return mirex_bind_x87_to_rm(r, r.Reg(field)) && mirex_bind_register_form(r);
}

bool BindTopThenMemory(mirex_encoder_request_t& r, W width, uint16_t form)
{
    return mirex_order_is(r, {Op::REG0, Op::MEM0}) && IsTop(r, Op::REG0) && mirex_bind_memory_of(r, width) &&
           mirex_record_form(r, form);
}

bool BindTopThenAny(mirex_encoder_request_t& r, uint16_t form)
{
    return mirex_order_is(r, {Op::REG0, Op::REG1}) && IsTop(r, Op::REG0) && BindStackRegister(r, Op::REG1) &&
           mirex_record_form(r, form);
}

bool BindAnyThenTop(mirex_encoder_request_t& r, uint16_t form)
{
    return mirex_order_is(r, {Op::REG0, Op::REG1}) && BindStackRegister(r, Op::REG0) && IsTop(r, Op::REG1) &&
           mirex_record_form(r, form);
}

bool BindShape(mirex_encoder_request_t& r, EX87Shape shape)
{
    switch (shape) {
    case S::RealArithmetic:
        return BindTopThenAny(r, 1) || BindAnyThenTop(r, 2) || BindTopThenMemory(r, W::FpReal32, 3) ||
               BindTopThenMemory(r, W::FpReal64, 4);
    case S::PoppingArithmetic:
        return BindAnyThenTop(r, 1);
    case S::IntegerArithmetic:
        return BindTopThenMemory(r, W::FpInt32, 1) || BindTopThenMemory(r, W::FpInt16, 2);
    case S::Compare:
        return BindTopThenAny(r, 1) || BindTopThenMemory(r, W::FpReal32, 2) || BindTopThenMemory(r, W::FpReal64, 3);
    case S::TopAndAny:
        return BindTopThenAny(r, 1);
    case S::TopAlone:
        return mirex_order_is(r, {Op::REG0}) && IsTop(r, Op::REG0) && mirex_bind_register_form(r) &&
               mirex_record_form(r, 1);
    case S::TopAndNext:
        return mirex_order_is(r, {Op::REG0, Op::REG1}) && IsTop(r, Op::REG0) && r.Reg(Op::REG1) == R::ST1 &&
               mirex_bind_register_form(r) && mirex_record_form(r, 1);
    case S::NoOperands:
        return mirex_bind_no_operands_mod3(r);
    case S::AnyAlone:
        return mirex_order_is(r, {Op::REG0}) && BindStackRegister(r, Op::REG0) && mirex_record_form(r, 1);
    }
    return false;
}

bool BindX87(mirex_encoder_request_t& r)
{
    const SX87Member* m = mirex_find_member(r, kX87Members);
    return m != nullptr && BindShape(r, m->shape);
}

bool EmitX87(mirex_encoder_request_t& r)
{
    const SX87Member* m = mirex_find_member(r, kX87Members);
    if (m == nullptr) {
        return false;
    }
    const SMirexFormBytes direct = MirexBytes(m->escape, M::Digit, m->digit);
    switch (m->shape) {
    case S::RealArithmetic:
        return mirex_emit_recorded_form(
            r, std::array<SMirexFormBytes, 4>{direct, MirexBytes(kEscDC, M::Digit, m->reversed_digit), direct,
                                              MirexBytes(kEscDC, M::Digit, m->digit)});
    case S::IntegerArithmetic:
        return mirex_emit_recorded_form(r,
                                        std::array<SMirexFormBytes, 2>{direct, MirexBytes(kEscDE, M::Digit, m->digit)});
    case S::Compare:
        return mirex_emit_recorded_form(
            r, std::array<SMirexFormBytes, 3>{direct, direct, MirexBytes(kEscDC, M::Digit, m->digit)});
    case S::TopAlone:
    case S::TopAndNext:
    case S::NoOperands:
        return mirex_emit_recorded_form(r, std::array<SMirexFormBytes, 1>{MirexBytes2(m->escape, m->digit)});
    default:
        return mirex_emit_recorded_form(r, std::array<SMirexFormBytes, 1>{direct});
    }
}

} // namespace

MIREX_PATTERN_FILE(x87_arithmetic)
{
    for (const SX87Member& member : kX87Members) {
        mirex_register_patterns(member.iclass, BindX87, EmitX87);
    }
}
