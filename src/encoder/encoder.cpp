/*
 * Queues a shader's instructions and labels as a doubly linked list of nodes, then turns that list
 * into machine code in one pass. Emitters create operands, link nodes that point at them, and may
 * insert or remove nodes until Assemble runs. Assemble walks the list in order, encodes each
 * instruction into a small scratch buffer, and passes bytes, label positions and fix-ups to the
 * code writer, which settles them at the end. Nodes and operands come from pools owned by the
 * encoder, so they are valid only until Reset, which must come before the next shader is queued.
 */
#include "encoder/encoder.h"

#include "encoder/code_writer.h"
#include "encoder/encoder_error.h"
#include "encoder/instruction_build.h"

#include <cstring>
#include <new>

namespace WGFShaderCompilerEncoder {

namespace {

constexpr uint32_t kVectorModeXmm = 0;
constexpr uint32_t kVectorModeYmm = 1;
// The longest instruction x86 allows is 15 bytes, so one instruction always fits the scratch
// buffer.
constexpr uint32_t kScratchLength = 15;
// Label operands keep 16 bits of the number.
constexpr uint32_t kLastLabel = 0xFFFF;

} // namespace

// Overwrites in place each 32-bit immediate among the first three operands; the fourth is not
// looked at. Another node pointing at the same operand record sees the new value too.
void SetImm32Operands(InstructionNode* node, uint32_t value)
{
    for (uint32_t index = 0; index < 3; ++index) {
        if (IsImm32Operand(node->Operands[index])) {
            // Immediates are always the emitter's own records, never shared ones.
            const_cast<COperand*>(node->Operands[index])->InitImm32(value);
        }
    }
}

CEncoder::CEncoder(const InstructionTable& table) : m_Table(table), m_Writer(std::make_unique<CCodeWriter>())
{
    InitEncoderRuntime();
}

// Only resets the list; the memory itself goes when the node blocks are destroyed with the
// encoder.
CEncoder::~CEncoder()
{
    FreeNodes();
}

constexpr size_t kNodesPerBlock = 256;

// Takes a removed node first, otherwise the next unused slot. Blocks are never moved or resized,
// so node pointers stay good while the vector of blocks grows. With 256 nodes per block, slot 300
// is entry 44 of block 1.
InstructionNode* CEncoder::NewNode(const InstructionNode& value)
{
    InstructionNode* node = m_FreeNodes;
    if (node) {
        m_FreeNodes = node->Next;
    } else {
        // True only when all blocks are full. After FreeNodes the used count is 0 while the blocks
        // remain, so they are filled again before another is allocated.
        if (m_NodesUsed == m_NodeBlocks.size() * kNodesPerBlock) {
            m_NodeBlocks.push_back(std::make_unique<InstructionNode[]>(kNodesPerBlock));
        }
        node = &m_NodeBlocks[m_NodesUsed / kNodesPerBlock][m_NodesUsed % kNodesPerBlock];
        ++m_NodesUsed;
    }
    *node = value;
    return node;
}

// Forgets all nodes at once without releasing their blocks. The free list has to be dropped as
// well: its nodes lie in slots that will be handed out again, and keeping it would give one slot
// to two instructions.
void CEncoder::FreeNodes()
{
    m_First = nullptr;
    m_Last = nullptr;
    m_Count = 0;
    m_NodesUsed = 0;
    m_FreeNodes = nullptr;
}

// Nodes hold plain pointers to operands, so the queue and the operand pool are emptied together.
// No node, operand or label obtained earlier may be used afterwards.
void CEncoder::Reset(uint32_t tag, uint32_t vectorMode)
{
    m_VectorMode = vectorMode;
    m_Writer->Reset(tag);
    FreeNodes();
    m_Operands.Rewind();
}

const COperand* CEncoder::Gpr8(uint8_t number)
{
    return GetRegister(REGCLASS_GPR8, number);
}

const COperand* CEncoder::Gpr16(uint8_t number)
{
    return GetRegister(REGCLASS_GPR16, number);
}

const COperand* CEncoder::Gpr32(uint8_t number)
{
    return GetRegister(REGCLASS_GPR32, number);
}

const COperand* CEncoder::Gpr64(uint8_t number)
{
    return GetRegister(REGCLASS_GPR64, number);
}

const COperand* CEncoder::Mmx(uint8_t number)
{
    return GetRegister(REGCLASS_MMX, number);
}

const COperand* CEncoder::Xmm(uint8_t number)
{
    return GetRegister(REGCLASS_XMM, number);
}

const COperand* CEncoder::Ymm(uint8_t number)
{
    return GetRegister(REGCLASS_YMM, number);
}

// Lets an emitter name a vector register without knowing the width: mode 0 gives the 128-bit
// register, mode 1 the 256-bit one. Another mode gives null, matching the 0 from GetVectorBits.
const COperand* CEncoder::VectorRegister(uint8_t number)
{
    if (m_VectorMode == kVectorModeXmm) {
        return Xmm(number);
    }
    return m_VectorMode == kVectorModeYmm ? Ymm(number) : nullptr;
}

uint32_t CEncoder::GetVectorBits()
{
    if (m_VectorMode == kVectorModeXmm) {
        return 128;
    }
    return m_VectorMode == kVectorModeYmm ? 256 : 0;
}

COperand* CEncoder::Imm8(uint8_t value)
{
    COperand* operand = m_Operands.NewOperand();
    operand->InitImm8(value);
    return operand;
}

COperand* CEncoder::Imm16(uint16_t value)
{
    COperand* operand = m_Operands.NewOperand();
    operand->InitImm16(value);
    return operand;
}

COperand* CEncoder::Imm32(uint32_t value)
{
    COperand* operand = m_Operands.NewOperand();
    operand->InitImm32(value);
    return operand;
}

// Picks the byte form when the signed value fits: -1 becomes the byte 0xFF and 127 stays a byte,
// while 128 needs the 32-bit form. Use Imm32 directly when the value will be replaced later, since
// SetImm32Operands passes over byte immediates.
COperand* CEncoder::Imm(int32_t value)
{
    if (value >= -128 && value <= 127) {
        return Imm8(static_cast<uint8_t>(value));
    }
    return Imm32(static_cast<uint32_t>(value));
}

COperand* CEncoder::MemIndexDisp(uint32_t scaleCode, uint8_t index, int32_t displacement, uint32_t width)
{
    // The base byte of an index-only address is never read; 5 is what a missing base encodes as.
    constexpr uint8_t kUnreadBase = 5;
    return Mem(scaleCode + kMemoryFormIndexOnly, index, kUnreadBase, displacement, width);
}

COperand* CEncoder::MemBaseDisp(uint8_t base, int32_t displacement, uint32_t width)
{
    return Mem(kMemoryFormBaseDisplacement, 0, base, displacement, width);
}

COperand* CEncoder::Mem(uint32_t form, uint8_t index, uint8_t base, int32_t displacement, uint32_t width)
{
    COperand* operand = m_Operands.NewOperand();
    operand->InitMemory(static_cast<int32_t>(form), index, base, displacement, width);
    return operand;
}

COperand* CEncoder::MemConstant4x32(uint32_t value, uint32_t width)
{
    const uint32_t constant[4] = {value, value, value, value};
    return MemConstant(constant, width);
}

// Reads 16 bytes whatever the width, because the constant pool stores entries of that size; the
// source must have them all readable. The copy through memcpy puts no alignment demand on the
// source.
COperand* CEncoder::MemConstant(const void* bytes, uint32_t width)
{
    uint32_t constant[4];
    std::memcpy(constant, bytes, sizeof(constant));
    COperand* operand = m_Operands.NewOperand();
    operand->InitConstant(constant, width);
    return operand;
}

// Builds a new operand, so the copy can be changed without affecting the source.
COperand* CEncoder::CopyMemoryOperand(const COperand* operand)
{
    const COperand* source = ResolveOperand(operand);
    if (source->IsConstant()) {
        // A constant keeps all of its bytes; a memory form would read them as an address.
        return MemConstant(source->GetConstant(), source->GetWidth());
    }
    return Mem(source->GetCode(), source->GetIndexByte(), source->GetBaseByte(), source->GetDisplacement(),
               source->GetWidth());
}

// The label operands take a uint16_t, so 65535 is the last usable number. Number 65536 would be
// cut to 0 and send the jump to the wrong label, hence the throw.
uint32_t CEncoder::NewLabel()
{
    const uint32_t label = m_Writer->NewLabel();
    if (label > kLastLabel) {
        throw EResultCode(kResultFail);
    }
    return label;
}

COperand* CEncoder::AbsoluteTarget32(uint32_t address)
{
    COperand* operand = m_Operands.NewOperand();
    operand->InitAbsoluteTarget32(address);
    return operand;
}

COperand* CEncoder::CallLabel(uint16_t label)
{
    COperand* operand = m_Operands.NewOperand();
    operand->InitCallLabel(label);
    return operand;
}

// Serves conditional and unconditional jumps alike; AddFixup tells them apart later by the
// instruction's class.
COperand* CEncoder::JumpLabel(uint16_t label)
{
    COperand* operand = m_Operands.NewOperand();
    operand->InitJumpLabel(label);
    return operand;
}

COperand* CEncoder::JumpLabel2(uint16_t label)
{
    return JumpLabel(label);
}

COperand* CEncoder::Imm64(uint64_t value)
{
    COperand* operand = m_Operands.NewOperand();
    operand->InitImm64(value);
    return operand;
}

COperand* CEncoder::AbsoluteTarget64(uint64_t address)
{
    COperand* operand = m_Operands.NewOperand();
    operand->InitAbsoluteTarget64(address);
    return operand;
}

void CEncoder::SetBranchOptions(bool shortenBranches, bool dropJumpsToNext)
{
    m_Writer->SetBranchOptions(shortenBranches, dropJumpsToNext);
}

void CEncoder::SetWriterOption(bool option)
{
    m_Writer->SetWriterOption(option);
}

void CEncoder::AttachDataTable(JitCodeBlock& block)
{
    m_Writer->AttachDataTable(block);
}

void CEncoder::SetDataTable(const uint32_t* words, uint32_t sizeBytes, uint32_t replication, bool pairOddRows)
{
    m_Writer->BuildDataTable(words, sizeBytes, replication, pairOddRows);
}

// Inserts the node after the position; null means the end of the list, not its front. Only in an
// empty list does the position stay null, and then the node becomes both first and last.
void CEncoder::Link(InstructionNode* node, InstructionNode* position)
{
    if (!position) {
        position = m_Last;
    }
    node->Previous = position;
    // The old successor must be read before position->Next is overwritten below, or the rest of
    // the list would be lost.
    node->Next = position ? position->Next : m_First;
    if (node->Next) {
        node->Next->Previous = node;
    } else {
        m_Last = node;
    }
    if (position) {
        position->Next = node;
    } else {
        m_First = node;
    }
}

// A label is a node of its own in the list, so it keeps its place when instructions are inserted
// or removed around it. It is not counted in m_Count, as it produces no bytes.
InstructionNode* CEncoder::BindLabel(uint32_t label)
{
    InstructionNode* node = NewNode({.Number = label, .IsLabel = 1});
    Link(node, m_Last);
    return node;
}

InstructionNode* CEncoder::Emit(uint32_t number, const COperand* first, const COperand* second, const COperand* third,
                                const COperand* fourth)
{
    return InsertInstruction(m_Last, number, first, second, third, fourth);
}

InstructionNode* CEncoder::InsertInstruction(InstructionNode* position, uint32_t number, const COperand* first,
                                             const COperand* second, const COperand* third, const COperand* fourth)
{
    InstructionNode* node =
        NewNode({.Number = number, .Operands = {first, second, third, fourth}, .Lock = m_PendingLock});
    // A pending lock applies to one instruction: the next one created takes it, wherever it is
    // inserted.
    m_PendingLock = 0;
    Link(node, position);
    ++m_Count;
    return node;
}

// The node must currently be in the list. Its slot may be reused by the next instruction.
bool CEncoder::RemoveInstruction(InstructionNode* node)
{
    if (!node) {
        return false;
    }
    (node->Previous ? node->Previous->Next : m_First) = node->Next;
    (node->Next ? node->Next->Previous : m_Last) = node->Previous;
    // The count sizes the first code buffer and covers instruction nodes only: a removed label leaves it, so that it
    // cannot wrap below zero and ask for a buffer of four gigabytes.
    if (node->IsLabel == 0) {
        --m_Count;
    }
    // Next now links the free list, so a loop that removes nodes must read the successor before
    // calling this.
    node->Next = m_FreeNodes;
    m_FreeNodes = node;
    return true;
}

bool CEncoder::RemoveNop(InstructionNode* node)
{
    // A label node whose number happens to be the NOP's is no NOP: removing it would leave its jumps without a target.
    if (!node || node->IsLabel != 0 || node->Number != static_cast<uint32_t>(EncoderInstruction::NOP)) {
        return false;
    }
    return RemoveInstruction(node);
}

// Records at most one fix-up per instruction. Label and absolute targets are looked for in the
// first operand only, constants in the first three. It must run before the instruction's bytes are
// appended, because the writer's current offset is then still the instruction's start.
void CEncoder::AddFixup(const InstructionNode& node, const InstructionTableEntry& entry, uint32_t length)
{
    const COperand* first = node.Operand(0);
    switch (first->GetKind()) {
    case OPERAND_JUMP_LABEL:
        // The two jump forms keep their displacement at different places: after one opcode byte
        // for E9, after two for 0F 8x.
        if (entry.iclass == static_cast<uint32_t>(MIREX_ICLASS_ENUM_T::JMP)) {
            m_Writer->AddJumpFixup(first->GetWord());
        } else {
            m_Writer->AddConditionalJumpFixup(first->GetWord());
        }
        return;
    case OPERAND_CALL_LABEL:
        m_Writer->AddCallFixup(first->GetWord());
        return;
    case OPERAND_ABSOLUTE_TARGET:
        // A 32-bit address is sign-extended to 64 bits: 0x80000000 becomes 0xFFFFFFFF80000000,
        // while 0x7FFFFFFF is unchanged.
        m_Writer->AddAbsoluteFixup(first->Is64Bit()
                                       ? first->GetQword()
                                       : static_cast<uint64_t>(int64_t{static_cast<int32_t>(first->GetCode())}));
        return;
    default:
        break;
    }
    for (uint32_t index = 0; index < 3; ++index) {
        if (node.Operand(index)->IsConstant()) {
            // The node and its table entry go along because the instruction is encoded again once
            // the constant has an address. The node must therefore stay alive and unchanged until
            // Finish returns.
            m_Writer->AddConstantFixup(node.Operand(index)->GetConstant(), length, &node, &entry);
            return;
        }
    }
}

void CEncoder::EncodeQueue()
{
    uint8_t scratch[kScratchLength];
    for (const InstructionNode* node = m_First; node; node = node->Next) {
        if (node->IsLabel != 0) {
            // Binds to the offset reached so far, which is where the next instruction starts.
            // Jumps to labels further on are fine, since targets are looked up only in Finish.
            m_Writer->BindLabel(node->Number);
            continue;
        }
        // Numbers come from the forms; one from elsewhere that names no entry cannot be encoded.
        if (node->Number >= m_Table.size()) {
            throw EResultCode(kResultFail);
        }
        const InstructionTableEntry& entry = m_Table[node->Number];
        const uint32_t length = EncodeInstruction(*node, entry, scratch, kScratchLength, 0, m_Scratch);
        AddFixup(*node, entry, length);
        if (length > 0) {
            m_Writer->Append(scratch, length);
        }
    }
}

// Reports only a missing first buffer through the return value; later failures, such as a label
// never bound, arrive as a thrown EResultCode. The count only sizes that buffer: 200 instructions
// ask for 1000 bytes, and Append grows it when they run longer. The queue is left as it was.
uint32_t CEncoder::Assemble(JitCodeBlock& block)
{
    if (m_Writer->Begin(block, m_Count) != 0) {
        return kResultOutOfMemory;
    }
    EncodeQueue();
    m_Writer->Finish(block);
    return 0;
}

// Turns any exception from the set-up or the allocation into null, so callers need to check the
// result. The caller owns the returned encoder.
IEncoder* CreateEncoder()
{
    try {
        InitEncoderRuntime();
        return new CEncoder(LegacyInstructionTable);
    } catch (...) {
        return nullptr;
    }
}

} // namespace WGFShaderCompilerEncoder
