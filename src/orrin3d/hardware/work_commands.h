// The commands that start work: a draw, and the walk over the thread groups of a dispatch.
#pragma once

#include "orrin3d/hardware/command.h"
#include "orrin3d/hardware/primitive_topology.h"

namespace Orrin3D {

// The processor's number for a topology. Welk has only the low five bits of it.
constexpr uint32_t GetTopologyCode(PrimitiveTopology topology)
{
    // The element type is one byte, so sizeof counts the entries: 22, for topologies 0 to 21.
    constexpr uint8_t kCodes[] = {0x01, 0x11, 0x02, 0x09, 0x03, 0x12, 0x13, 0x14, 0x0A, 0x10, 0x04,
                                  0x0B, 0x05, 0x0C, 0x0D, 0x06, 0x16, 0x07, 0x08, 0x0E, 0x0F, 0x0F};
    constexpr uint32_t kFirstPatchList = sizeof(kCodes);
    constexpr uint32_t kFirstPatchListCode = 0x20;
    const auto index = static_cast<uint32_t>(topology);
    // Patch lists have consecutive codes and need no table: index 22 gives 0x20 and index 23 gives
    // 0x21. The order of the topologies must therefore match the table, with the patch lists last.
    return index < kFirstPatchList ? kCodes[index] : kFirstPatchListCode + (index - kFirstPatchList);
}

struct WelkPrimitiveCommand : CCommand<6> {
    static constexpr SField Indexed = Bit(0, 15);
    // Five bits hold each code of the table, the highest being 0x16, but none of the patch list
    // codes, which start at 0x20.
    static constexpr SField Topology = Bits(0, 14, 10);
    static constexpr SField UsesStreamedCount = Bit(0, 9);
    static constexpr SField VertexCount = Word(1);
    static constexpr SField StartVertex = Word(2);
    static constexpr SField InstanceCount = Word(3);
    static constexpr SField StartInstance = Word(4);
    static constexpr SField BaseVertex = Word(5);
    constexpr WelkPrimitiveCommand() : CCommand{PipelineHeader(CommandPipeline::Graphics, 3, 0, kWordCount)} {}
};

// Word 1 holds the index flag and the topology here, so the counts sit one word later than in the
// Welk command: VertexCount is word 2, not word 1.
struct RyssPrimitiveCommand : CCommand<7> {
    static constexpr SField Indirect = Bit(0, 10);
    static constexpr SField Predicated = Bit(0, 8);
    static constexpr SField UsesEndOffset = Bit(1, 9);
    static constexpr SField Indexed = Bit(1, 8);
    // Six bits also take the patch list codes, from 0x20 up to 0x3F.
    static constexpr SField Topology = Bits(1, 5, 0);
    static constexpr SField VertexCount = Word(2);
    static constexpr SField StartVertex = Word(3);
    static constexpr SField InstanceCount = Word(4);
    static constexpr SField StartInstance = Word(5);
    static constexpr SField BaseVertex = Word(6);
    constexpr RyssPrimitiveCommand() : CCommand{PipelineHeader(CommandPipeline::Graphics, 3, 0, kWordCount)} {}
};

struct PayloadLoadCommand : CCommand<4> {
    static constexpr SField Size = Bits(2, 16, 0);
    static constexpr SField Offset = Word(3);
    constexpr PayloadLoadCommand() : CCommand{PipelineHeader(CommandPipeline::Media, 0, 1, kWordCount)} {}
};

struct MediaStateFlushCommand : CCommand<2> {
    constexpr MediaStateFlushCommand() : CCommand{PipelineHeader(CommandPipeline::Media, 0, 4, kWordCount)} {}
};

struct WalkerCommand : CCommand<11> {
    static constexpr SField Indirect = Bit(0, 10);
    static constexpr SField Predicated = Bit(0, 8);
    static constexpr SField SimdCode = Bits(2, 31, 30);

    // The threads of a group are counted in three dimensions; these are the counters' last values.
    static constexpr SField LastThreadZ = Bits(2, 21, 16);
    // Each field holds a count less one: a single thread is written as 0, and six bits reach 63,
    // which is 64 threads.
    static constexpr SField LastThreadY = Bits(2, 13, 8);
    static constexpr SField LastThreadX = Bits(2, 5, 0);

    static constexpr SField GroupCountX = Word(4);
    static constexpr SField GroupCountY = Word(6);
    static constexpr SField GroupCountZ = Word(8);
    static constexpr SField RowEndMask = Word(9);
    static constexpr SField LastThreadMask = Word(10);

    constexpr WalkerCommand() : CCommand{PipelineHeader(CommandPipeline::Media, 1, 5, kWordCount)}
    {
        // Whole rows run with all channels unless the mask is narrowed later. LastThreadMask gets
        // no value here, so the code that fills the command has to supply it.
        Set(RowEndMask, RowEndMask.MaxValue());
    }
};

} // namespace Orrin3D
