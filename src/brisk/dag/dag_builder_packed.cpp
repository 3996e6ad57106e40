/*
 * Builds shader operations as graph quads in which one operand record stands for all four
 * components, so the code here passes values in entry 0 of a ValueArray and picks components
 * through masks and swizzle quads. Sources become load quads, operations take their records as
 * operands, and each result is a fresh temp that later quads refer to. m_Swizzle and
 * m_ComponentMap are shared between the methods: reads derive their masks from them, so they must
 * be set before a read and can be changed by a later one. A partial write reads back the
 * components it leaves alone, then merges old and new by the write mask.
 */
#include "brisk/dag/dag_builder_packed.h"

#include "brisk/dag/dag_container.h"
#include "brisk/dag/instruction_tables.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/opcodes.h"
#include "encoder/encoder_error.h"

#include <algorithm>

namespace WGFShaderCompiler {

namespace {

using DUDI::IndexRepresentation;
using DUDI::OperandType;
using DUDI::SelectionMode;
using DUDI::ToNumber;

inline constexpr uint32_t kFloatOne = 0x3F800000;
inline constexpr uint32_t kDoubleOneHigh = 0x3FF00000;
inline constexpr uint8_t kAllComponents = 0xF;

// Being noreturn, it can end a switch branch in a function that has nothing valid to return. The
// failure leaves as a thrown result code, so quads inserted before the throw are not undone here.
[[noreturn]] void CannotTranslate()
{
    throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultFail);
}

// The write mask sits in bits 4 to 7 of the operand's mask. Shifting brings x to bit 0: 0x30
// becomes 0x3, meaning x and y.
uint8_t WriteMaskOf(const SDecodedOperand& operand)
{
    return static_cast<uint8_t>((operand.GetMask() >> 4) & kAllComponents);
}

// With vector false only words[0] counts and is copied to all four slots; the other words are
// dropped without a check. Callers with differing words must therefore pass true.
OperandRecord Immediate(uint32_t kind, const uint32_t words[4], bool vector)
{
    OperandRecord record = {};
    record.Kind = kind;
    record.Class = OperandClass::Immediate;
    for (uint32_t c = 0; c < 4; ++c) {
        record.Value[c] = vector ? words[c] : words[0];
    }
    record.VectorFlag = vector ? 1 : 0;
    return record;
}

OperandRecord Replicated(uint32_t kind, uint32_t word)
{
    const uint32_t words[4] = {word, word, word, word};
    return Immediate(kind, words, false);
}

// Compares bit patterns, not numbers: float words 0x00000000 and 0x80000000 count as different
// although 0.0 equals -0.0.
bool AllEqual(const uint32_t words[4])
{
    return std::all_of(words, words + 4, [&](uint32_t word) { return word == words[0]; });
}

bool IsType(const SDecodedOperand& operand, OperandType type)
{
    return operand.Type == ToNumber(type);
}

} // namespace

CDAGBuilderPacked::CDAGBuilderPacked()
{
    m_Lanes = 1;
    try {
        m_ScratchQuads = std::make_unique<ExpressionQuadPacked[]>(kScratchQuadCount);
    } catch (const std::bad_alloc&) {
        // Running out of memory is turned into the result code type that the rest of this code
        // throws, so callers need only one kind of handler.
        throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultOutOfMemory);
    }
    for (uint32_t i = 0; i < kScratchQuadCount; ++i) {
        // The scratch table points into the array owned by m_ScratchQuads, so these pointers are
        // good only as long as that array is. A free flag of 1 marks the slot as available.
        m_Scratch[i] = &m_ScratchQuads[i];
        m_ScratchFree[i] = 1;
    }
}

CDAGBuilderPacked::~CDAGBuilderPacked() = default;

void CDAGBuilderPacked::SetDeclarations(CDeclarations* declarations)
{
    m_Declarations = declarations;
    // The folder gets the same pointer, so a change of declarations has to go through this setter
    // to keep the two in step.
    m_Folder.SetDeclarations(declarations);
}

