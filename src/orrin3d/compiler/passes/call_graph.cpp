// Cuts a program into functions and finds which calls which.
#include "orrin3d/compiler/passes/passes.h"

namespace Orrin3D {
namespace {

using enum ILOpcode;
using FunctionList = std::vector<std::unique_ptr<CShaderFunction>>;

// A function body goes to its aliases too, each under its own label.
Status AppendToAll(const FunctionList& functions, SDecodedILInstruction instruction)
{
    for (const auto& function : functions) {
        if (instruction.Opcode == FunctionBody) {
            instruction.Label = function->Id;
        }
        RETURN_IF_FAILED(function->Instructions.AppendInstruction(instruction));
    }
    return Status::Success;
}

// The label names the interface and source 1 holds the number of the call site. Each body listed
// for that site becomes a callee, and one unknown id fails the whole build.
Status LinkInterfaceCall(const CShader& shader, CShaderFunction& caller, const SDecodedILInstruction& call)
{
    const SShaderInterfaceDeclType* array = shader.Bindings().Linkage.FindInterface(call.Label);
    const uint32_t callSite = call.Sources[1].LiteralValue(0);
    if (!array || callSite >= array->CallSites.size()) {
        return Status::Failed;
    }
    for (uint32_t id : array->CallSites[callSite].Bodies) {
        CShaderFunction* body = shader.Declarations().FunctionBodies.Find(id);
        if (!body) {
            return Status::Failed;
        }
        caller.AddCallee(*body);
    }
    return Status::Success;
}

} // namespace

// Walks the flat program once and fills the functions in `open`, which starts with the entry. A
// function is registered when the next one starts or at End, so the program has to close its last
// function that way.
Status BuildShaderFunctions(CShader& shader)
{
    FunctionList open;
    open.push_back(std::make_unique<CShaderFunction>(ShaderFunctionKind::Entry, 0));
    SILNesting nesting;
    bool hasReturned = false;
    for (const SDecodedILInstruction& instruction : shader.Declarations().InstructionList) {
        const ILOpcode opcode = instruction.Opcode;
        if (IsILFunctionStart(opcode) || opcode == End) {
            // Emptying `open` here also means that End itself, and whatever follows it before the
            // next function, is appended nowhere.
            for (auto& function : std::exchange(open, {})) {
                RETURN_IF_FAILED(shader.RegisterFunction(std::move(function)));
            }
            hasReturned = false;
        }
        if (opcode == Label) {
            open.push_back(std::make_unique<CShaderFunction>(ShaderFunctionKind::Subroutine, instruction.Label));
        } else if (opcode == FunctionBody) {
            RETURN_IF_FAILED(shader.CreateLabelFunctions(instruction.Label, open));
        }
        if (!hasReturned) {
            // The label or body instruction that opened a function becomes its first instruction.
            // LowerNestedReturns counts on that.
            RETURN_IF_FAILED(AppendToAll(open, instruction));
        }
        nesting.Step(opcode);
        // Set after the append, so the return itself is kept and only what follows it is dropped.
        // A return inside an if or a loop does not count, as code behind it can still run.
        hasReturned |= IsILReturn(opcode) && nesting.IsTopLevel();
    }
    return shader.GetMainFunction() ? Status::Success : Status::Failed;
}

Status BuildCallGraph(CShader& shader)
{
    const std::vector<CShaderFunction*> functions = shader.GetFunctions();
    // Edges and counts are built from nothing each time, so this can run again after calls have
    // changed.
    std::ranges::for_each(functions, &CShaderFunction::ResetCallInfo);

    // One entry for each call instruction, so a caller that calls a function twice counts twice.
    // Interface calls add callees but no entry here.
    std::vector<std::pair<const CShaderFunction*, CShaderFunction*>> directCalls;
    for (CShaderFunction* caller : functions) {
        const CShaderInstructionList& list = caller->Instructions;
        for (uint32_t index = 0; index < list.GetInstructionCount(); ++index) {
            if (list.GetOpcode(index) == InterfaceCall) {
                RETURN_IF_FAILED(LinkInterfaceCall(shader, *caller, list.GetInstruction(index)));
            } else if (IsILCall(list.GetOpcode(index))) {
                CShaderFunction* callee = shader.Declarations().MainFunctions.Find(list.GetInstruction(index).Label);
                if (!callee) {
                    return Status::Failed;
                }
                caller->AddCallee(*callee);
                directCalls.emplace_back(caller, callee);
            }
        }
    }
    shader.GetMainFunction()->ComputeCallDepths();
    // Counting waits for the walk from the entry, since calls in unreachable functions add nothing
    // to CallCount.
    for (const auto& [caller, callee] : directCalls) {
        callee->CallCount += caller->Reachable ? 1 : 0;
    }
    return Status::Success;
}

} // namespace Orrin3D
