/*
 * Turns the bound draw state into a chain of linked units and runs one draw through it. Initialize
 * builds what the draws share and has to succeed before Draw is called; Draw skips empty work,
 * rebuilds the chain and starts the input assembler. Building the chain decides the active stages,
 * binds shaders and copy routines, gives at most one unit the clip stage, links the units and
 * reports the resulting signature and topology through the callbacks. The units are members reused
 * from draw to draw and also hold the counters that the statistics getters read.
 */
#include "dudi/pipeline/software_pipeline.h"

#include "dudi/ia/topology.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/result_codes.h"
#include "dudi/objects/settings.h"
#include "dudi/objects/shader.h"
#include "dudi/pipeline/callbacks.h"
#include "dudi/pipeline/draw_parameters.h"
#include "dudi/pipeline/geometry_input.h"
#include "dudi/units/float_mode.h"

#include <mutex>
#include <new>
#include <shared_mutex>

namespace DUDI {

namespace {

// The vertex shader as the input assembler calls it: the unit's bound one-lane or four-lane program, with the input
// and output blocks of the call attached first.
void RunOneVertex(void* context, const void* inputs, void* outputs)
{
    // The context is the unit that BindVertexShader stored in the program's Context, so the cast
    // holds only for programs made there.
    auto& unit = *static_cast<CVertexShaderUnit*>(context);
    unit.m_scalarContext->SetInputBuffer(0, reinterpret_cast<uint64_t>(inputs));
    unit.m_scalarContext->SetOutputBuffer(0, reinterpret_cast<uint64_t>(outputs));
    unit.Run();
}

void RunVertexLanes(void* context, const void* inputs, void* laneOutputs)
{
    auto& unit = *static_cast<CVertexShaderUnit*>(context);
    unit.m_laneContext->SetInputBuffer(0, reinterpret_cast<uint64_t>(inputs));
    unit.m_laneContext->SetOutputBuffer(0, reinterpret_cast<uint64_t>(laneOutputs));
    unit.Run();
}

// A fetch program record, or null without memory: its code blocks reach for the executable-memory manager.
std::unique_ptr<CFetchProgram> NewFetchProgram() noexcept
{
    // The nothrow form covers only the allocation of the record itself. Its constructor can still
    // throw, and an exception leaving this noexcept function would end the process.
    try {
        return std::unique_ptr<CFetchProgram>(new (std::nothrow) CFetchProgram);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

uint32_t DeclaredPosition(uint32_t offset)
{
    // Translates the declaration's marker for an absent input into the marker the input
    // assembler's program uses; real offsets pass unchanged.
    return offset == kNotDeclared ? SVertexProgram::kNoInputPosition : offset;
}

} // namespace

uint64_t DrawWorkCount(const SDrawParameters& draw)
{
    switch (draw.Kind) {
    case DrawKind::Draw:
    case DrawKind::DrawAuto:
        return draw.VertexCount;
    case DrawKind::DrawIndexed:
        return draw.IndexCount;
    case DrawKind::DrawInstanced:
        // Widening the first factor makes the product 64 bits wide. 65,536 vertices times 65,536
        // instances give 4,294,967,296, which 32 bits would wrap to 0, and Draw would skip the
        // work as empty.
        return uint64_t{draw.VertexCount} * draw.InstanceCount;
    case DrawKind::DrawIndexedInstanced:
        return uint64_t{draw.IndexCount} * draw.InstanceCount;
    }
    return 0;
}

uint32_t ListTopology(uint32_t topology)
{
    // Topologies without a case pass through unchanged: a line strip becomes a line list, while a
    // point list, a plain triangle list or a patch list stays itself.
    switch (topology) {
    case Topology::LineStrip:
    case Topology::LineListAdjacency:
    case Topology::LineStripAdjacency:
        return Topology::LineList;
    case Topology::TriangleStrip:
    case Topology::TriangleListAdjacency:
    case Topology::TriangleStripAdjacency:
        return Topology::TriangleList;
    default:
        return topology;
    }
}

template <uint32_t Lanes>
CPipeline<Lanes>::CPipeline(ICallbacks* callbacks) noexcept : m_callbacks(callbacks)
{
}

template <uint32_t Lanes>
CPipeline<Lanes>::~CPipeline() = default;

template <uint32_t Lanes>
uint32_t CPipeline<Lanes>::Initialize(uint32_t mode)
{
    // Each allocation is tried only if the one before it succeeded, so a null at any step leaves
    // the fetch program null and the single test below catches all three.
    m_defaultLayout.reset(new (std::nothrow) CElementLayout(0));
    m_defaultDeclaration.reset(m_defaultLayout ? new (std::nothrow) SElementDeclaration{} : nullptr);
    if (m_defaultDeclaration) {
        m_defaultFetchProgram = NewFetchProgram();
    }
    if (!m_defaultFetchProgram) {
        return kOutOfMemory;
    }
    if (const uint32_t result = m_fetchGenerator.Initialize()) {
        return result;
    }
    // The default program is generated from an empty layout and an empty declaration.
    // ChooseFetchProgram falls back to it when a draw has no layout or the layout has no program
    // of its own.
    if (const uint32_t result = m_fetchGenerator.GenerateFetchProgram(m_defaultLayout.get(), m_defaultDeclaration.get(),
                                                                      m_defaultFetchProgram.get(), Lanes)) {
        return result;
    }
    if (const uint32_t result = m_geometryShaderUnit.Initialize(Lanes)) {
        return result;
    }
    if (const uint32_t result = m_inputAssembler.Initialize()) {
        return result;
    }
    // One static block stands in for both areas and outlives the pipelines that point to it.
    // RunOneVertex and RunVertexLanes attach the real output block on each call.
    alignas(16) static uint8_t unusedShadedArea[16];
    if (const uint32_t result = m_vertexShaderUnit.InitializeWithAreas(Lanes, unusedShadedArea, unusedShadedArea)) {
        return result;
    }
    m_preRastUnit.reset(new (std::nothrow) CPreRastUnit(m_callbacks));
    if (!m_preRastUnit) {
        return kOutOfMemory;
    }
    if (const uint32_t result = m_preRastUnit->Initialize()) {
        return result;
    }
    // In other modes the tessellation unit stays null, and DecideStages then leaves tessellation
    // off whatever shaders are bound.
    if (mode == kTessellatingPipelineMode) {
        void* block = AllocateAligned64(sizeof(CTessellationUnit));
        if (!block) {
            return kOutOfMemory;
        }
        // The unit is constructed inside the aligned block, so the block must go back through the
        // member's SDeleteAligned64 deleter, not a plain delete. If the unit's own setup fails,
        // the member still owns it.
        m_tessellationUnit.reset(new (block) CTessellationUnit);
        if (const uint32_t result = m_tessellationUnit->Initialize(Lanes)) {
            return result;
        }
    }
    return 0;
}

template <uint32_t Lanes>
uint32_t CPipeline<Lanes>::Draw(const SDrawParameters& parameters)
{
    // Lives until Draw returns, so both building the chain and running the units fall within its
    // scope.
    const CShaderFloatMode floatMode;
    // Nothing to draw counts as success, and neither the chain nor the callbacks are touched. The
    // state test also protects BuildUnitChain, which dereferences m_state without checking it.
    if (DrawWorkCount(parameters) == 0 || !m_state) {
        return 0;
    }
    BuildUnitChain(parameters);
    return m_inputAssembler.Draw(&parameters);
}

template <uint32_t Lanes>
SActiveStages CPipeline<Lanes>::DecideStages() const
{
    const SDrawState& state = *m_state;
    SActiveStages stages;
    const CShader* geometry = state.Binding(Stage::Geometry).Shader;
    // A bound geometry shader without compiled code does not activate the stage; the domain or
    // vertex stage is then taken as the last one.
    stages.GeometryShading = geometry && geometry->m_Compiled;
    // All four conditions must hold: the unit exists, hull and domain shaders are both bound, and
    // the topology is a patch list.
    stages.Tessellation = m_tessellationUnit && state.Binding(Stage::Hull).Shader &&
                          state.Binding(Stage::Domain).Shader && IsPatchList(state.Topology);
    const CShaderWithStreamOutput* streamShader = state.StreamOutput.Shader;
    stages.StreamOutput = streamShader && streamShader->m_hasOutput;
    // Without stream output the draw may always rasterize; with it, the stream shader must name a
    // rasterized stream. If it names none, rasterization stays off even with a pixel shader bound
    // or depth enabled.
    const bool rasterizedStream = !stages.StreamOutput || streamShader->m_rasterizedStream != kNoRasterizedStream;
    stages.Rasterization =
        rasterizedStream && (state.Binding(Stage::Pixel).Shader || state.DepthEnable || state.StencilEnable);
    const Stage last = stages.GeometryShading ? Stage::Geometry : stages.Tessellation ? Stage::Domain : Stage::Vertex;
    stages.Last = static_cast<const CSWGPShader*>(state.Binding(last).Shader);
    return stages;
}

// The vertex shader's own program for the layout where it has or can build one, else the layout's.
template <uint32_t Lanes>
const CFetchProgram* CPipeline<Lanes>::ChooseFetchProgram()
{
    const CElementLayout* layout = m_state->InputLayout;
    if (!layout) {
        return m_defaultFetchProgram.get();
    }
    auto* shader = static_cast<CVertexShader*>(m_state->Binding(Stage::Vertex).Shader);
    const CFetchProgram* cached = nullptr;
    // Any failure of the cache, whether full, out of memory or a generator error, only sends the
    // draw on to the layout's own program below.
    if (kBuiltInSettings.PerShaderFetchCache && shader && FindCachedFetchProgram(*shader, *layout, &cached) == 0) {
        return cached;
    }
    return layout->m_FetchProgram ? layout->m_FetchProgram : m_defaultFetchProgram.get();
}

namespace {

// Callers hold the shader's cache lock, shared or exclusive, during the scan. Entries are matched
// by the layout's identity number, not by its address.
const CFetchProgram* ScanFetchCache(const CVertexShader& shader, uint64_t identity)
{
    for (uint32_t entry = 0; entry < shader.m_FetchCacheCount; ++entry) {
        if (shader.m_FetchCache[entry].LayoutIdentity == identity) {
            return shader.m_FetchCache[entry].Program;
        }
    }
    return nullptr;
}

} // namespace

template <uint32_t Lanes>
uint32_t CPipeline<Lanes>::FindCachedFetchProgram(CVertexShader& shader, const CElementLayout& layout,
                                                  const CFetchProgram** program)
{
    {
        // The shared lock lets several threads look up programs at once; it is released before the
        // exclusive lock is taken, since one thread cannot hold both.
        const std::shared_lock lock(shader.m_FetchCacheLock);
        *program = ScanFetchCache(shader, layout.m_IdentityNumber);
    }
    if (*program) {
        return 0;
    }
    // Between the two locks another thread may have added the same layout. Scanning again under
    // the exclusive lock finds that entry and avoids building a duplicate.
    const std::unique_lock lock(shader.m_FetchCacheLock);
    *program = ScanFetchCache(shader, layout.m_IdentityNumber);
    if (*program) {
        return 0;
    }
    // Nothing is evicted here: once the array is full, a new layout gets a failure and the caller
    // uses another program.
    if (shader.m_FetchCacheCount >= kFetchCacheEntries) {
        return kFail;
    }
    // Owned locally until it is stored, so a generator failure frees it and leaves the cache as it
    // was.
    std::unique_ptr<CFetchProgram> built = NewFetchProgram();
    if (!built) {
        return kOutOfMemory;
    }
    if (const uint32_t result =
            m_fetchGenerator.GenerateFetchProgram(&layout, &shader.m_InputDeclaration, built.get(), GetLaneCount())) {
        return result;
    }
    *program = built.get();
    // The old count is the slot and the count then grows by one, so the first program lands in
    // slot 0. From here the cache entry holds the pointer.
    shader.m_FetchCache[shader.m_FetchCacheCount++] = {layout.m_IdentityNumber, built.release()};
    return 0;
}

// The four-lane program runs only with the output routine that spreads its lanes into the vertex records.
template <uint32_t Lanes>
SVertexProgram CPipeline<Lanes>::BindVertexShader()
{
    SVertexProgram program;
    const SStageBinding& binding = m_state->Binding(Stage::Vertex);
    const auto* shader = static_cast<const CSWGPShader*>(binding.Shader);
    // With no vertex shader bound, the program goes back in its default state, without a context
    // or run functions.
    if (!shader) {
        return program;
    }
    const uint8_t* laneOutputs = shader->m_OutputLinkage.m_Current->GetCode();
    const bool lanes = shader->m_LaneProgram && laneOutputs;
    // The second argument picks the program: 1 for the lane program, 0 for the one-lane one. It
    // has to agree with the lane fields set below, so both follow the same flag.
    m_vertexShaderUnit.SetShader(binding, lanes ? 1 : 0);
    program.Context = &m_vertexShaderUnit;
    program.RunVertex = RunOneVertex;
    program.RunLanes = RunVertexLanes;
    if (lanes) {
        program.WriteLaneOutputs = reinterpret_cast<SVertexProgram::WriteLaneOutputsFunction>(laneOutputs);
        program.SimdWidth = Lanes;
    }
    program.VertexIdPosition = DeclaredPosition(shader->m_InputDeclaration.VertexIdOffset);
    program.InstanceIdPosition = DeclaredPosition(shader->m_InputDeclaration.InstanceIdOffset);
    return program;
}

namespace {

SOutputVertexWriter Writer(const SCopyRoutine& routine, uint32_t size)
{
    // The writer keeps the address of the routine's code member, not a copy, so the shader must
    // stay alive as long as the writer is used.
    return {&routine.Code, reinterpret_cast<OutputWriterEntry>(routine.Entry), size};
}

} // namespace

// The chain runs from the input assembler through the active stages to the pre-raster output, or to the tail unit
// when nothing is rasterized or the output cannot be written; the device learns the signature and topology of what
// the draw rasterizes either way.
template <uint32_t Lanes>
void CPipeline<Lanes>::BuildUnitChain(const SDrawParameters& draw)
{
    const SDrawState& state = *m_state;
    const SActiveStages stages = DecideStages();
    const auto* geometry = static_cast<const CGeometryShader*>(state.Binding(Stage::Geometry).Shader);
    // What the geometry shader receives, and what the output receives in list form.
    const uint32_t geometryInput = stages.Tessellation ? TessellatorOutputTopology(state) : state.Topology;
    // A geometry shader's output topology overrides the draw's: a triangle strip it emits reaches
    // the output as a triangle list, even if the draw itself is a point list.
    const uint32_t topology = ListTopology(stages.GeometryShading ? geometry->m_OutputTopology : geometryInput);
    bool output = stages.Rasterization && SetupOutput(draw, stages, topology);
    // Serves only as an identity: each setup below compares it with its own unit, so at most one
    // receives the clip stage. Null leaves them all without it.
    CPipelineUnit* clipUnit = output ? ClipStageUnit(draw, stages) : nullptr;
    SClipStage* clipStage = &m_preRastUnit->m_clipStage;

    const auto* pixel = static_cast<const CSWGPShader*>(state.Binding(Stage::Pixel).Shader);
    // The input assembler gets the pixel shader's id position only when it feeds the output
    // directly. Behind tessellation without a geometry shader, the tessellation unit gets it
    // instead.
    const bool laterStage = stages.GeometryShading || stages.Tessellation;
    const uint32_t primitiveIdPosition =
        !laterStage && pixel ? pixel->m_InputDeclaration.PrimitiveIdOffset : SVertexProgram::kNoInputPosition;
    m_inputAssembler.SetState(m_state, ChooseFetchProgram(), stages.GeometryShading, primitiveIdPosition, laterStage,
                              clipUnit == &m_inputAssembler ? clipStage : nullptr, BindVertexShader());
    if (stages.Tessellation) {
        const bool pixelAfter = pixel && !stages.GeometryShading;
        m_tessellationUnit->Setup(state, clipUnit == m_tessellationUnit.get() ? clipStage : nullptr,
                                  pixelAfter ? pixel->m_InputDeclaration.PrimitiveIdOffset : kNoPrimitiveId);
    }
    bool runnable = true;
    if (stages.GeometryShading) {
        const CShaderWithStreamOutput* streamShader = state.StreamOutput.Shader;
        // Without stream output the geometry shader is set up as single-stream; otherwise the
        // stream shader decides.
        const auto singleStream = static_cast<uint8_t>(stages.StreamOutput ? streamShader->m_singleStream != 0 : 1);
        runnable = m_geometryShaderUnit.Setup(state.Binding(Stage::Geometry), geometryInput,
                                              clipUnit == &m_geometryShaderUnit ? clipStage : nullptr, singleStream);
        // A failed setup also cancels the output, so LinkUnits ends the chain in the tail unit.
        output = output && runnable;
    }
    if (stages.StreamOutput) {
        m_streamOutputUnit.Setup(state.StreamOutput, draw, topology);
    }

    LinkUnits(stages, output, runnable);

    // Last is null when the last stage has no shader, and the callback then receives a null
    // declaration.
    const SElementDeclaration* declaration = stages.Last ? &stages.Last->m_OutputDeclaration : nullptr;
    m_callbacks->SetOutputSignature(declaration, pixel ? &pixel->m_InputDeclaration : nullptr);
    m_callbacks->SetOutputTopology(topology);
}

// A geometry shader that cannot run ends the chain after the input assembler's part.
template <uint32_t Lanes>
void CPipeline<Lanes>::LinkUnits(const SActiveStages& stages, bool output, bool geometryRuns)
{
    // Holds the last unit linked so far; each active stage is attached behind it and then takes
    // its place.
    CPipelineUnit* current = &m_inputAssembler;
    if (stages.Tessellation) {
        current->LinkToTessellationUnit(m_tessellationUnit.get());
        current = m_tessellationUnit.get();
    }
    if (stages.GeometryShading && geometryRuns) {
        current->LinkToGeometryShaderUnit(&m_geometryShaderUnit);
        current = &m_geometryShaderUnit;
    }
    if (stages.StreamOutput && geometryRuns) {
        current->LinkToStreamOutputUnit(&m_streamOutputUnit);
        current = &m_streamOutputUnit;
    }
    if (output) {
        current->LinkToPreRastUnit(m_preRastUnit.get());
    }
    // Linking to the output can still leave an entry null. Linking the same unit again to the tail
    // replaces both entries and all three callbacks, so no primitive is sent through a null
    // pointer.
    if (!output || !current->m_pfnNextPrimitive || !current->m_pfnNextBatch) {
        current->LinkToTailUnit(&m_tailUnit);
    }
    // Comes last, when the geometry unit's own link is settled, including a switch to the tail
    // unit.
    if (stages.GeometryShading && geometryRuns) {
        ConnectGeometryStreams(stages);
    }
}

template <uint32_t Lanes>
CPipelineUnit* CPipeline<Lanes>::ClipStageUnit(const SDrawParameters& draw, const SActiveStages& stages) const
{
    // With ClipOffload set no shader unit classifies vertices; SetupOutput picks its copy routine
    // by the same field.
    if (!stages.Rasterization || draw.ClipOffload != 0) {
        return nullptr;
    }
    if (stages.GeometryShading) {
        // A per-primitive viewport is known only once the primitive is whole: the output then projects.
        const bool viewportIndex = stages.Last && stages.Last->m_OutputDeclaration.ViewportIndexOffset != kNotDeclared;
        // The method is const but its callers need a mutable unit, hence the casts. The
        // tessellation unit needs none, because a const unique_ptr still yields a mutable pointer.
        return viewportIndex ? nullptr : const_cast<CGeometryShaderUnit*>(&m_geometryShaderUnit);
    }
    if (stages.Tessellation) {
        return m_tessellationUnit.get();
    }
    return const_cast<CInputAssemblerUnit<Lanes>*>(&m_inputAssembler);
}

template <uint32_t Lanes>
void CPipeline<Lanes>::ConnectGeometryStreams(const SActiveStages& stages)
{
    if (stages.StreamOutput) {
        UnitEntry writers[kStreamCount];
        m_streamOutputUnit.SelectStreamOutWriters(writers);
        m_geometryShaderUnit.SetStreamEntries(writers);
        return;
    }
    const CShaderWithStreamOutput* streamShader = m_state->StreamOutput.Shader;
    // Stream 0 is used when no stream shader is bound or its stream number is out of range.
    const uint32_t rasterized =
        streamShader && streamShader->m_rasterizedStream < kStreamCount ? streamShader->m_rasterizedStream : 0;
    m_geometryShaderUnit.SetDirectStreamEntries(rasterized);
}

template <uint32_t Lanes>
bool CPipeline<Lanes>::SetupOutput(const SDrawParameters& draw, const SActiveStages& stages, uint32_t topology)
{
    const SDrawState& state = *m_state;
    const CSWGPShader* last = stages.Last;
    // A last stage that declares no position leaves nothing to place on the screen, and the clipper would read it
    // from outside the vertex record: such a draw rasterizes nothing.
    if (!last || last->m_OutputDeclaration.PositionOffset == kNotDeclared) {
        return false;
    }
    m_outputWriter = draw.ClipOffload ? Writer(last->m_OutputPositionCopy, last->m_OutputPositionCopySize)
                                      : Writer(last->m_HeaderPositionCopy, last->m_HeaderPositionCopySize);
    // Without a routine to write the last stage's vertices the draw cannot be output, and
    // BuildUnitChain lets the chain end in the tail unit.
    if (!m_outputWriter.Entry) {
        return false;
    }
    const auto* pixel = static_cast<const CSWGPShader*>(state.Binding(Stage::Pixel).Shader);
    // Without a geometry shader the pipeline supplies the primitive id itself, in a register of its own; a geometry
    // shader hands on the one it writes in the pixel shader's register.
    const bool suppliedPrimitiveId =
        pixel && pixel->m_InputDeclaration.PrimitiveIdOffset != kNotDeclared && !stages.GeometryShading;
    if (pixel) {
        // The two pixel copies differ only in the routine; both are given the same size.
        m_pixelInputWriter = Writer(suppliedPrimitiveId ? pixel->m_SuppliedIdInputCopy : pixel->m_HeaderPositionCopy,
                                    pixel->m_HeaderPositionCopySize);
    }
    const bool indexedDraw = draw.Kind == DrawKind::DrawIndexed || draw.Kind == DrawKind::DrawIndexedInstanced;
    const bool laterStage = stages.GeometryShading || stages.Tessellation;
    // Vertices can recur when indices repeat them or a later stage emits them; a plain draw
    // straight from the vertex shader does not ask for reuse.
    const bool reuse = kBuiltInSettings.PreRasterIndexOutput && (indexedDraw || laterStage);
    const bool instanced = draw.Kind == DrawKind::DrawInstanced || draw.Kind == DrawKind::DrawIndexedInstanced;
    const uint32_t perInstance = indexedDraw ? draw.IndexCount : draw.VertexCount;
    // The draw's counts bound the output only when no later stage can change the number of
    // primitives. An instanced indexed draw of 36 indices and 10 instances passes 36 and 10; a
    // kind without instances passes 1, whatever InstanceCount holds.
    const uint32_t bound =
        laterStage ? kNoOutputBound
                   : OutputIndexBound({state.Topology, perInstance, instanced ? draw.InstanceCount : 1,
                                       state.DepthClipEnable != 0, last->m_OutputDeclaration.ClipComponentCount});
    // The writers are members, so the pointers passed here outlive this call. The pixel test comes
    // before the entry test because a draw without a pixel shader leaves the previous draw's
    // writer in the member.
    m_preRastUnit->Setup(reuse, &m_outputWriter, pixel && m_pixelInputWriter.Entry ? &m_pixelInputWriter : nullptr,
                         bound, m_state, topology, &last->m_OutputDeclaration,
                         pixel ? &pixel->m_InputDeclaration : nullptr, suppliedPrimitiveId);
    return true;
}

template <uint32_t Lanes>
uint32_t CPipeline<Lanes>::GetStreamOutCount(uint32_t stream)
{
    return stream < kStreamOutputBuffers ? m_streamOutputUnit.m_bufferState[stream].verticesWritten : 0;
}

template <uint32_t Lanes>
uint32_t CPipeline<Lanes>::ResetStreamOutCounts()
{
    for (SStreamOutBufferState& buffer : m_streamOutputUnit.m_bufferState) {
        // Clears only the per-buffer vertex counts; the per-stream statistics keep their totals.
        buffer.verticesWritten = 0;
    }
    return 0;
}

template <uint32_t Lanes>
void CPipeline<Lanes>::GetPipelineStatistics(SPipelineStatistics* statistics)
{
    *statistics = {};
    // The totals are read without being reset, so a caller measuring an interval has to subtract
    // two readings.
    statistics->IAVertices = m_inputAssembler.m_InputAssemblerVertices;
    statistics->IAPrimitives = m_inputAssembler.m_InputAssemblerPrimitives;
    statistics->VSInvocations = m_inputAssembler.m_VertexShaderInvocations;
    statistics->GSInvocations = m_geometryShaderUnit.m_invocationTotal;
    statistics->GSPrimitives = m_geometryShaderUnit.m_outputPrimitiveTotal;
    statistics->CInvocations = m_preRastUnit->m_clipInvocationTotal;
    statistics->CPrimitives = m_preRastUnit->m_clipPrimitiveTotal;
    // Without a tessellation unit the hull and domain counts stay at the zeros assigned above.
    if (m_tessellationUnit) {
        statistics->HSInvocations = m_tessellationUnit->m_hullShaderUnit.m_invocationTotal;
        statistics->DSInvocations = m_tessellationUnit->m_domainShaderUnit.m_invocationTotal;
    }
}

template <uint32_t Lanes>
void CPipeline<Lanes>::GetStreamOutStatistics(uint32_t stream, SStreamOutStatistics* statistics)
{
    *statistics = {};
    // A stream number out of range yields zeros, not an error.
    if (stream < kStreamCount) {
        statistics->NumPrimitivesWritten = m_streamOutputUnit.m_statistics[stream].primitivesWritten;
        statistics->PrimitivesStorageNeeded = m_streamOutputUnit.m_statistics[stream].primitivesNeeded;
    }
}

template <uint32_t Lanes>
void CPipeline<Lanes>::GetTotalStreamOutStatistics(SStreamOutStatistics* statistics)
{
    statistics->NumPrimitivesWritten = m_preRastUnit->m_totalVertexCount;
    statistics->PrimitivesStorageNeeded = m_preRastUnit->m_totalPrimitiveCount;
}

// Pairs with the extern declaration in the header: other sources use this instance without
// generating it, so a new lane count needs both lines.
template class CPipeline<4>;

IPipeline* CreatePipeline(ICallbacks* callbacks, uint32_t mode)
{
    // Only the four-lane pipeline is instantiated, so any other lane count gets no pipeline.
    if (GetLaneCount() != 4) {
        return nullptr;
    }
    auto* pipeline = new CPipeline<4>(callbacks);
    if (!pipeline) {
        return nullptr;
    }
    // Failure codes have the top bit set and turn negative as signed values, as 0x8007000E does; 0
    // passes. Deleting the pipeline then frees whatever Initialize had already built.
    if (static_cast<int32_t>(pipeline->Initialize(mode)) < 0) {
        delete pipeline;
        return nullptr;
    }
    return pipeline;
}

} // namespace DUDI
