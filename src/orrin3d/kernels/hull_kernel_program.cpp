#include "orrin3d/kernels/hull_kernel_program.h"

#include "orrin3d/compiler/decomposer/stages/vertex_entry.h"
#include "orrin3d/compiler/lir/common/kernel_trace.h"
#include "orrin3d/hardware/hardware_limits.h"
#include "orrin3d/kernels/payload_layout.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {

namespace {

constexpr uint32_t kMostThreads = 16;
constexpr uint32_t kPerRow = SPatchEntryLayout::kRegistersPerRow;
constexpr uint32_t kTraceRegisters = 3;
// A trace begins before the first phase, on the whole of the thread's registers.
constexpr uint32_t kTraceWidth = 8;

const CShaderRegisterDecl& SignatureOr(const CShaderRegisterDecl& signature, const CShaderRegisterDecl& declared)
{
    return signature.IsEmpty() ? declared : signature;
}

} // namespace

Status CHullShaderKernelProgram::Compile()
{
    const SHullShaderDescription& hull = m_Shader.Description();
    const std::vector<CHullMiniShader*> phases = m_Shader.GetPhases();
    if (m_Target.IsWelk() || phases.empty()) {
        return Status::Failed;
    }
    m_Entry = GetPatchEntryLayout(m_Shader);
    m_ThreadCount = ChooseThreadCount();
    m_CallDistances.clear();

    SVertexEntryLayout input =
        GetInputVertexLayout(SignatureOr(m_Shader.Bindings().InputSignature, m_Shader.Declarations().Inputs));
    // A vertex shader that writes clip or cull distances has them in the header of its vertices, which the input
    // signature may leave out: the header to skip is the one that the vertex stage writes.
    input.HeaderSize = m_InputHeaderSize.value_or(input.HeaderSize);
    const uint32_t inputRows = Plinth::DivideRoundingUp(input.GetSizeInPairs() * kPerRow - input.HeaderSize, kPerRow);
    m_PullsInputs = m_Shader.HasLargeControlPointInput() ||
                    inputRows * kPerRow * hull.InputControlPointCount > kMostPushedPatchRegisters;
    m_InputHeaderVectors = input.HeaderSize;
    m_Description.IncludesVertexHandles = m_PullsInputs;
    m_Description.UrbRead = {input.HeaderSize / kPerRow, m_PullsInputs ? 0 : inputRows};
    m_Description.HullInstanceCount = m_ThreadCount;
    m_Description.UrbEntrySize = m_Entry.ControlPointRows;
    m_Description.PatchConstantSize = m_Entry.ConstantRows;

    SHullKernelParts parts;
    std::vector<HullCode> forks;
    std::vector<HullCode> joins;
    for (CHullMiniShader* phase : phases) {
        HullCode code;
        RETURN_IF_FAILED(CompilePhase(*phase, code));
        const HullPhaseKind kind = phase->GetKind();
        (kind == HullPhaseKind::ControlPoint ? parts.ControlPoints
                                             : (kind == HullPhaseKind::Fork ? forks : joins).emplace_back()) =
            std::move(code);
    }
    RETURN_IF_FAILED(SetScratchSize(m_ScratchRegisters));

    const SHullAssemblyFacts facts = DescribeAssembly();
    m_Description.UsesUrbSemaphore = facts.CountsArrivals();
    const CHullKernelAssembler assembler(m_Target.Adapter, facts);
    parts.Forks = assembler.LinkPhases(forks);
    parts.ForkCount = static_cast<uint32_t>(forks.size());
    parts.Joins = assembler.LinkPhases(joins);
    parts.JoinCount = static_cast<uint32_t>(joins.size());
    RETURN_IF_FAILED(EmitTrace(*phases.front(), parts));
    const HullCode kernel = assembler.AssembleKernel(parts);
    if (kernel.empty()) {
        return Status::Failed | Status::OutOfReach;
    }
    return EmitKernel(*phases.front(), kernel);
}

// Two control points to a thread, and a thread for each instance of the fork phases or of the join phases, as far as
// the hardware has threads for them; or one thread for a hull shader whose phases are short and wait for no other
// thread, which runs them all in turn.
uint32_t CHullShaderKernelProgram::ChooseThreadCount() const
{
    if (m_Shader.UsesSingleThreadLayout()) {
        return 1;
    }
    const SHullShaderDescription& hull = m_Shader.Description();
    return std::max({Plinth::DivideRoundingUp(hull.OutputControlPointCount, kHullPointsPerThread),
                     std::min(hull.GetPatchConstantInstanceCount(), kMostThreads), 1u});
}

