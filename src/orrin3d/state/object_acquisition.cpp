// The state processor's part in the life of shaders, views and state objects.

#include "orrin3d/compiler/passes/shader_compiler.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/state/emission/stream_output_builder.h"
#include "orrin3d/state/images/output_merger.h"
#include "orrin3d/state/images/sampler.h"
#include "orrin3d/state/state_processor.h"

namespace Orrin3D {
namespace {

CStreamOutput* StreamOutputWithoutProgram(const CShader& shader)
{
    if (shader.GetStage() != ShaderStage::Geometry || !shader.IsProgramEmpty()) {
        return nullptr;
    }
    return static_cast<const CGeometryShader&>(shader).Description().StreamOutput.Get();
}

bool AllowsPushConstants(const SStateEnvironment& environment, ShaderStage stage)
{
    switch (stage) {
    case ShaderStage::Vertex:
        return !environment.Has(Platform::Workaround::NoVertexPushConstants);
    case ShaderStage::Geometry:
    case ShaderStage::Pixel:
        return !environment.Has(Platform::Workaround::NoPixelPushConstants);
    default:
        return true;
    }
}

} // namespace

bool CPublicStateProcessor::SupportsStage(ShaderStage stage) const
{
    return m_Environment.IsRyss() || stage <= ShaderStage::Pixel;
}

ShaderLevel CPublicStateProcessor::GetHighestShaderLevel() const
{
    return m_Environment.IsRyss() ? ShaderLevel::Model5_0 : ShaderLevel::Model4_1;
}

// Welk's execution units have no double-precision arithmetic; raw and structured buffers they read like any other.
SShaderFeatures CPublicStateProcessor::GetShaderFeatures() const
{
    return {.DoublePrecision = m_Environment.IsRyss(), .RawAndStructuredBuffers = true};
}

Status CPublicStateProcessor::PrepareShader(CShader& shader, const SComparisonSamplingKey* variant)
{
    if (!SupportsStage(shader.GetStage()) || shader.GetLevel() > GetHighestShaderLevel() ||
        !GetShaderFeatures().Cover(shader.Declarations().NeededFeatures)) {
        return Status::Failed;
    }
    SShaderCompilerOptions options = GetDefaultShaderCompilerOptions();
    if (!AllowsPushConstants(m_Environment, shader.GetStage())) {
        options.Disable(ShaderPass::PushConstants);
    }
    RETURN_IF_FAILED(m_ShaderCompiler->RunPasses(shader, options));
    if (CStreamOutput* streamOutput = StreamOutputWithoutProgram(shader)) {
        m_Cache->LookupStreamOutputKernel(*streamOutput);
        return Status::Success;
    }
    const Status found = m_Cache->LookupKernel(shader, variant);
    // The other stages' kernels also depend on what is bound beside them, so one that does not compile here may yet
    // compile for the draw. A compute kernel depends on its shader alone: one that does not compile now, as when its
    // scratch space outgrows the thread's, never will, and a dispatch without it would write nothing and report
    // nothing, so the shader is refused here. So is one of any stage with a branch that no jump can carry as far as
    // it reaches, as what is bound beside it changes its kernel by a few instructions at most.
    return shader.GetStage() == ShaderStage::Compute || HasAny(found, Status::OutOfReach) ? found : Status::Success;
}

void CPublicStateProcessor::ReleaseShader(Plinth::CRef<CShader> shader)
{
    if (!shader) {
        return;
    }
    if (shader->GetReferenceCount() == 1) {
        for (const auto& record : m_Records) {
            ForgetShader(*record, *shader);
        }
    }
    if (CStreamOutput* streamOutput = StreamOutputWithoutProgram(*shader)) {
        m_Cache->ReleaseStreamOutputKernel(*streamOutput);
    } else {
        m_Cache->ReleaseKernel(*shader);
    }
}

Status CPublicStateProcessor::PrepareView(CSurfaceState& view)
{
    const bool needsCounters = view.GetKind() == ResourceKind::StreamBuffer && view.GetResource();
    return needsCounters ? AcquireCounterBuffer(*view.GetResource()) : Status::Success;
}

void CPublicStateProcessor::ReleaseResourceView(Plinth::CRef<CSurfaceState> view)
{
    if (!view) {
        return;
    }
    RetireView(*view);
    if (view->GetReferenceCount() == 1) {
        for (const auto& record : m_Records) {
            ForgetView(*record, *view);
        }
    }
    if (view->GetKind() == ResourceKind::StreamBuffer && view->GetResource()) {
        ReleaseCounterBuffer(*view->GetResource());
    }
}

uint32_t CPublicStateProcessor::GetCounterBufferUnits() const
{
    return m_Environment.Hardware.CounterBufferUnits;
}

uint32_t CPublicStateProcessor::GetCounterBufferStride() const
{
    return m_Environment.Has(Platform::Workaround::WideStreamOutputCounters) ? 4 : 1;
}

SStreamedCounterLayout CPublicStateProcessor::GetStreamedCounterLayout() const
{
    return {GetCounterBufferUnits(), GetCounterBufferStride()};
}

Status CPublicStateProcessor::ReadLargestStreamedCount(const CResource& counters, uint32_t& largest) const
{
    return CStreamedCounts(m_Context.GetResourceManager(), GetStreamedCounterLayout())
        .ReadLargestCount(counters, largest);
}

// A clone shares its source's counters, so that a command list appends where the immediate context left off.
Status CPublicStateProcessor::AcquireCounterBuffer(CResource& resource)
{
    if (resource.GetCounterBuffer()) {
        return Status::Success;
    }
    const uint32_t wordCount = GetCounterBufferUnits() * GetCounterBufferStride() * GetCounterBufferStride();
    const uint32_t size = wordCount * sizeof(uint32_t);

    Plinth::CRef<CPrivateResource> memory;
    RETURN_IF_FAILED(
        m_Context.GetResourceManager().CreateResource(PrivateResourceKind::Results, size, Binding::Auxiliary, memory));
    std::byte* mapping = memory->Lock(LockMode::WriteNoWait);
    if (!mapping) {
        return Status::Failed;
    }
    std::memset(mapping, 0, size);
    if (!memory->Unlock()) {
        return Status::Failed;
    }

    Plinth::CRef<CBufferState> counters;
    RETURN_IF_FAILED(CBufferState::Create(DriverFormat::R32_FLOAT, 0, wordCount, memory.Get(), counters));
    resource.SetCounterBuffer(counters.Get());
    return Status::Success;
}

void CPublicStateProcessor::ReleaseCounterBuffer(CResource& resource)
{
    if (resource.OwnsCounterBuffer()) {
        m_Context.GetResourceManager().ReleaseResource(resource.GetCounterBuffer()->GetResource());
        resource.SetCounterBuffer(nullptr);
    }
}

Status CPublicStateProcessor::CreateViewOfResource(CSurfaceResource& resource, DriverFormat format, uint32_t mipLevel,
                                                   Plinth::CRef<CSurfaceState>& view)
{
    const SImageViewDescription description = {.Format = format,
                                               .Range = {.Width = resource.GetWidth(),
                                                         .Height = resource.GetHeight(),
                                                         .FirstMip = mipLevel,
                                                         .LastMip = mipLevel,
                                                         .LastSlice = resource.GetArraySize() - 1}};
    Plinth::CRef<CSurfaceState> created;
    RETURN_IF_FAILED(CreateObject<CImageState>(created, resource.GetKind(), description, &resource));
    view = AcquireResourceView(created.Get());
    return view ? Status::Success : Status::OutOfMemory;
}

Plinth::CRef<CSamplerState> CPublicStateProcessor::AcquireSampler(CSamplerState* sampler)
{
    if (sampler && sampler->GetUsage() == SamplerUsage::Fixed && !sampler->GetImage()) {
        sampler->SetImage(BuildSamplerImage(m_Environment, sampler->GetDescription()));
    }
    return sampler;
}

void CPublicStateProcessor::ReleaseSampler(Plinth::CRef<CSamplerState> sampler)
{
    if (sampler && sampler->GetReferenceCount() > 1) {
        for (const auto& record : m_Records) {
            ForgetSampler(*record, *sampler);
        }
    }
}

Plinth::CRef<CBlendState> CPublicStateProcessor::AcquireBlendStateImage(CBlendState* state)
{
    if (state) {
        state->Image = BuildBlendImage(state->Description);
    }
    return state;
}

Plinth::CRef<CDepthStencilState> CPublicStateProcessor::AcquireDepthStencilStateImage(CDepthStencilState* state)
{
    if (state) {
        state->Image = BuildDepthStencilImage(state->Description);
    }
    return state;
}

} // namespace Orrin3D
