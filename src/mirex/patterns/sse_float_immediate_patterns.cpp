#include "mirex/patterns/sse_legacy_form.h"

// The legacy floating-point classes with an 8-bit immediate after "xmm, xmm/mem" (compare predicates, shuffles,
// rounding, blends, dot products and the element insert), the element extract into a 32-bit general register or
// memory, and the variable blends, whose selector XMM0 is implicit and not an operand of the request. The
// immediate is the caller's; it is written last, after any SIB byte and displacement.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using K = ESseRegisterKind;
using M = ELegacyMap;
using P = ESseMandatoryPrefix;
using W = MIREX_WIDTH_CODE;

constexpr SSseLegacyForm kForms[] = {
    SseSourceImm8(I::CMPPS, P::None, 0xC2, W::Oword, M::Escape0F),
    SseSourceImm8(I::CMPPD, P::OperandSize, 0xC2, W::Oword, M::Escape0F),
    SseSourceImm8(I::CMPSS, P::Repeat, 0xC2, W::Dword, M::Escape0F),
    SseSourceImm8(I::CMPSD_XMM, P::RepeatNot, 0xC2, W::Qword, M::Escape0F),
    SseSourceImm8(I::SHUFPS, P::None, 0xC6, W::Oword, M::Escape0F),
    SseSourceImm8(I::SHUFPD, P::OperandSize, 0xC6, W::Oword, M::Escape0F),
    SseSourceImm8(I::ROUNDPS, P::OperandSize, 0x08, W::Oword),
    SseSourceImm8(I::ROUNDPD, P::OperandSize, 0x09, W::Oword),
    SseSourceImm8(I::ROUNDSS, P::OperandSize, 0x0A, W::Dword),
    SseSourceImm8(I::ROUNDSD, P::OperandSize, 0x0B, W::Qword),
    SseSourceImm8(I::BLENDPS, P::OperandSize, 0x0C, W::Oword),
    SseSourceImm8(I::BLENDPD, P::OperandSize, 0x0D, W::Oword),
    SseSourceImm8(I::INSERTPS, P::OperandSize, 0x21, W::Dword),
    SseSourceImm8(I::DPPS, P::OperandSize, 0x40, W::Oword),
    SseSourceImm8(I::DPPD, P::OperandSize, 0x41, W::Oword),
    SseSource(I::BLENDVPS, P::OperandSize, 0x14, W::Oword, M::Escape0F38),
    SseSource(I::BLENDVPD, P::OperandSize, 0x15, W::Oword, M::Escape0F38),
};

constexpr uint8_t kExtractSingle = 0x17;

constexpr SLegacyPattern ExtractPattern(ELegacyOperands operands, K first, K second)
{
    SLegacyPattern pattern = {operands, first, second, P::OperandSize, kExtractSingle, W::Dword};
    pattern.map = M::Escape0F3A;
    pattern.immediate = ELegacyImmediate::Imm8;
    return pattern;
}

// "r32, xmm, imm8" with the general register in ModRM.rm, then "m32, xmm, imm8".
constexpr SLegacyPattern kExtract[] = {
    ExtractPattern(ELegacyOperands::RegisterPairSwapped, K::Gpr32, K::Xmm),
    ExtractPattern(ELegacyOperands::Store, K::Xmm, K::Xmm),
};

constexpr SLegacyPatternClass kClasses[] = {
    {I::EXTRACTPS, kExtract},
};

} // namespace

MIREX_PATTERN_FILE(sse_float_immediate)
{
    mirex_register_sse_legacy_forms<kForms>();
    mirex_register_legacy_pattern_classes<kClasses>();
}
