/*
 * Finds the loops in a shader instruction list and, where the pattern is simple enough, the
 * counter that drives them. CLoopFinder walks the list once with a stack of open loops. When a
 * loop closes, RecognizeFor or RecognizeExitTest proposes an SLoopCounter from its head, and
 * CInductionTracker goes over the body to confirm it, fill in the step and record what depends on
 * it. A failed proposal leaves the loop reported without a Counter. GetTripCount turns a finished
 * counter with a literal bound into a number of passes.
 */
#include "orrin3d/compiler/passes/loop_analysis.h"

#include <bit>
#include <cmath>
#include <map>

namespace Orrin3D {
namespace {

using enum ILOpcode;

// The test comes before each pass, so a start already past the bound gives 0. Start 0, bound 10
// and step 3 give (10 - 0 + 3 - 1) / 3 = 4 passes, at 0, 3, 6 and 9.
std::optional<uint32_t> CountIntegerTrips(const SLoopCounter& counter)
{
    const bool isSigned = counter.CounterType == ILDataType::Int;
    // An inclusive bound of INT32_MAX or UINT32_MAX would wrap in 32 bits when 1 is added.
    const auto widen = [&](uint32_t bits) { return isSigned ? int64_t{static_cast<int32_t>(bits)} : int64_t{bits}; };
    const int64_t first = widen(counter.InitValue);
    const int64_t step = widen(counter.Step);
    const int64_t end = widen(counter.BoundOperand.Literal[0]) + (counter.IsInclusive ? 1 : 0);
    if (step <= 0) {
        return std::nullopt;
    }
    const int64_t count = first < end ? (end - first + step - 1) / step : 0;
    // A counter that wraps passes the test again.
    if (first + count * step > (isSigned ? int64_t{INT32_MAX} : int64_t{UINT32_MAX})) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(count);
}

// Only adding as the loop does rounds as the loop does.
std::optional<uint32_t> CountFloatTrips(const SLoopCounter& counter, uint32_t limit)
{
    // std::isnormal is false for zero as well as for subnormals, infinities and NaN, so zero is
    // let in separately.
    const auto isPlain = [](float value) { return value == 0.0f || std::isnormal(value); };
    const auto step = std::bit_cast<float>(counter.Step);
    const auto bound = std::bit_cast<float>(counter.BoundOperand.Literal[0]);
    auto value = std::bit_cast<float>(counter.InitValue);
    if (!std::isnormal(step) || step < 0.0f || !isPlain(bound)) {
        return std::nullopt;
    }
    // Start 0, step 0.25 and bound 1 return 4, or 5 if inclusive. The limit itself is still a
    // possible answer.
    for (uint32_t count = 0; count <= limit && isPlain(value); ++count, value += step) {
        if (counter.IsInclusive ? value > bound : value >= bound) {
            return count;
        }
    }
    return std::nullopt;
}

// A For carries its start in source 0, its bound in source 1 and its step in source 2. The bound
// may be a register, but then GetTripCount has no answer.
std::optional<SLoopCounter> RecognizeFor(const SDecodedILInstruction& head)
{
    const std::optional<STemporaryComponent> place = SoleComponentWritten(head.Destinations[0]);
    if (!place || !head.Sources[0].IsLiteral() || !head.Sources[2].IsLiteral()) {
        return std::nullopt;
    }
    return SLoopCounter{*place, ILDataType::Int, head.Sources[0].Literal[0], head.Sources[2].Literal[0],
                        head.Sources[1].Swizzled("x")};
}

// Expects a Mov of the start value just before the loop, and a compare and a BreakC as its first
// two instructions. Step is left for the tracker, which learns it from the body.
std::optional<SLoopCounter> RecognizeExitTest(const CShaderInstructionList& list, uint32_t begin)
{
    // Without the test for 0, begin - 1 would wrap. Once begin + 1 is a compare, begin + 2 exists
    // too, because the end of the loop is still to come.
    if (begin == 0 || list.GetOpcode(begin - 1) != Mov || !IsAnyOf(list.GetOpcode(begin + 1), Cmp, ICmp, UCmp) ||
        list.GetOpcode(begin + 2) != BreakC) {
        return std::nullopt;
    }
    const SDecodedILInstruction start = list.GetInstruction(begin - 1);
    const SDecodedILInstruction compare = list.GetInstruction(begin + 1);
    const SDecodedILInstruction exit = list.GetInstruction(begin + 2);
    const std::optional<STemporaryComponent> result = SoleComponentWritten(compare.Destinations[0]);
    const bool testsLess = compare.Comparison == ILComparison::Less;
    if (start.Predicate || compare.Predicate || exit.Predicate || !result || ComponentRead(exit.Sources[0]) != result ||
        (!testsLess && compare.Comparison != ILComparison::GreaterEqual)) {
        return std::nullopt;
    }

    // Leaving when s0 < s1 is running while s1 <= s0; leaving when s0 >= s1 is running while s0 < s1.
    const bool isInclusive = testsLess == (exit.Test == ILTest::NonZero);
    // The inclusive cases, Less that leaves on true and GreaterEqual that leaves on false, have
    // the counter in source 1. The other two have it in source 0.
    const std::optional<STemporaryComponent> place =
        ComponentRead(compare.Sources[isInclusive ? 1 : 0], result->Component);
    const SILDestination& initialized = start.Destinations[0];
    // The compare must not overwrite the counter, and the Mov must put an unaltered literal into
    // that very component, or InitValue would not be what the first test sees.
    if (!place || place == result || !initialized.IsPlainTemporary() || initialized.Saturate ||
        initialized.Register != place->Register || !initialized.Writes(place->Component) ||
        !start.Sources[0].IsLiteral()) {
        return std::nullopt;
    }
    // The bound is replicated from the compared channel so that channel x stands for it: the trip
    // counts read Literal[0] and NoteEffectOnBound looks at kMaskX.
    return SLoopCounter{
        .Place = *place,
        .CounterType = compare.SourceType(0),
        .InitValue = start.Sources[0].LiteralValue(place->Component),
        .BoundOperand = compare.Sources[isInclusive ? 0 : 1].Swizzled(SILSwizzle::Replicate(result->Component)),
        .IsInclusive = isInclusive,
    };
}

// Follows a counter, and what is derived from it, through one pass of a loop.
class CInductionTracker {
public:
    CInductionTracker(const CShaderInstructionList& list, const CShaderLoopInformation& loop, SLoopCounter counter)
        : m_List(list), m_Loop(loop), m_Counter(std::move(counter)), m_Variables{{m_Counter.Place, {}}}
    {
    }

