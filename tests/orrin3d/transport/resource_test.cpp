#include "orrin3d/transport/auxiliary_records.h"
#include "tests/orrin3d/transport/transport_rig.h"

namespace {

using namespace Orrin3D;
using namespace Test;

TEST(Resource, AViewOfACloneKeepsTheSourceAliveAndSharesItsAuxiliaryData)
{
    SDeviceRig rig("ryss0");
    const CBareContext context(rig);
    const size_t before = rig.Session.Allocations.HandleCount();

    Plinth::CRef<CSurfaceResource> surface;
    EXPECT_OK(CPrivate2DResource::Create(context.GetResourceManager(), {.Width = 100, .Height = 50}, surface));
    Plinth::CRef<CResource> clone;
    EXPECT_OK(CResource::CreateFrom(*surface, clone));
    Plinth::CRef<CSurfaceState> view, derived;
    EXPECT_OK(CSurface2DState::Create({DriverFormat::R8_UINT, {.LastSlice = 3}, 4096}, surface.Get(), view));
    EXPECT_OK(CSurfaceState::CreateForResource(*view, clone.Get(), derived));
    clone->SetDepthAuxiliaryTable(std::make_unique<SDepthAuxiliaryTable>());

    EXPECT_NE(surface->GetDepthAuxiliaryTable(), nullptr);
    EXPECT_EQ(clone->GetAllocationHandle(), 0u);
    EXPECT_GE(AsSurface(clone.Get())->GetPitch(), 100u);
    EXPECT_EQ(AsImageState(derived.Get())->GetRange().LastSlice, 3u);
    EXPECT_EQ(derived->GetOffset(), 4096u);
    EXPECT_TRUE(view->IsTouched() && !derived->IsTouched());

    surface.Reset();
    clone.Reset();
    view.Reset();
    EXPECT_EQ(derived->GetResource()->GetLayout()->Width, 100u);
    derived.Reset();
    EXPECT_EQ(rig.Session.Allocations.HandleCount(), before);
}

} // namespace
