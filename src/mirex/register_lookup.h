#pragma once

#include "mirex/encoder_request.h"

#include <array>

// Register lookups: from the encoding fields of a request back to the register they name. Each routine stores the
// register in OUTREG and sets ERROR to BAD_REGISTER when the fields name none; the segment routines also record
// whether the operand uses its default segment.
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

void mirex_init_register_tables();
