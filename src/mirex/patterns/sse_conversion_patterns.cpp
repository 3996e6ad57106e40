#include "mirex/patterns/sse_legacy_form.h"

// The legacy-encoded SSE and SSE2 conversions between XMM, MMX and general registers. The destination is always in
// ModRM.reg. A general register chooses 32 or 64 bits by itself, never by the operand size: REX.W follows it.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using P = ESseMandatoryPrefix;
using K = ESseRegisterKind;
using O = ELegacyOperands;
using M = ELegacyMode;
using X = ELegacyRexW;

constexpr MIREX_WIDTH_CODE kAny = MIREX_WIDTH_CODE::Any;
constexpr MIREX_WIDTH_CODE k32 = MIREX_WIDTH_CODE::Dword;
constexpr MIREX_WIDTH_CODE k64 = MIREX_WIDTH_CODE::Qword;
constexpr MIREX_WIDTH_CODE k128 = MIREX_WIDTH_CODE::Oword;

constexpr SSseLegacyForm Convert(I iclass, K destination, K source, P prefix, uint8_t opcode, MIREX_WIDTH_CODE width)
{
    SSseLegacyForm form = SseSource(iclass, prefix, opcode, width);
    form.regKind = destination;
    form.rmKind = source;
    return form;
}

constexpr SSseLegacyForm kForms[] = {
    Convert(I::CVTPS2PD, K::Xmm, K::Xmm, P::None, 0x5A, k64),
    Convert(I::CVTPD2PS, K::Xmm, K::Xmm, P::OperandSize, 0x5A, k128),
    Convert(I::CVTSS2SD, K::Xmm, K::Xmm, P::Repeat, 0x5A, k32),
    Convert(I::CVTSD2SS, K::Xmm, K::Xmm, P::RepeatNot, 0x5A, k64),
    Convert(I::CVTDQ2PS, K::Xmm, K::Xmm, P::None, 0x5B, k128),
    Convert(I::CVTPS2DQ, K::Xmm, K::Xmm, P::OperandSize, 0x5B, k128),
    Convert(I::CVTTPS2DQ, K::Xmm, K::Xmm, P::Repeat, 0x5B, k128),
    Convert(I::CVTDQ2PD, K::Xmm, K::Xmm, P::Repeat, 0xE6, k64),
    Convert(I::CVTPD2DQ, K::Xmm, K::Xmm, P::RepeatNot, 0xE6, k128),
    Convert(I::CVTTPD2DQ, K::Xmm, K::Xmm, P::OperandSize, 0xE6, k128),
    Convert(I::CVTPI2PS, K::Xmm, K::Mmx, P::None, 0x2A, k64),
    Convert(I::CVTPI2PD, K::Xmm, K::Mmx, P::OperandSize, 0x2A, k64),
    Convert(I::CVTPS2PI, K::Mmx, K::Xmm, P::None, 0x2D, k64),
    Convert(I::CVTTPS2PI, K::Mmx, K::Xmm, P::None, 0x2C, k64),
    Convert(I::CVTPD2PI, K::Mmx, K::Xmm, P::OperandSize, 0x2D, k128),
    Convert(I::CVTTPD2PI, K::Mmx, K::Xmm, P::OperandSize, 0x2C, k128),
};

constexpr uint8_t kFromInteger = 0x2A;
constexpr uint8_t kToIntegerTruncating = 0x2C;
constexpr uint8_t kToInteger = 0x2D;

// An integer source of 32 or 64 bits, in a register or memory, into the low element of an XMM register.
template <P kPrefix>
constexpr SLegacyPattern kFromGeneral[] = {
    {O::RegisterPair, K::Xmm, K::Gpr32, kPrefix, kFromInteger, kAny, M::Any, X::Zero},
    {O::RegisterPair, K::Xmm, K::Gpr64, kPrefix, kFromInteger, kAny, M::Any, X::One},
    {O::Load, K::Xmm, K::Xmm, kPrefix, kFromInteger, k32, M::Any, X::Zero},
    {O::Load, K::Xmm, K::Xmm, kPrefix, kFromInteger, k64, M::Any, X::One},
};

// The low element of an XMM register or a scalar in memory into a 32- or 64-bit general register.
template <P kPrefix, uint8_t kOpcode, MIREX_WIDTH_CODE kWidth>
constexpr SLegacyPattern kToGeneral[] = {
    {O::RegisterPair, K::Gpr32, K::Xmm, kPrefix, kOpcode, kAny, M::Any, X::Zero},
    {O::RegisterPair, K::Gpr64, K::Xmm, kPrefix, kOpcode, kAny, M::Any, X::One},
    {O::Load, K::Gpr32, K::Xmm, kPrefix, kOpcode, kWidth, M::Any, X::Zero},
    {O::Load, K::Gpr64, K::Xmm, kPrefix, kOpcode, kWidth, M::Any, X::One},
};

constexpr SLegacyPatternClass kGeneralClasses[] = {
    {I::CVTSI2SS, kFromGeneral<P::Repeat>},
    {I::CVTSI2SD, kFromGeneral<P::RepeatNot>},
    {I::CVTSS2SI, kToGeneral<P::Repeat, kToInteger, k32>},
    {I::CVTTSS2SI, kToGeneral<P::Repeat, kToIntegerTruncating, k32>},
    {I::CVTSD2SI, kToGeneral<P::RepeatNot, kToInteger, k64>},
    {I::CVTTSD2SI, kToGeneral<P::RepeatNot, kToIntegerTruncating, k64>},
};

} // namespace

MIREX_PATTERN_FILE(sse_conversion)
{
    mirex_register_sse_legacy_forms<kForms>();
    mirex_register_legacy_pattern_classes<kGeneralClasses>();
}
