// Replaces outermost loops whose trip count is known when compiling by copies of their bodies. A loop qualifies
// when its own body holds no control flow but one `breakc`; the counter loops test a counter register directly, the
// compare loops the result of an integer comparison of a counter with an immediate.
#include "brisk/front/compile_stages.h"
#include "brisk/front/passes/pass_records.h"

#include <climits>
#include <optional>
#include <vector>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;
using DUDI::OperandType;
using DUDI::RecordValue;
using DUDI::SelectionMode;

constexpr uint32_t kTestNonZero = 1;
// More copies than this are not worth the code.
constexpr int64_t kMaxTripCount = 20;
constexpr int64_t kMaxUnrolledCount = 100000;
constexpr uint32_t kMaxGrowthFactor = 3;

// A loop that may be unrolled: its `loop`, `breakc` and `endloop` records.
struct SLoopShape {
    uint32_t Start;
    uint32_t BreakC;
    uint32_t End;
};

struct SUnrolling {
    SLoopShape Loop;
    int64_t Trips;
    // Compare loops unrolled once also set the comparison's result and the counter's final value.
    bool SetsFinalValues = false;
    uint32_t Compare = 0;
    uint32_t CounterInit = 0;
    uint32_t CounterMask = 0;
    uint32_t FinalValue = 0;
};

// Records that end a loop's candidacy when they stand in its own body.
bool BlocksUnrolling(const DecodedInstruction& record)
{
    return IsAnyOf(record, {Break, Call, CallC, Continue, ContinueC, Cut, Discard, Else, Emit, EmitThenCut, EndIf,
                            EndSwitch, If, Ret, RetC, Switch, Sync});
}

// Outermost loops whose own body holds no control flow but one `breakc`, in program order.
std::vector<SLoopShape> FindCandidateLoops(const DecodedInstruction* records, uint32_t count)
{
    struct SOpenLoop {
        uint32_t Start;
        bool Candidate;
        uint32_t BreakC;
        uint32_t BreakCCount;
    };
    std::vector<SOpenLoop> open;
    std::vector<SLoopShape> loops;
    for (uint32_t index = 0; index < count; ++index) {
        const DecodedInstruction& record = records[index];
        if (Is(record, Loop)) {
            open.push_back({index, true, 0, 0});
        } else if (open.empty()) {
            continue;
        } else if (Is(record, BreakC)) {
            open.back().BreakC = index;
            ++open.back().BreakCCount;
        } else if (BlocksUnrolling(record)) {
            open.back().Candidate = false;
        } else if (Is(record, EndLoop)) {
            const SOpenLoop loop = open.back();
            open.pop_back();
            if (open.empty() && loop.Candidate && loop.BreakCCount == 1) {
                loops.push_back({loop.Start, loop.BreakC, index});
            }
        }
    }
    return loops;
}

// The counter as the analysis tracks it: one component of one register, whatever form the operand selected it in.
struct STrackedComponent {
    SDecodedOperand Operand; // selects Component alone
    uint32_t Component;
};

STrackedComponent Track(const SDecodedOperand& operand, uint32_t component)
{
    STrackedComponent tracked{operand, component};
    tracked.Operand.SelectionMode = DUDI::ToNumber(SelectionMode::SelectOne);
    for (uint8_t& selector : tracked.Operand.Selectors) {
        selector = static_cast<uint8_t>(component);
    }
    tracked.Operand.SelectedComponent = component;
    return tracked;
}

bool Writes(const STrackedComponent& tracked, const DecodedInstruction& record)
{
    const SDecodedOperand* destination = FindOperand(record, 0);
    return destination && GetDestinationCount(record.Opcode) > 0 && OperandsOverlap(tracked.Operand, *destination);
}

bool WritesSecondDestination(const STrackedComponent& tracked, const DecodedInstruction& record)
{
    const SDecodedOperand* second = FindOperand(record, 1);
    return HasTwoDestinations(record) && second && OperandsOverlap(tracked.Operand, *second);
}

// The component of a source that feeds destination component `component`.
uint32_t SourceComponent(const SDecodedOperand& source, uint32_t component)
{
    return source.SelectionMode == DUDI::ToNumber(SelectionMode::Mask) ? component : source.Selectors[component];
}

