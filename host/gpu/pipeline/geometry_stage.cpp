/*
 * Runs geometry kernels and assembles the vertices they emit into new primitives. Shade drops
 * adjacency if the command asks for it, lets the generation's class run its threads and hands over
 * what they left in m_Outputs. Both classes gather vertices in m_Run and call Cut where a strip
 * ends. The Welk class receives vertices one by one while the kernel runs; the Ryss class reads
 * them from the thread's entries after it has finished.
 */
#include "host/gpu/pipeline/geometry_stage.h"
#include "host/gpu/pipeline/synchronised_counts.h"

#include <utility>

namespace Host::Gpu {
namespace {

// One thread for each primitive. It writes each vertex into an entry of its own and does the stream output itself.
class CWelkGeometryStage final : public CGeometryStage {
public:
    using CGeometryStage::CGeometryStage;

    // Called while the kernel runs. A write adds a vertex only if it is both complete and used,
    // and one that asks for a new entry gets its handle back.
    uint32_t OnUrbWrite(const SUrbEvent& write) override
    {
        if (write.Complete && write.Used) {
            const uint32_t control = write.Header[2].Field(0, 6).Require("the primitive control word");
            // Bit 1 cuts before this vertex. The earlier run still belongs to the old topology, so
            // m_Topology may change only afterwards.
            if (Bit(control, 1)) {
                Cut(m_Topology, m_PrimitiveId);
            }
            m_Topology = Bits(control, 2, 6);
            m_Run.push_back(TakeEntry(write.Header[0].Field(0, 15).Require("the URB handle")));
            // Bit 0 cuts behind this vertex, which therefore has to be in the run already.
            if (Bit(control, 0)) {
                Cut(m_Topology, m_PrimitiveId);
            }
        }
        if (write.EndsThread && CountsStreamOutput()) {
            m_Pipeline.Registers.Count(true, Register::kWelkPrimitivesWritten,
                                       write.Header[2].Field(16, 26).Require("the count of streamed primitives"));
        }
        return write.Allocate ? NewEntry() : 0;
    }

    std::array<SValue, 8> Synchronise(const SUrbEvent& request) override
    {
        std::array<SValue, 8> response;
        // Values not set below stay marked as unwritten instead of reading as zero.
        response.fill(kUnwritten);
        response[0] = {request.Allocate ? NewEntry() : 0};
        if (HasStreamOutput()) {
            m_Synchronised.Synchronise(request.Header);
            m_Pipeline.Registers.Count(CountsStreamOutput(), Register::kWelkStorageNeeded, m_Synchronised.Primitives());
            for (size_t buffer = 0; SStreamedVertexIndex & index : m_Pipeline.State.StreamedVertexIndices) {
                // The thread gets the index as it stood, and the shared one moves past its
                // vertices: with Next at 6 and 3 vertices it gets 6 and leaves 9 for the following
                // thread.
                response[1 + buffer++] = {index.Next};
                index.Next += m_Synchronised.Vertices();
            }
        }
        return response;
    }

    void WriteStreamedVertex(const SStreamedVertexWrite& write) override
    {
        m_Synchronised.CheckStreamedVertex(write.Control);
        const SSurface& surface = Surface(write.BindingIndex);
        const uint32_t index = write.Index.Require("the stream-output index");
        // Writes to a null surface or past its end are dropped without a fault.
        if (surface.Type == SurfaceType::Null || index >= surface.Width) {
            return;
        }
        Texel texel{};
        for (uint32_t channel = 0; channel < texel.size(); ++channel) {
            // Only channels the format stores must have been written by the kernel; the others
            // stay zero.
            if (GetFormat(surface.FormatCode).Channels[channel].Width != 0) {
                texel[channel] = write.Data[channel].Require("a streamed value");
            }
        }
        surface.Write({index}, texel);
    }

private:
    bool DiscardsAdjacency() const override { return Bit(m_Command[6], 29); }
    bool HasStreamOutput() const { return Bit(m_Command[6], 28); }
    bool CountsStreamOutput() const { return HasStreamOutput() && Bit(m_Command[5], 9); }

