/*
 * Creates views of textures and buffers through the driver's creation arguments and checks which
 * part of the resource each view reaches, then checks the conversion of boxes and sizes to block
 * units. A fixture test makes a resource on the rig, wraps it in a handle, fills in a view
 * description and reads the surface state back: kind, offset and length for a buffer, mips and
 * slices for a texture. The clear tests go a step further. They record a clear through one view
 * and ask through the same or another view whether it still holds, which works because the records
 * belong to the subresources of the resource and not to the view.
 */
#include "d3d10/resources/resource_view.h"
#include "orrin3d/transport/buffer_state.h"
#include "tests/d3d10/resources/resource_rig.h"

#include <cmath>

namespace Tests {
namespace {

using D3D10::CRef;
using D3D10::CResource;

// The runtime's private memory for a resource handle holds the object's address.
struct SHandle {
    explicit SHandle(CResource* resource) : Object(resource) {}
    // The returned handle points at the member of this very object, so the SHandle has to stay
    // alive and in place for as long as a description that carries the handle is in use.
    D3D10DDI_HRESOURCE Get() { return {&Object}; }
    CResource* Object;
};

// Gives each test a rig of its own with a context already created, and builders for the resources
// that the views are made of.
class ResourceViews : public testing::Test {
protected:
    ResourceViews() { Rig.CreateContext(); }

    // Makes a texture whose largest level is size by size. For a cube, arraySize counts faces, so
    // 12 makes two cubes. A failed creation is reported but does not stop the test, and the result
    // is then null.
    CRef<CResource> Texture(D3D10DDIRESOURCE_TYPE dimension, DXGI_FORMAT format, uint32_t size, uint32_t depth,
                            uint32_t mips, uint32_t arraySize, uint32_t bind)
    {
        // The arguments only point at the chain, so it must live until Create has returned.
        const std::vector<D3D10DDI_MIPINFO> chain = MipChain(size, size, depth, mips);
        D3D10DDIARG_CREATERESOURCE arguments = {};
        arguments.pMipInfoList = chain.data();
        arguments.ResourceDimension = dimension;
        arguments.BindFlags = bind;
        arguments.Format = format;
        arguments.SampleDesc = {1, 0};
        arguments.MipLevels = mips;
        arguments.ArraySize = arraySize;
        CRef<CResource> resource;
        EXPECT_TRUE(CResource::Create(Rig, &arguments, nullptr, nullptr, resource));
        return resource;
    }

    // Takes the D3D11 arguments, which carry the stride that a structured buffer needs. The bind
    // flags allow both reads and unordered access, so that one buffer can serve both kinds of
    // view.
    CRef<CResource> Buffer(uint32_t bytes, uint32_t misc = 0, uint32_t stride = 0)
    {
        // A buffer is a single level that is as wide as its byte count and one row high, in texels
        // as in physical size.
        const D3D10DDI_MIPINFO mip = {bytes, 1, 1, bytes, 1, 1};
        D3D11DDIARG_CREATERESOURCE arguments = {};
        arguments.pMipInfoList = &mip;
        arguments.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
        arguments.BindFlags = D3D10_DDI_BIND_SHADER_RESOURCE | D3D11_DDI_BIND_UNORDERED_ACCESS;
        arguments.MiscFlags = misc;
        arguments.SampleDesc = {1, 0};
        arguments.MipLevels = arguments.ArraySize = 1;
        arguments.ByteStride = stride;
        CRef<CResource> resource;
        EXPECT_TRUE(CResource::CreateForDevice(Rig, &arguments, nullptr, nullptr, resource));
        return resource;
    }

