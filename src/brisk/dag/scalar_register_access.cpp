// The scalar builder's per-component loads and stores, literals, saturation, dot products, result copies and the
// resource queries.
#include "brisk/dag/dag_builder_scalar.h"

#include "brisk/dag/instruction_tables.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/opcodes.h"

namespace WGFShaderCompiler {

namespace {

// Bit patterns of 1.0 in single and double precision, for setters that take raw bits and not a
// number.
inline constexpr uint32_t kFloatOne = 0x3F800000;
inline constexpr uint64_t kDoubleOne = 0x3FF0000000000000;
inline constexpr uint8_t kAllComponents = 0xF;

// A double fills two neighbouring components, so loops over components visit 0 and 2 for doubles
// and 0 to 3 for the other kinds.
uint32_t StepFor(uint32_t kind)
{
    return kind == ValueKind::Double ? 2 : 1;
}

// Picks the opcode variant for a value kind. A kind other than the three gives QOP_NONE.
uint32_t ByKind(uint32_t kind, uint32_t single, uint32_t integer, uint32_t wide)
{
    return kind == ValueKind::Float     ? single
           : kind == ValueKind::Integer ? integer
           : kind == ValueKind::Double  ? wide
                                        : QOP_NONE;
}

OperandRecord IntImmediate(uint32_t value)
{
    OperandRecord record = {};
    SetIntImmediate(record, value);
    return record;
}

// An access through an address: its base (the address, or without one the operand's own array), its offset and the
// component it touches.
void SetAddressedPlace(ExpressionQuadScalar& quad, const SDecodedOperand& operand, const OperandRecord* address,
                       const OperandRecord* offset, uint32_t component)
{
    // The place within a register is counted in bytes: component 2 becomes 8.
    quad.m_PendingComponent = static_cast<uint8_t>(4 * component);
    if (address) {
        quad.m_Operands[1].Record = *address;
    } else {
        // Without an address record the base is the array itself, named by the operand's first
        // index, and operand 1 stays unset.
        quad.m_Array = operand.Indices[0].Immediate;
    }
    if (offset) {
        quad.m_Operands[2].Record = *offset;
    }
}

} // namespace

// Inserts the quad only if its component is wanted. The caller has already made the quad's
// temporary and still has to release the scratch quad in both cases.
void CDAGBuilderScalar::AddComponentQuad(ExpressionQuad& quad, uint8_t mask, uint32_t component)
{
    if (mask & (1u << component)) {
        InsertQuad(quad);
    }
}

// Loads constant words into temporaries. With fourComponents each component gets its own load, a
// double one per pair, filling cells 0 and 2. Without it only the first value is loaded and the
// other three cells repeat it.
void CDAGBuilderScalar::BuildLiteral(const uint32_t words[4], ValueArray& out, uint32_t kind, bool fourComponents)
{
    uint32_t count = fourComponents ? 4 : 1;
    for (uint32_t k = 0; k < count; k += StepFor(kind)) {
        ExpressionQuad* quad = AcquireScratchQuad();
        quad->m_Opcode = ByKind(kind, QOP_LOAD_FLOAT, QOP_LOAD_INT, QOP_LOAD_DOUBLE);
        OperandRecord& literal = quad->m_Operands[1].Record;
        if (kind == ValueKind::Double) {
            // The lower word comes first: words {0, 0x3FF00000} make the double 1.0.
            SetDoubleImmediate(literal, uint64_t{words[k + 1]} << 32 | words[k]);
        } else {
            literal.Kind = kind;
            literal.Class = OperandClass::Immediate;
            literal.Value[0] = words[k];
        }
        // Minus one says that the load touches no array; BuildRegisterRead uses the same value for
        // plain registers.
        quad->m_Array = -1;
        quad->m_Operands[0].Record = NewTemp(kind, &out[k]);
        InsertQuad(*quad);
        ReleaseScratchQuad(quad);
    }
    if (!fourComponents) {
        for (uint32_t k = 1; k < 4; ++k) {
            out[k] = out[0];
        }
    }
}

// Loads the components the current map asks for, one quad each. Cell k reads the register
// component that m_Swizzle[k] names, so map and swizzle must both be set before the call.
void CDAGBuilderScalar::BuildRegisterRead(const SDecodedOperand& operand, ValueArray& out, uint32_t kind,
                                          uint32_t locationClass, uint32_t dimension)
{
    uint8_t mask = GetComponentMapMask();
    int32_t array = locationClass == OperandClass::ArrayLocation ? operand.Indices[0].Immediate : -1;
    ValueArray results = {};
    for (uint32_t k = 0; k < 4; k += StepFor(kind)) {
        ExpressionQuad* quad = AcquireScratchQuad();
        quad->m_Opcode = ByKind(kind, QOP_LOAD_FLOAT, QOP_LOAD_INT, QOP_LOAD_DOUBLE);
        quad->m_Array = array;
        OperandRecord& place = quad->m_Operands[1].Record;
        place.Kind = kind;
        place.Class = locationClass;
        // The dimension argument says which index of the operand holds the register number, since
        // for an array the first index is taken by the array. GetTempSlot turns array, register
        // and component into one slot number.
        place.Value[0] = Declarations().GetTempSlot(array, static_cast<uint32_t>(operand.Indices[dimension].Immediate),
                                                    m_Swizzle[k] & 3);
        quad->m_Operands[0].Record = NewTemp(kind, &results[k]);
        AddComponentQuad(*quad, mask, k);
        ReleaseScratchQuad(quad);
    }
    // Cells outside the mask had no load inserted, so their records must not be handed on while a
    // computed cell reads the same component; CopyOperand redirects them.
    CopyOperand(out, results, mask);
}

// Same course as BuildRegisterRead, but the place is known only at run time, so the quad carries a
// base, an offset and a byte position in place of a slot number.
void CDAGBuilderScalar::BuildIndexedRead(const SDecodedOperand& operand, ValueArray& out, const OperandRecord* address,
                                         const OperandRecord* offset, uint32_t kind, uint32_t)
{
    uint8_t mask = GetComponentMapMask();
    ValueArray results = {};
    for (uint32_t k = 0; k < 4; k += StepFor(kind)) {
        auto* quad = static_cast<ExpressionQuadScalar*>(AcquireScratchQuad());
        quad->m_Opcode = ByKind(kind, QOP_LOAD_FLOAT_AT, QOP_LOAD_INT_AT, QOP_LOAD_DOUBLE_AT);
        SetAddressedPlace(*quad, operand, address, offset, m_Swizzle[k] & 3);
        quad->m_Operands[0].Record = NewTemp(kind, &results[k]);
        AddComponentQuad(*quad, mask, k);
        ReleaseScratchQuad(quad);
    }
    CopyOperand(out, results, mask);
}

// Stores the masked components, one quad each. Component k of the values goes to component k of
// the destination: a write has a mask and no swizzle.
void CDAGBuilderScalar::BuildIndexedWrite(const SDecodedOperand& operand, const ValueArray& values,
                                          const OperandRecord* address, const OperandRecord* offset, uint32_t kind,
                                          uint32_t)
{
    // The write mask sits in bits 4 to 7 of the operand's mask: 0x30 shifts down to 3, which
    // stores x and y.
    uint32_t mask = (operand.GetMask() >> 4) & kAllComponents;
    for (uint32_t k = 0; k < 4; k += StepFor(kind)) {
        if ((mask & (1u << k)) == 0) {
            continue;
        }
        auto* quad = static_cast<ExpressionQuadScalar*>(AcquireScratchQuad());
        quad->m_Opcode = ByKind(kind, QOP_STORE_FLOAT_AT, QOP_STORE_INT_AT, QOP_STORE_DOUBLE_AT);
        SetAddressedPlace(*quad, operand, address, offset, k);
        // In a store operand 0 is the value being written, not a result, so no temporary is made
        // for it.
        quad->m_Operands[0].Record = values[k];
        InsertQuad(*quad);
        ReleaseScratchQuad(quad);
    }
}

// Clamps the values in place to the range 0 to 1, with a maximum against zero followed by a
// minimum against one for each component. 2.5 passes the first step unchanged and leaves the
// second as 1.
void CDAGBuilderScalar::BuildSaturate(ValueArray& values, uint32_t kind)
{
    bool isDouble = kind == ValueKind::Double;
    uint8_t mask = GetComponentMapMask();
    OperandRecord zero = {};
    OperandRecord one = {};
    if (isDouble) {
        SetDoubleImmediate(zero, 0);
        SetDoubleImmediate(one, kDoubleOne);
    } else {
        SetFloatImmediate(zero, 0);
        SetFloatImmediate(one, kFloatOne);
    }
    ValueArray results = {};
    for (uint32_t k = 0; k < 4; k += StepFor(kind)) {
        // CopyOperand at the end goes by m_Swizzle, so the swizzle is made to follow the component
        // map; a swizzle left from an earlier fetch would deal the clamped values to the wrong
        // cells.
        m_Swizzle[k] = m_ComponentMap[k];
        OperandRecord clamped = {};
        ExpressionQuad* low = AcquireScratchQuad();
        low->m_Opcode = isDouble ? QOP_DMAX : QOP_MAX;
        low->m_Operands[1].Record = values[k];
        low->m_Operands[2].Record = zero;
        low->m_Operands[0].Record = NewTemp(kind, &clamped);
        AddComponentQuad(*low, mask, k);
        ReleaseScratchQuad(low);
        ExpressionQuad* high = AcquireScratchQuad();
        high->m_Opcode = isDouble ? QOP_DMIN : QOP_MIN;
        high->m_Operands[1].Record = one;
        high->m_Operands[2].Record = clamped;
        // A component outside the mask keeps its unclamped value in results, so the final copy has
        // a valid record for it.
        high->m_Operands[0].Record = (mask & (1u << k)) ? NewTemp(kind, &results[k]) : (results[k] = values[k]);
        AddComponentQuad(*high, mask, k);
        ReleaseScratchQuad(high);
    }
    CopyOperand(values, results, mask);
}

// Count is in components, not in values: a dot product of two doubles passes 4, and the step of
// two then multiplies cells 0 and 2.
void CDAGBuilderScalar::BuildDotProduct(ValueArray& out, const ValueArray& a, const ValueArray& b, uint32_t kind,
                                        uint32_t count)
{
    bool isDouble = kind == ValueKind::Double;
    // Emits one two-source quad and returns its temporary. Nested calls work because the inner
    // quad is inserted and its scratch quad released before the outer call starts, so producers
    // come before their users.
    auto build = [&](uint32_t opcode, const OperandRecord& x, const OperandRecord& y) {
        OperandRecord result = {};
        ExpressionQuad* quad = AcquireScratchQuad();
        quad->m_Opcode = opcode;
        quad->m_Operands[1].Record = x;
        quad->m_Operands[2].Record = y;
        quad->m_Operands[0].Record = NewTemp(kind, &result);
        InsertQuad(*quad);
        ReleaseScratchQuad(quad);
        return result;
    };
    uint32_t multiply = isDouble ? QOP_DMUL : QOP_MUL;
    uint32_t add = isDouble ? QOP_DADD : QOP_ADD;
    OperandRecord products[4] = {};
    for (uint32_t i = 0; i < count; i += StepFor(kind)) {
        products[i] = build(multiply, a[i], b[i]);
    }
    OperandRecord sum;
    // The two products lie in cells 0 and 2, and the sum goes to the same two cells, where doubles
    // are read from; cells 1 and 3 are left alone.
    if (isDouble) {
        sum = build(add, products[0], products[2]);
        out[0] = out[2] = sum;
        return;
    }
    if (count == 2) {
        sum = build(add, products[0], products[1]);
    } else if (count == 3) {
        // The three-component sum is (p1 + p0) + p2, the four-component one (p0 + p1) + (p2 + p3).
        // Floating-point addition is not associative, so regrouping could change the last bits of
        // the result.
        sum = build(add, products[2], build(add, products[1], products[0]));
    } else {
        OperandRecord first = build(add, products[0], products[1]);
        OperandRecord second = build(add, products[2], products[3]);
        sum = build(add, first, second);
    }
    for (OperandRecord& cell : out) {
        cell = sum;
    }
}

void CDAGBuilderScalar::MakeShiftedImmediate(uint32_t value, uint32_t shift, OperandRecord& out)
{
    // The shift is taken modulo 32, which keeps it within the range C++ defines for a 32-bit
    // value: value 1 with shift 33 gives 2.
    out = IntImmediate(value << (shift % 32));
}

// Adds no quads and leaves the values as they are. It only points the swizzle at the destination's
// mask, for later steps that read m_Swizzle.
void CDAGBuilderScalar::FinishDestinationValue(const SDecodedOperand& operand, bool, ValueArray&, uint32_t,
                                               const ValueArray*)
{
    SetSwizzleFromMask(operand);
}

// Takes a quad's combined result apart into four temporaries, one QOP_RESULT each, with the wanted
// component number as an immediate. The four are built whatever the destination's mask is.
void CDAGBuilderScalar::BuildResultCopy(ValueArray& out, const OperandRecord& result, const SDecodedOperand* swizzle,
                                        uint32_t kind)
{
    ValueArray results = {};
    for (uint32_t k = 0; k < 4; ++k) {
        // Overwrites the builder's swizzle, which CopyOperand below relies on. A caller that still
        // needs the earlier swizzle has to read it before this call.
        m_Swizzle[k] = swizzle ? swizzle->Selectors[k] : static_cast<uint8_t>(k);
        ExpressionQuad* quad = AcquireScratchQuad();
        quad->m_Opcode = QOP_RESULT;
        quad->m_Operands[1].Record = result;
        quad->m_Operands[2].Record = IntImmediate(m_Swizzle[k]);
        quad->m_Operands[0].Record = NewTemp(kind, &results[k]);
        AddComponentQuad(*quad, kAllComponents, k);
        ReleaseScratchQuad(quad);
    }
    CopyOperand(out, results, kAllComponents);
}

// Makes cells that select the same component share one record. With swizzle {0, 0, 1, 2} and a
// full mask, cells 0 and 1 both end with source[1], because the later cell replaces the earlier
// one in computedBy.
void CDAGBuilderScalar::CopyOperand(ValueArray& destination, const ValueArray& source, uint8_t mask)
{
    int32_t computedBy[4] = {-1, -1, -1, -1};
    for (uint32_t c = 0; c < 4; ++c) {
        if (mask & (1u << c)) {
            computedBy[m_Swizzle[c] & 3] = static_cast<int32_t>(c);
        }
    }
    // The result is gathered in a local array first, so destination and source may be the same
    // array without a cell being overwritten before it is read.
    ValueArray copy;
    for (uint32_t c = 0; c < 4; ++c) {
        int32_t by = computedBy[m_Swizzle[c] & 3];
        // A cell outside the mask still gets a computed value if a masked cell selects the same
        // component: with swizzle {0, 0, 0, 0} and mask 1, the four cells receive source[0]. If no
        // masked cell does, it keeps its own source record.
        copy[c] = by >= 0 ? source[by] : source[c];
    }
    for (uint32_t c = 0; c < 4; ++c) {
        destination[c] = copy[c];
    }
}

} // namespace WGFShaderCompiler
