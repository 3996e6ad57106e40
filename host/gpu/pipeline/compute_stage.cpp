/*
 * Runs the thread groups of one walker command in turn. Dispatch builds a stage, whose constructor
 * checks the interface descriptor and works out an execution mask for each thread of a group, and
 * then calls RunGroup for each group id, with x moving fastest. Descriptor and masks serve all
 * groups of the walker, while shared memory is made anew for each.
 */
#include <bit>

#include "host/gpu/pipeline/programmable_stage.h"

namespace Host::Gpu {
namespace {

using GroupId = std::array<uint32_t, 3>;

constexpr uint32_t kGroupIdDwords[] = {1, 6, 7};
constexpr uint32_t kSharedMemoryUnit = 4096;

class CComputeStage final : public CProgrammableStage {
public:
    CComputeStage(SPipeline& pipeline, const SCommand& walker)
        : CProgrammableStage(pipeline, Stage::Compute), m_Descriptor(InterfaceDescriptor(m_Held))
    {
        ListThreads(walker);
        // ListThreads has to run first, since both checks below need the number of threads.
        const auto threads = static_cast<uint32_t>(m_DispatchMasks.size());
        if (Bit(m_Descriptor[5], 21) && Bits(m_Descriptor[5], 0, 7) != threads) {
            Fail("the barrier waits for %u threads, but a group has %u", Bits(m_Descriptor[5], 0, 7), threads);
        }
        // Register 0 holds the header, so it never names the register of a split barrier.
        if (Bit(m_Descriptor[5], 21) && Bits(m_Descriptor[5], 24, 31) != 0) {
            m_BarrierRegister = Bits(m_Descriptor[5], 24, 31);
        }
        // The threads' parts lie one after another behind ReadOffset: offset 1, length 2 and 4
        // threads need 1 + 4 * 2 = 9 registers. This check keeps the subspan in RunGroup within
        // the constants.
        if (m_State.ReadLength != 0 &&
            (m_State.ReadOffset + threads * m_State.ReadLength) * kRegisterBytes > m_State.Constants.size()) {
            Fail("the payload of %u bytes is too small for %u threads of %u registers",
                 static_cast<uint32_t>(m_State.Constants.size()), threads, m_State.ReadLength);
        }
    }

    void RunGroup(const GroupId& group)
    {
        m_SharedMemory = CTrackedMemory(Bits(m_Descriptor[5], 16, 20) * kSharedMemoryUnit);
        for (uint32_t thread = 0; thread < m_DispatchMasks.size(); ++thread) {
            CRegisters& registers = AddThread(m_DispatchMasks[thread]);
            for (size_t axis = 0; axis < group.size(); ++axis) {
                registers.Set(0, kGroupIdDwords[axis], {group[axis]});
            }
            if (m_State.ReadLength != 0) {
                const uint32_t first = m_State.ReadOffset + thread * m_State.ReadLength;
                PushBytes(registers, m_State.Kernels[0].FirstRegister,
                          m_State.Constants.subspan(first * kRegisterBytes, m_State.ReadLength * kRegisterBytes));
            }
            // Counts enabled lanes, not threads: a mask of 0x00FF adds 8.
            Count(Register::kComputeInvocations, static_cast<uint64_t>(std::popcount(m_DispatchMasks[thread])));
        }
        Run([&] {
            return "group (" + std::to_string(group[0]) + ", " + std::to_string(group[1]) + ", " +
                   std::to_string(group[2]) + ")";
        });
    }

private:
    // A group's threads form layers of rows; the last of each row and those of each last row have their own masks.
    void ListThreads(const SCommand& walker)
    {
        const uint32_t widthCode = Bits(walker[2], 30, 31);
        if (widthCode == 3) {
            Fail("unknown SIMD width");
        }
        const uint32_t columns = Bits(walker[2], 0, 5) + 1;
        const uint32_t rows = Bits(walker[2], 8, 13) + 1;
        // Codes 0, 1 and 2 give 8, 16 and 32 lanes.
        const auto lanes = static_cast<uint32_t>(LowMask(8u << widthCode));
        for (uint32_t thread = 0; thread < columns * rows * (Bits(walker[2], 16, 21) + 1); ++thread) {
            // With 3 columns and 2 rows, thread 5 is last in both (5 % 3 = 2, 5 / 3 % 2 = 1) and
            // is cut by both masks, while thread 2 is cut by walker[9] alone.
            const bool lastColumn = thread % columns + 1 == columns;
            const bool lastRow = thread / columns % rows + 1 == rows;
            m_DispatchMasks.push_back(lanes & (lastColumn ? walker[9] : lanes) & (lastRow ? walker[10] : lanes));
        }
    }

    std::array<uint32_t, 8> m_Descriptor;
    std::vector<uint32_t> m_DispatchMasks;
};

} // namespace

void Dispatch(SPipeline& pipeline, const SCommand& walker)
{
    const auto start = [&](uint32_t axis) { return walker[3 + 2 * axis]; };
    // The end is exclusive, so an axis whose end is not above its start runs no group. Bit 10 of
    // the header takes the ends from registers instead of the command.
    const auto end = [&](uint32_t axis) {
        return Bit(walker[0], 10) ? pipeline.Registers[Register::kGroupCounts + 4 * axis] : walker[4 + 2 * axis];
    };
    CComputeStage stage(pipeline, walker);
    for (uint32_t z = start(2); z < end(2); ++z) {
        for (uint32_t y = start(1); y < end(1); ++y) {
            for (uint32_t x = start(0); x < end(0); ++x) {
                stage.RunGroup({x, y, z});
            }
        }
    }
}

} // namespace Host::Gpu
