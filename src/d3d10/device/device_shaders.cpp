// The device's operations that create and bind shaders, and what the shaders read: samplers and constant buffers.

#include "d3d10/device/device.h"
#include "d3d10/resources/resource_kinds.h"
#include "d3d10/shaders/pixel_shader.h"
#include "d3d10/shaders/stage_shaders.h"
#include "d3d10/states/state_objects.h"
#include "d3d10/tasks/compute_engine.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/domain_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/shaders/vertex_shader.h"

#include <cfloat>

namespace D3D10 {
namespace {

using Orrin3D::ShaderStage;

// A shader that binds more class instances than this keeps the binding it had.
constexpr size_t kMostClassInstances = 253;

// The shader, or null when it was not made, which the runtime then learns why: E_OUTOFMEMORY when memory ran out,
// E_FAIL when the code was refused (malformed, invalid, or beyond what the adapter runs).
template <typename TShader>
CRef<CShader> Result(IDevice& device, Orrin3D::Status status, CRef<TShader>& shader)
{
    using Orrin3D::Status;
    if (Orrin3D::Succeeded(status)) {
        return CRef<CShader>(std::move(shader));
    }
    device.SetError(HasAny(status, Status::OutOfMemory | Status::OutOfGraphicsMemory) ? E_OUTOFMEMORY : E_FAIL);
    return nullptr;
}

// The state-processor handle of what a buffer made for a shader, or bound by the runtime, holds; null for other kinds.
Orrin3D::CConstantBufferState* ConstantsOf(CShaderBuffer* buffer)
{
    auto* resource = static_cast<CResource*>(buffer);
    if (!resource || resource->GetClass() != ResourceClass::ConstantBuffer) {
        return nullptr;
    }
    // A deferred context knows the buffer by a clone, which has memory and a state of its own only once the context
    // discards it. Until then the clone has no state to bind, and the recorded draws would read zeros where Direct3D
    // has them read the buffer itself.
    return static_cast<const CResourceConstantBuffer&>(resource->GetMemoryOwner()).GetState();
}

} // namespace

CRef<CShader> CDevice::CreateVertexShader(const uint32_t* code, const D3D10DDIARG_STAGE_IO_SIGNATURES*, CShader* source)
{
    CRef<CVertexShader> shader;
    return Result(*this, CVertexShader::Create(code, source, m_ShaderHost, shader), shader);
}

CRef<CShader> CDevice::CreateGeometryShader(const uint32_t* code, const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures,
                                            CShader* source)
{
    const D3D10DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT arguments = {.pShaderCode = code};
    CRef<CGeometryShader> shader;
    return Result(*this, CGeometryShader::Create(arguments, signatures, source, m_ShaderHost, shader), shader);
}

CRef<CShader> CDevice::CreatePixelShader(const uint32_t* code, const D3D10DDIARG_STAGE_IO_SIGNATURES*, CShader* source)
{
    CRef<CPixelShader> shader;
    return Result(*this, CPixelShader::Create(code, source, m_ShaderHost, shader), shader);
}

CRef<CShader> CDevice::CreateHullShader(const uint32_t* code, const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures,
                                        CShader* source)
{
    CRef<CHullShader> shader;
    return Result(*this, CHullShader::Create(code, signatures, source, m_ShaderHost, shader), shader);
}

CRef<CShader> CDevice::CreateDomainShader(const uint32_t* code,
                                          const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures, CShader* source)
{
    CRef<CDomainShader> shader;
    return Result(*this, CDomainShader::Create(code, signatures, source, m_ShaderHost, shader), shader);
}

CRef<CShader> CDevice::CreateComputeShader(const uint32_t* code, CShader* source)
{
    CRef<CComputeShader> shader;
    return Result(*this, CComputeShader::Create(code, source, m_ShaderHost, shader), shader);
}

CRef<CShader>
CDevice::CreateGeometryShaderWithStreamOutput(const D3D11DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT* arguments,
                                              const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, CShader* source)
{
    const D3D11DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT none = {};
    CRef<CGeometryShader> shader;
    return Result(*this,
                  CGeometryShader::CreateWithStreamOutput(arguments ? *arguments : none, signatures, source,
                                                          m_ShaderHost, shader),
                  shader);
}

CRef<CShader>
CDevice::CreateGeometryShaderWithStreamOutput10(const D3D10DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT* arguments,
                                                const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, CShader* source)
{
    const D3D10DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT none = {};
    CRef<CGeometryShader> shader;
    return Result(*this,
                  CGeometryShader::Create(arguments ? *arguments : none, signatures, source, m_ShaderHost, shader),
                  shader);
}

// The runtime unbinds a shader before it destroys it, but the constants that came with it stay in their slots until
// another shader's take them, and they go with the shader: so they leave their slots now.
void CDevice::DestroyShader(CRef<CShader> shader)
{
    if (shader) {
        UnbindShaderSideObjects(*shader);
    }
}

void CDevice::UnbindShaderSideObjects(const CShader& shader)
{
    Orrin3D::CBindingSetters bindings = State().Bindings();
    const std::pair<uint32_t, CShaderBuffer*> buffers[] = {
        {Orrin3D::kImmediateConstantBuffer, shader.GetImmediateConstantBuffer()},
        {Orrin3D::kInterfaceConstantBuffer, shader.GetClassInstanceBuffer()},
    };
    for (const Orrin3D::ShaderStage stage : Orrin3D::kShaderStages) {
        const auto& slots = State().Record().Stages[stage].ConstantBuffers.Slots;
        for (const auto& [slot, buffer] : buffers) {
            const Orrin3D::CConstantBufferState* constants = ConstantsOf(buffer);
            if (constants && slots[slot] == constants) {
                bindings.SetConstantBuffer(nullptr, stage, slot);
            }
        }
    }
}

// The plain entry binds a shader without class instances, and the runtime calls it so for a shader with interfaces
// too: every slot is then empty and its calls do nothing. Left as it was, the class-instance buffer would keep what a
// binding before this one put there, or nothing ever filled at all, whose distance of 0 is a branch to itself that
// never ends; and the current variant might be one compiled for those earlier instances.
void CDevice::SetShader(ShaderStage stage, CShader* shader)
{
    if (shader && shader != m_ShaderWithInstances && shader->GetClassInstanceBuffer()) {
        static_cast<void>(shader->ApplyShaderInterfaceBindings({}, nullptr));
    }
    Orrin3D::CBindingSetters bindings = State().Bindings();
    Orrin3D::CShader* handle = shader ? shader->GetStateHandle() : nullptr;
    switch (stage) {
    case ShaderStage::Vertex:
        bindings.SetVertexShader(static_cast<Orrin3D::CVertexShader*>(handle));
        break;
    case ShaderStage::Geometry:
        bindings.SetGeometryShader(static_cast<Orrin3D::CGeometryShader*>(handle));
        break;
    case ShaderStage::Pixel:
        bindings.SetPixelShader(static_cast<Orrin3D::CPixelShader*>(handle));
        break;
    case ShaderStage::Hull:
        bindings.SetHullShader(static_cast<Orrin3D::CHullShader*>(handle));
        break;
    case ShaderStage::Domain:
        bindings.SetDomainShader(static_cast<Orrin3D::CDomainShader*>(handle));
        break;
    case ShaderStage::Compute:
        bindings.SetComputeShader(static_cast<Orrin3D::CComputeShader*>(handle));
        break;
    }
    if (shader) {
        BindShaderSideObjects(*shader, stage);
    }
}

// The constants that a shader brings with it take the stage's two highest slots, which the runtime never binds.
void CDevice::BindShaderSideObjects(const CShader& shader, ShaderStage stage)
{
    Orrin3D::CBindingSetters bindings = State().Bindings();
    if (Orrin3D::CConstantBufferState* constants = ConstantsOf(shader.GetImmediateConstantBuffer())) {
        bindings.SetConstantBuffer(constants, stage, Orrin3D::kImmediateConstantBuffer);
    }
    if (Orrin3D::CConstantBufferState* instances = ConstantsOf(shader.GetClassInstanceBuffer())) {
        bindings.SetConstantBuffer(instances, stage, Orrin3D::kInterfaceConstantBuffer);
    }
}

void CDevice::VsSetShader(CShader* shader)
{
    SetShader(ShaderStage::Vertex, shader);
}

// A geometry shader with stream output marks its draws as such in the path indicator.
void CDevice::GsSetShader(CShader* shader)
{
    SetShader(ShaderStage::Geometry, shader);
    m_Indicator.Bound = IndicatorKind::Plain;
    if (shader) {
        const auto* hardware = static_cast<const Orrin3D::CGeometryShader*>(shader->GetHardwareShader());
        m_Indicator.Bound = hardware && hardware->Description().StreamOutput ? IndicatorKind::StreamOutput
                                                                             : IndicatorKind::GeometryShader;
    }
}

void CDevice::PsSetShader(CShader* shader)
{
    SetShader(ShaderStage::Pixel, shader);
    if (GetAdapter().Has(Platform::Workaround::CountsPixelsOfHiddenDraws)) {
        const auto* hardware =
            shader ? static_cast<const Orrin3D::CPixelShader*>(shader->GetHardwareShader()) : nullptr;
        m_Queries.NotePixelShader(hardware && hardware->Description().ExecutionMode ==
                                                  Orrin3D::PixelExecutionMode::EarlyDepthStencil);
    }
}

void CDevice::HsSetShader(CShader* shader)
{
    SetShader(ShaderStage::Hull, shader);
}

void CDevice::DsSetShader(CShader* shader)
{
    SetShader(ShaderStage::Domain, shader);
}

void CDevice::CsSetShader(CShader* shader)
{
    if (RecordsCpuCompute()) {
        NoteRecordedComputeShader(shader);
    }
    SetShader(ShaderStage::Compute, shader);
}

void CDevice::SetShaderWithIfaces(ShaderStage stage, void (IDevice::*setShader)(CShader*), CShader* shader,
                                  const SClassInstances& instances)
{
    if (!shader || instances.Tables.size() > kMostClassInstances) {
        return;
    }
    const Orrin3D::Status status = shader->ApplyShaderInterfaceBindings(instances.Tables, instances.Data);
    if (Orrin3D::Succeeded(status)) {
        m_ShaderWithInstances = shader;
        (this->*setShader)(shader);
        m_ShaderWithInstances = nullptr;
        return;
    }
    // The stage keeps what it had when that is this shader. Another shader it had the runtime now holds as replaced,
    // and may destroy at once: kept, it would have the next draw read a shader that is gone, so the stage is left
    // empty instead. A binding that found no memory is the one failure that the call may report; the runtime hears of
    // it, as a removal where the device is lost.
    if (!shader->HasVariant(State().Record().GetShader(stage))) {
        (this->*setShader)(nullptr);
    }
    if (HasAny(status, Orrin3D::Status::OutOfMemory | Orrin3D::Status::OutOfGraphicsMemory)) {
        SetError(E_OUTOFMEMORY);
    }
}

void CDevice::VsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    SetShaderWithIfaces(ShaderStage::Vertex, &IDevice::VsSetShader, shader, instances);
}