// The step of an `iadd` that adds an immediate to the tracked component itself, when it is one.
std::optional<int32_t> CounterStep(const STrackedComponent& tracked, const DecodedInstruction& record)
{
    if (!Is(record, IAdd) || record.OperandCount < 3) {
        return std::nullopt;
    }
    for (uint32_t counter = 1; counter <= 2; ++counter) {
        const SDecodedOperand& source = record.Operands[counter];
        const SDecodedOperand& step = record.Operands[3 - counter];
        if (OperandsOverlap(tracked.Operand, source) && HasType(step, OperandType::Immediate32) && step.Modifier == 0 &&
            SourceComponent(source, tracked.Component) == tracked.Component) {
            return static_cast<int32_t>(step.GetImmediateComponent(tracked.Component));
        }
    }
    return std::nullopt;
}

int32_t WrappingAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Whether each record of the loop body stands inside a loop nested in it, where it may run any number of times.
std::vector<bool> NestedLoopRecords(const DecodedInstruction* records, const SLoopShape& loop)
{
    std::vector<bool> nested(loop.End - loop.Start + 1, false);
    uint32_t depth = 0;
    for (uint32_t index = loop.Start + 1; index < loop.End; ++index) {
        if (Is(records[index], Loop)) {
            ++depth;
        }
        nested[index - loop.Start] = depth > 0;
        if (Is(records[index], EndLoop)) {
            --depth;
        }
    }
    return nested;
}

// The counter's steps in one pass through the body, split at `split`: those before it and those from it on.
struct SSteps {
    int32_t Before = 0;
    int32_t After = 0;
};

std::optional<SSteps> SumSteps(const DecodedInstruction* records, const SLoopShape& loop, uint32_t split,
                               const STrackedComponent& counter)
{
    const std::vector<bool> nested = NestedLoopRecords(records, loop);
    SSteps steps;
    for (uint32_t index = loop.End - 1; index > loop.Start; --index) {
        if (index == loop.BreakC) {
            continue;
        }
        const DecodedInstruction& record = records[index];
        if (WritesSecondDestination(counter, record)) {
            return std::nullopt;
        }
        if (!Writes(counter, record)) {
            continue;
        }
        const std::optional<int32_t> step = CounterStep(counter, record);
        if (!step || nested[index - loop.Start]) {
            return std::nullopt;
        }
        int32_t& sum = index < split ? steps.Before : steps.After;
        sum = WrappingAdd(sum, *step);
    }
    return steps;
}

struct SInitialValue {
    int32_t Value;
    uint32_t Record; // the `mov` that sets it
};

// The counter's value on entry to the loop: a `mov` of an immediate met walking back at the loop's own level, plus
// the steps of the `iadd`s between it and the loop. The walk gives up where the path into the loop is not the
// straight way back: at the start of a function, across a `ret`, or into a branch or case that the loop is not in.
std::optional<SInitialValue> FindInitialValue(const DecodedInstruction* records, uint32_t loopStart,
                                              const STrackedComponent& counter)
{
    int32_t preSum = 0;
    uint32_t depth = 0;
    for (uint32_t index = loopStart; index-- > 0;) {
        const DecodedInstruction& record = records[index];
        if (IsAnyOf(record, {EndIf, EndLoop, EndSwitch})) {
            ++depth;
        } else if (IsAnyOf(record, {If, Loop, Switch})) {
            depth -= depth > 0 ? 1 : 0;
        }
        if (Is(record, Label) || IsAnyOf(record, {Call, CallC}) || WritesSecondDestination(counter, record)) {
            return std::nullopt;
        }
        if (depth == 0 && IsAnyOf(record, {Ret, Else, Case, Default})) {
            return std::nullopt;
        }
        if (!Writes(counter, record)) {
            continue;
        }
        if (depth != 0) {
            return std::nullopt;
        }
        if (Is(record, Mov) && HasType(record.Operands[1], OperandType::Immediate32)) {
            const auto value = static_cast<int32_t>(record.Operands[1].GetImmediateComponent(counter.Component));
            return SInitialValue{WrappingAdd(value, preSum), index};
        }
        const std::optional<int32_t> step = CounterStep(counter, record);
        if (!step) {
            return std::nullopt;
        }
        preSum = WrappingAdd(preSum, *step);
    }
    return std::nullopt;
}

