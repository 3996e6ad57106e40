#pragma once

#include "orrin3d/compiler/decomposer/channel_decomposer.h"
#include "orrin3d/compiler/decomposer/stages/hull_symbol_table.h"
#include "orrin3d/compiler/decomposer/stages/patch_entry.h"
#include "orrin3d/compiler/lir/parallel/urb_access.h"
#include "orrin3d/shaders/hull_shader.h"

#include <array>
#include <optional>

namespace Orrin3D {

class CParallelTranslator;

// A hull thread runs two control points, one in each half of its registers.
inline constexpr uint32_t kHullPointsPerThread = 2;
// A fork or join phase runs one patch four channels wide, a value in half a register.
inline constexpr uint32_t kHullPatchConstantWidth = 4;

// How one phase fits into the hull kernel. The kernel puts the phases' code together, and chooses for each thread of a
// patch the phases that it runs; a phase falls through at its end into what follows it there.
struct SHullPhasePlan {
    SPatchEntryLayout Entry;
    uint32_t InputRegisters = 2; // of an input control point in the payload, a whole number of pairs
    // Control points too large for the payload stay in their entries, behind a header of this many vectors, and the
    // payload brings their handles.
    bool PullsInputs = false;
    uint32_t InputHeaderVectors = 0;
    uint32_t Thread = 0; // that runs a patch-constant phase
    // The only thread of its patch computes every control point, two at a time, in a loop.
    bool LoopsOverControlPoints = false;
    uint32_t CallVariant = 0; // the variant of the interface data whose distances the phase's interface calls read
};

// The frame of a hull phase: the input control points pushed and shared by what the thread runs, and the results
// written into the patch's entry. The payload is as the thread received it at the end, for the phases after it.
class CRyssHullPhaseDecomposer : public COrvShaderDecomposer {
public:
    // Two instances in the halves of each register, unless the phase says otherwise.
    URBDispatchMode GetDispatchMode() const override { return URBDispatchMode::DualInstance; }
    uint32_t GetStageVertexCount() const override { return m_Phase.HullDescription().InputControlPointCount; }
    uint32_t GetOutputControlPointCount() const override { return m_Phase.HullDescription().OutputControlPointCount; }
    uint32_t GetPatchConstantCount() const override
    {
        return SPatchEntryLayout::kRegistersPerRow * m_Plan.Entry.ConstantRows;
    }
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
    // What lies in the patch's entry, for the operands that only the entry holds: here a register of the entry by its
    // number, which the hull kernel uses as it will.
    Status ReadURBOperand(const SURBOperandRead& read, COrvLIRInstructionList& list) override;

protected:
    CRyssHullPhaseDecomposer(const Platform::SAdapterInfo& adapter, const CHullMiniShader& phase,
                             CRyssHullShaderSymbolTable& symbols, const SHullPhasePlan& plan);

    COrvChannelDecomposer& GetChannelDecomposer() override { return *m_Channels; }
    Status EmitPrologue(COrvLIRInstructionList& list) final;
    Status EmitEpilogue(COrvLIRInstructionList& list) final;

    // Opens the condition under which the phase's program runs, if there is one, and closes it, with what comes
    // before the next time round the program.
    virtual void EmitGuard(CParallelTranslator&) {}
    virtual void EmitGuardEnd(CParallelTranslator&) {}
    // Before the program: what the phase's own kind needs.
    virtual void EmitPhasePrologue(CParallelTranslator&) {}
    virtual void EmitWrites(CParallelTranslator& t) = 0;

    void EditHeader(CParallelTranslator& t, ValueNumber header, const SURBHeaderEdit& edit);
    // Reads a vector of the patch's entry into both halves of `to`; with `isRelative` the staging value of the
    // source adds to its number.
    Status ReadVector(COrvLIRInstructionList& list, uint32_t vector, bool isRelative, uint32_t source, ValueNumber to);
    CParallelTranslator Translator(COrvLIRInstructionList& list);
    uint32_t GetSlotCount() const { return Orrin3D::GetSlotCount(GetDispatchMode()); }

    const CHullMiniShader& m_Phase;
    CRyssHullShaderSymbolTable& m_Symbols;
    SHullPhasePlan m_Plan;

private:
    void EmitPhaseIds(CParallelTranslator& t);
    void EmitHeaderClear(COrvLIRInstructionList& list);
    void EmitHeaderMove(COrvLIRInstructionList& list, ValueNumber to, ValueNumber from);
    void KeepPayload(COrvLIRInstructionList& list);

