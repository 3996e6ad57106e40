// The declarations table of one compile: what the declaration instructions of a shader state, the layout of its
// temporary registers and shared memory, and the answers the flow graph, the DAG builders and the code generators
// ask of them. One object lives in each compiler and serves its compiles one after the other.
#pragma once

#include "brisk/interface/compile_options.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace WGFShaderCompiler {

inline constexpr uint32_t kMaxPhases = 129;
inline constexpr uint32_t kMaxIndexableTemps = 4096;
inline constexpr uint32_t kMaxResources = 128;
inline constexpr uint32_t kMaxUnorderedAccessViews = 8;
inline constexpr uint32_t kMaxInterfaces = 256;
inline constexpr uint32_t kMaxSharedMemory = 8192;
// Marks a record position that no declaration has set.
inline constexpr int32_t kUnsetPosition = -999;
// The stage kind after Clear.
inline constexpr uint32_t kNoStage = 8;

// What the temporaries' users need of the table.
class ITempsManager {
public:
    [[nodiscard]] virtual uint32_t GetAllocatedTempCount() = 0;
    [[nodiscard]] virtual uint32_t GetTempLimit() = 0;
    // An array of GetTempLimit() register counts, one per x#; allocated with D3D10::CAllocator and owned by the
    // caller. Throws std::bad_alloc.
    [[nodiscard]] virtual uint32_t* GetTempArraySizes() = 0;
    [[nodiscard]] virtual uint32_t GetShaderStage() = 0;

protected:
    ~ITempsManager() = default;
};

class CDeclarations : public ITempsManager {
public:
    CDeclarations();
    ~CDeclarations();
    CDeclarations(const CDeclarations&) = delete;
    CDeclarations& operator=(const CDeclarations&) = delete;

    uint32_t GetAllocatedTempCount() override;
    uint32_t GetTempLimit() override;
    uint32_t* GetTempArraySizes() override;
    uint32_t GetShaderStage() override;

    // Resets the compile-wide fields and phase 0 and gives back the immediate constant buffer; the precision mode
    // stays.
    void Initialize();
    // Frees the immediate constant buffer, then Initialize.
    void Clear();
    void ResetPhase();
    void SetCurrentPhase(uint32_t phase);
    [[nodiscard]] uint32_t GetCurrentPhase() const { return m_CurrentPhase; }
    void SetShaderStage(uint32_t kind);
    void SetBuiltInShader(bool flag);
    // Keeps the pointer: the mode belongs to the compile driver.
    void SetTarget(const CodeGenMode* target);
    void SetOptionBits(uint32_t bits);
    [[nodiscard]] uint32_t GetOptionBits() const { return m_OptionBits; }
    void SetPrecisionMode(bool first, bool second);
    void SetLabelCount(uint32_t count);

    // A number past a table's capacity, here and in the queries, throws EResultCode 0x80004005: the shader cannot
    // be translated.
    void SetAllocatedTempCount(uint32_t count);
    void DeclareTemp(uint32_t array, uint32_t registers);
    void DeclareResource(uint32_t index, uint8_t dimension, uint32_t value);
    void DeclareUnorderedAccessView(uint32_t index, uint8_t dimension, uint32_t value);
    void DeclareSharedMemory(uint32_t index, uint8_t dimension, uint32_t count, uint32_t stride);
    void DeclareInterface(uint32_t index, uint32_t arraySize, const uint32_t* tables, uint32_t count);
    void DeclareFunctionTable(uint32_t table, const uint32_t* bodies, uint32_t count);
    void DeclareFunctionBody(uint32_t body);
    void SetPhaseInstanceCount(uint32_t count);
    // The vertices of a geometry shader's input primitive.
    void SetInputVertexCount(uint32_t count);
    void SetThreadGroupSize(const uint32_t size[3]);
    // Copies `bytes` bytes (a multiple of 4). Throws std::bad_alloc.
    void SetImmediateConstantBuffer(const void* data, uint32_t bytes);
    void SetDoublePrecision(bool flag);

    // Lays out the current phase's registers, and for the compute stage the shared memory.
    void AssignTempSlots();

