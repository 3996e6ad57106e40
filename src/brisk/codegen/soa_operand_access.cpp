// The structure-of-arrays form's source access, leaf loads and stores. A value lives in one vector register, lane i
// in element i; a uniform value may also live in a general-purpose register. Stores in a block that may run with
// lanes off merge the new value under the lane mask.
#include "brisk/codegen/code_generator_soa.h"

#include "brisk/dag/basic_block.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

#include <functional>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;

namespace {

// PSHUFD selectors that double each mask word to cover a 64-bit lane: 0x50 picks words 0, 0, 1, 1
// for lanes 0 and 1, and 0xFA picks 2, 2, 3, 3 for lanes 2 and 3.
constexpr uint8_t kLowHalfMask = 0x50;
constexpr uint8_t kHighHalfMask = 0xFA;
constexpr uint32_t kVectorFile = ToNumber(RegisterClass::Vector);
constexpr uint8_t kBroadcastWord = 0x00;

constexpr uint32_t Form(EncoderInstruction instruction)
{
    return static_cast<uint32_t>(instruction);
}

bool IsImmediateOperand(const ExpressionQuad* quad, uint32_t i)
{
    return quad->m_Operands[i].Record.Class == OperandClass::Immediate;
}

uint32_t ImmediateWord(const ExpressionQuad* quad, uint32_t i)
{
    return quad->m_Operands[i].Record.Value[0];
}

// Being noreturn, it can end a branch or a whole function, as in LoadComponentToGpr, where no
// register could be returned.
[[noreturn]] void RefuseSource(const char* why)
{
    throw BriskException(BriskCode::Invalid, why);
}

} // namespace

// Looks up where a node is held and emits nothing. With kWholeValue a holding at any location will
// do; otherwise that one location must be in the vector file, and a copy in a general-purpose
// register counts as Reg::None. A caller that goes on to use the register calls Take on it itself.
template <uint32_t N>
uint8_t CodeGeneratorSOA<N>::VectorLocation(const ExpressionQuad* node, uint32_t location) const
{
    if (location == kWholeValue) {
        const uint32_t held = node->FindHeldInFile2(kNoHolding);
        return held == kNoHolding ? Reg::None : node->GetHoldingRegister(held);
    }
    return node->GetHoldingFile(location) == kVectorFile ? node->GetHoldingRegister(location) : Reg::None;
}

// Decides whether a leaf is left for its user to generate or to read in place. That needs the
// option bit, a single use and a first operand that does not vary; a second user would otherwise
// repeat the load. A nonzero force overrides all this, which is how GenerateSourceNow gets a
// deferred leaf generated at last.
template <uint32_t N>
bool CodeGeneratorSOA<N>::DefersLeaf(ExpressionQuad* quad, uint8_t force)
{
    if (force || !(this->m_Declarations->GetOptionBits() & FeatureBit::LeafReadByUser)) {
        return false;
    }
    const ExpressionQuad* first = quad->m_Operands[1].Definition;
    return !(first && first->m_Varying) && HasSingleUse(quad);
}

// Generates a leaf that was deferred, at the moment its user needs it. The 1 passed along is the
// force flag: without it DefersLeaf could answer true again and no code would come out.
template <uint32_t N>
void CodeGeneratorSOA<N>::GenerateSourceNow(ExpressionQuad* node)
{
    const auto opcode = static_cast<int32_t>(node->m_Opcode);
    bool generated = false;
    switch (node->m_Opcode) {
    case QOP_ADDR_REG:
        generated = this->EmitRegisterFileLoad(node, opcode);
        break;
    case QOP_ADDR_CBUF:
        generated = this->EmitConstantBufferAddress(node, opcode);
        break;
    // Goes straight to the vector form. Through EvaluateLeaf a uniform double with no vector uses
    // would take the scalar path, and LoadDoubleSource would not find its two vector registers.
    case QOP_LOAD_DOUBLE:
        generated = EmitLoadDouble(node, 1);
        break;
    case QOP_LOAD_DOUBLE_AT:
        generated = this->EmitMemorySourceOperation(node, 1);
        break;
    default:
        generated = EvaluateLeaf(node, 1);
        break;
    }
    if (!generated) {
        RefuseSource("a source that cannot be generated before its user");
    }
    // Reached only after successful generation, since a false result has thrown above.
    node->SetUnused(1);
}