void CDevice::GsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    SetShaderWithIfaces(ShaderStage::Geometry, &IDevice::GsSetShader, shader, instances);
}

void CDevice::PsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    SetShaderWithIfaces(ShaderStage::Pixel, &IDevice::PsSetShader, shader, instances);
}

void CDevice::HsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    SetShaderWithIfaces(ShaderStage::Hull, &IDevice::HsSetShader, shader, instances);
}

void CDevice::DsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    SetShaderWithIfaces(ShaderStage::Domain, &IDevice::DsSetShader, shader, instances);
}

void CDevice::CsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    SetShaderWithIfaces(ShaderStage::Compute, &IDevice::CsSetShader, shader, instances);
    if (RecordsCpuCompute()) {
        NoteRecordedComputeInstances(shader, instances);
    }
}

// Samplers.

// A recording's sampler has the engine's twin that its compute work reads when the list runs.
CRef<CSamplerState> CDevice::CreateSampler(const D3D10_DDI_SAMPLER_DESC& description)
{
    CRef<CSamplerState> sampler = CSamplerState::Create(description, GetStateEnvironment());
    if (sampler && RecordsCpuCompute()) {
        AttachCpuSampler(*sampler, description);
    }
    return sampler;
}

// Filters linearly and clamps in every coordinate. Clamped coordinates never reach the border colour, which is that
// of the later interface.
CSamplerState* CDevice::DefaultSampler()
{
    constexpr D3D10_DDI_SAMPLER_DESC kDefault = {.Filter = D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR,
                                                 .AddressU = D3D10_DDI_TEXTURE_ADDRESS_CLAMP,
                                                 .AddressV = D3D10_DDI_TEXTURE_ADDRESS_CLAMP,
                                                 .AddressW = D3D10_DDI_TEXTURE_ADDRESS_CLAMP,
                                                 .MipLODBias = 0.0f,
                                                 .MaxAnisotropy = 1,
                                                 .ComparisonFunc = D3D10_DDI_COMPARISON_NEVER,
                                                 .BorderColor = {1.0f, 1.0f, 1.0f, 1.0f},
                                                 .MinLOD = -FLT_MAX,
                                                 .MaxLOD = FLT_MAX};
    if (!m_DefaultSampler) {
        m_DefaultSampler = CreateSampler(kDefault);
    }
    return m_DefaultSampler.Get();
}

