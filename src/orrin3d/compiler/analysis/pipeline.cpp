/*
 * Takes a kernel from its decomposed form to allocated registers by running the passes in a fixed
 * order. The kernel is validated and put into SSA form, options with nothing to do are dropped,
 * and the rewriting passes run. Then the register need is estimated, which decides whether to stop
 * early and whether code may be moved. Finally phis are replaced, liveness is computed again and
 * registers are allocated. The steps share the kernel, its options and the result: clearing an
 * option early switches off every later step that tests it.
 */
#include "orrin3d/compiler/analysis/pipeline.h"

#include "orrin3d/compiler/analysis/allocation/register_allocator.h"
#include "orrin3d/compiler/analysis/allocation/tie_copy_widening.h"
#include "orrin3d/compiler/analysis/dataflow/dead_code.h"
#include "orrin3d/compiler/analysis/dataflow/liveness.h"
#include "orrin3d/compiler/analysis/loads/compute_load_coalescing.h"
#include "orrin3d/compiler/analysis/loads/constant_buffer_blocks.h"
#include "orrin3d/compiler/analysis/loads/constant_load_merging.h"
#include "orrin3d/compiler/analysis/messages/atomic_send_runs.h"
#include "orrin3d/compiler/analysis/messages/message_registers.h"
#include "orrin3d/compiler/analysis/messages/scalar_atomics.h"
#include "orrin3d/compiler/analysis/optimisation/accumulator_chaining.h"
#include "orrin3d/compiler/analysis/optimisation/code_motion.h"
#include "orrin3d/compiler/analysis/optimisation/copy_propagation.h"
#include "orrin3d/compiler/analysis/optimisation/latency_motion.h"
#include "orrin3d/compiler/analysis/optimisation/loop_invariant_motion.h"
#include "orrin3d/compiler/analysis/optimisation/peephole.h"
#include "orrin3d/compiler/analysis/optimisation/placement.h"
#include "orrin3d/compiler/analysis/optimisation/pointer_alignment.h"
#include "orrin3d/compiler/analysis/optimisation/pointer_block_reads.h"
#include "orrin3d/compiler/analysis/optimisation/saturate_folding.h"
#include "orrin3d/compiler/analysis/optimisation/source_forwarding.h"
#include "orrin3d/compiler/analysis/optimisation/uniform_conversion.h"
#include "orrin3d/compiler/analysis/optimisation/value_numbering.h"
#include "orrin3d/compiler/analysis/optimisation/wide_alu_splitting.h"
#include "orrin3d/compiler/analysis/ssa/constant_folding.h"
#include "orrin3d/compiler/analysis/ssa/construction.h"
#include "orrin3d/compiler/analysis/ssa/destruction.h"
#include "orrin3d/compiler/analysis/ssa/double_round_trips.h"
#include "orrin3d/compiler/lir/parallel/opcode.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/compiler/lir/serial/opcode.h"
#include "orrin3d/shaders/shader.h"

#include "plinth/arithmetic.h"
#include <cstdio>
#include <cstdlib>

namespace Orrin3D {

using enum CompileOption;

namespace {

// Validate refuses a kernel whose grouping level is above this.
constexpr uint32_t kMaxConstantGroupingLevel = 5;

// An option is dropped unless some instruction gives its pass something to do.
struct SEvidence {
    // The options of one row are kept or dropped together, so one matching instruction keeps them
    // all.
    CompileOption Options;
    bool (*IsGivenBy)(const COrvLIRInstruction&);
};

// True if the instruction is of any one of the listed kinds. As the kinds are template arguments,
// each instance is a plain function that fits the pointer in SEvidence.
template <LIRKind... Kinds>
bool IsOfKind(const COrvLIRInstruction& instruction)
{
    return ((instruction.GetKind() == Kinds) || ...);
}

template <LIRTrait Traits>
bool HasTrait(const COrvLIRInstruction& instruction)
{
    return instruction.Has(Traits);
}

// An option that is in no row is never dropped for want of evidence. A pass that learns to handle
// further instructions needs its row widened too, or it will be switched off for kernels that have
// only those.
constexpr SEvidence kEvidence[] = {
    {DirectConstantBlocks | IndexedConstantBlocks, HasTrait<LIRTrait::MergeableConstantLoad>},
    {CopyPropagation, HasTrait<LIRTrait::ReplicateComponent | LIRTrait::ReplicateVector>},
    {DoubleRoundTrips, HasTrait<LIRTrait::DoublePrecision>},
    {ScalarAtomics, IsOfKind<LIRKind::RyssSerialLoad, LIRKind::RyssSerialStore>},
    {ComputeLoadCoalescing, IsOfKind<LIRKind::RyssSerialLoad>},
    {AtomicSendRuns, IsOfKind<LIRKind::SerialSample, LIRKind::RenderTargetWrite>},
    {ConditionalMotion, IsOfKind<LIRKind::FlowControl>},
    {SplitWideALU, [](const auto& i) { return i.GetKind() == LIRKind::SerialALU && i.GetExecWidth() == 16; }},
    {SimplifyALU | SaturateFolding, [](const auto& i) { return i.Is(SerialOp::FMOV) || i.Is(ParallelOp::FMOV); }},
};

// Used for a single run. It refers to the kernel's own options rather than a copy, so whatever is
// cleared here stays cleared in the kernel afterwards.
class CPipeline {
public:
    CPipeline(COrvKernelFunctionList& kernel, const SPipelineRequest& request, SPipelineResult& result)
        : m_Kernel(kernel), m_Options(kernel.Options()), m_Request(request), m_Result(result)
    {
    }

