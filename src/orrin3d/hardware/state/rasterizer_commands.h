/*
 * Lays out the commands between the geometry stages and the pixel stage: clipping, triangle, line
 * and point setup, attribute routing, sample positions, stippling and the drawing rectangle. The
 * setup and attribute fields are templates over their first word, because Welk packs both groups
 * into one command of 20 words and Ryss splits them into two. Many widths and positions are
 * fixed-point numbers, so callers have to scale them. Constructors fill in the values that don't
 * start at zero.
 */
#pragma once

#include "orrin3d/hardware/command.h"

namespace Orrin3D {

enum class ClipAction : uint32_t { Normal = 0, RejectAll = 3, AcceptAll = 4 };

// Point widths are in eighths of a pixel.
struct ClipCommand : CCommand<4> {
    static constexpr SField FrontCounterClockwise = Bit(1, 20); // Ryss only, as are the next two.
    static constexpr SField EarlyCull = Bit(1, 18);
    static constexpr SField Cull = Bits(1, 17, 16);
    static constexpr SField StatisticsEnable = Bit(1, 10);
    static constexpr SField CullDistanceEnables = Bits(1, 7, 0);
    static constexpr SField Enable = Bit(2, 31);
    static constexpr SField ZeroToOneDepth = Bit(2, 30);
    static constexpr SField ViewportTest = Bit(2, 28);
    static constexpr SField DepthTest = Bit(2, 27);
    static constexpr SField GuardbandTest = Bit(2, 26);
    static constexpr SField ClipDistanceEnables = Bits(2, 23, 16);
    static constexpr SField Action = Bits(2, 15, 13); // A ClipAction.
    static constexpr SField PerspectiveDivideDisable = Bit(2, 9);
    static constexpr SField NonPerspectiveBarycentric = Bit(2, 8);
    static constexpr SField FanProvokingVertex = Bits(2, 1, 0);
    // Eleven bits in eighths of a pixel: 8 is one pixel and the maximum of 2047 is just under 256.
    static constexpr SField MinPointWidth = Bits(3, 27, 17);
    static constexpr SField MaxPointWidth = Bits(3, 16, 6);
    static constexpr SField ForceArrayIndexZero = Bit(3, 5);
    // The highest index and not a count, so a single viewport leaves it at zero.
    static constexpr SField MaxViewportIndex = Bits(3, 3, 0);
    constexpr ClipCommand() : CCommand{PipelinedStateHeader(0x12, kWordCount)}
    {
        Set(ZeroToOneDepth, true);
        // SetupCommand presets its own FanProvokingVertex to the same 1. The two should change
        // together, or clipped and unclipped fans would take flat attributes from different
        // vertices.
        Set(FanProvokingVertex, 1);
        Set(ForceArrayIndexZero, true);
    }
};

// The six words from `kFirst` on that control rasterization. Line widths are in 1/128 pixel, point widths in 1/8.
template <size_t WordCount, uint32_t kFirst>
struct SetupCommand : CCommand<WordCount> {
    static constexpr SField StatisticsEnable = Bit(kFirst, 10);
    static constexpr SField DepthBiasSolid = Bit(kFirst, 9);
    static constexpr SField DepthBiasWireframe = Bit(kFirst, 8);
    static constexpr SField DepthBiasPoint = Bit(kFirst, 7);
    static constexpr SField FrontFill = Bits(kFirst, 6, 5);
    static constexpr SField BackFill = Bits(kFirst, 4, 3);
    static constexpr SField ViewportTransform = Bit(kFirst, 1);
    static constexpr SField FrontCounterClockwise = Bit(kFirst, 0);
    static constexpr SField AntialiasedLines = Bit(kFirst + 1, 31);
    static constexpr SField Cull = Bits(kFirst + 1, 30, 29);
    // Ten bits in 1/128 pixel: 128 is one pixel, and 1023, the largest value, is just under eight.
    static constexpr SField LineWidth = Bits(kFirst + 1, 27, 18);
    static constexpr SField LineEndCapWidth = Bits(kFirst + 1, 17, 16);
    static constexpr SField ScissorEnable = Bit(kFirst + 1, 11);
    static constexpr SField MultisampleMode = Bits(kFirst + 1, 9, 8);
    static constexpr SField LastPixel = Bit(kFirst + 2, 31);
    static constexpr SField TriangleProvokingVertex = Bits(kFirst + 2, 30, 29);
    static constexpr SField LineProvokingVertex = Bits(kFirst + 2, 28, 27);
    static constexpr SField FanProvokingVertex = Bits(kFirst + 2, 26, 25);
    static constexpr SField PointWidthFromState = Bit(kFirst + 2, 11);
    static constexpr SField PointWidth = Bits(kFirst + 2, 10, 0);
    static constexpr SField DepthBias = Word(kFirst + 3);
    static constexpr SField SlopeScaledDepthBias = Word(kFirst + 4);
    static constexpr SField DepthBiasClamp = Word(kFirst + 5);
    constexpr SetupCommand() : CCommand<WordCount>{PipelinedStateHeader(0x13, WordCount)}
    {
        // The base depends on a template parameter, so Set is found only through `this`.
        this->Set(FrontCounterClockwise, true);
        this->Set(Cull, 1);
        this->Set(LineEndCapWidth, 2);
        this->Set(FanProvokingVertex, 1);
        this->Set(PointWidthFromState, true);
        // Eight eighths, a width of one pixel, which applies because PointWidthFromState is set as
        // well.
        this->Set(PointWidth, 8);
    }
};

// The fields that route vertex attributes to the pixel stage; the 16 attribute entries begin at word `kEntries`.
template <uint32_t kEntries>
struct AttributeSetupFields {
    static constexpr SField OutputCount = Bits(1, 27, 22);
    static constexpr SField SwizzleEnable = Bit(1, 21);
    static constexpr SField PointSpriteOriginLowerLeft = Bit(1, 20);
    static constexpr SField UrbReadLength = Bits(1, 15, 11);
    static constexpr SField UrbReadOffset = Bits(1, 9, 4);
    // Follows the eight words that the 16 entries fill, two to a word. Two words of WrapShortest
    // fields come after the masks, so the block takes 12 words: 8 to 19 on Welk and 2 to 13 on
    // Ryss.
    static constexpr SField PointSpriteMask = Word(kEntries + 8);
    static constexpr SField ConstantInterpolationMask = Word(kEntries + 9);

