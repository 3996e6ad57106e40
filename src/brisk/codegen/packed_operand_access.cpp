// The packed form's source access and leaf loads. A source is wanted whole in a vector register, or one component
// of it in a general-purpose register or as an operand; the value is taken wherever it lies (a register of either
// class, a spill slot, an immediate, the shader context), and a leaf that has not been loaded yet is loaded into the
// class its users want.
#include "brisk/codegen/code_generator_packed.h"

#include "brisk/dag/expression_quad.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

#include <bit>

namespace WGFShaderCompiler {

namespace {

// Finds or creates a home for each source just before a user's instruction is emitted.
// EvaluateLeaf sends a leaf to the scalar or the vector loader by what its users want, and a leaf
// may be left unloaded so that its user reads it directly. LoadSourceToVector, LoadComponentToGpr
// and GetComponentOperand then look through a producer's locations in a fixed order, and the first
// two generate an unvisited leaf through GenerateSourceNow. The shared state is the list of
// holdings on each quad and the two register pools, which have to stay in step. A source with no
// usable location ends in an exception, not in a guessed value.
constexpr uint32_t kWholeVector = kAnyComponents;
constexpr uint32_t kVectorBits = 128;

bool IsImmediateOperand(const ExpressionQuad* quad, uint32_t i)
{
    return quad->m_Operands[i].Record.Class == OperandClass::Immediate;
}

// The mask starts at zero, so a quad whose write mask is not filled in counts as needing no
// component. Only the four low bits, x to w, are kept.
uint8_t NeededMask(const ExpressionQuad* quad)
{
    uint8_t mask = 0;
    quad->GetWriteMask(mask);
    return static_cast<uint8_t>(mask & 0xF);
}

// An empty mask is refused as well as one with several bits, so a true result means that
// ComponentIndex gives an exact answer.
bool IsOneComponent(uint8_t mask)
{
    return mask == 1 || mask == 2 || mask == 4 || mask == 8;
}

// Exact only for a mask of one bit: 4 gives 2, that is z. Every other mask falls through to 0, so
// 6 (y and z) would read as x; test with IsOneComponent first where several bits can occur.
uint32_t ComponentIndex(uint8_t mask)
{
    return mask == 2 ? 1 : mask == 4 ? 2 : mask == 8 ? 3 : 0;
}

// Addresses of register files and constant buffers are one 64-bit value, held as component x.
bool IsAddressValue(const ExpressionQuad* node)
{
    return node->m_Operands[0].Record.Kind == ValueKind::Address || node->m_Opcode == QOP_ADDR_REG ||
           node->m_Opcode == QOP_ADDR_CBUF;
}

// Being noreturn, it lets a function end on a refusal without a return statement, as
// LoadComponentToGpr does.
[[noreturn]] void RefuseSource(const char* why)
{
    throw BriskException(BriskCode::Invalid, why);
}

} // namespace

// Only looks: the register is not claimed. Callers that go on to use the result call Take on the
// pool themselves, and Reg::None tells them to try another location.
template <uint32_t N>
uint8_t CodeGeneratorPacked<N>::VectorLocation(const ExpressionQuad* node)
{
    const uint32_t held = node->FindHeldInFile2(kNoHolding);
    return held == kNoHolding ? Reg::None : node->GetHoldingRegister(held);
}

// A deferred leaf emits nothing and owns no register; its loader returns false and the user reads
// the component from memory through GetComponentOperand. A nonzero force overrides this for a
// caller that needs the register at once.
template <uint32_t N>
bool CodeGeneratorPacked<N>::DefersLeaf(ExpressionQuad* quad, uint8_t force)
{
    return !force && (this->m_Declarations->GetOptionBits() & FeatureBit::LeafReadByUser) && HasSingleUse(quad);
}

// Counts the users that work on the value in vector registers. Both tests are ranges over
// enumerators, so reordering the opcodes or the value kinds changes which class a leaf is loaded
// into.
template <uint32_t N>
uint32_t CodeGeneratorPacked<N>::CountVectorUses(ExpressionQuad* quad)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < quad->m_Users.Count(); ++i) {
        const ExpressionQuad* user = quad->m_Users[i];
        const uint32_t opcode = user->m_Opcode;
        const uint32_t kind = user->m_Operands[0].Record.Kind;
        const bool vectorOperation =
            (opcode < QOP_SOA_IADD || opcode >= QOP_SOA_IADD_V) && opcode != QOP_TEST && opcode != QOP_CASE;
        count += vectorOperation && kind >= ValueKind::Float && kind <= ValueKind::Double ? 1 : 0;
    }
    return count;
}

