#include "mirex/patterns/form_steps.h"

// The classes of the two hardware-virtualisation extensions. Several are told apart only by the mandatory prefix
// that their bind sets through REFINING or OSZ.

namespace {

using Op = MirexOp;
using R = MirexReg;
using W = MIREX_WIDTH_CODE;
using M = EMirexModrm;

constexpr uint8_t kEscape = 0x0F;
constexpr uint8_t kEscape38 = 0x38;
constexpr uint8_t kGroup7 = 0x01;
constexpr uint8_t kGroup9 = 0xC7;
constexpr uint32_t kRefiningF3 = 3;

bool Is64(const mirex_encoder_request_t& r)
{
    return r.Is(Op::MODE, kMirexMode64);
}

bool Prefixes(mirex_encoder_request_t& r, uint32_t refining, uint32_t osz)
{
    r.Set(Op::REFINING, refining);
    r.Set(Op::OSZ, osz);
    return true;
}

bool BindAccumulatorOnly(mirex_encoder_request_t& r)
{
    return mirex_order_is(r, {Op::REG0}) && mirex_bind_accumulator(r, r.Reg(Op::REG0)) && mirex_bind_register_form(r) &&
           mirex_record_form(r, 1);
}

bool BindSkinit(mirex_encoder_request_t& r)
{
    return mirex_order_is(r, {Op::REG0}) && r.Reg(Op::REG0) == R::EAX && mirex_bind_register_form(r) &&
           mirex_record_form(r, 1);
}

bool BindInvlpga(mirex_encoder_request_t& r)
{
    return mirex_order_is(r, {Op::REG0, Op::REG1}) && mirex_bind_accumulator(r, r.Reg(Op::REG0)) &&
           r.Reg(Op::REG1) == R::ECX && mirex_bind_register_form(r) && mirex_record_form(r, 1);
}

bool BindRegionPointer(mirex_encoder_request_t& r, uint32_t refining, uint32_t osz)
{
    return mirex_order_is(r, {Op::MEM0}) && Prefixes(r, refining, osz) && mirex_bind_memory_of(r, W::Qword) &&
           mirex_record_form(r, 1);
}

bool BindPointerNoPrefix(mirex_encoder_request_t& r)
{
    return BindRegionPointer(r, 0, 0);
}

bool BindVmclear(mirex_encoder_request_t& r)
{
    return BindRegionPointer(r, 0, 1);
}

// VMXON sets only the repeat-class prefix.
bool BindVmxon(mirex_encoder_request_t& r)
{
    if (!mirex_order_is(r, {Op::MEM0})) {
        return false;
    }
    r.Set(Op::REFINING, kRefiningF3);
    return mirex_bind_memory_of(r, W::Qword) && mirex_record_form(r, 1);
}

// The register of the mode's width: 64 bits in 64-bit mode, 32 bits outside it.
bool GeneralToReg(mirex_encoder_request_t& r, R reg)
{
    return Is64(r) ? mirex_bind_gpr64_to_reg(r, reg) : mirex_bind_gpr32_to_reg(r, reg);
}

bool GeneralToRm(mirex_encoder_request_t& r, R reg)
{
    return Is64(r) ? mirex_bind_gpr64_to_rm(r, reg) : mirex_bind_gpr32_to_rm(r, reg);
}

W ModeWidth(const mirex_encoder_request_t& r)
{
    return Is64(r) ? W::Qword : W::Dword;
}

// VMREAD stores into ModRM.rm, VMWRITE loads from it; their memory operand sits on that side of the list.
bool BindVmTransfer(mirex_encoder_request_t& r, bool store)
{
    const uint16_t register_form = Is64(r) ? 1 : 2;
    const R reg0 = r.Reg(Op::REG0);
    if (mirex_order_is(r, {Op::REG0, Op::REG1})) {
        const bool bound = store ? GeneralToRm(r, reg0) && GeneralToReg(r, r.Reg(Op::REG1))
                                 : GeneralToReg(r, reg0) && GeneralToRm(r, r.Reg(Op::REG1));
        return bound && Prefixes(r, 0, 0) && mirex_bind_register_form(r) && mirex_bind_widest_operand_size(r) &&
               mirex_record_form(r, register_form);
    }
    const bool order = store ? mirex_order_is(r, {Op::MEM0, Op::REG0}) : mirex_order_is(r, {Op::REG0, Op::MEM0});
    return order && mirex_memory_width_is(r, ModeWidth(r)) && GeneralToReg(r, reg0) && Prefixes(r, 0, 0) &&
           mirex_bind_memory_operand(r) && mirex_bind_widest_operand_size(r) && mirex_record_form(r, register_form + 2);
}

bool BindVmread(mirex_encoder_request_t& r)
{
    return BindVmTransfer(r, true);
}

bool BindVmwrite(mirex_encoder_request_t& r)
{
    return BindVmTransfer(r, false);
}

// Not in 16-bit mode: a 64-bit register in 64-bit mode, a 32-bit one in 32-bit mode, and 16 bytes of memory.
bool BindInvalidate(mirex_encoder_request_t& r)
{
    if (r.Is(Op::MODE, kMirexMode16) || !mirex_order_is(r, {Op::REG0, Op::MEM0})) {
        return false;
    }
    return mirex_memory_width_is(r, W::Oword) && GeneralToReg(r, r.Reg(Op::REG0)) && Prefixes(r, 0, 1) &&
           mirex_bind_memory_operand(r) && mirex_bind_widest_operand_size(r) && mirex_record_form(r, Is64(r) ? 1 : 2);
}

struct SVirtualizationMember {
    MirexClass iclass;
    mirex_pattern_function_t bind;
    SMirexFormBytes bytes;
    uint8_t patterns;
};

constexpr SVirtualizationMember kMembers[] = {
    {MirexClass::VMCALL, mirex_bind_no_operands_mod3, MirexBytes3(kEscape, kGroup7, 0xC1), 1},
    {MirexClass::VMLAUNCH, mirex_bind_no_operands_mod3, MirexBytes3(kEscape, kGroup7, 0xC2), 1},
    {MirexClass::VMRESUME, mirex_bind_no_operands_mod3, MirexBytes3(kEscape, kGroup7, 0xC3), 1},
    {MirexClass::VMXOFF, mirex_bind_no_operands_mod3, MirexBytes3(kEscape, kGroup7, 0xC4), 1},
    {MirexClass::VMRUN, BindAccumulatorOnly, MirexBytes3(kEscape, kGroup7, 0xD8), 1},
    {MirexClass::VMMCALL, mirex_bind_no_operands_mod3, MirexBytes3(kEscape, kGroup7, 0xD9), 1},
    {MirexClass::VMLOAD, BindAccumulatorOnly, MirexBytes3(kEscape, kGroup7, 0xDA), 1},
    {MirexClass::VMSAVE, mirex_bind_no_operands_mod3, MirexBytes3(kEscape, kGroup7, 0xDB), 1},
    {MirexClass::STGI, mirex_bind_no_operands_mod3, MirexBytes3(kEscape, kGroup7, 0xDC), 1},
    {MirexClass::CLGI, mirex_bind_no_operands_mod3, MirexBytes3(kEscape, kGroup7, 0xDD), 1},
    {MirexClass::SKINIT, BindSkinit, MirexBytes3(kEscape, kGroup7, 0xDE), 1},
    {MirexClass::INVLPGA, BindInvlpga, MirexBytes3(kEscape, kGroup7, 0xDF), 1},
    {MirexClass::VMPTRLD, BindPointerNoPrefix, MirexBytes2(kEscape, kGroup9, M::Digit, 6), 1},
    {MirexClass::VMPTRST, BindPointerNoPrefix, MirexBytes2(kEscape, kGroup9, M::Digit, 7), 1},
    {MirexClass::VMCLEAR, BindVmclear, MirexBytes2(kEscape, kGroup9, M::Digit, 6), 1},
    {MirexClass::VMXON, BindVmxon, MirexBytes2(kEscape, kGroup9, M::Digit, 6), 1},
    {MirexClass::VMREAD, BindVmread, MirexBytes2(kEscape, 0x78, M::Reg), 4},
    {MirexClass::VMWRITE, BindVmwrite, MirexBytes2(kEscape, 0x79, M::Reg), 4},
    {MirexClass::INVEPT, BindInvalidate, MirexBytes3(kEscape, kEscape38, 0x80, M::Reg), 2},
    {MirexClass::INVVPID, BindInvalidate, MirexBytes3(kEscape, kEscape38, 0x81, M::Reg), 2},
};

bool EmitMember(mirex_encoder_request_t& r)
{
    const SVirtualizationMember* m = mirex_find_member(r, kMembers);
    if (m == nullptr || r.state->form == 0 || r.state->form > m->patterns || !r.NoError()) {
        return false;
    }
    return mirex_emit_form_bytes(r, m->bytes);
}

} // namespace

MIREX_PATTERN_FILE(virtualization)
{
    for (const SVirtualizationMember& member : kMembers) {
        mirex_register_patterns(member.iclass, member.bind, EmitMember);
    }
}
