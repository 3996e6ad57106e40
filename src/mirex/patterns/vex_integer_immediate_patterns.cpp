#include "mirex/patterns/vex_form.h"

// The VEX classes steered by a trailing 8-bit immediate: the three-operand alignment, blend, sum of absolute
// differences, carry-less multiply and double dot product with a first source in vvvv, the 256-bit lane permute,
// and the two-operand shuffles, string compares and key-generation step, whose vvvv is unused. The in-lane permutes
// take their control from a vector or from the immediate, and the variable byte blend names its selector register
// in the high half of the last byte. The control byte is always the last byte of the instruction.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using L = EVexLayout;
using P = EVexImpliedPrefix;
using W = MIREX_WIDTH_CODE;

constexpr auto kImm8 = ELegacyImmediate::Imm8;

constexpr SVexPattern Pattern(L layout, bool wide, uint8_t opcode, W width)
{
    SVexPattern pattern = {layout, wide, opcode, width};
    pattern.immediate = kImm8;
    return pattern;
}

// A pattern of the in-lane permutes that lies in the immediate's map.
constexpr SVexPattern InImmediateMap(SVexPattern pattern)
{
    pattern.map = EVexMap::Escape0F3A;
    return pattern;
}

// "dst, src1, src2/mem, imm8" at 128 bits.
template <uint8_t kOpcode>
constexpr SVexPattern kThreeSources[] = {
    Pattern(L::RegVvvvRm, false, kOpcode, W::Any),
    Pattern(L::RegVvvvMem, false, kOpcode, W::Oword),
};

// "dst, src/mem, imm8" at 128 bits.
template <uint8_t kOpcode>
constexpr SVexPattern kTwoSources[] = {
    Pattern(L::RegRm, false, kOpcode, W::Any),
    Pattern(L::RegMem, false, kOpcode, W::Oword),
};

constexpr uint8_t kLanePermute = 0x06;
constexpr SVexPattern kLanePermutePatterns[] = {
    Pattern(L::RegVvvvRm, true, kLanePermute, W::Any),
    Pattern(L::RegVvvvMem, true, kLanePermute, W::Yword),
};

// The control in a vector (map 0x0F38, vvvv the data) or in the immediate (map 0x0F3A, vvvv unused).
template <uint8_t kVectorControl, uint8_t kImmediateControl>
constexpr SVexPattern kInLanePermute[] = {
    {L::RegVvvvRm, false, kVectorControl},
    {L::RegVvvvRm, true, kVectorControl},
    {L::RegVvvvMem, false, kVectorControl, W::Oword},
    {L::RegVvvvMem, true, kVectorControl, W::Yword},
    InImmediateMap(Pattern(L::RegRm, false, kImmediateControl, W::Any)),
    InImmediateMap(Pattern(L::RegRm, true, kImmediateControl, W::Any)),
    InImmediateMap(Pattern(L::RegMem, false, kImmediateControl, W::Oword)),
    InImmediateMap(Pattern(L::RegMem, true, kImmediateControl, W::Yword)),
};

constexpr uint8_t kVariableByteBlend = 0x4C;
constexpr SVexPattern kVariableByteBlendPatterns[] = {
    {L::RegVvvvRmIs4, false, kVariableByteBlend},
    {L::RegVvvvMemIs4, false, kVariableByteBlend, W::Oword},
};

constexpr auto k66 = P::OperandSize;
constexpr auto k0F = EVexMap::Escape0F;
constexpr auto k0F3A = EVexMap::Escape0F3A;
constexpr auto kAnyW = EVexW::Unbound;
constexpr auto kW0 = EVexW::Zero;
constexpr uint8_t kShuffle = 0x70;

constexpr SVexPatternClass kClasses[] = {
    {I::VPBLENDW, k66, k0F3A, kAnyW, kThreeSources<0x0E>},
    {I::VPALIGNR, k66, k0F3A, kAnyW, kThreeSources<0x0F>},
    {I::VDPPD, k66, k0F3A, kAnyW, kThreeSources<0x41>},
    {I::VMPSADBW, k66, k0F3A, kAnyW, kThreeSources<0x42>},
    {I::VPCLMULQDQ, k66, k0F3A, kAnyW, kThreeSources<0x44>},
    {I::VPERM2F128, k66, k0F3A, kW0, kLanePermutePatterns},
    {I::VPSHUFD, k66, k0F, kAnyW, kTwoSources<kShuffle>},
    {I::VPSHUFHW, P::Repeat, k0F, kAnyW, kTwoSources<kShuffle>},
    {I::VPSHUFLW, P::RepeatNot, k0F, kAnyW, kTwoSources<kShuffle>},
    {I::VPCMPESTRM, k66, k0F3A, kW0, kTwoSources<0x60>},
    {I::VPCMPESTRI, k66, k0F3A, kW0, kTwoSources<0x61>},
    {I::VPCMPISTRM, k66, k0F3A, kAnyW, kTwoSources<0x62>},
    {I::VPCMPISTRI, k66, k0F3A, kW0, kTwoSources<0x63>},
    {I::VAESKEYGENASSIST, k66, k0F3A, kAnyW, kTwoSources<0xDF>},
    {I::VPERMILPS, k66, EVexMap::Escape0F38, kW0, kInLanePermute<0x0C, 0x04>},
    {I::VPERMILPD, k66, EVexMap::Escape0F38, kW0, kInLanePermute<0x0D, 0x05>},
    {I::VPBLENDVB, k66, k0F3A, kW0, kVariableByteBlendPatterns},
};

} // namespace

MIREX_PATTERN_FILE(vex_integer_immediate)
{
    mirex_register_vex_pattern_classes<kClasses>();
}
