// The shaders of the stages whose objects differ only in how they are created.
#pragma once

#include "d3d10/shaders/shader.h"

namespace Orrin3D {
struct SStreamOutputDeclaration;
}

namespace D3D10 {

class CVertexShader final : public CShader {
public:
    using CShader::CShader;
    static Status Create(const uint32_t* code, const CShader* source, IShaderHost& host,
                         Plinth::CRef<CVertexShader>& shader);
};

class CHullShader final : public CShader {
public:
    using CShader::CShader;
    static Status Create(const uint32_t* code, const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures,
                         const CShader* source, IShaderHost& host, Plinth::CRef<CHullShader>& shader);
};

class CDomainShader final : public CShader {
public:
    using CShader::CShader;
    static Status Create(const uint32_t* code, const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures,
                         const CShader* source, IShaderHost& host, Plinth::CRef<CDomainShader>& shader);
};

// With neither code nor a source, it streams out the vertices of the stage before. A copy has its source's stream
// output.
class CGeometryShader final : public CShader {
public:
    using CShader::CShader;
    // Also for a shader without stream output, which has no entries.
    static Status Create(const D3D10DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT& arguments,
                         const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, const CShader* source, IShaderHost& host,
                         Plinth::CRef<CGeometryShader>& shader);
    static Status CreateWithStreamOutput(const D3D11DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT& arguments,
                                         const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, const CShader* source,
                                         IShaderHost& host, Plinth::CRef<CGeometryShader>& shader);

private:
    Status Initialize(const uint32_t* code, std::span<const Orrin3D::SStreamOutputDeclaration> entries,
                      std::span<const uint32_t> strides, uint32_t rasterizedStream,
                      const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures);
};

// With neither code nor a source, it has no hardware shader: the software compute engine runs it.
class CComputeShader final : public CShader {
public:
    using CShader::CShader;
    static Status Create(const uint32_t* code, const CShader* source, IShaderHost& host,
                         Plinth::CRef<CComputeShader>& shader);
};

} // namespace D3D10