std::optional<int64_t> FitTripCount(int64_t trips)
{
    if (trips < 0) {
        return std::nullopt;
    }
    return trips;
}

// Trips of a loop that leaves when the counter, c0 at the first test and changing by d per pass, is zero (or is
// not zero for a non-zero test).
std::optional<int64_t> CounterTripCount(uint32_t test, int64_t c0, int64_t d)
{
    if (test == kTestNonZero) {
        if (c0 != 0) {
            return 0;
        }
        return d == 0 ? std::nullopt : std::optional<int64_t>(1);
    }
    if (d == 0) {
        return c0 == 0 ? std::optional<int64_t>(0) : std::nullopt;
    }
    const int64_t divisor = -d;
    if (c0 % divisor != 0) {
        return std::nullopt;
    }
    const int64_t quotient = c0 / divisor;
    if (quotient < 0 || quotient >= kMaxTripCount) {
        return std::nullopt;
    }
    return quotient;
}

int64_t Growth(const SLoopShape& loop, int64_t trips)
{
    const int64_t beforeTest = loop.BreakC - loop.Start - 1;
    const int64_t afterTest = loop.End - loop.BreakC - 1;
    return beforeTest * (trips + 1) + afterTest * trips - (int64_t{loop.End} - loop.Start + 1);
}

std::optional<SUnrolling> AnalyseCounterLoop(const DecodedInstruction* records, const SLoopShape& loop)
{
    const SDecodedOperand& test = records[loop.BreakC].Operands[0];
    if (!HasType(test, OperandType::Temp)) {
        return std::nullopt;
    }
    const STrackedComponent counter = Track(test, test.Selectors[0]);
    const std::optional<SSteps> steps = SumSteps(records, loop, loop.BreakC, counter);
    if (!steps) {
        return std::nullopt;
    }
    const std::optional<SInitialValue> init = FindInitialValue(records, loop.Start, counter);
    if (!init) {
        return std::nullopt;
    }
    const int32_t c0 = WrappingAdd(init->Value, steps->Before);
    const int32_t d = WrappingAdd(steps->Before, steps->After);
    const std::optional<int64_t> trips = CounterTripCount(records[loop.BreakC].Values[RecordValue::Test], c0, d);
    if (!trips) {
        return std::nullopt;
    }
    return SUnrolling{loop, *trips};
}

// Integer comparisons of a counter with an immediate that a compare loop may test.
enum class ECompare { Equal, GreaterEqual, Less, NotEqual };

std::optional<ECompare> CompareOf(const DecodedInstruction& record)
{
    static constexpr struct {
        Opcode Code;
        ECompare Compare;
    } kCompares[] = {
        {IEq, ECompare::Equal}, {IGe, ECompare::GreaterEqual}, {ILt, ECompare::Less}, {INe, ECompare::NotEqual}};
    for (const auto& entry : kCompares) {
        if (Is(record, entry.Code)) {
            return entry.Compare;
        }
    }
    return std::nullopt;
}

ECompare Negated(ECompare compare)
{
    switch (compare) {
    case ECompare::Equal:
        return ECompare::NotEqual;
    case ECompare::NotEqual:
        return ECompare::Equal;
    case ECompare::GreaterEqual:
        return ECompare::Less;
    case ECompare::Less:
        break;
    }
    return ECompare::GreaterEqual;
}

bool FitsInt32(int64_t value)
{
    return value >= INT32_MIN && value <= INT32_MAX;
}

// Trips of a loop that leaves at the first comparison, of a counter that is c0 at the first and changes by d per
// pass, with K that holds. The counter must not wrap on the way, since the comparison would see it wrapped.
std::optional<int64_t> CompareTripCount(ECompare compare, int64_t c0, int64_t d, int64_t k)
{
    std::optional<int64_t> trips;
    switch (compare) {
    case ECompare::Equal:
        if (d != 0) {
            trips = (k - c0) % d == 0 ? FitTripCount((k - c0) / d) : std::nullopt;
        } else {
            trips = c0 == k ? std::optional<int64_t>(0) : std::nullopt;
        }
        break;
    case ECompare::GreaterEqual:
        if (c0 >= k) {
            trips = 0;
        } else if (d >= 1) {
            trips = (k - c0 - 1) / d + 1;
        }
        break;
    case ECompare::Less:
        if (c0 < k) {
            trips = 0;
        } else if (d < 0) {
            trips = 1 - (c0 - k) / d;
        }
        break;
    case ECompare::NotEqual:
        if (c0 != k) {
            trips = 0;
        } else if (d != 0) {
            trips = 1;
        }
        break;
    }
    if (trips && !FitsInt32(c0 + d * *trips)) {
        return std::nullopt;
    }
    return trips;
}