    std::unique_ptr<COrvChannelDecomposer> m_Channels;
    SDecodedILInstruction m_Nop;
};

// Two output control points to a thread: thread i computes 2i in its lower half and 2i + 1 in its upper half, or a
// lone thread computes them all, 2k and 2k + 1 the k-th time round.
class CRyss_0HullShaderControlPointDecomposer final : public CRyssHullPhaseDecomposer {
public:
    CRyss_0HullShaderControlPointDecomposer(const Platform::SAdapterInfo& adapter, const CControlPointShader& phase,
                                            CRyssHullShaderSymbolTable& symbols, const SHullPhasePlan& plan);

    // And its own outputs written so far.
    Status ReadURBOperand(const SURBOperandRead& read, COrvLIRInstructionList& list) override;

private:
    void EmitGuard(CParallelTranslator& t) override;
    void EmitGuardEnd(CParallelTranslator& t) override;
    void EmitWrites(CParallelTranslator& t) override;
    Status EmitPassThrough(COrvLIRInstructionList& list);
};

// A fork or join phase, on the thread that the kernel chooses for it. Its program works on one patch, four channels
// wide, a value in half a register; a row of the patch's entry is two values. The entry holds the patch's header, with
// the tessellation factors, in its first row; patch constant r in vector 2 + r; and the output control points after
// the patch constants, from the first whole row on.
class CRyss_0HullShaderPatchConstantDecomposer final : public CRyssHullPhaseDecomposer {
public:
    CRyss_0HullShaderPatchConstantDecomposer(const Platform::SAdapterInfo& adapter, const CPatchConstantShader& phase,
                                             CRyssHullShaderSymbolTable& symbols, const SHullPhasePlan& plan);

    URBDispatchMode GetDispatchMode() const override { return URBDispatchMode::Single; }
    // The four channels are the one patch's vector, so a slot chosen at run time is the same in all of them.
    bool UsesDynamicResourceIndexing() const override { return false; }

    // Patch constants that the earlier phases wrote, and the output control points.
    Status ReadURBOperand(const SURBOperandRead& read, COrvLIRInstructionList& list) override;
    // `offset` counts vectors from the start of the entry; with `isRelative` the source's staging value adds to it.
    Status ReadPatchConstantFromURB(bool isRelative, uint32_t offset, ValueNumber to, uint32_t source,
                                    COrvLIRInstructionList& list);
    // `offset` counts vectors from the first output control point.
    Status ReadOutputControlPointFromURB(bool isRelative, uint32_t offset, ValueNumber to, uint32_t source,
                                         COrvLIRInstructionList& list);
    // Another way to write the outputs: every declared one in turn, two to a row, in messages of at most 14 rows
    // that continue one another, wherever the header's own offset points. The epilogue does not take it.
    Status EmitPatchConstantWrites(COrvLIRInstructionList& list);

private:
    // Where the epilogue finds the factor of a dword of the patch's header.
    struct SFactorSource {
        uint32_t Register;
        uint32_t Component;
    };
    static constexpr uint32_t kPatchHeaderDwords = 8;

    void EmitPhasePrologue(CParallelTranslator& t) override;
    void EmitWrites(CParallelTranslator& t) override;

    void ScanTessellationFactorOutputs();
    void EmitInstanceNumber(CParallelTranslator& t);
    void EmitOutputWrites(CParallelTranslator& t);
    void EmitOutputRunWrite(CParallelTranslator& t, uint32_t first, uint32_t last);
    void EmitSingleOutputWrite(CParallelTranslator& t, uint32_t number);
    void GatherTessellationFactors(CParallelTranslator& t);
    void EmitPatchHeaderWrite(CParallelTranslator& t);
    // The channel mask of a write, by the dword of a row, and where in the entry it begins.
    void EmitHeaderSetup(CParallelTranslator& t, uint32_t channelMask, std::optional<uint32_t> offset);
    // An HWord message of `data`, two values to a row.
    void EmitWrite(CParallelTranslator& t, std::span<const ValueNumber> data, SURBAccessAttributes attributes);
    ComponentMask MaskOf(uint32_t number) const;

    std::array<std::optional<SFactorSource>, kPatchHeaderDwords> m_FactorSources = {};
    uint32_t m_UpperHeaderMask = 0; // bit d - 4 for each of dwords 4 to 7 that has a factor
    uint32_t m_LowerHeaderMask = 0; // bit d for dwords 2 and 3
};

// Null for a generation without the stage.
std::unique_ptr<COrvShaderDecomposer> CreateHullPhaseDecomposer(const Platform::SAdapterInfo& adapter,
                                                                const CHullMiniShader& phase,
                                                                CRyssHullShaderSymbolTable& symbols,
                                                                const SHullPhasePlan& plan);

} // namespace Orrin3D
