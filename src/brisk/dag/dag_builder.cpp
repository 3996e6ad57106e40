#include "brisk/dag/dag_builder.h"

#include "brisk/dag/basic_block.h"
#include "brisk/dag/dag_container.h"
#include "brisk/dag/instruction_tables.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/opcodes.h"
#include "encoder/encoder_error.h"

#include <algorithm>
#include <cstring>

namespace WGFShaderCompiler {

namespace {

using DUDI::IndexRepresentation;
using DUDI::OperandType;
using DUDI::SelectionMode;
using DUDI::ToNumber;

inline constexpr uint32_t kAliasGrowth = 500;
inline constexpr uint32_t kProducerGrowth = 128;
inline constexpr uint32_t kFloatOne = 0x3F800000;
inline constexpr uint64_t kDoubleOne = 0x3FF0000000000000;
// Registers are 16 bytes; an interface slot takes 4.
inline constexpr uint32_t kRegisterShift = 4;
inline constexpr uint32_t kInterfaceShift = 2;
// The constant buffers that a shader may name, and the elements of the largest.
inline constexpr uint32_t kConstantBufferSlots = 15;
inline constexpr uint32_t kConstantBufferElements = 4096;

[[noreturn]] void CannotTranslate()
{
    throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultFail);
}

bool IsType(const SDecodedOperand& operand, OperandType type)
{
    return operand.Type == ToNumber(type);
}

IndexRepresentation Representation(const SDecodedOperand& operand, uint32_t dimension)
{
    return static_cast<IndexRepresentation>(operand.Representations[dimension]);
}

bool IsRelative(const SDecodedOperand& operand, uint32_t dimension)
{
    IndexRepresentation representation = Representation(operand, dimension);
    return representation == IndexRepresentation::Relative ||
           representation == IndexRepresentation::Immediate32PlusRelative;
}

// The immediate part of a relative index: its offset when the representation adds one.
uint32_t ImmediatePart(const SDecodedOperand& operand, uint32_t dimension)
{
    return Representation(operand, dimension) == IndexRepresentation::Immediate32PlusRelative
               ? static_cast<uint32_t>(operand.Indices[dimension].Immediate)
               : 0;
}

uint32_t IndexOf(const SDecodedOperand& operand, uint32_t dimension)
{
    return static_cast<uint32_t>(operand.Indices[dimension].Immediate);
}

// Components of the operand's write mask as bits x = 1 to w = 8.
uint8_t WriteMaskOf(const SDecodedOperand& operand)
{
    return static_cast<uint8_t>((operand.GetMask() >> 4) & 0xF);
}

OperandRecord IntImmediate(uint32_t value)
{
    OperandRecord record = {};
    SetIntImmediate(record, value);
    return record;
}

uint32_t StepFor(uint32_t kind)
{
    return kind == ValueKind::Double ? 2 : 1;
}

// Acquires a scratch quad for the scope of one operation and hands it back on every way out.
class CScratch {
public:
    explicit CScratch(CDAGBuilder& builder, ExpressionQuad* (CDAGBuilder::*acquire)(),
                      void (CDAGBuilder::*release)(ExpressionQuad*))
        : m_Builder(builder), m_Release(release), m_Quad((builder.*acquire)())
    {
        if (!m_Quad) {
            CannotTranslate();
        }
    }
    ~CScratch() { (m_Builder.*m_Release)(m_Quad); }
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;
    ExpressionQuad& operator*() const { return *m_Quad; }
    ExpressionQuad* operator->() const { return m_Quad; }
    // Clears the quad for the next component of a loop that reuses it.
    void Renew()
    {
        (m_Builder.*m_Release)(m_Quad);
        m_Quad = m_Builder.AcquireScratchQuad();
    }

private:
    CDAGBuilder& m_Builder;
    void (CDAGBuilder::*m_Release)(ExpressionQuad*);
    ExpressionQuad* m_Quad;
};

} // namespace

#define ZOQ_SCRATCH(name) CScratch name(*this, &CDAGBuilder::AcquireScratchQuad, &CDAGBuilder::ReleaseScratchQuad)

CDAGBuilder::~CDAGBuilder() = default;

OperandRecord CDAGBuilder::NewTemp(uint32_t kind, OperandRecord* copy)
{
    OperandRecord record;
    m_Identifiers.NewTemp(record, kind);
    if (copy) {
        *copy = record;
    }
    return record;
}

uint32_t CDAGBuilder::ResolveTempId(const OperandRecord& record) const
{
    if (record.Class != OperandClass::Temp) {
        return kNoTempId;
    }
    uint32_t id = record.Value[0];
    while (id < m_Aliases.size() && m_Aliases[id] != kNoTempId) {
        id = m_Aliases[id];
    }
    return id;
}

void CDAGBuilder::GrowAliasMap(uint32_t id)
{
    try {
        m_Aliases.resize(size_t{id} + kAliasGrowth, kNoTempId);
    } catch (const std::bad_alloc&) {
        throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultOutOfMemory);
    }
}

void CDAGBuilder::GrowProducerMap(uint32_t id)
{
    try {
        m_Producers.resize(size_t{id} + kProducerGrowth, kNoTempId);
    } catch (const std::bad_alloc&) {
        throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultOutOfMemory);
    }
}

void CDAGBuilder::SetAlias(const OperandRecord& destination, uint32_t id)
{
    if (destination.Class != OperandClass::Temp) {
        return;
    }
    uint32_t own = destination.Value[0];
    if (own >= m_Aliases.size()) {
        GrowAliasMap(own);
    }
    m_Aliases[own] = id == own ? kNoTempId : id;
}

void CDAGBuilder::SetProducer(const OperandRecord& destination, uint32_t index)
{
    uint32_t id = ResolveTempId(destination);
    if (id == kNoTempId) {
        return;
    }
    if (id >= m_Producers.size()) {
        GrowProducerMap(id);
    }
    m_Producers[id] = index;
}

ExpressionQuad* CDAGBuilder::FindProducer(const OperandRecord& record) const
{
    if (record.Kind == ValueKind::None || record.Class != OperandClass::Temp) {
        return nullptr;
    }
    uint32_t id = ResolveTempId(record);
    if (id >= m_Producers.size() || m_Producers[id] == kNoTempId || m_Producers[id] >= m_Container->GetQuadCount()) {
        return nullptr;
    }
    return m_Container->GetQuad(m_Producers[id]);
}

ExpressionQuad* CDAGBuilder::AcquireScratchQuad()
{
    for (uint32_t i = 0; i < kScratchQuadCount; ++i) {
        if (m_ScratchFree[i]) {
            m_ScratchFree[i] = 0;
            return m_Scratch[i];
        }
    }
    return nullptr;
}

