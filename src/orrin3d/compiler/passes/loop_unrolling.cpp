/*
 * Removes loops or makes them do several passes at a time, function by function. AnalyzeLoops
 * describes the loops, PlanUnrolling gives each a treatment within one budget for the function,
 * and CLoopRewriter writes the new list in one walk over the old. A plan holds indices of the old
 * list, so each sweep analyses afresh. Another sweep follows when a nested loop has gone, as the
 * loop around it may now have a counter.
 */
#include "orrin3d/compiler/passes/loop_analysis.h"
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"

#include <bit>
#include <cmath>

namespace Orrin3D {
namespace {

using enum ILOpcode;
using namespace IL;

// Each sweep can unroll one more level of nested loops.
constexpr uint32_t kMaxSweeps = 3;

// What an IL instruction costs of the loop budget; three times as much where each channel is translated by itself.
constexpr uint32_t kInstructionCost = 12;
// A LoopBudget of 3600 allows 3600 / 36 = 100 instructions in a pixel or compute shader, and 300
// in other stages.
constexpr uint32_t kChannelSerialCostFactor = 3;

enum class Treatment { Keep, RunsOnce, FullUnroll, PartialUnroll };

struct SPlannedLoop : CShaderLoopInformation {
    Treatment Plan = Treatment::Keep;
};
using LoopPlan = std::vector<SPlannedLoop>;

Status FindLoops(const CShaderInstructionList& list, LoopPlan& loops)
{
    std::optional<std::vector<CShaderLoopInformation>> found = AnalyzeLoops(list);
    if (!found) {
        return Status::Failed;
    }
    for (CShaderLoopInformation& loop : *found) {
        loops.push_back({std::move(loop)});
    }
    return Status::Success;
}

// Whether a loop that stops `factor` steps short of the bound can be made to run only passes that are due.
bool CanUnrollPartly(const CShaderLoopInformation& loop, uint32_t factor)
{
    const SLoopCounter& counter = *loop.Counter;
    const auto floatStep = std::bit_cast<float>(counter.Step);
    // Turns away zero, denormal, infinite and NaN float steps. An integer step of -1 is 4294967295
    // here and fails the INT32_MAX test, and the 64-bit product cannot wrap. UnrollPartly relies
    // on this for its 32-bit stride.
    const bool countsUp = counter.CounterType == ILDataType::Float
                              ? std::isnormal(floatStep) && floatStep > 0.0f
                              : counter.Step != 0 && uint64_t{counter.Step} * factor <= INT32_MAX;
    // The copies of a For all see the same counter.
    return countsUp && counter.IsBoundInvariant && !(loop.IsCounted && counter.CounterRead);
}

// Chooses loops, in program order, while the function stays within its budget.
void PlanUnrolling(LoopPlan& loops, ShaderStage stage, int64_t length, const SUnrollLimits& limits)
{
    const bool isChannelSerial = stage == ShaderStage::Pixel || stage == ShaderStage::Compute;
    const int64_t budget = limits.LoopBudget / (kInstructionCost * (isChannelSerial ? kChannelSerialCostFactor : 1));
    for (SPlannedLoop& loop : loops) {
        if (loop.ExitIndex && !loop.HasInterfaceCall) {
            loop.Plan = Treatment::RunsOnce;
            length -= loop.EndIndex - *loop.ExitIndex + (loop.IsCounted ? 1 : 2);
        }
        // GetTripCount may give up above this. At one instruction a run a Loop adds (runs - 1) -
        // 2, so limit + 3 runs just reach the limit.
        const auto mostTrips = static_cast<uint32_t>(std::min<int64_t>(limits.AddedInstructions, budget) + 3);
        const std::optional<uint32_t> trips = loop.Counter ? loop.Counter->GetTripCount(mostTrips) : std::nullopt;
        loop.TripCountKnown = trips.has_value();
        loop.TripCount = trips.value_or(0);
        if (!loop.TripCountKnown) {
            continue;
        }
        const int64_t body = loop.EndIndex - loop.BeginIndex - 1;
        const int64_t runs = loop.TripCount;
        // A Loop loses its head, its end and the BreakC but gains a last comparison: with a body
        // of 6 and 4 trips, 8 instructions become 4 * 5 + 1 = 21, which adds 3 * 5 - 2 = 13. With
        // no trips the number is negative and makes room for later loops.
        const int64_t added = loop.IsCounted ? (runs - 1) * (body + 1) : (runs - 1) * (body - 1) - 2;
        // Indices that become immediate are worth twice the room.
        const int64_t scale = loop.Counter->CounterIndexes.empty() ? 1 : 2;
        if (added <= limits.AddedInstructions * scale && length + added < budget * scale) {
            loop.Plan = Treatment::FullUnroll;
            length += added;
        }
    }
    // Partial unrolling gets what full unrolling has left of the budget; AddedInstructions does
    // not bound it.
    for (SPlannedLoop& loop : loops) {
        if (limits.Factor < 2 || loop.Plan != Treatment::Keep || !loop.Counter ||
            !CanUnrollPartly(loop, limits.Factor)) {
            continue;
        }
        // For an integer Loop this is 7: head, comparison, BreakC and end of the main loop, the
        // add for its bound, and the If and EndIf around it.
        const int64_t frame =
            loop.BodyIndex() - loop.BeginIndex + 2 + (loop.Counter->CounterType == ILDataType::Float ? 0 : 2);
        const int64_t added = int64_t{loop.EndIndex - loop.BodyIndex()} * limits.Factor + frame;
        if (length + added < budget) {
            loop.Plan = Treatment::PartialUnroll;
            length += added;
        }
    }
}

// m_Next is the cursor in the old list. The loops must come in the order of their beginnings, and
// the plan must outlive Run, since m_SinglePasses points into it.
class CLoopRewriter {
public:
    CLoopRewriter(CShader& shader, const CShaderInstructionList& list, CILBuilder& il, uint32_t factor)
        : m_Shader(shader), m_List(list), m_Il(il), m_Factor(factor)
    {
    }

