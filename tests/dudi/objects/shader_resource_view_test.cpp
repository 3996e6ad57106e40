/*
 * Builds views, targets and samplers over small twin resources and checks the records that
 * generated shader code reads from them. Creation fills in sizes, formats and kernel slots, and
 * UpdateAddresses then supplies the data pointers, so tests that read addresses call it first.
 * Kernel slots are tested by calling what they hold on patterned buffers, or by comparing them
 * with the tables they are drawn from. The clear tests go the other way and inspect the twin's
 * bytes after a clear through an unordered-access view. Views made by the helpers are owned by
 * CViewPtr, while those from direct calls to the creators belong to the test.
 */
#include "dudi/objects/resource.h"
#include "dudi/objects/sampler.h"
#include "dudi/objects/shader_resource_view.h"
#include "dudi/sampler/load_kernels.h"
#include "dudi/sampler/sample_positions.h"
#include "dudi/sampler/zero_kernels.h"
#include "tests/dudi/support/view_twins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace DUDI {
namespace {

using Testing::CViewPtr;
using Testing::MakeUav;
using Testing::MakeView;
using Testing::STwin;
using Testing::TextureView;

// The array size is repeated every 64 bytes through the record, once for each level. It is read
// with memcpy because the repeats are reached by byte offset and not through a named field.
uint32_t ArraySizeAt(const SampledTexture& record, uint32_t level)
{
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + 64 * level, sizeof(value));
    return value;
}

TEST(ShaderResourceView, AnArrayViewAddressesItsSlicesAndLevelsByTheSubresourceRule)
{
    // The twin has three mip levels and three slices. The view covers all the levels of slices 1
    // and 2.
    STwin twin(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 8, 3, 3);
    CViewPtr view =
        MakeView(TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 3, 1, 2), twin.Resource);
    ASSERT_TRUE(view);
    // The table and the base address are read after this call, which brings the twin's current
    // data pointers into the record.
    view->UpdateAddresses();
    const SampledTexture& record = *view->GetViewRecord();
    const auto* table = reinterpret_cast<const uint64_t*>(record.SubresourceData);
    for (uint32_t slice = 0; slice < 2; ++slice) {
        for (uint32_t level = 0; level < 3; ++level) {
            // A subresource is slice * mip count + level. The view's table counts slices from its
            // own first one, so entry 1 * 3 + 2 = 5 holds the address of the twin's subresource 2
            // * 3 + 2 = 8.
            EXPECT_EQ(table[slice * 3 + level], twin.Data((1 + slice) * 3 + level)) << slice << " " << level;
        }
    }
    EXPECT_EQ(record.BaseAddress, twin.Data(3)); // the first covered slice, not slice 0
    EXPECT_EQ(record.ArraySize, 2u);
    // The size is present at all 14 levels, although the view has just three.
    for (uint32_t level = 0; level < 14; ++level) {
        EXPECT_EQ(ArraySizeAt(record, level), 2u) << level;
    }
}

TEST(ShaderResourceView, LevelRecordsFollowTheMostDetailedMip)
{
    STwin twin(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 64, 32, 5, 1);
    // A mip count of all ones means every level from the most detailed one on: 5 - 2 = 3.
    CViewPtr view =
        MakeView(TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 2, 0xFFFFFFFF), twin.Resource);
    const SampledTexture& record = *view->GetViewRecord();
    EXPECT_EQ(record.MipLevels, 3u);
    // Level 0 of the record is mip 2 of the resource, 64 >> 2 = 16 wide. Record level 2 is mip 4,
    // 32 >> 4 = 2 high, and record level 1 is 8 texels wide, so its row takes 8 x 4 = 32 bytes.
    EXPECT_EQ(record.Levels[0].Width, 16u);
    EXPECT_EQ(record.Levels[2].Height, 2u);
    EXPECT_EQ(record.Levels[1].RowPitch, 32u);
    EXPECT_EQ(record.Levels[1].Depth, 0u);
    EXPECT_EQ(view->GetMostDetailedMip(), 2u);

    STwin volume(D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_BC1_UNORM, 16, 16, 2, 1, 0, 0, 4);
    D3D11DDIARG_CREATESHADERRESOURCEVIEW description = {};
    description.Format = DXGI_FORMAT_BC1_UNORM;
    description.ResourceDimension = D3D10DDIRESOURCE_TEXTURE3D;
    description.Tex3D = {0, 2};
    CViewPtr volumeView = MakeView(description, volume.Resource);
    // The twin keeps BC1 decompressed, whatever the view names.
    EXPECT_EQ(volumeView->m_Format, 28u);
    EXPECT_EQ(volumeView->GetViewRecord()->Levels[1].Depth, 2u);
    // Mip 1 measures 8 x 8 x 2. The pitch counts four bytes for each texel instead of BC1 blocks,
    // in line with the decompressed twin.
    EXPECT_EQ(volumeView->GetViewRecord()->Levels[1].SlicePitch, 8u * 8 * 4);
}

