// Which components of each packed quad's result are read. The masks start at the stores and other quads that must
// stay and flow back to the producers; a quad that nobody needs dies, a merge whose one side is not needed gives way
// to the other side, and a store of a value just loaded from the same place goes.
#include "brisk/dag/basic_block.h"
#include "brisk/dag/dag_container.h"

namespace WGFShaderCompiler {

namespace {

inline constexpr uint8_t kAll = 0xF;
inline constexpr uint32_t kMergeFromSelection = 0x40;

struct Selector {
    static constexpr uint32_t Initialise = 1;
    static constexpr uint32_t Propagate = 2;
    static constexpr uint32_t OutputMerges = 4;
    static constexpr uint32_t Fold = 8;
};

ExpressionQuadPacked& Packed(ExpressionQuad& quad)
{
    return static_cast<ExpressionQuadPacked&>(quad);
}

// The quads whose needed mask is their own after initialisation: what they write or test.
bool KeepsOwnMask(uint32_t opcode)
{
    return opcode == QOP_ADDR_REG || opcode == QOP_ADDR_CBUF || IsRegisterStore(opcode) || opcode == QOP_BUFINFO ||
           opcode == QOP_EMIT || opcode == QOP_CUT || InRange(opcode, QOP_TEST, QOP_RETURN) ||
           opcode == QOP_STORE_RAW || opcode == QOP_STORE_STRUCTURED || InRange(opcode, QOP_STORE_UAV_TYPED, 152);
}

// Quads that read their operands through their own read masks: resource, view and memory accesses. Every operand slot
// of theirs is taken by its mask, not only the address and data slots of each form: a slot that a form reads beyond
// those (an index, an offset, a comparison value) keeps what it reads, and the named slots need what they did.
bool ReadsThroughMasks(uint32_t opcode)
{
    return opcode == QOP_LD_MS || opcode == QOP_LD || InRange(opcode, QOP_SAMPLE_D, QOP_RESINFO) ||
           InRange(opcode, QOP_SAMPLE_POS, QOP_STORE_UAV_TYPED) || InRange(opcode, QOP_ATOMIC, 151);
}

bool IsHalfDoubleOperation(uint32_t opcode)
{
    return InRange(opcode, QOP_DMUL, QOP_DMAX) || InRange(opcode, QOP_DABS, QOP_DABSNEG) || opcode == QOP_DMOVC;
}

// Both halves of a double are needed when either is.
uint8_t WholeDoubles(uint8_t needed)
{
    return static_cast<uint8_t>(((needed & 0xC) ? 0xC : 0) | ((needed & 0x3) ? 0x3 : 0));
}

uint8_t Complement(uint8_t mask)
{
    return static_cast<uint8_t>(~mask & kAll);
}

} // namespace

void CDAGContainerPacked::PruneComponents(uint32_t selector)
{
    ++m_Owner->m_Generation;
    for (uint32_t i = m_QuadCount; i-- > 0;) {
        ExpressionQuad* quad = GetQuad(i);
        quad->m_Visited = 0;
        if ((selector & Selector::Fold) && !quad->IsDead() && !IsRootOpcode(quad->m_Opcode) &&
            Packed(*quad).m_NeededMask == 0) {
            Kill(*quad);
        }
    }
    RebuildReverseDependencies();
    if (selector & Selector::Initialise) {
        TakeStoreMasksFromReaders();
    }
    for (uint32_t i = 0; i < m_QuadCount; ++i) {
        ExpressionQuad* quad = GetQuad(i);
        if (quad->IsDead() || !IsRootOpcode(quad->m_Opcode)) {
            continue;
        }
        if (IsRegisterStore(quad->m_Opcode) && IsDeadStore(*quad)) {
            Kill(*quad);
            continue;
        }
        GetSourceUsageMask(quad, selector);
    }
    ClearVisited();
}

void CDAGContainerPacked::GetSourceUsageMask(ExpressionQuad* quad, uint32_t selector)
{
    if (!quad || quad->IsDead()) {
        return;
    }
    uint8_t generation = m_Owner->m_Generation;
    bool seen = quad->m_Visited != 0 || quad->m_Generation == generation;
    if (selector != Selector::Propagate && seen) {
        return;
    }
    ExpressionQuadPacked& q = Packed(*quad);
    if (selector & Selector::Initialise) {
        InitialiseMasks(q);
    }
    if (selector & Selector::Propagate) {
        PropagateMasks(q, selector);
    }
    if (seen) {
        return;
    }
    q.m_Visited = 1;
    if (selector & Selector::Fold) {
        FoldUnneededSides(q);
    }
    for (uint32_t i = 0; i < q.m_OperandCount; ++i) {
        GetSourceUsageMask(q.m_Operands[i].Definition, selector);
    }
    if ((selector & Selector::OutputMerges) && q.m_Opcode == QOP_MERGE_MASK) {
        RewriteOutputMerge(q);
    }
    auto dead = [](ExpressionQuad* entry) { return !entry->IsDead(); };
    q.m_Dependencies.Filter(dead);
    for (ExpressionQuad* dependency : q.m_Dependencies) {
        GetSourceUsageMask(dependency, selector);
    }
    q.m_ReverseDependencies.Filter(dead);
    if (q.m_Generation != generation) {
        q.m_Generation = generation;
        // A store that later accesses of its place still read stays a memory user, though nothing after the block
        // needs it: dropping it would leave those accesses without the store that they follow.
        q.m_MemoryUsers.Filter([&](ExpressionQuad* entry) { return !entry->IsDead() && !IsDeadStore(*entry); });
        for (ExpressionQuad* user : q.m_MemoryUsers) {
            GetSourceUsageMask(user, selector);
        }
    }
    q.m_Users.Filter(dead);
}

// A store writes the components that the later accesses of its place need, and those live after the block. The
// initialisation clears the masks of the loads it meets, and the walk can meet a load before the store it follows:
// every store takes its mask before any load is cleared, from the masks that the last propagation left.
void CDAGContainerPacked::TakeStoreMasksFromReaders()
{
    for (uint32_t i = 0; i < m_QuadCount; ++i) {
        ExpressionQuad* quad = GetQuad(i);
        if (!quad->IsDead() && IsRegisterStore(quad->m_Opcode)) {
            m_Owner->UpdateWriteMask(quad);
        }
    }
}

void CDAGContainerPacked::InitialiseMasks(ExpressionQuadPacked& quad)
{
    if (KeepsOwnMask(quad.m_Opcode)) {
        quad.m_DontCareMask = Complement(quad.m_NeededMask);
    } else if (quad.m_Opcode == QOP_LANE_ARGUMENT) {
        quad.m_NeededMask = kAll;
        quad.m_DontCareMask = 0;
    } else {
        quad.m_NeededMask = 0;
        quad.m_DontCareMask = kAll;
    }
    quad.m_Visited = 1;
}

void CDAGContainerPacked::UpdateProducer(ExpressionQuad* producer, uint8_t needed, uint8_t dontCare, uint32_t selector,
                                         bool clearNeeded)
{
    if (!producer || producer->IsDead()) {
        return;
    }
    ExpressionQuadPacked& p = Packed(*producer);
    uint8_t before[2] = {p.m_NeededMask, p.m_DontCareMask};
    p.m_NeededMask |= needed;
    p.m_DontCareMask &= dontCare;
    if (clearNeeded) {
        p.m_DontCareMask &= Complement(p.m_NeededMask);
    }
    if (p.m_NeededMask != before[0] || p.m_DontCareMask != before[1]) {
        GetSourceUsageMask(producer, selector);
    }
}

void CDAGContainerPacked::PropagateMasks(ExpressionQuadPacked& q, uint32_t selector)
{
    uint8_t n = q.m_NeededMask;
    uint8_t d = q.m_DontCareMask;
    auto producer = [&](uint32_t i) { return i < q.m_OperandCount ? q.m_Operands[i].Definition : nullptr; };
    // A source read through a mask that names nothing is taken whole, so that no value it needs is lost.
    auto readMask = [&](uint32_t i) { return q.m_Operands[i].ReadMask ? q.m_Operands[i].ReadMask : kAll; };
    auto byReadMask = [&](uint32_t i) { UpdateProducer(producer(i), readMask(i), Complement(readMask(i)), selector); };
    uint32_t opcode = q.m_Opcode;
    if (opcode == QOP_SWIZZLE) {
        uint32_t code = q.m_Operands[2].Record.Value[0];
        uint8_t needed = 0;
        uint8_t cares = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            uint8_t bit = static_cast<uint8_t>(1u << ((code >> (2 * i)) & 3));
            needed |= (n & (1u << i)) ? bit : 0;
            cares |= (d & (1u << i)) ? 0 : bit;
        }
        UpdateProducer(producer(1), needed, Complement(cares), selector);
        q.m_Operands[1].ReadMask = needed;
    } else if (opcode == QOP_MERGE_MASK) {
        uint32_t mask = q.m_Operands[3].Record.Value[0];
        UpdateProducer(producer(1), static_cast<uint8_t>(n & mask), kAll, selector, true);
        uint8_t old = static_cast<uint8_t>(n & ~mask & kAll);
        if ((mask & kMergeFromSelection) == 0) {
            UpdateProducer(producer(2), old, kAll, selector, true);
        } else {
            UpdateProducer(producer(2), old, 0, selector);
        }
    } else if (opcode == QOP_ADDR_REG || opcode == QOP_ADDR_CBUF || IsAddressedLoad(opcode) ||
               IsAddressedStore(opcode)) {
        UpdateProducer(producer(0), n, d, selector);
        for (uint32_t i = 1; i <= (opcode == QOP_ADDR_CBUF ? 3u : 2u); ++i) {
            ExpressionQuad* source = producer(i);
            uint8_t read = readMask(i);
            if (source && source->m_Operands[0].Record.Kind == ValueKind::Address) {
                if (i == 1 && opcode != QOP_ADDR_REG && opcode != QOP_ADDR_CBUF) {
                    ExpressionQuadPacked& address = Packed(*source);
                    uint8_t before[2] = {address.m_NeededMask, address.m_DontCareMask};
                    address.m_NeededMask = read;
                    address.m_DontCareMask &= static_cast<uint8_t>(d & ~read);
                    if (before[0] != address.m_NeededMask || before[1] != address.m_DontCareMask) {
                        GetSourceUsageMask(source, selector);
                    }
                }
                continue;
            }
            UpdateProducer(source, read, static_cast<uint8_t>(d & ~read), selector);
        }
    } else if (opcode == QOP_DOT || opcode == QOP_DDP2) {
        uint8_t mask = static_cast<uint8_t>(q.m_Operands[3].Record.Value[0] & kAll);
        UpdateProducer(producer(1), mask, Complement(mask), selector);
        UpdateProducer(producer(2), mask, Complement(mask), selector);
    } else if (opcode == QOP_ISHL || opcode == QOP_ISHR || opcode == QOP_USHR) {
        UpdateProducer(producer(1), n, d, selector);
        UpdateProducer(producer(2), 1, Complement(1), selector);
    } else if (ReadsThroughMasks(opcode)) {
        for (uint32_t i = 1; i < q.m_OperandCount; ++i) {
            byReadMask(i);
        }
    } else if (IsHalfDoubleOperation(opcode)) {
        uint8_t whole = WholeDoubles(n);
        for (uint32_t i = 1; i <= 3; ++i) {
            // The selection of doubles takes one condition lane per double.
            uint8_t needed = opcode == QOP_DMOVC && i == 1
                                 ? static_cast<uint8_t>(whole | ((n & 0x3) ? 1 : 0) | ((n & 0xC) ? 2 : 0))
                                 : whole;
            UpdateProducer(producer(i), needed, Complement(needed), selector);
        }
    } else if (opcode == QOP_DTOF) {
        uint8_t needed = static_cast<uint8_t>(((n & 2) ? 0xC : 0) | ((n & 1) ? 0x3 : 0));
        UpdateProducer(producer(1), needed, Complement(needed), selector);
    } else if (opcode == QOP_FTOD) {
        uint8_t needed = static_cast<uint8_t>(((n & 0xC) ? 2 : 0) | ((n & 0x3) ? 1 : 0));
        UpdateProducer(producer(1), needed, Complement(needed), selector);
    } else if (opcode != QOP_NONE) {
        for (uint32_t i = 0; i <= 3; ++i) {
            UpdateProducer(producer(i), n, d, selector);
        }
    }
}

