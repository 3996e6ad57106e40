/*
 * Assigns binding table entries to a shader's resources, buffers, targets and other surfaces, with
 * a layout for each stage and generation. DescribeShader reduces a shader to the counts and flags
 * that the layouts need, and CreateCodeGeneratorContext picks the context that holds them. Most
 * positions are computed from the end of the group before, so changing the size of one group moves
 * everything behind it. Whoever fills the binding table has to follow the same layout.
 */
#include "orrin3d/compiler/eu/stage_contexts.h"

#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/shaders/stream_output.h"

#include <algorithm>

namespace Orrin3D {

namespace {

// One past the highest index that a shader can declare, so this entry never belongs to a declared
// resource.
constexpr uint32_t kNullResource = kShaderResourceCount;
constexpr uint32_t kNullConstantBuffer = kShaderConstantBufferCount;

bool IsIndexedInput(const SStageDeclarations& shader, uint32_t input)
{
    // Inputs past the end of the recorded set count as not indexed.
    return input < shader.InputsInIndexedRanges.size() && shader.InputsInIndexedRanges[input];
}

uint32_t CountResourceEntries(const SStageDeclarations& shader)
{
    // With run-time indices any slot may be reached, so the table holds every possible resource
    // and the null entry behind them, not just the declared ones.
    return shader.IndexesResources ? kNullResource + 1 : shader.ResourceCount;
}

uint32_t CountConstantBufferEntries(const SStageDeclarations& shader)
{
    return shader.IndexesConstantBuffers ? kNullConstantBuffer + 1 : shader.ConstantBufferCount;
}

} // namespace

// The stream output may be null, and its fields then keep their defaults. The stage decides which
// derived shader class the casts below may assume.
SStageDeclarations DescribeShader(const CShader& shader, uint32_t bindingBase, const CStreamOutput* streamOutput)
{
    const SShaderBindings& bindings = shader.Bindings();
    SStageDeclarations described = {
        .BindingBase = bindingBase,
        .ResourceCount = bindings.Resources.GetTableSize(),
        .ConstantBufferCount = bindings.ConstantBuffers.GetTableSize(),
        .UAVCount = bindings.UnorderedAccessViews.GetTableSize(),
        .IndexesResources = shader.Declarations().Analysis.IndexesResources,
        .IndexesConstantBuffers = shader.Declarations().Analysis.IndexesConstantBuffers,
    };
    for (uint32_t resource = 0; resource < described.ResourceCount; ++resource) {
        // Gives exactly one kind for each resource entry, in table order, which is how
        // GetResourceReturnType looks them up.
        described.ResourceKinds.push_back(bindings.Resources[resource].ReturnType);
    }

    if (shader.GetStage() == ShaderStage::Pixel) {
        const CShaderInputDecl& inputs = shader.Declarations().Inputs;
        const SPixelShaderDescription& pixel = static_cast<const CPixelShader&>(shader).Description();
        described.RenderTargetCount = static_cast<uint32_t>(pixel.RenderTargetOutputs.size());
        described.QueriesRasterizer = pixel.QueriesRasterizer;
        described.HighestInputRegister = inputs.GetHighest();
        for (uint32_t input = 0; input < described.InputsInIndexedRanges.size(); ++input) {
            described.InputsInIndexedRanges[input] = inputs.GetIndexedRegisters().IsDeclared(input);
        }
    } else if (shader.GetStage() == ShaderStage::Compute) {
        const SComputeShaderDescription& compute = static_cast<const CComputeShader&>(shader).Description();
        described.HasSharedMemory = !compute.SharedMemory.IsEmpty();
        described.HasThreadMemory = !compute.ThreadMemory.IsEmpty();
    }
    if (streamOutput) {
        described.HasStreamOutput = true;
        described.StreamOutputBufferCount = streamOutput->GetUsedBufferCount();
        described.StreamOutputEntryCount = streamOutput->GetRegisterEntryCount();
    }
    return described;
}

CStageCodeGeneratorContext::CStageCodeGeneratorContext(const Platform::SAdapterInfo& adapter,
                                                       const SHardwareLimits& limits, SStageDeclarations declarations)
    : COrvCodeGeneratorContext(adapter, limits), m_Shader(std::move(declarations))
{
}

uint32_t CStageCodeGeneratorContext::GetResourceBindingTableIndex(uint32_t resource) const
{
    return m_Shader.BindingBase + resource;
}

uint32_t CStageCodeGeneratorContext::GetConstantBufferBindingTableIndex(uint32_t buffer) const
{
    // Buffers follow the resources directly. With a base of 0, three resources and two buffers,
    // the resources take 0 to 2, the buffers 3 and 4, and the declared part ends at 5.
    return m_Shader.BindingBase + m_Shader.ResourceCount + buffer;
}

ResourceReturnType CStageCodeGeneratorContext::GetResourceReturnType(uint32_t resource) const
{
    // A resource beyond the described ones is treated as returning floats.
    return resource < m_Shader.ResourceKinds.size() ? m_Shader.ResourceKinds[resource] : ResourceReturnType::Float;
}

uint32_t CStageCodeGeneratorContext::GetEndOfDeclaredBuffers() const
{
    return m_Shader.BindingBase + m_Shader.ResourceCount + m_Shader.ConstantBufferCount;
}

uint32_t CWelkVertexShaderCodeGeneratorContext::GetResourceBindingTableIndex(uint32_t resource) const
{
    // Here the constant buffers come first and always take their full number of entries, so a
    // resource's index does not depend on how many buffers the shader declares.
    return m_Shader.BindingBase + kShaderConstantBufferCount + resource;
}

uint32_t CWelkVertexShaderCodeGeneratorContext::GetConstantBufferBindingTableIndex(uint32_t buffer) const
{
    return m_Shader.BindingBase + buffer;
}

uint32_t COrvGeometryShaderCodeGeneratorContext::GetResourceBindingTableIndex(uint32_t resource) const
{
    // The gaps are applied once, to the finished plain index. Adding an offset to an index that
    // already skips gaps could land on an unusable entry.
    return SkipGaps(CStageCodeGeneratorContext::GetResourceBindingTableIndex(resource));
}

uint32_t COrvGeometryShaderCodeGeneratorContext::GetConstantBufferBindingTableIndex(uint32_t buffer) const
{
    return SkipGaps(CStageCodeGeneratorContext::GetConstantBufferBindingTableIndex(buffer));
}

uint32_t COrvGeometryShaderCodeGeneratorContext::GetStreamOutputBindingTableBase() const
{
    return SkipGaps(GetEndOfDeclaredBuffers());
}

uint32_t COrvGeometryShaderCodeGeneratorContext::GetStreamOutputBindingTableIndex(uint32_t buffer) const
{
    // The entry at the base stays separate, so buffer 0 is one behind it. If the declared part
    // ends at 5 and there are two buffers, they take 6 and 7 and the first target takes 8, before
    // gaps.
    return SkipGaps(GetEndOfDeclaredBuffers() + 1 + buffer);
}

uint32_t COrvGeometryShaderCodeGeneratorContext::GetStreamOutputTargetBindingTableIndex(uint32_t target) const
{
    return GetStreamOutputBindingTableIndex(m_Shader.StreamOutputBufferCount + target);
}

uint32_t COrvGeometryShaderCodeGeneratorContext::GetStreamOutputBindingTableEnd() const
{
    // The end is exclusive: it is the index that a target after the last would get. If the
    // workaround applies to a shader with no stream output buffers or entries, the range still
    // covers the entry at the base.
    return m_Shader.HasStreamOutput || Has(Platform::Workaround::StreamOutputEntryAlwaysBound)
               ? GetStreamOutputTargetBindingTableIndex(m_Shader.StreamOutputEntryCount)
               : GetStreamOutputBindingTableBase();
}

// Some processors cannot use every sixteenth entry.
uint32_t COrvGeometryShaderCodeGeneratorContext::SkipGaps(uint32_t index) const
{
    // Entries 0, 16, 32 and so on are left out: index 0 becomes 1, 14 becomes 15, and 15 becomes
    // 17.
    return Has(Platform::Workaround::GeometryBindingTableGaps) ? index + index / 15 + 1 : index;
}

uint32_t COrvPixelShaderCodeGeneratorContext::GetRenderTargetBindingTableIndex(uint32_t target) const
{
    return GetEndOfDeclaredBuffers() + target;
}

// A shader without colour outputs still has the entry of its first target.
uint32_t COrvPixelShaderCodeGeneratorContext::GetRasterizerBindingTableIndex() const
{
    // Zero means that there is no such entry. It cannot be a real position, because at least one
    // target entry lies in front.
    return m_Shader.QueriesRasterizer ? GetRenderTargetBindingTableIndex(std::max(m_Shader.RenderTargetCount, 1u)) : 0;
}

bool COrvPixelShaderCodeGeneratorContext::IsInputInIndexedRange(uint32_t input) const
{
    return IsIndexedInput(m_Shader, input);
}

uint32_t CIndexedBindingCodeGeneratorContext::GetConstantBufferBindingTableIndex(uint32_t buffer) const
{
    // Uses the number of entries, not of declared resources, so the buffers move behind the null
    // entry when resources are indexed at run time.
    return m_Shader.BindingBase + CountResourceEntries(m_Shader) + buffer;
}

uint32_t CIndexedBindingCodeGeneratorContext::GetHighestTextureIndex() const
{
    // The minimum of 1 keeps an empty table from wrapping below zero, so no resources and one
    // resource both give 0. With run-time indices the result is the null entry.
    return std::max(CountResourceEntries(m_Shader), 1u) - 1;
}

uint32_t CIndexedBindingCodeGeneratorContext::GetHighestConstantBufferIndex() const
{
    return std::max(CountConstantBufferEntries(m_Shader), 1u) - 1;
}

uint32_t CIndexedBindingCodeGeneratorContext::GetIndexAfterViews(uint32_t viewCount) const
{
    // Passing the entry count as a buffer index gives the first position behind the buffers. Each
    // view then takes two entries: three resources, two buffers and one view from base 0 end at 7.
    return GetConstantBufferBindingTableIndex(CountConstantBufferEntries(m_Shader)) + 2 * viewCount;
}

uint32_t CRyssPixelShaderCodeGeneratorContext::GetRenderTargetBindingTableIndex(uint32_t target) const
{
    return GetIndexAfterViews(m_Shader.UAVCount) + target;
}

uint32_t CRyssPixelShaderCodeGeneratorContext::GetRasterizerBindingTableIndex() const
{
    return m_Shader.QueriesRasterizer ? GetRenderTargetBindingTableIndex(std::max(m_Shader.RenderTargetCount, 1u)) : 0;
}

uint32_t CRyssPixelShaderCodeGeneratorContext::GetTraceBufferSurfaceIndex(uint32_t index) const
{
    const uint32_t rasterizer = GetRasterizerBindingTableIndex();
    // Trace buffers come last. If two targets take 7 and 8, a rasterizer entry takes 9 and the
    // trace buffers start at 10; without that entry they start at 9.
    return (rasterizer != 0 ? rasterizer + 1 : GetRenderTargetBindingTableIndex(m_Shader.RenderTargetCount)) + index;
}

bool CRyssPixelShaderCodeGeneratorContext::IsInputInIndexedRange(uint32_t input) const
{
    return IsIndexedInput(m_Shader, input);
}

// Behind both entries of every view, and behind Welk's shared-memory surface where there is one.
uint32_t CTarv_75ComputeShaderCodeGeneratorContext::GetThreadMemoryBindingTableIndex() const
{
    return GetIndexAfterViews(m_Shader.UAVCount) + (m_Shader.HasSharedMemory ? 1 : 0);
}

uint32_t CTarv_75ComputeShaderCodeGeneratorContext::GetScratchBindingTableIndex() const
{
    // Without thread memory both functions give the same index, so the thread memory index is only
    // meaningful if the shader has such memory. Starting from 7, shared memory takes 7, thread
    // memory 8 and scratch 9.
    return GetThreadMemoryBindingTableIndex() + (m_Shader.HasThreadMemory ? 1 : 0);
}

uint32_t CRyssComputeShaderCodeGeneratorContext::GetTraceBufferSurfaceIndex(uint32_t index) const
{
    return GetIndexAfterViews(m_Shader.UAVCount) + index;
}

// Returns null for a generation without an instruction set and, on Welk, for stages other than the
// four listed, so the caller has to check the result.
std::unique_ptr<COrvCodeGeneratorContext> CreateCodeGeneratorContext(ShaderStage stage,
                                                                     const Platform::SAdapterInfo& adapter,
                                                                     const SHardwareLimits& limits,
                                                                     const SStageDeclarations& declarations)
{
    if (!HasInstructionSet(adapter.Platform.Generation)) {
        return nullptr;
    }
    if (adapter.Platform.Generation != Platform::Generation::Welk) {
        switch (stage) {
        case ShaderStage::Pixel:
            return std::make_unique<CRyssPixelShaderCodeGeneratorContext>(adapter, limits, declarations);
        case ShaderStage::Compute:
            return std::make_unique<CRyssComputeShaderCodeGeneratorContext>(adapter, limits, declarations);
        default:
            // Outside Welk the remaining stages share one context, so no stage is refused here.
            return std::make_unique<CRyssChannelParallelCodeGeneratorContext>(adapter, limits, declarations);
        }
    }
    switch (stage) {
    case ShaderStage::Vertex:
        return std::make_unique<CWelkVertexShaderCodeGeneratorContext>(adapter, limits, declarations);
    case ShaderStage::Geometry:
        return std::make_unique<COrvGeometryShaderCodeGeneratorContext>(adapter, limits, declarations);
    case ShaderStage::Pixel:
        return std::make_unique<COrvPixelShaderCodeGeneratorContext>(adapter, limits, declarations);
    case ShaderStage::Compute:
        return std::make_unique<CTarv_75ComputeShaderCodeGeneratorContext>(adapter, limits, declarations);
    default:
        return nullptr;
    }
}

} // namespace Orrin3D