// Drops what belongs to one block: literals, array positions, anchors and scratch quads.
// Identifiers and the maps keyed by them survive unless restartIdentifiers is set, so temps can
// still be traced across blocks.
void CDAGBuilderPacked::ResetBlockState(bool restartIdentifiers)
{
    m_Container = nullptr;
    m_Literals.clear();
    m_ArrayAccessPositions.clear();
    m_IndexedContainer = nullptr;
    m_IndexedCount = 0;
    std::fill(std::begin(m_Anchors), std::end(m_Anchors), nullptr);
    if (restartIdentifiers) {
        // Numbering from 0 again hands out identifiers that the maps still describe: their entries go with them, or
        // a new temp would take the alias or the producer of an old one.
        m_Identifiers.ResetTempIds();
        m_Aliases.clear();
        m_Producers.clear();
    }
    // Every scratch quad is cleared and marked free, so a scratch pointer kept from before the
    // reset no longer holds its contents.
    for (uint32_t i = 0; i < kScratchQuadCount; ++i) {
        m_Scratch[i]->Reset();
        m_ScratchFree[i] = 1;
    }
}

// Inserts one quad with up to three sources and returns the new temp that names its result.
// Operand 0 is the result and sources start at 1. A null b or c leaves that operand in its default
// state; a given c still lands in operand 3 when b is null.
OperandRecord CDAGBuilderPacked::BuildQuad(uint32_t opcode, uint32_t kind, const OperandRecord& a,
                                           const OperandRecord* b, const OperandRecord* c)
{
    ExpressionQuadPacked quad;
    quad.m_Opcode = opcode;
    quad.m_Operands[1].Record = a;
    if (b) {
        quad.m_Operands[2].Record = *b;
    }
    if (c) {
        quad.m_Operands[3].Record = *c;
    }
    OperandRecord result = NewTemp(kind);
    quad.m_Operands[0].Record = result;
    InsertQuad(quad);
    return result;
}

OperandRecord CDAGBuilderPacked::BuildSwizzle(const OperandRecord& value, uint8_t code, uint32_t kind)
{
    OperandRecord swizzle = {};
    SetIntImmediate(swizzle, code);
    return BuildQuad(QOP_SWIZZLE, kind, value, &swizzle);
}

// Gives the single code that equals applying inner first and outer second: component i takes
// inner's entry at outer's entry i. With outer 0x1B (w, z, y, x) and inner 0x39 (y, z, w, x),
// component 0 looks up inner entry 3, which is x, and the whole result is 0x6C. Swapping the
// arguments generally gives another code.
uint8_t CDAGBuilderPacked::ComposeSwizzles(uint8_t outer, uint8_t inner)
{
    uint8_t code = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t from = (outer >> (2 * i)) & 3;
        code |= static_cast<uint8_t>(((inner >> (2 * from)) & 3) << (2 * i));
    }
    return code;
}

// Packs m_Swizzle into two bits per component and adds a swizzle quad only if the code moves
// something.
void CDAGBuilderPacked::ApplySwizzle(ValueArray& values, uint32_t kind)
{
    uint8_t code = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        // A component that is not computed keeps its own position, so a stale selector there
        // cannot force a needless quad. If only x is computed and selects x, the code is 0xE4, the
        // identity, whatever the other selectors hold.
        uint32_t from = m_ComponentMap[i] != kNotComputed ? (m_Swizzle[i] & 3u) : i;
        code |= static_cast<uint8_t>(from << (2 * i));
    }
    if (code != kIdentitySwizzle) {
        values[0] = BuildSwizzle(values[0], code, kind);
    }
}