    [[nodiscard]] uint32_t GetDeclaredTempCount() const;
    [[nodiscard]] uint32_t GetTotalTempRegisterCount() const;
    [[nodiscard]] uint32_t GetTempArraySize(int32_t array) const;
    // A negative array addresses r#; the indexable-temporary count, or that count plus one, addresses absolutely.
    [[nodiscard]] uint32_t GetTempSlot(int32_t array, uint32_t reg, uint32_t component) const;
    [[nodiscard]] static uint32_t SlotToRegister(uint32_t slot) { return slot / 4; }
    [[nodiscard]] static uint32_t SlotToComponent(uint32_t slot) { return slot % 4; }
    [[nodiscard]] uint32_t GetTempStorageSize() const;
    [[nodiscard]] uint32_t GetRelativeIndexMask(uint32_t operandType, bool wide) const;
    // The input vertices that a geometry shader's vertex index chosen at run time is clamped to; 0 in other stages,
    // whose relative input indices the mask alone bounds.
    [[nodiscard]] uint32_t GetClampedInputVertexCount() const;
    [[nodiscard]] uint32_t GetPhaseInstanceCount() const;

    // System-value registers, as relative indices addressed like r#.
    [[nodiscard]] uint32_t GetScratchTemp() const;
    // The nesting guard keeps its call budget in the scratch register: once it has, the translation takes that
    // register beside r0 to r(n-1), which alone a program's own instructions may name.
    void ClaimScratchTemp() { m_ScratchTempClaimed = true; }
    [[nodiscard]] bool IsScratchTempClaimed() const { return m_ScratchTempClaimed; }
    [[nodiscard]] uint32_t GetOutputControlPointIdTemp() const;
    [[nodiscard]] uint32_t GetForkInstanceIdTemp() const;
    [[nodiscard]] uint32_t GetJoinInstanceIdTemp() const;
    [[nodiscard]] uint32_t GetGsInstanceIdTemp() const;
    [[nodiscard]] uint32_t GetPrimitiveIdTemp() const;
    [[nodiscard]] uint32_t GetDomainPointTemp() const;
    [[nodiscard]] uint32_t GetThreadIdTemp() const;
    [[nodiscard]] uint32_t GetThreadGroupIdTemp() const;
    [[nodiscard]] uint32_t GetThreadIdInGroupTemp() const;
    [[nodiscard]] uint32_t GetThreadIdInGroupFlattenedTemp() const;
    [[nodiscard]] bool IsPrimitiveIdSlot(uint32_t slot) const;
    [[nodiscard]] bool IsDomainPointSlot(uint32_t slot) const;
    [[nodiscard]] bool IsThreadIdSlot(uint32_t slot) const;
    [[nodiscard]] bool IsThreadGroupIdSlot(uint32_t slot) const;
    [[nodiscard]] bool IsThreadIdInGroupSlot(uint32_t slot) const;
    [[nodiscard]] bool IsThreadIdInGroupFlattenedSlot(uint32_t slot) const;
    [[nodiscard]] bool IsPerLaneSystemValueSlot(uint32_t slot) const;

