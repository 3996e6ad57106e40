/*
 * Checks the fragments that turn one stored texel into four 32-bit lanes, comparing bit patterns
 * and not float values. The tests hand raw bytes to Fetch, which looks the fragment up by format
 * code, runs it and copies the vector out as integers. Small code spaces are swept in full against
 * the decoder in Host::Gpu or against the arithmetic written out, while other formats get
 * hand-made elements with known results. The vector half converters and the transpose are called
 * directly.
 */
#include "dudi/formats/fetch_fragments.h"
#include "dudi/formats/texel_conversion.h"
#include "host/gpu/floats.h"
#include "host/gpu/surfaces/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace DUDI {
namespace {

using Lanes = std::array<uint32_t, 4>;

// The format must be a supported one, since the call goes through the pointer even after the null
// check has reported. Returning bits lets integer and float formats share the helper, and tells -0
// from 0 and one NaN from another, which a float comparison cannot.
Lanes Fetch(int32_t format, const void* element, uint32_t subIndex = 0)
{
    const TexelFetchFragment fragment = SelectTexelFetchFragment(format);
    // A fatal ASSERT can only stand in a function returning void, so this one records the failure
    // and goes on.
    EXPECT_NE(fragment, nullptr) << format;
    const __m128 value = fragment(static_cast<const uint8_t*>(element), subIndex);
    Lanes lanes;
    std::memcpy(lanes.data(), &value, sizeof(lanes));
    return lanes;
}

uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// The bits of 1.0f, which the float and normalised formats below give in w when they store none;
// integer formats give the integer 1 there.
constexpr uint32_t kOne = 0x3F800000;

TEST(FetchFragments, SelectionKnowsExactlyTheSupportedCodesAndSharesTheGroups)
{
    // A code from -1 to 100 that is not listed must select null, so supporting another format
    // means adding it here and raising both counts in this test.
    const std::vector<int32_t> supported = {2,  3,  4,  6,  7,  8,  10, 11, 12, 13, 14, 16, 17, 18, 21, 22, 24, 25,
                                            26, 28, 29, 30, 31, 32, 34, 35, 36, 37, 38, 41, 42, 43, 46, 47, 49, 50,
                                            51, 52, 54, 56, 57, 58, 59, 61, 62, 63, 64, 65, 67, 68, 69, 71, 72, 74,
                                            75, 77, 78, 80, 81, 83, 84, 85, 86, 87, 88, 89, 91, 93, 95, 96, 98, 99};
    ASSERT_EQ(supported.size(), 72u);
    for (int32_t code = -1; code <= 100; ++code) {
        const bool expected = std::ranges::find(supported, code) != supported.end();
        EXPECT_EQ(SelectTexelFetchFragment(code) != nullptr, expected) << code;
    }
    // The codes of a group share one fragment. The groups take 2 + 1 + 1 + 1 + 1 + 1 = 7 off the
    // 72 codes, which leaves the 65 distinct addresses expected below, so sharing between codes of
    // different groups fails the test.
    const std::vector<std::vector<int32_t>> groups = {{2, 3, 4}, {7, 8}, {17, 18}, {21, 41}, {24, 89}, {42, 43}};
    std::vector<uintptr_t> distinct;
    for (const auto& group : groups) {
        for (int32_t code : group) {
            EXPECT_EQ(SelectTexelFetchFragment(code), SelectTexelFetchFragment(group[0])) << code;
        }
    }
    for (int32_t code : supported) {
        const auto address = reinterpret_cast<uintptr_t>(SelectTexelFetchFragment(code));
        if (std::ranges::find(distinct, address) == distinct.end()) {
            distinct.push_back(address);
        }
    }
    EXPECT_EQ(distinct.size(), 65u);
}

TEST(FetchFragments, EveryHalfDecodesAsTheModelDoesAndNaNsKeepTheirPayload)
{
    for (uint32_t code = 0; code < 0x10000; ++code) {
        const uint16_t half = static_cast<uint16_t>(code);
        const uint32_t got = Fetch(54, &half)[0];
        const float expected = Host::Gpu::HalfToFloat(code);
        if (std::isnan(expected)) {
            // The expected NaN is built from the code itself: sign moved up 16 bits, exponent all
            // ones, mantissa moved up 13. Code 0x7C01 gives 0x7F800000 | 1 << 13 = 0x7F802000, so
            // the quiet bit must stay clear.
            ASSERT_EQ(got, (code & 0x8000) << 16 | 0x7F800000 | (code & 0x3FF) << 13) << std::hex << code;
        } else {
            ASSERT_EQ(got, Bits(expected)) << std::hex << code;
        }
    }
    // The vector converters give every lane the bits of the single conversion, whatever the other lanes hold: each
    // code beside codes of other exponents, zero and all-ones among them.
    for (uint32_t code = 0; code < 0x10000; ++code) {
        // Each neighbour is derived from the code to mix classes in one vector: & 0x83FF clears
        // the exponent and leaves a zero or denormal, | 0x7C00 makes an infinity or NaN, and the
        // exclusive ors flip exponent, sign or mantissa bits. A converter that picks its path for
        // the whole vector instead of per lane would fail here.
        const uint16_t halves[8] = {static_cast<uint16_t>(code),          static_cast<uint16_t>(code ^ 0x7C00),
                                    static_cast<uint16_t>(code ^ 0x83FF), static_cast<uint16_t>(code * 3),
                                    static_cast<uint16_t>(code ^ 0x4000), static_cast<uint16_t>(code & 0x83FF),
                                    static_cast<uint16_t>(code | 0x7C00), static_cast<uint16_t>(~code)};
        __m128 packed;
        std::memcpy(&packed, halves, sizeof(packed));
        const SHalfPair pair = HalfToFloat8(packed);
        const __m128 results[3] = {HalfToFloat4(halves), pair.Low, pair.High};
        for (uint32_t i = 0; i < 12; ++i) {
            uint32_t bits[4];
            std::memcpy(bits, &results[i / 4], sizeof(bits));
            // Results 0 to 3 come from the four-lane converter and 4 to 11 from the eight-lane
            // one, which starts again at the first half. Lane 4 therefore maps to halves[0] and
            // lane 11 to halves[7].
            ASSERT_EQ(bits[i % 4], HalfBitsToFloatBits(halves[i < 4 ? i : i - 4])) << std::hex << code << " lane " << i;
        }
    }
    // The smallest denormal (2 to the power -24), one, minus infinity and a NaN with payload 1, so
    // one vector crosses four classes of input.
    const uint16_t mixed[4] = {0x0001, 0x3C00, 0xFC00, 0x7C01};
    const __m128 four = HalfToFloat4(mixed);
    Lanes lanes;
    std::memcpy(lanes.data(), &four, sizeof(lanes));
    EXPECT_EQ(lanes, (Lanes{0x33800000, 0x3F800000, 0xFF800000, 0x7F802000}));
    EXPECT_EQ(Fetch(10, mixed), lanes);
}

TEST(FetchFragments, EveryElevenAndTenBitFloatDecodesAsTheModelDoes)
{
    for (uint32_t code = 0; code < 0x800; ++code) {
        // The first word carries the 11-bit code in red and green, the second its low ten bits in
        // blue from bit 22 up. The sweep over 0x800 codes therefore meets each 10-bit code twice.
        const uint32_t words[2] = {code | code << 11, (code & 0x3FF) << 22};
        const float eleven = Host::Gpu::UnpackSmallFloat(code, 6, false);
        const float ten = Host::Gpu::UnpackSmallFloat(code & 0x3FF, 5, false);
        const Lanes rg = Fetch(26, &words[0]);
        const Lanes b = Fetch(26, &words[1]);
        if (std::isnan(eleven)) {
            // For a NaN only its class is required, an all-ones exponent with a nonzero mantissa;
            // the payload is left open, unlike for halves.
            ASSERT_EQ(rg[0] & 0x7F800000, 0x7F800000u) << code;
            ASSERT_NE(rg[0] & 0x7FFFFF, 0u) << code;
        } else {
            ASSERT_EQ(rg[0], Bits(eleven)) << code;
            ASSERT_EQ(rg[1], Bits(eleven)) << code;
        }
        if (!std::isnan(ten)) {
            ASSERT_EQ(b[2], Bits(ten)) << code;
        }
        ASSERT_EQ(b[3], kOne);
    }
}

TEST(FetchFragments, EverySharedExponentPairDecodesAsTheModelDoes)
{
    const Host::Gpu::SFormat& model = Host::Gpu::GetFormat(237);
    for (uint32_t exponent = 0; exponent < 32; ++exponent) {
        for (uint32_t mantissa = 0; mantissa < 512; ++mantissa) {
            // The three mantissas differ so that a swapped field shows: red takes the mantissa,
            // green its complement, blue seven times it modulo 512. Mantissa 100 gives 100, 411
            // and 188. Since 7 is odd, blue also runs through all 512 values, and each channel
            // meets each exponent and mantissa pair.
            const uint32_t word =
                mantissa | ((mantissa ^ 0x1FF) << 9) | ((mantissa * 7 & 0x1FF) << 18) | exponent << 27;
            uint8_t bytes[4];
            std::memcpy(bytes, &word, 4);
            const Host::Gpu::Texel expected = model.Unpack(bytes);
            const Lanes got = Fetch(67, &word);
            for (uint32_t c = 0; c < 3; ++c) {
                ASSERT_EQ(got[c], expected[c]) << "mantissa " << mantissa << " exponent " << exponent;
            }
            ASSERT_EQ(got[3], kOne);
        }
    }
}

// The 16-bit packed formats, B5G6R5 and B5G5R5A1, against the model's unpacking of every word: the same value, or one
// unit in the last place apart, since the model divides where the fragment multiplies by the nearest float of 1/31.
TEST(FetchFragments, EveryPackedSixteenBitWordDecodesAsTheModelDoes)
{
    // Fragment and model number the same layout differently, so each case carries both codes.
    struct SPacked {
        int32_t Format;
        uint32_t ModelFormat;
    };
    for (const SPacked packed : {SPacked{85, 256}, SPacked{86, 258}}) {
        const Host::Gpu::SFormat& model = Host::Gpu::GetFormat(packed.ModelFormat);
        for (uint32_t code = 0; code < 0x10000; ++code) {
            const uint16_t word = static_cast<uint16_t>(code);
            uint8_t bytes[2];
            std::memcpy(bytes, &word, 2);
            const Host::Gpu::Texel expected = model.Unpack(bytes);
            const Lanes got = Fetch(packed.Format, &word);
            for (uint32_t c = 0; c < 4; ++c) {
                // The difference of two non-negative floats' bit patterns counts the representable
                // steps between them. The smaller is taken from the larger because the unsigned
                // subtraction would otherwise wrap.
                const uint32_t apart = got[c] > expected[c] ? got[c] - expected[c] : expected[c] - got[c];
                ASSERT_LE(apart, 1u) << "format " << packed.Format << " word " << std::hex << code << " component " << c
                                     << ": " << got[c] << " against " << expected[c];
            }
        }
    }
}

// A normalised code gives the float nearest its value, its code over the largest code rounded once; the most
// negative signed code gives -1.
TEST(FetchFragments, NormalisedCodesGiveTheNearestFloat)
{
    for (uint32_t code = 0; code < 0x10000; ++code) {
        const uint16_t field = static_cast<uint16_t>(code);
        // The field goes through int16_t to get its sign. 0x8000 becomes -32768, and -32768 /
        // 32767 lies just below -1, which is why the expected value is clamped; 0x8001 gives
        // exactly -1 without the clamp.
        const auto signedField = static_cast<float>(static_cast<int16_t>(field));
        ASSERT_EQ(Fetch(56, &field)[0], Bits(static_cast<float>(code) / 65535.0f)) << code;
        ASSERT_EQ(Fetch(58, &field)[0], Bits(std::max(signedField / 32767.0f, -1.0f))) << code;
        // The one-byte formats have only 256 codes, so they ride along in the first part of the
        // sweep.
        if (code < 0x100) {
            const uint8_t byte = static_cast<uint8_t>(code);
            const auto signedByte = static_cast<float>(static_cast<int8_t>(byte));
            ASSERT_EQ(Fetch(61, &byte)[0], Bits(static_cast<float>(code) / 255.0f)) << code;
            ASSERT_EQ(Fetch(63, &byte)[0], Bits(std::max(signedByte / 127.0f, -1.0f))) << code;
        }
    }
    const uint32_t full = 0xFFFFFFFF;
    EXPECT_EQ(Fetch(24, &full), (Lanes{kOne, kOne, kOne, kOne}));
    EXPECT_EQ(Fetch(46, &full)[0], kOne);
    // Both -128 and -127 must give -1, and the two components the format does not store come back
    // as 0 and 1.
    const int8_t lowest[2] = {-128, -127};
    EXPECT_EQ(Fetch(51, lowest), (Lanes{Bits(-1.0f), Bits(-1.0f), 0, kOne}));
}

// One hand-made element and the lanes it must give. Bytes left out of Element are zero, and
// Expected holds raw bits, so integer results stand there as plain integers.
struct SFormatCase {
    const char* Name;
    int32_t Format;
    std::array<uint8_t, 16> Element;
    uint32_t SubIndex;
    Lanes Expected;
};

constexpr uint32_t U8(uint32_t code)
{
    return std::bit_cast<uint32_t>(static_cast<float>(code) / 255.0f);
}

TEST(FetchFragments, FormatsGiveTheirComponentsAndDefaults)
{
    // Distinct byte values in the cases show which byte reached which lane. Missing y and z give
    // 0; a missing w gives 1.0f for float and normalised formats but integer 1 for integer ones.
    // For the sRGB cases, 10 / 255 = 0.0392 lies below 0.04045, where the curve is still a
    // straight line, and alpha stays linear.
    const SFormatCase cases[] = {
        {"rgba32 float bits unchanged",
         2,
         {1, 0, 0x80, 0x7F, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0x80},
         0,
         {0x7F800001, 2, 3, 0x80000004}},
        {"rgb32 uint w is integer one", 7, {5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0}, 0, {5, 6, 7, 1}},
        {"rg32 float", 16, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}, 0, {kOne, 0x40000000, 0, kOne}},
        {"rgba16 sint sign-extends", 14, {0xFF, 0xFF, 2, 0, 0, 0x80, 0, 0}, 0, {0xFFFFFFFF, 2, 0xFFFF8000, 0}},
        {"rgba16 uint zero-extends", 12, {0xFF, 0xFF, 2, 0, 0, 0x80, 0, 0}, 0, {0xFFFF, 2, 0x8000, 0}},
        {"r8 sint w 1", 64, {0x80}, 0, {0xFFFFFF80, 0, 0, 1}},
        {"rgba8 unorm", 28, {0, 255, 10, 128}, 0, {0, kOne, U8(10), U8(128)}},
        {"rgb10a2 uint", 25, {0xFF, 0xFF, 0xFF, 0xFF}, 0, {1023, 1023, 1023, 3}},
        {"xr bias reads as plain 10:10:10:2", 89, {0xFF, 0xFF, 0xFF, 0xFF}, 0, {kOne, kOne, kOne, kOne}},
        {"stencil of 64-bit depth ignores the first word", 22, {9, 9, 9, 9, 0x42, 1, 1, 1}, 0, {0, 0x42, 0, 1}},
        {"stencil of 32-bit depth is the top byte", 47, {1, 2, 3, 0x42}, 0, {0, 0x42, 0, 1}},
        {"a8", 65, {255}, 0, {0, 0, 0, kOne}},
        {"bgra swaps red and blue", 87, {10, 20, 30, 40}, 0, {U8(30), U8(20), U8(10), U8(40)}},
        {"bgrx ignores byte 3", 88, {10, 20, 30, 40}, 0, {U8(30), U8(20), U8(10), kOne}},
        {"rgbg even texel", 68, {10, 20, 30, 40}, 0, {U8(10), U8(20), U8(30), kOne}},
        {"rgbg odd texel reads two bytes back", 68, {10, 20, 30, 40}, 1, {U8(10), U8(40), U8(30), kOne}},
        {"grgb even texel", 69, {20, 10, 40, 30}, 0, {U8(10), U8(20), U8(30), kOne}},
        {"grgb odd texel", 69, {20, 10, 40, 30}, 1, {U8(10), U8(40), U8(30), kOne}},
        {"srgb byte 10 takes the linear segment", 29, {10, 0, 255, 10}, 0, {0x3B46EB61, 0, kOne, U8(10)}},
        {"bgra srgb linearises and swaps", 91, {255, 0, 10, 7}, 0, {0x3B46EB61, 0, kOne, U8(7)}},
        {"bgrx srgb sets w", 93, {255, 0, 10, 7}, 0, {0x3B46EB61, 0, kOne, kOne}},
    };
    for (const SFormatCase& c : cases) {
        const uint8_t* element = c.Element.data();
        // In the pair {10, 20, 30, 40} of format 68, the odd texel's address points at 30. Its own
        // green, 40, is the next byte, and the red it shares is found two bytes back.
        if (c.Format == 68 || c.Format == 69) {
            element += 2 * c.SubIndex; // an odd texel's address lies two bytes into its pair
        }
        EXPECT_EQ(Fetch(c.Format, element, c.SubIndex), c.Expected) << c.Name;
    }
}

