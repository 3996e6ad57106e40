#include "d3d10/tasks/resource_walk.h"
#include "dudi/ia/topology.h"
#include "dudi/objects/allocator.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/element_layout.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_resource_view.h"
#include "tests/d3d10/tasks/mirrored_buffer.h"
#include "tests/support/failing_allocation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace D3D10;
using Tests::Pattern;
using Tests::SMirroredBuffer;

// A snapshot that binds a vertex buffer in slot 1 and a constant buffer in slot 0 of a vertex shader that reads it.
struct SWalkRig {
    SWalkRig()
        : Vertices(Device, Lock, 64, D3D10_DDI_BIND_VERTEX_BUFFER),
          Constants(Device, Lock, 64, D3D10_DDI_BIND_CONSTANT_BUFFER),
          Block(DUDI::AllocateAligned64(sizeof(DUDI::SDrawState))), State(DUDI::ConstructCloakingStateRecord(Block))
    {
        Lock.pDevice = Device.Device;
        Vertices.Fill(Device, Pattern(64, 1));
        Constants.Fill(Device, Pattern(64, 2));
        Vertices.Copy->SetSubresourceDirty(0, true);
        Constants.Copy->SetSubresourceDirty(0, true);
        State->VertexBufferSlotCount = 2;
        State->VertexBufferBound[1] = 1;
        Layout.m_SlotRecords[1].Used = 1;
        State->InputLayout = &Layout;
        State->VertexBuffers[1].Buffer = static_cast<DUDI::CBuffer*>(Vertices.Copy);
        Shader.m_ConstantBufferDeclared[0] = 1;
        Entry = {static_cast<DUDI::CBufferBase*>(Constants.Copy), 0};
        DUDI::SStageBinding& vertex = State->Binding(DUDI::Stage::Vertex);
        vertex.Shader = &Shader;
        vertex.ConstantBuffers = &Entry;
        vertex.ConstantBufferCount = 1;
    }
    ~SWalkRig()
    {
        DUDI::SStageBinding& vertex = State->Binding(DUDI::Stage::Vertex);
        if (vertex.ConstantBuffers == &Entry) {
            vertex.ConstantBuffers = nullptr; // the rig's own entry; arrays a derived rig allocates go with the record
        }
        DUDI::DestroyCloakingStateRecord(State);
        DUDI::FreeAligned64(Block);
    }

    Tests::SDeviceFixture Device;
    SDeviceLock Lock;
    SMirroredBuffer Vertices;
    SMirroredBuffer Constants;
    DUDI::CVertexShader Shader;
    DUDI::SConstantBufferEntry Entry = {};
    DUDI::CElementLayout Layout{1};
    void* Block;
    DUDI::SDrawState* State;
};

TEST(ResourceWalk, APinnedDrawTakesItsBuffersContentsAndGivesThePinsBack)
{
    SWalkRig rig;
    ApplyGeometryStageResources(CpuCopyPhase::Pin, rig.Lock, *rig.State, true);
    EXPECT_TRUE(rig.Vertices.Copy->IsSubresourceInUse(0));
    EXPECT_TRUE(rig.Constants.Copy->IsSubresourceInUse(0));
    ApplyGeometryStageResources(CpuCopyPhase::Map, rig.Lock, *rig.State, true);
    EXPECT_EQ(rig.Vertices.CopyBytes(64), Pattern(64, 1));
    EXPECT_EQ(rig.Constants.CopyBytes(64), Pattern(64, 2));
    EXPECT_FALSE(rig.Vertices.Copy->IsSubresourceDirty(0));
    ApplyGeometryStageResources(CpuCopyPhase::Release, rig.Lock, *rig.State, true);
    EXPECT_FALSE(rig.Vertices.Copy->IsSubresourceInUse(0));
    EXPECT_EQ(rig.Vertices.Resource->Cloaking.Get()->GetCpuResource(), rig.Vertices.Copy)
        << "the record's own use stays";
}

// A buffer kept in CPU memory whose copy the CPU wrote last (a copy task wrote it) keeps those bytes through the map,
// stale mark or not: the inner device's buffer is older.
TEST(ResourceWalk, AMapLeavesACpuWrittenBufferKeptInCpuMemoryAsItIs)
{
    SWalkRig rig;
    SCloakingResource& record = *rig.Vertices.Resource->Cloaking.Get();
    record.m_Renamable = true;
    record.m_CpuCopyCurrent = true;
    ASSERT_TRUE(rig.Vertices.Copy->AllocateSubresourceOverride(0));
    const std::vector<uint8_t> written = Pattern(64, 77);
    std::memcpy(reinterpret_cast<void*>(rig.Vertices.Copy->GetSubresourceOverride(0)), written.data(), 64);
    ApplyGeometryStageResources(CpuCopyPhase::Map, rig.Lock, *rig.State, false);
    EXPECT_EQ(rig.Vertices.CopyBytes(64), written);
    EXPECT_EQ(rig.Constants.CopyBytes(64), Pattern(64, 2)) << "the other buffers are filled as before";
}

