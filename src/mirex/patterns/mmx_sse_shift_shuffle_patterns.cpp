#include "mirex/patterns/sse_legacy_form.h"

// The integer classes of the 0x0F map with a shift count or an 8-bit immediate: the element shifts (count in a
// register, in memory or as an immediate under a group opcode and digit), the whole-register byte shifts, the
// shuffles, the word insert and extract, and the carry-less multiply of the 0x0F 0x3A map. MMX forms carry no
// prefix; XMM forms carry 0x66, or 0xF3 and 0xF2 for the high and low word shuffles.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using K = ESseRegisterKind;
using M = ELegacyMap;
using O = ELegacyOperands;
using P = ESseMandatoryPrefix;
using W = MIREX_WIDTH_CODE;

constexpr auto kImm8 = ELegacyImmediate::Imm8;
constexpr auto kNoImm = ELegacyImmediate::None;

constexpr SLegacyPattern Pattern(O operands, K first, K second, P prefix, uint8_t opcode, W width,
                                 ELegacyImmediate immediate, uint8_t digit = 0, M map = M::Escape0F)
{
    SLegacyPattern pattern = {operands, first, second, prefix, opcode, width};
    pattern.immediate = immediate;
    pattern.digit = digit;
    pattern.map = map;
    return pattern;
}

// The immediate-count groups and their digits.
constexpr uint8_t kWordGroup = 0x71;
constexpr uint8_t kDwordGroup = 0x72;
constexpr uint8_t kQwordGroup = 0x73;
constexpr uint8_t kShiftRightLogical = 2;
constexpr uint8_t kShiftRightBytes = 3;
constexpr uint8_t kShiftRightArithmetic = 4;
constexpr uint8_t kShiftLeft = 6;
constexpr uint8_t kShiftLeftBytes = 7;

// MMX by register, by immediate and by memory, then the same for XMM.
template <uint8_t kCountOpcode, uint8_t kGroup, uint8_t kDigit>
constexpr SLegacyPattern kPackedShift[] = {
    Pattern(O::RegisterPair, K::Mmx, K::Mmx, P::None, kCountOpcode, W::Any, kNoImm),
    Pattern(O::RegisterInRm, K::Mmx, K::Mmx, P::None, kGroup, W::Any, kImm8, kDigit),
    Pattern(O::Load, K::Mmx, K::Mmx, P::None, kCountOpcode, W::Qword, kNoImm),
    Pattern(O::RegisterPair, K::Xmm, K::Xmm, P::OperandSize, kCountOpcode, W::Any, kNoImm),
    Pattern(O::RegisterInRm, K::Xmm, K::Xmm, P::OperandSize, kGroup, W::Any, kImm8, kDigit),
    Pattern(O::Load, K::Xmm, K::Xmm, P::OperandSize, kCountOpcode, W::Oword, kNoImm),
};

template <uint8_t kDigit>
constexpr SLegacyPattern kByteShift[] = {
    Pattern(O::RegisterInRm, K::Xmm, K::Xmm, P::OperandSize, kQwordGroup, W::Any, kImm8, kDigit),
};

constexpr uint8_t kInsertWord = 0xC4;
constexpr uint8_t kExtractWord = 0xC5;
constexpr uint8_t kExtractWordToMemory = 0x15;
constexpr K kGpr = K::GprOfOperandSize;

constexpr SLegacyPattern kInsertWordPatterns[] = {
    Pattern(O::RegisterPair, K::Mmx, kGpr, P::None, kInsertWord, W::Any, kImm8),
    Pattern(O::Load, K::Mmx, K::Mmx, P::None, kInsertWord, W::Word, kImm8),
    Pattern(O::RegisterPair, K::Xmm, kGpr, P::OperandSize, kInsertWord, W::Any, kImm8),
    Pattern(O::Load, K::Xmm, K::Xmm, P::OperandSize, kInsertWord, W::Word, kImm8),
};

constexpr SLegacyPattern kExtractWordPatterns[] = {
    Pattern(O::RegisterPair, kGpr, K::Mmx, P::None, kExtractWord, W::Any, kImm8),
    Pattern(O::RegisterPair, kGpr, K::Xmm, P::OperandSize, kExtractWord, W::Any, kImm8),
    Pattern(O::Store, K::Xmm, K::Xmm, P::OperandSize, kExtractWordToMemory, W::Word, kImm8, 0, M::Escape0F3A),
};

constexpr SLegacyPatternClass kClasses[] = {
    {I::PSRLW, kPackedShift<0xD1, kWordGroup, kShiftRightLogical>},
    {I::PSRLD, kPackedShift<0xD2, kDwordGroup, kShiftRightLogical>},
    {I::PSRLQ, kPackedShift<0xD3, kQwordGroup, kShiftRightLogical>},
    {I::PSRAW, kPackedShift<0xE1, kWordGroup, kShiftRightArithmetic>},
    {I::PSRAD, kPackedShift<0xE2, kDwordGroup, kShiftRightArithmetic>},
    {I::PSLLW, kPackedShift<0xF1, kWordGroup, kShiftLeft>},
    {I::PSLLD, kPackedShift<0xF2, kDwordGroup, kShiftLeft>},
    {I::PSLLQ, kPackedShift<0xF3, kQwordGroup, kShiftLeft>},
    {I::PSLLDQ, kByteShift<kShiftLeftBytes>},
    {I::PSRLDQ, kByteShift<kShiftRightBytes>},
    {I::PINSRW, kInsertWordPatterns},
    {I::PEXTRW, kExtractWordPatterns},
};

constexpr uint8_t kShuffle = 0x70;

constexpr SSseLegacyForm MmxShuffle()
{
    SSseLegacyForm form = SseSourceImm8(I::PSHUFW, P::None, kShuffle, W::Qword, M::Escape0F);
    form.regKind = K::Mmx;
    form.rmKind = K::Mmx;
    return form;
}

constexpr SSseLegacyForm kForms[] = {
    MmxShuffle(),
    SseSourceImm8(I::PSHUFD, P::OperandSize, kShuffle, W::Oword, M::Escape0F),
    SseSourceImm8(I::PSHUFHW, P::Repeat, kShuffle, W::Oword, M::Escape0F),
    SseSourceImm8(I::PSHUFLW, P::RepeatNot, kShuffle, W::Oword, M::Escape0F),
    SseSourceImm8(I::PCLMULQDQ, P::OperandSize, 0x44, W::Oword),
};

} // namespace

MIREX_PATTERN_FILE(mmx_sse_shift_shuffle)
{
    mirex_register_sse_legacy_forms<kForms>();
    mirex_register_legacy_pattern_classes<kClasses>();
}
