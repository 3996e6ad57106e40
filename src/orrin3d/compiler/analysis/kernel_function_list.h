#pragma once

#include "orrin3d/compiler/analysis/compile_options.h"
#include "orrin3d/compiler/analysis/kernel_decomposer.h"
#include "orrin3d/compiler/analysis/kernel_function.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"

#include <string>

namespace Orrin3D {

class COrvCodeGeneratorContext;
class COrvShaderSymbolTable;
class CShader;

// One kernel between decomposition and emission. It serves a single attempt to compile:
//
//     COrvKernelFunctionList functions(adapter, options, decomposer, symbols);
//     RETURN_IF_FAILED(functions.Initialize(shader));
//     RETURN_IF_FAILED(RunKernelPassPipeline(functions, request, result)); // pipeline.h
//     if (result.IsAllocated) {
//         RETURN_IF_FAILED(functions.EmitKernel(context));
//     }
//
// All of these throw std::bad_alloc, after which the list is only fit to be destroyed.
class COrvKernelFunctionList {
public:
    // The adapter, the decomposer and the symbol table outlive the list.
    COrvKernelFunctionList(const Platform::SAdapterInfo& adapter, const SCompileOptions& options,
                           IKernelDecomposer& decomposer, COrvShaderSymbolTable& symbols);

    // Decomposes every function that the shader can reach, or without a shader the generated one.
    Status Initialize(const CShader* shader);
    // Decomposes one more function; the first is the entry function.
    Status AddFunction(const CShaderFunction* source);
    Status EmitKernel(COrvCodeGeneratorContext& context) const;

    // --- For the passes

    const Platform::SAdapterInfo& GetAdapter() const { return m_Adapter; }
    const CShader* GetShader() const { return m_Shader; }
    CLIRContext& GetContext() { return m_Context; }
    SCompileOptions& Options() { return m_Options; }
    IKernelDecomposer& Decomposer() const { return m_Decomposer; }
    COrvShaderSymbolTable& Symbols() const { return m_Symbols; }
    // Two values fill a register in a program four channels wide.
    uint32_t GetValuesPerRegister() const { return m_Decomposer.GetExecWidth() == 4 ? 2 : 1; }
    // Active while the kernel is in SSA form.
    COrvSSAMappingTable& ValueTable() { return m_ValueTable; }

    std::deque<COrvKernelFunction>& Functions() { return m_Functions; }
    const std::deque<COrvKernelFunction>& Functions() const { return m_Functions; }
    COrvKernelFunction& GetMainKernelFunction() { return m_Functions.front(); }
    // Of a call. Null if there is no such subroutine, which the pipeline refuses before any pass runs.
    COrvKernelFunction* FindCallee(const COrvLIRInstruction& call);
    const COrvKernelFunction* FindCallee(const COrvLIRInstruction& call) const;

    // In the order of the code. A visit may remove its instruction.
    template <typename Visit>
    void ForEachBlock(Visit&& visit)
    {
        for (COrvKernelFunction& function : m_Functions) {
            std::ranges::for_each(function.Graph.Blocks(), std::ref(visit));
        }
    }

    template <typename Visit>
    void ForEachInstruction(Visit&& visit)
    {
        ForEachBlock([&](COrvLIRBasicBlock& block) { std::ranges::for_each(block.Instructions, std::ref(visit)); });
    }

    // Also tells every instruction its block.
    void RebuildValueTable();

    // The blocks with their edges and instructions.
    std::string ToString() const;

private:
    const Platform::SAdapterInfo& m_Adapter;
    SCompileOptions m_Options;
    IKernelDecomposer& m_Decomposer;
    COrvShaderSymbolTable& m_Symbols;
    const CShader* m_Shader = nullptr;
    CLIRContext m_Context;
    COrvSSAMappingTable m_ValueTable;
    std::deque<COrvKernelFunction> m_Functions;
};

} // namespace Orrin3D