TEST(ShaderResourceView, OnlyFormatsWithComponentsWaitForCode)
{
    STwin twin(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_TYPELESS, 8, 8, 2, 1);
    CViewPtr typed = MakeView(TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UINT, 0, 2), twin.Resource);
    CViewPtr typeless =
        MakeView(TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_TYPELESS, 0, 2), twin.Resource);
    // A typeless format does not say how to read its bits, so there is nothing to generate code
    // for.
    EXPECT_EQ(typed->m_NeedsCode, 1);
    EXPECT_EQ(typeless->m_NeedsCode, 0);
    ASSERT_TRUE(typed->AllocateCodeBlocks(true, true));
    // Allocation reserves the blocks but generates nothing, so a block exists while its code
    // pointer is still null.
    EXPECT_EQ(typed->m_LoadBlocks[1].GetCode(), nullptr);
    EXPECT_TRUE(typed->m_MultisampleBlocks && typed->m_FetchBlocks);
    ASSERT_TRUE(typeless->AllocateCodeBlocks(false, false));
    EXPECT_FALSE(typeless->m_FetchBlocks || typeless->m_MultisampleBlocks);
}

TEST(ShaderResourceView, RangesOutsideTheResourceAreRefused)
{
    STwin twin(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 5, 2);
    // Unlike the shader creators, this one leaves the caller's pointer alone when it refuses, and
    // the marker has to survive.
    CShaderResourceView* untouched = reinterpret_cast<CShaderResourceView*>(8);
    const struct {
        D3D11DDIARG_CREATESHADERRESOURCEVIEW Description;
        // The twin has 5 levels and 2 slices. In turn the cases ask for 15 levels, for levels 3 to
        // 5, for slices 1 and 2, and for all slices from 3 on; the all-ones count does not excuse
        // a start past the end.
        uint32_t Result;
    } cases[] = {
        {TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 15), 0x80070057},
        {TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 3, 3), 0x80070057},
        {TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 1, 1, 2), 0x80070057},
        {TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 1, 3, 0xFFFFFFFF), 0x80070057},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CreateShaderResourceView(c.Description, twin.Resource, &untouched), c.Result);
        EXPECT_EQ(untouched, reinterpret_cast<CShaderResourceView*>(8));
    }
    // A missing resource has its own code, E_HANDLE, which is returned even though this
    // description would be refused for its range as well.
    EXPECT_EQ(CreateShaderResourceView(cases[0].Description, nullptr, &untouched), 0x80070006u);
}

struct SBufferViewCase {
    const char* Name;
    bool Unordered;
    uint32_t Dimension; // of the view
    DXGI_FORMAT Format;
    uint32_t Flags; // raw
    uint32_t Misc, Stride;
    // In bytes: kFirst times the size of the format, the structure stride, or four for raw views,
    // whose elements are 32-bit words.
    uint64_t Offset; // of the first element
    // The count the record should hold. For raw views it is in bytes, so 5 words become 20; for
    // the others it is in elements.
    uint32_t ElementCount;
};

