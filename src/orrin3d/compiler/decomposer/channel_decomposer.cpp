#include "orrin3d/compiler/decomposer/channel_decomposer.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/flow/function.h"
#include "orrin3d/compiler/lir/flow/label.h"

namespace Orrin3D {
namespace {

// Makes a call or a return read the registers of the function's return address, and notes the dword in a literal.
void SetReturnAddress(COrvLIRInstruction& instruction, uint32_t literalSlot, const COrvShaderSymbolTable& symbols,
                      uint32_t function)
{
    const std::optional<SReturnAddress> address = symbols.LookupRegister(function);
    instruction.RecordSourceLiteral(literalSlot,
                                    address ? address->SubRegister : COrvLIRFunctionInstruction::kReturnStack);
    const uint32_t lastOfStack = std::max(symbols.CallValueCount, 1u) - 1;
    uint32_t position = 0;
    instruction.ForEachSourceValue([&](ValueNumber& value) {
        value = address ? address->Register : symbols.CallBaseValue + std::min(position++, lastOfStack);
    });
}

std::optional<DataMovementOp> GetRoundingModeSetter(ILOpcode conversion)
{
    using enum ILOpcode;
    if (IsAnyOf(conversion, F32ToF16, IToFZ, UToFZ)) {
        return DataMovementOp::SET_RTZ;
    }
    if (IsAnyOf(conversion, F32ToF16PI, IToFPI, UToFPI)) {
        return DataMovementOp::SET_RTPI;
    }
    if (IsAnyOf(conversion, F32ToF16NI, IToFNI, UToFNI)) {
        return DataMovementOp::SET_RTNI;
    }
    return std::nullopt;
}

} // namespace

Status COrvChannelDecomposer::DecomposeSubroutineFlow(const SDecodedILInstruction& instruction, uint32_t execWidth,
                                                      COrvLIRInstructionList& list)
{
    const COrvShaderSymbolTable& symbols = m_Stage.GetSymbolTable();
    const auto append = [&](FunctionOp opcode, uint32_t function) -> COrvLIRInstruction& {
        return list.Append(
            CreateFunctionInstruction(list.GetContext(), opcode, execWidth, symbols.RegistersPerValue, function));
    };

    uint32_t label = 0;
    if (instruction.Opcode == ILOpcode::Call) {
        RETURN_IF_FAILED(m_Labels.GetFunctionLabel(instruction.Label, label));
        COrvLIRInstruction& call = append(FunctionOp::CALL, instruction.Label);
        call.RecordSourceLiteral(0, label);
        SetReturnAddress(call, 1, symbols, instruction.Label);
    } else if (!IsAnyOf(instruction.Opcode, ILOpcode::Label, ILOpcode::Ret)) {
        return Status::Failed;
    } else if (m_Stage.IsMainFunction()) {
        return Status::Success;
    } else if (instruction.Opcode == ILOpcode::Label) {
        RETURN_IF_FAILED(m_Labels.GetFunctionLabel(instruction.Label, label));
        list.Append(CreateLabelInstruction(list.GetContext(), label));
        append(FunctionOp::FUNC, instruction.Label);
    } else {
        const uint32_t function = m_Stage.GetCurrentFunctionId();
        SetReturnAddress(append(FunctionOp::RET, function), 0, symbols, function);
    }
    return Status::Success;
}

Status COrvChannelDecomposer::EmitSetRoundingMode(ILOpcode conversion, COrvLIRInstructionList& list) const
{
    const std::optional<DataMovementOp> setter = GetRoundingModeSetter(conversion);
    if (!setter) {
        return Status::Failed;
    }
    list.Append(CreateDataMovementInstruction(list.GetContext(), *setter, m_Stage.GetExecWidth(),
                                              m_Stage.GetSymbolTable().RegistersPerValue));
    return Status::Success;
}

void COrvChannelDecomposer::EmitResetRoundingMode(COrvLIRInstructionList& list) const
{
    list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::SET_RTNE, m_Stage.GetExecWidth(),
                                              m_Stage.GetSymbolTable().RegistersPerValue));
}

} // namespace Orrin3D
