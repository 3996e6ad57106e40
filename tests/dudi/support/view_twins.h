// Resource twins whose every subresource has a private copy, and views over them, for the tests of views and of the
// routines generated for them.
#pragma once

#include "dudi/objects/resource.h"
#include "dudi/objects/shader_resource_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace DUDI::Testing {

// A twin whose every subresource has a private copy, so that views find data addresses; without `privateCopies`, a
// twin whose data the test maps.
struct STwin {
    // Filled completely before the creation, because the description carries a pointer into this
    // array and a later push could move it.
    std::vector<D3D10DDI_MIPINFO> Levels;
    // Owned by the twin and deleted with it.
    IResource* Resource = nullptr;

    STwin(D3D10DDIRESOURCE_TYPE dimension, DXGI_FORMAT format, uint32_t width, uint32_t height, uint32_t mips,
          uint32_t slices, uint32_t misc = 0, uint32_t stride = 0, uint32_t depth = 1, uint32_t usage = 0,
          bool privateCopies = true, uint32_t samples = 1)
    {
        for (uint32_t level = 0; level < mips; ++level) {
            // Each level halves the extent, rounding down but not below 1: a width of 10 gives 10,
            // 5, 2, 1 and stays at 1.
            const uint32_t w = std::max(1u, width >> level), h = std::max(1u, height >> level),
                           d = std::max(1u, depth >> level);
            Levels.push_back({w, h, d, w, h, d});
        }
        D3D11DDIARG_CREATERESOURCE description = {};
        description.pMipInfoList = Levels.data();
        description.ResourceDimension = dimension;
        description.Format = format;
        description.SampleDesc = {samples, 0};
        description.MipLevels = mips;
        description.ArraySize = slices;
        description.MiscFlags = misc;
        description.ByteStride = stride;
        description.BindFlags = 8;
        description.Usage = static_cast<decltype(description.Usage)>(usage);
        EXPECT_EQ(CreateResource(description, &Resource), 0u);
        // Without `privateCopies` the condition fails at once, and the subresources are left for
        // the test to map.
        for (uint32_t i = 0; privateCopies && i < Resource->GetSubresourceCount(); ++i) {
            EXPECT_TRUE(Resource->AllocateSubresourceOverride(i));
        }
    }
    ~STwin() { delete Resource; }
    // The address as an integer, the form in which the resource reports it; Bytes turns it into a
    // pointer.
    uint64_t Data(uint32_t subresource) const { return Resource->GetSubresourceData(subresource); }
    uint8_t* Bytes(uint32_t subresource = 0) const { return reinterpret_cast<uint8_t*>(Data(subresource)); }
};

// Deletes through the IResourceView base rather than the concrete view type.
struct SDeleteView {
    void operator()(IResourceView* view) const { delete view; }
};
using CViewPtr = std::unique_ptr<CShaderResourceView, SDeleteView>;

inline D3D11DDIARG_CREATESHADERRESOURCEVIEW TextureView(D3D10DDIRESOURCE_TYPE dimension, DXGI_FORMAT format,
                                                        uint32_t mip, uint32_t levels, uint32_t firstSlice = 0,
                                                        uint32_t slices = 1)
{
    D3D11DDIARG_CREATESHADERRESOURCEVIEW description = {};
    description.Format = format;
    description.ResourceDimension = dimension;
    // The field order differs from the parameter order: mip 1, levels 3, first slice 2 and slices
    // 4 are stored as {1, 2, 3, 4}. Tex2D is filled whatever the dimension says.
    description.Tex2D = {mip, firstSlice, levels, slices};
    return description;
}

// A nonzero `expected` lets a test demand a particular failure. The pointer starts null, so if the
// creation leaves it alone the result is an empty CViewPtr, whose deleter does not run.
inline CViewPtr MakeView(const D3D11DDIARG_CREATESHADERRESOURCEVIEW& description, IResource* resource,
                         uint32_t expected = 0)
{
    CShaderResourceView* view = nullptr;
    EXPECT_EQ(CreateShaderResourceView(description, resource, &view), expected);
    return CViewPtr(view);
}

// Unordered-access views share the class of shader resource views, hence the same owner type.
// Success is the only result accepted here.
inline CViewPtr MakeUav(const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW& description, IResource* resource)
{
    CShaderResourceView* view = nullptr;
    EXPECT_EQ(CreateUnorderedAccessView(description, resource, &view), 0u);
    return CViewPtr(view);
}

} // namespace DUDI::Testing