// Replaces just the low two bits of the identity code, so y, z and w stay in place. Selector 2
// gives 0xE6, which puts z into x; selector 0 needs no quad.
void CDAGBuilderPacked::MoveSelectedComponentToX(const SDecodedOperand& operand, OperandRecord& value, uint32_t kind)
{
    uint8_t component = operand.Selectors[0] & 3;
    if (component != 0) {
        value = BuildSwizzle(value, static_cast<uint8_t>((kIdentitySwizzle & ~3u) | component), kind);
    }
}

// Turns a component number into a one-bit mask, so 2 gives 0x4. A number of 4 or more gives 0,
// meaning no component, instead of a bit outside the four.
uint8_t CDAGBuilderPacked::GetSelectComponentMask(const SDecodedOperand& operand) const
{
    return operand.SelectedComponent < 4 ? static_cast<uint8_t>(1u << operand.SelectedComponent) : 0;
}

uint8_t CDAGBuilderPacked::GetIndexComponentMask(const SDecodedOperand& operand, uint32_t dimension) const
{
    uint32_t component = operand.Indices[dimension].Component;
    return component < 4 ? static_cast<uint8_t>(1u << component) : 0;
}

// Leaves exactly one component computed, in its own position: for component 2 the map holds 2 at
// entry 2 and kNotComputed elsewhere. ReadMasks then asks for one source component.
void CDAGBuilderPacked::SetComponentMapFromSelect(const SDecodedOperand& operand)
{
    std::fill(std::begin(m_ComponentMap), std::end(m_ComponentMap), kNotComputed);
    uint32_t component = operand.SelectedComponent & 3;
    m_ComponentMap[component] = static_cast<uint8_t>(component);
}

// Tells whether two sources can share one swizzle, which would let it be applied once to the
// result. It also writes m_Swizzle: with a's selection when both operands use the same selection
// mode, even if the answer is false. After a final false return, m_Swizzle keeps its earlier
// content.
bool CDAGBuilderPacked::MatchSourceSwizzles(const SDecodedOperand& a, const SDecodedOperand& b)
{
    auto mode = [](const SDecodedOperand& operand) { return static_cast<SelectionMode>(operand.SelectionMode); };
    if (mode(a) == SelectionMode::Swizzle && mode(b) == SelectionMode::Swizzle) {
        std::copy(a.Selectors, a.Selectors + 4, m_Swizzle);
        return std::equal(a.Selectors, a.Selectors + 4, b.Selectors);
    }
    if (mode(a) == SelectionMode::SelectOne && mode(b) == SelectionMode::SelectOne) {
        std::fill_n(m_Swizzle, 4, static_cast<uint8_t>(a.SelectedComponent & 3));
        return a.SelectedComponent == b.SelectedComponent;
    }
    if (IsType(a, OperandType::Immediate32) && IsType(b, OperandType::Immediate32)) {
        // Immediate words are already in component order, so two of them can be combined without
        // moving anything.
        SetIdentitySwizzle();
        return true;
    }
    return false;
}

// True when at least one source selects a single component and the other does too or is a uniform
// immediate. Two uniform immediates give false, because neither selects from a register.
bool CDAGBuilderPacked::AreScalarSources(const SDecodedOperand& a, const SDecodedOperand& b) const
{
    auto selectsOne = [](const SDecodedOperand& operand) {
        return operand.SelectionMode == ToNumber(SelectionMode::SelectOne) &&
               !IsType(operand, OperandType::Immediate32);
    };
    auto scalarImmediate = [](const SDecodedOperand& operand) {
        // A four-component immediate still counts as scalar if its words match bit for bit: (2, 2,
        // 2, 2) passes, (2, 2, 2, 3) does not.
        return IsType(operand, OperandType::Immediate32) &&
               (operand.ComponentCount == ToNumber(DUDI::ComponentCount::One) || AllEqual(operand.Immediates));
    };
    return (selectsOne(a) && selectsOne(b)) || (selectsOne(a) && scalarImmediate(b)) ||
           (scalarImmediate(a) && selectsOne(b));
}