void CDAGContainerPacked::FoldUnneededSides(ExpressionQuadPacked& q)
{
    if (q.m_Opcode == QOP_MERGE_MASK) {
        uint8_t mask = static_cast<uint8_t>(q.m_Operands[3].Record.Value[0] & kAll);
        ExpressionQuad* fresh = q.m_Operands[1].Definition;
        ExpressionQuad* old = q.m_Operands[2].Definition;
        if ((q.m_NeededMask & ~mask) == 0) {
            if (old) {
                for (ExpressionQuad* user : q.m_Users) {
                    if (!IsRegisterStore(user->m_Opcode)) {
                        continue;
                    }
                    // The store now writes the whole new value: it must not overtake the read of the old one.
                    user->m_Dependencies.AppendUnique(old);
                    if (!user->AccessesOutput()) {
                        Packed(*user).m_NeededMask = kAll;
                    }
                }
                old->m_Users.RemoveAll(&q);
            }
            q.ReplaceUsesWith(fresh, q.m_Operands[1].Record);
        } else if ((q.m_NeededMask & mask) == 0) {
            if (fresh) {
                fresh->m_Users.RemoveAll(&q);
            }
            q.ReplaceUsesWith(old, q.m_Operands[2].Record);
        }
        return;
    }
    if (IsRegisterStore(q.m_Opcode)) {
        ExpressionQuad* stored = q.m_Operands[0].Definition;
        if (stored && !stored->IsDead() && q.HasSameAddress(*stored) && !StoreFollowsOtherStore(q, *stored)) {
            Kill(q);
        }
    }
}