    [[nodiscard]] uint8_t GetResourceDimension(uint32_t index) const;
    [[nodiscard]] uint8_t GetUnorderedAccessViewDimension(uint32_t index) const;
    [[nodiscard]] uint8_t GetSharedMemoryDimension(uint32_t index) const;
    // The declaration value of t# (operand type 7) or u# (30); 0 for any other type.
    [[nodiscard]] uint32_t GetResourceDeclaration(uint32_t operandType, uint32_t index) const;
    [[nodiscard]] bool IsFirstResourceOnly() const { return m_FirstResourceOnly; }
    [[nodiscard]] bool IsBuiltInShader() const { return m_BuiltInShader; }
    [[nodiscard]] bool IsDoublePrecision() const { return m_DoublePrecision; }
    [[nodiscard]] uint32_t GetPrecisionMode() const { return m_PrecisionMode; }
    [[nodiscard]] uint32_t GetSharedMemoryOffset(uint32_t index) const;
    [[nodiscard]] uint32_t GetSharedMemoryStride(uint32_t index) const;
    [[nodiscard]] uint32_t GetSharedMemoryElementCount(uint32_t index) const;
    [[nodiscard]] const uint32_t* GetThreadGroupSize() const { return m_ThreadGroupSize; }
    [[nodiscard]] uint32_t GetThreadGroupThreadCount() const;
    [[nodiscard]] uint32_t GetInterfaceFunctionTableCount(uint32_t index) const;
    [[nodiscard]] uint32_t GetInterfaceFunctionTable(uint32_t index, uint32_t position) const;
    [[nodiscard]] uint32_t GetFunctionTableBody(uint32_t table, uint32_t position) const;
    [[nodiscard]] uint32_t GetFunctionBodyCount() const { return m_FunctionBodyCount; }
    [[nodiscard]] uint32_t GetLabelCount() const { return m_LabelCount; }
    [[nodiscard]] uint32_t GetTargetKind() const;
    [[nodiscard]] uint32_t GetSimdWidth() const;
    [[nodiscard]] const CodeGenMode* GetTarget() const { return m_Target; }
    [[nodiscard]] const uint8_t* GetImmediateConstantBuffer() const { return m_ImmediateConstantBuffer.get(); }
    [[nodiscard]] uint32_t GetImmediateConstantBufferSize() const { return m_ImmediateConstantBufferSize; }

private:
    struct SViewEntry {
        uint8_t Dimension = 0;
        uint32_t Value = 0;
    };
    struct STempRecord {
        int32_t First = kUnsetPosition;
        int32_t End = kUnsetPosition; // the register count until the layout
    };
    struct SSharedMemoryRecord {
        int32_t Offset = kUnsetPosition;
        uint32_t End = 0; // the size until the layout
        uint32_t Stride = 0;
        uint32_t ElementCount = 0;
        uint8_t Dimension = 0;
    };
    struct SPhase {
        uint32_t TempCount = 0;
        uint32_t LowReservedCount = 0;
        uint32_t ScratchRegister = 0xFFFFFFFF;
        uint32_t OutputControlPointIdRegister = 0xFFFFFFFF;
        uint32_t ForkInstanceIdRegister = 0xFFFFFFFF;
        uint32_t JoinInstanceIdRegister = 0xFFFFFFFF;
        uint32_t PrimitiveIdRegister = 0xFFFFFFFF;
        uint32_t TotalRegisterCount = 0;
        uint32_t IndexableTempCount = 0;
        uint32_t LargestIndexMask = 0;
        uint32_t IndexPad = 0;
        STempRecord Temps[kMaxIndexableTemps];
        uint32_t InstanceCount = 1;
    };
    struct SFreeBuffer {
        void operator()(uint8_t* buffer) const noexcept;
    };

    [[nodiscard]] const SPhase& Phase() const { return *m_Phases[m_CurrentPhase]; }
    [[nodiscard]] SPhase& Phase() { return *m_Phases[m_CurrentPhase]; }

    const CodeGenMode* m_Target = nullptr;
    uint32_t m_StageKind = kNoStage;
    uint32_t m_OptionBits = 0;
    uint32_t m_InputVertexCount = 0;
    std::unique_ptr<uint8_t[], SFreeBuffer> m_ImmediateConstantBuffer;
    uint32_t m_ImmediateConstantBufferSize = 0;
    SViewEntry m_Resources[kMaxResources];
    SViewEntry m_UnorderedAccessViews[kMaxUnorderedAccessViews];
    bool m_BuiltInShader = false;
    bool m_DoublePrecision = false;
    bool m_FirstResourceOnly = true;
    bool m_ScratchTempClaimed = false;
    uint32_t m_PrecisionMode = 0;
    // Each phase's block, made when the phase is first selected: a block holds every indexable temp's record, and
    // most shaders have one phase.
    std::unique_ptr<SPhase> m_Phases[kMaxPhases];
    uint32_t m_CurrentPhase = 0;
    uint32_t m_LabelCount = 0;
    uint32_t m_FunctionBodyCount = 0;
    std::vector<uint32_t> m_Interfaces[kMaxInterfaces];
    std::map<uint32_t, std::vector<uint32_t>> m_FunctionTables;
    uint32_t m_GsInstanceIdRegister = 0xFFFFFFFF;
    uint32_t m_DomainPointRegister = 0xFFFFFFFF;
    uint32_t m_ThreadIdRegister = 0xFFFFFFFF;
    uint32_t m_ThreadGroupIdRegister = 0xFFFFFFFF;
    uint32_t m_ThreadIdInGroupRegister = 0xFFFFFFFF;
    uint32_t m_ThreadIdInGroupFlattenedRegister = 0xFFFFFFFF;
    uint32_t m_SharedMemoryCount = 0;
    std::unique_ptr<SSharedMemoryRecord[]> m_SharedMemory; // kMaxSharedMemory records
    uint32_t m_ThreadGroupSize[3] = {};
};

// Quad operand words keep a 16-bit kind in the upper half and a 16-bit value in the lower.
constexpr uint32_t PackUpper16(uint32_t kind, uint32_t value)
{
    return kind << 16 | value;
}
constexpr uint32_t Upper16(uint32_t word)
{
    return word >> 16;
}
constexpr uint32_t ZeroExtend16(uint32_t value)
{
    return value & 0xFFFF;
}

} // namespace WGFShaderCompiler
