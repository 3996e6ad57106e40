#include "mirex/patterns/vex_form.h"

// The VEX transfers between an XMM register and a general register or a narrow memory operand: element extracts and
// inserts steered by an 8-bit immediate, the 32- and 64-bit scalar moves and the byte-mask extract. VEX.W marks a
// 64-bit general register or memory operand. The extracts keep the general register or memory in ModRM.rm and the
// XMM source in ModRM.reg.

namespace {

using I = MIREX_ICLASS_ENUM_T;
using L = EVexLayout;
using P = EVexImpliedPrefix;
using R = EVexRegister;
using W = MIREX_WIDTH_CODE;

constexpr bool k128 = false;
constexpr auto kW0 = EVexW::Zero;
constexpr auto kW1 = EVexW::One;
constexpr auto kAnyW = EVexW::Unbound;

// "gpr/mem, xmm, imm8" with the general register in ModRM.rm.
constexpr SVexPattern ExtractToRegister(uint8_t opcode, R gpr, EVexW w)
{
    return VexWithW(VexImm8(VexRegisters({L::RmReg, k128, opcode}, R::Xmm, gpr)), w);
}

constexpr SVexPattern ExtractToMemory(uint8_t opcode, W width, EVexW w, L layout = L::MemReg)
{
    return VexWithW(VexImm8({layout, k128, opcode, width}), w);
}

// "xmm, xmm, gpr/mem, imm8" with the general register or memory in ModRM.rm.
constexpr SVexPattern InsertFromRegister(uint8_t opcode, R gpr, EVexW w)
{
    return VexWithW(VexImm8(VexRegisters({L::RegVvvvRm, k128, opcode}, R::Xmm, gpr)), w);
}

constexpr SVexPattern InsertFromMemory(uint8_t opcode, W width, EVexW w)
{
    return VexWithW(VexImm8({L::RegVvvvMem, k128, opcode, width}), w);
}

constexpr uint8_t kExtractByte = 0x14;
constexpr uint8_t kExtractWord = 0x15;
constexpr uint8_t kExtractElement = 0x16;
constexpr uint8_t kInsertByte = 0x20;
constexpr uint8_t kInsertWord = 0xC4;
constexpr uint8_t kInsertElement = 0x22;

template <uint8_t kOpcode, W kWidth>
constexpr SVexPattern kExtractNarrow[] = {
    ExtractToRegister(kOpcode, R::Gpr32, kW0),
    ExtractToRegister(kOpcode, R::Gpr64, kW1),
    ExtractToMemory(kOpcode, kWidth, kW0),
};

constexpr SVexPattern kExtractDword[] = {
    ExtractToRegister(kExtractElement, R::Gpr32, kW0),
    ExtractToMemory(kExtractElement, W::Dword, kW0),
};

// The store also accepts its register named first, as the emitter names it, with the same bytes.
constexpr SVexPattern kExtractQword[] = {
    ExtractToRegister(kExtractElement, R::Gpr64, kW1),
    ExtractToMemory(kExtractElement, W::Qword, kW1, L::MemRegOne),
    ExtractToMemory(kExtractElement, W::Qword, kW1),
};

constexpr SVexPattern kInsertByteForms[] = {
    InsertFromRegister(kInsertByte, R::Gpr32, kAnyW),
    InsertFromMemory(kInsertByte, W::Byte, kAnyW),
};

constexpr SVexPattern kInsertWordForms[] = {
    InsertFromRegister(kInsertWord, R::Gpr32, kW0),
    InsertFromRegister(kInsertWord, R::Gpr64, kW1),
    InsertFromMemory(kInsertWord, W::Word, kW0),
};

constexpr SVexPattern kInsertDword[] = {
    InsertFromRegister(kInsertElement, R::Gpr32, kW0),
    InsertFromMemory(kInsertElement, W::Dword, kW0),
};

constexpr SVexPattern kInsertQword[] = {
    InsertFromRegister(kInsertElement, R::Gpr64, kW1),
    InsertFromMemory(kInsertElement, W::Qword, kW1),
};

constexpr uint8_t kLoadFromGeneral = 0x6E;
constexpr uint8_t kStoreToGeneral = 0x7E;
constexpr uint8_t kStoreQword = 0xD6;

constexpr SVexPattern kMoveDword[] = {
    VexRegisters({L::RegRm, k128, kLoadFromGeneral}, R::Xmm, R::Gpr32),
    VexRegisters({L::RmReg, k128, kStoreToGeneral}, R::Xmm, R::Gpr32),
    {L::RegMem, k128, kLoadFromGeneral, W::Dword},
    {L::MemReg, k128, kStoreToGeneral, W::Dword},
};

// A pattern of the quadword move under the 0xF3 prefix.
constexpr SVexPattern UnderRepeat(SVexPattern pattern)
{
    pattern.prefix = P::Repeat;
    return pattern;
}

// Between XMM registers always the load form; a store names its register REG0 for the VEX.W1 form, REG1 for 0xD6.
constexpr SVexPattern kMoveQword[] = {
    UnderRepeat({L::RegRm, k128, kStoreToGeneral}),
    VexWithW(VexRegisters({L::RegRm, k128, kLoadFromGeneral}, R::Xmm, R::Gpr64), kW1),
    VexWithW(VexRegisters({L::RmReg, k128, kStoreToGeneral}, R::Xmm, R::Gpr64), kW1),
    UnderRepeat({L::RegMem, k128, kStoreToGeneral, W::Qword}),
    {L::MemRegOne, k128, kStoreQword, W::Qword},
    VexWithW({L::MemReg, k128, kStoreToGeneral, W::Qword}, kW1),
};

constexpr uint8_t kByteMask = 0xD7;
constexpr SVexPattern kByteMaskForms[] = {VexRegisters({L::RegRm, k128, kByteMask}, R::Gpr32, R::Xmm)};

constexpr auto k66 = P::OperandSize;
constexpr auto k0F = EVexMap::Escape0F;
constexpr auto k0F3A = EVexMap::Escape0F3A;

constexpr SVexPatternClass kClasses[] = {
    {I::VPEXTRB, k66, k0F3A, kAnyW, kExtractNarrow<kExtractByte, W::Byte>},
    {I::VPEXTRW, k66, k0F3A, kAnyW, kExtractNarrow<kExtractWord, W::Word>},
    {I::VPEXTRD, k66, k0F3A, kAnyW, kExtractDword},
    {I::VPEXTRQ, k66, k0F3A, kAnyW, kExtractQword},
    {I::VPINSRB, k66, k0F3A, kAnyW, kInsertByteForms},
    {I::VPINSRW, k66, k0F, kAnyW, kInsertWordForms},
    {I::VPINSRD, k66, k0F3A, kAnyW, kInsertDword},
    {I::VPINSRQ, k66, k0F3A, kAnyW, kInsertQword},
    {I::VMOVD, k66, k0F, kW0, kMoveDword},
    {I::VMOVQ, k66, k0F, kAnyW, kMoveQword},
    {I::VPMOVMSKB, k66, k0F, kAnyW, kByteMaskForms},
};

} // namespace

MIREX_PATTERN_FILE(vex_element_transfer)
{
    mirex_register_vex_pattern_classes<kClasses>();
}
