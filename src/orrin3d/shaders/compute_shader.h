#pragma once

#include "orrin3d/shaders/shader.h"

namespace Orrin3D {

struct SComputeShaderDescription {
    static constexpr uint32_t kMemoryRegisterCount = 8192;

    std::optional<std::array<uint32_t, 3>> ThreadGroupSize;
    bool HasNoThreadGroup = false; // Its creator gives the size with each dispatch.

    // The components that are read.
    ComponentMask ThreadIdMask = 0;
    ComponentMask ThreadGroupIdMask = 0;
    ComponentMask ThreadIdInGroupMask = 0;
    ComponentMask FlattenedThreadIdMask = 0;

    CShaderResourceDecl SharedMemory{kMemoryRegisterCount};
    CShaderResourceDecl ThreadMemory{kMemoryRegisterCount};
    CShaderDecl Pointers;

    // From the analysis.
    bool UsesBarrier = false;
    bool UsesCounters = false;
    uint32_t SharedMemorySize = 0; // In bytes.
    uint32_t ThreadMemorySize = 0;

    // The axes of the identifiers within the group that the thread's payload carries: those of the ids in the group
    // and in the dispatch, which adds the group's place.
    ComponentMask GetLocalIdAxes() const { return (ThreadIdMask | ThreadIdInGroupMask) & kMaskXYZ; }
    // Whether the identifiers may arrive as 16-bit words. Beside the flattened index a lone axis then has none of its
    // own, and the index stands in for it: right only where the group extends along that axis alone.
    bool CanPackThreadIds() const;
    // The payload registers of one thread that hold its identifiers, at a SIMD width of 8, 16 or 32.
    uint32_t GetThreadIdRegisterCount(uint32_t width, bool arePacked) const;
};

class CComputeShader final : public CShader {
public:
    static Status Create(ShaderLevel level, Plinth::CRef<CComputeShader>& shader) { return Make(shader, level); }
    explicit CComputeShader(ShaderLevel level);

    SComputeShaderDescription& Description() { return *m_Description; }
    const SComputeShaderDescription& Description() const { return *m_Description; }

    Plinth::CRef<CShader> Clone() const override { return Plinth::MakeRef<CComputeShader>(*this); }

    void DeclareInput(uint32_t number, SystemValue value, ComponentMask mask) override;
    // Only the first declaration counts.
    void DeclareThreadGroup(uint32_t x, uint32_t y, uint32_t z);
    void DeclareRawSharedMemory(uint32_t number, uint32_t byteCount);
    void DeclareStructuredSharedMemory(uint32_t number, uint32_t stride, uint32_t count);
    const CShaderResourceDecl* GetResourceDeclaration(ILRegisterType type) const override;

private:
    void OwnStageDescription() override { OwnCopy(m_Description); }
    void AnalyzeInstruction(const SDecodedILInstruction& instruction) override;
    Status FinishAnalysis() override;
    bool IsStageRegisterDeclared(const SILRegister& operand) const override;

    std::shared_ptr<SComputeShaderDescription> m_Description;
};

} // namespace Orrin3D
