// The quads of unordered-access views, raw and structured buffers, shared memory and the atomics: one quad each,
// naming its view by operand type and register.
#include "brisk/dag/dag_builder.h"

#include "brisk/dag/instruction_tables.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/opcodes.h"

namespace WGFShaderCompiler {

namespace {

using DUDI::ToNumber;

// These are positions in a quad's operand array, where slot 0 takes the result. Typed accesses and
// atomics lay their coordinates out from slot 1 on, so slot 1 means Address only for a structured
// load or store.
struct ViewOperand {
    static constexpr uint32_t Address = 1; // the structure index of a structured access
    static constexpr uint32_t ByteOffset = 5;
    static constexpr uint32_t View = 6;
    static constexpr uint32_t ViewType = 7;
    static constexpr uint32_t Components = 8;
    static constexpr uint32_t Dimension = 9;
    // A store writes one slot a lane from here, 10 to 13 with four lanes, and so runs across the
    // next two names. An atomic uses slot 10 alone, which leaves 11 and 12 free for their own
    // meanings.
    static constexpr uint32_t Value = 10;
    static constexpr uint32_t SecondValue = 11;
    static constexpr uint32_t Operation = 12;
};

// The dimensions of typed views and how many coordinates each takes; raw and structured buffers take one and two
// address operands.
struct SCoordinateRule {
    uint32_t Dimension;
    uint32_t Count;
    // Chooses both the way SetUavCoordinates fills the slots and, through its return value, the
    // typed or untyped opcode of an atomic.
    bool Typed;
};

// A dimension that is not listed counts as untyped with no coordinates. Each dimension may appear
// only once, because the lookup keeps the last match.
constexpr SCoordinateRule kCoordinateRules[] = {
    {1, 1, true}, {2, 1, true}, {3, 2, true}, {7, 2, true}, {5, 3, true}, {8, 3, true}, {11, 1, false}, {12, 2, false},
};

OperandRecord IntImmediate(uint32_t value)
{
    OperandRecord record = {};
    SetIntImmediate(record, value);
    return record;
}

OperandRecord FloatImmediate(uint32_t value)
{
    OperandRecord record = {};
    SetFloatImmediate(record, value);
    return record;
}

uint32_t RegisterIndex(const SDecodedOperand& operand)
{
    // Takes the immediate part of the first index alone; a relative part of the index plays no
    // role in the result.
    return static_cast<uint32_t>(operand.Indices[0].Immediate);
}

} // namespace

// Serves the stores, the atomics and the counter, which name the view by its register number.
// BuildViewLoad does not use it, because there the View slot holds the fetched operand instead.
void CDAGBuilder::NameView(ExpressionQuad& quad, const SDecodedOperand& view)
{
    quad.m_Operands[ViewOperand::ViewType].Record = IntImmediate(PackUpper16(view.Type, 0));
    quad.m_Operands[ViewOperand::View].Record = IntImmediate(RegisterIndex(view));
}

// `view` is the position of the view in the record. The result is at 0 and the addresses lie
// between the two, at most two of them, as `addresses` has room for no more. `addressOperands`
// gives the slot of each address and is read for untyped loads only, so the typed caller can pass
// null.
void CDAGBuilder::BuildViewLoad(uint32_t opcode, ValueArray& out, const DecodedInstruction& record, uint32_t view,
                                const uint32_t* addressOperands, uint32_t addressCount)
{
    uint32_t source = OperandKindOfOpcode(record.Opcode, true);
    uint32_t kind = OperandKindOfOpcode(record.Opcode, false);
    const SDecodedOperand& viewOperand = record.Operands[view];
    // The sources are fetched under the identity map; the destination's mask replaces it further
    // down, after the fetches and the typed coordinates.
    SetIdentityComponentMap();
    ValueArray viewValue = {};
    ValueArray addresses[2] = {};
    for (uint32_t i = 0; i < addressCount; ++i) {
        FetchSource(record.Operands[i + 1], addresses[i], source, false, false);
    }
    FetchSource(viewOperand, viewValue, source, true, false);
    bool typed = opcode == QOP_LD_UAV_TYPED;
    ExpressionQuad* quad = AcquireScratchQuad();
    if (typed) {
        ClearUnusedSlice(addresses[0], ResourceDimensionOf(Declarations(), record, view));
        for (uint32_t c = 0; c < m_Lanes; ++c) {
            BuildLaneArgument(quad->m_Operands[1 + c].Record, addresses[0][c], c, 1, source);
        }
    }
    // From here on the map follows the destination's write mask, in time for the quad's insertion
    // and the copy of the result.
    SetComponentMapFromMask(record.Operands[0]);
    quad->m_Opcode = opcode;
    quad->m_Operands[ViewOperand::ViewType].Record = IntImmediate(PackUpper16(viewOperand.Type, 0));
    quad->m_Operands[ViewOperand::View].Record = viewValue[0];
    quad->SetOperandMask(ViewOperand::View, GetSelectComponentMask(viewOperand));
    if (typed) {
        quad->m_Operands[ViewOperand::Dimension].Record =
            IntImmediate(ResourceDimensionOf(Declarations(), record, view));
    } else {
        for (uint32_t i = 0; i < addressCount; ++i) {
            // An untyped address is a single value, so only its first component is passed on and
            // the slot's mask is 1.
            quad->m_Operands[addressOperands[i]].Record = addresses[i][0];
            quad->SetOperandMask(addressOperands[i], 1);
        }
        quad->m_Operands[ViewOperand::Components].Record = FloatImmediate(GetReadMask(viewOperand));
    }
    // The temporary's record is kept in `result`, outside the scratch quad, since BuildResultCopy
    // needs it after the quad has been released.
    OperandRecord result = {};
    quad->m_Operands[0].Record = NewTemp(kind, &result);
    InsertQuad(*quad);
    ReleaseScratchQuad(quad);
    BuildResultCopy(out, result, &viewOperand, kind);
}

// The view is operand 0, the addresses follow it and the stored value comes last: with two
// addresses they are operands 1 and 2 and the value is operand 3. As in BuildViewLoad,
// `addressOperands` may be null for a typed store.
void CDAGBuilder::BuildViewStore(uint32_t opcode, const DecodedInstruction& record, const uint32_t* addressOperands,
                                 uint32_t addressCount)
{
    uint32_t source = OperandKindOfOpcode(record.Opcode, true);
    SetIdentityComponentMap();
    ValueArray addresses[2] = {};
    ValueArray values = {};
    for (uint32_t i = 0; i < addressCount; ++i) {
        FetchSource(record.Operands[i + 1], addresses[i], source, false, false);
    }
    FetchSource(record.Operands[addressCount + 1], values, source, false, false);
    // The mask of the written view decides the components. It must be set before
    // GetComponentMapMask is read below, for the component operand as well as the write mask.
    SetComponentMapFromMask(record.Operands[0]);
    bool typed = opcode == QOP_STORE_UAV_TYPED;
    if (typed) {
        ClearUnusedSlice(addresses[0], ResourceDimensionOf(Declarations(), record, 0));
    }
    ExpressionQuad* quad = AcquireScratchQuad();
    for (uint32_t c = 0; c < m_Lanes; ++c) {
        if (typed) {
            BuildLaneArgument(quad->m_Operands[1 + c].Record, addresses[0][c], c, 1, source);
        }
        BuildLaneArgument(quad->m_Operands[ViewOperand::Value + c].Record, values[c], c, typed ? 2 : 1, source);
    }
    quad->m_Opcode = opcode;
    NameView(*quad, record.Operands[0]);
    if (typed) {
        quad->m_Operands[ViewOperand::Dimension].Record = IntImmediate(ResourceDimensionOf(Declarations(), record, 0));
    } else {
        for (uint32_t i = 0; i < addressCount; ++i) {
            quad->m_Operands[addressOperands[i]].Record = addresses[i][0];
            quad->SetOperandMask(addressOperands[i], 1);
        }
        quad->m_Operands[ViewOperand::Components].Record = FloatImmediate(GetComponentMapMask());
    }
    quad->SetWriteMask(GetComponentMapMask());
    // The quad gets a result temporary like the others, but its record is not handed out: a store
    // has no value for the caller.
    quad->m_Operands[0].Record = NewTemp(OperandKindOfOpcode(record.Opcode, false));
    InsertQuad(*quad);
    ReleaseScratchQuad(quad);
}

void CDAGBuilder::BuildLoadRaw(ValueArray& out, const DecodedInstruction& record)
{
    const uint32_t addresses[] = {ViewOperand::ByteOffset};
    // The view is operand 2, behind the result and the byte offset.
    BuildViewLoad(QOP_LD_RAW, out, record, 2, addresses, 1);
}

void CDAGBuilder::BuildStoreRaw(const DecodedInstruction& record)
{
    const uint32_t addresses[] = {ViewOperand::ByteOffset};
    BuildViewStore(QOP_STORE_RAW, record, addresses, 1);
}

void CDAGBuilder::BuildLoadStructured(ValueArray& out, const DecodedInstruction& record)
{
    const uint32_t addresses[] = {ViewOperand::Address, ViewOperand::ByteOffset};
    // The view is operand 3, because the structure index and the byte offset, operands 1 and 2,
    // come before it. The order of `addresses` must match that order.
    BuildViewLoad(QOP_LD_STRUCTURED, out, record, 3, addresses, 2);
}

void CDAGBuilder::BuildStoreStructured(const DecodedInstruction& record)
{
    const uint32_t addresses[] = {ViewOperand::Address, ViewOperand::ByteOffset};
    BuildViewStore(QOP_STORE_STRUCTURED, record, addresses, 2);
}

void CDAGBuilder::BuildLoadTyped(ValueArray& out, const DecodedInstruction& record)
{
    BuildViewLoad(QOP_LD_UAV_TYPED, out, record, 2, nullptr, 1);
}

void CDAGBuilder::BuildStoreTyped(const DecodedInstruction& record)
{
    BuildViewStore(QOP_STORE_UAV_TYPED, record, nullptr, 1);
}

// Fills the coordinate slots, and also the result, the view and the dimension, so BuildAtomicQuad
// has only the opcode, the values and the operation left to add. Returns whether the view is
// typed.
bool CDAGBuilder::SetUavCoordinates(ExpressionQuad& quad, const DecodedInstruction& record, const ValueArray& address,
                                    uint32_t operand)
{
    uint32_t dimension = ResourceDimensionOf(Declarations(), record, operand);
    const SCoordinateRule* rule = nullptr;
    for (const SCoordinateRule& candidate : kCoordinateRules) {
        rule = candidate.Dimension == dimension ? &candidate : rule;
    }
    bool typed = rule && rule->Typed;
    uint32_t count = rule ? rule->Count : 0;
    uint32_t source = OperandKindOfOpcode(record.Opcode, true);
    // A typed view with a single lane gets one coordinate slot; otherwise the rule's count holds.
    // Dimension 3, with two coordinates, fills slots 1 and 2 when there are four lanes but slot 1
    // alone when there is one.
    for (uint32_t c = 0; c < std::min(count, m_Lanes == 1 && typed ? 1u : 4u); ++c) {
        if (typed) {
            BuildLaneArgument(quad.m_Operands[1 + c].Record, address[c], c, 1, source);
        } else if (m_Lanes == 4) {
            quad.m_Operands[1 + c].Record = address[c];
        } else {
            // Without four lanes the address components are picked out of the first record: round
            // c sets the whole swizzle to c, so slot 1 gets component 0 and slot 2 component 1.
            // This overwrites m_Swizzle, so a caller can't rely on its earlier content.
            ValueArray selected = {address[0], address[0], address[0], address[0]};
            std::fill_n(m_Swizzle, 4, static_cast<uint8_t>(c));
            ApplySwizzle(selected, source);
            quad.m_Operands[1 + c].Record = selected[0];
            quad.SetOperandMask(1 + c, 1);
        }
    }
    quad.m_Operands[0].Record = NewTemp(OperandKindOfOpcode(record.Opcode, false));
    NameView(quad, record.Operands[operand]);
    quad.m_Operands[ViewOperand::Dimension].Record = IntImmediate(dimension);
    return typed;
}

// One load a computed component from the view's transposed copy, where each component of an element lies apart from
// the next; the component that the view operand's swizzle selects for it says where.
void CDAGBuilder::BuildRawTransposedLoad(ValueArray& out, const OperandRecord& address, const SDecodedOperand& resource,
                                         uint32_t kind)
{
    const uint8_t mask = GetComponentMapMask();
    // A double takes two lanes, so with four lanes the loop runs for c = 0 and 2 and makes two
    // loads in place of four.
    const uint32_t step = kind == ValueKind::Double ? 2 : 1;
    ValueArray loaded = {};
    ExpressionQuad* quad = AcquireScratchQuad();
    for (uint32_t c = 0; c < m_Lanes; c += step) {
        // One scratch quad serves all rounds, so it is reset to keep operands of the previous load
        // out of the next.
        quad->Reset();
        m_Swizzle[c] = resource.Selectors[c];
        quad->m_Opcode = kind == ValueKind::Double ? QOP_DLD_RAW_TRANSPOSED : QOP_LD_RAW_TRANSPOSED;
        // This quad has a layout of its own, not that of ViewOperand: type and register packed
        // together in slot 1, the address in 2 and the selected component in 3.
        quad->m_Operands[1].Record = IntImmediate(PackUpper16(resource.Type, RegisterIndex(resource)));
        quad->m_Operands[2].Record = address;
        quad->m_Operands[3].Record = IntImmediate(m_Swizzle[c]);
        quad->m_Operands[0].Record = NewTemp(kind, &loaded[c]);
        AddComponentQuad(*quad, mask, c);
    }
    ReleaseScratchQuad(quad);
    CopyOperand(out, loaded, mask);
}

// `shape.View` is 0 when the instruction returns nothing and 1 when a result operand comes first;
// address and values follow the view. With View 1 and two values, the address is operand 2 and the
// values are operands 3 and 4.
void CDAGBuilder::BuildAtomicQuad(const DecodedInstruction& record, const SAtomicShape& shape, ValueArray* out)
{
    uint32_t source = OperandKindOfOpcode(record.Opcode, true);
    SetIdentityComponentMap();
    ValueArray address = {}, value = {}, second = {};
    FetchSource(record.Operands[shape.View + 1], address, source, false, false);
    FetchSource(record.Operands[shape.View + 2], value, source, false, false);
    if (shape.TwoValues) {
        FetchSource(record.Operands[shape.View + 3], second, source, false, false);
    }
    ExpressionQuad* quad = AcquireScratchQuad();
    // Comes after the fetches, as it may rewrite m_Swizzle, and before the opcode, which depends
    // on its answer.
    bool typed = SetUavCoordinates(*quad, record, address, shape.View);
    quad->m_Opcode = typed ? shape.Typed : shape.Untyped;
    quad->m_Operands[ViewOperand::Value].Record = value[0];
    quad->SetOperandMask(ViewOperand::Value, 1);
    if (shape.TwoValues) {
        quad->m_Operands[ViewOperand::SecondValue].Record = second[0];
        quad->SetOperandMask(ViewOperand::SecondValue, 1);
    }
    quad->m_Operands[ViewOperand::Operation].Record = IntImmediate(AtomicOperationCode(record.Opcode));
    quad->SetWriteMask(1);
    // The result's record is copied before the scratch quad is given back.
    OperandRecord result = quad->m_Operands[0].Record;
    InsertQuad(*quad);
    ReleaseScratchQuad(quad);
    // An atomic yields one value, so every lane of `out` receives the same record. The forms
    // without a result pass null.
    if (out) {
        for (uint32_t c = 0; c < m_Lanes; ++c) {
            (*out)[c] = result;
        }
    }
}

void CDAGBuilder::BuildAtomic(const DecodedInstruction& record)
{
    BuildAtomicQuad(record, {0, false, QOP_ATOMIC_TYPED, QOP_ATOMIC}, nullptr);
}

void CDAGBuilder::BuildAtomicCmpStore(const DecodedInstruction& record)
{
    BuildAtomicQuad(record, {0, true, QOP_ATOMIC_CMP_STORE_TYPED, QOP_ATOMIC_CMP_STORE}, nullptr);
}

void CDAGBuilder::BuildImmAtomic(ValueArray& out, const DecodedInstruction& record)
{
    BuildAtomicQuad(record, {1, false, QOP_IMM_ATOMIC_TYPED, QOP_IMM_ATOMIC}, &out);
}

void CDAGBuilder::BuildImmAtomicCmpExch(ValueArray& out, const DecodedInstruction& record)
{
    BuildAtomicQuad(record, {1, true, QOP_IMM_ATOMIC_CMP_EXCH_TYPED, QOP_IMM_ATOMIC_CMP_EXCH}, &out);
}

// Needs neither coordinates nor a value: the view, its dimension and the operation code describe
// the whole access. As in BuildAtomicQuad, all lanes share the one result.
void CDAGBuilder::BuildAtomicCounter(ValueArray& out, const DecodedInstruction& record)
{
    ExpressionQuad* quad = AcquireScratchQuad();
    quad->m_Opcode = QOP_IMM_ATOMIC_COUNTER;
    OperandRecord result = NewTemp(OperandKindOfOpcode(record.Opcode, false));
    quad->m_Operands[0].Record = result;
    NameView(*quad, record.Operands[1]);
    quad->m_Operands[ViewOperand::Dimension].Record = IntImmediate(ResourceDimensionOf(Declarations(), record, 1));
    quad->m_Operands[ViewOperand::Operation].Record = IntImmediate(AtomicOperationCode(record.Opcode));
    quad->SetWriteMask(1);
    InsertQuad(*quad);
    ReleaseScratchQuad(quad);
    for (uint32_t c = 0; c < m_Lanes; ++c) {
        out[c] = result;
    }
}

} // namespace WGFShaderCompiler