// A body that only stores, reading neither the counter nor the comparison's result, besides updating the counter:
// running it once stores what every pass would.
bool IsStoreOnlyBody(const DecodedInstruction* records, const SLoopShape& loop, uint32_t compare,
                     const STrackedComponent& counter, const SDecodedOperand& result)
{
    for (uint32_t index = loop.Start + 1; index < loop.End; ++index) {
        if (index == loop.BreakC || index == compare) {
            continue;
        }
        const DecodedInstruction& record = records[index];
        bool counterUpdate = false;
        for (uint32_t operand = 0; operand < record.OperandCount && !counterUpdate; ++operand) {
            if (OperandsOverlap(counter.Operand, record.Operands[operand])) {
                if (!OperandsOverlap(counter.Operand, record.Operands[0])) {
                    return false;
                }
                counterUpdate = true;
            } else if (OperandsOverlap(result, record.Operands[operand])) {
                return false;
            }
        }
        if (!counterUpdate && !IsAnyOf(record, {StoreRaw, StoreStructured})) {
            return false;
        }
    }
    return true;
}

std::optional<SUnrolling> AnalyseCompareLoop(const DecodedInstruction* records, const SLoopShape& loop)
{
    const SDecodedOperand& tested = records[loop.BreakC].Operands[0];
    const uint32_t c = tested.Selectors[0];
    const STrackedComponent result = Track(tested, c);
    uint32_t m = loop.BreakC;
    while (--m > loop.Start && !Writes(result, records[m])) {
    }
    if (m == loop.Start || NestedLoopRecords(records, loop)[m - loop.Start]) {
        return std::nullopt;
    }
    const DecodedInstruction& comparison = records[m];
    std::optional<ECompare> compare = CompareOf(comparison);
    if (!compare || comparison.OperandCount < 3 || WritesSecondDestination(result, comparison) ||
        OperandsOverlap(result.Operand, comparison.Operands[1])) {
        return std::nullopt;
    }
    for (uint32_t index = m + 1; index < loop.BreakC; ++index) {
        if (WritesSecondDestination(result, records[index])) {
            return std::nullopt;
        }
    }
    const SDecodedOperand& left = comparison.Operands[1];
    const SDecodedOperand& right = comparison.Operands[2];
    const bool counterFirst = HasType(left, OperandType::Temp) && HasType(right, OperandType::Immediate32);
    const bool immediateFirst = HasType(right, OperandType::Temp) && HasType(left, OperandType::Immediate32);
    if (!counterFirst && !immediateFirst) {
        return std::nullopt;
    }
    const SDecodedOperand& counterOperand = counterFirst ? left : right;
    int64_t k = static_cast<int32_t>((counterFirst ? right : left).GetImmediateComponent(c));
    // The comparison's component c reads the counter's component that its selector c names.
    const STrackedComponent counter = Track(counterOperand, SourceComponent(counterOperand, c));

    const std::optional<SSteps> steps = SumSteps(records, loop, m, counter);
    // The steps between the comparison and the `breakc` run once more on the way out.
    const std::optional<SSteps> exitSteps = SumSteps(records, {loop.Start, loop.BreakC, loop.BreakC}, m, counter);
    const std::optional<SInitialValue> init = FindInitialValue(records, loop.Start, counter);
    if (!steps || !exitSteps || !init) {
        return std::nullopt;
    }
    const int32_t c0 = WrappingAdd(init->Value, steps->Before);
    const int32_t d = WrappingAdd(steps->Before, steps->After);
    const uint32_t test = records[loop.BreakC].Values[RecordValue::Test];
    if (test != kTestNonZero) {
        compare = Negated(*compare);
    }
    if (immediateFirst && (*compare == ECompare::GreaterEqual || *compare == ECompare::Less)) {
        // K >= V is V < K + 1, and K < V is V >= K + 1.
        if (k == INT32_MAX) {
            return std::nullopt;
        }
        k += 1;
        compare = *compare == ECompare::GreaterEqual ? ECompare::Less : ECompare::GreaterEqual;
    }
    std::optional<int64_t> trips = CompareTripCount(*compare, c0, d, k);
    if (!trips) {
        return std::nullopt;
    }
    const int64_t final = int64_t{c0} + int64_t{d} * *trips;
    SUnrolling unrolling{loop, *trips};
    if (*trips >= 1 && IsStoreOnlyBody(records, loop, m, counter, result.Operand)) {
        unrolling.Trips = 1;
    } else if (*trips >= kMaxTripCount) {
        return std::nullopt;
    }
    unrolling.SetsFinalValues = unrolling.Trips == 1;
    unrolling.Compare = m;
    unrolling.CounterInit = init->Record;
    unrolling.CounterMask = 0x10u << counter.Component;
    unrolling.FinalValue = static_cast<uint32_t>(static_cast<int32_t>(final)) + static_cast<uint32_t>(exitSteps->After);
    return unrolling;
}

