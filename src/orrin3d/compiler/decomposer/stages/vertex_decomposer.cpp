/*
 * Emits the start and the end of a vertex kernel around the translated shader body, for Welk and
 * for two Ryss generations. The prologue notes which outputs also belong in the vertex header and
 * makes the indexed registers reachable. The epilogue gathers header and outputs in order and
 * sends them to the URB, where the last message ends the thread. The Ryss class replaces three
 * virtual steps: setting up indexed ranges, fetching an output and building the messages. The
 * prologue has to run first, because the epilogue fills the header from what its scan found.
 */
#include "orrin3d/compiler/decomposer/stages/vertex_decomposer.h"

#include "orrin3d/compiler/decomposer/stages/parallel_registers.h"
#include "orrin3d/compiler/decomposer/stages/stage_decomposers.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/parallel/vertex_urb_write.h"

namespace Orrin3D {
namespace {

// Two vertices of four components each.
constexpr uint32_t kExecWidth = 8;

COrvCommonDataMovementInstruction& AppendMovement(COrvLIRInstructionList& list, DataMovementOp opcode,
                                                  ValueNumber source)
{
    auto& movement = list.Append(CreateDataMovementInstruction(list.GetContext(), opcode, kExecWidth, 1));
    movement.SetSource(0, source);
    return movement;
}

// Welk writes whole pairs of registers.
void AppendWelkWrite(COrvLIRInstructionList& list, const SVertexEntryWrite& message,
                     const COrvChannelParallelShaderSymbolTable& symbols)
{
    std::vector<ValueNumber> sources(message.Data.begin(), message.Data.end());
    if (sources.size() % 2 != 0) {
        // The padding is an index value that is zeroed first, so five data registers go out as
        // six.
        sources.push_back(symbols.IndexValue(0));
        EmitLiteralMove(list, kExecWidth, sources.back(), 0);
    }
    // The count covers the data alone. The header is pushed only afterwards and so becomes the
    // last source: index 6 after six data registers.
    auto& write = list.Append(CreateVSWriteURBInstruction(list.GetContext(), static_cast<uint32_t>(sources.size())));
    sources.push_back(symbols.HeaderValue);
    for (uint32_t i = 0; i < sources.size(); ++i) {
        write.SetSource(i, sources[i]);
    }
    write.SetGlobalOffset(message.GlobalOffset);
    if (message.IsLast) {
        write.SetEndOfThread();
    }
}

} // namespace

std::unique_ptr<COrvShaderDecomposer> CreateVertexShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                                   const CShader& shader,
                                                                   COrvVertexShaderSymbolTable& symbols)
{
    switch (adapter.Platform.Generation) {
    case Platform::Generation::Welk:
        return std::make_unique<CWelk_0VertexShaderDecomposer>(adapter, shader, symbols);
    case Platform::Generation::Ryss_0:
    case Platform::Generation::Ryss_5:
        return std::make_unique<CRyss_0VertexShaderDecomposer>(adapter, shader, symbols);
    default:
        return nullptr;
    }
}

CWelk_0VertexShaderDecomposer::CWelk_0VertexShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                             const CShader& shader,
                                                             COrvVertexShaderSymbolTable& symbols)
    : CWelk_0VertexShaderDecomposer(adapter, shader, symbols, symbols.VertexEntry)
{
}

// `entry` is held by reference, so values put into it after construction are still seen here.
CWelk_0VertexShaderDecomposer::CWelk_0VertexShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                             const CShader& shader,
                                                             COrvChannelParallelShaderSymbolTable& symbols,
                                                             const SVertexEntryValues& entry)
    : COrvShaderDecomposer(adapter, shader, kExecWidth, symbols), m_Symbols(symbols), m_Entry(entry),
      m_Channels(CreateChannelParallelShaderDecomposer(*this, symbols))
{
}

Status CWelk_0VertexShaderDecomposer::EmitPrologue(COrvLIRInstructionList& list)
{
    // Scanning comes before anything is emitted, so a shader with too many distances fails with
    // the list untouched.
    RETURN_IF_FAILED(ScanVertexOutputs(Outputs(), m_HeaderOutputs));
    EmitKernelTraceBegin(list);
    EmitRegisterDefaults(list, kExecWidth, GetShader().Declarations(), m_Symbols);
    PrepareIndexedRanges(list);
    EmitSetIPStack(list);
    return Status::Success;
}

