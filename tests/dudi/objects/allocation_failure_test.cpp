#include "dudi/objects/allocator.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader_resource_view.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace DUDI {
namespace {

// Refuses each allocation of `operation` in turn: every refusal must be reported as out of memory and leave nothing
// behind (the leak checker of the sanitizer build sees what is left), until the operation runs without a refusal.
void SweepAllocations(const char* name, const std::function<uint32_t()>& operation)
{
    for (size_t failing = 0;; ++failing) {
        ASSERT_LT(failing, 1000u) << name;
        const ::Test::CFailingAllocation failure(failing);
        const uint32_t result = operation();
        if (!failure.Struck()) {
            EXPECT_EQ(result, 0u) << name;
            return;
        }
        EXPECT_EQ(result, 0x8007000Eu) << name << " refusing allocation " << failing;
    }
}

D3D10DDI_MIPINFO kLevels[] = {{8, 8, 1, 8, 8, 1}, {4, 4, 1, 4, 4, 1}};

D3D11DDIARG_CREATERESOURCE Texture()
{
    D3D11DDIARG_CREATERESOURCE description = {};
    description.pMipInfoList = kLevels;
    description.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
    description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    description.SampleDesc = {1, 0};
    description.MipLevels = 2;
    description.ArraySize = 3;
    return description;
}

TEST(AllocationFailure, CreatorsReportOutOfMemoryAndLeaveNothingBehind)
{
    SweepAllocations("draw-state record", [] {
        void* block = AllocateAligned64(sizeof(SDrawState));
        if (!block) {
            return 0x8007000Eu;
        }
        SDrawState* record = ConstructCloakingStateRecord(block);
        const uint32_t result = InitializeCloakingStateRecord(*record, 8192.0f);
        DestroyCloakingStateRecord(record);
        FreeAligned64(block);
        return result;
    });
    SweepAllocations("resource", [] {
        IResource* resource = nullptr;
        const uint32_t result = CreateResource(Texture(), &resource);
        EXPECT_EQ(result == 0, resource != nullptr);
        delete resource;
        return result;
    });

    IResource* texture = nullptr;
    ASSERT_EQ(CreateResource(Texture(), &texture), 0u);
    const std::unique_ptr<IResource> owned(texture);
    SweepAllocations("view", [texture] {
        D3D11DDIARG_CREATESHADERRESOURCEVIEW description = {};
        description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        description.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
        description.Tex2D = {0, 1, 2, 2};
        CShaderResourceView* view = nullptr;
        const uint32_t result = CreateShaderResourceView(description, texture, &view);
        delete view;
        return result;
    });
    D3D11DDIARG_CREATERESOURCE bufferDescription = Texture();
    bufferDescription.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
    bufferDescription.MipLevels = bufferDescription.ArraySize = 1;
    bufferDescription.BindFlags = 1;
    IResource* buffer = nullptr;
    ASSERT_EQ(CreateResource(bufferDescription, &buffer), 0u);
    const std::unique_ptr<IResource> ownedBuffer(buffer);
    SweepAllocations("clone", [buffer] {
        const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        IResource* clone = buffer->Clone(data);
        delete clone;
        return clone ? 0u : 0x8007000Eu;
    });
    SweepAllocations("private copy", [texture] { return texture->AllocateSubresourceOverride(5) ? 0u : 0x8007000Eu; });
}

} // namespace
} // namespace DUDI
