// The head unit of the pipeline's chain: for one draw it reads the vertices, directly or through an index buffer,
// shades every vertex that its post-vertex-shader cache does not already hold, assembles the primitives of the bound
// topology and hands them to the next unit. It also keeps the input-assembler and vertex-shader statistics.
#pragma once

#include "dudi/ia/index_analysis.h"
#include "dudi/ia/vertex_cache.h"
#include "dudi/ia/vertex_fetch_state.h"
#include "dudi/pipeline/pipeline_unit.h"
#include "platform/process.h"

#include <cstdint>

namespace DUDI {

struct SClipStage;
struct SDrawParameters;
struct SDrawState;

// The bound vertex shader as the input assembler runs it: the compiled program that the vertex shader unit bound to
// the unit's shader input buffer, and what the unit reads of the shader.
struct SVertexProgram {
    // Runs the one-vertex program, writing the vertex's outputs at `outputs` (a record's attribute area).
    using RunVertexFunction = void (*)(void* context, const void* inputs, void* outputs);
    // Runs the lane program on one lane group, writing the lane output buffer.
    using RunLanesFunction = void (*)(void* context, const void* inputs, void* laneOutputs);
    // Copies each lane's outputs into its record: four attribute areas, then the lane output buffer.
    using WriteLaneOutputsFunction = void(ZOQ_MS_ABI*)(void* const* group);

    void* Context = nullptr;
    RunVertexFunction RunVertex = nullptr;
    RunLanesFunction RunLanes = nullptr;
    WriteLaneOutputsFunction WriteLaneOutputs = nullptr;
    uint32_t SimdWidth = 1;                         // of the program the shader was compiled into: 1, or the lane count
    uint8_t PassThrough = 0;                        // the program only moves its inputs to its outputs
    uint32_t VertexIdPosition = kNoInputPosition;   // byte position of SV_VertexID among one vertex's inputs
    uint32_t InstanceIdPosition = kNoInputPosition; // of SV_InstanceID

    static constexpr uint32_t kNoInputPosition = 0xFFFFFFFF;
};

template <uint32_t Lanes>
class CInputAssemblerUnit : public CPipelineUnit {
public:
    static constexpr uint32_t kShaderInputBytes = 2080;
    static constexpr uint32_t kFetchWindowEntries = 130;
    static constexpr uint32_t kNoPrimitiveId = 0xFFFFFFFF;
    // Where SV_VertexID and SV_InstanceID go when the shader does not read them.
    static constexpr uint32_t kSpareVertexIdPosition = 512;
    static constexpr uint32_t kSpareInstanceIdPosition = 516;

    using Fetcher = void (*)(CInputAssemblerUnit* unit, uint32_t firstEntry, uint32_t count);
    using ShadingRoutine = void (*)(CInputAssemblerUnit* unit, uint32_t count, SVertexRecord** records);
    using AssemblyKernel = void (*)(CInputAssemblerUnit* unit);

    CInputAssemblerUnit() noexcept;
    ~CInputAssemblerUnit() override;

    // 0, or 0x8007000E when the analysis scratch cannot be had; the unit must not draw then.
    [[nodiscard]] uint32_t Initialize();
    // Binds one draw's state. `primitiveIdPosition` is the pixel shader's SV_PrimitiveID input position, or
    // 0xFFFFFFFF; `laterStage` (a tessellation or geometry stage follows) plays no part here.
    void SetState(const SDrawState* state, const CFetchProgram* fetchProgram, uint8_t geometryShaderFollows,
                  uint32_t primitiveIdPosition, uint8_t laterStage, SClipStage* clipStage,
                  const SVertexProgram& vertexShader);
    // 0; 0x80004005 for an unknown draw kind or a topology without an assembly kernel; 0x8007000E when the index
    // buffer's range could not be analysed.
    [[nodiscard]] uint32_t Draw(const SDrawParameters* draw);

    [[nodiscard]] uint32_t SetupDraw(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                                     uint32_t startInstance, uint32_t vertexOffset, uint32_t primitiveOffset,
                                     uint32_t instanceOffset);
    [[nodiscard]] uint32_t SetupDrawIndexed(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                            int32_t baseVertex, uint32_t startInstance, uint32_t primitiveOffset,
                                            uint32_t instanceOffset);

    [[nodiscard]] uint32_t AllocateAssemblyBuffers();
    void FreeAssemblyBuffers();
    void SelectIndexFetchers();
    // Sets the assembly kernel for the topology; null for a code without one.
    void SelectPrimitiveAssembler(uint32_t topology, uint8_t geometryShaderFollows, uint8_t batch);
    void ChooseAssemblyPath();

    // The statistics, totals of all draws.
    uint64_t m_InputAssemblerVertices = 0;
    uint64_t m_InputAssemblerPrimitives = 0;
    uint64_t m_VertexShaderInvocations = 0;
    // Whether the batch hand-off may be chosen; the built-in setting, which only tests change.
    bool m_BatchAssembly;

    // The assembly kernels and the primitive-ID writers, with what they use of the unit.
    template <uint32_t Code, bool GeometryShader, bool Batch>
    static void AssemblePrimitives(CInputAssemblerUnit* unit);
    template <uint32_t N>
    static void WritePrimitiveIds(CInputAssemblerUnit* unit, uint32_t count);
    static void WriteStripAdjacencyFirstIds(CInputAssemblerUnit* unit);
    static void WriteStripAdjacencyPairIds(CInputAssemblerUnit* unit, uint32_t count);
    template <uint32_t Code, bool GeometryShader>
    static void FormStripPrimitive(SVertexRecord* const* window, uint32_t entry, uint8_t even,
                                   SVertexRecord** primitive);
    template <bool GeometryShader, bool Batch>
    static void FormStripAdjacency(CInputAssemblerUnit* unit, uint32_t base, bool last);

