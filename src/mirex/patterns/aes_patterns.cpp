#include "mirex/patterns/sse_legacy_form.h"

// The AES round classes of the 0x0F 0x38 map, "xmm, xmm/m128" with the 0x66 prefix, and the key-generation
// step of the 0x0F 0x3A map, which adds an 8-bit immediate.

namespace {

using I = MIREX_ICLASS_ENUM_T;

constexpr ESseMandatoryPrefix k66 = ESseMandatoryPrefix::OperandSize;
constexpr MIREX_WIDTH_CODE k128 = MIREX_WIDTH_CODE::Oword;
constexpr ELegacyMap k0F38 = ELegacyMap::Escape0F38;

constexpr SSseLegacyForm kForms[] = {
    SseSource(I::AESIMC, k66, 0xDB, k128, k0F38),     SseSource(I::AESENC, k66, 0xDC, k128, k0F38),
    SseSource(I::AESENCLAST, k66, 0xDD, k128, k0F38), SseSource(I::AESDEC, k66, 0xDE, k128, k0F38),
    SseSource(I::AESDECLAST, k66, 0xDF, k128, k0F38), SseSourceImm8(I::AESKEYGENASSIST, k66, 0xDF, k128),
};

} // namespace

MIREX_PATTERN_FILE(aes)
{
    mirex_register_sse_legacy_forms<kForms>();
}