// The comparison's result on the way out of the loop.
void AppendExitResult(CRecordArrayBuilder& output, const DecodedInstruction& comparison, uint32_t test)
{
    DecodedInstruction& move = output.Append(comparison);
    const SDecodedOperand destination = comparison.Operands[0];
    MakeRecord(move, Mov, {destination, ScalarImmediate(test == kTestNonZero ? 0xFFFFFFFFu : 0u)});
}

void AppendFinalCounter(CRecordArrayBuilder& output, const DecodedInstruction& init, const SUnrolling& unrolling)
{
    DecodedInstruction& move = output.Append(init);
    move.Operands[1] = ScalarImmediate(unrolling.FinalValue);
    move.Operands[0].SetMask(unrolling.CounterMask);
}

void AppendUnrolled(CRecordArrayBuilder& output, const DecodedInstruction* records, const SUnrolling& unrolling)
{
    const SLoopShape& loop = unrolling.Loop;
    for (int64_t trip = 0; trip < unrolling.Trips; ++trip) {
        output.AppendRange(records, loop.Start + 1, loop.BreakC);
        output.AppendRange(records, loop.BreakC + 1, loop.End);
    }
    if (!unrolling.SetsFinalValues) {
        output.AppendRange(records, loop.Start + 1, loop.BreakC);
        return;
    }
    output.AppendRange(records, loop.Start + 1, unrolling.Compare);
    AppendExitResult(output, records[unrolling.Compare], records[loop.BreakC].Values[RecordValue::Test]);
    output.AppendRange(records, unrolling.Compare + 1, loop.BreakC);
    AppendFinalCounter(output, records[unrolling.CounterInit], unrolling);
}

template <class Analyse>
DecodedInstruction* UnrollLoops(DecodedInstruction* records, uint32_t& count, Analyse analyse)
{
    std::vector<SUnrolling> unrollings;
    int64_t growth = 0;
    for (const SLoopShape& loop : FindCandidateLoops(records, count)) {
        if (std::optional<SUnrolling> unrolling = analyse(records, loop)) {
            growth += Growth(loop, unrolling->Trips) + (unrolling->SetsFinalValues ? 1 : 0);
            unrollings.push_back(*unrolling);
        }
    }
    const int64_t newCount = int64_t{count} + growth;
    if (unrollings.empty() || newCount > kMaxUnrolledCount || newCount / count > kMaxGrowthFactor) {
        return records;
    }
    CRecordArrayBuilder output(static_cast<uint64_t>(newCount));
    uint32_t next = 0;
    for (const SUnrolling& unrolling : unrollings) {
        output.AppendRange(records, next, unrolling.Loop.Start);
        AppendUnrolled(output, records, unrolling);
        next = unrolling.Loop.End + 1;
    }
    output.AppendRange(records, next, count);
    count = static_cast<uint32_t>(newCount);
    return output.Finish(records);
}

} // namespace

DecodedInstruction* UnrollCounterLoops(DecodedInstruction* records, uint32_t& count)
{
    return UnrollLoops(records, count, AnalyseCounterLoop);
}

DecodedInstruction* UnrollCompareLoops(DecodedInstruction* records, uint32_t& count)
{
    return UnrollLoops(records, count, AnalyseCompareLoop);
}

} // namespace WGFShaderCompiler
