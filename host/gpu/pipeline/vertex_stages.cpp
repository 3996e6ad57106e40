#include "host/gpu/pipeline/vertex_stages.h"

namespace Host::Gpu {

void CVertexStage::Shade(Primitives& primitives)
{
    std::vector<Vertex> inputs;
    std::map<Vertex, Vertex> outputs;
    for (const SPrimitive& primitive : primitives) {
        for (const Vertex& vertex : primitive.Vertices) {
            if (outputs.emplace(vertex, nullptr).second) {
                inputs.push_back(vertex);
            }
        }
    }

    for (size_t first = 0; first < inputs.size(); first += 2) {
        const size_t slots = std::min<size_t>(2, inputs.size() - first);
        CRegisters& registers = AddThread(SlotMask(slots));
        const uint32_t firstInput = PushConstants(registers);
        std::array<uint32_t, 2> handles{};
        for (uint32_t slot = 0; slot < slots; ++slot) {
            registers.Set(0, slot, {handles[slot] = NewEntry()});
            PushIntoSlot(registers, firstInput, slot, *inputs[first + slot]);
        }
        Run([&] { return "vertices from number " + std::to_string(first); });
        for (uint32_t slot = 0; slot < slots; ++slot) {
            outputs[inputs[first + slot]] = TakeEntry(handles[slot]);
        }
        ReleaseEntries();
    }
    Count(Register::kVertexInvocations, inputs.size());

    for (SPrimitive& primitive : primitives) {
        for (Vertex& vertex : primitive.Vertices) {
            vertex = outputs[vertex];
        }
    }
}

Vertex CHullStage::Shade(const SPrimitive& patch)
{
    const SCommand& command = m_Held.Get(Command::HullStage);
    const uint32_t instanceShift = m_Held.GetGeneration() == Generation::Ryss_0 ? 16 : 17;
    const uint32_t output = NewEntry();
    std::vector<uint32_t> handles;
    if (Bit(command[5], 24)) {
        for (const Vertex& vertex : patch.Vertices) {
            handles.push_back(HandleFor(*vertex));
        }
    }

    for (uint32_t instance = 0; instance <= Bits(command[2], 0, 7); ++instance) {
        CRegisters& registers = AddThread(SlotMask(2));
        registers.Set(0, 0, {output});
        registers.Set(0, 1, {patch.Id});
        registers.Set(0, 2, {Bits(command[6], 0, 11) | instance << instanceShift});
        for (uint32_t i = 0; i < handles.size(); ++i) {
            registers.Set(1, i, {handles[i]});
        }
        uint32_t reg = PushConstants(registers);
        for (const Vertex& vertex : patch.Vertices) {
            reg = PushRows(registers, reg, *vertex);
        }
    }
    Run([&] { return "patch " + std::to_string(patch.Id); });
    for (uint32_t i = 0; i < handles.size(); ++i) {
        if (IsHeld(handles[i])) {
            Fail("hull stage, patch %u: no thread gave back the entry of input control point %u", patch.Id, i);
        }
    }
    Count(Register::kHullInvocations);
    Vertex entry = TakeEntry(output);
    ReleaseEntries();
    return entry;
}

std::vector<Vertex> CDomainStage::Shade(const CTrackedMemory& patch, uint32_t patchId,
                                        const std::vector<DomainPoint>& points)
{
    const SCommand& command = m_Held.Get(Command::DomainStage);
    const size_t pointsPerThread = Bit(command[2], 31) ? 1 : 2;
    const uint32_t coordinates = Bit(command[5], 2) ? 3 : 2;
    const uint32_t input = HandleFor(patch);
    std::vector<Vertex> vertices;
    for (size_t first = 0; first < points.size(); first += pointsPerThread) {
        const size_t slots = std::min(pointsPerThread, points.size() - first);
        CRegisters& registers = AddThread(SlotMask(slots));
        std::array<uint32_t, 2> handles{};
        for (uint32_t slot = 0; slot < slots; ++slot) {
            registers.Set(0, slot, {handles[slot] = NewEntry()});
            for (uint32_t i = 0; i < coordinates; ++i) {
                registers.Set(1, slot * kSlotDwords + i, {FloatBits(points[first + slot][i])});
            }
        }
        registers.Set(1, 3, {input});
        registers.Set(1, 7, {patchId});
        PushRows(registers, PushConstants(registers), patch);
        Run([&] { return "patch " + std::to_string(patchId) + ", points from number " + std::to_string(first); });
        for (uint32_t slot = 0; slot < slots; ++slot) {
            vertices.push_back(TakeEntry(handles[slot]));
        }
    }
    Count(Register::kDomainInvocations, points.size());
    ReleaseEntries();
    return vertices;
}

} // namespace Host::Gpu
