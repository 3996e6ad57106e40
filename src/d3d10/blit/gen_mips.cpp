/*
 * Draws the mip levels below a view's first one, each from the level above. GenerateMips describes
 * the view, has PlanMipPasses list the passes, marks their destinations as written, fetches one
 * pixel program for the whole run and hands the passes to DrawPass in the planned order. That
 * order matters, because the level drawn by one pass can be the source of a later one. DrawPass
 * creates the two views of its pass and releases them before it returns.
 */
#include "d3d10/blit/gen_mips.h"

#include "d3d10/device/device.h"
#include "d3d10/resources/resource_view.h"
#include "orrin3d/hardware/format_attributes.h"

#include <algorithm>

namespace D3D10 {
namespace {

using Orrin3D::DriverFormat;
using Orrin3D::ResourceKind;
using Orrin3D::Status;
using Orrin3D::SystemValue;

// One corner as the draw reads it, 16 + 16 + 4 = 36 bytes. The face travels twice: as a float in
// the position's z, which the point-sampling cube program compares, and as the integer Face, which
// selects the slice to render into.
struct SMipVertex {
    std::array<float, 4> Position;
    SMipAttribute Attribute;
    uint32_t Face;
};
static_assert(sizeof(SMipVertex) == 36);

constexpr SBlitVertexElement kMipVertexElements[] = {
    {SystemValue::Position, DriverFormat::R32G32B32A32_FLOAT, offsetof(SMipVertex, Position)},
    {SystemValue::TextureCoordinate, DriverFormat::R32G32B32A32_FLOAT, offsetof(SMipVertex, Attribute)},
    {SystemValue::None, DriverFormat::R32_UINT, offsetof(SMipVertex, Face)},
};

constexpr uint32_t kFacesPerCube = 6;

// A sampler's place in this array is the index that the programs declare, so the order cannot
// change on its own.
constexpr BlitFilter kMipSamplers[] = {BlitFilter::Linear, BlitFilter::Point};
static_assert(kMipSamplers[kLinearSamplerIndex] == BlitFilter::Linear);
static_assert(kMipSamplers[kPointSamplerIndex] == BlitFilter::Point);

SMipView DescribeView(const Orrin3D::CImageState& state, Platform::Generation generation)
{
    const Orrin3D::SImageRange& range = state.GetRange();
    const auto attributes = Orrin3D::GetFormatAttributes(generation, Orrin3D::ToSurfaceFormat(state.GetFormat()));
    return {.Kind = state.GetKind(),
            .FirstMip = range.FirstMip,
            .LastMip = range.LastMip,
            .FirstSlice = range.FirstSlice,
            .LastSlice = range.LastSlice,
            .Filterable = attributes.CanFilter};
}

// Entry i is the size of mip i, which lets the planners index the list by level. Only the first
// slice is measured, as all slices of a level have the same size.
std::vector<SMipLevelSize> LevelSizes(const CResource& resource)
{
    std::vector<SMipLevelSize> levels;
    for (uint32_t mip = 0; mip < resource.Description().MipCount; ++mip) {
        levels.push_back({resource.GetSubresourceWidthInElements(mip), resource.GetSubresourceHeightInElements(mip),
                          resource.GetSubresourceDepth(mip)});
    }
    return levels;
}

} // namespace

bool CGenMips::Create(CDevice& device, CRef<CGenMips>& generator)
{
    generator = Plinth::MakeRef<CGenMips>(device);
    const SBlitSetup setup = {.Cull = Orrin3D::CullMode::Back, .SetsDepthBias = true, .Elements = kMipVertexElements};
    if (!generator || !generator->Initialize(kMipSamplers, setup)) {
        generator = nullptr;
        return false;
    }
    return true;
}

Orrin3D::CPixelShader* CGenMips::GetPixelShader(MipProgram program)
{
    const auto variant = static_cast<uint32_t>(program);
    if (Orrin3D::CPixelShader* built = GetProgram(variant)) {
        return built;
    }
    CRef<Orrin3D::CPixelShader> shader;
    if (Failed(Orrin3D::CPixelShader::Create(State().GetHighestShaderLevel(), shader)) ||
        Failed(BuildMipProgram(program, *shader))) {
        return nullptr;
    }
    return StoreProgram(variant, std::move(shader));
}

void CGenMips::GenerateMips(CResourceView& view)
{
    const Orrin3D::CImageState* state = Orrin3D::AsImageState(&view.GetSurfaceState());
    if (!state) {
        return;
    }
    CResource& resource = view.GetResource();
    const SMipView described = DescribeView(*state, GetDevice().GetAdapter().Platform.Generation);
    std::vector<SMipPass> passes;
    // Planning grows vectors and may run out of memory. The generation then ends before a level is
    // marked or drawn.
    if (Failed(Orrin3D::CatchOutOfMemory([&] { passes = PlanMipPasses(described, LevelSizes(resource)); })) ||
        passes.empty()) {
        return;
    }
    // Whatever the passes draw is no longer what the levels were cleared to, even where a pass fails.
    for (const SMipPass& pass : passes) {
        // The depth slices of a volume's level share one subresource, so a 3D pass marks slice 0
        // whichever depth slice it draws into.
        const uint32_t slice = described.Kind == ResourceKind::Surface3D ? 0 : pass.DestinationSlice;
        resource.MarkWritten(resource.GetSubresourceIndex(pass.DestinationMip, slice));
    }
    // Without its program a generation draws nothing at all rather than levels of whatever the stage held.
    Orrin3D::CPixelShader* program = GetPixelShader(ChooseMipProgram(described.Kind, described.Filterable));
    if (!program) {
        return;
    }
    CBlitScope scope(*this);
    for (const SMipPass& pass : passes) {
        // A later pass may read the level that this one failed to draw, so the first failure ends
        // the whole run.
        if (Failed(
                DrawPass(resource, state->GetFormat(), pass, *program, described.Kind == ResourceKind::SurfaceCube))) {
            return;
        }
    }
}

// A cube pass renders into the six faces of its cube at once, and the geometry stage sends the rectangle to the face
// that the vertices name; every other pass renders into its one slice.
Status CGenMips::DrawPass(CResource& resource, DriverFormat format, const SMipPass& pass,
                          Orrin3D::CPixelShader& program, bool cube)
{
    Orrin3D::CGeometryShader* routing = cube ? GetSliceProgram(Orrin3D::SliceKernel::SingleSlice) : nullptr;
    if (cube && !routing) {
        return Status::Failed;
    }
    const bool volume = resource.Description().Dimension == D3D10DDIRESOURCE_TEXTURE3D;
    CRef<Orrin3D::CSurfaceState> source = CreateSurfaceHandle(
        resource, resource.GetSubresourceIndex(pass.SourceMip, volume ? 0 : pass.SourceSlice), format);
    CRef<Orrin3D::CSurfaceState> destination;
    if (source) {
        // A cube pass binds all six faces, counted from the cube's first: a SourceSlice of 6 gives
        // slices 6 to 11.
        destination = cube ? CreateMipHandle(resource, pass.DestinationMip, pass.SourceSlice,
                                             pass.SourceSlice + kFacesPerCube - 1, format)
                           : CreateSliceHandle(resource, pass.DestinationMip, pass.DestinationSlice, format);
    }
    // This result stands when a view or the bind fails; only a draw replaces it.
    Status status = Status::OutOfMemory;
    if (source && destination && BindPass(*source, *destination, &program, routing)) {
        const auto width = static_cast<float>(pass.Width), height = static_cast<float>(pass.Height);
        // Destination pixels, in the corner order of the pass's Attributes, since the loop pairs
        // the two by index.
        const std::array<std::array<float, 2>, 3> corners = {{{0, 0}, {0, height}, {width, height}}};
        // The face within its cube: destination slice 8 in the cube that starts at 6 is face 2.
        const uint32_t face = cube ? pass.DestinationSlice - pass.SourceSlice : 0;
        std::array<SMipVertex, 3> vertices = {};
        for (uint32_t index = 0; index < vertices.size(); ++index) {
            vertices[index] = {{corners[index][0], corners[index][1], pass.Face, 1.0f}, pass.Attributes[index], face};
        }
        status = Draw(vertices.data(), sizeof(SMipVertex), static_cast<uint32_t>(vertices.size()));
    }
    // Reached whether or not the draw took place. The destination has to be unbound here, since
    // the next pass may bind the same level as its source.
    UnbindPass();
    ReleaseSurfaceHandle(source);
    ReleaseSurfaceHandle(destination);
    return status;
}

} // namespace D3D10