void CDAGBuilder::ReleaseScratchQuad(ExpressionQuad* quad)
{
    for (uint32_t i = 0; i < kScratchQuadCount; ++i) {
        if (m_Scratch[i] == quad && quad) {
            m_ScratchFree[i] = 1;
            quad->Reset();
        }
    }
}

void CDAGBuilder::BuildBlock(CBasicBlock& block)
{
    ResetBlockState(false);
    m_Container = block.GetContainer();
    m_Container->ReserveQuads();
    BeginBlock(block);
    for (uint32_t i = 0; i < block.m_RecordCount; ++i) {
        TranslateInstruction(block.m_FirstRecord[i]);
    }
    EndBlock(block);
}

void CDAGBuilder::BeginBlock(CBasicBlock& block)
{
    if (block.m_RecordCount == 0) {
        return;
    }
    const OperandRecord none = {};
    switch (static_cast<Opcode>(block.m_FirstRecord->Opcode)) {
    case Opcode::Break:
    case Opcode::Continue:
    case Opcode::EndLoop:
        BuildBranchToBlock(QOP_JUMP, &block, none);
        break;
    case Opcode::Call:
        BuildCall(QOP_CALL, block, none);
        break;
    case Opcode::Else:
        if (block.m_LabelId != 0) {
            BuildBranchToBlock(QOP_JUMP, &block, none);
        }
        break;
    case Opcode::Ret:
        if (!block.m_MainProgram) {
            BuildReturn();
        } else {
            BuildBranchToBlock(QOP_JUMP, nullptr, none);
        }
        break;
    default:
        break;
    }
}

void CDAGBuilder::EndBlock(CBasicBlock& block)
{
    if (block.m_RecordCount == 0) {
        return;
    }
    const DecodedInstruction& last = *block.m_LastRecord;
    auto opcode = static_cast<Opcode>(last.Opcode);
    ValueArray test = {};
    auto buildTest = [&] {
        ValueArray condition = {};
        SetComponentMapFromSelect(last.Operands[0]);
        FetchSource(last.Operands[0], condition, OperandKindOfOpcode(last.Opcode, true), false, false);
        BuildBinary(MapOpcode(last.Opcode), test, condition, condition, ValueKind::Integer);
    };
    bool nonZero = last.Values[DUDI::RecordValue::Test] == 1;
    auto pick = [&](uint32_t whenNonZero, uint32_t whenZero) { return nonZero ? whenNonZero : whenZero; };
    // A subroutine skips its return when the test fails; the main program jumps to its end when it holds.
    auto leave = [&](uint32_t inSubroutine, uint32_t inMainProgram) {
        if (!block.m_MainProgram) {
            BuildBranchToBlock(inSubroutine, &block, test[0]);
            BuildReturn();
        } else {
            BuildBranchToBlock(inMainProgram, nullptr, test[0]);
        }
    };
    switch (opcode) {
    case Opcode::BreakC:
    case Opcode::ContinueC:
        buildTest();
        BuildBranchToBlock(pick(QOP_BRANCH_NONZERO, QOP_BRANCH_ZERO), &block, test[0]);
        break;
    case Opcode::If:
        buildTest();
        BuildBranchToBlock(pick(QOP_BRANCH_ZERO, QOP_BRANCH_NONZERO), &block, test[0]);
        break;
    case Opcode::CallC:
        buildTest();
        if (block.m_FallThrough) {
            BuildBranch(pick(QOP_BRANCH_ZERO, QOP_BRANCH_NONZERO), block.m_FallThrough->m_LabelId, test[0]);
        } else {
            BuildBranchToBlock(pick(QOP_BRANCH_ZERO, QOP_BRANCH_NONZERO), nullptr, test[0]);
        }
        BuildCall(QOP_CALL, block, test[0]);
        break;
    case Opcode::RetC:
        buildTest();
        leave(pick(QOP_BRANCH_ZERO, QOP_BRANCH_NONZERO), pick(QOP_BRANCH_NONZERO, QOP_BRANCH_ZERO));
        break;
    case Opcode::Discard:
        buildTest();
        // The clear takes the discard's own test in a subroutine too, and the subroutine goes on either way: a clear
        // with the retc's inverted test would drop exactly the invocations that the discard keeps.
        BuildBranchToBlock(pick(QOP_DISCARD_NZ, QOP_DISCARD_Z), block.m_MainProgram ? nullptr : &block, test[0]);
        break;
    case Opcode::Switch:
        EndSwitchBlock(block);
        break;
    default:
        break;
    }
}

void CDAGBuilder::EndSwitchBlock(CBasicBlock& block)
{
    const DecodedInstruction& last = *block.m_LastRecord;
    const CBasicBlock* defaultBlock = nullptr;
    for (CBasicBlock* caseBlock : block.m_FurtherSuccessors) {
        if (!caseBlock) {
            continue;
        }
        const DecodedInstruction& first = *caseBlock->m_FirstRecord;
        if (first.Opcode == ToNumber(Opcode::Default)) {
            defaultBlock = caseBlock;
            continue;
        }
        ValueArray selector = {};
        ValueArray value = {};
        ValueArray equal = {};
        SetComponentMapFromSelect(last.Operands[0]);
        FetchSource(last.Operands[0], selector, ValueKind::Integer, false, false);
        FetchSource(first.Operands[0], value, ValueKind::Integer, false, false);
        BuildBinary(MapOpcode(ToNumber(Opcode::Case)), equal, selector, value, ValueKind::Integer);
        BuildBranch(QOP_BRANCH_ZERO, caseBlock->m_LabelId, equal[0]);
    }
    const CBasicBlock* target = defaultBlock ? defaultBlock : block.m_Partner;
    BuildBranch(QOP_JUMP, target ? target->m_LabelId : kEndOfProgram, OperandRecord{});
}

void CDAGBuilder::BuildBranchToBlock(uint32_t opcode, const CBasicBlock* block, const OperandRecord& test)
{
    uint32_t target = block && block->m_Jump ? block->m_Jump->m_LabelId : kEndOfProgram;
    BuildBranch(opcode, target, test);
}

void CDAGBuilder::BuildBranch(uint32_t opcode, uint32_t target, const OperandRecord& test)
{
    ZOQ_SCRATCH(quad);
    quad->m_Opcode = opcode;
    if (opcode != QOP_JUMP) {
        quad->m_Operands[1].Record = test;
    }
    quad->m_Operands[0].Record.Class = OperandClass::None;
    quad->m_Operands[0].Record.Value[0] = target;
    InsertQuad(*quad);
}

void CDAGBuilder::BuildCall(uint32_t opcode, const CBasicBlock& block, const OperandRecord& test)
{
    ZOQ_SCRATCH(quad);
    quad->m_Opcode = opcode;
    quad->m_Operands[1].Record = test;
    OperandRecord& target = quad->m_Operands[0].Record;
    target.Kind = ValueKind::Integer;
    target.Class = OperandClass::Temp;
    target.Value[0] = block.m_Jump ? block.m_Jump->m_LabelId : kEndOfProgram;
    InsertQuad(*quad);
}

