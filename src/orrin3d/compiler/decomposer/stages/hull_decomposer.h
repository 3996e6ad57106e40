#pragma once

#include "orrin3d/compiler/decomposer/channel_decomposer.h"
#include "orrin3d/compiler/decomposer/stages/hull_symbol_table.h"
#include "orrin3d/compiler/decomposer/stages/patch_entry.h"
#include "orrin3d/shaders/hull_shader.h"

#include <optional>

namespace Orrin3D {

class CParallelTranslator;

// A hull thread runs two control points, one in each half of its registers.
inline constexpr uint32_t kHullPointsPerThread = 2;

// How one phase fits into the hull kernel. The phases follow one another in the kernel, and every thread of a patch
// runs them all, each guarded for the threads that it concerns.
struct SHullPhasePlan {
    SPatchEntryLayout Entry;
    uint32_t InputRegisters = 2; // of an input control point in the payload, a whole number of pairs
    // Control points too large for the payload stay in their entries, behind a header of this many vectors, and the
    // payload brings their handles.
    bool PullsInputs = false;
    uint32_t InputHeaderVectors = 0;
    uint32_t ThreadCount = 1;           // of a patch
    std::optional<uint32_t> OnlyThread; // of a patch-constant phase; by default every thread
    bool WaitsForOtherThreads = false;  // a barrier of all threads comes first
    // The only thread of its patch computes every control point, two at a time, in a loop.
    bool LoopsOverControlPoints = false;
    bool EndsThread = false; // the last phase
    // A traced kernel's record spans all its phases, from the first to the last, in the thread's top registers.
    bool BeginsTrace = false;
};

// The frame of a hull phase: two instances in the halves of each register, the input control points pushed and shared
// by both, and the results written into the patch's entry. The payload stays untouched, for the phases after it.
class CRyssHullPhaseDecomposer : public COrvShaderDecomposer {
public:
    URBDispatchMode GetDispatchMode() const override { return URBDispatchMode::DualInstance; }
    uint32_t GetStageVertexCount() const override { return m_Phase.HullDescription().InputControlPointCount; }
    // Every phase finds all the registers of the hull's input control points in the payload, whatever it declares.
    uint32_t GetInputCount() const override { return m_Plan.InputRegisters; }
    uint32_t GetHighestInputRegister() const override { return m_Plan.InputRegisters - 1; }
    uint32_t GetControlPointStride() const override
    {
        return SPatchEntryLayout::kRegistersPerRow * m_Plan.Entry.ControlPointRows;
    }
    bool PullsInputs() const override { return m_Plan.PullsInputs; }
    Status LoadInputFromURB(SLIRFlags, const SDecodedILInstruction& instruction, uint32_t source, ComponentMask,
                            COrvLIRInstructionList& list) final;
    // Every phase reads the patch's entry in the same way: the patch constants, and the output control points that
    // are there already.
    Status ReadURBOperand(const SURBOperandRead& read, COrvLIRInstructionList& list) final;

protected:
    CRyssHullPhaseDecomposer(const Platform::SAdapterInfo& adapter, const CHullMiniShader& phase,
                             CHullShaderSymbolTable& symbols, const SHullPhasePlan& plan);

    COrvChannelDecomposer& GetChannelDecomposer() override { return *m_Channels; }
    Status EmitPrologue(COrvLIRInstructionList& list) final;
    Status EmitEpilogue(COrvLIRInstructionList& list) final;

    // Opens the condition under which the phase's program runs.
    virtual void EmitGuard(CParallelTranslator& t) = 0;
    virtual void EmitWrites(CParallelTranslator& t) = 0;
    // After the condition has closed: what comes before the next time round the program, if there is one.
    virtual void EmitRepeat(CParallelTranslator&) {}

    // A message to the patch's entry, which carries one register of each instance.
    void EmitVectorWrite(CParallelTranslator& t, ValueNumber data, uint32_t vector, ComponentMask mask);
    CParallelTranslator Translator(COrvLIRInstructionList& list);

    const CHullMiniShader& m_Phase;
    CHullShaderSymbolTable& m_Symbols;
    SHullPhasePlan m_Plan;

private:
    void EmitPhaseIds(CParallelTranslator& t);
    void EmitInputRelease(CParallelTranslator& t);
    void EditHeader(CParallelTranslator& t, const SURBHeaderEdit& edit);
    void KeepPayload(COrvLIRInstructionList& list);
    Status ReadVector(COrvLIRInstructionList& list, uint32_t vector, std::optional<ValueNumber> index, ValueNumber to);

    std::unique_ptr<COrvChannelDecomposer> m_Channels;
    SDecodedILInstruction m_Nop;
};

// Two output control points to a thread: thread i computes 2i in its lower half and 2i + 1 in its upper half, or a
// lone thread computes them all, 2k and 2k + 1 the k-th time round.
class CRyssHullControlPointDecomposer final : public CRyssHullPhaseDecomposer {
public:
    CRyssHullControlPointDecomposer(const Platform::SAdapterInfo& adapter, const CControlPointShader& phase,
                                    CHullShaderSymbolTable& symbols, const SHullPhasePlan& plan);

private:
    void EmitGuard(CParallelTranslator& t) override;
    void EmitWrites(CParallelTranslator& t) override;
    void EmitRepeat(CParallelTranslator& t) override;
    Status EmitPassThrough(COrvLIRInstructionList& list);
};

// A fork or join phase, on one thread; both halves compute the same. It writes its patch constants and the
// tessellation factors among them, and reads those of the earlier phases and the output control points from the entry.
class CRyssHullPatchConstantDecomposer final : public CRyssHullPhaseDecomposer {
public:
    CRyssHullPatchConstantDecomposer(const Platform::SAdapterInfo& adapter, const CPatchConstantShader& phase,
                                     CHullShaderSymbolTable& symbols, const SHullPhasePlan& plan);

private:
    void EmitGuard(CParallelTranslator& t) override;
    void EmitWrites(CParallelTranslator& t) override;
    void EmitFactorWrites(CParallelTranslator& t);
};

// Null for a generation without the stage.
std::unique_ptr<COrvShaderDecomposer> CreateHullPhaseDecomposer(const Platform::SAdapterInfo& adapter,
                                                                const CHullMiniShader& phase,
                                                                CHullShaderSymbolTable& symbols,
                                                                const SHullPhasePlan& plan);

} // namespace Orrin3D
