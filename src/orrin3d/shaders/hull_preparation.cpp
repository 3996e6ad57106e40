// Reshapes the phases of a hull shader into what the hull kernel runs.
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/il/builder.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {
namespace {

using PhaseList = std::vector<Plinth::CRef<CPatchConstantShader>>;

constexpr uint32_t kLongestSingleThreadControlPointPhase = 64;
constexpr uint32_t kMostPushedInputRegisters = 128;
constexpr size_t kMostPatchConstantThreads = 16;
constexpr uint32_t kShortestPhaseWorthAThread = 16;

// Trades fewer patch-constant threads against longer ones. A conservative pass merges only what leaves the longest
// thread as it is; an aggressive one also merges whatever it takes to get down to the thread limit.
class CPhaseMerger {
public:
    CPhaseMerger(PhaseList& phases, size_t threadLimit) : m_Phases(phases), m_ThreadLimit(threadLimit) {}

    Status Run()
    {
        const bool hasThreadsToSpare = m_ThreadLimit > 1;
        if (hasThreadsToSpare) {
            RETURN_IF_FAILED(MergePhasesSharingOutputs(false));
        }
        RETURN_IF_FAILED(MergePhasesSharingOutputs(true));
        if (hasThreadsToSpare) {
            RETURN_IF_FAILED(MergeShortestPhases(false));
        }
        return MergeShortestPhases(true);
    }

private:
    uint32_t Length(size_t index) const { return m_Phases[index]->GetLength(); }
    bool HasTooManyPhases() const { return m_Phases.size() > m_ThreadLimit; }

    bool ShareAnOutput(size_t first, size_t second) const
    {
        const CShaderOutputDecl& outputs = m_Phases[second]->Declarations().Outputs;
        return std::ranges::any_of(m_Phases[first]->Declarations().Outputs,
                                   [&](uint32_t number) { return outputs.IsDeclared(number); });
    }

    Status Merge(size_t kept, size_t absorbed)
    {
        RETURN_IF_FAILED(m_Phases[kept]->Absorb(*m_Phases[absorbed]));
        m_Phases.erase(m_Phases.begin() + static_cast<ptrdiff_t>(absorbed));
        return Status::Success;
    }

    Status MergePhasesSharingOutputs(bool isAggressive)
    {
        uint32_t longest = 0;
        for (const auto& phase : m_Phases) {
            longest = std::max(longest, phase->GetLength());
        }
        for (size_t first = 0; first < m_Phases.size(); ++first) {
            for (size_t second = first + 1; second < m_Phases.size();) {
                const bool pays = Length(first) + Length(second) < longest || (isAggressive && HasTooManyPhases());
                if (pays && ShareAnOutput(first, second) && m_Phases[first]->IsMergeable() &&
                    m_Phases[second]->IsMergeable()) {
                    RETURN_IF_FAILED(Merge(first, second));
                } else {
                    ++second;
                }
            }
        }
        return Status::Success;
    }

    // From the shortest to the longest.
    std::vector<size_t> GetMergeablePhases() const
    {
        std::vector<size_t> indices;
        for (size_t index = 0; index < m_Phases.size(); ++index) {
            if (m_Phases[index]->IsMergeable()) {
                indices.push_back(index);
            }
        }
        std::ranges::sort(indices, {}, [this](size_t index) { return std::pair(Length(index), index); });
        return indices;
    }

    Status MergeShortestPhases(bool isAggressive)
    {
        for (auto phases = GetMergeablePhases(); phases.size() >= 2; phases = GetMergeablePhases()) {
            const uint32_t shortest = Length(phases[0]);
            const bool pays = isAggressive ? HasTooManyPhases()
                                           : shortest + Length(phases[1]) < Length(phases.back()) ||
                                                 shortest < kShortestPhaseWorthAThread;
            if (!pays) {
                break;
            }
            RETURN_IF_FAILED(Merge(phases[0], phases[1]));
        }
        return Status::Success;
    }

    PhaseList& m_Phases;
    size_t m_ThreadLimit;
};

Status PreparePatchConstantPhases(SPatchConstantPhases& group, size_t threadLimit)
{
    for (const auto& phase : group.Phases) {
        RETURN_IF_FAILED(phase->UnrollInstances());
    }
    RETURN_IF_FAILED(CPhaseMerger(group.Phases, threadLimit).Run());
    for (const auto& phase : group.Phases) {
        phase->InstanceBase = group.TotalInstanceCount;
        group.TotalInstanceCount += phase->InstanceCount;
    }
    return Status::Success;
}

} // namespace

bool CHullShader::UsesSingleThreadLayout() const
{
    const auto& phase = Description().ControlPointPhase;
    return !Description().UsesSync && (!phase || phase->GetLength() <= kLongestSingleThreadControlPointPhase);
}

bool CHullShader::HasLargeControlPointInput() const
{
    const uint32_t registerCount = Plinth::AlignUp(Bindings().InputSignature.GetHighest() + 1, 2u);
    return Description().InputControlPointCount * registerCount > kMostPushedInputRegisters;
}

Status CHullShader::PrepareHullShader()
{
    m_CurrentPhase = nullptr;
    RETURN_IF_FAILED(ProvideControlPointPhase());
    FillDeclarationHoles();
    for (CHullMiniShader* phase : GetPhases()) {
        // Before the unrolling takes a temporary that a subroutine could overwrite.
        if (phase->CallsSubroutines()) {
            phase->DeclareTemporaries(Description().MaxTemporaryCount);
        }
    }
    const size_t threadLimit = UsesSingleThreadLayout() ? 1 : kMostPatchConstantThreads;
    RETURN_IF_FAILED(PreparePatchConstantPhases(Description().Fork, threadLimit));
    RETURN_IF_FAILED(PreparePatchConstantPhases(Description().Join, threadLimit));
    return FinishPrograms();
}

Status CHullShader::ProvideControlPointPhase()
{
    Plinth::CRef<CControlPointShader>& phase = Description().ControlPointPhase;
    if (phase && !phase->IsProgramEmpty()) {
        return Status::Success;
    }
    const bool needsCopy =
        Description().OutputControlPointCount != 0 && (!phase || !Bindings().InputSignature.IsEmpty());
    phase.Reset();
    return needsCopy ? CreatePassThroughControlPointPhase() : Status::Success;
}

Status CHullShader::CreatePassThroughControlPointPhase()
{
    RETURN_IF_FAILED(CControlPointShader::Create(*this, Description().ControlPointPhase));
    CControlPointShader& phase = *Description().ControlPointPhase;
    phase.IsPassThrough = UsesSingleThreadLayout() && !HasLargeControlPointInput();
    phase.UsesOutputControlPointId = true;
    phase.DeclareTemporary(0);

    CILBuilder il(phase);
    il.Mov(IL::Temp(0), SILRegister{ILRegisterType::OutputControlPointId});
    const CShaderRegisterDecl& signature = Bindings().InputSignature;
    for (uint32_t number : signature) {
        const SShaderRegisterDeclType& entry = signature[number];
        phase.DeclareInput(number, entry.SystemValues.back(), entry.Mask);
        phase.DeclareOutput(number, entry.SystemValues.back(), number, entry.Mask);
        if (!phase.IsPassThrough) {
            SILRegister input = IL::Input(number);
            input.Outer.Relative = IL::Temp(0).Swizzled("x").AsIndexRegister();
            il.Mov(IL::Output(number).Masked(entry.Mask), input);
        }
    }
    return il.Result();
}

// A control point's registers lie side by side in memory, so none may be missing.
void CHullShader::FillDeclarationHoles()
{
    for (CHullMiniShader* phase : GetPhases()) {
        phase->Declarations().Inputs.FillHoles(kMaskXYZW, InterpolationMode::Constant);
    }
    if (const auto& phase = Description().ControlPointPhase) {
        phase->Declarations().Outputs.FillHoles(kMaskXYZW);
        Bindings().InputSignature.FillHoles(kMaskXYZW);
        Bindings().OutputSignature.FillHoles(kMaskXYZW);
    }
}

Status CHullShader::FinishPrograms()
{
    for (CHullMiniShader* phase : GetPhases()) {
        CILBuilder il(*phase);
        if (!Description().Subroutines.IsEmpty() && phase->CallsSubroutines()) {
            for (const SDecodedILInstruction& instruction : Description().Subroutines) {
                il.Append(instruction);
            }
        }
        RETURN_IF_FAILED(il.End());
    }
    return Status::Success;
}

Status CHullShader::FinalizeHullShader()
{
    SShaderAnalysis& analysis = Declarations().Analysis;
    for (const CHullMiniShader* phase : GetPhases()) {
        const SShaderAnalysis& found = phase->Declarations().Analysis;
        analysis.IndexesResources |= found.IndexesResources;
        analysis.IndexesSamplers |= found.IndexesSamplers;
        analysis.IndexesConstantBuffers |= found.IndexesConstantBuffers;
    }
    return Finalize();
}

} // namespace Orrin3D