    void Run(const LoopPlan& loops)
    {
        for (const SPlannedLoop& loop : loops) {
            if (loop.Plan == Treatment::Keep || !CopyUpTo(loop.BeginIndex)) {
                continue;
            }
            if (loop.Plan == Treatment::RunsOnce) {
                // The cursor stays inside this loop, so loops nested in its body can still be
                // rewritten; an unrolled loop is skipped whole.
                BeginSinglePass(loop);
                continue;
            }
            loop.Plan == Treatment::FullUnroll ? UnrollFully(loop) : UnrollPartly(loop);
            m_Next = loop.EndIndex + 1;
        }
        CopyUpTo(m_List.GetInstructionCount());
    }

private:
    static SILDestination DestinationOf(const SLoopCounter& counter)
    {
        return Temp(counter.Place.Register).Masked(1u << counter.Place.Component);
    }
    static SILSource SourceOf(const SLoopCounter& counter)
    {
        return Temp(counter.Place.Register).Swizzled(SILSwizzle::Replicate(counter.Place.Component));
    }
    void AddToCounter(const SLoopCounter& counter, uint32_t value)
    {
        m_Il.Op(IAdd, DestinationOf(counter), {SourceOf(counter), Literal(value)});
    }

    // False when the place lies behind the final break of a loop, and so is dropped.
    bool CopyUpTo(uint32_t index)
    {
        // Single passes nest, so the innermost ends first. With a break at 25 and the loop's end
        // at 40, m_Next becomes 41, and a loop that begins at 30 is refused below.
        for (; !m_SinglePasses.empty() && *m_SinglePasses.back()->ExitIndex < index; m_SinglePasses.pop_back()) {
            const SPlannedLoop& loop = *m_SinglePasses.back();
            AppendRange(m_Il, m_List, m_Next, *loop.ExitIndex);
            if (loop.IsCounted) {
                m_Il.Op(EndIf);
            }
            m_Next = loop.EndIndex + 1;
        }
        if (index < m_Next) {
            return false;
        }
        AppendRange(m_Il, m_List, std::exchange(m_Next, index), index);
        return true;
    }

    // A For keeps the setting of its counter and its first test.
    void BeginSinglePass(const SPlannedLoop& loop)
    {
        if (loop.IsCounted) {
            const SDecodedILInstruction head = m_List.GetInstruction(loop.BeginIndex);
            const SILDestination& counter = head.Destinations[0];
            const auto component = static_cast<uint32_t>(std::countr_zero(counter.Mask)) % kComponentCount;
            m_Il.Op(IAdd, counter, {head.Sources[0].Swizzled("x"), Literal(0)});
            m_Il.When(IfICmp, counter.Swizzled(SILSwizzle::Replicate(component)), ILComparison::Less, head.Sources[1]);
        }
        m_SinglePasses.push_back(&loop);
        m_Next = loop.BeginIndex + 1;
    }

