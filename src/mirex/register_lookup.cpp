#include "mirex/register_lookup.h"

std::array<mirex_reg_lookup_routine_table, static_cast<uint32_t>(MIREX_LOOKUP_TABLE::Count)>
    mirex_reg_lookup_routine_tables{};

mirex_reg_lookup_tables_t mirex_reg_lookup_tables{};

namespace {

using Op = MIREX_OPERAND_ENUM_T;
using R = MIREX_REG_ENUM_T;
using Set = MIREX_REG_SET;

constexpr uint32_t kFieldRegisters = 8;
constexpr uint32_t kExtendedRegisters = 16;

// The first register of each set; a register's number is its distance from it.
constexpr R kSetFirst[kMirexRegSetCount] = {R::RAX, R::EAX, R::AX, R::CR0, R::DR0, R::TMP0, R::XMM0, R::YMM0};

bool IsControlRegisterNumber(uint32_t number)
{
    return number == 0 || number == 2 || number == 3 || number == 4 || number == 8;
}

R SetRegister(Set set, uint32_t number)
{
    if (set == Set::Cr && !IsControlRegisterNumber(number)) {
        return R::ERROR;
    }
    return mirex_reg_at(kSetFirst[static_cast<uint32_t>(set)], number);
}

uint32_t InterleavedIndex(uint32_t number)
{
    return (number % kFieldRegisters) * 2 + number / kFieldRegisters;
}

void FillSizeTables(mirex_reg_lookup_tables_t& t)
{
    for (uint32_t n = 0; n < kExtendedRegisters; ++n) {
        t.gpr_by_size[n] = {R::INVALID, mirex_reg_at(R::AX, n), mirex_reg_at(R::EAX, n), mirex_reg_at(R::RAX, n)};
    }
    for (uint32_t n = 0; n < kFieldRegisters; ++n) {
        t.gpr_by_size_max32[n] = {R::INVALID, mirex_reg_at(R::AX, n), mirex_reg_at(R::EAX, n), mirex_reg_at(R::EAX, n)};
    }
    t.ip_by_size = {R::INVALID, R::IP, R::EIP, R::RIP};
    t.flags_by_size = {R::INVALID, R::FLAGS, R::EFLAGS, R::RFLAGS};
}

void FillFieldTables(mirex_reg_lookup_tables_t& t)
{
    for (uint32_t f = 0; f < kFieldRegisters; ++f) {
        t.mmx[f] = mirex_reg_at(R::MMX0, f);
        t.x87[f] = mirex_reg_at(R::ST0, f);
        t.xmm_low[f] = mirex_reg_at(R::XMM0, f);
        t.ymm_low[f] = mirex_reg_at(R::YMM0, f);
        t.no_register[f] = R::ERROR;
    }
    t.segment = {R::ES, R::CS, R::SS, R::DS, R::FS, R::GS, R::ERROR, R::ERROR};
}

void FillExtendedTables(mirex_reg_lookup_tables_t& t)
{
    for (uint32_t set = 0; set < kMirexRegSetCount; ++set) {
        for (uint32_t n = 0; n < kExtendedRegisters; ++n) {
            const R reg = SetRegister(static_cast<Set>(set), n);
            t.by_number[set][n] = reg;
            t.interleaved[set][InterleavedIndex(n)] = reg;
        }
    }
    constexpr uint32_t kNoIndex = 4;
    t.index64 = t.interleaved[static_cast<uint32_t>(Set::Gpr64)];
    t.index32 = t.interleaved[static_cast<uint32_t>(Set::Gpr32)];
    t.index64[InterleavedIndex(kNoIndex)] = R::INVALID;
    t.index32[InterleavedIndex(kNoIndex)] = R::INVALID;
}

void FillByteTables(mirex_reg_lookup_tables_t& t)
{
    constexpr uint32_t kFirstHighByte = 4;
    for (uint32_t n = 0; n < kExtendedRegisters; ++n) {
        const bool high = n >= kFirstHighByte && n < kFieldRegisters;
        t.gpr8_without_rex[n] = high ? mirex_reg_at(R::AH, n - kFirstHighByte) : mirex_reg_at(R::AL, n);
        t.gpr8_with_rex[n] = mirex_reg_at(R::AL, n);
    }
    for (uint32_t f = 0; f < kFieldRegisters; ++f) {
        for (uint32_t rex_bit = 0; rex_bit < 2; ++rex_bit) {
            t.gpr8_by_prefix[f * 4 + rex_bit] = t.gpr8_without_rex[rex_bit * kFieldRegisters + f];
            t.gpr8_by_prefix[f * 4 + 2 + rex_bit] = t.gpr8_with_rex[rex_bit * kFieldRegisters + f];
        }
    }
}

void FillSourceTables(mirex_reg_lookup_tables_t& t)
{
    constexpr uint32_t kLast = kExtendedRegisters - 1;
    for (uint32_t n = 0; n < kExtendedRegisters; ++n) {
        t.xmm_source[n] = mirex_reg_at(R::XMM0, n);
        t.ymm_source[n] = mirex_reg_at(R::YMM0, n);
        t.xmm_source_inverted[n] = mirex_reg_at(R::XMM0, kLast - n);
        t.ymm_source_inverted[n] = mirex_reg_at(R::YMM0, kLast - n);
    }
}

// Override codes 0 none, 1 CS, 2 DS, 3 ES, 4 FS, 5 GS, 6 SS.
constexpr mirex_segment_lookup_t kDataSegment = {{R::DS, R::CS, R::DS, R::ES, R::FS, R::GS, R::SS},
                                                 {1, 0, 1, 0, 0, 0, 0}};
constexpr mirex_segment_lookup_t kSegment64 = {
    {R::INVALID, R::INVALID, R::INVALID, R::INVALID, R::FS, R::GS, R::INVALID}, {1, 1, 1, 1, 0, 0, 1}};
constexpr mirex_segment_lookup_t kStackSegment = {{R::SS, R::CS, R::DS, R::ES, R::FS, R::GS, R::SS},
                                                  {1, 0, 0, 0, 0, 0, 1}};

void FillSegmentTables(mirex_reg_lookup_tables_t& t)
{
    t.data_segment_first = kDataSegment;
    t.data_segment_second = kDataSegment;
    t.data_segment_first_64 = kSegment64;
    t.data_segment_second_64 = kSegment64;
    t.stack_segment = kStackSegment;
    t.stack_segment_64 = kSegment64;
    t.es_segment = {{R::ES, R::ES, R::INVALID}, {1, 1, 1}};
    t.ss_segment = {{R::SS, R::SS, R::INVALID}, {1, 1, 1}};
}

template <size_t N>
void Lookup(mirex_encoder_request_t& request, const mirex_reg_lookup_table<N>& table, uint32_t index)
{
    const R reg = index < N ? table[index] : R::ERROR;
    request.Set(Op::OUTREG, mirex_reg_value(reg));
    if (reg == R::ERROR) {
        request.SetError(MIREX_ERROR_ENUM_T::BAD_REGISTER);
    }
}

void ByReg(mirex_encoder_request_t& request, Set set)
{
    Lookup(request, mirex_reg_lookup_tables.by_number[static_cast<uint32_t>(set)],
           request.Get(Op::REXR) * 8u + request.Get(Op::REG));
}

void ByRm(mirex_encoder_request_t& request, Set set)
{
    Lookup(request, mirex_reg_lookup_tables.interleaved[static_cast<uint32_t>(set)],
           request.Get(Op::RM) * 2u + request.Get(Op::REXB));
}

void BySegment(mirex_encoder_request_t& request, const mirex_segment_lookup_t& table, Op default_field)
{
    const uint32_t code = request.Get(Op::SEG_OVD);
    Lookup(request, table.segment, code);
    if (code < table.is_default.size()) {
        request.Set(default_field, table.is_default[code]);
    }
}

// Outside 64-bit mode only eight vector registers exist; the selector's high bit is not used there.
void BySource8(mirex_encoder_request_t& request, const mirex_reg_lookup_table<8>& table)
{
    Lookup(request, table, request.Get(Op::ESRC) % kFieldRegisters);
}

void BySource16(mirex_encoder_request_t& request, const mirex_reg_lookup_table<16>& table)
{
    Lookup(request, table, request.Get(Op::ESRC));
}

} // namespace

