/*
 * Picks the compiler class that fits a shader's stage and runs it over the token stream, and
 * separately turns tessellation signatures into register declarations. TranslateShader indexes a
 * table of CompileAs instantiations with the shader's own stage. The two DeclareSignatures
 * overloads differ only in the shader type whose patch-constant declaration they pass to one
 * shared helper. Both paths work inside CatchOutOfMemory and return its Status to the caller.
 */
#include "d3d10/shaders/translation/translator.h"

#include "d3d10/shaders/translation/opcode_table.h"
#include "d3d10/shaders/translation/stage_compilers.h"

namespace D3D10 {
namespace {

using namespace Orrin3D;

// Gives the stage compilers one common signature, so that they fit in a table of function
// pointers. The downcast is unchecked: `shader` must really be a TShader, which holds as long as
// the table is indexed by the shader's own stage.
template <typename TCompiler, typename TShader>
Status CompileAs(std::span<const uint32_t> tokens, Orrin3D::CShader& shader, STranslatedBuffers& buffers)
{
    return CatchOutOfMemory([&] { return TCompiler(static_cast<TShader&>(shader)).Compile(tokens, buffers); });
}

using SSignatureEntries = std::span<const D3D10DDIARG_SIGNATURE_ENTRY>;

void Declare(CShaderRegisterDecl& declaration, SSignatureEntries signature)
{
    for (const D3D10DDIARG_SIGNATURE_ENTRY& entry : signature) {
        declaration.DeclareComponents(entry.Register, TranslateSystemValue(entry.SystemValue), entry.Mask);
    }
}

// The patch-constant declaration comes in as its own parameter because callers reach it through
// the Description of the concrete hull or domain shader, while the input and output registers are
// declared through CShader.
Status Declare(const D3D11DDIARG_TESSELLATION_IO_SIGNATURES& signatures, CShader& shader,
               CShaderRegisterDecl& patchConstants)
{
    return CatchOutOfMemory([&] {
        for (const auto& entry : SSignatureEntries(signatures.pInputSignature, signatures.NumInputSignatureEntries)) {
            shader.DeclareInputSignatureRegister(entry.Register, TranslateSystemValue(entry.SystemValue), entry.Mask);
        }
        for (const auto& entry : SSignatureEntries(signatures.pOutputSignature, signatures.NumOutputSignatureEntries)) {
            shader.DeclareOutputSignatureRegister(entry.Register, TranslateSystemValue(entry.SystemValue), entry.Mask);
        }
        Declare(patchConstants, {signatures.pPatchConstantSignature, signatures.NumPatchConstantSignatureEntries});
    });
}

} // namespace

Status TranslateShader(std::span<const uint32_t> tokens, Orrin3D::CShader& shader, STranslatedBuffers& buffers)
{
    // The position in this list is the stage number, so the entries must stay in the order of the
    // stage enumeration; a swapped pair would cast the shader to the wrong class.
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
    return Declare(signatures, shader, shader.Description().PatchConstantSignature);
}

Status DeclareSignatures(const D3D11DDIARG_TESSELLATION_IO_SIGNATURES& signatures, Orrin3D::CDomainShader& shader)
{
    return Declare(signatures, shader, shader.Description().PatchConstantSignature);
}

} // namespace D3D10
