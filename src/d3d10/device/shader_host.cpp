/*
 * Carries the shader code's requests to the device's state processor, its resources and its bound
 * state. Shader handles carry one counted reference from AcquireShader to ReleaseShader. Constant
 * buffers are made here as ordinary resources and handed out under their base type, so later calls
 * cast them back to CResource. The queries on bound state read the state processor's record and
 * answer with null or nothing for an empty or out-of-range slot.
 */
#include "d3d10/device/shader_host.h"

#include "d3d10/device/command_list.h"
#include "d3d10/device/device.h"
#include "d3d10/resources/resource_kinds.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/state/cache/kernel_entry.h"

namespace D3D10 {
namespace {

// Constant buffers are made of whole four-word registers.
constexpr uint32_t kRegisterSize = 16;

// Gives null for a null handle and for a shader that has no kernel entry yet. The cast holds only
// for handles whose entry is program cache data. The result points at the description itself, not
// at a copy.
const Orrin3D::SKernelDescription* KernelOf(ShaderStateHandle handle)
{
    const auto* entry =
        handle ? static_cast<const Orrin3D::CKernelProgramCacheData*>(handle->KernelEntry.Get()) : nullptr;
    return entry ? &entry->Program().Description() : nullptr;
}

} // namespace

Orrin3D::ShaderLevel CDeviceShaderHost::GetShaderLevel() const
{
    return m_Device.State().GetHighestShaderLevel();
}

// The state processor's reference travels in the handle.
Orrin3D::Status CDeviceShaderHost::AcquireShader(Orrin3D::CShader& shader, const Orrin3D::SComparisonSamplingKey* key,
                                                 ShaderStateHandle& handle)
{
    // The handle is written only on success; a failed acquisition returns early and leaves the
    // caller's value as it was.
    Plinth::CRef<Orrin3D::CShader> acquired;
    RETURN_IF_FAILED(m_Device.State().AcquireShader(shader, key, acquired));
    // Detach gives up the reference without releasing it, so the handle now owns one count that
    // must go back through ReleaseShader.
    handle = acquired.Detach();
    return Orrin3D::Status::Success;
}

void CDeviceShaderHost::ReleaseShader(ShaderStateHandle handle)
{
    // Adopt takes over the count that AcquireShader detached, without adding another. Releasing a
    // handle twice would therefore give back a count that is not held.
    m_Device.State().ReleaseShader(Plinth::CRef<Orrin3D::CShader>::Adopt(handle));
}

// A dynamic constant buffer of the driver's own, which the runtime never sees.
Plinth::CRef<CShaderBuffer> CDeviceShaderHost::CreateDynamicConstantBuffer(uint32_t byteSize)
{
    // A request for 0 bytes is raised to 1 and so becomes one register of 16 bytes; 20 bytes
    // become 32.
    const uint32_t width = Plinth::AlignUp(std::max(byteSize, 1u), kRegisterSize);
    // A buffer is one row, so the width is given both as texel and as physical size and the other
    // extents are 1. The record is local, so the pointer to it serves only during the Create call.
    const D3D10DDI_MIPINFO mip = {width, 1, 1, width, 1, 1};
    D3D10DDIARG_CREATERESOURCE arguments = {};
    arguments.pMipInfoList = &mip;
    arguments.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
    arguments.Usage = D3D10_DDI_USAGE_DYNAMIC;
    arguments.BindFlags = D3D10_DDI_BIND_CONSTANT_BUFFER;
    arguments.MapFlags = D3D10_DDI_CPU_ACCESS_WRITE;
    arguments.Format = DXGI_FORMAT_UNKNOWN;
    arguments.SampleDesc = {1, 0};
    arguments.MipLevels = 1;
    arguments.ArraySize = 1;
    CRef<CResource> buffer;
    // Success needs a resource that exists and was classed as a constant buffer, since callers go
    // on to map it as one.
    if (!CResource::Create(m_Device.GetResourceHost(), &arguments, nullptr, nullptr, buffer) || !buffer ||
        buffer->GetClass() != ResourceClass::ConstantBuffer) {
        return nullptr;
    }
    return buffer;
}

Plinth::CRef<CShaderBuffer> CDeviceShaderHost::CreateContextCopy(CShaderBuffer& source)
{
    // The cast relies on the shader buffers that reach this host being CResource objects, as those
    // made here are.
    auto& original = static_cast<CResource&>(source);
    CCommandList* list = m_Device.GetRecordedCommandList();
    if (!m_Device.IsDeferred() || !list) {
        // Outside recording, the copy is a new buffer of the same width. Its contents are not
        // taken over here, so the caller has to fill it.
        return CreateDynamicConstantBuffer(original.GetMip(0).TexelWidth);
    }
    CRef<CResource> copy;
    // While recording, the copy is a clone of the original that the command list must also accept.
    // If the list refuses it, the local reference drops the clone on return.
    if (!CResource::Create(m_Device.GetResourceHost(), nullptr, nullptr, &original, copy) || !copy ||
        !list->KeepPrivateClone(*copy)) {
        return nullptr;
    }
    return copy;
}

void* CDeviceShaderHost::MapDiscard(CShaderBuffer& buffer)
{
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    // Discarding gives up the old contents, so the caller must write everything that the shader
    // will read. A null result means that nothing was mapped and Unmap must not follow.
    if (!m_Device.MapConstantBuffer(static_cast<CResource&>(buffer), 0, D3D10_DDI_MAP_WRITE_DISCARD, 0, mapped)) {
        return nullptr;
    }
    return mapped.pData;
}

void CDeviceShaderHost::Unmap(CShaderBuffer& buffer)
{
    m_Device.DynamicConstantBufferUnmap(static_cast<CResource&>(buffer), 0);
}

bool CDeviceShaderHost::NeedsComparisonVariants() const
{
    return m_Device.GetAdapter().Has(Platform::Workaround::ComparisonSampleVariants);
}

IShaderHost::SPixelKernelTraits CDeviceShaderHost::GetPixelKernelTraits(ShaderStateHandle handle) const
{
    const Orrin3D::SKernelDescription* kernel = KernelOf(handle);
    // Without a compiled kernel the default traits are returned, so a caller cannot tell this case
    // from a kernel that has neither trait.
    if (!kernel) {
        return {};
    }
    return {.UsesScratchSpace = kernel->ScratchSize != 0,
            .HasWideDispatch = kernel->Pixel.Simd16.IsPresent || kernel->Pixel.Simd32.IsPresent};
}

bool CDeviceShaderHost::RekeyPixelShader(ShaderStateHandle handle, const Orrin3D::SComparisonSamplingKey& from,
                                         const Orrin3D::SComparisonSamplingKey& to)
{
    // The null test comes first because the handle is dereferenced for the cast; a null handle
    // simply answers false.
    return handle && m_Device.State().HasPixelShaderOverride(static_cast<Orrin3D::CPixelShader&>(*handle), from, to);
}

void CDeviceShaderHost::BindPixelShader(ShaderStateHandle handle)
{
    // A null handle stays null through the cast and is passed on as a null shader.
    m_Device.State().Bindings().SetPixelShader(static_cast<Orrin3D::CPixelShader*>(handle));
}

const Orrin3D::CPixelShader* CDeviceShaderHost::GetBoundPixelShader() const
{
    return m_Device.State().Record().PixelShader;
}

const Orrin3D::SSamplerDescription* CDeviceShaderHost::GetBoundPixelSampler(uint32_t slot) const
{
    const auto& samplers = m_Device.State().Record().Stages[Orrin3D::ShaderStage::Pixel].Samplers;
    // The range is tested before the slot is read, and an empty slot also gives null.
    return slot < samplers.size() && samplers[slot] ? &samplers[slot]->GetDescription() : nullptr;
}

std::optional<IShaderHost::SBoundView> CDeviceShaderHost::GetBoundPixelView(uint32_t slot) const
{
    const auto& resources = m_Device.State().Record().Stages[Orrin3D::ShaderStage::Pixel].Resources.Slots;
    const Orrin3D::CSurfaceState* view = slot < resources.size() ? resources[slot] : nullptr;
    // The kind is tested before the cast below, because only surface views have an image range; a
    // buffer view gives no answer.
    if (!view || !Orrin3D::IsSurfaceKind(view->GetKind())) {
        return std::nullopt;
    }
    const Orrin3D::SImageRange& range = static_cast<const Orrin3D::CImageState*>(view)->GetRange();
    // The flag tells whether the view shows a single mip level: levels 3 to 3 give true, 0 to 4
    // give false.
    return SBoundView{view->GetFormat(), range.FirstMip == range.LastMip};
}

} // namespace D3D10