void CDAGBuilder::BuildReturn()
{
    ZOQ_SCRATCH(quad);
    quad->m_Opcode = QOP_RETURN;
    OperandRecord& target = quad->m_Operands[0].Record;
    target.Kind = ValueKind::Integer;
    target.Class = OperandClass::Temp;
    target.Value[0] = 0;
    InsertQuad(*quad);
}

void CDAGBuilder::BuildImmediateQuad(uint32_t opcode, uint32_t value)
{
    ZOQ_SCRATCH(quad);
    quad->m_Opcode = opcode;
    quad->m_Operands[1].Record = IntImmediate(value);
    InsertQuad(*quad);
}

void CDAGBuilder::BuildPlainQuad(uint32_t opcode)
{
    ZOQ_SCRATCH(quad);
    quad->m_Opcode = opcode;
    InsertQuad(*quad);
}

void CDAGBuilder::SetIdentityComponentMap()
{
    for (uint8_t c = 0; c < 4; ++c) {
        m_ComponentMap[c] = c;
    }
}

void CDAGBuilder::SetComponentMapFromMask(const SDecodedOperand& operand)
{
    uint8_t mask = WriteMaskOf(operand);
    for (uint8_t c = 0; c < 4; ++c) {
        m_ComponentMap[c] = (mask & (1u << c)) ? c : kNotComputed;
    }
}

void CDAGBuilder::SetComponentMapFromTwoMasks(const SDecodedOperand& a, const SDecodedOperand& b)
{
    uint8_t mask = WriteMaskOf(a) | WriteMaskOf(b);
    for (uint8_t c = 0; c < 4; ++c) {
        m_ComponentMap[c] = (mask & (1u << c)) ? c : kNotComputed;
    }
}

void CDAGBuilder::SetSwizzleFromMask(const SDecodedOperand& operand)
{
    uint8_t mask = WriteMaskOf(operand);
    for (uint8_t c = 0; c < 4; ++c) {
        m_Swizzle[c] = (mask & (1u << c)) ? c : kNotComputed;
    }
}

void CDAGBuilder::SetSwizzleFromOperand(const SDecodedOperand& operand)
{
    for (uint32_t c = 0; c < 4; ++c) {
        m_Swizzle[c] = operand.SelectionMode == ToNumber(SelectionMode::SelectOne)
                           ? static_cast<uint8_t>(operand.SelectedComponent)
                           : operand.Selectors[c];
    }
}

uint8_t CDAGBuilder::GetComponentMapMask() const
{
    uint8_t mask = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        mask |= m_ComponentMap[c] < kNotComputed ? static_cast<uint8_t>(1u << c) : 0;
    }
    return mask;
}

uint8_t CDAGBuilder::GetSwizzledWriteMask(const SDecodedOperand& operand, bool swizzled) const
{
    uint8_t mask = WriteMaskOf(operand);
    uint8_t result = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        if (mask & (1u << c)) {
            uint32_t bit = swizzled ? m_Swizzle[c] : c;
            result |= bit < 4 ? static_cast<uint8_t>(1u << bit) : 0;
        }
    }
    return result;
}

uint8_t CDAGBuilder::GetReadMask(const SDecodedOperand& operand) const
{
    uint8_t result = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        if (m_ComponentMap[c] < kNotComputed && operand.Selectors[c] < 4) {
            result |= static_cast<uint8_t>(1u << operand.Selectors[c]);
        }
    }
    return result;
}

uint32_t CDAGBuilder::PackTexelOffsets(const int8_t offsets[3]) const
{
    return uint32_t{static_cast<uint8_t>(offsets[0])} | uint32_t{static_cast<uint8_t>(offsets[1])} << 8 |
           uint32_t{static_cast<uint8_t>(offsets[2])} << 16;
}

bool CDAGBuilder::HasSourceModifier(const SDecodedOperand& operand) const
{
    return operand.Modifier >= 1 && operand.Modifier <= 3;
}

void CDAGBuilder::BuildImmediateSource(const SDecodedOperand& operand, ValueArray& out, uint32_t kind)
{
    BuildLiteral(operand.Immediates, out, kind, operand.ComponentCount == ToNumber(DUDI::ComponentCount::Four));
}

void CDAGBuilder::LoadIndexRegister(const SDecodedOperand& operand, OperandRecord& out, uint32_t dimension)
{
    const DUDI::SDecodedIndex& index = operand.Indices[dimension];
    int32_t array = -1;
    uint32_t reg = index.Register;
    uint32_t locationClass = OperandClass::TempLocation;
    if (index.Source == ToNumber(OperandType::IndexableTemp)) {
        array = static_cast<int32_t>(index.Register);
        reg = index.SecondIndex;
        locationClass = OperandClass::ArrayLocation;
    } else if (index.Source == ToNumber(OperandType::OutputControlPointId)) {
        reg = Declarations().GetOutputControlPointIdTemp();
    } else if (index.Source != ToNumber(OperandType::Temp)) {
        CannotTranslate(); // relative parts come from r#, x# and the output control point ID alone
    }
    if (index.Source != ToNumber(OperandType::OutputControlPointId)) {
        RequireInLayout(array, reg);
    }
    ZOQ_SCRATCH(quad);
    quad->m_Opcode = QOP_LOAD_INT;
    quad->m_Array = array;
    OperandRecord& place = quad->m_Operands[1].Record;
    place.Kind = ValueKind::Integer;
    place.Class = locationClass;
    place.Value[0] = Declarations().GetTempSlot(array, reg, ComponentSlot(index.Component));
    uint8_t mask = GetIndexComponentMask(operand, dimension);
    quad->SetWriteMask(mask);
    quad->SetOperandMask(1, mask);
    quad->m_Operands[0].Record = NewTemp(ValueKind::Integer, &out);
    InsertQuad(*quad);
}

void CDAGBuilder::RequireInLayout(int32_t array, uint32_t reg) const
{
    // The scratch register is the first above r0 to r(n-1); only the nesting guard's budget lives there.
    CDeclarations& declarations = Declarations();
    const uint32_t temps = declarations.GetScratchTemp() + (declarations.IsScratchTempClaimed() ? 1 : 0);
    uint32_t registers = array < 0 ? temps : declarations.GetTempArraySize(array);
    if (reg >= registers) {
        CannotTranslate();
    }
}

