// The decoded instruction record: one Direct3D instruction with every field at a fixed offset, as the bytecode parser
// writes it and the CPU shader compiler and the shader objects read it. A program is an array of these records lying
// back to back. The layout is binding byte for byte.
#pragma once

#include "brisk/interface/opcodes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace DUDI {

// The index types of an operand and of the register that supplies a relative part.
inline constexpr uint32_t kIndexSourceImmediate = 4; // no relative part (also the immediate32 operand type)

// How an index is encoded in the operand token (two bits each, at 22, 25 and 28).
enum class IndexRepresentation : uint32_t {
    Immediate32 = 0,
    Immediate64 = 1,
    Relative = 2,
    Immediate32PlusRelative = 3,
};

// Component count codes, bits 0-1 of the operand token.
enum class ComponentCount : uint32_t { None = 0, One = 1, Four = 2, N = 3 };

// Selection modes of a four-component operand, bits 2-3.
enum class SelectionMode : uint32_t { Mask = 0, Swizzle = 1, SelectOne = 2 };

// The format's operand type numbers that the compiler and the pipeline name.
enum class OperandType : uint32_t {
    Temp = 0,
    Input = 1,
    Output = 2,
    IndexableTemp = 3,
    Immediate32 = 4,
    Immediate64 = 5,
    Sampler = 6,
    Resource = 7,
    ConstantBuffer = 8,
    ImmediateConstantBuffer = 9,
    Label = 10,
    InputPrimitiveId = 11,
    OutputDepth = 12,
    Null = 13,
    Rasterizer = 14,
    OutputCoverageMask = 15,
    Stream = 16,
    FunctionBody = 17,
    FunctionTable = 18,
    Interface = 19,
    FunctionInput = 20,
    FunctionOutput = 21,
    OutputControlPointId = 22,
    InputForkInstanceId = 23,
    InputJoinInstanceId = 24,
    InputControlPoint = 25,
    OutputControlPoint = 26,
    InputPatchConstant = 27,
    InputDomainPoint = 28,
    ThisPointer = 29,
    UnorderedAccessView = 30,
    ThreadGroupSharedMemory = 31,
    InputThreadId = 32,
    InputThreadGroupId = 33,
    InputThreadIdInGroup = 34,
    InputCoverageMask = 35,
    InputThreadIdInGroupFlattened = 36,
    InputGsInstanceId = 37,
    OutputDepthGreaterEqual = 38,
    OutputDepthLessEqual = 39,
    CycleCounter = 40,
};

template <class Enumeration>
requires std::is_enum_v<Enumeration>
constexpr uint32_t ToNumber(Enumeration value)
{
    return static_cast<uint32_t>(value);
}

// One index of an operand: an immediate, a relative register, or both added.
struct SDecodedIndex {
    int32_t Immediate;    // the index, or the offset added to the relative part
    uint32_t Source;      // kIndexSourceImmediate, or the operand type of the relative register
    uint32_t Component;   // the relative register's selected component
    uint32_t Dimension;   // the relative register's index dimension
    uint32_t Reserved;    // always 0
    uint32_t Register;    // the relative register's first index
    uint32_t SecondIndex; // the relative register's second index
};
static_assert(sizeof(SDecodedIndex) == 28);
static_assert(offsetof(SDecodedIndex, Source) == 4);
static_assert(offsetof(SDecodedIndex, Component) == 8);
static_assert(offsetof(SDecodedIndex, Dimension) == 12);
static_assert(offsetof(SDecodedIndex, Register) == 20);
static_assert(offsetof(SDecodedIndex, SecondIndex) == 24);

