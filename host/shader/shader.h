#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Host::Shader {

// The four 32-bit components of a register. A double takes xy or zw, low word first.
using Vector = std::array<uint32_t, 4>;

// Numbered as in the version token.
enum class Stage : uint32_t { Pixel, Vertex, Geometry, Hull, Domain, Compute };

// Numbered as in declarations and in the signatures that the runtime hands to a driver.
enum class SystemValue : uint32_t {
    None,
    Position,
    ClipDistance,
    CullDistance,
    RenderTargetArrayIndex,
    ViewportArrayIndex,
    VertexId,
    PrimitiveId,
    InstanceId,
    IsFrontFace,
    SampleIndex,
    QuadEdgeU0,
    QuadEdgeV0,
    QuadEdgeU1,
    QuadEdgeV1,
    QuadInsideU,
    QuadInsideV,
    TriangleEdgeU0,
    TriangleEdgeV0,
    TriangleEdgeW0,
    TriangleInside,
    LineDetail,
    LineDensity,
};

// The register number of elements such as oDepth and vPrim.
constexpr uint32_t kNoRegister = 0xFFFFFFFF;

struct SSignatureElement {
    SystemValue Value = SystemValue::None;
    uint32_t Register = 0;
    uint8_t Mask = 0;
    uint32_t Stream = 0;
    std::string SemanticName = {}; // empty where the signature was derived from declarations
    uint32_t SemanticIndex = 0;

    bool operator==(const SSignatureElement&) const = default;
};
using Signature = std::vector<SSignatureElement>;

// A compiled shader: all that the runtime gives a driver to create one.
struct SShader {
    std::vector<uint32_t> Tokens;
    Signature Inputs;
    Signature Outputs;
    Signature PatchConstants;

    Stage GetStage() const { return static_cast<Stage>(Tokens.at(0) >> 16); }
};

// Bad assembly text, a damaged container, or a program that cannot be run.
class CShaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Host::Shader
