#include "mirex/encode.h"

#include "mirex/pattern_table.h"
#include "mirex/patterns/nonterminals.h"

#include <iterator>

namespace {

using Op = MIREX_OPERAND_ENUM_T;
using R = MIREX_REG_ENUM_T;

bool Is64BitMode(const mirex_encoder_request_t& request)
{
    return request.Is(Op::MODE, kMirexMode64);
}

// Repeat and mandatory prefix codes.
constexpr uint32_t kPrefixF2 = 2;
constexpr uint32_t kPrefixF3 = 3;
constexpr uint32_t kHintNotTaken = 3;
constexpr uint32_t kHintTaken = 4;

// The legacy prefixes in the order they are written; the bind phase sets one bit for each that applies.
struct SLegacyPrefix {
    uint16_t bit;
    uint8_t byte;
    bool (*applies)(const mirex_encoder_request_t& request);
};

uint32_t SegmentOverride(const mirex_encoder_request_t& request)
{
    return request.Get(Op::SEG_OVD);
}

constexpr SLegacyPrefix kLegacyPrefixes[] = {
    {0x2, 0xF2, [](const auto& r) { return r.Is(Op::REFINING, kPrefixF2) || r.Is(Op::REP, kPrefixF2); }},
    {0x4, 0xF3, [](const auto& r) { return r.Is(Op::REFINING, kPrefixF3) || r.Is(Op::REP, kPrefixF3); }},
    {0x8, 0x66, [](const auto& r) { return r.Is(Op::OSZ, 1); }},
    {0x10, 0x67, [](const auto& r) { return r.Is(Op::ASZ, 1); }},
    {0x20, 0xF0, [](const auto& r) { return r.Is(Op::LOCKABLE, 1) && r.Is(Op::LOCK, 1); }},
    {0x40, 0x64, [](const auto& r) { return SegmentOverride(r) == 4; }},
    {0x80, 0x65, [](const auto& r) { return SegmentOverride(r) == 5; }},
    {0x100, 0x2E, [](const auto& r) { return Is64BitMode(r) && r.Is(Op::HINT, kHintNotTaken); }},
    {0x200, 0x3E, [](const auto& r) { return Is64BitMode(r) && r.Is(Op::HINT, kHintTaken); }},
    {0x400, 0x2E,
     [](const auto& r) { return !Is64BitMode(r) && (SegmentOverride(r) == 1 || r.Is(Op::HINT, kHintNotTaken)); }},
    {0x800, 0x3E,
     [](const auto& r) { return !Is64BitMode(r) && (SegmentOverride(r) == 2 || r.Is(Op::HINT, kHintTaken)); }},
    {0x1000, 0x26, [](const auto& r) { return !Is64BitMode(r) && SegmentOverride(r) == 3; }},
    {0x2000, 0x36, [](const auto& r) { return !Is64BitMode(r) && SegmentOverride(r) == 6; }},
};

void BindDefaultSizes(mirex_encoder_request_t& request)
{
    const uint32_t mode = request.Get(Op::MODE);
    if (request.Is(Op::EOSZ, 0)) {
        request.Set(Op::EOSZ, mode == kMirexMode16 ? kMirexSize16 : kMirexSize32);
    }
    if (request.Is(Op::EASZ, 0)) {
        request.Set(Op::EASZ,
                    mode == kMirexMode16 ? kMirexSize16 : (mode == kMirexMode32 ? kMirexSize32 : kMirexSize64));
    }
}

bool mirex_bind_lock_check(mirex_encoder_request_t& request)
{
    return !(request.Is(Op::LOCK, 1) && request.Is(Op::LOCKABLE, 0)) || request.Fail();
}

// A form that takes no repeat prefix accepts one only where it is the form's own mandatory prefix. The other of 0xF2
// and 0xF3 beside a mandatory prefix would be written first and the mandatory one after it, and a processor takes
// the last of the two: ADDSD with a REP request would come out as ADDSS, so such a request fails.
bool mirex_bind_rep_check(mirex_encoder_request_t& request)
{
    const uint32_t rep = request.Get(Op::REP);
    if (!request.Is(Op::REP_ABLE, 0) || rep == 0 || rep == request.Get(Op::REFINING)) {
        return true;
    }
    if (rep == kPrefixF2 || rep == kPrefixF3) {
        return request.Fail();
    }
    return true;
}

bool mirex_bind_operand_size_prefix(mirex_encoder_request_t& request)
{
    const uint32_t mode = request.Get(Op::MODE);
    const uint32_t eosz = request.Get(Op::EOSZ);
    const bool df32 = request.Is(Op::DF32, 1);
    const bool df64 = request.Is(Op::DF64, 1);
    if ((mode == kMirexMode16 && eosz == kMirexSize32 && !df32) ||
        (mode != kMirexMode16 && mode <= kMirexMode64 && eosz == kMirexSize16)) {
        request.Set(Op::OSZ, 1);
        return true;
    }
    if (mode == kMirexMode64 && eosz == kMirexSize64 && !df64) {
        request.Set(Op::REXW, 1);
        return true;
    }
    if ((mode == kMirexMode16 && eosz == kMirexSize16) || (mode == kMirexMode16 && eosz == kMirexSize32) ||
        (mode == kMirexMode32 && eosz == kMirexSize32) || (mode == kMirexMode64 && eosz == kMirexSize32 && !df64) ||
        (mode == kMirexMode64 && eosz == kMirexSize64)) {
        return true;
    }
    if (mode == kMirexMode64 && eosz == kMirexSize32 && df64) {
        return request.Fail();
    }
    return false;
}

// True when none of the fields that the legacy prefixes test is set, as for most instructions.
bool NoLegacyPrefixField(const mirex_encoder_request_t& request)
{
    return (request.Get(Op::REFINING) | request.Get(Op::REP) | request.Get(Op::OSZ) | request.Get(Op::ASZ) |
            request.Get(Op::LOCK) | request.Get(Op::HINT) | SegmentOverride(request)) == 0;
}

bool mirex_bind_legacy_prefixes(mirex_encoder_request_t& request)
{
    uint16_t prefixes = 0;
    if (NoLegacyPrefixField(request)) {
        request.state->legacy_prefixes = prefixes;
        return true;
    }
    for (const auto& prefix : kLegacyPrefixes) {
        if (prefix.applies(request)) {
            prefixes |= prefix.bit;
        }
    }
    request.state->legacy_prefixes = prefixes;
    return true;
}

bool AnyRexBit(const mirex_encoder_request_t& request)
{
    return request.Is(Op::REX, 1) || request.Is(Op::REXW, 1) || request.Is(Op::REXB, 1) || request.Is(Op::REXX, 1) ||
           request.Is(Op::REXR, 1);
}

// A REX prefix exists only in 64-bit mode, and AH to BH cannot be named with one. SPL, BPL, SIL and DIL exist only
// with a REX prefix: outside 64-bit mode their numbers would name AH, CH, DH and BH, so such a request fails rather
// than encode another register.
bool mirex_bind_rex_prefix(mirex_encoder_request_t& request)
{
    const bool wanted = AnyRexBit(request) || request.Is(Op::NEEDREX, 1);
    if (Is64BitMode(request)) {
        if (!wanted) {
            return true;
        }
        if (request.Is(Op::NOREX, 0)) {
            request.state->has_rex = 1;
            return true;
        }
        return request.Fail();
    }
    if (request.Get(Op::MODE) <= kMirexMode32 && !wanted) {
        return true;
    }
    return request.Fail();
}

constexpr uint32_t kMap0F = 1;
constexpr uint32_t kMap0F3A = 3;

bool mirex_bind_vex_form(mirex_encoder_request_t& request)
{
    const uint32_t map = request.Get(Op::MAP);
    const bool three_byte = request.Is(Op::REXX, 1) || request.Is(Op::REXB, 1) || request.Is(Op::REXW, 1) ||
                            (map > kMap0F && map <= kMap0F3A);
    request.state->vex_form = three_byte ? 1 : 2;
    request.Set(Op::VEX_C4, three_byte ? 1 : 0);
    return true;
}

bool mirex_bind_vex_r(mirex_encoder_request_t& request)
{
    const bool rexr = request.Is(Op::REXR, 1);
    if (Is64BitMode(request)) {
        request.state->vex_r = rexr ? 1 : 2;
        return true;
    }
    if (rexr) {
        return request.Fail();
    }
    request.state->vex_r = 3;
    return true;
}

bool mirex_bind_vex_xb(mirex_encoder_request_t& request)
{
    if (request.Is(Op::VEX_C4, 0)) {
        request.state->vex_xb = 0;
        return true;
    }
    const uint32_t x = request.Get(Op::REXX);
    const uint32_t b = request.Get(Op::REXB);
    if (Is64BitMode(request)) {
        request.state->vex_xb = static_cast<uint16_t>(1 + x + 2 * b);
        return true;
    }
    if (x != 0 || b != 0) {
        return request.Fail();
    }
    request.state->vex_xb = 5;
    return true;
}

bool mirex_bind_vex_map(mirex_encoder_request_t& request)
{
    const uint32_t map = request.Get(Op::MAP);
    request.state->vex_map = (request.Is(Op::VEX_C4, 1) && map >= kMap0F && map <= kMap0F3A) ? map : 0;
    return true;
}

bool mirex_bind_vex_vvvv(mirex_encoder_request_t& request)
{
    if (Is64BitMode(request)) {
        request.state->vex_vvvv = 1;
        return true;
    }
    if (request.Is(Op::VEXDEST3, 1)) {
        request.state->vex_vvvv = 2;
        return true;
    }
    return request.Fail();
}

// Codes 1 to 8: L times 4 plus pp, plus 1, where pp is 0 none, 1 = 0x66, 2 = 0xF3, 3 = 0xF2.
bool mirex_bind_vex_l_pp(mirex_encoder_request_t& request)
{
    constexpr uint16_t kPpOfVexPrefix[] = {0, 1, 3, 2};
    const uint32_t vl = request.Get(Op::VL);
    const uint32_t prefix = request.Get(Op::VEX_PREFIX);
    if (vl > 1 || prefix >= std::size(kPpOfVexPrefix)) {
        return false;
    }
    request.state->vex_l_pp = static_cast<uint16_t>(vl * 4 + kPpOfVexPrefix[prefix] + 1);
    return true;
}

bool mirex_bind_vex_prefix(mirex_encoder_request_t& request)
{
    return mirex_bind_vex_form(request) && mirex_bind_vex_r(request) && mirex_bind_vex_xb(request) &&
           mirex_bind_vex_map(request) && mirex_bind_vex_vvvv(request) && mirex_bind_vex_l_pp(request);
}

constexpr uint16_t kEncodingLegacy = 1;
constexpr uint16_t kEncodingVex = 2;

bool mirex_bind_encoding_space(mirex_encoder_request_t& request)
{
    switch (request.Get(Op::VEXVALID)) {
    case 0:
        request.state->encoding_space = kEncodingLegacy;
        return mirex_bind_rex_prefix(request);
    case 1:
        // A VEX form has no operand-size prefix: 0x66 before a VEX prefix makes the instruction undefined, so a
        // 16-bit operand size on one fails rather than encode an instruction that faults.
        if (request.Is(Op::OSZ, 1)) {
            return request.Fail();
        }
        request.state->encoding_space = kEncodingVex;
        return mirex_bind_vex_prefix(request);
    default:
        return false;
    }
}

bool mirex_emit_legacy_prefixes(mirex_encoder_request_t& request)
{
    if (request.state->legacy_prefixes == 0) {
        return request.NoError();
    }
    for (const auto& prefix : kLegacyPrefixes) {
        if ((request.state->legacy_prefixes & prefix.bit) != 0) {
            mirex_encoder_emit_bits(request, 8, prefix.byte);
        }
    }
    return request.NoError();
}

constexpr uint32_t kRexHigh = 0b0100;

bool mirex_emit_rex_prefix(mirex_encoder_request_t& request)
{
    if (request.state->has_rex == 1) {
        // 0100WRXB as one byte.
        uint32_t rex = kRexHigh;
        for (const auto bit : {Op::REXW, Op::REXR, Op::REXX, Op::REXB}) {
            rex = (rex << 1) | (request.Get(bit) & 1);
        }
        mirex_encoder_emit_bits(request, 8, rex);
    }
    return request.NoError();
}

constexpr uint8_t kVexThreeByte = 0xC4;
constexpr uint8_t kVexTwoByte = 0xC5;

// Collects the fields of the VEX prefix and hands them to the bit emitter a whole byte at a time, so that the bytes
// are those of the field-by-field writes with fewer calls.
class CFieldRun {
public:
    explicit CFieldRun(mirex_encoder_request_t& request) : m_Request(request) {}