    std::optional<SLoopCounter> Run()
    {
        const SDecodedILInstruction test = m_List.GetInstruction(m_Loop.BeginIndex + (m_Loop.IsCounted ? 0 : 1));
        // The recognizers have already checked that this instruction writes a single component, so
        // the optional holds a value.
        const STemporaryComponent testResult = *SoleComponentWritten(test.Destinations[0]);
        NoteEffectOnBound(test);
        for (uint32_t index = m_Loop.BodyIndex(); index < m_Loop.EndIndex; ++index) {
            const SDecodedILInstruction instruction = m_List.GetInstruction(index);
            if (HasHiddenWrites(instruction.Opcode)) {
                return std::nullopt;
            }
            m_Nesting.Step(instruction.Opcode);
            // Indices are noted before FollowWrites because an instruction reads its sources
            // before it writes. FollowWrites in turn comes before the CounterRead line, which
            // needs UpdateIndex to leave out the update's own read.
            NoteIndices(instruction, index);
            NoteEffectOnBound(instruction);
            FollowWrites(instruction, index);
            m_Counter.CounterRead |= m_Counter.UpdateIndex != index && DependsOn(instruction, m_Counter.Place);
            m_Counter.IsTestResultRead |= DependsOn(instruction, testResult);
        }
        const auto counter = m_Variables.find(m_Counter.Place);
        // A Loop must write its counter once per pass and a For not at all. An add of 2 leaves
        // offset 2, which becomes Step; a conditional write has removed the entry, so the counter
        // is refused.
        if (counter == m_Variables.end() || counter->second.Divisor != 1 ||
            m_UpdateCount != (m_Loop.IsCounted ? 0 : 1)) {
            return std::nullopt;
        }
        if (!m_Loop.IsCounted) {
            m_Counter.Step = counter->second.Offset;
        }
        return std::move(m_Counter);
    }

private:
    using Variable = std::optional<CShaderLoopInductionVar>;

    bool IsFloat() const { return m_Counter.CounterType == ILDataType::Float; }

    Variable Find(std::optional<STemporaryComponent> place) const
    {
        const auto variable = place ? m_Variables.find(*place) : m_Variables.end();
        return variable != m_Variables.end() ? Variable(variable->second) : std::nullopt;
    }

