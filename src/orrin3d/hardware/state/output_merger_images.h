/*
 * Defines the records that the output merger and the viewport stages read from memory: blending
 * for each target, depth and stencil tests, reference values, viewports, depth ranges and
 * scissors. They derive from CCommand for its word storage and field access, but carry no header,
 * so word 0 already holds state. The pointer commands tell the hardware where the records lie.
 */
#pragma once

#include "orrin3d/hardware/command.h"

namespace Orrin3D {

// Indirect state of the output merger and the viewports. Comparison functions, stencil operations and blend functions
// have the codes of pipeline_state.h.

enum class HardwareBlendFactor : uint32_t {
    None = 0,
    One,
    SourceColor,
    SourceAlpha,
    DestinationAlpha,
    DestinationColor,
    SourceAlphaSaturate,
    ConstantColor,
    ConstantAlpha,
    SecondSourceColor,
    SecondSourceAlpha,
    // From here on a factor is its counterpart plus 16: One is 1 and Zero 17, SourceColor is 2 and
    // InverseSourceColor 18. SourceAlphaSaturate, 6, has no inverse, so 22 stays free and
    // InverseConstantColor needs its value spelled out.
    Zero = 17,
    InverseSourceColor,
    InverseSourceAlpha,
    InverseDestinationAlpha,
    InverseDestinationColor,
    InverseConstantColor = 23,
    InverseConstantAlpha,
    InverseSecondSourceColor,
    InverseSecondSourceAlpha,
};

// The blend state of one render target.
struct BlendEntry : CCommand<2> {
    static constexpr SField BlendEnable = Bit(0, 31);
    static constexpr SField IndependentAlpha = Bit(0, 30);
    static constexpr SField OpAlpha = Bits(0, 28, 26);
    static constexpr SField SrcAlpha = Bits(0, 24, 20);
    static constexpr SField DestAlpha = Bits(0, 19, 15);
    static constexpr SField Op = Bits(0, 13, 11);
    static constexpr SField Src = Bits(0, 9, 5);
    static constexpr SField Dest = Bits(0, 4, 0);
    static constexpr SField AlphaToCoverage = Bit(1, 31);
    static constexpr SField AlphaToOne = Bit(1, 30);
    static constexpr SField AlphaToCoverageDither = Bit(1, 29);
    // Covers the next four flags as one value, where a set bit turns a channel off: 0xF writes
    // nothing and 0x7 only alpha. Red is bit 2 and blue bit 0, so a write mask with red lowest has
    // to be reordered as well as inverted.
    static constexpr SField WriteDisables = Bits(1, 27, 24);
    static constexpr SField DisableAlpha = Bit(1, 27);
    static constexpr SField DisableRed = Bit(1, 26);
    static constexpr SField DisableGreen = Bit(1, 25);
    static constexpr SField DisableBlue = Bit(1, 24);
    static constexpr SField LogicOpEnable = Bit(1, 22);
    static constexpr SField LogicOp = Bits(1, 21, 18);
    static constexpr SField AlphaTestEnable = Bit(1, 16);
    static constexpr SField AlphaTestFunc = Bits(1, 15, 13);
    static constexpr SField DitherEnable = Bit(1, 12);
    static constexpr SField DitherOffsetX = Bits(1, 11, 10);
    static constexpr SField DitherOffsetY = Bits(1, 9, 8);
    static constexpr SField ClampRange = Bits(1, 3, 2);
    static constexpr SField PreBlendClamp = Bit(1, 1);
    static constexpr SField PostBlendClamp = Bit(1, 0);
    // Source comes before destination and color before alpha; code that pairs this array with a
    // list of factors depends on that order.
    static constexpr SField Factors[] = {Src, Dest, SrcAlpha, DestAlpha};

