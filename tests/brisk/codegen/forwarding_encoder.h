// An emitter that hands every request to a real one, so that a test can change the answer of one operation.
#pragma once

#include "encoder/encoder.h"

namespace WGFShaderCompiler {

#define ZOQ_FORWARD_ARGUMENTS_0
// The names here must match the parameter names that ZOQ_FORM_PARAMETERS_1 to _4 declare, because
// this text is expanded inside a function that has those parameters.
#define ZOQ_FORWARD_ARGUMENTS_1 a
#define ZOQ_FORWARD_ARGUMENTS_2 a, b
#define ZOQ_FORWARD_ARGUMENTS_3 a, b, c
#define ZOQ_FORWARD_ARGUMENTS_4 a, b, c, d
// The count is pasted into two macro names, so one number picks both the parameter list and the
// matching arguments. It has to be a plain digit from 0 to 4. A form MOV with count 2 gets the
// body "return m_Inner.MOV(a, b);", and count 0 gives an empty argument list. The override keyword
// turns a count that disagrees with the interface into a compile error.
#define ZOQ_FORWARD_FORM(name, count)                                                                                  \
    WGFShaderCompilerEncoder::InstructionNode* name ZOQ_FORM_NAME_END(ZOQ_FORM_PARAMETERS_##count) override            \
    {                                                                                                                  \
        return m_Inner.name(ZOQ_FORWARD_ARGUMENTS_##count);                                                            \
    }
// The shift list supplies a name alone, so the operand count is fixed at 1 here.
#define ZOQ_FORWARD_SHIFT(name) ZOQ_FORWARD_FORM(name, 1)
// The class and predicate are dropped: the inner emitter's own form applies them, and forwarding
// needs just the name and the operand count.
#define ZOQ_FORWARD_COMPARE(name, iclass, predicate, count) ZOQ_FORWARD_FORM(name, count)

// Derive from this and override the one operation under test, as CNoMemoryEncoder does with
// Assemble. Operands, labels and instruction nodes all come from the inner emitter, so calls made
// on either object work on the same instruction stream. Calls the inner emitter makes to itself do
// not come back through this object.
class CForwardingEncoder : public WGFShaderCompilerEncoder::IEncoder {
public:
    using COperand = WGFShaderCompilerEncoder::COperand;
    using InstructionNode = WGFShaderCompilerEncoder::InstructionNode;
    using JitCodeBlock = WGFShaderCompilerEncoder::JitCodeBlock;

    // The inner emitter is borrowed, not owned, and must outlive this object. It may already have
    // been reset before it is wrapped, since nothing is reset here.
    explicit CForwardingEncoder(WGFShaderCompilerEncoder::IEncoder& inner) : m_Inner(inner) {}

    void Reset(uint32_t tag, uint32_t vectorMode) override { m_Inner.Reset(tag, vectorMode); }
    const COperand* Gpr8(uint8_t n) override { return m_Inner.Gpr8(n); }
    const COperand* Gpr16(uint8_t n) override { return m_Inner.Gpr16(n); }
    const COperand* Gpr32(uint8_t n) override { return m_Inner.Gpr32(n); }
    const COperand* Gpr64(uint8_t n) override { return m_Inner.Gpr64(n); }
    const COperand* Mmx(uint8_t n) override { return m_Inner.Mmx(n); }
    const COperand* Xmm(uint8_t n) override { return m_Inner.Xmm(n); }
    const COperand* Ymm(uint8_t n) override { return m_Inner.Ymm(n); }
    const COperand* VectorRegister(uint8_t n) override { return m_Inner.VectorRegister(n); }
    uint32_t GetVectorBits() override { return m_Inner.GetVectorBits(); }
    COperand* Imm8(uint8_t v) override { return m_Inner.Imm8(v); }
    COperand* Imm16(uint16_t v) override { return m_Inner.Imm16(v); }
    COperand* Imm32(uint32_t v) override { return m_Inner.Imm32(v); }
    COperand* Imm(int32_t v) override { return m_Inner.Imm(v); }
    COperand* MemIndexDisp(uint32_t s, uint8_t i, int32_t d, uint32_t w) override
    {
        return m_Inner.MemIndexDisp(s, i, d, w);
    }
    COperand* MemBaseDisp(uint8_t b, int32_t d, uint32_t w) override { return m_Inner.MemBaseDisp(b, d, w); }
    COperand* Mem(uint32_t f, uint8_t i, uint8_t b, int32_t d, uint32_t w) override
    {
        return m_Inner.Mem(f, i, b, d, w);
    }
    COperand* MemConstant4x32(uint32_t v, uint32_t w) override { return m_Inner.MemConstant4x32(v, w); }
    // The pointer is passed on as it is; no copy of the bytes is made at this level.
    COperand* MemConstant(const void* bytes, uint32_t w) override { return m_Inner.MemConstant(bytes, w); }
    COperand* CopyMemoryOperand(const COperand* o) override { return m_Inner.CopyMemoryOperand(o); }
    uint32_t NewLabel() override { return m_Inner.NewLabel(); }
    COperand* AbsoluteTarget32(uint32_t a) override { return m_Inner.AbsoluteTarget32(a); }
    COperand* CallLabel(uint16_t l) override { return m_Inner.CallLabel(l); }
    COperand* JumpLabel(uint16_t l) override { return m_Inner.JumpLabel(l); }
    COperand* JumpLabel2(uint16_t l) override { return m_Inner.JumpLabel2(l); }
    COperand* Imm64(uint64_t v) override { return m_Inner.Imm64(v); }
    COperand* AbsoluteTarget64(uint64_t a) override { return m_Inner.AbsoluteTarget64(a); }
    void SetBranchOptions(bool s, bool d) override { m_Inner.SetBranchOptions(s, d); }
    void SetWriterOption(bool o) override { m_Inner.SetWriterOption(o); }
    void AttachDataTable(JitCodeBlock& b) override { m_Inner.AttachDataTable(b); }
    void SetDataTable(const uint32_t* w, uint32_t s, uint32_t r, bool p) override { m_Inner.SetDataTable(w, s, r, p); }
    InstructionNode* BindLabel(uint32_t l) override { return m_Inner.BindLabel(l); }
    // An override of this method in a derived class does not see the named forms, because each of
    // those goes straight to the inner form of the same name. No default arguments are declared,
    // so a call through this type must give all four operands.
    InstructionNode* Emit(uint32_t n, const COperand* a, const COperand* b, const COperand* c,
                          const COperand* d) override
    {
        return m_Inner.Emit(n, a, b, c, d);
    }
    InstructionNode* InsertInstruction(InstructionNode* p, uint32_t n, const COperand* a, const COperand* b,
                                       const COperand* c, const COperand* d) override
    {
        return m_Inner.InsertInstruction(p, n, a, b, c, d);
    }
    InstructionNode* GetInsertPosition() override { return m_Inner.GetInsertPosition(); }
    InstructionNode* GetFirstInstruction() override { return m_Inner.GetFirstInstruction(); }
    bool RemoveInstruction(InstructionNode* n) override { return m_Inner.RemoveInstruction(n); }
    bool RemoveNop(InstructionNode* n) override { return m_Inner.RemoveNop(n); }
    // The result code goes back unchanged and an exception from the inner emitter passes through.
    // A derived class can therefore imitate a failed assembly by returning another code, without
    // touching the inner emitter.
    uint32_t Assemble(JitCodeBlock& b) override { return m_Inner.Assemble(b); }
    // Written by hand because it returns nothing, while ZOQ_FORWARD_FORM always declares a
    // returned instruction node.
    void LOCK() override { m_Inner.LOCK(); }

    // The lists generate one forwarder per entry, so a form added to them needs no edit here,
    // whereas an interface method outside them needs its own line above. The helper macros must
    // stay defined until both lists have expanded.
    ZOQ_ENCODER_FORMS(ZOQ_FORWARD_FORM, ZOQ_FORWARD_FORM, ZOQ_FORWARD_SHIFT)
    ZOQ_ENCODER_COMPARE_FORMS(ZOQ_FORWARD_COMPARE)

private:
    // Being a reference, it cannot be pointed at another emitter later, and a copy of this object
    // would forward to the same one.
    WGFShaderCompilerEncoder::IEncoder& m_Inner;
};

#undef ZOQ_FORWARD_ARGUMENTS_0
#undef ZOQ_FORWARD_ARGUMENTS_1
#undef ZOQ_FORWARD_ARGUMENTS_2
#undef ZOQ_FORWARD_ARGUMENTS_3
#undef ZOQ_FORWARD_ARGUMENTS_4
#undef ZOQ_FORWARD_FORM
#undef ZOQ_FORWARD_SHIFT
#undef ZOQ_FORWARD_COMPARE

} // namespace WGFShaderCompiler