// Every sampler slot of a new context holds the default sampler, as one that is emptied later does.
void CDevice::BindDefaultSamplers()
{
    const std::array<CSamplerState*, Orrin3D::kSamplerSlotCount> empty = {};
    for (const ShaderStage stage : Orrin3D::kShaderStages) {
        SetSamplers(stage, 0, empty);
    }
}

// A sampler that some record still binds goes out of it with its last reference.
void CDevice::DestroySampler(CRef<CSamplerState> sampler)
{
    if (sampler) {
        State().ReleaseSampler(&sampler->GetHardwareState());
    }
}

// Direct3D samples through an empty slot as through its default sampler, where the processor's empty entry would
// filter by points and wrap: the slot gets a sampler of that description.
void CDevice::SetSamplers(ShaderStage stage, uint32_t firstSlot, CList<CSamplerState> samplers)
{
    Orrin3D::CPublicStateProcessor& state = State();
    for (uint32_t i = 0; i < samplers.size(); ++i) {
        CSamplerState* sampler = samplers[i] ? samplers[i] : DefaultSampler();
        Orrin3D::CSamplerState* hardware = sampler ? &sampler->GetHardwareState() : nullptr;
        state.Bindings().SetSampler(state.AcquireSampler(hardware).Get(), stage, firstSlot + i);
    }
}

