#pragma once

#include "mirex/encoder_request.h"

// The encoding steps of the parts of an instruction that do not depend on its opcode. Bind steps return false to
// reject the form; a false with ERROR set stops the whole encode. Emit steps return true unless ERROR is set.

// ModRM.mod and rm, SIB, REX.X and REX.B, the displacement width, the default segment and the override of the
// first memory operand.
[[nodiscard]] bool mirex_bind_memory_operand(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_emit_sib_and_displacement(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_emit_sib_byte(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_emit_displacement(mirex_encoder_request_t& request);

// SEG_OVD from SEG0 or SEG1, for memory operands outside ModRM (string instructions, XLAT, moffs forms).
[[nodiscard]] bool mirex_bind_segment_prefix_first(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_bind_segment_prefix_second(mirex_encoder_request_t& request);

// An address computation takes no segment.
[[nodiscard]] bool mirex_bind_agen_no_segment(mirex_encoder_request_t& request);

// The trailing register-selector byte of four-operand VEX forms: ESRC in bits 7-4, an immediate in bits 3-0.
[[nodiscard]] bool mirex_bind_is4_byte(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_emit_is4_byte(mirex_encoder_request_t& request);

// A step with nothing to check.
[[nodiscard]] bool mirex_bind_always_true(mirex_encoder_request_t& request);
