#pragma once

#include "mirex/encoder_request.h"

#include <array>
#include <cstdint>

// A plain description of one instruction, between the x86 emitter and the encoder: machine state, class, widths,
// prefix requests and up to five operands, each tagged with its kind.
enum class MIREX_ENCODER_OPERAND_KIND : uint32_t {
    INVALID = 0,
    BRDISP = 1, // signed 32-bit branch displacement; width in bits
    REG = 2,
    IMM0 = 3,  // unsigned 64-bit immediate; width in bits
    SIMM0 = 4, // signed 32-bit immediate; width in bits
    IMM1 = 5,  // one byte
    MEM = 6,   // width: the memory operand's size in bits
    PTR = 7,   // signed 32-bit far-pointer offset; width in bits
    SEG0 = 8,
    SEG1 = 9,
    OTHER = 10, // a named field and its value
};

struct mirex_encoder_memory_t {
    MIREX_REG_ENUM_T segment = MIREX_REG_ENUM_T::INVALID;
    MIREX_REG_ENUM_T base = MIREX_REG_ENUM_T::INVALID;
    MIREX_REG_ENUM_T index = MIREX_REG_ENUM_T::INVALID;
    uint32_t scale = 0;
    int64_t displacement = 0;
    uint32_t displacement_width = 0; // bits; 0: none
};

struct mirex_encoder_operand_t {
    MIREX_ENCODER_OPERAND_KIND kind = MIREX_ENCODER_OPERAND_KIND::INVALID;
    MIREX_REG_ENUM_T reg = MIREX_REG_ENUM_T::INVALID;          // REG, SEG0, SEG1
    int32_t signed_value = 0;                                  // BRDISP, SIMM0, PTR
    uint64_t unsigned_value = 0;                               // IMM0
    uint8_t byte = 0;                                          // IMM1
    mirex_encoder_memory_t memory;                             // MEM
    MIREX_OPERAND_ENUM_T name = MIREX_OPERAND_ENUM_T::INVALID; // OTHER
    uint32_t other_value = 0;                                  // OTHER
    uint32_t width = 0;
};

// Prefix requests of a description.
constexpr uint32_t MIREX_PREFIX_REP = 1;
constexpr uint32_t MIREX_PREFIX_REPNE = 2;
constexpr uint32_t MIREX_PREFIX_LOCK = 4;

constexpr uint32_t kMirexDescriptionOperands = 5;

struct mirex_encoder_instruction_t {
    mirex_machine_state_t machine;
    MIREX_ICLASS_ENUM_T iclass = MIREX_ICLASS_ENUM_T::INVALID;
    uint32_t operand_width = 0; // bits; 0: not given
    uint32_t address_width = 0; // bits; 0: not given
    uint32_t prefixes = 0;
    uint32_t operand_count = 0;
    std::array<mirex_encoder_operand_t, kMirexDescriptionOperands> operands{};
};

// Fills the request from the description; false when an operand has no known kind (the operands before it stay
// converted). Registers, widths and scales are not checked here: mirex_encode finds what cannot be encoded.
[[nodiscard]] bool mirex_convert_to_encoder_request(mirex_encoder_request_t& request,
                                                    const mirex_encoder_instruction_t& description);

// The general register of the width with the hardware number 0 to 15; INVALID above 15.
[[nodiscard]] MIREX_REG_ENUM_T mirex_gpr64_from_number(uint32_t number);
[[nodiscard]] MIREX_REG_ENUM_T mirex_gpr32_from_number(uint32_t number);
[[nodiscard]] MIREX_REG_ENUM_T mirex_gpr16_from_number(uint32_t number);
[[nodiscard]] MIREX_REG_ENUM_T mirex_gpr8_from_number(uint32_t number);

// The index scale of a memory form code: 1, 2, 4, 8 for the codes 0-3 and 4-7, 0 for any other.
[[nodiscard]] uint32_t mirex_scale_from_form(uint32_t form);
