// The phases of a hull shader. The passes, the decomposers and the kernel program treat each as a small shader; its
// bindings and signatures are those of the hull shader.
#pragma once

#include "orrin3d/shaders/shader.h"

#include <concepts>
#include <new>

namespace Orrin3D {

class CHullShader;
struct SHullShaderDescription;

enum class HullPhaseKind : uint8_t { ControlPoint = 1, Fork, Join };

// Lives no longer than its hull shader.
class CHullMiniShader : public CShader {
public:
    HullPhaseKind GetKind() const { return m_Kind; }
    const SHullShaderDescription& HullDescription() const { return *m_HullDescription; }
    uint32_t GetLength() const { return Declarations().InstructionList.GetInstructionCount(); }
    bool CallsSubroutines() const;

    Plinth::CRef<CShader> Clone() const override { return nullptr; }

    // The phase as one of `hull`, a copy of its hull shader with bindings of its own: a program of its own, and the
    // bindings and the description of `hull`. It throws std::bad_alloc without memory.
    template <std::derived_from<CHullMiniShader> TPhase>
    static Plinth::CRef<TPhase> CopyForHull(const TPhase& phase, CHullShader& hull)
    {
        Plinth::CRef<TPhase> copy = Plinth::MakeRef<TPhase>(phase);
        if (!copy) {
            throw std::bad_alloc();
        }
        copy->JoinHull(hull);
        return copy;
    }

protected:
    CHullMiniShader(CHullShader& hull, HullPhaseKind kind);
    CHullMiniShader(const CHullMiniShader&) = default;

    // Any phase may read a register of the patch's entry by its number, where the hull declares a patch constant.
    bool IsStageRegisterDeclared(const SILRegister& operand) const override;

private:
    void AnalyzeInstruction(const SDecodedILInstruction& instruction) override;
    void JoinHull(CHullShader& hull);

    SHullShaderDescription* m_HullDescription;
    HullPhaseKind m_Kind;
};

// Runs once for each output control point.
class CControlPointShader final : public CHullMiniShader {
public:
    static Status Create(CHullShader& hull, Plinth::CRef<CControlPointShader>& phase) { return Make(phase, hull); }
    explicit CControlPointShader(CHullShader& hull) : CHullMiniShader(hull, HullPhaseKind::ControlPoint) {}

    bool UsesOutputControlPointId = false;
    bool IsPassThrough = false; // The hull kernel copies the control points itself.
};

// A fork or join phase: runs InstanceCount times for each patch.
class CPatchConstantShader final : public CHullMiniShader {
public:
    static Status Create(CHullShader& hull, HullPhaseKind kind, Plinth::CRef<CPatchConstantShader>& phase)
    {
        return Make(phase, hull, kind);
    }
    CPatchConstantShader(CHullShader& hull, HullPhaseKind kind) : CHullMiniShader(hull, kind) {}

    // Makes a phase that reads its instance id one instance, with a copy of the program for each id.
    Status UnrollInstances();
    // Whether it runs once, and to its end.
    bool IsMergeable() const;
    // Makes this phase run the program of the other after its own. Both must be mergeable.
    Status Absorb(const CPatchConstantShader& other);

    CShaderInputDecl OutputControlPointInputs{kShaderRegisterCount};
    CShaderInputDecl PatchConstantInputs{kShaderRegisterCount}; // Join phases only.
    uint32_t InstanceCount = 1;
    uint32_t InstanceBase = 0; // The instances of the earlier phases of its kind.
    bool UsesInstanceId = false;

private:
    bool IsStageRegisterDeclared(const SILRegister& operand) const override;
    // Declares in the target what this phase declares.
    void MergeDeclarationsInto(CPatchConstantShader& target) const;
    // The target runs its own program and then this one's, each without its returns.
    Status AppendInstructionsInto(CPatchConstantShader& target) const;
};

} // namespace Orrin3D
