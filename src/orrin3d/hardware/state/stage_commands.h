/*
 * Describes the commands that program the shader stages, the tessellator, the pushed constants and
 * the division of the return buffer, as named bit ranges over arrays of words. A constructor
 * writes the header and the few defaults; the caller sets the other fields before the words go
 * into the command buffer. A field belongs to its own command type: the same name often stands for
 * other bits in another, so it has to be taken from the type that is being filled.
 */
#pragma once

#include "orrin3d/hardware/command.h"

namespace Orrin3D {

// The commands of the shader stages share their field names, so that one function can program them all. Sampler counts
// are in groups of four, scratch sizes the base-2 logarithm of the size in KiB.

// The thread fields that most stage commands have in words 1 to 3.
template <size_t WordCount>
struct KernelStageCommand : CCommand<WordCount> {
    // The low six bits of the word are outside the field, so a kernel has to start on a multiple
    // of 64.
    static constexpr SField KernelStart = Bits(1, 31, 6);
    static constexpr SField SingleProgramFlow = Bit(2, 31);
    // 16 samplers are stored as 4.
    static constexpr SField SamplerCount = Bits(2, 29, 27);
    static constexpr SField BindingTableCount = Bits(2, 25, 18);
    // Scratch memory starts on a multiple of 1024, which leaves the low bits of the word free for
    // the size. A size of 8 KiB is stored as 3, and 0 means 1 KiB, not none.
    static constexpr SField ScratchBase = Bits(3, 31, 10);
    static constexpr SField ScratchSize = Bits(3, 3, 0);
    // The word count goes both into the header and into the size of the array, so the length that
    // the hardware reads can't drift from the words that are there.
    constexpr explicit KernelStageCommand(uint32_t subOpcode)
        : CCommand<WordCount>{PipelinedStateHeader(subOpcode, WordCount)}
    {
    }
};

struct VertexStageCommand : KernelStageCommand<6> {
    static constexpr SField AlternateFloatMode = Bit(2, 16);
    static constexpr SField MaskStackException = Bit(2, 11);
    static constexpr SField SoftwareException = Bit(2, 7);
    static constexpr SField DispatchStart = Bits(4, 24, 20);
    static constexpr SField UrbReadLength = Bits(4, 16, 11);
    static constexpr SField UrbReadOffset = Bits(4, 9, 4);
    // Seven bits, so 1 to 128 threads, stored as 0 to 127. Zero threads can't be expressed; a
    // stage is turned off by Enable.
    static constexpr SField MaxThreadsMinusOne = Bits(5, 31, 25);
    static constexpr SField StatisticsEnable = Bit(5, 10);
    static constexpr SField VertexCacheDisable = Bit(5, 1);
    static constexpr SField Enable = Bit(5, 0);
    constexpr VertexStageCommand() : KernelStageCommand(0x10) {}
};

// Only the fields that both generations keep at the same bits. Enable, RenderingEnable,
// ReorderEnable and DiscardAdjacency exist in both but lie elsewhere, so they are declared in the
// derived types and code that needs them must know the generation.
struct GeometryStageCommand : KernelStageCommand<7> {
    static constexpr SField MaskStackException = Bit(2, 11);
    static constexpr SField SoftwareException = Bit(2, 7);
    static constexpr SField UrbReadLength = Bits(4, 16, 11);
    static constexpr SField UrbReadOffset = Bits(4, 9, 4);
    static constexpr SField DispatchStart = Bits(4, 3, 0);
    static constexpr SField MaxThreadsMinusOne = Bits(5, 31, 25);
    static constexpr SField StatisticsEnable = Bit(5, 10);
    constexpr GeometryStageCommand() : KernelStageCommand(0x11) {}
};

struct WelkGeometryStageCommand : GeometryStageCommand {
    // The bits of this field and the next belong to InvocationsMinusOne in the Ryss layout. With
    // both set, a Ryss command would hold 24 there, which is 25 invocations.
    static constexpr SField StreamOutputStatisticsEnable = Bit(5, 9);
    static constexpr SField RenderingEnable = Bit(5, 8);
    static constexpr SField ReorderEnable = Bit(6, 30);
    static constexpr SField DiscardAdjacency = Bit(6, 29);
    static constexpr SField StreamIndexPayloadEnable = Bit(6, 28);
    static constexpr SField StreamIndexPostIncrement = Bit(6, 27);
    static constexpr SField Enable = Bit(6, 15);
};

struct RyssGeometryStageCommand : GeometryStageCommand {
    static constexpr SField OutputVertexSizeMinusOne = Bits(4, 28, 23);
    static constexpr SField OutputTopology = Bits(4, 22, 17);
    static constexpr SField IncludeVertexHandles = Bit(4, 10);
    static constexpr SField ControlDataFormat = Bit(5, 24);
    static constexpr SField ControlDataSize = Bits(5, 23, 20);
    // Five bits, so 1 to 32 instances; a kernel that isn't instanced stores 0.
    static constexpr SField InstancesMinusOne = Bits(5, 19, 15);
    static constexpr SField DefaultStream = Bits(5, 14, 13);
    static constexpr SField DispatchMode = Bits(5, 12, 11);
    static constexpr SField InvocationsMinusOne = Bits(5, 9, 5);
    static constexpr SField IncludePrimitiveId = Bit(5, 4);
    static constexpr SField RenderingEnable = Bit(5, 3);
    static constexpr SField ReorderEnable = Bit(5, 2);
    static constexpr SField DiscardAdjacency = Bit(5, 1);
    // Welk has its Enable in bit 15 of word 6.
    static constexpr SField Enable = Bit(5, 0);
    static constexpr SField SemaphoreHandle = Bits(6, 11, 0);
};

// This can't derive from KernelStageCommand, because its words are arranged differently: the
// counts are in word 1, the kernel start in word 3 and the scratch fields in word 4. The names are
// kept, so shared code still compiles against it.
struct HullStageCommand : CCommand<7> {
    static constexpr SField SamplerCount = Bits(1, 29, 27);
    static constexpr SField BindingTableCount = Bits(1, 25, 18);
    static constexpr SField MaxThreadsMinusOne = Bits(1, 6, 0);
    static constexpr SField Enable = Bit(2, 31);
    static constexpr SField StatisticsEnable = Bit(2, 29);
    static constexpr SField InstancesMinusOne = Bits(2, 7, 0);
    static constexpr SField KernelStart = Bits(3, 31, 6);
    static constexpr SField ScratchBase = Bits(4, 31, 10);
    static constexpr SField ScratchSize = Bits(4, 3, 0);
    static constexpr SField SingleProgramFlow = Bit(5, 27);
    static constexpr SField IncludeVertexHandles = Bit(5, 24);
    static constexpr SField DispatchStart = Bits(5, 23, 19);
    static constexpr SField UrbReadLength = Bits(5, 16, 11);
    static constexpr SField UrbReadOffset = Bits(5, 9, 4);
    static constexpr SField SemaphoreHandle = Bits(6, 11, 0);
    constexpr HullStageCommand() : CCommand{PipelinedStateHeader(0x1B, kWordCount)} {}
};

struct TessellatorCommand : CCommand<4> {
    static constexpr SField Partitioning = Bits(1, 13, 12);
    static constexpr SField OutputTopology = Bits(1, 9, 8);
    static constexpr SField Domain = Bits(1, 5, 4);
    static constexpr SField Enable = Bit(1, 0);
    static constexpr SField MaxOddFactor = Word(2);
    static constexpr SField MaxEvenFactor = Word(3);
    constexpr TessellatorCommand() : CCommand{PipelinedStateHeader(0x1C, kWordCount)}
    {
        // These words hold the bits of a float, not an integer. The limits are the greatest
        // factors of Direct3D 11: 64 is even, so odd partitioning stops at 63.
        SetFloat(MaxOddFactor, 63.0f);
        SetFloat(MaxEvenFactor, 64.0f);
    }
};

// Single program flow here means one domain point for each thread.
struct DomainStageCommand : KernelStageCommand<6> {
    static constexpr SField DispatchStart = Bits(4, 24, 20);
    // One bit wider than in the vertex and geometry commands: up to 127 instead of 63.
    static constexpr SField UrbReadLength = Bits(4, 17, 11);
    static constexpr SField UrbReadOffset = Bits(4, 9, 4);
    static constexpr SField MaxThreadsMinusOne = Bits(5, 31, 25);
    static constexpr SField StatisticsEnable = Bit(5, 10);
    static constexpr SField ComputeW = Bit(5, 2);
    static constexpr SField Enable = Bit(5, 0);
    constexpr DomainStageCommand() : KernelStageCommand(0x1D) {}
};

// The sub-opcodes of the constant commands.
enum class ConstantStage : uint32_t { Vertex = 0x15, Geometry, Pixel, Hull = 0x19, Domain };

// The constants pushed into a stage's threads, in registers of 32 bytes. The driver uses the first of four buffers.
struct WelkConstantsCommand : CCommand<5> {
    // LengthMinusOne can't express an empty range, as 0 there means one register. A stage without
    // constants is told apart by this bit alone.
    static constexpr SField Valid = Bit(0, 12);
    static constexpr SField Offset = Bits(1, 31, 5);
    // At most 32 registers, which is 1024 bytes. The length uses the low bits that an offset in
    // multiples of 32 leaves free.
    static constexpr SField LengthMinusOne = Bits(1, 4, 0);
    constexpr explicit WelkConstantsCommand(ConstantStage stage)
        : CCommand{PipelinedStateHeader(static_cast<uint32_t>(stage), kWordCount)}
    {
    }
};

struct RyssConstantsCommand : CCommand<7> {
    // The true length, unlike Welk's: 0 means no constants, so there is no valid bit.
    static constexpr SField Length = Bits(1, 15, 0);
    static constexpr SField Offset = Bits(3, 31, 5);
    static constexpr SField CacheControl = Bits(3, 4, 0);
    constexpr explicit RyssConstantsCommand(ConstantStage stage)
        : CCommand{PipelinedStateHeader(static_cast<uint32_t>(stage), kWordCount)}
    {
        // The value that surface_image.h names kFullyCached. It shares its word with Offset, so a
        // write of the whole word would lose it.
        Set(CacheControl, 3);
    }
};

// Entry sizes are in rows of the unified return buffer.
struct WelkUrbCommand : CCommand<3> {
    // One command divides the buffer between both stages, so a change to either has to give the
    // values of both. A vertex entry can have up to 256 rows, a geometry entry only 8.
    static constexpr SField VertexSizeMinusOne = Bits(1, 23, 16);
    static constexpr SField VertexEntries = Bits(1, 15, 0);
    static constexpr SField GeometryEntries = Bits(2, 17, 8);
    static constexpr SField GeometrySizeMinusOne = Bits(2, 2, 0);
    constexpr WelkUrbCommand() : CCommand{PipelinedStateHeader(0x05, kWordCount)} {}
};

// The Ryss allocation commands count the stages in the order in which vertices pass them.
enum class PipelinePosition : uint32_t { Vertex, Hull, Domain, Geometry, Pixel };

// One command for each stage. The sub-opcode is 0x30 plus the position, so Geometry gives 0x33;
// the order of PipelinePosition must not change.
struct RyssUrbCommand : CCommand<2> {
    static constexpr SField StartChunk = Bits(1, 29, 25);
    static constexpr SField SizeMinusOne = Bits(1, 24, 16);
    static constexpr SField Entries = Bits(1, 15, 0);
    constexpr explicit RyssUrbCommand(PipelinePosition stage)
        : CCommand{PipelinedStateHeader(0x30 + static_cast<uint32_t>(stage), kWordCount)}
    {
        // As built, the command gives the vertex stage 32 entries and the others none, so an
        // unused stage needs no further setting.
        Set(Entries, stage == PipelinePosition::Vertex ? 32 : 0);
    }
};

struct PushConstantAllocationCommand : CCommand<2> {
    static constexpr SField OffsetKiB = Bits(1, 19, 16);
    static constexpr SField SizeKiB = Bits(1, 4, 0);
    // From 0x12 for Vertex to 0x16 for Pixel. ConstantStage numbers the stages in another order,
    // so the two enumerations can't stand in for each other.
    constexpr explicit PushConstantAllocationCommand(PipelinePosition stage)
        : CCommand{NonPipelinedStateHeader(0x12 + static_cast<uint32_t>(stage), kWordCount)}
    {
    }
};

} // namespace Orrin3D
