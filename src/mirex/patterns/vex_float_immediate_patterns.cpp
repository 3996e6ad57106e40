#include "mirex/patterns/vex_form.h"

// The VEX floating-point classes with a trailing control byte: compares, shuffles, blends, rounds and dot products
// steered by an 8-bit immediate, the variable blends whose fourth register travels in the high half of that byte,
// and the 128-bit lane insert and extract with the single-element extract. The byte is always the last of the
// instruction.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using L = EVexLayout;
using P = EVexImpliedPrefix;
using R = EVexRegister;
using W = MIREX_WIDTH_CODE;

constexpr bool k128 = false;
constexpr bool k256 = true;

// "dst, src1, src2/mem, imm8" at both lengths.
template <uint8_t kOpcode>
constexpr SVexPattern kPackedThree[] = {
    VexImm8({L::RegVvvvRm, k128, kOpcode}),
    VexImm8({L::RegVvvvRm, k256, kOpcode}),
    VexImm8({L::RegVvvvMem, k128, kOpcode, W::Oword}),
    VexImm8({L::RegVvvvMem, k256, kOpcode, W::Yword}),
};

// "dst, src1, src2/mem, imm8" at 128 bits, with the memory source of one element.
template <uint8_t kOpcode, W kWidth>
constexpr SVexPattern kScalarThree[] = {
    VexImm8({L::RegVvvvRm, k128, kOpcode}),
    VexImm8({L::RegVvvvMem, k128, kOpcode, kWidth}),
};

// "dst, src/mem, imm8" at both lengths, vvvv unused.
template <uint8_t kOpcode>
constexpr SVexPattern kPackedTwo[] = {
    VexImm8({L::RegRm, k128, kOpcode}),
    VexImm8({L::RegRm, k256, kOpcode}),
    VexImm8({L::RegMem, k128, kOpcode, W::Oword}),
    VexImm8({L::RegMem, k256, kOpcode, W::Yword}),
};

// "dst, src1, src2/mem, selector": in the memory form the selector is the third register of the request.
template <uint8_t kOpcode>
constexpr SVexPattern kVariableBlend[] = {
    {L::RegVvvvRmIs4, k128, kOpcode},
    {L::RegVvvvRmIs4, k256, kOpcode},
    {L::RegVvvvMemIs4, k128, kOpcode, W::Oword},
    {L::RegVvvvMemIs4, k256, kOpcode, W::Yword},
};

// A 128-bit lane into or out of a YMM register; the XMM operand always sits in ModRM.rm.
constexpr uint8_t kInsertLane = 0x18;
constexpr uint8_t kExtractLane = 0x19;
constexpr SVexPattern kInsertLanePatterns[] = {
    VexImm8(VexRegisters({L::RegVvvvRm, k256, kInsertLane}, R::OfLength, R::Xmm)),
    VexImm8({L::RegVvvvMem, k256, kInsertLane, W::Oword}),
};
constexpr SVexPattern kExtractLanePatterns[] = {
    VexImm8(VexRegisters({L::RmReg, k256, kExtractLane}, R::OfLength, R::Xmm)),
    VexImm8({L::MemReg, k256, kExtractLane, W::Oword}),
};

// One element into a 32-bit general register or memory.
constexpr uint8_t kExtractElement = 0x17;
constexpr SVexPattern kExtractElementPatterns[] = {
    VexImm8(VexRegisters({L::RmReg, k128, kExtractElement}, R::OfLength, R::Gpr32)),
    VexImm8({L::MemReg, k128, kExtractElement, W::Dword}),
};

constexpr auto k66 = P::OperandSize;
constexpr auto k0F = EVexMap::Escape0F;
constexpr auto k0F3A = EVexMap::Escape0F3A;
constexpr auto kAnyW = EVexW::Unbound;
constexpr auto kW0 = EVexW::Zero;
constexpr uint8_t kCompare = 0xC2;
constexpr uint8_t kShuffle = 0xC6;

constexpr SVexPatternClass kClasses[] = {
    {I::VCMPPS, P::None, k0F, kAnyW, kPackedThree<kCompare>},
    {I::VCMPPD, k66, k0F, kAnyW, kPackedThree<kCompare>},
    {I::VSHUFPS, P::None, k0F, kAnyW, kPackedThree<kShuffle>},
    {I::VSHUFPD, k66, k0F, kAnyW, kPackedThree<kShuffle>},
    {I::VBLENDPS, k66, k0F3A, kAnyW, kPackedThree<0x0C>},
    {I::VBLENDPD, k66, k0F3A, kAnyW, kPackedThree<0x0D>},
    {I::VDPPS, k66, k0F3A, kAnyW, kPackedThree<0x40>},
    {I::VCMPSS, P::Repeat, k0F, kAnyW, kScalarThree<kCompare, W::Dword>},
    {I::VCMPSD, P::RepeatNot, k0F, kAnyW, kScalarThree<kCompare, W::Qword>},
    {I::VROUNDSS, k66, k0F3A, kAnyW, kScalarThree<0x0A, W::Dword>},
    {I::VROUNDSD, k66, k0F3A, kAnyW, kScalarThree<0x0B, W::Qword>},
    {I::VINSERTPS, k66, k0F3A, kAnyW, kScalarThree<0x21, W::Dword>},
    {I::VROUNDPS, k66, k0F3A, kAnyW, kPackedTwo<0x08>},
    {I::VROUNDPD, k66, k0F3A, kAnyW, kPackedTwo<0x09>},
    {I::VBLENDVPS, k66, k0F3A, kW0, kVariableBlend<0x4A>},
    {I::VBLENDVPD, k66, k0F3A, kW0, kVariableBlend<0x4B>},
    {I::VINSERTF128, k66, k0F3A, kW0, kInsertLanePatterns},
    {I::VEXTRACTF128, k66, k0F3A, kW0, kExtractLanePatterns},
    {I::VEXTRACTPS, k66, k0F3A, kAnyW, kExtractElementPatterns},
};

} // namespace

MIREX_PATTERN_FILE(vex_float_immediate)
{
    mirex_register_vex_pattern_classes<kClasses>();
}