    // The comparison stays in every copy and behind the last one: its result is a register like any other.
    void UnrollFully(const SPlannedLoop& loop)
    {
        const SLoopCounter& counter = *loop.Counter;
        const auto appendComparison = [&] { AppendRange(m_Il, m_List, loop.BeginIndex + 1, loop.BodyIndex() - 1); };
        if (loop.IsCounted) {
            m_Il.Mov(DestinationOf(counter), Literal(counter.InitValue));
        }
        for (uint32_t trip = 0; trip < loop.TripCount; ++trip) {
            appendComparison();
            // This wraps in 32 bits, so a counter can also fall: from 3 by a step of 4294967295,
            // trip 2 gets 1.
            AppendBodyWithIndicesOf(loop, counter.InitValue + trip * counter.Step);
            if (loop.IsCounted) {
                AddToCounter(counter, counter.Step);
            }
        }
        appendComparison();
    }

    // One cursor follows the instructions, which needs CounterIndexes in program order: an entry
    // out of turn would hold up those behind it. With Offset 1, Divisor 2 and a counter of 5 the
    // immediate is 3. The edits go to a copy, so the next trip finds the relative index again.
    void AppendBodyWithIndicesOf(const SPlannedLoop& loop, uint32_t counter)
    {
        const std::vector<SInductionIndex>& indices = loop.Counter->CounterIndexes;
        auto known = indices.begin();
        for (uint32_t index = loop.BodyIndex(); index < loop.EndIndex; ++index) {
            SDecodedILInstruction instruction = m_List.GetInstruction(index);
            for (; known != indices.end() && known->Instruction == index; ++known) {
                const auto makeImmediate = known->IsOuter ? MakeOuterImmediate : MakeElementImmediate;
                makeImmediate(m_Shader, instruction.Sources[known->Source], known->Value.ValueAt(counter));
            }
            m_Il.Append(instruction);
        }
    }

    // A main loop that does several passes at a time, then the loop itself for the rest.
    void UnrollPartly(const SPlannedLoop& loop)
    {
        const SLoopCounter& counter = *loop.Counter;
        // A pass of the main loop begins only when all its copies are due. From 0 to below 10 with
        // step 1 and factor 4 the main bound is 6: the main loop starts passes at 0 and 4, and the
        // old loop does 8 and 9.
        const SILRegister mainBound = Temp(m_Shader.DeclareNewTemporary());
        SDecodedILInstruction head = m_List.GetInstruction(loop.BeginIndex);
        if (loop.IsCounted) {
            m_Il.Mov(DestinationOf(counter), Literal(counter.InitValue));
            // Both loops start from the register, so that the old one goes on where the main one
            // stopped; the literal would make it start over.
            head.Sources[0] = SourceOf(counter);
        }
        if (counter.CounterType == ILDataType::Float) {
            const float stride = std::bit_cast<float>(counter.Step) * static_cast<float>(m_Factor);
            m_Il.Op(Add, mainBound.Masked(kMaskX), {counter.BoundOperand, Float(-stride)});
            AppendMainLoop(loop, head, mainBound.Swizzled("x"));
        } else {
            // The main loop's bound must not wrap past the least value, of a signed counter as of an unsigned one.
            const uint32_t stride = counter.Step * m_Factor;
            const bool isSigned = counter.CounterType == ILDataType::Int;
            const uint32_t least = isSigned ? static_cast<uint32_t>(INT32_MIN) : 0;
            // An unsigned bound of 2 with a stride of 4 would give 4294967294 and a main loop that
            // runs far too long. The test 2 >= 4 fails, which leaves the passes to the old loop.
            m_Il.When(isSigned ? IfICmp : IfUCmp, counter.BoundOperand, ILComparison::GreaterEqual,
                      Literal(least + stride));
            m_Il.Op(IAdd, mainBound.Masked(kMaskX), {counter.BoundOperand, Literal(0 - stride)});
            AppendMainLoop(loop, head, mainBound.Swizzled("x"));
            m_Il.Op(EndIf);
        }
        m_Il.Append(head);
        AppendRange(m_Il, m_List, loop.BeginIndex + 1, loop.EndIndex + 1);
    }

