/*
 * Provides the device side that D3D10 shader objects need, so that tests can create shaders from
 * assembly text and inspect the result. The text is assembled, its stage picks the shader class,
 * and that class calls back into the host to acquire its hardware shader, which is where the
 * compiler passes run. The handle given out is the address of the hardware shader itself. What the
 * shaders do to the device is kept in public fields: live handles, the bound pixel shader and the
 * keys of its variants.
 */
#pragma once

#include "d3d10/shaders/pixel_shader.h"
#include "d3d10/shaders/stage_shaders.h"
#include "host/shader/assembler.h"
#include "orrin3d/compiler/passes/shader_compiler.h"
#include "orrin3d/shaders/hull_shader.h"

#include <functional>
#include <map>

namespace Tests {

// A device whose state processor prepares a shader, and makes no kernel of it.
class CFakeShaderHost final : public D3D10::IShaderHost {
public:
    using Status = Orrin3D::Status;

    // Keeps the contents in ordinary memory, where a test can read back what a shader object
    // wrote.
    struct SBuffer : D3D10::CShaderBuffer {
        std::vector<uint32_t> Words;
    };

    // Creates the shader class of the given stage and returns its status. A stage without a case
    // of its own is taken for compute.
    Status Create(const Host::Shader::SShader& source, Plinth::CRef<D3D10::CShader>& shader, Host::Shader::Stage stage)
    {
        using namespace D3D10;
        using enum Host::Shader::Stage;
        const uint32_t* code = source.Tokens.data();
        // The signatures below hold pointers into these vectors, which therefore have to live
        // until the creation returns.
        const auto inputs = ToEntries(source.Inputs), outputs = ToEntries(source.Outputs),
                   constants = ToEntries(source.PatchConstants);
        const D3D11DDIARG_TESSELLATION_IO_SIGNATURES signatures = {inputs.data(),    uint32_t(inputs.size()),
                                                                   outputs.data(),   uint32_t(outputs.size()),
                                                                   constants.data(), uint32_t(constants.size())};
        switch (stage) {
        case Vertex:
            return CreateAs<CVertexShader>(shader, code);
        case Pixel:
            return CreateAs<CPixelShader>(shader, code);
        case Geometry:
            // Only the code is set. The remaining fields are zero, so no stream output is
            // declared.
            return CreateAs<CGeometryShader>(shader, D3D10DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT{code}, nullptr);
        case Hull:
            return CreateAs<CHullShader>(shader, code, &signatures);
        case Domain:
            return CreateAs<CDomainShader>(shader, code, &signatures);
        default:
            return CreateAs<CComputeShader>(shader, code);
        }
    }

    // Null when the creation fails.
    Plinth::CRef<D3D10::CShader> Create(const std::string& text)
    {
        const Host::Shader::SShader source = Host::Shader::Assemble(text);
        Plinth::CRef<D3D10::CShader> shader;
        // The status is dropped on purpose, as the null reference already tells of the failure.
        static_cast<void>(Create(source, shader, source.GetStage()));
        return shader;
    }

    Orrin3D::ShaderLevel GetShaderLevel() const override { return Level; }
    Status AcquireShader(Orrin3D::CShader& shader, const Orrin3D::SComparisonSamplingKey*,
                         D3D10::ShaderStateHandle& handle) override
    {
        // A shader whose passes have run is not prepared a second time, so acquiring it again
        // costs nothing but a count.
        if (!shader.Declarations().PassesDone) {
            RETURN_IF_FAILED(Prepare(shader));
        }
        // Counted only after the preparation has succeeded: a failed acquisition leaves nothing to
        // release.
        ++LiveHandles;
        handle = &shader;
        return Status::Success;
    }
    void ReleaseShader(D3D10::ShaderStateHandle) override { --LiveHandles; }

    Plinth::CRef<D3D10::CShaderBuffer> CreateDynamicConstantBuffer(uint32_t byteSize) override
    {
        Plinth::CRef<SBuffer> buffer = Plinth::MakeRef<SBuffer>();
        // Null when the buffer could not be allocated, which the caller has to handle.
        if (buffer) {
            buffer->Words.resize(byteSize / 4);
        }
        return buffer;
    }
    // Another context's buffer of the same size.
    Plinth::CRef<D3D10::CShaderBuffer> CreateContextCopy(D3D10::CShaderBuffer& source) override
    {
        return CreateDynamicConstantBuffer(static_cast<uint32_t>(4 * static_cast<SBuffer&>(source).Words.size()));
    }
    // Hands out the same words each time, so what was written before is still there after a
    // discard.
    void* MapDiscard(D3D10::CShaderBuffer& buffer) override { return static_cast<SBuffer&>(buffer).Words.data(); }
    void Unmap(D3D10::CShaderBuffer&) override {}

    // Makes creation acquire variants for a pixel shader that samples with a comparison.
    bool NeedsComparisonVariants() const override { return true; }
    SPixelKernelTraits GetPixelKernelTraits(D3D10::ShaderStateHandle) const override { return {}; }
    bool RekeyPixelShader(D3D10::ShaderStateHandle handle, const Orrin3D::SComparisonSamplingKey&,
                          const Orrin3D::SComparisonSamplingKey& to) override
    {
        // Succeeds only the first time for a handle. A second attempt returns false and leaves the
        // first key in place.
        return Keys.emplace(handle, to).second;
    }
    void BindPixelShader(D3D10::ShaderStateHandle handle) override { Bound = handle; }
    const Orrin3D::CPixelShader* GetBoundPixelShader() const override
    {
        // The cast is unchecked, so whatever is put into Bound has to be a pixel shader or null.
        return static_cast<Orrin3D::CPixelShader*>(Bound);
    }
    const Orrin3D::SSamplerDescription* GetBoundPixelSampler(uint32_t) const override { return &Sampler; }
    std::optional<SBoundView> GetBoundPixelView(uint32_t) const override { return View; }

    // Replaceable, so that a test can wrap the passes and watch their status.
    std::function<Status(Orrin3D::CShader&)> Prepare = [](Orrin3D::CShader& shader) {
        return Orrin3D::CRyssShaderCompiler({}, {}).RunPasses(shader, {});
    };
    Orrin3D::ShaderLevel Level = Orrin3D::ShaderLevel::Model5_0;
    // Acquisitions less releases. It returns to 0 when each shader has given back its handles.
    int LiveHandles = 0;
    D3D10::ShaderStateHandle Bound = nullptr;
    std::map<D3D10::ShaderStateHandle, Orrin3D::SComparisonSamplingKey> Keys;
    Orrin3D::SSamplerDescription Sampler;
    SBoundView View = {Orrin3D::DriverFormat::R16_UNORM, true};

private:
    static std::vector<D3D10DDIARG_SIGNATURE_ENTRY> ToEntries(const Host::Shader::Signature& signature)
    {
        std::vector<D3D10DDIARG_SIGNATURE_ENTRY> entries;
        for (const auto& element : signature) {
            entries.push_back({static_cast<D3D10_SB_NAME>(element.Value), element.Register, element.Mask});
        }
        return entries;
    }

    // TShader::Create fills a reference of its own type, so a local one is needed before the
    // result can be handed on as the base class. After a failure that sets nothing, the result
    // becomes null.
    template <typename TShader, typename... TArguments>
    Status CreateAs(Plinth::CRef<D3D10::CShader>& result, TArguments... arguments)
    {
        Plinth::CRef<TShader> shader;
        const Status status = TShader::Create(arguments..., nullptr, *this, shader);
        result = shader;
        return status;
    }
};

} // namespace Tests
