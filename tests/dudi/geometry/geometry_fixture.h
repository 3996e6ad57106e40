// What the geometry-shader unit's tests share: recording shader contexts whose record the stand-in programs read as
// generated code does, the next unit that records what it is handed, inputs whose words all differ, and the
// reference interpreter's primitives by the strip rule.
#pragma once

#include "brisk/interface/shader_context.h"
#include "dudi/geometry/geometry_shader_unit.h"
#include "dudi/pipeline/pipeline_unit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace DUDI::Testing {

using WGFShaderCompiler::ICodeContainer;
using WGFShaderCompiler::IShaderContext;

// What a compiled geometry program finds in its context: the callback table, where to write the next vertex, where
// each input vertex is, and the primitive ID.
struct SGeometryRecord {
    uint64_t Callbacks[kGeometryCallbackEntries];
    uint64_t Output;
    uint64_t Inputs[32];
    uint32_t PrimitiveId[8];
};

class CGeometryContext final : public IShaderContext {
public:
    explicit CGeometryContext(uint32_t width) : m_width(width) {}

    uint8_t* GetContextRecord(uint32_t) override { return reinterpret_cast<uint8_t*>(&m_record); }
    void SetThreadGroupId(const uint32_t*, uint32_t) override {}
    int32_t ApplyCodeContainer(ICodeContainer*) override { return 0; }
    void SetInputBufferAlias(uint32_t, uint64_t) override {}
    void SetInputBuffer(uint32_t, uint64_t) override {}
    void SetAuxBufferAlias(uint64_t) override {}
    void SetAuxBuffer(uint64_t) override {}
    void SetOutputBufferAlias(uint32_t, uint64_t) override {}
    void SetOutputBuffer(uint32_t, uint64_t) override {}
    void SetMainOutputBufferAlias(uint64_t) override {}
    void SetMainOutputBuffer(uint64_t buffer) override { m_record.Output = buffer; }
    void SetAuxBuffer2Alias(uint64_t) override {}
    void SetAuxBuffer2(uint64_t) override {}
    void SetConstantBuffer(uint32_t, uint64_t, uint32_t) override {}
    void SetIcbValueAlias(uint64_t) override {}
    void SetIcbValue(uint64_t) override {}
    void SetShaderResource(uint32_t, const SampledTexture*, const uint64_t*) override {}
    void SetUnorderedAccessView(uint32_t, const SampledTexture*) override {}
    void SetSampler(uint32_t, uint64_t) override {}
    uint8_t* GetSampleCoordRecords() override { return nullptr; }
    void SetGeometryCallbacks(const uint64_t* callbacks) override
    {
        std::copy_n(callbacks, kGeometryCallbackEntries, m_record.Callbacks);
    }
    void SetInterfaceValues(uint32_t, const uint32_t*, uint32_t) override {}
    uint8_t* GetPrimitiveIdField() override { return reinterpret_cast<uint8_t*>(m_record.PrimitiveId); }
    uint8_t* GetDomainField() override { return nullptr; }
    uint64_t GetConstantBuffer(uint32_t) override { return 0; }
    uint8_t* GetInputBufferField() override { return reinterpret_cast<uint8_t*>(m_record.Inputs); }
    uint8_t* GetInterfaceThisField() override { return nullptr; }
    uint8_t* GetQuadMaskField() override { return nullptr; }
    uint32_t GetSimdWidth() override { return m_width; }
    void ResetThreadData(uint32_t) override {}

    SGeometryRecord m_record = {};
    uint32_t m_width;
};

// The stand-in programs' access to their context, as generated code has it.
struct SProgramView {
    SGeometryRecord& record;

    const uint32_t* Input(uint32_t vertex, uint32_t reg) const
    {
        return reinterpret_cast<const uint32_t*>(record.Inputs[vertex] + 16 * reg);
    }
    void Write(uint32_t reg, const uint32_t* value) const
    {
        std::memcpy(reinterpret_cast<uint8_t*>(record.Output) + 16 * reg, value, 16);
    }
    void WritePrimitiveId(uint32_t reg) const
    {
        const uint32_t value[4] = {record.PrimitiveId[0], 0, 0, 0};
        Write(reg, value);
    }
    uint32_t Call(uint32_t entry) const
    {
        auto callback = reinterpret_cast<GeometryCallback>(record.Callbacks[entry]);
        return callback(reinterpret_cast<CGeometryShaderUnit*>(record.Callbacks[0]));
    }
    uint32_t Emit(uint32_t stream = 0) const { return Call(kGeometryEmitEntry + stream); }
    void Cut(uint32_t stream = 0) const { Call(kGeometryCutEntry + stream); }
};

inline SProgramView View(void* record)
{
    return {*static_cast<SGeometryRecord*>(record)};
}

using Vertex = std::array<std::array<uint32_t, 4>, 2>;

// The next unit: keeps registers 0 and 1 of every vertex it is handed.
class CPrimitiveRecorder : public CPipelineUnit {
public:
    uint32_t perPrimitive = 1;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> reuseIds;

    static void Take(CPipelineUnit* next, SVertexRecord** primitive)
    {
        auto* self = static_cast<CPrimitiveRecorder*>(next);
        for (uint32_t i = 0; i < self->perPrimitive; ++i) {
            Vertex vertex;
            std::memcpy(vertex.data(), primitive[i]->attributes, sizeof(vertex));
            self->vertices.push_back(vertex);
            self->reuseIds.push_back(primitive[i]->reuseId);
        }
    }
};

// Input vertices whose words all differ.
inline std::vector<SVertexRecord> MakeInputs(uint32_t count)
{
    std::vector<SVertexRecord> inputs(count);
    for (uint32_t v = 0; v < count; ++v) {
        std::memset(&inputs[v], 0, sizeof(SVertexRecord));
        for (uint32_t r = 0; r < 2; ++r) {
            for (uint32_t c = 0; c < 4; ++c) {
                inputs[v].attributes[r][c] = 0x1000 * (v + 1) + 0x10 * r + c;
            }
        }
    }
    return inputs;
}

// The primitives the interpreter's emits make, by the strip rule, for each input primitive in turn; primitive p has
// the ID firstId + p.
std::vector<Vertex> ReferencePrimitives(const char* text, const std::vector<SVertexRecord>& inputs, uint32_t k,
                                        uint32_t perPrimitive, uint32_t firstId);

} // namespace DUDI::Testing
