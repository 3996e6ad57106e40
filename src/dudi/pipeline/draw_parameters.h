// The record of one draw, or of one piece of a split draw, that the switching device hands to a pipeline.
#pragma once

#include <cstdint>

namespace DUDI {

enum class DrawKind : uint32_t {
    Draw = 1,
    DrawIndexed = 2,
    DrawInstanced = 3,
    DrawIndexedInstanced = 4,
    DrawAuto = 5, // the vertex count computed from the stream-output buffer's filled size
};

constexpr uint32_t kUnknownStreamOutputEnd = 0xFFFFFFFF;

struct SDrawParameters {
    uint32_t VertexCount;
    uint32_t StartVertex;
    uint32_t IndexCount;
    uint32_t StartIndex;
    int32_t BaseVertex;
    uint32_t InstanceCount;
    uint32_t StartInstance;
    // Which part of a split draw this call covers, relative to the whole draw.
    uint32_t PieceFirstVertex;
    uint32_t PieceFirstPrimitive;
    uint32_t PieceFirstInstance;
    uint32_t PieceFirstIndex;
    DrawKind Kind;
    uint32_t StreamOutputOffsets[4]; // byte offsets at which the piece writes into the stream-output targets
    uint8_t StreamOutputLimited;     // the end offsets are only a bound: the stream-output unit checks capacities
    uint32_t StreamOutputEndOffsets[4];
    uint8_t Reserved;
    // Set only when the device offloads clipping and no pre-raster stage writes clip distances; the device keeps it 0.
    uint32_t ClipOffload;
};

} // namespace DUDI
