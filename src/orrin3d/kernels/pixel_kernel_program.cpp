/*
 * Compiles a pixel shader at growing widths into one block of code and describes to the pipeline
 * which widths exist and where each starts. Compile gathers the facts about the shader and its
 * inputs first, because the payload of each width is laid out from them. CompileKernel then stores
 * each finished result in m_Results, and the register pressure, spills and wait times found there
 * decide whether the next width is tried. The offline program skips all this and cuts its kernels
 * out of code that comes with the shader.
 */
#include "orrin3d/kernels/pixel_kernel_program.h"

#include "orrin3d/compiler/eu/comparison_patch.h"
#include "orrin3d/kernels/payload_layout.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {

namespace {

constexpr uint32_t kMaxSimd16Instructions = 8192;
constexpr uint32_t kMaxSimd32Instructions = 4096;

// Welk's 16-wide code has no calls, and the messages that it sends in two halves cannot stand inside a block.
bool WelkRunsSimd16(const CShaderInstructionList& program)
{
    using enum ILOpcode;
    SILNesting nesting;
    for (uint32_t index = 0; index < program.GetInstructionCount(); ++index) {
        const ILOpcode opcode = program.GetOpcode(index);
        nesting.Step(opcode);
        // One match anywhere rules the width out. The listed samples are accepted at top level, so
        // the nesting has to be stepped for every instruction, not just for the samples.
        if (opcode == Call ||
            (!nesting.IsTopLevel() && IsAnyOf(opcode, SampleD, SampleCLz, SampleBC, SampleLC, SamplePBC, SamplePLC))) {
            return false;
        }
    }
    return true;
}

bool SamplesCubeWithGradients(const CShader& shader)
{
    for (const SDecodedILInstruction& instruction : shader.GetMainFunction()->Instructions) {
        // The comparison relies on the order of ResourceDimension: the cube and whatever is
        // declared after it count. Looking at the main function is enough, since a Welk shader
        // with calls has already been refused its SIMD16 kernel.
        if (instruction.Opcode == ILOpcode::SampleD &&
            shader.GetResourceDimension(instruction, instruction.Resource()) >= ResourceDimension::Cube) {
            return true;
        }
    }
    return false;
}

} // namespace

SSimd16Choice ChooseSimd16(uint32_t simd8Pressure, uint32_t simd8ScratchRegisters, uint32_t budget)
{
    // The divisions round down. With a budget of 128 registers the limits are 102 and 85: a
    // pressure of 85 is tried normally, 86 to 102 is tried as high pressure, and 103 is not tried.
    // A SIMD8 kernel that spills rules out the wider one at any pressure.
    if (simd8ScratchRegisters != 0 || simd8Pressure > budget * 4 / 5) {
        return {};
    }
    return {.Tries = true, .HasHighPressure = simd8Pressure > budget * 2 / 3};
}

bool Simd32PaysOff(uint32_t simd16Pressure, uint32_t simd16ScratchRegisters, uint32_t cycleRatio,
                   const SHardwareLimits& limits)
{
    // With 128 registers a pressure of 85 passes, as 85 + 42 is 127, and 86 fails with 129. With
    // seven threads to an execution unit the cycle ratio must reach 14.
    return simd16ScratchRegisters == 0 && simd16Pressure + simd16Pressure / 2 <= limits.GeneralRegisterCount &&
           cycleRatio >= 2 * limits.ThreadsPerExecutionUnit;
}

Status CPixelShaderKernelProgram::Compile()
{
    const auto context = CreateContext(m_Shader);
    if (!context || !m_Shader.GetMainFunction()) {
        return Status::Failed;
    }
    DescribeShaderEffects();
    RETURN_IF_FAILED(AnalyzeInputs());
    RETURN_IF_FAILED(CompileKernels(*context));
    // CompileKernel reports success for a kernel that was not emitted, so only the empty code
    // shows that no width came out.
    if (m_Code.empty()) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(context->ResolveInterfaceCalls(m_Shader.Bindings().Linkage));

    // Even a shader without colours ends its thread with a write to a target; the rasterizer's entry follows where the
    // shader queries it.
    const SPixelShaderDescription& description = m_Shader.Description();
    const auto targetCount = static_cast<uint32_t>(description.RenderTargetOutputs.size());
    SetBindings(*context, CountResourceEntries(m_Shader) + CountConstantBufferEntries(m_Shader) +
                              CountViewEntries(m_Shader) + std::max(targetCount, 1u) +
                              (description.QueriesRasterizer ? 1 : 0));
    return SetPixelScratchSize();
}

