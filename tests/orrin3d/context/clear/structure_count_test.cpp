#include "orrin3d/transport/buffer_state.h"
#include "tests/orrin3d/context/clear/clear_rig.h"

#include <cstring>

namespace {

using namespace Orrin3D;
using namespace Test;

uint32_t WordAt(const std::vector<uint8_t>& bytes, uint32_t offset)
{
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, sizeof(word));
    return word;
}

struct SCountRig : SClearRig {
    SCountRig() : SClearRig("ryss0") {}

    // A structured view of 16 words, acquired.
    Plinth::CRef<CSurfaceState> MakeView(bool counted)
    {
        const auto memory = MakeBuffer(*Context, 64);
        memory->Unlock();
        Plinth::CRef<CSurfaceState> view;
        EXPECT_OK(CStructuredBufferState::Create(DriverFormat::R32_UINT, 0, 16, counted, memory.Get(), view));
        Memory.push_back(memory);
        return State().AcquireResourceView(view.Get());
    }

    // Words of all ones, so that what a copy leaves alone shows.
    Plinth::CRef<CPrivateResource> MakeDestination()
    {
        auto destination = MakeBuffer(*Context, 64);
        std::memset(destination->GetMapping(), 0xFF, 64);
        destination->Unlock();
        return destination;
    }

    std::vector<Plinth::CRef<CPrivateResource>> Memory;
};

// A counted view keeps its count in a word of its own, which starts at 0, takes what is set and is copied out to the
// place asked for, and nowhere else.
TEST(StructureCounts, ASetCountIsCopiedOutWhereAsked)
{
    SCountRig rig;
    const auto counted = rig.MakeView(true);
    const auto fresh = rig.MakeView(true);
    ASSERT_TRUE(counted && fresh);
    const auto destination = rig.MakeDestination();
    ASSERT_OK(rig.Run([&] { return rig.Clears().SetStructureCount(*counted, 7); }));
    ASSERT_OK(rig.Run([&] { return rig.Clears().CopyStructureCount(*destination, 8, *counted); }));
    ASSERT_OK(rig.Run([&] { return rig.Clears().CopyStructureCount(*destination, 20, *fresh); }));
    ASSERT_OK(rig.Run([&] { return rig.Clears().SetStructureCount(*counted, 12); }));
    ASSERT_OK(rig.Run([&] { return rig.Clears().CopyStructureCount(*destination, 32, *counted); }));

    const std::vector<uint8_t> bytes = rig.ReadBack(*destination);
    for (uint32_t offset = 0; offset < 64; offset += 4) {
        const uint32_t expected = offset == 8 ? 7 : offset == 20 ? 0 : offset == 32 ? 12 : 0xFFFFFFFF;
        EXPECT_EQ(WordAt(bytes, offset), expected) << "at " << offset;
    }
}

// A view without a counter has no count to give or take, and no command is written for it.
TEST(StructureCounts, AViewWithoutACounterIsRefused)
{
    SCountRig rig;
    const auto plain = rig.MakeView(false);
    ASSERT_TRUE(plain);
    const auto destination = rig.MakeDestination();
    EXPECT_EQ(rig.Clears().SetStructureCount(*plain, 7), Status::Failed);
    EXPECT_EQ(rig.Clears().CopyStructureCount(*destination, 0, *plain), Status::Failed);
    const std::vector<uint8_t> bytes = rig.ReadBack(*destination);
    EXPECT_EQ(WordAt(bytes, 0), 0xFFFFFFFFu);
}

} // namespace
