/*
 * Looks up every use of a surface in a table of limits and folds the rows that match into one
 * record. Alignments and the least height grow to the strictest value, while the greatest height,
 * width and depth shrink to it. RestrictionOf starts from that record and then raises the base
 * alignment for marked surfaces on adapters that have the matching workaround. Nothing is kept
 * between calls.
 */
#include "host/kernel/restrictions.h"

#include <algorithm>
#include <optional>

namespace Host {
namespace {

using namespace Tallow;
using Platform::Workaround;

constexpr uint32_t kUnlimited = 0xFFFFFFFF;
constexpr uint32_t k2GiB = 0x80000000;
// A greatest width of 0 refuses every surface, since a width is at least 1. Combine takes the
// smaller maximum, so this record also wins over any other use of the same surface.
constexpr SRestriction kNothingFits{0, 0, 0, 0, 0, 0, 0, 0};

SRestriction OfType(ResourceType type, bool ryss, uint32_t planePitchAlignment)
{
    const uint32_t maxPitch = ryss ? 0x40000 : 0x20000;
    const uint32_t maxSide = ryss ? 16384 : 8192;
    switch (type) {
    case ResourceType::Buffer:
        return {4096, 32, k2GiB, 0, 1, k2GiB, kUnlimited, k2GiB};
    case ResourceType::Cube:
        // A cube has six faces: 6 times 341 stays within the 2048 slices of a plain texture, as 6
        // times 85 stays within 512.
        return {4096, 32, maxPitch, 1, maxSide, maxSide, 1, ryss ? 341u : 85u};
    case ResourceType::Texture3D:
        return {4096, 32, maxPitch, 1, 2048, 2048, 2048, kUnlimited};
    default:
        return {4096, planePitchAlignment, maxPitch, 1, maxSide, maxSide, kUnlimited, ryss ? 2048u : 512u};
    }
}

// The greatest pitch and array size stay those of the first use.
void Combine(std::optional<SRestriction>& all, const SRestriction& next)
{
    // The first match is copied whole, so MaxPitch and MaxArraySize come from the earliest
    // matching row of the table. Reordering the rows can change the result.
    if (!all) {
        all = next;
    }
    all->Alignment = std::max(all->Alignment, next.Alignment);
    all->PitchAlignment = std::max(all->PitchAlignment, next.PitchAlignment);
    all->MinHeight = std::max(all->MinHeight, next.MinHeight);
    all->MaxHeight = std::min(all->MaxHeight, next.MaxHeight);
    all->MaxWidth = std::min(all->MaxWidth, next.MaxWidth);
    all->MaxDepth = std::min(all->MaxDepth, next.MaxDepth);
}

SRestriction OfUses(const Platform::SAdapterInfo& adapter, const ResourceInfo& surface)
{
    const uint32_t usage = surface.Flags.Usage;
    const bool ryss = adapter.Platform.Generation != Platform::Generation::Welk;
    const uint32_t maxSide = ryss ? 16384 : 8192;
    const uint32_t planePitchAlignment = adapter.Has(Workaround::SurfacePitchAlign64) ? 64 : 32;
    const SRestriction generic;
    const struct {
        uint32_t Usage;
        SRestriction Restriction;
    } uses[] = {
        {Usage::Texture | Usage::RenderTarget | Usage::Auxiliary, OfType(surface.Type, ryss, planePitchAlignment)},
        {Usage::Depth, {4096, 64, 0x20000, 1, maxSide, maxSide}},
        {Usage::VertexBuffer | Usage::IndexBuffer, generic},
        {Usage::FlipChain, {0x40000, 64, 32768, 1, maxSide, maxSide, 1}},
        {Usage::CommandBuffer, {4096, 32}},
        {Usage::StateHeap | Usage::FencePage | Usage::ConstantBuffer | Usage::StreamOutput | Usage::MotionCompensation |
             Usage::FlatState | Usage::ScratchSpace,
         generic},
        {Usage::SeparateStencil | Usage::HierarchicalDepth, {4096, 128, 0x20000, 1, maxSide, maxSide}},
        {Usage::Video, OfType(ResourceType::Texture2D, ryss, planePitchAlignment)},
        {Usage::InterlacedScan, ryss ? SRestriction{8192} : kNothingFits},
        {Usage::Overlay, {4096, 512, 16384, 1, 4096, 4096, 1, 1}},
    };

    // This precedes the table, so it overrides all other use bits.
    if (usage & Usage::NoRestriction) {
        return generic;
    }
    std::optional<SRestriction> all;
    for (const auto& use : uses) {
        if (usage & use.Usage) {
            Combine(all, use.Restriction);
        }
    }
    if ((usage & Usage::Overlay) && surface.Format == Format::FirstPackedVideo && surface.Width == 640) {
        // This replaces the combined value instead of joining it, so 512 drops to 64. The Overlay
        // row has matched by now, so the optional holds a value.
        all->PitchAlignment = 64;
    }
    return all.value_or(kNothingFits);
}

} // namespace

SRestriction RestrictionOf(const Platform::SAdapterInfo& adapter, const ResourceInfo& surface)
{
    constexpr struct {
        uint32_t Mark;
        Workaround Condition;
        uint32_t Alignment;
    } kMarkedAlignments[] = {
        {AlignmentMark::First32K, Workaround::AlignFirstMarkedSurfacesTo32K, 0x8000},
        {AlignmentMark::Second32K, Workaround::AlignSecondMarkedSurfacesTo32K, 0x8000},
        {AlignmentMark::To512K, Workaround::AlignMarkedSurfacesTo512K, 0x80000},
    };

    SRestriction restriction = OfUses(adapter, surface);
    for (const auto& marked : kMarkedAlignments) {
        if ((surface.Flags.AlignmentMarks & marked.Mark) && adapter.Has(marked.Condition)) {
            // A flip chain surface, already at 0x40000, keeps that under a 32K mark and rises to
            // 0x80000 under the 512K one.
            restriction.Alignment = std::max(restriction.Alignment, marked.Alignment);
        }
    }
    return restriction;
}

} // namespace Host
