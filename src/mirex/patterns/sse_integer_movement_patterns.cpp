#include "mirex/patterns/sse_legacy_form.h"

// The legacy-encoded MMX and SSE2 integer moves between MMX, XMM and general registers and memory, and EMMS. Several
// have two encodings for the same operands, so the try order below decides which one is produced; MOVD and MOVQ
// settle REX.W themselves in 64-bit mode.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using O = ELegacyOperands;
using K = ESseRegisterKind;
using P = ESseMandatoryPrefix;
using M = ELegacyMode;
using X = ELegacyRexW;

constexpr MIREX_WIDTH_CODE kAny = MIREX_WIDTH_CODE::Any;
constexpr MIREX_WIDTH_CODE k32 = MIREX_WIDTH_CODE::Dword;
constexpr MIREX_WIDTH_CODE k64 = MIREX_WIDTH_CODE::Qword;
constexpr MIREX_WIDTH_CODE k128 = MIREX_WIDTH_CODE::Oword;

// Opcodes after 0x0F.
constexpr uint8_t kLoadFromGeneral = 0x6E;
constexpr uint8_t kStoreToGeneral = 0x7E;
constexpr uint8_t kMoveLoad = 0x6F;
constexpr uint8_t kMoveStore = 0x7F;
constexpr uint8_t kQuadStore = 0xD6;
constexpr uint8_t kNonTemporalStore = 0xE7;
constexpr uint8_t kUnalignedLoad = 0xF0;
constexpr uint8_t kMaskedMove = 0xF7;
constexpr uint8_t kByteMask = 0xD7;
constexpr uint8_t kEmptyMmxState = 0x77;

// The vector register is always in ModRM.reg; 0x6E loads it, 0x7E stores it.
constexpr SLegacyPattern kMovd[] = {
    {O::RegisterPair, K::Mmx, K::Gpr32, P::None, kLoadFromGeneral, kAny, M::Not64},
    {O::RegisterPairSwapped, K::Gpr32, K::Mmx, P::None, kStoreToGeneral, kAny, M::Not64},
    {O::RegisterPair, K::Xmm, K::Gpr32, P::OperandSize, kLoadFromGeneral, kAny, M::Not64},
    {O::RegisterPairSwapped, K::Gpr32, K::Xmm, P::OperandSize, kStoreToGeneral, kAny, M::Not64},
    {O::RegisterPair, K::Mmx, K::Gpr32, P::None, kLoadFromGeneral, kAny, M::Only64, X::Zero},
    {O::Load, K::Mmx, K::Mmx, P::None, kLoadFromGeneral, k32, M::Not64},
    {O::RegisterPairSwapped, K::Gpr32, K::Mmx, P::None, kStoreToGeneral, kAny, M::Only64, X::Zero},
    {O::Store, K::Mmx, K::Mmx, P::None, kStoreToGeneral, k32, M::Not64},
    {O::RegisterPair, K::Xmm, K::Gpr32, P::OperandSize, kLoadFromGeneral, kAny, M::Only64, X::Zero},
    {O::Load, K::Xmm, K::Xmm, P::OperandSize, kLoadFromGeneral, k32, M::Not64},
    {O::RegisterPairSwapped, K::Gpr32, K::Xmm, P::OperandSize, kStoreToGeneral, kAny, M::Only64, X::Zero},
    {O::Store, K::Xmm, K::Xmm, P::OperandSize, kStoreToGeneral, k32, M::Not64},
    {O::Load, K::Mmx, K::Mmx, P::None, kLoadFromGeneral, k32, M::Only64, X::Zero},
    {O::Store, K::Mmx, K::Mmx, P::None, kStoreToGeneral, k32, M::Only64, X::Zero},
    {O::Load, K::Xmm, K::Xmm, P::OperandSize, kLoadFromGeneral, k32, M::Only64, X::Zero},
    {O::Store, K::Xmm, K::Xmm, P::OperandSize, kStoreToGeneral, k32, M::Only64, X::Zero},
};

