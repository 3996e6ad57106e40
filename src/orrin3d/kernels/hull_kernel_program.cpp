#include "orrin3d/kernels/hull_kernel_program.h"

#include "orrin3d/compiler/decomposer/stages/vertex_entry.h"
#include "orrin3d/kernels/payload_layout.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {

namespace {

constexpr uint32_t kMostThreads = 16;
constexpr uint32_t kPerRow = SPatchEntryLayout::kRegistersPerRow;
// The most registers that the payload may bring of the input control points; larger ones bring their handles.
constexpr uint32_t kMostPushedRegisters = 128;
constexpr uint32_t kTraceRegisters = 3;

// The signature that the device gave, or else what the phases declare.
CShaderRegisterDecl PatchConstantRegisters(const SHullShaderDescription& hull)
{
    if (!hull.PatchConstantSignature.IsEmpty()) {
        return hull.PatchConstantSignature;
    }
    CShaderRegisterDecl registers(kShaderRegisterCount);
    for (const SPatchConstantPhases* group : {&hull.Fork, &hull.Join}) {
        for (const auto& phase : group->Phases) {
            for (const uint32_t number : phase->Declarations().Outputs) {
                registers.DeclareComponents(number, SystemValue::None, kMaskXYZW);
            }
        }
    }
    return registers;
}

const CShaderRegisterDecl& SignatureOr(const CShaderRegisterDecl& signature, const CShaderRegisterDecl& declared)
{
    return signature.IsEmpty() ? declared : signature;
}

} // namespace

Status CHullShaderKernelProgram::Compile()
{
    const SHullShaderDescription& hull = m_Shader.Description();
    if (m_Target.IsWelk() || m_Shader.GetPhases().empty()) {
        return Status::Failed;
    }
    const CControlPointShader* points = hull.ControlPointPhase.Get();
    const CShaderRegisterDecl empty(kShaderRegisterCount);
    m_Entry = GetPatchEntryLayout(
        PatchConstantRegisters(hull),
        SignatureOr(m_Shader.Bindings().OutputSignature, points ? points->Declarations().Outputs : empty),
        hull.OutputControlPointCount);
    m_ThreadCount = ChooseThreadCount();

    const SVertexEntryLayout input =
        GetInputVertexLayout(SignatureOr(m_Shader.Bindings().InputSignature, m_Shader.Declarations().Inputs));
    const uint32_t inputRows = Plinth::DivideRoundingUp(input.GetSizeInPairs() * kPerRow - input.HeaderSize, kPerRow);
    m_PullsInputs = m_Shader.HasLargeControlPointInput() ||
                    inputRows * kPerRow * hull.InputControlPointCount > kMostPushedRegisters;
    m_InputHeaderVectors = input.HeaderSize;
    m_Description.IncludesVertexHandles = m_PullsInputs;
    m_Description.UrbRead = {input.HeaderSize / kPerRow, m_PullsInputs ? 0 : inputRows};
    m_Description.HullInstanceCount = m_ThreadCount;
    m_Description.UrbEntrySize = m_Entry.ControlPointRows;
    m_Description.PatchConstantSize = m_Entry.ConstantRows;

    std::vector<std::byte> code;
    const std::vector<SHullPhasePlan> plans = PlanPhases();
    const std::vector<CHullMiniShader*> phases = m_Shader.GetPhases();
    for (size_t i = 0; i < phases.size(); ++i) {
        RETURN_IF_FAILED(CompilePhase(*phases[i], plans[i], code));
    }
    RETURN_IF_FAILED(SetScratchSize(m_ScratchRegisters));
    AppendKernel(code, 0);
    return Status::Success;
}

// Enough for two control points to a thread, and a thread for each fork phase and each join phase; or one thread for
// a hull shader whose phases are short and wait for no other thread, which runs them all in turn.
uint32_t CHullShaderKernelProgram::ChooseThreadCount() const
{
    if (m_Shader.UsesSingleThreadLayout()) {
        return 1;
    }
    const SHullShaderDescription& hull = m_Shader.Description();
    const auto forks = static_cast<uint32_t>(hull.Fork.Phases.size());
    const auto joins = static_cast<uint32_t>(hull.Join.Phases.size());
    const uint32_t points =
        hull.ControlPointPhase ? Plinth::DivideRoundingUp(hull.OutputControlPointCount, kHullPointsPerThread) : 0;
    return std::clamp(std::max({points, forks, joins}), 1u, kMostThreads);
}