    // Destroyed after the references local to a test body, so the resources and views of a test go
    // before their rig does.
    CResourceRig Rig;
};

// The cast is unchecked: pass only views of buffers.
const Orrin3D::CBufferState& BufferState(const D3D10::CView& view)
{
    return static_cast<const Orrin3D::CBufferState&>(view.GetSurfaceState());
}

// The result of the conversion is used without a test for null, so pass only views whose surface
// state is an image.
const Orrin3D::SImageRange& Range(const D3D10::CView& view)
{
    return Orrin3D::AsImageState(&view.GetSurfaceState())->GetRange();
}

// A buffer view shows its elements from the first one it names, as many as the buffer has left.
TEST_F(ResourceViews, BufferViewsShowTheirElementRange)
{
    CRef<CResource> typed = Buffer(1024);
    CRef<CResource> structured = Buffer(1024, D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED, 48);
    CRef<CResource> raw = Buffer(1024, D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS);
    SHandle typedHandle(typed.Get()), structuredHandle(structured.Get()), rawHandle(raw.Get());

    // Offset is in bytes for each kind. Length counts elements for typed and structured views, but
    // bytes for raw ones.
    struct SCase {
        const char* Name;
        CRef<D3D10::CResourceView> View;
        Orrin3D::ResourceKind Kind;
        uint32_t Offset;
        uint32_t Length;
    };
    // The flags tell a raw view from a typed one. A structured view is asked for with an unknown
    // format, and its element size comes from the stride of the buffer.
    const auto uav = [&](SHandle& handle, DXGI_FORMAT format, uint32_t first, uint32_t count, uint32_t flags) {
        D3D11DDIARG_CREATEUNORDEREDACCESSVIEW arguments = {};
        arguments.hDrvResource = handle.Get();
        arguments.Format = format;
        arguments.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
        arguments.Buffer = {first, count, flags};
        return D3D10::CResourceView::CreateUnorderedAccess(Rig, arguments, nullptr);
    };
    // BufferEx is filled for both dimensions. The plain buffer form begins with the same first
    // element and count, and has no use for the flags.
    const auto srv = [&](SHandle& handle, DXGI_FORMAT format, D3D10DDIRESOURCE_TYPE dimension, uint32_t first,
                         uint32_t count, uint32_t flags) {
        D3D11DDIARG_CREATESHADERRESOURCEVIEW arguments = {};
        arguments.hDrvResource = handle.Get();
        arguments.Format = format;
        arguments.ResourceDimension = dimension;
        arguments.BufferEx = {first, count, flags};
        return D3D10::CResourceView::CreateShaderResource(Rig, arguments, nullptr);
    };
    using enum Orrin3D::ResourceKind;
    // The counts are cut to what is left of the 1024 bytes. R32_UINT makes 256 elements, so 10
    // from element 250 become 6. A stride of 48 makes 21 whole elements, so 8 from element 16
    // become 5. Raw views count in words of 4 bytes: 300 from word 2 become 254 words, or 1016
    // bytes. From the using declaration on, Buffer means the resource kind and hides the fixture's
    // builder, which is why the buffers are created further up.
    const SCase cases[] = {
        {"typed access", uav(typedHandle, DXGI_FORMAT_R32G32_FLOAT, 16, 4, 0), Buffer, 16 * 8, 4},
        {"typed access past the end", uav(typedHandle, DXGI_FORMAT_R32_UINT, 250, 10, 0), Buffer, 1000, 6},
        {"structured access", uav(structuredHandle, DXGI_FORMAT_UNKNOWN, 16, 8, 0), StructuredBuffer, 16 * 48, 5},
        {"raw access", uav(rawHandle, DXGI_FORMAT_R32_TYPELESS, 16, 4, D3D11_DDI_BUFFER_UAV_FLAG_RAW), RawBuffer, 64,
         16},
        {"typed read", srv(typedHandle, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10DDIRESOURCE_BUFFER, 3, 5, 0), Buffer, 12, 5},
        {"typeless read", srv(typedHandle, DXGI_FORMAT_R32G32B32A32_TYPELESS, D3D10DDIRESOURCE_BUFFER, 1, 100, 0),
         Buffer, 16, 63},
        {"raw read",
         srv(rawHandle, DXGI_FORMAT_R32_TYPELESS, D3D11DDIRESOURCE_BUFFEREX, 2, 300, D3D11_DDI_BUFFEREX_SRV_FLAG_RAW),
         RawBuffer, 8, 254 * 4},
        {"structured read", srv(structuredHandle, DXGI_FORMAT_UNKNOWN, D3D11DDIRESOURCE_BUFFEREX, 20, 1, 0),
         StructuredBuffer, 20 * 48, 1},
    };
    // The view is asserted before it is dereferenced, since a refused creation gives a null
    // reference.
    for (const SCase& c : cases) {
        ASSERT_TRUE(c.View) << c.Name;
        EXPECT_EQ(BufferState(*c.View).GetKind(), c.Kind) << c.Name;
        EXPECT_EQ(BufferState(*c.View).GetOffset(), c.Offset) << c.Name;
        EXPECT_EQ(BufferState(*c.View).GetLength(), c.Length) << c.Name;
    }
}

// The resource holds two cubes of two levels, so that a view which ignored its first face or its
// cube count would show a wrong range.
TEST_F(ResourceViews, CubeViewsNameTheirFirstAndLastFace)
{
    CRef<CResource> cubes =
        Texture(D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 1, 2, 12, D3D10_DDI_BIND_SHADER_RESOURCE);
    ASSERT_TRUE(cubes);
    SHandle handle(cubes.Get());

    D3D10DDIARG_CREATESHADERRESOURCEVIEW old = {};
    old.hDrvResource = handle.Get();
    old.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    old.ResourceDimension = D3D10DDIRESOURCE_TEXTURECUBE;
    // Mip 0 and two levels. This form of the description has no field for a cube, so the view
    // covers the first one, faces 0 to 5.
    old.TexCube = {0, 2};
    CRef<D3D10::CResourceView> first = D3D10::CResourceView::CreateShaderResource10(Rig, old, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(Range(*first).FirstSlice, 0u);
    EXPECT_EQ(Range(*first).LastSlice, 5u);
    EXPECT_EQ(Range(*first).LastMip, 1u);

    D3D10_1DDIARG_CREATESHADERRESOURCEVIEW second = {};
    second.hDrvResource = handle.Get();
    second.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    second.ResourceDimension = D3D10DDIRESOURCE_TEXTURECUBE;
    // Mip 1, one level, from face 6, one cube. The last face is 6 + 1 * 6 - 1 = 11.
    second.TexCube = {1, 1, 6, 1};
    CRef<D3D10::CResourceView> later = D3D10::CResourceView::CreateShaderResource10_1(Rig, second, nullptr);
    ASSERT_TRUE(later);
    EXPECT_EQ(Range(*later).FirstSlice, 6u);
    EXPECT_EQ(Range(*later).LastSlice, 11u);
    EXPECT_EQ(Range(*later).FirstMip, 1u);
}

TEST_F(ResourceViews, DepthIsReadAsAPlainFloatWhereTheProcessorKeepsItSo)
{
    // One and the same view format has to come out as two surface formats: with the padding beside
    // the float on the first profile, and as a float alone on the second.
    for (const auto& [profile, expected] : {std::pair{"welk", Orrin3D::DriverFormat::R32_FLOAT_X8X24},
                                            std::pair{"ryss0", Orrin3D::DriverFormat::R32_FLOAT}}) {
        // The profile is fixed when a rig is built, so each pass makes its own rig and leaves the
        // fixture's alone.
        CResourceRig rig(profile);
        rig.CreateContext();
        const std::vector<D3D10DDI_MIPINFO> chain = MipChain(8, 8, 1, 1);
        D3D10DDIARG_CREATERESOURCE arguments = {};
        arguments.pMipInfoList = chain.data();
        arguments.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
        arguments.BindFlags = D3D10_DDI_BIND_DEPTH_STENCIL | D3D10_DDI_BIND_SHADER_RESOURCE;
        arguments.Format = DXGI_FORMAT_R32G8X24_TYPELESS;
        arguments.SampleDesc = {1, 0};
        arguments.MipLevels = arguments.ArraySize = 1;
        // Declared after the rig, so that the reference is dropped before the rig is destroyed at
        // the end of the pass.
        CRef<CResource> depth;
        ASSERT_TRUE(CResource::Create(rig, &arguments, &arguments, nullptr, depth));
        SHandle handle(depth.Get());
        D3D11DDIARG_CREATESHADERRESOURCEVIEW view = {};
        view.hDrvResource = handle.Get();
        view.Format = DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS;
        view.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
        view.Tex2D = {0, 0, 1, 1};
        CRef<D3D10::CResourceView> read = D3D10::CResourceView::CreateShaderResource(rig, view, nullptr);
        ASSERT_TRUE(read) << profile;
        EXPECT_EQ(read->GetSurfaceState().GetFormat(), expected) << profile;
    }
}

// A typeless format does not say how to read a texel, so a texture view needs a typed one. Buffers
// are more lenient: the typeless read in the buffer test above succeeds.
TEST_F(ResourceViews, TypelessTextureViewsFail)
{
    CRef<CResource> texture =
        Texture(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_TYPELESS, 8, 1, 1, 1, D3D10_DDI_BIND_SHADER_RESOURCE);
    SHandle handle(texture.Get());
    D3D11DDIARG_CREATESHADERRESOURCEVIEW view = {};
    view.hDrvResource = handle.Get();
    view.Format = DXGI_FORMAT_R8G8B8A8_TYPELESS;
    view.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
    view.Tex2D = {0, 0, 1, 1};
    EXPECT_FALSE(D3D10::CResourceView::CreateShaderResource(Rig, view, nullptr));
    // The format is made valid before the second attempt, so that the null resource alone can be
    // the reason for the refusal.
    view.hDrvResource = {nullptr};
    view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    EXPECT_FALSE(D3D10::CResourceView::CreateShaderResource(Rig, view, nullptr));
}

// Rendering goes to single faces, so the view has the kind of a plain 2D surface and addresses the
// faces as array slices.
TEST_F(ResourceViews, CubeRenderTargetIsAnArrayOfFaces)
{
    CRef<CResource> cube =
        Texture(D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 1, 2, 6, D3D10_DDI_BIND_RENDER_TARGET);
    SHandle handle(cube.Get());
    D3D10DDIARG_CREATERENDERTARGETVIEW arguments = {};
    arguments.hDrvResource = handle.Get();
    arguments.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    arguments.ResourceDimension = D3D10DDIRESOURCE_TEXTURECUBE;
    // Mip 1, from face 2, three faces: slices 2 to 4.
    arguments.TexCube = {1, 2, 3};
    CRef<D3D10::CRenderTargetView> view = D3D10::CRenderTargetView::Create(Rig, arguments, nullptr);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetSurfaceState().GetKind(), Orrin3D::ResourceKind::Surface2D);
    EXPECT_EQ(Range(*view).FirstSlice, 2u);
    EXPECT_EQ(Range(*view).LastSlice, 4u);
    const float red[4] = {1, 0, 0, 1};
    view->RecordClearColor(red, 0);
    // Visits all 12 subresources, not just the covered ones: a clear recorded too widely would let
    // a later clear of an untouched face be skipped.
    for (uint32_t slice = 0; slice < 6; ++slice) {
        for (uint32_t mip = 0; mip < 2; ++mip) {
            const bool covered = mip == 1 && slice >= 2 && slice <= 4;
            EXPECT_EQ(cube->GetSubresourceRecord(cube->GetSubresourceIndex(mip, slice)).State,
                      covered ? D3D10::ClearState::Cleared : D3D10::ClearState::Unknown)
                << "mip " << mip << " slice " << slice;
        }
    }
}

// A clear may be skipped only if the record proves that the texture already holds exactly that
// color. Each step below takes away one part of that proof.
TEST_F(ResourceViews, ClearRecordsTellWhichClearsCanBeSkipped)
{
    CRef<CResource> texture =
        Texture(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 1, 1, 1, D3D10_DDI_BIND_RENDER_TARGET);
    SHandle handle(texture.Get());
    D3D10DDIARG_CREATERENDERTARGETVIEW arguments = {};
    arguments.hDrvResource = handle.Get();
    arguments.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    arguments.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
    arguments.Tex2D = {0, 0, 1};
    CRef<D3D10::CRenderTargetView> view = D3D10::CRenderTargetView::Create(Rig, arguments, nullptr);
    ASSERT_TRUE(view);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    const float nan[4] = {std::nanf(""), 0, 0, 1};
    // Nothing is known of a new texture, so its first clear has to be carried out.
    EXPECT_FALSE(view->IsClearedToColor(grey, 0));
    // The last argument is kept with the color, and the record holds only for a caller that passes
    // the same number again.
    view->RecordClearColor(grey, 0);
    EXPECT_TRUE(view->IsClearedToColor(grey, 0));
    // A batch dropped since the clear was recorded may have held it.
    EXPECT_FALSE(view->IsClearedToColor(grey, 1));
    // Any other write to the subresource ends what the clear had established.
    texture->MarkWritten(0);
    EXPECT_FALSE(view->IsClearedToColor(grey, 0));
    // NaN is not equal to itself, so the clear is repeated even though it was just recorded. A
    // comparison of the bits would report it as cleared and fail here.
    view->RecordClearColor(nan, 0);
    EXPECT_FALSE(view->IsClearedToColor(nan, 0));
}

// Views of parts of one volume level, or of one buffer, share a record, which cannot say what each part holds.
TEST_F(ResourceViews, PartialViewsAlwaysClear)
{
    CRef<CResource> volume =
        Texture(D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 1, D3D10_DDI_BIND_RENDER_TARGET);
    SHandle handle(volume.Get());
    D3D10DDIARG_CREATERENDERTARGETVIEW arguments = {};
    arguments.hDrvResource = handle.Get();
    arguments.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    arguments.ResourceDimension = D3D10DDIRESOURCE_TEXTURE3D;
    // Mip 0, from depth slice 0, four slices: the front half of a volume 8 deep. The back half
    // starts at slice 4, and the whole view takes all 8.
    arguments.Tex3D = {0, 0, 4};
    CRef<D3D10::CRenderTargetView> front = D3D10::CRenderTargetView::Create(Rig, arguments, nullptr);
    arguments.Tex3D = {0, 4, 4};
    CRef<D3D10::CRenderTargetView> back = D3D10::CRenderTargetView::Create(Rig, arguments, nullptr);
    arguments.Tex3D = {0, 0, 8};
    CRef<D3D10::CRenderTargetView> whole = D3D10::CRenderTargetView::Create(Rig, arguments, nullptr);
    ASSERT_TRUE(front && back && whole);
    EXPECT_TRUE(front->IsPartial());
    EXPECT_FALSE(whole->IsPartial());
    EXPECT_EQ(Range(*back).FirstSlice, 4u);
    EXPECT_EQ(Range(*back).LastSlice, 7u);

    const float blue[4] = {0, 0, 1, 1};
    whole->RecordClearColor(blue, 0);
    EXPECT_TRUE(whole->IsClearedToColor(blue, 0));
    // The color is the same as before, and yet the record falls back to Written. A partial clear
    // cannot vouch for the rest of the level, so even the whole view, which could skip its clear a
    // moment ago, has to clear again.
    front->RecordClearColor(blue, 0);
    EXPECT_EQ(volume->GetSubresourceRecord(0).State, D3D10::ClearState::Written);
    EXPECT_FALSE(back->IsClearedToColor(blue, 0));
    EXPECT_FALSE(whole->IsClearedToColor(blue, 0));
}

// Depth and stencil share a subresource but can be cleared apart, so a record has to say which of
// them it covers as well as the values.
TEST_F(ResourceViews, DepthClearsCompareFlagsToo)
{
    CRef<CResource> depth =
        Texture(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_D24_UNORM_S8_UINT, 8, 1, 1, 2, D3D10_DDI_BIND_DEPTH_STENCIL);
    SHandle handle(depth.Get());
    D3D10DDIARG_CREATEDEPTHSTENCILVIEW arguments = {};
    arguments.hDrvResource = handle.Get();
    arguments.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    arguments.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
    // Mip 0, slices 0 and 1, so that the clear below is recorded in two subresources.
    arguments.Tex2D = {0, 0, 2};
    CRef<D3D10::CDepthStencilView> view = D3D10::CDepthStencilView::CreateFromDesc1(Rig, arguments, nullptr);
    ASSERT_TRUE(view);
    view->RecordClear(D3D10_DDI_CLEAR_DEPTH, 1.0f, 0, 0);
    EXPECT_TRUE(view->IsClearedTo(D3D10_DDI_CLEAR_DEPTH, 1.0f, 0, 0));
    // Stencil was not part of the recorded clear, so a request for both has to be carried out,
    // even though the depth half matches. The next two lines change the depth value and the last
    // number in turn.
    EXPECT_FALSE(view->IsClearedTo(D3D10_DDI_CLEAR_DEPTH | D3D10_DDI_CLEAR_STENCIL, 1.0f, 0, 0));
    EXPECT_FALSE(view->IsClearedTo(D3D10_DDI_CLEAR_DEPTH, 0.5f, 0, 0));
    EXPECT_FALSE(view->IsClearedTo(D3D10_DDI_CLEAR_DEPTH, 1.0f, 0, 1));

    D3D11DDIARG_CREATEDEPTHSTENCILVIEW readOnly = {};
    readOnly.hDrvResource = handle.Get();
    readOnly.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    readOnly.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
    readOnly.Flags = D3D11_DDI_CREATE_DSV_READ_ONLY_DEPTH;
    // Mip 0, slice 1 only: one of the two slices of the first view.
    readOnly.Tex2D = {0, 1, 1};
    CRef<D3D10::CDepthStencilView> second = D3D10::CDepthStencilView::Create(Rig, readOnly, nullptr);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetSurfaceState().GetFlags(), Orrin3D::ViewFlag::ReadOnlyDepth);
    // The records are the resource's: a view of a slice that the first view cleared knows it.
    EXPECT_TRUE(second->IsClearedTo(D3D10_DDI_CLEAR_DEPTH, 1.0f, 0, 0));
    // With one mip level, subresource 1 is slice 1. The second view covers nothing else, and the
    // first view covers it along with slice 0. One written slice is enough to end the match for
    // both.
    depth->MarkWritten(1);
    EXPECT_FALSE(second->IsClearedTo(D3D10_DDI_CLEAR_DEPTH, 1.0f, 0, 0));
    EXPECT_FALSE(view->IsClearedTo(D3D10_DDI_CLEAR_DEPTH, 1.0f, 0, 0));
}

// Unordered writes may change what a clear left, in the subresources that the view reaches and no others.
TEST_F(ResourceViews, UnorderedWritesForgetTheClears)
{
    CRef<CResource> texture = Texture(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 8, 1, 2, 4,
                                      D3D10_DDI_BIND_RENDER_TARGET | D3D11_DDI_BIND_UNORDERED_ACCESS);
    ASSERT_TRUE(texture);
    // Sets the records directly instead of clearing through a view, so that all 8 subresources
    // start as Cleared and any that the view touches stands out.
    for (uint32_t subresource = 0; subresource < texture->GetSubresourceCount(); ++subresource) {
        texture->GetSubresourceRecord(subresource).State = D3D10::ClearState::Cleared;
    }
    SHandle handle(texture.Get());
    D3D11DDIARG_CREATEUNORDEREDACCESSVIEW arguments = {};
    arguments.hDrvResource = handle.Get();
    arguments.Format = DXGI_FORMAT_R32_UINT;
    arguments.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
    // Mip 1, from slice 1, two slices.
    arguments.Tex2D = {1, 1, 2};
    CRef<D3D10::CResourceView> view = D3D10::CResourceView::CreateUnorderedAccess(Rig, arguments, nullptr);
    ASSERT_TRUE(view);
    EXPECT_EQ(Range(*view).FirstSlice, 1u);
    EXPECT_EQ(Range(*view).LastSlice, 2u);
    view->MarkWritten();
    for (uint32_t slice = 0; slice < 4; ++slice) {
        for (uint32_t mip = 0; mip < 2; ++mip) {
            const bool reached = mip == 1 && (slice == 1 || slice == 2);
            EXPECT_EQ(texture->GetSubresourceRecord(texture->GetSubresourceIndex(mip, slice)).State,
                      reached ? D3D10::ClearState::Written : D3D10::ClearState::Cleared)
                << "mip " << mip << " slice " << slice;
        }
    }
}

// Checks the conversions from texels to the units in which a format is stored: 4 by 4 texels for
// the BC formats, and pairs of texels in a row for the packed ones such as R8G8_B8G8.
TEST(BlockUnits, BoxesAndSizes)
{
    struct SCase {
        DXGI_FORMAT Format;
        D3D10_DDI_BOX Box;
        D3D10_DDI_BOX Expected;
    };
    // Near and far edges alike round up: in the BC7 row, left goes from 3 to 1 and right from 2 to
    // 1. The front and back edges are left as they are. In the packed format only the horizontal
    // edges change, so 1 stays 1 and 6 becomes 3, while 3 and 7 remain vertically.
    const SCase cases[] = {
        {DXGI_FORMAT_BC1_UNORM, {0, 0, 0, 8, 8, 1}, {0, 0, 0, 2, 2, 1}},
        // Far edges inside a block keep it: the edges of levels of 6 and 2 texels.
        {DXGI_FORMAT_BC1_TYPELESS, {0, 4, 0, 6, 2, 1}, {0, 1, 0, 2, 1, 1}},
        {DXGI_FORMAT_BC7_UNORM, {3, 0, 2, 2, 4, 5}, {1, 0, 2, 1, 1, 5}},
        {DXGI_FORMAT_BC3_UNORM, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}},
        {DXGI_FORMAT_R8G8_B8G8_UNORM, {1, 3, 0, 6, 7, 1}, {1, 3, 0, 3, 7, 1}},
        {DXGI_FORMAT_R8G8B8A8_UNORM, {1, 3, 0, 6, 7, 1}, {1, 3, 0, 6, 7, 1}},
    };
    for (const SCase& c : cases) {
        // The conversion works in place, hence the copy of the constant row.
        D3D10_DDI_BOX box = c.Box;
        D3D10::ConvertBoxToBlockUnits(c.Format, box);
        EXPECT_EQ(std::memcmp(&box, &c.Expected, sizeof(box)), 0) << c.Format << " right " << c.Box.right;
    }
    // Sizes round down, unlike the edges of a box: 18 by 9 texels give 4 by 2 blocks.
    uint32_t width = 18, height = 9;
    D3D10::ConvertSizeToBlockUnits(DXGI_FORMAT_BC3_UNORM, width, height);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 2u);
    // Only the width is set again. The height goes in as 2 and has to come out as 2, since the
    // packed formats pair texels in a row and not in a column.
    width = 18;
    D3D10::ConvertSizeToBlockUnits(DXGI_FORMAT_G8R8_G8B8_UNORM, width, height);
    EXPECT_EQ(width, 9u);
    EXPECT_EQ(height, 2u);
}

} // namespace
} // namespace Tests