TEST(ShaderResourceView, BufferViewsStartAtTheirFirstElement)
{
    constexpr uint32_t kFirst = 3, kCount = 5;
    const SBufferViewCase cases[] = {
        {"typed", false, 1, DXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, kFirst * 8, kCount},
        {"typed of a raw-allowed buffer", false, 1, DXGI_FORMAT_R32_UINT, 0, 32, 0, kFirst * 4, kCount},
        {"structured", false, 1, DXGI_FORMAT_UNKNOWN, 0, 64, 20, kFirst * 20, kCount},
        {"extended typed", false, 6, DXGI_FORMAT_R16_UINT, 0, 0, 0, kFirst * 2, kCount},
        {"extended raw", false, 6, DXGI_FORMAT_R32_TYPELESS, 1, 32, 0, kFirst * 4, 4 * kCount},
        {"extended structured", false, 6, DXGI_FORMAT_UNKNOWN, 0, 64, 20, kFirst * 20, kCount},
        {"typed UAV", true, 1, DXGI_FORMAT_R32G32B32A32_UINT, 0, 0, 0, kFirst * 16, kCount},
        {"raw UAV", true, 1, DXGI_FORMAT_R32_TYPELESS, 1, 32, 0, kFirst * 4, 4 * kCount},
        {"structured UAV", true, 1, DXGI_FORMAT_UNKNOWN, 0, 64, 20, kFirst * 20, kCount},
    };
    for (const SBufferViewCase& c : cases) {
        STwin twin(D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, 400, 1, 1, 1, c.Misc, c.Stride);
        CViewPtr view;
        if (c.Unordered) {
            D3D11DDIARG_CREATEUNORDEREDACCESSVIEW description = {};
            description.Format = c.Format;
            description.ResourceDimension = static_cast<D3D10DDIRESOURCE_TYPE>(c.Dimension);
            description.Buffer = {kFirst, kCount, c.Flags};
            view = MakeUav(description, twin.Resource);
        } else {
            D3D11DDIARG_CREATESHADERRESOURCEVIEW description = {};
            description.Format = c.Format;
            description.ResourceDimension = static_cast<D3D10DDIRESOURCE_TYPE>(c.Dimension);
            // The buffer forms of the description share storage in a union, so filling BufferEx
            // also sets the first element and the count that a plain buffer view reads.
            description.BufferEx = {kFirst, kCount, c.Flags};
            view = MakeView(description, twin.Resource);
        }
        ASSERT_TRUE(view) << c.Name;
        view->UpdateAddresses();
        const SampledTexture& record = *view->GetViewRecord();
        EXPECT_EQ(record.BaseAddress, twin.Data(0) + c.Offset) << c.Name;
        EXPECT_EQ(record.ElementCount, c.ElementCount) << c.Name;
        EXPECT_EQ(record.StructureStride, c.Stride) << c.Name;
        // The subresource table keeps pointing at the start of the buffer. Only the base address
        // is moved to the first element.
        EXPECT_EQ(reinterpret_cast<const uint64_t*>(record.SubresourceData)[0], twin.Data(0)) << c.Name;
        EXPECT_NE(record.GatherFourLaneForm, nullptr) << c.Name;
        EXPECT_NE(record.SampleFourLaneForm, nullptr) << c.Name;
    }
}

// Calls the routine on three filled buffers and checks that it zeroes exactly the given number of
// bytes in the one picked by argument, counted from 0. Load kernels write through their third
// pointer, gather and sample kernels through their first. A count of 0 asks for a routine that
// leaves that buffer untouched.
template <typename TKernel, typename... TArguments>
bool ClearsBytes(ViewRoutine routine, uint32_t bytes, uint32_t argument, TArguments... arguments)
{
    // The largest kernel clears 128 bytes, so 32 bytes remain behind it to catch a write that runs
    // too far.
    alignas(16) uint8_t buffers[3][160];
    std::memset(buffers, 0xCD, sizeof(buffers));
    void* pointers[3] = {buffers[0], buffers[1], buffers[2]};
    reinterpret_cast<TKernel*>(routine)(pointers[0], pointers[1], pointers[2], arguments...);
    for (uint32_t i = 0; i < 160; ++i) {
        const uint8_t expected = i < bytes ? 0 : 0xCD;
        if (buffers[argument][i] != expected) {
            return false;
        }
    }
    for (uint32_t other = 0; other < 3; ++other) {
        // For the two other buffers the first byte is enough to notice output sent to the wrong
        // pointer.
        if (other != argument && buffers[other][0] != 0xCD) {
            return false;
        }
    }
    return true;
}

using ThreePointers = void ZOQ_MS_ABI(void*, void*, void*);