// Returns a vector register with operand i in it, trying the cheapest source first: a constant, a
// register that already holds it, a broadcast from a general-purpose register, generation on the
// spot, and last the spill slot. The register may be shared with other readers, so a caller that
// wants to overwrite it must first detach, acquire or copy it.
template <uint32_t N>
uint8_t CodeGeneratorSOA<N>::LoadSourceToVector(ExpressionQuad* quad, uint32_t i, uint8_t preferred, uint32_t selector)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_VectorPool;
    uint8_t found = Reg::None;
    ExpressionQuad* node = quad->GetOperandDefinition(i);
    if (IsImmediateOperand(quad, i) || !node) {
        if (!IsImmediateOperand(quad, i)) {
            RefuseSource("a source without a value");
        }
        found = this->MaterializeConstant(quad, i);
    } else if (const uint8_t held = VectorLocation(node, selector); held != Reg::None) {
        pool.Take(held);
        found = held;
    } else if (node->IsImmediateMove()) {
        // An immediate move needs no code of its own: its value is read from the node's operand 1.
        // SetConstant records the value, so a later request for the same one can find this
        // register instead of loading again.
        const uint32_t value = ImmediateWord(node, 1);
        found = pool.GetConstantRegister(value);
        if (found == Reg::None) {
            found = pool.Allocate();
            e.MOVAPS(this->Vector(found), e.MemConstant4x32(value, VectorBits()));
            pool.SetConstant(found, value);
        }
    } else if (const uint32_t from = node->FindHeldInFile1(kAnyComponents); from != kNoHolding) {
        // A value that every lane shares, kept in a general-purpose register: each lane gets a copy.
        const uint8_t g = node->GetHoldingRegister(from);
        this->m_GprPool.Take(g);
        found = pool.Allocate();
        e.MOVD(e.Xmm(found), e.Gpr32(g));
        // MOVD fills just the lowest element; the shuffle copies it to the other lanes.
        this->EmitBroadcastShuffle(found, kBroadcastWord);
    } else if (!node->m_Visited) {
        GenerateSourceNow(node);
        // The whole-value selector is no location number, so location 0 is asked for after
        // generation, as it is for the spill slot below.
        found = VectorLocation(node, selector == kWholeValue ? 0 : selector);
        if (found == Reg::None) {
            RefuseSource("a generated source without a vector register");
        }
        pool.Take(found);
    } else if (node->HasSpillSlot(kNoHolding)) {
        // Tried after the m_Visited test: a node that has not been generated yet has nothing to
        // reload.
        const uint32_t location = selector == kWholeValue ? 0 : selector;
        found = pool.Allocate(node, 0, preferred, location);
        e.MOVAPS(this->Vector(found),
                 e.MemBaseDisp(Reg::RSP, static_cast<int32_t>(node->GetSpillSlot(location)), VectorBits()));
    } else {
        RefuseSource("a source that is neither in a register nor in memory");
    }
    // With a preferred register the value must end up exactly there. If it was found elsewhere it
    // is copied and the first register released, so the caller still holds just one.
    if (preferred == Reg::None || preferred == found) {
        return found;
    }
    const uint8_t r = pool.Allocate(nullptr, 0, preferred);
    e.MOVAPS(this->Vector(r), this->Vector(found));
    pool.Release(found);
    return r;
}

