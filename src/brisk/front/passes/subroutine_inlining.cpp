// Replaces `call`s by the bodies of the subroutines they call, from the leaves of the call graph up, until nothing
// more can be inlined, then drops every subroutine that no call reaches. A subroutine is inlined only while it has
// one way out; a call inside it counts as one, so its callees go first, and a recursive one never goes.
#include "brisk/front/compile_stages.h"
#include "brisk/front/passes/pass_records.h"

#include <map>
#include <vector>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;
using DUDI::RecordValue;

// An iteration that would add more records than this is not made.
constexpr uint64_t kMaxInliningGrowth = 10000;

struct SSubroutine {
    uint32_t Start = 0;
    uint32_t Size = 0;
    uint32_t Label = 0;
    uint32_t Exits = 0;
};

using SubroutineMap = std::map<uint32_t, SSubroutine>;

bool IsExit(const DecodedInstruction& record)
{
    return IsAnyOf(record, {Ret, RetC, Call, CallC});
}

// Subroutines from each `label` to the next. With `wholeSubroutines` an entry spans the label and everything up to
// the next one; otherwise only the body after the label, without its closing record.
SubroutineMap MapSubroutines(const DecodedInstruction* records, uint32_t count, bool wholeSubroutines)
{
    SubroutineMap subroutines;
    SSubroutine* open = nullptr;
    uint32_t openIndex = 0;
    const auto close = [&](uint32_t end) {
        if (open) {
            // A body form leaves out the closing record; a label without one has an empty body.
            open->Size = wholeSubroutines ? end - openIndex : (end > open->Start ? end - open->Start - 1 : 0);
        }
    };
    for (uint32_t index = 0; index < count; ++index) {
        const DecodedInstruction& record = records[index];
        if (Is(record, Label)) {
            close(index);
            const uint32_t label = LabelNumber(record.Operands[0]);
            open = &subroutines[label];
            *open = {wholeSubroutines ? index : index + 1, 0, label, 0};
            openIndex = index;
        } else if (open && IsExit(record)) {
            ++open->Exits;
        }
    }
    close(count);
    return subroutines;
}

struct SInlinedCall {
    uint32_t Position;
    SSubroutine Target;
};

// One inlining iteration into a new array, leaving the input as it is; null when it inlines nothing.
DecodedInstruction* InlineOnce(const DecodedInstruction* records, uint32_t& count)
{
    SubroutineMap subroutines = MapSubroutines(records, count, false);
    std::vector<SInlinedCall> calls;
    uint64_t growth = 0;
    for (uint32_t index = 0; index < count; ++index) {
        if (!Is(records[index], Call)) {
            continue;
        }
        const SSubroutine& target = subroutines[LabelNumber(records[index].Operands[0])];
        if (target.Exits <= 1) {
            growth += target.Size;
            calls.push_back({index, target});
        }
    }
    if (growth == 0 || growth > kMaxInliningGrowth) {
        return nullptr;
    }
    const uint64_t newCount = count + growth - calls.size();
    CRecordArrayBuilder output(newCount);
    uint32_t next = 0;
    for (const SInlinedCall& call : calls) {
        output.AppendRange(records, next, call.Position);
        output.AppendRange(records, call.Target.Start, uint64_t{call.Target.Start} + call.Target.Size);
        next = call.Position + 1;
    }
    output.AppendRange(records, next, count);
    count = static_cast<uint32_t>(newCount);
    return output.Take();
}