template <uint32_t N>
uint32_t CodeGeneratorPacked<N>::CountGprUses(ExpressionQuad* quad)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < quad->m_Users.Count(); ++i) {
        const ExpressionQuad* user = quad->m_Users[i];
        // A plain store is not counted, so it does not weigh in favour of a general-purpose
        // register.
        if (user->IsPlainStore()) {
            continue;
        }
        const uint32_t opcode = user->m_Opcode;
        const bool indexWork = InRange(opcode, QOP_SOA_IADD, QOP_SOA_ISHL) || opcode == QOP_TEST || opcode == QOP_CASE;
        count += indexWork || user->m_Operands[0].Record.Kind == ValueKind::Address ? 1 : 0;
    }
    return count;
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::HasSingleUse(ExpressionQuad* quad)
{
    const bool leafOrMove = IsDirectLoad(quad->m_Opcode) || IsAddressedLoad(quad->m_Opcode);
    return !leafOrMove || CountVectorUses(quad) == 1 || CountGprUses(quad) == 1;
}

// Valid only when HasComponentByteOffset holds. For z alone the mask is 4, its logarithm 2 and the
// offset 8.
template <uint32_t N>
uint32_t CodeGeneratorPacked<N>::GetComponentByteOffset(ExpressionQuad* quad)
{
    return 4 * Log2Width(NeededMask(quad));
}

// A leaf that holds several needed components, as a vector load does, has no single offset.
template <uint32_t N>
bool CodeGeneratorPacked<N>::HasComponentByteOffset(ExpressionQuad* quad)
{
    return std::has_single_bit(NeededMask(quad));
}

// Expects an operand mask that names one component, and gives its number from 0: a mask of 2 gives
// 1, y.
template <uint32_t N>
uint32_t CodeGeneratorPacked<N>::GetSourceComponent(ExpressionQuad* quad, uint32_t i)
{
    uint8_t mask = 0;
    quad->GetOperandMask(mask, i);
    return ComponentIndex(mask);
}

// The class follows the opcode: a float load takes a whole vector from offset 0, an integer load
// one register at the offset of its single component. On false neither output has been written, so
// the caller must not read them.
template <uint32_t N>
bool CodeGeneratorPacked<N>::AllocateLeafRegister(ExpressionQuad* quad, uint32_t& componentOffset, uint8_t& reg)
{
    switch (quad->m_Opcode) {
    case QOP_LOAD_FLOAT_AT:
        componentOffset = 0;
        reg = this->m_VectorPool.Allocate(quad, kWholeVector);
        return true;
    case QOP_LOAD_INT_AT:
        componentOffset = GetComponentByteOffset(quad);
        reg = this->m_GprPool.Allocate(quad, GetWidthCode(NeededMask(quad)));
        return true;
    default:
        return false;
    }
}

// Forces the load, since a deferred leaf would come back as not generated and be refused here.
// Both callers in this file ignore the returned register and look the value up again, because a
// leaf can land in either register class.
template <uint32_t N>
uint8_t CodeGeneratorPacked<N>::GenerateSourceNow(ExpressionQuad* node)
{
    const auto opcode = static_cast<int32_t>(node->m_Opcode);
    bool generated = false;
    if (node->m_Opcode == QOP_ADDR_REG) {
        generated = EmitRegisterFileLoad(node, opcode);
    } else if (node->m_Opcode == QOP_ADDR_CBUF) {
        generated = this->EmitConstantBufferAddress(node, opcode);
    } else if (IsDirectLoad(node->m_Opcode) || IsAddressedLoad(node->m_Opcode)) {
        generated = EvaluateLeaf(node, 1);
    }
    if (!generated) {
        RefuseSource("a source that cannot be generated before its user");
    }
    node->SetUnused(1);
    return node->GetHoldingRegister(0);
}

