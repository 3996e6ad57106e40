/*
 * Tests samples against the depth and stencil buffers and writes back what the state allows. The
 * constructor of CDepthStencil decodes the commands once into two surfaces and four switches,
 * which Test then applies to each sample. A null depth buffer leaves the switches off, so that
 * each sample passes. The stencil lies either inside the depth texels or in a surface of its own,
 * and StencilAt hides the difference from Test.
 */
#include "host/gpu/pipeline/depth_stencil.h"

#include <cmath>

#include "host/gpu/fault.h"
#include "host/gpu/floats.h"

namespace Host::Gpu {
namespace {

// The order is the encoding: Test casts a three-bit field of the state straight to this type.
enum class StencilOperation : uint32_t {
    Keep,
    Zero,
    Replace,
    IncrementSaturate,
    DecrementSaturate,
    Increment,
    Decrement,
    Invert
};

struct SDepthFormat {
    uint32_t Code;
    uint32_t SurfaceFormat;
    int UnormBits; // 0: float
    bool HasStencil;
};

// Codes 2 and 3 share a surface format and differ only in the stencil flag. A code without a row,
// such as 4, fails in FindDepthFormat.
constexpr SDepthFormat kDepthFormats[] = {
    {0, 136, 0, true}, {1, 216, 0, false}, {2, 217, 24, true}, {3, 217, 24, false}, {5, 266, 16, false}};

const SDepthFormat& FindDepthFormat(uint32_t code)
{
    const auto* found = std::ranges::find(kDepthFormats, code, &SDepthFormat::Code);
    if (found == std::end(kDepthFormats)) {
        Fail("unknown depth format %u", code);
    }
    return *found;
}

// Only the saturating cases clamp. Increment turns 255 into 256 and Decrement turns 0 into all
// ones; the write mask and the cast to a byte in Test make them 0 and 255.
uint32_t Apply(StencilOperation operation, uint32_t stored, uint32_t reference)
{
    switch (operation) {
    case StencilOperation::Keep:
        return stored;
    case StencilOperation::Zero:
        return 0;
    case StencilOperation::Replace:
        return reference;
    case StencilOperation::IncrementSaturate:
        return std::min(stored + 1, 0xFFu);
    case StencilOperation::DecrementSaturate:
        // Raising 0 to 1 before the subtraction keeps the unsigned value from wrapping.
        return std::max(stored, 1u) - 1;
    case StencilOperation::Increment:
        return stored + 1;
    case StencilOperation::Decrement:
        return stored - 1;
    default:
        return ~stored;
    }
}

} // namespace

bool Compare(uint32_t function, double incoming, double stored)
{
    // The function is the index, so it must be below 8; the callers here take it from three bits.
    // With a NaN only codes 0 and 6 pass.
    const bool results[] = {true, false, incoming<stored, incoming == stored, incoming <= stored, incoming> stored,
                            incoming != stored, incoming >= stored};
    return results[function];
}

// A normalized format's unit is its smallest step above zero, 1 / (2^n - 1) taken as a float, not 2^-n: at 16 bits a
// bias of 30000 over 0.25 lands on 46384, where 2^-16 gives 46383 (Direct3D 11.3, 15.10). A float format's unit follows
// the exponent of the primitive's largest depth.
double DepthResolution(uint32_t format, double largestDepth)
{
    constexpr int kMantissaBits = 23;
    const int bits = FindDepthFormat(format).UnormBits;
    if (bits != 0) {
        return static_cast<float>(1.0 / (std::ldexp(1, bits) - 1));
    }
    // A largest depth of 0.75 has exponent -1 and gives 2^-24. The lower bound of 2^-126 keeps
    // zero away from ilogb, which has no exponent for it.
    return std::ldexp(1, std::ilogb(std::max(largestDepth, 0x1p-126)) - kMantissaBits);
}

CDepthStencil::CDepthStencil(const CHeldState& state, uint32_t samples)
{
    const uint32_t buffer = state.Get(Command::DepthBuffer)[1];
    if (static_cast<SurfaceType>(Bits(buffer, 29, 31)) == SurfaceType::Null) {
        return;
    }
    m_Image = state.Indirect<3>(Pointer::DepthStencil);
    // Has to come before hasStencil, which looks at the m_Stencil filled here.
    DecodeBuffers(state, samples);
    const bool hasStencil = m_Stencil.Type != SurfaceType::Null || FindDepthFormat(Bits(buffer, 18, 20)).HasStencil;
    m_TestsDepth = Bit(m_Image[2], 31);
    // Ryss needs the write enabled in the buffer command as well as in the state; on Welk the
    // state alone decides.
    m_WritesDepth = Bit(m_Image[2], 26) && (state.IsWelk() || Bit(buffer, 28));
    m_TestsStencil = Bit(m_Image[0], 31) && hasStencil;
    // Needs no hasStencil, because Test reads it only when the stencil test is on.
    m_WritesStencil = Bit(m_Image[0], 18) && (state.IsWelk() || Bit(buffer, 27));
    if (m_TestsStencil) {
        m_References = state.Indirect<1>(Pointer::ColorCalculator)[0];
    }
}

void CDepthStencil::DecodeBuffers(const CHeldState& state, uint32_t samples)
{
    const bool welk = state.IsWelk();
    const SCommand& depth = state.Get(Command::DepthBuffer);
    const auto type = static_cast<SurfaceType>(Bits(depth[1], 29, 31));
    if (depth.Address().IsNull() || type == SurfaceType::Texture3D || type > SurfaceType::Cube) {
        Fail("the depth buffer has no allocation, or has type %u", static_cast<uint32_t>(type));
    }
    // The accepted types are all handled as slices of a 2D texture. Sizes and counts are stored
    // less one, hence the additions below.
    m_Depth.Type = SurfaceType::Texture2D;
    m_Depth.FormatCode = FindDepthFormat(Bits(depth[1], 18, 20)).SurfaceFormat;
    m_Depth.Allocation = depth.Address().Allocation.Bytes;
    m_Depth.Offset = depth.Address().Offset;
    m_Depth.Pitch = Bits(depth[1], 0, welk ? 16 : 17) + 1;
    m_Depth.Tiles = Tiling::Y;
    m_Depth.Width = (welk ? Bits(depth[3], 6, 18) : Bits(depth[3], 4, 17)) + 1;
    m_Depth.Height = Bits(depth[3], welk ? 19 : 18, 31) + 1;
    m_Depth.FirstSlice = Bits(depth[4], 10, 20);
    m_Depth.TargetSlices = (welk ? Bits(depth[4], 1, 9) : Bits(depth[6], 21, 31)) + 1;
    m_Depth.Samples = samples;
    m_Depth.InterleavesSamples = samples > 1;
    m_Depth.AlignX = !welk && GetFormat(m_Depth.FormatCode).Bytes == 2 ? 8 : 4;
    m_Depth.AlignY = 4;
    m_Depth.SlicePadding = (welk ? 11 : 12) * m_Depth.AlignY;
    m_Level = welk ? Bits(depth[3], 2, 5) : Bits(depth[3], 0, 3);
    // Welk's depth unit keeps the stencil apart whenever it keeps a hierarchical depth, and then takes no format with
    // an interleaved stencil.
    if (welk && Bit(depth[1], 21) &&
        (!Bit(depth[1], 22) || state.Get(Command::HierarchicalDepthBuffer).Address().IsNull())) {
        Fail("hierarchical depth without its buffer or without the separate stencil");
    }
    if (welk && Bit(depth[1], 22) && FindDepthFormat(Bits(depth[1], 18, 20)).HasStencil) {
        Fail("a separate stencil with the interleaved depth format %u", Bits(depth[1], 18, 20));
    }

    const SCommand& stencil = state.Get(Command::StencilBuffer);
    // Returning here leaves m_Stencil null, which tells StencilAt to look inside the depth texels.
    if (stencil.Address().IsNull() || (welk && !Bit(depth[1], 22))) {
        return;
    }
    // Laid out in pixels here; StencilAt folds two rows into one.
    m_Stencil = m_Depth;
    // Size, slices and samples stay as copied from the depth; memory, pitch and alignment are the
    // stencil's own.
    m_Stencil.Allocation = stencil.Address().Allocation.Bytes;
    m_Stencil.Offset = stencil.Address().Offset;
    m_Stencil.Pitch = Bits(stencil[1], 0, 16) + 1;
    m_Stencil.AlignX = 8;
    m_Stencil.AlignY = welk ? 4 : 8;
    m_Stencil.SlicePadding = 12 * m_Stencil.AlignY;
    m_Stencil.SlicesArePacked = welk;
}

// Returns a reference into the buffer, so Test reads and updates the same byte.
uint8_t& CDepthStencil::StencilAt(const STexelAddress& address) const
{
    if (m_Stencil.Type == SurfaceType::Null) {
        const uint32_t size = GetFormat(m_Depth.FormatCode).Bytes;
        // In an eight-byte texel the stencil follows the four bytes of depth; in a four-byte texel
        // it is the top byte, above 24 bits of depth.
        return m_Depth.ElementAt(address, size)[size == 8 ? 4 : 3];
    }
    // Welk has a buffer for each level. Each block of 8 by 8 pixels fills 16 bytes of 4 rows.
    const auto [left, top] = m_Stencil.PositionOf({0, 0, address.Slice, m_Stencil.SlicesArePacked ? 0 : address.Level});
    const auto [x, y] = m_Stencil.PositionOf({address.X, address.Y, 0, 0, address.Sample});
    // The column takes the two low bits of x and y interleaved, the row their third bits. In a
    // slice that starts at 0, pixel (5, 6) lands in column 1 + 8 = 9 of row 1 + 2 = 3.
    const uint32_t column = 2 * left + 16 * (x / 8) + (x & 1) + 2 * (y & 1) + 2 * (x & 2) + 4 * (y & 2);
    const uint32_t row = top / 2 + 4 * (y / 8) + (x & 4) / 4 + (y & 4) / 2;
    return m_Stencil.BytesAt(uint64_t{row} * m_Stencil.Pitch + column, 1)[0];
}

bool CDepthStencil::Test(STexelAddress address, float depth, bool isBackFacing) const
{
    // Comes before the size check, so without tests and depth writes even a sample outside the
    // buffer passes.
    if (!UsesDepth() && !m_TestsStencil) {
        return true;
    }
    if (address.X >= m_Depth.LevelWidth(m_Level) || address.Y >= m_Depth.LevelHeight(m_Level)) {
        return false;
    }
    // A slice beyond the view falls back to its first: with FirstSlice 2 and TargetSlices 3, slice
    // 1 becomes 3 and slice 5 becomes 2.
    address.Slice = m_Depth.FirstSlice + (address.Slice < m_Depth.TargetSlices ? address.Slice : 0);
    address.Level = m_Level;

    bool passes = true;
    const Texel incoming = {FloatBits(depth)};
    if (m_TestsDepth) {
        const SFormat& format = GetFormat(m_Depth.FormatCode);
        // Packing and unpacking gives the incoming depth the buffer's precision. Without it, a
        // depth drawn twice could differ from its own stored value and fail an equal test.
        std::array<uint8_t, 8> rounded{};
        format.Pack(incoming, rounded);
        passes =
            Compare(Bits(m_Image[2], 27, 29), AsFloat(format.Unpack(rounded)[0]), AsFloat(m_Depth.Read(address)[0]));
    }
    if (m_TestsStencil) {
        // Back faces use the front state unless bit 15 gives them their own. The front fields lie
        // 16 bits above the back ones, so after the shift the same bit numbers serve both.
        const bool usesBack = isBackFacing && Bit(m_Image[0], 15);
        const uint32_t face = m_Image[0] >> (usesBack ? 0 : 16);
        const uint32_t masks = m_Image[1] >> (usesBack ? 0 : 16);
        const uint32_t reference = usesBack ? Bits(m_References, 16, 23) : Bits(m_References, 24, 31);
        uint8_t& stored = StencilAt(address);
        const bool stencilPasses =
            Compare(Bits(face, 12, 14), reference & Bits(masks, 8, 15), stored & Bits(masks, 8, 15));
        // Picks the operation for a failed stencil test, a failed depth test or a full pass. At
        // this point passes still holds the depth result alone, so the depth test must come first
        // and the stencil result be merged later.
        const uint32_t field = !stencilPasses ? 9 : (!passes ? 6 : 3);
        const uint32_t writeMask = m_WritesStencil ? Bits(masks, 0, 7) : 0;
        // Bits outside the write mask keep their value: Replace with 0x35 over 0xF0 under mask
        // 0x0F gives 0xF5. The update happens even if the sample fails.
        stored = static_cast<uint8_t>(
            (stored & ~writeMask) |
            (Apply(static_cast<StencilOperation>(Bits(face, field, field + 2)), stored, reference) & writeMask));
        passes = passes && stencilPasses;
    }
    if (passes && m_WritesDepth) {
        m_Depth.Write(address, incoming);
    }
    return passes;
}

} // namespace Host::Gpu