struct SDecodedOperand {
    uint32_t Type; // the format's operand type number
    SDecodedIndex Indices[3];
    uint32_t ComponentCount; // ComponentCount code
    uint32_t SelectionMode;  // SelectionMode, for four-component operands
    uint32_t Extended;       // non-zero when an extended operand token follows
    uint32_t Modifier;       // 0 none, 1 negate, 2 absolute, 3 negated absolute
    uint32_t ExtendedType;   // 1 = modifier
    // Mask mode: the component mask as bits 0x10 (x) to 0x80 (w) of a little-endian u32. Swizzle mode: the source
    // component of x, y, z, w. Select-one mode: the selected component four times.
    uint8_t Selectors[4];
    uint32_t SelectedComponent;
    uint32_t Reserved116;
    uint32_t Immediates[4];      // immediate operands, one word per component; an immediate64 holds two doubles
    uint32_t Representations[3]; // IndexRepresentation of each index
    uint32_t IndexDimension;     // 0 to 3 indices

    [[nodiscard]] uint32_t GetMask() const
    {
        uint32_t mask;
        std::memcpy(&mask, Selectors, sizeof(mask));
        return mask;
    }
    void SetMask(uint32_t mask) { std::memcpy(Selectors, &mask, sizeof(mask)); }

    // Indexable temporaries and constant buffers take a second index after the register.
    [[nodiscard]] bool IsTwoLevelIndexedType(uint32_t type) const;
    // One-component immediates answer their one value for every component; operands without components answer 0.
    [[nodiscard]] uint32_t GetImmediateComponent(uint32_t component) const;
};
static_assert(sizeof(SDecodedOperand) == 152);
static_assert(offsetof(SDecodedOperand, Indices) == 4);
static_assert(offsetof(SDecodedOperand, ComponentCount) == 88);
static_assert(offsetof(SDecodedOperand, SelectionMode) == 92);
static_assert(offsetof(SDecodedOperand, Extended) == 96);
static_assert(offsetof(SDecodedOperand, Modifier) == 100);
static_assert(offsetof(SDecodedOperand, ExtendedType) == 104);
static_assert(offsetof(SDecodedOperand, Selectors) == 108);
static_assert(offsetof(SDecodedOperand, SelectedComponent) == 112);
static_assert(offsetof(SDecodedOperand, Immediates) == 120);
static_assert(offsetof(SDecodedOperand, Representations) == 136);
static_assert(offsetof(SDecodedOperand, IndexDimension) == 148);

inline constexpr uint32_t kMaxDecodedOperands = 6;
inline constexpr uint32_t kMaxExtendedOpcodeTokens = 3;

// Positions in DecodedInstruction::Values. The parser's per-opcode table says which opcode keeps what where; these
// are the ones several readers share.
struct RecordValue {
    static constexpr uint32_t Test = 0;        // 1 non-zero, 0 zero, of the conditional instructions
    static constexpr uint32_t PayloadSize = 1; // bytes of the payload of customdata, function tables, interfaces
    static constexpr uint32_t Payload = 2;     // the payload address, over values 2 and 3
    static constexpr uint32_t Stride = 6;      // structured views and shared memory; the raw byte count
    static constexpr uint32_t ElementCount = 7;
    static constexpr uint32_t UavFlags = 8;
};

// A record cleared to zeros is an empty `add`. It owns the payload of customdata (53), function-table (145) and
// interface (146) records and frees it when destroyed; copy records with CopyRecord, which copies the payload too.
struct alignas(8) DecodedInstruction {
    uint32_t Opcode;
    uint32_t Reserved4;
    SDecodedOperand Operands[kMaxDecodedOperands]; // destinations first, then the sources in token order
    uint32_t OperandCount;
    uint32_t ExtendedCount; // extended opcode tokens read, at most 3
    uint32_t ExtendedTypes[kMaxExtendedOpcodeTokens];
    uint32_t Reserved940;
    int8_t TexelOffsets[3]; // u, v, w
    uint8_t Reserved947;
    uint32_t ResourceDimension; // stated by the instruction itself; 0 when the declaration gives it
    uint32_t ReturnTypes[4];
    uint32_t Saturate; // 0x2000 for _sat, else 0
    uint32_t Reserved972;
    uint32_t Values[10]; // per-opcode declaration and instruction values; 2-3 and 6-7 also read as 64-bit words

