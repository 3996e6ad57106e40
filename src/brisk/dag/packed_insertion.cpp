// How quads enter a packed block: value numbering against the block's quads, literals shared by their four words,
// loads forwarded from the stores and merges before them, stores that a later store covers dropped, swizzle chains
// composed and merge chains united, and every quad linked to its producers. The block optimisation alternates
// constant folding, rebuilding and the pruning of unread components.
#include "brisk/dag/dag_builder_packed.h"

#include "brisk/dag/basic_block.h"
#include "brisk/dag/dag_container.h"
#include "brisk/dag/instruction_tables.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder_error.h"

#include <algorithm>
#include <new>
#include <vector>

namespace WGFShaderCompiler {

namespace {

inline constexpr uint8_t kAllComponents = 0xF;
// The merge masks that the constant folder marks: an immediate side, and a merge made from a selection.
inline constexpr uint32_t kFolderMergeBits = 0x70;
inline constexpr uint32_t kMergeFromSelection = 0x40;

// The cast is unchecked: every quad that reaches these helpers must have been created as a packed
// one.
ExpressionQuadPacked& Packed(ExpressionQuad& quad)
{
    return static_cast<ExpressionQuadPacked&>(quad);
}

const ExpressionQuadPacked& Packed(const ExpressionQuad& quad)
{
    return static_cast<const ExpressionQuadPacked&>(quad);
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
    case QOP_DMIN:
    case QOP_DMAX:
    case QOP_AND:
    case QOP_OR:
        return true;
    default:
        return false;
    }
}

// Whether the quad reads a register, an array element or memory that a store may change. Two such quads that compare
// equal are one value only when they are one quad: the insertion reuses a load wherever nothing was stored to its
// place since, so two separate loads of one place have a store between them and hold different values.
bool ReadsChangingPlace(const ExpressionQuad& quad)
{
    return (IsDirectLoad(quad.m_Opcode) && !quad.IsConstant()) || IsAddressedLoad(quad.m_Opcode) ||
           IsNeverNumbered(quad.m_Opcode);
}

// What a load really reads: the components needed whose value matters.
uint8_t ReadComponents(const ExpressionQuad& quad)
{
    const ExpressionQuadPacked& packed = Packed(quad);
    // A load that needs 0xF but does not care about 0xC reads 0x3.
    return static_cast<uint8_t>(packed.m_NeededMask & ~packed.m_DontCareMask & kAllComponents);
}

uint8_t Needed(const ExpressionQuad& quad)
{
    return Packed(quad).m_NeededMask;
}

// For a store, these are the components of the register that it leaves as they were.
uint8_t Unwritten(const ExpressionQuad& quad)
{
    return static_cast<uint8_t>(~Needed(quad) & kAllComponents);
}

// A set bit takes its component from operand 1, the new value, and a clear bit from operand 2, the
// old one. The bits above the low four are folder marks, so callers mask them off before treating
// the result as components.
uint32_t MergeMask(const ExpressionQuad& merge)
{
    return merge.m_Operands[3].Record.Value[0];
}

bool SameDirectLocation(const ExpressionQuad& a, const ExpressionQuad& b)
{
    const OperandRecord& x = a.m_Operands[1].Record;
    const OperandRecord& y = b.m_Operands[1].Record;
    // Slots count components, so dividing by 4 gives the register: slots 8 to 11 all belong to
    // register 2. Array slots repeat from one array to the next, hence the extra test of the array
    // number.
    return x.Class == y.Class && x.Value[0] / 4 == y.Value[0] / 4 &&
           (x.Class != OperandClass::ArrayLocation || a.m_Array == b.m_Array);
}

// Equal operand counts and equal read masks from operand 1 on.
bool OperandFlagsEqual(const ExpressionQuad& a, const ExpressionQuad& b)
{
    if (a.m_OperandCount != b.m_OperandCount) {
        return false;
    }
    for (uint32_t i = 1; i < a.m_OperandCount; ++i) {
        if (a.m_Operands[i].ReadMask != b.m_Operands[i].ReadMask) {
            return false;
        }
    }
    return true;
}

// The quad keeps its place in the container, so the indices noted in the literal list and the
// array access lists still point at the right quads. With its opcode gone it matches none of the
// load and store tests.
void Kill(ExpressionQuad& quad)
{
    quad.m_Opcode = QOP_NONE;
    quad.m_Dependencies.Clear();
}

} // namespace

// Adds a quad unless its value already exists. On a hit FindEquivalentQuad has aliased the
// destination to the earlier result, so later reads find it without a new quad. The operand count
// is trimmed first because the comparison uses it, and the copy is taken afterwards because the
// search may have widened the quad's mask or given it dependencies.
void CDAGBuilderPacked::InsertQuad(ExpressionQuad& quad)
{
    TrimOperandCount(quad);
    if (FindEquivalentQuad(quad) != kNoTempId) {
        return;
    }
    ExpressionQuadPacked copy = Packed(quad);
    m_Container->EnsureCapacity();
    LinkAndAppend(copy);
}

