// The operand record that code generators hand to the x86 emitter: a register, a memory reference, an in-record
// 16-byte constant, an immediate, or a branch target. Registers are shared objects made at load; every other operand
// comes from its emitter's arena and lives until the emitter's next reset.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace WGFShaderCompilerEncoder {

enum OperandKind : uint32_t {
    OPERAND_NONE = 0,
    OPERAND_REGISTER = 1,
    OPERAND_MEMORY = 2,
    OPERAND_CONSTANT = 3,
    OPERAND_IMM8 = 4,
    OPERAND_IMM16 = 5,
    OPERAND_IMM32 = 6,
    OPERAND_IMM64 = 7,
    OPERAND_CALL_LABEL = 8,
    OPERAND_ABSOLUTE_TARGET = 9,
    OPERAND_JUMP_LABEL = 10,
};

enum RegisterClass : uint32_t {
    REGCLASS_NONE = 0,
    REGCLASS_GPR8 = 1,
    REGCLASS_GPR16 = 2,
    REGCLASS_GPR32 = 3,
    REGCLASS_GPR64 = 4,
    REGCLASS_MMX = 5,
    REGCLASS_XMM = 6,
    REGCLASS_YMM = 7,
};

// Memory forms: 0-3 base + index << form, 4-7 index << (form - 4) with no base, base + displacement, and the
// instruction-relative address of an in-record constant, placed at assembly.
inline constexpr int32_t kMemoryFormIndexOnly = 4;
inline constexpr int32_t kMemoryFormBaseDisplacement = 8;
inline constexpr int32_t kMemoryFormConstant = 9;
inline constexpr uint8_t kNoRegisterNumber = 255;

class COperand {
public:
    // A register record keeps its class above its number.
    static constexpr int kClassShift = 32;

    COperand* InitRegister(uint8_t number, uint32_t registerClass);
    void InitImm8(uint8_t value);
    void InitImm16(uint16_t value);
    void InitImm32(uint32_t value);
    void InitImm64(uint64_t value);
    void InitCallLabel(uint16_t label);
    void InitAbsoluteTarget32(uint32_t address);
    void InitAbsoluteTarget64(uint64_t address);
    void InitJumpLabel(uint16_t label);
    void InitMemory(int32_t form, uint8_t index, uint8_t base, int32_t displacement, uint32_t width);
    void InitConstant(const uint32_t constant[4], uint32_t width);
    void SetWidth(uint32_t bits) { m_Width = bits; }
    void Clear();

    [[nodiscard]] uint32_t GetKind() const { return m_Kind; }
    [[nodiscard]] uint32_t GetWidth() const { return m_Width; }
    [[nodiscard]] uint32_t GetClass() const { return static_cast<uint32_t>(m_Value >> kClassShift); }
    // The first 8, 16, 32 or 64 bits of the value word.
    [[nodiscard]] uint8_t GetRegisterByte() const { return static_cast<uint8_t>(m_Value); }
    [[nodiscard]] uint16_t GetWord() const { return static_cast<uint16_t>(m_Value); }
    [[nodiscard]] uint32_t GetCode() const { return static_cast<uint32_t>(m_Value); }
    [[nodiscard]] uint64_t GetQword() const { return m_Value; }
    [[nodiscard]] uint8_t GetIndexByte() const { return static_cast<uint8_t>(m_Value >> 32); }
    [[nodiscard]] uint8_t GetBaseByte() const { return static_cast<uint8_t>(m_Value >> 40); }
    [[nodiscard]] int32_t GetDisplacement() const
    {
        int32_t displacement = 0;
        std::memcpy(&displacement, m_Payload, sizeof(displacement));
        return displacement;
    }
    [[nodiscard]] const uint8_t* GetConstant() const { return m_Payload; }