template <uint32_t N>
uint8_t CodeGeneratorPacked<N>::LoadSourceToVector(ExpressionQuad* quad, uint32_t i, uint8_t preferred, uint32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_VectorPool;
    ExpressionQuad* node = quad->GetOperandDefinition(i);
    uint8_t found = Reg::None;
    if (IsImmediateOperand(quad, i)) {
        // An immediate has no producer, so this test must come before the one for a missing
        // definition.
        found = this->MaterializeConstant(quad, i);
    } else if (!node) {
        RefuseSource("a source without a value");
    } else if (const uint8_t held = VectorLocation(node); held != Reg::None) {
        pool.Take(held);
        found = held;
    } else if (!node->m_Visited) {
        GenerateSourceNow(node);
        found = VectorLocation(node);
        // EvaluateLeaf puts a one-component leaf without counted vector uses into a
        // general-purpose register, and such a result is refused here rather than moved across.
        if (found == Reg::None) {
            RefuseSource("a generated source without a vector register");
        }
        pool.Take(found);
    } else if (node->HasSpillSlot(kNoHolding)) {
        // The slot is read as 16 bytes, and MOVAPS faults on an address that is not 16-byte
        // aligned, so spill slots of whole vectors must be aligned to 16 from RSP. The preferred
        // register is passed on here, which spares the copy below when it is granted.
        const auto slot = static_cast<int32_t>(node->GetSpillSlot(kNoHolding));
        found = pool.Allocate(node, kWholeVector, preferred, 0);
        e.MOVAPS(e.Xmm(found), e.MemBaseDisp(Reg::RSP, slot, kVectorBits));
    } else if (node->IsImmediateMove()) {
        found = this->MaterializeConstant(node, 1);
    } else {
        RefuseSource("a source that is neither in a register nor in memory");
    }
    if (preferred == Reg::None || preferred == found) {
        return found;
    }
    // The value is copied, not renamed: the register it was found in may still serve other users,
    // so only this use of it is released. The copy has no owner, so later users of the quad do not
    // find it there.
    const uint8_t r = pool.Allocate(nullptr, 0, preferred);
    e.MOVAPS(e.Xmm(r), e.Xmm(found));
    pool.Release(found);
    return r;
}

// The component gets a holding of its own on the owner, beside the vector, so a later request for
// it finds the register without a second extraction. The free entry is looked for before anything
// is allocated or emitted.
template <uint32_t N>
uint8_t CodeGeneratorPacked<N>::ExtractComponent(ExpressionQuad* owner, uint8_t x, uint32_t k, uint32_t c)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const uint32_t entry = static_cast<ExpressionQuadPacked*>(owner)->FindFreeHolding();
    if (entry == kNoHolding) {
        RefuseSource("a value with no location left for a component");
    }
    const uint8_t r = this->m_GprPool.Allocate(owner, c, Reg::None, entry);
    // Three ways to reach the lowest lane, the only one MOVD reads. EXTRACTPS needs SSE4.1 and is
    // used from N = 2 on. For N = 1, z comes down with MOVHLPS, which copies the upper half of x
    // into the lower half of t in one instruction; y and w need a full copy and a shuffle.
    if (k == 0) {
        e.MOVD(e.Gpr32(r), e.Xmm(x));
    } else if (N >= 2) {
        e.EXTRACTPS(e.Gpr32(r), e.Xmm(x), e.Imm8(static_cast<uint8_t>(k)));
    } else {
        // The shifts work on a copy: the value stays whole in its register for its other users.
        const uint8_t t = this->m_VectorPool.Allocate();
        if (k == 2) {
            e.MOVHLPS(e.Xmm(t), e.Xmm(x));
        } else {
            e.MOVAPS(e.Xmm(t), e.Xmm(x));
            this->MoveComponent(e.Xmm(t), static_cast<int8_t>(k), 0);
        }
        e.MOVD(e.Gpr32(r), e.Xmm(t));
        this->m_VectorPool.Release(t);
    }
    return r;
}