void CWelk_0VertexShaderDecomposer::PrepareIndexedRanges(COrvLIRInstructionList& list)
{
    for (const uint32_t number : Inputs()) {
        if (IsInputIndexed(number)) {
            StoreToScratch(list, number, m_Symbols.InputValues[number]);
        }
    }
}

// `offset` counts registers: an input uses its own number, an output its number plus
// GetOutputScratchBase(), which keeps the two ranges apart.
void CWelk_0VertexShaderDecomposer::StoreToScratch(COrvLIRInstructionList& list, uint32_t offset,
                                                   ValueNumber value) const
{
    auto& store = AppendMovement(list, DataMovementOp::WRITEBLOCKSCRATCHREG_I, m_Symbols.HeaderValue);
    store.SetSource(1, value);
    store.RecordSourceLiteral(0, offset);
}

Status CWelk_0VertexShaderDecomposer::EmitEpilogue(COrvLIRInstructionList& list)
{
    // The entry lists values in the order in which they lie in the URB. With a header of two
    // registers and outputs 0, 1 and 3, it holds the two header values and then the staging values
    // of 0, 1 and 3, so output 3 lands at index 4, not 5.
    const SVertexEntryLayout layout = GetVertexEntryLayout(GetShader().Declarations());
    std::vector<ValueNumber> entry;
    for (uint32_t i = 0; i < layout.HeaderSize; ++i) {
        entry.push_back(m_Entry.HeaderValues + i);
    }
    for (const uint32_t number : Outputs()) {
        // Outputs are staged before the header is built, because the header copies position, point
        // size and the like from these staging values. That way an output that lives in scratch
        // memory is read just once.
        entry.push_back(m_Symbols.SourceStaging(number));
        LoadURBDataRegister(list, number, entry.back());
    }
    EmitVertexHeader(list, layout, m_HeaderOutputs, m_Entry.HeaderValues,
                     [&](uint32_t number) { return m_Symbols.SourceStaging(number); });
    EmitURBWrites(list, entry);
    EmitHeaderUse(list);
    return Status::Success;
}

void CWelk_0VertexShaderDecomposer::LoadURBDataRegister(COrvLIRInstructionList& list, uint32_t number,
                                                        ValueNumber staging)
{
    if (!IsOutputIndexed(number)) {
        return EmitRegisterCopy(list, kExecWidth, staging, m_Symbols.OutputValues[number]);
    }
    auto& read = AppendMovement(list, DataMovementOp::READDUALSCRATCHREG_I, m_Symbols.HeaderValue);
    read.SetDestination(0, staging);
    read.RecordSourceLiteral(0, m_Symbols.GetOutputScratchBase() + number);
    // Ties the read to the number of output stores counted so far, so reads on either side of a
    // store in ReplaceRegisterZ carry different counts.
    read.Attributes().OutputWriteCount = MessageCounts().OutputWrites;
}

void CWelk_0VertexShaderDecomposer::EmitURBWrites(COrvLIRInstructionList& list, std::span<const ValueNumber> entry)
{
    for (const SVertexEntryWrite& message : SplitVertexEntry(entry)) {
        AppendWelkWrite(list, message, m_Symbols);
    }
}

// Callers check first that there is a position factor. The result sits in the staging value that
// EmitEpilogue uses for output 1, so it has to be consumed before outputs are staged.
ValueNumber CWelk_0VertexShaderDecomposer::LoadPositionFactor(COrvLIRInstructionList& list) const
{
    const ValueNumber factor = m_Symbols.SourceStaging(1);
    AppendMovement(list, DataMovementOp::REPLICATEVECTOR, *m_Entry.PositionFactorValue).SetDestination(0, factor);
    return factor;
}

Status CWelk_0VertexShaderDecomposer::DecomposeGeneratedFunction(COrvLIRInstructionList& list)
{
    if (!m_Entry.PositionFactorValue) {
        return Status::Failed;
    }
    // The array index of each value equals its register number in the layout. There are no outputs
    // behind them, so the entry is just these two registers. Nothing here fills them: apart from
    // the depth they go out as they are.
    const ValueNumber entry[] = {m_Entry.HeaderValues + SVertexEntryLayout::kFlags,
                                 m_Entry.HeaderValues + SVertexEntryLayout::kPosition};
    const ValueNumber position = entry[SVertexEntryLayout::kPosition];
    const ValueNumber factor = LoadPositionFactor(list);
    // Computes z = w * factor.z and leaves x, y and w alone. With w = 2 and a factor of 0.5, the
    // depth becomes 1.
    auto& depth = list.Append(CreateCPALUInstruction(list.GetContext(), ParallelOp::FMUL, kExecWidth));
    depth.SetDestination(0, position);
    depth.Destination().WriteMask = kMaskZ;
    depth.SetSource(0, position);
    depth.Source(0).Swizzle = "w";
    depth.SetSource(1, factor);
    depth.Source(1).Swizzle = "z";

    EmitURBWrites(list, entry);
    CompleteOperands(list);
    return Status::Success;
}

