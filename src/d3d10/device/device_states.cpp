// The device's operations on the fixed-function state, the input assembler, viewports, scissors and stream output.

#include "d3d10/device/device.h"
#include "d3d10/resources/resource_kinds.h"
#include "d3d10/states/element_layout.h"
#include "d3d10/states/pipeline_translation.h"
#include "d3d10/states/state_objects.h"
#include "orrin3d/state/record/context_record.h"
#include "orrin3d/state/record/state_environment.h"
#include "orrin3d/transport/buffer_resource.h"
#include "orrin3d/transport/command_list.h"
#include "services/settings.h"

#include <algorithm>

namespace D3D10 {
namespace {

using Orrin3D::kRenderTargetCount;

uint32_t BufferSize(const CResource& buffer)
{
    return buffer.GetMip(0).TexelWidth;
}

// What the separate setters take of a target whose state binds value by value.
void ApplyTargetBlend(Orrin3D::COutputMergerSetters& merger, uint32_t target,
                      const Orrin3D::STargetBlendDescription& blend, bool writesSamples)
{
    merger.SetBlendEnable(target, blend.BlendEnable);
    merger.SetIndependentAlphaBlendEnable(target, blend.IndependentAlphaEnable);
    merger.SetPreBlendClamp(target, blend.BlendEnable);
    merger.SetPostBlendClamp(target, blend.BlendEnable);
    merger.SetSrcBlend(target, blend.SrcBlend);
    merger.SetDestBlend(target, blend.DestBlend);
    merger.SetBlendOp(target, blend.Op);
    merger.SetSrcBlendAlpha(target, blend.SrcBlendAlpha);
    merger.SetDestBlendAlpha(target, blend.DestBlendAlpha);
    merger.SetBlendOpAlpha(target, blend.OpAlpha);
    const Orrin3D::SChannelMask& mask = blend.WriteEnables;
    merger.SetRenderTargetWriteMask(target, {.Red = mask.Red && writesSamples,
                                             .Green = mask.Green && writesSamples,
                                             .Blue = mask.Blue && writesSamples,
                                             .Alpha = mask.Alpha && writesSamples});
}

Orrin3D::SVertexElement ToVertexElement(const CElementLayout::SRecord& record)
{
    return {.Format = GetFormatInfo(record.Format).HardwareFormat,
            .Slot = record.InputSlot,
            .Offset = record.AlignedByteOffset,
            .Valid = record.Used};
}

} // namespace

SStateEnvironment CDevice::GetStateEnvironment() const
{
    const Orrin3D::CPublicStateProcessor& state = State();
    return {.Family = GetInterfaceFamily(),
            .AnisotropyLimit = state.Environment().Hardware.Anisotropy.Max,
            .AnisotropyOverride = Services::GetControlPanel3DPreset().AnisotropyOverride,
            .MaxLod = state.Environment().Hardware.Lod.Max};
}

// Blend.

CRef<CBlendState> CDevice::CreateBlendState(const D3D10_1_DDI_BLEND_DESC& description)
{
    return CBlendState::Create(description);
}

CRef<CBlendState> CDevice::CreateBlendState10(const D3D10_DDI_BLEND_DESC& description)
{
    return CBlendState::Create(description);
}

void CDevice::DestroyBlendState(CRef<CBlendState>) {}

void CDevice::SetBlendState(CBlendState& state, const float blendFactor[4], uint32_t sampleMask)
{
    Orrin3D::COutputMergerSetters merger = State().OutputMerger();
    const Orrin3D::CBlendState& hardware = state.GetHardwareState();
    if (state.IsPrebuilt()) {
        merger.SetBlendState(&state.GetHardwareState());
    } else {
        merger.SetBlendState(nullptr);
        for (uint32_t target = 0; target < kRenderTargetCount; ++target) {
            ApplyTargetBlend(merger, target, hardware.Description.Targets[target], sampleMask != 0);
        }
        merger.SetClampRange(hardware.Description.Targets[0].ClampRange);
        merger.SetAlphaToCoverageEnable(state.AlphaToCoverageFromLegacy());
    }
    if (state.UsesBlendFactor()) {
        merger.SetBlendConstant({blendFactor[0], blendFactor[1], blendFactor[2], blendFactor[3]});
    }
    merger.SetSampleMask(sampleMask);
}

// Depth and stencil.

CRef<CDepthStencilState> CDevice::CreateDepthStencilState(const D3D10_DDI_DEPTH_STENCIL_DESC& description)
{
    return CDepthStencilState::Create(description);
}

void CDevice::DestroyDepthStencilState(CRef<CDepthStencilState>) {}

void CDevice::SetDepthStencilState(CDepthStencilState* state, uint32_t stencilReference)
{
    if (!state) {
        return;
    }
    using Orrin3D::StencilFace;
    const Orrin3D::SDepthStencilDescription& description = state->Description();
    Orrin3D::COutputMergerSetters merger = State().OutputMerger();
    merger.SetDepthTestEnable(description.DepthTestEnable);
    merger.SetDepthWriteEnable(description.DepthWriteEnable);
    if (description.DepthTestEnable) {
        merger.SetDepthFunc(description.DepthFunc);
    }
    merger.SetStencilTestEnable(description.StencilTestEnable);
    if (!description.StencilTestEnable) {
        merger.SetStencilWriteEnable(false);
        return;
    }
    for (const StencilFace face : {StencilFace::Front, StencilFace::Back}) {
        const Orrin3D::SStencilFaceDescription& side =
            face == StencilFace::Front ? description.Front : description.Back;
        merger.SetStencilReadMask(face, side.ReadMask);
        if (face == StencilFace::Front) {
            merger.SetStencilWriteEnable(side.WriteMask != 0);
        }
        if (side.WriteMask != 0 || face == StencilFace::Back) {
            merger.SetStencilWriteMask(face, side.WriteMask);
        }
        merger.SetStencilReference(face, stencilReference);
        merger.SetStencilOps(face, side.FailOp, side.DepthFailOp, side.PassOp);
        merger.SetStencilFunc(face, side.Func);
    }
}

// The rasterizer.

CRef<CRasterState> CDevice::CreateRasterizerState(const D3D10_DDI_RASTERIZER_DESC& description)
{
    return CRasterState::Create(description, GetStateEnvironment());
}

void CDevice::DestroyRasterizerState(CRef<CRasterState>) {}

void CDevice::SetRasterizerState(CRasterState& state)
{
    State().Rasterizer().SetRasterizerState(&state.GetHardwareState());
}

// Viewports and scissors. The runtime sends one of each per call.

void CDevice::SetViewports(uint32_t index, const D3D10_DDI_VIEWPORT& viewport)
{
    Orrin3D::CViewportSetters viewports = State().Viewports();
    viewports.SetViewport(index, TranslateViewport(viewport));
    viewports.SetViewportDepthRange(index, viewport.MinDepth, viewport.MaxDepth);
}

// A rectangle is bounded by the largest target rather than the bound one, which may change after it.
void CDevice::SetScissorRects(uint32_t index, const D3D10_DDI_RECT& rectangle)
{
    const uint32_t extent = State().Environment().Hardware.MaxSurfaceExtent;
    State().Viewports().SetScissorRect(index, TranslateScissorRect(rectangle, extent, extent));
}

void CDevice::SetTextFilterSize(uint32_t width, uint32_t height)
{
    State().Pipeline().SetTextFilterSize(width, height);
}

// The input assembler.

CRef<CElementLayout> CDevice::CreateElementLayout(const D3D10DDIARG_CREATEELEMENTLAYOUT& arguments)
{
    return CElementLayout::Create(arguments);
}

void CDevice::DestroyElementLayout(CRef<CElementLayout>) {}

// Every element sets the stepping of its slot, so that a slot read per vertex now is no longer stepped per instance as
// under an earlier layout. Elements beyond the layout are cleared.
void CDevice::IaSetInputLayout(CElementLayout* layout)
{
    Orrin3D::CInputAssemblerSetters input = State().InputAssembler();
    const auto records = layout ? layout->Records() : std::span<const CElementLayout::SRecord>();
    for (uint32_t index = 0; index < records.size(); ++index) {
        const CElementLayout::SRecord& record = records[index];
        input.SetVertexElement(index, ToVertexElement(record));
        if (record.Used) {
            input.SetVertexBufferInstancing(record.InputSlot, record.Classification);
            input.SetVertexBufferStepRate(record.InputSlot, record.InstanceDataStepRate);
        }
    }
    m_VertexBufferWA.SetInputLayout(layout);
    const uint32_t capacity = State().Environment().Hardware.VertexElementCount;
    for (auto index = static_cast<uint32_t>(records.size()); index < capacity; ++index) {
        input.SetVertexElement(index, {});
    }
}

// The processor keeps its last topology through an undefined one, but Direct3D draws nothing of an undefined
// topology (the default state, and what ClearState sets): the draws are left out until a topology is set.
void CDevice::IaSetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY topology)
{
    m_HasTopology = topology != D3D10_DDI_PRIMITIVE_TOPOLOGY_UNDEFINED;
    if (m_HasTopology) {
        State().InputAssembler().SetPrimitiveTopology(TranslateTopology(topology));
    }
}