// Links the copy to its producers and appends it. Returns false when linking shows that the value
// exists already; the destination is then an alias and nothing is appended for the copy itself.
bool CDAGBuilderPacked::LinkAndAppend(ExpressionQuadPacked& copy)
{
    for (uint32_t i = 1; i <= 2; ++i) {
        // A source may name a temp that was aliased since; it is rewritten to the identifier that
        // now stands for the value.
        uint32_t id = ResolveTempId(copy.m_Operands[i].Record);
        if (id != kNoTempId) {
            copy.m_Operands[i].Record.Value[0] = id;
        }
    }
    ExpressionQuad* stored = nullptr;
    // A register store carries the value it writes in operand 0, where other quads have their
    // destination, so the loop below, which starts at 1, would miss it. An immediate has no
    // producer to link.
    if (IsRegisterStore(copy.m_Opcode) && !IsValidQuadOperand(copy.m_Operands[0].Record)) {
        stored = FindProducer(copy.m_Operands[0].Record);
        copy.m_Operands[0].Definition = stored;
    }
    for (uint32_t i = 1; i < copy.m_OperandCount; ++i) {
        copy.m_Operands[i].Definition = FindProducer(copy.m_Operands[i].Record);
        // The order matters: collapsing a swizzle needs the definition of operand 1, and
        // simplifying a merge needs those of operands 1 and 2, so each runs as soon as its sources
        // are linked.
        if (i == 1 && CollapseSwizzleChain(copy) != kNoTempId) {
            return false;
        }
        if (i == 2 && SimplifyMerge(copy) != kNoTempId) {
            return false;
        }
    }
    // The slot of the first of two sources that make the quad redundant when they share a
    // producer. For a conditional move these are operands 2 and 3, the two choices: if both are
    // one value, the condition in operand 1 does not matter.
    uint32_t first = IsIdempotent(copy.m_Opcode)                                 ? 1
                     : (copy.m_Opcode == QOP_MOVC || copy.m_Opcode == QOP_DMOVC) ? 2
                                                                                 : 0;
    if (first != 0 && copy.m_Operands[first].Definition &&
        copy.m_Operands[first].Definition == copy.m_Operands[first + 1].Definition) {
        SetAlias(copy.m_Operands[0].Record, ResolveTempId(copy.m_Operands[first + 1].Record));
        return false;
    }
    // Simplifying a merge may have appended quads: the place is taken only now.
    m_Container->EnsureCapacity();
    // This is the address of the place that the copy is about to take, one past the last quad. The
    // producers are given it as their user before the quad is stored there, so room must have been
    // made already.
    ExpressionQuad* next = m_Container->GetQuad(m_Container->GetQuadCount());
    if (stored) {
        stored->m_Users.Append(next);
        stored->m_MemoryUsers.AppendUnique(next);
        stored->m_LastStore = next;
    }
    for (uint32_t i = 1; i < copy.m_OperandCount; ++i) {
        if (ExpressionQuad* producer = copy.m_Operands[i].Definition) {
            producer->m_Users.Append(next);
        }
    }
    // Keeps the access behind the latest result quad of the block. Only that one needs to be
    // remembered, as each new result quad replaces the anchor below.
    if (IsOrderedResourceAccess(copy.m_Opcode) && m_Anchors[0]) {
        copy.m_OrderingPredecessors.AppendUnique(m_Anchors[0]);
    }
    ExpressionQuad* appended = m_Container->AppendQuad(copy);
    // Operand 0 of a store names the value it writes. Registering the store as the producer would
    // hide the quad that really computes it.
    if (!IsRegisterStore(appended->m_Opcode)) {
        SetProducer(appended->m_Operands[0].Record, static_cast<uint32_t>(appended->m_Index));
    }
    if (appended->m_Opcode == QOP_RESULT) {
        m_Anchors[0] = appended;
    }
    return true;
}

// Looks for an earlier quad that already yields this value and returns its temp, or kNoTempId if
// the quad has to be added. It may also change the quad: a load can turn into a literal, a store
// can take over the components of one it replaces, and both can collect dependencies. Quads
// without a destination and opcodes that must not be numbered are refused at once.
uint32_t CDAGBuilderPacked::FindEquivalentQuad(ExpressionQuad& quad)
{
    const OperandRecord& destination = quad.m_Operands[0].Record;
    if (destination.Class == OperandClass::None || IsNeverNumbered(quad.m_Opcode)) {
        return kNoTempId;
    }
    uint32_t result = kNoTempId;
    if (IsDirectLoad(quad.m_Opcode) || IsDirectStore(quad.m_Opcode)) {
        // A load whose source is an immediate is a literal and touches no register, so it is
        // looked up by its words.
        result = quad.m_Operands[1].Record.Class == OperandClass::Immediate ? FindLiteral(quad)
                                                                            : OptimizeRegisterAccess(quad);
    } else if (IsAddressedLoad(quad.m_Opcode) || IsAddressedStore(quad.m_Opcode)) {
        result = OptimizeAddressedAccess(quad);
    } else {
        for (uint32_t i = m_Container->GetQuadCount(); i-- > 0;) {
            const ExpressionQuad* other = m_Container->GetQuad(i);
            if (QuadsEquivalent(quad, *other, false)) {
                result = ResolveTempId(other->m_Operands[0].Record);
                break;
            }
        }
    }
    // Operand 0 of a store is a value that others may read as well, so it must not be aliased.
    if (!IsRegisterStore(quad.m_Opcode)) {
        SetAlias(destination, result);
    }
    return result;
}