void CDAGBuilder::BuildIndexQuad(uint32_t opcode, const OperandRecord& in, OperandRecord& out, uint32_t immediate,
                                 uint8_t mask)
{
    ZOQ_SCRATCH(quad);
    quad->m_Opcode = opcode;
    quad->m_Operands[1].Record = in;
    quad->m_Operands[2].Record = IntImmediate(immediate);
    quad->SetWriteMask(mask);
    quad->SetOperandMask(1, mask);
    quad->m_Operands[0].Record = NewTemp(ValueKind::Integer, &out);
    InsertQuad(*quad);
}

void CDAGBuilder::BuildShiftedIndex(const OperandRecord& in, OperandRecord& out, uint32_t shift, uint8_t mask)
{
    BuildIndexQuad(AddressShiftOpcode(), in, out, shift, mask);
}

void CDAGBuilder::BuildOffsetAdd(const OperandRecord& in, OperandRecord& out, uint32_t immediate, uint8_t mask,
                                 bool elementOrConstantBuffer)
{
    if (immediate == 0) {
        out = in;
        return;
    }
    BuildIndexQuad(AddressAddOpcode(elementOrConstantBuffer), in, out, immediate, mask);
}

void CDAGBuilder::BuildIndexMask(const OperandRecord& in, OperandRecord& out, uint32_t indexMask, uint8_t mask,
                                 bool elementOrConstantBuffer)
{
    if (indexMask == 0) {
        out = in;
        return;
    }
    BuildIndexQuad(AddressAndOpcode(elementOrConstantBuffer), in, out, indexMask, mask);
}

void CDAGBuilder::BuildRelativeIndex(const SDecodedOperand& operand, OperandRecord& out, uint32_t dimension,
                                     uint32_t immediate)
{
    uint8_t mask = GetIndexComponentMask(operand, dimension);
    OperandRecord index = {};
    OperandRecord sum = {};
    LoadIndexRegister(operand, index, dimension);
    BuildOffsetAdd(index, sum, immediate, mask, true);
    BuildIndexMask(sum, out, Declarations().GetRelativeIndexMask(operand.Type, false), mask, true);
}

void CDAGBuilder::BuildRelativeOffset(const SDecodedOperand& operand, OperandRecord& out, uint32_t dimension,
                                      uint32_t immediate)
{
    bool constantBuffer = IsType(operand, OperandType::ConstantBuffer);
    const uint32_t type = SourceTypeOf(operand);
    uint32_t shift = type == ToNumber(OperandType::Interface) ? kInterfaceShift : kRegisterShift;
    uint8_t mask = GetIndexComponentMask(operand, dimension);
    OperandRecord index = {};
    OperandRecord shifted = {};
    OperandRecord sum = {};
    LoadIndexRegister(operand, index, dimension);
    BuildShiftedIndex(index, shifted, shift, mask);
    BuildOffsetAdd(shifted, sum, immediate << shift, mask, constantBuffer);
    BuildIndexMask(sum, out, Declarations().GetRelativeIndexMask(type, true), mask, constantBuffer);
}

// Interfaces and "this" registers are read as the two arrays after the declared ones (see AsPseudoArray), whose
// elements are a function table each and a register each: their indices step and wrap as the interfaces' own.
uint32_t CDAGBuilder::SourceTypeOf(const SDecodedOperand& operand) const
{
    if (!IsType(operand, OperandType::IndexableTemp) || IsRelative(operand, 0)) {
        return operand.Type;
    }
    const uint32_t array = IndexOf(operand, 0);
    if (array == Declarations().GetTempLimit()) {
        return ToNumber(OperandType::Interface);
    }
    return array == Declarations().GetDeclaredTempCount() ? ToNumber(OperandType::ThisPointer) : operand.Type;
}

void CDAGBuilder::BuildRegisterAddress(const SDecodedOperand& operand, uint32_t reg, OperandRecord& address,
                                       const OperandRecord* offset)
{
    ZOQ_SCRATCH(quad);
    quad->m_Opcode = QOP_ADDR_REG;
    OperandRecord& file = quad->m_Operands[1].Record;
    file.Kind = ValueKind::Address;
    file.Class = OperandClass::RegisterWord;
    file.Value[0] = PackUpper16(operand.Type, reg);
    if (offset) {
        quad->m_Operands[2].Record = *offset;
        quad->SetOperandMask(2, GetIndexComponentMask(operand, 0));
    }
    quad->SetWriteMask(1);
    quad->m_Operands[0].Record = NewTemp(ValueKind::Address, &address);
    InsertQuad(*quad);
}

void CDAGBuilder::BuildConstantBufferAddress(const SDecodedOperand& operand, OperandRecord& address,
                                             const OperandRecord* bufferIndex, const OperandRecord& element)
{
    bool immediateBuffer = IsType(operand, OperandType::ImmediateConstantBuffer);
    ZOQ_SCRATCH(quad);
    quad->m_Opcode = QOP_ADDR_CBUF;
    OperandRecord& file = quad->m_Operands[1].Record;
    file.Kind = ValueKind::Address;
    file.Class = OperandClass::RegisterWord;
    file.Value[0] = PackUpper16(operand.Type, 0);
    if (IsType(operand, OperandType::ConstantBuffer)) {
        if (bufferIndex) {
            quad->m_Operands[3].Record = *bufferIndex;
            quad->SetOperandMask(3, GetIndexComponentMask(operand, 0));
        } else {
            quad->m_Operands[3].Record = IntImmediate(IndexOf(operand, 0));
        }
    }
    quad->m_Operands[2].Record = element;
    quad->SetOperandMask(2, GetIndexComponentMask(operand, immediateBuffer ? 0 : 1));
    quad->SetWriteMask(1);
    quad->m_Operands[0].Record = NewTemp(ValueKind::Address, &address);
    InsertQuad(*quad);
}

void CDAGBuilder::SetSwizzleForFetch(const SDecodedOperand& operand)
{
    switch (static_cast<SelectionMode>(operand.SelectionMode)) {
    case SelectionMode::Swizzle:
        std::copy(operand.Selectors, operand.Selectors + 4, m_Swizzle);
        break;
    case SelectionMode::SelectOne:
        std::fill_n(m_Swizzle, 4, static_cast<uint8_t>(operand.SelectedComponent));
        break;
    case SelectionMode::Mask: {
        static constexpr OperandType kOneComponent[] = {OperandType::Sampler,
                                                        OperandType::InputPrimitiveId,
                                                        OperandType::Interface,
                                                        OperandType::OutputControlPointId,
                                                        OperandType::InputForkInstanceId,
                                                        OperandType::InputJoinInstanceId,
                                                        OperandType::InputThreadIdInGroupFlattened,
                                                        OperandType::InputGsInstanceId};
        if (IsType(operand, OperandType::Immediate32) || IsType(operand, OperandType::Immediate64)) {
            SetIdentitySwizzle();
        } else if (std::any_of(std::begin(kOneComponent), std::end(kOneComponent),
                               [&](OperandType type) { return IsType(operand, type); })) {
            std::fill_n(m_Swizzle, 4, uint8_t{0});
        }
        break;
    }
    }
}

