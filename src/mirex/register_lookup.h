#pragma once

#include "mirex/encoder_request.h"

#include <array>

// Register lookups: from the encoding fields of a request back to the register they name. The tables below describe
// every register field of the encodings; the routines read the ones that the lookups need, store the register in
// OUTREG and set ERROR to BAD_REGISTER when the fields name none (the ERROR marker of a table). The segment routines
// also record whether the operand uses its default segment.

template <size_t N>
using mirex_reg_lookup_table = std::array<MIREX_REG_ENUM_T, N>;

// A segment by override code (0 none, 1 CS, 2 DS, 3 ES, 4 FS, 5 GS, 6 SS), with whether that is the operand's
// default segment.
struct mirex_segment_lookup_t {
    mirex_reg_lookup_table<7> segment;
    std::array<uint32_t, 7> is_default;
};

// An operand that no override moves: ES (the destination of the string instructions) or SS (the stack), outside
// 64-bit mode only, always its default.
struct mirex_fixed_segment_lookup_t {
    mirex_reg_lookup_table<3> segment;
    std::array<uint32_t, 3> is_default;
};

// The register sets that a 3-bit field with a REX (or VEX) extension bit selects from.
enum class MIREX_REG_SET : uint32_t {
    Gpr64,
    Gpr32,
    Gpr16,
    Cr,
    Dr,
    Tmp,
    Xmm,
    Ymm,
    Count,
};

inline constexpr uint32_t kMirexRegSetCount = static_cast<uint32_t>(MIREX_REG_SET::Count);

struct mirex_reg_lookup_tables_t {
    // By size code (1 = 16, 2 = 32, 3 = 64 bits, as EOSZ and EASZ give it); entry 0 stays INVALID. The general
    // registers by number, those of numbers 0 to 7 once more without a 64-bit form, the instruction pointer and the
    // flags register.
    std::array<mirex_reg_lookup_table<4>, 16> gpr_by_size;
    std::array<mirex_reg_lookup_table<4>, 8> gpr_by_size_max32;
    mirex_reg_lookup_table<4> ip_by_size;
    mirex_reg_lookup_table<4> flags_by_size;

    // By a 3-bit field alone: MMX, x87 and the first eight vector registers, the segment registers in their encoding
    // order, and a field that names no register at all.
    mirex_reg_lookup_table<8> mmx;
    mirex_reg_lookup_table<8> x87;
    mirex_reg_lookup_table<8> xmm_low;
    mirex_reg_lookup_table<8> ymm_low;
    mirex_reg_lookup_table<8> segment;
    mirex_reg_lookup_table<8> no_register;

    // By REX bit times 8 plus the 3-bit field (ModRM.reg), and by the field times 2 plus the REX bit (ModRM.rm). Only
    // CR0, CR2, CR3, CR4 and CR8 exist; the other control-register numbers are ERROR.
    std::array<mirex_reg_lookup_table<16>, kMirexRegSetCount> by_number;
    std::array<mirex_reg_lookup_table<16>, kMirexRegSetCount> interleaved;
    // SIB.index in the interleaved layout, where field 4 without REX.X means no index.
    mirex_reg_lookup_table<16> index64;
    mirex_reg_lookup_table<16> index32;

    // Byte registers by REX bit times 8 plus the field, without and with a REX prefix (AH to BH or SPL to DIL), and
    // by the field times 4, plus 2 when a REX prefix is present, plus the REX bit.
    mirex_reg_lookup_table<16> gpr8_without_rex;
    mirex_reg_lookup_table<16> gpr8_with_rex;
    mirex_reg_lookup_table<32> gpr8_by_prefix;

    // A vector register by its 4-bit number, as the register-selector byte carries it, or by the inverted number of
    // VEX.vvvv.
    mirex_reg_lookup_table<16> xmm_source;
    mirex_reg_lookup_table<16> ymm_source;
    mirex_reg_lookup_table<16> xmm_source_inverted;
    mirex_reg_lookup_table<16> ymm_source_inverted;

    // Segments by override code for the first and second memory operand, outside and in 64-bit mode; in 64-bit mode
    // only FS and GS move an operand.
    mirex_segment_lookup_t data_segment_first;
    mirex_segment_lookup_t data_segment_second;
    mirex_segment_lookup_t data_segment_first_64;
    mirex_segment_lookup_t data_segment_second_64;
    mirex_segment_lookup_t stack_segment;
    mirex_segment_lookup_t stack_segment_64;
    mirex_fixed_segment_lookup_t es_segment;
    mirex_fixed_segment_lookup_t ss_segment;
};

// All INVALID until mirex_init_register_tables fills them.
extern mirex_reg_lookup_tables_t mirex_reg_lookup_tables;

using mirex_reg_lookup_routine = void (*)(mirex_encoder_request_t& request);

void mirex_lookup_gpr64_by_reg(mirex_encoder_request_t& request);
void mirex_lookup_gpr32_by_reg(mirex_encoder_request_t& request);
void mirex_lookup_gpr16_by_reg(mirex_encoder_request_t& request);
void mirex_lookup_gpr64_by_rm(mirex_encoder_request_t& request);
void mirex_lookup_gpr32_by_rm(mirex_encoder_request_t& request);
void mirex_lookup_gpr16_by_rm(mirex_encoder_request_t& request);
void mirex_lookup_data_segment_first(mirex_encoder_request_t& request);
void mirex_lookup_data_segment_first_64(mirex_encoder_request_t& request);
void mirex_lookup_data_segment_second(mirex_encoder_request_t& request);
void mirex_lookup_data_segment_second_64(mirex_encoder_request_t& request);
void mirex_lookup_stack_segment(mirex_encoder_request_t& request);
void mirex_lookup_stack_segment_64(mirex_encoder_request_t& request);
void mirex_lookup_xmm_by_source8(mirex_encoder_request_t& request);
void mirex_lookup_xmm_by_source16(mirex_encoder_request_t& request);
void mirex_lookup_ymm_by_source8(mirex_encoder_request_t& request);
void mirex_lookup_ymm_by_source16(mirex_encoder_request_t& request);

// Routines by operand size (16, 32, 64 bits) or by machine mode (16-, 32-, 64-bit), three each.
enum class MIREX_LOOKUP_TABLE : uint32_t {
    GprvByReg,
    GprzByReg,
    GprvByRm,
    GprzByRm,
    GpryByRm,
    GpryByReg,
    DataSegmentFirst,
    DataSegmentSecond,
    StackSegment,
    XmmBySource,
    YmmBySource,
    Count,
};

using mirex_reg_lookup_routine_table = std::array<mirex_reg_lookup_routine, 3>;
extern std::array<mirex_reg_lookup_routine_table, static_cast<uint32_t>(MIREX_LOOKUP_TABLE::Count)>
    mirex_reg_lookup_routine_tables;

// Fills the lookup tables and the routine tables.
void mirex_init_register_tables();
