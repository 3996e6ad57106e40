/*
 * Numbers values and removes redundant memory accesses as scalar quads enter a basic block.
 * InsertQuad and AppendQuadCopy first ask FindEquivalentQuad whether an earlier quad already
 * yields the value; if so the destination temp becomes an alias, otherwise AppendResolved links
 * the copy to its producers and appends it. Searches for an equal computation and for accesses
 * outside the temp registers use lists of container positions that IndexComputations extends on
 * demand, while temp registers have a per-slot tracker. ResetBlockState clears the container
 * pointer along with these tables, so a container has to be set before a quad goes in. Positions
 * are noted before the append, which is why a quad that is kept must land at the current quad
 * count.
 */
#include "brisk/dag/dag_builder_scalar.h"

#include "brisk/dag/basic_block.h"
#include "brisk/dag/dag_container.h"
#include "brisk/dag/instruction_tables.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/opcodes.h"
#include "encoder/encoder_error.h"

#include <algorithm>
#include <utility>

namespace WGFShaderCompiler {

namespace {

// Wide accesses move a double, which takes up two neighbouring component slots; the others touch
// one. The searches compare this width before they let one access replace another.
bool IsWide(uint32_t opcode)
{
    return opcode == QOP_LOAD_DOUBLE || opcode == QOP_STORE_DOUBLE || opcode == QOP_LOAD_DOUBLE_AT ||
           opcode == QOP_STORE_DOUBLE_AT;
}

// Operand 0 of a store is the value being stored, not a new temp, so callers use this test to keep
// it from being treated as a definition.
bool IsStoreOpcode(uint32_t opcode)
{
    return IsDirectStore(opcode) || IsAddressedStore(opcode);
}

// An identity of two equal sources: integer and double min and max, and, or of a value with itself is the value. Float
// min and max are left to compute, because they flush a denormal that the value itself keeps.
bool IsIdempotent(uint32_t opcode)
{
    switch (opcode) {
    case QOP_IMIN:
    case QOP_IMAX:
    case QOP_UMIN:
    case QOP_UMAX:
    case QOP_AND:
    case QOP_OR:
    case QOP_DMIN:
    case QOP_DMAX:
        return true;
    default:
        return false;
    }
}

// Accepts null, because an operand without a producing quad has no definition to look at.
bool IsNegation(const ExpressionQuad* quad)
{
    return quad && (quad->m_Opcode == QOP_INEG || quad->m_Opcode == QOP_FNEG);
}

// AppendUnique keeps a dependency that both quads share from being listed twice.
void TakeDependencies(ExpressionQuad& to, const ExpressionQuad& from)
{
    for (ExpressionQuad* dependency : from.m_Dependencies) {
        to.m_Dependencies.AppendUnique(dependency);
    }
}

// A store over an earlier one of the same place: with nothing reading in between, the earlier one goes and its
// dependencies pass to the new one; otherwise the new one follows it.
void Supersede(ExpressionQuad& store, ExpressionQuad& earlier, bool free)
{
    if (!free) {
        store.m_Dependencies.AppendUnique(&earlier);
    }
    TakeDependencies(store, earlier);
    // The earlier store is emptied in place rather than taken out, because the trackers and index
    // lists refer to quads by position and a removal would shift those behind it. This comes last,
    // after its dependencies have been handed over.
    if (free) {
        earlier.m_Opcode = QOP_NONE;
    }
}

} // namespace

CDAGBuilderScalar::CDAGBuilderScalar()
{
    m_Lanes = 4;
    m_ScratchQuads = std::make_unique<ExpressionQuadScalar[]>(kScratchQuadCount);
    for (uint32_t i = 0; i < kScratchQuadCount; ++i) {
        // The base class works through these pointers, whose targets live in the array owned here.
        // Since each one is an ExpressionQuadScalar, the downcasts of scratch quads further down
        // are valid.
        m_Scratch[i] = &m_ScratchQuads[i];
        m_ScratchFree[i] = 1;
    }
}

CDAGBuilderScalar::~CDAGBuilderScalar() = default;

// The declarations take effect at the next ResetBlockState, which sizes the temp slot tracker from
// them. Without declarations the tracker has no slots and temp accesses go in unoptimised.
void CDAGBuilderScalar::SetDeclarations(CDeclarations* declarations)
{
    m_Declarations = declarations;
}

// Forgets what is tied to positions in the old container. Temp identifiers, with their aliases and
// producers, survive unless the caller restarts them.
void CDAGBuilderScalar::ResetBlockState(bool restartIdentifiers)
{
    m_Container = nullptr;
    m_Literals.clear();
    m_ComputationIndex.clear();
    m_EarlierOfKey.clear();
    m_AccessPositions.clear();
    m_ArrayAccessPositions.clear();
    m_IndexedContainer = nullptr;
    m_IndexedCount = 0;
    // Four slots for each allocated temp register, one a component: 3 temps give slots 0 to 11.
    m_TempSlotCount = m_Declarations ? 4 * m_Declarations->GetAllocatedTempCount() : 0;
    m_Tracker.LastLoad.assign(m_TempSlotCount, kNoPosition);
    m_Tracker.LastStore.assign(m_TempSlotCount, kNoPosition);
    m_Tracker.LoadWide.assign(m_TempSlotCount, 0);
    m_Tracker.StoreWide.assign(m_TempSlotCount, 0);
    std::fill(std::begin(m_Anchors), std::end(m_Anchors), nullptr);
    // Aliases and producers are looked up by temp identifier, so they must go when numbering
    // restarts; an old entry would otherwise describe a new temp that received the same number.
    if (restartIdentifiers) {
        m_Identifiers.ResetTempIds();
        m_Aliases.clear();
        m_Producers.clear();
    }
    for (uint32_t i = 0; i < kScratchQuadCount; ++i) {
        m_ScratchFree[i] = 1;
        m_Scratch[i]->Reset();
    }
}

// Adds a quad to the block unless its value already exists. In that case FindEquivalentQuad has
// already made the destination an alias, and nothing is appended.
void CDAGBuilderScalar::InsertQuad(ExpressionQuad& quad)
{
    TrimOperandCount(quad);
    if (FindEquivalentQuad(quad) != kNoTempId) {
        return;
    }
    // The copy is taken after the search because the search may have rewritten the quad, turning a
    // load of a stored immediate into a literal load, and may have given it dependencies.
    ExpressionQuadScalar copy = static_cast<const ExpressionQuadScalar&>(quad);
    m_Container->EnsureCapacity();
    AppendResolved(copy, copy.m_OperandCount);
}

// Returns the position of the quad that holds the value, whether new or found. The result is 0
// when the found value has no producer, and also when AppendResolved dropped the copy. The search
// runs on the copy, so the caller's quad stays as it was.
uint32_t CDAGBuilderScalar::AppendQuadCopy(const ExpressionQuad& quad)
{
    ExpressionQuadScalar copy = static_cast<const ExpressionQuadScalar&>(quad);
    m_Container->EnsureCapacity();
    uint32_t id = FindEquivalentQuad(copy);
    if (id != kNoTempId) {
        // A temp record is made up from the identifier just to look up the quad that produces it.
        OperandRecord record = {};
        record.Kind = copy.m_Operands[0].Record.Kind;
        record.Class = OperandClass::Temp;
        record.Value[0] = id;
        ExpressionQuad* producer = FindProducer(record);
        return producer ? static_cast<uint32_t>(producer->m_Index) : 0;
    }
    uint32_t index = AppendResolved(copy, std::min(copy.m_OperandCount, 4u));
    return index == kNoPosition ? 0 : index;
}

// Links the copy's sources to their producers, simplifies it and appends it; kNoPosition means
// that it became an alias instead. Operands from operandLimit on are not linked here. The callers
// must have called EnsureCapacity, since the next free slot is addressed before it is filled.
uint32_t CDAGBuilderScalar::AppendResolved(ExpressionQuadScalar& copy, uint32_t operandLimit)
{
    // Replaces aliased temps by their representative, so that the producer lookup below finds the
    // quad that was kept and not one that never entered the block.
    for (uint32_t i = 1; i <= 2; ++i) {
        uint32_t id = ResolveTempId(copy.m_Operands[i].Record);
        if (id != kNoTempId) {
            copy.m_Operands[i].Record.Value[0] = id;
        }
    }
    // A store is also passed to SetProducer under the temp it stores, so a lookup can lead to the
    // store. Operand 0 of a store carries a definition, and following it leads back to the quad
    // that computed the value.
    auto replacement = [](ExpressionQuad* producer, OperandRecord& record) {
        if (producer && producer->m_Operands[0].Definition) {
            producer = producer->m_Operands[0].Definition;
            record = producer->m_Operands[0].Record;
        }
        return producer;
    };
    ExpressionQuad* storedProducer = nullptr;
    if (IsStoreOpcode(copy.m_Opcode) && !IsValidQuadOperand(copy.m_Operands[0].Record)) {
        storedProducer = replacement(FindProducer(copy.m_Operands[0].Record), copy.m_Operands[0].Record);
        copy.m_Operands[0].Definition = storedProducer;
    }
    for (uint32_t i = 1; i < operandLimit; ++i) {
        copy.m_Operands[i].Definition = FindProducer(copy.m_Operands[i].Record);
    }
    // Needs the definitions from the loop above, and comes before the next loop so that operands
    // changed by the folding are redirected too.
    FoldDoubleNegations(copy);
    for (uint32_t i = 1; i < operandLimit; ++i) {
        copy.m_Operands[i].Definition = replacement(copy.m_Operands[i].Definition, copy.m_Operands[i].Record);
    }

    // The first of two neighbouring operands which, when equal, decide the result: 1 for min, max,
    // and, or; 2 for a conditional move, whose operand 1 is the condition. Zero means that no such
    // rule applies.
    uint32_t first = IsIdempotent(copy.m_Opcode)                                 ? 1
                     : (copy.m_Opcode == QOP_MOVC || copy.m_Opcode == QOP_DMOVC) ? 2
                                                                                 : 0;
    // Equal means made by the same quad, so operands without a producer do not qualify. For
    // example, a conditional move that picks x either way becomes an alias of x, whatever the
    // condition.
    if (first != 0 && copy.m_Operands[first].Definition &&
        copy.m_Operands[first].Definition == copy.m_Operands[first + 1].Definition) {
        SetAlias(copy.m_Operands[0].Record, ResolveTempId(copy.m_Operands[first + 1].Record));
        return kNoPosition;
    }

    // The address of the slot that the append below will fill, so that producers can list their
    // new user beforehand. Nothing else may be appended in between.
    ExpressionQuad* next = m_Container->GetQuad(m_Container->GetQuadCount());
    if (storedProducer) {
        storedProducer->m_Users.Append(next);
        storedProducer->m_MemoryUsers.AppendUnique(next);
        storedProducer->m_LastStore = next;
    }
    // A quad that reads one producer twice, such as x * x, is entered twice in its user list, one
    // entry for each operand.
    for (uint32_t i = 1; i < operandLimit; ++i) {
        if (ExpressionQuad* producer = copy.m_Operands[i].Definition) {
            producer->m_Users.Append(next);
        }
    }
    // An ordered resource access must stay behind the latest result quad of each of the four
    // anchor slots. Empty slots are skipped.
    if (IsOrderedResourceAccess(copy.m_Opcode)) {
        for (ExpressionQuad* anchor : m_Anchors) {
            if (anchor) {
                copy.m_OrderingPredecessors.AppendUnique(anchor);
            }
        }
    }
    ExpressionQuad* appended = m_Container->AppendQuad(copy, copy.GetAccessComponent());
    // Has to wait for the append, which settles the quad's index.
    SetProducer(appended->m_Operands[0].Record, static_cast<uint32_t>(appended->m_Index));
    // The low two bits of operand 2 choose the slot, so a newer result quad replaces the older one
    // there and later ordered accesses wait for the newer one.
    if (appended->m_Opcode == QOP_RESULT) {
        m_Anchors[appended->m_Operands[2].Record.Value[0] & 3] = appended;
    }
    return static_cast<uint32_t>(appended->m_Index);
}

// Lets a reader of -(-x) take x directly. The negations themselves stay in the block for other
// readers. One step per operand is enough for longer chains, because each negation was folded on
// its way in: in -(-(-x)) the outermost already reads x.
void CDAGBuilderScalar::FoldDoubleNegations(ExpressionQuad& quad)
{
    for (uint32_t k = 1; k <= 3; ++k) {
        ExpressionQuad* negation = quad.m_Operands[k].Definition;
        if (!IsNegation(negation)) {
            continue;
        }
        ExpressionQuad* inner = negation->m_Operands[1].Definition;
        // Both negations must be of the same type; an integer negation of a float negation does
        // not cancel out.
        if (inner && inner->m_Opcode == negation->m_Opcode) {
            // Copies the whole operand slot, so record and definition keep naming the same value.
            quad.m_Operands[k] = inner->m_Operands[1];
        }
    }
}

// Returns the temp that already holds the quad's value, or kNoTempId when the quad has to be
// appended. Stores end with kNoTempId too, but on the way they collect dependencies and may empty
// an earlier store. The quad can be changed even when nothing is found, so callers must append the
// version they passed in.
uint32_t CDAGBuilderScalar::FindEquivalentQuad(ExpressionQuad& quad)
{
    const OperandRecord& destination = quad.m_Operands[0].Record;
    if (destination.Class == OperandClass::None || IsNeverNumbered(quad.m_Opcode)) {
        return kNoTempId;
    }
    uint32_t result = kNoTempId;
    if (IsDirectLoad(quad.m_Opcode) || IsDirectStore(quad.m_Opcode)) {
        // A load whose source is an immediate is a literal and touches no memory, so it skips the
        // access tracking.
        result = quad.m_Operands[1].Record.Class == OperandClass::Immediate ? FindLiteral(quad)
                                                                            : OptimizeRegisterAccess(quad);
    } else if (IsAddressedLoad(quad.m_Opcode) || IsAddressedStore(quad.m_Opcode)) {
        result = OptimizeAddressedAccess(quad);
    } else {
        result = NumberComputation(quad);
    }
    // For a store, operand 0 is the stored temp; an alias set here would redirect that value.
    if (!IsStoreOpcode(quad.m_Opcode)) {
        SetAlias(destination, result);
    }
    return result;
}

namespace {

// The range of direct accesses also takes in literal loads, so the searches still compare the
// operand class before they treat an entry as the same place.
bool IsAccessOpcode(uint32_t opcode)
{
    return IsAddressedLoad(opcode) || IsAddressedStore(opcode) || InRange(opcode, QOP_LOAD_FLOAT, QOP_STORE_INT);
}

} // namespace

// Looks up a computation by hash, then confirms each candidate with QuadsEquivalent, since
// different quads can share a key.
uint32_t CDAGBuilderScalar::NumberComputation(const ExpressionQuad& quad)
{
    IndexComputations();
    auto found = m_ComputationIndex.find(ComputationKey(quad));
    if (found == m_ComputationIndex.end()) {
        return kNoTempId;
    }
    // The newest equivalent quad wins, as in a search backwards through the block.
    for (uint32_t position = found->second; position != kNoPosition; position = m_EarlierOfKey[position]) {
        const ExpressionQuad* other = m_Container->GetQuad(position);
        if (QuadsEquivalent(quad, *other)) {
            return ResolveTempId(other->m_Operands[0].Record);
        }
    }
    return kNoTempId;
}

uint64_t CDAGBuilderScalar::SourceKey(const OperandRecord& record) const
{
    // Temps compare by their representative, everything else by class, vector flag and first word.
    uint64_t word = record.Class == OperandClass::Temp ? ResolveTempId(record) : record.Value[0];
    uint64_t tag = (static_cast<uint64_t>(record.Class) << 1) | (record.VectorFlag ? 1 : 0);
    uint64_t key = (tag << 32) ^ word;
    key *= 0x9E3779B97F4A7C15ULL;
    return key ^ (key >> 29);
}

// Only the opcode and the first two sources enter the key. A third source, as in a conditional
// move, is left to QuadsEquivalent, so such quads may share a chain without being equal.
uint64_t CDAGBuilderScalar::ComputationKey(const ExpressionQuad& quad) const
{
    uint64_t first = quad.m_OperandCount > 1 ? SourceKey(quad.m_Operands[1].Record) : 0;
    uint64_t second = quad.m_OperandCount > 2 ? SourceKey(quad.m_Operands[2].Record) : 0;
    // Ordering the two source keys makes a + b and b + a hash alike.
    if (IsCommutative(quad.m_Opcode) && second < first) {
        std::swap(first, second);
    }
    uint64_t key = quad.m_Opcode;
    for (uint64_t part : {first, second}) {
        key = (key ^ part) * 0x100000001B3ULL;
        key ^= key >> 31;
    }
    return key;
}

// Files the quads appended since the last call, so each search pays only for what is new. A
// different container, or one with fewer quads than were indexed, invalidates the positions and
// starts the index over.
void CDAGBuilderScalar::IndexComputations()
{
    uint32_t count = m_Container->GetQuadCount();
    if (m_IndexedContainer != m_Container || count < m_IndexedCount) {
        m_ComputationIndex.clear();
        m_EarlierOfKey.clear();
        m_AccessPositions.clear();
        m_ArrayAccessPositions.clear();
        m_IndexedContainer = m_Container;
        m_IndexedCount = 0;
    }
    try {
        for (; m_IndexedCount < count; ++m_IndexedCount) {
            const ExpressionQuad* quad = m_Container->GetQuad(m_IndexedCount);
            // Dead quads get an entry as well, because the vector is indexed by position and must
            // stay in step with the container.
            m_EarlierOfKey.push_back(kNoPosition);
            if (!quad->IsDead()) {
                auto [filed, added] = m_ComputationIndex.try_emplace(ComputationKey(*quad), m_IndexedCount);
                if (!added) {
                    // The map holds the newest position of a key and the vector leads back to
                    // older ones. With one key at positions 3, 7 and 9, the map gives 9, entry 9
                    // gives 7, entry 7 gives 3, and entry 3 ends the chain.
                    m_EarlierOfKey.back() = std::exchange(filed->second, m_IndexedCount);
                }
            }
            if (IsAccessOpcode(quad->m_Opcode)) {
                m_AccessPositions.push_back(m_IndexedCount);
            }
            // Accesses through an address are filed even without a declared array, under whatever
            // m_Array they carry; direct accesses only when they belong to an array, as no
            // addressed access could meet them otherwise.
            if (IsAddressedLoad(quad->m_Opcode) || IsAddressedStore(quad->m_Opcode) ||
                (IsAccessOpcode(quad->m_Opcode) && quad->m_Array >= 0)) {
                m_ArrayAccessPositions[quad->m_Array].push_back(m_IndexedCount);
            }
        }
    } catch (const std::bad_alloc&) {
        throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultOutOfMemory);
    }
}