// Two sources match when they resolve to one temp, hold the same immediate words, or come from two
// separate literal quads with the same content. The last case is tried whenever the direct
// comparison fails.
bool CDAGBuilderPacked::OperandsMatch(const QuadOperandSlot& a, const QuadOperandSlot& b) const
{
    const OperandRecord& x = a.Record;
    const OperandRecord& y = b.Record;
    if (x.Class == y.Class) {
        if (x.Class == OperandClass::Temp) {
            if (ResolveTempId(x) == ResolveTempId(y)) {
                return true;
            }
        } else if (x.VectorFlag == y.VectorFlag) {
            // Word 0 alone does not identify a double: 1.0 and 2.0 both have a low word of 0 and
            // differ in word 1. A scalar of another kind is compared by word 0, since its other
            // words carry no meaning.
            bool allWords = x.VectorFlag || x.Kind == ValueKind::Double;
            if (allWords ? std::equal(x.Value, x.Value + 4, y.Value) : x.Value[0] == y.Value[0]) {
                return true;
            }
        }
    }
    return ProducerHoldsLiteral(x, FindProducer(y));
}

// Compares opcode, masks and sources, but not destinations. With ignoreMasks two quads count as
// equal even if different components of them are needed, which is what the merge simplification
// asks for.
bool CDAGBuilderPacked::QuadsEquivalent(const ExpressionQuad& a, const ExpressionQuad& b, bool ignoreMasks) const
{
    if (a.m_Opcode != b.m_Opcode || b.IsDead()) {
        return false;
    }
    if (!ignoreMasks && (Needed(a) != Needed(b) || !OperandFlagsEqual(a, b))) {
        return false;
    }
    uint32_t count = std::max(a.m_OperandCount, b.m_OperandCount);
    auto matches = [&](uint32_t first, uint32_t second) {
        for (uint32_t i = 1; i < count; ++i) {
            // Exchanges operands 1 and 2 of b when called with (2, 1), so that a + b is recognised
            // as b + a; operands from 3 on keep their places.
            uint32_t j = i == 1 ? first : i == 2 ? second : i;
            if (!OperandsMatch(a.m_Operands[i], b.m_Operands[j])) {
                return false;
            }
        }
        return true;
    };
    if (matches(1, 2)) {
        return true;
    }
    bool crossedMasks = ignoreMasks || (a.m_Operands[1].ReadMask == b.m_Operands[2].ReadMask &&
                                        a.m_Operands[2].ReadMask == b.m_Operands[1].ReadMask);
    return IsCommutative(a.m_Opcode) && crossedMasks && matches(2, 1);
}

bool CDAGBuilderPacked::ProducerHoldsLiteral(const OperandRecord& record, const ExpressionQuad* quad) const
{
    const ExpressionQuad* producer = FindProducer(record);
    if (!producer || !quad || !producer->IsConstant() || !quad->IsConstant()) {
        return false;
    }
    const OperandRecord& mine = producer->m_Operands[1].Record;
    const OperandRecord& theirs = quad->m_Operands[1].Record;
    // Only float and integer literals are compared here, and the kinds must agree: a float 0 and
    // an integer 0 do not match although their words do.
    if (mine.Kind != theirs.Kind || (mine.Kind != ValueKind::Float && mine.Kind != ValueKind::Integer) ||
        mine.Class != OperandClass::Immediate || theirs.Class != OperandClass::Immediate) {
        return false;
    }
    if (mine.VectorFlag) {
        return theirs.VectorFlag && std::equal(mine.Value, mine.Value + 4, theirs.Value);
    }
    return !theirs.VectorFlag && mine.Value[0] == theirs.Value[0];
}

// Literals are listed in groups of four entries, one word each, with the index of the quad that
// holds them. They are compared by words and not by kind, so an integer 0x3F800000 shares the quad
// of a float 1.0.
uint32_t CDAGBuilderPacked::FindLiteral(ExpressionQuad& quad)
{
    const OperandRecord& literal = quad.m_Operands[1].Record;
    uint32_t words[4];
    for (uint32_t c = 0; c < 4; ++c) {
        words[c] = ImmediateWord(literal, c);
    }
    for (size_t group = 0; group + 4 <= m_Literals.size(); group += 4) {
        bool equal = true;
        for (uint32_t c = 0; c < 4; ++c) {
            equal = equal && m_Literals[group + c].Value == words[c];
        }
        uint32_t index = m_Literals[group].Index;
        // An entry is written before its quad is appended, so it can name a place that was not
        // filled; such an entry is passed over.
        if (!equal || index >= m_Container->GetQuadCount()) {
            continue;
        }
        const ExpressionQuad* listed = m_Container->GetQuad(index);
        uint32_t id = ResolveTempId(listed->m_Operands[0].Record);
        if (!listed->IsDead() && id != kNoTempId) {
            return id;
        }
    }
    for (uint32_t c = 0; c < 4; ++c) {
        // The index is the place that the next appended quad will take, so after a miss the
        // literal itself has to be the next quad appended.
        m_Literals.push_back(SLiteral{words[c], m_Container->GetQuadCount()});
    }
    return kNoTempId;
}

