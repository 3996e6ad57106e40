#include "d3d10/tasks/resource_walk.h"
#include "dudi/objects/allocator.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/shader.h"
#include "tests/d3d10/tasks/mirrored_buffer.h"
#include "tests/support/failing_allocation.h"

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
        State->VertexBuffers[1].Buffer = static_cast<DUDI::CBuffer*>(Vertices.Copy);
        Shader.m_ConstantBufferDeclared[0] = 1;
        Entry = {static_cast<DUDI::CBuffer*>(Constants.Copy), 0};
        DUDI::SStageBinding& vertex = State->Binding(DUDI::Stage::Vertex);
        vertex.Shader = &Shader;
        vertex.ConstantBuffers = &Entry;
        vertex.ConstantBufferCount = 1;
    }
    ~SWalkRig()
    {
        State->Binding(DUDI::Stage::Vertex).ConstantBuffers = nullptr;
        DUDI::DestroyCloakingStateRecord(State);
        DUDI::FreeAligned64(Block);
    }

    Tests::SDeviceFixture Device;
    SDeviceLock Lock;
    SMirroredBuffer Vertices;
    SMirroredBuffer Constants;
    DUDI::CVertexShader Shader;
    DUDI::SConstantBufferEntry Entry = {};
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
    EXPECT_EQ(rig.Device.RuntimeErrors, std::vector<HRESULT>{E_OUTOFMEMORY});
    // The next piece's map takes them.
    ApplyGeometryStageResources(CpuCopyPhase::Map, rig.Lock, *rig.State, false);
    EXPECT_EQ(rig.Vertices.CopyBytes(64), Pattern(64, 1));
    EXPECT_FALSE(rig.Vertices.Copy->IsSubresourceDirty(0));
}

} // namespace