void mirex_lookup_gpr64_by_reg(mirex_encoder_request_t& request)
{
    ByReg(request, Set::Gpr64);
}

void mirex_lookup_gpr32_by_reg(mirex_encoder_request_t& request)
{
    ByReg(request, Set::Gpr32);
}

void mirex_lookup_gpr16_by_reg(mirex_encoder_request_t& request)
{
    ByReg(request, Set::Gpr16);
}

void mirex_lookup_gpr64_by_rm(mirex_encoder_request_t& request)
{
    ByRm(request, Set::Gpr64);
}

void mirex_lookup_gpr32_by_rm(mirex_encoder_request_t& request)
{
    ByRm(request, Set::Gpr32);
}

void mirex_lookup_gpr16_by_rm(mirex_encoder_request_t& request)
{
    ByRm(request, Set::Gpr16);
}

void mirex_lookup_data_segment_first(mirex_encoder_request_t& request)
{
    BySegment(request, mirex_reg_lookup_tables.data_segment_first, Op::USING_DEFAULT_SEGMENT0);
}

void mirex_lookup_data_segment_first_64(mirex_encoder_request_t& request)
{
    BySegment(request, mirex_reg_lookup_tables.data_segment_first_64, Op::USING_DEFAULT_SEGMENT0);
}

void mirex_lookup_data_segment_second(mirex_encoder_request_t& request)
{
    BySegment(request, mirex_reg_lookup_tables.data_segment_second, Op::USING_DEFAULT_SEGMENT1);
}

void mirex_lookup_data_segment_second_64(mirex_encoder_request_t& request)
{
    BySegment(request, mirex_reg_lookup_tables.data_segment_second_64, Op::USING_DEFAULT_SEGMENT1);
}

void mirex_lookup_stack_segment(mirex_encoder_request_t& request)
{
    BySegment(request, mirex_reg_lookup_tables.stack_segment, Op::USING_DEFAULT_SEGMENT0);
}

void mirex_lookup_stack_segment_64(mirex_encoder_request_t& request)
{
    BySegment(request, mirex_reg_lookup_tables.stack_segment_64, Op::USING_DEFAULT_SEGMENT0);
}

void mirex_lookup_xmm_by_source8(mirex_encoder_request_t& request)
{
    BySource8(request, mirex_reg_lookup_tables.xmm_low);
}

void mirex_lookup_xmm_by_source16(mirex_encoder_request_t& request)
{
    BySource16(request, mirex_reg_lookup_tables.xmm_source);
}

void mirex_lookup_ymm_by_source8(mirex_encoder_request_t& request)
{
    BySource8(request, mirex_reg_lookup_tables.ymm_low);
}

void mirex_lookup_ymm_by_source16(mirex_encoder_request_t& request)
{
    BySource16(request, mirex_reg_lookup_tables.ymm_source);
}

void mirex_init_register_tables()
{
    mirex_reg_lookup_tables_t& lookup = mirex_reg_lookup_tables;
    FillSizeTables(lookup);
    FillFieldTables(lookup);
    FillExtendedTables(lookup);
    FillByteTables(lookup);
    FillSourceTables(lookup);
    FillSegmentTables(lookup);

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
