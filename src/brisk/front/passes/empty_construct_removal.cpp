// Drops control flow that does nothing and code that cannot run: empty `if` blocks, loops that leave at once,
// `switch` blocks without a `case` or `default`, what stands between a `switch` and its first label, and repeated
// `ret`s. One pass: a construct that empties only because an inner one went stays.
#include "brisk/front/compile_stages.h"
#include "brisk/front/passes/pass_records.h"

#include <vector>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;

// Where a `switch` body's first label stands, or where the body ends without one; `count` when neither is found.
struct SSwitchLook {
    uint32_t Position;
    bool FoundLabel;
};

SSwitchLook LookIntoSwitch(const DecodedInstruction* records, uint32_t start, uint32_t count)
{
    uint32_t depth = 1;
    for (uint32_t index = start + 1; index < count; ++index) {
        const DecodedInstruction& record = records[index];
        if (Is(record, Switch)) {
            ++depth;
        } else if (Is(record, EndSwitch)) {
            if (--depth == 0) {
                return {index, false};
            }
        } else if (depth == 1 && IsAnyOf(record, {Case, Default})) {
            return {index, true};
        }
    }
    return {count, false};
}

// The `endloop` closing the loop at `start`, or `count` when the program ends first.
uint32_t FindEndLoop(const DecodedInstruction* records, uint32_t start, uint32_t count)
{
    uint32_t depth = 1;
    for (uint32_t index = start + 2; index < count; ++index) {
        if (Is(records[index], Loop)) {
            ++depth;
        } else if (Is(records[index], EndLoop) && --depth == 0) {
            return index;
        }
    }
    return count;
}

bool IsAt(const DecodedInstruction* records, uint32_t index, uint32_t count, Opcode opcode)
{
    return index < count && Is(records[index], opcode);
}

// The positions of the records that stay, in order.
std::vector<uint32_t> CollectKeptRecords(const DecodedInstruction* records, uint32_t count)
{
    std::vector<uint32_t> kept;
    uint32_t index = 0;
    while (index < count) {
        const DecodedInstruction& record = records[index];
        if (Is(record, Switch)) {
            const SSwitchLook look = LookIntoSwitch(records, index, count);
            if (look.Position < count) {
                if (look.FoundLabel) {
                    kept.push_back(index);
                    kept.push_back(look.Position);
                }
                index = look.Position + 1;
                continue;
            }
        } else if (Is(record, If)) {
            if (IsAt(records, index + 1, count, Else) && IsAt(records, index + 2, count, EndIf)) {
                index += 3;
                continue;
            }
            if (IsAt(records, index + 1, count, EndIf)) {
                index += 2;
                continue;
            }
        } else if (Is(record, Loop) && IsAt(records, index + 1, count, Break)) {
            const uint32_t end = FindEndLoop(records, index, count);
            if (end < count) {
                index = end + 1;
                continue;
            }
        } else if (Is(record, Ret)) {
            kept.push_back(index);
            while (IsAt(records, index + 1, count, Ret)) {
                ++index;
            }
            ++index;
            continue;
        }
        kept.push_back(index);
        ++index;
    }
    return kept;
}

} // namespace

DecodedInstruction* RemoveEmptyConstructs(DecodedInstruction* records, uint32_t& count)
{
    const std::vector<uint32_t> kept = CollectKeptRecords(records, count);
    if (kept.empty()) {
        return records;
    }
    CRecordArrayBuilder output(kept.size());
    for (uint32_t index : kept) {
        output.Append(records[index]);
    }
    count = static_cast<uint32_t>(kept.size());
    return output.Finish(records);
}

} // namespace WGFShaderCompiler
