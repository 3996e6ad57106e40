// The software pipeline's throughput on one worker: vertices a second through `CPipeline<4>::Draw` of a triangle list
// whose vertex shader, compiled four lanes wide by the CPU compiler, transforms a position by a constant-buffer
// matrix. The clip stage classifies the shaded lanes and the pre-raster output writes the triangles into buffers of a
// sink that records only how much it was asked to draw.
#include "dudi/codegen/lane_code_generator.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_compilation.h"
#include "dudi/pipeline/callbacks.h"
#include "dudi/pipeline/draw_parameters.h"
#include "dudi/pipeline/software_pipeline.h"
#include "host/shader/assembler.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace DUDI;

// Three corners a triangle, moving across the view with the vertex ID, then a matrix.
constexpr const char* kTransformText =
    "vs_4_0; dcl_constantbuffer cb0[4], immediateIndexed; dcl_input_sgv v0.x, vertex_id; "
    "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 2; "
    "utof r0.x, v0.x; mul r0.y, r0.x, l(0.33333334); frc r0.z, r0.y; "
    "mad r1.x, r0.y, l(0.00002), l(-0.5); mad r1.x, r0.z, l(0.2), r1.x; mul r1.y, r0.z, r0.z; "
    "mad r1.y, r1.y, l(0.3), l(0.2); mov r1.zw, l(0, 0, 0.5, 1.0); "
    "dp4 o0.x, r1, cb0[0]; dp4 o0.y, r1, cb0[1]; dp4 o0.z, r1, cb0[2]; dp4 o0.w, r1, cb0[3]; mov o1, r1; ret";

