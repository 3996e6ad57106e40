/*
 * Drives the translation of a shader function into low-level instructions, in two passes over the
 * list. DecomposeFunction appends the instructions, with the stage's prologue and epilogue around
 * the main function; CompleteOperands then fills in the operands that follow from the others.
 * Single instructions, spills and fills go on to the channel decomposer. The rest answers
 * questions about the declarations, or gives the stages pieces to place in their own code, such as
 * the two ends of a kernel trace, which share m_TraceValues.
 */
#include "orrin3d/compiler/decomposer/shader_decomposer.h"

#include "orrin3d/compiler/decomposer/channel_decomposer.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/common/kernel_trace.h"
#include "orrin3d/compiler/lir/flow/function.h"

namespace Orrin3D {
namespace {

// Offsets from m_TraceValues, and also the operand slots in which the trace instructions take
// these values.
enum TraceValue : uint32_t { kTraceSlot, kTraceWork, kTraceRecord, kTraceValueCount };

} // namespace

// The adapter, shader and symbol table are kept by reference and must outlive this object. For a
// traced shader the symbol table is already used here, so it has to be constructed before this
// base class is.
COrvShaderDecomposer::COrvShaderDecomposer(const Platform::SAdapterInfo& adapter, const CShader& shader,
                                           uint32_t execWidth, COrvShaderSymbolTable& symbols)
    : m_Adapter(adapter), m_Shader(shader), m_SymbolTable(symbols), m_ExecWidth(execWidth),
      m_TraceValues(shader.IsTraced ? symbols.NewValue(kTraceValueCount) : 0)
{
}

COrvShaderDecomposer::~COrvShaderDecomposer() = default;

Status COrvShaderDecomposer::DecomposeProgram(const CShaderFunction& function, COrvLIRInstructionList& list)
{
    RETURN_IF_FAILED(DecomposeFunction(function, list));
    // Has to wait for the whole function, epilogue included, since it visits only what is in the
    // list by now. After a failure it is not reached.
    CompleteOperands(list);
    return Status::Success;
}

Status COrvShaderDecomposer::DecomposeFunction(const CShaderFunction& function, COrvLIRInstructionList& list)
{
    // Set before anything else, because IsMainFunction compares against it, here and in the code
    // called from here.
    m_CurrentFunction = &function;
    if (IsMainFunction()) {
        RETURN_IF_FAILED(EmitPrologue(list));
    }
    const CShaderInstructionList& program = function.Instructions;
    // TranslatesInstructions is asked before each instruction. Where it is false from the start,
    // the main function still gets its prologue and epilogue.
    for (uint32_t index = 0; index < program.GetInstructionCount() && TranslatesInstructions(); ++index) {
        RETURN_IF_FAILED(DecomposeInstruction({program.GetInstruction(index), program, index}, list));
    }
    return IsMainFunction() ? EmitEpilogue(list) : Status::Success;
}

void COrvShaderDecomposer::CompleteOperands(COrvLIRInstructionList& list) const
{
    for (COrvLIRInstruction& instruction : list) {
        instruction.AddImplicitSourcesForPartialWrites();
        // Starts again at the same number for each instruction, so all of them share one small
        // block and nothing may rely on its contents from one instruction to the next. The block
        // must have been numbered by the time this runs.
        ValueNumber next = m_SymbolTable.FixedDestinationValues;
        instruction.AssignDestinationValues(next);
        assert(next - m_SymbolTable.FixedDestinationValues <= COrvShaderSymbolTable::kFixedDestinationCount);
    }
}

Status COrvShaderDecomposer::DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list)
{
    return GetChannelDecomposer().DecomposeInstruction(position, list);
}

Status COrvShaderDecomposer::EmitSpill(const SSpillRequest& request)
{
    return GetChannelDecomposer().EmitSpillWrite(request);
}

Status COrvShaderDecomposer::EmitFill(const SSpillRequest& request)
{
    return GetChannelDecomposer().EmitSpillRead(request);
}

const SShaderResourceDeclType& COrvShaderDecomposer::GetResourceDeclaration(ILRegisterType type, uint32_t number) const
{
    // Static, so that the reference returned stays valid; callers get an entry in every case and
    // need no null test.
    static constexpr SShaderResourceDeclType kUndeclared;
    const CShaderResourceDecl* declaration = m_Shader.GetResourceDeclaration(type);
    return declaration ? (*declaration)[number] : kUndeclared;
}

