#include "mirex/register_binders.h"

#include <iterator>

namespace {

using Op = MIREX_OPERAND_ENUM_T;
using R = MIREX_REG_ENUM_T;

// Where a binder puts a register's number: ModRM.reg with REX.R, or ModRM.rm with REX.B.
struct SModrmPlace {
    Op field;
    Op rex;
};

constexpr SModrmPlace kReg = {Op::REG, Op::REXR};
constexpr SModrmPlace kRm = {Op::RM, Op::REXB};

// A register class: its first register and how many follow it in number order.
struct SRegisterRun {
    R first;
    uint32_t count;
};

constexpr SRegisterRun kGpr64 = {R::RAX, 16};
constexpr SRegisterRun kGpr32 = {R::EAX, 16};
constexpr SRegisterRun kGpr16 = {R::AX, 16};
constexpr SRegisterRun kMmx = {R::MMX0, 8};
constexpr SRegisterRun kX87 = {R::ST0, 8};
constexpr SRegisterRun kXmm = {R::XMM0, 16};
constexpr SRegisterRun kYmm = {R::YMM0, 16};
constexpr SRegisterRun kDr = {R::DR0, 16};

// The register's number in the run, or false when it lies outside. Records the register in OUTREG first.
bool NumberIn(mirex_encoder_request_t& request, R reg, SRegisterRun run, uint32_t& number)
{
    request.Set(Op::OUTREG, mirex_reg_value(reg));
    if (reg < run.first || mirex_reg_number(reg, run.first) >= run.count) {
        return false;
    }
    number = mirex_reg_number(reg, run.first);
    return true;
}

// The 3-bit field and, for runs past eight registers, the REX bit.
bool BindModrm(mirex_encoder_request_t& request, R reg, SRegisterRun run, SModrmPlace place)
{
    uint32_t n = 0;
    if (!NumberIn(request, reg, run, n)) {
        return false;
    }
    request.Set(place.field, n % 8);
    if (run.count > 8) {
        request.Set(place.rex, n / 8);
    }
    return true;
}

// AL to BL and R8B to R15B by number; SPL to DIL need a REX prefix, AH to BH forbid one.
bool BindGpr8(mirex_encoder_request_t& request, R reg, SModrmPlace place)
{
    request.Set(Op::OUTREG, mirex_reg_value(reg));
    if (mirex_reg_in(reg, R::AH, R::BH)) {
        request.Set(place.field, mirex_reg_number(reg, R::AH) + 4);
        request.Set(Op::NOREX, 1);
        return true;
    }
    if (!mirex_reg_in(reg, R::GPR8_FIRST, R::GPR8_LAST)) {
        return false;
    }
    const uint32_t n = mirex_reg_number(reg, R::AL);
    request.Set(place.field, n % 8);
    if (n >= 8) {
        request.Set(place.rex, 1);
    } else if (n >= 4) {
        request.Set(Op::NEEDREX, 1);
    }
    return true;
}

bool BindVvvv(mirex_encoder_request_t& request, R reg, SRegisterRun run)
{
    uint32_t n = 0;
    if (!NumberIn(request, reg, run, n)) {
        return false;
    }
    request.Set(Op::VEXDEST3, 1 - n / 8);
    request.Set(Op::VEXDEST210, 7 - n % 8);
    return true;
}

bool BindIs4(mirex_encoder_request_t& request, R reg, SRegisterRun run)
{
    uint32_t n = 0;
    if (!NumberIn(request, reg, run, n)) {
        return false;
    }
    request.Set(Op::ESRC, n);
    return true;
}

// The run of general registers that each operand size (EOSZ 1, 2, 3) takes, for one size-dependent binder.
struct SSizedRuns {
    SRegisterRun at16;
    SRegisterRun at32;
    SRegisterRun at64;
};

constexpr SSizedRuns kSizeV = {kGpr16, kGpr32, kGpr64};
constexpr SSizedRuns kSizeY = {kGpr32, kGpr32, kGpr64};
constexpr SSizedRuns kSizeZ = {kGpr16, kGpr32, kGpr32};

// The register of the given number at the operand size; INVALID when EOSZ names no size.
R SizedRegister(uint32_t eosz, uint32_t number, SSizedRuns runs)
{
    switch (eosz) {
    case kMirexSize16:
        return mirex_reg_at(runs.at16.first, number);
    case kMirexSize32:
        return mirex_reg_at(runs.at32.first, number);
    case kMirexSize64:
        return mirex_reg_at(runs.at64.first, number);
    default:
        return R::INVALID;
    }
}

// Tries the binder of each operand size's row, 64-bit size first, and accepts the first whose register fits at the
// request's operand size; a binder that fits the register on another row has written its fields already.
bool BindSized(mirex_encoder_request_t& request, R reg, SSizedRuns runs, SModrmPlace place)
{
    const uint32_t eosz = request.Get(Op::EOSZ);
    const struct {
        uint32_t eosz;
        SRegisterRun run;
    } rows[] = {{kMirexSize64, runs.at64}, {kMirexSize32, runs.at32}, {kMirexSize16, runs.at16}};
    for (const auto& row : rows) {
        if (BindModrm(request, reg, row.run, place) && row.eosz == eosz) {
            return true;
        }
    }
    return false;
}

} // namespace