    void RunThreads(const Primitives& inputs) override
    {
        for (const SPrimitive& input : inputs) {
            m_Synchronised.Reset();
            CRegisters& registers = AddThread(SlotMask(1));
            registers.Set(0, 0, {NewEntry()});
            // The id is also kept in the member, because OnUrbWrite needs it for its cuts while
            // Run is under way.
            registers.Set(0, 1, {m_PrimitiveId = input.Id});
            for (uint32_t buffer = 0; buffer < 4 && HasStreamOutput(); ++buffer) {
                // The first half of register 1 takes the next index of each buffer, the second
                // half the limits.
                registers.Set(1, buffer, {m_Held.StreamedVertexIndices[buffer].Next});
                registers.Set(1, kSlotDwords + buffer, {m_Held.StreamedVertexIndices[buffer].Limit});
            }
            uint32_t reg = PushConstants(registers);
            for (const Vertex& vertex : input.Vertices) {
                reg = PushRows(registers, reg, *vertex);
            }
            Run([&] { return "primitive " + std::to_string(input.Id); });
            // Closes a strip that the kernel left open; with an empty run it adds nothing.
            Cut(m_Topology, input.Id);
            Count(Register::kGeometryInvocations);
            ReleaseEntries();
        }
    }

    uint32_t m_Topology = 0;
    uint32_t m_PrimitiveId = 0;
    CSynchronisedCounts m_Synchronised; // of the running thread
};

// A thread runs one invocation, two instances of a primitive or two primitives. Each writes all its vertices into one
// entry, behind their cut bits or stream numbers.
class CRyssGeometryStage final : public CGeometryStage {
public:
    using CGeometryStage::CGeometryStage;

    uint32_t OnUrbWrite(const SUrbEvent& write) override
    {
        if (write.EndsThread) {
            // The last write carries the vertex counts of both slots, which RunThread reads once
            // Run has returned.
            m_VertexCounts = write.Header[2];
        }
        return 0;
    }

private:
    enum class Mode : uint32_t { Single, DualInstance, DualObject };

    struct SInvocation {
        uint32_t Primitive; // of the draw's
        uint32_t Instance;
        uint32_t Output = 0;
    };

    // A kernel that reads its input vertices itself: all instances of the primitive read the same entries, and the
    // last of its threads to finish gives them back, as it counts in the primitive's counter.
    struct SSharedInputs {
        std::vector<uint32_t> Handles;
        uint32_t Counter = 0; // its offset among the semaphores
    };

    // The instance sits in the top five bits above the entry's handle, enough for the 32 instances
    // the command can ask for.
    static constexpr uint32_t kInstanceShift = 27;
    static constexpr uint32_t kCounterShift = 24;
    static constexpr uint32_t kCounters = 128;

    bool DiscardsAdjacency() const override { return Bit(m_Command[5], 1); }
    Mode GetMode() const { return static_cast<Mode>(Bits(m_Command[5], 11, 12)); }
    bool IncludesVertexHandles() const { return Bit(m_Command[4], 10); }
    uint32_t Semaphore() const { return Bits(m_Command[6], 0, 11); }

    void RunThreads(const Primitives& inputs) override
    {
        const uint32_t instances = Bits(m_Command[5], 15, 19) + 1;
        if (GetMode() > Mode::DualObject) {
            Fail("the geometry stage has an unknown dispatch mode");
        }
        m_Inputs = &inputs;
        m_Shared.assign(inputs.size(), {});
        std::vector<SInvocation> slots;
        for (uint32_t p = 0; p < inputs.size(); ++p) {
            // Counters are handed out in turn across calls and wrap after 128, so a primitive
            // reuses one that FinishPrimitive has already found back at zero.
            m_Shared[p].Counter = m_NextCounter++ % kCounters;
            for (uint32_t i = 0; i < inputs[p].Vertices.size() && IncludesVertexHandles(); ++i) {
                m_Shared[p].Handles.push_back(HandleFor(*inputs[p].Vertices[i]));
            }
            for (uint32_t instance = 0; instance < instances; ++instance) {
                slots.push_back({p, instance});
                // A half-filled thread must start when no partner can follow. DualInstance pairs
                // only instances of one primitive, so 3 instances run as {0, 1} and {2};
                // DualObject also pairs across primitives and waits for the last one.
                const bool isLastOfKind =
                    instance + 1 == instances && (GetMode() == Mode::DualInstance || p + 1 == inputs.size());
                if (slots.size() == 2 || GetMode() == Mode::Single || isLastOfKind) {
                    RunThread(std::exchange(slots, {}), instances);
                }
            }
        }
    }

