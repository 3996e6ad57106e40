/*
 * Builds a control flow graph for each function of a kernel and, once the passes have worked on
 * the graphs, writes them out one after another as a single instruction stream. The entry function
 * is the first element of m_Functions, and both the search for callees and the emission rely on
 * that. The functions sit in a deque, so adding one leaves references to the earlier ones valid.
 * The value table is derived data that is rebuilt from the graphs on request.
 */
#include "orrin3d/compiler/analysis/kernel_function_list.h"

#include "orrin3d/compiler/analysis/graph/graph_builder.h"
#include "orrin3d/compiler/eu/code_generator_context.h"
#include "orrin3d/compiler/lir/flow/function.h"
#include "orrin3d/compiler/lir/printer.h"
#include "orrin3d/shaders/shader.h"

#include <optional>

namespace Orrin3D {

namespace {

// A hit in a callee counts as much as one in the entry function, since the answer holds for the
// whole kernel.
bool HasInstruction(const std::deque<COrvKernelFunction>& functions, LIRTrait trait)
{
    for (const COrvKernelFunction& function : functions) {
        for (const COrvLIRBasicBlock& block : function.Graph.Blocks()) {
            for (const COrvLIRInstruction& instruction : block.Instructions) {
                if (instruction.Has(trait)) {
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace

COrvKernelFunctionList::COrvKernelFunctionList(const Platform::SAdapterInfo& adapter, const SCompileOptions& options,
                                               IKernelDecomposer& decomposer, COrvShaderSymbolTable& symbols)
    : m_Adapter(adapter), m_Options(options), m_Decomposer(decomposer), m_Symbols(symbols),
      m_Context(adapter.Platform.Generation)
{
    // This changes the list's own copy of the options and leaves the caller's as they were. It has
    // to come before AddFunction, which hands SinglePath to the graph builder.
    const ShaderStage stage = decomposer.GetStage();
    if (decomposer.GetExecWidth() == 4 && (stage == ShaderStage::Geometry || stage == ShaderStage::Hull)) {
        m_Options.SinglePath = false;
    }
}

Status COrvKernelFunctionList::Initialize(const CShader* shader)
{
    m_Shader = shader;
    if (!shader) {
        return AddFunction(nullptr);
    }
    // The instruction lists are created on this context, so the setting is in place before the
    // first of them is filled.
    m_Context.SetMayRefactor(shader->Declarations().MayRefactor());
    for (const auto& function : shader->Declarations().MainFunctions) {
        if (function->Reachable) {
            RETURN_IF_FAILED(AddFunction(function.get()));
        }
    }
    // GetMainKernelFunction and FindCallee count on at least one function, so a shader without a
    // reachable one fails here.
    return m_Functions.empty() ? Status::Failed : Status::Success;
}

Status COrvKernelFunctionList::AddFunction(const CShaderFunction* source)
{
    // Answers the graph builder's requests for the bodies behind an interface call. An unknown id,
    // an excluded body or a kernel without a shader gives Failed.
    const auto decomposeBody = [this](uint32_t id, COrvLIRInstructionList& list) {
        const CShaderFunction* body = m_Shader ? m_Shader->Declarations().FunctionBodies.Find(id) : nullptr;
        return body && !body->ExcludedBody ? m_Decomposer.DecomposeProgram(*body, list) : Status::Failed;
    };
    // The instructions are gathered in a local list first, so a failed decomposition adds no
    // function.
    COrvLIRInstructionList list(m_Context);
    RETURN_IF_FAILED(source ? m_Decomposer.DecomposeProgram(*source, list)
                            : m_Decomposer.DecomposeGeneratedFunction(list));
    COrvKernelFunction& function = m_Functions.emplace_back(m_Context, source);
    return BuildControlFlowGraph(function.Graph, list, m_Options.SinglePath, decomposeBody);
}

Status COrvKernelFunctionList::EmitKernel(COrvCodeGeneratorContext& context) const
{
    // The main function of a hull phase does not end the thread: the kernel goes on after the phase, and so the phase
    // jumps past the functions that follow its main function.
    const bool isPhase = m_Decomposer.GetStage() == ShaderStage::Hull;
    // With the functions main, A and B, a hull phase is laid out as main, jump, A, B, landing
    // point.
    const bool hasCallees = m_Functions.size() > 1;
    const bool endsWithCall = hasCallees && !isPhase && m_Adapter.Has(Platform::Workaround::CallBeforeEndOfThread);
    std::optional<uint32_t> pastCallees;
    // The switch to kept double denormals goes first: where the first double operation lies in a branch that no
    // channel takes, the double operations after the branch would otherwise flush them.
    if (HasInstruction(m_Functions, LIRTrait::KeepsDoubleDenormals)) {
        context.EnableDoublePrecisionMode();
    }
    for (const COrvKernelFunction& function : m_Functions) {
        for (const COrvLIRBasicBlock& block : function.Graph.Blocks()) {
            for (const COrvLIRInstruction& instruction : block.Instructions) {
                RETURN_IF_FAILED(instruction.EmitEU(context));
            }
            context.RecordBlockEnd();
        }
        // Both steps belong directly after the entry function, while its last instruction is still
        // the last one emitted. After a callee, the call would go in front of that callee's last
        // instruction instead.
        if (&function == &m_Functions.front()) {
            if (endsWithCall) {
                context.InsertCallBeforeLastInstruction();
            }
            if (hasCallees && isPhase) {
                pastCallees = context.EmitForwardJump();
            }
        }
    }
    // The target of the jump is known only now that the callees are emitted. No jump is pending in
    // other stages or in a phase without callees.
    if (pastCallees) {
        context.LandJump(*pastCallees);
    }
    return Status::Success;
}

COrvKernelFunction* COrvKernelFunctionList::FindCallee(const COrvLIRInstruction& call)
{
    // Casting const away is allowed because this overload runs on a list that is not const itself.
    return const_cast<COrvKernelFunction*>(std::as_const(*this).FindCallee(call));
}

const COrvKernelFunction* COrvKernelFunctionList::FindCallee(const COrvLIRInstruction& call) const
{
    const uint32_t id = call.As<COrvLIRFunctionInstruction>()->GetFunctionNumber();
    // The search skips the entry function, whose Source is null in a kernel without IL. The list
    // must not be empty, as begin() + 1 would then be out of range.
    const auto callee = std::find_if(m_Functions.begin() + 1, m_Functions.end(),
                                     [&](const COrvKernelFunction& function) { return function.Source->Id == id; });
    return callee != m_Functions.end() ? &*callee : nullptr;
}

void COrvKernelFunctionList::RebuildValueTable()
{
    m_ValueTable.Reset();
    ForEachBlock([&](COrvLIRBasicBlock& block) {
        for (COrvLIRInstruction& instruction : block.Instructions) {
            instruction.PassState().Block = &block;
            // A removed instruction still learns its block, but it neither uses nor defines a
            // value in the table.
            if (!instruction.PassState().Removed) {
                instruction.ForEachSourceValue([&](ValueNumber value) { m_ValueTable.AppendUser(value, instruction); });
                instruction.ForEachDestinationValue(
                    [&](ValueNumber value) { m_ValueTable.SetDefiningInstruction(value, &instruction); });
            }
        }
    });
}

std::string COrvKernelFunctionList::ToString() const
{
    std::string text;
    for (const COrvKernelFunction& function : m_Functions) {
        text += "function " + std::to_string(function.Source ? function.Source->Id : 0) + "\n";
        for (const COrvLIRBasicBlock& block : function.Graph.Blocks()) {
            // Block 2 with the predecessors 0 and 1 prints as "block 2 from 0 1", and without
            // predecessors as "block 2".
            text += "block " + std::to_string(block.Index) + (block.Predecessors.empty() ? "" : " from");
            for (const COrvLIRBasicBlock* predecessor : block.Predecessors) {
                text += ' ' + std::to_string(predecessor->Index);
            }
            text += '\n' + Orrin3D::ToString(block.Instructions);
        }
    }
    return text;
}

} // namespace Orrin3D
