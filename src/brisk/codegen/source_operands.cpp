#include "brisk/codegen/code_generator.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/front/code_container.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

#include <algorithm>

namespace WGFShaderCompiler {

using DUDI::OperandType;
using DUDI::ToNumber;

namespace {

constexpr uint32_t kFourWords = 4;
constexpr uint32_t kElementBytes = 16;
// Register-file entries are 8-byte pointers.
constexpr uint32_t kEntryScaleCode = 3;

// The register file that an operand type addresses.
struct SFileBinding {
    OperandType Type;
    ContextBinding Binding;
};

constexpr SFileBinding kFileBindings[] = {
    {OperandType::Input, ContextBinding::InputBuffers},
    {OperandType::ConstantBuffer, ContextBinding::ConstantBuffers},
    {OperandType::ImmediateConstantBuffer, ContextBinding::ImmediateConstantBuffer},
    {OperandType::OutputControlPoint, ContextBinding::OutputControlPoints},
    {OperandType::InputPatchConstant, ContextBinding::PatchConstants},
};

ContextBinding FileBinding(uint32_t operandType)
{
    for (const SFileBinding& file : kFileBindings) {
        if (DUDI::ToNumber(file.Type) == operandType) {
            return file.Binding;
        }
    }
    return ContextBinding::OutputBuffers;
}

// The four words of an immediate: its own when it carries four, else its first four times.
void ImmediateWords(const OperandRecord& record, uint32_t words[kFourWords])
{
    const bool fourWords = record.Kind == ValueKind::Double || record.VectorFlag != 0;
    for (uint32_t i = 0; i < kFourWords; ++i) {
        words[i] = fourWords ? record.Value[i] : record.Value[0];
    }
}

[[noreturn]] void RefuseSource(const char* why)
{
    throw BriskException(BriskCode::Invalid, why);
}

bool IsSingleComponentMask(uint8_t mask)
{
    return mask == 1 || mask == 2 || mask == 4 || mask == 8;
}

// The general-purpose register that holds the component that a read of source i selects. One that holds a component
// of a value that the read takes whole cannot stand for it, and the value is read from its other location. The
// one-component forms keep no masks: there the register holds the value.
uint32_t GprHoldingForRead(const ExpressionQuad* quad, uint32_t i, const ExpressionQuad* node)
{
    uint8_t written = 0;
    node->GetWriteMask(written);
    if ((written & 0xF) == 0) {
        return node->FindHeldInFile1(kAnyComponents);
    }
    uint8_t read = 0;
    quad->GetOperandMask(read, i);
    return IsSingleComponentMask(read) ? node->FindHeldInFile1(GetWidthCode(read)) : kNoHolding;
}

bool IsLeafMove(uint32_t opcode)
{
    return IsDirectLoad(opcode) || opcode == QOP_ADDR_CBUF;
}

} // namespace

template <uint32_t N>
Operand CodeGenerator<N>::GetSourceOperand(ExpressionQuad* quad, uint32_t i)
{
    return SourceOperand(quad, i, false);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetSourceOperand64(ExpressionQuad* quad, uint32_t i)
{
    return SourceOperand(quad, i, true);
}

template <uint32_t N>
Operand CodeGenerator<N>::SourceOperand(ExpressionQuad* quad, uint32_t i, bool is64)
{
    const uint32_t width = IsVectorForm() ? m_Encoder->GetVectorBits() : is64 ? 64 : 32;
    ExpressionQuad* node = quad->GetOperandDefinition(i);
    OperandRecord record{};
    quad->GetOperand(record, i);
    if (record.Class == OperandClass::Immediate) {
        return is64 ? GetImmediateOperand64(record) : GetImmediateOperand(record);
    }
    if (!node) {
        RefuseSource("a source without a value");
    }
    if (node->FindHeldInFile2(kNoHolding) != kNoHolding) {
        return Vector(TakeLocationRegister(node, RegisterClass::Vector, kNoHolding));
    }
    const uint32_t lanes = GetValueLaneCount();
    if (GprHoldingForRead(quad, i, node) != kNoHolding && (is64 ? lanes != 4 : lanes == 1)) {
        return Vector(CopyAcrossClasses(quad, i, RegisterClass::Vector));
    }
    const bool sharedInRegister = CountVectorUses(node) >= 2;
    if (node->HasSpillSlot(kNoHolding)) {
        if (!sharedInRegister) {
            return m_Encoder->MemBaseDisp(Reg::RSP, static_cast<int32_t>(node->GetSpillSlot(kNoHolding)), width);
        }
    } else if (node->m_Opcode == QOP_ADDR_REG) {
        return GetRegisterFileOperand(node, 0);
    } else if (IsLeafMove(node->m_Opcode)) {
        const OperandRecord& leaf = node->m_Operands[1].Record;
        if (leaf.Class == OperandClass::Immediate) {
            return is64 ? GetImmediateOperand64(leaf) : GetImmediateOperand(leaf);
        }
        return GetTempOperand(node, 0, width);
    }
    if (sharedInRegister) {
        return Vector(IsDoubleOperation(quad->m_Opcode) ? LoadSource(quad, i) : LoadSourceToVector(quad, i));
    }
    if (IsAddressedLoad(node->m_Opcode)) {
        return GetIndexedOperand(quad, node, GetLeafByteOffset(node), width);
    }
    RefuseSource("a source that is neither in a register nor in memory");
}

template <uint32_t N>
Operand CodeGenerator<N>::GetImmediateOperand(const OperandRecord& record)
{
    uint32_t words[kFourWords];
    ImmediateWords(record, words);
    return GetVectorConstant(words, IsVectorForm() ? m_Encoder->GetVectorBits() : 32);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetImmediateOperand64(const OperandRecord& record)
{
    uint32_t words[kFourWords];
    ImmediateWords(record, words);
    return GetVectorConstant(words, IsVectorForm() ? m_Encoder->GetVectorBits() : 64);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetVectorConstant(const uint32_t* words, uint32_t width)
{
    if (const uint8_t held = m_VectorPool.FindConstantVector(words); held != Reg::None) {
        return Vector(held);
    }
    if (std::all_of(words, words + kFourWords, [](uint32_t w) { return w == 0; })) {
        const uint8_t r = m_VectorPool.Allocate();
        m_Encoder->XORPS(Vector(r), Vector(r));
        m_VectorPool.SetConstant(r, 0);
        return Vector(r);
    }
    return m_Encoder->MemConstant(words, width);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetBroadcastConstant(uint32_t value, uint32_t width)
{
    const bool wide = width == m_Encoder->GetVectorBits();
    const auto registerOf = [&](uint8_t r) { return wide ? Vector(r) : m_Encoder->Xmm(r); };
    const uint32_t words[kFourWords] = {value, value, value, value};
    if (const uint8_t held = m_VectorPool.FindConstantVector(words); held != Reg::None) {
        return registerOf(held);
    }
    if (value != 0) {
        return m_Encoder->MemConstant4x32(value, width);
    }
    const uint8_t r = m_VectorPool.Allocate();
    m_Encoder->XORPS(registerOf(r), registerOf(r));
    m_VectorPool.SetConstant(r, 0);
    return registerOf(r);
}

template <uint32_t N>
uint8_t CodeGenerator<N>::TakeLocationRegister(ExpressionQuad* node, RegisterClass registerClass, uint32_t argument)
{
    if (registerClass != RegisterClass::Gpr && registerClass != RegisterClass::Vector) {
        RefuseSource("a register class without a pool");
    }
    const bool vector = registerClass == RegisterClass::Vector;
    const uint32_t location = vector ? node->FindHeldInFile2(kNoHolding) : node->FindHeldInFile1(argument);
    if (location == kNoHolding) {
        RefuseSource("a value without a register of the class");
    }
    const uint8_t r = node->GetHoldingRegister(location);
    (vector ? m_VectorPool : m_GprPool).Take(r);
    return r;
}

template <uint32_t N>
uint8_t CodeGenerator<N>::CopyAcrossClasses(ExpressionQuad* quad, uint32_t i, RegisterClass registerClass)
{
    ExpressionQuad* node = quad->GetOperandDefinition(i);
    if (!node || (registerClass != RegisterClass::Gpr && registerClass != RegisterClass::Vector)) {
        return Reg::None;
    }
    if (registerClass == RegisterClass::Vector) {
        uint8_t mask = 0;
        quad->GetOperandMask(mask, i);
        const uint32_t from = node->FindHeldInFile1(GetWidthCode(mask));
        if (from == kNoHolding) {
            RefuseSource("a value without a general-purpose register");
        }
        const uint8_t g = node->GetHoldingRegister(from);
        const uint8_t v = m_VectorPool.Allocate(node, 0, Reg::None, from == 0 ? 1 : 0);
        m_Encoder->MOVD(m_Encoder->Xmm(v), m_Encoder->Gpr32(g));
        return v;
    }
    const uint32_t from = node->FindHeldInFile2(kNoHolding);
    if (from == kNoHolding) {
        RefuseSource("a value without a vector register");
    }
    const uint8_t x = node->GetHoldingRegister(from);
    const uint8_t g = m_GprPool.Allocate(node, 0, Reg::None, from == 0 ? 1 : 0);
    m_Encoder->MOVD(m_Encoder->Gpr32(g), m_Encoder->Xmm(x));
    return g;
}

template <uint32_t N>
uint8_t CodeGenerator<N>::LoadNodeIntoRegister(ExpressionQuad* stop, ExpressionQuad* node, uint32_t location,
                                               uint8_t preferred, uint32_t form, uint32_t width, RegisterPool& pool,
                                               uint32_t element)
{
    // No quad kind has a home node, so the walk stops at once unless a stop node is given.
    ExpressionQuad* const home = nullptr;
    if (home == stop) {
        return Reg::None;
    }
    const uint8_t r = pool.Allocate(node, 0, preferred, location);
    const Operand destination = pool.GetClass() == RegisterClass::Gpr ? m_Encoder->Gpr32(r) : m_Encoder->Xmm(r);
    EmitBinaryByForm(form, destination, GetTempOperand(node, element, width));
    return r;
}

template <uint32_t N>
uint32_t CodeGenerator<N>::GetTempAddress(uint8_t& base, uint32_t temp)
{
    const uint32_t declared = m_Declarations->GetDeclaredTempCount();
    ContextBinding binding = ContextBinding::Temps;
    uint32_t first = 0;
    uint32_t second = 0;
    if (temp == declared) {
        binding = ContextBinding::InterfaceThisBuffers;
    } else if (temp == declared + 1) {
        binding = ContextBinding::InterfaceBuffers;
    } else {
        const uint32_t slot = m_Declarations->GetTempSlot(static_cast<int32_t>(temp), 0, 0);
        first = CDeclarations::SlotToRegister(slot);
        second = CDeclarations::SlotToComponent(slot);
    }
    base = m_Bindings->GetBaseRegister(binding);
    return m_Bindings->GetOffset(binding, first, second);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetTempOperand(ExpressionQuad* node, uint32_t component, uint32_t width)
{
    const uint32_t slot = node->GetSlot();
    const uint32_t declared = m_Declarations->GetDeclaredTempCount();
    const auto array = static_cast<uint32_t>(node->m_Array);
    const uint32_t stage = Stage();
    ContextBinding binding = ContextBinding::Temps;
    uint32_t first = CDeclarations::SlotToRegister(slot);
    if (node->m_Array >= 0 && array == declared) {
        binding = ContextBinding::InterfaceThisBuffers;
    } else if (node->m_Array >= 0 && array == declared + 1) {
        binding = ContextBinding::InterfaceBuffers;
    } else if (stage >= ShaderStage::Geometry && stage <= ShaderStage::Domain &&
               m_Declarations->IsPrimitiveIdSlot(slot)) {
        binding = ContextBinding::PrimitiveId;
        first = 0;
    } else if (stage == ShaderStage::Compute && m_Declarations->IsThreadIdSlot(slot)) {
        binding = ContextBinding::ThreadValue16L;
        first = 0;
    } else if (stage == ShaderStage::Compute && m_Declarations->IsThreadGroupIdSlot(slot)) {
        binding = ContextBinding::GroupValue;
        first = 0;
    } else if (stage == ShaderStage::Compute && m_Declarations->IsThreadIdInGroupSlot(slot)) {
        binding = ContextBinding::ThreadValue;
        first = 0;
    } else if (stage == ShaderStage::Compute && m_Declarations->IsThreadIdInGroupFlattenedSlot(slot)) {
        binding = ContextBinding::ThreadValue32L;
        first = 0;
    } else if (stage == ShaderStage::Domain && m_Declarations->IsDomainPointSlot(slot)) {
        binding = ContextBinding::DomainPoint;
        first = 0;
    }
    return ContextOperand(binding, first, CDeclarations::SlotToComponent(slot) + component, 0, width);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetRegisterFileOperand(ExpressionQuad* node, uint32_t element, uint8_t index)
{
    const uint32_t word = node->m_Operands[1].Record.Value[0];
    const ContextBinding binding = FileBinding(Upper16(word));
    const auto displacement = static_cast<int32_t>(m_Bindings->GetOffset(binding, ZeroExtend16(word) + element, 0));
    const uint8_t base = m_Bindings->GetBaseRegister(binding);
    if (index == Reg::None) {
        return m_Encoder->MemBaseDisp(base, displacement, 64);
    }
    return m_Encoder->Mem(kEntryScaleCode, index, base, displacement, 64);
}

template <uint32_t N>
bool CodeGenerator<N>::GetStaticConstantBufferAccess(ExpressionQuad* node, uint32_t& buffer, uint32_t& element)
{
    const ExpressionQuad* file = node->m_Operands[1].Definition;
    if (node->m_Operands[1].Record.Kind == ValueKind::None || !file || file->m_Opcode == QOP_ADDR_CBUF ||
        node->m_Operands[2].Definition || !IsValidQuadOperand(node->m_Operands[2].Record)) {
        return false;
    }
    const OperandRecord& fileRecord = file->m_Operands[1].Record;
    if (fileRecord.Class != OperandClass::RegisterWord ||
        Upper16(fileRecord.Value[0]) != DUDI::ToNumber(OperandType::ConstantBuffer)) {
        return false;
    }
    buffer = ZeroExtend16(fileRecord.Value[0]);
    element = node->m_Operands[2].Record.Value[GetSourceComponent(node, 2)] / kElementBytes;
    return true;
}

template <uint32_t N>
Operand CodeGenerator<N>::GetIndexedOperand(ExpressionQuad* user, ExpressionQuad* node, uint32_t byteOffset,
                                            uint32_t width)
{
    const auto keepReadBy = [&](uint32_t i) {
        ExpressionQuad* source = node->m_Operands[i].Definition;
        if (user && source && !source->m_Users.Contains(node)) {
            source->m_Users.Append(node);
        }
    };
    uint8_t base = Reg::None;
    int32_t displacement = 0;
    if (node->m_Operands[1].Record.Kind != ValueKind::None) {
        base = LoadComponentToGpr(node, 1);
        keepReadBy(1);
    } else {
        displacement = static_cast<int32_t>(GetTempAddress(base, static_cast<uint32_t>(node->m_Array)));
    }
    uint32_t buffer = 0;
    uint32_t element = 0;
    const bool staticConstant = GetStaticConstantBufferAccess(node, buffer, element);
    if (staticConstant) {
        m_CodeContainer->RaiseMaximum(buffer, static_cast<int32_t>(element));
    }
    // A user that reads the access in place while other readers still wait for it leaves the address and index
    // with the node: they load it again, or it is generated for them, from the same sources.
    const bool lastReader = !user || std::all_of(node->m_Users.begin(), node->m_Users.end(),
                                                 [&](const ExpressionQuad* reader) { return reader == user; });
    const auto releaseSources = [&] {
        if (lastReader) {
            node->DetachFromDefinitions();
        }
    };
    const auto offset = static_cast<int32_t>(byteOffset);
    if (!node->m_Operands[2].Definition) {
        releaseSources();
        const uint32_t k = GetSourceComponent(node, 2);
        const uint32_t scale = staticConstant ? 1 : GetValueLaneCount();
        const auto index = static_cast<int32_t>(node->m_Operands[2].Record.Value[k] * scale);
        return m_Encoder->MemBaseDisp(base, displacement + index + offset, width);
    }
    const uint8_t x = LoadComponentToGpr(node, 2);
    keepReadBy(2);
    releaseSources();
    return m_Encoder->Mem(0, x, base, displacement + offset, width);
}

template <uint32_t N>
uint8_t CodeGenerator<N>::LoadSource(ExpressionQuad* quad, uint32_t i, uint8_t preferred)
{
    return LoadSourceToVector(quad, i, preferred, kWholeValue);
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