// A store of a loaded value writes back what the place held when it was loaded; that is no longer so when another
// store that the store follows came between.
bool CDAGContainerPacked::StoreFollowsOtherStore(const ExpressionQuad& store, const ExpressionQuad& load) const
{
    for (const ExpressionQuad* dependency : store.m_Dependencies) {
        if (!dependency->IsDead() && IsRegisterStore(dependency->m_Opcode) && dependency->m_Index > load.m_Index) {
            return true;
        }
    }
    return false;
}

void CDAGContainerPacked::RewriteOutputMerge(ExpressionQuadPacked& q)
{
    uint8_t mask = static_cast<uint8_t>(q.m_Operands[3].Record.Value[0] & kAll);
    if (mask == kAll) {
        for (ExpressionQuad* user : q.m_Users) {
            if (user->AccessesOutput()) {
                Packed(*user).m_NeededMask = kAll;
                Packed(*user).m_DontCareMask = 0;
            }
        }
        return;
    }
    ExpressionQuad* fresh = q.m_Operands[1].Definition;
    ExpressionQuad* old = q.m_Operands[2].Definition;
    if (!old || !old->AccessesOutput()) {
        return;
    }
    // Every user must read the merge in a place that can take a side of it: as the old value of a merge, or as
    // the value a store writes.
    for (const ExpressionQuad* user : q.m_Users) {
        bool mergeOfOld = user->m_Opcode == QOP_MERGE_MASK && user->m_Operands[2].Definition == &q &&
                          user->m_Operands[1].Definition != &q;
        bool store = IsRegisterStore(user->m_Opcode) && user->m_Operands[0].Definition == &q;
        if (!mergeOfOld && !store) {
            return;
        }
    }
    if (fresh) {
        fresh->m_Users.RemoveAll(&q);
    }
    old->m_Users.RemoveAll(&q);
    PointerList users = q.m_Users;
    q.m_Users.Clear();
    for (ExpressionQuad* user : users) {
        if (user->m_Opcode == QOP_MERGE_MASK) {
            user->m_Operands[2] = q.m_Operands[2];
            old->m_Users.AppendUnique(user);
            continue;
        }
        ExpressionQuadPacked& store = Packed(*user);
        store.m_Operands[0] = q.m_Operands[1];
        store.m_NeededMask = mask;
        store.m_DontCareMask &= Complement(mask);
        if (fresh) {
            fresh->m_Users.AppendUnique(user);
            fresh->m_MemoryUsers.AppendUnique(user);
        }
    }
}

} // namespace WGFShaderCompiler
