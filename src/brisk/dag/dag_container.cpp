/*
 * Stores a block's quads and runs the passes over them: recording which register slots they touch,
 * finding what is live or varying, dropping dead quads and ordering the rest. Appending copies a
 * quad in and records its register access at once, so append order decides what counts as used
 * before defined. Scheduling walks back from the root quads and leaves a list of quad indices with
 * producers ahead of their readers, which the variance pass depends on. A killed quad keeps its
 * place and operand links and gets the opcode QOP_NONE. The walks share the quads' visited marks,
 * so one must finish before another starts.
 */
#include "brisk/dag/dag_container.h"

#include "brisk/dag/basic_block.h"
#include "brisk/interface/declarations.h"

namespace WGFShaderCompiler {

namespace {

bool IsRegisterLocation(const OperandRecord& record)
{
    return record.Class == OperandClass::TempLocation || record.Class == OperandClass::ArrayLocation;
}

// An access through an array whose element is static: its address operand is empty.
bool IsStaticArrayAccess(const ExpressionQuad& quad)
{
    return quad.m_Operands[1].Record.Kind == ValueKind::None;
}

bool IsSampleOrLoad(uint32_t opcode)
{
    return opcode == QOP_LD_MS || opcode == QOP_LD || InRange(opcode, QOP_SAMPLE_D, QOP_SAMPLE_C);
}

bool IsIndexArithmetic(uint32_t opcode)
{
    return InRange(opcode, QOP_SOA_IADD, QOP_SOA_AND_V);
}

// Visits a producer once for each operand that names it, so a quad that reads one value twice
// visits it twice and the visitor must tolerate the repeat. Links in m_Dependencies and
// m_OrderingPredecessors are not followed.
template <typename Visit>
void ForEachProducer(const ExpressionQuad& quad, Visit visit)
{
    for (uint32_t i = 0; i < quad.m_OperandCount; ++i) {
        if (ExpressionQuad* producer = quad.m_Operands[i].Definition) {
            visit(producer);
        }
    }
}

} // namespace

void CDAGContainer::ClearDag()
{
    m_QuadCount = 0;
    m_Schedule.clear();
    for (SlotSetPair& group : m_Groups) {
        ClearSlotSet(group.A);
        ClearSlotSet(group.B);
    }
}

void CDAGContainer::InitDag(CDeclarations* declarations, CBasicBlock* owner, uint32_t registerCount)
{
    m_Declarations = declarations;
    m_Owner = owner;
    for (SlotSetPair& group : m_Groups) {
        InitSlotSet(group.A, registerCount * 4);
        InitSlotSet(group.B, registerCount * 4);
    }
    ClearDag();
}

void CDAGContainer::ClearVisited()
{
    for (uint32_t i = 0; i < m_QuadCount; ++i) {
        GetQuad(i)->m_Visited = 0;
    }
}

void CDAGContainer::RebuildReverseDependencies()
{
    // Clearing needs its own pass: done inside the loop below, it would wipe entries already filed
    // on a dependency with a higher index.
    for (uint32_t i = 0; i < m_QuadCount; ++i) {
        GetQuad(i)->m_ReverseDependencies.Clear();
    }
    for (uint32_t i = 0; i < m_QuadCount; ++i) {
        ExpressionQuad* quad = GetQuad(i);
        // The lists fill in quad order, so the only entry that can already be this quad is the last one: a test of
        // that keeps each list free of repeats without searching it.
        for (ExpressionQuad* dependency : quad->m_Dependencies) {
            PointerList& reverse = dependency->m_ReverseDependencies;
            if (reverse.Empty() || reverse[reverse.Count() - 1] != quad) {
                reverse.Append(quad);
            }
        }
    }
}

void CDAGContainer::ScheduleAndClassify()
{
    // The schedule must come first: each flag is built from the producers' flags, so producers
    // have to be visited before their readers.
    ScheduleQuads(true);
    for (uint32_t entry : m_Schedule) {
        ComputeVaryingFlag(*GetQuad(entry));
    }
    for (uint32_t i = 0; i < m_QuadCount; ++i) {
        const ExpressionQuad* quad = GetQuad(i);
        if ((quad->m_Opcode == QOP_TEST || quad->m_Opcode == QOP_CASE) && quad->m_Varying) {
            m_Owner->m_DivergentControl = 1;
        }
    }
}

void CDAGContainer::ComputeVaryingFlag(ExpressionQuad& quad)
{
    uint8_t varying = 0;
    if (IsDirectLoad(quad.m_Opcode) || IsAddressedLoad(quad.m_Opcode)) {
        varying = m_Owner->IsVarying(&quad) ? 1 : 0;
    } else if (quad.m_Opcode == QOP_LD_RAW_TRANSPOSED || quad.m_Opcode == QOP_DLD_RAW_TRANSPOSED) {
        varying = 1;
    }
    // In a divergent region a quad varies as soon as one of operands 1 to 3 comes from a
    // computation, even a uniform one; loads, addresses and index arithmetic do not count. Operand
    // 0 is left out of this test but still contributes its flag below.
    if (m_Owner->m_InDivergentRegion) {
        for (uint32_t i = 1; i <= 3; ++i) {
            const ExpressionQuad* producer = quad.m_Operands[i].Definition;
            if (producer && !IsLoadOrAddress(producer->m_Opcode) && !IsIndexArithmetic(producer->m_Opcode)) {
                varying = 1;
            }
        }
    }
    ForEachProducer(quad, [&](const ExpressionQuad* producer) { varying |= producer->m_Varying; });
    quad.m_Varying = varying;
    RecordVaryingAccess(quad);
}

// Reads m_Varying, so it must run after the flag is set. Inside a divergent region even a stored
// constant counts as varying. A direct store reports its verdict either way, while a store to a
// static array element is recorded just when something varies.
void CDAGContainer::RecordVaryingAccess(ExpressionQuad& quad)
{
    const ExpressionQuad* value = quad.m_Operands[0].Definition;
    bool valueVaries = m_Owner->m_InDivergentRegion || (value && value->m_Varying);
    if (IsAddressedStore(quad.m_Opcode) && IsStaticArrayAccess(quad)) {
        if (quad.m_Varying || valueVaries) {
            AssignArraySlotsToA(VaryingGroup(), *m_Declarations, quad, quad.GetAccessComponent());
        }
    } else if (IsDirectStore(quad.m_Opcode) && IsRegisterLocation(quad.m_Operands[1].Record)) {
        AssignSlot(VaryingGroup(), quad.GetSlot(), valueVaries);
    }
}

void CDAGContainer::MarkLiveFromRoots()
{
    ClearVisited();
    for (uint32_t i = 0; i < m_QuadCount; ++i) {
        ExpressionQuad* quad = GetQuad(i);
        if (!IsRootOpcode(quad->m_Opcode) || (IsRegisterStore(quad->m_Opcode) && IsDeadStore(*quad))) {
            continue;
        }
        MarkLive(quad);
    }
    ClearVisited();
}

// Walks the producers depth first and records the quad after them, so a load that feeds a store to
// the same slot is seen before that store. A visited quad that is not live still leads the walk
// on, but hands no liveness to its producers unless it is a sample, a load or a register store
// that the pixel stage needs.
void CDAGContainer::MarkLive(ExpressionQuad* quad)
{
    if (!quad || quad->m_Visited || quad->IsDead()) {
        return;
    }
    quad->m_Visited = 1;
    bool passesOn = quad->m_Live || IsSampleOrLoad(quad->m_Opcode) ||
                    (IsRegisterStore(quad->m_Opcode) && m_Owner->IsLiveForPixel(quad));
    if (passesOn) {
        ForEachProducer(*quad, [](ExpressionQuad* producer) {
            if (!producer->m_Live) {
                producer->m_Live = 1;
                // The producer may have been visited earlier from a quad that passed no liveness
                // on; reopening it lets it pass its new liveness to its own producers. The flag
                // goes from 0 to 1 once per walk at most, so the repeats end.
                producer->m_Visited = 0;
            }
        });
    }
    ForEachProducer(*quad, [&](ExpressionQuad* producer) { MarkLive(producer); });
    RecordLiveAccess(*quad);
}

void CDAGContainer::RecordLiveAccess(ExpressionQuad& quad)
{
    SlotSetPair& group = PixelGroup();
    if (quad.m_Live && IsAddressedLoad(quad.m_Opcode) && IsStaticArrayAccess(quad)) {
        MarkArraySlotsIfAbsent(group, *m_Declarations, quad, quad.GetAccessComponent());
    } else if (quad.m_Live && InRange(quad.m_Opcode, QOP_LOAD_FLOAT, QOP_ADDR_CBUF) &&
               IsRegisterLocation(quad.m_Operands[1].Record)) {
        MarkSlotIfAbsent(group, quad.GetSlot());
    } else if (IsDirectStore(quad.m_Opcode) && IsRegisterLocation(quad.m_Operands[1].Record)) {
        SetSlot(group.A, quad.GetSlot());
    }
}

void CDAGContainer::RemoveDeadQuads()
{
    // Going backwards removes whole chains in one pass: if quad 3 alone reads 2 and 2 alone reads
    // 1, killing 3 empties the users of 2, and killing 2 then empties those of 1.
    for (uint32_t i = m_QuadCount; i-- > 0;) {
        ExpressionQuad* quad = GetQuad(i);
        if (!quad->IsDead() && !IsRootOpcode(quad->m_Opcode) && quad->m_Users.Empty() && quad->m_MemoryUsers.Empty()) {
            Kill(*quad);
        }
    }
    ScheduleQuads(true);
}

// Unlinks the quad from the user lists of what it read or depended on, which can leave those
// without users in turn. Its own operands and ordering links stay, because Walk still follows them
// to keep the order of the accesses around it.
void CDAGContainer::Kill(ExpressionQuad& quad)
{
    quad.m_Opcode = QOP_NONE;
    ForEachProducer(quad, [&](ExpressionQuad* producer) {
        producer->m_Users.RemoveAll(&quad);
        producer->m_MemoryUsers.RemoveAll(&quad);
    });
    for (ExpressionQuad* dependency : quad.m_Dependencies) {
        dependency->m_MemoryUsers.RemoveAll(&quad);
    }
}

// The two arrays are numbered directly after the declared temps: with 12 declared, they are 12 and
// 13. The sign test keeps a negative array number from matching after the unsigned cast.
bool CDAGContainer::IsAbsoluteArray(const ExpressionQuad& quad) const
{
    auto array = static_cast<uint32_t>(quad.m_Array);
    return quad.m_Array >= 0 &&
           (array == m_Declarations->GetDeclaredTempCount() || array == m_Declarations->GetDeclaredTempCount() + 1);
}

bool CDAGContainer::IsDeadStore(const ExpressionQuad& quad) const
{
    return !m_Owner->IsLiveOut(&quad) && quad.IsRemovable() && quad.m_MemoryUsers.Empty();
}

// Roots are taken in index order and each is walked to its end before the next starts. With
// pruning, a dead store is killed before the walk, so the values that it alone reads are not
// scheduled on its account.
void CDAGContainer::ScheduleQuads(bool prune)
{
    m_Schedule.clear();
    ClearVisited();
    RebuildReverseDependencies();
    std::vector<ExpressionQuad*> stack;
    stack.reserve(2 * size_t{m_QuadCount});
    for (uint32_t i = 0; i < m_QuadCount; ++i) {
        ExpressionQuad* quad = GetQuad(i);
        if (!IsRootOpcode(quad->m_Opcode)) {
            continue;
        }
        if (prune && IsRegisterStore(quad->m_Opcode) && IsDeadStore(*quad)) {
            Kill(*quad);
            continue;
        }
        if (!quad->m_Visited) {
            quad->m_Expanded = 0;
            stack.push_back(quad);
            Walk(stack, prune);
        }
    }
    ClearVisited();
}

// A depth-first walk on an explicit stack. A quad met first is expanded, which pushes what it
// needs; met again on top, it is scheduled. For a store of a sum of two loads this gives both
// loads, the sum, then the store. The links must be free of cycles, since pushing a quad restarts
// its expansion and a cycle would never finish.
void CDAGContainer::Walk(std::vector<ExpressionQuad*>& stack, bool prune)
{
    auto push = [&](ExpressionQuad* quad) {
        if (quad && !quad->m_Visited && !quad->IsDead()) {
            quad->m_Expanded = 0;
            stack.push_back(quad);
        }
    };
    // A removed access or result still stands between the accesses before and after it, which share the scratch
    // entries: an ordering through it is kept through what it was ordered after and what it read.
    auto pushOrdering = [&](ExpressionQuad* quad) {
        if (quad && !quad->m_Visited) {
            quad->m_Expanded = 0;
            stack.push_back(quad);
        }
    };
    auto alive = [](ExpressionQuad* quad) { return !quad->IsDead(); };
    while (!stack.empty()) {
        ExpressionQuad* quad = stack.back();
        // A quad can be pushed by several readers before it is visited; the leftover entries are
        // discarded here.
        if (quad->m_Visited) {
            stack.pop_back();
        } else if (quad->IsDead()) {
            // A dead quad is walked for its links but never enters the schedule.
            if (quad->m_Expanded) {
                stack.pop_back();
                quad->m_Visited = 1;
                continue;
            }
            quad->m_Expanded = 1;
            for (uint32_t i = quad->m_OperandCount; i-- > 0;) {
                pushOrdering(quad->m_Operands[i].Definition);
            }
            for (ExpressionQuad* predecessor : quad->m_OrderingPredecessors) {
                pushOrdering(predecessor);
            }
        } else if (!quad->m_Expanded) {
            quad->m_Expanded = 1;
            if (prune) {
                quad->m_Dependencies.Filter(alive);
                quad->m_ReverseDependencies.Filter(alive);
            }
            for (ExpressionQuad* dependency : quad->m_Dependencies) {
                push(dependency);
            }
            // The stack reverses the order of pushing: ordering predecessors come off first, then
            // operand 0, operand 1 and so on, and the dependencies last.
            for (uint32_t i = quad->m_OperandCount; i-- > 0;) {
                push(quad->m_Operands[i].Definition);
            }
            for (ExpressionQuad* predecessor : quad->m_OrderingPredecessors) {
                pushOrdering(predecessor);
            }
        } else {
            stack.pop_back();
            quad->m_Visited = 1;
            if (prune) {
                for (ExpressionQuad* user : quad->m_MemoryUsers) {
                    if (!user->IsDead() && IsDeadStore(*user)) {
                        // Calling Kill here could remove entries from the very list being
                        // iterated. Clearing the opcode is enough for the filter below to drop the
                        // store.
                        user->m_Opcode = QOP_NONE;
                    }
                }
                quad->m_MemoryUsers.Filter(alive);
                quad->m_Users.Filter(alive);
            }
            m_Schedule.push_back(static_cast<uint32_t>(quad->m_Index));
            // Stores that must survive are pushed as soon as the access they follow is scheduled,
            // so they come ahead of whatever still waits lower on the stack.
            for (ExpressionQuad* user : quad->m_MemoryUsers) {
                if (!user->IsDead() && (m_Owner->IsLiveOut(user) || (!user->IsRemovable() && !user->m_Visited))) {
                    push(user);
                }
            }
        }
    }
}

template <typename Quad>
void TDAGContainer<Quad>::ReserveQuads()
{
    // On return there is a place for index m_QuadCount: with one chunk and 15 quads nothing is
    // added, with 16 a second chunk is.
    while (m_Chunks.size() * kQuadChunkSize <= m_QuadCount) {
        m_Chunks.push_back(std::make_unique<Quad[]>(kQuadChunkSize));
    }
}

template <typename Quad>
void TDAGContainer<Quad>::EnsureCapacity()
{
    if (m_Chunks.size() * kQuadChunkSize <= size_t{m_QuadCount} + 1) {
        ReserveQuads();
    }
}

// The quad must be of this container's own flavour, as the copy downcasts it without a check. It
// may itself lie in this container, because growing the table moves no quad.
template <typename Quad>
ExpressionQuad* TDAGContainer<Quad>::AppendQuad(const ExpressionQuad& quad, uint32_t component)
{
    EnsureCapacity();
    Quad* copy = QuadAt(m_QuadCount);
    *copy = static_cast<const Quad&>(quad);
    // Replaces the index that was copied along with the other fields.
    copy->m_Index = static_cast<int32_t>(m_QuadCount++);
    RecordRegisterAccess(*copy, component);
    return copy;
}

// The template's members are defined in this source file, so both flavours are instantiated here
// for other files to link against.
template class TDAGContainer<ExpressionQuadScalar>;
template class TDAGContainer<ExpressionQuadPacked>;

// Must run in append order: a load of slot 6 after a store to slot 6 is no use before definition,
// the reverse order is. A direct access carries its full slot number; the component matters for
// array elements alone.
void CDAGContainerScalar::RecordRegisterAccess(ExpressionQuad& quad, uint32_t component)
{
    if (IsAbsoluteArray(quad)) {
        return;
    }
    const OperandRecord& place = quad.m_Operands[1].Record;
    if (IsAddressedLoad(quad.m_Opcode) && IsStaticArrayAccess(quad)) {
        MarkArraySlotsIfAbsent(DefinitionGroup(), *m_Declarations, quad, component);
    } else if (InRange(quad.m_Opcode, QOP_LOAD_FLOAT, QOP_ADDR_CBUF) && IsRegisterLocation(place)) {
        MarkSlotIfAbsent(DefinitionGroup(), place.Value[0]);
    } else if (IsDirectStore(quad.m_Opcode) && IsRegisterLocation(place)) {
        SetSlot(DefinitionGroup().A, place.Value[0]);
    }
}

void CDAGContainerPacked::RecordRegisterAccess(ExpressionQuad& quad, uint32_t)
{
    auto& packed = static_cast<ExpressionQuadPacked&>(quad);
    uint32_t components = packed.m_NeededMask;
    for (const QuadOperandSlot& slot : packed.m_Operands) {
        components |= slot.ReadMask;
    }
    // With needed mask 0x3, a read mask of 0x4 and don't-care mask 0x1, 0x7 & 0xE leaves 0x6:
    // components 1 and 2, which for a direct access at slot 8 are slots 9 and 10.
    components &= ~uint32_t{packed.m_DontCareMask} & 0xF;
    if (components == 0 || IsAbsoluteArray(quad)) {
        return;
    }
    const OperandRecord& place = quad.m_Operands[1].Record;
    for (uint32_t j = 0; j < 4; ++j) {
        if ((components & (1u << j)) == 0) {
            continue;
        }
        if (IsAddressedLoad(quad.m_Opcode) && IsStaticArrayAccess(quad)) {
            MarkArraySlotsIfAbsent(DefinitionGroup(), *m_Declarations, quad, j);
        } else if (InRange(quad.m_Opcode, QOP_LOAD_FLOAT, QOP_ADDR_CBUF) && IsRegisterLocation(place)) {
            MarkSlotIfAbsent(DefinitionGroup(), place.Value[0] + j);
        } else if (IsDirectStore(quad.m_Opcode) && IsRegisterLocation(place)) {
            SetSlot(DefinitionGroup().A, place.Value[0] + j);
        }
    }
}

} // namespace WGFShaderCompiler
