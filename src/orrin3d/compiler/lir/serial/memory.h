#pragma once

#include "orrin3d/compiler/lir/instruction.h"
#include "orrin3d/compiler/lir/serial/opcode.h"
#include "orrin3d/hardware/shader_stage.h"
#include "orrin3d/shaders/declarations.h"

namespace Orrin3D {

// As the data port numbers them.
enum class AtomicOperation : uint8_t {
    None = 0,
    And = 1,
    Or = 2,
    Xor = 3,
    Exchange = 4,
    Increment = 5,
    Add = 7,
    Subtract = 8,
    SignedMax = 10,
    SignedMin = 11,
    UnsignedMax = 12,
    UnsignedMin = 13,
    CompareExchange = 14,
    PreDecrement = 15,
};

// What shapes the operands of a memory instruction, besides the opcode and the size.
struct SMemoryShape {
    ShaderStage Stage = ShaderStage::Compute;          // or Pixel
    AtomicOperation Operation = AtomicOperation::None; // of an atomic; the counter opcodes have their own
    uint32_t DataChannels = 4;                         // of a store: x and those after it
    bool DynamicIndex = false;                         // of a load from a shader resource
};

// What goes around an atomic that one channel performs for all: the first two before it, the last after it.
struct SScalarAtomicRewrite {
    LIRPtr<> Ramp; // pixel shaders only
    LIRPtr<> Prefix;
    LIRPtr<> Fixup; // only where the atomic answers
};

// A data-port message of a pixel or compute program after Welk. SerialOp gives the operands. Those of a typed message
// are one register each: it covers the eight channels of its channel group. The last destination is the payload.
class CRyssCSMemoryInstruction : public COrvLIRInstruction {
public:
    SerialOp GetOpcode() const { return OpcodeAs<SerialOp>(); }
    ShaderStage GetStage() const { return m_Stage; }
    AtomicOperation GetAtomicOperation() const { return m_Operation; }
    bool IsAtomicMessage() const { return m_Operation != AtomicOperation::None; }
    bool IsTyped() const;
    bool AccessesSharedMemory() const;
    uint32_t GetAddressSourceCount() const;
    uint32_t GetDataSourceCount() const { return m_PayloadSourceCount - GetAddressSourceCount(); }
    // Whether the last source is the register with the pixel mask.
    bool IsHeaderFromSource() const { return UsesMessageRegisters() && m_Stage == ShaderStage::Pixel; }

    uint32_t GetResourceIndex() const { return m_ResourceIndex; }
    // An index beyond those of the opcode's kind of resource is ignored.
    void SetResourceIndex(uint32_t index);
    ILRegisterType GetResourceRegisterType() const { return m_RegisterType; }
    // A shader resource, an unordered-access view or shared memory; any other is ignored.
    void SetResourceRegisterType(ILRegisterType type);
    ComponentMask GetChannelMask() const { return m_ChannelMask; }
    void SetChannelMask(ComponentMask mask) { m_ChannelMask = mask; }

    // The source that an atomic addition adds; 0 for every other operation.
    uint32_t GetAtomicAddDataSource() const;
    bool IsScalarAtomic() const { return m_IsScalar; }
    // Makes an addition whose channels all address one place send their sum from one channel. New values are numbered
    // from the counter; the pixel mask is that of the instruction's instance. Any other operation stays as it is.
    SScalarAtomicRewrite ConvertToScalarAtomic(ValueNumber& counter, ValueNumber pixelMask);
    void RevertScalarAtomic(const SScalarAtomicRewrite& rewrite);

    std::string_view GetName() const override;
    RegisterClass GetDestinationRegisterClass(uint32_t destination) const override;
    bool HasPayload() const override { return !m_IsScalar; }
    std::optional<SPayloadSource> MapPayloadToSource(uint32_t destination, uint32_t component) const override;
    ValueNumber GetPayloadValue() const override { return Destinations().back().Value(); }
    bool NeedsPayloadCopy(uint32_t first, uint32_t count) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

protected:
    CRyssCSMemoryInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth, uint32_t registers,
                             const SMemoryShape& shape);

    uint32_t GetRegisterCount() const { return m_RegisterCount; }
    bool IsPayloadDestination(uint32_t i) const { return i + 1 == GetDestinationCount(); }

private:
    LIRPtr<> CreateAroundAtomic(SerialOp opcode) const;
    LIRPtr<> CreatePrefix(ValueNumber& counter, const COrvLIRInstruction* ramp, ValueNumber pixelMask) const;
    LIRPtr<> CreateFixup(ValueNumber& counter, const COrvLIRInstruction& prefix) const;

    ShaderStage m_Stage;
    AtomicOperation m_Operation;
    uint32_t m_RegisterCount;
    uint32_t m_PayloadSourceCount;
    uint32_t m_ResourceIndex = 0;
    ILRegisterType m_RegisterType = ILRegisterType::None;
    ComponentMask m_ChannelMask = kMaskXYZW;
    bool m_IsScalar = false;
};

// The messages that answer, into destination 0: loads, counter operations and atomics.
class CRyssCSLdInstruction final : public CRyssCSMemoryInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::RyssSerialLoad;

    CRyssCSLdInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth, uint32_t registers,
                         const SMemoryShape& shape);

    // The message addresses the view's hidden counter.
    bool IsCounterAccess() const { return m_CounterAccess; }
    void SetCounterAccess() { m_CounterAccess = true; }

    void UpdateValueTables(const CValueSet& liveRegisters, const CValueSet& liveFlags,
                           COrvSSAMappingTable& table) override;
    bool IsRemovableWhenUnused() const override { return !IsAtomicMessage() && !AccessesSharedMemory(); }
    bool IsReusableAcrossEffects(const SBlockEffects& effects) const override;
    bool HasAlternateEmission() const override { return m_DynamicIndex; }

private:
    void AppendToKey(CValueNumberingKey& key) const override;

    bool m_DynamicIndex;
    bool m_CounterAccess = false;
};

// The messages that do not: stores, and atomics whose previous value nobody wants.
class CRyssCSStoreInstruction final : public CRyssCSMemoryInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::RyssSerialStore;

    CRyssCSStoreInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth, uint32_t registers,
                            const SMemoryShape& shape);

    // A typed store needs that of its view.
    std::optional<ResourceReturnType> GetElementType() const { return m_ElementType; }
    void SetElementType(ResourceReturnType type) { m_ElementType = type; }

private:
    std::optional<ResourceReturnType> m_ElementType;
};

// `registers` is the size of a value: 1 at width 8, 2 at width 16.
LIRPtr<CRyssCSLdInstruction> CreateCSLdInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                                   uint32_t registers, const SMemoryShape& shape);
LIRPtr<CRyssCSStoreInstruction> CreateCSStoreInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                                         uint32_t registers, const SMemoryShape& shape);

} // namespace Orrin3D
