/*
 * Turns a shader's flat array of decoded records into a linked graph of basic blocks, builds and
 * optimises a DAG in each, and drives the generator over them. Build runs the stages in a fixed
 * order: CutBlocks splits the array and links the edges, RunBlockPipeline fills the blocks and
 * settles liveness, and GenerateCode emits the main program, then the subroutines. The blocks form
 * a doubly linked list in program order, which this class owns and whose edges are plain pointers.
 * The current phase in the declarations is shared state, so the walks set it from a block before
 * working on it. Initialize has to come before Build.
 */
#include "brisk/dag/flow_graph.h"

#include "brisk/dag/control_stack.h"
#include "brisk/dag/dag_builder.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/opcodes.h"
#include "encoder/encoder_error.h"

#include <new>
#include <vector>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;

inline constexpr uint32_t kHullStage = 3;
inline constexpr uint32_t kPixelStage = 0;
// The optimisation runs twice between three liveness passes.
inline constexpr uint32_t kOptimizationRounds = 2;

// The empty record of the loop pre-headers of the structure-of-arrays form, in static storage so that it goes with
// the library when a program unloads it.
DecodedInstruction& SharedNop()
{
    // The constructor runs once, at the first call. Every pre-header points at this one record, so
    // a write through any of them would show in all.
    struct SNopRecord {
        DecodedInstruction Record{};
        SNopRecord() { Record.Opcode = ToNumber(Nop); }
    };
    static SNopRecord nop;
    return nop.Record;
}

bool Is(const DecodedInstruction* record, Opcode opcode)
{
    return record && record->Opcode == ToNumber(opcode);
}

// The record count is tested as well as the pointer, because a loop pre-header points at the
// shared nop yet holds no records. The count is written when a block is closed, so the answer is
// reliable after the cut, not during it.
bool BeginsWith(const CBasicBlock* block, Opcode opcode)
{
    return block && block->m_RecordCount != 0 && Is(block->m_FirstRecord, opcode);
}

bool EndsWith(const CBasicBlock* block, Opcode opcode)
{
    return block && block->m_RecordCount != 0 && Is(block->m_LastRecord, opcode);
}

// The first index of operand n: a label, a phase.
uint32_t OperandIndex(const DecodedInstruction* record, uint32_t n)
{
    return static_cast<uint32_t>(record->Operands[n].Indices[0].Immediate);
}

// The successor is read before the visit, so the visitor may unlink or delete the block it is
// given. A block inserted right behind the visited one would be skipped.
template <typename Visit>
void ForEachBlock(CBasicBlock* first, Visit visit)
{
    for (CBasicBlock* block = first; block;) {
        CBasicBlock* next = block->m_Next;
        visit(block);
        block = next;
    }
}

} // namespace

// The open constructs during the cut. An if or switch is represented by the block that ends with
// it, an else or loop by the block that begins with it. Kinds grows and shrinks together with
// Loops and Switches and records how the two interleave, which the separate stacks cannot tell.
struct CFlowGraph::SCutState {
    CBasicBlock* Current = nullptr;
    uint32_t Phase = 0;
    // Null until the first label; afterwards the block of the latest label. Returns copy it into
    // their partner, so a null partner marks a return of the main program.
    CBasicBlock* SubroutineEntry = nullptr;
    ControlStack<CBasicBlock*> Ifs;
    ControlStack<CBasicBlock*> Elses;
    ControlStack<CBasicBlock*> Loops;
    ControlStack<CBasicBlock*> Switches;
    ControlStack<uint8_t> Kinds; // 1 a loop, 0 a switch

    // The innermost open loop or switch, for a break.
    [[nodiscard]] CBasicBlock* BreakTarget() const { return Kinds.Top() == 1 ? Loops.Top() : Switches.Top(); }
};

CFlowGraph::~CFlowGraph()
{
    ReleaseBlocks();
}

// Drops the blocks of an earlier shader and points all three builders at the new declarations. The
// scalar and structure-of-arrays builders share one folder; the packed builder is given none.
void CFlowGraph::Initialize(CDeclarations* declarations)
{
    m_Declarations = declarations;
    ReleaseBlocks();
    m_ScalarFolder.SetDeclarations(declarations);
    for (CDAGBuilderScalar* builder : {&m_ScalarBuilder, static_cast<CDAGBuilderScalar*>(&m_SoaBuilder)}) {
        builder->SetDeclarations(declarations);
        builder->SetFolder(&m_ScalarFolder);
        builder->ResetBlockState(true);
    }
    m_PackedBuilder.SetDeclarations(declarations);
    m_PackedBuilder.ResetBlockState(true);
}