SHullPhasePlan CHullShaderKernelProgram::PlanPhase(const CHullMiniShader& phase) const
{
    const SHullShaderDescription& hull = m_Shader.Description();
    const bool isControlPoints = phase.GetKind() == HullPhaseKind::ControlPoint;
    // As the assembly's table gives the patch-constant phases threads: phase i to thread i, or all to the first.
    uint32_t thread = 0;
    if (!isControlPoints) {
        const auto& group = (phase.GetKind() == HullPhaseKind::Fork ? hull.Fork : hull.Join).Phases;
        const auto position = std::ranges::find(group, &phase, [](const auto& entry) { return entry.Get(); });
        if (group.size() <= m_ThreadCount) {
            thread = static_cast<uint32_t>(position - group.begin());
        }
    }
    // The phases of one kernel place the bodies of their interface calls at distances of their own, which the
    // program's interface data keeps apart as it does a kernel's variants, as far as it has room.
    const std::vector<CHullMiniShader*> phases = m_Shader.GetPhases();
    const auto number = static_cast<uint32_t>(std::ranges::find(phases, &phase) - phases.begin());
    const uint32_t callVariant = std::min(number, COrvCodeGeneratorContext::kVariantCount - 1);
    return {.Entry = m_Entry,
            .InputRegisters = std::max(kPerRow * m_Description.UrbRead.Length, kPerRow),
            .PullsInputs = m_PullsInputs,
            .InputHeaderVectors = m_InputHeaderVectors,
            .Thread = thread,
            .LoopsOverControlPoints =
                isControlPoints && m_ThreadCount == 1 && hull.OutputControlPointCount > kHullPointsPerThread,
            .CallVariant = callVariant};
}

// The phase's code as it will stand in the kernel: its labels resolved and scheduled, but not yet compacted.
Status CHullShaderKernelProgram::CompilePhase(CHullMiniShader& phase, HullCode& code)
{
    const auto context = CreateContext(phase);
    if (!context) {
        return Status::Failed;
    }
    // The control-point phase runs two control points to a register; a fork or join phase one patch in half of one.
    context->SetWideExecution(phase.GetKind() == HullPhaseKind::ControlPoint);
    const SHullPhasePlan plan = PlanPhase(phase);
    const SCompileOptions options = CompileOptions::kRyssParallel;
    SCompilePass pass = {
        .Setup = {.Kind = KernelKind::Hull, .Variant = plan.CallVariant},
        .Options = options,
        .Request = {m_Target.Limits()},
        .Prepare = [&] { return Prepare(phase, plan); },
    };
    // The record of a trace stays in the top registers from the kernel's start to its end.
    if (IsTraced()) {
        pass.Request.MaxRegisters -= kTraceRegisters;
    }
    SCompilePassResult result;
    RETURN_IF_FAILED(RunCompilePass(*context, &phase, pass, result));
    if (!result.IsEmitted) {
        return Status::Failed;
    }
    m_ScratchRegisters = std::max(m_ScratchRegisters, result.ScratchRegisters);
    RETURN_IF_FAILED(OrderKernel(*context, options));
    RETURN_IF_FAILED(ResolvePhaseCalls(*context));
    const std::span<const SEUInstruction> instructions = std::as_const(*context).GetInstructions();
    code.assign(instructions.begin(), instructions.end());
    return Status::Success;
}

// The phases lie whole in the kernel, which is left as scheduled where an interface call branches by a register, so a
// call's distance to the copies of its bodies behind it is the one within its phase. Phases that share a variant of the
// interface data must share the distances of the calls that both make.
Status CHullShaderKernelProgram::ResolvePhaseCalls(const COrvCodeGeneratorContext& context)
{
    CShaderLinkage& linkage = m_Shader.Bindings().Linkage;
    RETURN_IF_FAILED(context.ResolveInterfaceCalls(linkage));
    const uint32_t variant = context.GetSetup().Variant;
    const SInterfaceCallTables& calls = context.GetInterfaceCallTables(variant);
    for (const SShaderInterfaceDeclType& array : linkage.GetInterfaceArrays()) {
        for (uint32_t callSite = 0; callSite < array.CallSites.size(); ++callSite) {
            if (!calls.CallSites.contains(SInterfaceCallTables::CallSiteKey(array.FirstInterface, callSite))) {
                continue;
            }
            const SInterfaceCallSite& records = array.CallSites[callSite];
            // One past the tables stands for an element without an instance, whose calls pass by the bodies.
            for (uint32_t table = 0; table <= records.Records.size(); ++table) {
                const uint32_t distance =
                    (table < records.Records.size() ? records.Records[table] : records.Unbound)[variant];
                const auto [known, isNew] = m_CallDistances.try_emplace(
                    {SInterfaceCallTables::BodyKey(array.FirstInterface, callSite, table), variant}, distance);
                if (!isNew && known->second != distance) {
                    return Status::Failed;
                }
            }
        }
    }
    return Status::Success;
}

