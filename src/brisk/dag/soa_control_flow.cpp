// The structure-of-arrays form runs one invocation per lane, so a decision that differs between lanes runs both ways
// under masks. These analyses find such decisions and number the mask levels that each construct uses.
#include "brisk/dag/control_stack.h"
#include "brisk/dag/flow_graph.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/opcodes.h"

#include <array>

namespace WGFShaderCompiler {

namespace {

using K = BlockKind;

// The mask levels that fit in the context before the group id.
inline constexpr uint32_t kMaxMaskSlot = 128;

struct SKindRule {
    Opcode Last;
    BlockKind Kind;
};

// No opcode has two rows, so the row order does not matter and the lookup may run on after a
// match.
constexpr SKindRule kKindRules[] = {
    {Opcode::Loop, K::Loop},
    {Opcode::Break, K::Break},
    {Opcode::BreakC, K::BreakC},
    {Opcode::ContinueC, K::ContinueC},
    {Opcode::Continue, K::Continue},
    {Opcode::EndLoop, K::EndLoop},
    {Opcode::If, K::If},
    {Opcode::Else, K::Else},
    {Opcode::EndIf, K::EndIf},
    {Opcode::Switch, K::Switch},
    {Opcode::Case, K::Case},
    {Opcode::Default, K::Default},
    {Opcode::EndSwitch, K::EndSwitch},
    {Opcode::CallC, K::CallC},
    {Opcode::Call, K::Call},
    {Opcode::RetC, K::RetC},
    {Opcode::Ret, K::Ret},
    {Opcode::Discard, K::Discard},
    {Opcode::Label, K::Label},
};

bool IsOneOf(BlockKind kind, std::initializer_list<BlockKind> kinds)
{
    for (BlockKind candidate : kinds) {
        if (candidate == kind) {
            return true;
        }
    }
    return false;
}

uint32_t RequireSlot(uint32_t slot)
{
    // The bound is inclusive: 128 passes and 129 throws.
    if (slot > kMaxMaskSlot) {
        throw BriskException(BriskCode::FormUnsupported);
    }
    return slot;
}

// The four stacks of the mask slots in force.
struct SMaskStacks {
    ControlStack<uint32_t> Break;
    ControlStack<uint32_t> Continue;
    ControlStack<uint32_t> Condition;
    // Holds flags, not slots: 1 once a divergent return has been met at this level or inside it.
    ControlStack<uint8_t> Return;