// Returns the value that the generator gives for the function prologue. The records must outlive
// the blocks, which keep pointers into the array instead of copies.
uint32_t CFlowGraph::Build(DecodedInstruction* records, uint32_t count)
{
    uint32_t form = m_Declarations->GetTargetKind();
    CutBlocks(records, count);
    // The scalar builder is the fallback, but an unknown kind does not get this far: the cut
    // creates at least one block, and CreateBlock throws for it.
    CDAGBuilder& builder = form == ToNumber(CodeGenKind::Packed) ? static_cast<CDAGBuilder&>(m_PackedBuilder)
                           : form == ToNumber(CodeGenKind::StructureOfArrays) ? static_cast<CDAGBuilder&>(m_SoaBuilder)
                                                                              : m_ScalarBuilder;
    RunBlockPipeline(builder);
    return GenerateCode();
}

void CFlowGraph::ReleaseBlocks()
{
    ForEachBlock(m_First, [](CBasicBlock* block) { delete block; });
    m_First = m_Last = nullptr;
}

bool CFlowGraph::IsVectorForm() const
{
    return m_Declarations->GetTargetKind() != ToNumber(CodeGenKind::Scalar);
}

// Takes a fresh label for each block, so every block can be a jump target. The caller gets
// ownership and releases it once the block goes into the list.
std::unique_ptr<CBasicBlock> CFlowGraph::CreateBlock()
{
    uint32_t form = m_Declarations->GetTargetKind();
    uint32_t registers = m_Declarations->GetTotalTempRegisterCount();
    uint32_t label = m_Generator->NewLabel();
    std::unique_ptr<CBasicBlock> block;
    if (form == ToNumber(CodeGenKind::Scalar) || form == ToNumber(CodeGenKind::StructureOfArrays)) {
        block = std::make_unique<CBasicBlockScalar>(m_Declarations, label, registers);
    } else if (form == ToNumber(CodeGenKind::Packed)) {
        block = std::make_unique<CBasicBlockPacked>(m_Declarations, label, registers);
    } else {
        throw std::bad_alloc();
    }
    block->m_Form = form;
    block->m_MainProgram = m_MainProgram;
    return block;
}

// Ends the current block just before the record and opens a new one there. When the current block
// already begins at the record nothing happens, so the handlers can ask for a split whether or not
// the record before ended its block.
void CFlowGraph::SplitAt(SCutState& state, DecodedInstruction* record)
{
    CBasicBlock* old = state.Current;
    if (old->m_FirstRecord == record) {
        return;
    }
    // The new block is created before the old one is touched, so a throw leaves the list as it
    // was.
    std::unique_ptr<CBasicBlock> created = CreateBlock();
    CBasicBlock* block = created.release();
    // The records are contiguous, so pointer arithmetic gives the range: a block that starts at
    // record 4 and is split at record 9 ends at record 8 and holds 5.
    old->m_LastRecord = record - 1;
    old->m_RecordCount = static_cast<uint32_t>(record - old->m_FirstRecord);
    old->m_Next = block;
    old->m_FallThrough = block;
    block->m_FirstRecord = record;
    block->m_Previous = old;
    block->m_Phase = state.Phase;
    state.Current = m_Last = block;
}

// Puts an empty block in front of the loop block. The back edge from endloop still targets the
// loop block itself, so the pre-header is passed on entry and not on each iteration.
void CFlowGraph::InsertLoopPreHeader(SCutState& state, CBasicBlock* loop)
{
    CBasicBlock* header = nullptr;
    try {
        header = CreateBlock().release();
    } catch (...) {
        throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultOutOfMemory);
    }
    header->m_FirstRecord = header->m_LastRecord = &SharedNop();
    header->m_RecordCount = 0;
    header->m_Phase = state.Phase;
    CBasicBlock* previous = loop->m_Previous;
    header->m_Previous = previous;
    header->m_Next = header->m_FallThrough = loop;
    loop->m_Previous = header;
    if (previous) {
        previous->m_Next = header;
        // The fall-through moves only if there was one. A block that ended in an unconditional
        // jump has a null link by now and must not gain an edge into the loop.
        if (previous->m_FallThrough == loop) {
            previous->m_FallThrough = header;
        }
    } else {
        m_First = header;
    }
}

