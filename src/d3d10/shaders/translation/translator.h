// Turns Direct3D's tokens into the declarations and the IL program of a hardware shader. It needs no device.
#pragma once

#include "orrin3d/shaders/shader.h"
#include "platform/ddi/shaders.h"

namespace Orrin3D {
class CDomainShader;
class CHullShader;
} // namespace Orrin3D

namespace D3D10 {

// The constant buffers that a translated program expects its owner to provide.
struct STranslatedBuffers {
    std::span<const uint32_t> ImmediateConstants; // For kImmediateConstantBuffer; points into the tokens.
    bool NeedsClassInstanceBuffer = false;        // For kInterfaceConstantBuffer.
};

// The tokens of a program that the runtime hands over without a size.
inline std::span<const uint32_t> GetProgramTokens(const uint32_t* code)
{
    return {code, code[1]};
}

// `shader` is new, and its stage decides how the tokens are read. The program is not analysed yet.
Orrin3D::Status TranslateShader(std::span<const uint32_t> tokens, Orrin3D::CShader& shader,
                                STranslatedBuffers& buffers);

// The two tessellation stages also need their signatures, which give the layout of a patch.
Orrin3D::Status DeclareSignatures(const D3D11DDIARG_TESSELLATION_IO_SIGNATURES& signatures,
                                  Orrin3D::CHullShader& shader);
Orrin3D::Status DeclareSignatures(const D3D11DDIARG_TESSELLATION_IO_SIGNATURES& signatures,
                                  Orrin3D::CDomainShader& shader);

} // namespace D3D10
