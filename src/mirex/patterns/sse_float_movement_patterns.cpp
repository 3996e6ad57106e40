#include "mirex/patterns/sse_legacy_form.h"

// The legacy-encoded SSE floating-point moves: whole and scalar moves with both directions, half-register moves to
// and from 64-bit memory and between registers, sign masks, non-temporal stores and duplicating loads. A move
// between two registers always uses the load opcode.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using P = ESseMandatoryPrefix;
using W = MIREX_WIDTH_CODE;
using K = ESseRegisterKind;

constexpr W k128 = W::Oword;
constexpr W k64 = W::Qword;
constexpr W k32 = W::Dword;

constexpr SSseLegacyForm kForms[] = {
    SseLoadStore(I::MOVAPS, P::None, 0x28, 0x29, k128),
    SseLoadStore(I::MOVUPS, P::None, 0x10, 0x11, k128),
    SseLoadStore(I::MOVAPD, P::OperandSize, 0x28, 0x29, k128),
    SseLoadStore(I::MOVUPD, P::OperandSize, 0x10, 0x11, k128),
    SseLoadStore(I::MOVSS, P::Repeat, 0x10, 0x11, k32),
    SseLoadStore(I::MOVSD_XMM, P::RepeatNot, 0x10, 0x11, k64),
    SseMemoryOnly(I::MOVLPS, P::None, 0x12, 0x13, k64),
    SseMemoryOnly(I::MOVHPS, P::None, 0x16, 0x17, k64),
    SseMemoryOnly(I::MOVLPD, P::OperandSize, 0x12, 0x13, k64),
    SseMemoryOnly(I::MOVHPD, P::OperandSize, 0x16, 0x17, k64),
    SseRegisterOnly(I::MOVHLPS, P::None, 0x12),
    SseRegisterOnly(I::MOVLHPS, P::None, 0x16),
    SseRegisterOnly(I::MOVMSKPS, P::None, 0x50, K::Gpr32),
    SseRegisterOnly(I::MOVMSKPD, P::OperandSize, 0x50, K::Gpr32),
    SseStoreOnly(I::MOVNTPS, P::None, 0x2B, k128),
    SseStoreOnly(I::MOVNTPD, P::OperandSize, 0x2B, k128),
    SseStoreOnly(I::MOVNTSS, P::Repeat, 0x2B, k32),
    SseStoreOnly(I::MOVNTSD, P::RepeatNot, 0x2B, k64),
    SseSource(I::MOVDDUP, P::RepeatNot, 0x12, k64),
    SseSource(I::MOVSLDUP, P::Repeat, 0x12, k128),
    SseSource(I::MOVSHDUP, P::Repeat, 0x16, k128),
};

} // namespace

MIREX_PATTERN_FILE(sse_float_movement)
{
    mirex_register_sse_legacy_forms<kForms>();
}