// Makes an earlier load serve a second reader by widening its mask, and returns its temp. The
// access is recorded again because the load now reads more components.
uint32_t CDAGBuilderPacked::ReuseLoad(ExpressionQuad& earlier, const ExpressionQuad& load)
{
    ExpressionQuadPacked& mine = Packed(earlier);
    const ExpressionQuadPacked& theirs = Packed(load);
    // A component stays without interest only if neither load needs its value. If the earlier load
    // needs 0x1 and the new one needs 0x3 but does not care about 0x2, the result needs 0x3 with
    // 0x2 still marked. It is computed before the masks are united, as it depends on what each
    // load needed by itself.
    uint8_t dontCare = static_cast<uint8_t>((~theirs.m_NeededMask | theirs.m_DontCareMask) &
                                            (~mine.m_NeededMask | mine.m_DontCareMask));
    mine.m_NeededMask |= theirs.m_NeededMask;
    mine.m_DontCareMask = static_cast<uint8_t>(dontCare & mine.m_NeededMask);
    m_Container->RecordRegisterAccess(earlier, 0);
    return ResolveTempId(earlier.m_Operands[0].Record);
}

// The stored value is an immediate, so the load is rewritten in place into a literal load. If no
// equal literal is listed, the result is kNoTempId and InsertQuad appends the rewritten quad.
uint32_t CDAGBuilderPacked::ReadImmediate(ExpressionQuad& load, const OperandRecord& immediate)
{
    load.m_Opcode = QOP_LOAD_FLOAT;
    load.m_Operands[1].Record = immediate;
    load.m_Operands[1].Definition = nullptr;
    load.m_Operands[2] = {};
    load.m_Array = -1;
    return FindLiteral(load);
}

// Lets a load take the value that a store wrote instead of reading the register. A stored temp
// without a producer in reach is passed on by its identifier, an immediate becomes a literal, and
// anything else is traced through the merges that built it.
uint32_t CDAGBuilderPacked::ForwardStore(const ExpressionQuad& store, ExpressionQuad& load)
{
    const OperandRecord& stored = store.m_Operands[0].Record;
    ExpressionQuad* producer = store.m_Operands[0].Definition;
    if (!producer) {
        producer = FindProducer(stored);
    }
    if (!producer) {
        return stored.Class == OperandClass::Temp ? ResolveTempId(stored) : ReadImmediate(load, stored);
    }
    return ResolveLoadThroughMerge(producer, load);
}

// Follows a chain of merges down to the value that supplies all the components the load needs. A
// load of 0x1 passes a merge with mask 0x2 on the old side and one with mask 0x3 on the new side.
// A load of 0x3 meeting mask 0x1 needs both sides, so that merge itself is the answer.
uint32_t CDAGBuilderPacked::ResolveLoadThroughMerge(ExpressionQuad* stored, ExpressionQuad& load)
{
    if (!stored) {
        return kNoProducer;
    }
    uint8_t needed = Needed(load);
    ExpressionQuad* at = stored;
    while (at->m_Opcode == QOP_MERGE_MASK) {
        uint8_t mask = static_cast<uint8_t>(MergeMask(*at) & kAllComponents);
        uint32_t side = 0;
        if ((needed & ~mask) == 0) {
            side = 1;
        } else if ((needed & mask) == 0) {
            side = 2;
        } else {
            break;
        }
        ExpressionQuad* next = at->m_Operands[side].Definition;
        if (!next) {
            const OperandRecord& record = at->m_Operands[side].Record;
            return record.Class == OperandClass::Temp ? ResolveTempId(record) : ReadImmediate(load, record);
        }
        at = next;
    }
    ExpressionQuad* base = at;
    // Descends the old sides to the value underneath. If that is a load, components that this
    // reader does care about lose their don't-care mark, or the load could leave out something
    // that is now used.
    while (base->m_Opcode == QOP_MERGE_MASK && base->m_Operands[2].Definition) {
        base = base->m_Operands[2].Definition;
    }
    if (IsLoadOrAddress(base->m_Opcode)) {
        ExpressionQuadPacked& underlying = Packed(*base);
        const ExpressionQuadPacked& reader = Packed(load);
        underlying.m_DontCareMask =
            static_cast<uint8_t>((reader.m_DontCareMask | ~needed) &
                                 (underlying.m_DontCareMask | ~underlying.m_NeededMask) & underlying.m_NeededMask);
        m_Container->RecordRegisterAccess(*base, 0);
    }
    return ResolveTempId(at->m_Operands[0].Record);
}