    void Add(uint32_t count, uint32_t value)
    {
        m_Bits = (m_Bits << count) | (value & ((1u << count) - 1));
        m_Count += count;
        if (m_Count >= kByteBits) {
            m_Count -= kByteBits;
            mirex_encoder_emit_bits(m_Request, kByteBits, m_Bits >> m_Count);
            m_Bits &= (1u << m_Count) - 1;
        }
    }

    // Writes what is left and tells whether every write succeeded.
    [[nodiscard]] bool Flush()
    {
        if (m_Count != 0) {
            mirex_encoder_emit_bits(m_Request, m_Count, m_Bits);
            m_Count = 0;
            m_Bits = 0;
        }
        return m_Request.NoError();
    }

private:
    static constexpr uint32_t kByteBits = 8;
    mirex_encoder_request_t& m_Request;
    uint32_t m_Bits = 0;
    uint32_t m_Count = 0;
};

bool mirex_emit_vex_prefix(mirex_encoder_request_t& request)
{
    const mirex_encode_state_t& state = *request.state;
    CFieldRun run(request);
    run.Add(8, state.vex_form == 1 ? kVexThreeByte : kVexTwoByte);
    if (!run.Flush() || state.vex_r < 1 || state.vex_r > 3) {
        return false;
    }
    run.Add(1, state.vex_r == 1 ? 0 : 1);
    if (state.vex_xb >= 1 && state.vex_xb <= 5) {
        constexpr uint8_t kXbBits[] = {0, 0b11, 0b01, 0b10, 0b00, 0b11};
        run.Add(2, kXbBits[state.vex_xb]);
    }
    if (state.vex_map >= 1 && state.vex_map <= 3) {
        run.Add(5, state.vex_map);
        run.Add(1, request.Get(Op::REXW));
    }
    if (state.vex_vvvv != 1 && state.vex_vvvv != 2) {
        (void)run.Flush();
        return false;
    }
    run.Add(1, request.Get(Op::VEXDEST3));
    run.Add(3, request.Get(Op::VEXDEST210));
    if (state.vex_l_pp < 1 || state.vex_l_pp > 8) {
        (void)run.Flush();
        return false;
    }
    run.Add(3, state.vex_l_pp - 1u);
    return run.Flush();
}

bool EmitEncodingPrefix(mirex_encoder_request_t& request)
{
    switch (request.state->encoding_space) {
    case kEncodingLegacy:
        return mirex_emit_rex_prefix(request);
    case kEncodingVex:
        return mirex_emit_vex_prefix(request);
    default:
        return false;
    }
}

} // namespace