    Status Run()
    {
        RETURN_IF_FAILED(Validate());
        // No pass has run yet; this shows an observer the kernel as it came in.
        Report("Decompose");
        RunPass("ConvertToSSA", ConvertToSSA);
        // Must come before Optimise, which tests the reduced options and the pointer flag that is
        // set here.
        RestrictOptions();
        Optimise();
        // A failed ConvertUniformValues is kept in m_Status and ends the run here, after the rest
        // of Optimise.
        RETURN_IF_FAILED(m_Status);
        if (m_Options.Has(SplitWideALU)) {
            // The function has two overloads, so its name alone cannot be passed as a template
            // argument; the lambda picks the one for a whole kernel.
            RunPass("SplitWideALUInstructions",
                    [](COrvKernelFunctionList& kernel) { SplitWideALUInstructions(kernel); });
            // The halves may read past the joins that fed a wide instruction, which can leave
            // those joins without readers. They go before the pressure is measured.
            RunPass("EliminateDeadInstructions", EliminateDeadInstructions);
        }

        RunPass("NarrowChannels", ComputeLiveValues, LivenessMode::NarrowChannels);
        // The pressure is counted in values and rounded up to whole registers: 130 values at 8 to
        // a register give 17.
        m_Result.RegisterEstimate =
            Plinth::DivideRoundingUp(ComputeRegisterPressure(m_Kernel), m_Kernel.GetValuesPerRegister());
        m_Result.BudgetExceeded = m_Result.RegisterEstimate > m_Request.MaxRegisters;
        // This still returns success, so the caller has to look at BudgetExceeded to learn that no
        // registers were allocated. If spilling is allowed, the run goes on over budget, but
        // MoveCode then does nothing.
        if (m_Result.BudgetExceeded && !m_Request.MaySpill) {
            return Status::Success;
        }
        // The passes that move code, and so need the pressure, belong here.
        if (m_Options.Has(ConditionalMotion)) {
            RunPass("SinkIntoConditionalCode", [](COrvKernelFunctionList& kernel) {
                // Sinking changes where values are live, so liveness is computed again, but only
                // if something moved.
                if (SinkIntoConditionalCode(kernel)) {
                    ComputeLiveValues(kernel, LivenessMode::NarrowChannels);
                }
            });
        }
        if (m_Options.Has(SourceForwarding)) {
            RunPass("ForwardPreservedChannelReads",
                    [](COrvKernelFunctionList& kernel) { ForwardPreservedChannelReads(kernel); });
        }
        MoveCode();

        // This ends the SSA form, so passes that depend on it have to run above.
        RunPass("ReplacePhis", ReplacePhis);
        // With a single function of a single block there are no paths that merge, so the step is
        // left out.
        if (m_Kernel.Functions().size() > 1 || m_Kernel.GetMainKernelFunction().Graph.GetBlockCount() > 1) {
            RunPass("WidenTieCopies",
                    [](COrvKernelFunctionList& kernel) { WidenTieCopies(kernel, TieCopyBlocks::All); });
        }
        if (m_Options.Has(MessageRegisters)) {
            RunPass("AssignMessageRegisters", AssignMessageRegisters, m_Request);
        }
        if (m_Options.Has(AccumulatorChaining)) {
            RunPass("ChainThroughAccumulator", [](COrvKernelFunctionList& kernel) { ChainThroughAccumulator(kernel); });
        }
        // Phi replacement and the passes after it have changed the code since liveness was last
        // computed, and the allocator needs it current.
        RunPass("NarrowSamples", ComputeLiveValues, LivenessMode::NarrowSamples);
        RETURN_IF_FAILED(AllocateRegisters(m_Kernel, m_Request, m_Result));
        Report("AllocateRegisters");
        // Runs are marked only in code that has its registers. LatencyMotion is cleared for a
        // retry, so a retry marks none either.
        if (m_Result.IsAllocated && m_Options.Has(AtomicSendRuns) && m_Options.Has(LatencyMotion)) {
            RunPass("MarkAtomicSendRuns", [](COrvKernelFunctionList& kernel) { MarkAtomicSendRuns(kernel); });
        }
        return Status::Success;
    }

private:
    // The passes that rewrite the SSA form. Each finds the def-use table current and leaves it so.
    void Optimise()
    {
        const ShaderStage stage = m_Kernel.Decomposer().GetStage();
        // The two steps can be on independently, and the pass is left out if both are off.
        // SkipsSerialMoves is true for every stage but pixel and compute, a vertex shader for
        // example.
        const SSourceForwarding forwarding = {
            .PartialWrites = m_Options.Has(SourceForwarding),
            .Moves = m_Options.Has(SimplifyALU),
            .SkipsSerialMoves = stage != ShaderStage::Pixel && stage != ShaderStage::Compute,
        };
        if (forwarding.PartialWrites || forwarding.Moves) {
            RunPass(
                "ForwardSources",
                [](COrvKernelFunctionList& kernel, const SSourceForwarding& steps) { ForwardSources(kernel, steps); },
                forwarding);
        }
        // Comes before the constant loads are merged, because a grouping level other than 0 is
        // enough to make PlaceValues compute placements.
        PlaceValues();
        if (m_Kernel.Functions().size() > 1) {
            RunPass("WidenSubroutineTieCopies",
                    [](COrvKernelFunctionList& kernel) { WidenTieCopies(kernel, TieCopyBlocks::SubroutineExits); });
        }
        if (m_Options.ConstantGroupingLevel != 0) {
            RunPass("MergeConstantBufferLoads",
                    [](COrvKernelFunctionList& kernel) { MergeConstantBufferLoads(kernel); });
        }
        if (m_Options.Has(DoubleRoundTrips)) {
            RunPass("BypassDoublePrecisionRoundTrips",
                    [](COrvKernelFunctionList& kernel) { BypassDoublePrecisionRoundTrips(kernel); });
        }
        if (m_Options.Has(Peephole)) {
            // The mode option does not switch the pass on by itself; it only sets the flag that
            // the pass receives.
            RunPass(
                "ApplyPeepholes", [](COrvKernelFunctionList& kernel, bool fuses) { ApplyPeepholes(kernel, fuses); },
                m_Options.Has(PeepholeMode));
        }
        if (m_Options.Has(DirectConstantBlocks)) {
            RunPass(
                "BuildDirectConstantBufferBlocks",
                [](COrvKernelFunctionList& kernel, uint32_t length) {
                    BuildConstantBufferBlocks(kernel, ConstantBlockForm::Direct, length);
                },
                GetProgramLength());
        }
        if (m_Options.Has(CopyPropagation)) {
            RunPass("PropagateCopies", [](COrvKernelFunctionList& kernel) { PropagateCopies(kernel); });
        }
        if (m_Options.Has(ConstantFolding)) {
            RunPass("FoldConstants", FoldConstants);
        }
        // Follows constant folding, which can make two instructions equal that differed before.
        if (m_Options.Has(ValueNumbering)) {
            RunPass("NumberValues", NumberValues);
        }
        if (m_Options.Has(ComputeLoadCoalescing)) {
            RunPass("CoalesceLoads", [](COrvKernelFunctionList& kernel) { CoalesceLoads(kernel); });
        }
        if (m_Options.Has(SaturateFolding)) {
            RunPass("FoldSaturatingMoves", [](COrvKernelFunctionList& kernel) { FoldSaturatingMoves(kernel); });
        }
        // Once value numbering has made the indexes of one element alike.
        if (m_Options.Has(IndexedConstantBlocks)) {
            RunPass(
                "BuildIndexedConstantBufferBlocks",
                [](COrvKernelFunctionList& kernel, uint32_t length) {
                    BuildConstantBufferBlocks(kernel, ConstantBlockForm::Indexed, length);
                },
                GetProgramLength());
        }
        // Value numbering can make two moves one, whose readers are then rewritten too.
        if (m_Options.Has(CopyPropagation)) {
            RunPass("PropagateCopiesAgain", [](COrvKernelFunctionList& kernel) { PropagateCopies(kernel); });
        }
        // Once the constants are known: a pointer read that every channel makes alike is one block for all.
        if (m_HasPointers) {
            // The flag was set in RestrictOptions, from the instructions as they were before these
            // passes ran.
            RunPass("ReadUniformPointerBlocks",
                    [](COrvKernelFunctionList& kernel) { ReadUniformPointerBlocks(kernel); });
            RunPass("SetConstantPointerAddresses",
                    [](COrvKernelFunctionList& kernel) { SetConstantPointerAddresses(kernel); });
            RunPass("ProvePointerAlignment", [](COrvKernelFunctionList& kernel) { ProvePointerAlignment(kernel); });
        }
        // Runs whatever the options are, so that instructions left without readers by the passes
        // above do not count towards the register estimate.
        RunPass("EliminateDeadInstructions", EliminateDeadInstructions);
    }