// Walks back from the newest quad. A load looks for a value it can reuse, while a store looks for
// earlier stores it makes superfluous. Whatever cannot be resolved becomes a dependency, which
// keeps the two accesses in order.
uint32_t CDAGBuilderPacked::OptimizeRegisterAccess(ExpressionQuad& quad)
{
    bool arrayAccess = quad.m_Operands[1].Record.Class == OperandClass::ArrayLocation;
    if (IsDirectLoad(quad.m_Opcode)) {
        // Open means that no addressed store seen so far could have changed the components this
        // load needs. Once it is false, an older load or store of the place may be outdated, so
        // reuse stops and the remaining stores become dependencies.
        bool open = true;
        for (uint32_t i = m_Container->GetQuadCount(); i-- > 0;) {
            ExpressionQuad& other = *m_Container->GetQuad(i);
            if (IsDirectLoad(other.m_Opcode) && SameDirectLocation(other, quad)) {
                if (open) {
                    return ReuseLoad(other, quad);
                }
            } else if (IsDirectStore(other.m_Opcode) && SameDirectLocation(other, quad)) {
                if (open) {
                    return ForwardStore(other, quad);
                }
                quad.m_Dependencies.AppendUnique(&other);
            } else if (arrayAccess && IsAddressedStore(other.m_Opcode) && other.m_Array == quad.m_Array) {
                quad.m_Dependencies.AppendUnique(&other);
                // The index of an addressed store is not compared, so it may hit this element. If
                // it writes 0x2 and the load needs 0x1, reuse stays possible all the same.
                open = open && (Needed(other) & Needed(quad)) == 0;
            }
        }
        return kNoTempId;
    }
    // Holds the components that an earlier store must not write if it is to be dropped. In a
    // sequence of store x, load x, store x the load puts 0x1 here, and the first store is kept;
    // without the load it would be removed.
    uint8_t covered = 0;
    for (uint32_t i = m_Container->GetQuadCount(); i-- > 0;) {
        ExpressionQuad& other = *m_Container->GetQuad(i);
        if (IsDirectLoad(other.m_Opcode) && SameDirectLocation(other, quad)) {
            quad.m_Dependencies.AppendUnique(&other);
            covered |= ReadComponents(other);
        } else if (IsDirectStore(other.m_Opcode) && SameDirectLocation(other, quad)) {
            if (Needed(other) & covered) {
                quad.m_Dependencies.AppendUnique(&other);
                // With a store kept in between, older stores may be dropped only if they write
                // nothing beyond this store's own components. Taking over further ones would widen
                // this store and overwrite what the kept store wrote there. If this store writes
                // 0x1, 0xE is added, and an older store of 0x3 stays.
                covered |= Unwritten(quad);
            } else {
                RemoveSupersededStore(quad, other);
            }
        } else if (arrayAccess && other.m_Array == quad.m_Array &&
                   (IsAddressedStore(other.m_Opcode) || IsAddressedLoad(other.m_Opcode))) {
            quad.m_Dependencies.AppendUnique(&other);
            covered |= IsAddressedStore(other.m_Opcode) ? Unwritten(quad) : ReadComponents(other);
        }
    }
    return kNoTempId;
}

// The later store takes over the components of the earlier one, so its value has to hold them as
// well. The earlier store is unlinked from the producer of its value, which would otherwise still
// count it as a reader.
void CDAGBuilderPacked::RemoveSupersededStore(ExpressionQuad& store, ExpressionQuad& earlier)
{
    Packed(store).m_NeededMask |= Needed(earlier);
    if (ExpressionQuad* stored = earlier.m_Operands[0].Definition) {
        stored->m_Users.Remove(&earlier);
        stored->m_MemoryUsers.RemoveAll(&earlier);
    }
    Kill(earlier);
}

// The same place for certain: operand 1 and the array agree, and operands 2 and 3 match.
// Components are not compared here; callers do that through the masks.
bool CDAGBuilderPacked::SameAddressedLocation(const ExpressionQuad& a, const ExpressionQuad& b) const
{
    const OperandRecord& x = a.m_Operands[1].Record;
    const OperandRecord& y = b.m_Operands[1].Record;
    return x.Class == y.Class && ResolveTempId(x) == ResolveTempId(y) && a.m_Array == b.m_Array &&
           OperandsMatch(a.m_Operands[2], b.m_Operands[2]) && OperandsMatch(a.m_Operands[3], b.m_Operands[3]);
}

bool CDAGBuilderPacked::MayOverlap(const ExpressionQuad& a, const ExpressionQuad& b) const
{
    const OperandRecord& x = a.m_Operands[1].Record;
    const OperandRecord& y = b.m_Operands[1].Record;
    if (x.Class != y.Class || ResolveTempId(x) != ResolveTempId(y) || a.m_Array != b.m_Array) {
        return false;
    }
    // A temp in operand 2 has no value known here, so an overlap has to be assumed. If neither
    // side has one, the places overlap only when operands 2 and 3 match.
    return a.m_Operands[2].Record.Class == OperandClass::Temp || b.m_Operands[2].Record.Class == OperandClass::Temp ||
           (OperandsMatch(a.m_Operands[2], b.m_Operands[2]) && OperandsMatch(a.m_Operands[3], b.m_Operands[3]));
}

// Returns the positions of the quads that access the given array, oldest first, or null if there
// are none, so that the search below need not visit the whole block. Addressed accesses are listed
// under any array number, direct ones only under a number from 0 on.
const std::vector<uint32_t>* CDAGBuilderPacked::ArrayAccesses(int32_t array)
{
    uint32_t count = m_Container->GetQuadCount();
    // Positions are valid for one container and only while it grows, so another container or a
    // smaller count starts the lists afresh. Otherwise just the quads added since the last call
    // are scanned.
    if (m_IndexedContainer != m_Container || count < m_IndexedCount) {
        m_ArrayAccessPositions.clear();
        m_IndexedContainer = m_Container;
        m_IndexedCount = 0;
    }
    try {
        for (; m_IndexedCount < count; ++m_IndexedCount) {
            const ExpressionQuad& quad = *m_Container->GetQuad(m_IndexedCount);
            if (IsAddressedLoad(quad.m_Opcode) || IsAddressedStore(quad.m_Opcode) ||
                (InRange(quad.m_Opcode, QOP_LOAD_FLOAT, QOP_STORE_INT) && quad.m_Array >= 0)) {
                m_ArrayAccessPositions[quad.m_Array].push_back(m_IndexedCount);
            }
        }
    } catch (const std::bad_alloc&) {
        throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultOutOfMemory);
    }
    auto found = m_ArrayAccessPositions.find(array);
    return found == m_ArrayAccessPositions.end() ? nullptr : &found->second;
}

