#pragma once

#include <cstdint>

namespace Orrin3D {

// The registers that commands load and store, by byte offset. A 64-bit register is two of them, low word first.
enum class Register : uint32_t {
    WelkSamplerMode = 0x208C,
    WelkAttributeMode = 0x2090, // How many attributes the pixel stage takes.
    ContextId = 0x2094,
    WelkTargetTiling = 0x20D0,
    WelkDepthStencilMode = 0x2124, // Whether the depth buffer interleaves its stencil.

    WelkPrimitivesNeeded = 0x2280,
    WelkPrimitivesWritten = 0x2288,

    ComputeInvocations = 0x2290,
    HullInvocations = 0x2300,
    DomainInvocations = 0x2308,
    InputVertices = 0x2310,
    InputPrimitives = 0x2318,
    VertexInvocations = 0x2320,
    GeometryInvocations = 0x2328,
    GeometryPrimitives = 0x2330,
    ClipperInvocations = 0x2338,
    ClipperPrimitives = 0x2340,
    PixelInvocations = 0x2348,

    CounterControl = 0x2360,
    ReportRingTail = 0x2364,
    ReportRingHead = 0x2368,
    ReportTrigger = 0x2378,

    PredicateSource0 = 0x2400,
    PredicateSource1 = 0x2408,
    PredicateResult = 0x2418,

    PrimitiveEndOffset = 0x2420,
    PrimitiveStartVertex = 0x2430,
    PrimitiveVertexCount = 0x2434,
    PrimitiveInstanceCount = 0x2438,
    PrimitiveStartInstance = 0x243C,
    PrimitiveBaseVertex = 0x2440,

    DispatchGroupCounts = 0x2500, // x, y and z

    StreamPrimitivesWritten = 0x5200, // 64 bits for each of the four streams
    StreamPrimitivesNeeded = 0x5240,
    StreamWriteOffsets = 0x5280, // 32 bits for each of the four buffers

    RyssTargetTiling = 0x7008,

    ClockCounters = 0x91B8, // two of 64 bits

    CacheQueueControl = 0xB010,
    CachePartition0 = 0xB020,
    CachePartition1 = 0xB024,
    CacheMaintenance = 0xB034,

    HullEnable = 0xE100,
};

constexpr Register operator+(Register first, uint32_t bytes)
{
    return static_cast<Register>(static_cast<uint32_t>(first) + bytes);
}

} // namespace Orrin3D