std::vector<SHullPhasePlan> CHullShaderKernelProgram::PlanPhases() const
{
    const SHullShaderDescription& hull = m_Shader.Description();
    const bool isGroup = m_ThreadCount > 1;
    std::vector<SHullPhasePlan> plans;
    const auto add = [&](std::optional<uint32_t> thread, bool waits) {
        plans.push_back(
            {.Entry = m_Entry,
             .InputRegisters = std::max(kPerRow * m_Description.UrbRead.Length, kPerRow),
             .PullsInputs = m_PullsInputs,
             .InputHeaderVectors = m_InputHeaderVectors,
             .ThreadCount = m_ThreadCount,
             .OnlyThread = thread,
             .WaitsForOtherThreads = waits && isGroup,
             .LoopsOverControlPoints = !isGroup && !thread && hull.OutputControlPointCount > kHullPointsPerThread});
    };
    if (hull.ControlPointPhase) {
        add(std::nullopt, false);
    }
    // More phases than threads run one after another on the first.
    const auto addGroup = [&](const SPatchConstantPhases& group, bool waits) {
        const bool spreads = group.Phases.size() <= m_ThreadCount;
        for (uint32_t i = 0; i < group.Phases.size(); ++i) {
            add(spreads ? i : 0, waits && i == 0);
        }
    };
    addGroup(hull.Fork, hull.Fork.ReadsOutputControlPoints);
    addGroup(hull.Join, hull.Join.ReadsOutputControlPoints || hull.Join.ReadsPatchConstants);
    plans.front().BeginsTrace = true;
    plans.back().EndsThread = true;
    return plans;
}

Status CHullShaderKernelProgram::CompilePhase(CHullMiniShader& phase, const SHullPhasePlan& plan,
                                              std::vector<std::byte>& code)
{
    const auto context = CreateContext(phase);
    if (!context) {
        return Status::Failed;
    }
    context->SetWideExecution(true);
    if (code.empty()) {
        SetBindings(*context, CountParallelBindingEntries(m_Shader));
    }
    const SCompileOptions options = CompileOptions::kRyssParallel;
    SCompilePass pass = {
        .Setup = {.Kind = KernelKind::Hull},
        .Options = options,
        .Request = {m_Target.Limits()},
        .Prepare = [&] { return Prepare(phase, plan); },
    };
    // The record of a trace stays in the top registers from the first phase to the last.
    if (phase.IsTraced) {
        pass.Request.MaxRegisters -= kTraceRegisters;
    }
    SCompilePassResult result;
    RETURN_IF_FAILED(RunCompilePass(*context, &phase, pass, result));
    if (!result.IsEmitted) {
        return Status::Failed;
    }
    m_ScratchRegisters = std::max(m_ScratchRegisters, result.ScratchRegisters);
    RETURN_IF_FAILED(FinishKernel(*context, options));
    const std::span<const std::byte> own = context->GetCode();
    code.insert(code.end(), own.begin(), own.end());
    return Status::Success;
}

SKernelSource CHullShaderKernelProgram::Prepare(const CHullMiniShader& phase, const SHullPhasePlan& plan)
{
    const SShaderDeclarations& declarations = phase.Declarations();
    const SHullShaderDescription& hull = m_Shader.Description();
    const uint32_t rows = m_Description.UrbRead.Length;
    SSymbolCounts counts = CountSymbols(declarations);
    counts.Inputs = kPerRow * rows * hull.InputControlPointCount;
    auto symbols = std::make_unique<CHullShaderSymbolTable>(counts);

    symbols->HeaderValue = symbols->TakePayloadRegisters();
    if (m_PullsInputs) {
        const uint32_t count = Plinth::DivideRoundingUp(hull.InputControlPointCount, kHandlesPerRegister);
        symbols->InputHandleValues = symbols->TakePayloadRegisters(count);
        symbols->InputHandleRegisterCount = count;
    }
    m_Description.DispatchStart = symbols->FixedValueCount;
    AssignPushedConstants(phase, *symbols, m_Description);
    // A register holds a pair of a control point's registers, for both halves.
    const ValueNumber points = symbols->TakePayloadRegisters(rows * hull.InputControlPointCount);
    for (uint32_t row = 0; row < rows * hull.InputControlPointCount; ++row) {
        symbols->InputValues.Set(row, points + row);
    }
    AssignReturnAddresses(phase, *symbols);
    symbols->ThreadIndexValue = symbols->NewValue();
    symbols->PrimitiveIdValue = symbols->NewValue();
    symbols->OutputControlPointIdValue = symbols->NewValue();
    symbols->PhaseInstanceIdValue = symbols->NewValue();
    symbols->WriteHeaderValue = symbols->NewValue();
    symbols->ReadHeaderValue = symbols->NewValue();
    symbols->OffsetValue = symbols->NewValue();
    symbols->FactorValues = symbols->NewValue(SPatchEntryLayout::kHeaderRows * kPerRow);
    AssignParallelValues(m_Target, declarations, *symbols);

    auto decomposer = CreateHullPhaseDecomposer(m_Target.Adapter, phase, *symbols, plan);
    return {std::move(symbols), std::move(decomposer)};
}

} // namespace Orrin3D