void CDevice::IaSetIndexBuffer(CResource* buffer, DXGI_FORMAT format, uint32_t offset)
{
    Orrin3D::CInputAssemblerSetters input = State().InputAssembler();
    if (!buffer) {
        input.SetIndexBuffer(nullptr);
        m_VertexBufferWA.SetIndexBuffer(0, 0, 0);
        return;
    }
    const SFormatInfo info = GetFormatInfo(format);
    const uint32_t size = BufferSize(*buffer);
    input.SetIndexBuffer(&buffer->GetHardwareResource());
    input.SetIndexFormat(info.HardwareFormat);
    input.SetIndexBufferOffset(std::min(offset, size));
    m_VertexBufferWA.SetIndexBuffer(info.BitsPerElement / 8, offset, size);
}

void CDevice::IaSetVertexBuffers(uint32_t firstSlot, CList<CResource> buffers, const uint32_t* strides,
                                 const uint32_t* offsets)
{
    for (uint32_t i = 0; i < buffers.size(); ++i) {
        BindVertexBuffer(firstSlot + i, buffers[i], strides ? strides[i] : 0, offsets ? offsets[i] : 0);
    }
}

// The hardware reads no further than the buffer; the tracker keeps the offset asked for.
void CDevice::BindVertexBuffer(uint32_t slot, CResource* buffer, uint32_t stride, uint32_t offset)
{
    Orrin3D::CInputAssemblerSetters input = State().InputAssembler();
    if (!buffer) {
        input.SetVertexBufferResource(slot, nullptr);
        m_VertexBufferWA.SetVertexBuffer(slot, nullptr, 0, 0, 0);
        return;
    }
    const uint32_t size = BufferSize(*buffer);
    input.SetVertexBufferResource(slot, &buffer->GetHardwareResource());
    input.SetVertexBufferStride(slot, stride);
    input.SetVertexBufferOffset(slot, std::min(offset, size));
    m_VertexBufferWA.SetVertexBuffer(slot, buffer, stride, offset, size);
}

