// The x86-64 emitter through which the code generators write machine code. Nothing is encoded while they work: each
// instruction becomes a node of a queue that may still be extended, inserted into or pruned, and Assemble encodes the
// whole queue into a code block at once.
#pragma once

#include "encoder/instruction_build.h"
#include "encoder/instruction_forms.h"
#include "encoder/instruction_node.h"
#include "encoder/instruction_table.h"
#include "encoder/jit_code_block.h"
#include "encoder/operand.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace WGFShaderCompilerEncoder {

class CCodeWriter;

// The parameters of an instruction form with a given operand count, and how they fill the node's four operands.
#define ZOQ_FORM_PARAMETERS_0
#define ZOQ_FORM_PARAMETERS_1 const COperand* a
#define ZOQ_FORM_PARAMETERS_2 const COperand *a, const COperand *b
#define ZOQ_FORM_PARAMETERS_3 const COperand *a, const COperand *b, const COperand *c
#define ZOQ_FORM_PARAMETERS_4 const COperand *a, const COperand *b, const COperand *c, const COperand *d
#define ZOQ_FORM_ARGUMENTS_0 nullptr, nullptr, nullptr, nullptr
#define ZOQ_FORM_ARGUMENTS_1 a, nullptr, nullptr, nullptr
#define ZOQ_FORM_ARGUMENTS_2 a, b, nullptr, nullptr
#define ZOQ_FORM_ARGUMENTS_3 a, b, c, nullptr
#define ZOQ_FORM_ARGUMENTS_4 a, b, c, d
// Keeps a form's name from being taken for a function-like macro of the same name (a test framework's TEST).
#define ZOQ_FORM_NAME_END

#define ZOQ_DECLARE_FORM(name, count) virtual InstructionNode* name ZOQ_FORM_NAME_END(ZOQ_FORM_PARAMETERS_##count) = 0;
#define ZOQ_DECLARE_SHIFT(name) virtual InstructionNode* name ZOQ_FORM_NAME_END(const COperand* a) = 0;
#define ZOQ_DECLARE_COMPARE(name, iclass, predicate, count) ZOQ_DECLARE_FORM(name, count)

// The emitter's interface. Operand pointers must come from the same emitter or be shared register objects; null means
// an absent operand.
class IEncoder {
public:
    virtual ~IEncoder() = default;

    // Empties the emitter for the next shader: queue, operands, labels and constants. Vector mode 0 works on XMM
    // registers, 1 on YMM registers.
    virtual void Reset(uint32_t tag, uint32_t vectorMode) = 0;

    // Shared register objects; number 255 gives the no-register object.
    virtual const COperand* Gpr8(uint8_t number) = 0;
    virtual const COperand* Gpr16(uint8_t number) = 0;
    virtual const COperand* Gpr32(uint8_t number) = 0;
    virtual const COperand* Gpr64(uint8_t number) = 0;
    virtual const COperand* Mmx(uint8_t number) = 0;
    virtual const COperand* Xmm(uint8_t number) = 0;
    virtual const COperand* Ymm(uint8_t number) = 0;
    // The XMM or YMM register of the vector mode; null in any other mode.
    virtual const COperand* VectorRegister(uint8_t number) = 0;
    virtual uint32_t GetVectorBits() = 0;

    // Operands that live until the next Reset.
    virtual COperand* Imm8(uint8_t value) = 0;
    virtual COperand* Imm16(uint16_t value) = 0;
    virtual COperand* Imm32(uint32_t value) = 0;
    // The shortest of the 8- and 32-bit immediates that holds the value.
    virtual COperand* Imm(int32_t value) = 0;
    // [index << scaleCode + displacement], without a base.
    virtual COperand* MemIndexDisp(uint32_t scaleCode, uint8_t index, int32_t displacement, uint32_t width) = 0;
    virtual COperand* MemBaseDisp(uint8_t base, int32_t displacement, uint32_t width) = 0;
    virtual COperand* Mem(uint32_t form, uint8_t index, uint8_t base, int32_t displacement, uint32_t width) = 0;
    // A 16-byte constant that Assemble places behind the code and addresses relative to the instruction.
    virtual COperand* MemConstant4x32(uint32_t value, uint32_t width) = 0;
    virtual COperand* MemConstant(const void* bytes, uint32_t width) = 0;
    // A new record equal to the given memory or constant operand.
    virtual COperand* CopyMemoryOperand(const COperand* operand) = 0;
    // Label numbers from 1; throws EResultCode once they no longer fit the 16 bits a label operand keeps.
    virtual uint32_t NewLabel() = 0;
    virtual COperand* AbsoluteTarget32(uint32_t address) = 0;
    virtual COperand* CallLabel(uint16_t label) = 0;
    virtual COperand* JumpLabel(uint16_t label) = 0;
    virtual COperand* JumpLabel2(uint16_t label) = 0;
    virtual COperand* Imm64(uint64_t value) = 0;
    virtual COperand* AbsoluteTarget64(uint64_t address) = 0;

