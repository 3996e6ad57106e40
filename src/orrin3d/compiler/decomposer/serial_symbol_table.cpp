/*
 * Numbers the values of a channel-serial program and finds them again by arithmetic. The Assign
 * methods reserve consecutive blocks with NewValue and keep the first number of each; the
 * accessors add an offset to it, so a block must be assigned before its accessor is of use.
 * Components are the outer step and instances the inner one, with RegistersPerValue numbers for
 * each pair, while flags take a single number. The number 0 stands for no value.
 */
#include "orrin3d/compiler/decomposer/serial_symbol_table.h"

namespace Orrin3D {

// The instance count is capped at kMaxInstances and then stays as the layout's stride.
// SetFixedInstance changes what GetInstanceCount reports but not this, so numbers already handed
// out remain valid.
COrvChannelSerialShaderSymbolTable::COrvChannelSerialShaderSymbolTable(uint32_t instanceCount,
                                                                       uint32_t registersPerValue,
                                                                       const SSymbolCounts& counts)
    : COrvShaderSymbolTable(registersPerValue, counts), m_LayoutInstances(std::min(instanceCount, kMaxInstances)),
      m_InputValues(counts.Inputs), m_OutputValues(counts.Outputs)
{
}

// With two instances and two registers per value, an IL register of four components takes 16
// numbers, the flags 14 * 2 = 28 and the staging values 24. Each size must match the arithmetic of
// its accessor, or neighbouring blocks would overlap.
void COrvChannelSerialShaderSymbolTable::AssignWorkValues()
{
    m_SourceChannelValues = NewValue(kOperandCount * GetVectorSize());
    m_ResultValues = NewValue(kOperandCount * GetVectorSize());
    m_FlagValues = NewValue(kFlagCount * m_LayoutInstances);
    // The offset of the component just past the end is the size of the block.
    m_StagingValues = NewValue(OffsetOf(kStagingCount, 0));
    FixedDestinationValues = NewValue(kFixedDestinationCount);
    m_TemporaryBaseValue = NewValue(Counts.Temporaries * GetVectorSize());
    AddTemporaryValues(m_TemporaryBaseValue, Counts.Temporaries * GetVectorSize());
    m_PredicateRegisterValues = NewValue(kComponentCount * m_LayoutInstances);
    ActiveChannelValue = NewValue();
    SpareRegisterValues = NewValue(CRegisterSlotAllocator::kSpareCount);
}

void COrvChannelSerialShaderSymbolTable::AssignPointerValues(uint32_t count)
{
    m_PointerCount = count;
    m_PointerValues = NewValue(2 * count * m_LayoutInstances * RegistersPerValue);
}

ValueNumber COrvChannelSerialShaderSymbolTable::PointerPart(uint32_t number, uint32_t part, uint32_t instance) const
{
    const uint32_t perPart = m_LayoutInstances * RegistersPerValue;
    // With two instances and two registers per value, perPart is 4, so part 1 of pointer 1 for
    // instance 1 starts at (2 + 1) * 4 + 2 = 14. Before AssignPointerValues the count is 0, and
    // every pointer gives 0.
    return number < m_PointerCount ? m_PointerValues + (2 * number + part) * perPart + instance * RegistersPerValue : 0;
}

void COrvChannelSerialShaderSymbolTable::AssignGatherBlockValues()
{
    m_GatherBlockValues = NewValue(OffsetOf(kGatherBlockCount, 0));
}

ValueNumber COrvChannelSerialShaderSymbolTable::Temporary(uint32_t number, uint32_t channel, uint32_t instance) const
{
    return number < Counts.Temporaries ? InVector(m_TemporaryBaseValue + number * GetVectorSize(), channel, instance)
                                       : 0;
}

ValueNumber COrvChannelSerialShaderSymbolTable::Input(uint32_t number, uint32_t channel, uint32_t instance) const
{
    // A table entry of 0 passes through InVector as 0.
    return InVector(m_InputValues[number], channel, instance);
}

ValueNumber COrvChannelSerialShaderSymbolTable::Output(uint32_t number, uint32_t channel, uint32_t instance) const
{
    return InVector(m_OutputValues[number], channel, instance);
}

ValueNumber COrvChannelSerialShaderSymbolTable::PredicateRegister(uint32_t channel, uint32_t instance) const
{
    assert(channel < kComponentCount);
    // No factor of RegistersPerValue here, as in Flag: a flag is one number, whatever the width of
    // an instance.
    return m_PredicateRegisterValues + channel * m_LayoutInstances + instance;
}

ValueNumber COrvChannelSerialShaderSymbolTable::SourceChannel(uint32_t source, uint32_t channel,
                                                              uint32_t instance) const
{
    assert(source < kOperandCount);
    return InVector(m_SourceChannelValues + source * GetVectorSize(), channel, instance);
}

ValueNumber COrvChannelSerialShaderSymbolTable::Result(uint32_t destination, uint32_t channel, uint32_t instance) const
{
    assert(destination < kOperandCount);
    return InVector(m_ResultValues + destination * GetVectorSize(), channel, instance);
}

ValueNumber COrvChannelSerialShaderSymbolTable::Flag(uint32_t flag, uint32_t instance) const
{
    assert(flag < kFlagCount);
    return m_FlagValues + flag * m_LayoutInstances + instance;
}

ValueNumber COrvChannelSerialShaderSymbolTable::Staging(uint32_t index, uint32_t instance) const
{
    assert(index < kStagingCount);
    // Does not go through InVector, because the index runs to kStagingCount - 1, past the
    // components of a vector.
    return m_StagingValues + OffsetOf(index, instance);
}

ValueNumber COrvChannelSerialShaderSymbolTable::GatherBlock(uint32_t index, uint32_t instance) const
{
    assert(index < kGatherBlockCount);
    // The index takes the place of a channel. Until AssignGatherBlockValues has run, the base is 0
    // and so is the result.
    return InVector(m_GatherBlockValues, index, instance);
}

uint32_t COrvChannelSerialShaderSymbolTable::OffsetOf(uint32_t component, uint32_t instance) const
{
    assert(instance < m_LayoutInstances);
    // With two instances and two registers per value, component 2 of instance 1 is at (2 * 2 + 1)
    // * 2 = 10.
    return (component * m_LayoutInstances + instance) * RegistersPerValue;
}

ValueNumber COrvChannelSerialShaderSymbolTable::InVector(ValueNumber first, uint32_t channel, uint32_t instance) const
{
    assert(channel < kComponentCount);
    // Without this test, the offset alone would be returned for an unassigned register and would
    // pass for the number of some other value.
    return first != 0 ? first + OffsetOf(channel, instance) : 0;
}

} // namespace Orrin3D
