#include "tests/orrin3d/context/clear/clear_rig.h"

namespace {

using namespace Orrin3D;
using namespace Test;

class Clears : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Generations, Clears, testing::Values("welk", "ryss0"));

TEST_P(Clears, ARenderTargetClearWritesTheRectangleAndNothingElse)
{
    SClearRig rig(GetParam());
    const auto surface = rig.MakeSurface(
        {.Width = 16, .Height = 8, .BitsPerElement = 32, .Usage = Binding::RenderTarget, .Tiling = Tiling::Linear});
    const auto view = rig.MakeView(*surface, DriverFormat::R8G8B8A8_UNORM);
    const SClearRectangle rectangle = {2, 10, 1, 5};
    EXPECT_OK(rig.Run([&] { return rig.Clears().ClearRenderTarget(*view, {1.0f, 0.5f, 0.0f, 1.0f}, &rectangle); }));
    const std::vector<uint8_t> bytes = rig.ReadBack(*surface);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, &bytes[y * surface->GetPitch() + 4 * x], 4);
            const bool inside = x >= 2 && x < 10 && y >= 1 && y < 5;
            EXPECT_EQ(pixel, inside ? 0xFF0080FFu : 0u) << x << ", " << y;
        }
    }
}

} // namespace
