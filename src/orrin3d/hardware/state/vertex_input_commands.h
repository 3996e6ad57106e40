/*
 * Describes the commands that feed vertices and indexes to the pipeline. The buffer and element
 * commands are one-word headers, followed by entries that are separate types, so the caller has to
 * place the entries directly behind their header. The vertex buffers also have a tag, with a
 * record of allocation, size and offset for each entry.
 */
#pragma once

#include "orrin3d/hardware/command.h"

namespace Orrin3D {

// The header of up to 33 entries. Its tag is a header with as many VertexBufferTagEntry records.
struct VertexBuffersCommand : CCommand<1> {
    static constexpr uint32_t kEntryCount = 33;
    // The length covers all 33 entries: 1 + 4 * 33 = 133 words.
    constexpr VertexBuffersCommand() : CCommand{PipelinedStateHeader(0x08, 1 + 4 * kEntryCount)} {}
};

struct VertexBuffersTag : CCommand<1> {
    constexpr VertexBuffersTag()
        : CCommand{TagHeader(VertexBuffersCommand().Words()[0], 1 + 3 * VertexBuffersCommand::kEntryCount)}
    {
    }
};

struct VertexBufferTagEntry : CCommand<3> {
    static constexpr SField AllocationIndex = Bits(0, 15, 0);
    static constexpr SField Size = Word(1); // From the offset to the end of the buffer.
    static constexpr SField Offset = Word(2);
};

struct VertexBufferEntry : CCommand<4> {
    static constexpr SField Slot = Bits(0, 31, 26);
    static constexpr SField PerInstance = Bit(0, 20);
    static constexpr SField AddressModified = Bit(0, 14); // Ryss only.
    static constexpr SField IsNull = Bit(0, 13);
    static constexpr SField InvalidateFetchCache = Bit(0, 12);
    static constexpr SField Pitch = Bits(0, 11, 0);
    static constexpr SField Start = Word(1);
    static constexpr SField End = Word(2);
    static constexpr SField StepRate = Word(3);
    // An entry is null until a buffer is bound, so a slot that is left alone names no memory.
    // Binding one has to clear this bit.
    constexpr VertexBufferEntry() { Set(IsNull, true); }
};

// The header of up to 34 entries.
struct VertexElementsCommand : CCommand<1> {
    static constexpr uint32_t kEntryCount = 34;
    // 1 + 2 * 34 = 69 words.
    constexpr VertexElementsCommand() : CCommand{PipelinedStateHeader(0x09, 1 + 2 * kEntryCount)} {}
};

// The values are written as they are into the three-bit Components fields, so their order is
// fixed.
enum class ComponentControl : uint32_t { Skip, Source, Zero, FloatOne, IntegerOne, VertexIndex, InstanceIndex };

struct VertexElementEntry : CCommand<2> {
    static constexpr SField Slot = Bits(0, 31, 26);
    static constexpr SField Valid = Bit(0, 25);
    static constexpr SField Format = Bits(0, 24, 16);
    static constexpr SField EdgeFlag = Bit(0, 15);
    static constexpr SField Offset = Bits(0, 10, 0);
    // Indexed by component, the first in the highest bits. Two floats filled up with 0 and 1 are
    // Source, Source, Zero, FloatOne, which makes word 1 0x11230000.
    static constexpr SField Components[] = {Bits(1, 30, 28), Bits(1, 26, 24), Bits(1, 22, 20), Bits(1, 18, 16)};
};

// Each value is the base-2 logarithm of the index size in bytes: Long is 2, for 4 bytes.
enum class IndexSize : uint32_t { Byte, Short, Long };

struct IndexBufferCommand : CCommand<3> {
    static constexpr SField CutIndexEnable = Bit(0, 10);
    static constexpr SField Format = Bits(0, 9, 8); // An IndexSize.
    static constexpr SField Start = Word(1);
    static constexpr SField End = Word(2);
    constexpr IndexBufferCommand() : CCommand{PipelinedStateHeader(0x0A, kWordCount)} {}
};

struct StatisticsCommand : CCommand<1> {
    // The command is a single word, so the switch sits in the header itself.
    static constexpr SField StatisticsEnable = Bit(0, 0);
    constexpr StatisticsCommand() : CCommand{PipelineHeader(CommandPipeline::SingleWord, 0, 0x0B, kWordCount)} {}
};

} // namespace Orrin3D