    constexpr BlendEntry()
    {
        // A factor left at zero would read as None, so each starts as One even while BlendEnable
        // is off.
        for (SField factor : Factors) {
            Set(factor, HardwareBlendFactor::One);
        }
        Set(ClampRange, 2);
        Set(PreBlendClamp, true);
    }
};
using BlendImage = std::array<BlendEntry, 8>;

// Front and Back are both of this type, so one routine can fill either face.
struct SStencilFaceFields {
    SField Func, FailOp, DepthFailOp, PassOp, ReadMask, WriteMask;
};

struct DepthStencilImage : CCommand<3> {
    static constexpr SStencilFaceFields Front = {Bits(0, 30, 28), Bits(0, 27, 25), Bits(0, 24, 22),
                                                 Bits(0, 21, 19), Bits(1, 31, 24), Bits(1, 23, 16)};
    static constexpr SStencilFaceFields Back = {Bits(0, 14, 12), Bits(0, 11, 9), Bits(0, 8, 6),
                                                Bits(0, 5, 3),   Bits(1, 15, 8), Bits(1, 7, 0)};
    static constexpr SField StencilTestEnable = Bit(0, 31);
    static constexpr SField StencilWriteEnable = Bit(0, 18);
    static constexpr SField TwoSidedStencil = Bit(0, 15);
    static constexpr SField DepthTestEnable = Bit(2, 31);
    static constexpr SField DepthFunc = Bits(2, 29, 27);
    static constexpr SField DepthWriteEnable = Bit(2, 26);
    // Gives the function a code of its own although DepthTestEnable starts out clear.
    constexpr DepthStencilImage() { Set(DepthFunc, 1); }
};

struct ColorCalculatorImage : CCommand<6> {
    static constexpr SField StencilReference = Bits(0, 31, 24);
    static constexpr SField BackStencilReference = Bits(0, 23, 16);
    static constexpr SField FloatAlphaTest = Bit(0, 0);
    static constexpr SField AlphaReference = Word(1);
    // The other three are in words 3 to 5, which makes the image six words long.
    static constexpr SField BlendConstant = Word(2); // The first of four floats.
};

template <size_t WordCount>
struct ViewportImage : CCommand<WordCount> {
    // Clip space runs from -1 to 1, so a viewport 640 pixels wide at x = 0 has ScaleX 320 and
    // OffsetX 320.
    static constexpr SField ScaleX = Word(0);
    static constexpr SField ScaleY = Word(1);
    static constexpr SField ScaleZ = Word(2);
    static constexpr SField OffsetX = Word(3);
    static constexpr SField OffsetY = Word(4);
    static constexpr SField OffsetZ = Word(5);
};

template <uint32_t kFirst>
struct GuardbandFields {
    static constexpr SField GuardbandMinX = Word(kFirst);
    static constexpr SField GuardbandMaxX = Word(kFirst + 1);
    static constexpr SField GuardbandMinY = Word(kFirst + 2);
    static constexpr SField GuardbandMaxY = Word(kFirst + 3);
};

// Welk keeps a viewport's transform and its guardband in two arrays, Ryss in one.
using WelkSetupViewport = ViewportImage<8>;
// Lies in a different array from the transform, so both arrays have to use the same index for a
// viewport.
struct WelkClipViewport : CCommand<4>, GuardbandFields<0> {};
// The guardband starts at word 8, past the six transform words. The full 16 words are the distance
// from one viewport to the next.
struct RyssViewport : ViewportImage<16>, GuardbandFields<8> {};

struct DepthRangeImage : CCommand<2> {
    static constexpr SField Min = Word(0);
    static constexpr SField Max = Word(1);
};

// Both corners are inclusive.
struct ScissorImage : CCommand<2> {
    // A rectangle from 0 up to but not including 640 has MaxX 639. An image of zeros still covers
    // pixel (0, 0), so an empty rectangle needs a minimum above its maximum.
    static constexpr SField MinY = Bits(0, 31, 16);
    static constexpr SField MinX = Bits(0, 15, 0);
    static constexpr SField MaxY = Bits(1, 31, 16);
    static constexpr SField MaxX = Bits(1, 15, 0);
};

} // namespace Orrin3D