void CDAGBuilderPacked::MakeShiftedImmediate(uint32_t value, uint32_t shift, OperandRecord& out)
{
    // Masking keeps the count within 0 to 31, since shifting a 32-bit value by 32 or more is
    // undefined in C++. Value 3 with shift 4 gives 48, and shift 33 acts as 1.
    out = Replicated(ValueKind::Integer, value << (shift & 31));
    out.VectorFlag = 1;
}

// Loads only the components that the current component map marks as computed, so the map must be
// set first. Kinds other than integer, double included, use the float load and a float immediate,
// while the result temp keeps the requested kind.
void CDAGBuilderPacked::BuildLiteral(const uint32_t words[4], ValueArray& out, uint32_t kind, bool fourComponents)
{
    ExpressionQuadPacked quad;
    bool isInteger = kind == ValueKind::Integer;
    quad.m_Opcode = isInteger ? QOP_LOAD_INT : QOP_LOAD_FLOAT;
    // Four words are stored as a vector only if they differ; equal words take the replicated form,
    // which yields the same values.
    quad.m_Operands[1].Record =
        Immediate(isInteger ? ValueKind::Integer : ValueKind::Float, words, fourComponents && !AllEqual(words));
    uint8_t mask = GetComponentMapMask();
    quad.SetWriteMask(mask);
    quad.SetOperandMask(1, mask);
    quad.m_Operands[0].Record = NewTemp(kind, &out[0]);
    InsertQuad(quad);
}

// Works out which components a load must supply. For a source, each computed component asks for
// the one its selector names: x and y both selecting w need only 0x8. For a read-back the set is
// inverted to the components the instruction does not write, so write mask 0x3 needs 0xC. The
// result is false only for a read-back with nothing left to keep.
bool CDAGBuilderPacked::ReadMasks(const SDecodedOperand& operand, bool readBack, uint8_t& needed,
                                  uint8_t& dontCare) const
{
    uint8_t written = WriteMaskOf(operand);
    needed = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        bool used = readBack ? (written & (1u << i)) != 0 : m_ComponentMap[i] != kNotComputed;
        needed |= used ? static_cast<uint8_t>(1u << (m_Swizzle[i] & 3)) : 0;
    }
    dontCare = 0;
    if (readBack) {
        needed = static_cast<uint8_t>(~needed & kAllComponents);
        dontCare = needed;
    }
    return !readBack || needed != 0;
}

void CDAGBuilderPacked::ReadRegister(const SDecodedOperand& operand, OperandRecord& out, uint32_t kind,
                                     uint32_t locationClass, uint32_t dimension, bool readBack)
{
    static constexpr uint32_t kLoads[] = {QOP_NONE, QOP_LOAD_FLOAT, QOP_LOAD_INT, QOP_LOAD_DOUBLE};
    ExpressionQuadPacked quad;
    // Masking the kind keeps the index inside the four-entry table.
    quad.m_Opcode = kLoads[kind & 3];
    // An array id of -1 stands for a plain temp. For an array element, index 0 names the array and
    // the given dimension holds the element: x2[7] read with dimension 1 uses array 2 and element
    // 7.
    int32_t array =
        locationClass == OperandClass::ArrayLocation ? static_cast<int32_t>(operand.Indices[0].Immediate) : -1;
    quad.m_Array = array;
    OperandRecord& place = quad.m_Operands[1].Record;
    place.Kind = kind;
    place.Class = locationClass;
    place.Value[0] = Declarations().GetTempSlot(array, static_cast<uint32_t>(operand.Indices[dimension].Immediate), 0);
    quad.m_Operands[0].Record = NewTemp(kind, &out);
    uint8_t needed = 0;
    uint8_t dontCare = 0;
    // The temp is made before this test, so a fully overwritten destination uses up an identifier
    // but gets no load. MergeByWriteMask returns early for a full mask and so does not use that
    // undefined temp.
    if (!ReadMasks(operand, readBack, needed, dontCare)) {
        return;
    }
    quad.m_NeededMask = needed;
    quad.m_DontCareMask = dontCare;
    quad.SetOperandMask(1, needed);
    InsertQuad(quad);
}