bool CDAGBuilderScalar::RecordsEqual(const OperandRecord& a, const OperandRecord& b, bool withLiterals) const
{
    // Two temps are settled by their representatives alone, so an aliased temp equals the one it
    // stands for.
    if (a.Class == OperandClass::Temp && b.Class == OperandClass::Temp) {
        return ResolveTempId(a) == ResolveTempId(b);
    }
    bool equal = a.Class == b.Class && a.VectorFlag == b.VectorFlag;
    if (equal) {
        // A double or a vector does not fit in the first word, so all four words count; for other
        // records the rest is ignored.
        bool allWords = a.VectorFlag || a.Kind == ValueKind::Double;
        equal = allWords ? std::equal(a.Value, a.Value + 4, b.Value) : a.Value[0] == b.Value[0];
    }
    return equal || (withLiterals && ProducerHoldsLiteral(a, FindProducer(b)));
}

// Compares opcode and sources but not the destination. Quads that died after they were indexed are
// still filed, and the test on b turns them down.
bool CDAGBuilderScalar::QuadsEquivalent(const ExpressionQuad& a, const ExpressionQuad& b) const
{
    if (a.m_Opcode != b.m_Opcode || b.IsDead()) {
        return false;
    }
    uint32_t count = std::max(a.m_OperandCount, b.m_OperandCount);
    auto matches = [&](uint32_t first, uint32_t second) {
        for (uint32_t i = 1; i < count; ++i) {
            // Maps operands 1 and 2 of a through the requested order and leaves later ones in
            // place: matches(2, 1) pairs a's first source with b's second and the reverse.
            uint32_t j = i == 1 ? first : i == 2 ? second : i;
            if (!RecordsEqual(a.m_Operands[i].Record, b.m_Operands[j].Record, true)) {
                return false;
            }
        }
        return true;
    };
    return matches(1, 2) || (IsCommutative(a.m_Opcode) && matches(2, 1));
}