TEST(ShaderResourceView, ARecordIsConstructedAllZeroWhateverItsMemoryHeld)
{
    alignas(SampledTexture) uint8_t memory[sizeof(SampledTexture)];
    std::memset(memory, 0xCD, sizeof(memory));
    auto& record = *reinterpret_cast<SampledTexture*>(memory);
    // The first pass starts from filled memory, the second from a record that has been used and
    // holds a routine and a width. Both must end up all zero.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(InitResourceViewRecord(record), &record);
        for (size_t i = 0; i < sizeof(memory); ++i) {
            ASSERT_EQ(memory[i], 0) << pass << " " << i;
        }
        record.LoadRoutines[3] = AsViewRoutine(ZeroTexel);
        record.Levels[2].Width = 9;
    }
}

TEST(ShaderResourceView, TheDefaultViewAnswersZerosFromEverySlot)
{
    CShaderResourceView view;
    view.InitializeDefault();
    const SampledTexture& record = *view.GetViewRecord();
    EXPECT_EQ(record.MipLevels, 0u);
    EXPECT_EQ(record.ArraySize, 0u);
    for (uint32_t level = 0; level < kLevelRoutineSlots; ++level) {
        // One texel is four 32-bit components, 16 bytes. The lane kernels below scale with it: 64
        // bytes for four lanes and 128 for eight.
        for (ViewRoutine routine : {record.LoadRoutines[level], record.LevelRoutine[level],
                                    record.MultisampleRoutines[level], record.MultisampleWithOffsetsRoutines[level]}) {
            ASSERT_NE(routine, nullptr);
            EXPECT_TRUE(ClearsBytes<ThreePointers>(routine, 16, 2));
        }
    }
    const SLoadSlots& load = record.LoadSlots;
    const SMultisampleSlots& ms = record.MultisampleSlots;
    for (auto [routine, bytes] : {std::pair{load.Load4, 64u},
                                  {load.Fetch4, 64u},
                                  {load.Load8, 128u},
                                  {load.Fetch8, 128u},
                                  {ms.Load4, 64u},
                                  {ms.LoadWithOffsets8, 128u}}) {
        EXPECT_TRUE(ClearsBytes<ThreePointers>(routine, bytes, 2));
    }
    // The gather and sampling families and the sample position share one kernel layout and put the
    // output in the first pointer, so one loop can cover them.
    std::vector<SLaneKernels> families(std::begin(record.Gather), std::end(record.Gather));
    families.insert(families.end(), std::begin(record.Sampling), std::end(record.Sampling));
    families.push_back(record.SamplePosition);
    for (const SLaneKernels& family : families) {
        EXPECT_TRUE(ClearsBytes<ThreePointers>(family.OneLane, 16, 0));
        EXPECT_TRUE(ClearsBytes<ThreePointers>(family.FourLanes, 64, 0));
        EXPECT_TRUE(ClearsBytes<ThreePointers>(family.EightLanes, 128, 0));
    }
    EXPECT_TRUE(ClearsBytes<ThreePointers>(record.GatherFourLaneForm, 64, 0));
    EXPECT_TRUE(ClearsBytes<ThreePointers>(record.SampleFourLaneForm, 64, 0));
    for (ViewRoutine store : {record.StoreRoutine, record.StoreSlots.Store4, record.StoreSlots.Store8,
                              record.StoreSlots.MaskedStore4, record.StoreSlots.MaskedStore8}) {
        // A store through the default view must write nothing, hence the count of 0.
        EXPECT_TRUE(ClearsBytes<ThreePointers>(store, 0, 0));
    }
    using AddressOf = void* ZOQ_MS_ABI(const SampledTexture*, const void*);
    // The address routine has to return something non-null even though the view has no resource
    // behind it.
    EXPECT_NE(reinterpret_cast<AddressOf*>(record.AddressRoutine)(&record, nullptr), nullptr);
}

