// Reshapes the phases of a hull shader into what the hull kernel runs.
#include "orrin3d/hardware/hardware_limits.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/il/builder.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {
namespace {

using PhaseList = std::vector<Plinth::CRef<CPatchConstantShader>>;

// In instructions: a control point phase of 64 still allows the single-thread layout, one of 65
// does not.
constexpr uint32_t kLongestSingleThreadControlPointPhase = 64;
// Applied to the fork list and the join list separately.
constexpr size_t kMostPatchConstantThreads = 16;
constexpr uint32_t kShortestPhaseWorthAThread = 16;

// Merges phases of one list, fork or join, for MergePatchConstantPhases.
class CPhaseMerger {
public:
    CPhaseMerger(PhaseList& phases, size_t threadLimit) : m_Phases(phases), m_ThreadLimit(threadLimit) {}

    // The kept phase runs its own program first. Indices after the absorbed one drop by one, so
    // indices gathered earlier are stale. Whether the two phases are mergeable is not checked
    // here; that is left to the caller.
    Status Merge(size_t kept, size_t absorbed)
    {
        if (kept == absorbed) {
            return Status::Success;
        }
        RETURN_IF_FAILED(m_Phases[kept]->Absorb(*m_Phases[absorbed]));
        m_Phases.erase(m_Phases.begin() + static_cast<ptrdiff_t>(absorbed));
        return Status::Success;
    }

    Status MergePhasesSharingOutputs(bool isAggressive)
    {
        // Taken once, before any merging, so the bound does not grow with the merged phases: with
        // lengths 40, 10 and 12, the last two may merge because 22 is below 40.
        uint32_t longest = 0;
        for (const auto& phase : m_Phases) {
            longest = std::max(longest, phase->GetLength());
        }
        for (size_t first = 0; first < m_Phases.size(); ++first) {
            for (size_t second = first + 1; second < m_Phases.size();) {
                const bool pays = Length(first) + Length(second) < longest || (isAggressive && HasTooManyPhases());
                if (pays && ShareAnOutput(first, second) && m_Phases[first]->IsMergeable() &&
                    m_Phases[second]->IsMergeable()) {
                    // The phase after the erased one moves into its place, so the index stays
                    // where it is.
                    RETURN_IF_FAILED(Merge(first, second));
                } else {
                    ++second;
                }
            }
        }
        return Status::Success;
    }

