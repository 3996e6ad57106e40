/*
 * Gives vertex shaders one register count for inputs and outputs alike, and holds programs to it
 * before the common analysis runs.
 */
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

    // A program may use one register fewer than either set holds.
    Status AnalyzeInstructions() override
    {
        // With 18 registers, a table size of 17 passes and 18 fails. The check comes first, so the
        // base class never analyzes a program over the limit.
        const uint32_t limit = VertexRegisterCount(GetLevel());
        if (Declarations().Inputs.GetTableSize() >= limit || Declarations().Outputs.GetTableSize() >= limit) {
            return Status::Failed;
        }
        return CShader::AnalyzeInstructions();
    }
};

} // namespace Orrin3D