bool CDAGBuilderScalar::ProducerHoldsLiteral(const OperandRecord& record, const ExpressionQuad* quad) const
{
    const ExpressionQuad* producer = FindProducer(record);
    if (!producer || !quad || !producer->IsConstant() || !quad->IsConstant()) {
        return false;
    }
    const OperandRecord& mine = producer->m_Operands[1].Record;
    const OperandRecord& theirs = quad->m_Operands[1].Record;
    if (mine.Kind != theirs.Kind || mine.Class != theirs.Class) {
        return false;
    }
    return mine.Kind == ValueKind::Double ? mine.Double() == theirs.Double() : mine.Value[0] == theirs.Value[0];
}

// Finds an earlier literal with the same 32-bit word, or files this one at the position where the
// caller is about to append it. Doubles are not listed, since an entry has room for one word only.
uint32_t CDAGBuilderScalar::FindLiteral(ExpressionQuad& quad)
{
    const OperandRecord& literal = quad.m_Operands[1].Record;
    if (literal.Kind == ValueKind::Double) {
        return kNoTempId;
    }
    for (const SLiteral& entry : m_Literals) {
        // The entry is written before its quad exists, so the position is checked against the quad
        // count before use.
        if (entry.Value == literal.Value[0] && entry.Index < m_Container->GetQuadCount()) {
            const ExpressionQuad* listed = m_Container->GetQuad(entry.Index);
            uint32_t id = ResolveTempId(listed->m_Operands[0].Record);
            if (!listed->IsDead() && id != kNoTempId) {
                return id;
            }
        }
    }
    m_Literals.push_back(SLiteral{literal.Value[0], m_Container->GetQuadCount()});
    return kNoTempId;
}

