// The code-generator contexts of the stages. Each lays out its kernel's binding table after the entries that the
// kernel program keeps for itself.
#pragma once

#include "orrin3d/compiler/eu/code_generator_context.h"
#include "orrin3d/hardware/shader_stage.h"

#include <bitset>
#include <memory>

namespace Orrin3D {

class CShader;
class CStreamOutput;

// What a context needs to know of its shader's finished declarations. A count is the highest declared index plus one.
struct SStageDeclarations {
    uint32_t BindingBase = 0; // the kernel program's fixed entries
    uint32_t ResourceCount = 0;
    uint32_t ConstantBufferCount = 0;
    uint32_t UAVCount = 0;
    bool IndexesResources = false; // at run time, so that all of them are bound
    bool IndexesConstantBuffers = false;
    std::vector<ResourceReturnType> ResourceKinds{};

    // Pixel shaders.
    uint32_t RenderTargetCount = 0;
    bool QueriesRasterizer = false; // and so has the rasterizer's entry behind the targets
    uint32_t HighestInputRegister = 0;
    std::bitset<64> InputsInIndexedRanges{};

    // Compute shaders.
    bool HasSharedMemory = false;
    bool HasThreadMemory = false;

    // Geometry shaders.
    bool HasStreamOutput = false;
    uint32_t StreamOutputBufferCount = 0; // those in use
    uint32_t StreamOutputEntryCount = 0;  // those with a register
};

SStageDeclarations DescribeShader(const CShader& shader, uint32_t bindingBase,
                                  const CStreamOutput* streamOutput = nullptr);

// Resources come first, then constant buffers.
class CStageCodeGeneratorContext : public COrvCodeGeneratorContext {
public:
    CStageCodeGeneratorContext(const Platform::SAdapterInfo& adapter, const SHardwareLimits& limits,
                               SStageDeclarations declarations);

    uint32_t GetResourceBindingTableIndex(uint32_t resource) const override;
    uint32_t GetConstantBufferBindingTableIndex(uint32_t buffer) const override;
    ResourceReturnType GetResourceReturnType(uint32_t resource) const override;

protected:
    uint32_t GetEndOfDeclaredBuffers() const;

    SStageDeclarations m_Shader;
};

// Sixteen constant buffers come first.
class CWelkVertexShaderCodeGeneratorContext final : public CStageCodeGeneratorContext {
public:
    using CStageCodeGeneratorContext::CStageCodeGeneratorContext;

    uint32_t GetResourceBindingTableIndex(uint32_t resource) const override;
    uint32_t GetConstantBufferBindingTableIndex(uint32_t buffer) const override;
};

// After the constant buffers: one entry for stream output as such, then its buffers, then its targets.
class COrvGeometryShaderCodeGeneratorContext final : public CStageCodeGeneratorContext {
public:
    using CStageCodeGeneratorContext::CStageCodeGeneratorContext;

    uint32_t GetResourceBindingTableIndex(uint32_t resource) const override;
    uint32_t GetConstantBufferBindingTableIndex(uint32_t buffer) const override;
    uint32_t GetStreamOutputBindingTableBase() const;
    uint32_t GetStreamOutputBindingTableIndex(uint32_t buffer) const override;
    uint32_t GetStreamOutputTargetBindingTableIndex(uint32_t target) const override;
    uint32_t GetStreamOutputBindingTableEnd() const;
    // A kernel that runs its one object in the lower half of whole registers has values of a register each.
    uint32_t GetElementsPerRegister() const override { return m_WideExecution ? 8 : 4; }
    void SetWideExecution(bool on) override { m_WideExecution = on; }

private:
    uint32_t SkipGaps(uint32_t index) const;

    bool m_WideExecution = false;
};

// Render targets follow the constant buffers, then the rasterizer's entry.
class COrvPixelShaderCodeGeneratorContext final : public CStageCodeGeneratorContext {
public:
    using CStageCodeGeneratorContext::CStageCodeGeneratorContext;

    uint32_t GetRenderTargetBindingTableIndex(uint32_t target) const override;
    uint32_t GetRasterizerBindingTableIndex() const override;
    bool IsInputInIndexedRange(uint32_t input) const override;
    uint32_t GetHighestInputRegister() const override { return m_Shader.HighestInputRegister; }
};

// Where resources or constant buffers are indexed at run time, all have entries, and a null one ends their group.
class CIndexedBindingCodeGeneratorContext : public CStageCodeGeneratorContext {
public:
    using CStageCodeGeneratorContext::CStageCodeGeneratorContext;

