/*
 * Applies the blend state of one render target to the pixels written to it. The constructor
 * decodes the state once into a write mask, a blend switch and the constants; CoverageOf then
 * turns alpha into a sample mask, and Write merges a colour into the surface through Blend. Shader
 * outputs are required at the point of use, so an unwritten one faults just when the state makes
 * it matter.
 */
#include "host/gpu/pipeline/blending.h"

#include <cmath>

#include "host/gpu/floats.h"
#include "host/gpu/pipeline/depth_stencil.h"

namespace Host::Gpu {
namespace {

enum class BlendFunction : uint32_t { Add, Subtract, ReverseSubtract, Minimum, Maximum };

// Bit 4 of a factor's code takes one minus it.
enum class BlendFactor : uint32_t {
    One = 1,
    Source,
    SourceAlpha,
    StoredAlpha,
    Stored,
    SaturatedAlpha,
    Constant,
    ConstantAlpha,
    Second,
    SecondAlpha
};

constexpr uint32_t kAlpha = 3;
// Indexed by channel in the order red, green, blue, alpha, which is not the order of the bits.
constexpr uint32_t kWriteDisableBits[] = {26, 25, 24, 27};
constexpr const char* kChannelNames[] = {"the red output", "the green output", "the blue output", "the alpha output"};

} // namespace

// The state and the surface are kept by reference, so both must outlive the blender.
CBlender::CBlender(const CHeldState& state, uint32_t targetIndex, const SSurface& surface)
    : m_State(state), m_Surface(surface), m_Entry(state.Indirect<2>(Pointer::Blend, targetIndex))
{
    // A null surface leaves the write mask at 0, and that keeps Write from using the format, which
    // stays null.
    if (surface.Type == SurfaceType::Null) {
        return;
    }
    if (Bit(m_Entry[1], 22) || Bit(m_Entry[1], 30)) {
        Fail("logic operations and alpha to one are not modelled");
    }
    m_Format = &GetFormat(surface.FormatCode);
    for (uint32_t channel = 0; channel < 4; ++channel) {
        // A channel that the format lacks counts as disabled, so the shader need not have written
        // it.
        m_WriteMask |=
            !Bit(m_Entry[1], kWriteDisableBits[channel]) && m_Format->Channels[channel].Width != 0 ? 1u << channel : 0;
    }
    // Integer formats are written unblended even where the state turns blending on.
    m_Blends = Bit(m_Entry[0], 31) && !m_Format->IsInteger();
    if (m_Blends) {
        m_Calculator = state.Indirect<6>(Pointer::ColorCalculator);
    }
}

uint32_t CBlender::CoverageOf(SValue alpha, uint32_t samples) const
{
    // Evaluated on demand: with alpha test and alpha to coverage both off, alpha may be unwritten.
    const auto value = [&] { return AsFloat(alpha.Require("the alpha that decides coverage")); };
    if (Bit(m_Entry[1], 16)) {
        const auto calculator = m_State.Indirect<2>(Pointer::ColorCalculator);
        const uint32_t function = Bits(m_Entry[1], 13, 15);
        // The reference is either a float or a number from 0 to 255. For the latter, alpha is
        // saturated and rounded first: 0.5 becomes 127.5 and then 128.
        if (!(Bit(calculator[0], 0) ? Compare(function, value(), AsFloat(calculator[1]))
                                    : Compare(function, std::round(Saturate(value()) * 255), calculator[1]))) {
            return 0;
        }
    }
    // An alpha of 0.5 with 4 samples covers 2 of them, and 0.1 covers none, as 0.4 rounds to 0.
    // Without alpha to coverage all samples remain.
    const auto covered =
        Bit(m_Entry[1], 31) ? static_cast<uint32_t>(std::lround(Saturate(value()) * samples)) : samples;
    return static_cast<uint32_t>(LowMask(covered));
}

void CBlender::Write(STexelAddress address, const SRenderTargetWrite::SPixel& pixel, bool hasSecondColor) const
{
    // The level comes from the surface's view, whatever the caller put in the address, and must be
    // set before the bounds are checked.
    address.Level = m_Surface.LevelField;
    if (m_WriteMask == 0 || address.X >= m_Surface.LevelWidth(address.Level) ||
        address.Y >= m_Surface.LevelHeight(address.Level)) {
        return;
    }
    const uint32_t slices = m_Surface.Type == SurfaceType::Cube ? m_Surface.SliceCount(0) : m_Surface.TargetSlices;
    // A slice beyond the view falls back to the view's first and is not dropped. With 4 slices
    // from slice 2 on, 3 becomes 5, while 7 becomes 2.
    address.Slice = m_Surface.FirstSlice + (address.Slice < slices ? address.Slice : 0);

    const Texel stored = m_Blends ? m_Surface.Read(address) : Texel{};
    Texel result{};
    for (uint32_t channel = 0; channel < 4; ++channel) {
        if (Bit(m_WriteMask, channel)) {
            // Without blending the raw bits pass through unclamped, which integer formats need.
            result[channel] = m_Blends ? FloatBits(Blend(channel, pixel, hasSecondColor, stored))
                                       : pixel.Color[channel].Require(kChannelNames[channel]);
        }
    }
    m_Surface.Write(address, result, m_WriteMask);
}

// To the range of the target's format.
float CBlender::Clamped(float value) const
{
    if (m_Format->Numbers == Encoding::Float) {
        return value;
    }
    // The NaN test is needed because std::clamp would hand a NaN back.
    return std::isnan(value) ? 0 : std::clamp(value, m_Format->Numbers == Encoding::Snorm ? -1.0f : 0.0f, 1.0f);
}

// Works out one channel. The operands are lambdas, so a factor that the state does not select
// never demands its input.
float CBlender::Blend(uint32_t channel, const SRenderTargetWrite::SPixel& pixel, bool hasSecondColor,
                      const Texel& stored) const
{
    const auto source = [&](uint32_t which) {
        return Clamped(AsFloat(pixel.Color[which].Require(kChannelNames[which])));
    };
    const auto second = [&](uint32_t which) {
        return Clamped(
            AsFloat((hasSecondColor ? pixel.SecondColor[which] : kUnwritten).Require("the second source colour")));
    };
    const auto plain = [&](uint32_t code) {
        switch (static_cast<BlendFactor>(code)) {
        case BlendFactor::One:
            return 1.0f;
        case BlendFactor::Source:
            return source(channel);
        case BlendFactor::SourceAlpha:
            return source(kAlpha);
        case BlendFactor::StoredAlpha:
            return AsFloat(stored[kAlpha]);
        case BlendFactor::Stored:
            return AsFloat(stored[channel]);
        case BlendFactor::SaturatedAlpha:
            // With a source alpha of 0.75 and a stored alpha of 0.5, the colour channels get
            // min(0.75, 0.5) = 0.5.
            return channel == kAlpha ? 1 : std::min(source(kAlpha), 1 - AsFloat(stored[kAlpha]));
        case BlendFactor::Constant:
            // The four blend constants follow the first two dwords of the colour calculator's
            // state.
            return Clamped(AsFloat(m_Calculator[2 + channel]));
        case BlendFactor::ConstantAlpha:
            return Clamped(AsFloat(m_Calculator[2 + kAlpha]));
        case BlendFactor::Second:
            return second(channel);
        case BlendFactor::SecondAlpha:
            return second(kAlpha);
        }
        Fail("unknown blend factor %u", code);
    };
    // A weight of 0 still multiplies: a NaN stays a NaN and an infinity times 0 is a NaN, as the blender of a float
    // target propagates them (Direct3D 11.3, 17.5 and 3.1.3.1).
    const auto scaled = [&](float value, uint32_t code) {
        // Code 19 is 16 + 3, one minus the source alpha; code 17 is one minus One, which is how a
        // factor of 0 is written.
        const float factor = Bit(code, 4) ? 1 - plain(Bits(code, 0, 3)) : plain(code);
        return value * factor;
    };

    // The fields for alpha repeat those for colour, 15 bits higher.
    const uint32_t fields = m_Entry[0] >> (channel == kAlpha && Bit(m_Entry[0], 30) ? 15 : 0);
    // Without bit 30 alpha shares the colour's factors and function. The source's factor lies
    // above the stored colour's.
    const auto sourceTerm = [&] { return scaled(source(channel), Bits(fields, 5, 9)); };
    const auto storedTerm = [&] { return scaled(AsFloat(stored[channel]), Bits(fields, 0, 4)); };
    switch (static_cast<BlendFunction>(Bits(fields, 11, 13))) {
    case BlendFunction::Add:
        return sourceTerm() + storedTerm();
    case BlendFunction::Subtract:
        return sourceTerm() - storedTerm();
    case BlendFunction::ReverseSubtract:
        return storedTerm() - sourceTerm();
    case BlendFunction::Minimum:
        // Minimum and maximum ignore the factors. Where one operand is a NaN, fmin and fmax return
        // the other.
        return std::fmin(source(channel), AsFloat(stored[channel]));
    case BlendFunction::Maximum:
        return std::fmax(source(channel), AsFloat(stored[channel]));
    }
    Fail("unknown blend function %u", Bits(fields, 11, 13));
}

} // namespace Host::Gpu
