#include "orrin3d/kernels/compute_kernel_program.h"

#include "orrin3d/compiler/decomposer/stages/stage_decomposers.h"
#include "orrin3d/kernels/payload_layout.h"

namespace Orrin3D {
namespace {

constexpr KernelKind kKinds[] = {KernelKind::Compute8, KernelKind::Compute16, KernelKind::Compute32};

uint32_t VariantOf(uint32_t channels)
{
    return static_cast<uint32_t>(std::countr_zero(channels / 8));
}

} // namespace

Status CRyssComputeShaderKernelProgram::Compile()
{
    const auto context = CreateContext(m_Shader);
    if (!context || !m_Shader.GetMainFunction() || m_Target.IsWelk()) {
        return Status::Failed;
    }
    const SComputeGroupFacts facts = SComputeGroupFacts::Of(m_Shader.Description());
    RETURN_IF_FAILED(ChooseRyssComputeWidth(
        facts, m_Target.Limits(), m_Shader.Declarations().InstructionList.GetInstructionCount(),
        [&](const SComputeAttempt& attempt, SComputeAttemptResult& result) {
            return CompileAttempt(*context, attempt, result);
        },
        m_Choice));

    // The last attempt is the one that was taken, and its kernel is still in the context.
    RETURN_IF_FAILED(FinishKernel(*context, CompileOptions::kCompute));
    AppendKernel(*context);
    RETURN_IF_FAILED(context->ResolveInterfaceCalls(m_Shader.Bindings().Linkage));
    RETURN_IF_FAILED(SetScratchSize(m_ScratchRegisters, m_Target.Has(Platform::Workaround::LinearScratch)));
    SetBindings(*context,
                CountResourceEntries(m_Shader) + CountConstantBufferEntries(m_Shader) + CountViewEntries(m_Shader));

    const uint32_t width = m_Choice.Width;
    m_Description.SimdWidth = width;
    m_Description.PerThreadRegisterCount = m_Description.PushRegisterCount() + m_ThreadIdRegisters;
    m_Description.ThreadIdsAre16Bit = ArePacked();
    m_Description.UsesBarrier = ComputeNeedsBarrier(facts, width);
    m_Description.ThreadsPerGroup = ComputeThreadsPerGroup(facts, width);
    m_Description.ThreadCounters = m_Choice.ThreadCounters;
    return Status::Success;
}

Status CRyssComputeShaderKernelProgram::CompileAttempt(COrvCodeGeneratorContext& context,
                                                       const SComputeAttempt& attempt, SComputeAttemptResult& result)
{
    const uint32_t channels = attempt.Channels();
    const SCompilePass pass = {
        .Setup = {.Kind = kKinds[VariantOf(channels)], .DispatchWidth = channels, .Variant = VariantOf(channels)},
        .Options = CompileOptions::kCompute,
        .Request = {.Limits = m_Target.Limits(), .DispatchWidth = channels, .MaySpill = attempt.MaySpill},
        .Prepare = [&] { return Prepare(context, attempt); },
        // A rejected attempt's register says nothing of the next one's.
        .Inspect =
            [&](COrvKernelFunctionList& functions) {
                m_Description.BarrierValue = context.GetRegisterNumber(FindBarrierValue(functions, 0));
            },
    };
    SCompilePassResult kernel;
    RETURN_IF_FAILED(RunCompilePass(context, &m_Shader, pass, kernel));
    result.Spilled = kernel.BudgetExceeded || kernel.ScratchRegisters != 0;
    result.WantsRetry = kernel.WasRetried;
    m_ScratchRegisters = kernel.ScratchRegisters;
    return kernel.IsEmitted ? Status::Success : Status::Failed;
}

SKernelSource CRyssComputeShaderKernelProgram::Prepare(const COrvCodeGeneratorContext& context,
                                                       const SComputeAttempt& attempt)
{
    auto symbols = std::make_unique<COrvComputeShaderSymbolTable>(attempt.Halves, attempt.RegistersPerValue,
                                                                  CountSymbols(m_Shader.Declarations()));
    symbols->VariantIndex = VariantOf(attempt.Channels());
    symbols->HeaderValue = symbols->TakePayloadRegisters();
    m_Description.SystemConstants = {};
    AssignPushedConstants(m_Shader, *symbols, m_Description);
    m_ThreadIdRegisters = AssignThreadIds(*symbols);
    AssignReturnAddresses(m_Shader, *symbols);

    const SShaderDeclarations& declarations = m_Shader.Declarations();
    symbols->AssignWorkValues();
    if (m_Target.Has(Platform::Workaround::SplitBarrier) &&
        ComputeNeedsBarrier(SComputeGroupFacts::Of(m_Shader.Description()), attempt.Width)) {
        symbols->SplitBarrierValue = symbols->NewValue();
    }
    const CShaderDecl& pointers = m_Shader.Description().Pointers;
    symbols->AssignPointerValues(pointers.GetDeclaredCount() != 0 ? pointers.GetHighest() + 1 : 0);
    symbols->Bindings = &context;
    for (const uint32_t number : declarations.Inputs) {
        symbols->AssignInputValues(number);
    }
    for (const uint32_t number : declarations.TemporaryArrays) {
        symbols->AddIndexableArray(number,
                                   declarations.TemporaryArrays[number].RegisterCount * symbols->GetVectorSize());
    }
    auto decomposer = CreateComputeShaderDecomposer(m_Target.Adapter, m_Shader, *symbols);
    return {std::move(symbols), std::move(decomposer)};
}

bool CRyssComputeShaderKernelProgram::ArePacked() const
{
    return m_Target.Has(Platform::Workaround::PackedLocalIds) && m_Shader.Description().CanPackThreadIds();
}

uint32_t CRyssComputeShaderKernelProgram::AssignThreadIds(COrvComputeShaderSymbolTable& symbols) const
{
    const SComputeShaderDescription& shader = m_Shader.Description();
    const uint32_t instances = symbols.GetInstanceCount();
    const uint32_t registers = symbols.RegistersPerValue;
    if (ArePacked()) {
        const uint32_t count = shader.GetThreadIdRegisterCount(8 * instances * registers, true);
        symbols.PackedIdValue = count != 0 ? symbols.TakePayloadRegisters(count) : 0;
        return count;
    }
    uint32_t count = 0;
    const auto takeRun = [&](COrvComputeShaderSymbolTable::CPerInstance& run) {
        const ValueNumber first = symbols.TakePayloadRegisters(instances * registers);
        for (uint32_t instance = 0; instance < instances; ++instance) {
            run[instance] = first + instance * registers;
        }
        count += instances * registers;
    };
    if (shader.FlattenedThreadIdMask != 0) {
        takeRun(symbols.FlattenedIdValues);
    }
    for (uint32_t component = 0; component < symbols.LocalIdValues.size(); ++component) {
        if (HasComponent(shader.GetLocalIdAxes(), component)) {
            takeRun(symbols.LocalIdValues[component]);
        }
    }
    return count;
}

} // namespace Orrin3D
