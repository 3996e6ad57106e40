#include "orrin3d/compiler/analysis/optimisation/latency_motion.h"

#include "orrin3d/compiler/lir/common/data_movement.h"

#include <unordered_map>
#include <vector>

namespace Orrin3D {

namespace {

constexpr uint32_t kUnavailable = 0xFFFFFFFF;

bool IsMessageMove(const COrvLIRInstruction& instruction)
{
    return instruction.Is(DataMovementOp::LOADDUALCONSTANT) || instruction.Is(DataMovementOp::LOADBLOCKCONSTANT_I) ||
           instruction.Is(DataMovementOp::LOADDUALCONSTANT_SAMPLER);
}

// Besides labels and what marks a place, nothing moves above an instruction with side effects: a load taken above a
// store to its address would read what was there before.
bool IsMotionBarrier(const COrvLIRInstruction& instruction)
{
    return instruction.IsLabel() || instruction.Has(LIRTrait::UseMarker | LIRTrait::SideEffects) ||
           instruction.IsSchedulingBarrier() || instruction.IsPhi();
}

bool HasFlagOperands(const COrvLIRInstruction& instruction)
{
    return instruction.GetFlagSourceCount() != 0 || instruction.GetFlagDestinationCount() != 0;
}

bool IsLongLatency(const COrvLIRInstruction& instruction)
{
    const LIRKind kind = instruction.GetKind();
    return kind == LIRKind::ParallelSample || kind == LIRKind::SerialSample || instruction.IsJoin() ||
           IsMessageMove(instruction);
}

uint32_t CountSourceComponents(const COrvLIRInstruction& instruction)
{
    uint32_t count = 0;
    for (const SLIRSource& source : instruction.Sources()) {
        count += source.Size();
    }
    return count;
}

// The key that the samples of one message run share; 0 for none.
uint32_t GetRunKey(const COrvLIRInstruction& instruction)
{
    return instruction.IsSerialSample() ? instruction.PassState().SequenceIndex : 0;
}

// A move whose result the predicated move right behind it keeps where it writes nothing is half of one conditional
// assignment; nothing goes between the two.
bool FeedsPredicatedMove(const COrvLIRInstruction& instruction)
{
    const COrvLIRInstruction* next = instruction.GetNext();
    return instruction.IsMove() && next && next->IsPredicated() && next->IsMove();
}

class CLatencyMotion {
public:
    CLatencyMotion(COrvLIRBasicBlock& block, uint32_t budget, bool keepsRuns)
        : m_Block(block), m_Budget(budget), m_KeepsRuns(keepsRuns)
    {
    }

    bool Run()
    {
        for (const COrvLIRInstruction* phi : m_Block.GetPhis()) {
            phi->ForEachDestinationValue([&](ValueNumber value) { m_PhiResults.Insert(value); });
        }
        for (COrvLIRInstruction* at = m_Block.GetHead(); at; at = at->GetNext()) {
            m_Order.push_back(at);
        }
        for (uint32_t position = 0; position < m_Order.size();) {
            position = Visit(position);
        }
        return m_Changed;
    }

private:
    // Returns the position of the next instruction to visit.
    uint32_t Visit(uint32_t position)
    {
        COrvLIRInstruction& instruction = *m_Order[position];
        if (IsMotionBarrier(instruction)) {
            m_Barrier = position;
        } else if (IsCandidate(instruction)) {
            return Hoist(position);
        } else if (instruction.GetKind() == LIRKind::RenderTargetWrite) {
            SinkPayload(position);
        }
        Record(position);
        return position + 1;
    }

    bool IsCandidate(const COrvLIRInstruction& instruction)
    {
        if (instruction.IsSplit()) {
            return true;
        }
        if (m_Used >= m_Budget || !IsLongLatency(instruction) || HasFlagOperands(instruction) ||
            instruction.IsPredicated()) {
            return false;
        }
        if (!instruction.IsJoin()) {
            m_Used += CountSourceComponents(instruction);
        }
        return true;
    }

    uint32_t CountRun(uint32_t position) const
    {
        const uint32_t key = m_KeepsRuns ? GetRunKey(*m_Order[position]) : 0;
        uint32_t count = 1;
        while (key != 0 && position + count < m_Order.size() && GetRunKey(*m_Order[position + count]) == key) {
            ++count;
        }
        return count;
    }

    uint32_t Hoist(uint32_t position)
    {
        const uint32_t count = CountRun(position);
        uint32_t earliest = m_Barrier;
        for (uint32_t i = 0; i < count; ++i) {
            const COrvLIRInstruction& moving = *m_Order[position + i];
            moving.ForEachSourceValue([&](ValueNumber value) { earliest = std::max(earliest, PositionOf(value)); });
            if (!HasOwnDestinations(moving)) {
                earliest = kUnavailable;
            }
        }
        if (earliest == kUnavailable || earliest + 1 >= position) {
            RecordRange(position, position + count);
            return position + count;
        }
        uint32_t target = earliest;
        const uint32_t targetKey = m_KeepsRuns ? GetRunKey(*m_Order[target]) : 0;
        while (target + 1 < position && ((targetKey != 0 && GetRunKey(*m_Order[target + 1]) == targetKey) ||
                                         FeedsPredicatedMove(*m_Order[target]))) {
            ++target;
        }
        if (target + 1 >= position) {
            RecordRange(position, position + count);
            return position + count;
        }
        MoveRange(position, count, target + 1);
        m_Changed = true;
        Replay(position + count);
        return position + count;
    }