    // Whether Assemble turns jumps into their short forms where they reach, and drops jumps to the next instruction.
    virtual void SetBranchOptions(bool shortenBranches, bool dropJumpsToNext) = 0;
    virtual void SetWriterOption(bool option) = 0;
    virtual void AttachDataTable(JitCodeBlock& block) = 0;
    // The shader's data table, each 16-byte row widened `replication` times (pairs of words on odd rows when asked).
    virtual void SetDataTable(const uint32_t* words, uint32_t sizeBytes, uint32_t replication, bool pairOddRows) = 0;

    virtual InstructionNode* BindLabel(uint32_t label) = 0;
    // Queues an instruction at the end.
    virtual InstructionNode* Emit(uint32_t number, const COperand* first, const COperand* second, const COperand* third,
                                  const COperand* fourth) = 0;
    // Queues an instruction after the position; null means at the end.
    virtual InstructionNode* InsertInstruction(InstructionNode* position, uint32_t number, const COperand* first,
                                               const COperand* second, const COperand* third,
                                               const COperand* fourth) = 0;
    virtual InstructionNode* GetInsertPosition() = 0;
    virtual InstructionNode* GetFirstInstruction() = 0;
    virtual bool RemoveInstruction(InstructionNode* node) = 0;
    // Removes the node only when it is a NOP.
    virtual bool RemoveNop(InstructionNode* node) = 0;
    // Encodes the queue into the code block: 0, or E_OUTOFMEMORY when the block gives no buffer. Every other failure
    // is thrown (EResultCode, EListOutOfRange, std::bad_alloc).
    virtual uint32_t Assemble(JitCodeBlock& block) = 0;

    // One method per instruction form; each queues its instruction.
    ZOQ_ENCODER_FORMS(ZOQ_DECLARE_FORM, ZOQ_DECLARE_FORM, ZOQ_DECLARE_SHIFT)
    // Gives the next queued instruction the LOCK prefix; queues nothing.
    virtual void LOCK() = 0;
    ZOQ_ENCODER_COMPARE_FORMS(ZOQ_DECLARE_COMPARE)
};

#undef ZOQ_DECLARE_FORM
#undef ZOQ_DECLARE_SHIFT
#undef ZOQ_DECLARE_COMPARE

#define ZOQ_OVERRIDE_FORM(name, count) InstructionNode* name ZOQ_FORM_NAME_END(ZOQ_FORM_PARAMETERS_##count) override;
#define ZOQ_OVERRIDE_SHIFT(name) InstructionNode* name ZOQ_FORM_NAME_END(const COperand* a) override;
#define ZOQ_OVERRIDE_COMPARE(name, iclass, predicate, count) ZOQ_OVERRIDE_FORM(name, count)

class CEncoder final : public IEncoder {
public:
    // The table decides between legacy and VEX encodings of the SSE forms. Throws std::bad_alloc.
    explicit CEncoder(const InstructionTable& table);
    ~CEncoder() override;
    CEncoder(const CEncoder&) = delete;
    CEncoder& operator=(const CEncoder&) = delete;

