#include "mirex/pattern_table.h"
#include "mirex/patterns/sse_legacy_form.h"

// The two-operand SSE floating-point classes in the legacy encoding: arithmetic, horizontal arithmetic, bitwise
// logic, unpacks and the compares into the flags. All share the "xmm, xmm/mem" form.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using P = ESseMandatoryPrefix;
using W = MIREX_WIDTH_CODE;

constexpr W k128 = W::Oword;
constexpr W k64 = W::Qword;
constexpr W k32 = W::Dword;

constexpr SSseLegacyForm kForms[] = {
    SseSource(I::UNPCKLPS, P::None, 0x14, k128),
    SseSource(I::UNPCKLPD, P::OperandSize, 0x14, k128),
    SseSource(I::UNPCKHPS, P::None, 0x15, k128),
    SseSource(I::UNPCKHPD, P::OperandSize, 0x15, k128),
    SseSource(I::UCOMISS, P::None, 0x2E, k32),
    SseSource(I::UCOMISD, P::OperandSize, 0x2E, k64),
    SseSource(I::COMISS, P::None, 0x2F, k32),
    SseSource(I::COMISD, P::OperandSize, 0x2F, k64),
    SseSource(I::SQRTPS, P::None, 0x51, k128),
    SseSource(I::SQRTPD, P::OperandSize, 0x51, k128),
    SseSource(I::SQRTSS, P::Repeat, 0x51, k32),
    SseSource(I::SQRTSD, P::RepeatNot, 0x51, k64),
    SseSource(I::RSQRTPS, P::None, 0x52, k128),
    SseSource(I::RSQRTSS, P::Repeat, 0x52, k32),
    SseSource(I::RCPPS, P::None, 0x53, k128),
    SseSource(I::RCPSS, P::Repeat, 0x53, k32),
    SseSource(I::ANDPS, P::None, 0x54, k128),
    SseSource(I::ANDPD, P::OperandSize, 0x54, k128),
    SseSource(I::ANDNPS, P::None, 0x55, k128),
    SseSource(I::ANDNPD, P::OperandSize, 0x55, k128),
    SseSource(I::ORPS, P::None, 0x56, k128),
    SseSource(I::ORPD, P::OperandSize, 0x56, k128),
    SseSource(I::XORPS, P::None, 0x57, k128),
    SseSource(I::XORPD, P::OperandSize, 0x57, k128),
    SseSource(I::ADDPS, P::None, 0x58, k128),
    SseSource(I::ADDPD, P::OperandSize, 0x58, k128),
    SseSource(I::ADDSS, P::Repeat, 0x58, k32),
    SseSource(I::ADDSD, P::RepeatNot, 0x58, k64),
    SseSource(I::MULPS, P::None, 0x59, k128),
    SseSource(I::MULPD, P::OperandSize, 0x59, k128),
    SseSource(I::MULSS, P::Repeat, 0x59, k32),
    SseSource(I::MULSD, P::RepeatNot, 0x59, k64),
    SseSource(I::SUBPS, P::None, 0x5C, k128),
    SseSource(I::SUBPD, P::OperandSize, 0x5C, k128),
    SseSource(I::SUBSS, P::Repeat, 0x5C, k32),
    SseSource(I::SUBSD, P::RepeatNot, 0x5C, k64),
    SseSource(I::MINPS, P::None, 0x5D, k128),
    SseSource(I::MINPD, P::OperandSize, 0x5D, k128),
    SseSource(I::MINSS, P::Repeat, 0x5D, k32),
    SseSource(I::MINSD, P::RepeatNot, 0x5D, k64),
    SseSource(I::DIVPS, P::None, 0x5E, k128),
    SseSource(I::DIVPD, P::OperandSize, 0x5E, k128),
    SseSource(I::DIVSS, P::Repeat, 0x5E, k32),
    SseSource(I::DIVSD, P::RepeatNot, 0x5E, k64),
    SseSource(I::MAXPS, P::None, 0x5F, k128),
    SseSource(I::MAXPD, P::OperandSize, 0x5F, k128),
    SseSource(I::MAXSS, P::Repeat, 0x5F, k32),
    SseSource(I::MAXSD, P::RepeatNot, 0x5F, k64),
    SseSource(I::HADDPD, P::OperandSize, 0x7C, k128),
    SseSource(I::HADDPS, P::RepeatNot, 0x7C, k128),
    SseSource(I::HSUBPD, P::OperandSize, 0x7D, k128),
    SseSource(I::HSUBPS, P::RepeatNot, 0x7D, k128),
    SseSource(I::ADDSUBPD, P::OperandSize, 0xD0, k128),
    SseSource(I::ADDSUBPS, P::RepeatNot, 0xD0, k128),
};

} // namespace

MIREX_PATTERN_FILE(sse_float_arithmetic)
{
    mirex_register_sse_legacy_forms<kForms>();
}
