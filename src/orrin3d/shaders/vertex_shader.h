#pragma once

#include "orrin3d/shaders/shader.h"

namespace Orrin3D {

// The registers of one vertex.
constexpr uint32_t VertexRegisterCount(ShaderLevel level)
{
    return level < ShaderLevel::Model4_1 ? 18 : 34;
}

class CVertexShader final : public CShader {
public:
    static Status Create(ShaderLevel level, Plinth::CRef<CVertexShader>& shader) { return Make(shader, level); }
    explicit CVertexShader(ShaderLevel level)
        : CShader(ShaderStage::Vertex, level, VertexRegisterCount(level), VertexRegisterCount(level))
    {
    }

    Plinth::CRef<CShader> Clone() const override { return Plinth::MakeRef<CVertexShader>(*this); }
};

} // namespace Orrin3D