// Does for addressed accesses what OptimizeRegisterAccess does for direct ones, with the same
// meaning of open and covered. The difference is that two addresses can be equal for certain,
// possibly equal or distinct, and only certain equality allows a value to be reused or a store to
// be dropped.
uint32_t CDAGBuilderPacked::OptimizeAddressedAccess(ExpressionQuad& quad)
{
    bool declaredArray = quad.m_Array >= 0;
    // The test for 0 or more keeps accesses without a declared array, which may share a negative
    // number, from being taken for accesses to one array.
    auto directOfArray = [&](const ExpressionQuad& other) { return declaredArray && other.m_Array == quad.m_Array; };
    const std::vector<uint32_t>* positions = ArrayAccesses(quad.m_Array);
    if (!positions) {
        return kNoTempId;
    }
    if (IsAddressedLoad(quad.m_Opcode)) {
        bool open = true;
        for (size_t k = positions->size(); k-- > 0;) {
            ExpressionQuad& other = *m_Container->GetQuad((*positions)[k]);
            // Equal read masks are required too. A store to the same address with other masks
            // falls to the overlap test below and becomes a dependency instead of being forwarded.
            bool same = SameAddressedLocation(other, quad) && OperandFlagsEqual(other, quad);
            if (IsAddressedStore(other.m_Opcode) && same) {
                if (open) {
                    return ForwardStore(other, quad);
                }
                quad.m_Dependencies.AppendUnique(&other);
            } else if (IsAddressedStore(other.m_Opcode) && MayOverlap(other, quad)) {
                quad.m_Dependencies.AppendUnique(&other);
                open = open && (Needed(other) & Needed(quad)) == 0;
            } else if (IsAddressedLoad(other.m_Opcode) && same && open) {
                return ReuseLoad(other, quad);
            } else if (IsDirectStore(other.m_Opcode) && directOfArray(other)) {
                quad.m_Dependencies.AppendUnique(&other);
                open = open && (Needed(other) & Needed(quad)) == 0;
            }
        }
        return kNoTempId;
    }
    uint8_t covered = 0;
    for (size_t k = positions->size(); k-- > 0;) {
        ExpressionQuad& other = *m_Container->GetQuad((*positions)[k]);
        bool same = SameAddressedLocation(other, quad) && OperandFlagsEqual(other, quad);
        // A store into the outputs that writes components this one leaves alone is kept: the component pruning may
        // turn both into stores of their own components.
        bool keptOutput = other.AccessesOutput() && (Needed(other) & Unwritten(quad)) != 0;
        if (IsAddressedStore(other.m_Opcode) && same && !keptOutput) {
            if (Needed(other) & covered) {
                quad.m_Dependencies.AppendUnique(&other);
                covered |= Unwritten(quad);
            } else {
                RemoveSupersededStore(quad, other);
            }
        } else if (IsAddressedStore(other.m_Opcode) && MayOverlap(other, quad)) {
            quad.m_Dependencies.AppendUnique(&other);
            // This store may not take over components from before a store that possibly hits the
            // same place, since it would write older values over that store's.
            covered |= Unwritten(quad);
        } else if (IsAddressedLoad(other.m_Opcode) && MayOverlap(other, quad)) {
            // The load must read before this store overwrites it, whatever file it reads.
            quad.m_Dependencies.AppendUnique(&other);
            covered |= ReadComponents(other);
        } else if (IsDirectStore(other.m_Opcode) && directOfArray(other)) {
            quad.m_Dependencies.AppendUnique(&other);
            covered |= Unwritten(quad);
        } else if (InRange(other.m_Opcode, QOP_LOAD_FLOAT, QOP_ADDR_CBUF) && directOfArray(other)) {
            quad.m_Dependencies.AppendUnique(&other);
            covered |= ReadComponents(other);
        }
    }
    return kNoTempId;
}

// Merges a swizzle with the swizzles that feed it, so that it reads the original value directly.
// The quad is not in the container yet, so replacing its source needs no change to any user list.
uint32_t CDAGBuilderPacked::CollapseSwizzleChain(ExpressionQuad& quad)
{
    if (quad.m_Opcode != QOP_SWIZZLE) {
        return kNoTempId;
    }
    while (ExpressionQuad* inner = quad.m_Operands[1].Definition) {
        if (inner->m_Opcode != QOP_SWIZZLE) {
            break;
        }
        uint32_t& code = quad.m_Operands[2].Record.Value[0];
        // Each component has two bits that name the component it reads. Exchanging x and y is
        // 0xE1; applied twice it composes to 0xE4, where every component reads itself, and the
        // swizzle disappears.
        code = ComposeSwizzles(static_cast<uint8_t>(code), static_cast<uint8_t>(inner->m_Operands[2].Record.Value[0]));
        quad.m_Operands[1] = inner->m_Operands[1];
    }
    if (quad.m_Operands[2].Record.Value[0] == kIdentitySwizzle) {
        // Composed away: the value is the source's.
        uint32_t id = ResolveTempId(quad.m_Operands[1].Record);
        if (id != kNoTempId) {
            SetAlias(quad.m_Operands[0].Record, id);
            return id;
        }
    }
    // The quad may have changed since InsertQuad searched for it, and in its composed form it can
    // equal one that is already in the block.
    return FindEquivalentQuad(quad);
}