    void RunThread(std::vector<SInvocation> slots, uint32_t instances)
    {
        const SPrimitive& first = (*m_Inputs)[slots[0].Primitive];
        CRegisters& registers = AddThread(SlotMask(slots.size()));
        registers.Set(0, 2, {Semaphore() | m_Shared[slots[0].Primitive].Counter << kCounterShift});
        for (uint32_t slot = 0; slot < slots.size(); ++slot) {
            slots[slot].Output = NewEntry();
            registers.Set(0, slot, {slots[slot].Output | slots[slot].Instance << kInstanceShift});
            PushInput(registers, slot, slots[slot].Primitive);
        }
        // Forgets the previous thread's counts, so a thread that ends without giving its own fails
        // below instead of using stale ones.
        m_VertexCounts = kUnwritten;
        const std::string work =
            "primitive " + std::to_string(first.Id) + ", instance " + std::to_string(slots[0].Instance);
        Run([&] { return work; });
        try {
            for (uint32_t slot = 0; slot < slots.size(); ++slot) {
                // Slot 0 has its count in bits 0 to 15, slot 1 in bits 16 to 31.
                const uint32_t count = m_VertexCounts.Field(16 * slot, 16 * slot + 15).Require("the count of vertices");
                ReadOutput(*TakeEntry(slots[slot].Output), count, (*m_Inputs)[slots[slot].Primitive].Id);
            }
            for (const SInvocation& slot : slots) {
                // The handles and the counter can be checked only after the primitive's last
                // instance, since earlier ones may still hold them.
                if (slot.Instance + 1 == instances) {
                    FinishPrimitive(slot.Primitive);
                }
            }
        } catch (const CFault& fault) {
            Fail("geometry stage, %s: %s", work.c_str(), fault.what());
        }
        Count(Register::kGeometryInvocations, slots.size());
        // The input entries stay while instances that read them are still to run.
        if (slots.back().Instance + 1 == instances) {
            ReleaseEntries();
        }
    }

    void FinishPrimitive(uint32_t primitive)
    {
        const SSharedInputs& shared = m_Shared[primitive];
        for (uint32_t i = 0; i < shared.Handles.size(); ++i) {
            if (IsHeld(shared.Handles[i])) {
                Fail("no thread gave back the entry of input vertex %u", i);
            }
        }
        // A counter that was never created counts as zero.
        if (const uint32_t left = m_Pipeline.Urb.FindCounter(Semaphore(), shared.Counter).value_or(0); left != 0) {
            Fail("the instances left %u in their counter", left);
        }
    }

    void PushInput(CRegisters& registers, uint32_t slot, uint32_t primitive)
    {
        const SPrimitive& input = (*m_Inputs)[primitive];
        // Two primitives in a thread each get half of every input register. Two instances of one
        // primitive share whole registers, so the second slot stores the same values again.
        const bool hasOwnHalf = GetMode() == Mode::DualObject;
        uint32_t reg = 1;
        if (Bit(m_Command[5], 4)) {
            registers.Set(reg++, slot * kSlotDwords, {input.Id});
        }
        const std::vector<uint32_t>& handles = m_Shared[primitive].Handles;
        for (uint32_t i = 0; i < handles.size(); ++i) {
            // With halves, each slot has room for kSlotDwords handles in a register, and the next
            // handle moves on by kRegisterDwords to its half of the following one.
            const uint32_t dword =
                hasOwnHalf ? i / kSlotDwords * kRegisterDwords + slot * kSlotDwords + i % kSlotDwords : i;
            registers.Set(reg, dword, {handles[i]});
        }
        // The position comes anew from PushConstants, so the registers used above do not move the
        // vertices.
        reg = PushConstants(registers);
        for (const Vertex& vertex : input.Vertices) {
            reg = hasOwnHalf ? PushIntoSlot(registers, reg, slot, *vertex) : PushRows(registers, reg, *vertex);
        }
    }