// Between vector registers and memory MOVQ has encodings of its own; the REX.W forms of 0x6E and 0x7E serve only
// 64-bit general registers.
constexpr SLegacyPattern kMovq[] = {
    {O::RegisterPair, K::Xmm, K::Xmm, P::Repeat, kStoreToGeneral},
    {O::RegisterPair, K::Mmx, K::Mmx, P::None, kMoveLoad},
    {O::Load, K::Xmm, K::Xmm, P::Repeat, kStoreToGeneral, k64},
    {O::RegisterPair, K::Mmx, K::Gpr64, P::None, kLoadFromGeneral, kAny, M::Only64, X::One},
    {O::RegisterPairSwapped, K::Gpr64, K::Mmx, P::None, kStoreToGeneral, kAny, M::Only64, X::One},
    {O::Load, K::Mmx, K::Mmx, P::None, kMoveLoad, k64},
    {O::Store, K::Mmx, K::Mmx, P::None, kMoveStore, k64},
    {O::RegisterPair, K::Xmm, K::Gpr64, P::OperandSize, kLoadFromGeneral, kAny, M::Only64, X::One},
    {O::RegisterPairSwapped, K::Gpr64, K::Xmm, P::OperandSize, kStoreToGeneral, kAny, M::Only64, X::One},
    {O::Store, K::Xmm, K::Xmm, P::OperandSize, kQuadStore, k64},
};

// The aligned move between registers uses the store opcode, the unaligned one the load opcode.
constexpr SLegacyPattern kMovdqa[] = {
    {O::RegisterPairSwapped, K::Xmm, K::Xmm, P::OperandSize, kMoveStore},
    {O::Store, K::Xmm, K::Xmm, P::OperandSize, kMoveStore, k128},
    {O::Load, K::Xmm, K::Xmm, P::OperandSize, kMoveLoad, k128},
};

constexpr SLegacyPattern kMovdqu[] = {
    {O::RegisterPair, K::Xmm, K::Xmm, P::Repeat, kMoveLoad},
    {O::Load, K::Xmm, K::Xmm, P::Repeat, kMoveLoad, k128},
    {O::Store, K::Xmm, K::Xmm, P::Repeat, kMoveStore, k128},
};

constexpr SLegacyPattern kMovntdq[] = {{O::Store, K::Xmm, K::Xmm, P::OperandSize, kNonTemporalStore, k128}};
constexpr SLegacyPattern kMovntq[] = {{O::Store, K::Mmx, K::Mmx, P::None, kNonTemporalStore, k64}};
constexpr SLegacyPattern kLddqu[] = {{O::Load, K::Xmm, K::Xmm, P::RepeatNot, kUnalignedLoad, k128}};

// The masked moves write through rDI; only the segment of that implicit operand reaches the encoding.
constexpr SLegacyPattern kMaskmovq[] = {
    {O::RegisterPair, K::Mmx, K::Mmx, P::None, kMaskedMove, kAny, M::Any, X::Unbound, true}};
constexpr SLegacyPattern kMaskmovdqu[] = {
    {O::RegisterPair, K::Xmm, K::Xmm, P::OperandSize, kMaskedMove, kAny, M::Any, X::Unbound, true}};

constexpr SLegacyPattern kMovdq2q[] = {{O::RegisterPair, K::Mmx, K::Xmm, P::RepeatNot, kQuadStore}};
constexpr SLegacyPattern kMovq2dq[] = {{O::RegisterPair, K::Xmm, K::Mmx, P::Repeat, kQuadStore}};

constexpr SLegacyPattern kPmovmskb[] = {
    {O::RegisterPair, K::Gpr32, K::Mmx, P::None, kByteMask},
    {O::RegisterPair, K::Gpr32, K::Xmm, P::OperandSize, kByteMask},
};

constexpr SLegacyPattern kEmms[] = {{O::None, K::Mmx, K::Mmx, P::None, kEmptyMmxState}};

constexpr SLegacyPatternClass kClasses[] = {
    {I::MOVD, kMovd},       {I::MOVQ, kMovq},         {I::MOVDQA, kMovdqa},
    {I::MOVDQU, kMovdqu},   {I::MOVNTDQ, kMovntdq},   {I::MOVNTQ, kMovntq},
    {I::LDDQU, kLddqu},     {I::MASKMOVQ, kMaskmovq}, {I::MASKMOVDQU, kMaskmovdqu},
    {I::MOVDQ2Q, kMovdq2q}, {I::MOVQ2DQ, kMovq2dq},   {I::PMOVMSKB, kPmovmskb},
    {I::EMMS, kEmms},
};

} // namespace

MIREX_PATTERN_FILE(sse_integer_movement)
{
    mirex_register_legacy_pattern_classes<kClasses>();
}