// Finishes a record that was the last of its block, once that block is closed. It runs before the
// next record is handled: with breakc directly before endloop, the loop must still be on the stack
// when the break looks up its target.
void CFlowGraph::ApplyPending(SCutState& state, CBasicBlock* ended, uint32_t pending)
{
    switch (static_cast<Opcode>(pending)) {
    case If:
        state.Ifs.Push(ended);
        break;
    case Switch:
        state.Switches.Push(ended);
        state.Kinds.Push(0);
        break;
    case BreakC:
        ended->m_Target = state.BreakTarget();
        break;
    case ContinueC:
        ended->m_Target = ended->m_Jump = state.Loops.Top();
        break;
    case Discard:
    case RetC:
        ended->m_Partner = state.SubroutineEntry;
        break;
    default:
        break;
    }
}

// Handles one record and returns true when the record ends its block, so that the next one starts
// another. Records that call split also begin their block and stand alone in it. A false
// fallsThrough makes the caller cut the link to the following block, which stays reachable as
// m_Next.
bool CFlowGraph::CutAt(SCutState& state, DecodedInstruction* record, bool& fallsThrough)
{
    fallsThrough = true;
    auto split = [&] {
        SplitAt(state, record);
        return state.Current;
    };
    switch (static_cast<Opcode>(record->Opcode)) {
    case Break:
        split()->m_Target = state.BreakTarget();
        fallsThrough = false;
        return true;
    // These stay at the end of the block that computes their condition, so no split is made. Their
    // edges are set by ApplyPending and LinkTargets.
    case BreakC:
    case ContinueC:
    case If:
    case Switch:
    case Discard:
    case RetC:
    case CallC:
        return true;
    case Cut:
    case Emit:
    case EmitThenCut:
    case Sync:
        split();
        return true;
    case Call:
        split();
        fallsThrough = false;
        return true;
    case Case:
    // Each case label gets a block of its own, and adjacent labels fall through to one another.
    // The owning switch block collects them as its successors.
    case Default: {
        CBasicBlock* block = split();
        CBasicBlock* owner = state.Switches.Top();
        block->m_Target = owner;
        owner->AddSwitchCase(block);
        owner->m_HasDefault |= Is(record, Default) ? 1 : 0;
        return true;
    }
    case Continue: {
        CBasicBlock* block = split();
        block->m_Target = block->m_Jump = state.Loops.Top();
        fallsThrough = false;
        return true;
    }
    // The then-branch falls into this block, which jumps on to endif. It has no fall-through,
    // because the else body is entered from the if block alone.
    case Else: {
        CBasicBlock* block = split();
        CBasicBlock* owner = state.Ifs.Top();
        state.Elses.Push(block);
        owner->m_Jump = owner->m_Target = block;
        owner->m_HasElse = 1;
        block->m_Target = owner;
        fallsThrough = false;
        return true;
    }
    case EndIf: {
        CBasicBlock* block = split();
        CBasicBlock* owner = state.Ifs.Pop();
        owner->m_Partner = block;
        block->m_Partner = block->m_Target = owner;
        // With an else, a failed condition goes to the block behind the else record, which exists
        // only now. That is read here and not at the else, so it is the pre-header when the body
        // starts with a loop in the structure-of-arrays form.
        if (owner->m_HasElse) {
            CBasicBlock* elseBlock = state.Elses.Pop();
            owner->m_Jump = elseBlock->m_Next;
            elseBlock->m_Jump = block;
        } else {
            owner->m_Jump = block;
        }
        return true;
    }
    // The block jumps back to the loop block and does not fall through, so code behind the loop is
    // reached by breaks.
    case EndLoop: {
        CBasicBlock* block = split();
        CBasicBlock* loop = state.Loops.Pop();
        block->m_Target = block->m_Partner = block->m_Jump = loop;
        loop->m_Partner = block;
        state.Kinds.Pop();
        fallsThrough = false;
        return true;
    }
    case EndSwitch: {
        CBasicBlock* block = split();
        CBasicBlock* owner = state.Switches.Pop();
        block->m_Target = block->m_Partner = owner;
        owner->m_Partner = block;
        state.Kinds.Pop();
        return true;
    }
    case Label: {
        // A hull phase begins at its label also where the record before did not end its block.
        if (m_Declarations->GetShaderStage() == kHullStage) {
            state.Phase = OperandIndex(record, 1);
            m_Declarations->SetCurrentPhase(state.Phase);
        }
        CBasicBlock* block = split();
        m_Labels[OperandIndex(record, 0)] = block;
        state.SubroutineEntry = block;
        // Later blocks take the flag from this member in CreateBlock. The label's own block was
        // created before the change and has to be corrected separately.
        m_MainProgram = 0;
        block->m_MainProgram = 0;
        block->m_Jump = nullptr;
        return true;
    }
    case Loop: {
        CBasicBlock* block = split();
        if (m_Declarations->GetTargetKind() == ToNumber(CodeGenKind::StructureOfArrays)) {
            InsertLoopPreHeader(state, block);
        }
        state.Loops.Push(block);
        state.Kinds.Push(1);
        return true;
    }
    // The partner is the entry of the enclosing subroutine, from which LinkTargets later finds the
    // places to return to.
    case Ret:
        split()->m_Partner = state.SubroutineEntry;
        fallsThrough = false;
        return true;
    // The split comes first, so the phase record's block still carries the old phase and the
    // blocks after it carry the new one.
    case Phase:
        split();
        state.Phase = OperandIndex(record, 0);
        m_Declarations->SetCurrentPhase(state.Phase);
        fallsThrough = false;
        return true;
    default:
        return false;
    }
}

