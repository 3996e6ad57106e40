/*
 * Lays out the commands that select a pipeline, set the heap bases and point the hardware at state
 * within the heaps. The bases matter first, since the other pointers are offsets that mean nothing
 * without them. Welk gathers several pointers in one command and marks the changed ones with
 * flags, whereas Ryss sends one short command for each pointer. The tags record the allocations
 * behind the addresses of a command.
 */
#pragma once

#include "orrin3d/hardware/command.h"

namespace Orrin3D {

enum class PipelineKind : uint32_t { Graphics = 0, Compute = 2 };

struct PipelineSelectCommand : CCommand<1> {
    // Lies in the low bits of the header, since the command has no second word.
    static constexpr SField Pipeline = Bits(0, 1, 0);
    constexpr PipelineSelectCommand() : CCommand{PipelineHeader(CommandPipeline::SingleWord, 1, 0x04, kWordCount)} {}
};

// The heaps against which all other state offsets count. The low bits of each word hold its cache control and a
// modify flag.
struct StateBaseAddressCommand : CCommand<10> {
    // Bases and bounds start at bit 12, so they count in steps of 4 KiB and leave the flags below
    // them untouched.
    static constexpr SField GeneralBase = Bits(1, 31, 12);
    static constexpr SField SurfaceBase = Bits(2, 31, 12);
    static constexpr SField DynamicBase = Bits(3, 31, 12);
    static constexpr SField IndirectObjectBase = Bits(4, 31, 12);
    static constexpr SField InstructionBase = Bits(5, 31, 12);
    static constexpr SField GeneralBound = Bits(6, 31, 12);
    static constexpr SField DynamicBound = Bits(7, 31, 12);
    static constexpr SField IndirectObjectBound = Bits(8, 31, 12);
    static constexpr SField InstructionBound = Bits(9, 31, 12);
    static constexpr uint32_t kHeader = PipelineHeader(CommandPipeline::Common, 1, 0x01, kWordCount);

