#pragma once

#include "host/shader/resources.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace Host::Shader {

// A vertex, control point or pixel. System values that a shader declares in v# are given like any other input.
using Registers = std::array<Vector, 32>;

struct SPixelInput {
    Registers Inputs = {};
    uint32_t Coverage = 1; // a pixel that covers nothing runs only for the sake of derivatives

    // Answers the eval_ opcodes. Without it an input is the same all over the pixel.
    std::function<Vector(Opcode opcode, uint32_t input, const Vector& where)> Interpolate = {};
};

struct SPixelOutput {
    Registers Targets = {};
    std::optional<uint32_t> Depth;
    std::optional<uint32_t> Coverage;
    bool Discarded = false;
};

struct SEmittedVertex {
    uint32_t Stream = 0;
    bool StartsStrip = false;
    Registers Outputs = {};
};

struct SPatch {
    std::vector<Registers> ControlPoints;
    Registers Constants = {};
};

struct SProgram;

// The reference for what a shader computes: slow, plain, and written from Direct3D's rules alone. Registers start as
// zero. Throws CShaderError for a malformed program, a register out of range, a barrier that not all threads reach, and
// a thread that does not end.
class CInterpreter {
public:
    // The resources must outlive the interpreter; stores and atomics change them.
    CInterpreter(const SShader& shader, SResources& resources);

    Registers RunVertex(const Registers& inputs) const;

    // Upper left, upper right, lower left, lower right.
    std::array<SPixelOutput, 4> RunQuad(const std::array<SPixelInput, 4>& pixels) const;

    // All instances, in order.
    std::vector<SEmittedVertex> RunGeometry(std::span<const Registers> vertices, uint32_t primitiveId = 0) const;

    // Tessellation factors are left as the shader wrote them.
    SPatch RunHull(std::span<const Registers> controlPoints, uint32_t primitiveId = 0) const;
    Registers RunDomain(const SPatch& patch, const Vector& domainPoint, uint32_t primitiveId = 0) const;

    // Threads run in the order of their flattened numbers from one barrier to the next.
    void RunGroup(const Vector& groupId) const;
    void Dispatch(uint32_t x, uint32_t y, uint32_t z) const;

private:
    std::shared_ptr<const SProgram> m_Program;
    SResources& m_Resources;
};

} // namespace Host::Shader
