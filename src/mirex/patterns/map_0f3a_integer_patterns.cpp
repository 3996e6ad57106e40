#include "mirex/patterns/sse_legacy_form.h"

// The integer and string-compare classes of the 0x0F 0x3A map, each ending with an 8-bit immediate: the byte
// alignment (MMX and XMM forms), the word blend and sum of absolute differences, the element extracts into a
// general register or memory and the element inserts from one, and the packed string compares, whose length,
// index and mask registers are implicit. All but the MMX alignment carry 0x66; the quadword element forms carry
// REX.W and exist only in 64-bit mode.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using K = ESseRegisterKind;
using O = ELegacyOperands;
using W = MIREX_WIDTH_CODE;

constexpr auto k66 = ESseMandatoryPrefix::OperandSize;

constexpr SSseLegacyForm AlignForm()
{
    constexpr uint8_t kAlign = 0x0F;
    SSseLegacyForm form = SsePackedInteger(I::PALIGNR, kAlign, W::Qword, ELegacyMap::Escape0F3A);
    form.immediate = ELegacyImmediate::Imm8;
    return form;
}

constexpr SSseLegacyForm kForms[] = {
    AlignForm(),
    SseSourceImm8(I::PBLENDW, k66, 0x0E, W::Oword),
    SseSourceImm8(I::MPSADBW, k66, 0x42, W::Oword),
    SseSourceImm8(I::PCMPISTRM, k66, 0x62, W::Oword),
};

constexpr SLegacyPattern Pattern(O operands, K first, K second, uint8_t opcode, W width, ELegacyRexW rexW,
                                 ELegacyMode mode = ELegacyMode::Any)
{
    SLegacyPattern pattern = {operands, first, second, k66, opcode, width, mode, rexW};
    pattern.map = ELegacyMap::Escape0F3A;
    pattern.immediate = ELegacyImmediate::Imm8;
    return pattern;
}

constexpr auto kAnyW = ELegacyRexW::Unbound;
constexpr auto kW0 = ELegacyRexW::Zero;
constexpr auto kW1 = ELegacyRexW::One;
constexpr auto k64Only = ELegacyMode::Only64;

// "xmm, xmm/m128, imm8" with REX.W clear.
template <uint8_t kOpcode>
constexpr SLegacyPattern kStringCompare[] = {
    Pattern(O::RegisterPair, K::Xmm, K::Xmm, kOpcode, W::Any, kW0),
    Pattern(O::Load, K::Xmm, K::Xmm, kOpcode, W::Oword, kW0),
};

// "r, xmm, imm8" with the general register in ModRM.rm, then "mem, xmm, imm8".
constexpr uint8_t kExtractByte = 0x14;
constexpr uint8_t kExtractElement = 0x16;
constexpr SLegacyPattern kExtractByte8[] = {
    Pattern(O::RegisterPairSwapped, K::Gpr32, K::Xmm, kExtractByte, W::Any, kAnyW),
    Pattern(O::Store, K::Xmm, K::Xmm, kExtractByte, W::Byte, kAnyW),
};
constexpr SLegacyPattern kExtractDword[] = {
    Pattern(O::RegisterPairSwapped, K::Gpr32, K::Xmm, kExtractElement, W::Any, kW0),
    Pattern(O::Store, K::Xmm, K::Xmm, kExtractElement, W::Dword, kW0),
};
constexpr SLegacyPattern kExtractQword[] = {
    Pattern(O::RegisterPairSwapped, K::Gpr64, K::Xmm, kExtractElement, W::Any, kW1, k64Only),
    Pattern(O::Store, K::Xmm, K::Xmm, kExtractElement, W::Qword, kW1, k64Only),
};

// "xmm, r, imm8" with the general register in ModRM.rm, then "xmm, mem, imm8".
constexpr uint8_t kInsertByte = 0x20;
constexpr uint8_t kInsertElement = 0x22;
constexpr SLegacyPattern kInsertByte8[] = {
    Pattern(O::RegisterPair, K::Xmm, K::Gpr32, kInsertByte, W::Any, kAnyW),
    Pattern(O::Load, K::Xmm, K::Xmm, kInsertByte, W::Byte, kAnyW),
};
constexpr SLegacyPattern kInsertDword[] = {
    Pattern(O::RegisterPair, K::Xmm, K::Gpr32, kInsertElement, W::Any, kW0),
    Pattern(O::Load, K::Xmm, K::Xmm, kInsertElement, W::Dword, kW0),
};
constexpr SLegacyPattern kInsertQword[] = {
    Pattern(O::RegisterPair, K::Xmm, K::Gpr64, kInsertElement, W::Any, kW1, k64Only),
    Pattern(O::Load, K::Xmm, K::Xmm, kInsertElement, W::Qword, kW1, k64Only),
};

constexpr SLegacyPatternClass kClasses[] = {
    {I::PCMPESTRM, kStringCompare<0x60>},
    {I::PCMPESTRI, kStringCompare<0x61>},
    {I::PCMPISTRI, kStringCompare<0x63>},
    {I::PEXTRB, kExtractByte8},
    {I::PEXTRD, kExtractDword},
    {I::PEXTRQ, kExtractQword},
    {I::PINSRB, kInsertByte8},
    {I::PINSRD, kInsertDword},
    {I::PINSRQ, kInsertQword},
};

} // namespace

MIREX_PATTERN_FILE(map_0f3a_integer)
{
    mirex_register_sse_legacy_forms<kForms>();
    mirex_register_legacy_pattern_classes<kClasses>();
}