// The preferred register is only a hint: it is passed on for a reload from a spill slot and
// ignored on the other paths, so callers must use the register returned.
template <uint32_t N>
uint8_t CodeGeneratorPacked<N>::LoadComponentToGpr(ExpressionQuad* quad, uint32_t i, uint8_t preferred, uint32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_GprPool;
    const uint32_t k = GetSourceComponent(quad, i);
    if (IsImmediateOperand(quad, i)) {
        const OperandRecord& record = quad->m_Operands[i].Record;
        // With VectorFlag set the record has a word for each component, so k = 2 reads Value[2];
        // without it Value[0] stands for all of them.
        return pool.GetConstantRegister(record.VectorFlag ? record.Value[k] : record.Value[0]);
    }
    ExpressionQuad* node = quad->GetOperandDefinition(i);
    if (!node) {
        RefuseSource("a source without a value");
    }
    // Holdings number components from 1, so z (k = 2) is looked up as 3. An address is one value
    // and is accepted under any component.
    const uint32_t c = IsAddressValue(node) ? kAnyComponents : k + 1;
    // Generated only when neither class holds the value; the lookups below then run on the new
    // holdings. A register of the right class is tried first because it costs no instruction.
    if (!node->m_Visited && node->FindHeldInFile1(c) == kNoHolding && VectorLocation(node) == Reg::None) {
        GenerateSourceNow(node);
    }
    if (node->FindHeldInFile1(c) != kNoHolding) {
        return this->TakeLocationRegister(node, RegisterClass::Gpr, c);
    }
    if (const uint8_t x = VectorLocation(node); x != Reg::None) {
        this->m_VectorPool.Take(x);
        return ExtractComponent(node, x, k, c);
    }
    if (node->HasSpillSlot(kNoHolding)) {
        // For a float z in a slot at 64 this reads 4 bytes at RSP + 72. An address is read as 8
        // bytes from the start of the slot, whatever component was asked for, since half of it
        // would be no pointer.
        const bool wide = node->m_Operands[0].Record.Kind == ValueKind::Double || IsAddressValue(node);
        const auto offset = static_cast<int32_t>(node->GetSpillSlot(kNoHolding) + (IsAddressValue(node) ? 0 : 4 * k));
        const uint8_t g = pool.Allocate(node, c, preferred);
        e.MOV(wide ? e.Gpr64(g) : e.Gpr32(g), e.MemBaseDisp(Reg::RSP, offset, wide ? 64 : 32));
        return g;
    }
    if (node->IsImmediateMove()) {
        const OperandRecord& record = node->m_Operands[1].Record;
        return pool.GetConstantRegister(record.VectorFlag ? record.Value[k] : record.Value[0]);
    }
    // A producer that kept its value nowhere: there is nothing to read.
    RefuseSource("a source without a location");
}

