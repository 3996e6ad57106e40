/*
 * Numbers a shader's values and lays out its scratch memory from running counts. Payload registers
 * take the lowest numbers and NewValue continues behind them. Scratch offsets are summed afresh on
 * each call, so they move when an earlier block or array changes its size.
 */
#include "orrin3d/compiler/lir/records/symbol_table.h"

#include <algorithm>

namespace Orrin3D {

COrvShaderSymbolTable::COrvShaderSymbolTable(uint32_t registersPerValue, const SSymbolCounts& counts)
    : RegistersPerValue(std::min(registersPerValue, 2u)), Counts(counts), ArraySizes(counts.IndexableArrays)
{
}

ValueNumber COrvShaderSymbolTable::TakePayloadRegisters(uint32_t count)
{
    // With 10 payload registers the first new value is 10, the very number that a payload register
    // taken later would get.
    assert(AddedValueCount == 0);
    return std::exchange(FixedValueCount, FixedValueCount + count);
}

ValueNumber COrvShaderSymbolTable::NewValue(uint32_t count)
{
    const ValueNumber first = GetValueCount();
    AddedValueCount += count;
    return first;
}

void COrvShaderSymbolTable::AddTemporaryValues(ValueNumber first, uint32_t count)
{
    if (count != 0) {
        m_TemporaryRanges.emplace_back(first, count);
    }
}

bool COrvShaderSymbolTable::IsTemporaryValue(ValueNumber value) const
{
    // The unsigned difference wraps below the range: for first 20 and count 4, value 23 gives 3
    // and matches, while 19 gives a huge number and fails.
    return std::ranges::any_of(m_TemporaryRanges,
                               [&](const auto& range) { return value - range.first < range.second; });
}

uint32_t COrvShaderSymbolTable::GetRegisterOffset(uint32_t array) const
{
    uint32_t offset = GetVertexScratchBase() + VertexScratchSize;
    for (uint32_t earlier = 0; earlier < std::min(array, ArraySizes.GetCount()); ++earlier) {
        offset += ArraySizes[earlier];
    }
    return offset;
}

void COrvShaderSymbolTable::AddIndexableArray(uint32_t array, uint32_t registers)
{
    ArraySizes.Set(array, registers);
    ArrayScratchSize += registers;
}

std::optional<SReturnAddress> COrvShaderSymbolTable::LookupRegister(uint32_t function) const
{
    const auto found = m_ReturnAddresses.find(function);
    return found != m_ReturnAddresses.end() ? std::optional(found->second) : std::nullopt;
}

} // namespace Orrin3D