    // Where each value becomes available, for the steps that compute values once that are the same in every channel.
    // Placements that do not settle leave everything where it is.
    void PlaceValues()
    {
        if (!m_Options.Has(ScalarConversion | ScalarAtomics) && m_Options.ConstantGroupingLevel == 0) {
            return;
        }
        if (PropagateControlLevels(m_Kernel) != Status::Success) {
            // Pinning every instruction overwrites whatever placements the failed attempt left.
            // Constant load merging may still run and then finds everything pinned, while the two
            // scalar options are cleared so that the steps below are skipped.
            m_Kernel.ForEachInstruction([](COrvLIRInstruction& instruction) {
                instruction.PassState().PlacementBlock = SLIRPassState::kPinned;
            });
            m_Options.Clear(ScalarConversion | ScalarAtomics);
        }
        Report("PropagateControlLevels");
        // Uniform values are converted only in a kernel without subroutines. This is the one place
        // that writes m_Status.
        if (m_Options.Has(ScalarConversion) && m_Kernel.Functions().size() == 1) {
            m_Status = ConvertUniformValues(m_Kernel);
            Report("ConvertUniformValues");
        }
        if (m_Options.Has(ScalarAtomics)) {
            RunPass("RewriteComputeAddresses", RewriteComputeAddresses);
        }
    }

