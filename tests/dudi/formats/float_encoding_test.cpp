/*
 * Checks the encoders that turn a float into the bits of a narrower component. Half and
 * small-float codes are first decoded and encoded again, then random floats are rounded beside the
 * packer in Host::Gpu, and a table of single values covers clamping, truncation and the sRGB
 * curve.
 */
#include "dudi/formats/float_encoding.h"
#include "host/gpu/floats.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

namespace DUDI {
namespace {

using Host::Gpu::PackSmallFloat;
using Host::Gpu::Rounding;
using Host::Gpu::UnpackSmallFloat;

TEST(FloatEncoding, EveryHalfAndSmallFloatCodeRoundTrips)
{
    for (uint32_t code = 0; code < 0x10000; ++code) {
        const float value = UnpackSmallFloat(code, 10, true);
        // NaNs are left out because many codes mean NaN and the encoder need not return the one it
        // came from. Other codes fit a float exactly, so encoding them back involves no rounding.
        if (!std::isnan(value)) {
            ASSERT_EQ(FloatToHalf(value), code) << std::hex << code;
        }
    }
    for (uint32_t mantissaBits : {6u, 5u}) {
        // Five exponent bits and no sign give 32 << 6 = 2048 codes for the 11-bit float and 1024
        // for the 10-bit one.
        for (uint32_t code = 0; code < (32u << mantissaBits); ++code) {
            const float value = UnpackSmallFloat(code, mantissaBits, false);
            if (!std::isnan(value)) {
                ASSERT_EQ(FloatToUnsignedSmallFloat(value, mantissaBits), code) << mantissaBits << " " << code;
            }
        }
    }
}

TEST(FloatEncoding, RandomFloatsRoundAsTheModelRounds)
{
    const uint32_t seed = 20261229;
    std::mt19937 random(seed);
    for (int i = 0; i < 200000; ++i) {
        // Random bits, not random values, spread the inputs over all exponents and both signs, so
        // overflow, underflow and negatives for the unsigned format all occur.
        const float value = std::bit_cast<float>(static_cast<uint32_t>(random()));
        if (std::isnan(value)) {
            EXPECT_TRUE(std::isnan(UnpackSmallFloat(FloatToHalf(value), 10, true)));
            continue;
        }
        ASSERT_EQ(FloatToHalf(value), PackSmallFloat(value, 10, true, Rounding::NearestEven))
            << "seed " << seed << " value " << value;
        ASSERT_EQ(FloatToUnsignedSmallFloat(value, 6), PackSmallFloat(value, 6, false, Rounding::NearestEven))
            << "seed " << seed << " value " << value;
    }
}

TEST(FloatEncoding, NormalisedAndIntegerComponentsFollowDirect3D)
{
    struct SCase {
        float Value;
        ComponentType Type;
        uint32_t Bits, Expected;
    };
    // 0.5 * 255 = 127.5 goes to 128, and 0.25 * 3 = 0.75 to 1. Signed normalised values are
    // clamped to -1 first, so -2 gives -32767, or 0x8001. Integers clamp to their range and drop
    // the fraction: -3.9 gives -3, or 0xFFFD. A negative result is cut to the component's width,
    // and NaN encodes as 0 for UNorm.
    const SCase cases[] = {
        {0.5f, ComponentType::UNorm, 8, 128},
        {1.5f, ComponentType::UNorm, 8, 255},
        {-1.0f, ComponentType::UNorm, 8, 0},
        {NAN, ComponentType::UNorm, 16, 0},
        {0.25f, ComponentType::UNorm, 2, 1},
        {-1.0f, ComponentType::SNorm, 8, 0x81},
        {-2.0f, ComponentType::SNorm, 16, 0x8001},
        {1.0f, ComponentType::SNorm, 8, 0x7F},
        {0.5f, ComponentType::UNormSrgb, 8, 188},
        {0.001f, ComponentType::UNormSrgb, 8, 3},
        {300.7f, ComponentType::UInt, 8, 255},
        {-5.0f, ComponentType::UInt, 32, 0},
        {-300.0f, ComponentType::SInt, 8, 0x80},
        {-3.9f, ComponentType::SInt, 16, 0xFFFD},
        {1.0f, ComponentType::Float, 32, 0x3F800000},
        {1.0f, ComponentType::Float, 16, 0x3C00},
        {1.0f, ComponentType::Float, 11, 0x3C0},
        {1.0f, ComponentType::Float, 10, 0x1E0},
        {1.0f, ComponentType::None, 8, 0},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(EncodeComponent(c.Value, c.Type, c.Bits), c.Expected)
            << c.Value << " type " << static_cast<uint32_t>(c.Type) << " bits " << c.Bits;
    }
}

} // namespace
} // namespace DUDI