TEST(ResourceWalk, ACopyThatCannotTakeItsContentsStaysStaleAndIsReported)
{
    SWalkRig rig;
    {
        const ::Test::CFailingAllocation refuse(0);
        ApplyGeometryStageResources(CpuCopyPhase::Map, rig.Lock, *rig.State, false);
    }
    EXPECT_TRUE(rig.Vertices.Copy->IsSubresourceDirty(0));
    // Work lost for want of memory gives the device up, which is all that the draw may report.
    EXPECT_THAT(rig.Device.RuntimeErrors,
                testing::AllOf(testing::Not(testing::IsEmpty()), testing::Each(HRESULT{D3DDDIERR_DEVICEREMOVED})));
    // The next piece's map takes them.
    ApplyGeometryStageResources(CpuCopyPhase::Map, rig.Lock, *rig.State, false);
    EXPECT_EQ(rig.Vertices.CopyBytes(64), Pattern(64, 1));
    EXPECT_FALSE(rig.Vertices.Copy->IsSubresourceDirty(0));
}

// A raw view of all 64 bytes of a buffer's copy.
std::unique_ptr<DUDI::CShaderResourceView> RawView(DUDI::IResource* copy)
{
    auto view = std::make_unique<DUDI::CShaderResourceView>();
    D3D11DDIARG_CREATESHADERRESOURCEVIEW description = {};
    description.Format = DXGI_FORMAT_R32_TYPELESS;
    description.ResourceDimension = D3D11DDIRESOURCE_BUFFEREX;
    description.BufferEx = {0, 16, D3D11_DDI_BUFFEREX_SRV_FLAG_RAW};
    EXPECT_EQ(view->Initialize(description, copy), 0u);
    return view;
}

// The rig's draw with a raw shader-resource buffer bound in slot 0 of `stage`, whose shader declares it.
struct SViewRig : SWalkRig {
    explicit SViewRig(DUDI::Stage stage)
        : Texels(Device, Lock, 64, D3D10_DDI_BIND_SHADER_RESOURCE, D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS),
          View(RawView(Texels.Copy))
    {
        Texels.Fill(Device, Pattern(64, 9));
        Texels.Copy->SetSubresourceDirty(0, true);
        StageShader.m_UsesResources = 1;
        StageShader.m_ResourceSlotDeclared[0] = 1;
        DUDI::SStageBinding& binding = State->Binding(stage);
        binding.Shader = stage == DUDI::Stage::Vertex ? &Shader : &StageShader;
        if (stage == DUDI::Stage::Vertex) {
            Shader.m_UsesResources = 1;
            Shader.m_ResourceSlotDeclared[0] = 1;
        }
        EXPECT_EQ(DUDI::AllocateStageBindingArrays(binding), 0u);
        if (stage == DUDI::Stage::Vertex) {
            binding.ConstantBuffers[0] = Entry; // the vertex stage keeps its constant buffer in the allocated arrays
        }
        binding.Views[0] = {View.get(), 0.0f, 0};
        binding.ViewBound[0] = 1;
        binding.ViewCount = 1;
    }

    SMirroredBuffer Texels;
    std::unique_ptr<DUDI::CShaderResourceView> View;
    DUDI::CVertexShader StageShader;
};

// A vertex shader's view takes the buffer's contents at the map; the pixel stage's views are pinned and released
// over their subresources, and a draw whose stream output rasterizes nothing leaves them alone.
TEST(ResourceWalk, TheViewsOfEachStageAreMappedOrPinnedAsTheStageNeeds)
{
    {
        SViewRig rig(DUDI::Stage::Vertex);
        ApplyGeometryStageResources(CpuCopyPhase::Map, rig.Lock, *rig.State, false);
        EXPECT_EQ(rig.Texels.CopyBytes(64), Pattern(64, 9));
        EXPECT_FALSE(rig.Texels.Copy->IsSubresourceDirty(0));
    }
    for (const bool rasterized : {true, false}) {
        SViewRig rig(DUDI::Stage::Pixel);
        DUDI::CShaderWithStreamOutput output;
        output.m_hasOutput = 1;
        output.m_rasterizedStream = rasterized ? 0 : DUDI::kNoRasterizedStream;
        rig.State->StreamOutput.Shader = &output;
        ApplyPixelStageResources(CpuCopyPhase::Pin, rig.Lock, *rig.State);
        EXPECT_EQ(rig.Texels.Copy->IsSubresourceInUse(0), rasterized);
        ApplyPixelStageResources(CpuCopyPhase::Release, rig.Lock, *rig.State);
        EXPECT_FALSE(rig.Texels.Copy->IsSubresourceInUse(0));
        rig.State->StreamOutput.Shader = nullptr;
    }
}

