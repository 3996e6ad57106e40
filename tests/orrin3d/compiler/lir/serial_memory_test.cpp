/*
 * Runs loads, stores and atomics through the emission fixture and compares registers, memory,
 * instruction counts and send descriptors with expected values. A test gives an access fixed
 * register numbers through Place or PlaceOnView, adjusts it, then calls Run to execute the list or
 * Emit to look at the code alone. Outcomes are read before Restart, which comes ahead of a fresh
 * case. Three suites share the one fixture and differ in the generations they run for.
 */
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/records/value_set.h"
#include "orrin3d/compiler/lir/serial/memory.h"
#include "orrin3d/compiler/lir/serial/welk_memory.h"
#include "orrin3d/hardware/surface_format.h"
#include "tests/orrin3d/compiler/lir/emission_fixture.h"

namespace Orrin3D::Tests {
namespace {

using enum SerialOp;
using CDwords = std::vector<uint32_t>;

constexpr uint32_t kSource = 10; // source i starts at kSource + 2i
constexpr uint32_t kResponse = 40;
constexpr uint32_t kPayload = 60;
constexpr uint32_t kSurface = 1;

class CSerialMemoryTest : public CEmissionFixture {
protected:
    template <typename T>
    T& Place(LIRPtr<T> access)
    {
        // Each source gets two registers, enough for sixteen channels of 32 bits, so source 1
        // starts at 12 and source 2 at 14.
        for (uint32_t i = 0; i < access->GetSourceCount(); ++i) {
            access->SetSource(i, kSource + 2 * i);
        }
        if (access->CountNonFixedDestinations() > 0) {
            access->SetDestination(0, kResponse);
        }
        ValueNumber payload = kPayload;
        access->AssignDestinationValues(payload);
        access->SetResourceIndex(kSurface);
        return list.Append(std::move(access));
    }

    template <typename T>
    T& PlaceOnView(LIRPtr<T> access)
    {
        access->SetResourceRegisterType(ILRegisterType::UnorderedAccessView);
        return Place(std::move(access));
    }

    // That of the last send, for surface 0.
    uint32_t EmitDescriptor()
    {
        EXPECT_EQ(Emit(), Status::Success);
        // The send has to be the last instruction, because the immediate is read from the end of
        // the code. The surface number sits in its low bits: 0x0418C201 for surface 1 gives
        // 0x0418C200.
        const uint32_t descriptor = code.GetInstructions().back().Get(EUField::Immediate);
        Restart();
        return descriptor - kSurface;
    }

    static CDwords Offsets(uint32_t count)
    {
        CDwords offsets = Sequence(0, count);
        std::ranges::transform(offsets, offsets.begin(), [](uint32_t lane) { return 4 * lane; });
        return offsets;
    }