void CDAGBuilderPacked::BuildRegisterRead(const SDecodedOperand& operand, ValueArray& out, uint32_t kind,
                                          uint32_t locationClass, uint32_t dimension)
{
    ReadRegister(operand, out[0], kind, locationClass, dimension, false);
}

// An access through an address: the file's address, or for an indexable array none and its array id, and the
// offset from it.
void CDAGBuilderPacked::SetAddressOperands(ExpressionQuad& quad, const SDecodedOperand& operand,
                                           const OperandRecord* address, const OperandRecord* offset,
                                           uint32_t dimension) const
{
    if (address) {
        quad.m_Operands[1].Record = *address;
        // The address is a single value in x, hence mask 1. The offset below may sit in another
        // component, so its mask comes from the index operand.
        quad.SetOperandMask(1, 1);
    } else {
        quad.m_Array = operand.Indices[0].Immediate;
    }
    if (offset) {
        quad.m_Operands[2].Record = *offset;
        quad.SetOperandMask(2, GetIndexComponentMask(operand, dimension));
    }
}

void CDAGBuilderPacked::ReadIndexed(const SDecodedOperand& operand, OperandRecord& out, const OperandRecord* address,
                                    const OperandRecord* offset, uint32_t kind, uint32_t dimension, bool readBack)
{
    ExpressionQuadPacked quad;
    quad.m_Opcode = kind == ValueKind::Float ? QOP_LOAD_FLOAT_AT : QOP_LOAD_INT_AT;
    SetAddressOperands(quad, operand, address, offset, dimension);
    quad.m_Operands[0].Record = NewTemp(kind, &out);
    uint8_t needed = 0;
    uint8_t dontCare = 0;
    if (!ReadMasks(operand, readBack, needed, dontCare)) {
        return;
    }
    quad.m_NeededMask = needed;
    quad.m_DontCareMask = dontCare;
    InsertQuad(quad);
}

void CDAGBuilderPacked::BuildIndexedRead(const SDecodedOperand& operand, ValueArray& out, const OperandRecord* address,
                                         const OperandRecord* offset, uint32_t kind, uint32_t dimension)
{
    ReadIndexed(operand, out[0], address, offset, kind, dimension, false);
}

// In a store, operand 0 is the value to write and not a new result, so no temp is made. The needed
// mask limits the store to the components in the destination's write mask.
void CDAGBuilderPacked::BuildIndexedWrite(const SDecodedOperand& operand, const ValueArray& values,
                                          const OperandRecord* address, const OperandRecord* offset, uint32_t kind,
                                          uint32_t dimension)
{
    ExpressionQuadPacked quad;
    quad.m_Opcode = kind == ValueKind::Float    ? QOP_STORE_FLOAT_AT
                    : kind == ValueKind::Double ? QOP_STORE_DOUBLE_AT
                                                : QOP_STORE_INT_AT;
    quad.m_Operands[0].Record = values[0];
    SetAddressOperands(quad, operand, address, offset, dimension);
    quad.m_NeededMask = WriteMaskOf(operand);
    InsertQuad(quad);
}

