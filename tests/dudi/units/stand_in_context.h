// A shader context played by a plain record: what a unit binds lands in the record's fields, where the stand-in
// programs read it, so a test sees each binding and can run programs on what was bound.
#pragma once

#include "brisk/interface/sampling_site.h"
#include "brisk/interface/shader_context.h"
#include "dudi/objects/shader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace DUDI {

// The context record that the stand-in programs read: what the unit bound, in the form generated code finds it.
struct SStandInRecord {
    uint64_t ConstantBuffers[kShaderConstantBufferSlots];
    uint32_t ConstantBufferSizes[kShaderConstantBufferSlots];
    const SampledTexture* Views[WGFShaderCompiler::kEmptyResourceEntry + 1];
    const uint64_t* ViewWords[WGFShaderCompiler::kEmptyResourceEntry + 1];
    const SampledTexture* UnorderedViews[kShaderUnorderedAccessSlots];
    uint64_t Samplers[kShaderSamplerSlots];
    uint64_t ImmediateConstants;
    uint64_t Input;
    uint64_t Output;
    uint32_t Result[8];
};

class CStandInContext final : public WGFShaderCompiler::IShaderContext {
public:
    explicit CStandInContext(uint32_t width) : m_width(width) {}

    uint8_t* GetContextRecord(uint32_t) override { return reinterpret_cast<uint8_t*>(&m_record); }
    void SetThreadGroupId(const uint32_t* id, uint32_t instance) override
    {
        std::copy(id, id + 3, m_groupId);
        m_groupInstance = instance;
    }
    int32_t ApplyCodeContainer(WGFShaderCompiler::ICodeContainer* container) override
    {
        m_applied = container;
        return 0;
    }
    void SetInputBufferAlias(uint32_t, uint64_t) override {}
    void SetInputBuffer(uint32_t, uint64_t buffer) override { m_record.Input = buffer; }
    void SetAuxBufferAlias(uint64_t) override {}
    void SetAuxBuffer(uint64_t) override {}
    void SetOutputBufferAlias(uint32_t, uint64_t) override {}
    void SetOutputBuffer(uint32_t, uint64_t buffer) override { m_record.Output = buffer; }
    void SetMainOutputBufferAlias(uint64_t) override {}
    void SetMainOutputBuffer(uint64_t) override {}
    void SetAuxBuffer2Alias(uint64_t) override {}
    void SetAuxBuffer2(uint64_t) override {}
    void SetConstantBuffer(uint32_t index, uint64_t buffer, uint32_t size) override
    {
        m_record.ConstantBuffers[index] = buffer;
        m_record.ConstantBufferSizes[index] = size;
    }
    void SetIcbValueAlias(uint64_t) override {}
    void SetIcbValue(uint64_t value) override { m_record.ImmediateConstants = value; }
    void SetShaderResource(uint32_t index, const SampledTexture* view, const uint64_t* word) override
    {
        m_record.Views[index] = view;
        m_record.ViewWords[index] = word;
    }
    void SetUnorderedAccessView(uint32_t index, const SampledTexture* view) override
    {
        m_record.UnorderedViews[index] = view;
    }
    void SetSampler(uint32_t index, uint64_t sampler) override { m_record.Samplers[index] = sampler; }
    uint8_t* GetSampleCoordRecords() override { return reinterpret_cast<uint8_t*>(m_sites); }
    void SetGeometryCallbacks(const uint64_t*) override {}
    void SetInterfaceValues(uint32_t, const uint32_t* values, uint32_t count) override
    {
        m_interfaceValues.assign(values, values + count);
    }
    uint8_t* GetPrimitiveIdField() override { return nullptr; }
    uint8_t* GetDomainField() override { return nullptr; }
    uint64_t GetConstantBuffer(uint32_t index) override { return m_record.ConstantBuffers[index]; }
    uint8_t* GetInputBufferField() override { return nullptr; }
    uint8_t* GetInterfaceThisField() override { return reinterpret_cast<uint8_t*>(m_thisRegisters.data()); }
    uint8_t* GetQuadMaskField() override { return nullptr; }
    uint32_t GetSimdWidth() override { return m_width; }
    void ResetThreadData(uint32_t) override {}

    SStandInRecord m_record = {};

    // What the last binding gave the interface fields: every slot. Its room is taken at once, so that a test that
    // refuses an allocation refuses one of the unit's own.
    std::vector<uint32_t> m_interfaceValues = [] {
        std::vector<uint32_t> values;
        values.reserve(WGFShaderCompiler::kMaxInterfaceValues);
        return values;
    }();
    // The interface-this registers: four components of the context's lanes each, one register an interface slot.
    std::vector<uint32_t> m_thisRegisters = std::vector<uint32_t>(WGFShaderCompiler::kMaxInterfaceValues * 4 * 8);
    SamplingSite m_sites[2] = {};
    uint32_t m_width;
    uint32_t m_groupId[3] = {};
    uint32_t m_groupInstance = ~0u;
    WGFShaderCompiler::ICodeContainer* m_applied = nullptr;
};

} // namespace DUDI
