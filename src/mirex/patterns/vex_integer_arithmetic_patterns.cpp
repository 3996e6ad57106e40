#include "mirex/patterns/vex_form.h"

// The VEX packed-integer classes without immediate, and the element shifts, at 128 bits with the implied 0x66
// prefix: three-operand arithmetic of the 0x0F and 0x0F38 maps, one-source operations of the 0x0F38 map and the
// shifts by a count in a register, in memory or in an immediate.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using W = MIREX_WIDTH_CODE;
using M = EVexMap;

constexpr EVexImpliedPrefix k66 = EVexImpliedPrefix::OperandSize;

constexpr SVexForm Three(I iclass, uint8_t opcode, M map = M::Escape0F)
{
    return {iclass, k66, map, opcode, W::Oword, {EVexPattern::ThreeRegisters128, EVexPattern::ThreeMemory128}};
}

constexpr SVexForm OneSource(I iclass, uint8_t opcode, W width)
{
    return {iclass, k66, M::Escape0F38, opcode, width, {EVexPattern::TwoRegisters128, EVexPattern::TwoMemory128}};
}

// Shift digits of the immediate forms.
constexpr uint8_t kShiftRightLogical = 2;
constexpr uint8_t kShiftRightBytes = 3;
constexpr uint8_t kShiftRightArithmetic = 4;
constexpr uint8_t kShiftLeft = 6;
constexpr uint8_t kShiftLeftBytes = 7;
constexpr uint8_t kNoCountForm = 0;