TEST(ShaderResourceView, DimensionsWithoutAGatherGetZeroGatherKernels)
{
    STwin line(D3D10DDIRESOURCE_TEXTURE1D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 1, 1, 1);
    CViewPtr lineView =
        MakeView(TextureView(D3D10DDIRESOURCE_TEXTURE1D, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 1), line.Resource);
    // A one-dimensional texture has no gather. Its slots still hold callable kernels that return
    // zeros, so generated code can call them without a test for null.
    for (const SLaneKernels& gather : lineView->GetViewRecord()->Gather) {
        EXPECT_TRUE(ClearsBytes<ThreePointers>(gather.OneLane, 16, 0));
        EXPECT_TRUE(ClearsBytes<ThreePointers>(gather.FourLanes, 64, 0));
        EXPECT_TRUE(ClearsBytes<ThreePointers>(gather.EightLanes, 128, 0));
    }
    STwin cube(D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 6);
    D3D11DDIARG_CREATESHADERRESOURCEVIEW description = {};
    description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    description.ResourceDimension = D3D10DDIRESOURCE_TEXTURECUBE;
    // Mip 0, one level, first face 0 and one cube. The record counts faces and not cubes, hence
    // the array size of 6.
    description.TexCube = {0, 1, 0, 1};
    CViewPtr cubeView = MakeView(description, cube.Resource);
    const SampledTexture& record = *cubeView->GetViewRecord();
    EXPECT_EQ(record.ArraySize, 6u);
    // A cube can be gathered from, but not with texel offsets, so just the offset forms are
    // expected to be zero kernels.
    for (GatherOperation offsets : {GatherOperation::GatherOffset, GatherOperation::GatherCmpOffset}) {
        EXPECT_TRUE(ClearsBytes<ThreePointers>(record.Gather[static_cast<uint32_t>(offsets)].FourLanes, 64, 0));
    }
}

bool SameSlots(const SLoadSlots& a, const SLoadSlots& b)
{
    return a.Load4 == b.Load4 && a.Fetch4 == b.Fetch4 && a.Load8 == b.Load8 && a.Fetch8 == b.Fetch8;
}

