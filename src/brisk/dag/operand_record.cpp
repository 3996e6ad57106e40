/*
 * Fills, tests and reads operand records, the values that quads pass between the builders, the
 * folder and the code generators. An immediate is recognised by its kind and class together, and
 * the vector flag tells whether the four words are separate or word 0 serves for all. The scalar
 * setters write kind, class and the value words they need and leave the rest, so they expect a
 * cleared record; a stale vector flag would make readers take old words. The getters leave their
 * outputs untouched for an empty record, although they return true, so callers set them
 * beforehand. Component masks and temp identifiers are handled here too.
 */
#include "brisk/dag/operand_record.h"

#include "brisk/dag/const_val.h"
#include "brisk/interface/brisk_exception.h"

#include <cstring>

namespace WGFShaderCompiler {

namespace {

void SetImmediate(OperandRecord& record, uint32_t kind)
{
    record.Kind = kind;
    record.Class = OperandClass::Immediate;
}

bool IsImmediateKind(uint32_t kind)
{
    // Relies on the numbering of the kinds: float, integer and double are 1 to 3, while the
    // address kind 4 has no immediate form.
    return kind >= ValueKind::Float && kind <= ValueKind::Double;
}

void CopyOrReplicate(OperandRecord& record, const uint32_t words[4], bool perComponent)
{
    for (uint32_t i = 0; i < 4; ++i) {
        record.Value[i] = perComponent ? words[i] : words[0];
    }
}

} // namespace

void ClearQuadOperand(OperandRecord& record)
{
    // All zero bytes mean kind None, class None and a clear vector flag.
    std::memset(&record, 0, sizeof(record));
}

OperandRecord& ClearedQuadOperand(OperandRecord& record)
{
    ClearQuadOperand(record);
    return record;
}

void SetIntImmediate(OperandRecord& record, uint32_t value)
{
    SetImmediate(record, ValueKind::Integer);
    record.Value[0] = value;
}

void SetFloatImmediate(OperandRecord& record, uint32_t bits)
{
    SetImmediate(record, ValueKind::Float);
    record.Value[0] = bits;
}

void SetDoubleImmediate(OperandRecord& record, uint64_t bits)
{
    SetImmediate(record, ValueKind::Double);
    // The low word goes first, as Double() expects: 1.0, with the bits 0x3FF0000000000000, is
    // stored as word 0 = 0 and word 1 = 0x3FF00000.
    record.Value[0] = static_cast<uint32_t>(bits);
    record.Value[1] = static_cast<uint32_t>(bits >> 32);
}

void SetIntImmediateVector(OperandRecord& record, const uint32_t words[4], uint32_t perComponent)
{
    SetImmediate(record, ValueKind::Integer);
    CopyOrReplicate(record, words, perComponent != 0);
    record.VectorFlag = perComponent != 0 ? 1 : 0;
}

void SetFloatImmediateVector(OperandRecord& record, const uint32_t words[4], uint32_t perComponent)
{
    SetImmediate(record, ValueKind::Float);
    CopyOrReplicate(record, words, perComponent != 0);
    record.VectorFlag = 1;
}

bool IsValidQuadOperand(const OperandRecord& record)
{
    // The kind alone is not enough, since a temp that holds a float also has kind 1.
    return IsImmediateKind(record.Kind) && record.Class == OperandClass::Immediate;
}

void SetImmediateVector(OperandRecord& record, const uint32_t words[4], uint32_t kind)
{
    record.Kind = kind;
    // Any other kind leaves the class and the words as they were; the kind and the vector flag are
    // still written.
    if (IsImmediateKind(kind)) {
        record.Class = OperandClass::Immediate;
        CopyOrReplicate(record, words, true);
    }
    record.VectorFlag = 1;
}

bool GetImmediateVector(const OperandRecord& record, uint32_t& kind, uint32_t words[4])
{
    if (record.Kind == ValueKind::None) {
        return true;
    }
    if (!IsValidQuadOperand(record)) {
        return false;
    }
    kind = record.Kind;
    for (uint32_t i = 0; i < 4; ++i) {
        words[i] = record.VectorFlag ? record.Value[i] : record.Value[0];
    }
    return true;
}

bool GetImmediateScalar(const OperandRecord& record, uint32_t& kind, uint32_t& word)
{
    if (record.Kind == ValueKind::None) {
        return true;
    }
    if (!IsValidQuadOperand(record)) {
        return false;
    }
    kind = record.Kind;
    // A double does not fit into one word. The kind is reported and the result is true, but word
    // keeps its old value, so the caller has to look at the kind before using it.
    if (record.Kind != ValueKind::Double) {
        word = record.Value[0];
    }
    return true;
}

// One component gives a scalar and four give a vector; any other count leaves the record
// unchanged.
void SetImmediateFromConstVal(OperandRecord& record, const ConstVal& value, uint32_t kind)
{
    if (value.GetComponentCount() == 1) {
        record.Kind = kind;
        if (kind == ValueKind::Float || kind == ValueKind::Integer) {
            record.Class = OperandClass::Immediate;
            record.Value[0] = *value.GetUInt32(0);
        }
    } else if (value.GetComponentCount() == 4) {
        uint32_t words[4];
        for (uint32_t i = 0; i < 4; ++i) {
            words[i] = *value.GetUInt32(i);
        }
        SetImmediateVector(record, words, kind);
    }
}

bool GetImmediateIntoConstVal(const OperandRecord& record, uint32_t& kind, ConstVal& value)
{
    if (record.Kind == ValueKind::None) {
        return true;
    }
    if (!IsValidQuadOperand(record)) {
        return false;
    }
    kind = record.Kind;
    value.FromOperand(record);
    return true;
}

uint32_t AreMaskedComponentsEqual(const OperandRecord& record, uint8_t mask, uint32_t& word)
{
    uint32_t value = 0;
    // Compares the stored words as they are, without regard to the vector flag, and writes word
    // only on success.
    return UniformValueTest(record.Value, mask, value) ? (word = value, 1) : 0;
}

// For the words 5, 7, 5, 9 the mask 0x5 selects 5 and 5 and succeeds with 5, while 0x3 selects 5
// and 7 and fails, leaving value alone. An empty mask succeeds with the value 0.
bool UniformValueTest(const uint32_t words[4], uint8_t mask, uint32_t& value)
{
    bool found = false;
    uint32_t first = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if ((mask & (1u << i)) == 0) {
            continue;
        }
        if (!found) {
            first = words[i];
            found = true;
        } else if (words[i] != first) {
            return false;
        }
    }
    value = first;
    return true;
}

