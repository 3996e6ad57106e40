/*
 * Creates the shader objects of the vertex, hull, domain, geometry and compute stages. A stage's
 * Create passes Make a callback, which makes the stage's hardware shader and gives it to Translate
 * together with the code. Make runs the callback unless it has a source and no code, in which case
 * it copies the source. Whatever the hardware shader must know beforehand, such as tessellation
 * signatures or stream output, is attached before Translate; the geometry output limit is checked
 * after it.
 */
#include "d3d10/shaders/stage_shaders.h"

#include "d3d10/shaders/translation/opcode_table.h"
#include "d3d10/shaders/translation/translator.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/domain_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/hull_shader.h"

#include <bit>

namespace D3D10 {
namespace {

using Orrin3D::ShaderLevel;
using Orrin3D::SStreamOutputDeclaration;
using Orrin3D::Status;
using Plinth::CRef;

// Of all the vertices that one geometry invocation may emit, counted in declared output components.
constexpr uint64_t kMaxGeometryOutputScalars = 1024;

// Null `signatures` are accepted and leave the shader without declared ones. If declaring fails,
// `shader` is already set, so a caller has to go by the status and not by the reference.
template <typename THardwareShader>
Status CreateWithSignatures(const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures, CRef<THardwareShader>& shader)
{
    RETURN_IF_FAILED(THardwareShader::Create(shader));
    return signatures ? DeclareSignatures(*signatures, *shader) : Status::Success;
}

// Direct3D bounds the output of one invocation, and the hardware path keeps it whole in one URB entry: a program that
// declares more would leave the geometry stage an entry it cannot have.
Status CheckOutputSize(const Orrin3D::CGeometryShader& shader)
{
    const Orrin3D::CShaderOutputDecl& outputs = shader.Declarations().Outputs;
    uint64_t components = 0;
    // The loop yields register numbers, which index the declarations, and a register counts by the
    // bits of its mask. Two registers with mask 0xF and one with 0x3 make 4 + 4 + 2 = 10
    // components.
    for (const uint32_t number : outputs) {
        components += static_cast<uint32_t>(std::popcount(outputs[number].Mask));
    }
    // The limit itself is allowed. With 10 components, 102 vertices give 1020 and pass, while 103
    // give 1030 and fail. The 64-bit sum makes this a 64-bit product.
    return components * shader.Description().MaxOutputVertexCount <= kMaxGeometryOutputScalars ? Status::Success
                                                                                               : Status::Failed;
}

void DeclareSignatures(const D3D10DDIARG_STAGE_IO_SIGNATURES& signatures, Orrin3D::CStreamOutput& streamOutput)
{
    // The system value arrives as a raw number, so it goes through the same translation as one
    // from the shader's tokens would need; the register and mask pass unchanged.
    for (const auto& entry : std::span(signatures.pInputSignature, signatures.NumInputSignatureEntries)) {
        streamOutput.DeclareSignatureInput(entry.Register, TranslateSystemValue(entry.SystemValue), entry.Mask);
    }
    for (const auto& entry : std::span(signatures.pOutputSignature, signatures.NumOutputSignatureEntries)) {
        streamOutput.DeclareSignatureOutput(entry.Register, TranslateSystemValue(entry.SystemValue), entry.Mask);
    }
}

// Direct3D 10 has only stream 0.
template <typename TArguments>
std::vector<SStreamOutputDeclaration> TranslateEntries(const TArguments& arguments)
{
    std::vector<SStreamOutputDeclaration> entries;
    // A null declaration pointer gives an empty span whatever NumEntries says, and so a shader
    // without stream output.
    for (const auto& entry :
         std::span(arguments.pOutputStreamDecl, arguments.pOutputStreamDecl ? arguments.NumEntries : 0)) {
        entries.push_back({entry.OutputSlot, entry.RegisterIndex, entry.RegisterMask});
        // Chosen at compile time by whether the entry type has a Stream field, so one template
        // serves the argument structures of both DDI versions.
        if constexpr (requires { entry.Stream; }) {
            entries.back().Stream = entry.Stream;
        }
    }
    return entries;
}

} // namespace

Status CVertexShader::Create(const uint32_t* code, const CShader* source, IShaderHost& host,
                             CRef<CVertexShader>& shader)
{
    return Make(code, source, host, shader, [&](CVertexShader& created) {
        CRef<Orrin3D::CVertexShader> hardware;
        RETURN_IF_FAILED(Orrin3D::CVertexShader::Create(host.GetShaderLevel(), hardware));
        return created.Translate(code, hardware);
    });
}

Status CHullShader::Create(const uint32_t* code, const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures,
                           const CShader* source, IShaderHost& host, CRef<CHullShader>& shader)
{
    return Make(code, source, host, shader, [&](CHullShader& created) {
        CRef<Orrin3D::CHullShader> hardware;
        // The signatures are declared first, so that the translation already finds them on the
        // hardware shader.
        RETURN_IF_FAILED(CreateWithSignatures(signatures, hardware));
        return created.Translate(code, hardware);
    });
}

Status CDomainShader::Create(const uint32_t* code, const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures,
                             const CShader* source, IShaderHost& host, CRef<CDomainShader>& shader)
{
    return Make(code, source, host, shader, [&](CDomainShader& created) {
        CRef<Orrin3D::CDomainShader> hardware;
        RETURN_IF_FAILED(CreateWithSignatures(signatures, hardware));
        return created.Translate(code, hardware);
    });
}

Status CGeometryShader::Create(const D3D10DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT& arguments,
                               const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, const CShader* source,
                               IShaderHost& host, CRef<CGeometryShader>& shader)
{
    return Make(arguments.pShaderCode, source, host, shader, [&](CGeometryShader& created) {
        // These arguments carry a single stride, which is passed as a span of one element, and
        // stream 0 is the rasterized one. The temporary vector of entries lives until Initialize
        // returns.
        return created.Initialize(arguments.pShaderCode, TranslateEntries(arguments),
                                  {&arguments.StreamOutputStrideInBytes, 1}, 0, signatures);
    });
}

Status CGeometryShader::CreateWithStreamOutput(const D3D11DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT& arguments,
                                               const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, const CShader* source,
                                               IShaderHost& host, CRef<CGeometryShader>& shader)
{
    return Make(arguments.pShaderCode, source, host, shader, [&](CGeometryShader& created) {
        // As with the entries, a null pointer overrides the count and gives an empty span.
        const std::span strides(arguments.BufferStridesInBytes,
                                arguments.BufferStridesInBytes ? arguments.NumStrides : 0);
        return created.Initialize(arguments.pShaderCode, TranslateEntries(arguments), strides,
                                  arguments.RasterizedStream, signatures);
    });
}

// Expects entries and strides already translated, so both ways of creating a geometry shader share
// it. It runs within Make, which drops the half-built object if a step here fails.
Status CGeometryShader::Initialize(const uint32_t* code, std::span<const SStreamOutputDeclaration> entries,
                                   std::span<const uint32_t> strides, uint32_t rasterizedStream,
                                   const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures)
{
    CRef<Orrin3D::CGeometryShader> hardware;
    RETURN_IF_FAILED(
        Orrin3D::CGeometryShader::Create(code ? m_Host.GetShaderLevel() : ShaderLevel::Model4_0, hardware));
    // Without entries the strides, the rasterized stream and the signatures go unused.
    if (!entries.empty()) {
        CRef<Orrin3D::CStreamOutput> streamOutput;
        RETURN_IF_FAILED(Orrin3D::CStreamOutput::Create(entries, strides, rasterizedStream, streamOutput));
        // Has to come before the move below, which gives the stream output away.
        if (signatures) {
            DeclareSignatures(*signatures, *streamOutput);
        }
        hardware->SetStreamOutput(std::move(streamOutput));
    }
    // Set here because the path without code returns before Translate. The reference is copied,
    // not moved, since `hardware` is still needed below.
    m_HardwareShader = hardware;
    if (!code) {
        return Status::Success;
    }
    RETURN_IF_FAILED(Translate(code, hardware));
    // Reads the output declarations and vertex count, which the hardware shader has only once the
    // code is translated.
    return CheckOutputSize(*hardware);
}

Status CComputeShader::Create(const uint32_t* code, const CShader* source, IShaderHost& host,
                              CRef<CComputeShader>& shader)
{
    return Make(code, source, host, shader, [&](CComputeShader& created) {
        // Make still calls CreateInitialVariants after this, with m_HardwareShader null.
        if (!code) {
            return Status::Success;
        }
        CRef<Orrin3D::CComputeShader> hardware;
        // The level is fixed here and not taken from the host, as it is for vertex shaders.
        RETURN_IF_FAILED(Orrin3D::CComputeShader::Create(ShaderLevel::Model5_0, hardware));
        return created.Translate(code, hardware);
    });
}

} // namespace D3D10