TEST(FetchFragments, SrgbCurveIsTheConstantsOfTheFragments)
{
    // 11 is the first byte on the power segment: 11 / 255 = 0.0431 is above 0.04045, where 10 /
    // 255 is not.
    const uint8_t byte11[4] = {11, 11, 11, 11};
    const Lanes got = Fetch(29, byte11);
    const float c = 11.0f / 255.0f;
    const float base = (c + std::bit_cast<float>(0x3D6147AEu)) * std::bit_cast<float>(0x3F72A76Fu);
    // The tolerance is about four units in the last place at this size, near 0.0033, so the
    // fragment's power function may differ slightly from the library's.
    EXPECT_NEAR(std::bit_cast<float>(got[0]), std::pow(base, 2.4f), 1e-9f);
    // The value must exceed that of byte 10 on the linear segment, so the curve still rises where
    // the segments meet.
    EXPECT_GT(std::bit_cast<float>(got[0]), 10.0f * std::bit_cast<float>(0x3D9E8391u) / 255.0f);
    EXPECT_EQ(got[3], U8(11)); // alpha passes unchanged
}

TEST(FetchFragments, TransposingTwiceGivesTheRows)
{
    alignas(16) float rows[4][4];
    for (uint32_t i = 0; i < 16; ++i) {
        rows[i / 4][i % 4] = static_cast<float>(i);
    }
    const float* pointers[4] = {rows[0], rows[1], rows[2], rows[3]};
    alignas(16) float once[16], twice[16];
    Transpose4x4FromPointers(pointers, once);
    // Element 1 of the result is column 0 of row 1, hence 4. Without this check a function that
    // merely copied the rows would pass the round trip.
    EXPECT_EQ(once[1], 4.0f);
    const float* back[4] = {once, once + 4, once + 8, once + 12};
    Transpose4x4FromPointers(back, twice);
    EXPECT_EQ(0, std::memcmp(twice, rows, sizeof(twice)));
}

} // namespace
} // namespace DUDI
