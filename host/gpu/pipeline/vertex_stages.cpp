/*
 * Runs the kernels of the vertex, hull and domain stages over the vertices and patches of a draw.
 * Each stage follows the same path: it allocates output entries, adds threads whose registers
 * carry the handles and pushed data, runs them, takes the entries out as vertices and releases
 * what is left. The stages differ in how they group work into threads: up to two vertices, several
 * instances for a patch, or one or two domain points.
 */
#include "host/gpu/pipeline/vertex_stages.h"

namespace Host::Gpu {

void CVertexStage::Shade(Primitives& primitives)
{
    std::vector<Vertex> inputs;
    std::map<Vertex, Vertex> outputs;
    for (const SPrimitive& primitive : primitives) {
        for (const Vertex& vertex : primitive.Vertices) {
            // Vertices are compared by pointer, so one that several primitives share is shaded
            // once. The separate list keeps the order of first use, which the map, sorted by
            // address, would lose.
            if (outputs.emplace(vertex, nullptr).second) {
                inputs.push_back(vertex);
            }
        }
    }

    for (size_t first = 0; first < inputs.size(); first += 2) {
        // An odd number of vertices leaves the last thread with one slot: five run as 2, 2 and 1.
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
            // Every vertex here became a key in the first loop, so the lookup finds its shaded
            // entry, and primitives that shared an input share the output.
            vertex = outputs[vertex];
        }
    }
}

std::vector<Vertex> CHullStage::Shade(std::span<const SPrimitive> patches)
{
    std::vector<Vertex> entries;
    // Twenty patches run in groups of 8, 8 and 4. A group is never empty, which ShadeInFlight
    // relies on when it names the first and last patch.
    for (size_t first = 0; first < patches.size(); first += kPatchesInFlight) {
        for (Vertex& entry :
             ShadeInFlight(patches.subspan(first, std::min(kPatchesInFlight, patches.size() - first)))) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

std::vector<Vertex> CHullStage::ShadeInFlight(std::span<const SPrimitive> patches)
{
    const SCommand& command = m_Held.Get(Command::HullStage);
    const uint32_t instanceShift = m_Held.GetGeneration() == Generation::Ryss_0 ? 16 : 17;
    const uint32_t semaphores = Bits(command[6], 0, 11);
    std::vector<uint32_t> outputs;
    std::vector<std::vector<uint32_t>> handles(patches.size());
    for (uint32_t p = 0; p < patches.size(); ++p) {
        outputs.push_back(NewEntry());
        // Without this bit the threads get no input handles, the lists stay empty, and the check
        // for returned entries below has nothing to test.
        if (Bit(command[5], 24)) {
            for (const Vertex& vertex : patches[p].Vertices) {
                handles[p].push_back(HandleFor(*vertex));
            }
        }
    }

    // The patches share the threads: each instance of one patch runs between those of the others.
    for (uint32_t instance = 0; instance <= Bits(command[2], 0, 7); ++instance) {
        for (uint32_t p = 0; p < patches.size(); ++p) {
            CRegisters& registers = AddThread(SlotMask(2));
            registers.Set(0, 0, {outputs[p]});
            registers.Set(0, 1, {patches[p].Id});
            // Where the semaphores lie, which of them is the patch's arrival counter, and which thread of the patch
            // this is.
            registers.Set(0, 2, {semaphores | instance << instanceShift | p << kCounterShift});
            for (uint32_t i = 0; i < handles[p].size(); ++i) {
                registers.Set(1, i, {handles[p][i]});
            }
            // Pushed data goes in order: the constants, then the rows of each control point, with
            // reg carrying the next free register along.
            uint32_t reg = PushConstants(registers);
            for (const Vertex& vertex : patches[p].Vertices) {
                reg = PushRows(registers, reg, *vertex);
            }
        }
    }
    // Runs once, after the threads of all patches in the group are added, since they are to be
    // interleaved.
    Run([&] { return "patches " + std::to_string(patches.front().Id) + " to " + std::to_string(patches.back().Id); });

    std::vector<Vertex> entries;
    for (uint32_t p = 0; p < patches.size(); ++p) {
        for (uint32_t i = 0; i < handles[p].size(); ++i) {
            // Input entries must be given back by the threads themselves, so this is checked
            // before ReleaseEntries clears up.
            if (IsHeld(handles[p][i])) {
                Fail("hull stage, patch %u: no thread gave back the entry of input control point %u", patches[p].Id, i);
            }
        }
        // The next patch that the counter goes to finds it as this one's threads leave it.
        if (const uint32_t left = m_Pipeline.Urb.FindCounter(semaphores, p).value_or(0); left != 0) {
            Fail("hull stage, patch %u: its threads leave its arrival counter at %u", patches[p].Id, left);
        }
        // Counts patches, not the threads that each of them took.
        Count(Register::kHullInvocations);
        entries.push_back(TakeEntry(outputs[p]));
    }
    ReleaseEntries();
    return entries;
}

std::vector<Vertex> CDomainStage::Shade(const CTrackedMemory& patch, uint32_t patchId,
                                        const std::vector<DomainPoint>& points)
{
    const SCommand& command = m_Held.Get(Command::DomainStage);
    const size_t pointsPerThread = Bit(command[2], 31) ? 1 : 2;
    const uint32_t coordinates = Bit(command[5], 2) ? 3 : 2;
    // One handle to the patch serves all the threads, so the entries are released only after the
    // last run and not after each one, as the vertex stage does.
    const uint32_t input = HandleFor(patch);
    std::vector<Vertex> vertices;
    for (size_t first = 0; first < points.size(); first += pointsPerThread) {
        const size_t slots = std::min(pointsPerThread, points.size() - first);
        CRegisters& registers = AddThread(SlotMask(slots));
        std::array<uint32_t, 2> handles{};
        for (uint32_t slot = 0; slot < slots; ++slot) {
            registers.Set(0, slot, {handles[slot] = NewEntry()});
            // The third coordinate is passed only if the command asks for it.
            for (uint32_t i = 0; i < coordinates; ++i) {
                registers.Set(1, slot * kSlotDwords + i, {FloatBits(points[first + slot][i])});
            }
        }
        // The patch's handle and id are written once per thread and serve both slots.
        registers.Set(1, 3, {input});
        registers.Set(1, 7, {patchId});
        PushRows(registers, PushConstants(registers), patch);
        Run([&] { return "patch " + std::to_string(patchId) + ", points from number " + std::to_string(first); });
        for (uint32_t slot = 0; slot < slots; ++slot) {
            // Entries are taken in the order of the points, so vertex k belongs to point k and
            // indices over the points hold for the vertices too.
            vertices.push_back(TakeEntry(handles[slot]));
        }
    }
    Count(Register::kDomainInvocations, points.size());
    ReleaseEntries();
    return vertices;
}

} // namespace Host::Gpu
