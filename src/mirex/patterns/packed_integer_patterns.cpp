#include "mirex/patterns/sse_legacy_form.h"

// The two-operand packed-integer classes of the 0x0F map: an MMX form without prefix and an XMM form with 0x66
// under one opcode byte. The low unpacks read only half of an MMX source from memory; the quadword unpacks exist
// only for XMM registers.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using W = MIREX_WIDTH_CODE;

constexpr W kMmx64 = W::Qword;
constexpr W kMmx32 = W::Dword;

constexpr SSseLegacyForm kForms[] = {
    SsePackedInteger(I::PUNPCKLBW, 0x60, kMmx32),
    SsePackedInteger(I::PUNPCKLWD, 0x61, kMmx32),
    SsePackedInteger(I::PUNPCKLDQ, 0x62, kMmx32),
    SsePackedInteger(I::PACKSSWB, 0x63, kMmx64),
    SsePackedInteger(I::PCMPGTB, 0x64, kMmx64),
    SsePackedInteger(I::PCMPGTW, 0x65, kMmx64),
    SsePackedInteger(I::PCMPGTD, 0x66, kMmx64),
    SsePackedInteger(I::PACKUSWB, 0x67, kMmx64),
    SsePackedInteger(I::PUNPCKHBW, 0x68, kMmx64),
    SsePackedInteger(I::PUNPCKHWD, 0x69, kMmx64),
    SsePackedInteger(I::PUNPCKHDQ, 0x6A, kMmx64),
    SsePackedInteger(I::PACKSSDW, 0x6B, kMmx64),
    SseSource(I::PUNPCKLQDQ, ESseMandatoryPrefix::OperandSize, 0x6C, W::Oword),
    SseSource(I::PUNPCKHQDQ, ESseMandatoryPrefix::OperandSize, 0x6D, W::Oword),
    SsePackedInteger(I::PCMPEQB, 0x74, kMmx64),
    SsePackedInteger(I::PCMPEQW, 0x75, kMmx64),
    SsePackedInteger(I::PCMPEQD, 0x76, kMmx64),
    SsePackedInteger(I::PADDQ, 0xD4, kMmx64),
    SsePackedInteger(I::PMULLW, 0xD5, kMmx64),
    SsePackedInteger(I::PSUBUSB, 0xD8, kMmx64),
    SsePackedInteger(I::PSUBUSW, 0xD9, kMmx64),
    SsePackedInteger(I::PMINUB, 0xDA, kMmx64),
    SsePackedInteger(I::PAND, 0xDB, kMmx64),
    SsePackedInteger(I::PADDUSB, 0xDC, kMmx64),
    SsePackedInteger(I::PADDUSW, 0xDD, kMmx64),
    SsePackedInteger(I::PMAXUB, 0xDE, kMmx64),
    SsePackedInteger(I::PANDN, 0xDF, kMmx64),
    SsePackedInteger(I::PAVGB, 0xE0, kMmx64),
    SsePackedInteger(I::PAVGW, 0xE3, kMmx64),
    SsePackedInteger(I::PMULHUW, 0xE4, kMmx64),
    SsePackedInteger(I::PMULHW, 0xE5, kMmx64),
    SsePackedInteger(I::PSUBSB, 0xE8, kMmx64),
    SsePackedInteger(I::PSUBSW, 0xE9, kMmx64),
    SsePackedInteger(I::PMINSW, 0xEA, kMmx64),
    SsePackedInteger(I::POR, 0xEB, kMmx64),
    SsePackedInteger(I::PADDSB, 0xEC, kMmx64),
    SsePackedInteger(I::PADDSW, 0xED, kMmx64),
    SsePackedInteger(I::PMAXSW, 0xEE, kMmx64),
    SsePackedInteger(I::PXOR, 0xEF, kMmx64),
    SsePackedInteger(I::PMULUDQ, 0xF4, kMmx64),
    SsePackedInteger(I::PMADDWD, 0xF5, kMmx64),
    SsePackedInteger(I::PSADBW, 0xF6, kMmx64),
    SsePackedInteger(I::PSUBB, 0xF8, kMmx64),
    SsePackedInteger(I::PSUBW, 0xF9, kMmx64),
    SsePackedInteger(I::PSUBD, 0xFA, kMmx64),
    SsePackedInteger(I::PSUBQ, 0xFB, kMmx64),
    SsePackedInteger(I::PADDB, 0xFC, kMmx64),
    SsePackedInteger(I::PADDW, 0xFD, kMmx64),
    SsePackedInteger(I::PADDD, 0xFE, kMmx64),
};

} // namespace

MIREX_PATTERN_FILE(packed_integer)
{
    mirex_register_sse_legacy_forms<kForms>();
}