// Makes one pass over the records with a delayed step: what a record does to the block it ends is
// applied when the next record arrives, or after the loop for the last record. Blocks enter the
// member list at once, so a throw midway leaves them owned and the next ReleaseBlocks frees them.
void CFlowGraph::CutBlocks(DecodedInstruction* records, uint32_t count)
{
    ReleaseBlocks();
    m_Labels.clear();
    m_MainProgram = 1;
    SCutState state;
    // A base entry, so that the top of Kinds exists outside any loop or switch.
    state.Kinds.Push(0);
    m_Declarations->SetCurrentPhase(0);
    m_First = m_Last = state.Current = CreateBlock().release();
    state.Current->m_FirstRecord = records;

    bool ended = false;
    bool fallsThrough = true;
    uint32_t pending = ToNumber(Nop);
    for (uint32_t i = 0; i < count; ++i) {
        DecodedInstruction* record = &records[i];
        if (ended) {
            // The phase has to change before the split, because the new block copies it from the
            // state.
            if (m_Declarations->GetShaderStage() == kHullStage && Is(record, Label)) {
                state.Phase = OperandIndex(record, 1);
                m_Declarations->SetCurrentPhase(state.Phase);
            }
            CBasicBlock* endedBlock = state.Current;
            SplitAt(state, record);
            if (!fallsThrough) {
                endedBlock->m_FallThrough = nullptr;
            }
            ApplyPending(state, endedBlock, pending);
        }
        pending = record->Opcode;
        ended = CutAt(state, record, fallsThrough);
    }
    // A construct still open at the end has no closing block for its edges to reach.
    if (!state.Ifs.Empty() || !state.Loops.Empty() || !state.Switches.Empty()) {
        throw EStackOutOfRange();
    }
    CBasicBlock* last = state.Current;
    // The last block was not closed by a split, so its range is completed here. With no records
    // its end and count are left as created.
    if (count != 0 && last->m_FirstRecord != &SharedNop()) {
        last->m_LastRecord = &records[count - 1];
        last->m_RecordCount = static_cast<uint32_t>(last->m_LastRecord - last->m_FirstRecord + 1);
    }
    if (ended) {
        if (!fallsThrough) {
            last->m_FallThrough = nullptr;
        }
        ApplyPending(state, last, pending);
    }
    // The order matters: predecessors are the reverse of the finished edges, and removing breaks
    // relies on the predecessor lists.
    LinkTargets();
    LinkPredecessors();
    RemoveRedundantBreaks();
}

// A call of a label that no subroutine declares cannot be translated.
CBasicBlock* CFlowGraph::LabelBlock(uint32_t label) const
{
    auto found = m_Labels.find(label);
    if (found == m_Labels.end()) {
        throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultFail);
    }
    return found->second;
}

// Gives a returning block one successor for each call of its subroutine, namely the block behind
// the call. Two calls of the same label give two successors. The entry is null when nothing
// follows the call, which LinkPredecessors tests for.
void CFlowGraph::AppendReturnPoints(CBasicBlock* block)
{
    ForEachBlock(m_First, [&](CBasicBlock* caller) {
        bool calls =
            (BeginsWith(caller, Call) && LabelBlock(OperandIndex(caller->m_FirstRecord, 0)) == block->m_Partner) ||
            (EndsWith(caller, CallC) && LabelBlock(OperandIndex(caller->m_LastRecord, 1)) == block->m_Partner);
        if (calls) {
            block->m_FurtherSuccessors.Append(caller->m_Next);
        }
    });
}

