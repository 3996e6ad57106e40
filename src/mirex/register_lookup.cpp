#include "mirex/register_lookup.h"

std::array<mirex_reg_lookup_routine_table, static_cast<uint32_t>(MIREX_LOOKUP_TABLE::Count)>
    mirex_reg_lookup_routine_tables{};

namespace {

using Op = MIREX_OPERAND_ENUM_T;
using R = MIREX_REG_ENUM_T;

template <size_t N>
using SRegTable = std::array<R, N>;

// Registers 0 to 15 of a run, indexed by REX bit times 8 plus the 3-bit field.
constexpr SRegTable<16> NumberLayout(R first)
{
    SRegTable<16> table{};
    for (uint32_t n = 0; n < 16; ++n) {
        table[n] = mirex_reg_at(first, n);
    }
    return table;
}

// The same registers indexed by the 3-bit field times 2 plus the REX bit.
constexpr SRegTable<16> InterleavedLayout(R first)
{
    SRegTable<16> table{};
    for (uint32_t n = 0; n < 16; ++n) {
        table[(n % 8) * 2 + n / 8] = mirex_reg_at(first, n);
    }
    return table;
}

constexpr auto kGpr64ByReg = NumberLayout(R::RAX);
constexpr auto kGpr32ByReg = NumberLayout(R::EAX);
constexpr auto kGpr16ByReg = NumberLayout(R::AX);
constexpr auto kGpr64ByRm = InterleavedLayout(R::RAX);
constexpr auto kGpr32ByRm = InterleavedLayout(R::EAX);
constexpr auto kGpr16ByRm = InterleavedLayout(R::AX);
constexpr auto kXmm16 = NumberLayout(R::XMM0);
constexpr auto kYmm16 = NumberLayout(R::YMM0);

// Segments by override code (0 none, 1 CS, 2 DS, 3 ES, 4 FS, 5 GS, 6 SS), with whether that is the default.
struct SSegmentTable {
    SRegTable<7> segment;
    std::array<uint32_t, 7> is_default;
};

constexpr SSegmentTable kDataSegment = {{R::DS, R::CS, R::DS, R::ES, R::FS, R::GS, R::SS}, {1, 0, 1, 0, 0, 0, 0}};
constexpr SSegmentTable kSegment64 = {{R::INVALID, R::INVALID, R::INVALID, R::INVALID, R::FS, R::GS, R::INVALID},
                                      {1, 1, 1, 1, 0, 0, 1}};
constexpr SSegmentTable kStackSegment = {{R::SS, R::CS, R::DS, R::ES, R::FS, R::GS, R::SS}, {1, 0, 0, 0, 0, 0, 1}};

template <size_t N>
void Lookup(mirex_encoder_request_t& request, const SRegTable<N>& table, uint32_t index)
{
    const R reg = index < N ? table[index] : R::ERROR;
    request.Set(Op::OUTREG, mirex_reg_value(reg));
    if (reg == R::ERROR) {
        request.SetError(MIREX_ERROR_ENUM_T::BAD_REGISTER);
    }
}

void ByReg(mirex_encoder_request_t& request, const SRegTable<16>& table)
{
    Lookup(request, table, request.Get(Op::REXR) * 8u + request.Get(Op::REG));
}

void ByRm(mirex_encoder_request_t& request, const SRegTable<16>& table)
{
    Lookup(request, table, request.Get(Op::RM) * 2u + request.Get(Op::REXB));
}

void BySegment(mirex_encoder_request_t& request, const SSegmentTable& table, Op default_field)
{
    const uint32_t code = request.Get(Op::SEG_OVD);
    Lookup(request, table.segment, code);
    if (code < table.is_default.size()) {
        request.Set(default_field, table.is_default[code]);
    }
}

// Outside 64-bit mode only eight vector registers exist; the selector's high bit is not used there.
void BySource8(mirex_encoder_request_t& request, const SRegTable<16>& table)
{
    Lookup(request, table, request.Get(Op::ESRC) % 8u);
}

void BySource16(mirex_encoder_request_t& request, const SRegTable<16>& table)
{
    Lookup(request, table, request.Get(Op::ESRC));
}

} // namespace

void mirex_lookup_gpr64_by_reg(mirex_encoder_request_t& request)
{
    ByReg(request, kGpr64ByReg);
}

void mirex_lookup_gpr32_by_reg(mirex_encoder_request_t& request)
{
    ByReg(request, kGpr32ByReg);
}