// Both Compile methods start from these facts. Discards is not final here, as CompileKernel can
// still set it.
void CPixelShaderKernelProgram::DescribeShaderEffects()
{
    const SPixelShaderDescription& shader = m_Shader.Description();
    SPixelKernelDescription& kernel = m_Description.Pixel;
    kernel.Discards = shader.UsesDiscard;
    kernel.WritesDepth = shader.SendsDepth();
    kernel.OnlySimd8WhenMultisampled = shader.WritesDepth;
    kernel.WritesCoverage = shader.WritesCoverageMask;
    kernel.UsesInputCoverage = shader.UsesInputCoverage;
    kernel.OverridesAttributes = shader.HasPrimitiveIdInput;
    kernel.AttributeCount = shader.AttributeCount;
    kernel.ConstantInterpolationMask = shader.ConstantInterpolationMask;
}

SPixelKernelVariant& CPixelShaderKernelProgram::VariantOf(Variant variant)
{
    SPixelKernelDescription& kernel = m_Description.Pixel;
    return variant == Simd8 ? kernel.Simd8 : variant == Simd16 ? kernel.Simd16 : kernel.Simd32;
}

Status CPixelShaderKernelProgram::CompileKernels(COrvCodeGeneratorContext& context)
{
    // Starts as true because each kernel that is kept can only clear it: one kernel with branches
    // is enough to turn it off for the program.
    m_Description.SingleProgramFlow = true;
    // A program without a kernel would leave the stage nothing to run, so a shader that must run sixteen wide and
    // cannot fails here rather than report a program of no kernels.
    if (m_Shader.Description().WriteMode != RenderTargetWriteMode::Normal) {
        return AllowsSimd16() ? CompileKernel(context, Simd16, true) : Status::Failed;
    }
    // The narrowest kernel may spill, as there is nothing narrower to fall back on. The wider ones
    // may not, since the program can do without them.
    RETURN_IF_FAILED(CompileKernel(context, Simd8, true));

    const SKernel& narrow = m_Results[Simd8];
    const SSimd16Choice choice =
        ChooseSimd16(narrow.RegisterEstimate, narrow.ScratchRegisters, m_Target.Limits().GeneralRegisterCount);
    if (!choice.Tries || !AllowsSimd16()) {
        return Status::Success;
    }
    // The flag may already be set by the SIMD8 pass, and a milder estimate must not clear it.
    m_HasHighPressure |= choice.HasHighPressure;
    RETURN_IF_FAILED(CompileKernel(context, Simd16, false));
    return AllowsSimd32() ? CompileKernel(context, Simd32, false) : Status::Success;
}

Status CPixelShaderKernelProgram::CompileKernel(COrvCodeGeneratorContext& context, Variant variant, bool maySpill)
{
    constexpr KernelKind kKinds[] = {KernelKind::Pixel8, KernelKind::Pixel16, KernelKind::Pixel32};
    const uint32_t width = 8u << variant;
    const SCompilePass pass = {
        .Setup = {.Kind = kKinds[variant], .DispatchWidth = width, .Variant = variant},
        .Options = m_Target.IsWelk() ? CompileOptions::kWelkPixel : CompileOptions::kRyssPixel,
        .Request = {.Limits = m_Target.Limits(),
                    .DispatchWidth = width,
                    .MaySpill = maySpill,
                    .IsRetry = m_HasHighPressure},
        .Prepare = [&] { return Prepare(variant); },
    };
    SKernel kernel;
    RETURN_IF_FAILED(RunCompilePass(context, &m_Shader, pass, kernel));
    // Assigned whether or not a kernel was emitted, so the next width starts out under the
    // pressure that this one met.
    m_HasHighPressure = kernel.WasRetried;
    // Dropping a width is no failure. Its entry in m_Results stays as it was and its variant is
    // not marked present, so later decisions and the scratch size ignore it.
    if (!kernel.IsEmitted || (variant == Simd32 && kernel.ScratchRegisters != 0)) {
        return Status::Success;
    }
    // Fills in the cycle ratio, which AllowsSimd32 reads from m_Results, so it has to come before
    // the result is stored.
    RETURN_IF_FAILED(FinishKernel(context, pass.Options, &kernel.CycleRatio));
    VariantOf(variant).IsPresent = true;
    VariantOf(variant).StartOffset = AppendKernel(context);
    m_Description.SingleProgramFlow &= kernel.IsStraightLine;
    // A sample through a kill-pixel sampler kills pixels though the program holds no discard.
    m_Description.Pixel.Discards |= kernel.KillsPixels;
    m_Results[variant] = kernel;
    return Status::Success;
}

