#pragma once

#include "host/gpu/commands/held_state.h"

namespace Host::Gpu {

// Cuts a batch into commands and joins each with its tag.
class CBatchReader {
public:
    static constexpr uint32_t kFencePage = 1;

    // Checks the batch's header.
    explicit CBatchReader(const SBatch& batch);

    // False at the end of the batch. Surface states and binding tables on the way go straight into `state`.
    bool Next(CHeldState& state, SCommand& command);

    // Like Next, but steps over records and commands by their lengths alone, and reads only the commands that write a
    // value to the fence page, and the batch's end.
    bool NextFenceWrite(Generation generation, SCommand& command);

    // Of the command or record that was read last, or of its tag.
    uint32_t ByteOffset() const { return 4 * m_Start; }

private:
    std::vector<uint32_t> Take(uint32_t dwords);
    uint32_t Peek() const;
    uint32_t PeekAt(uint32_t position) const;
    void Skip(uint32_t dwords);
    SMemory Allocation(uint32_t index) const;
    void ReadSurface(CHeldState& state);
    void ReadBindingTable(CHeldState& state);
    void ReadCommand(Generation generation, SCommand& command);
    void ResolveTag(const std::vector<uint32_t>& tag, SCommand& command) const;

    const SBatch& m_Batch;
    uint32_t m_Size; // in dwords, as are the positions
    uint32_t m_Start = 0;
    uint32_t m_Position = 0;
};

} // namespace Host::Gpu
