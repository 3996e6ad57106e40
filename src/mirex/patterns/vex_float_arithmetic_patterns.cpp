#include "mirex/patterns/vex_form.h"

// The VEX floating-point classes without immediate: packed and scalar three-operand arithmetic, packed two-operand
// operations (square roots, reciprocals, some conversions, duplicating moves, tests) and the compares into the
// flags.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using P = EVexImpliedPrefix;
using W = MIREX_WIDTH_CODE;

constexpr SVexForm kForms[] = {
    VexPackedThree(I::VUNPCKLPS, P::None, 0x14),
    VexPackedThree(I::VUNPCKLPD, P::OperandSize, 0x14),
    VexPackedThree(I::VUNPCKHPS, P::None, 0x15),
    VexPackedThree(I::VUNPCKHPD, P::OperandSize, 0x15),
    VexPackedThree(I::VANDPS, P::None, 0x54),
    VexPackedThree(I::VANDPD, P::OperandSize, 0x54),
    VexPackedThree(I::VANDNPS, P::None, 0x55),
    VexPackedThree(I::VANDNPD, P::OperandSize, 0x55),
    VexPackedThree(I::VORPS, P::None, 0x56),
    VexPackedThree(I::VORPD, P::OperandSize, 0x56),
    VexPackedThree(I::VXORPS, P::None, 0x57),
    VexPackedThree(I::VXORPD, P::OperandSize, 0x57),
    VexPackedThree(I::VADDPS, P::None, 0x58),
    VexPackedThree(I::VADDPD, P::OperandSize, 0x58),
    VexPackedThree(I::VMULPS, P::None, 0x59),
    VexPackedThree(I::VMULPD, P::OperandSize, 0x59),
    VexPackedThree(I::VSUBPS, P::None, 0x5C),
    VexPackedThree(I::VSUBPD, P::OperandSize, 0x5C),
    VexPackedThree(I::VMINPS, P::None, 0x5D),
    VexPackedThree(I::VMINPD, P::OperandSize, 0x5D),
    VexPackedThree(I::VDIVPS, P::None, 0x5E),
    VexPackedThree(I::VDIVPD, P::OperandSize, 0x5E),
    VexPackedThree(I::VMAXPS, P::None, 0x5F),
    VexPackedThree(I::VMAXPD, P::OperandSize, 0x5F),
    VexPackedThree(I::VHADDPD, P::OperandSize, 0x7C),
    VexPackedThree(I::VHADDPS, P::RepeatNot, 0x7C),
    VexPackedThree(I::VHSUBPD, P::OperandSize, 0x7D),
    VexPackedThree(I::VHSUBPS, P::RepeatNot, 0x7D),
    VexPackedThree(I::VADDSUBPD, P::OperandSize, 0xD0),
    VexPackedThree(I::VADDSUBPS, P::RepeatNot, 0xD0),

    VexScalarThree(I::VSQRTSS, P::Repeat, 0x51, W::Dword),
    VexScalarThree(I::VSQRTSD, P::RepeatNot, 0x51, W::Qword),
    VexScalarThree(I::VRSQRTSS, P::Repeat, 0x52, W::Dword),
    VexScalarThree(I::VRCPSS, P::Repeat, 0x53, W::Dword),
    VexScalarThree(I::VADDSS, P::Repeat, 0x58, W::Dword),
    VexScalarThree(I::VADDSD, P::RepeatNot, 0x58, W::Qword),
    VexScalarThree(I::VMULSS, P::Repeat, 0x59, W::Dword),
    VexScalarThree(I::VMULSD, P::RepeatNot, 0x59, W::Qword),
    VexScalarThree(I::VCVTSS2SD, P::Repeat, 0x5A, W::Dword),
    VexScalarThree(I::VCVTSD2SS, P::RepeatNot, 0x5A, W::Qword),
    VexScalarThree(I::VSUBSS, P::Repeat, 0x5C, W::Dword),
    VexScalarThree(I::VSUBSD, P::RepeatNot, 0x5C, W::Qword),
    VexScalarThree(I::VMINSS, P::Repeat, 0x5D, W::Dword),
    VexScalarThree(I::VMINSD, P::RepeatNot, 0x5D, W::Qword),
    VexScalarThree(I::VDIVSS, P::Repeat, 0x5E, W::Dword),
    VexScalarThree(I::VDIVSD, P::RepeatNot, 0x5E, W::Qword),
    VexScalarThree(I::VMAXSS, P::Repeat, 0x5F, W::Dword),
    VexScalarThree(I::VMAXSD, P::RepeatNot, 0x5F, W::Qword),

    VexPackedTwo(I::VSQRTPS, P::None, 0x51),
    VexPackedTwo(I::VSQRTPD, P::OperandSize, 0x51),
    VexPackedTwo(I::VRSQRTPS, P::None, 0x52),
    VexPackedTwo(I::VRCPPS, P::None, 0x53),
    VexPackedTwo(I::VCVTDQ2PS, P::None, 0x5B),
    VexPackedTwo(I::VCVTPS2DQ, P::OperandSize, 0x5B),
    VexPackedTwo(I::VCVTTPS2DQ, P::Repeat, 0x5B),
    VexPackedTwo(I::VMOVSLDUP, P::Repeat, 0x12),
    VexPackedTwo(I::VMOVDDUP, P::RepeatNot, 0x12, W::Qword),
    VexPackedTwo(I::VMOVSHDUP, P::Repeat, 0x16),
    VexPackedTwo(I::VTESTPS, P::OperandSize, 0x0E, W::Oword, EVexMap::Escape0F38, EVexW::Zero),
    VexPackedTwo(I::VTESTPD, P::OperandSize, 0x0F, W::Oword, EVexMap::Escape0F38, EVexW::Zero),

    VexScalarTwo(I::VUCOMISS, P::None, 0x2E, W::Dword),
    VexScalarTwo(I::VUCOMISD, P::OperandSize, 0x2E, W::Qword),
    VexScalarTwo(I::VCOMISS, P::None, 0x2F, W::Dword),
    VexScalarTwo(I::VCOMISD, P::OperandSize, 0x2F, W::Qword),
};

} // namespace

MIREX_PATTERN_FILE(vex_float_arithmetic)
{
    mirex_register_vex_forms<kForms>();
}