    // Motion lengthens the lives of values, so it runs only on a kernel within its budget, and stops hoisting once
    // the sources of what it hoisted fill half of the registers.
    void MoveCode()
    {
        // With a limit of 128 registers the hoisting budget is 64; an odd limit rounds down.
        const uint32_t budget = m_Request.MaxRegisters / 2;
        // AnalyzeLoops stands last in the condition, so it runs only if the option is on and the
        // kernel is within budget. When it returns true, liveness is computed again before the
        // hoisting below.
        if (m_Options.Has(LoopInvariantMotion) && !m_Result.BudgetExceeded && AnalyzeLoops(m_Kernel)) {
            NotePressurePass(true);
            Report("AnalyzeLoops");
            RunPass("ObserveMovedLoopValues", ComputeLiveValues, LivenessMode::Observe);
        }
        if (m_Options.Has(LatencyMotion) && !m_Result.BudgetExceeded) {
            NotePressurePass(HoistLongLatencyInstructions(m_Kernel, budget, m_Options.Has(AtomicSendRuns)));
            Report("HoistLongLatencyInstructions");
        }
    }

    void NotePressurePass(bool changed)
    {
        // Once set, the flag stays set for the run, so either motion pass is enough. Without
        // ReportPressurePasses it remains false even if code moved.
        m_Result.PressurePassChanged |= changed && m_Options.Has(ReportPressurePasses);
    }

    // Checks that there is a function, that every call has a callee and that every value number is
    // known to the symbol table. With 10 values, number 9 passes and number 10 fails.
    Status Validate() const
    {
        const uint32_t valueCount = m_Kernel.Symbols().GetValueCount();
        bool isValid = !m_Kernel.Functions().empty() && m_Options.ConstantGroupingLevel <= kMaxConstantGroupingLevel;
        m_Kernel.ForEachInstruction([&](const COrvLIRInstruction& instruction) {
            isValid &= !instruction.IsCall() || m_Kernel.FindCallee(instruction);
            instruction.ForEachSourceValue([&](ValueNumber value) { isValid &= value < valueCount; });
            instruction.ForEachDestinationValue([&](ValueNumber value) { isValid &= value < valueCount; });
        });
        return isValid ? Status::Success : Status::Failed;
    }

