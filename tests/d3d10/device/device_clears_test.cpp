/*
 * Checks when a second clear of a render target to the same colour is skipped, and that clears
 * change what is read back from memory. The fixture keeps one 16 by 16 texture with a render
 * target view and an unordered access view on it. ClearsThatRan clears to red, runs a callback,
 * clears to red again and returns how far the device's draw counter moved. What the callback
 * itself draws or clears is part of that number, so a test tells a skipped second clear from one
 * that ran by comparing against the exact sum.
 */
#include "d3d10/queries/query.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/element_layout.h"
#include "host/shader/assembler.h"
#include "tests/d3d10/device/device_rig.h"

#include <functional>

namespace Tests {
namespace {

using D3D10::CRef;
using D3D10::CResource;

constexpr float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};

// One target that is also bound for unordered access. Skipped clears do not count among the draws.
class DeviceClears : public testing::Test {
protected:
    // The view descriptions take the address inside m_Handle, so the views are made in the body,
    // when all members are initialised. A failed creation leaves a null reference, which the first
    // test asserts on.
    DeviceClears()
    {
        D3D10DDIARG_CREATERENDERTARGETVIEW target = {.hDrvResource = m_Handle.Resource(),
                                                     .Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                                     .ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D};
        // Mip level 0, first array slice 0, one slice: the whole of this texture, so a clear
        // without rectangles covers all of its contents.
        target.Tex2D = {0, 0, 1};
        Target = Device.CreateRenderTargetView(target, nullptr);
        D3D11DDIARG_CREATEUNORDEREDACCESSVIEW access = {.hDrvResource = m_Handle.Resource(),
                                                        .Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                                        .ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D};
        access.Tex2D = {0, 0, 1};
        Access = Device.CreateUnorderedAccessView(access, nullptr);
    }

    // Two clears to the same colour, from contents that no record describes.
    uint32_t ClearsThatRan(const std::function<void()>& between)
    {
        // Without this, red left by an earlier case could let the first clear be skipped too, and
        // the "nothing" case would count 0 instead of 1.
        Texture->MarkAllWritten();
        const uint32_t before = Device.GetDrawsSincePresent();
        Device.ClearRenderTargetView(Target.Get(), kRed, {});
        between();
        Device.ClearRenderTargetView(Target.Get(), kRed, {});
        return Device.GetDrawsSincePresent() - before;
    }

    SDeviceFixture Rig;
    // Members are initialised in the order they are declared, so Rig has to stay above this
    // reference, and Texture above m_Handle, which copies its pointer.
    D3D10::CDevice& Device = *Rig.Device;
    CRef<CResource> Texture = Rig.Create(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16,
                                         D3D10_DDI_BIND_RENDER_TARGET | D3D11_DDI_BIND_UNORDERED_ACCESS);

private:
    SHandle<CResource> m_Handle{Texture.Get()};

public:
    CRef<D3D10::CRenderTargetView> Target;
    CRef<D3D10::CResourceView> Access;
};

// What changes the contents without a clear that the records describe makes the next clear to the same colour run.
TEST_F(DeviceClears, ASecondClearToTheSameColourRunsOnlyAfterAWrite)
{
    ASSERT_TRUE(Target && Access);
    const D3D10_DDI_RECT corner = {0, 0, 4, 4};
    const float uintValues[4] = {};
    // Nothing is drawn while it counts, so a predicate value of true lets the clear run.
    const D3D10DDIARG_CREATEQUERY occlusion = {D3D10DDI_QUERY_OCCLUSIONPREDICATE, 0};
    const CRef<D3D10::CQuery> predicate = Device.CreateQuery(&occlusion, nullptr);
    ASSERT_TRUE(predicate);
    Device.QueryBegin(*predicate);
    Device.QueryEnd(*predicate);
    struct SCase {
        const char* Name;
        std::function<void()> Between;
        // The sum over both clears and the callback. With nothing in between, the first clear
        // gives 1 and the second adds none. A callback that clears once itself and makes the
        // second clear run gives 1 + 1 + 1 = 3.
        uint32_t Ran;
    };
    const SCase cases[] = {
        {"nothing", [] {}, 1},
        {"a clear of a rectangle",
         [&] {
             // The rectangle covers 4 by 4 of 16 by 16 texels. Although its colour is the same,
             // the next full clear is expected to run.
             Device.ClearRenderTargetView(Target.Get(), kRed, {&corner, 1});
         },
         3},
        {"an unordered-access clear", [&] { Device.ClearUnorderedAccessViewFloat(Access.Get(), uintValues); }, 3},
        {"a binding for unordered access",
         [&] {
             // Nothing is dispatched between binding and unbinding, so the callback adds no draw
             // and the sum is 2. Having been bound for unordered access is enough to make the next
             // clear run, since a shader could have written through the view.
             Device.CsSetUnorderedAccessViews(0, Access.Get(), 0xFFFFFFFF);
             Device.CsSetUnorderedAccessViews(0, nullptr, 0xFFFFFFFF);
         },
         2},
        {"a predicated clear",
         [&] {
             Device.SetPredication(predicate.Get(), 1);
             // Whether this clear takes effect depends on the query, so its colour cannot be
             // relied on afterwards, and the clear that follows has to run.
             Device.ClearRenderTargetView(Target.Get(), kRed, {});
             // Ends the predication before the callback returns, so that the closing clear in
             // ClearsThatRan is unconditional.
             Device.SetPredication(nullptr, 0);
         },
         3},
        {"a clear while bound for unordered access",
         [&] {
             // The view stays bound during the callback's clear and also during the closing one.
             // Neither may be skipped, as a pixel shader can write the texture while it is bound
             // here.
             Device.PsSetUnorderedAccessViews(1, Access.Get(), 0xFFFFFFFF);
             Device.ClearRenderTargetView(Target.Get(), kRed, {});
         },
         3},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.Name);
        EXPECT_EQ(ClearsThatRan(test.Between), test.Ran);
        // Undoes the binding that the last case leaves behind. For the other cases the slot is
        // already empty.
        Device.PsSetUnorderedAccessViews(1, nullptr, 0xFFFFFFFF);
    }
}