    // Word 2 is zero, without the modify flag in bit 0, so the surface base stays as it was. The
    // other bases and the bounds have the flag set and are replaced.
    static constexpr StateBaseAddressCommand ForWelk() { return {{kHeader, 0x331, 0, 1, 1, 1, 1, 1, 1, 1}}; }
    static constexpr StateBaseAddressCommand ForRyss()
    {
        // As on Welk, the surface base has bit 0 clear: 0x300 against the 0x301 of its neighbors.
        return {{kHeader, 0x331, 0x300, 0x301, 0x301, 0x301, 1, 1, 1, 1}};
    }
};

// The allocation indexes of the heaps.
struct StateBaseAddressTag : CCommand<3> {
    static constexpr SField GeneralHeap = Bits(1, 15, 0);
    static constexpr SField DynamicHeap = Bits(1, 31, 16);
    static constexpr SField InstructionHeap = Bits(2, 15, 0);
    // Takes the header of the command that the tag describes; TagHeader makes the tag's own header
    // from it.
    constexpr explicit StateBaseAddressTag(uint32_t commandHeader) : CCommand{TagHeader(commandHeader, kWordCount)} {}
};

// The tag of a command that holds the first and the last address of a range.
struct RangeTag : CCommand<4> {
    // One allocation serves both addresses, since Size and Offset mark out the range within it.
    static constexpr SField AllocationIndex = Bits(1, 15, 0);
    static constexpr SField Size = Word(2);
    static constexpr SField Offset = Word(3);
    constexpr explicit RangeTag(uint32_t commandHeader) : CCommand{TagHeader(commandHeader, kWordCount)} {}
};

struct SystemInstructionPointerCommand : CCommand<2> {
    static constexpr SField Kernel = Bits(1, 31, 4);
    constexpr SystemInstructionPointerCommand() : CCommand{PipelineHeader(CommandPipeline::Common, 1, 0x02, kWordCount)}
    {
    }
};

struct ScissorPointerCommand : CCommand<2> {
    static constexpr SField Pointer = Bits(1, 31, 5);
    constexpr ScissorPointerCommand() : CCommand{PipelinedStateHeader(0x0F, kWordCount)} {}
};

// A pointer that the hardware takes over only when its flag is set.
struct SFlaggedPointer {
    // The flag may be in the pointer's own word, as for blend state, or in the header, as for
    // Welk's viewports. Code that sets a pointer has to set both fields and can't assume a single
    // word.
    SField Pointer;
    SField Flag;
};

struct WelkOutputMergerPointersCommand : CCommand<4> {
    static constexpr SFlaggedPointer Blend = {Bits(1, 31, 6), Bit(1, 0)};
    static constexpr SFlaggedPointer DepthStencil = {Bits(2, 31, 6), Bit(2, 0)};
    static constexpr SFlaggedPointer ColorCalculator = {Bits(3, 31, 6), Bit(3, 0)};
    constexpr WelkOutputMergerPointersCommand() : CCommand{PipelinedStateHeader(0x0E, kWordCount)} {}
};

struct WelkViewportPointersCommand : CCommand<4> {
    // With the flags of the other two clear, the command changes one pointer and leaves the rest
    // in force.
    static constexpr SFlaggedPointer Clip = {Bits(1, 31, 5), Bit(0, 10)};
    static constexpr SFlaggedPointer Setup = {Bits(2, 31, 5), Bit(0, 11)};
    static constexpr SFlaggedPointer DepthRange = {Bits(3, 31, 5), Bit(0, 12)};
    constexpr WelkViewportPointersCommand() : CCommand{PipelinedStateHeader(0x0D, kWordCount)} {}
};

template <uint32_t kSubOpcode>
struct WelkStagePointersCommand : CCommand<4> {
    // Of the vertex, the geometry and the pixel stage.
    static constexpr SFlaggedPointer Stages[] = {
        {Bits(1, 31, 5), Bit(0, 8)}, {Bits(2, 31, 5), Bit(0, 9)}, {Bits(3, 31, 5), Bit(0, 12)}};
    // Stages has the order of the first three ShaderStage values: Pixel is 2 and finds word 3 and
    // bit 12. The later stages have no entry.
    constexpr WelkStagePointersCommand() : CCommand{PipelinedStateHeader(kSubOpcode, kWordCount)} {}
};
using WelkBindingTablePointersCommand = WelkStagePointersCommand<0x01>;
using WelkSamplerPointersCommand = WelkStagePointersCommand<0x02>;

enum class RyssPointer : uint32_t {
    ColorCalculator = 0x0E,
    ClipViewports = 0x21,
    DepthRanges = 0x23,
    // Counts on from 0x23, so the order matters: Blend is 0x24 and VertexBindingTable 0x26. Each
    // sampler code is its stage's table code plus 5. Geometry comes fourth here but second in
    // ShaderStage, so a stage's number can't be added to the vertex code.
    Blend,
    DepthStencil,
    VertexBindingTable,
    HullBindingTable,
    DomainBindingTable,
    GeometryBindingTable,
    PixelBindingTable,
    VertexSamplers,
    HullSamplers,
    DomainSamplers,
    GeometrySamplers,
    PixelSamplers,
};

// Ryss gives each pointer a command of its own.
struct RyssPointerCommand : CCommand<2> {
    static constexpr SField Pointer = Bits(1, 31, 5);
    // Reaches only up to bit 15, so a binding table has to lie within the first 64 KiB, at a
    // multiple of 32.
    static constexpr SField BindingTable = Bits(1, 15, 5);
    // For state aligned to 64 bytes, with the flag in the bit that the alignment frees.
    static constexpr SFlaggedPointer OutputMergerState = {Bits(1, 31, 6), Bit(1, 0)};
    constexpr explicit RyssPointerCommand(RyssPointer pointer)
        : CCommand{PipelinedStateHeader(static_cast<uint32_t>(pointer), kWordCount)}
    {
    }
};

} // namespace Orrin3D