// Resolves the edges that could not be set while cutting because their targets came later in the
// program: calls, breaks, returns and switch exits.
void CFlowGraph::LinkTargets()
{
    bool soa = m_Declarations->GetTargetKind() == ToNumber(CodeGenKind::StructureOfArrays);
    auto breakJump = [](CBasicBlock* block) {
        CBasicBlock* target = block->m_Target;
        // A break from a loop lands behind the endloop block, since landing on it would start
        // another iteration. A break from a switch lands on the endswitch block itself.
        block->m_Jump = BeginsWith(target, Loop) ? target->m_Partner->m_Next : target->m_Partner;
    };
    ForEachBlock(m_First, [&](CBasicBlock* block) {
        if (BeginsWith(block, Call)) {
            block->m_Jump = LabelBlock(OperandIndex(block->m_FirstRecord, 0));
        }
        if (BeginsWith(block, Ret) && block->m_Partner) {
            AppendReturnPoints(block);
        }
        if (BeginsWith(block, Break)) {
            breakJump(block);
        }
        // A pre-header keeps just its fall-through edge.
        if (block->m_RecordCount == 0) {
            return;
        }
        switch (static_cast<Opcode>(block->m_LastRecord->Opcode)) {
        case BreakC:
            breakJump(block);
            break;
        case CallC:
            block->m_Jump = LabelBlock(OperandIndex(block->m_LastRecord, 1));
            break;
        case Continue:
        case ContinueC:
            // In the structure-of-arrays form a continue goes to the endloop block, whose jump is
            // then the one back edge to the loop. In the other forms it goes straight to the loop
            // block.
            if (soa) {
                block->m_Jump = block->m_Jump->m_Partner;
            }
            break;
        case Discard:
        case RetC:
            // The path that carries on becomes the jump and the fall-through is cleared. Inside a
            // subroutine the return points are added as further successors.
            block->m_Jump = block->m_FallThrough;
            block->m_FallThrough = nullptr;
            if (block->m_Partner) {
                AppendReturnPoints(block);
            }
            break;
        case If:
            // Without an else the jump was set to the endif block; it now moves to the block
            // behind it. With an else the jump is already final.
            if (!block->m_HasElse) {
                block->m_Jump = block->m_Jump->m_Next;
            }
            break;
        case Switch: {
            uint32_t cases = block->m_FurtherSuccessors.Count();
            bool lastIsCase = cases != 0 && BeginsWith(block->m_FurtherSuccessors[cases - 1], Case);
            // The edge to endswitch stands for a selector that matches no case. It is dropped when
            // the last listed successor is a default: a list of case, case, default gets a null
            // link, while case, case or an empty list gets endswitch.
            block->m_FallThrough = cases == 0 || lastIsCase ? block->m_Partner : nullptr;
            break;
        }
        default:
            break;
        }
    });
}

void CFlowGraph::LinkPredecessors()
{
    ForEachBlock(m_First, [](CBasicBlock* block) {
        if (block->m_FallThrough) {
            block->m_FallThrough->m_Predecessors.Append(block);
        }
        // A jump to the fall-through block is not listed again, so that pair of edges gives one
        // predecessor entry.
        if (block->m_Jump && block->m_Jump != block->m_FallThrough) {
            block->m_Jump->m_Predecessors.Append(block);
        }
        for (CBasicBlock* successor : block->m_FurtherSuccessors) {
            if (successor) {
                successor->m_Predecessors.Append(block);
            }
        }
    });
}

// Drops a break whose destination is the next block anyway, such as one directly before endswitch.
// A break directly before endloop stays, because it goes to the block behind endloop.
void CFlowGraph::RemoveRedundantBreaks()
{
    // Holds the unlinked blocks until the walk is over, so a pointer to one that is followed later
    // in the walk still reaches a live object.
    std::vector<std::unique_ptr<CBasicBlock>> removed;
    ForEachBlock(m_First, [&](CBasicBlock* block) {
        if (!BeginsWith(block, Break) || block->m_Jump != block->m_Next) {
            return;
        }
        CBasicBlock* next = block->m_Next;
        // This has to happen before the block goes away, or its predecessors would keep edges to a
        // deleted block.
        for (CBasicBlock* predecessor : block->m_Predecessors) {
            predecessor->RedirectEdges(block);
        }
        if (block->m_Previous) {
            block->m_Previous->m_Next = next;
        } else {
            m_First = next;
        }
        if (next) {
            next->m_Previous = block->m_Previous;
        } else {
            m_Last = block->m_Previous;
        }
        for (CBasicBlock* related : {block->m_Partner, block->m_Target}) {
            if (related && related->m_Partner == block) {
                related->m_Partner = next;
            }
        }
        if (next) {
            next->m_Predecessors.RemoveAll(block);
        }
        removed.emplace_back(block);
    });
}