void mirex_fix_rip_displacement(mirex_encoder_request_t& request)
{
    if (request.Reg(Op::BASE0) != R::RIP) {
        return;
    }
    switch (request.Get(Op::DISP_WIDTH)) {
    case 0:
        mirex_operand_values_set_disp_bits(request, 0, 32);
        break;
    case 8:
        mirex_operand_values_set_disp_bits(request, mirex_sign_extend_byte(request.Get(Op::DISP0) & 0xFF), 32);
        break;
    default:
        break;
    }
}

bool mirex_bind_widest_operand_size(mirex_encoder_request_t& request)
{
    switch (request.Get(Op::MODE)) {
    case kMirexMode16:
        request.Set(Op::DF32, 1);
        request.Set(Op::EOSZ, kMirexSize32);
        return true;
    case kMirexMode32:
        return true;
    case kMirexMode64:
        request.Set(Op::DF64, 1);
        request.Set(Op::EOSZ, kMirexSize64);
        return true;
    default:
        return false;
    }
}

bool mirex_bind_df64_in_64bit_mode(mirex_encoder_request_t& request)
{
    switch (request.Get(Op::MODE)) {
    case kMirexMode16:
    case kMirexMode32:
        return true;
    case kMirexMode64:
        request.Set(Op::DF64, 1);
        return true;
    default:
        return false;
    }
}