    static void FetchVertices(CInputAssemblerUnit* unit, uint32_t firstEntry, uint32_t count);
    template <typename Index, bool Tail, uint32_t CacheKind>
    static void FetchIndices(CInputAssemblerUnit* unit, uint32_t firstEntry, uint32_t count);
    template <bool GeometryShader, uint32_t Kind>
    static void ShadeVertices(CInputAssemblerUnit* unit, uint32_t count, SVertexRecord** records);

private:
    // The index range a draw reads, for the batch test.
    struct SIndexSpan {
        uint32_t ByteOffset;
        uint32_t StartIndex;
        uint32_t IndexCount;
    };

    uint32_t BeginDraw();
    uint32_t BeginDrawIndexed(uint32_t startIndex, uint32_t indexCount);
    void FoldInstanceCounters();
    void StartInstance();
    void BeginInstanceFetch(uint32_t instanceId);
    void RunIndexedInstance(uint32_t instanceId);
    void RunKernel(uint32_t cursor, uint32_t length);
    [[nodiscard]] uint32_t IndexSize() const;
    [[nodiscard]] Fetcher IndexFetcher(bool tail) const;
    [[nodiscard]] Fetcher InSegmentFetcher() const;
    void StoreVertexAndInstanceIds(uint32_t index);
    void ClassifyAfterShading(SVertexRecord* record);
    // Hands one primitive on, singly or into the batch; `writesId` puts its ID in the next unit's array.
    template <bool Batch>
    void HandOn(SVertexRecord* const* vertices, uint32_t count, bool writesId);
    // Hands the primitives of an unfilled batch on singly.
    void FlushBatch(uint32_t verticesPerPrimitive, bool writesId);
    void WriteRecordId(SVertexRecord* record, uint32_t id) const;

    uint32_t m_ShadeIndices[kBatchVertices + Lanes] = {};
    alignas(16) uint32_t m_InstanceIds[Lanes] = {};
    alignas(16) uint8_t m_ShaderInput[kShaderInputBytes] = {};
    void* m_LaneOutputGroup[Lanes + 1] = {};
    alignas(16) uint8_t m_LaneOutput[kShaderInputBytes] = {};
    SVertexRecord m_FillerRecord = {};
    SVertexCache m_Cache;
    SVertexFetchState m_FetchState = {};
    SVertexRecord* m_FetchWindow[kFetchWindowEntries] = {};
    SClipStage* m_ClipStage = nullptr;
    SVertexProgram m_VertexShader;
    uint32_t m_VertexIdCounter = 0;
    uint32_t m_RunningPrimitiveId = 0;
    uint32_t m_FirstPrimitiveId = 0;
    uint32_t m_RunLength = 0;
    uint32_t m_IndexCursor = 0;
    uint8_t m_StripParity = 0;
    uint8_t m_GeometryShaderFollows = 0;
    const uint8_t* m_IndexData = nullptr;
    uint32_t m_FirstIndexPosition = 0;
    uint32_t m_IndexCapacity = 0;
    uint32_t m_InstancePrimitives = 0;
    uint32_t m_InstanceVertices = 0;
    uint32_t m_InstanceShadedVertices = 0;
    const CFetchProgram* m_FetchProgram = nullptr;
    SIndexRangeRecord m_DefaultIndexRange = {};
    const SIndexRangeRecord* m_IndexRange = nullptr;
    CIndexRangeRef m_HeldIndexRange; // the buffer's record that m_IndexRange names, while the draw walks it
    const uint8_t* m_CachePlan = nullptr;
    SIndexSegmentSpan m_SegmentWalk = {};
    const SDrawState* m_State = nullptr;
    uint32_t* m_VertexIdSlot = nullptr;
    uint32_t* m_InstanceIdSlot = nullptr;
    uint32_t m_PrimitiveIdOffset = kNoPrimitiveId;
    uint32_t m_BatchPrimitives = 0; // primitives waiting in the hand-off array for a batch call
    uint32_t m_BatchIds[kBatchVertices] = {};
    const SDrawParameters* m_Draw = nullptr;
    SIndexSpan m_IndexSpan = {};
    uint8_t m_LaneFlag = 0;
    uint8_t m_PassThrough = 0;
    uint8_t m_TessellationProgramFlag = 0;
    // Every position of an indexed draw gets a record of its own: the primitive ID is read from the records.
    uint8_t m_FreshRecords = 0;
    SIndexAnalysisContext* m_Analysis = nullptr; // owned
    Fetcher m_NonIndexedFetcher = nullptr;
    // By cache kind (LRU, planned, fresh), tail or in-segment, index size.
    Fetcher m_IndexFetchers[3][2][2] = {};
    // By (a geometry shader follows) and kind (one vertex, pass-through, lanes).
    ShadingRoutine m_ShadingRoutines[2][3] = {};
    AssemblyKernel m_AssemblyKernel = nullptr;
    Fetcher m_Fetcher = nullptr;
    ShadingRoutine m_ShadingRoutine = nullptr;
};

extern template class CInputAssemblerUnit<4>;

} // namespace DUDI