// Every view gets its lane kernels at creation: the load pair by buffer test and access, multisample loads only for
// two-dimensional shader resource views, stores only for unordered-access views, and the sample positions of its
// pattern; no slot stays empty.
TEST(ShaderResourceView, LaneKernelsFollowTheDimensionAndTheAccess)
{
    struct SCase {
        const char* Name;
        bool Unordered;
        D3D10DDIRESOURCE_TYPE Dimension; // of the view; 6 is the extended buffer
        // The extended buffer expects false for BufferLoads although its resource is a buffer: the
        // slots are chosen by the dimension the view names, not by that of the resource.
        bool BufferLoads, Multisample;
    };
    const SCase cases[] = {
        {"2D", false, D3D10DDIRESOURCE_TEXTURE2D, false, true},
        {"1D", false, D3D10DDIRESOURCE_TEXTURE1D, false, false},
        {"3D", false, D3D10DDIRESOURCE_TEXTURE3D, false, false},
        {"buffer", false, D3D10DDIRESOURCE_BUFFER, true, false},
        {"extended buffer", false, static_cast<D3D10DDIRESOURCE_TYPE>(6), false, false},
        {"2D UAV", true, D3D10DDIRESOURCE_TEXTURE2D, false, false},
        {"buffer UAV", true, D3D10DDIRESOURCE_BUFFER, true, false},
    };
    for (const SCase& c : cases) {
        const bool buffer = c.Dimension == D3D10DDIRESOURCE_BUFFER || c.Dimension == 6;
        const auto twinDimension = buffer ? D3D10DDIRESOURCE_BUFFER : c.Dimension;
        // The twin must suit the view: a buffer is 256 wide and one high, a one-dimensional
        // texture 8 by 1, and the rest 8 by 8.
        STwin twin(twinDimension, buffer ? DXGI_FORMAT_UNKNOWN : DXGI_FORMAT_R8G8B8A8_UNORM, buffer ? 256 : 8,
                   c.Dimension == D3D10DDIRESOURCE_TEXTURE1D || buffer ? 1 : 8, 1, 1);
        CViewPtr view;
        if (c.Unordered) {
            D3D11DDIARG_CREATEUNORDEREDACCESSVIEW description = {};
            description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
            description.ResourceDimension = c.Dimension;
            description.Buffer = {0, 4, 0};
            // Buffer and Tex2D overlap in the description's union, so the texture form has to be
            // written last, and just for textures.
            if (!buffer) {
                description.Tex2D = {0, 0, 1};
            }
            view = MakeUav(description, twin.Resource);
        } else {
            D3D11DDIARG_CREATESHADERRESOURCEVIEW description =
                TextureView(c.Dimension, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 1);
            if (buffer) {
                description.Buffer = {0, 4};
            }
            if (c.Dimension == D3D10DDIRESOURCE_TEXTURE3D) {
                description.Tex3D = {0, 1};
            }
            view = MakeView(description, twin.Resource);
        }
        ASSERT_TRUE(view) << c.Name;
        const SampledTexture& record = *view->GetViewRecord();
        EXPECT_TRUE(SameSlots(record.LoadSlots, LoadSlotsFor(c.BufferLoads, c.Unordered))) << c.Name;
        // Four-lane multisample loads are compared with the shared table. Where they must differ,
        // the slots are called to show that zero kernels stand in for them.
        const SMultisampleSlots ms = MultisampleSlotsFor();
        EXPECT_EQ(record.MultisampleSlots.Load4 == ms.Load4, c.Multisample) << c.Name;
        if (!c.Multisample) {
            EXPECT_TRUE(ClearsBytes<ThreePointers>(record.MultisampleSlots.LoadWithOffsets4, 64, 2)) << c.Name;
            EXPECT_TRUE(ClearsBytes<ThreePointers>(record.MultisampleSlots.Load8, 128, 2)) << c.Name;
        }
        EXPECT_EQ(record.StoreSlots.Store4 == StoreSlotsFor().Store4, c.Unordered) << c.Name;
        EXPECT_EQ(record.StoreSlots.MaskedStore4 == StoreSlotsFor().MaskedStore4, c.Unordered) << c.Name;
        // The twins have one sample at quality 0, so their positions must come from that pattern.
        const SLaneKernels positions = SamplePositionKernels(1, 0);
        EXPECT_EQ(record.SamplePosition.OneLane, positions.OneLane) << c.Name;
        EXPECT_EQ(record.SamplePosition.FourLanes, positions.FourLanes) << c.Name;
        // Walks the record as an array of routines from the load slots up to the address routine.
        // This works as long as the fields between the two are routine pointers without padding,
        // so a field of another kind placed there would break the loop.
        const auto* slots = reinterpret_cast<const ViewRoutine*>(&record.LoadSlots);
        const auto* end = reinterpret_cast<const ViewRoutine*>(&record.AddressRoutine);
        for (const ViewRoutine* slot = slots; slot != end; ++slot) {
            if (slot != &record.StoreRoutine) { // the generator's own routine
                EXPECT_NE(*slot, nullptr) << c.Name << " slot " << (slot - slots);
            }
        }
        // The multisample slots lie outside the range above and are walked in the same way, up to
        // the field that follows them.
        for (const ViewRoutine* slot = reinterpret_cast<const ViewRoutine*>(&record.MultisampleSlots);
             slot != reinterpret_cast<const ViewRoutine*>(&record.Unused); ++slot) {
            EXPECT_NE(*slot, nullptr) << c.Name;
        }
        EXPECT_NE(record.SamplePosition.EightLanes, nullptr) << c.Name;
        EXPECT_NE(record.GatherFourLaneForm, nullptr) << c.Name;
    }
}

TEST(ShaderResourceView, DirectXTenCubeDescriptionsCoverOneCubeFromFaceZero)
{
    STwin cube(D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 2, 12);
    D3D10DDIARG_CREATESHADERRESOURCEVIEW description = {};
    description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    description.ResourceDimension = D3D10DDIRESOURCE_TEXTURECUBE;
    // This older description has a mip range and nothing about faces. The twin holds 12 faces, yet
    // the view covers the first six.
    description.TexCube = {1, 1};
    CShaderResourceView* view = nullptr;
    ASSERT_EQ(CreateShaderResourceView10(description, cube.Resource, &view), 0u);
    const CViewPtr owned(view);
    EXPECT_EQ(view->GetArraySize(), 6u);
    EXPECT_EQ(view->GetFirstArraySlice(), 0u);
    EXPECT_EQ(view->GetMostDetailedMip(), 1u);
}

D3D11DDIARG_CREATEUNORDEREDACCESSVIEW BufferUav(DXGI_FORMAT format, uint32_t first, uint32_t count, uint32_t flags)
{
    D3D11DDIARG_CREATEUNORDEREDACCESSVIEW description = {};
    description.Format = format;
    description.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
    description.Buffer = {first, count, flags};
    return description;
}

