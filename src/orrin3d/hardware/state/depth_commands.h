/*
 * Describes the depth buffer, its stencil and hierarchical depth companions and the depth clear
 * value for both hardware generations. Fields that sit in the same bits on Welk and Ryss are in
 * the shared base; those that moved or changed width are in the derived structs. Code that fills a
 * command therefore has to use the field of the right generation.
 */
#pragma once

#include "orrin3d/hardware/command.h"

namespace Orrin3D {

// The codes have a gap at 4, so they don't serve as a dense table index.
enum class DepthBufferFormat : uint32_t {
    D32FloatS8X24 = 0,
    D32Float = 1,
    D24UnormS8 = 2,
    D24UnormX8 = 3,
    D16Unorm = 5
};

// A new command describes no buffer: its surface type is the null one.
struct DepthBufferCommand : CCommand<7> {
    static constexpr SField Type = Bits(1, 31, 29);
    static constexpr SField HierarchicalDepthEnable = Bit(1, 21);
    static constexpr SField Format = Bits(1, 20, 18);
    static constexpr SField Address = Word(2);
    static constexpr SField DepthMinusOne = Bits(4, 31, 21);
    static constexpr SField FirstSlice = Bits(4, 20, 10);
    static constexpr SField OriginY = Bits(5, 31, 16);
    static constexpr SField OriginX = Bits(5, 15, 0);
    // Type is three bits wide, so its maximum, 7, is the null type. Binding a buffer means
    // overwriting it.
    constexpr explicit DepthBufferCommand(uint32_t header) : CCommand{header} { Set(Type, Type.MaxValue()); }
};

struct WelkDepthBufferCommand : DepthBufferCommand {
    static constexpr SField Tiled = Bit(1, 27);
    static constexpr SField TileWalkY = Bit(1, 26);
    static constexpr SField SeparateStencilEnable = Bit(1, 22);
    static constexpr SField PitchMinusOne = Bits(1, 16, 0);
    static constexpr SField HeightMinusOne = Bits(3, 31, 19);
    static constexpr SField WidthMinusOne = Bits(3, 18, 6);
    static constexpr SField MipLevel = Bits(3, 5, 2);
    static constexpr SField MipLayout = Bit(3, 1);
    static constexpr SField ViewExtent = Bits(4, 9, 1);
    constexpr WelkDepthBufferCommand() : DepthBufferCommand(NonPipelinedStateHeader(0x05, kWordCount))
    {
        Set(TileWalkY, true);
    }
};

struct RyssDepthBufferCommand : DepthBufferCommand {
    static constexpr SField DepthWriteEnable = Bit(1, 28);
    static constexpr SField StencilWriteEnable = Bit(1, 27);
    static constexpr SField PitchMinusOne = Bits(1, 17, 0);
    // Fourteen bits against Welk's thirteen: with one subtracted, the largest height is 16384 here
    // and 8192 there.
    static constexpr SField HeightMinusOne = Bits(3, 31, 18);
    static constexpr SField WidthMinusOne = Bits(3, 17, 4);
    static constexpr SField MipLevel = Bits(3, 3, 0);
    static constexpr SField ViewExtent = Bits(6, 31, 21);
    constexpr RyssDepthBufferCommand() : DepthBufferCommand(PipelinedStateHeader(0x05, kWordCount)) {}
};

// The header is the template argument, so each alias is a type of its own with the same layout.
// The 3 in the aliases is the word count and has to match CCommand<3>.
template <uint32_t kHeader>
struct DepthAuxBufferCommand : CCommand<3> {
    static constexpr SField PitchMinusOne = Bits(1, 16, 0);
    static constexpr SField Address = Word(2);
    constexpr DepthAuxBufferCommand() : CCommand{kHeader} {}
};
using WelkStencilBufferCommand = DepthAuxBufferCommand<NonPipelinedStateHeader(0x0E, 3)>;
using WelkHierarchicalDepthCommand = DepthAuxBufferCommand<NonPipelinedStateHeader(0x0F, 3)>;
using RyssStencilBufferCommand = DepthAuxBufferCommand<PipelinedStateHeader(0x06, 3)>;
using RyssHierarchicalDepthCommand = DepthAuxBufferCommand<PipelinedStateHeader(0x07, 3)>;

struct WelkClearParametersCommand : CCommand<2> {
    // Shares word 0 with the header, so writing the header again would drop the flag. Ryss keeps
    // it in word 2.
    static constexpr SField Valid = Bit(0, 15);
    static constexpr SField DepthValue = Word(1);
    constexpr WelkClearParametersCommand() : CCommand{NonPipelinedStateHeader(0x10, kWordCount)} {}
};

struct RyssClearParametersCommand : CCommand<3> {
    static constexpr SField DepthValue = Word(1);
    static constexpr SField Valid = Bit(2, 0);
    constexpr RyssClearParametersCommand() : CCommand{PipelinedStateHeader(0x04, kWordCount)} {}
};

} // namespace Orrin3D
