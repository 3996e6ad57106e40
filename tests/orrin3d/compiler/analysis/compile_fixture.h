#pragma once

#include "host/gpu/executor/thread.h"
#include "host/gpu/messages/shared_functions.h"
#include "orrin3d/compiler/analysis/pipeline.h"
#include "orrin3d/compiler/eu/code_generator_context.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "tests/orrin3d/compiler/analysis/random_program.h"

#include <gtest/gtest.h>

namespace Orrin3D::Tests {

using Platform::Generation;

// A random program taken from decomposition to a kernel, and run on the model of the processor.
struct SCompile {
    SCompile(Generation generation, uint32_t seed, const SProgramShape& shape, uint32_t registers = 128)
        : Adapter(Describe(generation)), Program(seed, shape),
          Kernel(Adapter, Options(generation), Program, Program.Symbols), Code(Adapter)
    {
        Request.MaxRegisters = registers;
        Request.FlagRegisters = generation == Generation::Welk ? 2 : 4;
    }

    static Platform::SAdapterInfo Describe(Generation generation)
    {
        Platform::SAdapterInfo adapter = {};
        adapter.Platform.Generation = generation;
        return adapter;
    }

    // Folding would turn the programs' unmasked writes into literals.
    static SCompileOptions Options(Generation generation)
    {
        SCompileOptions options =
            generation == Generation::Welk ? CompileOptions::kWelkPixel : CompileOptions::kRyssPixel;
        options.Clear(CompileOption::ConstantFolding);
        return options;
    }

    // Leaves each function in its graph, before any pass.
    Status Decompose()
    {
        for (const CShaderFunction& function : Program.Functions) {
            RETURN_IF_FAILED(Kernel.AddFunction(&function));
        }
        return Status::Success;
    }

    Status Compile()
    {
        RETURN_IF_FAILED(Decompose());
        RETURN_IF_FAILED(RunKernelPassPipeline(Kernel, Request, Result));
        if (Result.IsAllocated) {
            RETURN_IF_FAILED(Kernel.EmitKernel(Code));
        }
        return Code.ResolveLabels();
    }

    // The use of the result, and its place in the code.
    std::pair<const COrvLIRInstruction*, uint32_t> FindResult()
    {
        COrvCodeGeneratorContext main(Adapter);
        for (const COrvLIRBasicBlock& block : Kernel.GetMainKernelFunction().Graph.Blocks()) {
            for (const COrvLIRInstruction& instruction : block.Instructions) {
                if (instruction.Is(DataMovementOp::USEREG)) {
                    return {&instruction, static_cast<uint32_t>(main.GetCode().size())};
                }
                EXPECT_EQ(instruction.EmitEU(main), Status::Success);
            }
        }
        return {};
    }

    void ExpectRightResults()
    {
        const auto inputOf = [](uint32_t channel) { return (channel + 1) * 0x6C8E9CF5; };
        const uint32_t width = Program.GetExecWidth();
        const std::span<const std::byte> bytes = Code.GetCode();
        const Generation generation = Adapter.Platform.Generation;
        Host::Gpu::CKernel kernel(generation, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        Host::Gpu::CSharedFunctions functions({.Generation = generation});
        Host::Gpu::CThread thread(
            kernel, functions,
            {.DispatchMask = (1u << width) - 1, .ScratchSize = 32 * Program.Symbols.GetScratchSize()});
        for (uint32_t channel = 0; channel < width; ++channel) {
            thread.Registers().Set(0, channel, {0});
            thread.Registers().Set(CRandomProgram::kInputRegister, channel, {inputOf(channel)});
        }
        const auto [use, end] = FindResult();
        ASSERT_TRUE(use);
        thread.RunUntil(end);
        for (uint32_t channel = 0; channel < width; ++channel) {
            const Host::Gpu::SValue result = thread.Registers().Get(use->Source().Value(), channel);
            ASSERT_TRUE(result.IsWritten() && result.Dword() == Program.Evaluate(inputOf(channel)))
                << "channel " << channel << "\n"
                << Kernel.ToString();
        }
    }

    Platform::SAdapterInfo Adapter;
    CRandomProgram Program;
    COrvKernelFunctionList Kernel;
    COrvCodeGeneratorContext Code;
    SPipelineRequest Request;
    SPipelineResult Result;
};

} // namespace Orrin3D::Tests
