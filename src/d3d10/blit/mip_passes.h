// Which rectangles make the mip levels of a view: every level below the first from the level above it.
#pragma once

#include "d3d10/blit/mip_programs.h"
#include "orrin3d/transport/resource.h"

#include <array>
#include <span>
#include <vector>

namespace D3D10 {

// What of a view the generation needs. The slices are array slices, the faces of cubes counted one by one, or depth
// slices of a volume; both ranges include their ends.
struct SMipView {
    Orrin3D::ResourceKind Kind = Orrin3D::ResourceKind::None;
    uint32_t FirstMip = 0;
    uint32_t LastMip = 0;
    uint32_t FirstSlice = 0;
    uint32_t LastSlice = 0;
    bool Filterable = true; // whether the sampler can average the format's texels
};

struct SMipLevelSize {
    uint32_t Width = 1; // in elements
    uint32_t Height = 1;
    uint32_t Depth = 1;
};

using SMipAttribute = std::array<float, 4>;

// One rectangle: a level, or one slice of it, drawn from the level above.
struct SMipPass {
    uint32_t SourceMip = 0;
    uint32_t SourceSlice = 0; // where the view of the level above starts: the slice, or the cube's first face
    uint32_t DestinationMip = 0;
    uint32_t DestinationSlice = 0; // the slice, face or depth slice drawn into
    uint32_t Width = 0;            // of the destination level
    uint32_t Height = 0;
    float Face = 1.0f; // the position's z: the face in a cube pass
    // At the corners (0, 0), (0, Height) and (Width, Height).
    std::array<SMipAttribute, 3> Attributes = {};
};

// The passes of one generation, in the order in which they are drawn: each level is drawn before the one below it
// reads it. A view without a level below its first, or of a buffer, has none.
std::vector<SMipPass> PlanMipPasses(const SMipView& view, std::span<const SMipLevelSize> levels);

// The program that averages texels for the view's form and format.
MipProgram ChooseMipProgram(Orrin3D::ResourceKind kind, bool filterable);

} // namespace D3D10
