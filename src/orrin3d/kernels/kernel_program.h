// A kernel program is the execution-unit code of one shader under one pipeline state, with all that the state processor
// needs to run it. A stage derives from CWelkKernelProgram, and its Compile goes:
//
//     const auto context = CreateContext(shader);
//     RETURN_IF_FAILED(RunCompilePass(*context, &shader, pass, result)); // for each of its kernels
//     RETURN_IF_FAILED(FinishKernel(*context, pass.Options));
//     AppendKernel(*context);
//     RETURN_IF_FAILED(context->ResolveInterfaceCalls(shader.Bindings().Linkage));
//
// and fills m_Description. payload_layout.h has the parts of a symbol table that the stages share, and
// CreateKernelProgram (kernel_programs.h) chooses the class.
#pragma once

#include "orrin3d/compiler/analysis/pipeline.h"
#include "orrin3d/compiler/decomposer/shader_decomposer.h"
#include "orrin3d/compiler/eu/stage_contexts.h"
#include "orrin3d/hardware/hardware_description.h"
#include "orrin3d/kernels/kernel_description.h"

#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace Orrin3D {

// Where the adapter sizes scratch space linearly, it does so in steps of this many bytes for each thread, in a field
// of four bits.
inline constexpr uint32_t kLinearScratchStep = 1024;
inline constexpr uint32_t kMaxLinearScratchSize = 16 * kLinearScratchStep;

// Takes optional steps out of a compile, to find the one that is at fault. The driver runs them all.
struct SKernelTuning {
    CompileOption Enabled = CompileOption::None;  // besides what the stage asks for; taken out again by Disabled
    CompileOption Disabled = CompileOption::None; // InstructionScheduling among them.
    bool GroupsConstants = true;
    bool ControlsDependencies = true;
    bool Compacts = true;
};

// What a program is compiled for. It is only read while the program compiles.
struct SKernelTarget {
    const Platform::SAdapterInfo& Adapter;
    const SHardwareDescription& Hardware;
    SKernelTuning Tuning = {};

    bool IsWelk() const { return Adapter.Platform.Generation == Platform::Generation::Welk; }
    bool Has(Platform::Workaround workaround) const { return Adapter.Has(workaround); }
    const SHardwareLimits& Limits() const { return Hardware.Platform.Compiler; }
};

class CKernelProgram : public Plinth::CObject<CAllocator> {
public:
    static constexpr uint32_t kVariantCount = COrvCodeGeneratorContext::kVariantCount;

    // Called once, by the creator. It may throw std::bad_alloc.
    virtual Status Compile() = 0;

    const SKernelDescription& Description() const { return m_Description; }

    // All kernels of the program, as they are uploaded.
    std::span<const std::byte> GetCode() const { return m_Code; }
    // The kernel that was emitted as this variant (0, 1 and 2 for SIMD8, 16 and 32); empty if there is none.
    std::span<const std::byte> GetKernel(uint32_t variant) const;
    uint32_t GetKernelOffset(uint32_t variant) const { return m_Kernels.at(variant).Offset; }

    // The processor fetches instructions ahead, so zeros follow the last one.
    void AppendPadding(uint32_t size) { m_Code.resize(m_Code.size() + size); }
    // The scheduler's estimate for one pass over every block of every kernel; 0 where it did not run.
    uint32_t GetScheduledCycles() const { return m_ScheduledCycles; }

    // Makes each kernel stop at its first instruction.
    void SetBreakpoint();

    // A compiled program has nothing left to check.
    [[nodiscard]] Status Validate() const { return Status::Success; }

    // The shader's main functions, the entry function first, as they were when the program was created; 0 without a
    // shader, or before the shader was cut into functions.
    uint32_t GetShaderFunctionCount() const { return static_cast<uint32_t>(m_Functions.size()); }
    // Writes the identifier of main function `index` to `id` and answers whether a call cycle can be reached from it.
    // Without a shader `id` is 0 and the answer is true, for nothing bounds what the program calls; past the
    // functions, `id` is 0 and the answer false.
    bool GetShaderFunctionInfo(uint32_t index, uint32_t& id) const;

    // A byte that the program keeps for its user; 0 until set.
    uint8_t GetUserFlag() const { return m_UserFlag; }
    void SetUserFlag(uint8_t flag) { m_UserFlag = flag; }

protected:
    // Takes what the state processor asks of the shader's functions, for the shader may be gone by then. Each kernel
    // starts at a multiple of `kernelAlignment` bytes from the program's start.
    CKernelProgram(const CShader* shader, uint32_t kernelAlignment);