    static constexpr SField Source(uint32_t entry) { return InEntry(entry, 4, 0); }
    static constexpr SField Swizzle(uint32_t entry) { return InEntry(entry, 7, 6); }
    static constexpr SField ConstantSource(uint32_t entry) { return InEntry(entry, 10, 9); }
    static constexpr SField OverrideMask(uint32_t entry) { return InEntry(entry, 15, 12); } // x is the lowest bit.
    static constexpr SField WrapShortest(uint32_t entry)
    {
        // Four bits an entry, eight entries a word: entry 10 is in word kEntries + 11, bits 11 to
        // 8.
        return Bits(kEntries + 10 + entry / 8, entry % 8 * 4 + 3, entry % 8 * 4);
    }

private:
    static constexpr SField InEntry(uint32_t entry, uint32_t high, uint32_t low)
    {
        // An entry is half a word, the even one in the low half: Source(5) is in word kEntries +
        // 2, bits 20 to 16. The entry has to be below 16, or the field would land in the masks.
        return Bits(kEntries + entry / 2, entry % 2 * 16 + high, entry % 2 * 16 + low);
    }
};

// The attribute fields take word 1 and words 8 to 19 and the setup fields words 2 to 7, so the two
// bases never overlap.
struct WelkSetupCommand : SetupCommand<20, 2>, AttributeSetupFields<8> {
    static constexpr SField TrueLineDistance = Bit(4, 14);
    constexpr WelkSetupCommand() { Set(TrueLineDistance, true); }
};

// With the attributes in a command of their own, the setup words begin right after the header.
struct RyssSetupCommand : SetupCommand<7, 1> {
    static constexpr SField DepthFormat = Bits(1, 14, 12);
};

struct RyssAttributeSetupCommand : CCommand<14>, AttributeSetupFields<2> {
    constexpr RyssAttributeSetupCommand() : CCommand{PipelinedStateHeader(0x1F, kWordCount)} {}
};

// Both corners are inclusive.
struct DrawingRectangleCommand : CCommand<4> {
    static constexpr SField MinY = Bits(1, 31, 16);
    static constexpr SField MinX = Bits(1, 15, 0);
    static constexpr SField MaxY = Bits(2, 31, 16);
    static constexpr SField MaxX = Bits(2, 15, 0);
    static constexpr SField OriginY = Bits(3, 31, 16);
    static constexpr SField OriginX = Bits(3, 15, 0);
    constexpr DrawingRectangleCommand() : CCommand{NonPipelinedStateHeader(0x00, kWordCount)}
    {
        // Inclusive corners, so a new command covers 8192 by 8192 pixels from the origin.
        Set(MaxX, 8191);
        Set(MaxY, 8191);
    }
};

// A sample's position is a byte: x in the high and y in the low half, in sixteenths of a pixel.
template <size_t WordCount>
struct MultisampleCommand : CCommand<WordCount> {
    // Four samples are stored as 2 and eight as 3.
    static constexpr SField SampleCountLog2 = Bits(1, 3, 1);
    static constexpr SField FirstFourPositions = Word(2);
    // The first sample is the lowest byte of word 2. A sample at the pixel's center has 8 in both
    // halves, 0x88.
    static constexpr SField FirstSampleX = Bits(2, 7, 4);
    constexpr MultisampleCommand() : CCommand<WordCount>{NonPipelinedStateHeader(0x0D, WordCount)} {}
};
using WelkMultisampleCommand = MultisampleCommand<3>;

struct RyssMultisampleCommand : MultisampleCommand<4> {
    // Samples five to eight, which is why Ryss needs a fourth word.
    static constexpr SField LastFourPositions = Word(3);
};

struct SampleMaskCommand : CCommand<2> {
    static constexpr SField WelkMask = Bits(1, 3, 0);
    static constexpr SField RyssMask = Bits(1, 7, 0);
    // The mask starts as 1, which lets only the first sample through. Four samples need 0xF and
    // eight, on Ryss, 0xFF.
    constexpr SampleMaskCommand() : CCommand{PipelinedStateHeader(0x18, kWordCount), 1} {}
};

// The slopes and biases with which antialiased lines turn distance into coverage.
struct LineCoverageCommand : CCommand<3> {
    constexpr LineCoverageCommand() : CCommand{NonPipelinedStateHeader(0x0A, kWordCount), 0x00540092, 0x00350092} {}
};

struct LineStippleCommand : CCommand<3> {
    static constexpr SField Pattern = Bits(1, 15, 0);
    static constexpr SField WelkInverseRepeat = Bits(2, 31, 16); // With 13 bits of fraction.
    // One bit wider than Welk's field, since a repeat of 1 is 65536 here and needs 17 bits. A
    // repeat of 4 gives 16384 here and 2048 on Welk. The repeat can't be zero, as it has no
    // inverse.
    static constexpr SField RyssInverseRepeat = Bits(2, 31, 15); // With 16.
    static constexpr SField Repeat = Bits(2, 8, 0);
    constexpr LineStippleCommand() : CCommand{NonPipelinedStateHeader(0x08, kWordCount)} {}
};

struct StippleOffsetCommand : CCommand<2> {
    // Five bits, 0 to 31, enough to shift the 32 by 32 pattern by any distance.
    static constexpr SField X = Bits(1, 12, 8);
    static constexpr SField Y = Bits(1, 4, 0);
    constexpr StippleOffsetCommand() : CCommand{NonPipelinedStateHeader(0x06, kWordCount)} {}
};

struct StipplePatternCommand : CCommand<33> {
    // Row n is in word 1 + n; the header and 32 rows make up the 33 words.
    static constexpr SField FirstRow = Word(1);
    constexpr StipplePatternCommand() : CCommand{NonPipelinedStateHeader(0x07, kWordCount)} {}
};

struct PaletteCommand : CCommand<257> {
    // Entry n is in word 1 + n, for 256 entries after the header.
    static constexpr SField FirstEntry = Word(1);
    constexpr PaletteCommand() : CCommand{NonPipelinedStateHeader(0x02, kWordCount)} {}
};

struct TextFilterCommand : CCommand<2> {
    static constexpr SField Width = Bits(1, 5, 3);
    static constexpr SField Height = Bits(1, 2, 0);
    constexpr TextFilterCommand() : CCommand{NonPipelinedStateHeader(0x11, kWordCount)} {}
};

} // namespace Orrin3D