    // The four stacks move in step, one entry each per construct, so that Pop drops a whole level.
    // A 0 means that the level has set no mask of that sort.
    void Push(uint32_t breakSlot, uint32_t continueSlot, uint32_t conditionSlot)
    {
        Break.Push(breakSlot);
        Continue.Push(continueSlot);
        Condition.Push(conditionSlot);
        Return.Push(0);
    }
    void Pop()
    {
        Break.Pop();
        Continue.Pop();
        Condition.Pop();
        Return.Pop();
    }
};

// The top run of 0 entries takes the first non-zero entry beneath it, which is returned.
uint32_t FillZeroRun(ControlStack<uint32_t>& stack)
{
    // The search has no bound of its own, so the caller needs a non-zero entry on the stack. From
    // bottom to top, 0, 3, 0, 0 becomes 0, 3, 3, 3 and 3 is returned.
    uint32_t depth = 0;
    while (stack.FromTop(depth) == 0) {
        ++depth;
    }
    uint32_t value = stack.FromTop(depth);
    for (uint32_t i = 0; i < depth; ++i) {
        stack.FromTop(i) = value;
    }
    return value;
}

} // namespace

// Has to run before MarkDivergence and AssignMaskSlots, which choose their cases by m_ControlKind.
// An empty block has no last record to read and gets None; an opcode without a row gives Other.
void CFlowGraph::AssignControlKinds()
{
    for (CBasicBlock* block = m_First; block; block = block->m_Next) {
        block->m_ControlKind = block->m_RecordCount == 0 ? K::None : K::Other;
        for (const SKindRule& rule : kKindRules) {
            if (block->m_RecordCount != 0 && block->m_LastRecord->Opcode == ToNumber(rule.Last)) {
                block->m_ControlKind = rule.Kind;
            }
        }
    }
}

void CFlowGraph::SweepVarying()
{
    // Runs to a fixed point: a change sends the walk back to the first block, and visited blocks
    // whose input is unchanged or equals its snapshot are passed over. It ends once the walk gets
    // past the last block with no change.
    for (CBasicBlock* block = m_First; block;) {
        bool skip =
            block->m_Visited && (!block->m_InChanged || SlotSetsEqual(block->m_VaryingIn, block->m_VaryingInSnapshot));
        if (skip) {
            block = block->m_Next;
            continue;
        }
        m_Declarations->SetCurrentPhase(block->m_Phase);
        bool changed = block->UpdateVarying();
        block->m_Visited = 1;
        block = changed ? m_First : block->m_Next;
    }
}

// Sweeping and marking feed each other: a newly marked region can make more values varying, and
// these can make more decisions divergent. So each region that gains a block is followed by a new
// sweep. This ends because a block can be newly marked only once.
void CFlowGraph::MarkDivergence()
{
    for (CBasicBlock* block = m_First; block; block = block->m_Next) {
        ClearSlotSet(block->m_VaryingIn);
        ClearSlotSet(block->m_VaryingOut);
        block->m_InChanged = block->m_Visited = 0;
    }
    for (bool marked = true; marked;) {
        SweepVarying();
        marked = false;
        for (CBasicBlock* block = m_First; block && !marked; block = block->m_Next) {
            if (block->m_DivergentControl) {
                marked = MarkDivergentRegion(block);
            }
        }
    }
}

// Returns true only if some block enters a divergent region for the first time; setting
// m_DivergentControl alone does not count.
bool CFlowGraph::MarkDivergentRegion(CBasicBlock* block)
{
    bool newlyMarked = false;
    auto mark = [&](CBasicBlock* region) {
        newlyMarked |= !region->m_InDivergentRegion;
        // A block marked for the first time loses its visited flag, so the next sweep evaluates it
        // again; one marked earlier counts as visited.
        region->m_Visited = region->m_InDivergentRegion;
        region->m_InDivergentRegion = 1;
    };
    // Walks from `first` up to `end` (exclusive), counting the loops and switches entered on the way.
    auto walk = [&](CBasicBlock* first, CBasicBlock* end, auto decide) {
        int32_t loops = 0;
        int32_t switches = 0;
        for (CBasicBlock* region = first; region && region != end; region = region->m_Next) {
            BlockKind kind = region->m_ControlKind;
            // Openers are counted before the decision and closers after it, so a nested loop's own
            // Loop and EndLoop blocks both see a depth of 1 and count as inside.
            loops += kind == K::Loop ? 1 : 0;
            switches += kind == K::Switch ? 1 : 0;
            if (decide(kind, loops, switches)) {
                region->m_DivergentControl = 1;
            }
            loops -= kind == K::EndLoop ? 1 : 0;
            switches -= kind == K::EndSwitch ? 1 : 0;
            mark(region);
        }
    };
    const bool always = true;
    switch (block->m_ControlKind) {
    case K::Break:
    case K::BreakC:
    case K::EndLoop:
    case K::Switch: {
        CBasicBlock* head = block->m_Target ? block->m_Target : block;
        // Breaks count outside nested loops and switches, continues outside nested loops, and
        // labels outside nested switches, since deeper ones belong to an inner construct. Returns
        // and discards count at any depth.
        walk(head->m_Next, head->m_Partner, [&](BlockKind kind, int32_t loops, int32_t switches) {
            return (IsOneOf(kind, {K::Break, K::BreakC}) && loops == 0 && switches == 0) ||
                   (IsOneOf(kind, {K::ContinueC, K::Continue}) && loops == 0) ||
                   (IsOneOf(kind, {K::Case, K::Default}) && switches == 0) ||
                   (IsOneOf(kind, {K::RetC, K::Ret, K::Discard}) && always);
        });
        // Opener and closer are marked together because AssignMaskSlots skips unmarked blocks: one
        // without the other would leave its pushes and pops unbalanced.
        head->m_DivergentControl = 1;
        if (head->m_ControlKind == K::Loop) {
            head->m_InDivergentRegion = 1;
        }
        if (head->m_Partner) {
            head->m_Partner->m_DivergentControl = 1;
        }
        break;
    }
    case K::ContinueC:
    case K::Continue: {
        CBasicBlock* loop = block->m_Target;
        // The end is the block after the endloop, so that the endloop is walked too. Without a
        // loop or partner the walk runs to the last block.
        CBasicBlock* end = loop && loop->m_Partner ? loop->m_Partner->m_Next : nullptr;
        walk(block->m_Next, end, [&](BlockKind kind, int32_t loops, int32_t) {
            // The endloop of the loop itself is met at depth -1 once counted down; its own depth is 0 before.
            return (kind == K::EndLoop && loops == 0) ||
                   IsOneOf(kind, {K::Break, K::BreakC, K::RetC, K::Ret, K::Discard});
        });
        // Makes AssignMaskSlots reserve a second slot for this loop.
        if (loop) {
            loop->m_DivergentContinue = 1;
        }
        break;
    }
    case K::If:
        walk(block->m_Next, block->m_Partner, [&](BlockKind kind, int32_t loops, int32_t) {
            return (IsOneOf(kind, {K::Break, K::BreakC, K::ContinueC, K::Continue}) && loops == 0) ||
                   IsOneOf(kind, {K::RetC, K::Ret, K::Discard});
        });
        // The else and the endif each give back one slot in AssignMaskSlots, so they must be
        // marked along with their if.
        if (block->m_HasElse && block->m_Target) {
            block->m_Target->m_DivergentControl = 1;
        }
        if (block->m_Partner) {
            block->m_Partner->m_DivergentControl = 1;
        }
        break;
    case K::RetC:
    case K::Ret:
        // Walks to the last block. The endloop of a loop around the return is met at depth 0 and
        // takes the count to -1, hence the test for less than 1; a loop that starts after the
        // return is at depth 1 and stays unmarked.
        walk(block->m_Next, nullptr, [&](BlockKind kind, int32_t loops, int32_t) {
            return (IsOneOf(kind, {K::EndLoop, K::ContinueC, K::Continue}) && loops < 1) || kind == K::Discard;
        });
        break;
    default:
        break;
    }
    return newlyMarked;
}

// Numbers slots like a stack: `next` is the highest one in use, openers raise it and closers bring
// it back, so constructs that follow one another share numbers. Needs the marks of MarkDivergence.
void CFlowGraph::AssignMaskSlots()
{
    uint32_t next = 0;
    bool usesMasks = false;
    bool usesReturnMask = false;
    SMaskStacks stacks;
    stacks.Break.Push(0);
    stacks.Continue.Push(0);
    stacks.Condition.Push(0);
    // This 1 is a sentinel that stops the walk at a return; the 0 above it is the outermost level.
    stacks.Return.Push(1);
    stacks.Return.Push(0);
    for (CBasicBlock* block = m_First; block; block = block->m_Next) {
        // Recorded before the block's own change to the stacks, so an opener sees the masks around
        // it and not its own.
        block->m_EnclosingBreakSlot = stacks.Break.Top();
        block->m_EnclosingContinueSlot = stacks.Continue.Top();
        block->m_EnclosingConditionSlot = stacks.Condition.Top();
        block->m_ReturnMask = stacks.Return.Top();
        if (!block->m_DivergentControl) {
            continue;
        }
        CBasicBlock* target = block->m_Target;
        switch (block->m_ControlKind) {
        case K::Loop:
            block->m_MaskSlot = next = RequireSlot(next + 1);
            stacks.Push(0, next, 0);
            // Keeps loop slot + 1 free for the continues; otherwise an if inside the loop would
            // take the same number.
            if (block->m_DivergentContinue) {
                next = RequireSlot(next + 1);
            }
            break;
        case K::Break:
        case K::BreakC:
            if (target && target->m_ControlKind == K::Loop) {
                // A loop's mask lives on the Continue stack and a switch's on the Break stack.
                // Filling the zeros makes later blocks at these levels record that mask as an
                // enclosing one.
                block->m_MaskSlot = target->m_MaskSlot;
                FillZeroRun(stacks.Continue);
            } else {
                block->m_MaskSlot = FillZeroRun(stacks.Break);
            }
            break;
        case K::ContinueC:
        case K::Continue: {
            uint32_t loopSlot = target ? target->m_MaskSlot : 0;
            uint32_t continueSlot = RequireSlot(loopSlot + 1);
            // Replaces the zeros on top, the first entry beneath them and any further copies of
            // the loop's slot. With loop slot 1, the stack 0, 1, 0 becomes 0, 2, 2; after a break
            // it is 0, 1, 1 and ends the same. Levels outside the loop keep their entries.
            uint32_t depth = 0;
            while (stacks.Continue.FromTop(depth) == 0) {
                stacks.Continue.FromTop(depth++) = continueSlot;
            }
            stacks.Continue.FromTop(depth++) = continueSlot;
            while (depth < stacks.Continue.Count() && stacks.Continue.FromTop(depth) == loopSlot) {
                stacks.Continue.FromTop(depth++) = continueSlot;
            }
            block->m_MaskSlot = continueSlot;
            break;
        }
        case K::EndLoop:
            // A continue may have left loop slot + 1 on top, but the endloop has to name the
            // loop's own slot.
            block->m_EnclosingContinueSlot = target ? target->m_MaskSlot : 0;
            stacks.Pop();
            next -= 1 + (target && target->m_DivergentContinue ? 1 : 0);
            break;
        case K::If: {
            // With `next` at 3, an if with an else takes slot 5, its else 4, and the endif returns
            // to 3. Without an else the if takes 4.
            uint32_t slot = RequireSlot(next + 1 + (block->m_HasElse ? 1 : 0));
            block->m_MaskSlot = next = slot;
            stacks.Push(0, 0, slot);
            break;
        }
        case K::Else:
            stacks.Pop();
            block->m_MaskSlot = --next;
            stacks.Push(0, 0, next);
            break;
        case K::EndIf:
            stacks.Pop();
            --next;
            break;
        case K::Switch: {
            // Reserves a slot per extra successor, handed out downwards. From `next` = 0 with
            // three of them, the switch gets 3 and `next` becomes 4; the labels then take 3, 2 and
            // 1, and the endswitch restores 3 - 3 = 0.
            uint32_t slot = RequireSlot(next + block->GetExtraSuccessorCount());
            block->m_MaskSlot = slot;
            stacks.Push(slot, 0, 0);
            next = slot + 1;
            break;
        }
        case K::Case:
        case K::Default:
            // Drops the entry of the switch or the preceding label, so only one label's mask is in
            // force at a time.
            stacks.Pop();
            block->m_MaskSlot = --next;
            stacks.Push(next, 0, 0);
            if (block->m_ControlKind == K::Default && target) {
                target->m_DefaultSlot = next;
            }
            break;
        case K::EndSwitch:
            stacks.Pop();
            next = target ? target->m_MaskSlot - target->GetExtraSuccessorCount() : 0;
            break;
        case K::RetC:
        case K::Ret:
            // Flags the enclosing levels too, so the return mask stays in force after their
            // constructs are popped.
            for (uint32_t depth = 0; stacks.Return.FromTop(depth) == 0; ++depth) {
                stacks.Return.FromTop(depth) = 1;
            }
            break;
        default:
            break;
        }
        // Read after the block's own change, so a mask that this block introduces counts as well.
        bool returnMask = stacks.Return.Top() != 0;
        usesMasks |= stacks.Break.Top() > 0 || stacks.Condition.Top() > 0 || stacks.Continue.Top() > 0 || returnMask;
        usesReturnMask |= returnMask;
    }
    m_Generator->SetMaskingEnabled(usesMasks ? 1 : 0);
    m_Generator->SetInitMaskAtEntry(usesReturnMask ? 1 : 0);
}

// Starts over from the first block after a change and keeps no visited flags, so the earlier
// blocks are all evaluated again. It ends when a full pass reports no change.
void CFlowGraph::ComputePixelLiveness()
{
    for (CBasicBlock* block = m_First; block;) {
        m_Declarations->SetCurrentPhase(block->m_Phase);
        block = block->UpdatePixelLiveness() ? m_First : block->m_Next;
    }
}

} // namespace WGFShaderCompiler
