/*
 * Plans mip generation as a list of rectangles, without touching a device. PlanMipPasses checks
 * the ranges and picks a planner by the view's kind; the planner takes the mip, slice and size
 * fields from LevelPass and adds what the pixel program reads at the three corners.
 * ChooseMipProgram has to be given the same kind and filterability as the plan, because these
 * decide what the corner attributes mean.
 */
#include "d3d10/blit/mip_passes.h"

#include <algorithm>

namespace D3D10 {
namespace {

using Orrin3D::ResourceKind;

constexpr uint32_t kFacesPerCube = 6;

// The corners (0, 0), (0, H) and (W, H) of a face, as directions from the cube's centre.
constexpr std::array<std::array<SMipAttribute, 3>, kFacesPerCube> kFaceCorners = {{
    {{{0.5f, 0.5f, 0.5f, 0}, {0.5f, -0.5f, 0.5f, 0}, {0.5f, -0.5f, -0.5f, 0}}},     // +x
    {{{-0.5f, 0.5f, -0.5f, 0}, {-0.5f, -0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0.5f, 0}}}, // -x
    {{{-0.5f, 0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}}},     // +y
    {{{-0.5f, -0.5f, 0.5f, 0}, {-0.5f, -0.5f, -0.5f, 0}, {0.5f, -0.5f, -0.5f, 0}}}, // -y
    {{{-0.5f, 0.5f, 0.5f, 0}, {-0.5f, -0.5f, 0.5f, 0}, {0.5f, -0.5f, 0.5f, 0}}},    // +z
    {{{0.5f, 0.5f, -0.5f, 0}, {0.5f, -0.5f, -0.5f, 0}, {-0.5f, -0.5f, -0.5f, 0}}},  // -z
}};

// The normalised coordinates of the three corners, for the sampling programs.
constexpr std::array<SMipAttribute, 3> kCornerCoordinates = {{{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}}};

// Needs a level after sourceMip in `levels`. Face and Attributes keep their defaults until a
// planner sets them.
SMipPass LevelPass(uint32_t sourceMip, uint32_t sourceSlice, uint32_t destinationSlice,
                   std::span<const SMipLevelSize> levels)
{
    const SMipLevelSize& destination = levels[sourceMip + 1];
    return {.SourceMip = sourceMip,
            .SourceSlice = sourceSlice,
            .DestinationMip = sourceMip + 1,
            .DestinationSlice = destinationSlice,
            .Width = destination.Width,
            .Height = destination.Height};
}

// Slices do not depend on each other, so each goes through its whole chain in turn. Slices 0 to 1
// with mips 0 to 2 give four passes: mips 1 and 2 of slice 0, then mips 1 and 2 of slice 1.
void PlanArrayPasses(const SMipView& view, std::span<const SMipLevelSize> levels, std::vector<SMipPass>& passes)
{
    for (uint32_t slice = view.FirstSlice; slice <= view.LastSlice; ++slice) {
        for (uint32_t mip = view.FirstMip; mip < view.LastMip; ++mip) {
            SMipPass pass = LevelPass(mip, slice, slice, levels);
            const SMipLevelSize& source = levels[mip];
            // The limit to which the 2D load program clamps its addresses, (4, 0) for a level of 5
            // by 1. With the same value at all three corners, interpolation leaves it constant.
            const SMipAttribute lastTexel = {static_cast<float>(source.Width - 1),
                                             static_cast<float>(source.Height - 1), 0, 0};
            pass.Attributes = view.Filterable ? kCornerCoordinates : std::array{lastTexel, lastTexel, lastTexel};
            passes.push_back(pass);
        }
    }
}

// Each depth slice z of a level averages the slices 2z and 2z + 1 of the level above.
void PlanVolumePasses(const SMipView& view, std::span<const SMipLevelSize> levels, std::vector<SMipPass>& passes)
{
    // Levels form the outer loop here: a depth slice reads two slices of the level above, so that
    // level has to be complete first.
    for (uint32_t mip = view.FirstMip + 1; mip <= view.LastMip; ++mip) {
        const SMipLevelSize& source = levels[mip - 1];
        const SMipLevelSize& destination = levels[mip];
        // The view's depth slices count in mip 0 and halve with each level: a last slice of 7
        // becomes 3 at mip 1. The level's own depth caps the result.
        const uint32_t last = std::min(view.LastSlice >> mip, destination.Depth - 1);
        for (uint32_t z = view.FirstSlice >> mip; z <= last; ++z) {
            SMipPass pass = LevelPass(mip - 1, 0, z, levels);
            if (view.Filterable) {
                // The border between the two source slices, where linear filtering weighs them
                // equally. For a source depth of 8, a destination depth of 4 and z = 1 it is 0.25
                // + 0.125 = 0.375, between slices 2 and 3.
                const float between = static_cast<float>(z) / static_cast<float>(destination.Depth) +
                                      1.0f / static_cast<float>(source.Depth);
                pass.Attributes = kCornerCoordinates;
                for (SMipAttribute& attribute : pass.Attributes) {
                    attribute[2] = between;
                }
            } else {
                // The first three components bound the texel addresses; the fourth tells the load
                // program which depth slice it is drawing.
                const SMipAttribute limits = {static_cast<float>(source.Width - 1),
                                              static_cast<float>(source.Height - 1),
                                              static_cast<float>(source.Depth - 1), static_cast<float>(z)};
                pass.Attributes = {limits, limits, limits};
            }
            passes.push_back(pass);
        }
    }
}

// Every face of every cube that the view covers, from its first face on, in its own pass.
void PlanCubePasses(const SMipView& view, std::span<const SMipLevelSize> levels, std::vector<SMipPass>& passes)
{
    const uint32_t faceCount = view.LastSlice - view.FirstSlice + 1;
    for (uint32_t index = 0; index < faceCount; ++index) {
        const uint32_t face = index % kFacesPerCube;
        // Cubes count from the view's first slice, not from multiples of six. With FirstSlice 2
        // and index 8, the face is 2, the cube starts at 8 and the destination slice is 10.
        const uint32_t cube = view.FirstSlice + index - face;
        for (uint32_t mip = view.FirstMip; mip < view.LastMip; ++mip) {
            SMipPass pass = LevelPass(mip, cube, view.FirstSlice + index, levels);
            pass.Face = static_cast<float>(face);
            pass.Attributes = kFaceCorners[face];
            // Half a texel of the source level, in the units of a face.
            for (SMipAttribute& attribute : pass.Attributes) {
                // A face spans one unit, from -0.5 to 0.5, so a source 8 texels wide gives 0.0625.
                attribute[3] = 0.5f / static_cast<float>(levels[mip].Width);
            }
            passes.push_back(pass);
        }
    }
}

} // namespace

std::vector<SMipPass> PlanMipPasses(const SMipView& view, std::span<const SMipLevelSize> levels)
{
    std::vector<SMipPass> passes;
    // The first test keeps level indices inside `levels`, the second keeps the cube planner's face
    // count from wrapping. A FirstMip equal to LastMip needs no test, as the planners' mip loops
    // then add nothing.
    if (view.LastMip >= levels.size() || view.LastSlice < view.FirstSlice) {
        return passes;
    }
    switch (view.Kind) {
    case ResourceKind::Surface1D:
    case ResourceKind::Surface2D:
        PlanArrayPasses(view, levels, passes);
        break;
    case ResourceKind::Surface3D:
        PlanVolumePasses(view, levels, passes);
        break;
    case ResourceKind::SurfaceCube:
        PlanCubePasses(view, levels, passes);
        break;
    default:
        break;
    }
    return passes;
}

// Both tables are indexed by the kind's distance from Surface1D, so their order has to follow the
// enumeration's. A kind that is no surface falls to entry 0; GenerateMips has returned by then, as
// its plan is empty.
MipProgram ChooseMipProgram(ResourceKind kind, bool filterable)
{
    constexpr MipProgram kFiltered[] = {MipProgram::Sample1D, MipProgram::Sample2D, MipProgram::Sample3D,
                                        MipProgram::SampleCube};
    constexpr MipProgram kLoaded[] = {MipProgram::Load1D, MipProgram::Load2D, MipProgram::Load3D,
                                      MipProgram::PointSampleCube};
    const bool surface = Orrin3D::IsSurfaceKind(kind);
    const uint32_t form = surface ? static_cast<uint32_t>(kind) - static_cast<uint32_t>(ResourceKind::Surface1D) : 0;
    return filterable ? kFiltered[form] : kLoaded[form];
}

} // namespace D3D10
