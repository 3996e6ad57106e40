#pragma once

#include "orrin3d/compiler/eu/scheduler/latency_model.h"
#include "orrin3d/compiler/eu/scheduler/send_descriptor.h"

#include <vector>

namespace Orrin3D::ISAScheduler {

// Slots of one kind: registers by number, architecture registers by class, flags in groups of eight channels.
struct SRegisterRange {
    RegisterKind Kind = RegisterKind::None;
    uint32_t Start = 0;
    uint32_t Count = 0;
    uint32_t Stride = 1;

    uint32_t operator[](uint32_t index) const { return Start + index * Stride; }
    bool Overlaps(const SRegisterRange& other) const;
};

// One read or write. Bits 0 to 15 of the channel mask are of the first register, the rest of the next.
struct SAccess {
    SRegisterRange Range;
    uint32_t ChannelMask = 0; // none for a predicate, a condition or the implied accumulator
};

// All that an instruction reads and writes.
class CInstInfo {
public:
    // The instruction's execution size is valid.
    explicit CInstInfo(const CEUInstructionDecoder& instruction);

    const CEUInstructionDecoder& GetInstruction() const { return m_Instruction; }
    const std::vector<SAccess>& GetReads() const { return m_Reads; }
    const std::vector<SAccess>& GetWrites() const { return m_Writes; }
    const std::optional<SendMsgDescriptor>& GetMessage() const { return m_Message; }

    bool IsSend() const { return Orrin3D::IsSend(m_Instruction.GetOpcode()); }
    bool ReadsAccumulator() const;
    bool WritesAccumulator() const;

    // What it touches is only known at run time, so its block keeps its order.
    bool IsIndirect() const { return m_Indirect; }

    // Nothing may move across it.
    bool IsBarrier() const { return m_Barrier; }

    // Whether it has to wait for a register, other than the accumulator, that the earlier instruction writes.
    bool DependsOn(const CInstInfo& earlier) const;

    // Of a dependence of a later instruction on this one.
    uint32_t GetLatency(DependenceType type, RegisterKind kind) const;

private:
    void AddSource(uint32_t index);
    void AddDestination();
    void AddImplicitOperands();
    SRegisterRange GetRange(const SEUOperand& operand, uint32_t registerCount);
    SRegisterRange GetFlagRange(bool wholeRegister) const;
    uint32_t GetChannelMask(uint32_t selects) const;
    uint32_t GetRegistersPerOperand() const;

    CEUInstructionDecoder m_Instruction;
    std::vector<SAccess> m_Reads;
    std::vector<SAccess> m_Writes;
    std::optional<SendMsgDescriptor> m_Message;
    bool m_Indirect = false;
    bool m_Barrier = false;
};

} // namespace Orrin3D::ISAScheduler