// Changes z in place by load, masked move and, for a register in Welk scratch memory, store.
// Register types other than input and output fail before anything is emitted.
Status CWelk_0VertexShaderDecomposer::ReplaceRegisterZ(COrvLIRInstructionList& list, ILRegisterType type,
                                                       uint32_t number)
{
    const bool isOutput = type == ILRegisterType::Output;
    if (!m_Entry.PositionFactorValue || (!isOutput && type != ILRegisterType::Input)) {
        return Status::Failed;
    }
    const ValueNumber value = (isOutput ? m_Symbols.OutputValues : m_Symbols.InputValues)[number];
    // An indexed output has its current value in scratch memory. Without this load the store below
    // would overwrite its x, y and w with stale ones. An input needs no load, as its value still
    // holds what the payload brought.
    if (isOutput) {
        LoadURBDataRegister(list, number, value);
    }
    EmitMaskedMove(list, kExecWidth, value, kMaskZ, LoadPositionFactor(list));
    // Later reads of an indexed register go to scratch memory, so the new z has to be written back
    // there. Ryss keeps these ranges in registers and skips this.
    if (IsWelk() && (isOutput ? IsOutputIndexed(number) : IsInputIndexed(number))) {
        StoreToScratch(list, (isOutput ? m_Symbols.GetOutputScratchBase() : 0) + number, value);
        // Adds one for an output and nothing for an input, so that later output reads are tagged
        // as coming after this store.
        MessageCounts().OutputWrites += isOutput;
    }
    return Status::Success;
}

void CRyss_0VertexShaderDecomposer::PrepareIndexedRanges(COrvLIRInstructionList& list)
{
    EmitLookupTables(list, kExecWidth, Inputs(), Outputs(), m_Symbols);
}

// Needs no test for an indexed range, since the output's own value is current in either case.
void CRyss_0VertexShaderDecomposer::LoadURBDataRegister(COrvLIRInstructionList& list, uint32_t number,
                                                        ValueNumber staging)
{
    EmitRegisterCopy(list, kExecWidth, staging, m_Symbols.OutputValues[number]);
}

void CRyss_0VertexShaderDecomposer::EmitURBWrites(COrvLIRInstructionList& list, std::span<const ValueNumber> entry)
{
    const ValueNumber header = m_Symbols.HeaderValue;
    // The header is edited in place, once, ahead of the loop, because all the messages share it.
    // The edit ignores the execution mask, so it takes effect whichever channels are enabled.
    auto& edit = list.Append(CreateCPURBMessageHeaderInstruction(list.GetContext(), URBHeaderOp::SET_IMM_VALUE,
                                                                 kExecWidth, GetDispatchMode(), kEnableAllURBChannels));
    edit.SetDestination(0, header);
    edit.SetSource(0, header);
    edit.Flags() = kNoMaskFlags;

    for (const SVertexEntryWrite& message : SplitVertexEntry(entry)) {
        // The last write ends the thread, so the end of the trace has to be emitted before it.
        if (message.IsLast) {
            EmitKernelTraceEnd(list);
        }
        const auto count = static_cast<uint32_t>(message.Data.size());
        // One source more than the data, for the header in source 0; data register i therefore
        // goes to source 1 + i.
        auto& write = list.Append(CreateCPURBAccessInstruction(
            list.GetContext(), URBAccessOp::WRITE_HWORD, kExecWidth, 1 + count, 0,
            {.GlobalOffset = message.GlobalOffset, .EndOfThread = message.IsLast, .Complete = message.IsLast}));
        write.SetSource(0, header);
        for (uint32_t i = 0; i < count; ++i) {
            write.SetSource(1 + i, message.Data[i]);
        }
    }
}

} // namespace Orrin3D
