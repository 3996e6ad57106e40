#pragma once

#include <array>
#include <map>
#include <optional>

#include "host/gpu/bits.h"
#include "host/gpu/commands/batch.h"
#include "host/gpu/commands/command_set.h"

namespace Host::Gpu {

// A place in an allocation, as a tag names it. Only buffer tags give a size.
struct SAddress {
    SMemory Allocation = {};
    uint32_t Offset = 0;
    uint32_t Size = 0;

    bool IsNull() const { return Allocation.IsNull(); }
};

// A command, header first, with what its tag named.
struct SCommand {
    const SCommandFormat* Format = nullptr;
    std::vector<uint32_t> Dwords;
    std::vector<SAddress> Addresses;

    uint32_t operator[](size_t index) const { return Dwords.at(index); }
    const SAddress& Address() const { return Addresses.at(0); }
};

// The states that lie in the dynamic-state heap, or for binding tables in the surface-state area.
enum class Pointer : uint8_t {
    Blend,
    DepthStencil,
    ColorCalculator,
    ClipViewport,
    SetupViewport,
    DepthRange,
    Scissor,
    Samplers,
    BindingTable
};

const char* NameOf(Pointer pointer);

struct SVertexBuffer {
    SAddress Data; // null or empty: every fetch gives zeros
    uint32_t Pitch = 0;
    bool PerInstance = false;
    uint32_t StepRate = 0;
};

struct SStreamOutputBuffer {
    SAddress Data;
    uint32_t Pitch = 0;
};

// Welk's stream output counts in vertices.
struct SStreamedVertexIndex {
    uint32_t Next = 0;
    uint32_t Limit = 0;
};

struct SSurfaceRecord {
    std::array<uint32_t, 8> State{};
    SAddress Data;
    SMemory Auxiliary;
    bool IsTargetForm = false;
};

// All the state of one context, kept from batch to batch. Asking for state that was never sent is a fault.
class CHeldState {
public:
    explicit CHeldState(Generation generation) : m_Generation(generation) {}

    Generation GetGeneration() const { return m_Generation; }
    bool IsWelk() const { return m_Generation == Generation::Welk; }

    void Apply(const SCommand& command);
    void SetSurface(uint32_t offset, SSurfaceRecord record);
    void SetBindingTable(uint32_t offset, std::vector<uint32_t> entries);

    // `stage` only for the commands and pointers that exist once for each stage.
    const SCommand* Find(Command kind, Stage stage = Stage::Vertex) const;
    const SCommand& Get(Command kind, Stage stage = Stage::Vertex) const;
    std::optional<uint32_t> FindOffset(Pointer pointer, Stage stage = Stage::Vertex) const;
    uint32_t OffsetOf(Pointer pointer, Stage stage = Stage::Vertex) const;

    // Element `index` of the array of N-dword states that a pointer names.
    template <size_t N>
    std::array<uint32_t, N> Indirect(Pointer pointer, uint32_t index = 0) const
    {
        return DynamicState.Load<std::array<uint32_t, N>>(OffsetOf(pointer) + uint64_t{index} * 4 * N, NameOf(pointer));
    }

    const std::vector<uint32_t>* FindBindingTable(uint32_t offset) const;
    const SSurfaceRecord* FindSurface(uint32_t offset) const;

    // Entry `index` of the binding table at `table`.
    const SSurfaceRecord& Surface(uint32_t table, uint32_t index) const;

    // Each command held, with the stage that it is of.
    template <typename Visit>
    void ForEachCommand(Visit&& visit) const
    {
        for (uint32_t i = 0; i < m_Commands.size(); ++i) {
            if (m_Commands[i].Format != nullptr) {
                visit(static_cast<Command>(i / kStageCount), static_cast<Stage>(i % kStageCount), m_Commands[i]);
            }
        }
    }

    SMemory GeneralState; // where the threads' scratch space lies
    SMemory DynamicState;
    SMemory Instructions;
    std::map<uint32_t, SVertexBuffer> VertexBuffers;
    std::array<SStreamOutputBuffer, 4> StreamOutputBuffers;
    std::array<SStreamedVertexIndex, 4> StreamedVertexIndices;
    uint32_t StreamedVertexCount = 0; // what a Welk draw without a count of its own takes

private:
    void SetBases(const SCommand& command);
    void SetVertexBuffers(const SCommand& command);
    void SetStreamedVertexIndex(const SCommand& command);
    void SetWelkStagePointers(Pointer pointer, const SCommand& command);
    void SetPointer(Pointer pointer, bool modifies, uint32_t word, Stage stage = Stage::Vertex);

    Generation m_Generation;
    static constexpr uint32_t SlotOf(Command kind, Stage stage)
    {
        return static_cast<uint32_t>(kind) * kStageCount + static_cast<uint32_t>(stage);
    }

    // By kind and stage; a draw looks up a dozen of them, so they are found by index. Empty where never sent.
    std::array<SCommand, kCommandCount * kStageCount> m_Commands;
    std::map<std::pair<Pointer, Stage>, uint32_t> m_Pointers;
    std::map<uint32_t, SSurfaceRecord> m_Surfaces;
    std::map<uint32_t, std::vector<uint32_t>> m_BindingTables;
};

} // namespace Host::Gpu