// Clamps to 0 through 1 by taking the maximum with 0, then the minimum with 1: 1.5 stays 1.5 and
// then becomes 1, while -2 becomes 0 and stays 0. Other kinds pass through unchanged.
void CDAGBuilderPacked::BuildSaturate(ValueArray& values, uint32_t kind)
{
    if (kind == ValueKind::Float) {
        OperandRecord zero = Replicated(ValueKind::Float, 0);
        OperandRecord one = Replicated(ValueKind::Float, kFloatOne);
        OperandRecord clamped = BuildQuad(QOP_MAX, kind, values[0], &zero);
        values[0] = BuildQuad(QOP_MIN, kind, one, &clamped);
    } else if (kind == ValueKind::Double) {
        // A double takes two words, low half first, so these four words are 1.0 twice. They must
        // be passed as a vector: replicating words[0] would turn the upper bound into 0. Zero has
        // all bits clear and can be replicated.
        const uint32_t oneWords[4] = {0, kDoubleOneHigh, 0, kDoubleOneHigh};
        OperandRecord zero = Replicated(ValueKind::Float, 0);
        OperandRecord one = Immediate(ValueKind::Float, oneWords, true);
        OperandRecord clamped = BuildQuad(QOP_DMAX, kind, values[0], &zero);
        values[0] = BuildQuad(QOP_DMIN, kind, one, &clamped);
    }
}

void CDAGBuilderPacked::BuildDotProduct(ValueArray& out, const ValueArray& a, const ValueArray& b, uint32_t kind,
                                        uint32_t count)
{
    OperandRecord components = {};
    // The number of components becomes a mask of the lowest ones: 3 gives 0x7, meaning x, y and z.
    SetIntImmediate(components, (1u << count) - 1);
    out[0] = BuildQuad(kind == ValueKind::Double ? QOP_DDP2 : QOP_DOT, kind, a[0], &b[0], &components);
}

// Combines the new value with the old one under the write mask. Mask 0x5 takes x and z from the
// new value and y and w from the old. A full mask needs no quad, and value is left as it is.
void CDAGBuilderPacked::MergeByWriteMask(const SDecodedOperand& destination, OperandRecord& value,
                                         const OperandRecord& old, uint32_t kind)
{
    uint8_t mask = WriteMaskOf(destination);
    // A null destination keeps nothing, so there is no old value to merge with.
    if (mask == kAllComponents || IsType(destination, OperandType::Null)) {
        return;
    }
    OperandRecord merge = {};
    SetIntImmediate(merge, mask);
    value = BuildQuad(QOP_MERGE_MASK, kind, value, &old, &merge);
}

void CDAGBuilderPacked::FinishDestinationValue(const SDecodedOperand& operand, bool finishing, ValueArray& values,
                                               uint32_t kind, const ValueArray* oldValues)
{
    if (finishing) {
        // The swizzle has to come before the merge. Applied afterwards, it would also move the old
        // components, which are already in their places.
        ApplySwizzle(values, kind);
    }
    const OperandRecord none = {};
    // Without old values a partial mask merges with an empty record, so a caller that wants the
    // unwritten components kept must supply them.
    MergeByWriteMask(operand, values[0], oldValues ? (*oldValues)[0] : none, kind);
}

void CDAGBuilderPacked::ReadDestinationForMerge(const SDecodedOperand& destination, ValueArray& out, uint32_t kind)
{
    // ReadMasks sends the written components through m_Swizzle, so a leftover swizzle would make
    // it keep the wrong ones. The previous swizzle is lost here, and callers must have applied it
    // already.
    SetIdentitySwizzle();
    auto type = static_cast<OperandType>(destination.Type);
    switch (type) {
    case OperandType::Temp:
        ReadRegister(destination, out[0], kind, OperandClass::TempLocation, 0, true);
        return;
    case OperandType::Output: {
        OperandRecord address = {};
        OperandRecord* addressRecord = nullptr;
        uint32_t element = 0;
        BuildFileAddress(destination, address, addressRecord, element);
        OperandRecord offset = {};
        BuildElementOffset(destination, element, offset);
        ReadIndexed(destination, out[0], addressRecord, &offset, kind, element, true);
        return;
    }
    case OperandType::IndexableTemp: {
        auto representation = static_cast<IndexRepresentation>(destination.Representations[1]);
        if (representation == IndexRepresentation::Immediate32) {
            ReadRegister(destination, out[0], kind, OperandClass::ArrayLocation, 1, true);
        } else if (representation == IndexRepresentation::Relative ||
                   representation == IndexRepresentation::Immediate32PlusRelative) {
            // A purely relative index has no constant part and passes 0; the combined form passes
            // its own, so x1[r0.x + 5] passes 5.
            uint32_t immediate = representation == IndexRepresentation::Immediate32PlusRelative
                                     ? static_cast<uint32_t>(destination.Indices[1].Immediate)
                                     : 0;
            OperandRecord offset = {};
            BuildRelativeOffset(destination, offset, 1, immediate);
            ReadIndexed(destination, out[0], nullptr, &offset, kind, 1, true);
        }
        return;
    }
    // Nothing is read and out stays as the caller set it, which is enough because MergeByWriteMask
    // skips null destinations.
    case OperandType::Null:
        return;
    case OperandType::OutputControlPointId:
    case OperandType::InputForkInstanceId:
    case OperandType::InputJoinInstanceId:
    case OperandType::InputGsInstanceId: {
        // These operands are kept in temp registers, so a copy gets the register number that
        // belongs to the system value. Type and write mask stay as in the original, and the
        // read-back mask is still right.
        SDecodedOperand rewritten = destination;
        rewritten.Indices[0].Immediate = static_cast<int32_t>(SystemValueRegister(destination.Type));
        ReadRegister(rewritten, out[0], kind, OperandClass::TempLocation, 0, true);
        return;
    }
    default:
        CannotTranslate();
    }
}