void CDAGBuilder::SetIdentitySwizzle()
{
    for (uint8_t c = 0; c < 4; ++c) {
        m_Swizzle[c] = c;
    }
}

namespace {

// The system values that sit in registers, and where the declarations put each.
struct SSystemValue {
    OperandType Type;
    uint32_t (CDeclarations::*Register)() const;
};

constexpr SSystemValue kSystemValues[] = {
    {OperandType::InputPrimitiveId, &CDeclarations::GetPrimitiveIdTemp},
    {OperandType::OutputControlPointId, &CDeclarations::GetOutputControlPointIdTemp},
    {OperandType::InputForkInstanceId, &CDeclarations::GetForkInstanceIdTemp},
    {OperandType::InputJoinInstanceId, &CDeclarations::GetJoinInstanceIdTemp},
    {OperandType::InputDomainPoint, &CDeclarations::GetDomainPointTemp},
    {OperandType::InputThreadId, &CDeclarations::GetThreadIdTemp},
    {OperandType::InputThreadGroupId, &CDeclarations::GetThreadGroupIdTemp},
    {OperandType::InputThreadIdInGroup, &CDeclarations::GetThreadIdInGroupTemp},
    {OperandType::InputThreadIdInGroupFlattened, &CDeclarations::GetThreadIdInGroupFlattenedTemp},
    {OperandType::InputGsInstanceId, &CDeclarations::GetGsInstanceIdTemp},
};

const SSystemValue* FindSystemValue(uint32_t type)
{
    for (const SSystemValue& value : kSystemValues) {
        if (ToNumber(value.Type) == type) {
            return &value;
        }
    }
    return nullptr;
}

} // namespace

uint32_t CDAGBuilder::SystemValueRegister(uint32_t type) const
{
    const SSystemValue* value = FindSystemValue(type);
    if (!value) {
        CannotTranslate();
    }
    return (Declarations().*value->Register)();
}

bool CDAGBuilder::IsSystemValueRegister(uint32_t type)
{
    return FindSystemValue(type) != nullptr;
}

// An input-like file: the element address, then a read through it.
void CDAGBuilder::FetchFileElement(const SDecodedOperand& operand, ValueArray& out, uint32_t kind)
{
    OperandRecord address = {};
    OperandRecord* addressRecord = nullptr;
    uint32_t element = 0;
    BuildFileAddress(operand, address, addressRecord, element);
    OperandRecord offset = {};
    BuildElementOffset(operand, element, offset);
    BuildIndexedRead(operand, out, addressRecord, &offset, kind, element);
}

void CDAGBuilder::BuildFileAddress(const SDecodedOperand& operand, OperandRecord& address,
                                   OperandRecord*& addressRecord, uint32_t& element)
{
    element = 0;
    addressRecord = nullptr;
    if (operand.IndexDimension == 1) {
        BuildRegisterAddress(operand, 0, address, nullptr);
        addressRecord = &address;
    } else if (operand.IndexDimension == 2) {
        element = 1;
        if (Representation(operand, 0) == IndexRepresentation::Immediate32) {
            BuildRegisterAddress(operand, IndexOf(operand, 0), address, nullptr);
            addressRecord = &address;
        } else if (IsRelative(operand, 0)) {
            OperandRecord outer = {};
            BuildRelativeIndex(operand, outer, 0, ImmediatePart(operand, 0));
            BuildRegisterAddress(operand, 0, address, &outer);
            addressRecord = &address;
        }
    }
}

void CDAGBuilder::BuildElementOffset(const SDecodedOperand& operand, uint32_t element, OperandRecord& offset)
{
    if (Representation(operand, element) == IndexRepresentation::Immediate32) {
        MakeShiftedImmediate(IndexOf(operand, element), kRegisterShift, offset);
    } else if (IsRelative(operand, element)) {
        BuildRelativeOffset(operand, offset, element, ImmediatePart(operand, element));
    }
}

void CDAGBuilder::FetchIndexableTemp(const SDecodedOperand& operand, ValueArray& out, uint32_t kind)
{
    if (IsRelative(operand, 1)) {
        OperandRecord offset = {};
        BuildRelativeOffset(operand, offset, 1, ImmediatePart(operand, 1));
        BuildIndexedRead(operand, out, nullptr, &offset, kind, 1);
        return;
    }
    BuildRegisterRead(operand, out, kind, OperandClass::ArrayLocation, 1);
}

// Direct3D gives 0 for a constant-buffer read outside the bound buffer. No buffer reaches past the slots and
// elements that a shader may name, so a literal index past them reads 0 whatever is bound, and is never turned into
// an address: its byte offset need not even fit in 32 bits.
bool CDAGBuilder::NamesNoConstant(const SDecodedOperand& operand) const
{
    const bool literalBuffer = Representation(operand, 0) == IndexRepresentation::Immediate32;
    const bool literalElement = Representation(operand, 1) == IndexRepresentation::Immediate32;
    return (literalBuffer && IndexOf(operand, 0) >= kConstantBufferSlots) ||
           (literalElement && IndexOf(operand, 1) >= kConstantBufferElements);
}

void CDAGBuilder::FetchConstantBuffer(const SDecodedOperand& operand, ValueArray& out, uint32_t kind)
{
    OperandRecord bufferIndex = {};
    bool relativeBuffer = IsRelative(operand, 0);
    if (NamesNoConstant(operand)) {
        static constexpr uint32_t kZeros[4] = {};
        BuildLiteral(kZeros, out, kind, true);
        return;
    }
    if (relativeBuffer) {
        BuildRelativeIndex(operand, bufferIndex, 0, ImmediatePart(operand, 0));
    }
    OperandRecord element = {};
    OperandRecord address = {};
    if (IsRelative(operand, 1)) {
        BuildRelativeIndex(operand, element, 1, ImmediatePart(operand, 1));
    } else if (Representation(operand, 1) == IndexRepresentation::Immediate32 && relativeBuffer) {
        element = IntImmediate(IndexOf(operand, 1));
    } else if (Representation(operand, 1) == IndexRepresentation::Immediate32) {
        OperandRecord offset = {};
        MakeShiftedImmediate(IndexOf(operand, 1), kRegisterShift, offset);
        BuildRegisterAddress(operand, IndexOf(operand, 0), address, nullptr);
        BuildIndexedRead(operand, out, &address, &offset, kind, 1);
        return;
    } else {
        return;
    }
    BuildConstantBufferAddress(operand, address, relativeBuffer ? &bufferIndex : nullptr, element);
    const OperandRecord zero = IntImmediate(0);
    BuildIndexedRead(operand, out, &address, &zero, kind, 1);
}

