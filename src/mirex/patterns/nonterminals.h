#pragma once

#include "mirex/encode.h"
#include "mirex/encoder_request.h"
#include "mirex/memory_operand.h"
#include "mirex/operand_width.h"
#include "mirex/pattern_table.h"
#include "mirex/register_binders.h"

// The nonterminals that the instruction patterns share. Each binder tests the width the caller gave and records
// its choice in its own slot of the encode state; its emitter writes only when that slot is set, and returns true
// unless ERROR is set. Values of more than 16 bits are written as 16-bit pieces, low piece first.

[[nodiscard]] bool mirex_bind_imm8(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_emit_imm8(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_bind_simm8(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_emit_simm8(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_bind_imm16(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_emit_imm16(mirex_encoder_request_t& request);
// An immediate of the operand size, at most 32 bits (sign-extended by the processor at 64 bits).
[[nodiscard]] bool mirex_bind_imm16_or_32(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_emit_imm16_or_32(mirex_encoder_request_t& request);
// An immediate of the full operand size: 16, 32 or 64 bits.
[[nodiscard]] bool mirex_bind_imm_of_operand_size(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_emit_imm_of_operand_size(mirex_encoder_request_t& request);
// The second immediate byte (UIMM1); the pattern tests IMM1 before it.
[[nodiscard]] bool mirex_bind_second_imm8(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_emit_second_imm8(mirex_encoder_request_t& request);
// An 8-bit immediate equal to 1 (the short shift forms); no emitter, the form writes no immediate.
[[nodiscard]] bool mirex_bind_imm8_is_one(mirex_encoder_request_t& request);

[[nodiscard]] bool mirex_bind_branch_disp8(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_emit_branch_disp8(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_bind_branch_disp32(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_emit_branch_disp32(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_bind_branch_disp16_or_32(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_emit_branch_disp16_or_32(mirex_encoder_request_t& request);

// The displacement of the direct-address (moffs) forms of MOV, as wide as the effective address size.
[[nodiscard]] bool mirex_bind_moffs_displacement(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_emit_moffs_displacement(mirex_encoder_request_t& request);

// ASZ from EASZ and MODE; refuses sizes that the mode cannot address.
[[nodiscard]] bool mirex_bind_address_size_prefix(mirex_encoder_request_t& request);
