#include "mirex/patterns/vex_form.h"

// The VEX moves: whole-register moves of floating-point and integer data, non-temporal stores, half and scalar
// moves, sign masks, broadcasts, masked moves, the MXCSR load and store, VPTEST and the upper-state zeroing. A move
// between registers always uses the load opcode; the store opcode is written only with a memory destination.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using L = EVexLayout;
using P = EVexImpliedPrefix;
using M = EVexMap;
using W = EVexW;
using K = EVexRegister;

constexpr MIREX_WIDTH_CODE kAny = MIREX_WIDTH_CODE::Any;
constexpr MIREX_WIDTH_CODE k32 = MIREX_WIDTH_CODE::Dword;
constexpr MIREX_WIDTH_CODE k64 = MIREX_WIDTH_CODE::Qword;
constexpr MIREX_WIDTH_CODE k128 = MIREX_WIDTH_CODE::Oword;
constexpr MIREX_WIDTH_CODE k256 = MIREX_WIDTH_CODE::Yword;

template <uint8_t kLoad, uint8_t kStore>
constexpr SVexPattern kMove[] = {
    {L::RegRm, false, kLoad},         {L::RegRm, true, kLoad},        {L::RegMem, false, kLoad, k128},
    {L::MemReg, false, kStore, k128}, {L::RegMem, true, kLoad, k256}, {L::MemReg, true, kStore, k256},
};

// The unaligned integer move tries its memory forms loads first.
constexpr SVexPattern kMoveUnalignedInteger[] = {
    {L::RegRm, false, 0x6F},       {L::RegRm, true, 0x6F},         {L::RegMem, false, 0x6F, k128},
    {L::RegMem, true, 0x6F, k256}, {L::MemReg, false, 0x7F, k128}, {L::MemReg, true, 0x7F, k256},
};

template <uint8_t kStore>
constexpr SVexPattern kStoreOnly[] = {{L::MemReg, false, kStore, k128}, {L::MemReg, true, kStore, k256}};

// The register form merges the upper elements from vvvv, so it always has three operands.
template <MIREX_WIDTH_CODE kWidth>
constexpr SVexPattern kScalarMove[] = {
    {L::RegVvvvRm, false, 0x10}, {L::RegMem, false, 0x10, kWidth}, {L::MemReg, false, 0x11, kWidth}};

template <uint8_t kLoad>
constexpr SVexPattern kHalfMove[] = {{L::RegVvvvMem, false, kLoad, k64}, {L::MemReg, false, kLoad + 1, k64}};

template <uint8_t kOpcode>
constexpr SVexPattern kHalfRegisters[] = {{L::RegVvvvRm, false, kOpcode}};

constexpr SVexPattern kSignMask[] = {{L::RegRm, false, 0x50, kAny, 0, K::Gpr32},
                                     {L::RegRm, true, 0x50, kAny, 0, K::Gpr32}};

constexpr SVexPattern kBroadcastSingle[] = {{L::RegMem, false, 0x18, k32}, {L::RegMem, true, 0x18, k32}};
constexpr SVexPattern kBroadcastDouble[] = {{L::RegMem, true, 0x19, k64}};
constexpr SVexPattern kBroadcastLane[] = {{L::RegMem, true, 0x1A, k128}};

// The mask is always in vvvv and the data register in ModRM.reg.
template <uint8_t kLoad, uint8_t kStore>
constexpr SVexPattern kMaskedMove[] = {
    {L::RegVvvvMem, false, kLoad, k128},
    {L::RegVvvvMem, true, kLoad, k256},
    {L::MemVvvvReg, false, kStore, k128},
    {L::MemVvvvReg, true, kStore, k256},
};

constexpr uint8_t kMxcsrOpcode = 0xAE;
constexpr uint8_t kLoadMxcsrDigit = 2;
constexpr uint8_t kStoreMxcsrDigit = 3;
constexpr SVexPattern kLoadMxcsr[] = {{L::Mem, false, kMxcsrOpcode, k32, kLoadMxcsrDigit}};
constexpr SVexPattern kStoreMxcsr[] = {{L::Mem, false, kMxcsrOpcode, k32, kStoreMxcsrDigit}};

// VZEROALL and VZEROUPPER differ only in VEX.L.
template <bool kAll>
constexpr SVexPattern kZero[] = {
    {L::None, kAll, 0x77, kAny, 0, K::OfLength, ELegacyMode::Only64},
    {L::None, kAll, 0x77, kAny, 0, K::OfLength, ELegacyMode::Not64},
};

