#pragma once

#include <cstdint>

namespace Orrin3D {

// What a pipe control or the end of a batch is asked to do, in terms that are the same for all generations.
using FlushFlags = uint32_t;

namespace Flush {

constexpr FlushFlags InstructionCache = 1u << 0; // and the state cache
constexpr FlushFlags TextureCache = 1u << 1;
constexpr FlushFlags RenderCache = 1u << 2;
constexpr FlushFlags DepthCache = 1u << 3;
constexpr FlushFlags ConstantCache = 1u << 4;
constexpr FlushFlags VertexCache = 1u << 5;
constexpr FlushFlags DataCache = 1u << 6;
constexpr FlushFlags Submit = 1u << 16;       // says why a batch ends; a pipe control ignores it
constexpr FlushFlags DiscardBatch = 1u << 17; // the transport drops the batch instead of submitting it
constexpr FlushFlags DepthStall = 1u << 20;
constexpr FlushFlags StreamerStall = 1u << 21;
constexpr FlushFlags ScoreboardStall = 1u << 23;

constexpr FlushFlags ReadCaches = InstructionCache | TextureCache | ConstantCache | VertexCache;
constexpr FlushFlags WriteCaches = RenderCache | DepthCache | DataCache;
constexpr FlushFlags Everything = ReadCaches | WriteCaches | Submit | StreamerStall;

} // namespace Flush
} // namespace Orrin3D