// Gives a load the value that an earlier store put there. A stored temp is returned as it is; an
// immediate turns the load into a literal load. After storing 5 to a slot, a load of it becomes a
// load of literal 5, which is either found in the list or appended by the caller.
uint32_t CDAGBuilderScalar::ForwardStoredValue(ExpressionQuad& load, const OperandRecord& stored)
{
    if (stored.Class == OperandClass::Temp) {
        return ResolveTempId(stored);
    }
    load.m_Operands[1].Record = stored;
    // The rewritten load no longer reads memory, so it must not be filed among the accesses of its
    // array.
    load.m_Array = -1;
    return FindLiteral(load);
}

uint32_t CDAGBuilderScalar::OptimizeRegisterAccess(ExpressionQuad& quad)
{
    const OperandRecord& place = quad.m_Operands[1].Record;
    if (place.Class == OperandClass::TempLocation) {
        return TrackTempSlot(quad, place.Value[0]);
    }
    return ScanRegisterAccesses(quad);
}

// Constant-time tracking of one temp component, or two for a wide access. Per slot it keeps the
// last store that no remaining load has read, and the last load since the latest store. A load
// that is forwarded or reused leaves the tracker alone, because it does not stay as a memory
// access.
uint32_t CDAGBuilderScalar::TrackTempSlot(ExpressionQuad& quad, uint32_t slot)
{
    bool wide = IsWide(quad.m_Opcode);
    uint32_t second = wide ? slot + 1 : slot;
    if (second >= m_TempSlotCount) {
        return kNoTempId; // not tracked: the access stays as it is
    }
    SRegisterTracker& tracker = m_Tracker;
    uint8_t width = wide ? 1 : 0;
    uint32_t position = m_Container->GetQuadCount();
    auto quadAt = [&](uint32_t index) { return m_Container->GetQuad(index); };
    uint32_t lastStore = tracker.LastStore[slot];
    // A wide access covers two slots; their last stores must be one and the same to count as one.
    bool oneStore = tracker.LastStore[second] == lastStore;
    if (IsDirectStore(quad.m_Opcode)) {
        bool sameWidth = oneStore && tracker.StoreWide[slot] == width && tracker.StoreWide[second] == width;
        if (lastStore != kNoPosition && sameWidth) {
            ExpressionQuad* earlier = quadAt(lastStore);
            // With the same width and no remaining load in between, the earlier store is never
            // seen: the new one takes over its dependencies and the old one is emptied.
            quad.m_Dependencies = earlier->m_Dependencies;
            earlier->m_Opcode = QOP_NONE;
        } else {
            for (uint32_t s : {slot, second}) {
                if (tracker.LastStore[s] != kNoPosition) {
                    quad.m_Dependencies.AppendUnique(quadAt(tracker.LastStore[s]));
                }
            }
        }
        // The store must follow loads that still need the old value. A narrow access passes over
        // its single slot twice, which changes nothing the second time.
        for (uint32_t s : {slot, second}) {
            if (tracker.LastLoad[s] != kNoPosition) {
                quad.m_Dependencies.AppendUnique(quadAt(tracker.LastLoad[s]));
            }
            tracker.LastStore[s] = position;
            tracker.StoreWide[s] = width;
            tracker.LastLoad[s] = kNoPosition;
        }
        return kNoTempId;
    }
    uint32_t lastLoad = tracker.LastLoad[slot];
    if (lastLoad == kNoPosition && tracker.LastLoad[second] == kNoPosition && lastStore != kNoPosition) {
        bool sameWidth = oneStore && tracker.StoreWide[slot] == width && tracker.StoreWide[second] == width;
        if (sameWidth) {
            return ForwardStoredValue(quad, quadAt(lastStore)->m_Operands[0].Record);
        }
    }
    // A store clears LastLoad, so a load still recorded here has seen no store to the slot since,
    // and its result can be reused if it covered the same slots.
    if (lastLoad != kNoPosition && tracker.LastLoad[second] == lastLoad && tracker.LoadWide[slot] == width &&
        tracker.LoadWide[second] == width) {
        return ResolveTempId(quadAt(lastLoad)->m_Operands[0].Record);
    }
    for (uint32_t s : {slot, second}) {
        if (tracker.LastStore[s] != kNoPosition) {
            quad.m_Dependencies.AppendUnique(quadAt(tracker.LastStore[s]));
        }
    }
    // The load stays and reads memory: the stores before it must stay too, whatever value they stored.
    for (uint32_t s : {slot, second}) {
        tracker.LastLoad[s] = position;
        tracker.LoadWide[s] = width;
        tracker.LastStore[s] = kNoPosition;
    }
    return kNoTempId;
}

