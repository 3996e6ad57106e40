// The Ryss state processor's part in the life of views: the multisample control or fast-clear data of colour surfaces,
// the separate stencil of depth resources and the hidden counter of counted structured buffers, and the commands that
// read and write that counter.

#include "orrin3d/state/depth_auxiliary.h"
#include "orrin3d/state/emission/ryss_state_processor.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/transport/allocation_table.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "orrin3d/transport/buffer_state.h"
#include "orrin3d/transport/command_processor.h"
#include "orrin3d/transport/private_resource.h"
#include "orrin3d/transport/resource_manager.h"

#include <cstring>

namespace Orrin3D {
namespace {

// Kernels reach the counter as one word beside the view's own binding-table entry.
constexpr uint32_t kCounterSize = sizeof(uint32_t);

// Everything that kernels wrote has to be in memory before the streamer reads the count.
constexpr FlushFlags kCountFlush = Flush::ReadCaches | Flush::WriteCaches | Flush::Submit;

CStructuredBufferState* AsCountedView(CSurfaceState& view)
{
    if (view.GetKind() != ResourceKind::StructuredBuffer) {
        return nullptr;
    }
    auto& structured = static_cast<CStructuredBufferState&>(view);
    return structured.HasCounter() ? &structured : nullptr;
}

CResource* HiddenCounterOf(CSurfaceState& view)
{
    CStructuredBufferState* counted = AsCountedView(view);
    CBufferState* counter = counted ? counted->GetCounterView() : nullptr;
    return counter ? counter->GetResource() : nullptr;
}

// Multisampled colour surfaces keep which samples of a pixel differ in control data beside them. The clear processor
// registers its own views of a surface with the surface's auxiliary data switched off.
bool NeedsMultisampleControl(const SStateEnvironment& environment, const CImageState& view,
                             const CSurfaceResource& surface)
{
    const uint32_t samples = surface.GetSampleCount();
    return view.GetKind() == ResourceKind::Surface2D && surface.GetKind() == ResourceKind::Surface2D &&
           (samples == 4 || samples == 8) && !(surface.GetUsage() & Binding::DepthStencil) &&
           !surface.FastClear().NoAuxiliary && surface.Tracker().Kind != BindingKind::Read &&
           !(surface.GetArraySize() > 1 && environment.Has(Platform::Workaround::RebaseMultisampledSliceViews));
}

// A single-sample colour surface that can be a render target gets a surface in which a clear of the whole surface to
// zeros and ones is recorded block by block, instead of being written out. That is for surfaces of one level and one
// slice, which a clear of one view covers whole.
bool NeedsFastClearBuffer(const SStateEnvironment& environment, const CImageState& view,
                          const CSurfaceResource& surface)
{
    const uint32_t bits = view.GetBitsPerElement();
    return view.GetKind() == ResourceKind::Surface2D && surface.GetKind() == ResourceKind::Surface2D &&
           surface.GetSampleCount() == 1 && surface.GetMipCount() == 1 && surface.GetArraySize() == 1 &&
           surface.GetTiling() != Tiling::Linear && IsFastClearElementSize(bits) &&
           (surface.GetUsage() & Binding::RenderTarget) && !(surface.GetUsage() & Binding::DepthStencil) &&
           !surface.FastClear().NoAuxiliary && surface.Tracker().Kind != BindingKind::Read &&
           !environment.Has(Platform::Workaround::NoSingleSampleFastColorClear);
}

} // namespace

// The auxiliary data is laid out by the view's element size; multisample control data is in use from the start.
Status CRyssStateProcessor::CreateColorAuxiliary(const CImageState& view, CSurfaceResource& surface)
{
    SColorAuxiliaryRecord* record = surface.GetColorAuxiliaryRecord();
    if (!record) {
        std::unique_ptr<SColorAuxiliaryRecord> created(new SColorAuxiliaryRecord());
        if (!created) {
            return Status::OutOfMemory;
        }
        record = created.get();
        surface.SetColorAuxiliaryRecord(std::move(created));
    }
    if (record->Surface) {
        return Status::Success;
    }
    const SPrivateSurfaceDescription description = {
        .Dimension = surface.GetKind(),
        .Use = PrivateSurfaceUse::ColorAuxiliary,
        .Width = surface.GetWidth(),
        .Height = surface.GetHeight(),
        .SampleCount = surface.GetSampleCount(),
        .ArraySize = surface.GetArraySize(),
        .BitsPerElement = view.GetBitsPerElement(),
        .Usage = Binding::AnyShaderResource | Binding::RenderTarget,
        .Tiling = surface.GetTiling(),
    };
    RETURN_IF_FAILED(CPrivate2DResource::Create(GetContext().GetResourceManager(), description, record->Surface));
    record->Enabled = surface.GetSampleCount() != 1;
    return Status::Success;
}

// The auxiliary surfaces of an image come with its first view that needs them: multisample control data for colour,
// and for the combined depth-stencil formats a surface of their own for the stencil, whether the view is bound for
// depth or read by a shader.
Status CRyssStateProcessor::PrepareView(CSurfaceState& view)
{
    RETURN_IF_FAILED(CWelkStateProcessor::PrepareView(view));
    if (CStructuredBufferState* counted = AsCountedView(view)) {
        return CreateHiddenCounter(*counted);
    }
    const CImageState* image = AsImageState(&view);
    CSurfaceResource* surface = AsSurface(view.GetResource());
    if (!image || !surface) {
        return Status::Success;
    }
    if (NeedsMultisampleControl(Environment(), *image, *surface) ||
        NeedsFastClearBuffer(Environment(), *image, *surface)) {
        return CreateColorAuxiliary(*image, *surface);
    }
    // A linear surface, such as the twin that takes the CPU's rows, is never the depth unit's: it holds the depth and
    // the stencil side by side, and a surface of its stencil would only stand stale in place of them.
    if (!(surface->GetUsage() & Binding::DepthStencil) || !IsCombinedDepthStencilFormat(view.GetFormat()) ||
        surface->GetTiling() == Tiling::Linear) {
        return Status::Success;
    }
    const SDepthAuxiliaryRecord* record = GetDepthAuxRecord(&view);
    if (record && record->HierarchicalDepth) {
        return Status::Success;
    }
    Status status = CreateDepthAuxSurfaces(Environment(), GetContext().GetResourceManager(), *image,
                                           {.HierarchicalDepth = false, .Stencil = true});
    if (Succeeded(status)) {
        status = RegisterDepthAuxView(*image);
    }
    if (Failed(status)) {
        CWelkStateProcessor::RetireView(view);
    }
    return status;
}

// The memory goes back through the manager, which keeps it until the batches that use it are done.
void CRyssStateProcessor::RetireView(CSurfaceState& view)
{
    CWelkStateProcessor::RetireView(view);
    CStructuredBufferState* counted = AsCountedView(view);
    if (!counted || !counted->GetOwnCounterView() || view.GetReferenceCount() > 1) {
        return;
    }
    GetContext().GetResourceManager().ReleaseResource(counted->GetOwnCounterView()->GetResource());
    counted->SetCounterView(nullptr);
}

// A new counter starts at 0; the device sets another start through SetStructureCount.
Status CRyssStateProcessor::CreateHiddenCounter(CStructuredBufferState& view)
{
    if (view.GetCounterView()) {
        return Status::Success;
    }
    CPrivateResourceManager& resources = GetContext().GetResourceManager();
    Plinth::CRef<CPrivateResource> memory;
    RETURN_IF_FAILED(resources.CreateResource(PrivateResourceKind::Results, kCounterSize,
                                              Binding::Auxiliary | Binding::AnyShaderResource, memory));
    std::byte* mapping = memory->Lock(LockMode::WriteNoWait);
    if (!mapping) {
        resources.ReleaseResource(memory);
        return Status::Failed;
    }
    std::memset(mapping, 0, kCounterSize);
    Plinth::CRef<CBufferState> counter;
    if (!memory->Unlock() || Failed(CBufferState::Create(DriverFormat::R32_UINT, 0, 1, memory.Get(), counter))) {
        resources.ReleaseResource(memory);
        return Status::Failed;
    }
    view.SetCounterView(counter.Get());
    return Status::Success;
}

uint32_t CRyssStateProcessor::GetCopyStructureCountSize() const
{
    const CCommandProcessor& commands = GetContext().GetCommandProcessor();
    return commands.GetPipeControlSize() + commands.GetRegisterLoadFromMemorySize() +
           CCommandProcessor::kRegisterStoreSize;
}

uint32_t CRyssStateProcessor::GetSetStructureCountSize() const
{
    return GetContext().GetCommandProcessor().GetPipeControlSize();
}

// The count goes from the hidden counter through a register of the streamer into the destination.
Status CRyssStateProcessor::CopyStructureCount(CCommandWriter& writer, CResource& destination, uint32_t offset,
                                               CSurfaceState& source)
{
    CResource* counter = HiddenCounterOf(source);
    if (!counter) {
        return Status::Failed;
    }
    CPrivateResourceManager& resources = GetContext().GetResourceManager();
    const uint32_t from = resources.AddToAllocationList(*counter, Access::Read);
    const uint32_t to = resources.AddToAllocationList(destination, Access::Write);
    if (from == CAllocationTable::kNoAllocation || to == CAllocationTable::kNoAllocation) {
        return Status::NoCommandSpace;
    }
    CCommandProcessor& commands = GetContext().GetCommandProcessor();
    commands.WritePipeControl(writer, kCountFlush);
    commands.WriteRegisterLoadFromMemory(writer, {from, 0}, Register::PrimitiveEndOffset);
    commands.WriteRegisterStore(writer, {to, offset}, Register::PrimitiveEndOffset);
    return Status::Success;
}

// The count is written once the work before it is done, so that kernels already queued count from the old one.
Status CRyssStateProcessor::SetStructureCount(CCommandWriter& writer, CSurfaceState& view, uint32_t count)
{
    CResource* counter = HiddenCounterOf(view);
    if (!counter) {
        return Status::Failed;
    }
    const uint32_t index = GetContext().GetResourceManager().AddToAllocationList(*counter, Access::Write);
    if (index == CAllocationTable::kNoAllocation) {
        return Status::NoCommandSpace;
    }
    GetContext().GetCommandProcessor().WritePipeControlToAllocation(
        writer, Flush::StreamerStall,
        {.Operation = PostSyncOperation::WriteValue, .Target = {index, 0}, .Value = count});
    return Status::Success;
}

} // namespace Orrin3D