// Walks backwards, since what is live at the end of a block depends on its successors. Any change
// restarts the walk at the last block, so it ends after one complete sweep without a change. If
// the third of five blocks changes, the walk goes back to the fifth.
void CFlowGraph::ComputeLiveness()
{
    for (CBasicBlock* block = m_Last; block;) {
        m_Declarations->SetCurrentPhase(block->m_Phase);
        block = block->UpdateLiveness() ? m_Last : block->m_Previous;
    }
}

// All blocks are built before the first liveness pass, and liveness is recomputed after each round
// because optimising changes what the blocks read. Label blocks are built but not optimised.
void CFlowGraph::RunBlockPipeline(CDAGBuilder& builder)
{
    ForEachBlock(m_First, [&](CBasicBlock* block) {
        m_Declarations->SetCurrentPhase(block->m_Phase);
        builder.BuildBlock(*block);
    });
    ComputeLiveness();
    for (uint32_t round = 0; round < kOptimizationRounds; ++round) {
        ForEachBlock(m_First, [&](CBasicBlock* block) {
            if (!BeginsWith(block, Label)) {
                m_Declarations->SetCurrentPhase(block->m_Phase);
                builder.OptimizeBlock(*block);
            }
        });
        ComputeLiveness();
    }
    // These steps run after the final liveness pass, on quads that this pipeline no longer
    // changes.
    if (m_Declarations->GetTargetKind() == ToNumber(CodeGenKind::StructureOfArrays)) {
        AssignControlKinds();
        MarkDivergence();
        AssignMaskSlots();
        if (m_Declarations->GetShaderStage() == kPixelStage) {
            ComputePixelLiveness();
        }
    }
}

void CFlowGraph::BeginGeneratedBlock(CBasicBlock& block)
{
    m_Generator->BindLabel(block.m_LabelId);
    // Every pass of a loop, whether it comes from endloop or continue, jumps back to this block's label.
    if (BeginsWith(&block, Loop)) {
        m_Generator->EmitLoopHead();
    }
}

// Relies on the main program lying before the first label, with each subroutine running from its
// label to the next. Only blocks of the main part get their reverse dependencies rebuilt here.
uint32_t CFlowGraph::GenerateCode()
{
    bool vectorForm = IsVectorForm();
    m_Generator->EmitFunctionEntry();
    CBasicBlock* block = m_First;
    for (; block && !BeginsWith(block, Label); block = block->m_Next) {
        m_Declarations->SetCurrentPhase(block->m_Phase);
        BeginGeneratedBlock(*block);
        block->GetContainer()->RebuildReverseDependencies();
        m_Generator->BeginBlock(*block);
    }
    // Comes between the main program and the subroutines, so the main code does not run on into
    // the first of them.
    m_Generator->EmitFunctionExit();
    for (; block; block = block->m_Next) {
        if (BeginsWith(block, Label)) {
            if (!block->m_Next) {
                break; // a label with no body opens no subroutine
            }
            // Set once per subroutine; the blocks up to the next label are generated under this
            // phase.
            m_Declarations->SetCurrentPhase(block->m_Next->m_Phase);
            // Patches the frames of the function just finished, before the next one reserves its
            // own. At the first label that is the main program, and the call behind the loop
            // serves the last function.
            m_Generator->PatchCallFrames(vectorForm);
            m_Generator->BindLabel(block->m_LabelId);
            m_Generator->EmitCallFrameReserve();
            continue;
        }
        BeginGeneratedBlock(*block);
        m_Generator->BeginBlock(*block);
    }
    m_Generator->PatchCallFrames(vectorForm);
    // The prologue is emitted last, after all the bodies, and its result is what Build returns.
    return m_Generator->EmitFunctionPrologue(vectorForm);
}

} // namespace WGFShaderCompiler