bool mirex_bind_gpr64_to_reg(mirex_encoder_request_t& request, R reg)
{
    return BindModrm(request, reg, kGpr64, kReg);
}

bool mirex_bind_gpr32_to_reg(mirex_encoder_request_t& request, R reg)
{
    return BindModrm(request, reg, kGpr32, kReg);
}

bool mirex_bind_gpr16_to_reg(mirex_encoder_request_t& request, R reg)
{
    return BindModrm(request, reg, kGpr16, kReg);
}

bool mirex_bind_gpr8_to_reg(mirex_encoder_request_t& request, R reg)
{
    return BindGpr8(request, reg, kReg);
}

bool mirex_bind_mmx_to_reg(mirex_encoder_request_t& request, R reg)
{
    return BindModrm(request, reg, kMmx, kReg);
}

bool mirex_bind_xmm_to_reg(mirex_encoder_request_t& request, R reg)
{
    return BindModrm(request, reg, kXmm, kReg);
}

bool mirex_bind_ymm_to_reg(mirex_encoder_request_t& request, R reg)
{
    return BindModrm(request, reg, kYmm, kReg);
}

bool mirex_bind_dr_to_reg(mirex_encoder_request_t& request, R reg)
{
    return BindModrm(request, reg, kDr, kReg);
}

// Only CR0, CR2, CR3, CR4 and CR8 exist.
bool mirex_bind_cr_to_reg(mirex_encoder_request_t& request, R reg)
{
    request.Set(Op::OUTREG, mirex_reg_value(reg));
    switch (reg) {
    case R::CR0:
    case R::CR2:
    case R::CR3:
    case R::CR4:
        request.Set(Op::REG, mirex_reg_number(reg, R::CR0));
        request.Set(Op::REXR, 0);
        return true;
    case R::CR8:
        request.Set(Op::REG, 0);
        request.Set(Op::REXR, 1);
        return true;
    default:
        return false;
    }
}

// The hardware numbers segment registers ES, CS, SS, DS, FS, GS, unlike the enumeration.
bool mirex_bind_segment_to_reg(mirex_encoder_request_t& request, R reg)
{
    request.Set(Op::OUTREG, mirex_reg_value(reg));
    constexpr R kEncodingOrder[] = {R::ES, R::CS, R::SS, R::DS, R::FS, R::GS};
    for (uint32_t number = 0; number < std::size(kEncodingOrder); ++number) {
        if (kEncodingOrder[number] == reg) {
            request.Set(Op::REG, number);
            return true;
        }
    }
    return false;
}

bool mirex_bind_gpr64_to_rm(mirex_encoder_request_t& request, R reg)
{
    return BindModrm(request, reg, kGpr64, kRm);
}

bool mirex_bind_gpr32_to_rm(mirex_encoder_request_t& request, R reg)
{
    return BindModrm(request, reg, kGpr32, kRm);
}

bool mirex_bind_gpr16_to_rm(mirex_encoder_request_t& request, R reg)
{
    return BindModrm(request, reg, kGpr16, kRm);
}

bool mirex_bind_gpr8_to_rm(mirex_encoder_request_t& request, R reg)
{
    return BindGpr8(request, reg, kRm);
}

bool mirex_bind_mmx_to_rm(mirex_encoder_request_t& request, R reg)
{
    return BindModrm(request, reg, kMmx, kRm);
}

bool mirex_bind_x87_to_rm(mirex_encoder_request_t& request, R reg)
{
    return BindModrm(request, reg, kX87, kRm);
}

bool mirex_bind_xmm_to_rm(mirex_encoder_request_t& request, R reg)
{
    return BindModrm(request, reg, kXmm, kRm);
}

bool mirex_bind_ymm_to_rm(mirex_encoder_request_t& request, R reg)
{
    return BindModrm(request, reg, kYmm, kRm);
}

bool mirex_bind_xmm_to_vvvv(mirex_encoder_request_t& request, R reg)
{
    return BindVvvv(request, reg, kXmm);
}

bool mirex_bind_ymm_to_vvvv(mirex_encoder_request_t& request, R reg)
{
    return BindVvvv(request, reg, kYmm);
}

