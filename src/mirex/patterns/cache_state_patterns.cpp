#include "mirex/patterns/form_steps.h"

// Whole-cache control, cache-line flush and prefetch, fences and waiting, and the state saves and restores. Every
// class has one form; the 64-bit saves differ from the plain ones in REX.W alone.

namespace {

using Op = MirexOp;
using W = MIREX_WIDTH_CODE;
using M = EMirexModrm;

constexpr uint8_t kEscape = 0x0F;
constexpr uint8_t kGroup15 = 0xAE; // after 0x0F: fences, flush and state saves
constexpr uint32_t kRefiningF3 = 3;

bool NoMandatoryPrefix(mirex_encoder_request_t& r)
{
    r.Set(Op::REFINING, 0);
    r.Set(Op::OSZ, 0);
    return true;
}

// The fences take RM from the cleared request: 0.
bool BindFence(mirex_encoder_request_t& r)
{
    return mirex_bind_no_operands_mod3(r) && NoMandatoryPrefix(r);
}

bool BindPause(mirex_encoder_request_t& r)
{
    if (!mirex_bind_no_operands(r)) {
        return false;
    }
    r.Set(Op::REFINING, kRefiningF3);
    return true;
}

bool BindMemoryOf(mirex_encoder_request_t& r, W width)
{
    return mirex_order_is(r, {Op::MEM0}) && mirex_bind_memory_of(r, width) && mirex_record_form(r, 1);
}

bool BindCacheLine(mirex_encoder_request_t& r)
{
    return BindMemoryOf(r, W::CacheLine);
}

bool BindClflush(mirex_encoder_request_t& r)
{
    return mirex_order_is(r, {Op::MEM0}) && NoMandatoryPrefix(r) && BindMemoryOf(r, W::CacheLine);
}

bool BindSaveArea(mirex_encoder_request_t& r, W width, bool legacy_prefixes_cleared, uint32_t rexw)
{
    if (!mirex_order_is(r, {Op::MEM0})) {
        return false;
    }
    if (legacy_prefixes_cleared) {
        NoMandatoryPrefix(r);
    }
    r.Set(Op::REXW, rexw);
    return BindMemoryOf(r, width);
}

bool BindFxState(mirex_encoder_request_t& r)
{
    return BindSaveArea(r, W::FxState, true, 0);
}

bool BindFxState64(mirex_encoder_request_t& r)
{
    return BindSaveArea(r, W::FxState, true, 1);
}

bool BindXState(mirex_encoder_request_t& r)
{
    return BindSaveArea(r, W::XState, false, 0);
}

bool BindXState64(mirex_encoder_request_t& r)
{
    return BindSaveArea(r, W::XState, false, 1);
}

constexpr SMirexSingleForm kForms[] = {
    {MirexClass::INVD, mirex_bind_no_operands, MirexBytes2(kEscape, 0x08)},
    {MirexClass::WBINVD, mirex_bind_no_operands, MirexBytes2(kEscape, 0x09)},
    {MirexClass::MONITOR, mirex_bind_no_operands_mod3, MirexBytes3(kEscape, 0x01, 0xC8)},
    {MirexClass::MWAIT, mirex_bind_no_operands_mod3, MirexBytes3(kEscape, 0x01, 0xC9)},
    {MirexClass::LFENCE, BindFence, MirexBytes2(kEscape, kGroup15, M::Digit, 5)},
    {MirexClass::MFENCE, BindFence, MirexBytes2(kEscape, kGroup15, M::Digit, 6)},
    {MirexClass::SFENCE, BindFence, MirexBytes2(kEscape, kGroup15, M::Digit, 7)},
    {MirexClass::PAUSE, BindPause, MirexBytes(0x90)},
    {MirexClass::CLFLUSH, BindClflush, MirexBytes2(kEscape, kGroup15, M::Digit, 7)},
    {MirexClass::PREFETCHNTA, BindCacheLine, MirexBytes2(kEscape, 0x18, M::Digit, 0)},
    {MirexClass::PREFETCHT0, BindCacheLine, MirexBytes2(kEscape, 0x18, M::Digit, 1)},
    {MirexClass::PREFETCHT1, BindCacheLine, MirexBytes2(kEscape, 0x18, M::Digit, 2)},
    {MirexClass::PREFETCHT2, BindCacheLine, MirexBytes2(kEscape, 0x18, M::Digit, 3)},
    {MirexClass::PREFETCH_EXCLUSIVE, BindCacheLine, MirexBytes2(kEscape, 0x0D, M::Digit, 0)},
    {MirexClass::PREFETCH_MODIFIED, BindCacheLine, MirexBytes2(kEscape, 0x0D, M::Digit, 1)},
    {MirexClass::PREFETCH_RESERVED, BindCacheLine, MirexBytes2(kEscape, 0x0D, M::Digit, 2)},
    {MirexClass::FXSAVE, BindFxState, MirexBytes2(kEscape, kGroup15, M::Digit, 0)},
    {MirexClass::FXRSTOR, BindFxState, MirexBytes2(kEscape, kGroup15, M::Digit, 1)},
    {MirexClass::FXSAVE64, BindFxState64, MirexBytes2(kEscape, kGroup15, M::Digit, 0)},
    {MirexClass::FXRSTOR64, BindFxState64, MirexBytes2(kEscape, kGroup15, M::Digit, 1)},
    {MirexClass::XSAVE, BindXState, MirexBytes2(kEscape, kGroup15, M::Digit, 4)},
    {MirexClass::XRSTOR, BindXState, MirexBytes2(kEscape, kGroup15, M::Digit, 5)},
    {MirexClass::XSAVE64, BindXState64, MirexBytes2(kEscape, kGroup15, M::Digit, 4)},
    {MirexClass::XRSTOR64, BindXState64, MirexBytes2(kEscape, kGroup15, M::Digit, 5)},
};

bool EmitForm(mirex_encoder_request_t& r)
{
    return mirex_emit_single_form(r, kForms);
}

} // namespace

MIREX_PATTERN_FILE(cache_state)
{
    mirex_register_single_forms(kForms, EmitForm);
}