// One quad already covers all four components, so the component arguments have no use here and the
// quad goes in as it stands.
void CDAGBuilderPacked::AddComponentQuad(ExpressionQuad& quad, uint8_t, uint32_t)
{
    InsertQuad(quad);
}

void CDAGBuilderPacked::BuildResultCopy(ValueArray& out, const OperandRecord& result, const SDecodedOperand*,
                                        uint32_t kind)
{
    out[0] = BuildQuad(QOP_RESULT, kind, result);
}

// Copying a single component means copying the whole record, since the components share it.
void CDAGBuilderPacked::CopyOperand(ValueArray& destination, const ValueArray& source, uint8_t)
{
    destination[0] = source[0];
}

void CDAGBuilderPacked::TranslateResInfo(const DecodedInstruction& record)
{
    const SDecodedOperand* operands = record.Operands;
    uint32_t returnType = record.Values[DUDI::RecordValue::Test];
    uint32_t kind = GetResInfoKind(returnType);
    uint32_t source = OperandKindOfOpcode(record.Opcode, true);
    ValueArray level = {}, resource = {}, result = {};
    SetIdentityComponentMap();
    FetchSource(operands[1], level, source, true, false);
    FetchSource(operands[2], resource, source, true, false);
    // The resource's swizzle describes the order of the result, not of the fetched source, so it
    // is set after both fetches and used by ApplyResultSwizzle.
    SetSwizzleFromOperand(operands[2]);
    ExpressionQuadPacked quad;
    quad.m_Opcode = QOP_RESINFO;
    quad.m_Operands[1].Record = level[0];
    quad.SetOperandMask(1, GetSelectComponentMask(operands[1]));
    quad.m_Operands[2].Record = resource[0];
    quad.SetOperandMask(2, GetSelectComponentMask(operands[2]));
    // Packs two values into one immediate: the component mask in the low bits and the return type
    // from bit 16 up. Mask 0xF with return type 1 gives 0x1000F.
    SetIntImmediate(quad.m_Operands[3].Record, GetComponentMapMask() | returnType << 16);
    SetIntImmediate(quad.m_Operands[4].Record, ResourceDimensionOf(Declarations(), record, 2));
    SetIntImmediate(quad.m_Operands[5].Record, operands[2].Type << 16);
    quad.m_Operands[0].Record = NewTemp(kind, &result[0]);
    InsertQuad(quad);
    ApplyResultSwizzle(operands[2], operands[0], result);
    WriteResult(operands[0], result, kind, kind, record.Saturate != 0);
}