// Walks back over the block's accesses, newest first, for places the temp tracker does not cover.
// For a store, `free` means that nothing passed so far may read the earlier value; for a load, an
// addressed store that may have changed the element clears it.
uint32_t CDAGBuilderScalar::ScanRegisterAccesses(ExpressionQuad& quad)
{
    const OperandRecord& place = quad.m_Operands[1].Record;
    bool store = IsDirectStore(quad.m_Opcode);
    bool wide = IsWide(quad.m_Opcode);
    bool arrayAccess = place.Class == OperandClass::ArrayLocation && quad.m_Array >= 0;
    uint32_t component = quad.GetAccessComponent();
    bool free = true;
    IndexComputations();
    for (size_t k = m_AccessPositions.size(); k-- > 0;) {
        ExpressionQuad* other = m_Container->GetQuad(m_AccessPositions[k]);
        uint32_t opcode = other->m_Opcode;
        const OperandRecord& otherPlace = other->m_Operands[1].Record;
        bool sameLocation = (InRange(opcode, QOP_LOAD_FLOAT, QOP_STORE_INT)) && otherPlace.Class == place.Class &&
                            otherPlace.Value[0] == place.Value[0];
        bool sameWidth = IsWide(opcode) == wide;
        bool sameArrayElement = arrayAccess && (IsAddressedLoad(opcode) || IsAddressedStore(opcode)) &&
                                other->m_Array == quad.m_Array && other->GetAccessComponent() == component;
        if (store) {
            if (sameLocation && IsDirectStore(opcode) && sameWidth) {
                Supersede(quad, *other, free);
                break;
            }
            if (sameLocation || sameArrayElement) {
                quad.m_Dependencies.AppendUnique(other);
                // An addressed store in between does not read the element, so it becomes a
                // dependency but does not keep an older store alive.
                free = free && !(sameLocation || IsAddressedLoad(opcode));
            }
            continue;
        }
        if (sameLocation && IsDirectLoad(opcode)) {
            if (free && sameWidth) {
                return ResolveTempId(other->m_Operands[0].Record);
            }
            TakeDependencies(quad, *other);
            break;
        }
        if (sameLocation && IsDirectStore(opcode)) {
            if (free && sameWidth) {
                return ForwardStoredValue(quad, other->m_Operands[0].Record);
            }
            quad.m_Dependencies.AppendUnique(other);
            if (sameWidth) {
                break;
            }
            continue;
        }
        // The address may turn out to name this very element, so the load has to wait for the
        // store and can no longer reuse older values.
        if (sameArrayElement && IsAddressedStore(opcode)) {
            quad.m_Dependencies.AppendUnique(other);
            free = false;
        }
    }
    return kNoTempId;
}

