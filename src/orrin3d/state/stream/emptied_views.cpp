#include "orrin3d/state/stream/emptied_views.h"

#include "orrin3d/shaders/shader.h"
#include "orrin3d/state/images/sampler.h"
#include "orrin3d/state/images/surface.h"
#include "orrin3d/state/stream/push_constants.h"
#include "orrin3d/transport/create_object.h"
#include "orrin3d/transport/resource_manager.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace Orrin3D {
namespace {

// A texel's row, with its alignment, fits in this pitch whatever the format; the memory holds the six faces of a cube
// with the rows that Welk leaves between slices, in every format.
constexpr uint32_t kZeroPitch = 64;
constexpr uint32_t kZeroMemorySize = 64 * 1024;

// A BC1 block whose end points are equal (both 0) takes the three-colour form, where index 3 is transparent black;
// a block of zero bytes would be opaque black. Every other format decodes zero bytes as 0 in each of its components:
// a BC7 block of zero bytes is of the reserved mode, which decodes to 0 in all four (Direct3D 11.3, 19.5.6, 19.5.14).
constexpr std::array<uint8_t, 8> kTransparentBlock = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

bool IsBc1(DriverFormat format)
{
    return format == DriverFormat::BC1_UNORM || format == DriverFormat::BC1_UNORM_SRGB;
}

} // namespace

const SMeasuringView* FindMeasuringView(const SShaderBindings& bindings, uint32_t slot)
{
    const auto measuring = std::span(bindings.MeasuringViews).first(bindings.MeasuringViewCount);
    const auto found =
        std::ranges::find_if(measuring, [&](const SMeasuringView& entry) { return entry.Register == slot; });
    return found != measuring.end() ? &*found : nullptr;
}

bool SamplesZerosInPlaceOf(const SWelkStateProcessorContext& record, ShaderStage stage, const CShader& shader,
                           uint32_t slot)
{
    const auto& views = record.Stages[stage].Resources.Slots;
    return !record.Environment->IsRyss() && slot < views.size() && SamplesOnly(shader, slot) &&
           GetViewLevelClamp(views[slot]).IsEmpty;
}

Status CZeroTexels::Describe(CPrivateResourceManager& resources, DriverFormat format, SSurfaceImage& image,
                             CResource*& memory)
{
    const Pattern pattern = IsBc1(format) ? TransparentBlocks : AllZeros;
    Plinth::CRef<CPrivateResource>& texels = m_Memory[pattern];
    if (!texels) {
        Plinth::CRef<CPrivateResource> made;
        RETURN_IF_FAILED(
            resources.CreateResource(PrivateResourceKind::Texture, kZeroMemorySize, Binding::AnyShaderResource, made));
        std::byte* bytes = made->Lock(LockMode::WriteNoWait);
        if (!bytes) {
            return Status::Failed;
        }
        // The whole memory holds the pattern, so that every block or texel that the surface's layout names holds it.
        if (pattern == TransparentBlocks) {
            for (uint32_t offset = 0; offset < kZeroMemorySize; offset += kTransparentBlock.size()) {
                std::memcpy(bytes + offset, kTransparentBlock.data(), kTransparentBlock.size());
            }
        } else {
            std::memset(bytes, 0, kZeroMemorySize);
        }
        if (!made->Unlock()) {
            return Status::Failed;
        }
        texels = std::move(made);
    }
    memory = texels.Get();

    // The view's format, dimension, faces and alignment, over one texel of one level and one slice or cube.
    using Fields = WelkSurfaceFields;
    image.Tag.Set(SurfaceTag::ResourceOffset, 0);
    image.Tag.Set(SurfaceTag::Plane, SurfacePlane::Whole);
    image.State.Set(SurfaceStateWords::BaseAddress, 0);
    for (const SField field :
         {Fields::Width, Fields::Height, Fields::MipCountOrLevel, Fields::FirstMip, Fields::FirstSlice,
          Fields::ViewExtent, Fields::SampleCountLog2, Fields::MipLayout, Fields::Tiled, Fields::TileWalkY}) {
        image.State.Set(field, 0);
    }
    for (const SField field : {SurfaceStateWords::Depth, SurfaceStateWords::OffsetX, SurfaceStateWords::OffsetY,
                               SurfaceStateWords::VerticalLineStride, SurfaceStateWords::VerticalLineStrideOffset}) {
        image.State.Set(field, 0);
    }
    image.State.Set(Fields::Pitch, kZeroPitch - 1);
    return Status::Success;
}

CListedClampedSampler::CListedClampedSampler(const SStateEnvironment& environment,
                                             const SSamplerDescription& description)
    : m_Environment(environment), m_Description(description)
{
}

Status CListedClampedSampler::Create(const SStateEnvironment& environment, const SSamplerDescription& description,
                                     Plinth::CRef<CListedClampedSampler>& listed)
{
    return CreateObject<CListedClampedSampler>(listed, environment, description);
}

void CListedClampedSampler::Place(CIndirectStateHeap& heap, uint32_t offset, const SamplerImage& recorded,
                                  const std::optional<SamplerImage>& clamped)
{
    m_Heap = &heap;
    m_Offset = offset;
    m_Recorded = recorded;
    m_Clamped = clamped;
}

Status CListedClampedSampler::AddView(CSurfaceState& view)
{
    return CatchOutOfMemory([&] { m_Views.emplace_back(&view); });
}

Status CListedClampedSampler::Gather(CContextBase&)
{
    if (!m_Heap || m_Views.empty()) {
        return Status::Failed;
    }
    const bool emptied = m_Clamped && std::ranges::all_of(m_Views, [](const Plinth::CRef<CSurfaceState>& view) {
                             return GetViewLevelClamp(view.Get()).IsEmpty;
                         });
    SamplerImage image;
    if (emptied) {
        image = *m_Clamped;
    } else {
        CSamplerLodClampFold clamps;
        for (const Plinth::CRef<CSurfaceState>& view : m_Views) {
            clamps.Add(view.Get());
        }
        image = BuildClampedSamplerImage(m_Environment, m_Description, clamps.Get());
        image.Set(SamplerImage::BorderColorPointer, m_Recorded.Get(SamplerImage::BorderColorPointer));
    }
    return WriteRecordedHeap(*m_Heap, [&](std::byte* heap) {
        std::memcpy(heap + m_Offset, &image, SamplerImage::kSize);
        return Status::Success;
    });
}

} // namespace Orrin3D