    uint32_t GetConstantBufferBindingTableIndex(uint32_t buffer) const override;
    uint32_t GetHighestTextureIndex() const override;
    uint32_t GetHighestConstantBufferIndex() const override;

protected:
    // Every unordered-access view has two entries: its own and its counter's.
    uint32_t GetIndexAfterViews(uint32_t viewCount) const;
};

// After the constant buffers: views, render targets, the rasterizer's entry, the trace buffer.
class CRyssPixelShaderCodeGeneratorContext final : public CIndexedBindingCodeGeneratorContext {
public:
    using CIndexedBindingCodeGeneratorContext::CIndexedBindingCodeGeneratorContext;

    uint32_t GetUAVBindingTableIndex(uint32_t view) const override { return GetIndexAfterViews(view); }
    uint32_t GetUAVCounterBindingTableIndex(uint32_t view) const override { return GetIndexAfterViews(view) + 1; }
    uint32_t GetRenderTargetBindingTableIndex(uint32_t target) const override;
    uint32_t GetRasterizerBindingTableIndex() const override;
    uint32_t GetTraceBufferSurfaceIndex(uint32_t index) const override;
    uint32_t GetTraceCounterSurfaceIndex(uint32_t index) const override
    {
        return GetTraceBufferSurfaceIndex(index + 1);
    }
    bool IsInputInIndexedRange(uint32_t input) const override;
    uint32_t GetHighestInputRegister() const override { return m_Shader.HighestInputRegister; }
};

class CTarv_75ComputeShaderCodeGeneratorContext : public CIndexedBindingCodeGeneratorContext {
public:
    using CIndexedBindingCodeGeneratorContext::CIndexedBindingCodeGeneratorContext;

    uint32_t GetUAVBindingTableIndex(uint32_t view) const override { return GetIndexAfterViews(view); }
    // Welk: the surface that holds every group's shared memory follows the views.
    uint32_t GetSharedMemoryBindingTableIndex() const override { return GetIndexAfterViews(m_Shader.UAVCount); }
    uint32_t GetThreadMemoryBindingTableIndex() const override;
    uint32_t GetScratchBindingTableIndex() const override;
};

class CRyssComputeShaderCodeGeneratorContext final : public CTarv_75ComputeShaderCodeGeneratorContext {
public:
    using CTarv_75ComputeShaderCodeGeneratorContext::CTarv_75ComputeShaderCodeGeneratorContext;

    uint32_t GetUAVCounterBindingTableIndex(uint32_t view) const override { return GetIndexAfterViews(view) + 1; }
    uint32_t GetSharedMemoryBindingTableIndex() const override { return 254; }
    uint32_t GetTraceBufferSurfaceIndex(uint32_t index) const override;
    uint32_t GetTraceCounterSurfaceIndex(uint32_t index) const override
    {
        return GetTraceBufferSurfaceIndex(index + 1);
    }
};

// The vertex, hull, domain and geometry stages of Ryss.
class CRyssChannelParallelCodeGeneratorContext final : public CIndexedBindingCodeGeneratorContext {
public:
    using CIndexedBindingCodeGeneratorContext::CIndexedBindingCodeGeneratorContext;

    uint32_t GetTraceBufferSurfaceIndex(uint32_t index) const override { return GetIndexAfterViews(0) + index; }
    uint32_t GetTraceCounterSurfaceIndex(uint32_t index) const override
    {
        return GetTraceBufferSurfaceIndex(index + 1);
    }
    uint32_t GetElementsPerRegister() const override { return m_WideExecution ? 8 : 4; }
    void SetWideExecution(bool on) override { m_WideExecution = on; }

private:
    bool m_WideExecution = false;
};

// The context of the stage on the adapter's generation; null if the generation has no such stage or no instruction set.
std::unique_ptr<COrvCodeGeneratorContext> CreateCodeGeneratorContext(ShaderStage stage,
                                                                     const Platform::SAdapterInfo& adapter,
                                                                     const SHardwareLimits& limits,
                                                                     const SStageDeclarations& declarations);

} // namespace Orrin3D