// Copies the bytes into a vector, so that a mismatch is compared and printed as a whole.
std::vector<uint8_t> Bytes(const uint8_t* data, size_t count)
{
    return {data, data + count};
}

TEST(UnorderedAccessClear, TexturesTakeOnePackedElementEverywhere)
{
    const struct {
        DXGI_FORMAT Format;
        uint32_t Values[4];
        std::vector<uint8_t> Element;
    } cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UINT, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {DXGI_FORMAT_R16_UINT, {0x12345, 0, 0, 0}, {0x45, 0x23}},
        {DXGI_FORMAT_R10G10B10A2_UINT, {0x3FF, 0, 0x401, 7}, {0xFF, 0x03, 0x10, 0xC0}},
        {DXGI_FORMAT_R32G32_UINT, {0x11223344, 0xAABBCCDD, 9, 9}, {0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xBB, 0xAA}},
    };
    for (const auto& c : cases) {
        STwin twin(D3D10DDIRESOURCE_TEXTURE2D, c.Format, 3, 2, 1, 2);
        D3D11DDIARG_CREATEUNORDEREDACCESSVIEW description = {};
        description.Format = c.Format;
        description.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
        // Mip 0 and one slice starting at slice 1, which leaves slice 0 to show whether a clear
        // goes too far.
        description.Tex2D = {0, 1, 1};
        CViewPtr view = MakeUav(description, twin.Resource);
        const size_t size = c.Element.size();
        std::memset(twin.Bytes(0), 0xEE, 6 * size);
        std::memset(twin.Bytes(1), 0xEE, 6 * size);
        view->ClearUnorderedAccessViewUint(c.Values);
        for (uint32_t texel = 0; texel < 6; ++texel) {
            EXPECT_EQ(Bytes(twin.Bytes(1) + texel * size, size), c.Element) << c.Format << " texel " << texel;
        }
        EXPECT_EQ(twin.Bytes(0)[0], 0xEE) << "slice 0 lies outside the view";
    }
}

TEST(UnorderedAccessClear, BufferViewsStayWithinTheirElements)
{
    struct SCase {
        const char* Name;
        DXGI_FORMAT Format;
        uint32_t Flags, Misc, Stride;
        // The view starts at element 2 and usually covers four. For the structured buffer that is
        // 2 x 12 = 24 up to 24 + 48 = 72. The last case asks for 1000 elements of 16 bytes and
        // ends with the buffer at 256.
        uint32_t Begin, End; // covered bytes
    };
    const SCase cases[] = {
        {"raw", DXGI_FORMAT_R32_TYPELESS, 1, 32, 0, 8, 8 + 4 * 4},
        {"structured", DXGI_FORMAT_UNKNOWN, 0, 64, 12, 24, 24 + 4 * 12},
        {"typed", DXGI_FORMAT_R16G16_UINT, 0, 0, 0, 8, 8 + 4 * 4},
        {"typed past the end", DXGI_FORMAT_R32G32B32A32_UINT, 0, 0, 0, 32, 256},
    };
    for (const SCase& c : cases) {
        STwin twin(D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, 256, 1, 1, 1, c.Misc, c.Stride);
        const uint32_t count = std::string(c.Name) == "typed past the end" ? 1000 : 4;
        CViewPtr view = MakeUav(BufferUav(c.Format, 2, count, c.Flags), twin.Resource);
        std::memset(twin.Bytes(), 0xEE, 256);
        // None of these bytes is 0xEE, in whichever format they are packed, so a byte that still
        // holds the fill was not cleared.
        const uint32_t values[4] = {0x01020304, 0x05060708, 0, 0};
        view->ClearUnorderedAccessViewUint(values);
        for (uint32_t byte = 0; byte < 256; ++byte) {
            const bool covered = byte >= c.Begin && byte < c.End;
            // Tests both directions at once: a covered byte must have changed, and a byte on
            // either side of the range must not.
            EXPECT_EQ(twin.Bytes()[byte] != 0xEE, covered) << c.Name << " byte " << byte;
        }
    }
}