    // Also records whether the kernel has pointer instructions, which Optimise needs later.
    void RestrictOptions()
    {
        m_Kernel.ForEachInstruction([&](const COrvLIRInstruction& instruction) {
            m_HasPointers |= instruction.GetKind() == LIRKind::ComputePointer;
        });
        // A retry goes without the motion that lengthens the lives of values. With the reporting
        // option cleared too, it never sets PressurePassChanged.
        if (m_Request.IsRetry) {
            m_Options.Clear(LatencyMotion | LoopInvariantMotion | ReportPressurePasses);
        }
        if (m_Kernel.Decomposer().UsesDiscard()) {
            m_Options.Clear(ScalarAtomics);
        }
        if (std::ranges::none_of(m_Kernel.Functions(),
                                 [](const auto& function) { return function.Graph.HasLoops(); })) {
            m_Options.Clear(LoopInvariantMotion);
        }
        // Starts with the options of all rows and takes out each row that an instruction supports;
        // what is left has nothing to do. If a move is the only evidence found, SimplifyALU and
        // SaturateFolding leave the set and the options of the other rows are cleared.
        SCompileOptions idle;
        std::ranges::for_each(kEvidence, [&](const SEvidence& row) { idle.Enabled = idle.Enabled | row.Options; });
        m_Kernel.ForEachInstruction([&](const COrvLIRInstruction& instruction) {
            for (const SEvidence& row : kEvidence) {
                // Testing the set first avoids asking a row's question again once it has been
                // answered; clearing None changes nothing.
                idle.Clear(idle.Has(row.Options) && row.IsGivenBy(instruction) ? row.Options : None);
            }
        });
        m_Options.Clear(idle.Enabled);
    }

    // The instructions of the shader's program as it was appended; none for a generated kernel.
    uint32_t GetProgramLength() const
    {
        const CShader* shader = m_Kernel.GetShader();
        return shader ? shader->Declarations().InstructionList.GetInstructionCount() : 0;
    }

    // Runs the pass, then reports under the given name, so observers see the kernel as the pass
    // left it. Whatever the pass returns is dropped, which is why steps whose status matters are
    // called directly instead.
    template <typename Pass, typename... Arguments>
    void RunPass(std::string_view name, Pass pass, const Arguments&... arguments)
    {
        pass(m_Kernel, arguments...);
        Report(name);
    }

    void Report(std::string_view pass) const
    {
        // The observer is called in every build, while the dump below exists only in builds
        // without NDEBUG.
        if (m_Request.Observer) {
            m_Request.Observer(pass, m_Kernel);
        }
#ifndef NDEBUG
        // The variable is read once per process, at the first report. It holds either "all" or the
        // exact name of one step: NumberValues prints the kernel after that pass alone.
        static const char* const wanted = std::getenv("ZOQ_LIR_DUMP");
        if (wanted && (pass == wanted || std::string_view(wanted) == "all")) {
            std::fputs(("=== " + std::string(pass) + "\n" + m_Kernel.ToString()).c_str(), stderr);
        }
#endif
    }

    COrvKernelFunctionList& m_Kernel;
    SCompileOptions& m_Options;
    const SPipelineRequest& m_Request;
    SPipelineResult& m_Result;
    Status m_Status = Status::Success;
    bool m_HasPointers = false;
};

} // namespace

// The result is reset first, so one that is reused for a retry carries nothing over from the
// attempt before.
Status RunKernelPassPipeline(COrvKernelFunctionList& kernel, const SPipelineRequest& request, SPipelineResult& result)
{
    result = {};
    return CPipeline(kernel, request, result).Run();
}

// Gives the second result of the first sync instruction that has more than one, or the passed
// value if there is none. Syncs with a single result are passed over, so one that writes only v5
// followed by one that writes v7 and v12 gives v12.
ValueNumber FindBarrierValue(COrvKernelFunctionList& kernel, ValueNumber value)
{
    std::optional<ValueNumber> found;
    kernel.ForEachInstruction([&](const COrvLIRInstruction& sync) {
        // The walk cannot stop early, so the test of found keeps a later sync from replacing the
        // first.
        if (!found && sync.GetKind() == LIRKind::Sync && sync.GetDestinationCount() > 1) {
            found = sync.Destination(1).Value();
        }
    });
    return found.value_or(value);
}

} // namespace Orrin3D