// Few enough indexed inputs are gathered from their registers, which only the narrowest kernel can do.
bool CPixelShaderKernelProgram::GathersIndexedInputs() const
{
    constexpr uint32_t kMaxGatheredInputs = 16;
    const CShaderInputDecl& inputs = m_Shader.Declarations().Inputs;
    // The highest register number decides, not the size of the range: registers 12 to 15 are
    // gathered, while 14 to 16 are not, though they are fewer.
    return inputs.HasIndexedRange() && inputs.GetIndexedRegisters().GetHighest() < kMaxGatheredInputs;
}

bool CPixelShaderKernelProgram::AllowsSimd16() const
{
    return m_Shader.Declarations().InstructionList.GetInstructionCount() <= kMaxSimd16Instructions &&
           !GathersIndexedInputs() && (!m_Target.IsWelk() || WelkRunsSimd16(m_Shader.GetMainFunction()->Instructions));
}

// Worth it only for a kernel that waits so long that the threads of its execution unit cannot fill the time.
bool CPixelShaderKernelProgram::AllowsSimd32() const
{
    const SKernel& wide = m_Results[Simd16];
    const SShaderDeclarations& declarations = m_Shader.Declarations();
    // IsEmitted has to be tested before the figures of the SIMD16 kernel are used, because a
    // dropped kernel leaves none behind.
    return m_Target.IsWelk() && wide.IsEmitted && !declarations.Analysis.HasFlowControl &&
           Simd32PaysOff(wide.RegisterEstimate, wide.ScratchRegisters, wide.CycleRatio, m_Target.Limits()) &&
           declarations.InstructionList.GetInstructionCount() <= kMaxSimd32Instructions &&
           !SamplesCubeWithGradients(m_Shader);
}

Status CPixelShaderKernelProgram::SetPixelScratchSize()
{
    // The widths share one scratch size, so it follows the kernel that spills most.
    const uint32_t registers = std::ranges::max(m_Results, {}, &SKernel::ScratchRegisters).ScratchRegisters;
    return SetScratchSize(registers, m_Target.Has(Platform::Workaround::LinearScratch));
}

void CPixelShaderKernelProgram::RepatchComparisonFunction(CompareFunction function)
{
    for (const Variant variant : {Simd8, Simd16, Simd32}) {
        PatchComparisonFunction(EditKernel(variant), 0, function);
    }
}

Status CPixelShaderKernelProgramOffline::Compile()
{
    const SOfflinePixelKernel& offline = *m_Shader.OfflineKernel;
    DescribeShaderEffects();
    m_Description.Bindings = {.EntryCount = offline.BindingTableEntryCount, .FirstRenderTarget = 1};
    for (uint32_t mode = 0; mode < offline.BarycentricModes.size(); ++mode) {
        // Entry n of the record becomes bit n, in the same field that AnalyzeInputs fills for a
        // compiled shader: entries 1, 0, 1 give 0b101.
        m_Description.Pixel.BarycentricModes |= uint32_t{offline.BarycentricModes[mode]} << mode;
    }

    // The code has the narrowest kernel first, the record's arrays the widest.
    std::span<const std::byte> code = std::as_bytes(offline.Code);
    for (const Variant variant : {Simd8, Simd16, Simd32}) {
        // Turns the order around: SIMD8 reads index 2, SIMD16 index 1 and SIMD32 index 0.
        const uint32_t index = Simd32 - variant;
        if (!offline.IsPresent[index]) {
            continue;
        }
        // The recorded size is cut to the code that is left, since a span cannot be split beyond
        // its end. Once the code is used up, a further kernel comes out empty and fails the check
        // below.
        const std::span<const std::byte> kernel = code.first(std::min<size_t>(offline.Sizes[index], code.size()));
        if (kernel.size() < kEUJumpUnit) {
            return Status::Failed;
        }
        VariantOf(variant) = {true, AppendKernel(kernel, variant), offline.DispatchStartRegisters[index]};
        // Only a kernel that is present moves the code forward, so the next one is expected right
        // behind it.
        code = code.subspan(kernel.size());
    }
    return m_Code.empty() ? Status::Failed : Status::Success;
}

} // namespace Orrin3D
