/*
 * Checks the index-overrun tracking and the per-slot vertex layout records of CVertexBufferWA
 * without a device. A draw is a bracket: SetIndexBuffer states the bound range, BeginDraw says
 * whether the index offset has to move, GetOverrunOffset gives the moved offset, and EndDraw
 * returns the offset to put back. SetInputLayout and SetVertexBuffer feed the slot records that
 * GetSlot exposes. A tracker starts fresh in each test or table row, because a moved draw carries
 * over into the next BeginDraw.
 */
#include "d3d10/states/vertex_buffer_wa.h"

#include <gmock/gmock.h>

namespace Tests {
namespace {

using D3D10::CVertexBufferWA;

Orrin3D::SDrawParameters Indexed(uint32_t startIndex)
{
    return {.Indexed = true, .VertexCount = 3, .StartVertex = startIndex};
}

TEST(VertexBufferWA, MovesAnIndexedDrawThatStartsBehindTheLastWholeIndex)
{
    struct SCase {
        uint32_t IndexSize, Offset, Size, StartIndex;
        bool Moves;
        uint32_t MovedOffset;
    };
    // The limit is (Size - Offset) / IndexSize, rounded down: 1000 bytes of 2-byte indices hold
    // 500, so start 499 stays and 500 moves. The expected moved offsets equal Size rounded up to a
    // multiple of 4096, less one index: 1000 gives 4096 - 2 = 4094, and 8192 gives 8190.
    const SCase cases[] = {
        {2, 0, 1000, 499, false, 0},
        {2, 0, 1000, 500, true, 4094},
        {4, 8, 1001, 247, false, 0}, // 248 whole indices behind the offset
        {4, 8, 1001, 248, true, 4092},
        {4, 2000, 1000, 0, true, 4092}, // an offset beyond the end leaves no index at all
        {2, 0, 8192, 5000, true, 8190},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(testing::Message() << test.Size << " bytes from " << test.Offset << ", start " << test.StartIndex);
        CVertexBufferWA tracker;
        tracker.SetIndexBuffer(test.IndexSize, test.Offset, test.Size);
        EXPECT_EQ(tracker.BeginDraw(Indexed(test.StartIndex)), test.Moves);
        if (test.Moves) {
            EXPECT_EQ(tracker.GetOverrunOffset(), test.MovedOffset);
        }
        // EndDraw hands back the offset that was bound before the move, or nullopt when there is
        // nothing to restore. It also resets the stored draw, which the next check sees.
        EXPECT_EQ(tracker.EndDraw(), test.Moves ? std::optional(test.Offset) : std::nullopt);
        EXPECT_FALSE(tracker.GetDraw().Indexed);
        EXPECT_EQ(tracker.GetOverrunCount(), 0u);
    }
}

TEST(VertexBufferWA, DoesNothingWhenSwitchedOffOrNotIndexed)
{
    CVertexBufferWA tracker;
    tracker.SetIndexBuffer(2, 0, 1000);
    // Start 900 lies past the 500 whole indices, so an enabled tracker would move it if the draw
    // were indexed.
    auto plain = Indexed(900);
    plain.Indexed = false;
    EXPECT_FALSE(tracker.BeginDraw(plain));
    tracker.Enabled = false;
    EXPECT_FALSE(tracker.BeginDraw(Indexed(900)));
    EXPECT_EQ(tracker.GetOverrunCount(), 0u);
    EXPECT_EQ(tracker.EndDraw(), std::nullopt);
}

TEST(VertexBufferWA, AMovedDrawStaysMovedUntilItEnds)
{
    CVertexBufferWA tracker;
    tracker.SetIndexBuffer(2, 0, 1000);
    EXPECT_TRUE(tracker.BeginDraw(Indexed(600)));
    // A draw recorded before the first has ended, as a skipped one would be, still finds the offset moved.
    EXPECT_TRUE(tracker.BeginDraw(Indexed(0)));
    // One EndDraw closes both recorded draws and returns the original offset 0; after it, start 0
    // is judged afresh.
    EXPECT_EQ(tracker.EndDraw(), std::optional(0u));
    EXPECT_FALSE(tracker.BeginDraw(Indexed(0)));
}

TEST(VertexBufferWA, KeepsTheElementSizesOfEachSlot)
{
    const D3D10DDIARG_INPUT_ELEMENT_DESC elements[] = {
        {0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
        {3, 0, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_DDI_INPUT_PER_INSTANCE_DATA, 2, 1},
        {0, 16, DXGI_FORMAT_R16G16_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 3},
    };
    const auto layout = D3D10::CElementLayout::Create({elements, 3});
    ASSERT_TRUE(layout);
    CVertexBufferWA tracker;
    tracker.SetInputLayout(layout.Get());
    // The list is sized by the highest register, 3, plus one, so unused register 2 still has a
    // place.
    ASSERT_EQ(tracker.GetInputElements().size(), 4u);
    const auto& first = tracker.GetSlot(0);
    ASSERT_EQ(first.EntryCount, 2u);
    EXPECT_EQ(first.Entries[0].ByteSize, 16u);
    EXPECT_EQ(first.Entries[1].ByteSize, 4u);
    EXPECT_EQ(first.Entries[1].ElementIndex, 3u);
    EXPECT_FALSE(first.PerInstance);
    const auto& instanced = tracker.GetSlot(3);
    ASSERT_EQ(instanced.EntryCount, 1u);
    EXPECT_EQ(instanced.Entries[0].ByteSize, 4u);
    EXPECT_TRUE(instanced.PerInstance);
    EXPECT_EQ(instanced.StepRate, 2u);

    // Too many elements: the slots' entries go, the element list stays.
    std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> many(17, elements[0]);
    for (uint32_t index = 0; index < many.size(); ++index) {
        many[index].InputRegister = index;
    }
    const auto large = D3D10::CElementLayout::Create({many.data(), 17});
    ASSERT_TRUE(large);
    tracker.SetInputLayout(large.Get());
    EXPECT_EQ(tracker.GetSlot(0).EntryCount, 0u);
    EXPECT_EQ(tracker.GetSlot(3).EntryCount, 0u);
    EXPECT_EQ(tracker.GetInputElements().size(), 4u);
}

TEST(VertexBufferWA, ANullVertexBufferClearsItsSlot)
{
    CVertexBufferWA tracker;
    // Any non-null address will do here: the tracker's own stands in for a resource and must not
    // be dereferenced.
    const auto* buffer = reinterpret_cast<const D3D10::CResource*>(&tracker);
    tracker.SetVertexBuffer(2, buffer, 12, 24, 960);
    EXPECT_TRUE(tracker.GetSlot(2).Bound);
    EXPECT_EQ(tracker.GetSlot(2).Size, 960u);
    tracker.SetVertexBuffer(2, nullptr, 12, 24, 960);
    EXPECT_FALSE(tracker.GetSlot(2).Bound);
    EXPECT_EQ(tracker.GetSlot(2).Stride, 0u);
    EXPECT_EQ(tracker.GetSlot(2).Offset, 0u);
    EXPECT_EQ(tracker.GetSlot(2).Size, 0u);
    // kSlotCount is the first index past the slots; the call just has to return.
    tracker.SetVertexBuffer(CVertexBufferWA::kSlotCount, buffer, 1, 1, 1);
}

} // namespace
} // namespace Tests