    DecodedInstruction() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
    ~DecodedInstruction() { ReleasePayload(); }
    DecodedInstruction(const DecodedInstruction&) = delete;
    DecodedInstruction& operator=(const DecodedInstruction&) = delete;

    [[nodiscard]] bool OwnsPayload() const
    {
        using WGFShaderCompiler::ToNumber;
        using enum WGFShaderCompiler::Opcode;
        return Opcode == ToNumber(CustomData) || Opcode == ToNumber(DclFunctionTable) ||
               Opcode == ToNumber(DclInterface);
    }
    [[nodiscard]] void* GetPayload() const
    {
        void* payload;
        std::memcpy(&payload, &Values[RecordValue::Payload], sizeof(payload));
        return payload;
    }
    void SetPayload(void* payload) { std::memcpy(&Values[RecordValue::Payload], &payload, sizeof(payload)); }
    [[nodiscard]] uint32_t GetPayloadSize() const { return Values[RecordValue::PayloadSize]; }
    [[nodiscard]] uint64_t GetWord64(uint32_t value) const
    {
        uint64_t word;
        std::memcpy(&word, &Values[value], sizeof(word));
        return word;
    }
    void SetWord64(uint32_t value, uint64_t word) { std::memcpy(&Values[value], &word, sizeof(word)); }

    // Frees the payload, whatever the opcode, and allocates one of GetPayloadSize() bytes holding a copy of
    // `source`. Throws std::bad_alloc, leaving a null payload.
    void SetExtraData(const void* source);
    // Frees the payload of an owning opcode and leaves a null behind.
    void ReleasePayload();
};
static_assert(sizeof(DecodedInstruction) == 1016);
static_assert(offsetof(DecodedInstruction, Operands) == 8);
static_assert(offsetof(DecodedInstruction, Operands[1]) == 160);
static_assert(offsetof(DecodedInstruction, Operands[5]) == 768);
static_assert(offsetof(DecodedInstruction, OperandCount) == 920);
static_assert(offsetof(DecodedInstruction, ExtendedCount) == 924);
static_assert(offsetof(DecodedInstruction, ExtendedTypes) == 928);
static_assert(offsetof(DecodedInstruction, TexelOffsets) == 944);
static_assert(offsetof(DecodedInstruction, ResourceDimension) == 948);
static_assert(offsetof(DecodedInstruction, ReturnTypes) == 952);
static_assert(offsetof(DecodedInstruction, Saturate) == 968);
static_assert(offsetof(DecodedInstruction, Values) == 976);
static_assert(offsetof(DecodedInstruction, Values[RecordValue::Payload]) == 984);
static_assert(offsetof(DecodedInstruction, Values[RecordValue::Stride]) == 1000);
static_assert(offsetof(DecodedInstruction, Values[RecordValue::ElementCount]) == 1004);

// A payload block of the heap that records own; never null for a size of 0.
[[nodiscard]] void* AllocatePayload(uint32_t size) noexcept;
void FreePayload(void* payload) noexcept;

// Record arrays: one allocation whose first eight bytes hold the record count, the records following.
// Null when the memory cannot be had, also for a count whose size does not fit.
[[nodiscard]] DecodedInstruction* AllocateDecodedInstructions(uint64_t count) noexcept;
[[nodiscard]] uint64_t GetDecodedInstructionCount(const DecodedInstruction* records);

// Flags of DeleteDecodedInstruction.
inline constexpr uint32_t kDeleteFreesMemory = 1;
inline constexpr uint32_t kDeleteArray = 2;

// The record's deleting destructor: destroys one record, or with kDeleteArray every record of an array from
// AllocateDecodedInstructions; frees the block only with kDeleteFreesMemory. Null does nothing.
void DeleteDecodedInstruction(DecodedInstruction* records, uint32_t flags);

} // namespace DUDI
