/*
 * Implements the nodes of an expression graph: a quad has an opcode and operand slots, and a slot
 * holds a record plus, when another quad produces the value, a Definition link to it. LinkOperand
 * also enters the reader in the definition's m_Users, so the graph can be walked both ways.
 * ExpressionQuad carries the graph queries and the shared parts of constant folding, while
 * ExpressionQuadScalar and ExpressionQuadPacked add what depends on handling one value or four
 * components. Folding goes from ReplaceWithConstant or ReplaceSourceWithConstant through
 * ConstantWords to MakeConstant, which rewrites a quad in place. TQuadHoldings tracks which
 * registers and spill slots hold a quad's value.
 */
#include "brisk/dag/expression_quad.h"

#include "brisk/dag/const_val.h"
#include "brisk/interface/declarations.h"

#include <cstring>
#include <memory>

namespace WGFShaderCompiler {

namespace {

using DUDI::OperandType;

// The operand type of a register-file address quad's register word, or none.
bool AddressesFileOfType(const ExpressionQuad* address, std::initializer_list<DUDI::OperandType> types,
                         bool constantBuffer)
{
    // QOP_ADDR_CBUF counts only when the caller asks for constant buffers; otherwise just
    // QOP_ADDR_REG qualifies. A null address is simply no match.
    if (!address || !(address->m_Opcode == QOP_ADDR_REG || (constantBuffer && address->m_Opcode == QOP_ADDR_CBUF))) {
        return false;
    }
    const OperandRecord& file = address->m_Operands[1].Record;
    if (file.Class != OperandClass::RegisterWord) {
        return false;
    }
    for (DUDI::OperandType type : types) {
        // The upper half of the register word carries the operand type.
        if (Upper16(file.Value[0]) == DUDI::ToNumber(type)) {
            return true;
        }
    }
    return false;
}

} // namespace

void ExpressionQuad::Reset()
{
    // m_Expanded is the one field carried across a reset; it is put back at the end.
    uint8_t expanded = m_Expanded;
    m_Opcode = QOP_NONE;
    for (QuadOperandSlot& slot : m_Operands) {
        slot = {};
    }
    m_OrderingPredecessors.Clear();
    m_Dependencies.Clear();
    m_ReverseDependencies.Clear();
    m_MemoryUsers.Clear();
    m_Users.Clear();
    m_Index = -1;
    // Starts at the full number of slots; TrimOperandCount lowers it once the records are filled
    // in.
    m_OperandCount = kQuadOperandSlots;
    m_Array = -1;
    m_LastStore = nullptr;
    m_Visited = m_Generation = m_Varying = m_Live = 0;
    m_Expanded = expanded;
}

// Also true for a quad with no users at all, and for one that lists q several times. A null q
// gives false.
bool ExpressionQuad::HasOnlyUser(const ExpressionQuad* q) const
{
    if (!q) {
        return false;
    }
    for (ExpressionQuad* user : m_Users) {
        if (user != q) {
            return false;
        }
    }
    return true;
}

bool ExpressionQuad::AccessesOutput() const
{
    return AddressesFileOfType(m_Operands[1].Definition, {OperandType::Output}, false);
}

bool ExpressionQuad::AccessesInput() const
{
    return AddressesFileOfType(m_Operands[1].Definition,
                               {OperandType::Input, OperandType::OutputControlPoint, OperandType::InputPatchConstant},
                               false);
}

uint32_t ExpressionQuad::CountOutputAccessors() const
{
    uint32_t count = 0;
    for (ExpressionQuad* user : m_MemoryUsers) {
        count += user->AccessesOutput() ? 1 : 0;
    }
    return count;
}

// Tells whether a load's location is fixed, with no other quad computing an index. For an
// addressed load the address quad must be free of a computed index too, and constant-buffer
// addresses are excluded.
bool ExpressionQuad::IsStaticLoad() const
{
    if (IsDirectLoad(m_Opcode)) {
        return true;
    }
    if (m_Opcode == QOP_ADDR_REG) {
        return !m_Operands[2].Definition;
    }
    if (IsAddressedLoad(m_Opcode) && !m_Operands[2].Definition) {
        const ExpressionQuad* address = m_Operands[1].Definition;
        return !address || (!address->m_Operands[2].Definition && address->m_Opcode != QOP_ADDR_CBUF);
    }
    return false;
}

bool ExpressionQuad::IsStaticStore() const
{
    return IsDirectStore(m_Opcode) || (IsAddressedStore(m_Opcode) && !m_Operands[2].Definition);
}

bool ExpressionQuad::AccessesConstantBuffer() const
{
    return AddressesFileOfType(m_Operands[1].Definition, {OperandType::ConstantBuffer}, true);
}

// Having no users is not enough: a quad that depends on this one and is alive with users of its
// own still needs it to stay.
bool ExpressionQuad::IsRemovable() const
{
    if (!m_Users.Empty()) {
        return false;
    }
    for (ExpressionQuad* dependent : m_ReverseDependencies) {
        if (!dependent->IsDead() && !dependent->m_Users.Empty()) {
            return false;
        }
    }
    return true;
}

bool ExpressionQuad::IsConstant() const
{
    // The opcode range alone does not decide; operand 1 must hold a valid operand as well.
    return InRange(m_Opcode, QOP_LOAD_FLOAT, QOP_ADDR_CBUF) && IsValidQuadOperand(m_Operands[1].Record);
}

// Operand i must have a Definition, since its operand 1 is read without a check. If that record
// yields no immediate, nothing changes.
void ExpressionQuad::SubstituteConstantSource(uint32_t i)
{
    // CreateConstVal hands over a new object of the type that fits this quad, and the unique_ptr
    // frees it.
    std::unique_ptr<ConstVal> value(CreateConstVal());
    uint32_t kind = ValueKind::None;
    if (GetImmediateIntoConstVal(m_Operands[i].Definition->m_Operands[1].Record, kind, *value)) {
        ReplaceSourceWithConstant(i, *value, kind, false);
    }
}

void ExpressionQuad::DetachFromDefinitions()
{
    for (uint32_t i = 0; i < m_OperandCount; ++i) {
        if (ExpressionQuad* definition = m_Operands[i].Definition) {
            definition->RemoveUser(this);
        }
    }
}

void ExpressionQuad::RegisterWithAddress()
{
    // The address gains a reader here, so the mark that RemoveUser may have left on it is cleared
    // together with this quad's own.
    m_Visited = 0;
    ExpressionQuad* address = m_Operands[1].Definition;
    if (IsAddressedLoad(m_Opcode) && address) {
        address->m_Users.AppendUnique(this);
        address->m_Visited = 0;
    }
}

// A quad is ready when its dependencies have been visited and the definitions of operands 1 and 2
// are held in file 1. An operand without a definition does not hold it back.
bool ExpressionQuad::AreOperandsReady() const
{
    for (uint32_t i = m_Dependencies.Count(); i-- > 0;) {
        if (!m_Dependencies[i]->m_Visited) {
            return false;
        }
    }
    if (const ExpressionQuad* first = m_Operands[1].Definition; first && first->FindHeldInFile1(1) == kNoHolding) {
        return false;
    }
    // Operand 2 must be held with the components this quad writes, so the write mask is turned
    // into a width code for the search.
    uint8_t mask = 0;
    GetWriteMask(mask);
    const ExpressionQuad* second = m_Operands[2].Definition;
    return !second || second->FindHeldInFile1(GetWidthCode(mask)) != kNoHolding;
}

void ExpressionQuad::SetUnused(uint8_t flag)
{
    if (flag) {
        // Definitions that lose their last user here are marked by RemoveUser, but their own
        // operands stay linked: the effect goes one level and does not cascade.
        DetachFromDefinitions();
    }
    m_Visited = flag;
}

void ExpressionQuad::RemoveUser(ExpressionQuad* q)
{
    m_Users.Remove(q);
    // m_Visited also serves as the mark for a quad whose last user is gone, the same field that
    // AreOperandsReady reads.
    if (m_Users.Empty()) {
        m_Visited = 1;
    }
}

bool ExpressionQuad::IsPlainStore() const
{
    return IsDirectStore(m_Opcode) || (IsAddressedStore(m_Opcode) && !m_Operands[2].Definition);
}

bool ExpressionQuad::ReadsConstantBuffer() const
{
    return AccessesConstantBuffer();
}

bool ExpressionQuad::IsPartialStoreSource() const
{
    const ExpressionQuad* address = m_Operands[1].Definition;
    if (!address || address->m_Opcode != QOP_ADDR_REG) {
        return false;
    }
    uint32_t word = address->m_Operands[1].Record.Value[0];
    return Upper16(word) == DUDI::ToNumber(OperandType::Resource) &&
           Upper16(address->m_Operands[2].Record.Value[0]) == 2;
}

bool ExpressionQuad::IsImmediateMove() const
{
    return InRange(m_Opcode, QOP_LOAD_FLOAT, QOP_ADDR_CBUF) && IsValidQuadOperand(m_Operands[1].Record);
}

void ExpressionQuad::LinkOperand(uint32_t i, ExpressionQuad* definition)
{
    m_Operands[i].Definition = definition;
    if (definition) {
        definition->m_Users.Append(this);
    }
}

// Decides whether a quad may turn into a constant. Quads that are constant already and the wide
// multiply and paired divide opcodes are left alone, and the kind must lie from Float to Double.
// MakeConstant has to stop on false before it touches a record.
bool ExpressionQuad::BeginMakeConstant(uint32_t kind) const
{
    return !IsConstant() && m_Opcode != QOP_IMUL_WIDE && m_Opcode != QOP_UMUL_WIDE && m_Opcode != QOP_UDIV_PAIR &&
           m_Opcode != QOP_IDIV_PAIR && kind >= ValueKind::Float && kind <= ValueKind::Double;
}

// Runs after MakeConstant has stored the value in operand 1, whose record is therefore kept.
// m_Users is kept as well, so readers stay linked to the quad and now find a constant.
void ExpressionQuad::FinishMakeConstant(uint32_t kind)
{
    m_Opcode = kind == ValueKind::Float ? QOP_LOAD_FLOAT : kind == ValueKind::Double ? QOP_LOAD_DOUBLE : QOP_LOAD_INT;
    for (uint32_t i = 2; i <= 3; ++i) {
        m_Operands[i].Record.Kind = ValueKind::None;
        m_Operands[i].Record.Class = OperandClass::None;
    }
    for (uint32_t i = 0; i <= 3; ++i) {
        m_Operands[i].Definition = nullptr;
    }
    m_OrderingPredecessors.Clear();
    m_Dependencies.Clear();
    m_ReverseDependencies.Clear();
    m_MemoryUsers.Clear();
}

void ExpressionQuad::ReplaceWithConstant(const ConstVal& value, uint32_t kind)
{
    uint32_t words[4];
    ConstantWords(value, words);
    MakeConstant(words, kind);
}

void ExpressionQuad::ReplaceSourceWithConstant(uint32_t i, const ConstVal& value, uint32_t kind, bool keep)
{
    uint32_t words[4];
    ConstantWords(value, words);
    SetOperandConstantAt(i, words, kind, keep);
}

// Points the readers of this quad at q and gives their operands the new record. With a null q the
// operands keep the record alone, without a definition.
void ExpressionQuad::ReplaceUsesWith(ExpressionQuad* q, const OperandRecord& record)
{
    bool appendPerSlot = ListsUserPerOperand();
    m_Opcode = QOP_NONE;
    for (ExpressionQuad* user : m_Users) {
        uint32_t redirected = 0;
        for (uint32_t i = 0; i < user->m_OperandCount; ++i) {
            if (user->m_Operands[i].Definition == this) {
                user->m_Operands[i].Record = record;
                user->m_Operands[i].Definition = q;
                ++redirected;
            }
        }
        if (q) {
            // When users are listed per operand, a reader using this quad in two operands appears
            // twice in m_Users. The first visit redirects both and appends it twice; the second
            // finds nothing left and appends nothing, so q ends up with the right two entries.
            for (uint32_t n = appendPerSlot ? redirected : 1; n > 0; --n) {
                q->m_Users.Append(user);
            }
        }
    }
    if (q) {
        q->m_Users.Remove(this);
    }
    // Ordering constraints move along with the uses: quads that waited for this one now wait for
    // q, or for nothing if q is null.
    for (ExpressionQuad* dependent : m_ReverseDependencies) {
        dependent->m_Dependencies.Remove(this);
        if (q) {
            dependent->m_Dependencies.AppendUnique(q);
        }
    }
}

// Drops empty slots from the top until one is in use. Slots 0 to 2 are counted even when empty, so
// the result does not fall below 3, and a used slot 3 with nothing above it gives 4.
void TrimOperandCount(ExpressionQuad& quad)
{
    for (uint32_t n = kQuadOperandSlots - 1; n >= 3; --n) {
        if (quad.m_Operands[n].Record.Class != OperandClass::None) {
            return;
        }
        quad.m_OperandCount = n;
    }
}

// File 0 means that a holding is not in any register, and the register number is then not
// meaningful. The spill slot is tracked separately, so a value can be spilled while it is still
// held.
template <uint32_t N, bool MatchComponents>
void TQuadHoldings<N, MatchComponents>::ClearHoldings()
{
    for (uint32_t i = 0; i < N; ++i) {
        m_Register[i] = kNoRegister;
        m_File[i] = 0;
        m_Components[i] = 0;
        m_Spill[i] = kNoSpillSlot;
    }
}

template <uint32_t N, bool MatchComponents>
bool TQuadHoldings<N, MatchComponents>::IsHeld(uint32_t i) const
{
    // In this and the similar queries, kNoHolding as the index asks about all holdings instead of
    // one.
    if (i != kNoHolding) {
        return m_File[i] != 0;
    }
    for (uint32_t j = 0; j < N; ++j) {
        if (m_File[j] != 0) {
            return true;
        }
    }
    return false;
}

template <uint32_t N, bool MatchComponents>
uint32_t TQuadHoldings<N, MatchComponents>::FindHeldInFile1(uint32_t components) const
{
    for (uint32_t i = 0; i < N; ++i) {
        // Components matter only in the form that matches them, and kAnyComponents lifts the
        // condition there too.
        if (m_File[i] == 1 && (!MatchComponents || components == kAnyComponents || m_Components[i] == components)) {
            return i;
        }
    }
    return kNoHolding;
}

template <uint32_t N, bool MatchComponents>
uint32_t TQuadHoldings<N, MatchComponents>::FindHeldInFile2(uint32_t i) const
{
    if (i != kNoHolding) {
        return m_File[i] == 2 ? i : kNoHolding;
    }
    for (uint32_t j = 0; j < N; ++j) {
        if (m_File[j] == 2) {
            return j;
        }
    }
    return kNoHolding;
}

template <uint32_t N, bool MatchComponents>
uint32_t TQuadHoldings<N, MatchComponents>::FindHolding(uint8_t reg, uint32_t file) const
{
    for (uint32_t i = 0; i < N; ++i) {
        if (m_Register[i] == reg && m_File[i] == file) {
            return i;
        }
    }
    return kNoHolding;
}

template <uint32_t N, bool MatchComponents>
void TQuadHoldings<N, MatchComponents>::SetHolding(uint8_t reg, uint32_t file, uint32_t i, uint32_t components)
{
    m_Register[i] = reg;
    m_File[i] = file;
    // The spill slot is left as it was, so moving a value to another register does not forget its
    // spilled copy.
    if (MatchComponents) {
        m_Components[i] = components;
    }
}

template <uint32_t N, bool MatchComponents>
bool TQuadHoldings<N, MatchComponents>::HasSpillSlot(uint32_t i) const
{
    return GetSpillSlot(i) != kNoSpillSlot;
}

template <uint32_t N, bool MatchComponents>
uint32_t TQuadHoldings<N, MatchComponents>::GetSpillSlot(uint32_t i) const
{
    if (i != kNoHolding) {
        return m_Spill[i];
    }
    for (uint32_t j = 0; j < N; ++j) {
        if (m_Spill[j] != kNoSpillSlot) {
            return m_Spill[j];
        }
    }
    return kNoSpillSlot;
}

template <uint32_t N, bool MatchComponents>
bool TQuadHoldings<N, MatchComponents>::ClearSpillSlot(uint32_t slot)
{
    for (uint32_t i = 0; i < N; ++i) {
        // Stops at the first match. The result tells whether this quad owned the slot.
        if (m_Spill[i] == slot) {
            m_Spill[i] = kNoSpillSlot;
            return true;
        }
    }
    return false;
}

template <uint32_t N, bool MatchComponents>
bool TQuadHoldings<N, MatchComponents>::HasOtherInFile2(uint32_t i) const
{
    for (uint32_t j = 0; j < N; ++j) {
        if (j != i && m_File[j] == 2) {
            return true;
        }
    }
    return false;
}

// The member definitions are in this source file, so a further combination of N and
// MatchComponents needs its own instantiation here to link.
template class TQuadHoldings<2, false>;
template class TQuadHoldings<5, true>;

void ExpressionQuadScalar::Reset()
{
    ExpressionQuad::Reset();
    ClearHoldings();
    m_PendingComponent = kNoComponent;
}

uint32_t ExpressionQuadScalar::GetImmediateValue(uint32_t i) const
{
    const OperandRecord& record = m_Operands[i].Record;
    bool narrow = record.Kind == ValueKind::Float || record.Kind == ValueKind::Integer;
    // Anything but a 32-bit immediate reads as 0, doubles included, so 0 does not prove that the
    // operand is a constant.
    return narrow && record.Class == OperandClass::Immediate ? record.Value[0] : 0;
}

uint32_t ExpressionQuadScalar::ApplyPendingComponent()
{
    // The pending value counts in quarters of a component: 8 adds 2 to the operand's word.
    // Clearing it below keeps a second call from adding the same amount again.
    uint32_t added = m_PendingComponent >> 2;
    m_Operands[1].Record.Value[0] += added;
    m_PendingComponent = kNoComponent;
    return added;
}

void ExpressionQuadScalar::ConstantWords(const ConstVal& value, uint32_t words[4]) const
{
    // Reads the whole 64-bit lane, so that one path serves every kind: the double 1.0 gives words
    // 0 and 0x3FF00000, while a 32-bit value sits in words[0].
    uint64_t lane = *value.GetUInt64(0);
    words[0] = static_cast<uint32_t>(lane);
    words[1] = static_cast<uint32_t>(lane >> 32);
    words[2] = words[3] = 0;
}

ConstVal* ExpressionQuadScalar::CreateConstVal() const
{
    return new ConstValScalar();
}

uint32_t ExpressionQuadScalar::GetAccessComponent() const
{
    if ((IsDirectLoad(m_Opcode) || IsDirectStore(m_Opcode)) && !IsValidQuadOperand(m_Operands[1].Record)) {
        return m_Operands[1].Record.Value[0] & 3;
    }
    if (IsAddressedLoad(m_Opcode) || IsAddressedStore(m_Opcode)) {
        return m_PendingComponent >> 2;
    }
    return kNoComponent;
}

void ExpressionQuadScalar::SetOperandConstantAt(uint32_t i, const uint32_t* words, uint32_t kind, bool keep)
{
    if (ExpressionQuad* definition = m_Operands[i].Definition) {
        // The defining quad becomes the constant too, so its other readers see the same value.
        // With keep set, this operand stays linked to it and its record is not changed.
        definition->MakeConstant(words, kind);
    }
    if (keep) {
        return;
    }
    OperandRecord& record = m_Operands[i].Record;
    m_Operands[i].Definition = nullptr;
    record.Kind = kind;
    if (kind == ValueKind::Float || kind == ValueKind::Integer) {
        record.Class = OperandClass::Immediate;
        record.Value[0] = words[0];
    } else if (kind == ValueKind::Double) {
        record.Class = OperandClass::Immediate;
        record.Value[0] = words[0];
        record.Value[1] = words[1];
    }
}

void ExpressionQuadScalar::MakeConstant(const uint32_t* words, uint32_t kind)
{
    if (!BeginMakeConstant(kind)) {
        return;
    }
    OperandRecord& record = m_Operands[1].Record;
    record.Kind = kind;
    record.Class = OperandClass::Immediate;
    record.Value[0] = words[0];
    if (kind == ValueKind::Double) {
        record.Value[1] = words[1];
    }
    FinishMakeConstant(kind);
}

void ExpressionQuadPacked::Reset()
{
    ExpressionQuad::Reset();
    ClearHoldings();
    m_NeededMask = m_DontCareMask = 0;
}

uint32_t ExpressionQuadPacked::GetImmediateValue(uint32_t i) const
{
    // Picks the word of the single component needed, so mask 4 reads Value[2]. Mask 1 and masks
    // with several components read Value[0].
    uint32_t component = m_NeededMask == 2 ? 1 : m_NeededMask == 4 ? 2 : m_NeededMask == 8 ? 3 : 0;
    return m_Operands[i].Record.Value[component];
}

void ExpressionQuadPacked::ConstantWords(const ConstVal& value, uint32_t words[4]) const
{
    for (uint32_t i = 0; i < 4; ++i) {
        words[i] = i < value.GetComponentCount() ? *value.GetUInt32(i) : 0;
    }
}

ConstVal* ExpressionQuadPacked::CreateConstVal() const
{
    return new ConstValPacked();
}

uint32_t ExpressionQuadPacked::GetAccessComponent() const
{
    if (IsDirectLoad(m_Opcode) || IsDirectStore(m_Opcode)) {
        return m_Operands[1].Record.Value[0] & 3;
    }
    const ExpressionQuad* offset = m_Operands[2].Definition;
    if ((IsAddressedLoad(m_Opcode) || IsAddressedStore(m_Opcode)) && offset) {
        // An offset made by a left shift is taken to start at component 0. For other offsets the
        // low two bits of operand 2 give the component, so 7 means component 3.
        return offset->m_Opcode == QOP_ISHL ? 0 : offset->m_Operands[2].Record.Value[0] & 3;
    }
    return kNoComponent;
}

void ExpressionQuadPacked::SetOperandConstantAt(uint32_t i, const uint32_t* words, uint32_t kind, bool keep)
{
    // The mask says which components matter and is settled in steps. The operand's own mask is the
    // starting point, the definition's needed mask overrides it, and a few opcodes override both.
    uint8_t mask = i != 0 ? m_Operands[i].ReadMask : m_NeededMask;
    // The cast relies on a packed quad being defined by packed quads only, so the two kinds must
    // not be mixed in one graph.
    if (auto* definition = static_cast<ExpressionQuadPacked*>(m_Operands[i].Definition)) {
        mask = definition->m_NeededMask;
        definition->MakeConstant(words, kind);
        if (!keep) {
            m_Operands[i].Definition = nullptr;
        }
    }
    if (m_Opcode == QOP_TEST || m_Opcode == QOP_CASE) {
        mask = m_NeededMask;
    } else if (m_Opcode == QOP_DOT || m_Opcode == QOP_DDP2) {
        // The dot products keep their component mask as a value in operand 3.
        mask = static_cast<uint8_t>(m_Operands[3].Record.Value[0]);
    }
    if (keep) {
        return;
    }
    OperandRecord& record = m_Operands[i].Record;
    record.Kind = kind;
    record.VectorFlag = 1;
    if (kind >= ValueKind::Float && kind <= ValueKind::Double) {
        uint32_t single = GetWidthCode(mask);
        record.Class = OperandClass::Immediate;
        for (uint32_t c = 0; c < 4; ++c) {
            // A width code from 1 to 4 names a single component, whose word is copied to all four:
            // code 3 with words 5, 6, 7, 8 stores 7 everywhere. Other codes keep the words in
            // place.
            record.Value[c] = single >= 1 && single <= 4 ? words[single - 1] : words[c];
        }
    }
}

void ExpressionQuadPacked::MakeConstant(const uint32_t* words, uint32_t kind)
{
    if (!BeginMakeConstant(kind)) {
        return;
    }
    SetImmediateVector(m_Operands[1].Record, words, kind);
    FinishMakeConstant(kind);
}

uint32_t ExpressionQuadPacked::FindFreeHolding() const
{
    for (uint32_t i = 0; i < 5; ++i) {
        // All four fields must be empty, because a holding with just a spill slot still records
        // where the value is.
        if (m_Register[i] == kNoRegister && m_File[i] == 0 && m_Components[i] == 0 && m_Spill[i] == kNoSpillSlot) {
            return i;
        }
    }
    return kNoHolding;
}

// Moves holding i into the first free entry: with 0 and 3 in use, holding 3 moves to 1. An index
// kept from before the call may then name an empty entry.
void ExpressionQuadPacked::CompactHolding(uint32_t i)
{
    uint32_t free = FindFreeHolding();
    bool holdingFree =
        m_Register[i] == kNoRegister && m_File[i] == 0 && m_Components[i] == 0 && m_Spill[i] == kNoSpillSlot;
    if (holdingFree || free == kNoHolding) {
        return;
    }
    m_Register[free] = m_Register[i];
    m_File[free] = m_File[i];
    m_Components[free] = m_Components[i];
    m_Spill[free] = m_Spill[i];
    m_Register[i] = kNoRegister;
    m_File[i] = m_Components[i] = 0;
    m_Spill[i] = kNoSpillSlot;
}

// Compares the class and first word of operands 1 to 3, not their definitions. Only q is required
// to be a load, so a store can be matched against an earlier load.
bool ExpressionQuadPacked::HasSameAddress(const ExpressionQuad& q) const
{
    if (!IsDirectLoad(q.m_Opcode) && !IsAddressedLoad(q.m_Opcode)) {
        return false;
    }
    for (uint32_t i = 1; i <= 3; ++i) {
        const OperandRecord& mine = m_Operands[i].Record;
        const OperandRecord& theirs = q.m_Operands[i].Record;
        if (mine.Class != theirs.Class || mine.Value[0] != theirs.Value[0]) {
            return false;
        }
    }
    return true;
}

bool ExpressionQuadPacked::HasSingleComponentMask() const
{
    // An empty mask counts as not single.
    return m_NeededMask == 1 || m_NeededMask == 2 || m_NeededMask == 4 || m_NeededMask == 8;
}

} // namespace WGFShaderCompiler
