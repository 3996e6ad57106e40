#include "d3d10/shaders/translation/translator.h"

#include "d3d10/shaders/translation/opcode_table.h"
#include "d3d10/shaders/translation/stage_compilers.h"

namespace D3D10 {
namespace {

using namespace Orrin3D;

template <typename TCompiler, typename TShader>
Status CompileAs(std::span<const uint32_t> tokens, Orrin3D::CShader& shader, STranslatedBuffers& buffers)
{
    return CatchOutOfMemory([&] { return TCompiler(static_cast<TShader&>(shader)).Compile(tokens, buffers); });
}

void Declare(CShaderRegisterDecl& declaration, std::span<const D3D10DDIARG_SIGNATURE_ENTRY> signature)
{
    for (const D3D10DDIARG_SIGNATURE_ENTRY& entry : signature) {
        declaration.DeclareComponents(entry.Register, TranslateSystemValue(entry.SystemValue), entry.Mask);
    }
}

Status Declare(const D3D11DDIARG_TESSELLATION_IO_SIGNATURES& signatures, SShaderBindings& bindings,
               CShaderRegisterDecl& patchConstants)
{
    return CatchOutOfMemory([&] {
        Declare(bindings.InputSignature, {signatures.pInputSignature, signatures.NumInputSignatureEntries});
        Declare(bindings.OutputSignature, {signatures.pOutputSignature, signatures.NumOutputSignatureEntries});
        Declare(patchConstants, {signatures.pPatchConstantSignature, signatures.NumPatchConstantSignatureEntries});
    });
}

} // namespace

Status TranslateShader(std::span<const uint32_t> tokens, Orrin3D::CShader& shader, STranslatedBuffers& buffers)
{
    constexpr SPerStage<Status (*)(std::span<const uint32_t>, Orrin3D::CShader&, STranslatedBuffers&)> kCompilers = {{
        CompileAs<CVertexShaderCompiler, Orrin3D::CVertexShader>,
        CompileAs<CGeometryShaderCompiler, Orrin3D::CGeometryShader>,
        CompileAs<CPixelShaderCompiler, Orrin3D::CPixelShader>,
        CompileAs<CHullShaderCompiler, Orrin3D::CHullShader>,
        CompileAs<CDomainShaderCompiler, Orrin3D::CDomainShader>,
        CompileAs<CComputeShaderCompiler, Orrin3D::CComputeShader>,
    }};
    return kCompilers[shader.GetStage()](tokens, shader, buffers);
}

Status DeclareSignatures(const D3D11DDIARG_TESSELLATION_IO_SIGNATURES& signatures, Orrin3D::CHullShader& shader)
{
    return Declare(signatures, shader.Bindings(), shader.Description().PatchConstantSignature);
}

Status DeclareSignatures(const D3D11DDIARG_TESSELLATION_IO_SIGNATURES& signatures, Orrin3D::CDomainShader& shader)
{
    return Declare(signatures, shader.Bindings(), shader.Description().PatchConstantSignature);
}

} // namespace D3D10