    void Reset(uint32_t tag, uint32_t vectorMode) override;
    const COperand* Gpr8(uint8_t number) override;
    const COperand* Gpr16(uint8_t number) override;
    const COperand* Gpr32(uint8_t number) override;
    const COperand* Gpr64(uint8_t number) override;
    const COperand* Mmx(uint8_t number) override;
    const COperand* Xmm(uint8_t number) override;
    const COperand* Ymm(uint8_t number) override;
    const COperand* VectorRegister(uint8_t number) override;
    uint32_t GetVectorBits() override;
    COperand* Imm8(uint8_t value) override;
    COperand* Imm16(uint16_t value) override;
    COperand* Imm32(uint32_t value) override;
    COperand* Imm(int32_t value) override;
    COperand* MemIndexDisp(uint32_t scaleCode, uint8_t index, int32_t displacement, uint32_t width) override;
    COperand* MemBaseDisp(uint8_t base, int32_t displacement, uint32_t width) override;
    COperand* Mem(uint32_t form, uint8_t index, uint8_t base, int32_t displacement, uint32_t width) override;
    COperand* MemConstant4x32(uint32_t value, uint32_t width) override;
    COperand* MemConstant(const void* bytes, uint32_t width) override;
    COperand* CopyMemoryOperand(const COperand* operand) override;
    uint32_t NewLabel() override;
    COperand* AbsoluteTarget32(uint32_t address) override;
    COperand* CallLabel(uint16_t label) override;
    COperand* JumpLabel(uint16_t label) override;
    COperand* JumpLabel2(uint16_t label) override;
    COperand* Imm64(uint64_t value) override;
    COperand* AbsoluteTarget64(uint64_t address) override;
    void SetBranchOptions(bool shortenBranches, bool dropJumpsToNext) override;
    void SetWriterOption(bool option) override;
    void AttachDataTable(JitCodeBlock& block) override;
    void SetDataTable(const uint32_t* words, uint32_t sizeBytes, uint32_t replication, bool pairOddRows) override;
    InstructionNode* BindLabel(uint32_t label) override;
    InstructionNode* Emit(uint32_t number, const COperand* first, const COperand* second, const COperand* third,
                          const COperand* fourth) override;
    InstructionNode* InsertInstruction(InstructionNode* position, uint32_t number, const COperand* first,
                                       const COperand* second, const COperand* third, const COperand* fourth) override;
    InstructionNode* GetInsertPosition() override { return m_Last; }
    InstructionNode* GetFirstInstruction() override { return m_First; }
    bool RemoveInstruction(InstructionNode* node) override;
    bool RemoveNop(InstructionNode* node) override;
    uint32_t Assemble(JitCodeBlock& block) override;

    ZOQ_ENCODER_FORMS(ZOQ_OVERRIDE_FORM, ZOQ_OVERRIDE_FORM, ZOQ_OVERRIDE_SHIFT)
    void LOCK() override { m_PendingLock = 1; }
    ZOQ_ENCODER_COMPARE_FORMS(ZOQ_OVERRIDE_COMPARE)

    // Queued instruction nodes, labels not counted.
    [[nodiscard]] uint32_t InstructionCount() const { return m_Count; }
    [[nodiscard]] const CCodeWriter& Writer() const { return *m_Writer; }

private:
    void Link(InstructionNode* node, InstructionNode* position);
    // A node of the pool holding the given value. Throws std::bad_alloc.
    InstructionNode* NewNode(const InstructionNode& value);
    void FreeNodes();
    void EncodeQueue();
    void AddFixup(const InstructionNode& node, const InstructionTableEntry& entry, uint32_t length);

    InstructionNode* m_First = nullptr;
    InstructionNode* m_Last = nullptr;
    uint32_t m_Count = 0;
    // The queue's nodes come from blocks that the emitter keeps from one Reset to the next; removed nodes wait in a
    // list for reuse.
    std::vector<std::unique_ptr<InstructionNode[]>> m_NodeBlocks;
    size_t m_NodesUsed = 0;
    InstructionNode* m_FreeNodes = nullptr;
    const InstructionTable& m_Table;
    std::unique_ptr<CCodeWriter> m_Writer;
    uint8_t m_PendingLock = 0;
    uint32_t m_VectorMode = 0;
    COperandArena m_Operands;
    SEncodeScratch m_Scratch;
};

#undef ZOQ_OVERRIDE_FORM
#undef ZOQ_OVERRIDE_SHIFT
#undef ZOQ_OVERRIDE_COMPARE

// An emitter on the legacy table; null when it cannot be made.
[[nodiscard]] IEncoder* CreateEncoder();

} // namespace WGFShaderCompilerEncoder