    // The render target reads its payload late; the last value computed for it need not wait in a register.
    void SinkPayload(uint32_t position)
    {
        COrvLIRInstruction& write = *m_Order[position];
        for (uint32_t i = write.GetSourceCount(); i-- > 0;) {
            const SLIRSource& source = write.Source(i);
            uint32_t last = 0;
            for (const ValueNumber value : source.Values) {
                last = std::max(last, PositionOf(value));
            }
            if (source.IsEmpty() || last == kUnavailable || last < m_Barrier || last + 1 >= position) {
                continue;
            }
            COrvLIRInstruction& producer = *m_Order[last];
            if (!IsSinkable(producer, source, last)) {
                continue;
            }
            MoveRange(last, 1, position);
            m_Changed = true;
            Replay(position);
        }
    }

    bool IsSinkable(const COrvLIRInstruction& producer, const SLIRSource& source, uint32_t at) const
    {
        bool isRead = false;
        bool feedsSource = false;
        bool isRedefined = false;
        producer.ForEachDestinationValue([&](ValueNumber value) {
            isRead |= m_Read.Contains(value);
            feedsSource |= std::ranges::find(source.Values, value) != source.Values.end();
            isRedefined |= PositionOf(value) != at;
        });
        // Its sources must still hold the same values at the write.
        bool isOverwritten = false;
        producer.ForEachSourceValue(
            [&](ValueNumber value) { isOverwritten |= PositionOf(value) > at && PositionOf(value) != kUnavailable; });
        return !isRead && feedsSource && !isRedefined && !isOverwritten && producer.GetDestinationCount() != 0 &&
               !HasFlagOperands(producer) && !producer.IsPredicated() && !producer.IsJoin() && !producer.IsSplit() &&
               !producer.IsPhi() && !IsMotionBarrier(producer) && !producer.Has(LIRTrait::DebugOrTrace) &&
               producer.GetKind() != LIRKind::Sync && producer.IsReusableAcrossEffects(kAnyEffect) &&
               !FeedsPredicatedMove(producer) && !FollowsMoveItCompletes(producer);
    }

    static constexpr SBlockEffects kAnyEffect = {true, true, true, true, true, true};

    static bool FollowsMoveItCompletes(const COrvLIRInstruction& instruction)
    {
        const COrvLIRInstruction* previous = instruction.GetPrevious();
        return previous && FeedsPredicatedMove(*previous);
    }

    // A destination that something before wrote or read too is no plain result, and keeps its place.
    bool HasOwnDestinations(const COrvLIRInstruction& instruction) const
    {
        bool isOwn = true;
        instruction.ForEachDestinationValue(
            [&](ValueNumber value) { isOwn &= !m_Read.Contains(value) && !m_Positions.contains(value); });
        return isOwn;
    }

    uint32_t PositionOf(ValueNumber value) const
    {
        const auto found = m_Positions.find(value);
        if (found != m_Positions.end()) {
            return found->second;
        }
        return IsLive(m_Block.LiveIn, value) || m_PhiResults.Contains(value) ? 0 : kUnavailable;
    }

    void MoveRange(uint32_t from, uint32_t count, uint32_t to)
    {
        COrvLIRInstruction* const before = to < m_Order.size() ? m_Order[to] : nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            COrvLIRInstruction* const moving = m_Order[from + i];
            m_Block.Instructions.InsertBefore(before, m_Block.Instructions.Remove(*moving));
        }
        std::vector<COrvLIRInstruction*> moved(m_Order.begin() + from, m_Order.begin() + from + count);
        m_Order.erase(m_Order.begin() + from, m_Order.begin() + from + count);
        const uint32_t at = to > from ? to - count : to;
        m_Order.insert(m_Order.begin() + at, moved.begin(), moved.end());
    }

    void Record(uint32_t position)
    {
        const COrvLIRInstruction& instruction = *m_Order[position];
        instruction.ForEachDestinationValue([&](ValueNumber value) { m_Positions[value] = position; });
        instruction.ForEachSourceValue([&](ValueNumber value) { m_Read.Insert(value); });
    }

    void RecordRange(uint32_t first, uint32_t end)
    {
        for (uint32_t position = first; position < end; ++position) {
            Record(position);
        }
    }

    // After a move the positions up to `end` are counted again.
    void Replay(uint32_t end)
    {
        m_Positions.clear();
        m_Read.Clear();
        RecordRange(0, end);
    }

    COrvLIRBasicBlock& m_Block;
    const uint32_t m_Budget;
    const bool m_KeepsRuns;
    std::vector<COrvLIRInstruction*> m_Order; // from the block's head
    std::unordered_map<ValueNumber, uint32_t> m_Positions;
    CValueSet m_Read;
    CValueSet m_PhiResults;
    uint32_t m_Barrier = 0;
    uint32_t m_Used = 0;
    bool m_Changed = false;
};

} // namespace

bool HoistLongLatencyInstructions(COrvLIRBasicBlock& block, uint32_t budget, bool keepsRuns)
{
    return CLatencyMotion(block, budget, keepsRuns).Run();
}

bool HoistLongLatencyInstructions(COrvKernelFunctionList& kernel, uint32_t budget, bool keepsRuns)
{
    bool changed = false;
    kernel.ForEachBlock(
        [&](COrvLIRBasicBlock& block) { changed |= HoistLongLatencyInstructions(block, budget, keepsRuns); });
    return changed;
}

} // namespace Orrin3D