bool CDAGBuilderPacked::SameMergedValue(const ExpressionQuad& a, const ExpressionQuad& b) const
{
    // The masks are ignored because the two sides of a merge usually supply different components
    // of what may be one value.
    return &a == &b || (QuadsEquivalent(a, b, true) && !ReadsChangingPlace(a));
}

// Reduces a merge whose sides hold the same value, and unites two merges in a row: writing a to x
// and then b to y over o becomes one merge of mask 0x3 over o. Each path ends in a new search,
// because the changed quad can equal an existing one. A result other than kNoTempId means that the
// merge is not needed.
uint32_t CDAGBuilderPacked::SimplifyMerge(ExpressionQuad& quad)
{
    if (quad.m_Opcode != QOP_MERGE_MASK) {
        return kNoTempId;
    }
    ExpressionQuad* old = quad.m_Operands[2].Definition;
    ExpressionQuad* fresh = quad.m_Operands[1].Definition;
    uint32_t& mask = quad.m_Operands[3].Record.Value[0];
    if (!old) {
        return FindEquivalentQuad(quad);
    }
    if (old->m_Opcode != QOP_MERGE_MASK) {
        // Both sides are one value, so it does not matter where a component comes from, and a full
        // mask takes them all from operand 1. A merge made from a selection becomes a copy of the
        // producer's operation instead, keeping its own destination.
        if (fresh && SameMergedValue(*fresh, *old)) {
            if ((mask & kMergeFromSelection) == 0) {
                mask = kAllComponents;
            } else {
                quad.m_Opcode = fresh->m_Opcode;
                quad.m_OperandCount = fresh->m_OperandCount;
                quad.m_Array = fresh->m_Array;
                std::copy(fresh->m_Operands + 1, fresh->m_Operands + kQuadOperandSlots, quad.m_Operands + 1);
            }
        } else if (quad.m_Operands[1].Record.Class == OperandClass::Immediate && old->IsConstant()) {
            const OperandRecord& mine = quad.m_Operands[1].Record;
            const OperandRecord& theirs = old->m_Operands[1].Record;
            bool equal = true;
            for (uint32_t c = 0; c < 4; ++c) {
                equal = equal && ImmediateWord(mine, c) == ImmediateWord(theirs, c);
            }
            // Once every component of the immediate equals that of the old literal, the old side
            // adds nothing and the full mask says so.
            mask = equal ? kAllComponents : mask;
        }
        return FindEquivalentQuad(quad);
    }
    // A chain of merges: the two new values are united when they are immediates or the same value seen through a
    // swizzle each. Merges that the folder marked keep their form.
    if ((mask & kFolderMergeBits) != 0 || (MergeMask(*old) & kFolderMergeBits) != 0) {
        return FindEquivalentQuad(quad);
    }
    uint32_t own = mask & kAllComponents;
    uint32_t theirs = MergeMask(*old) & kAllComponents;
    uint32_t united = own | theirs;
    OperandRecord& value = quad.m_Operands[1].Record;
    const OperandRecord& earlier = old->m_Operands[1].Record;
    bool united2 = false;
    if (value.Class == OperandClass::Immediate && earlier.Class == OperandClass::Immediate) {
        uint32_t words[4];
        for (uint32_t c = 0; c < 4; ++c) {
            // The newer merge wins where both write a component. With 5 under mask 0x1 over an
            // earlier 7 under mask 0x2, the words become 5, 7, 7, 7 and the united mask 0x3.
            words[c] = (own & (1u << c)) ? ImmediateWord(value, c) : ImmediateWord(earlier, c);
        }
        std::copy(words, words + 4, value.Value);
        // Four equal words are stored in the scalar form. OperandsMatch requires equal vector
        // flags, so one form for one value lets equal immediates be found.
        value.VectorFlag = std::all_of(words, words + 4, [&](uint32_t w) { return w == words[0]; }) ? 0 : 1;
        united2 = true;
    } else {
        // Looks behind one swizzle to the value it reads and reports its code; without a swizzle
        // the code is the identity.
        auto look = [](ExpressionQuad* producer, uint8_t& code) {
            code = kIdentitySwizzle;
            if (producer && producer->m_Opcode == QOP_SWIZZLE) {
                code = static_cast<uint8_t>(producer->m_Operands[2].Record.Value[0]);
                return producer->m_Operands[1].Definition;
            }
            return producer;
        };
        uint8_t first = 0;
        uint8_t second = 0;
        ExpressionQuad* a = look(fresh, first);
        ExpressionQuad* b = look(old->m_Operands[1].Definition, second);
        if (a && b && SameMergedValue(*a, *b)) {
            uint8_t code = 0;
            for (uint32_t i = 0; i < 4; ++i) {
                // Each component follows the swizzle of the merge that wrote it. If the newer
                // merge writes x from y, and the older one writes y unswizzled, the components
                // read 1, 1, 2, 3 and the code is 0xE5. Components that neither writes keep their
                // own number.
                uint32_t from = (own & (1u << i))      ? (first >> (2 * i)) & 3
                                : (theirs & (1u << i)) ? (second >> (2 * i)) & 3
                                                       : i;
                code |= static_cast<uint8_t>(from << (2 * i));
            }
            const OperandRecord& source = a->m_Operands[0].Record;
            if (code != kIdentitySwizzle) {
                ExpressionQuadPacked swizzle;
                swizzle.m_Opcode = QOP_SWIZZLE;
                swizzle.m_Operands[1].Record = source;
                swizzle.SetOperandMask(1, static_cast<uint8_t>(united));
                SetIntImmediate(swizzle.m_Operands[2].Record, code);
                swizzle.m_NeededMask = static_cast<uint8_t>(united);
                swizzle.m_Operands[0].Record = NewTemp(quad.m_Operands[0].Record.Kind, &value);
                InsertQuad(swizzle);
                // The insertion may have found an equal swizzle and appended nothing, so the fresh
                // temp is replaced by the one that really holds the value.
                value.Value[0] = ResolveTempId(value);
            } else {
                value = source;
            }
            quad.m_Operands[1].Definition = FindProducer(value);
            united2 = true;
        }
    }
    if (united2) {
        mask = united;
        // The quad now reads the old side of the earlier merge and no longer depends on that
        // merge, whose components are part of the united value and mask.
        quad.m_Operands[2] = old->m_Operands[2];
    }
    return FindEquivalentQuad(quad);
}