    // The entry starts with the control data, and the vertices follow at a fixed size: a size code
    // of 2 means 48 bytes each.
    void ReadOutput(const CTrackedMemory& entry, uint32_t count, uint32_t primitiveId)
    {
        const uint32_t topology = Bits(m_Command[4], 17, 22);
        const uint32_t vertexBytes = 16 * (Bits(m_Command[4], 23, 28) + 1);
        const uint32_t controlBytes = kRegisterBytes * Bits(m_Command[5], 20, 23);
        const uint32_t controlBits = Bit(m_Command[5], 24) ? 2 : 1;
        const uint32_t defaultStream = Bits(m_Command[5], 13, 14);
        // Control data of 32 bytes has room for 256 cut bits or 128 stream numbers. Without
        // control data only the size of the entry limits the count.
        if (!entry.Contains(controlBytes, count * vertexBytes) ||
            (controlBytes != 0 && count * controlBits > 8 * controlBytes)) {
            Fail("%u vertices of %u bytes do not fit into the URB entry or its control data", count, vertexBytes);
        }
        for (uint32_t i = 0; i < count; ++i) {
            // Each vertex gets memory of its own, as the later stages take vertices singly and not
            // as parts of one entry.
            auto vertex = std::make_shared<CTrackedMemory>(vertexBytes);
            for (uint32_t offset = 0; offset < vertexBytes; offset += 4) {
                vertex->Store(offset, entry.Load(controlBytes + i * vertexBytes + offset));
            }
            m_Run.push_back(std::move(vertex));
            if (controlBytes != 0) {
                // With two bits each, vertex 20 starts at bit 40, which is bit 8 of dword 1.
                const uint32_t first = i * controlBits;
                const uint32_t control = DwordOf(entry, first / 32)
                                             .Field(first % 32, first % 32 + controlBits - 1)
                                             .Require("a cut bit or stream number");
                // A stream number cuts behind each vertex, making it a run of its own in that
                // stream; a cut bit does so only when set.
                if (controlBits == 2 || control != 0) {
                    Cut(topology, primitiveId, controlBits == 2 ? control : defaultStream);
                }
            }
        }
        Cut(topology, primitiveId, defaultStream);
    }

    SValue m_VertexCounts;
    const Primitives* m_Inputs = nullptr;
    std::vector<SSharedInputs> m_Shared; // of each of m_Inputs
    uint32_t m_NextCounter = 0;
};

} // namespace

std::unique_ptr<CGeometryStage> CGeometryStage::Create(SPipeline& pipeline)
{
    if (pipeline.State.IsWelk()) {
        return std::make_unique<CWelkGeometryStage>(pipeline);
    }
    return std::make_unique<CRyssGeometryStage>(pipeline);
}

Primitives CGeometryStage::Shade(Primitives inputs)
{
    if (DiscardsAdjacency()) {
        std::ranges::transform(inputs, inputs.begin(), &SPrimitive::WithoutAdjacency);
    }
    RunThreads(inputs);
    Count(Register::kGeometryPrimitives, m_Outputs.size());
    // Leaves m_Outputs empty, because the same stage goes on to shade the draw's next instance.
    return std::exchange(m_Outputs, {});
}

void CGeometryStage::Cut(uint32_t topology, uint32_t primitiveId, uint32_t stream)
{
    // Assemble appends, so only primitives from this index on belong to the run and get its id and
    // stream. With 5 outputs before and 2 new ones, those at 5 and 6 are labelled.
    const size_t first = m_Outputs.size();
    if (!m_Run.empty()) {
        Assemble(topology, std::exchange(m_Run, {}), m_Outputs);
    }
    for (SPrimitive& output : std::span(m_Outputs).subspan(first)) {
        output.Id = primitiveId;
        output.Stream = stream;
    }
}

} // namespace Host::Gpu