    struct SKernelRange {
        uint32_t Offset = 0;
        uint32_t Size = 0;
    };

    // Returns the kernel's offset, which is a multiple of the kernel alignment.
    uint32_t AppendKernel(std::span<const std::byte> code, uint32_t variant);
    std::span<std::byte> EditKernel(uint32_t variant);

    SKernelDescription m_Description;
    std::vector<std::byte> m_Code;
    std::array<SKernelRange, kVariantCount> m_Kernels;
    uint32_t m_ScheduledCycles = 0;

private:
    struct SFunctionFacts {
        uint32_t Id = 0;
        bool ReachesRecursion = false;
    };

    uint32_t m_KernelAlignment;
    bool m_HasShader = false;
    std::vector<SFunctionFacts> m_Functions;
    uint8_t m_UserFlag = 0;
};

// A symbol table with its payload laid out, and the decomposer that reads it. Each attempt takes a fresh pair.
struct SKernelSource {
    std::unique_ptr<COrvShaderSymbolTable> Symbols;
    std::unique_ptr<COrvShaderDecomposer> Decomposer;
};

struct SCompilePass {
    SKernelSetup Setup;
    SCompileOptions Options;
    SPipelineRequest Request;
    std::function<SKernelSource()> Prepare;
    // If set, sees the allocated kernel before it is emitted.
    std::function<void(COrvKernelFunctionList&)> Inspect = {};
};

struct SCompilePassResult : SPipelineResult {
    bool IsEmitted = false; // Not so when the kernel would have had to spill, and might not.
    bool WasRetried = false;
    bool IsStraightLine = false; // One function of one block.
    bool KillsPixels = false;    // Its code takes pixels out of the pixel mask: a discard, or a kill-pixel sample.
    uint32_t ScratchRegisters = 0;
};

// The steps of a compile that all stages share, on every generation.
class CWelkKernelProgram : public CKernelProgram {
protected:
    // `shader` is null only for a program that the driver generates without one.
    CWelkKernelProgram(const SKernelTarget& target, const CShader* shader)
        : CKernelProgram(shader, target.Limits().KernelAlignment), m_Target(target)
    {
    }

    // Null if the generation has no such stage.
    std::unique_ptr<COrvCodeGeneratorContext> CreateContext(const CShader& shader,
                                                            const CStreamOutput* streamOutput = nullptr) const;

    // Decomposes, optimises and allocates, once more if the pipeline asks for that, and leaves the kernel in the
    // context with its labels resolved. Without a shader the decomposer generates the program.
    Status RunCompilePass(COrvCodeGeneratorContext& context, const CShader* shader, const SCompilePass& pass,
                          SCompilePassResult& result) const;
    // Dependency control, scheduling and compaction. The scheduler's cycle ratio is stored only if it ran.
    Status FinishKernel(COrvCodeGeneratorContext& context, const SCompileOptions& options,
                        uint32_t* cycleRatio = nullptr);
    // The two parts of the finish, for a kernel that is put together from pieces and compacted whole.
    Status OrderKernel(COrvCodeGeneratorContext& context, const SCompileOptions& options,
                       uint32_t* cycleRatio = nullptr);
    void CompactKernel(COrvCodeGeneratorContext& context) const;

    using CKernelProgram::AppendKernel;
    uint32_t AppendKernel(const COrvCodeGeneratorContext& context)
    {
        return AppendKernel(context.GetCode(), context.GetSetup().Variant);
    }

    // All of a stage that has one kernel: the pass, which may spill, the finish, the interface calls and the scratch
    // size.
    Status CompileSingleKernel(COrvCodeGeneratorContext& context, CShader& shader, const SCompilePass& pass);

    // Takes the first entry of each group from the context.
    void SetBindings(const COrvCodeGeneratorContext& context, uint32_t entryCount);
    // A power of two from the hardware's least size up, or with `isLinear` a multiple of the linear step; fails beyond
    // the greatest size that the hardware, or a linear size, allows.
    Status SetScratchSize(uint32_t scratchRegisters, bool isLinear = false);

    const SKernelTarget& m_Target; // Gone once Compile has returned.

private:
    SCompileOptions Tuned(SCompileOptions options) const;
};

} // namespace Orrin3D
