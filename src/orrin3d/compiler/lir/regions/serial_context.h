#pragma once

#include "orrin3d/compiler/lir/instruction_list.h"
#include "orrin3d/compiler/lir/regions/register_slots.h"

namespace Orrin3D {

// A channel-serial dispatch is one or two instances, each of one or two halves of eight channels.
struct SDispatchShape {
    uint32_t Instances = 1;
    uint32_t Halves = 1;
};

struct SGroupLoop {
    bool FirstInstanceOnly = false; // for a result with one row; it counts only in an outermost loop
    bool PerHalf = false;           // instructions cover eight channels and not a whole instance
};

// The state of translating one shader instruction through operand regions: where the output goes, whether a step has
// failed, and the position of the loops over instances, halves and channels. A loop that is entered while the same
// loop is running takes that one's position, so an emitter does the right thing alone and inside another.
class CChannelSerialContext {
public:
    CChannelSerialContext(COrvLIRInstructionList& list, CRegisterSlotAllocator& slots, SDispatchShape shape)
        : m_List(list), m_Slots(slots), m_Shape(shape)
    {
    }

    COrvLIRInstructionList& GetList() const { return m_List; }
    CLIRContext& GetLIRContext() const { return m_List.GetContext(); }
    CRegisterSlotAllocator& GetSlots() const { return m_Slots; }
    const SDispatchShape& GetShape() const { return m_Shape; }

    // The first failure stays, and stops the loops.
    Status GetStatus() const { return m_Status; }
    bool IsGood() const { return Succeeded(m_Status); }
    void Record(Status status) { m_Status = IsGood() ? status : m_Status; }

    // The position; each part of it is 0 outside its loop.
    uint32_t GetInstance() const { return m_Instance.value_or(0); }
    uint32_t GetHalf() const { return m_Half.value_or(0); }
    uint32_t GetChannel() const { return m_Channel.value_or(0); }
    bool IsInGroupLoop() const { return m_Instance.has_value(); }
    bool IsPerHalf() const { return m_Half.has_value(); }

    // What an instruction at the position has.
    uint32_t GetChannelGroup() const { return GetHalf() + 2 * GetInstance(); }
    uint32_t GetRegisterCount() const { return IsPerHalf() ? 1 : m_Shape.Halves; }
    uint32_t GetExecWidth() const { return 8 * GetRegisterCount(); }

    template <typename Body>
    void ForEachGroup(SGroupLoop loop, Body&& body)
    {
        const uint32_t instances = loop.FirstInstanceOnly && !IsInGroupLoop() ? 1 : MaskOf(m_Shape.Instances);
        Iterate(m_Instance, instances, [&] {
            if (loop.PerHalf && m_Shape.Halves > 1) {
                Iterate(m_Half, MaskOf(m_Shape.Halves), body);
            } else {
                body();
            }
        });
    }

    // Nested in another channel loop, the body runs only if that loop's channel is in the mask.
    template <typename Body>
    void ForEachChannel(uint32_t mask, Body&& body)
    {
        Iterate(m_Channel, mask, body);
    }

private:
    static uint32_t MaskOf(uint32_t count) { return (1u << count) - 1; }

    template <typename Body>
    void Iterate(std::optional<uint32_t>& position, uint32_t mask, Body&& body)
    {
        if (position) {
            if (IsGood() && HasComponent(mask, *position)) {
                body();
            }
            return;
        }
        for (uint32_t step = 0; step < 4 && IsGood(); ++step) {
            if (HasComponent(mask, step)) {
                position = step;
                body();
            }
        }
        position.reset();
    }

    COrvLIRInstructionList& m_List;
    CRegisterSlotAllocator& m_Slots;
    SDispatchShape m_Shape;
    Status m_Status = Status::Success;
    std::optional<uint32_t> m_Instance;
    std::optional<uint32_t> m_Half;
    std::optional<uint32_t> m_Channel;
};

} // namespace Orrin3D