TEST(UnorderedAccessClear, FloatsAreConvertedByTheFormatsTypes)
{
    const struct {
        DXGI_FORMAT Format;
        float Values[4];
        std::vector<uint8_t> Element;
    } cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, {1.0f, 0.5f, 0.0f, 0.25f}, {255, 128, 0, 64}},
        {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, {0.5f, 0.0f, 1.0f, 0.5f}, {188, 0, 255, 128}},
        {DXGI_FORMAT_R16_FLOAT, {1.0f, 0, 0, 0}, {0x00, 0x3C}},
        {DXGI_FORMAT_R8G8_SNORM, {-1.0f, 1.0f, 0, 0}, {0x81, 0x7F}},
        {DXGI_FORMAT_R32_FLOAT, {-2.0f, 0, 0, 0}, {0x00, 0x00, 0x00, 0xC0}},
    };
    for (const auto& c : cases) {
        STwin twin(D3D10DDIRESOURCE_TEXTURE2D, c.Format, 2, 2, 1, 1);
        D3D11DDIARG_CREATEUNORDEREDACCESSVIEW description = {};
        description.Format = c.Format;
        description.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
        description.Tex2D = {0, 0, 1};
        CViewPtr view = MakeUav(description, twin.Resource);
        view->ClearUnorderedAccessViewFloat(c.Values);
        const size_t size = c.Element.size();
        for (uint32_t texel = 0; texel < 4; ++texel) {
            EXPECT_EQ(Bytes(twin.Bytes() + texel * size, size), c.Element) << c.Format << " texel " << texel;
        }
    }
}

TEST(TargetView, CoversTheSubresourcesItsDimensionNames)
{
    STwin volume(D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 2, 1, 0, 0, 4);
    D3D10DDIARG_CREATERENDERTARGETVIEW target = {};
    target.ResourceDimension = D3D10DDIRESOURCE_TEXTURE3D;
    // Mip 1 with a range of depth slices. In a volume a mip level is one subresource, so the range
    // does not show up as array slices and the view reports slice 0 with a size of 1.
    target.Tex3D = {1, 2, 2};
    IResourceView* view = nullptr;
    ASSERT_EQ(CreateRenderTargetView(target, volume.Resource, &view), 0u);
    const auto* covered = dynamic_cast<CTargetView*>(view);
    ASSERT_NE(covered, nullptr);
    EXPECT_EQ(covered->m_MipSlice, 1u);
    EXPECT_EQ(covered->m_FirstArraySlice, 0u);
    EXPECT_EQ(covered->m_ArraySize, 1u);
    delete view;

    D3D11DDIARG_CREATEDEPTHSTENCILVIEW depth = {};
    depth.ResourceDimension = D3D10DDIRESOURCE_TEXTURE3D;
    IResourceView* untouched = nullptr;
    // Direct3D has no depth-stencil view of a volume, so this dimension is refused as an invalid
    // argument.
    EXPECT_EQ(CreateDepthStencilView(depth, volume.Resource, &untouched), 0x80070057u);
    depth.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
    depth.Tex2D = {0, 3, 2};
    ASSERT_EQ(CreateDepthStencilView(depth, volume.Resource, &untouched), 0u);
    EXPECT_EQ(dynamic_cast<CTargetView*>(untouched)->m_FirstArraySlice, 3u);
    // The creators return a base pointer that the caller owns and deletes through that base.
    delete untouched;
}

TEST(Sampler, KeepsItsDescriptionInTheRecordGeneratedCodeReads)
{
    const SSamplerDesc description = {20, 1, 2, 3, 0.5f, 4, 5, {1, 2, 3, 4}, -1.0f, 8.0f};
    CSampler sampler(&description);
    const auto* record = reinterpret_cast<const uint8_t*>(sampler.GetRecord());
    float bias;
    // Four 32-bit fields come before the bias in the description, which places it 16 bytes in. It
    // is read by offset from the raw record, as generated code would do it, and not through the
    // class.
    std::memcpy(&bias, record + kSamplerDescriptionOffset + 16, sizeof(bias));
    EXPECT_EQ(bias, 0.5f);
    // The record points back to its sampler, so the object can be found from the record alone.
    EXPECT_EQ(sampler.GetRecord()->Owner, &sampler);
    // A null description is accepted and leaves the filter at zero.
    CSampler empty(nullptr);
    EXPECT_EQ(empty.GetDescription().Filter, 0u);
}

} // namespace
} // namespace DUDI