// Returns a general-purpose register with operand i. One register stands for all lanes, so the
// value has to be uniform. The preferred register is passed on for a spill reload; on the other
// paths the result is whichever register holds or receives the value.
template <uint32_t N>
uint8_t CodeGeneratorSOA<N>::LoadComponentToGpr(ExpressionQuad* quad, uint32_t i, uint8_t preferred, uint32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_GprPool;
    if (IsImmediateOperand(quad, i)) {
        return pool.GetConstantRegister(ImmediateWord(quad, i));
    }
    ExpressionQuad* node = quad->GetOperandDefinition(i);
    if (!node) {
        RefuseSource("a source without a value");
    }
    // Asked before the vector file, since a value that is already in a general-purpose register
    // needs no transfer.
    if (node->FindHeldInFile1(kAnyComponents) != kNoHolding) {
        return this->TakeLocationRegister(node, RegisterClass::Gpr, kAnyComponents);
    }
    if (VectorLocation(node, kWholeValue) != Reg::None) {
        return this->CopyAcrossClasses(quad, i, RegisterClass::Gpr);
    }
    if (node->IsImmediateMove()) {
        return pool.GetConstantRegister(ImmediateWord(node, 1));
    }
    if (!node->m_Visited) {
        GenerateSourceNow(node);
        // Generation may leave the value in either file: EvaluateLeaf picks the general-purpose
        // one for a uniform leaf without vector uses and the vector one otherwise. So both are
        // handled.
        if (node->FindHeldInFile1(kAnyComponents) != kNoHolding) {
            return this->TakeLocationRegister(node, RegisterClass::Gpr, kAnyComponents);
        }
        return this->CopyAcrossClasses(quad, i, RegisterClass::Gpr);
    }
    if (node->HasSpillSlot(kNoHolding)) {
        // An address takes 64 bits; a 32-bit reload would lose its upper half.
        const bool wide = node->m_Operands[0].Record.Kind == ValueKind::Address;
        const uint8_t g = pool.Allocate(node, 0, preferred);
        const auto slot = static_cast<int32_t>(node->GetSpillSlot(kNoHolding));
        e.MOV(wide ? e.Gpr64(g) : e.Gpr32(g), e.MemBaseDisp(Reg::RSP, slot, wide ? 64 : 32));
        return g;
    }
    // A producer that was generated and kept its value nowhere: there is nothing to read.
    RefuseSource("a source without a location");
}

// Gives operand i in a form an instruction can use directly: an immediate, a register or a memory
// operand. Registers come first, then the spill slot, then loads folded into the instruction,
// which is where leaves held back by DefersLeaf can be read without a register.
template <uint32_t N>
Operand CodeGeneratorSOA<N>::GetComponentOperand(ExpressionQuad* quad, uint32_t i)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    if (IsImmediateOperand(quad, i)) {
        // With a lane shift of 2 and a lane index mask of 3, an immediate 5 becomes 23 for
        // QOP_SOA_AND, (5 << 2) | 3, and 20 for QOP_SOA_IADD. Setting the mask bits in the AND
        // keeps the lane number from being cleared.
        const uint32_t value = ImmediateWord(quad, i);
        // Index arithmetic on the lane-interleaved arrays scales element numbers by the lane count and keeps the
        // lane bits.
        if (quad->m_Opcode == QOP_SOA_AND) {
            return e.Imm(static_cast<int32_t>((value << this->GetLaneShift()) | this->GetLaneIndexMask()));
        }
        if (quad->m_Opcode == QOP_SOA_IADD) {
            return e.Imm(static_cast<int32_t>(value << this->GetLaneShift()));
        }
        return e.Imm(static_cast<int32_t>(value));
    }
    ExpressionQuad* node = quad->GetOperandDefinition(i);
    if (!node) {
        RefuseSource("a source without a value");
    }
    if (node->FindHeldInFile1(kAnyComponents) != kNoHolding) {
        return e.Gpr32(this->TakeLocationRegister(node, RegisterClass::Gpr, kAnyComponents));
    }
    if (VectorLocation(node, kWholeValue) != Reg::None) {
        return e.Gpr32(this->CopyAcrossClasses(quad, i, RegisterClass::Gpr));
    }
    if (node->HasSpillSlot(kNoHolding)) {
        const bool wide = node->m_Operands[0].Record.Kind == ValueKind::Address;
        return e.MemBaseDisp(Reg::RSP, static_cast<int32_t>(node->GetSpillSlot(kNoHolding)), wide ? 64 : 32);
    }
    if (node->IsImmediateMove()) {
        return e.Imm(static_cast<int32_t>(ImmediateWord(node, 1)));
    }
    // No register and no spill slot holds the value here, so the temporary itself is read in
    // place.
    if (IsDirectLoad(node->m_Opcode)) {
        return this->GetTempOperand(node, 0, 32);
    }
    if (node->m_Opcode == QOP_ADDR_REG) {
        return this->GetRegisterFileOperand(node, 0);
    }
    // Folding repeats the memory read at each use, so it is kept to nodes with fewer than two
    // general-purpose uses. With more, the value is loaded below into a register that they can
    // share.
    if (CountGprUses(node) < 2 && IsAddressedLoad(node->m_Opcode)) {
        return this->GetIndexedOperand(quad, node, GetComponentByteOffset(node), 32);
    }
    // Anything else is loaded: a producer without any location refuses there rather than reading a stray register.
    return e.Gpr32(LoadComponentToGpr(quad, i));
}