// Two accesses through an address compare by their base, their array, their offsets (exactly, or with `dynamic`
// also where either is computed) and the components they touch.
bool CDAGBuilderScalar::AddressesMatch(const ExpressionQuad& a, const ExpressionQuad& b, bool dynamic) const
{
    const OperandRecord& first = a.m_Operands[1].Record;
    const OperandRecord& second = b.m_Operands[1].Record;
    bool sameBase = first.Class == second.Class &&
                    (first.Class != OperandClass::Temp || ResolveTempId(first) == ResolveTempId(second));
    if (!sameBase || a.m_Array != b.m_Array) {
        return false;
    }
    for (uint32_t i = 2; i <= 3; ++i) {
        const OperandRecord& x = a.m_Operands[i].Record;
        const OperandRecord& y = b.m_Operands[i].Record;
        // An offset held in a temp cannot be told apart from another one. Under `dynamic`, offsets
        // 1 and 2 still differ, but a temp against 2 counts as a match.
        bool computed = x.Class == OperandClass::Temp || y.Class == OperandClass::Temp;
        if (!RecordsEqual(x, y, false) && !(dynamic && computed)) {
            return false;
        }
    }
    uint32_t byteA = static_cast<const ExpressionQuadScalar&>(a).m_PendingComponent;
    uint32_t byteB = static_cast<const ExpressionQuadScalar&>(b).m_PendingComponent;
    // A wide access also covers the component four bytes further on: a wide one at byte 0 meets a
    // narrow one at byte 4.
    return byteA == byteB || (IsWide(a.m_Opcode) && byteB == byteA + 4) || (IsWide(b.m_Opcode) && byteA == byteB + 4);
}