    // The mask of covered pixels goes into dword 7 of its register.
    static CDwords PixelMask(uint32_t mask) { return {0, 0, 0, 0, 0, 0, 0, mask}; }
};

using CWelkSerialMemoryTest = CSerialMemoryTest;

TEST_P(CWelkSerialMemoryTest, LoadsADwordForEachChannel)
{
    for (const uint32_t width : {8u, 16u}) {
        Place(CreateWelkCSLdInstruction(lir, WELK_LD_RAW_SRV, width, width / 8))
            .SetResourceRegisterType(ILRegisterType::Resource);
        Run({.DispatchMask = 0xFFFF}, {{kSource, Offsets(width)}, {kSource + 2, CDwords(8)}});
        EXPECT_EQ(Dwords(kResponse, width), Sequence(Constant(kSurface, 0), width));
        EXPECT_EQ(EmitDescriptor(), width == 8 ? 0x0418C200u : 0x0628C300u);
    }
}

TEST_P(CWelkSerialMemoryTest, LoadsOnlyAtTheWidthsOfItsMessages)
{
    for (const uint32_t width : {1u, 4u, 12u, 24u, 64u}) {
        // Widths 1 and 4 divided by eight give zero, so the maximum keeps this count at one or
        // more.
        Place(CreateWelkCSLdInstruction(lir, WELK_LD_RAW_SRV, width, std::max(width / 8, 1u)))
            .SetResourceRegisterType(ILRegisterType::Resource);
        EXPECT_EQ(Emit(), Status::Failed) << width;
    }
}

TEST_P(CWelkSerialMemoryTest, StoresWithoutMovingWhatIsInPlace)
{
    auto& store = Place(CreateWelkCSStoreInstruction(lir, 8));
    for (uint32_t position = 2; position < 7; ++position) {
        store.SetRemovableSourceValue(position, true);
    }
    store.RemoveMarkedSourceValues();
    ASSERT_EQ(Emit(), Status::Success);
    EXPECT_EQ(code.GetInstructionCount(), 3u);
    EXPECT_EQ(EmitDescriptor(), 0x0C098500u);
}

// The alias gives these tests a suite name of their own, so they run for Welk alone although the
// fixture is shared.
INSTANTIATE_TEST_SUITE_P(, CWelkSerialMemoryTest, testing::Values(Platform::Generation::Welk));

using CRyssDescriptorTest = CSerialMemoryTest;

// At sixteen channels the message control says so, and each operand and each returned channel takes two registers.
TEST_P(CRyssDescriptorTest, HaveTheirKnownValues)
{
    for (const uint32_t width : {8u, 16u}) {
        const bool wide = width == 16;
        PlaceOnView(CreateCSLdInstruction(lir, LD_RAW_UAV, width, width / 8, {})).SetChannelMask(1);
        EXPECT_EQ(EmitDescriptor(), wide ? 0x04215E00u : 0x02116E00u);
        PlaceOnView(CreateCSLdInstruction(lir, LD_RAW_UAV, width, width / 8, {})).SetChannelMask(kMaskXY);
        EXPECT_EQ(EmitDescriptor(), wide ? 0x04415C00u : 0x02216C00u);
        const SMemoryShape add = {.Operation = AtomicOperation::Add};
        PlaceOnView(CreateCSLdInstruction(lir, IMM_ATOMIC_RAW_UAV, width, width / 8, add));
        EXPECT_EQ(EmitDescriptor(), wide ? 0x0821A700u : 0x0411B700u);
    }
    PlaceOnView(CreateCSStoreInstruction(lir, STORE_RAW_UAV, 8, 1, {}));
    EXPECT_EQ(EmitDescriptor(), 0x0A036000u);
}

INSTANTIATE_TEST_SUITE_P(, CRyssDescriptorTest, testing::Values(Platform::Generation::Ryss_0));

TEST_P(CSerialMemoryTest, LoadsTheLiveChannelsOfAResourceChosenAtRunTime)
{
    auto& load = Place(CreateCSLdInstruction(lir, LD_RAW_SRV, 16, 2, {.DynamicIndex = true}));
    load.SetResourceRegisterType(ILRegisterType::Resource);
    CValueSet live;
    // At sixteen channels each returned channel covers two values: 40 and 41 for the first, 42 and
    // 43 for the second. With 43 alone live, the first channel is left out.
    live.Insert(kResponse + 3);
    COrvSSAMappingTable table;
    load.UpdateValueTables(live, {}, table);
    Run({.DispatchMask = 0xFFFF}, {{kSource, Offsets(16)}, {kSource + 2, {100}}});
    // Index 100 is clamped to the highest texture index. Lane i starts at byte 4i and its second
    // channel is the dword after that, so the expected run begins at dword 1.
    EXPECT_EQ(Dwords(kResponse + 2, 16), Sequence(Constant(kSurface + code.GetHighestTextureIndex(), 1), 16));
    EXPECT_EQ(Dwords(kResponse, 16), Sequence(Initial(kResponse), 16));
}

TEST_P(CSerialMemoryTest, DoesNotMoveSourcesThatAreInThePayload)
{
    auto& store = PlaceOnView(CreateCSStoreInstruction(lir, STORE_RAW_UAV, 16, 2, {.DataChannels = 1}));
    // The payload holds the address in 60 and 61 and the data from 62 on, so this data is already
    // in place. One move for the address and the send remain.
    store.SetSource(1, kPayload + 2);
    Run({.DispatchMask = 0xFFFF}, {{kSource, Offsets(16)}});
    EXPECT_EQ(code.GetInstructionCount(), 2u);
    EXPECT_EQ(memory[kSurface][15], Initial(kPayload + 2, 15));
}

TEST_P(CSerialMemoryTest, OnlyCoveredPixelsOfTheUpperHalfWriteATypedView)
{
    surface.FormatCode = static_cast<uint32_t>(SurfaceFormat::R32Uint);
    surface.Pitch = 4;
    for (const bool byLane : {false, true}) {
        adapter.WaTable.Set(Platform::Workaround::TypedWritesOneLaneAtATime, byLane);
        const SMemoryShape pixel = {.Stage = ShaderStage::Pixel, .DataChannels = 1};
        auto& store = PlaceOnView(CreateCSStoreInstruction(lir, STORE_TYPED_UAV_1D, 8, 1, pixel));
        store.SetElementType(ResourceReturnType::UInt);
        // The store's eight lanes now stand for pixels 8 to 15. Mask 0x0FF0 covers pixels 4 to 11,
        // so lanes 0 to 3 write 50 to 53 and lanes 4 to 7 leave their elements alone.
        store.SetChannelGroup(1);
        PlaceOnView(CreateCSLdInstruction(lir, LD_TYPED_UAV_1D, 8, 1, {}));
        Run({.DispatchMask = 0xFFFF},
            {{kSource, Sequence(0)}, {kSource + 2, Sequence(50)}, {kSource + 4, PixelMask(0x0FF0)}});
        EXPECT_EQ(Dwords(kResponse, 4), Sequence(50, 4));
        EXPECT_EQ(Dwords(kResponse, 4, 4), Sequence(Constant(kSurface, 4), 4));
        Restart();
    }
}

TEST_P(CSerialMemoryTest, OneChannelCanPerformTheAtomicOfAll)
{
    for (const ShaderStage stage : {ShaderStage::Compute, ShaderStage::Pixel}) {
        for (const SerialOp opcode : {IMM_ATOMIC_RAW_UAV, IMM_ATOMIC_ALLOC_UAV}) {
            const auto run = [&](bool scalar) {
                auto& atomic = PlaceOnView(CreateCSLdInstruction(lir, opcode, 16, 2, {stage, AtomicOperation::Add}));
                ValueNumber counter = 80;
                // Both runs begin with a conversion that is undone, so the run by each channel
                // also checks that a reverted atomic still works.
                atomic.RevertScalarAtomic(atomic.ConvertToScalarAtomic(counter, kSource + 4));
                if (scalar) {
                    SScalarAtomicRewrite rewrite = atomic.ConvertToScalarAtomic(counter, kSource + 4);
                    // The order in the list is the ramp if there is one, the prefix, the atomic
                    // and last the fixup.
                    if (rewrite.Ramp) {
                        list.InsertBefore(&atomic, std::move(rewrite.Ramp));
                    }
                    list.InsertBefore(&atomic, std::move(rewrite.Prefix));
                    list.Append(std::move(rewrite.Fixup));
                }
                // Lanes 2 and 5 are off in the dispatch and the pixel mask clears 0, 8 and 15, so
                // the lanes have gaps. The operands run from 1 to 16, so a lane counted wrongly
                // changes the sum.
                Run({.DispatchMask = 0xFFDB},
                    {{kSource, CDwords(16)}, {kSource + 2, Sequence(1, 16)}, {kSource + 4, PixelMask(0x7EFE)}});
                CDwords outcome = Dwords(kResponse, 16);
                outcome.push_back(memory[kSurface][0]);
                Restart();
                return outcome;
            };
            const CDwords byEachChannel = run(false);
            // Equal outcomes would prove little if neither form had added anything, so memory must
            // have grown first.
            EXPECT_GT(byEachChannel.back(), Constant(kSurface, 0));
            EXPECT_EQ(run(true), byEachChannel);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, CSerialMemoryTest, kRyssGenerations);

} // namespace
} // namespace Orrin3D::Tests
