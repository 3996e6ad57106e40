#pragma once

#include "mirex/encoder_request.h"

// Register binders: each records its register in OUTREG, accepts only its own set and then writes the register's
// encoding into one place (ModRM.reg with REX.R, ModRM.rm with REX.B, VEX.vvvv inverted, or ESRC for the
// register-selector byte). A refused register writes nothing but OUTREG.

[[nodiscard]] bool mirex_bind_gpr64_to_reg(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_gpr32_to_reg(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_gpr16_to_reg(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_gpr8_to_reg(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_xmm_to_reg(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_mmx_to_reg(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_ymm_to_reg(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_dr_to_reg(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_cr_to_reg(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_segment_to_reg(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);

[[nodiscard]] bool mirex_bind_gpr64_to_rm(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_gpr32_to_rm(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_gpr16_to_rm(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_gpr8_to_rm(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_mmx_to_rm(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_x87_to_rm(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_xmm_to_rm(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_ymm_to_rm(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);

[[nodiscard]] bool mirex_bind_xmm_to_vvvv(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_ymm_to_vvvv(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);

[[nodiscard]] bool mirex_bind_xmm_to_is4(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_xmm_to_is4_wide(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
// YMM0 to YMM7 into ESRC, the register that bits 7:4 of a trailing imm8 carry.
[[nodiscard]] bool mirex_bind_ymm_to_esrc(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_ymm_to_is4_wide(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_xmm_to_is4_by_mode(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_ymm_to_is4_by_mode(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);

// Binders that follow the operand size: v is 16/32/64 by EOSZ, y is 32/32/64, z is 16/32/32.
[[nodiscard]] bool mirex_bind_gprv_to_reg(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_gprv_to_rm(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_gpry_to_reg(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_gpry_to_rm(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_gprz_to_reg(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_gprz_to_rm(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);

// Register tests, which write only OUTREG.
[[nodiscard]] bool mirex_bind_accumulator(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_bind_accumulator_max32(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);

// True when reg is address register n (0 to 15) at the request's effective address size.
[[nodiscard]] bool mirex_is_addr_register(const mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg, uint32_t n);
[[nodiscard]] bool mirex_is_addr_ax(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_is_addr_cx(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_is_addr_dx(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_is_addr_bx(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_is_addr_sp(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_is_addr_bp(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_is_addr_si(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_is_addr_di(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_is_addr_r8(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_is_addr_r9(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_is_addr_r10(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_is_addr_r11(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_is_addr_r12(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_is_addr_r13(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_is_addr_r14(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
[[nodiscard]] bool mirex_is_addr_r15(mirex_encoder_request_t& request, MIREX_REG_ENUM_T reg);
