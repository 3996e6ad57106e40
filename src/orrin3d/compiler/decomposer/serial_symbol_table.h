#pragma once

#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/compiler/lir/regions/serial_context.h"

namespace Orrin3D {

class COrvCodeGeneratorContext;

// The values of a pixel or compute program. Its dispatch is one or two instances of 8 or 16 channels, and a component
// of an IL register is, for each instance, RegistersPerValue consecutive values. The accessors give the first of them;
// a flag is one value. The staging areas hold nothing from one IL instruction to the next.
class COrvChannelSerialShaderSymbolTable : public COrvShaderSymbolTable {
public:
    static constexpr uint32_t kMaxInstances = 2;
    static constexpr uint32_t kOperandCount = 9;
    static constexpr uint32_t kFlagCount = 14;
    static constexpr uint32_t kStagingCount = 6;
    static constexpr uint32_t kGatherBlockCount = 2;

    using CPerInstance = std::array<ValueNumber, kMaxInstances>;

    COrvChannelSerialShaderSymbolTable(uint32_t instanceCount, uint32_t registersPerValue, const SSymbolCounts& counts);

    // --- For the kernel program, once the payload is laid out

    // Numbers the temporaries, the predicate register, all staging areas, the spare values and the active channel.
    void AssignWorkValues();
    void AssignGatherBlockValues();
    void AssignInputValues(uint32_t number) { m_InputValues.Set(number, NewValue(GetVectorSize())); }
    void AssignOutputValues(uint32_t number) { m_OutputValues.Set(number, NewValue(GetVectorSize())); }
    // The pointer registers of a compute program: two parts each, which are scalars.
    void AssignPointerValues(uint32_t count);
    // The registers of one IL register, in values and in scratch memory.
    uint32_t GetVectorSize() const { return kComponentCount * m_LayoutInstances * RegistersPerValue; }

    // --- The dispatch

    uint32_t GetInstanceCount() const { return m_FixedInstance ? 1 : m_LayoutInstances; }
    SDispatchShape GetShape() const { return {GetInstanceCount(), RegistersPerValue}; }
    // From now on the program is decomposed for this instance alone, which counts as instance 0 but for the payload.
    void SetFixedInstance(uint32_t instance) { m_FixedInstance = instance; }
    uint32_t GetPayloadInstance(uint32_t instance) const { return m_FixedInstance.value_or(instance); }

    // --- IL registers

    ValueNumber Temporary(uint32_t number, uint32_t channel, uint32_t instance) const;
    ValueNumber Input(uint32_t number, uint32_t channel, uint32_t instance) const;
    ValueNumber Output(uint32_t number, uint32_t channel, uint32_t instance) const;
    ValueNumber PredicateRegister(uint32_t channel, uint32_t instance) const; // a flag
    // Of a pointer register: its surface's binding-table index, and its byte address there. 0 for one past those
    // that the program declares.
    ValueNumber PointerBase(uint32_t number, uint32_t instance) const { return PointerPart(number, 0, instance); }
    ValueNumber PointerOffset(uint32_t number, uint32_t instance) const { return PointerPart(number, 1, instance); }
    uint32_t GetPointerCount() const { return m_PointerCount; }

    // --- Staging

    ValueNumber SourceChannel(uint32_t source, uint32_t channel, uint32_t instance) const;
    ValueNumber Result(uint32_t destination, uint32_t channel, uint32_t instance) const;
    // Comparisons write flag 0, and conditional flow control reads it.
    ValueNumber Flag(uint32_t flag, uint32_t instance) const;
    ValueNumber Staging(uint32_t index, uint32_t instance) const; // addresses and the like
    ValueNumber GatherBlock(uint32_t index, uint32_t instance) const;

    // --- Payload

    ValueNumber PixelMask(uint32_t instance) const { return PixelMaskValues[GetPayloadInstance(instance)]; }
    ValueNumber InputCoverage(uint32_t instance) const { return InputCoverageValues[GetPayloadInstance(instance)]; }

    // Where the pointers of a compute program find the binding-table indices of their surfaces.
    const COrvCodeGeneratorContext* Bindings = nullptr;

    CPerInstance PixelMaskValues = {}; // one register each, which also holds the positions of the pixels
    CPerInstance InputCoverageValues = {};
    ValueNumber SyncSourceValue = 0;

    ValueNumber SpareRegisterValues = 0; // the first of those that CRegisterSlotAllocator hands out
    ValueNumber ActiveChannelValue = 0;
    // The resource whose texel offsets are applied in the shader, and the reciprocal of its size.
    std::optional<uint32_t> GatherOffsetResource;
    ValueNumber GatherOffsetConstantValue = 0;

private:
    uint32_t OffsetOf(uint32_t component, uint32_t instance) const;
    ValueNumber PointerPart(uint32_t number, uint32_t part, uint32_t instance) const;
    ValueNumber InVector(ValueNumber first, uint32_t channel, uint32_t instance) const;

    uint32_t m_LayoutInstances;
    std::optional<uint32_t> m_FixedInstance;
    CRegisterTable m_InputValues;
    CRegisterTable m_OutputValues;
    ValueNumber m_TemporaryBaseValue = 0;
    ValueNumber m_PredicateRegisterValues = 0;
    ValueNumber m_SourceChannelValues = 0;
    ValueNumber m_ResultValues = 0;
    ValueNumber m_FlagValues = 0;
    ValueNumber m_StagingValues = 0;
    ValueNumber m_GatherBlockValues = 0;
    ValueNumber m_PointerValues = 0;
    uint32_t m_PointerCount = 0;
};

} // namespace Orrin3D
