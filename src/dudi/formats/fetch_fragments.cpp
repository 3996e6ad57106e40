/*
 * Maps numeric format codes to the functions that turn one texel's bytes, or one compressed block,
 * into four 32-bit lanes. The fragments share one signature, so kFragments can hold them in a
 * single table; most are instances of a few templates, and the block formats use the block
 * decoders. A caller can get a function straight from its code, or turn the code into a row number
 * with FragmentRowOf and later pass that row to FragmentOfRow and RowUsesSubIndex. Lanes are built
 * as bit patterns, because integer formats return integers in the same vector type as floats.
 */
#include "dudi/formats/fetch_fragments.h"

#include "dudi/formats/block_decoding.h"
#include "dudi/formats/format_table.h"
#include "dudi/formats/texel_conversion.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace DUDI {

namespace {

// The bit pattern of 1.0f, since STexel holds bits and not floats.
constexpr uint32_t kFloatOne = 0x3F800000;
constexpr uint32_t kIntegerOne = 1;

// The largest codes of the other widths, by which their codes are divided as the 8-bit ones are.
constexpr float kUnorm16Largest = 65535.0f;
constexpr float kSnorm16Largest = 32767.0f;
constexpr float kUnorm10Largest = 1023.0f;
constexpr float kUnorm2Largest = 3.0f;
// 2^24 - 1 still fits a float's significand, so every 24-bit code converts exactly before the
// division.
constexpr float kUnorm24Largest = 16777215.0f;
constexpr float kUnorm5Largest = 31.0f;
constexpr float kUnorm6Largest = 63.0f;
constexpr float kUnorm1Largest = 1.0f;

// How PlainTexel treats a field once read: Raw stores the bits as they are, which serves integers
// and 32-bit floats alike.
enum class Conversion { Raw, UNorm, SNorm, Half };

// The formats whose components are equal fields of 8, 16 or 32 bits, one after another.
struct SPlainLayout {
    // 1, 2 or 4. The UNorm and SNorm divisors in PlainTexel cover only 1 and 2.
    uint32_t ComponentBytes;
    uint32_t Count;
    Conversion Kind;
    bool Signed;       // sign-extend the fields
    bool IntegerClass; // an absent w reads 1, not 1.0
};

uint32_t FloatBits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Signed fields are widened with their sign, so byte 0xFF becomes 0xFFFFFFFF and not 255.
// Four-byte fields already fill the result and ignore isSigned. The address need not be aligned.
uint32_t ReadField(const uint8_t* address, uint32_t bytes, bool isSigned)
{
    switch (bytes) {
    case 1:
        return isSigned ? static_cast<uint32_t>(int32_t{ReadUnaligned<int8_t>(address)})
                        : ReadUnaligned<uint8_t>(address);
    case 2:
        return isSigned ? static_cast<uint32_t>(int32_t{ReadUnaligned<int16_t>(address)})
                        : ReadUnaligned<uint16_t>(address);
    default:
        return ReadUnaligned<uint32_t>(address);
    }
}

uint32_t UnormBits(uint32_t field, float largest)
{
    return FloatBits(static_cast<float>(field) / largest);
}

// The field must arrive sign-extended; otherwise the 16-bit code 0x8000 would count as +32768. The
// clamp is for the most negative code: -32768 / 32767 lies just below -1.0, so it and -32767 both
// give -1.0.
uint32_t SnormBits(uint32_t field, float largest)
{
    return FloatBits(std::max(static_cast<float>(static_cast<int32_t>(field)) / largest, -1.0f));
}

// Gives the channels a format lacks their values: 0 for x, y and z, and one for w. That one must
// match the format's class, as the bits of 1.0f read as an integer would be 1065353216.
STexel DefaultTexel(bool integerClass)
{
    return {{0, 0, 0, integerClass ? kIntegerOne : kFloatOne}};
}

template <SPlainLayout L>
__m128 ZOQ_MS_ABI PlainTexel(const uint8_t* address, uint32_t)
{
    // Lanes from L.Count upwards keep these defaults. Since the layout is a template argument,
    // equal layouts name the same function, which FragmentRowOf relies on to merge their rows.
    STexel texel = DefaultTexel(L.IntegerClass);
    for (uint32_t c = 0; c < L.Count; ++c) {
        const uint32_t field = ReadField(address + c * L.ComponentBytes, L.ComponentBytes, L.Signed);
        // Used only by the UNorm and SNorm cases; Raw and Half ignore both divisors.
        const float unormLargest = L.ComponentBytes == 1 ? kUnorm8Largest : kUnorm16Largest;
        const float snormLargest = L.ComponentBytes == 1 ? kSnorm8Largest : kSnorm16Largest;
        switch (L.Kind) {
        case Conversion::Raw:
            texel.Bits[c] = field;
            break;
        case Conversion::UNorm:
            texel.Bits[c] = UnormBits(field, unormLargest);
            break;
        case Conversion::SNorm:
            texel.Bits[c] = SnormBits(field, snormLargest);
            break;
        case Conversion::Half:
            texel.Bits[c] = HalfBitsToFloatBits(field);
            break;
        }
    }
    return FromTexel(texel);
}

template <bool IsInteger>
__m128 ZOQ_MS_ABI Rgb10A2Texel(const uint8_t* address, uint32_t)
{
    const uint32_t word = ReadUnaligned<uint32_t>(address);
    // Red is in the lowest bits and the two alpha bits are on top, so alpha has just four levels:
    // 0, 1/3, 2/3 and 1.
    const uint32_t fields[4] = {word & 0x3FF, (word >> 10) & 0x3FF, (word >> 20) & 0x3FF, word >> 30};
    STexel texel;
    for (uint32_t c = 0; c < 4; ++c) {
        // The integer form keeps the field's number as the lane's bits; the other form divides by
        // 3 for alpha and by 1023 for the rest.
        texel.Bits[c] = IsInteger ? fields[c] : UnormBits(fields[c], c == 3 ? kUnorm2Largest : kUnorm10Largest);
    }
    return FromTexel(texel);
}

// Shifted left by 4 (an 11-bit field) or 5 (a 10-bit field), the unsigned small floats are halves of the same value.
__m128 ZOQ_MS_ABI R11G11B10Texel(const uint8_t* address, uint32_t)
{
    // For example, 1.0 is 0x3C0 as an 11-bit field and 0x1E0 as a 10-bit one; the shifts by 4 and
    // 5 turn both into 0x3C00, the half 1.0.
    const uint32_t word = ReadUnaligned<uint32_t>(address);
    return FromTexel({{HalfBitsToFloatBits((word & 0x7FF) << 4), HalfBitsToFloatBits(((word >> 11) & 0x7FF) << 4),
                       HalfBitsToFloatBits((word >> 22) << 5), kFloatOne}});
}

// Each mantissa times 2^(E - 24); the scale is a float of exponent field E + 103, so every product is exact.
__m128 ZOQ_MS_ABI SharedExponentTexel(const uint8_t* address, uint32_t)
{
    constexpr uint32_t kScaleExponentBias = 103;
    const uint32_t word = ReadUnaligned<uint32_t>(address);
    // The exponent field runs from 103 to 134, so the scale is always a normal float. With E = 24
    // it is 127 and the scale is 1.0, leaving the mantissas as whole numbers.
    const float scale = std::bit_cast<float>(((word >> 27) + kScaleExponentBias) << 23);
    STexel texel = DefaultTexel(false);
    for (uint32_t c = 0; c < 3; ++c) {
        texel.Bits[c] = FloatBits(static_cast<float>((word >> (9 * c)) & 0x1FF) * scale);
    }
    return FromTexel(texel);
}

// The stencil views: the stencil byte in y, as an integer.
template <uint32_t StencilByte>
__m128 ZOQ_MS_ABI StencilTexel(const uint8_t* address, uint32_t)
{
    // StencilByte is the offset within the texel: 4 for code 22 and 3 for code 47. The depth bytes
    // are not read.
    return FromTexel({{0, address[StencilByte], 0, kIntegerOne}});
}

__m128 ZOQ_MS_ABI R24X8Texel(const uint8_t* address, uint32_t)
{
    STexel texel = DefaultTexel(false);
    // The mask drops the top byte, which is no part of the depth and would otherwise push the
    // result above 1.0.
    texel.Bits[0] = UnormBits(ReadUnaligned<uint32_t>(address) & 0xFFFFFF, kUnorm24Largest);
    return FromTexel(texel);
}

__m128 ZOQ_MS_ABI A8Texel(const uint8_t* address, uint32_t)
{
    return FromTexel({{0, 0, 0, UnormBits(address[0], kUnorm8Largest)}});
}

// Reads all four bytes, also for formats whose fourth byte is unused, and keeps them in memory
// order; any reordering is left to the caller.
__m128 Unorm8x4(const uint8_t* address)
{
    return _mm_div_ps(_mm_setr_ps(address[0], address[1], address[2], address[3]), _mm_set1_ps(kUnorm8Largest));
}

__m128 ZOQ_MS_ABI Rgba8SrgbTexel(const uint8_t* address, uint32_t)
{
    return SrgbToLinearRgb(Unorm8x4(address));
}

// The 16-bit packed forms, B in the lowest bits: B5G6R5 (alpha reads 1.0) and B5G5R5A1. The graphics processor
// samples views of both formats, so the CPU path converts them too rather than reading zeros.
struct SPackedField {
    // The shift is applied before the mask, so Mask is right-aligned and Largest is its value as a
    // float. A Mask of 0 marks a field the format lacks.
    uint32_t Shift;
    uint32_t Mask;
    float Largest;
};

template <SPackedField R, SPackedField G, SPackedField B, SPackedField A>
__m128 ZOQ_MS_ABI Packed16Texel(const uint8_t* address, uint32_t)
{
    const uint32_t word = ReadUnaligned<uint16_t>(address);
    STexel texel = DefaultTexel(false);
    constexpr SPackedField kFields[4] = {R, G, B, A};
    for (uint32_t c = 0; c < 4; ++c) {
        // Skipping an absent field keeps the default 1.0; converting it would divide 0 by 0 and
        // store a NaN.
        if (kFields[c].Mask != 0) {
            // With shift 11 and mask 0x1F, the word 0xF800 gives 31 / 31 = 1.0 for red.
            texel.Bits[c] = UnormBits(word >> kFields[c].Shift & kFields[c].Mask, kFields[c].Largest);
        }
    }
    return FromTexel(texel);
}

constexpr SPackedField kAbsentField = {0, 0, 0.0f};

// B, G, R, A in bytes 0 to 3; the sRGB forms linearise before R and B trade places.
template <bool IsSrgb, bool HasAlpha>
__m128 ZOQ_MS_ABI BgraTexel(const uint8_t* address, uint32_t)
{
    __m128 stored = Unorm8x4(address);
    if (IsSrgb) {
        stored = SrgbToLinearRgb(stored);
    }
    // Lane 0 takes lane 2 and lane 2 takes lane 0, while green and alpha stay in place.
    STexel texel = ToTexel(_mm_shuffle_ps(stored, stored, _MM_SHUFFLE(3, 0, 1, 2)));
    if (!HasAlpha) {
        // The fourth byte has no meaning in these formats, so whatever it held is replaced by 1.0.
        texel.Bits[3] = kFloatOne;
    }
    return FromTexel(texel);
}

// The byte offsets, from the texel's own address, of R, G and B for an even and for an odd texel of a pair.
struct SPairLayout {
    // A pair is four bytes, two for each texel: both texels share R and B and have their own G.
    // Offsets of the odd texel count from its address, two bytes into the pair, hence the negative
    // ones.
    int32_t Even[3];
    int32_t Odd[3];
};
// The bytes are R, G0, B, G1. The odd texel, at byte 2, finds R at 2 - 2 = 0, its green at 2 + 1 =
// 3 and B at 2.
constexpr SPairLayout kRgbgPairs = {{0, 1, 2}, {-2, 1, 0}};
// The bytes are G0, R, G1, B. The odd texel finds R at 2 - 1 = 1, its green at 2 and B at 3.
constexpr SPairLayout kGrbgPairs = {{1, 0, 3}, {-1, 0, 1}};

template <const SPairLayout& Layout>
__m128 ZOQ_MS_ABI PixelPairTexel(const uint8_t* address, uint32_t parity)
{
    // The parity must agree with the address: the even offsets used on an odd texel would take
    // blue or red from the following pair.
    const int32_t* offsets = parity != 0 ? Layout.Odd : Layout.Even;
    STexel texel = DefaultTexel(false);
    for (uint32_t c = 0; c < 3; ++c) {
        texel.Bits[c] = UnormBits(address[offsets[c]], kUnorm8Largest);
    }
    return FromTexel(texel);
}

using C = Conversion;

// Ties one format code to its fragment. The place of a row in the table is the row number the
// functions below hand out and accept.
struct SFragmentRow {
    int32_t Format;
    TexelFetchFragment Texel;
};

// Codes in one row of the selection share their fragment.
const SFragmentRow kFragments[] = {
    {2, PlainTexel<SPlainLayout{4, 4, C::Raw, false, false}>},
    {3, PlainTexel<SPlainLayout{4, 4, C::Raw, false, false}>},
    {4, PlainTexel<SPlainLayout{4, 4, C::Raw, false, false}>},
    {6, PlainTexel<SPlainLayout{4, 3, C::Raw, false, false}>},
    {7, PlainTexel<SPlainLayout{4, 3, C::Raw, false, true}>},
    {8, PlainTexel<SPlainLayout{4, 3, C::Raw, false, true}>},
    {10, PlainTexel<SPlainLayout{2, 4, C::Half, false, false}>},
    {11, PlainTexel<SPlainLayout{2, 4, C::UNorm, false, false}>},
    {12, PlainTexel<SPlainLayout{2, 4, C::Raw, false, true}>},
    {13, PlainTexel<SPlainLayout{2, 4, C::SNorm, true, false}>},
    {14, PlainTexel<SPlainLayout{2, 4, C::Raw, true, true}>},
    {16, PlainTexel<SPlainLayout{4, 2, C::Raw, false, false}>},
    {17, PlainTexel<SPlainLayout{4, 2, C::Raw, false, true}>},
    {18, PlainTexel<SPlainLayout{4, 2, C::Raw, false, true}>},
    {21, PlainTexel<SPlainLayout{4, 1, C::Raw, false, false}>},
    {22, StencilTexel<4>},
    {24, Rgb10A2Texel<false>},
    {25, Rgb10A2Texel<true>},
    {26, R11G11B10Texel},
    {28, PlainTexel<SPlainLayout{1, 4, C::UNorm, false, false}>},
    {29, Rgba8SrgbTexel},
    {30, PlainTexel<SPlainLayout{1, 4, C::Raw, false, true}>},
    {31, PlainTexel<SPlainLayout{1, 4, C::SNorm, true, false}>},
    {32, PlainTexel<SPlainLayout{1, 4, C::Raw, true, true}>},
    {34, PlainTexel<SPlainLayout{2, 2, C::Half, false, false}>},
    {35, PlainTexel<SPlainLayout{2, 2, C::UNorm, false, false}>},
    {36, PlainTexel<SPlainLayout{2, 2, C::Raw, false, true}>},
    {37, PlainTexel<SPlainLayout{2, 2, C::SNorm, true, false}>},
    {38, PlainTexel<SPlainLayout{2, 2, C::Raw, true, true}>},
    {41, PlainTexel<SPlainLayout{4, 1, C::Raw, false, false}>},
    {42, PlainTexel<SPlainLayout{4, 1, C::Raw, false, true}>},
    {43, PlainTexel<SPlainLayout{4, 1, C::Raw, false, true}>},
    {46, R24X8Texel},
    {47, StencilTexel<3>},
    {49, PlainTexel<SPlainLayout{1, 2, C::UNorm, false, false}>},
    {50, PlainTexel<SPlainLayout{1, 2, C::Raw, false, true}>},
    {51, PlainTexel<SPlainLayout{1, 2, C::SNorm, true, false}>},
    {52, PlainTexel<SPlainLayout{1, 2, C::Raw, true, true}>},
    {54, PlainTexel<SPlainLayout{2, 1, C::Half, false, false}>},
    {56, PlainTexel<SPlainLayout{2, 1, C::UNorm, false, false}>},
    {57, PlainTexel<SPlainLayout{2, 1, C::Raw, false, true}>},
    {58, PlainTexel<SPlainLayout{2, 1, C::SNorm, true, false}>},
    {59, PlainTexel<SPlainLayout{2, 1, C::Raw, true, true}>},
    {61, PlainTexel<SPlainLayout{1, 1, C::UNorm, false, false}>},
    {62, PlainTexel<SPlainLayout{1, 1, C::Raw, false, true}>},
    {63, PlainTexel<SPlainLayout{1, 1, C::SNorm, true, false}>},
    {64, PlainTexel<SPlainLayout{1, 1, C::Raw, true, true}>},
    {65, A8Texel},
    {67, SharedExponentTexel},
    {68, PixelPairTexel<kRgbgPairs>},
    {69, PixelPairTexel<kGrbgPairs>},
    {71, DecodeBc1Texel},
    {72, DecodeBc1SrgbTexel},
    {74, DecodeBc2Texel},
    {75, DecodeBc2SrgbTexel},
    {77, DecodeBc3Texel},
    {78, DecodeBc3SrgbTexel},
    {80, DecodeBc4Texel},
    {81, DecodeBc4SignedTexel},
    {83, DecodeBc5Texel},
    {84, DecodeBc5SignedTexel},
    {85, Packed16Texel<SPackedField{11, 0x1F, kUnorm5Largest}, SPackedField{5, 0x3F, kUnorm6Largest},
                       SPackedField{0, 0x1F, kUnorm5Largest}, kAbsentField>},
    {86, Packed16Texel<SPackedField{10, 0x1F, kUnorm5Largest}, SPackedField{5, 0x1F, kUnorm5Largest},
                       SPackedField{0, 0x1F, kUnorm5Largest}, SPackedField{15, 1, kUnorm1Largest}>},
    {87, BgraTexel<false, true>},
    {88, BgraTexel<false, false>},
    {89, Rgb10A2Texel<false>}, // the bias of the XR format is not applied: it reads as plain 10:10:10:2
    {91, BgraTexel<true, true>},
    {93, BgraTexel<true, false>},
    {95, DecodeBc6hUnsignedTexel},
    {96, DecodeBc6hSignedTexel},
    {98, DecodeBc7Texel},
    {99, DecodeBc7SrgbTexel},
};

} // namespace