uint32_t GetWidthCode(uint8_t mask)
{
    switch (mask) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    case 8:
        return 4;
    default:
        return 5;
    }
}

bool IsSupportedWidth(uint8_t mask)
{
    if (mask == 0) {
        throw BriskException(BriskCode::Internal);
    }
    return mask == 1 || mask == 2 || mask == 4 || mask == 8;
}

uint32_t Log2Width(uint8_t mask)
{
    switch (mask) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    default:
        throw BriskException(BriskCode::Internal);
    }
}

void TempIdentifierManager::NewTemp(OperandRecord& record, uint32_t kind)
{
    ClearQuadOperand(record);
    record.Class = OperandClass::Temp;
    if (kind >= ValueKind::Float && kind <= ValueKind::Address) {
        record.Kind = kind;
        // Post-increment makes 0 the first identifier after a reset, so 0 is a valid name and
        // cannot serve as a mark for no temp.
        record.Value[0] = m_Next++;
    }
}

bool IsNaNFloat(uint32_t bits)
{
    // An exponent of all ones with a zero fraction is infinity: 0x7F800000 is rejected, 0x7FC00000
    // is a NaN.
    return (bits & 0x7F800000) == 0x7F800000 && (bits & 0x007FFFFF) != 0;
}

bool IsNaNDouble(uint64_t bits)
{
    return (bits & 0x7FF0000000000000) == 0x7FF0000000000000 && (bits & 0x000FFFFFFFFFFFFF) != 0;
}

} // namespace WGFShaderCompiler
