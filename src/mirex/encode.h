#pragma once

#include "mirex/encoder_request.h"

#include <cstdint>

// Encodes one filled request into output. On success the instruction's length in bytes is stored in length_out;
// on failure nothing is stored and bytes before the failing write may remain in the buffer.
[[nodiscard]] MIREX_ERROR_ENUM_T mirex_encode(mirex_encoder_request_t& request, uint8_t* output, uint32_t output_length,
                                              uint32_t* length_out);

// The two phases; they expect the output buffer and the encode state to be set.
[[nodiscard]] bool mirex_encode_request(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_encode_bind_phase(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_encode_emit_phase(mirex_encoder_request_t& request);

// A RIP-relative address always takes a 32-bit displacement.
void mirex_fix_rip_displacement(mirex_encoder_request_t& request);

// Operand-size steps of the forms. widest: 32 bits in 16-bit mode, 64 bits by default in 64-bit mode.
// df64_in_64bit_mode: 64 bits is the default in 64-bit mode. force_df64: 64 bits in every mode.
[[nodiscard]] bool mirex_bind_widest_operand_size(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_bind_df64_in_64bit_mode(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_bind_force_df64(mirex_encoder_request_t& request);