constexpr SVexForm kForms[] = {
    Three(I::VPUNPCKLBW, 0x60),
    Three(I::VPUNPCKLWD, 0x61),
    Three(I::VPUNPCKLDQ, 0x62),
    Three(I::VPACKSSWB, 0x63),
    Three(I::VPCMPGTB, 0x64),
    Three(I::VPCMPGTW, 0x65),
    Three(I::VPCMPGTD, 0x66),
    Three(I::VPACKUSWB, 0x67),
    Three(I::VPUNPCKHBW, 0x68),
    Three(I::VPUNPCKHWD, 0x69),
    Three(I::VPUNPCKHDQ, 0x6A),
    Three(I::VPACKSSDW, 0x6B),
    Three(I::VPUNPCKLQDQ, 0x6C),
    Three(I::VPUNPCKHQDQ, 0x6D),
    Three(I::VPCMPEQB, 0x74),
    Three(I::VPCMPEQW, 0x75),
    Three(I::VPCMPEQD, 0x76),
    Three(I::VPADDQ, 0xD4),
    Three(I::VPMULLW, 0xD5),
    Three(I::VPSUBUSB, 0xD8),
    Three(I::VPSUBUSW, 0xD9),
    Three(I::VPMINUB, 0xDA),
    Three(I::VPAND, 0xDB),
    Three(I::VPADDUSB, 0xDC),
    Three(I::VPADDUSW, 0xDD),
    Three(I::VPMAXUB, 0xDE),
    Three(I::VPANDN, 0xDF),
    Three(I::VPAVGB, 0xE0),
    Three(I::VPAVGW, 0xE3),
    Three(I::VPMULHUW, 0xE4),
    Three(I::VPMULHW, 0xE5),
    Three(I::VPSUBSB, 0xE8),
    Three(I::VPSUBSW, 0xE9),
    Three(I::VPMINSW, 0xEA),
    Three(I::VPOR, 0xEB),
    Three(I::VPADDSB, 0xEC),
    Three(I::VPADDSW, 0xED),
    Three(I::VPMAXSW, 0xEE),
    Three(I::VPXOR, 0xEF),
    Three(I::VPMULUDQ, 0xF4),
    Three(I::VPMADDWD, 0xF5),
    Three(I::VPSADBW, 0xF6),
    Three(I::VPSUBB, 0xF8),
    Three(I::VPSUBW, 0xF9),
    Three(I::VPSUBD, 0xFA),
    Three(I::VPSUBQ, 0xFB),
    Three(I::VPADDB, 0xFC),
    Three(I::VPADDW, 0xFD),
    Three(I::VPADDD, 0xFE),

    Three(I::VPSHUFB, 0x00, M::Escape0F38),
    Three(I::VPHADDW, 0x01, M::Escape0F38),
    Three(I::VPHADDD, 0x02, M::Escape0F38),
    Three(I::VPHADDSW, 0x03, M::Escape0F38),
    Three(I::VPMADDUBSW, 0x04, M::Escape0F38),
    Three(I::VPHSUBW, 0x05, M::Escape0F38),
    Three(I::VPHSUBD, 0x06, M::Escape0F38),
    Three(I::VPHSUBSW, 0x07, M::Escape0F38),
    Three(I::VPSIGNB, 0x08, M::Escape0F38),
    Three(I::VPSIGNW, 0x09, M::Escape0F38),
    Three(I::VPSIGND, 0x0A, M::Escape0F38),
    Three(I::VPMULHRSW, 0x0B, M::Escape0F38),
    Three(I::VPMULDQ, 0x28, M::Escape0F38),
    Three(I::VPCMPEQQ, 0x29, M::Escape0F38),
    Three(I::VPACKUSDW, 0x2B, M::Escape0F38),
    Three(I::VPCMPGTQ, 0x37, M::Escape0F38),
    Three(I::VPMINSB, 0x38, M::Escape0F38),
    Three(I::VPMINSD, 0x39, M::Escape0F38),
    Three(I::VPMINUW, 0x3A, M::Escape0F38),
    Three(I::VPMINUD, 0x3B, M::Escape0F38),
    Three(I::VPMAXSB, 0x3C, M::Escape0F38),
    Three(I::VPMAXSD, 0x3D, M::Escape0F38),
    Three(I::VPMAXUW, 0x3E, M::Escape0F38),
    Three(I::VPMAXUD, 0x3F, M::Escape0F38),
    Three(I::VPMULLD, 0x40, M::Escape0F38),
    Three(I::VAESENC, 0xDC, M::Escape0F38),
    Three(I::VAESENCLAST, 0xDD, M::Escape0F38),
    Three(I::VAESDEC, 0xDE, M::Escape0F38),
    Three(I::VAESDECLAST, 0xDF, M::Escape0F38),

    OneSource(I::VPABSB, 0x1C, W::Oword),
    OneSource(I::VPABSW, 0x1D, W::Oword),
    OneSource(I::VPABSD, 0x1E, W::Oword),
    OneSource(I::VPMOVSXBW, 0x20, W::Qword),
    OneSource(I::VPMOVSXBD, 0x21, W::Dword),
    OneSource(I::VPMOVSXBQ, 0x22, W::Word),
    OneSource(I::VPMOVSXWD, 0x23, W::Qword),
    OneSource(I::VPMOVSXWQ, 0x24, W::Dword),
    OneSource(I::VPMOVSXDQ, 0x25, W::Qword),
    OneSource(I::VPMOVZXBW, 0x30, W::Qword),
    OneSource(I::VPMOVZXBD, 0x31, W::Dword),
    OneSource(I::VPMOVZXBQ, 0x32, W::Word),
    OneSource(I::VPMOVZXWD, 0x33, W::Qword),
    OneSource(I::VPMOVZXWQ, 0x34, W::Dword),
    OneSource(I::VPMOVZXDQ, 0x35, W::Qword),
    OneSource(I::VPHMINPOSUW, 0x41, W::Oword),
    OneSource(I::VAESIMC, 0xDB, W::Oword),

    VexShift(I::VPSRLW, 0xD1, 0x71, kShiftRightLogical),
    VexShift(I::VPSRLD, 0xD2, 0x72, kShiftRightLogical),
    VexShift(I::VPSRLQ, 0xD3, 0x73, kShiftRightLogical),
    VexShift(I::VPSRAW, 0xE1, 0x71, kShiftRightArithmetic),
    VexShift(I::VPSRAD, 0xE2, 0x72, kShiftRightArithmetic),
    VexShift(I::VPSLLW, 0xF1, 0x71, kShiftLeft),
    VexShift(I::VPSLLD, 0xF2, 0x72, kShiftLeft),
    VexShift(I::VPSLLQ, 0xF3, 0x73, kShiftLeft),
    VexShift(I::VPSRLDQ, kNoCountForm, 0x73, kShiftRightBytes),
    VexShift(I::VPSLLDQ, kNoCountForm, 0x73, kShiftLeftBytes),
};

} // namespace

MIREX_PATTERN_FILE(vex_integer_arithmetic)
{
    mirex_register_vex_forms<kForms>();
}