// Empties the container and inserts its quads again in scheduled order, so that values which
// folding made equal are shared and new chances to forward loads or drop stores are taken. Since
// FindProducer can find only what was inserted before, the order must put producers ahead of their
// readers.
void CDAGBuilderPacked::RebuildDag(CDAGContainer& container)
{
    container.ScheduleQuads(true);
    uint32_t count = container.GetQuadCount();
    // The copies are indexed by the quads' old positions, which the order entries and the m_Index
    // of the producers refer to.
    std::vector<ExpressionQuadPacked> copies(count);
    for (uint32_t i = 0; i < count; ++i) {
        copies[i] = Packed(*container.GetQuad(i));
    }
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < container.GetOrderCount(); ++i) {
        order.push_back(container.GetOrderEntry(i));
    }
    // The sources name their producers inside the container, whose quads go with ClearDag: resolve them first.
    for (uint32_t entry : order) {
        for (QuadOperandSlot& slot : copies[entry].m_Operands) {
            if (slot.Definition) {
                slot.Record = copies[static_cast<uint32_t>(slot.Definition->m_Index)].m_Operands[0].Record;
            }
        }
    }
    container.ClearDag();
    ResetBlockState(false);
    m_Container = &container;
    auto keepsMask = [](uint32_t opcode) {
        return InRange(opcode, QOP_SWIZZLE, QOP_LOAD_INT_AT) || InRange(opcode, QOP_STORE_FLOAT_AT, QOP_STORE_INT_AT) ||
               opcode == QOP_LANE_ARGUMENT || InRange(opcode, QOP_SOA_IADD, QOP_SOA_ISHL) || opcode == QOP_TEST ||
               opcode == QOP_CASE || opcode == QOP_STORE_RAW || opcode == QOP_STORE_STRUCTURED ||
               opcode == QOP_STORE_UAV_TYPED || InRange(opcode, QOP_ATOMIC, QOP_IMM_ATOMIC_COUNTER);
    };
    for (uint32_t entry : order) {
        ExpressionQuadPacked& quad = copies[entry];
        if (quad.IsDead()) {
            continue;
        }
        // For the other opcodes the mask starts again from 0. Equality includes the needed mask,
        // so masks left by earlier pruning would keep two equal computations apart.
        if (!keepsMask(quad.m_Opcode)) {
            quad.m_NeededMask = 0;
        }
        // These links point at quads of the cleared container; InsertQuad sets up new ones.
        for (QuadOperandSlot& slot : quad.m_Operands) {
            slot.Definition = nullptr;
        }
        quad.m_OrderingPredecessors.Clear();
        quad.m_Dependencies.Clear();
        quad.m_ReverseDependencies.Clear();
        quad.m_MemoryUsers.Clear();
        quad.m_Users.Clear();
        quad.m_LastStore = nullptr;
        InsertQuad(quad);
    }
}

// Removes unread quads, then alternates folding with rebuilding and pruning. When constant folding
// is switched off, the block is pruned once and keeps its quads without a rebuild.
void CDAGBuilderPacked::OptimizeBlock(CBasicBlock& block)
{
    CDAGContainer& container = *block.GetContainer();
    m_Container = &container;
    container.RemoveDeadQuads();
    container.RemoveDeadQuads();
    auto prune = [&] {
        for (uint32_t selector : {4u, 1u, 2u, 8u}) {
            container.PruneComponents(selector);
        }
    };
    if ((m_Declarations->GetOptionBits() & FeatureBit::ConstantFolding) == 0) {
        prune();
        return;
    }
    auto fold = [&](bool evaluateOnly, uint32_t rounds) {
        for (uint32_t round = 0; round < rounds; ++round) {
            m_Folder.FoldContainer(container, evaluateOnly);
            // Each fold is followed by a rebuild, so the next round works on shared values and can
            // fold what only then became constant.
            RebuildDag(container);
        }
    };
    fold(true, 3);
    container.RemoveDeadQuads();
    fold(true, 3);
    prune();
    fold(false, 2);
    // Pruning is repeated because the rebuild in the rounds above reset the needed masks of most
    // opcodes.
    prune();
    container.RemoveDeadQuads();
    container.RemoveDeadQuads();
}

} // namespace WGFShaderCompiler