// Prefers forms that need no new register: an immediate, a register already holding the component,
// then memory. The result may therefore be a memory operand or an immediate, and the instruction
// using it must accept either.
template <uint32_t N>
Operand CodeGeneratorPacked<N>::GetComponentOperand(ExpressionQuad* quad, uint32_t i)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const uint32_t k = GetSourceComponent(quad, i);
    if (IsImmediateOperand(quad, i)) {
        const OperandRecord& record = quad->m_Operands[i].Record;
        return e.Imm(static_cast<int32_t>(record.VectorFlag ? record.Value[k] : record.Value[0]));
    }
    ExpressionQuad* node = quad->GetOperandDefinition(i);
    if (!node) {
        RefuseSource("a source without a value");
    }
    if (node->FindHeldInFile1(k + 1) != kNoHolding) {
        return e.Gpr32(this->TakeLocationRegister(node, RegisterClass::Gpr, k + 1));
    }
    // The slot is used only when no vector register holds the value; otherwise the last line
    // extracts the component from that register.
    if (node->HasSpillSlot(kNoHolding) && VectorLocation(node) == Reg::None) {
        const auto slot = static_cast<int32_t>(node->GetSpillSlot(kNoHolding));
        const bool wide = node->m_Operands[0].Record.Kind == ValueKind::Double;
        return e.MemBaseDisp(Reg::RSP, slot + static_cast<int32_t>(4 * k), wide ? 64 : 32);
    }
    // Must precede the direct-load test: the loaders treat an immediate move as a constant, not as
    // something to read from the context.
    if (node->IsImmediateMove()) {
        const OperandRecord& record = node->m_Operands[1].Record;
        return e.Imm(static_cast<int32_t>(record.VectorFlag ? record.Value[k] : record.Value[0]));
    }
    if (IsDirectLoad(node->m_Opcode) && !node->m_Visited) {
        // A leaf left to this user: its component is read from the shader context.
        return this->GetTempOperand(node, k, 32);
    }
    // Anything else is loaded, from its vector register when it has one; a producer without any location refuses.
    return e.Gpr32(LoadComponentToGpr(quad, i));
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EvaluateLeaf(ExpressionQuad* quad, uint8_t force)
{
    const auto opcode = static_cast<int32_t>(quad->m_Opcode);
    // One component and no vector use means a general-purpose register. A leaf that needs x and y,
    // or has even one vector use, is loaded whole.
    const bool scalar = CountVectorUses(quad) == 0 && IsOneComponent(NeededMask(quad));
    switch (quad->m_Opcode) {
    case QOP_LOAD_FLOAT:
    case QOP_LOAD_DOUBLE:
    case QOP_LOAD_INT:
        return scalar ? LoadLeafScalar(quad, force) : LoadLeafVector(quad, force);
    case QOP_ADDR_REG:
        return EmitRegisterFileLoad(quad, opcode);
    case QOP_ADDR_CBUF:
        return this->EmitConstantBufferAddress(quad, opcode);
    case QOP_LOAD_FLOAT_AT:
    case QOP_LOAD_DOUBLE_AT:
    case QOP_LOAD_INT_AT:
        if (!scalar) {
            // The form moves every whole value as a vector of floats.
            quad->m_Opcode = QOP_LOAD_FLOAT_AT;
        }
        return this->EmitMemorySourceOperation(quad, force);
    default:
        return false;
    }
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::LoadLeafScalar(ExpressionQuad* quad, uint8_t force)
{
    if (DefersLeaf(quad, force)) {
        return false;
    }
    const uint8_t mask = NeededMask(quad);
    // Guards callers that did not come through EvaluateLeaf's choice: one register cannot hold
    // several components.
    if (!IsOneComponent(mask)) {
        return LoadLeafVector(quad, force);
    }
    const uint32_t k = ComponentIndex(mask);
    RegisterPool& pool = this->m_GprPool;
    if (quad->IsImmediateMove()) {
        const OperandRecord& record = quad->m_Operands[1].Record;
        const uint8_t g = pool.GetConstantRegister(record.VectorFlag ? record.Value[k] : record.Value[0]);
        // Bound as entry 0, the one GenerateSourceNow reads back.
        pool.Bind(g, quad, k + 1, 0);
        return true;
    }
    const uint8_t g = pool.Allocate(quad, k + 1);
    this->m_Encoder->MOV(this->m_Encoder->Gpr32(g), this->GetTempOperand(quad, k, 32));
    return true;
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::LoadLeafVector(ExpressionQuad* quad, uint8_t force)
{
    if (DefersLeaf(quad, force)) {
        return false;
    }
    RegisterPool& pool = this->m_VectorPool;
    // A leaf already in a vector register is claimed again instead of loaded twice.
    if (const uint8_t held = VectorLocation(quad); held != Reg::None) {
        pool.Take(held);
        return true;
    }
    if (quad->IsImmediateMove()) {
        pool.Bind(this->MaterializeConstant(quad, 1), quad, kWholeVector, 0);
        return true;
    }
    const uint8_t r = pool.Allocate(quad, kWholeVector);
    // The whole value is read from component 0 on, so its place in the context must be 16-byte
    // aligned for MOVAPS.
    this->m_Encoder->MOVAPS(this->m_Encoder->Xmm(r), this->GetTempOperand(quad, 0, kVectorBits));
    return true;
}

// The address of a register file, held as component x: what the accesses through it and their readiness test find.
template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitRegisterFileLoad(ExpressionQuad* quad, int32_t)
{
    // The address is computed once per quad; a repeated request claims the register that has it.
    if (quad->FindHeldInFile1(1) != kNoHolding) {
        this->m_GprPool.Take(quad->GetHoldingRegister(quad->FindHeldInFile1(1)));
        return true;
    }
    uint8_t index = Reg::None;
    uint32_t element = 0;
    const ExpressionQuad* outer = quad->m_Operands[2].Definition;
    const uint32_t k = GetSourceComponent(quad, 2);
    // A computed index goes through a register, a constant one becomes a fixed element of the
    // operand. With no index at all the element stays 0. Both are clamped before they form an
    // address.
    if (outer && !outer->IsImmediateMove()) {
        index = this->ClampInputVertexIndex(quad, LoadComponentToGpr(quad, 2));
    } else if (outer) {
        const OperandRecord& record = outer->m_Operands[1].Record;
        element = record.VectorFlag ? record.Value[k] : record.Value[0];
    } else if (IsImmediateOperand(quad, 2)) {
        element = quad->m_Operands[2].Record.Value[k];
    }
    element = this->ClampInputVertexElement(quad, element);
    const uint8_t g = this->m_GprPool.Allocate(quad, 1, Reg::None, 0);
    this->m_Encoder->MOV(this->m_Encoder->Gpr64(g), this->GetRegisterFileOperand(quad, element, index));
    // The index is part of the memory operand, so it is released only after the MOV; released
    // earlier, its register could be handed out while still needed.
    if (index != Reg::None) {
        this->m_GprPool.Release(index);
    }
    return true;
}

// The member definitions are visible only in this source, so every N in use must be instantiated
// here or its users fail to link.
template class CodeGeneratorPacked<1>;
template class CodeGeneratorPacked<2>;
template class CodeGeneratorPacked<3>;

} // namespace WGFShaderCompiler