// Returns false when the source is complete without the modifier and swizzle steps.
bool CDAGBuilder::FetchImmediateConstantBuffer(const SDecodedOperand& operand, ValueArray& out, uint32_t kind,
                                               bool unswizzled, bool half)
{
    if (IsRelative(operand, 0)) {
        OperandRecord element = {};
        OperandRecord address = {};
        BuildRelativeIndex(operand, element, 0, ImmediatePart(operand, 0));
        BuildConstantBufferAddress(operand, address, nullptr, element);
        const OperandRecord zero = IntImmediate(0);
        BuildIndexedRead(operand, out, &address, &zero, kind, 0);
        return true;
    }
    // The element's first word is index 0 times four; a word past the buffer reads 0.
    const CDeclarations& declarations = Declarations();
    const auto* data = declarations.GetImmediateConstantBuffer();
    uint32_t words = declarations.GetImmediateConstantBufferSize() / 4;
    uint64_t first = uint64_t{IndexOf(operand, 0)} * 4;
    uint32_t values[4];
    for (uint32_t c = 0; c < 4; ++c) {
        uint64_t word = first + (unswizzled ? c : m_Swizzle[c] & 3);
        values[c] = 0;
        if (data && word < words) {
            std::memcpy(&values[c], data + word * 4, sizeof(uint32_t));
        }
    }
    BuildLiteral(values, out, kind, true);
    ApplySourceModifier(operand, out, kind, half);
    return false;
}

void CDAGBuilder::FetchSource(const SDecodedOperand& operand, ValueArray& out, uint32_t kind, bool unswizzled,
                              bool half)
{
    SetSwizzleForFetch(operand);
    if (operand.Type > ToNumber(OperandType::CycleCounter)) {
        CannotTranslate();
    }
    SDecodedOperand rewritten;
    const SDecodedOperand* source = &operand;
    auto type = static_cast<OperandType>(operand.Type);
    if (IsSystemValueRegister(operand.Type)) {
        rewritten = operand;
        rewritten.Type = ToNumber(OperandType::Temp);
        rewritten.Indices[0].Immediate = static_cast<int32_t>(SystemValueRegister(operand.Type));
        rewritten.Representations[0] = ToNumber(IndexRepresentation::Immediate32);
        source = &rewritten;
        type = OperandType::Temp;
    } else if (type == OperandType::Interface || type == OperandType::ThisPointer) {
        rewritten = AsPseudoArray(operand);
        source = &rewritten;
        type = OperandType::IndexableTemp;
    }
    if (IsType(operand, OperandType::Temp)) {
        RequireInLayout(-1, IndexOf(operand, 0));
    } else if (IsType(operand, OperandType::IndexableTemp) && !IsRelative(operand, 1)) {
        RequireInLayout(static_cast<int32_t>(IndexOf(operand, 0)), IndexOf(operand, 1));
    }
    switch (type) {
    case OperandType::Temp:
        BuildRegisterRead(*source, out, kind, OperandClass::TempLocation, 0);
        break;
    case OperandType::Input:
    case OperandType::OutputControlPoint:
    case OperandType::InputPatchConstant:
        FetchFileElement(*source, out, kind);
        break;
    case OperandType::IndexableTemp:
        FetchIndexableTemp(*source, out, kind);
        break;
    case OperandType::Immediate32:
    case OperandType::Immediate64:
    case OperandType::CycleCounter:
        BuildImmediateSource(*source, out, kind);
        break;
    case OperandType::Sampler:
    case OperandType::Resource:
        out[0] = IntImmediate(IndexOf(*source, 0));
        if (IsRelative(*source, 0)) {
            BuildRelativeIndex(*source, out[0], 0, ImmediatePart(*source, 0));
        }
        break;
    case OperandType::ConstantBuffer:
        FetchConstantBuffer(*source, out, kind);
        break;
    case OperandType::ImmediateConstantBuffer:
        if (!FetchImmediateConstantBuffer(*source, out, kind, unswizzled, half)) {
            return;
        }
        break;
    case OperandType::Label:
    case OperandType::Null:
    case OperandType::InputControlPoint:
        break;
    case OperandType::UnorderedAccessView:
    case OperandType::ThreadGroupSharedMemory:
        out[0] = IntImmediate(IndexOf(*source, 0));
        break;
    default:
        CannotTranslate();
    }
    ApplySourceModifier(*source, out, kind, half);
    if (!unswizzled) {
        ApplySwizzle(out, kind);
    }
}

SDecodedOperand CDAGBuilder::AsPseudoArray(const SDecodedOperand& operand) const
{
    SDecodedOperand rewritten = operand;
    bool thisPointer = IsType(operand, OperandType::ThisPointer);
    if (thisPointer) {
        rewritten.IndexDimension = 2;
        rewritten.Representations[1] = operand.Representations[0];
        rewritten.Indices[1] = operand.Indices[0];
    }
    rewritten.Representations[0] = ToNumber(IndexRepresentation::Immediate32);
    rewritten.Indices[0] = {};
    rewritten.Indices[0].Immediate =
        static_cast<int32_t>(thisPointer ? Declarations().GetDeclaredTempCount() : Declarations().GetTempLimit());
    rewritten.Indices[0].Source = DUDI::kIndexSourceImmediate;
    rewritten.Type = ToNumber(OperandType::IndexableTemp);
    return rewritten;
}

void CDAGBuilder::WriteDestination(const SDecodedOperand& operand, ValueArray& values, uint32_t kind, bool saturate,
                                   const ValueArray* oldValues, bool finishing)
{
    if (saturate) {
        BuildSaturate(values, kind);
    }
    if (operand.SelectionMode != ToNumber(SelectionMode::Mask)) {
        CannotTranslate();
    }
    FinishDestinationValue(operand, finishing, values, kind, oldValues);
    auto type = static_cast<OperandType>(operand.Type);
    switch (type) {
    case OperandType::Temp:
        RequireInLayout(-1, IndexOf(operand, 0));
        BuildRegisterStore(operand, values, kind, OperandClass::TempLocation, 0);
        break;
    case OperandType::Output: {
        OperandRecord address = {};
        OperandRecord* addressRecord = nullptr;
        uint32_t element = 0;
        BuildFileAddress(operand, address, addressRecord, element);
        OperandRecord offset = {};
        BuildElementOffset(operand, element, offset);
        BuildIndexedWrite(operand, values, addressRecord, &offset, kind, element);
        break;
    }
    case OperandType::IndexableTemp:
        if (IsRelative(operand, 1)) {
            OperandRecord offset = {};
            BuildRelativeOffset(operand, offset, 1, ImmediatePart(operand, 1));
            BuildIndexedWrite(operand, values, nullptr, &offset, kind, 1);
        } else {
            RequireInLayout(static_cast<int32_t>(IndexOf(operand, 0)), IndexOf(operand, 1));
            BuildRegisterStore(operand, values, kind, OperandClass::ArrayLocation, 1);
        }
        break;
    case OperandType::Null:
    case OperandType::UnorderedAccessView:
    case OperandType::ThreadGroupSharedMemory:
        break;
    case OperandType::OutputControlPointId:
    case OperandType::InputForkInstanceId:
    case OperandType::InputJoinInstanceId:
    case OperandType::InputGsInstanceId: {
        SDecodedOperand rewritten = operand;
        rewritten.Indices[0].Immediate = static_cast<int32_t>(SystemValueRegister(operand.Type));
        BuildRegisterStore(rewritten, values, kind, OperandClass::TempLocation, 0);
        break;
    }
    default:
        CannotTranslate();
    }
}