    // Offset and divisor are relative to the counter at the start of the pass: after r1.x = r0.x +
    // 3 with counter r0.x, an operand indexed by r1.x is noted with offset 3.
    void NoteIndices(const SDecodedILInstruction& instruction, uint32_t index)
    {
        // In a loop inside this one, a later write comes back round.
        if (IsFloat() || m_Nesting.LoopDepth != 0) {
            return;
        }
        for (uint32_t number = 0; number < instruction.Sources.size(); ++number) {
            const SILSource& source = instruction.Sources[number];
            for (const bool isOuter : {false, true}) {
                if (const Variable value = Find(ComponentRead(isOuter ? source.Outer : source.Element))) {
                    m_Counter.CounterIndexes.push_back({index, number, isOuter, *value});
                }
            }
        }
    }

    // Once cleared, IsBoundInvariant stays cleared, whether through the kind of operand or through
    // a write to the channel it reads.
    void NoteEffectOnBound(const SDecodedILInstruction& instruction)
    {
        const SILSource& bound = m_Counter.BoundOperand;
        const bool isConstant = bound.IsLiteral() || bound.Is(ILRegisterType::ConstantBuffer) ||
                                bound.Is(ILRegisterType::Internal) || bound.IsPlainTemporary();
        m_Counter.IsBoundInvariant &=
            isConstant && !bound.IsRelative() &&
            std::ranges::none_of(instruction.Destinations,
                                 [&](const SILDestination& written) { return DependsOn(bound, kMaskX, written); });
    }

    // What the first destination receives in a channel, if that follows the counter.
    Variable Derive(const SDecodedILInstruction& instruction, uint32_t channel) const
    {
        const ILOpcode opcode = instruction.Opcode;
        if (opcode == Mov) {
            return Find(ComponentRead(instruction.Sources[0], channel));
        }
        const bool adds = opcode == (IsFloat() ? Add : IAdd);
        if (!adds && (opcode != UDiv || IsFloat())) {
            return std::nullopt;
        }
        // An add may have its literal on either side, but a division only as the divisor.
        const uint32_t side = adds && instruction.Sources[0].IsLiteral() ? 1 : 0;
        const Variable base = Find(ComponentRead(instruction.Sources[side], channel));
        const SILSource& other = instruction.Sources[1 - side];
        // Two float additions are not one.
        if (!base || !other.IsLiteral() || base->Divisor != 1 || (IsFloat() && base->Offset != 0)) {
            return std::nullopt;
        }
        const uint32_t value = other.LiteralValue(channel);
        if (!adds && value == 0) {
            return std::nullopt;
        }
        // A variable stands for (counter + Offset) / Divisor: adding 4, then dividing by 2, gives
        // {4, 2}. An add after a division does not fit that form and is refused above. A float
        // offset holds the bits of its single addend.
        return adds ? CShaderLoopInductionVar{base->Offset + value} : CShaderLoopInductionVar{base->Offset, value};
    }

    void FollowWrites(const SDecodedILInstruction& instruction, uint32_t index)
    {
        if (instruction.Destinations.empty()) {
            return;
        }
        const SILDestination& first = instruction.Destinations[0];
        // Every channel is derived before anything is erased, because an instruction may read what
        // it overwrites, as in mov r0.xy, r0.yx. Predicated, nested or saturated writes derive
        // nothing and just drop the entries they hit.
        std::array<Variable, kComponentCount> derived;
        if (m_Nesting.IsTopLevel() && !instruction.Predicate && first.IsPlainTemporary() && !first.Saturate) {
            // A second destination is written last.
            const SILDestination& last = instruction.Destinations[instruction.Destinations.size() - 1];
            const ComponentMask overwritten = &last != &first && last.Register == first.Register ? last.Mask : 0;
            for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
                if (HasComponent(first.Mask & ~overwritten, channel)) {
                    derived[channel] = Derive(instruction, channel);
                }
            }
        }
        ForEachComponentWritten(instruction, [&](STemporaryComponent written) {
            m_Variables.erase(written);
            m_UpdateCount += written == m_Counter.Place ? 1 : 0;
        });
        for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
            if (derived[channel]) {
                m_Variables[{first.Register, channel}] = *derived[channel];
            }
        }
        if (instruction.Opcode == IAdd && SoleComponentWritten(first) == m_Counter.Place) {
            m_Counter.UpdateIndex = index;
        }
    }

    const CShaderInstructionList& m_List;
    const CShaderLoopInformation& m_Loop;
    // Must stay declared before m_Variables, whose initializer reads m_Counter.Place.
    SLoopCounter m_Counter;
    std::map<STemporaryComponent, CShaderLoopInductionVar> m_Variables;
    SILNesting m_Nesting;
    uint32_t m_UpdateCount = 0;
};

