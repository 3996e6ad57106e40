#pragma once

// Vertices whose inputs are whole registers, as the reference interpreter takes them.
#include "host/runtime/device.h"
#include "host/shader/interpreter.h"
#include "tests/end_to_end/passing_shaders.h"

#include <bit>
#include <cctype>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Host {

// The first `registers` registers of each vertex, in order, as the inputs of a vertex buffer, for any context of the
// device that made them to bind.
struct SRegisterInputs {
    CElementLayout Layout;
    CResource Vertices;
    uint32_t Stride;

    void Bind(CContext& context) const
    {
        context.SetInputLayout(Layout);
        context.SetVertexBuffer(0, Vertices, Stride);
    }
};

inline SRegisterInputs MakeRegisterInputs(CDevice& device, std::span<const Shader::Registers> vertices,
                                          uint32_t registers)
{
    std::vector<uint32_t> words;
    for (const Shader::Registers& vertex : vertices) {
        for (uint32_t r = 0; r < registers; ++r) {
            words.insert(words.end(), vertex[r].begin(), vertex[r].end());
        }
    }
    std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> elements;
    for (uint32_t r = 0; r < registers; ++r) {
        elements.push_back({0, 16 * r, DXGI_FORMAT_R32G32B32A32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, r});
    }
    return {device.CreateElementLayout(elements), device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(words)),
            16 * registers};
}

// Binds the first `registers` registers of each vertex, in order, as the inputs of the vertex buffer.
inline void BindRegisterVertices(CDevice& device, std::span<const Shader::Registers> vertices, uint32_t registers)
{
    MakeRegisterInputs(device, vertices, registers).Bind(device);
}

// Draws `vertices`, their first `registers` registers bound as by BindRegisterVertices, as a triangle list into a new
// `width` x `height` target of `format`, with the shaders the caller has bound, and gives the target back.
[[nodiscard]] inline CResource DrawTrianglesIntoNewTarget(CDevice& device, std::span<const Shader::Registers> vertices,
                                                          uint32_t registers, DXGI_FORMAT format, uint32_t width,
                                                          uint32_t height)
{
    BindRegisterVertices(device, vertices, registers);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    CResource target = device.CreateResource(
        {.Format = format, .Width = width, .Height = height, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(width, height);
    device.Draw(static_cast<uint32_t>(vertices.size()));
    return target;
}

// Two triangles whose positions, in register 0, cover the whole viewport.
inline std::vector<Shader::Registers> CoveringTriangles()
{
    std::vector<Shader::Registers> corners;
    for (const auto& [x, y] :
         {std::pair{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}}) {
        corners.push_back({});
        corners.back()[0] = {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), 0, std::bit_cast<uint32_t>(1.0f)};
    }
    return corners;
}

// Draws the covering triangles into a new `width` x `height` target of `format`, with the shaders the caller has
// bound, and gives the target back.
[[nodiscard]] inline CResource DrawOverNewTarget(CDevice& device, DXGI_FORMAT format, uint32_t width, uint32_t height)
{
    return DrawTrianglesIntoNewTarget(device, CoveringTriangles(), 1, format, width, height);
}

// `registers` registers of each vertex from `first` on streamed out whole, in order, into buffer 0.
inline SStreamOutputDescription WholeRegisters(uint32_t registers, uint32_t first = 0)
{
    SStreamOutputDescription description;
    for (uint32_t r = first; r < first + registers; ++r) {
        description.Entries.push_back({0, 0, r, 0xF});
    }
    description.Strides = {16 * registers};
    return description;
}

// Binds `shader` as the vertex shader of points whose `registers` outputs from `first` on are streamed out whole, the
// plain pixel shader and a 1 x 1 target behind it; the target is the caller's to keep while it draws.
[[nodiscard]] inline CResource BindStreamedPointShader(CDevice& device, const Shader::SShader& shader,
                                                       uint32_t registers, uint32_t first = 0)
{
    device.SetShader(device.CreateShader(shader));
    device.SetShader(device.CreateStreamOutputShader(shader, WholeRegisters(registers, first)));
    device.SetShader(device.CreateShader(kPlainPixelShader));
    CResource target = device.CreateResource({.Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(1, 1);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    return target;
}

// The name of a test of a case on a profile, as the test framework allows it.
inline std::string ProfileCaseName(const char* profile, const char* name)
{
    std::string result = std::string(profile) + "_" + name;
    for (char& c : result) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return result;
}

} // namespace Host
