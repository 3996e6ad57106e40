#include "mirex/patterns/sse_legacy_form.h"

// The two-operand integer classes of the 0x0F 0x38 map without immediate: the SSSE3 classes with an MMX form and an
// XMM form under one opcode, and the XMM-only SSE4.1 and SSE4.2 classes with the 0x66 prefix, whose extensions read
// only as much memory as they widen. PBLENDVB takes its mask from XMM0 without naming it.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using W = MIREX_WIDTH_CODE;

constexpr ELegacyMap k0F38 = ELegacyMap::Escape0F38;
constexpr ESseMandatoryPrefix k66 = ESseMandatoryPrefix::OperandSize;

constexpr SSseLegacyForm Ssse3(I iclass, uint8_t opcode)
{
    return SsePackedInteger(iclass, opcode, W::Qword, k0F38);
}

constexpr SSseLegacyForm Sse4(I iclass, uint8_t opcode, W width = W::Oword)
{
    return SseSource(iclass, k66, opcode, width, k0F38);
}

constexpr SSseLegacyForm kForms[] = {
    Ssse3(I::PSHUFB, 0x00),
    Ssse3(I::PHADDW, 0x01),
    Ssse3(I::PHADDD, 0x02),
    Ssse3(I::PHADDSW, 0x03),
    Ssse3(I::PMADDUBSW, 0x04),
    Ssse3(I::PHSUBW, 0x05),
    Ssse3(I::PHSUBD, 0x06),
    Ssse3(I::PHSUBSW, 0x07),
    Ssse3(I::PSIGNB, 0x08),
    Ssse3(I::PSIGNW, 0x09),
    Ssse3(I::PSIGND, 0x0A),
    Ssse3(I::PMULHRSW, 0x0B),
    Ssse3(I::PABSB, 0x1C),
    Ssse3(I::PABSW, 0x1D),
    Ssse3(I::PABSD, 0x1E),

    Sse4(I::PBLENDVB, 0x10),
    Sse4(I::PTEST, 0x17),
    Sse4(I::PMOVSXBW, 0x20, W::Qword),
    Sse4(I::PMOVSXBD, 0x21, W::Dword),
    Sse4(I::PMOVSXBQ, 0x22, W::Word),
    Sse4(I::PMOVSXWD, 0x23, W::Qword),
    Sse4(I::PMOVSXWQ, 0x24, W::Dword),
    Sse4(I::PMOVSXDQ, 0x25, W::Qword),
    Sse4(I::PMULDQ, 0x28),
    Sse4(I::PCMPEQQ, 0x29),
    {I::MOVNTDQA,
     k66,
     0x2A,
     0,
     W::Oword,
     {ESsePattern::Load},
     ESseRegisterKind::Xmm,
     ESseRegisterKind::Xmm,
     W::Any,
     k0F38},
    Sse4(I::PACKUSDW, 0x2B),
    Sse4(I::PMOVZXBW, 0x30, W::Qword),
    Sse4(I::PMOVZXBD, 0x31, W::Dword),
    Sse4(I::PMOVZXBQ, 0x32, W::Word),
    Sse4(I::PMOVZXWD, 0x33, W::Qword),
    Sse4(I::PMOVZXWQ, 0x34, W::Dword),
    Sse4(I::PMOVZXDQ, 0x35, W::Qword),
    Sse4(I::PCMPGTQ, 0x37),
    Sse4(I::PMINSB, 0x38),
    Sse4(I::PMINSD, 0x39),
    Sse4(I::PMINUW, 0x3A),
    Sse4(I::PMINUD, 0x3B),
    Sse4(I::PMAXSB, 0x3C),
    Sse4(I::PMAXSD, 0x3D),
    Sse4(I::PMAXUW, 0x3E),
    Sse4(I::PMAXUD, 0x3F),
    Sse4(I::PMULLD, 0x40),
    Sse4(I::PHMINPOSUW, 0x41),
};

} // namespace

MIREX_PATTERN_FILE(map_0f38_integer)
{
    mirex_register_sse_legacy_forms<kForms>();
}
