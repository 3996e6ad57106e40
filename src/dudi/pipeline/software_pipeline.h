// The pipeline object of one worker thread: it owns the units, rebuilds their chain for every draw from the bound
// state, and runs the draw through the input assembler at the head of the chain on the calling thread.
#pragma once

#include "dudi/clip/clip_stage.h"
#include "dudi/codegen/fetch_code_generator.h"
#include "dudi/geometry/geometry_shader_unit.h"
#include "dudi/ia/fetch_program.h"
#include "dudi/ia/input_assembler_unit.h"
#include "dudi/objects/allocator.h"
#include "dudi/objects/element_layout.h"
#include "dudi/output/pre_rast_unit.h"
#include "dudi/pipeline/pipeline.h"
#include "dudi/pipeline/pipeline_unit.h"
#include "dudi/stream_output/stream_output_unit.h"
#include "dudi/tessellator/tessellation_unit.h"
#include "dudi/units/shader_unit.h"

#include <cstdint>
#include <memory>

namespace DUDI {

// The stages a draw's bound state makes active, and the last one before rasterization.
struct SActiveStages {
    bool GeometryShading = false;
    bool Tessellation = false;
    bool StreamOutput = false;
    bool Rasterization = false;
    const CSWGPShader* Last = nullptr; // null when the last stage has no shader bound
};

// The draw's work: vertices or indices, times the instances of an instanced kind; 0 for an unknown kind.
[[nodiscard]] uint64_t DrawWorkCount(const SDrawParameters& draw);
// The topology the pre-raster output receives, the strips and adjacency forms turned into lists.
[[nodiscard]] uint32_t ListTopology(uint32_t topology);

template <uint32_t Lanes>
class CPipeline final : public IPipeline, public IQueryDataSource {
public:
    explicit CPipeline(ICallbacks* callbacks) noexcept;
    ~CPipeline() override;

    void SetState(const SDrawState* state) override { m_state = state; }
    uint32_t Draw(const SDrawParameters& parameters) override;
    uint32_t GetStreamOutCount(uint32_t stream) override;
    uint32_t ResetStreamOutCounts() override;
    void GetPipelineStatistics(SPipelineStatistics* statistics) override;
    void GetStreamOutStatistics(uint32_t stream, SStreamOutStatistics* statistics) override;
    IQueryDataSource* GetQueryDataSource() override { return this; }
    void GetTotalStreamOutStatistics(SStreamOutStatistics* statistics) override;

    // 0 or the first failure: 0x8007000E, or a unit's code. Mode 2 adds the tessellation unit.
    [[nodiscard]] uint32_t Initialize(uint32_t mode);

    [[nodiscard]] SActiveStages DecideStages() const;
    void BuildUnitChain(const SDrawParameters& draw);

    CInputAssemblerUnit<Lanes> m_inputAssembler;
    CVertexShaderUnit m_vertexShaderUnit;
    CGeometryShaderUnit m_geometryShaderUnit;
    // Built on the heap for its reuse cache; it owns the clip stage that the last shader stage classifies with.
    std::unique_ptr<CPreRastUnit> m_preRastUnit;
    SOutputVertexWriter m_outputWriter = {};
    SOutputVertexWriter m_pixelInputWriter = {};
    CStreamOutputUnit m_streamOutputUnit;
    CTailUnit m_tailUnit;
    CFetchCodeGenerator m_fetchGenerator;
    std::unique_ptr<CElementLayout> m_defaultLayout;
    std::unique_ptr<SElementDeclaration> m_defaultDeclaration;
    std::unique_ptr<CFetchProgram> m_defaultFetchProgram;
    std::unique_ptr<CTessellationUnit, SDeleteAligned64> m_tessellationUnit;
    const SDrawState* m_state = nullptr;
    ICallbacks* m_callbacks;

    // The vertex shader's fetch program for the layout, from its cache or built into it: 0; 0x80004005 when the
    // cache is full; 0x8007000E; or the generator's failure, with nothing added.
    [[nodiscard]] uint32_t FindCachedFetchProgram(CVertexShader& shader, const CElementLayout& layout,
                                                  const CFetchProgram** program);

private:
    [[nodiscard]] const CFetchProgram* ChooseFetchProgram();
    [[nodiscard]] SVertexProgram BindVertexShader();
    // Sets the pre-raster unit up for the draw; false when the last stage has no routine to write its vertices.
    [[nodiscard]] bool SetupOutput(const SDrawParameters& draw, const SActiveStages& stages, uint32_t topology);
    // Where the clip stage goes: the last shader unit before rasterization, or nowhere when the pre-raster output
    // projects the primitives itself.
    [[nodiscard]] CPipelineUnit* ClipStageUnit(const SDrawParameters& draw, const SActiveStages& stages) const;
    void LinkUnits(const SActiveStages& stages, bool output, bool geometryRuns);
    // The geometry shader's output streams: the stream-output writers, or without stream output the rasterized
    // stream alone to the next unit.
    void ConnectGeometryStreams(const SActiveStages& stages);
};

extern template class CPipeline<4>;

} // namespace DUDI
