#pragma once

#include "orrin3d/compiler/lir/instruction.h"

#include <vector>

namespace Orrin3D {

// CALL and RET read nine registers (18 values at width 4), of which the first holds the return address or the stack
// pointer. Fill the literals with RecordSourceLiteral.
enum class FunctionOp : uint8_t {
    SETIPSTACK, // the stack pointer; literal 0: the value with which the stack begins
    CALL,       // literal 0: the label; literal 1: the dword that takes the return address, or kReturnStack
    FUNC,
    RET, // literal 0: the dword that holds the return address, or kReturnStack

    // Calls through shader interfaces; not on Welk.
    VFUNC_CALL, // the distance to branch; literal 0: the interface; literal 1: the call site
    VFUNC_RET,  // a fixed destination for the distance, if it may not fit the instruction; literal 0: the label
    VFUNC_BODY, // literals 0 and 1: those of the call that this copy of the body was placed behind
};

constexpr LIRKind KindOf(FunctionOp)
{
    return LIRKind::Function;
}

// Subroutines, for all generations.
class COrvLIRFunctionInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::Function;
    static constexpr uint32_t kReturnStack = 0xFFFFFFFF;

    COrvLIRFunctionInstruction(CLIRContext& context, FunctionOp opcode, uint32_t execWidth, uint32_t components,
                               uint32_t function);

    FunctionOp GetOpcode() const { return OpcodeAs<FunctionOp>(); }
    uint32_t GetFunctionNumber() const { return m_Function; }
    bool IsFunctionEntry() const { return GetOpcode() == FunctionOp::FUNC; }
    bool IsReturn() const { return GetOpcode() == FunctionOp::RET; }

    // The bodies that a VFUNC_CALL may reach.
    std::span<const uint32_t> GetVirtualCallTargets() const { return m_Targets; }
    void SetVirtualCallTargets(std::span<const uint32_t> bodies) { m_Targets.assign(bodies.begin(), bodies.end()); }
    // How many instructions a VFUNC_RET may have to jump over.
    uint32_t GetEntryCount() const { return m_EntryCount; }
    void SetEntryCount(uint32_t count) { m_EntryCount = count; }

    std::string_view GetName() const override;
    LIRPtr<> PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map) override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    uint32_t m_Function;
    uint32_t m_EntryCount = 0;
    std::vector<uint32_t> m_Targets;
};

// `components` is the size of the source of a VFUNC_CALL.
LIRPtr<COrvLIRFunctionInstruction> CreateFunctionInstruction(CLIRContext& context, FunctionOp opcode,
                                                             uint32_t execWidth, uint32_t components,
                                                             uint32_t function);

} // namespace Orrin3D