bool mirex_bind_force_df64(mirex_encoder_request_t& request)
{
    request.Set(Op::DF64, 1);
    request.Set(Op::EOSZ, kMirexSize64);
    return true;
}

bool mirex_encode_bind_phase(mirex_encoder_request_t& request)
{
    BindDefaultSizes(request);
    return mirex_bind_address_size_prefix(request) && mirex_dispatch_bind(request) && mirex_bind_lock_check(request) &&
           mirex_bind_rep_check(request) && mirex_bind_operand_size_prefix(request) &&
           mirex_bind_legacy_prefixes(request) && mirex_bind_encoding_space(request);
}

bool mirex_encode_emit_phase(mirex_encoder_request_t& request)
{
    return mirex_emit_legacy_prefixes(request) && EmitEncodingPrefix(request) && request.NoError() &&
           mirex_dispatch_emit(request);
}

bool mirex_encode_request(mirex_encoder_request_t& request)
{
    return mirex_encode_bind_phase(request) && mirex_encode_emit_phase(request);
}

MIREX_ERROR_ENUM_T mirex_encode(mirex_encoder_request_t& request, uint8_t* output, uint32_t output_length,
                                uint32_t* length_out)
{
    const auto iclass = static_cast<uint32_t>(mirex_encoder_request_get_iclass(request));
    if (iclass == 0 || iclass >= kMirexIclassCount || output_length == 0 || output == nullptr) {
        return MIREX_ERROR_ENUM_T::GENERAL_ERROR;
    }
    mirex_encode_state_t state{};
    state.length = output_length;
    request.output = output;
    request.state = &state;
    mirex_fix_rip_displacement(request);
    const bool encoded = mirex_encode_request(request);
    request.state = nullptr;
    if (encoded) {
        if (length_out != nullptr) {
            *length_out = state.bit_position / 8;
        }
        return MIREX_ERROR_ENUM_T::NONE;
    }
    const MIREX_ERROR_ENUM_T error = request.Error();
    return error != MIREX_ERROR_ENUM_T::NONE ? error : MIREX_ERROR_ENUM_T::GENERAL_ERROR;
}