// Generates a leaf, choosing the register file by its readers: a uniform value with no vector uses
// goes to a general-purpose register, anything else to a vector. False means that nothing was
// generated, because the opcode is not handled here or the leaf was deferred.
template <uint32_t N>
bool CodeGeneratorSOA<N>::EvaluateLeaf(ExpressionQuad* quad, uint8_t force)
{
    const auto opcode = static_cast<int32_t>(quad->m_Opcode);
    if (CountVectorUses(quad) == 0 && !quad->m_Varying) {
        switch (quad->m_Opcode) {
        case QOP_LOAD_FLOAT:
        case QOP_LOAD_DOUBLE:
        case QOP_LOAD_INT:
        case QOP_LOAD_DOUBLE_AT:
            return LoadLeafScalar(quad, force);
        case QOP_ADDR_REG:
            return this->EmitRegisterFileLoad(quad, opcode);
        case QOP_ADDR_CBUF:
            return this->EmitConstantBufferAddress(quad, opcode);
        case QOP_LOAD_FLOAT_AT:
        case QOP_LOAD_INT_AT:
            return this->EmitMemorySourceOperation(quad, force);
        default:
            return false;
        }
    }
    switch (quad->m_Opcode) {
    case QOP_LOAD_FLOAT:
    case QOP_LOAD_INT:
        return LoadLeafVector(quad, force);
    case QOP_LOAD_DOUBLE:
        return EmitLoadDouble(quad, force);
    case QOP_ADDR_REG:
        return this->EmitRegisterFileLoad(quad, opcode);
    case QOP_ADDR_CBUF:
        return this->EmitConstantBufferAddress(quad, opcode);
    case QOP_LOAD_FLOAT_AT:
    case QOP_LOAD_INT_AT:
        // The form moves every value as a vector of floats.
        quad->m_Opcode = QOP_LOAD_FLOAT_AT;
        return this->EmitMemorySourceOperation(quad, force);
    case QOP_LOAD_DOUBLE_AT:
        return this->EmitMemorySourceOperation(quad, force);
    default:
        return false;
    }
}

// The scalar counterpart of LoadLeafVector: one 32-bit word, read from the first lane's place,
// stands for all lanes.
template <uint32_t N>
bool CodeGeneratorSOA<N>::LoadLeafScalar(ExpressionQuad* quad, uint8_t force)
{
    if (DefersLeaf(quad, force)) {
        return false;
    }
    RegisterPool& pool = this->m_GprPool;
    if (quad->IsImmediateMove()) {
        // The constant's register is bound to the quad, so no load from the temporary is emitted.
        const uint8_t g = pool.GetConstantRegister(ImmediateWord(quad, 1));
        pool.Bind(g, quad, 0, 0);
        return true;
    }
    const uint8_t g = pool.Allocate(quad);
    this->m_Encoder->MOV(this->m_Encoder->Gpr32(g), this->GetTempOperand(quad, 0, 32));
    return true;
}