class CLoopFinder {
public:
    explicit CLoopFinder(const CShaderInstructionList& list) : m_List(list) {}

    std::optional<std::vector<CShaderLoopInformation>> Run()
    {
        for (uint32_t index = 0; index < m_List.GetInstructionCount(); ++index) {
            const ILOpcode opcode = m_List.GetOpcode(index);
            if (IsILLoopOrSwitchBegin(opcode)) {
                Open(opcode, index);
            } else if (IsILLoopEnd(opcode)) {
                if (m_Open.empty()) {
                    return std::nullopt;
                }
                Close(opcode, index);
            } else if (!m_Open.empty()) {
                Visit(m_Open.back(), opcode, index);
            }
        }
        // EndIndex 0 marks loops that were not closed or not reported. No real end sits at index
        // 0, as its begin comes first.
        std::erase_if(m_Loops, [](const CShaderLoopInformation& loop) { return loop.EndIndex == 0; });
        return std::move(m_Loops);
    }

private:
    struct SOpenLoop {
        // An index into m_Loops, since references into the vector do not survive its growth.
        size_t Number;
        SILNesting Nesting = {};
        uint32_t JumpCount = 0; // Its own breaks and continues.
    };

    void Open(ILOpcode opcode, uint32_t index)
    {
        const bool isNested = !m_Open.empty();
        m_Open.push_back({m_Loops.size()});
        m_Loops.push_back({.BeginIndex = index, .IsCounted = opcode == For, .IsNested = isNested});
    }

    void Visit(SOpenLoop& open, ILOpcode opcode, uint32_t index)
    {
        CShaderLoopInformation& loop = m_Loops[open.Number];
        open.Nesting.Step(opcode);
        // Code after a top-level Break with no jump before it is never reached, so interface calls
        // past ExitIndex do not count.
        loop.HasInterfaceCall |= opcode == InterfaceCall && !loop.ExitIndex;
        if (opcode == Break && open.Nesting.IsTopLevel() && open.JumpCount == 0) {
            loop.ExitIndex = index;
        }
        // A Break inside a switch leaves only the switch, while a Continue there still acts on the
        // loop.
        if (IsAnyOf(opcode, Continue, ContinueC) ||
            (IsAnyOf(opcode, Break, BreakC, BreakCmp) && open.Nesting.SwitchDepth == 0)) {
            ++open.JumpCount;
        }
    }

    // The loops with a test of their own at either end are not reported, and count as plain code of the loop around.
    void Close(ILOpcode opcode, uint32_t index)
    {
        const SOpenLoop open = m_Open.back();
        m_Open.pop_back();
        CShaderLoopInformation& loop = m_Loops[open.Number];
        const bool isReported = loop.IsCounted || (opcode == EndLoop && m_List.GetOpcode(loop.BeginIndex) == Loop);
        if (!m_Open.empty()) {
            // A reported loop marks the loops around it even when an unreported one lies between.
            m_Loops[m_Open.back().Number].ContainsLoop |= isReported || loop.ContainsLoop;
        }
        if (!isReported) {
            return;
        }
        loop.EndIndex = index;
        // The one jump a Loop may have is the BreakC that RecognizeExitTest looks for. Another
        // could end the loop early or skip the counter's update.
        if (loop.ContainsLoop || open.JumpCount != (loop.IsCounted ? 0 : 1)) {
            return;
        }
        if (auto counter = loop.IsCounted ? RecognizeFor(m_List.GetInstruction(loop.BeginIndex))
                                          : RecognizeExitTest(m_List, loop.BeginIndex)) {
            loop.Counter = CInductionTracker(m_List, loop, std::move(*counter)).Run();
        }
    }

    const CShaderInstructionList& m_List;
    std::vector<CShaderLoopInformation> m_Loops;
    std::vector<SOpenLoop> m_Open;
};

} // namespace

// The limit bounds only the float simulation; an integer count is computed directly and may exceed
// it.
std::optional<uint32_t> SLoopCounter::GetTripCount(uint32_t limit) const
{
    if (!BoundOperand.IsLiteral()) {
        return std::nullopt;
    }
    return CounterType == ILDataType::Float ? CountFloatTrips(*this, limit) : CountIntegerTrips(*this);
}

// Returns nullopt when a loop end has no matching begin, and an empty vector when there are no
// loops to report.
std::optional<std::vector<CShaderLoopInformation>> AnalyzeLoops(const CShaderInstructionList& list)
{
    return CLoopFinder(list).Run();
}

} // namespace Orrin3D
