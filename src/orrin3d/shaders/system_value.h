#pragma once

#include <cstdint>

namespace Orrin3D {

// What a component of an input or output register, or a vertex element, stands for.
enum class SystemValue : uint8_t {
    None = 0,
    Position = 1,
    Depth = 2,
    PointSize = 7,
    TextureCoordinate = 8,
    Color = 12,          // As a pixel output: a render target.
    SecondaryColor = 13, // Its w is the fog factor.
    FogCoordinate = 14,
    FogFactor = 15,
    EdgeFlag = 16,
    BackColor = 17,
    BackSecondaryColor = 18,
    ClipDistance = 19,
    IsFrontFace = 20,
    CullDistance = 21,
    RenderTargetArrayIndex = 22,
    ViewportIndex = 23,
    VertexId = 24,
    PrimitiveId = 25,
    InstanceId = 26,
    SampleIndex = 27,
    CoverageMask = 28,
    QuadU0EdgeFactor = 29,
    QuadU1EdgeFactor = 30,
    QuadV0EdgeFactor = 31,
    QuadV1EdgeFactor = 32,
    QuadUInsideFactor = 33,
    QuadVInsideFactor = 34,
    TriangleU0EdgeFactor = 35,
    TriangleV0EdgeFactor = 36,
    TriangleW0EdgeFactor = 37,
    TriangleInsideFactor = 38,
    LineDensityFactor = 39,
    LineDetailFactor = 40,
    ThreadId = 41,
    ThreadGroupId = 42,
    ThreadIdInGroup = 43,
    FlattenedThreadIdInGroup = 44,
    VertexHeader = 45, // A vertex element that holds a whole vertex header: flags, viewport and array index.
    DepthGreaterEqual = 46,
    DepthLessEqual = 47,
};
inline constexpr uint32_t kSystemValueCount = 48;

enum class InterpolationMode : uint8_t {
    None = 0,
    FromState = 1, // The pipeline state chooses, by the system value.
    Constant = 2,
    Linear = 3,
    LinearCentroid = 4,
    NoPerspective = 5,
    NoPerspectiveCentroid = 6,
    LinearSample = 7,
    NoPerspectiveSample = 8,
};

} // namespace Orrin3D
