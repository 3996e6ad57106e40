/*
 * Describes the commands that write vertices back to buffers. Welk needs one command for each
 * buffer slot, with indexes; Ryss needs the state of the unit, a declaration list that maps output
 * registers to buffers, and the range of each buffer. Up to four streams and four buffers are
 * packed side by side, so the functions that take a stream or buffer number expect 0 to 3 and
 * don't check it.
 */
#pragma once

#include "orrin3d/hardware/command.h"

namespace Orrin3D {

// Welk streams out from the geometry kernel; this gives it the range of vertex indexes that a buffer can take.
struct StreamedVertexBufferCommand : CCommand<4> {
    static constexpr SField Slot = Bits(1, 30, 29);
    static constexpr SField LoadVertexCount = Bit(1, 0);
    static constexpr SField WriteIndex = Word(2);
    static constexpr SField MaxIndex = Word(3);
    constexpr explicit StreamedVertexBufferCommand(uint32_t slot) : CCommand{NonPipelinedStateHeader(0x0B, kWordCount)}
    {
        Set(Slot, slot);
    }
};

// Ryss has a fixed-function unit, programmed by the commands below.
struct StreamOutputStateCommand : CCommand<3> {
    static constexpr SField Enable = Bit(1, 31);
    static constexpr SField RenderingDisable = Bit(1, 30);
    static constexpr SField RasterizedStream = Bits(1, 28, 27);
    static constexpr SField StatisticsEnable = Bit(1, 25);
    static constexpr SField BufferEnables = Bits(1, 11, 8);
    // The whole word over which the next two functions lay one byte for each stream, so writing it
    // replaces the windows of all four.
    static constexpr SField ReadWindows = Word(2);
    // Stream 2 has its length in bits 20 to 16 and its offset in bit 21.
    static constexpr SField ReadLengthMinusOne(uint32_t stream) { return Bits(2, stream * 8 + 4, stream * 8); }
    static constexpr SField ReadOffset(uint32_t stream) { return Bit(2, stream * 8 + 5); }
    constexpr StreamOutputStateCommand() : CCommand{PipelinedStateHeader(0x1E, kWordCount)} {}
};

// The head of a list of StreamOutputDeclarationEntry records.
struct StreamOutputDeclarationCommand : CCommand<3> {
    static constexpr uint32_t kMaxEntries = 128;
    // Nine bits, since 128 entries of two words are already 256 words. The constructor counts the
    // head alone, so the length has to be set again once entries follow.
    static constexpr SField Length = Bits(0, 8, 0);
    static constexpr SField BufferSelects = Bits(1, 15, 0);
    // A single bit of BufferSelects: stream 2 with buffer 1 is bit 9.
    static constexpr SField StreamUsesBuffer(uint32_t stream, uint32_t buffer) { return Bit(1, stream * 4 + buffer); }
    static constexpr SField DeclarationCount(uint32_t stream) { return Bits(2, stream * 8 + 7, stream * 8); }
    constexpr StreamOutputDeclarationCommand() : CCommand{NonPipelinedStateHeader(0x17, kWordCount)} {}
};

// One declaration of each of the four streams.
struct StreamOutputDeclarationEntry : CCommand<2> {
    static constexpr SField ComponentMask(uint32_t stream) { return Of(stream, 3, 0); }
    static constexpr SField Register(uint32_t stream) { return Of(stream, 9, 4); }
    static constexpr SField IsHole(uint32_t stream) { return Of(stream, 11, 11); }
    static constexpr SField Buffer(uint32_t stream) { return Of(stream, 13, 12); }

private:
    static constexpr SField Of(uint32_t stream, uint32_t high, uint32_t low)
    {
        // Each stream takes 16 bits: streams 0 and 1 share word 0, streams 2 and 3 word 1, the odd
        // one in the upper half. Register(3) is therefore bits 25 to 20 of word 1.
        return Bits(stream / 2, stream % 2 * 16 + high, stream % 2 * 16 + low);
    }
};

struct StreamOutputBufferCommand : CCommand<4> {
    static constexpr SField Slot = Bits(1, 30, 29);
    static constexpr SField Pitch = Bits(1, 11, 0);
    static constexpr SField Start = Word(2);
    static constexpr SField End = Word(3);
    constexpr explicit StreamOutputBufferCommand(uint32_t slot) : CCommand{NonPipelinedStateHeader(0x18, kWordCount)}
    {
        Set(Slot, slot);
    }
};

} // namespace Orrin3D
