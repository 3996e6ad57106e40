#include "encoder/operand.h"

#include <array>
#include <cstring>

namespace WGFShaderCompilerEncoder {

namespace {

constexpr uint32_t kClassWidths[] = {0, 8, 16, 32, 64, 64, 128, 256};
constexpr uint32_t kClassCount = std::size(kClassWidths);
constexpr uint32_t kGeneralRegisterCount = 16;
constexpr uint32_t kMmxRegisterCount = 8;
constexpr int kIndexShift = 32;
constexpr int kBaseShift = 40;
constexpr size_t kConstantBytes = 16;

// The shared register objects, built at load and only read afterwards.
struct SRegisterObjects {
    COperand NoRegister;
    std::array<std::array<COperand, kGeneralRegisterCount>, kClassCount> Tables;

    SRegisterObjects()
    {
        InitNoRegister();
        for (uint32_t registerClass = REGCLASS_GPR8; registerClass < kClassCount; ++registerClass) {
            InitRegisterTable(registerClass);
        }
    }

    void InitNoRegister() { NoRegister.InitRegister(kNoRegisterNumber, REGCLASS_NONE); }

    // Object i of the class's table is register i.
    void InitRegisterTable(uint32_t registerClass)
    {
        const uint32_t count = registerClass == REGCLASS_MMX ? kMmxRegisterCount : kGeneralRegisterCount;
        for (uint32_t number = 0; number < count; ++number) {
            Tables[registerClass][number].InitRegister(static_cast<uint8_t>(number), registerClass);
        }
    }
};

const SRegisterObjects g_Registers;

} // namespace

const COperand g_EmptyOperand;

void COperand::SetKind(uint32_t kind, uint32_t width)
{
    m_Kind = kind;
    m_Width = width;
}

// Writes only the low `bits` of the value word.
void COperand::SetLow(uint64_t value, int bits)
{
    const uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    m_Value = (m_Value & ~mask) | (value & mask);
}

void COperand::SetMemoryWord(int32_t form, uint8_t index, uint8_t base)
{
    m_Value = uint64_t{static_cast<uint32_t>(form)} | (uint64_t{index} << kIndexShift) | (uint64_t{base} << kBaseShift);
}

COperand* COperand::InitRegister(uint8_t number, uint32_t registerClass)
{
    m_Value = uint64_t{number} | (uint64_t{registerClass} << kClassShift);
    SetKind(OPERAND_REGISTER, registerClass < kClassCount ? kClassWidths[registerClass] : 0);
    return this;
}

void COperand::InitImm8(uint8_t value)
{
    SetLow(value, 8);
    SetKind(OPERAND_IMM8, 8);
}

void COperand::InitImm16(uint16_t value)
{
    SetLow(value, 16);
    SetKind(OPERAND_IMM16, 16);
}

void COperand::InitImm32(uint32_t value)
{
    SetLow(value, 32);
    SetKind(OPERAND_IMM32, 32);
}

void COperand::InitImm64(uint64_t value)
{
    m_Value = value;
    SetKind(OPERAND_IMM64, 64);
}

void COperand::InitCallLabel(uint16_t label)
{
    SetLow(label, 16);
    SetKind(OPERAND_CALL_LABEL, 16);
}

void COperand::InitAbsoluteTarget32(uint32_t address)
{
    SetLow(address, 32);
    SetKind(OPERAND_ABSOLUTE_TARGET, 32);
}

void COperand::InitAbsoluteTarget64(uint64_t address)
{
    m_Value = address;
    SetKind(OPERAND_ABSOLUTE_TARGET, 64);
}

void COperand::InitJumpLabel(uint16_t label)
{
    SetLow(label, 16);
    SetKind(OPERAND_JUMP_LABEL, 32);
}

void COperand::InitMemory(int32_t form, uint8_t index, uint8_t base, int32_t displacement, uint32_t width)
{
    SetMemoryWord(form, index, base);
    std::memcpy(m_Payload, &displacement, sizeof(displacement));
    SetKind(OPERAND_MEMORY, width);
}

void COperand::InitConstant(const uint32_t constant[4], uint32_t width)
{
    SetMemoryWord(kMemoryFormConstant, 0, 0);
    std::memcpy(m_Payload, constant, kConstantBytes);
    SetKind(OPERAND_CONSTANT, width);
}

void COperand::Clear()
{
    SetKind(OPERAND_NONE, 0);
}

bool COperand::IsScaledMemory() const
{
    const auto form = static_cast<int32_t>(GetCode());
    return IsMemory() && form >= 0 && form < kMemoryFormBaseDisplacement;
}

const COperand* GetRegister(uint32_t registerClass, uint8_t number)
{
    if (number == kNoRegisterNumber || registerClass == REGCLASS_NONE || registerClass >= kClassCount) {
        return &g_Registers.NoRegister;
    }
    return &g_Registers.Tables[registerClass][number % kGeneralRegisterCount];
}

const COperand* GetGpr32Register(uint8_t number)
{
    return GetRegister(REGCLASS_GPR32, number);
}

const COperand* GetGpr64Register(uint8_t number)
{
    return GetRegister(REGCLASS_GPR64, number);
}

const COperand* GetXmmRegister(uint8_t number)
{
    return GetRegister(REGCLASS_XMM, number);
}

bool IsRegisterOperand(const COperand* operand)
{
    return ResolveOperand(operand)->IsRegister();
}

bool IsImmediateOperand(const COperand* operand)
{
    return ResolveOperand(operand)->IsImmediate();
}

bool IsImm8Operand(const COperand* operand)
{
    return ResolveOperand(operand)->IsImm8();
}

bool IsImm32Operand(const COperand* operand)
{
    return ResolveOperand(operand)->IsImm32();
}

bool IsMemoryOperand(const COperand* operand)
{
    return ResolveOperand(operand)->IsMemory();
}

bool IsConstantMemoryOperand(const COperand* operand)
{
    return ResolveOperand(operand)->IsConstant();
}

bool IsScaledMemoryOperand(const COperand* operand)
{
    return ResolveOperand(operand)->IsScaledMemory();
}

uint32_t GetRegisterIndex(const COperand* operand)
{
    return ResolveOperand(operand)->GetRegisterByte();
}

uint8_t GetMemoryIndexRegister(const COperand* operand)
{
    return ResolveOperand(operand)->GetIndexByte();
}

uint8_t GetMemoryBaseRegister(const COperand* operand)
{
    return ResolveOperand(operand)->GetBaseByte();
}

int32_t GetImmediateValue(const COperand* operand)
{
    const COperand* resolved = ResolveOperand(operand);
    switch (resolved->GetKind()) {
    case OPERAND_IMM8:
        return static_cast<int8_t>(resolved->GetRegisterByte());
    case OPERAND_IMM16:
        return static_cast<int16_t>(resolved->GetWord());
    case OPERAND_IMM32:
        return static_cast<int32_t>(resolved->GetCode());
    default:
        return 0;
    }
}

void OffsetMemoryOperand(COperand* operand, int32_t delta)
{
    if (operand->IsConstant()) {
        uint8_t rotated[kConstantBytes];
        const auto start = static_cast<size_t>(((delta % 16) + 16) % 16);
        for (size_t byte = 0; byte < kConstantBytes; ++byte) {
            rotated[byte] = operand->GetConstant()[(start + byte) % kConstantBytes];
        }
        uint32_t words[4];
        std::memcpy(words, rotated, sizeof(words));
        operand->InitConstant(words, operand->GetWidth());
        return;
    }
    operand->InitMemory(
        static_cast<int32_t>(operand->GetCode()), operand->GetIndexByte(), operand->GetBaseByte(),
        static_cast<int32_t>(static_cast<uint32_t>(operand->GetDisplacement()) + static_cast<uint32_t>(delta)),
        operand->GetWidth());
}

void SetOperandWidth(COperand* operand, uint32_t bits)
{
    operand->SetWidth(bits);
}

COperand* COperandArena::NewOperand()
{
    if (!m_Current) {
        m_First = std::make_unique<SBlock>();
        m_Current = m_First.get();
    } else if (m_Current->Used == kRecordsPerBlock) {
        if (!m_Current->Next) {
            m_Current->Next = std::make_unique<SBlock>();
        }
        m_Current = m_Current->Next.get();
        m_Current->Used = 0;
    }
    // A reused record reads as fresh storage, so that the bytes a narrow constructor leaves are zero.
    COperand* record = &m_Current->Records[m_Current->Used++];
    *record = COperand{};
    return record;
}

void COperandArena::FreeAll()
{
    // Unlinks block by block, so that a long chain is not freed by recursion.
    std::unique_ptr<SBlock> block = std::move(m_First);
    while (block) {
        block = std::move(block->Next);
    }
    m_Current = nullptr;
}

void COperandArena::Rewind()
{
    m_Current = m_First.get();
    if (m_Current) {
        m_Current->Used = 0;
    }
}

uint32_t COperandArena::BlockCount() const
{
    uint32_t count = 0;
    for (const SBlock* block = m_First.get(); block; block = block->Next.get()) {
        ++count;
    }
    return count;
}

} // namespace WGFShaderCompilerEncoder