bool CDAGBuilderScalar::SameElement(const ExpressionQuad& a, const ExpressionQuad& b) const
{
    return AddressesMatch(a, b, false);
}

// The cautious counterpart of SameElement: it decides on dependencies, where assuming an overlap
// only costs freedom of order, and never on reusing a value.
bool CDAGBuilderScalar::MayAlias(const ExpressionQuad& a, const ExpressionQuad& b) const
{
    return AddressesMatch(a, b, true);
}

// The same backward search for accesses through an address, limited to the list of their own
// array. For example, after a[i] = x and a[j] = y, a load of a[i] first meets the store to a[j].
// That one may overlap, so it becomes a dependency and clears `free`; the store to a[i] then
// becomes a dependency as well, and the load stays.
uint32_t CDAGBuilderScalar::OptimizeAddressedAccess(ExpressionQuad& quad)
{
    bool store = IsAddressedStore(quad.m_Opcode);
    bool wide = IsWide(quad.m_Opcode);
    uint32_t component = quad.GetAccessComponent();
    bool free = true;
    IndexComputations();
    const auto filed = m_ArrayAccessPositions.find(quad.m_Array);
    if (filed == m_ArrayAccessPositions.end()) {
        return kNoTempId;
    }
    const std::vector<uint32_t>& positions = filed->second;
    for (size_t k = positions.size(); k-- > 0;) {
        ExpressionQuad* other = m_Container->GetQuad(positions[k]);
        uint32_t opcode = other->m_Opcode;
        bool addressed = IsAddressedLoad(opcode) || IsAddressedStore(opcode);
        bool same = addressed && SameElement(quad, *other);
        bool sameWidth = IsWide(opcode) == wide;
        bool direct = InRange(opcode, QOP_LOAD_FLOAT, QOP_STORE_INT) && quad.m_Array >= 0 &&
                      other->m_Array == quad.m_Array && other->GetAccessComponent() == component;
        if (store) {
            if (same && IsAddressedStore(opcode) && sameWidth) {
                Supersede(quad, *other, free);
                break;
            }
            if ((addressed && MayAlias(quad, *other)) || direct) {
                quad.m_Dependencies.AppendUnique(other);
                free = free && !(addressed || IsDirectLoad(opcode) || InRange(opcode, QOP_ADDR_REG, QOP_ADDR_CBUF));
            }
            continue;
        }
        if (same && IsAddressedStore(opcode)) {
            if (free && sameWidth) {
                const OperandRecord& stored = other->m_Operands[0].Record;
                if (stored.Class == OperandClass::Temp) {
                    return ResolveTempId(stored);
                }
                // A stored immediate turns the addressed load into a plain literal load, so the
                // opcode changes and the address operand, offset and array are dropped before
                // FindLiteral files it.
                quad.m_Opcode = QOP_LOAD_FLOAT;
                quad.m_Operands[1].Record = stored;
                quad.m_Operands[1].Definition = nullptr;
                quad.m_Operands[2] = {};
                quad.m_Array = -1;
                return FindLiteral(quad);
            }
            quad.m_Dependencies.AppendUnique(other);
            break;
        }
        if (same && IsAddressedLoad(opcode) && sameWidth) {
            if (free) {
                return ResolveTempId(other->m_Operands[0].Record);
            }
            // A store in between may have changed the element, so the value cannot be reused. The
            // earlier load's dependencies are taken over and the search ends there.
            TakeDependencies(quad, *other);
            break;
        }
        if ((IsAddressedStore(opcode) && MayAlias(quad, *other)) || (direct && IsDirectStore(opcode))) {
            quad.m_Dependencies.AppendUnique(other);
            free = false;
        }
    }
    return kNoTempId;
}

} // namespace WGFShaderCompiler