void CDevice::VsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers)
{
    SetSamplers(ShaderStage::Vertex, firstSlot, samplers);
}

void CDevice::GsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers)
{
    SetSamplers(ShaderStage::Geometry, firstSlot, samplers);
}

void CDevice::PsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers)
{
    SetSamplers(ShaderStage::Pixel, firstSlot, samplers);
}

void CDevice::HsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers)
{
    SetSamplers(ShaderStage::Hull, firstSlot, samplers);
}

void CDevice::DsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers)
{
    SetSamplers(ShaderStage::Domain, firstSlot, samplers);
}

void CDevice::CsSetSamplers(uint32_t slot, CSamplerState* sampler)
{
    if (RecordsCpuCompute()) {
        NoteRecordedComputeSampler(slot, sampler);
    }
    SetSamplers(ShaderStage::Compute, slot, CList<CSamplerState>(&sampler, 1));
}

// Constant buffers.

void CDevice::SetConstantBuffers(ShaderStage stage, uint32_t firstSlot, CList<CResource> buffers)
{
    Orrin3D::CBindingSetters bindings = State().Bindings();
    for (uint32_t i = 0; i < buffers.size(); ++i) {
        bindings.SetConstantBuffer(ConstantsOf(buffers[i]), stage, firstSlot + i);
    }
}

void CDevice::VsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers)
{
    SetConstantBuffers(ShaderStage::Vertex, firstSlot, buffers);
}

void CDevice::GsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers)
{
    SetConstantBuffers(ShaderStage::Geometry, firstSlot, buffers);
}

void CDevice::PsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers)
{
    SetConstantBuffers(ShaderStage::Pixel, firstSlot, buffers);
}

void CDevice::HsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers)
{
    SetConstantBuffers(ShaderStage::Hull, firstSlot, buffers);
}

void CDevice::DsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers)
{
    SetConstantBuffers(ShaderStage::Domain, firstSlot, buffers);
}

void CDevice::CsSetConstantBuffers(uint32_t slot, CResource* buffer)
{
    if (RecordsCpuCompute()) {
        NoteRecordedComputeConstants(slot, buffer);
    }
    SetConstantBuffers(ShaderStage::Compute, slot, CList<CResource>(&buffer, 1));
}

} // namespace D3D10