constexpr float kMatrix[4][4] = {{0.9f, 0.1f, 0, 0}, {-0.1f, 0.9f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// The device: output buffers in plain memory, draws counted.
class CCountingSink final : public ICallbacks {
public:
    void SetError(uint32_t code) override { m_Errors += code != 0; }
    uint32_t AllocateVertexBuffer(uint32_t size, BufferHandle* handle) override { return Allocate(size, handle); }
    uint32_t AllocateIndexBuffer(uint32_t size, BufferHandle* handle) override { return Allocate(size, handle); }
    uint32_t ReleaseBuffer(BufferHandle) override { return 0; }
    uint32_t MapBuffer(BufferHandle handle, uint32_t, OutputMapType, uint32_t, void** data) override
    {
        *data = m_Buffers.at(handle).data();
        return 0;
    }
    uint32_t UnmapBuffer(BufferHandle, uint32_t) override { return 0; }
    uint32_t SetVertexBuffer(BufferHandle, uint32_t, uint32_t) override { return 0; }
    uint32_t SetIndexBuffer(BufferHandle, uint32_t, uint32_t) override { return 0; }
    uint32_t SetOutputSignature(const SElementDeclaration*, const SElementDeclaration*) override { return 0; }
    uint32_t SetOutputTopology(uint32_t) override { return 0; }
    uint32_t Draw(uint32_t vertexCount, uint32_t, uint32_t) override
    {
        m_DrawnVertices += vertexCount;
        return 0;
    }
    uint32_t DrawIndexed(uint32_t indexCount, uint32_t, int32_t, uint32_t, uint32_t) override
    {
        m_DrawnVertices += indexCount;
        return 0;
    }

    uint64_t m_DrawnVertices = 0;
    uint32_t m_Errors = 0;

private:
    uint32_t Allocate(uint32_t size, BufferHandle* handle)
    {
        *handle = m_Buffers.size();
        m_Buffers.emplace_back(size);
        return 0;
    }

    std::vector<std::vector<uint8_t>> m_Buffers;
};

struct SDeletePipeline {
    void operator()(IPipeline* pipeline) const { delete pipeline; }
};

// A buffer twin over memory of its own, mapped for reading.
class CConstantBuffer {
public:
    CConstantBuffer(const void* data, uint32_t bytes) : m_Data(bytes)
    {
        std::memcpy(m_Data.data(), data, bytes);
        D3D10DDI_MIPINFO level = {bytes, 1, 1, bytes, 1, 1};
        D3D11DDIARG_CREATERESOURCE description = {};
        description.pMipInfoList = &level;
        description.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
        description.SampleDesc = {1, 0};
        description.MipLevels = 1;
        description.ArraySize = 1;
        IResource* resource = nullptr;
        if (CreateResource(description, &resource) != 0) {
            std::abort();
        }
        m_Twin = dynamic_cast<CBuffer*>(resource);
        const D3D10DDI_MAPPED_SUBRESOURCE mapped = {m_Data.data(), bytes, bytes};
        m_Twin->MapSubresource(0, static_cast<uint32_t>(MapType::Read), 0, mapped);
    }
    ~CConstantBuffer()
    {
        m_Twin->UnmapSubresource(0);
        delete static_cast<IResource*>(m_Twin);
    }
    CConstantBuffer(const CConstantBuffer&) = delete;
    CConstantBuffer& operator=(const CConstantBuffer&) = delete;

    [[nodiscard]] CBuffer* Twin() const { return m_Twin; }

private:
    std::vector<uint8_t> m_Data;
    CBuffer* m_Twin = nullptr;
};

// The vertex shader as the shader object will make it: the four-lane program and the routines that spread its lanes
// into vertex records and write a record's header and position for the graphics processor.
bool MakeVertexShader(CVertexShader& shader)
{
    if (InitializeProcessState() != 0) {
        return false;
    }
    const Host::Shader::SShader text = Host::Shader::Assemble(kTransformText);
    if (CompileShader(1, text.Tokens.data(), shader, false) != 0 || !shader.m_LaneProgram) {
        return false;
    }
    CLaneCodeGenerator generator;
    SLaneRoutine spread = {&shader.m_OutputLinkage.m_Embedded, 0};
    return generator.Initialize() == 0 && generator.CompileScatter(&shader.m_OutputDeclaration, &spread) == 0 &&
           shader.BuildOutputHeaderCopy(false) == 0;
}

void TransformedTriangles(benchmark::State& state)
{
    const auto triangles = static_cast<uint32_t>(state.range(0));
    CVertexShader shader;
    if (!MakeVertexShader(shader)) {
        state.SkipWithError("the vertex shader does not compile");
        return;
    }
    CCountingSink sink;
    std::unique_ptr<IPipeline, SDeletePipeline> pipeline(CreatePipeline(&sink, 0));
    const CConstantBuffer constants(kMatrix, sizeof(kMatrix));
    SConstantBufferEntry constantEntry = {constants.Twin(), 0};
    void* block = AllocateAligned64(sizeof(SDrawState));
    SDrawState* drawState = ConstructCloakingStateRecord(block);
    drawState->Topology = 4;
    drawState->CullMode = CullMode::None;
    drawState->DepthClipEnable = 1;
    drawState->DepthEnable = 1;
    SetGuardBand(drawState->ViewportBlock, 8192.0f);
    SetViewport(drawState->ViewportBlock, 0, {0.0f, 0.0f, 1920.0f, 1080.0f, 0.0f, 1.0f});
    drawState->Binding(Stage::Vertex).Shader = &shader;
    drawState->Binding(Stage::Vertex).ConstantBuffers = &constantEntry;
    drawState->Binding(Stage::Vertex).ConstantBufferCount = 1;
    SDrawParameters draw = {};
    draw.Kind = DrawKind::Draw;
    draw.VertexCount = 3 * triangles;
    for (auto _ : state) {
        pipeline->SetState(drawState);
        benchmark::DoNotOptimize(pipeline->Draw(draw));
    }
    const auto vertices = static_cast<double>(state.iterations()) * draw.VertexCount;
    state.counters["vertices_per_second"] = benchmark::Counter(vertices, benchmark::Counter::kIsRate);
    state.counters["drawn_per_vertex"] = static_cast<double>(sink.m_DrawnVertices) / vertices;
    state.counters["errors"] = sink.m_Errors;
    drawState->Binding(Stage::Vertex).ConstantBuffers = nullptr;
    DestroyCloakingStateRecord(drawState);
    FreeAligned64(block);
}

} // namespace

BENCHMARK(TransformedTriangles)->Arg(1024)->Arg(32768)->Unit(benchmark::kMillisecond);
