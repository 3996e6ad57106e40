/*
 * Runs the IL passes over a shader in a fixed order: analysis, cutting into functions, the call
 * graph, the choice of passes, then optimizing, lowering and finalizing. A hull shader takes the
 * same path once for each phase, between its own preparation and finalization. The first step that
 * fails ends the run and its status goes back to the caller. The virtual steps are where the Welk
 * and Ryss compilers differ, and the factories at the end pick the class by the adapter's
 * generation.
 */
#include "orrin3d/compiler/passes/shader_compiler.h"

#include "orrin3d/compiler/passes/pass_selection.h"
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/hull_shader.h"

#include <bit>

namespace Orrin3D {
namespace {

constexpr uint32_t kInlinedProgramSizeLimit = 512;
constexpr uint32_t kCallCost = 4;

// A round can decide as little as one branch, so without a limit a long chain of them would take quadratic time.
constexpr uint32_t kMaxSimplificationRounds = 32;

// The kernel programs know two geometry shaders by their hash; only a program of such a length can be one.
bool MayBeKnownProgram(const CShader& shader)
{
    const uint32_t length = shader.Declarations().InstructionList.GetInstructionCount();
    return shader.GetStage() == ShaderStage::Geometry && (length == 91 || length == 284);
}

// Simplifying can make more values constant, and new constants can decide more branches, so the
// two alternate. With propagation, another round needs propagation itself to have changed
// something; without it, a change by the simplification is enough. If round one simplifies but
// propagation then finds nothing, the loop ends after that round.
Status SimplifyWhileItPays(CShader& shader, bool propagatesConstants)
{
    bool changed = true;
    for (uint32_t round = 0; changed && round < kMaxSimplificationRounds; ++round) {
        changed = false;
        RETURN_IF_FAILED(SimplifyConditionalExpressions(shader, changed));
        if (changed && propagatesConstants) {
            // Cleared so that the flag now tells of the propagation alone.
            changed = false;
            RETURN_IF_FAILED(PropagateConstants(shader, changed));
        }
    }
    return Status::Success;
}

} // namespace

Status CShaderCompiler::RunPasses(CShader& shader, const SShaderCompilerOptions& options) const
{
    if (shader.Declarations().PassesDone) {
        return Status::Success;
    }
    // The passes build standard containers, whose allocations can throw, so the whole run sits
    // inside this wrapper.
    return CatchOutOfMemory([&] {
        auto* hull = dynamic_cast<CHullShader*>(&shader);
        return hull ? PrepareHull(*hull, options) : PrepareProgram(shader, options);
    });
}

Status CShaderCompiler::PrepareHull(CHullShader& hull, const SShaderCompilerOptions& options) const
{
    // The phases are fetched only after this step, and the hull is finalized only once each phase
    // has been through all its passes.
    RETURN_IF_FAILED(hull.PrepareHullShader());
    for (CShader* phase : hull.GetPhases()) {
        RETURN_IF_FAILED(PrepareProgram(*phase, options));
    }
    return hull.FinalizeHullShader();
}

Status CShaderCompiler::PrepareProgram(CShader& shader, const SShaderCompilerOptions& options) const
{
    if (shader.IsProgramEmpty()) {
        return Status::Success;
    }
    RETURN_IF_FAILED(shader.AnalyzeInstructions());
    // Hashed ahead of the rewriting passes, so that the chosen options have no influence on the
    // hash.
    if (MayBeKnownProgram(shader)) {
        shader.ComputeHash();
    }
    RETURN_IF_FAILED(BuildShaderFunctions(shader));
    RETURN_IF_FAILED(BuildCallGraph(shader));

    // From here on the selected options count, not the caller's. The selection is made after the
    // call graph is built and before the first function is rewritten.
    const SPassSelection selection = SelectPasses(shader, options);
    shader.Declarations().PassResults.EarlyDiscard = selection.Options.Has(ShaderPass::EarlyDiscard);
    shader.Declarations().PassResults.EarlyDiscardCount = selection.EarlyDiscardCount;
    RETURN_IF_FAILED(ExpandConditionalCalls(shader));
    RETURN_IF_FAILED(Optimize(shader, selection.Options));
    RETURN_IF_FAILED(Lower(shader, selection.Options, selection.HasCalls));
    return shader.Finalize();
}

Status CShaderCompiler::Optimize(CShader& shader, const SShaderCompilerOptions& options) const
{
    // Only there because the passes report through it; nothing here reads it.
    bool changed = false;
    if (options.Has(ShaderPass::CombineInstructions)) {
        RETURN_IF_FAILED(CombineInstructions(shader));
    }
    // Unrolling goes before propagation, so that propagation sees the copies of the loop body.
    if (options.Has(ShaderPass::UnrollLoops)) {
        RETURN_IF_FAILED(
            UnrollLoops(shader, {options.UnrollInstructionLimit, m_Limits.LoopBudget, options.UnrollFactor}));
    }
    if (options.Has(ShaderPass::PropagateConstants)) {
        RETURN_IF_FAILED(PropagateConstants(shader, changed));
    }
    ResetUnusedIndexing(shader);
    if (options.Has(ShaderPass::FlattenTemporaryArrays)) {
        RETURN_IF_FAILED(FlattenTemporaryArrays(shader));
    }
    if (options.Has(ShaderPass::SelectRegisterTemporaryArrays)) {
        SelectRegisterTemporaryArrays(shader);
    }
    if (options.Has(ShaderPass::SimplifyConditionalExpressions)) {
        RETURN_IF_FAILED(SimplifyWhileItPays(shader, options.Has(ShaderPass::PropagateConstants)));
    }
    if (options.Has(ShaderPass::LowerSingleLabelSwitches)) {
        RETURN_IF_FAILED(LowerSingleLabelSwitches(shader));
    }
    // Lowering a switch with one label leaves a new comparison and if, which this may still
    // decide. It is a single run, without the rounds above.
    if (options.Has(ShaderPass::SimplifyConditionalExpressions)) {
        RETURN_IF_FAILED(SimplifyConditionalExpressions(shader, changed));
    }
    // A limit of 0 turns predication off.
    return options.PredicationLimit != 0 ? PredicateShortIfBlocks(shader, options.PredicationLimit) : Status::Success;
}

Status CShaderCompiler::Lower(CShader& shader, const SShaderCompilerOptions& options, bool hasCalls) const
{
    // Comes ahead of the inlining, because InlineBody leaves out only a return at the very end of
    // a function.
    RETURN_IF_FAILED(LowerNestedReturns(shader));
    if (options.Has(ShaderPass::LowerSwitches)) {
        RETURN_IF_FAILED(LowerSwitches(shader));
    }
    if (options.Has(ShaderPass::LowerExtendedFormInstructions)) {
        RETURN_IF_FAILED(LowerExtendedFormInstructions(shader));
    }
    if (hasCalls) {
        RETURN_IF_FAILED(LimitCallDepth(shader));
        RETURN_IF_FAILED(CollapseInterfaceForwarders(shader));
    }
    if (options.Has(ShaderPass::InlineSubroutines)) {
        RETURN_IF_FAILED(InlineSubroutines(shader, kInlinedProgramSizeLimit, kCallCost));
        // Inlining takes calls away, so the graph built before it no longer fits.
        RETURN_IF_FAILED(BuildCallGraph(shader));
    }
    RETURN_IF_FAILED(ClearScratchTemporaryArrays(shader));
    RETURN_IF_FAILED(ApplyViewLevelClamps(shader));
    // Goes last, so that the access lists are built from the instructions that all the other steps
    // leave behind.
    if (options.Has(ShaderPass::PushConstants)) {
        // The smaller of two limits: with a DirectAccessLimit of 8 and a register limit of 20, the
        // budget is min(20, 16) = 16.
        const uint32_t budget = std::min(GetDirectConstantBufferLimit(shader), 2 * options.DirectAccessLimit);
        RETURN_IF_FAILED(BuildDirectConstantBufferAccessLists(shader, budget));
    }
    return Status::Success;
}

// Welk runs compute programs on the CPU, which honours the clamp itself.
Status CWelkShaderCompiler::ApplyViewLevelClamps(CShader& shader) const
{
    if (shader.GetStage() == ShaderStage::Compute) {
        return Status::Success;
    }
    // Pairing renumbers the samplers in the instructions and declares them anew, so it precedes
    // the steps that work on the sampling instructions afterwards.
    RETURN_IF_FAILED(PairSamplersWithViews(shader));
    RETURN_IF_FAILED(ClampViewLevels(shader));
    RETURN_IF_FAILED(MeasureViewsApart(shader));
    RETURN_IF_FAILED(CentreSamplesOfEmptiedViews(shader));
    return ClampSharedSampleLevels(shader);
}

CRyssShaderCompiler::CRyssShaderCompiler(const Platform::SAdapterInfo& adapter, const SPlatformLimits& limits)
    : CWelkShaderCompiler(limits.Compiler), m_Generation(adapter.Platform.Generation),
      m_HasPackedLocalIds(adapter.Has(Platform::Workaround::PackedLocalIds)),
      m_GroupPayloadRegisterCount(limits.ComputeUrbUnits.Max)
{
}

// Each thread of a group gets its own copy of the constants, two to a register, at whichever width it comes to run.
uint32_t CRyssShaderCompiler::GetDirectConstantBufferLimit(const CShader& shader) const
{
    if (shader.GetStage() != ShaderStage::Compute || m_Generation != Platform::Generation::Ryss_0) {
        return kInternalRegisterCount;
    }
    const SComputeShaderDescription& description = static_cast<const CComputeShader&>(shader).Description();
    // Without a declared group size the product is 0, which gives width 8 and one share that is
    // the whole payload.
    const auto [x, y, z] = description.ThreadGroupSize.value_or(std::array<uint32_t, 3>{});
    const uint32_t groupSize = x * y * z;
    const uint32_t hardwareThreads = m_Limits.ThreadsPerExecutionUnit * m_Limits.ExecutionUnitsPerThreadGroup;
    // The narrowest width at which the group fits the hardware threads. With 56 threads, a group
    // of up to 448 can run at 8, one of up to 896 at 16, and a larger one takes 32.
    const uint32_t narrowest = groupSize <= 8 * hardwareThreads ? 8 : groupSize <= 16 * hardwareThreads ? 16 : 32;

    uint32_t limit = std::min(2 * m_Limits.AllocatableRegisterCount, kInternalRegisterCount);
    // The kernel may run at any width from the narrowest up, so the tightest of them sets the
    // limit.
    for (uint32_t width = narrowest; width <= 32; width *= 2) {
        // Adding 1 covers a partly filled last thread and keeps the divisor above 0. A group of 64
        // at width 16 counts 5 shares, as does one of 65.
        const uint32_t share = m_GroupPayloadRegisterCount / (groupSize / width + 1);
        // The identifiers are counted as the compute kernel lays them out: by the axes that are read, and packed only
        // where the kernel can pack them.
        const uint32_t ids =
            description.GetThreadIdRegisterCount(width, m_HasPackedLocalIds && description.CanPackThreadIds());
        // A width whose share cannot hold the identifiers is passed over, which also keeps the
        // unsigned subtraction from wrapping. A share of 56 with 3 registers of identifiers allows
        // 2 * 53 = 106.
        if (share >= ids) {
            limit = std::min(limit, 2 * (share - ids));
        }
    }
    return limit;
}

Status CRyssShaderCompiler::LowerSwitches(CShader& shader) const
{
    return LowerSwitchesInAllFunctions(shader);
}

Status CRyssShaderCompiler::CollapseInterfaceForwarders(CShader& shader) const
{
    // The qualification matters: the bare name would find this member and call it without end.
    return Orrin3D::CollapseInterfaceForwarders(shader);
}

void CRyssShaderCompiler::SelectRegisterTemporaryArrays(CShader& shader) const
{
    Orrin3D::SelectRegisterTemporaryArrays(shader);
}

Plinth::CRef<CShaderCompiler> CreateWelkShaderCompiler(const SHardwareLimits& limits)
{
    return Plinth::MakeRef<CWelkShaderCompiler>(limits);
}

Plinth::CRef<CShaderCompiler> CreateRyssShaderCompiler(const Platform::SAdapterInfo& adapter,
                                                       const SPlatformLimits& limits)
{
    return Plinth::MakeRef<CRyssShaderCompiler>(adapter, limits);
}

Plinth::CRef<CShaderCompiler> CreateShaderCompiler(const Platform::SAdapterInfo& adapter,
                                                   const SHardwareDescription& hardware)
{
    // Any generation other than Welk gets the Ryss compiler.
    if (adapter.Platform.Generation == Platform::Generation::Welk) {
        return CreateWelkShaderCompiler(hardware.Platform.Compiler);
    }
    return CreateRyssShaderCompiler(adapter, hardware.Platform);
}

} // namespace Orrin3D