    Status MergeShortestPhases(bool isAggressive)
    {
        // Gathered again after each merge, which changes both lengths and indices. Phases that
        // cannot merge are left out, so a list may stay above the thread limit.
        for (auto phases = GetMergeablePhases(); phases.size() >= 2; phases = GetMergeablePhases()) {
            const uint32_t shortest = Length(phases[0]);
            // With lengths 20, 30 and 60 the first two merge, as 50 is below 60; the result and
            // the 60 then stay apart, since neither test holds. With two mergeable phases the
            // first test cannot hold, so they merge just when the shorter has fewer than 16
            // instructions.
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

private:
    uint32_t Length(size_t index) const { return m_Phases[index]->GetLength(); }
    bool HasTooManyPhases() const { return m_Phases.size() > m_ThreadLimit; }

    bool ShareAnOutput(size_t first, size_t second) const
    {
        const CShaderOutputDecl& outputs = m_Phases[second]->Declarations().Outputs;
        return std::ranges::any_of(m_Phases[first]->Declarations().Outputs,
                                   [&](uint32_t number) { return outputs.IsDeclared(number); });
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
        // The index breaks ties between equal lengths, so the order does not depend on the sorting
        // algorithm.
        std::ranges::sort(indices, {}, [this](size_t index) { return std::pair(Length(index), index); });
        return indices;
    }

    PhaseList& m_Phases;
    size_t m_ThreadLimit;
};

// Instance counts of 2, 1 and 3 give bases 0, 2 and 3 and a total of 6. The total is added to, not
// reset, so this may run once for a group, after the last change to its phases.
void PlaceInstances(SPatchConstantPhases& group)
{
    for (const auto& phase : group.Phases) {
        phase->InstanceBase = group.TotalInstanceCount;
        group.TotalInstanceCount += phase->InstanceCount;
    }
}

} // namespace

// The answer follows the present length of the control point phase, so it can change while that
// phase is being built.
bool CHullShader::UsesSingleThreadLayout() const
{
    const auto& phase = Description().ControlPointPhase;
    return !Description().UsesSync && (!phase || phase->GetLength() <= kLongestSingleThreadControlPointPhase);
}

bool CHullShader::HasLargeControlPointInput() const
{
    // Gaps below the highest register count as well: a highest register of 4 makes 5 registers,
    // rounded up to 6, for each control point.
    const uint32_t registerCount = Plinth::AlignUp(Bindings().InputSignature.GetHighest() + 1, 2u);
    return Description().InputControlPointCount * registerCount > kMostPushedPatchRegisters;
}

bool CHullShader::ExceedsPatchRegisterBudget() const
{
    const uint32_t registerCount = Plinth::AlignUp(Bindings().OutputSignature.GetHighest() + 1, 2u);
    return Description().OutputControlPointCount * registerCount > kMostPushedPatchRegisters;
}

// The order matters. The control point phase comes first because its length helps to decide the
// thread limit for merging. Unrolling brings the instance count of phases that read their id down
// to 1, which merging requires, and both change the instance bases. Subroutines are copied after
// merging, since their returns would make a phase unmergeable, and the end markers close the
// finished lists.
Status CHullShader::PrepareHullShader()
{
    // The next step may release the phase that this points to.
    m_CurrentPhase = nullptr;
    RETURN_IF_FAILED(ProvideControlPointPhase());
    FillDeclarationHoles();
    for (CHullMiniShader* phase : GetPhases()) {
        // Before the unrolling takes a temporary that a subroutine could overwrite.
        if (phase->CallsSubroutines()) {
            // The hull keeps one list of subroutines for its phases, so a body may use temporaries
            // up to the largest count declared in the shader.
            phase->DeclareTemporaries(Description().MaxTemporaryCount);
        }
    }
    RETURN_IF_FAILED(PrepareInstancedPhases());
    RETURN_IF_FAILED(MergePatchConstantPhases());
    PlacePatchConstantInstances();
    RETURN_IF_FAILED(CopySubroutinesIntoPhases());
    return AppendEndMarkers();
}

Status CHullShader::PrepareInstancedPhases()
{
    for (const SPatchConstantPhases* group : {&Description().Fork, &Description().Join}) {
        for (const auto& phase : group->Phases) {
            RETURN_IF_FAILED(phase->UnrollInstances());
        }
    }
    return Status::Success;
}

size_t CHullShader::GetPatchConstantThreadLimit() const
{
    return UsesSingleThreadLayout() ? 1 : kMostPatchConstantThreads;
}

Status CHullShader::MergePatchConstantPhases()
{
    const bool hasThreadsToSpare = GetPatchConstantThreadLimit() > 1;
    for (const auto merge : {&CHullShader::MergeForkPhasesSharingOutputs, &CHullShader::MergeJoinPhasesSharingOutputs,
                             &CHullShader::MergeShortestForkPhases, &CHullShader::MergeShortestJoinPhases}) {
        // A limit of 1 asks for as few phases as possible, so the selective pass, which weighs
        // lengths against each other, is left out.
        if (hasThreadsToSpare) {
            RETURN_IF_FAILED((this->*merge)(false));
        }
        RETURN_IF_FAILED((this->*merge)(true));
    }
    return Status::Success;
}

Status CHullShader::MergeForkPhasesSharingOutputs(bool isAggressive)
{
    return CPhaseMerger(Description().Fork.Phases, GetPatchConstantThreadLimit())
        .MergePhasesSharingOutputs(isAggressive);
}

Status CHullShader::MergeJoinPhasesSharingOutputs(bool isAggressive)
{
    return CPhaseMerger(Description().Join.Phases, GetPatchConstantThreadLimit())
        .MergePhasesSharingOutputs(isAggressive);
}

Status CHullShader::MergeShortestForkPhases(bool isAggressive)
{
    return CPhaseMerger(Description().Fork.Phases, GetPatchConstantThreadLimit()).MergeShortestPhases(isAggressive);
}

Status CHullShader::MergeShortestJoinPhases(bool isAggressive)
{
    return CPhaseMerger(Description().Join.Phases, GetPatchConstantThreadLimit()).MergeShortestPhases(isAggressive);
}

// Both phases must be mergeable, and the indices refer to the fork list as it stands now.
Status CHullShader::MergeForkPhases(size_t kept, size_t absorbed)
{
    return CPhaseMerger(Description().Fork.Phases, GetPatchConstantThreadLimit()).Merge(kept, absorbed);
}

Status CHullShader::MergeJoinPhases(size_t kept, size_t absorbed)
{
    return CPhaseMerger(Description().Join.Phases, GetPatchConstantThreadLimit()).Merge(kept, absorbed);
}

void CHullShader::PlacePatchConstantInstances()
{
    PlaceInstances(Description().Fork);
    PlaceInstances(Description().Join);
}

Status CHullShader::ProvideControlPointPhase()
{
    Plinth::CRef<CControlPointShader>& phase = Description().ControlPointPhase;
    if (phase && !phase->IsProgramEmpty()) {
        return Status::Success;
    }
    // Worked out before the reset, as it matters whether a phase was declared. An absent phase
    // calls for the copy whenever there are output control points; a declared but empty one also
    // needs inputs to copy.
    const bool needsCopy =
        Description().OutputControlPointCount != 0 && (!phase || !Bindings().InputSignature.IsEmpty());
    phase.Reset();
    return needsCopy ? CreatePassThroughControlPointPhase() : Status::Success;
}

Status CHullShader::CreatePassThroughControlPointPhase()
{
    RETURN_IF_FAILED(CControlPointShader::Create(*this, Description().ControlPointPhase));
    CControlPointShader& phase = *Description().ControlPointPhase;
    // The new phase is still empty here, so its length cannot rule out the single-thread layout;
    // UsesSync alone decides that part.
    phase.IsPassThrough = UsesSingleThreadLayout() && !HasLargeControlPointInput();
    phase.UsesOutputControlPointId = true;
    phase.DeclareTemporary(0);

    CILBuilder il(phase);
    // Output control point 3 reads input control point 3: the id in this temporary indexes the
    // outer dimension of the input registers below.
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
    // Without a control point phase the signatures keep their holes.
    if (const auto& phase = Description().ControlPointPhase) {
        phase->Declarations().Outputs.FillHoles(kMaskXYZW);
        Bindings().InputSignature.FillHoles(kMaskXYZW);
        Bindings().OutputSignature.FillHoles(kMaskXYZW);
    }
}

Status CHullShader::CopySubroutinesIntoPhases()
{
    if (Description().Subroutines.IsEmpty()) {
        return Status::Success;
    }
    for (CHullMiniShader* phase : GetPhases()) {
        // Asked after merging, so a phase that absorbed a caller gets the bodies too. They go
        // behind the phase's own instructions.
        if (phase->CallsSubroutines()) {
            CILBuilder il(*phase);
            for (const SDecodedILInstruction& instruction : Description().Subroutines) {
                il.Append(instruction);
            }
            RETURN_IF_FAILED(il.Result());
        }
    }
    return Status::Success;
}

Status CHullShader::AppendEndMarkers()
{
    for (CHullMiniShader* phase : GetPhases()) {
        // The hull's AppendInstruction drops the End of the translated program, so each phase gets
        // its own here, behind any subroutines.
        RETURN_IF_FAILED(CILBuilder(*phase).End());
    }
    return Status::Success;
}

Status CHullShader::FinalizeHullShader()
{
    // The hull passes instructions on without analysing them itself, so these flags are gathered
    // from the phases before Finalize runs.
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