// Loads a temporary's lanes with one aligned move. MOVAPS faults on a misaligned address, so the
// temporaries must be aligned to the vector width.
template <uint32_t N>
bool CodeGeneratorSOA<N>::LoadLeafVector(ExpressionQuad* quad, uint8_t force)
{
    if (DefersLeaf(quad, force)) {
        return false;
    }
    RegisterPool& pool = this->m_VectorPool;
    // The value is in a register already: taking it again replaces a second load.
    if (const uint8_t held = VectorLocation(quad, kWholeValue); held != Reg::None) {
        pool.Take(held);
        return true;
    }
    if (quad->IsImmediateMove()) {
        const uint32_t value = ImmediateWord(quad, 1);
        uint8_t r = pool.GetConstantRegister(value);
        // Recording the constant before the Bind below lets later leaves with the same value share
        // this register.
        if (r == Reg::None) {
            r = pool.Allocate();
            this->m_Encoder->MOVAPS(this->Vector(r), this->m_Encoder->MemConstant4x32(value, VectorBits()));
            pool.SetConstant(r, value);
        }
        pool.Bind(r, quad, 0, 0);
        return true;
    }
    const uint8_t r = pool.Allocate(quad);
    this->m_Encoder->MOVAPS(this->Vector(r), this->GetTempOperand(quad, 0, VectorBits()));
    return true;
}

// Loads a double as two registers, location 0 for the lower half of the lanes and location 1 for
// the upper half. LoadDoubleSource looks them up by these numbers.
template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitLoadDouble(ExpressionQuad* quad, uint8_t force)
{
    if (DefersLeaf(quad, force)) {
        return false;
    }
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_VectorPool;
    if (!quad->IsImmediateMove()) {
        for (uint32_t k = 0; k < 2; ++k) {
            const uint8_t r = pool.Allocate();
            e.MOVAPD(this->Vector(r), this->GetTempOperand(quad, k, VectorBits()));
            pool.Bind(r, quad, kAnyComponents, k);
        }
        return true;
    }
    const uint32_t lo = quad->m_Operands[1].Record.Value[0];
    const uint32_t hi = quad->m_Operands[1].Record.Value[1];
    // The 64-bit value is written twice to fill 128 bits. For 1.0 the low word is 0 and the high
    // word 0x3FF00000, which gives 0, 0x3FF00000, 0, 0x3FF00000.
    const uint32_t words[4] = {lo, hi, lo, hi};
    uint8_t low = pool.FindConstantVector(words);
    if (low == Reg::None) {
        low = pool.Allocate();
        e.MOVAPD(this->Vector(low), e.MemConstant(words, VectorBits()));
        pool.SetConstantVector(low, words);
    }
    // Both halves have the same bits, yet each location gets its own register, so that a user can
    // shift or overwrite one half without changing the other.
    const uint8_t high = pool.Allocate();
    e.MOVAPD(this->Vector(high), this->Vector(low));
    pool.Bind(low, quad, kAnyComponents, 0);
    pool.Bind(high, quad, kAnyComponents, 1);
    return true;
}