bool mirex_bind_xmm_to_is4(mirex_encoder_request_t& request, R reg)
{
    return BindIs4(request, reg, {R::XMM0, 8});
}

bool mirex_bind_xmm_to_is4_wide(mirex_encoder_request_t& request, R reg)
{
    return BindIs4(request, reg, kXmm);
}

bool mirex_bind_ymm_to_esrc(mirex_encoder_request_t& request, R reg)
{
    return BindIs4(request, reg, {R::YMM0, 8});
}

bool mirex_bind_ymm_to_is4_wide(mirex_encoder_request_t& request, R reg)
{
    return BindIs4(request, reg, kYmm);
}

bool mirex_bind_xmm_to_is4_by_mode(mirex_encoder_request_t& request, R reg)
{
    return request.Is(Op::MODE, static_cast<uint32_t>(MIREX_MODE::Bits64)) ? mirex_bind_xmm_to_is4_wide(request, reg)
                                                                           : mirex_bind_xmm_to_is4(request, reg);
}

bool mirex_bind_ymm_to_is4_by_mode(mirex_encoder_request_t& request, R reg)
{
    return request.Is(Op::MODE, static_cast<uint32_t>(MIREX_MODE::Bits64)) ? mirex_bind_ymm_to_is4_wide(request, reg)
                                                                           : mirex_bind_ymm_to_esrc(request, reg);
}

bool mirex_bind_gprv_to_reg(mirex_encoder_request_t& request, R reg)
{
    return BindSized(request, reg, kSizeV, kReg);
}

bool mirex_bind_gprv_to_rm(mirex_encoder_request_t& request, R reg)
{
    return BindSized(request, reg, kSizeV, kRm);
}

bool mirex_bind_gpry_to_reg(mirex_encoder_request_t& request, R reg)
{
    return BindSized(request, reg, kSizeY, kReg);
}

bool mirex_bind_gpry_to_rm(mirex_encoder_request_t& request, R reg)
{
    return BindSized(request, reg, kSizeY, kRm);
}

bool mirex_bind_gprz_to_reg(mirex_encoder_request_t& request, R reg)
{
    return BindSized(request, reg, kSizeZ, kReg);
}

bool mirex_bind_gprz_to_rm(mirex_encoder_request_t& request, R reg)
{
    return BindSized(request, reg, kSizeZ, kRm);
}

bool mirex_bind_accumulator(mirex_encoder_request_t& request, R reg)
{
    request.Set(Op::OUTREG, mirex_reg_value(reg));
    return reg != R::INVALID && reg == SizedRegister(request.Get(Op::EOSZ), 0, kSizeV);
}

bool mirex_bind_accumulator_max32(mirex_encoder_request_t& request, R reg)
{
    request.Set(Op::OUTREG, mirex_reg_value(reg));
    return reg != R::INVALID && reg == SizedRegister(request.Get(Op::EOSZ), 0, kSizeZ);
}

bool mirex_is_addr_register(const mirex_encoder_request_t& request, R reg, uint32_t n)
{
    switch (request.Get(Op::EASZ)) {
    case kMirexSize16:
        return reg == mirex_reg_at(R::AX, n);
    case kMirexSize32:
        return reg == mirex_reg_at(R::EAX, n);
    case kMirexSize64:
        return reg == mirex_reg_at(R::RAX, n);
    default:
        return false;
    }
}

#define MIREX_ADDRESS_TEST(name, number)                                                                               \
    bool mirex_is_addr_##name(mirex_encoder_request_t& request, R reg)                                                 \
    {                                                                                                                  \
        request.Set(Op::OUTREG, mirex_reg_value(reg));                                                                 \
        return mirex_is_addr_register(request, reg, number);                                                           \
    }
MIREX_ADDRESS_TEST(ax, 0)
MIREX_ADDRESS_TEST(cx, 1)
MIREX_ADDRESS_TEST(dx, 2)
MIREX_ADDRESS_TEST(bx, 3)
MIREX_ADDRESS_TEST(sp, 4)
MIREX_ADDRESS_TEST(bp, 5)
MIREX_ADDRESS_TEST(si, 6)
MIREX_ADDRESS_TEST(di, 7)
MIREX_ADDRESS_TEST(r8, 8)
MIREX_ADDRESS_TEST(r9, 9)
MIREX_ADDRESS_TEST(r10, 10)
MIREX_ADDRESS_TEST(r11, 11)
MIREX_ADDRESS_TEST(r12, 12)
MIREX_ADDRESS_TEST(r13, 13)
MIREX_ADDRESS_TEST(r14, 14)
MIREX_ADDRESS_TEST(r15, 15)
#undef MIREX_ADDRESS_TEST