void mirex_lookup_gpr16_by_reg(mirex_encoder_request_t& request)
{
    ByReg(request, kGpr16ByReg);
}

void mirex_lookup_gpr64_by_rm(mirex_encoder_request_t& request)
{
    ByRm(request, kGpr64ByRm);
}

void mirex_lookup_gpr32_by_rm(mirex_encoder_request_t& request)
{
    ByRm(request, kGpr32ByRm);
}

void mirex_lookup_gpr16_by_rm(mirex_encoder_request_t& request)
{
    ByRm(request, kGpr16ByRm);
}

void mirex_lookup_data_segment_first(mirex_encoder_request_t& request)
{
    BySegment(request, kDataSegment, Op::USING_DEFAULT_SEGMENT0);
}

void mirex_lookup_data_segment_first_64(mirex_encoder_request_t& request)
{
    BySegment(request, kSegment64, Op::USING_DEFAULT_SEGMENT0);
}

void mirex_lookup_data_segment_second(mirex_encoder_request_t& request)
{
    BySegment(request, kDataSegment, Op::USING_DEFAULT_SEGMENT1);
}

void mirex_lookup_data_segment_second_64(mirex_encoder_request_t& request)
{
    BySegment(request, kSegment64, Op::USING_DEFAULT_SEGMENT1);
}

void mirex_lookup_stack_segment(mirex_encoder_request_t& request)
{
    BySegment(request, kStackSegment, Op::USING_DEFAULT_SEGMENT0);
}

void mirex_lookup_stack_segment_64(mirex_encoder_request_t& request)
{
    BySegment(request, kSegment64, Op::USING_DEFAULT_SEGMENT0);
}

void mirex_lookup_xmm_by_source8(mirex_encoder_request_t& request)
{
    BySource8(request, kXmm16);
}

void mirex_lookup_xmm_by_source16(mirex_encoder_request_t& request)
{
    BySource16(request, kXmm16);
}

void mirex_lookup_ymm_by_source8(mirex_encoder_request_t& request)
{
    BySource8(request, kYmm16);
}

void mirex_lookup_ymm_by_source16(mirex_encoder_request_t& request)
{
    BySource16(request, kYmm16);
}

void mirex_init_register_tables()
{
    using T = MIREX_LOOKUP_TABLE;
    auto& tables = mirex_reg_lookup_routine_tables;
    auto set = [&tables](T which, mirex_reg_lookup_routine_table routines) {
        tables[static_cast<uint32_t>(which)] = routines;
    };
    set(T::GprvByReg, {mirex_lookup_gpr16_by_reg, mirex_lookup_gpr32_by_reg, mirex_lookup_gpr64_by_reg});
    set(T::GprzByReg, {mirex_lookup_gpr16_by_reg, mirex_lookup_gpr32_by_reg, mirex_lookup_gpr32_by_reg});
    set(T::GprvByRm, {mirex_lookup_gpr16_by_rm, mirex_lookup_gpr32_by_rm, mirex_lookup_gpr64_by_rm});
    set(T::GprzByRm, {mirex_lookup_gpr16_by_rm, mirex_lookup_gpr32_by_rm, mirex_lookup_gpr32_by_rm});
    set(T::GpryByRm, {mirex_lookup_gpr32_by_rm, mirex_lookup_gpr32_by_rm, mirex_lookup_gpr64_by_rm});
    set(T::GpryByReg, {mirex_lookup_gpr32_by_reg, mirex_lookup_gpr32_by_reg, mirex_lookup_gpr64_by_reg});
    set(T::DataSegmentFirst,
        {mirex_lookup_data_segment_first, mirex_lookup_data_segment_first, mirex_lookup_data_segment_first_64});
    set(T::DataSegmentSecond,
        {mirex_lookup_data_segment_second, mirex_lookup_data_segment_second, mirex_lookup_data_segment_second_64});
    set(T::StackSegment, {mirex_lookup_stack_segment, mirex_lookup_stack_segment, mirex_lookup_stack_segment_64});
    set(T::XmmBySource, {mirex_lookup_xmm_by_source8, mirex_lookup_xmm_by_source8, mirex_lookup_xmm_by_source16});
    set(T::YmmBySource, {mirex_lookup_ymm_by_source8, mirex_lookup_ymm_by_source8, mirex_lookup_ymm_by_source16});
}