// The clears reach the processor: a whole target takes the colour, and a structured buffer takes the first value in
// every word of its elements.
TEST_F(DeviceClears, ClearsReachWhatTheirViewsShow)
{
    Device.ClearRenderTargetView(Target.Get(), kRed, {});
    // Four bytes are one texel in R, G, B, A order: 1.0 becomes 0xFF and 0.0 becomes 0.
    EXPECT_EQ(Rig.ReadBack(*Texture, 4), (std::vector<uint8_t>{0xFF, 0, 0, 0xFF}));

    const CRef<CResource> buffer =
        Rig.Buffer(64, D3D11_DDI_BIND_UNORDERED_ACCESS, D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED, 16);
    ASSERT_TRUE(buffer);
    SHandle handle(buffer.Get());
    D3D11DDIARG_CREATEUNORDEREDACCESSVIEW arguments = {
        .hDrvResource = handle.Resource(), .Format = DXGI_FORMAT_UNKNOWN, .ResourceDimension = D3D10DDIRESOURCE_BUFFER};
    // Elements 0 to 3 with no flags. At a stride of 16 bytes these four elements span all 64 bytes
    // of the buffer.
    arguments.Buffer = {0, 4, 0};
    const CRef<D3D10::CResourceView> elements = Device.CreateUnorderedAccessView(arguments, nullptr);
    ASSERT_TRUE(elements);
    const uint32_t values[4] = {7, 1, 2, 3};
    Device.ClearUnorderedAccessViewUint(elements.Get(), values);
    const std::vector<uint8_t> bytes = Rig.ReadBack(*buffer, 64);
    std::vector<uint32_t> words(16);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    // 64 bytes are 16 words. All of them hold 7, so the values 1, 2 and 3 leave no trace in a
    // structured buffer.
    EXPECT_EQ(words, std::vector<uint32_t>(16, 7));
}

// What draws write reaches the records when the outputs change or a clear looks at them, also for a target that
// is bound alone at a higher slot.
TEST_F(DeviceClears, ADrawIntoTheTargetMakesTheNextClearRun)
{
    const Host::Shader::SShader vertex =
        Host::Shader::Assemble("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret");
    const Host::Shader::SShader pixel =
        Host::Shader::Assemble("ps_4_0; dcl_output o0.xyzw; mov o0, l(0, 1.0, 0, 1.0); ret");
    const CRef<D3D10::CShader> vertexShader = Device.CreateVertexShader(vertex.Tokens.data(), nullptr, nullptr);
    const CRef<D3D10::CShader> pixelShader = Device.CreatePixelShader(pixel.Tokens.data(), nullptr, nullptr);
    const D3D10DDIARG_INPUT_ELEMENT_DESC element = {
        0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0};
    const CRef<D3D10::CElementLayout> layout = Device.CreateElementLayout({&element, 1});
    // Room for three vertices of 16 bytes, matching the stride below. Their contents are not set,
    // because the test looks at the number of draws and not at the picture.
    const CRef<CResource> vertices = Rig.Buffer(48, D3D10_DDI_BIND_VERTEX_BUFFER);
    ASSERT_TRUE(vertexShader && pixelShader && layout && vertices);
    CResource* const buffers[] = {vertices.Get()};
    const uint32_t stride = 16, offset = 0;
    Device.VsSetShader(vertexShader.Get());
    Device.PsSetShader(pixelShader.Get());
    Device.IaSetInputLayout(layout.Get());
    Device.IaSetVertexBuffers(0, buffers, &stride, &offset);
    Device.IaSetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    Device.SetViewports(0, {0, 0, 16, 16, 0, 1});
    Device.SetRenderTargetViews(3, Target.Get());

    // First clear, draw, second clear: 1 + 1 + 1. The target is still bound when the second clear
    // comes, so that clear itself has to take notice of the draw.
    EXPECT_EQ(ClearsThatRan([&] { Device.Draw(3, 0); }), 3u);
    // The target is still bound from before, but nothing was drawn since the first clear. Being
    // bound as a render target does not by itself make a clear run, unlike a binding for unordered
    // access.
    EXPECT_EQ(ClearsThatRan([&] {}), 1u);
    EXPECT_EQ(ClearsThatRan([&] {
                  Device.Draw(3, 0);
                  // Here the target is unbound before the second clear, so the draw has to be
                  // noted when the outputs change. Looking at the bound targets at the time of the
                  // clear would miss it.
                  Device.SetRenderTargetViews(3, nullptr);
              }),
              3u);
}

} // namespace
} // namespace Tests