// Fills pair with the registers of the lower and upper lanes of a double operand. If required is
// given, the halves are moved to those two registers; null accepts them wherever they are.
template <uint32_t N>
void CodeGeneratorSOA<N>::LoadDoubleSource(uint8_t pair[2], ExpressionQuad* quad, uint32_t i, const uint8_t* required)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_VectorPool;
    ExpressionQuad* node = quad->GetOperandDefinition(i);
    // The constant may be in the quad's own operand or in operand 1 of the immediate move that
    // defines it. In the remaining case the record is not an immediate, and the test below leads
    // to the register path.
    const OperandRecord& immediate = IsImmediateOperand(quad, i)       ? quad->m_Operands[i].Record
                                     : node && node->IsImmediateMove() ? node->m_Operands[1].Record
                                                                       : quad->m_Operands[i].Record;
    if (immediate.Class == OperandClass::Immediate) {
        const uint32_t words[4] = {immediate.Value[0], immediate.Value[1], immediate.Value[0], immediate.Value[1]};
        pair[0] = pool.FindConstantVector(words);
        if (pair[0] == Reg::None) {
            pair[0] = pool.Allocate();
            e.MOVAPD(this->Vector(pair[0]), e.MemConstant(words, VectorBits()));
            pool.SetConstantVector(pair[0], words);
        }
        pair[1] = pool.Allocate();
        e.MOVAPD(this->Vector(pair[1]), this->Vector(pair[0]));
    } else {
        if (!node) {
            RefuseSource("a source without a value");
        }
        if (!node->m_Visited) {
            GenerateSourceNow(node);
        }
        // Each half is looked up by itself, so one may still be in a register while the other
        // comes back from its spill slot.
        for (uint32_t k = 0; k < 2; ++k) {
            pair[k] = VectorLocation(node, k);
            if (pair[k] != Reg::None) {
                pool.Take(pair[k]);
            } else if (node->HasSpillSlot(k)) {
                pair[k] = pool.Allocate(node, kAnyComponents, Reg::None, k);
                e.MOVAPD(this->Vector(pair[k]),
                         e.MemBaseDisp(Reg::RSP, static_cast<int32_t>(node->GetSpillSlot(k)), VectorBits()));
            } else {
                RefuseSource("a double source without a location");
            }
        }
    }
    for (uint32_t k = 0; required && k < 2; ++k) {
        if (pair[k] != required[k]) {
            // The old register is released only after the copy, so that it cannot be handed out
            // while its value is still needed.
            const uint8_t r = pool.Allocate(nullptr, 0, required[k]);
            e.MOVAPD(this->Vector(r), this->Vector(pair[k]));
            pool.Release(pair[k]);
            pair[k] = r;
        }
    }
}

// Reserves the destination of an addressed load and reports the component's byte offset: two
// registers for a double, one for a word. An opcode it does not know returns false with no
// register allocated.
template <uint32_t N>
bool CodeGeneratorSOA<N>::PrepareMove(ExpressionQuad* quad, uint32_t& componentOffset, uint8_t pair[2])
{
    RegisterPool& pool = this->m_VectorPool;
    componentOffset = GetComponentByteOffset(quad);
    switch (quad->m_Opcode) {
    case QOP_LOAD_DOUBLE_AT:
        pair[0] = pool.Allocate(quad, kAnyComponents, Reg::None, 0);
        pair[1] = pool.Allocate(quad, kAnyComponents, Reg::None, 1);
        return true;
    case QOP_LOAD_FLOAT_AT:
    case QOP_LOAD_INT_AT:
        pair[0] = pool.Allocate(quad);
        // Integer moves become float moves: the form moves every value as a vector.
        quad->m_Opcode = QOP_LOAD_FLOAT_AT;
        // The caller reads m_Opcode after this returns, so a QOP_LOAD_INT_AT is then loaded at
        // full vector width with the float move.
        return true;
    default:
        return false;
    }
}

// Returns Reg::None where no mask register is needed: in a block that runs with all lanes on, and
// at level 1, where EmitMaskedStore reads the mask from memory into its scratch register.
template <uint32_t N>
uint8_t CodeGeneratorSOA<N>::PrepareStoreMask(bool isDouble)
{
    if (N < 2 || !this->m_CurrentBlock->m_InDivergentRegion) {
        return Reg::None;
    }
    // The blend of level 2 takes its mask in XMM0: it is reserved before any value is fetched.
    const uint8_t preferred = N == 2 ? 0 : Reg::None;
    // A double needs a different mask for each half, so its register is just reserved here and
    // EmitMaskedStore fills it twice. Other values share one mask, which is loaded now.
    return isDouble ? this->m_VectorPool.Allocate(nullptr, 0, preferred) : LoadLaneMaskRegister(preferred);
}