void CDAGBuilder::BuildRegisterStore(const SDecodedOperand& operand, const ValueArray& values, uint32_t kind,
                                     uint32_t locationClass, uint32_t dimension)
{
    uint8_t mask = GetSwizzledWriteMask(operand, false);
    uint32_t opcode = kind == ValueKind::Float     ? QOP_STORE_FLOAT
                      : kind == ValueKind::Integer ? QOP_STORE_INT
                      : kind == ValueKind::Double  ? QOP_STORE_DOUBLE
                                                   : QOP_NONE;
    int32_t array = locationClass == OperandClass::ArrayLocation ? static_cast<int32_t>(IndexOf(operand, 0)) : -1;
    ZOQ_SCRATCH(quad);
    for (uint32_t c = 0; c < m_Lanes; c += StepFor(kind)) {
        quad.Renew();
        quad->m_Opcode = opcode;
        quad->m_Array = array;
        quad->m_Operands[0].Record = values[c];
        OperandRecord& place = quad->m_Operands[1].Record;
        place.Kind = kind;
        place.Class = locationClass;
        place.Value[0] = Declarations().GetTempSlot(array, IndexOf(operand, dimension), c);
        quad->SetWriteMask(mask);
        AddComponentQuad(*quad, mask, c);
    }
}

OperandRecord& CDAGBuilder::BuildLaneArgument(OperandRecord& out, const OperandRecord& value, uint32_t component,
                                              uint32_t group, uint32_t kind)
{
    ZOQ_SCRATCH(quad);
    quad->m_Opcode = QOP_LANE_ARGUMENT;
    quad->m_Operands[1].Record = value;
    quad->m_Operands[2].Record = IntImmediate(component);
    quad->m_Operands[3].Record = IntImmediate(group);
    quad->m_Operands[0].Record = NewTemp(kind, &out);
    InsertQuad(*quad);
    return out;
}

void CDAGBuilder::BuildBinary(uint32_t opcode, ValueArray& out, const ValueArray& a, const ValueArray& b, uint32_t kind)
{
    uint8_t mask = GetComponentMapMask();
    ZOQ_SCRATCH(quad);
    for (uint32_t c = 0; c < m_Lanes; c += StepFor(kind)) {
        quad.Renew();
        quad->m_Opcode = opcode;
        quad->m_Operands[1].Record = a[c];
        quad->m_Operands[2].Record = b[c];
        if (opcode == QOP_TEST || opcode == QOP_CASE) {
            quad->SetWriteMask(mask);
            quad->SetOperandMask(1, mask);
            quad->SetOperandMask(2, mask);
        }
        quad->m_Operands[0].Record = NewTemp(kind, &out[c]);
        AddComponentQuad(*quad, mask, c);
    }
}

void CDAGBuilder::BuildUnary(uint32_t opcode, ValueArray& out, const ValueArray& a, uint32_t kind)
{
    uint8_t mask = GetComponentMapMask();
    ZOQ_SCRATCH(quad);
    for (uint32_t c = 0; c < m_Lanes; c += StepFor(kind)) {
        quad.Renew();
        quad->m_Opcode = opcode;
        quad->m_Operands[1].Record = a[c];
        quad->m_Operands[0].Record = NewTemp(kind, &out[c]);
        AddComponentQuad(*quad, mask, c);
    }
}

void CDAGBuilder::BuildTernary(uint32_t opcode, ValueArray& out, const ValueArray& a, const ValueArray& b,
                               const ValueArray& c, uint32_t kind)
{
    uint8_t mask = GetComponentMapMask();
    ZOQ_SCRATCH(quad);
    for (uint32_t k = 0; k < m_Lanes; k += StepFor(kind)) {
        if (m_Lanes > 1 && (mask & (1u << k)) == 0) {
            continue;
        }
        uint32_t second = ResolveTempId(b[k]);
        if (second != kNoTempId && second == ResolveTempId(c[k])) {
            out[k] = c[k];
            continue;
        }
        quad.Renew();
        quad->m_Opcode = opcode;
        quad->m_Operands[1].Record = a[k];
        quad->m_Operands[2].Record = b[k];
        quad->m_Operands[3].Record = c[k];
        quad->m_Operands[0].Record = NewTemp(kind, &out[k]);
        AddComponentQuad(*quad, mask, k);
    }
}

void CDAGBuilder::FillImmediates(ValueArray& out, uint32_t kind, uint32_t value)
{
    for (OperandRecord& record : out) {
        record = {};
        record.Kind = kind;
        record.Class = OperandClass::Immediate;
        record.Value[0] = value;
    }
}

void CDAGBuilder::BuildAddCarry(ValueArray& sum, ValueArray& carry, const ValueArray& a, const ValueArray& b)
{
    ValueArray below = {};
    ValueArray ones = {};
    FillImmediates(ones, ValueKind::Integer, 1);
    BuildBinary(QOP_IADD, sum, a, b, ValueKind::Integer);
    BuildBinary(QOP_ULT, below, sum, a, ValueKind::Integer);
    BuildBinary(QOP_AND, carry, below, ones, ValueKind::Integer);
}

void CDAGBuilder::BuildSubBorrow(ValueArray& difference, ValueArray& borrow, const ValueArray& a, const ValueArray& b)
{
    ValueArray negated = {};
    ValueArray below = {};
    ValueArray ones = {};
    FillImmediates(ones, ValueKind::Integer, 1);
    BuildUnary(QOP_INEG, negated, b, ValueKind::Integer);
    BuildBinary(QOP_IADD, difference, a, negated, ValueKind::Integer);
    BuildBinary(QOP_ULT, below, a, b, ValueKind::Integer);
    BuildBinary(QOP_AND, borrow, below, ones, ValueKind::Integer);
}

void CDAGBuilder::BuildCarryBorrow(uint32_t opcode, ValueArray& out0, ValueArray& out1, const ValueArray& a,
                                   const ValueArray& b)
{
    if (opcode == ToNumber(Opcode::UAddC)) {
        BuildAddCarry(out0, out1, a, b);
    } else if (opcode == ToNumber(Opcode::USubB)) {
        BuildSubBorrow(out0, out1, a, b);
    }
}

