#pragma once

#include "orrin3d/shaders/hull_phase.h"
#include "orrin3d/shaders/tessellation.h"

namespace Orrin3D {

// The fork phases or the join phases.
struct SPatchConstantPhases {
    std::vector<Plinth::CRef<CPatchConstantShader>> Phases;
    uint32_t TotalInstanceCount = 0; // From the preparation.
    bool ReadsInputControlPoints = false;
    bool ReadsOutputControlPoints = false;
    bool ReadsPatchConstants = false;
    std::bitset<kShaderRegisterCount> Outputs;
    std::bitset<kShaderRegisterCount> OutputsWrittenAgain; // Declared more than once.
};

struct SHullShaderDescription {
    uint32_t InputControlPointCount = 0;
    uint32_t OutputControlPointCount = 0;
    TessellatorDomain Domain = TessellatorDomain::Quad;
    TessellatorPartitioning Partitioning = TessellatorPartitioning::Integer;
    TessellatorOutputPrimitive OutputPrimitive = TessellatorOutputPrimitive::Point;
    float MaxTessFactor = 64.0f;
    CShaderOutputDecl PatchConstantSignature{kShaderRegisterCount};
    CShaderFiniteDecl DeclaredInputs; // By any phase.
    bool UsesSync = false;

    Plinth::CRef<CControlPointShader> ControlPointPhase; // May be null.
    SPatchConstantPhases Fork;
    SPatchConstantPhases Join;

    // Subroutines belong to all phases; the preparation copies them into those that call one.
    CShaderInstructionList Subroutines;
    uint32_t MaxTemporaryCount = 0;

    uint32_t GetPatchConstantInstanceCount() const
    {
        return std::max(Fork.TotalInstanceCount, Join.TotalInstanceCount);
    }
};

// A hull shader has no program of its own. Registers and instructions go to the phase begun last, and nowhere before
// the first. The order of use: PrepareHullShader, the shader compiler on each of GetPhases, FinalizeHullShader.
class CHullShader final : public CShader {
public:
    static Status Create(Plinth::CRef<CHullShader>& shader) { return Make(shader); }
    CHullShader();

    SHullShaderDescription& Description() { return *m_Description; }
    const SHullShaderDescription& Description() const { return *m_Description; }
    // The control-point phase, the fork phases, the join phases.
    std::vector<CHullMiniShader*> GetPhases() const;

    Plinth::CRef<CShader> Clone() const override { return Plinth::MakeRef<CHullShader>(*this); }

    Status BeginPhase(HullPhaseKind kind);
    Status BeginControlPointPhase() { return BeginPhase(HullPhaseKind::ControlPoint); }
    Status BeginForkPhase() { return BeginPhase(HullPhaseKind::Fork); }
    Status BeginJoinPhase() { return BeginPhase(HullPhaseKind::Join); }
    // The current phase if it is of this kind, else null.
    CPatchConstantShader* GetCurrentPhase(HullPhaseKind kind) const;

    void DeclareInput(uint32_t number, SystemValue value, ComponentMask mask) override;
    void DeclareOutput(uint32_t number, SystemValue value, uint32_t index, ComponentMask mask) override;
    void DeclareInputRange(uint32_t first, uint32_t last) override;
    void DeclareOutputRange(uint32_t first, uint32_t last) override;
    void DeclareTemporaries(uint32_t count) override;
    void DeclareIndexedTemporaryArray(uint32_t array, uint32_t registerCount) override;
    void DeclarePrimitiveId() override;
    // For fork and join phases.
    void DeclareOutputControlPointInput(uint32_t number, SystemValue value, ComponentMask mask);
    void DeclareOutputControlPointInputRange(uint32_t first, uint32_t last);
    // For join phases.
    void DeclarePatchConstantInput(uint32_t number, SystemValue value, ComponentMask mask);
    void DeclarePatchConstantInputRange(uint32_t first, uint32_t last);

    Status AppendInstruction(const SDecodedILInstruction& instruction) override;

    // Reshapes the phases into what the hull kernel runs. It may throw std::bad_alloc.
    Status PrepareHullShader();
    Status FinalizeHullShader();

    // Whether one thread runs the whole patch.
    bool UsesSingleThreadLayout() const;
    // Whether the input control points are too large to be pushed with the payload.
    bool HasLargeControlPointInput() const;
    // Whether the output control points, each rounded up to a whole pair of registers, take more registers than a
    // patch may push; a Ryss hull kernel that exceeds it would run one patch at a time.
    bool ExceedsPatchRegisterBudget() const;

private:
    friend class CHullMiniShader;

    // The phases hold the program, so a copy with a program of its own has phases of its own.
    void OwnStageDescription() override;
    // Those of the current phase's kind; null outside fork and join phases.
    SPatchConstantPhases* GetCurrentPhases() const;
    Status ProvideControlPointPhase();
    Status CreatePassThroughControlPointPhase();
    void FillDeclarationHoles();
    // Gives every phase that reads its instance id one instance of its own.
    Status PrepareInstancedPhases();
    // Trades fewer patch-constant threads against longer ones, fork and join phases apart.
    Status MergePatchConstantPhases();
    // A conservative pass merges only what leaves the longest thread as it is; an aggressive one also merges whatever
    // it takes to get down to the thread limit.
    Status MergeForkPhasesSharingOutputs(bool isAggressive);
    Status MergeJoinPhasesSharingOutputs(bool isAggressive);
    Status MergeShortestForkPhases(bool isAggressive);
    Status MergeShortestJoinPhases(bool isAggressive);
    // Phase `absorbed` of the list runs after phase `kept`, in one thread.
    Status MergeForkPhases(size_t kept, size_t absorbed);
    Status MergeJoinPhases(size_t kept, size_t absorbed);
    size_t GetPatchConstantThreadLimit() const;
    void PlacePatchConstantInstances();
    Status CopySubroutinesIntoPhases();
    Status AppendEndMarkers();

    std::shared_ptr<SHullShaderDescription> m_Description;
    CHullMiniShader* m_CurrentPhase = nullptr;
    std::optional<SILNesting> m_Subroutine; // While one is being appended.
};

} // namespace Orrin3D
