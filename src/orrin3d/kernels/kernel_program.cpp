/*
 * Keeps a program's finished kernels one after another in a single byte buffer, each found again
 * through its variant's range, and runs the steps that produce them. A compile pass builds a
 * kernel from fresh objects and emits it into a code generator context. The finish then orders and
 * compacts the code inside that context, and the append copies it into the buffer. The copy takes
 * the code as it stands, so scheduling and compaction have to come before it.
 */
#include "orrin3d/kernels/kernel_program.h"

#include "orrin3d/compiler/eu/scheduler/scheduler.h"
#include "plinth/arithmetic.h"

#include <bit>

namespace Orrin3D {

CKernelProgram::CKernelProgram(const CShader* shader, uint32_t kernelAlignment)
    : m_KernelAlignment(kernelAlignment), m_HasShader(shader != nullptr)
{
    if (!shader) {
        return;
    }
    for (const auto& function : shader->Declarations().MainFunctions) {
        m_Functions.push_back({function->Id, function->ReachesRecursion});
    }
}

bool CKernelProgram::GetShaderFunctionInfo(uint32_t index, uint32_t& id) const
{
    id = 0;
    // Tells a program without a shader from one whose shader has no main functions yet. Both have
    // an empty list, but the first answers true for every index and the second false.
    if (!m_HasShader) {
        return true;
    }
    if (index >= m_Functions.size()) {
        return false;
    }
    id = m_Functions[index].Id;
    return m_Functions[index].ReachesRecursion;
}

std::span<const std::byte> CKernelProgram::GetKernel(uint32_t variant) const
{
    return variant < kVariantCount ? GetCode().subspan(m_Kernels[variant].Offset, m_Kernels[variant].Size)
                                   : std::span<const std::byte>();
}

// Unlike GetKernel, this does not check `variant`, which must be below kVariantCount. The span
// points into m_Code, so it is good only until the next append or padding resizes the buffer.
std::span<std::byte> CKernelProgram::EditKernel(uint32_t variant)
{
    return std::span(m_Code).subspan(m_Kernels[variant].Offset, m_Kernels[variant].Size);
}

// The offset is aligned because every append leaves the buffer's end on a multiple of the
// alignment. With an alignment of 64, a kernel of 100 bytes at offset 0 grows the buffer to 128,
// where the next one starts, while its recorded size stays 100. AppendPadding keeps no such
// multiple, so it belongs after the last kernel.
uint32_t CKernelProgram::AppendKernel(std::span<const std::byte> code, uint32_t variant)
{
    const auto offset = static_cast<uint32_t>(m_Code.size());
    const auto size = static_cast<uint32_t>(code.size());
    m_Code.insert(m_Code.end(), code.begin(), code.end());
    m_Code.resize(offset + Plinth::AlignUp(size, m_KernelAlignment));
    m_Kernels[variant] = {offset, size};
    return offset;
}

void CKernelProgram::SetBreakpoint()
{
    constexpr std::byte kCompacted{0x20};         // Of byte 3.
    constexpr std::byte kBreakpoint{0x40};        // Of byte 3.
    constexpr std::byte kCompactBreakpoint{0x80}; // Of byte 0.
    for (uint32_t variant = 0; variant < kVariantCount; ++variant) {
        const std::span<std::byte> code = EditKernel(variant);
        if (code.empty()) {
            continue;
        }
        // A compacted first instruction has its breakpoint bit in another place than a full one,
        // so the form is read from the stored code, after compaction has settled it.
        if ((code[3] & kCompacted) == kCompacted) {
            code[0] |= kCompactBreakpoint;
        } else {
            code[3] |= kBreakpoint;
        }
    }
}

std::unique_ptr<COrvCodeGeneratorContext> CWelkKernelProgram::CreateContext(const CShader& shader,
                                                                            const CStreamOutput* streamOutput) const
{
    return CreateCodeGeneratorContext(shader.GetStage(), m_Target.Adapter, m_Target.Limits(),
                                      DescribeShader(shader, 0, streamOutput));
}

SCompileOptions CWelkKernelProgram::Tuned(SCompileOptions options) const
{
    options.Enabled = options.Enabled | m_Target.Tuning.Enabled;
    // Disabled is cleared after Enabled is added, so an option named in both ends up off, even if
    // the stage itself asked for it.
    options.Clear(m_Target.Tuning.Disabled);
    if (!m_Target.Tuning.GroupsConstants) {
        options.ConstantGroupingLevel = 0;
    }
    return options;
}

Status CWelkKernelProgram::RunCompilePass(COrvCodeGeneratorContext& context, const CShader* shader,
                                          const SCompilePass& pass, SCompilePassResult& result) const
{
    // Runs at most twice: the second round sets IsRetry, and a wish for a further retry is then
    // ignored. Each round calls Prepare again and resets `result`, so nothing of the first attempt
    // is carried over.
    for (SPipelineRequest request = pass.Request;; request.IsRetry = true) {
        const SKernelSource source = pass.Prepare();
        if (!source.Decomposer) {
            return Status::Failed;
        }
        COrvKernelFunctionList functions(m_Target.Adapter, Tuned(pass.Options), *source.Decomposer, *source.Symbols);
        RETURN_IF_FAILED(functions.Initialize(shader));
        result = {};
        RETURN_IF_FAILED(RunKernelPassPipeline(functions, request, result));
        if (result.WantsRetry() && !request.IsRetry) {
            continue;
        }

        result.WasRetried = request.IsRetry;
        result.ScratchRegisters = source.Symbols->GetScratchSize();
        result.IsStraightLine =
            functions.Functions().size() == 1 && functions.GetMainKernelFunction().Graph.Blocks().size() == 1;
        result.KillsPixels = source.Decomposer->UsesDiscard();
        // A kernel over its budget still counts when the request may spill. When it may not, the
        // kernel is dropped and the pass returns Success all the same, so such a caller has to
        // look at IsEmitted before it uses the context.
        result.IsEmitted = result.IsAllocated && (request.MaySpill || !result.BudgetExceeded);
        if (!result.IsEmitted) {
            return request.MaySpill ? Status::Failed : Status::Success;
        }
        if (pass.Inspect) {
            pass.Inspect(functions);
        }
        // The context's kernel begins only here, so an attempt that is retried or dropped has
        // emitted nothing into it.
        context.BeginKernel(pass.Setup);
        RETURN_IF_FAILED(functions.EmitKernel(context));
        return context.ResolveLabels();
    }
}

Status CWelkKernelProgram::FinishKernel(COrvCodeGeneratorContext& context, const SCompileOptions& options,
                                        uint32_t* cycleRatio)
{
    RETURN_IF_FAILED(OrderKernel(context, options, cycleRatio));
    CompactKernel(context);
    return Status::Success;
}

Status CWelkKernelProgram::OrderKernel(COrvCodeGeneratorContext& context, const SCompileOptions& options,
                                       uint32_t* cycleRatio)
{
    if (m_Target.Tuning.ControlsDependencies) {
        context.ApplyDependencyControl();
    }
    uint32_t cycles = 0;
    // The scheduler is called even with the option off, and is told so by the flag. `cycles`
    // starts at 0, so a run that stores no estimate adds nothing to the sum, which covers all
    // kernels of the program.
    RETURN_IF_FAILED(RunInstructionScheduler(context, Tuned(options).Has(CompileOption::InstructionScheduling),
                                             cycleRatio, &cycles));
    m_ScheduledCycles += cycles;
    return Status::Success;
}

void CWelkKernelProgram::CompactKernel(COrvCodeGeneratorContext& context) const
{
    if (m_Target.Tuning.Compacts) {
        context.CompactKernel();
    }
}

Status CWelkKernelProgram::CompileSingleKernel(COrvCodeGeneratorContext& context, CShader& shader,
                                               const SCompilePass& pass)
{
    SCompilePassResult result;
    // The result's IsEmitted is not looked at, which holds only because the request may spill: a
    // kernel that is not emitted then makes the pass fail.
    RETURN_IF_FAILED(RunCompilePass(context, &shader, pass, result));
    RETURN_IF_FAILED(SetScratchSize(result.ScratchRegisters));
    RETURN_IF_FAILED(FinishKernel(context, pass.Options));
    AppendKernel(context);
    return context.ResolveInterfaceCalls(shader.Bindings().Linkage);
}

void CWelkKernelProgram::SetBindings(const COrvCodeGeneratorContext& context, uint32_t entryCount)
{
    // Assigns the whole layout, so every field not named here, such as SharedMemory or
    // SkipsEverySixteenth, returns to its default. A stage that needs one of those has to set it
    // after this call.
    m_Description.Bindings = {
        .EntryCount = entryCount,
        .FirstResource = context.GetResourceBindingTableIndex(0),
        .FirstConstantBuffer = context.GetConstantBufferBindingTableIndex(0),
        .FirstUnorderedAccess = context.GetUAVBindingTableIndex(0),
        .FirstRenderTarget = context.GetRenderTargetBindingTableIndex(0),
        .Rasterizer = context.GetRasterizerBindingTableIndex(),
        .FirstTraceBuffer = context.GetTraceBufferSurfaceIndex(0),
    };
}

Status CWelkKernelProgram::SetScratchSize(uint32_t scratchRegisters, bool isLinear)
{
    const SHardwareLimits& limits = m_Target.Limits();
    // Comparing in registers, before the multiplication, keeps a huge count from wrapping around
    // to a small size.
    if (scratchRegisters > limits.MaxScratchSize / limits.RegisterSize) {
        return Status::Failed;
    }
    const uint32_t size = scratchRegisters * limits.RegisterSize;
    // Zero is kept apart because rounding would raise it to the hardware's least size and give
    // scratch space to a kernel that needs none.
    if (size == 0) {
        m_Description.ScratchSize = 0;
    } else if (isLinear) {
        m_Description.ScratchSize = Plinth::AlignUp(size, kLinearScratchStep);
        if (m_Description.ScratchSize > kMaxLinearScratchSize) {
            return Status::Failed;
        }
    } else {
        // With registers of 32 bytes, 70 registers are 2240 bytes: 4096 here if the least size is
        // no greater, but 3072 in linear steps.
        m_Description.ScratchSize = std::max(std::bit_ceil(size), limits.MinScratchSize);
    }
    return Status::Success;
}

} // namespace Orrin3D
