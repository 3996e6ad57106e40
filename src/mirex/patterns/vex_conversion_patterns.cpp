#include "mirex/patterns/vex_form.h"

// The VEX conversions whose source and destination differ in width or register file. A widening conversion takes its
// length from its YMM destination and reads half as much memory; a narrowing one takes it from its YMM source, and
// from memory the width alone tells the two lengths apart. Between a scalar and a general register VEX.W carries the
// integer's width: the general register's, or from memory the width of the integer read.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using L = EVexLayout;
using P = EVexImpliedPrefix;
using R = EVexRegister;
using W = MIREX_WIDTH_CODE;

constexpr bool k128 = false;
constexpr bool k256 = true;
constexpr auto kW0 = EVexW::Zero;
constexpr auto kW1 = EVexW::One;

template <uint8_t kOpcode>
constexpr SVexPattern kWidening[] = {
    {L::RegRm, k128, kOpcode},
    VexRegisters({L::RegRm, k256, kOpcode}, R::OfLength, R::Xmm),
    {L::RegMem, k128, kOpcode, W::Qword},
    {L::RegMem, k256, kOpcode, W::Oword},
};

template <uint8_t kOpcode>
constexpr SVexPattern kNarrowing[] = {
    {L::RegRm, k128, kOpcode},
    VexRegisters({L::RegRm, k256, kOpcode}, R::Xmm, R::OfLength),
    {L::RegMem, k128, kOpcode, W::Oword},
    VexRegisters({L::RegMem, k256, kOpcode, W::Yword}, R::Xmm, R::OfLength),
};

template <uint8_t kOpcode, W kWidth>
constexpr SVexPattern kScalarToInteger[] = {
    VexWithW(VexRegisters({L::RegRm, k128, kOpcode}, R::Gpr32, R::Xmm), kW0),
    VexWithW(VexRegisters({L::RegRm, k128, kOpcode}, R::Gpr64, R::Xmm), kW1),
    VexWithW(VexRegisters({L::RegMem, k128, kOpcode, kWidth}, R::Gpr32, R::Xmm), kW0),
    VexWithW(VexRegisters({L::RegMem, k128, kOpcode, kWidth}, R::Gpr64, R::Xmm), kW1),
};

constexpr uint8_t kFromInteger = 0x2A;
constexpr SVexPattern kIntegerToScalar[] = {
    VexWithW(VexRegisters({L::RegVvvvRm, k128, kFromInteger}, R::Xmm, R::Gpr32), kW0),
    VexWithW(VexRegisters({L::RegVvvvRm, k128, kFromInteger}, R::Xmm, R::Gpr64), kW1),
    VexWithW({L::RegVvvvMem, k128, kFromInteger, W::Dword}, kW0),
    VexWithW({L::RegVvvvMem, k128, kFromInteger, W::Qword}, kW1),
};

constexpr auto k0F = EVexMap::Escape0F;
constexpr auto kAnyW = EVexW::Unbound;
constexpr uint8_t kFloatWidth = 0x5A;
constexpr uint8_t kPackedInteger = 0xE6;
constexpr uint8_t kToInteger = 0x2D;
constexpr uint8_t kTruncateToInteger = 0x2C;

constexpr SVexPatternClass kClasses[] = {
    {I::VCVTPS2PD, P::None, k0F, kAnyW, kWidening<kFloatWidth>},
    {I::VCVTDQ2PD, P::Repeat, k0F, kAnyW, kWidening<kPackedInteger>},
    {I::VCVTPD2PS, P::OperandSize, k0F, kAnyW, kNarrowing<kFloatWidth>},
    {I::VCVTTPD2DQ, P::OperandSize, k0F, kAnyW, kNarrowing<kPackedInteger>},
    {I::VCVTPD2DQ, P::RepeatNot, k0F, kAnyW, kNarrowing<kPackedInteger>},
    {I::VCVTSS2SI, P::Repeat, k0F, kAnyW, kScalarToInteger<kToInteger, W::Dword>},
    {I::VCVTSD2SI, P::RepeatNot, k0F, kAnyW, kScalarToInteger<kToInteger, W::Qword>},
    {I::VCVTTSS2SI, P::Repeat, k0F, kAnyW, kScalarToInteger<kTruncateToInteger, W::Dword>},
    {I::VCVTTSD2SI, P::RepeatNot, k0F, kAnyW, kScalarToInteger<kTruncateToInteger, W::Qword>},
    {I::VCVTSI2SS, P::Repeat, k0F, kAnyW, kIntegerToScalar},
    {I::VCVTSI2SD, P::RepeatNot, k0F, kAnyW, kIntegerToScalar},
};

} // namespace

MIREX_PATTERN_FILE(vex_conversion)
{
    mirex_register_vex_pattern_classes<kClasses>();
}
