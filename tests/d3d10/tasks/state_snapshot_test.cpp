#include "d3d10/tasks/state_snapshot.h"
#include "dudi/objects/shader.h"
#include "platform/ddi/states.h"
#include "tests/dudi/support/view_twins.h"

#include <gtest/gtest.h>

namespace {

using namespace D3D10;

struct SStateRecord {
    SStateRecord()
    {
        DUDI::ConstructCloakingStateRecord(&Storage);
        EXPECT_EQ(DUDI::InitializeCloakingStateRecord(State(), 1024.0f), 0u);
    }
    ~SStateRecord() { DUDI::DestroyCloakingStateRecord(&State()); }
    DUDI::SDrawState& State() { return *std::launder(reinterpret_cast<DUDI::SDrawState*>(&Storage)); }

    alignas(DUDI::SDrawState) unsigned char Storage[sizeof(DUDI::SDrawState)];
};

// A view's clamp is the resource's minimum level of detail less the view's most detailed level, at least 0; past the
// view's last level it is 14, as it is for a minimum above 14. A resource that no minimum was set for clamps nothing.
TEST(StateSnapshot, AViewIsClampedByItsResourcesMinimumLevelOfDetail)
{
    const struct {
        uint32_t MostDetailed, Levels;
        float MinLod;
        bool Stored;
        float Clamp;
        uint32_t Level;
    } cases[] = {
        {1, 3, 2.5f, true, 1.5f, 1}, {1, 2, 2.5f, true, 14.0f, 14}, {0, 4, 20.0f, true, 14.0f, 14},
        {2, 2, 1.0f, true, 0.0f, 0}, {0, 5, 3.75f, true, 3.75f, 3}, {0, 5, 3.0f, false, 0.0f, 0},
    };
    DUDI::Testing::STwin twin(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 32, 32, 5, 1);
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.MostDetailed << " " << row.Levels << " " << row.MinLod);
        const DUDI::Testing::CViewPtr view =
            DUDI::Testing::MakeView(DUDI::Testing::TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                               row.MostDetailed, row.Levels),
                                    twin.Resource);
        ASSERT_TRUE(view);
        DUDI::SStageBinding binding = {};
        ASSERT_EQ(DUDI::AllocateStageBindingArrays(binding), 0u);
        binding.Views[0] = {view.get(), 7.0f, 7};
        binding.Views[1] = {nullptr, 7.0f, 7};
        binding.ViewCount = 2;
        DUDI::CMinLodMap lods;
        ASSERT_EQ(lods.Store(reinterpret_cast<uint64_t>(row.Stored ? twin.Resource : nullptr), row.MinLod), 0u);
        ComputeViewLodClamps(binding, lods);
        EXPECT_EQ(binding.Views[0].MinLod, row.Clamp);
        EXPECT_EQ(binding.Views[0].MinLevel, row.Level);
        EXPECT_EQ(binding.Views[1].MinLod, 0.0f);
        EXPECT_EQ(binding.Views[1].MinLevel, 0u);
        DUDI::FreeStageBindingArrays(binding);
    }
}

// A draw whose geometry shader streams out and rasterizes no stream writes no target: its snapshot carries no output
// state even with a pixel shader bound; with a rasterized stream it carries all of it.
TEST(StateSnapshot, AStreamOutputDrawThatRasterizesNothingCarriesNoOutputState)
{
    DUDI::CShaderWithStreamOutput geometry;
    geometry.m_Compiled = 1;
    geometry.m_hasOutput = 1;
    DUDI::CSWGPShader pixel;
    // Only compared: the copy never reads a view.
    auto* target = reinterpret_cast<DUDI::IResourceView*>(&pixel);
    for (const uint32_t rasterized : {DUDI::kNoRasterizedStream, 0u}) {
        SCOPED_TRACE(rasterized);
        geometry.m_rasterizedStream = rasterized;
        SStateRecord record, snapshot;
        DUDI::SDrawState& state = record.State();
        state.Binding(DUDI::Stage::Geometry).Shader = &geometry;
        state.StreamOutput.Shader = &geometry;
        state.Binding(DUDI::Stage::Pixel).Shader = &pixel;
        state.DepthEnable = 1;
        state.StencilEnable = 1;
        state.OutputViews[0] = target;
        ASSERT_EQ(CopyCpuStateRecord(snapshot.State(), state), 0u);
        const bool rasterizes = rasterized != DUDI::kNoRasterizedStream;
        EXPECT_EQ(snapshot.State().DepthEnable, rasterizes ? 1u : 0u);
        EXPECT_EQ(snapshot.State().StencilEnable, rasterizes ? 1u : 0u);
        EXPECT_EQ(snapshot.State().OutputViews[0], rasterizes ? target : nullptr);
        EXPECT_EQ(snapshot.State().StreamOutput.Shader, &geometry);
    }
}

// The pre-draw test counts the resource slots of the vertex shader, of the hull and domain shaders only when both are
// bound and a patch list is drawn, and of the geometry shader only once it is compiled.
TEST(StateSnapshot, ShaderCountsComeFromTheStagesTheDrawRuns)
{
    constexpr uint32_t kTriangles = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    constexpr uint32_t kPatches = D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 2;
    constexpr uint32_t kLastPatches = D3D11_DDI_PRIMITIVE_TOPOLOGY_32_CONTROL_POINT_PATCHLIST;
    const struct {
        const char* Name;
        uint32_t Vertex, Hull, Domain, Geometry;
        bool HullBound, DomainBound, GeometryCompiled;
        uint32_t Topology;
        bool Counts;
    } cases[] = {
        {"nothing declared", 0, 0, 0, 0, true, true, true, kPatches, false},
        {"vertex", 2, 0, 0, 0, false, false, false, kTriangles, true},
        {"hull and domain on patches", 0, 1, 0, 0, true, true, false, kPatches, true},
        {"domain on the last patch list", 0, 0, 3, 0, true, true, false, kLastPatches, true},
        {"hull and domain on triangles", 0, 1, 1, 0, true, true, false, kTriangles, false},
        {"hull without domain", 0, 4, 0, 0, true, false, false, kPatches, false},
        {"compiled geometry", 0, 0, 0, 1, false, false, true, kTriangles, true},
        {"geometry not compiled", 0, 0, 0, 1, false, false, false, kTriangles, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        DUDI::CVertexShader vertex;
        DUDI::CHullShader hull;
        DUDI::CDomainShader domain;
        DUDI::CShaderWithStreamOutput geometry;
        vertex.m_ResourceSlotCount = row.Vertex;
        hull.m_ResourceSlotCount = row.Hull;
        domain.m_ResourceSlotCount = row.Domain;
        geometry.m_ResourceSlotCount = row.Geometry;
        geometry.m_Compiled = row.GeometryCompiled ? 1 : 0;
        SStateRecord record;
        DUDI::SDrawState& state = record.State();
        state.Topology = row.Topology;
        state.Binding(DUDI::Stage::Vertex).Shader = &vertex;
        state.Binding(DUDI::Stage::Hull).Shader = row.HullBound ? &hull : nullptr;
        state.Binding(DUDI::Stage::Domain).Shader = row.DomainBound ? &domain : nullptr;
        state.Binding(DUDI::Stage::Geometry).Shader = &geometry;
        EXPECT_EQ(HasShaderCounts(state), row.Counts);
    }
}

} // namespace
