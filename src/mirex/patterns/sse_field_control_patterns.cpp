#include "mirex/patterns/sse_legacy_form.h"

// The bit-field extract and insert classes, whose field length and index come as two immediates or in the low
// quadword of a second register, and the load and store of the SIMD control and status register, which name only
// their 32-bit memory operand and choose the operation by the ModRM.reg digit.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using K = ESseRegisterKind;
using O = ELegacyOperands;
using P = ESseMandatoryPrefix;

constexpr uint8_t kFieldByImmediates = 0x78;
constexpr uint8_t kFieldByRegister = 0x79;
constexpr uint8_t kControlGroup = 0xAE;
constexpr uint8_t kLoadControlDigit = 2;
constexpr uint8_t kStoreControlDigit = 3;

constexpr SLegacyPattern FieldPattern(O operands, P prefix, uint8_t opcode, ELegacyImmediate immediate)
{
    SLegacyPattern pattern = {operands, K::Xmm, K::Xmm, prefix, opcode};
    pattern.immediate = immediate;
    return pattern;
}

constexpr SLegacyPattern ControlPattern(uint8_t digit)
{
    SLegacyPattern pattern = {O::MemoryInRm, K::Xmm, K::Xmm, P::None, kControlGroup, MIREX_WIDTH_CODE::Dword};
    pattern.digit = digit;
    return pattern;
}

// "xmm, xmm" then "xmm, imm8, imm8", the register in ModRM.rm under digit 0.
constexpr SLegacyPattern kExtract[] = {
    FieldPattern(O::RegisterPair, P::OperandSize, kFieldByRegister, ELegacyImmediate::None),
    FieldPattern(O::RegisterInRm, P::OperandSize, kFieldByImmediates, ELegacyImmediate::TwoImm8),
};

// "xmm, xmm" then "xmm, xmm, imm8, imm8".
constexpr SLegacyPattern kInsert[] = {
    FieldPattern(O::RegisterPair, P::RepeatNot, kFieldByRegister, ELegacyImmediate::None),
    FieldPattern(O::RegisterPair, P::RepeatNot, kFieldByImmediates, ELegacyImmediate::TwoImm8),
};

constexpr SLegacyPattern kLoadControl[] = {ControlPattern(kLoadControlDigit)};
constexpr SLegacyPattern kStoreControl[] = {ControlPattern(kStoreControlDigit)};

constexpr SLegacyPatternClass kClasses[] = {
    {I::EXTRQ, kExtract},
    {I::INSERTQ, kInsert},
    {I::LDMXCSR, kLoadControl},
    {I::STMXCSR, kStoreControl},
};

} // namespace

MIREX_PATTERN_FILE(sse_field_control)
{
    mirex_register_legacy_pattern_classes<kClasses>();
}