// Follows the same steps as the size query but has no level operand, so the resource is operand 1
// of both the instruction and the quad.
void CDAGBuilderPacked::TranslateSampleInfo(const DecodedInstruction& record)
{
    const SDecodedOperand* operands = record.Operands;
    uint32_t returnType = record.Values[DUDI::RecordValue::Test];
    uint32_t kind = GetResInfoKind(returnType);
    ValueArray resource = {}, result = {};
    SetIdentityComponentMap();
    FetchSource(operands[1], resource, OperandKindOfOpcode(record.Opcode, true), true, false);
    SetSwizzleFromOperand(operands[1]);
    ExpressionQuadPacked quad;
    quad.m_Opcode = QOP_SAMPLE_INFO;
    quad.m_Operands[1].Record = resource[0];
    quad.SetOperandMask(1, GetSelectComponentMask(operands[1]));
    SetIntImmediate(quad.m_Operands[2].Record, GetComponentMapMask() | returnType << 16);
    SetIntImmediate(quad.m_Operands[3].Record, ResourceDimensionOf(Declarations(), record, 1));
    quad.m_Operands[0].Record = NewTemp(kind, &result[0]);
    InsertQuad(quad);
    ApplyResultSwizzle(operands[1], operands[0], result);
    WriteResult(operands[0], result, kind, kind, record.Saturate != 0);
}

void CDAGBuilderPacked::TranslateSamplePos(const DecodedInstruction& record)
{
    const SDecodedOperand* operands = record.Operands;
    ValueArray resource = {}, sample = {}, result = {};
    SetIdentityComponentMap();
    FetchSource(operands[1], resource, ValueKind::Float, true, false);
    FetchSource(operands[2], sample, ValueKind::Float, true, false);
    SetSwizzleFromOperand(operands[1]);
    ExpressionQuadPacked quad;
    quad.m_Opcode = QOP_SAMPLE_POS;
    // The index is the component that its operand selects, as a level of the size query is.
    quad.m_Operands[1].Record = sample[0];
    quad.SetOperandMask(1, GetSelectComponentMask(operands[2]));
    quad.m_Operands[2].Record = resource[0];
    quad.SetOperandMask(2, GetSelectComponentMask(operands[1]));
    SetIntImmediate(quad.m_Operands[3].Record, ResourceDimensionOf(Declarations(), record, 1));
    OperandRecord position = NewTemp(ValueKind::Float);
    quad.m_Operands[0].Record = position;
    InsertQuad(quad);
    // The position passes through a separate result quad before any swizzle, so the swizzle and
    // the merge work on that copy's temp.
    result[0] = BuildQuad(QOP_RESULT, ValueKind::Float, position);
    ApplyResultSwizzle(operands[1], operands[0], result);
    WriteResult(operands[0], result, ValueKind::Float, ValueKind::Float, record.Saturate != 0);
}

void CDAGBuilderPacked::ApplyResultSwizzle(const SDecodedOperand& resource, const SDecodedOperand& destination,
                                           ValueArray& value)
{
    // All components must count as computed here, or ApplySwizzle would ignore the selectors of
    // those left out. The map is narrowed to the destination's mask only after the swizzle has
    // been applied.
    SetIdentityComponentMap();
    SetSwizzleFromOperand(resource);
    ApplySwizzle(value, ValueKind::Integer);
    SetComponentMapFromMask(destination);
}

// Reads the old destination first, because the merge needs the components as they were before this
// write. That read resets m_Swizzle to the identity, so a result swizzle has to be applied before
// calling this, as the resource queries do.
void CDAGBuilderPacked::WriteResult(const SDecodedOperand& destination, ValueArray& value, uint32_t sourceKind,
                                    uint32_t kind, bool saturate, bool deferred)
{
    ValueArray old = {};
    ReadDestinationForMerge(destination, old, sourceKind);
    WriteDestination(destination, value, kind, saturate, &old, deferred);
}

} // namespace WGFShaderCompiler