SHullAssemblyFacts CHullShaderKernelProgram::DescribeAssembly() const
{
    const SHullShaderDescription& hull = m_Shader.Description();
    const std::vector<CHullMiniShader*> phases = m_Shader.GetPhases();
    return {
        .ThreadCount = m_ThreadCount,
        .PayloadRegisters = m_PayloadRegisters,
        .InputControlPointCount = hull.InputControlPointCount,
        .OutputControlPointCount = hull.OutputControlPointCount,
        .PullsInputs = m_PullsInputs,
        .HasControlPointPhase = hull.ControlPointPhase != nullptr,
        .ForkReadsOutputControlPoints = hull.Fork.ReadsOutputControlPoints,
        .JoinReadsOutputControlPoints = hull.Join.ReadsOutputControlPoints,
        .JoinReadsPatchConstants = hull.Join.ReadsPatchConstants,
        .PatchConstantInstanceCount = hull.GetPatchConstantInstanceCount(),
        .PatchConstantWidth = kHullPatchConstantWidth,
        .CallsFunctions = std::ranges::any_of(
            phases,
            [](const CHullMiniShader* phase) { return phase->Declarations().MainFunctions.GetFunctionCount() > 1; }),
    };
}

bool CHullShaderKernelProgram::IsTraced() const
{
    return m_Shader.IsTraced ||
           std::ranges::any_of(m_Shader.GetPhases(), [](const CHullMiniShader* phase) { return phase->IsTraced; });
}

Status CHullShaderKernelProgram::EmitTrace(const CHullMiniShader& phase, SHullKernelParts& parts) const
{
    if (!IsTraced()) {
        return Status::Success;
    }
    const auto context = CreateContext(phase);
    if (!context) {
        return Status::Failed;
    }
    const auto take = [&](HullCode& code) {
        const std::span<const SEUInstruction> instructions = std::as_const(*context).GetInstructions();
        code.assign(instructions.begin(), instructions.end());
    };
    context->BeginKernel({.Kind = KernelKind::Hull});
    EmitKernelTraceBeginToStream(*context, kTraceWidth);
    take(parts.TraceBegin);
    context->BeginKernel({.Kind = KernelKind::Hull});
    EmitKernelTraceRecordToStream(*context);
    take(parts.TraceEnd);
    return Status::Success;
}

Status CHullShaderKernelProgram::EmitKernel(const CHullMiniShader& phase, const HullCode& kernel)
{
    const auto context = CreateContext(phase);
    if (!context) {
        return Status::Failed;
    }
    context->BeginKernel({.Kind = KernelKind::Hull, .RecordsBlockEnds = false});
    for (const SEUInstruction& instruction : kernel) {
        context->Emit(instruction);
    }
    CompactKernel(*context);
    SetBindings(*context, CountParallelBindingEntries(m_Shader));
    AppendKernel(*context);
    return Status::Success;
}

SKernelSource CHullShaderKernelProgram::Prepare(const CHullMiniShader& phase, const SHullPhasePlan& plan)
{
    const SShaderDeclarations& declarations = phase.Declarations();
    const SHullShaderDescription& hull = m_Shader.Description();
    const uint32_t rows = m_Description.UrbRead.Length;
    SSymbolCounts counts = CountSymbols(declarations);
    counts.Inputs = kPerRow * rows * hull.InputControlPointCount;
    // Every phase finds the same payload, which a phase four channels wide counts in halves of registers.
    const bool isWide = phase.GetKind() == HullPhaseKind::ControlPoint;
    const uint32_t pair = isWide ? 1 : 2;
    auto symbols = std::make_unique<CRyssHullShaderSymbolTable>(pair, counts);
    symbols->VariantIndex = plan.CallVariant;

    symbols->HeaderValue = symbols->TakePayloadRegisters(pair);
    if (m_PullsInputs) {
        const uint32_t count = Plinth::DivideRoundingUp(hull.InputControlPointCount, kHandlesPerRegister);
        symbols->InputHandles.Values = symbols->TakePayloadRegisters(count * pair);
        symbols->InputHandles.RegisterCount = count * pair;
    }
    m_Description.DispatchStart = symbols->FixedValueCount / pair;
    AssignPushedConstants(phase, *symbols, m_Description, pair);
    // A register holds a row of a control point, a pair of its registers: one value shared by both halves, or two.
    const uint32_t pointValues = rows * hull.InputControlPointCount * (isWide ? 1 : kPerRow);
    const ValueNumber points = symbols->TakePayloadRegisters(pointValues);
    for (uint32_t value = 0; value < pointValues; ++value) {
        symbols->InputValues.Set(value, points + value);
    }
    m_PayloadRegisters = symbols->FixedValueCount / pair;
    AssignReturnAddresses(phase, *symbols, pair);
    symbols->ThreadIndexValue = symbols->NewValue();
    symbols->PrimitiveIdValue = symbols->NewValue();
    symbols->OutputControlPointIdValue = symbols->NewValue();
    symbols->PhaseInstanceIdValue = symbols->NewValue();
    symbols->WriteHeaderValue = symbols->NewValue(pair);
    symbols->ReadHeaderValue = symbols->NewValue(pair);
    symbols->SavedHeaderValue = symbols->NewValue(pair);
    symbols->OffsetValue = symbols->NewValue();
    symbols->FactorValues = symbols->NewValue(SPatchEntryLayout::kHeaderRows * kPerRow);
    AssignParallelValues(m_Target, declarations, *symbols);

    auto decomposer = CreateHullPhaseDecomposer(m_Target.Adapter, phase, *symbols, plan);
    return {std::move(symbols), std::move(decomposer)};
}

} // namespace Orrin3D