// Stores one register so that lanes switched off keep their old memory contents. The whole width
// is written, with the old words put back in those lanes. A negative half means one word per lane;
// 0 or 1 names the half of a double, whose mask words must be doubled.
template <uint32_t N>
void CodeGeneratorSOA<N>::EmitMaskedStore(uint32_t form, Operand memory, uint8_t value, uint8_t mask, uint8_t scratch,
                                          int32_t half, ExpressionQuad*)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const Operand v = this->Vector(value);
    const Operand t = this->Vector(scratch);
    const auto halfMask = [&] { return e.Imm8(half == 0 ? kLowHalfMask : kHighHalfMask); };
    if (N == 1) {
        if (half < 0) {
            e.MOVAPS(t, LaneMask());
        } else {
            e.PSHUFD(t, LaneMask(), halfMask());
        }
        // Computes (v & mask) | (~mask & memory). It needs mask words of all ones or all zeros,
        // and it destroys v, which is why StoreValueRegisters acquires the value register first at
        // level 1.
        e.PAND(v, t);
        e.PANDN(t, memory);
        e.POR(v, t);
        this->EmitBinaryByForm(form, memory, v);
        return;
    }
    const Operand k = this->Vector(mask);
    if (half >= 0 && GetLaneCount() == 8) {
        // Uses scratch as a temporary, so it must come before scratch is loaded with the old
        // memory contents.
        WidenEightLaneMask(mask, scratch, half);
    } else if (half >= 0) {
        e.PSHUFD(k, LaneMask(), halfMask());
    }
    this->EmitBinaryByForm(form, t, memory);
    if (N == 2) {
        // BLENDVPS reads its mask from XMM0 implicitly, so k does not appear; PrepareStoreMask put
        // it there. In both blends the top bit of a mask word selects the new value, and v stays
        // unchanged.
        e.BLENDVPS(t, v);
    } else {
        e.VBLENDVPS(t, t, v, k);
    }
    this->EmitBinaryByForm(form, memory, t);
}

// Register `half` of an eight-lane double holds lanes 4 half to 4 half + 3, so its mask is those lanes' four words,
// each widened to a qword: words 0, 0, 1, 1 in the low 128 bits and 2, 2, 3, 3 in the high. The words are widened at
// full width rather than by two 128-bit shuffles joined with VINSERTF128, since the eight-lane generator runs every
// 128-bit instruction of a four-lane sequence a second time on the high halves.
template <uint32_t N>
void CodeGeneratorSOA<N>::WidenEightLaneMask(uint8_t mask, uint8_t scratch, int32_t half)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const Operand k = this->Vector(mask);
    const Operand t = this->Vector(scratch);
    // A set bit takes the word from the second source, so words 4 to 7 come from k and words 0 to
    // 3 from t.
    constexpr uint8_t kHighHalfFromSecond = 0xF0;
    e.VBROADCASTF128(k, this->GetActiveMaskOperand(16 * half, 128));
    // Both 128-bit halves of k hold the same four mask words, so t gets 0, 0, 1, 1 in each of
    // them. It has to be made first, because the next unpack overwrites k. For half 1 the words
    // start at byte 16, and the blend ends with lanes 4, 4, 5, 5, 6, 6, 7, 7.
    e.VUNPCKLPS(t, k, k);
    e.VUNPCKHPS(k, k, k);
    e.VBLENDPS(k, t, k, e.Imm8(kHighHalfFromSecond));
}

