#include "orrin3d/compiler/decomposer/serial/serial_decomposer.h"

#include "orrin3d/compiler/decomposer/serial/alu_translation.h"
#include "orrin3d/compiler/decomposer/serial/flow_translation.h"
#include "orrin3d/compiler/decomposer/serial/math_translation.h"
#include "orrin3d/compiler/decomposer/serial/memory_access.h"
#include "orrin3d/compiler/decomposer/serial/pointer_access.h"
#include "orrin3d/compiler/decomposer/serial/resource_queries.h"
#include "orrin3d/compiler/decomposer/serial/ryss_expansions.h"
#include "orrin3d/compiler/decomposer/serial/sampling.h"
#include "orrin3d/compiler/decomposer/serial/vector_products.h"

namespace Orrin3D {
namespace {

// The first translator that is found takes the instruction. Moves of pointers are found before those of values.
constexpr CSerialTranslation (*kFinders[])(const CSerialTranslator&) = {
    FindPointerTranslation,  FindRyssExpansion,     FindAluTranslation,    FindMathTranslation,
    FindHalfTranslation,     FindDoubleTranslation, FindVectorTranslation, FindFlowTranslation,
    FindSamplingTranslation, FindResourceQuery,     FindMemoryTranslation,
};

void Dispatch(CSerialTranslator& t)
{
    for (const auto find : kFinders) {
        if (const CSerialTranslation translate = find(t)) {
            return translate(t);
        }
    }
    t.Fail();
}

// A branch of Welk covers one instance.
uint32_t GetFlowWidth(const COrvShaderDecomposer& stage, const COrvChannelSerialShaderSymbolTable& symbols)
{
    return stage.GetExecWidth() * (stage.IsWelk() ? 1 : symbols.GetInstanceCount());
}

COrvCommonDataMovementInstruction& InsertSpillMessage(DataMovementOp opcode, const SSpillRequest& request,
                                                      ValueNumber header)
{
    auto& message = request.List.InsertBefore(
        request.Position,
        CreateDataMovementInstruction(request.List.GetContext(), opcode, request.ExecWidth, request.ValueCount));
    message.SetSource(0, header);
    message.RecordSourceLiteral(0, request.ScratchOffset);
    message.Flags() = request.Flags;
    return message;
}

} // namespace

// One class serves every generation, Ryss_5 included: its pixel and compute stages translate as Ryss_0's do, and
// refusing it would leave that adapter without pixel shaders.
std::unique_ptr<IChannelSerialDecomposer>
CreateChannelSerialShaderDecomposer(COrvShaderDecomposer& stage, COrvChannelSerialShaderSymbolTable& symbols)
{
    return std::make_unique<COrvChannelSerialShaderDecomposer>(stage, symbols);
}

COrvChannelSerialShaderDecomposer::COrvChannelSerialShaderDecomposer(COrvShaderDecomposer& stage,
                                                                     COrvChannelSerialShaderSymbolTable& symbols)
    : IChannelSerialDecomposer(stage, GetFlowWidth(stage, symbols)), m_Symbols(symbols),
      m_Slots(symbols.SpareRegisterValues)
{
}

Status COrvChannelSerialShaderDecomposer::DecomposeInstruction(const SILPosition& position,
                                                               COrvLIRInstructionList& list)
{
    return DecomposeInstruction(position, list, Dispatch);
}

Status COrvChannelSerialShaderDecomposer::DecomposeInstruction(const SILPosition& position,
                                                               COrvLIRInstructionList& list,
                                                               CSerialTranslation translate)
{
    RETURN_IF_FAILED(BeginInstruction(position));
    CSerialTranslator t(*this, position.Instruction, list);
    translate(t);
    RETURN_IF_FAILED(t.GetStatus());
    return EndInstruction(position.Instruction.Opcode, list);
}

ValueNumber COrvChannelSerialShaderDecomposer::GetScratchHeader() const
{
    const bool isMoved = IsRyssCompute() && m_Stage.Has(Platform::Workaround::LargeComputeScratch);
    return isMoved ? m_Symbols.AlternateHeaderValue : m_Symbols.HeaderValue;
}

Status COrvChannelSerialShaderDecomposer::EmitSpillWrite(const SSpillRequest& request)
{
    auto& spill = InsertSpillMessage(DataMovementOp::WRITEBLOCKSCRATCHREG_SPILL_I, request, GetScratchHeader());
    ++m_Stage.MessageCounts().SpillsAndFills;
    spill.SetSource(1, request.FirstValue);
    spill.SetChannelGroup(m_Stage.IsWelk() ? 0 : request.ChannelGroup);
    return Status::Success;
}

Status COrvChannelSerialShaderDecomposer::EmitSpillRead(const SSpillRequest& request)
{
    const bool isBlock = request.BlockForm;
    auto& fill = InsertSpillMessage(isBlock ? DataMovementOp::READBLOCKSCRATCHREG_FILL_I
                                            : DataMovementOp::READSCATTEREDSCRATCHREG_FILL_I,
                                    request, GetScratchHeader());
    fill.Attributes().SpillFillCount = ++m_Stage.MessageCounts().SpillsAndFills;
    fill.SetDestination(0, request.FirstValue);
    fill.Flags().NoMask |= isBlock;
    fill.SetChannelGroup(isBlock ? 0 : request.ChannelGroup);
    return Status::Success;
}

Status COrvChannelSerialShaderDecomposer::LoadSourceChannel(SLIRFlags flags, const SDecodedILInstruction& instruction,
                                                            uint32_t source, uint32_t channel,
                                                            COrvLIRInstructionList& list)
{
    CSerialTranslator t(*this, instruction, list, flags);
    t.LoadSource(source, channel);
    return t.GetStatus();
}

Status COrvChannelSerialShaderDecomposer::StoreDestinationChannel(SLIRFlags flags,
                                                                  const SDecodedILInstruction& instruction,
                                                                  uint32_t destination, uint32_t resultChannel,
                                                                  uint32_t channel, COrvLIRInstructionList& list)
{
    CSerialTranslator t(*this, instruction, list, flags);
    const bool isFlag = instruction.Destinations[destination].Is(ILRegisterType::Condition);
    t.StoreDestinationChannel(destination, channel, isFlag ? t.Flag() : t.Result(destination, resultChannel));
    return t.GetStatus();
}

Status COrvChannelSerialShaderDecomposer::LoadInstructionPredicate(SLIRFlags flags,
                                                                   const SDecodedILInstruction& instruction,
                                                                   uint32_t flag, uint32_t channel,
                                                                   COrvLIRInstructionList& list)
{
    CSerialTranslator t(*this, instruction, list, flags);
    const std::optional<SSerialValue> predicate = t.InstructionPredicate(channel);
    predicate ? t.CopyFlag(t.Flag(flag), *predicate) : t.Fail();
    return t.GetStatus();
}

Status COrvChannelSerialShaderDecomposer::DecomposeUnaryOperation(const SDecodedILInstruction& instruction,
                                                                  COrvLIRInstructionList& list)
{
    CSerialTranslator t(*this, instruction, list);
    DecomposeChannelALU(t);
    return t.GetStatus();
}

Status COrvChannelSerialShaderDecomposer::EmitIfFlag(SFlagTest test, COrvLIRInstructionList& list)
{
    const SDecodedILInstruction none;
    CSerialTranslator t(*this, none, list);
    const auto emit = [&] { t.EmitIf(t.Flag().NegatedIf(test.Inverted), test.AllChannels); };
    if (m_Stage.IsWelk()) {
        t.ForEachInstance([&] { t.GetInstance() == test.Instance ? emit() : void(); });
    } else {
        emit();
    }
    return t.GetStatus();
}

} // namespace Orrin3D