// A new array without the subroutines that no call reaches, leaving the input as it is.
DecodedInstruction* RemoveUncalledSubroutines(const DecodedInstruction* records, uint32_t& count)
{
    const SubroutineMap subroutines = MapSubroutines(records, count, true);
    std::map<uint32_t, bool> called;
    for (uint32_t index = 0; index < count; ++index) {
        const DecodedInstruction& record = records[index];
        if (Is(record, Call)) {
            called[LabelNumber(record.Operands[0])] = true;
        } else if (Is(record, CallC)) {
            called[LabelNumber(record.Operands[1])] = true;
        }
    }
    std::vector<bool> removed(count, false);
    uint32_t removedCount = 0;
    for (const auto& [label, subroutine] : subroutines) {
        if (called.contains(label)) {
            continue;
        }
        for (uint32_t index = subroutine.Start; index < subroutine.Start + subroutine.Size; ++index) {
            removedCount += removed[index] ? 0 : 1;
            removed[index] = true;
        }
    }
    CRecordArrayBuilder output(count - removedCount);
    for (uint32_t index = 0; index < count; ++index) {
        if (!removed[index]) {
            output.Append(records[index]);
        }
    }
    count -= removedCount;
    return output.Take();
}

// The threads of a compute group share one stack and switch at a barrier, so the code generator takes a barrier only
// in the main program, and a subroutine that holds one must be inlined. A return under a condition at the top level
// of such a body becomes an `if` of the opposite test around the rest of the body, closed just before its closing
// `ret`; the body then has one way out. Returns inside other constructs, and other returns, keep the subroutine.
DecodedInstruction* OneExitForBarriers(const DecodedInstruction* records, uint32_t& count)
{
    std::vector<bool> rewritten(count, false);
    std::map<uint32_t, uint32_t> closers; // closing record, the `endif`s before it
    uint32_t added = 0;
    for (const auto& [label, subroutine] : MapSubroutines(records, count, false)) {
        const uint64_t closing = uint64_t{subroutine.Start} + subroutine.Size;
        if (closing >= count || !Is(records[closing], Ret)) {
            continue;
        }
        bool barrier = false;
        bool convertible = true;
        int32_t depth = 0;
        std::vector<uint32_t> returns;
        for (uint32_t index = subroutine.Start; index < closing; ++index) {
            const DecodedInstruction& record = records[index];
            if (Is(record, Sync)) {
                barrier = true;
            } else if (IsAnyOf(record, {If, Loop, Switch})) {
                ++depth;
            } else if (IsAnyOf(record, {EndIf, EndLoop, EndSwitch})) {
                --depth;
            } else if (Is(record, RetC) && depth == 0) {
                returns.push_back(index);
            } else if (IsAnyOf(record, {Ret, RetC})) {
                convertible = false;
            }
        }
        if (!barrier || !convertible || returns.empty()) {
            continue;
        }
        for (const uint32_t index : returns) {
            rewritten[index] = true;
        }
        closers[static_cast<uint32_t>(closing)] = static_cast<uint32_t>(returns.size());
        added += static_cast<uint32_t>(returns.size());
    }
    if (added == 0) {
        return nullptr;
    }
    CRecordArrayBuilder output(uint64_t{count} + added);
    for (uint32_t index = 0; index < count; ++index) {
        if (const auto closer = closers.find(index); closer != closers.end()) {
            for (uint32_t i = 0; i < closer->second; ++i) {
                output.AppendNew(EndIf);
            }
        }
        DecodedInstruction& record = output.Append(records[index]);
        if (rewritten[index]) {
            record.Opcode = ToNumber(If);
            record.Values[RecordValue::Test] = record.Values[RecordValue::Test] != 0 ? 0 : 1;
        }
    }
    count += added;
    return output.Take();
}

} // namespace

DecodedInstruction* InlineSubroutines(DecodedInstruction* records, uint32_t& count)
{
    // The arrays between the iterations belong to the pass; the input goes only once the result stands.
    COwnedRecordArray current(records, false);
    uint32_t currentCount = count;
    if (DecodedInstruction* next = OneExitForBarriers(current.Get(), currentCount)) {
        current = COwnedRecordArray(next, true);
    }
    while (DecodedInstruction* next = InlineOnce(current.Get(), currentCount)) {
        current = COwnedRecordArray(next, true);
    }
    DecodedInstruction* result = RemoveUncalledSubroutines(current.Get(), currentCount);
    ReleaseRecordArray(records);
    count = currentCount;
    return result;
}

} // namespace WGFShaderCompiler