constexpr SVexPattern kNonTemporalLoad[] = {{L::RegMem, false, 0x2A, k128}};
constexpr SVexPattern kUnalignedLoad[] = {{L::RegMem, false, 0xF0, k128}, {L::RegMem, true, 0xF0, k256}};
constexpr SVexPattern kMaskedByteStore[] = {{L::RegRm, false, 0xF7}};
constexpr SVexPattern kTest[] = {
    {L::RegRm, false, 0x17}, {L::RegRm, true, 0x17}, {L::RegMem, false, 0x17, k128}, {L::RegMem, true, 0x17, k256}};

constexpr SVexPatternClass kClasses[] = {
    {I::VMOVAPS, P::None, M::Escape0F, W::Unbound, kMove<0x28, 0x29>},
    {I::VMOVAPD, P::OperandSize, M::Escape0F, W::Unbound, kMove<0x28, 0x29>},
    {I::VMOVUPS, P::None, M::Escape0F, W::Unbound, kMove<0x10, 0x11>},
    {I::VMOVUPD, P::OperandSize, M::Escape0F, W::Unbound, kMove<0x10, 0x11>},
    {I::VMOVDQA, P::OperandSize, M::Escape0F, W::Unbound, kMove<0x6F, 0x7F>},
    {I::VMOVDQU, P::Repeat, M::Escape0F, W::Unbound, kMoveUnalignedInteger},
    {I::VMOVNTPS, P::None, M::Escape0F, W::Unbound, kStoreOnly<0x2B>},
    {I::VMOVNTPD, P::OperandSize, M::Escape0F, W::Unbound, kStoreOnly<0x2B>},
    {I::VMOVNTDQ, P::OperandSize, M::Escape0F, W::Unbound, kStoreOnly<0xE7>},
    {I::VMOVNTDQA, P::OperandSize, M::Escape0F38, W::Unbound, kNonTemporalLoad},
    {I::VLDDQU, P::RepeatNot, M::Escape0F, W::Unbound, kUnalignedLoad},
    {I::VMASKMOVDQU, P::OperandSize, M::Escape0F, W::Unbound, kMaskedByteStore},
    {I::VPTEST, P::OperandSize, M::Escape0F38, W::Unbound, kTest},
    {I::VMOVLPS, P::None, M::Escape0F, W::Unbound, kHalfMove<0x12>},
    {I::VMOVLPD, P::OperandSize, M::Escape0F, W::Unbound, kHalfMove<0x12>},
    {I::VMOVHPS, P::None, M::Escape0F, W::Unbound, kHalfMove<0x16>},
    {I::VMOVHPD, P::OperandSize, M::Escape0F, W::Unbound, kHalfMove<0x16>},
    {I::VMOVHLPS, P::None, M::Escape0F, W::Unbound, kHalfRegisters<0x12>},
    {I::VMOVLHPS, P::None, M::Escape0F, W::Unbound, kHalfRegisters<0x16>},
    {I::VMOVSS, P::Repeat, M::Escape0F, W::Unbound, kScalarMove<k32>},
    {I::VMOVSD, P::RepeatNot, M::Escape0F, W::Unbound, kScalarMove<k64>},
    {I::VMOVMSKPS, P::None, M::Escape0F, W::Unbound, kSignMask},
    {I::VMOVMSKPD, P::OperandSize, M::Escape0F, W::Unbound, kSignMask},
    {I::VBROADCASTSS, P::OperandSize, M::Escape0F38, W::Zero, kBroadcastSingle},
    {I::VBROADCASTSD, P::OperandSize, M::Escape0F38, W::Zero, kBroadcastDouble},
    {I::VBROADCASTF128, P::OperandSize, M::Escape0F38, W::Zero, kBroadcastLane},
    {I::VMASKMOVPS, P::OperandSize, M::Escape0F38, W::Zero, kMaskedMove<0x2C, 0x2E>},
    {I::VMASKMOVPD, P::OperandSize, M::Escape0F38, W::Zero, kMaskedMove<0x2D, 0x2F>},
    {I::VLDMXCSR, P::None, M::Escape0F, W::Unbound, kLoadMxcsr, true},
    {I::VSTMXCSR, P::None, M::Escape0F, W::Unbound, kStoreMxcsr, true},
    {I::VZEROALL, P::None, M::Escape0F, W::Zero, kZero<true>},
    {I::VZEROUPPER, P::None, M::Escape0F, W::Zero, kZero<false>},
};

} // namespace

MIREX_PATTERN_FILE(vex_movement)
{
    mirex_register_vex_pattern_classes<kClasses>();
}
