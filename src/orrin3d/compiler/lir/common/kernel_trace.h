// Instrumentation of kernels, for the generations after Welk.
#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// A traced thread claims a slot with an atomic counter, collects a record in one register and writes it at its end:
// the start time (dwords 0, 1), an identifier (2), the instruction pointer (3), the end time (4, 5) and two state
// words.
enum class TraceOp : uint8_t {
    IPTRACE,     // record =
    PROLOGTRACE, // slot, work register, record = record; literal 0 is the identifier
    EPILOGTRACE, // three payload registers = slot, work register, record
};
// In the top registers, a trace has no operands: the slot, the work register and the record are the thread's last
// three registers, which the kernel leaves alone from the start of the trace to its end.

constexpr LIRKind KindOf(TraceOp)
{
    return LIRKind::KernelTrace;
}

class CRyssCommonKernelTraceInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::KernelTrace;

    CRyssCommonKernelTraceInstruction(CLIRContext& context, TraceOp opcode, bool useTopRegisters);

    TraceOp GetOpcode() const { return OpcodeAs<TraceOp>(); }

    std::string_view GetName() const override;
    ValueNumber GetPayloadValue() const override { return Destination().Value(); }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    bool m_UseTopRegisters; // the trace is in the thread's last three registers and not in its operands
};

// READCYCLECOUNTER: the dwords of the timestamp that a swizzle selects, into the written channels of the destination.
// Liveness leaves its destination whole: the read writes every channel that it was created to write.
class CRyssCommonDebugInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::Debug;

    CRyssCommonDebugInstruction(CLIRContext& context, uint32_t execWidth, uint32_t components, SILSwizzle swizzle);

    std::string_view GetName() const override { return "READCYCLECOUNTER"; }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    SILSwizzle m_Swizzle;
};

LIRPtr<CRyssCommonKernelTraceInstruction> CreateKernelTraceInstruction(CLIRContext& context, TraceOp opcode,
                                                                       bool useTopRegisters);
LIRPtr<CRyssCommonDebugInstruction> CreateDebugInstruction(CLIRContext& context, uint32_t execWidth,
                                                           uint32_t components, SILSwizzle swizzle);

// The start and the end of a trace in the top registers, for a kernel that is built by hand. `identifier` goes into
// the record.
void EmitKernelTraceBeginToStream(COrvCodeGeneratorContext& context, uint32_t identifier);
void EmitKernelTraceRecordToStream(COrvCodeGeneratorContext& context);

} // namespace Orrin3D
