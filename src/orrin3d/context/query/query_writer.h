#pragma once

#include "orrin3d/context/query/query.h"
#include "orrin3d/transport/command_transport.h"

namespace Orrin3D {

// Writes the commands of one step of a query. Offsets are into the query's result memory.
class CQueryWriter {
public:
    static constexpr uint32_t kStoreSize = CCommandProcessor::kRegisterStoreSize;

    CQueryWriter(CCommandProcessor& commands, CCommandWriter& writer, SAllocationAddress memory)
        : m_Commands(commands), m_Writer(writer), m_Memory(memory)
    {
    }

    void PipeControl(FlushFlags flags) { m_Commands.WritePipeControl(m_Writer, flags); }
    void PipeControl(FlushFlags flags, PostSyncOperation operation, uint32_t offset)
    {
        m_Commands.WritePipeControlToAllocation(m_Writer, flags, {operation, m_Memory + offset, 0});
    }

    // Neighbouring 32-bit registers, each with a command of its own.
    void StoreRegisters(uint32_t offset, Register first, uint32_t count)
    {
        for (uint32_t byte = 0; byte < count * sizeof(uint32_t); byte += sizeof(uint32_t)) {
            m_Commands.WriteRegisterStore(m_Writer, m_Memory + (offset + byte), first + byte);
        }
    }
    void StoreCounter(uint32_t offset, Register counter) { StoreRegisters(offset, counter, 2); }

    void LoadCounter(Register counter, uint32_t offset)
    {
        m_Commands.WriteRegisterLoadFromMemory(m_Writer, m_Memory + offset, counter);
        m_Commands.WriteRegisterLoadFromMemory(m_Writer, m_Memory + (offset + 4), counter + 4);
    }

    void LoadRegister(Register target, uint32_t value)
    {
        m_Commands.WriteLoadRegisterImmediate(m_Writer, target, value);
    }
    void StoreValue(uint32_t offset, uint64_t value) { m_Commands.WriteValueStore(m_Writer, m_Memory + offset, value); }
    void StoreReport(uint32_t offset) { m_Commands.WritePerformanceReport(m_Writer, m_Memory + offset); }
    void Predicate(PredicateLoad load, PredicateCombine combine, PredicateCompare compare)
    {
        m_Commands.WritePredicate(m_Writer, load, combine, compare);
    }

private:
    CCommandProcessor& m_Commands;
    CCommandWriter& m_Writer;
    SAllocationAddress m_Memory;
};

enum class QueryEdge { Begin, End };

// A query's memory holds the snapshot of its begin and then that of its end.
constexpr uint32_t SnapshotOffset(QueryEdge edge, uint32_t snapshotSize)
{
    return edge == QueryEdge::End ? snapshotSize : 0;
}

} // namespace Orrin3D