void CDevice::ReleaseInputBuffer(const CResource& buffer)
{
    for (uint32_t slot = 0; slot < CVertexBufferWA::kSlotCount; ++slot) {
        if (m_VertexBufferWA.GetSlot(slot).Buffer == &buffer) {
            BindVertexBuffer(slot, nullptr, 0, 0);
        }
    }
    if (State().Record().Input.IndexBufferResource.Get() == &buffer.GetHardwareResource()) {
        IaSetIndexBuffer(nullptr, DXGI_FORMAT_UNKNOWN, 0);
    }
}

// Stream output. The runtime's slot is always below the number of targets.

namespace {

// An offset that a Welk command list binds a buffer at is the buffer's filled size from where the list runs, also
// where the list draws nothing into it (Direct3D 11.3, 14.4): a later append and an automatic draw, of the list or of
// the device, count from there. A draw of the list into the buffer places it again when its batch is submitted.
class CRecordedStreamFill final : public Orrin3D::IRecordedCpuWork {
public:
    CRecordedStreamFill(Orrin3D::CBufferState& target, uint32_t offset) : m_Target(&target), m_Offset(offset) {}

    Orrin3D::Status Run() override
    {
        Orrin3D::CStreamBufferResource* buffer = Orrin3D::AsOriginalStreamBuffer(m_Target->GetResource());
        if (!buffer) {
            return Orrin3D::Status::Failed;
        }
        // The counters keep what they hold, which the list's next placement of the buffer starts again.
        Orrin3D::SStreamFill& fill = buffer->Fill();
        fill.StartOffset = m_Offset;
        fill.RecordedStride = 0;
        fill.PositionKnown = true;
        return Orrin3D::Status::Success;
    }

private:
    CRef<Orrin3D::CBufferState> m_Target;
    uint32_t m_Offset;
};

} // namespace

void CDevice::SoSetTargets(uint32_t slot, CResource* buffer, uint32_t offset)
{
    MarkOutputsWritten();
    if (slot >= m_Outputs.StreamOutput.size()) {
        return;
    }
    m_Outputs.StreamOutput[slot] = buffer;
    Orrin3D::CBindingSetters bindings = State().Bindings();
    Orrin3D::CBufferState* target = buffer && buffer->GetClass() == ResourceClass::StreamOutputBuffer
                                        ? static_cast<const CResourceBuffer*>(buffer)->GetStreamOutputState()
                                        : nullptr;
    // The target needs its counters, where the hardware leaves how far it has filled the buffer.
    if (target && !State().AcquireResourceView(target)) {
        SetError(E_OUTOFMEMORY);
        target = nullptr;
    }
    bindings.SetStreamOutputTarget(target, slot);
    if (target) {
        bindings.SetStreamOutputWriteOffset(slot, offset);
        m_Outputs.StreamOutputExtent = std::max(m_Outputs.StreamOutputExtent, slot + 1);
    }
    if (target && offset != Orrin3D::kAppendOffset && IsDeferred() && !State().Environment().IsRyss()) {
        CRef<CRecordedStreamFill> fill = Plinth::MakeRef<CRecordedStreamFill>(*target, offset);
        if (!fill || Failed(GetContext().GetTransport().RecordCpuWork(*fill))) {
            SetError(E_OUTOFMEMORY);
        }
    }
}

} // namespace D3D10