std::vector<SResourceRun> COrvShaderDecomposer::GetResourceRunsOf(ResourceReturnType kind,
                                                                  ResourceDimension dimension) const
{
    const auto isOfKind = [&](const SShaderResourceDeclType& declaration) {
        // For typed slots any kind below Raw matches any other, and the dimension decides. For the
        // rest the kind must be equal, and the dimension is ignored.
        return declaration.IsTyped() ? kind < ResourceReturnType::Raw && declaration.Dimension == dimension
                                     : declaration.ReturnType == kind;
    };
    std::vector<SResourceRun> runs;
    const CShaderResourceDecl* declared = m_Shader.GetResourceDeclaration(ILRegisterType::Resource);
    for (uint32_t slot = 0; declared && slot < kShaderResourceCount; ++slot) {
        const SShaderResourceDeclType* declaration = declared->Find(slot);
        if (!declaration || !isOfKind(*declaration)) {
            continue;
        }
        // Slots come in ascending order, so comparing with the last run is enough. Matching slots
        // 0, 1 and 3 give {0, 1} and {3, 3}; a slot in between that is undeclared or of another
        // kind ends a run. A shader without resource declarations gives no runs.
        if (!runs.empty() && runs.back().Last + 1 == slot) {
            runs.back().Last = slot;
        } else {
            runs.push_back({slot, slot});
        }
    }
    return runs;
}

bool COrvShaderDecomposer::UsesDynamicResourceIndexing() const
{
    const SShaderAnalysis& analysis = m_Shader.Declarations().Analysis;
    return analysis.IndexesResources || analysis.IndexesSamplers || analysis.IndexesConstantBuffers;
}

void COrvShaderDecomposer::EmitKernelTraceBegin(COrvLIRInstructionList& list)
{
    if (!m_Shader.IsTraced) {
        return;
    }
    // Comes first because the next instruction reads the record that this one writes.
    auto& probe = list.Append(CreateKernelTraceInstruction(list.GetContext(), TraceOp::IPTRACE, false));
    probe.SetDestination(0, m_TraceValues + kTraceRecord);

    auto& start = list.Append(CreateKernelTraceInstruction(list.GetContext(), TraceOp::PROLOGTRACE, false));
    // The record is among these destinations, so the instruction both reads it and writes it anew.
    for (uint32_t i = 0; i < kTraceValueCount; ++i) {
        start.SetDestination(i, m_TraceValues + i);
    }
    start.SetSource(0, m_TraceValues + kTraceRecord);
    start.RecordSourceLiteral(0, m_ExecWidth);
}

void COrvShaderDecomposer::EmitKernelTraceEnd(COrvLIRInstructionList& list) const
{
    if (!m_Shader.IsTraced) {
        return;
    }
    auto& end = list.Append(CreateKernelTraceInstruction(list.GetContext(), TraceOp::EPILOGTRACE, false));
    // Reading all three here keeps them in use from the start of the trace to its end, so no other
    // value can take their registers in between.
    for (uint32_t i = 0; i < kTraceValueCount; ++i) {
        end.SetSource(i, m_TraceValues + i);
    }
    // Needs FixedDestinationValues to be numbered already when the stage calls this.
    end.SetDestination(0, m_SymbolTable.FixedDestinationValues);
}

void COrvShaderDecomposer::EmitSetIPStack(COrvLIRInstructionList& list) const
{
    if (m_SymbolTable.CallValueCount > 0) {
        auto& start =
            list.Append(CreateFunctionInstruction(list.GetContext(), FunctionOp::SETIPSTACK, m_ExecWidth, 1, 0));
        start.SetSource(0, m_SymbolTable.CallBaseValue);
        // The literal is the value number itself, so the instruction carries it as a plain number
        // besides the operand.
        start.RecordSourceLiteral(0, m_SymbolTable.CallBaseValue);
    }
}

void COrvShaderDecomposer::EmitHeaderUse(COrvLIRInstructionList& list) const
{
    if (Has(Platform::Workaround::KeepHeaderRegister)) {
        auto& use =
            list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::USEREG, m_ExecWidth, 1));
        // The instruction is given a source and no destination; what matters is its place in the
        // list, since the header counts as used up to here.
        use.SetSource(0, m_SymbolTable.HeaderValue);
        use.Attributes().UseMark = true;
    }
}

} // namespace Orrin3D
