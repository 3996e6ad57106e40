#include "mirex/small_tables.h"

#include <initializer_list>
#include <iterator>

std::array<uint32_t, kMirexOperandCatalogueSize> mirex_operand_field_ctype{};
std::array<uint32_t, kMirexOperandCatalogueSize> mirex_operand_field_bits{};
std::array<const char*, kMirexWidthNames> mirex_width_name_table{};
std::array<const char*, kMirexWidthNames> mirex_width_suffix_table{};
std::array<uint64_t, kMirexChipCount> mirex_chip_features_table{};
uint64_t mirex_reset_words[2];

namespace {

using Op = MIREX_OPERAND_ENUM_T;

struct SFieldKind {
    MIREX_OPERAND_CTYPE_ENUM_T kind;
    uint32_t bits;
    std::initializer_list<Op> fields;
};

const SFieldKind kFieldKinds[] = {
    {MIREX_OPERAND_CTYPE_ENUM_T::MIREX_BITS_T,
     1,
     {Op::AGEN,
      Op::ASZ,
      Op::DF32,
      Op::DF64,
      Op::ENCODER_PREFERRED,
      Op::IMM0SIGNED,
      Op::IMM0,
      Op::IMM1,
      Op::LOCK,
      Op::LOCKABLE,
      Op::MEM0,
      Op::MEM1,
      Op::MODE_FIRST_PREFIX,
      Op::MODEP5,
      Op::MODEP55C,
      Op::MODRM,
      Op::NEED_MEMDISP,
      Op::NEEDREX,
      Op::NOREX,
      Op::OSZ,
      Op::P4,
      Op::PREFIX66,
      Op::PTR,
      Op::REALMODE,
      Op::RELBR,
      Op::REX,
      Op::REXB,
      Op::REXR,
      Op::REXW,
      Op::REXX,
      Op::SIB,
      Op::USING_DEFAULT_SEGMENT0,
      Op::USING_DEFAULT_SEGMENT1,
      Op::VEX_C4,
      Op::VEXDEST3,
      Op::VEXVALID,
      Op::XSRC}},
    {MIREX_OPERAND_CTYPE_ENUM_T::MIREX_BITS_T,
     2,
     {Op::DEFAULT_SEG, Op::EASZ, Op::EOSZ, Op::HINT, Op::MAP, Op::MOD, Op::MODE, Op::REFINING, Op::REP, Op::REP_ABLE,
      Op::SIBSCALE, Op::SMODE, Op::VEX_PREFIX, Op::VL}},
    {MIREX_OPERAND_CTYPE_ENUM_T::MIREX_BITS_T,
     3,
     {Op::REG, Op::RM, Op::SEG_OVD, Op::SIBBASE, Op::SIBINDEX, Op::VEXDEST210}},
    {MIREX_OPERAND_CTYPE_ENUM_T::MIREX_BITS_T, 4, {Op::ELEMENT_SIZE, Op::ESRC, Op::NELEM, Op::SCALE}},
    {MIREX_OPERAND_CTYPE_ENUM_T::MIREX_CHIP_ENUM_T, 16, {Op::CHIP}},
    {MIREX_OPERAND_CTYPE_ENUM_T::MIREX_ERROR_ENUM_T, 8, {Op::ERROR}},
    {MIREX_OPERAND_CTYPE_ENUM_T::MIREX_ICLASS_ENUM_T, 16, {Op::ICLASS}},
    {MIREX_OPERAND_CTYPE_ENUM_T::MIREX_INT16_T,
     16,
     {Op::BRDISP0, Op::BRDISP1, Op::DISP0, Op::DISP1, Op::DISP2, Op::DISP3}},
    {MIREX_OPERAND_CTYPE_ENUM_T::MIREX_OPERAND_ELEMENT_TYPE_ENUM_T, 4, {Op::TYPE}},
    {MIREX_OPERAND_CTYPE_ENUM_T::MIREX_REG_ENUM_T,
     16,
     {Op::BASE0, Op::BASE1, Op::INDEX, Op::OUTREG, Op::REG0, Op::REG1, Op::REG2,  Op::REG3,
      Op::REG4,  Op::REG5,  Op::REG6,  Op::REG7,   Op::REG8, Op::REG9, Op::REG10, Op::REG11,
      Op::REG12, Op::REG13, Op::REG14, Op::REG15,  Op::SEG0, Op::SEG1}},
    {MIREX_OPERAND_CTYPE_ENUM_T::MIREX_UINT16_T, 16, {Op::MEM_WIDTH, Op::UIMM00, Op::UIMM01, Op::UIMM02, Op::UIMM03}},
    {MIREX_OPERAND_CTYPE_ENUM_T::MIREX_UINT8_T, 8, {Op::BRDISP_WIDTH, Op::DISP_WIDTH, Op::IMM_WIDTH, Op::UIMM1}},
};

struct SWidthName {
    uint32_t bytes;
    const char* name;
    const char* suffix;
};

constexpr SWidthName kWidthNames[] = {
    {1, "byte ", "b "},  {2, "word ", "w "},     {4, "dword ", "l "},
    {8, "qword ", "q "}, {16, "xmmword ", "x "}, {32, "ymmword ", "y "},
};

struct SBitRange {
    uint32_t first;
    uint32_t last;
};

// Feature bits of chips 1 to 34, as inclusive ranges.
const std::initializer_list<SBitRange> kChipFeatures[] = {
    {{13, 14}},                                                            // chip 1
    {{13, 14}, {39, 39}},                                                  // chip 2
    {{6, 6}, {13, 14}},                                                    // chip 3
    {{6, 6}, {13, 14}, {39, 39}},                                          // chip 4
    {{6, 6}, {8, 8}, {13, 14}, {39, 39}},                                  // chip 5
    {{6, 8}, {13, 14}, {39, 39}},                                          // chip 6
    {{6, 8}, {13, 14}, {39, 39}},                                          // chip 7
    {{6, 6}, {8, 8}, {10, 10}, {13, 14}, {39, 39}},                        // chip 8
    {{6, 10}, {13, 14}, {39, 39}},                                         // chip 9
    {{6, 10}, {13, 14}, {39, 39}},                                         // chip 10
    {{6, 6}, {8, 8}, {10, 10}, {12, 14}, {39, 39}},                        // chip 11
    {{6, 14}, {39, 39}},                                                   // chip 12
    {{6, 6}, {8, 8}, {10, 10}, {12, 14}, {23, 23}, {39, 39}},              // chip 13
    {{6, 14}, {19, 19}, {23, 23}, {39, 39}},                               // chip 14
    {{6, 6}, {8, 8}, {10, 10}, {12, 14}, {23, 23}, {26, 26}, {39, 39}},    // chip 15
    {{6, 14}, {16, 16}, {19, 19}, {22, 23}, {26, 26}, {39, 39}},           // chip 16
    {{6, 6}, {8, 8}, {10, 10}, {12, 14}, {23, 23}, {26, 26}, {39, 39}},    // chip 17
    {{6, 14}, {19, 19}, {23, 23}, {25, 26}, {39, 39}},                     // chip 18
    {{6, 14}, {16, 16}, {19, 20}, {22, 23}, {25, 26}, {39, 39}},           // chip 19
    {{6, 14}, {16, 16}, {19, 20}, {22, 23}, {25, 26}, {29, 29}, {39, 39}}, // chip 20
    {{6, 14}, {16, 16}, {19, 23}, {25, 26}, {29, 30}, {39, 39}},           // chip 21
    {{6, 16}, {19, 23}, {25, 26}, {29, 31}, {39, 39}},                     // chip 22
    {{6, 16}, {19, 23}, {25, 26}, {29, 31}, {39, 39}},                     // chip 23
    {{6, 16}, {19, 23}, {25, 26}, {29, 31}, {38, 39}},                     // chip 24
    {{6, 16}, {19, 23}, {25, 26}, {28, 31}, {36, 36}, {38, 39}},           // chip 25
    {{6, 17}, {19, 23}, {25, 26}, {29, 31}, {36, 36}, {38, 39}},           // chip 26
    {{6, 16}, {19, 23}, {25, 26}, {28, 32}, {36, 36}, {38, 39}},           // chip 27
    {{6, 16}, {19, 23}, {25, 26}, {28, 32}, {36, 36}, {38, 40}},           // chip 28
    {{6, 16}, {19, 33}, {36, 36}, {38, 39}},                               // chip 29
    {{2, 2}, {6, 16}, {18, 33}, {36, 36}, {38, 39}},                       // chip 30
    {{1, 1}, {3, 3}, {34, 35}, {37, 37}},                                  // chip 31
    {{2, 2}, {4, 4}, {6, 16}, {18, 33}, {36, 36}, {38, 40}},               // chip 32
    {{2, 2}, {4, 16}, {18, 33}, {36, 36}, {38, 40}},                       // chip 33
    {{1, 40}},                                                             // chip 34
};
static_assert(std::size(kChipFeatures) == kMirexChipCount - 1);

} // namespace

void mirex_init_width_name_tables()
{
    mirex_width_name_table.fill(nullptr);
    mirex_width_suffix_table.fill(nullptr);
    for (const auto& entry : kWidthNames) {
        mirex_width_name_table[entry.bytes] = entry.name;
        mirex_width_suffix_table[entry.bytes] = entry.suffix;
    }
}

void mirex_init_operand_field_types()
{
    for (const auto& kind : kFieldKinds) {
        for (const Op field : kind.fields) {
            mirex_operand_field_ctype[static_cast<uint32_t>(field)] = static_cast<uint32_t>(kind.kind);
            mirex_operand_field_bits[static_cast<uint32_t>(field)] = kind.bits;
        }
    }
}

void mirex_init_chip_features_table()
{
    for (uint32_t chip = 1; chip < kMirexChipCount; ++chip) {
        uint64_t mask = 0;
        for (const auto& range : kChipFeatures[chip - 1]) {
            for (uint32_t bit = range.first; bit <= range.last; ++bit) {
                mask |= uint64_t{1} << bit;
            }
        }
        mirex_chip_features_table[chip] = mask;
    }
}

void mirex_init_reset_globals()
{
    mirex_reset_words[0] = 0;
    mirex_reset_words[1] = 0;
}
