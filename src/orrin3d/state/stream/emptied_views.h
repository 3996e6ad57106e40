#pragma once

// Welk's surfaces have no field for a resource's own clamp on its levels. Loads, gathers and level queries of a view
// that the clamp leaves without levels are rewritten in the program to read out of bounds, but samples are not: where
// a program reads such a view only through samples, its binding table names instead a surface of one texel of the
// view's format and dimension whose texel is the format's zero, so that every sample, at any level of detail, reads
// 0 in the format's components and the defaults of those it lacks, as a read out of bounds does.

#include "orrin3d/hardware/state/sampler_image.h"
#include "orrin3d/hardware/state/surface_image.h"
#include "orrin3d/state/record/context_record.h"
#include "orrin3d/state/record/state_environment.h"
#include "orrin3d/transport/command_list.h"
#include "orrin3d/transport/private_resource.h"

#include <optional>
#include <vector>

namespace Orrin3D {

class CPrivateResourceManager;
class CShader;
struct SMeasuringView;
struct SShaderBindings;

// Where the program's resource register `slot` is one that the compiler gave a view's size and level-of-detail
// queries, the view that it stands for; otherwise null.
const SMeasuringView* FindMeasuringView(const SShaderBindings& bindings, uint32_t slot);

// Whether the stage's program samples only the view in `slot` and the resource's clamp leaves the view no level. Never
// on Ryss, whose surfaces carry the clamp.
bool SamplesZerosInPlaceOf(const SWelkStateProcessorContext& record, ShaderStage stage, const CShader& shader,
                           uint32_t slot);

// The memory of the surfaces of one zero texel, made when a view first needs one and kept with the context.
class CZeroTexels {
public:
    // The image of one zero texel that stands for the view that `image` describes, and the memory that it reads.
    Status Describe(CPrivateResourceManager& resources, DriverFormat format, SSurfaceImage& image, CResource*& memory);

private:
    enum Pattern : uint32_t { AllZeros, TransparentBlocks, kPatternCount };

    std::array<Plinth::CRef<CPrivateResource>, kPatternCount> m_Memory;
};

// A hardware sampler of a recorded batch that samples views whose resources the application may clamp: a list
// samples its views by the clamps that their resources have when its batch is submitted (Direct3D 11.3, 5.8.2), so
// its entry is written again then, with the clamps of those views folded in as the driver's own entries have them
// (see GetSamplerLodClamps). Where its views are all ones that the binding tables may give a surface of one zero texel
// in their place, and the clamps then leave none of them a level, it addresses by clamping instead.
class CListedClampedSampler final : public IRecordedConstants {
public:
    static Status Create(const SStateEnvironment& environment, const SSamplerDescription& description,
                         Plinth::CRef<CListedClampedSampler>& listed);

    CListedClampedSampler(const SStateEnvironment& environment, const SSamplerDescription& description);

    // Where in the heap the entry lies; the entry as recorded, whose border colour every form keeps; and, for a
    // sampler of views that may be swapped for the zero texel, the form that addresses by clamping.
    void Place(CIndirectStateHeap& heap, uint32_t offset, const SamplerImage& recorded,
               const std::optional<SamplerImage>& clamped);

    Status AddView(CSurfaceState& view);

    Status Gather(CContextBase& context) override;

private:
    SStateEnvironment m_Environment;
    SSamplerDescription m_Description;
    std::vector<Plinth::CRef<CSurfaceState>> m_Views;
    Plinth::CRef<CIndirectStateHeap> m_Heap;
    uint32_t m_Offset = 0;
    SamplerImage m_Recorded;
    std::optional<SamplerImage> m_Clamped;
};

} // namespace Orrin3D