// A vertex buffer counts only where the input layout fetches from its slot: one bound elsewhere is neither pinned
// nor brought up to date, and a copy of it that could not be filled fails nothing.
TEST(ResourceWalk, AVertexBufferThatTheLayoutDoesNotReadIsLeftAlone)
{
    SWalkRig rig;
    rig.Layout.m_SlotRecords[1].Used = 0;
    rig.State->Binding(DUDI::Stage::Vertex).ConstantBufferCount = 0;
    ApplyGeometryStageResources(CpuCopyPhase::Pin, rig.Lock, *rig.State, false);
    EXPECT_FALSE(rig.Vertices.Copy->IsSubresourceInUse(0));
    {
        const ::Test::CFailingAllocation refuse(0);
        EXPECT_TRUE(ApplyGeometryStageResources(CpuCopyPhase::Map, rig.Lock, *rig.State, false));
    }
    EXPECT_TRUE(rig.Vertices.Copy->IsSubresourceDirty(0));
    EXPECT_TRUE(rig.Device.RuntimeErrors.empty());
    ApplyGeometryStageResources(CpuCopyPhase::Release, rig.Lock, *rig.State, false);
}

// The hull and domain shaders run only on a patch list and only as a pair: the views of their stages are read for
// such a draw alone.
TEST(ResourceWalk, TheTessellationStagesCountOnlyForPatchesWithBothShaders)
{
    struct SCase {
        const char* Name;
        uint32_t Topology;
        bool Pair; // the other shader of the two bound
        bool Read;
    };
    const SCase cases[] = {
        {"a patch list with both shaders", DUDI::Topology::FourPointPatchList, true, true},
        {"a triangle list with both shaders", DUDI::Topology::TriangleList, true, false},
        {"a patch list with one shader of the two", DUDI::Topology::FourPointPatchList, false, false},
    };
    for (const DUDI::Stage stage : {DUDI::Stage::Hull, DUDI::Stage::Domain}) {
        for (const SCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.Name << (stage == DUDI::Stage::Hull ? ", hull" : ", domain"));
            SViewRig rig(stage);
            DUDI::CVertexShader other;
            const DUDI::Stage partner = stage == DUDI::Stage::Hull ? DUDI::Stage::Domain : DUDI::Stage::Hull;
            rig.State->Binding(partner).Shader = c.Pair ? &other : nullptr;
            rig.State->Topology = c.Topology;
            ApplyGeometryStageResources(CpuCopyPhase::Map, rig.Lock, *rig.State, false);
            EXPECT_EQ(!rig.Texels.Copy->IsSubresourceDirty(0), c.Read);
            rig.State->Binding(partner).Shader = nullptr;
        }
    }
}

// The output merger pins the depth-stencil view when depth is on, and the render targets only with a pixel shader.
TEST(ResourceWalk, TheOutputMergerPinsItsTargetsWhileTheDrawIsQueued)
{
    struct SCase {
        bool PixelShader;
        bool Depth;
        bool TargetPinned;
        bool DepthPinned;
    };
    const SCase cases[] = {{true, false, true, true}, {false, true, false, true}, {false, false, false, false}};
    for (const SCase& c : cases) {
        SWalkRig rig;
        SMirroredBuffer target(rig.Device, rig.Lock, 64, D3D10_DDI_BIND_RENDER_TARGET);
        SMirroredBuffer depth(rig.Device, rig.Lock, 64, D3D10_DDI_BIND_DEPTH_STENCIL);
        DUDI::CTargetView targetView, depthView;
        targetView.m_Resource = target.Copy;
        depthView.m_Resource = depth.Copy;
        targetView.m_ArraySize = depthView.m_ArraySize = 1;
        rig.State->OutputViews[2] = &targetView;
        rig.State->DepthStencilView = &depthView;
        rig.State->DepthEnable = c.Depth;
        rig.State->StencilEnable = 0;
        DUDI::CVertexShader pixel;
        rig.State->Binding(DUDI::Stage::Pixel).Shader = c.PixelShader ? &pixel : nullptr;
        ApplyOutputMergerResources(CpuCopyPhase::Pin, *rig.State);
        EXPECT_EQ(target.Copy->IsSubresourceInUse(0), c.TargetPinned);
        EXPECT_EQ(depth.Copy->IsSubresourceInUse(0), c.DepthPinned);
        ApplyOutputMergerResources(CpuCopyPhase::Release, *rig.State);
        EXPECT_FALSE(target.Copy->IsSubresourceInUse(0));
        EXPECT_FALSE(depth.Copy->IsSubresourceInUse(0));
        rig.State->Binding(DUDI::Stage::Pixel).Shader = nullptr;
    }
}

} // namespace
