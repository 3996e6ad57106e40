/*
 * Turns IL instructions into LIR for channel-parallel stages, and emits the block transfers that
 * spill values to scratch memory and fill them again. An instruction goes from BeginInstruction
 * through a short-lived CParallelTranslator to the translation that the first matching finder
 * gives, and on to EndInstruction; a failure ends this path and is returned. Spills and fills go
 * straight into the request's list at its position, and share a running count in the stage.
 */
#include "orrin3d/compiler/decomposer/parallel/parallel_decomposer.h"

#include "orrin3d/compiler/decomposer/parallel/translations.h"

namespace Orrin3D {
namespace {

constexpr CParallelTranslation (*kFinders[])(const CParallelTranslator&) = {
    FindArithmeticTranslation, FindSelectionTranslation, FindIntegerTranslation,
    FindMathTranslation,       FindDoubleTranslation,    FindFlowTranslation,
    FindBufferLoadTranslation, FindSamplingTranslation,  FindResourceQueryTranslation,
};

// The ranges follow the order of ILOpcode's enumerators, so an opcode added inside one of them is
// refused on Welk as well.
bool IsBeyondWelk(ILOpcode opcode)
{
    using enum ILOpcode;
    return IsBetween(opcode, DMov, SwapC) || IsBetween(opcode, DAdd, F16ToF32) || IsBetween(opcode, UAddC, Bfi) ||
           IsBetween(opcode, DToF, IToD) || IsAnyOf(opcode, DCmp, BufInfo, SampleDC) ||
           IsBetween(opcode, Gather4C, Msad);
}

void Translate(CParallelTranslator& t)
{
    // The platform is settled before the search, so the translations of these opcodes need not ask
    // whether Welk has them.
    if (t.IsWelk() && IsBeyondWelk(t.Instruction.Opcode)) {
        return t.Fail();
    }
    for (const auto find : kFinders) {
        if (const CParallelTranslation translate = find(t)) {
            return translate(t);
        }
    }
    t.Fail();
}

COrvCommonDataMovementInstruction& InsertBlockTransfer(DataMovementOp opcode, const SSpillRequest& request,
                                                       COrvShaderDecomposer& stage)
{
    const uint32_t width = stage.GetExecWidth();
    auto& transfer = request.List.InsertBefore(
        request.Position, CreateDataMovementInstruction(request.List.GetContext(), opcode, width, request.ValueCount));
    transfer.Flags() = request.Flags;
    transfer.SetSource(0, stage.GetSymbolTable().HeaderValue);
    transfer.RecordSourceLiteral(0, request.ScratchOffset);
    // At width 4 two values fill a register, so values 0 and 1 make up the first and the second
    // starts at 2; at width 8 it starts at 1.
    transfer.Message().Registers[0] = width == 4 ? 2 : 1; // the second message register, counted in values
    ++stage.MessageCounts().SpillsAndFills;
    return transfer;
}

} // namespace

COrvChannelParallelShaderDecomposer::COrvChannelParallelShaderDecomposer(COrvShaderDecomposer& stage,
                                                                         COrvChannelParallelShaderSymbolTable& symbols)
    : COrvChannelDecomposer(stage, stage.GetExecWidth()), m_Symbols(symbols)
{
}

Status COrvChannelParallelShaderDecomposer::DecomposeInstruction(const SILPosition& position,
                                                                 COrvLIRInstructionList& list)
{
    return DecomposeInstruction(position, list, Translate);
}

Status COrvChannelParallelShaderDecomposer::DecomposeInstruction(const SILPosition& position,
                                                                 COrvLIRInstructionList& list,
                                                                 CParallelTranslation translate)
{
    RETURN_IF_FAILED(BeginInstruction(position));
    CParallelTranslator translator(*this, position.Instruction, list);
    translate(translator);
    RETURN_IF_FAILED(translator.GetStatus());
    // Skipped after a failure. It gets the opcode of the IL instruction even if the caller chose
    // another translation.
    return EndInstruction(position.Instruction.Opcode, list);
}

Status COrvChannelParallelShaderDecomposer::EmitSpillWrite(const SSpillRequest& request)
{
    InsertBlockTransfer(DataMovementOp::WRITEBLOCKSCRATCHREG_SPILL_I, request, m_Stage)
        .SetSource(1, request.FirstValue);
    return Status::Success;
}

Status COrvChannelParallelShaderDecomposer::EmitSpillRead(const SSpillRequest& request)
{
    auto& fill = InsertBlockTransfer(DataMovementOp::READBLOCKSCRATCHREG_FILL_I, request, m_Stage);
    fill.SetDestination(0, request.FirstValue);
    // InsertBlockTransfer has already counted this fill: with a count of 4 before the call, it
    // records 5.
    fill.Attributes().SpillFillCount = m_Stage.MessageCounts().SpillsAndFills;
    // On Welk the request alone decides; elsewhere the flag is forced on.
    fill.Flags().NoMask |= !m_Stage.IsWelk();
    return Status::Success;
}

std::unique_ptr<COrvChannelDecomposer>
CreateChannelParallelShaderDecomposer(COrvShaderDecomposer& stage, COrvChannelParallelShaderSymbolTable& symbols)
{
    return std::make_unique<COrvChannelParallelShaderDecomposer>(stage, symbols);
}

} // namespace Orrin3D
