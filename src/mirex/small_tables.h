#pragma once

#include "mirex/encoder_request.h"

#include <array>
#include <cstdint>

// Descriptive tables of the library that the encoder itself does not read: what kind of value each request field
// holds and how wide it is, the names of memory widths, and the feature masks of the processor models.
enum class MIREX_OPERAND_CTYPE_ENUM_T : uint32_t {
    INVALID,
    MIREX_BITS_T,
    MIREX_CHIP_ENUM_T,
    MIREX_ERROR_ENUM_T,
    MIREX_ICLASS_ENUM_T,
    MIREX_INT16_T,
    MIREX_OPERAND_ELEMENT_TYPE_ENUM_T,
    MIREX_REG_ENUM_T,
    MIREX_UINT16_T,
    MIREX_UINT8_T,
    LAST,
};

constexpr uint32_t kMirexOperandCatalogueSize = kMirexOperandFieldCount + 1;
extern std::array<uint32_t, kMirexOperandCatalogueSize> mirex_operand_field_ctype;
extern std::array<uint32_t, kMirexOperandCatalogueSize> mirex_operand_field_bits;

// Indexed by a width in bytes, 0 to 32; only the widths of whole registers have names.
constexpr uint32_t kMirexWidthNames = 33;
extern std::array<const char*, kMirexWidthNames> mirex_width_name_table;
extern std::array<const char*, kMirexWidthNames> mirex_width_suffix_table;

// Feature masks by processor model, 0 to 34; model 0 has none.
constexpr uint32_t kMirexChipCount = 35;
extern std::array<uint64_t, kMirexChipCount> mirex_chip_features_table;

extern uint64_t mirex_reset_words[2];

void mirex_init_width_name_tables();
void mirex_init_operand_field_types();
void mirex_init_chip_features_table();
void mirex_init_reset_globals();