    [[nodiscard]] bool Is64Bit() const { return m_Width == 64; }
    [[nodiscard]] bool IsRegister() const { return m_Kind == OPERAND_REGISTER; }
    [[nodiscard]] bool IsImm8() const { return m_Kind == OPERAND_IMM8; }
    [[nodiscard]] bool IsImm16() const { return m_Kind == OPERAND_IMM16; }
    [[nodiscard]] bool IsImm32() const { return m_Kind == OPERAND_IMM32; }
    [[nodiscard]] bool IsConstant() const { return m_Kind == OPERAND_CONSTANT; }
    [[nodiscard]] bool IsImmediate() const { return m_Kind >= OPERAND_IMM8 && m_Kind <= OPERAND_IMM64; }
    [[nodiscard]] bool IsMemory() const { return m_Kind == OPERAND_MEMORY || m_Kind == OPERAND_CONSTANT; }
    // A memory form with an index register.
    [[nodiscard]] bool IsScaledMemory() const;

private:
    void SetKind(uint32_t kind, uint32_t width);
    void SetLow(uint64_t value, int bits);
    void SetMemoryWord(int32_t form, uint8_t index, uint8_t base);

    // Register: number in byte 0, class in bytes 4-7. Memory and constant: form in bytes 0-3, index in byte 4, base
    // in byte 5. Immediates and branch targets: the value in the low bits.
    uint64_t m_Value = 0;
    // The displacement of a memory operand in bytes 0-3, or the whole constant.
    uint8_t m_Payload[16] = {};
    uint32_t m_Kind = OPERAND_NONE;
    uint32_t m_Width = 0;
};

// The shared register objects; 255 gives the no-register object. Other numbers than 0-15 (0-7 for MMX) are not valid.
[[nodiscard]] const COperand* GetRegister(uint32_t registerClass, uint8_t number);
[[nodiscard]] const COperand* GetGpr32Register(uint8_t number);
[[nodiscard]] const COperand* GetGpr64Register(uint8_t number);
[[nodiscard]] const COperand* GetXmmRegister(uint8_t number);

// The operand that a null pointer stands for: no kind and no width.
extern const COperand g_EmptyOperand;

// Null reads as the shared empty operand everywhere below.
[[nodiscard]] inline const COperand* ResolveOperand(const COperand* operand)
{
    return operand ? operand : &g_EmptyOperand;
}
[[nodiscard]] bool IsRegisterOperand(const COperand* operand);
[[nodiscard]] bool IsImmediateOperand(const COperand* operand);
[[nodiscard]] bool IsImm8Operand(const COperand* operand);
[[nodiscard]] bool IsImm32Operand(const COperand* operand);
[[nodiscard]] bool IsMemoryOperand(const COperand* operand);
[[nodiscard]] bool IsConstantMemoryOperand(const COperand* operand);
[[nodiscard]] bool IsScaledMemoryOperand(const COperand* operand);
[[nodiscard]] uint32_t GetRegisterIndex(const COperand* operand);
[[nodiscard]] uint8_t GetMemoryIndexRegister(const COperand* operand);
[[nodiscard]] uint8_t GetMemoryBaseRegister(const COperand* operand);
// 8- and 16-bit immediates sign-extended, a 32-bit one as it is, and 0 for every other kind.
[[nodiscard]] int32_t GetImmediateValue(const COperand* operand);

// Moves a memory operand by `delta` bytes. A constant stays a constant: its bytes rotate so that the byte at `delta`
// comes first, which is what reading the constant `delta` bytes further on gives within its repeated copy.
void OffsetMemoryOperand(COperand* operand, int32_t delta);
void SetOperandWidth(COperand* operand, uint32_t bits);

// Hands out zero-filled operand records in blocks of 256 and frees them all at once, or forgets them all and keeps
// the blocks for the records that follow.
class COperandArena {
public:
    static constexpr uint32_t kRecordsPerBlock = 256;

    COperandArena() = default;
    ~COperandArena() { FreeAll(); }
    COperandArena(const COperandArena&) = delete;
    COperandArena& operator=(const COperandArena&) = delete;

    // A record with every byte zero. Throws std::bad_alloc; the records made so far stay valid.
    [[nodiscard]] COperand* NewOperand();
    void FreeAll();
    // Every record handed out so far becomes invalid; their blocks serve the next ones, cleared as they go out.
    void Rewind();

    [[nodiscard]] uint32_t BlockCount() const;

private:
    struct SBlock {
        COperand Records[kRecordsPerBlock];
        uint32_t Used = 0;
        std::unique_ptr<SBlock> Next;
    };

    std::unique_ptr<SBlock> m_First;
    SBlock* m_Current = nullptr;
};

} // namespace WGFShaderCompilerEncoder