void CDAGBuilder::BuildSwapc(ValueArray& out0, ValueArray& out1, const ValueArray& condition, const ValueArray& a,
                             const ValueArray& b)
{
    BuildTernary(QOP_MOVC, out0, condition, b, a, ValueKind::Integer);
    BuildTernary(QOP_MOVC, out1, condition, a, b, ValueKind::Integer);
}

void CDAGBuilder::BuildBitFieldInsert(ValueArray& out, const ValueArray& width, const ValueArray& offset,
                                      const ValueArray& insert, const ValueArray& base)
{
    constexpr uint32_t I = ValueKind::Integer;
    uint32_t shl = m_Lanes == 1 ? QOP_PACKED_ISHL : QOP_ISHL;
    ValueArray ones = {}, allOnes = {}, t = {}, mask = {}, shiftedMask = {}, shifted = {}, x = {}, notMask = {}, y = {};
    FillImmediates(ones, I, 1);
    FillImmediates(allOnes, I, 0xFFFFFFFF);
    BuildBinary(shl, t, ones, width, I);
    BuildBinary(QOP_IADD, mask, t, allOnes, I);
    BuildBinary(shl, shiftedMask, mask, offset, I);
    BuildBinary(shl, shifted, insert, offset, I);
    BuildBinary(QOP_AND, x, shifted, shiftedMask, I);
    BuildUnary(QOP_NOT, notMask, shiftedMask, I);
    BuildBinary(QOP_AND, y, base, notMask, I);
    BuildBinary(QOP_OR, out, x, y, I);
}

void CDAGBuilder::BuildBitFieldExtract(ValueArray& out, const ValueArray& width, const ValueArray& offset,
                                       const ValueArray& source, bool isSigned)
{
    constexpr uint32_t I = ValueKind::Integer;
    uint32_t shl = m_Lanes == 1 ? QOP_PACKED_ISHL : QOP_ISHL;
    uint32_t shr = isSigned ? (m_Lanes == 1 ? QOP_PACKED_ISHR : QOP_ISHR) : (m_Lanes == 1 ? QOP_PACKED_USHR : QOP_USHR);
    ValueArray thirtyTwo = {}, zero = {}, thirtyOne = {};
    FillImmediates(thirtyTwo, I, 32);
    FillImmediates(zero, I, 0);
    FillImmediates(thirtyOne, I, 31);
    ValueArray w = {}, o = {}, negW = {}, a = {}, negO = {}, b = {}, up = {}, d = {}, e = {}, f = {}, g = {}, h = {};
    BuildBinary(QOP_AND, w, width, thirtyOne, I);
    BuildBinary(QOP_AND, o, offset, thirtyOne, I);
    BuildUnary(QOP_INEG, negW, w, I);
    BuildBinary(QOP_IADD, a, thirtyTwo, negW, I);
    BuildUnary(QOP_INEG, negO, o, I);
    BuildBinary(QOP_IADD, b, a, negO, I);
    BuildBinary(shl, up, source, b, I);
    BuildBinary(shr, d, up, a, I);
    BuildBinary(shr, e, source, offset, I);
    BuildBinary(QOP_ULT, f, o, a, I);
    BuildTernary(QOP_SELECT, g, f, d, e, I);
    BuildBinary(QOP_INE, h, w, zero, I);
    BuildBinary(QOP_AND, out, g, h, I);
}

void CDAGBuilder::ApplySourceModifier(const SDecodedOperand& operand, ValueArray& values, uint32_t kind, bool half)
{
    uint32_t modifier = operand.Modifier;
    if (modifier == 0) {
        return;
    }
    // By kind, then modifier: negate, absolute, negated absolute.
    static constexpr uint32_t kModifiers[3][3] = {
        {QOP_FNEG, QOP_FABS, QOP_FABSNEG}, {QOP_INEG, QOP_NONE, QOP_NONE}, {QOP_DNEG, QOP_DABS, QOP_DABSNEG}};
    static constexpr uint32_t kHalfModifiers[3] = {QOP_HNEG, QOP_HABS, QOP_HABSNEG};
    if (modifier > 3 || kind < ValueKind::Float || kind > ValueKind::Double) {
        CannotTranslate();
    }
    uint32_t opcode =
        kind == ValueKind::Float && half ? kHalfModifiers[modifier - 1] : kModifiers[kind - 1][modifier - 1];
    if (opcode == QOP_NONE) {
        CannotTranslate(); // an integer source has no absolute value
    }
    uint8_t mask = GetComponentMapMask();
    ValueArray results = {};
    ZOQ_SCRATCH(quad);
    for (uint32_t c = 0; c < m_Lanes; c += StepFor(kind)) {
        quad.Renew();
        quad->m_Opcode = opcode;
        quad->m_Operands[1].Record = values[c];
        quad->m_Operands[0].Record = NewTemp(kind, &results[c]);
        AddComponentQuad(*quad, mask, c);
    }
    CopyOperand(values, results, mask);
}

void CDAGBuilder::BuildReciprocalSqrt(ValueArray& out, const ValueArray& x, uint32_t kind)
{
    bool isDouble = kind == ValueKind::Double;
    OperandRecord one = {};
    if (isDouble) {
        const uint32_t words[4] = {static_cast<uint32_t>(kDoubleOne), static_cast<uint32_t>(kDoubleOne >> 32),
                                   static_cast<uint32_t>(kDoubleOne), static_cast<uint32_t>(kDoubleOne >> 32)};
        if (m_Lanes == 1) {
            SetFloatImmediateVector(one, words, 1);
        } else {
            SetDoubleImmediate(one, kDoubleOne);
        }
    } else {
        const uint32_t words[4] = {kFloatOne, kFloatOne, kFloatOne, kFloatOne};
        SetFloatImmediateVector(one, words, 1);
    }
    uint8_t mask = GetComponentMapMask();
    ZOQ_SCRATCH(root);
    ZOQ_SCRATCH(quotient);
    for (uint32_t c = 0; c < m_Lanes; c += StepFor(kind)) {
        root.Renew();
        quotient.Renew();
        OperandRecord rootValue = {};
        root->m_Opcode = isDouble ? QOP_DSQRT : QOP_SQRT;
        root->m_Operands[1].Record = x[c];
        root->m_Operands[0].Record = NewTemp(kind, &rootValue);
        AddComponentQuad(*root, mask, c);
        quotient->m_Opcode = isDouble ? QOP_DDIV : QOP_DIV;
        quotient->m_Operands[1].Record = one;
        quotient->m_Operands[2].Record = rootValue;
        quotient->m_Operands[0].Record = NewTemp(kind, &out[c]);
        AddComponentQuad(*quotient, mask, c);
    }
}

} // namespace WGFShaderCompiler
