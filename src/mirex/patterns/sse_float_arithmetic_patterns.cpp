#include "mirex/pattern_table.h"
#include "mirex/patterns/sse_two_operand_form.h"

// The two-operand SSE floating-point classes in the legacy encoding: arithmetic, horizontal arithmetic, bitwise
// logic, unpacks and the compares into the flags. All share the "xmm, xmm/mem" form.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using P = ESseMandatoryPrefix;
using W = MIREX_WIDTH_CODE;

constexpr W k128 = W::Oword;
constexpr W k64 = W::Qword;
constexpr W k32 = W::Dword;

constexpr SSseTwoOperandMember kMembers[] = {
    {I::UNPCKLPS, P::None, 0x14, k128},
    {I::UNPCKLPD, P::OperandSize, 0x14, k128},
    {I::UNPCKHPS, P::None, 0x15, k128},
    {I::UNPCKHPD, P::OperandSize, 0x15, k128},
    {I::UCOMISS, P::None, 0x2E, k32},
    {I::UCOMISD, P::OperandSize, 0x2E, k64},
    {I::COMISS, P::None, 0x2F, k32},
    {I::COMISD, P::OperandSize, 0x2F, k64},
    {I::SQRTPS, P::None, 0x51, k128},
    {I::SQRTPD, P::OperandSize, 0x51, k128},
    {I::SQRTSS, P::Repeat, 0x51, k32},
    {I::SQRTSD, P::RepeatNot, 0x51, k64},
    {I::RSQRTPS, P::None, 0x52, k128},
    {I::RSQRTSS, P::Repeat, 0x52, k32},
    {I::RCPPS, P::None, 0x53, k128},
    {I::RCPSS, P::Repeat, 0x53, k32},
    {I::ANDPS, P::None, 0x54, k128},
    {I::ANDPD, P::OperandSize, 0x54, k128},
    {I::ANDNPS, P::None, 0x55, k128},
    {I::ANDNPD, P::OperandSize, 0x55, k128},
    {I::ORPS, P::None, 0x56, k128},
    {I::ORPD, P::OperandSize, 0x56, k128},
    {I::XORPS, P::None, 0x57, k128},
    {I::XORPD, P::OperandSize, 0x57, k128},
    {I::ADDPS, P::None, 0x58, k128},
    {I::ADDPD, P::OperandSize, 0x58, k128},
    {I::ADDSS, P::Repeat, 0x58, k32},
    {I::ADDSD, P::RepeatNot, 0x58, k64},
    {I::MULPS, P::None, 0x59, k128},
    {I::MULPD, P::OperandSize, 0x59, k128},
    {I::MULSS, P::Repeat, 0x59, k32},
    {I::MULSD, P::RepeatNot, 0x59, k64},
    {I::SUBPS, P::None, 0x5C, k128},
    {I::SUBPD, P::OperandSize, 0x5C, k128},
    {I::SUBSS, P::Repeat, 0x5C, k32},
    {I::SUBSD, P::RepeatNot, 0x5C, k64},
    {I::MINPS, P::None, 0x5D, k128},
    {I::MINPD, P::OperandSize, 0x5D, k128},
    {I::MINSS, P::Repeat, 0x5D, k32},
    {I::MINSD, P::RepeatNot, 0x5D, k64},
    {I::DIVPS, P::None, 0x5E, k128},
    {I::DIVPD, P::OperandSize, 0x5E, k128},
    {I::DIVSS, P::Repeat, 0x5E, k32},
    {I::DIVSD, P::RepeatNot, 0x5E, k64},
    {I::MAXPS, P::None, 0x5F, k128},
    {I::MAXPD, P::OperandSize, 0x5F, k128},
    {I::MAXSS, P::Repeat, 0x5F, k32},
    {I::MAXSD, P::RepeatNot, 0x5F, k64},
    {I::HADDPD, P::OperandSize, 0x7C, k128},
    {I::HADDPS, P::RepeatNot, 0x7C, k128},
    {I::HSUBPD, P::OperandSize, 0x7D, k128},
    {I::HSUBPS, P::RepeatNot, 0x7D, k128},
    {I::ADDSUBPD, P::OperandSize, 0xD0, k128},
    {I::ADDSUBPS, P::RepeatNot, 0xD0, k128},
};

bool Bind(mirex_encoder_request_t& request)
{
    const auto* member = mirex_find_sse_member(kMembers, mirex_encoder_request_get_iclass(request));
    return member != nullptr && mirex_bind_sse_two_operand(request, *member);
}

bool Emit(mirex_encoder_request_t& request)
{
    const auto* member = mirex_find_sse_member(kMembers, mirex_encoder_request_get_iclass(request));
    return member != nullptr && mirex_emit_sse_two_operand(request, *member);
}

} // namespace

MIREX_PATTERN_FILE(sse_float_arithmetic)
{
    for (const auto& member : kMembers) {
        mirex_register_patterns(member.iclass, Bind, Emit);
    }
}