    // Changes its own copy of the head; UnrollPartly appends the other for the old loop.
    void AppendMainLoop(const SPlannedLoop& loop, SDecodedILInstruction head, const SILSource& bound)
    {
        const SLoopCounter& counter = *loop.Counter;
        if (loop.IsCounted) {
            head.Sources[1] = bound;
            head.Sources[2] = Literal(counter.Step * m_Factor);
            m_Il.Append(head);
        } else {
            SDecodedILInstruction compare = m_List.GetInstruction(loop.BeginIndex + 1);
            // An inclusive test has its bound as the first operand, any other as the second.
            compare.Sources[counter.IsInclusive ? 0 : 1] = bound;
            m_Il.Append(head);
            m_Il.Append(compare);
            m_Il.Append(m_List.GetInstruction(loop.BeginIndex + 2));
        }
        // When the body does not read the counter, its updates are left out and one at the end
        // replaces them, 4 for four steps of 1. Otherwise each copy needs the value of its own
        // pass.
        const bool stepsOnce = counter.UpdateIndex && !counter.CounterRead;
        for (uint32_t copy = 0; copy < m_Factor; ++copy) {
            // The BreakC is not repeated, as these passes are due, but the comparison is, since
            // the copy before may have overwritten its result.
            if (copy != 0 && counter.IsTestResultRead) {
                AppendRange(m_Il, m_List, loop.BeginIndex + 1, loop.BodyIndex() - 1);
            }
            for (uint32_t index = loop.BodyIndex(); index < loop.EndIndex; ++index) {
                if (!stepsOnce || index != counter.UpdateIndex) {
                    m_Il.Append(m_List.GetInstruction(index));
                }
            }
        }
        if (stepsOnce) {
            AddToCounter(counter, counter.Step * m_Factor);
        }
        m_Il.Append(m_List.GetInstruction(loop.EndIndex));
    }

    CShader& m_Shader;
    const CShaderInstructionList& m_List;
    CILBuilder& m_Il;
    uint32_t m_Factor;
    uint32_t m_Next = 0;                             // The first instruction that has not been dealt with.
    std::vector<const SPlannedLoop*> m_SinglePasses; // Those whose final break is still to come.
};

Status ApplyPlan(CShader& shader, CShaderFunction& function, const LoopPlan& loops, uint32_t factor)
{
    if (std::ranges::all_of(loops, [](const SPlannedLoop& loop) { return loop.Plan == Treatment::Keep; })) {
        return Status::Success;
    }
    return RewriteFunction(function, [&](CILBuilder& il) {
        CLoopRewriter(shader, function.Instructions, il, factor).Run(loops);
        return true;
    });
}

// With the inner loop gone the outer one may become innermost, the kind that can have a counter.
// Partial unrolling leaves two loops, so it does not count.
bool FreesAnOuterLoop(const SPlannedLoop& loop)
{
    return loop.IsNested && (loop.Plan == Treatment::FullUnroll || loop.Plan == Treatment::RunsOnce);
}

// One sweep; `again` says whether it freed an outer loop for another.
Status UnrollFunctionLoops(CShader& shader, CShaderFunction& function, const SUnrollLimits& limits, bool& again)
{
    LoopPlan loops;
    RETURN_IF_FAILED(FindLoops(function.Instructions, loops));
    PlanUnrolling(loops, shader.GetStage(), function.Instructions.GetInstructionCount(), limits);
    RETURN_IF_FAILED(ApplyPlan(shader, function, loops, limits.Factor));
    again = std::ranges::any_of(loops, FreesAnOuterLoop);
    return Status::Success;
}

// Takes only Loops, whose removal needs no If in place of the head. The factor has no effect, as
// nothing is planned for PartialUnroll.
Status RemoveFunctionSingleIterationLoops(CShader& shader, CShaderFunction& function)
{
    LoopPlan loops;
    RETURN_IF_FAILED(FindLoops(function.Instructions, loops));
    for (SPlannedLoop& loop : loops) {
        loop.Plan = loop.ExitIndex && !loop.IsCounted ? Treatment::RunsOnce : Treatment::Keep;
    }
    return ApplyPlan(shader, function, loops, 1);
}

} // namespace

// Of three nested loops the innermost can go in the first sweep and the outermost in the third. A
// failure stops here, with the functions before it already dealt with.
Status UnrollLoops(CShader& shader, const SUnrollLimits& limits)
{
    for (CShaderFunction* function : shader.GetFunctions()) {
        bool again = true;
        for (uint32_t sweep = 0; sweep < kMaxSweeps && again; ++sweep) {
            RETURN_IF_FAILED(UnrollFunctionLoops(shader, *function, limits, again));
        }
    }
    return Status::Success;
}

// Nested single passes go in one rewrite, so there is no need for sweeps.
Status RemoveSingleIterationLoops(CShader& shader)
{
    for (CShaderFunction* function : shader.GetFunctions()) {
        RETURN_IF_FAILED(RemoveFunctionSingleIterationLoops(shader, *function));
    }
    return Status::Success;
}

} // namespace Orrin3D