// The common end of both kinds of store: fetches operand 0, then writes each of its registers,
// masked or plain. memoryOf(k) supplies the address of register k, so the callers differ only in
// addressing. The mask must come from PrepareStoreMask, called earlier.
template <uint32_t N>
void CodeGeneratorSOA<N>::StoreValueRegisters(ExpressionQuad* quad, uint8_t mask,
                                              const std::function<Operand(uint32_t)>& memoryOf)
{
    const bool isDouble = IsDoubleOperation(quad->m_Opcode);
    uint8_t values[2] = {Reg::None, Reg::None};
    if (isDouble) {
        LoadDoubleSource(values, quad, 0, nullptr);
    } else {
        values[0] = LoadSourceToVector(quad, 0);
    }
    const uint32_t form = Form(isDouble ? EncoderInstruction::MOVAPD : EncoderInstruction::MOVAPS);
    const bool divergent = this->m_CurrentBlock->m_InDivergentRegion != 0;
    uint8_t scratch = Reg::None;
    for (uint32_t k = 0; k < (isDouble ? 2u : 1u); ++k) {
        const Operand memory = memoryOf(k);
        if (!divergent) {
            this->EmitBinaryByForm(form, memory, this->Vector(values[k]));
            continue;
        }
        if (N == 1) {
            // The merge overwrites the value register: the store takes it over.
            values[k] = this->m_VectorPool.Acquire(values[k], quad);
        }
        // Allocated at the first masked write and reused for a double's second half, since nothing
        // in it is needed between the two.
        if (scratch == Reg::None) {
            scratch = this->m_VectorPool.Allocate();
        }
        EmitMaskedStore(form, memory, values[k], mask, scratch, isDouble ? static_cast<int32_t>(k) : -1, quad);
    }
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitStoreValue(ExpressionQuad* quad, int32_t)
{
    // Comes before the value is fetched: at level 2 a value placed in XMM0 would be in the way of
    // the mask.
    const uint8_t mask = PrepareStoreMask(IsDoubleOperation(quad->m_Opcode));
    StoreValueRegisters(quad, mask, [&](uint32_t k) { return this->GetTempOperand(quad, k, StoreBits()); });
    return true;
}

// Stores to an array element. With one index for all lanes this is a whole-vector store at a
// single address; otherwise the lanes are scattered.
template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitIndexedStore(ExpressionQuad* quad, int32_t opcode)
{
    const ExpressionQuad* indexNode = quad->m_Operands[2].Definition;
    // This branch leaves before PrepareStoreMask, because the lane-by-lane stores test the mask
    // words themselves.
    if (!IsImmediateOperand(quad, 2) && quad->m_Varying && indexNode && indexNode->m_Varying) {
        // Lanes that store to different elements go one by one.
        if (IsDoubleOperation(quad->m_Opcode)) {
            return EmitLaneScatter(quad, static_cast<int32_t>(quad->m_Opcode));
        }
        return EmitLaneGather(quad, opcode);
    }
    const uint8_t mask = PrepareStoreMask(IsDoubleOperation(quad->m_Opcode));
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    uint8_t base = Reg::None;
    int32_t displacement = 0;
    if (quad->m_Operands[1].Record.Kind != ValueKind::None) {
        base = LoadComponentToGpr(quad, 1);
    } else {
        displacement = static_cast<int32_t>(this->GetTempAddress(base, static_cast<uint32_t>(quad->m_Array)));
    }
    const bool indexed = !IsImmediateOperand(quad, 2);
    // The index is the same in all lanes here, so one general-purpose register carries it. It is
    // used at scale 1 below and must already be a byte offset.
    const uint8_t index = indexed ? LoadComponentToGpr(quad, 2) : Reg::None;
    // The component's byte in the one-lane layout.
    const uint32_t c = GetComponentByteOffset(quad) / GetValueLaneCount();
    const uint32_t w = GetLaneCount();
    const uint32_t j = indexed ? 0 : ImmediateWord(quad, 2);
    StoreValueRegisters(quad, mask, [&](uint32_t k) {
        // j and c are bytes of the one-lane layout, scaled by the lane count, and k steps over one
        // register of a double. With w = 8, j = 16, c = 4 and k = 1 the first form gives 8 * 20 +
        // 32 = 192. The second is the same sum for four lanes: (16 + 4 + 4) * 4 = 96, or 4 * 20 +
        // 16.
        const uint32_t offset = N >= 3 ? w * (j + c) + (w / 2) * 8 * k : (j + c + 4 * k) * 4;
        const auto disp = displacement + static_cast<int32_t>(offset);
        return indexed ? e.Mem(0, index, base, disp, StoreBits()) : e.MemBaseDisp(base, disp, StoreBits());
    });
    return true;
}

// Instantiated here because the bodies above are not visible to other source files that call them.
template class CodeGeneratorSOA<1>;
template class CodeGeneratorSOA<2>;
template class CodeGeneratorSOA<3>;

} // namespace WGFShaderCompiler
