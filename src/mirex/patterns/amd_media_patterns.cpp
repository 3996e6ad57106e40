#include "mirex/patterns/sse_legacy_form.h"

// The MMX floating-point extension: "mm, mm/m64" under the 0x0F 0x0F escape, where the operation is chosen by a
// byte that follows ModRM and any SIB byte and displacement. No mandatory prefix and no REX.W; MMX registers need
// no REX bit, so a REX prefix appears only for a base or index register that needs one. FEMMS leaves MMX state
// with a two-byte opcode of its own.

namespace {

using I = MIREX_ICLASS_ENUM_T;

constexpr SSseLegacyForm MediaForm(I iclass, uint8_t operation)
{
    SSseLegacyForm form = {iclass,
                           ESseMandatoryPrefix::None,
                           operation,
                           0,
                           MIREX_WIDTH_CODE::Qword,
                           {ESsePattern::Register, ESsePattern::Load},
                           ESseRegisterKind::Mmx,
                           ESseRegisterKind::Mmx};
    form.map = ELegacyMap::Escape0F0FSuffix;
    return form;
}

constexpr SSseLegacyForm kForms[] = {
    MediaForm(I::PI2FW, 0x0C),    MediaForm(I::PI2FD, 0x0D),  MediaForm(I::PF2IW, 0x1C),
    MediaForm(I::PF2ID, 0x1D),    MediaForm(I::PFNACC, 0x8A), MediaForm(I::PFPNACC, 0x8E),
    MediaForm(I::PFCMPGE, 0x90),  MediaForm(I::PFMIN, 0x94),  MediaForm(I::PFRCP, 0x96),
    MediaForm(I::PFSQRT, 0x97),   MediaForm(I::PFSUB, 0x9A),  MediaForm(I::PFADD, 0x9E),
    MediaForm(I::PFCMPGT, 0xA0),  MediaForm(I::PFMAX, 0xA4),  MediaForm(I::PFCPIT1, 0xA6),
    MediaForm(I::PFRSQIT1, 0xA7), MediaForm(I::PFSUBR, 0xAA), MediaForm(I::PFACC, 0xAE),
    MediaForm(I::PFCMPEQ, 0xB0),  MediaForm(I::PFMUL, 0xB4),  MediaForm(I::PFRCPIT2, 0xB6),
    MediaForm(I::PMULHRW, 0xB7),  MediaForm(I::PSWAPD, 0xBB), MediaForm(I::PAVGUSB, 0xBF),
};

constexpr SLegacyPattern kLeaveMmxState[] = {
    {ELegacyOperands::None, ESseRegisterKind::Mmx, ESseRegisterKind::Mmx, ESseMandatoryPrefix::None, 0x0E},
};

constexpr SLegacyPatternClass kClasses[] = {
    {I::FEMMS, kLeaveMmxState},
};

} // namespace

MIREX_PATTERN_FILE(amd_media)
{
    mirex_register_sse_legacy_forms<kForms>();
    mirex_register_legacy_pattern_classes<kClasses>();
}