// Adding or removing a row means changing kFragmentRows as well.
static_assert(std::size(kFragments) == kFragmentRows);

// Returns null for a code that has no row, such as 1, so callers must check before calling the
// result.
TexelFetchFragment SelectTexelFetchFragment(int32_t format)
{
    const auto* row = std::ranges::find(kFragments, format, &SFragmentRow::Format);
    return row == std::end(kFragments) ? nullptr : row->Texel;
}

// Gives -1 for a code without a row. Formats that convert alike get one number: codes 2, 3 and 4
// all give row 0, and code 89 gives row 16, that of code 24.
int32_t FragmentRowOf(int32_t format)
{
    const auto* row = std::ranges::find(kFragments, format, &SFragmentRow::Format);
    if (row == std::end(kFragments)) {
        return -1;
    }
    // Codes that share a texel fragment share the first row that holds it.
    const auto* first = std::ranges::find(kFragments, row->Texel, &SFragmentRow::Texel);
    return static_cast<int32_t>(first - std::begin(kFragments));
}

// A row past the end gives null. This also covers a -1 from FragmentRowOf, which becomes
// 4294967295 when converted to uint32_t.
TexelFetchFragment FragmentOfRow(uint32_t row)
{
    return row < std::size(kFragments) ? kFragments[row].Texel : nullptr;
}

// Tells whether the row's fragment needs its second argument: the parity for pixel pairs, or the
// texel number within a 4x4 block. The other fragments ignore that argument.
bool RowUsesSubIndex(uint32_t row)
{
    // Must come before the table is read, as the row may be out of range.
    if (row >= std::size(kFragments)) {
        return false;
    }
    const auto format = static_cast<uint32_t>(kFragments[row].Format);
    return IsPixelPairFormat(format) || FormatDesc(format).BlockWidth == 4;
}

} // namespace DUDI
