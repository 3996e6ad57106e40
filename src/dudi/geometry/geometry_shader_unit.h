// The geometry-shader unit: runs the draw's geometry shader and turns the vertices it emits into points, line segments
// and triangles for the receivers of its output streams. A one-lane program runs once per input primitive and hands
// each primitive on as it is completed; a four-lane program runs once per group of four primitives, its emits stored
// into per-lane output regions that the lane forwarders walk after the run.
#pragma once

#include "dudi/objects/shader.h"
#include "dudi/pipeline/pipeline_unit.h"
#include "dudi/units/shader_unit.h"
#include "platform/process.h"

#include <cstdint>

namespace DUDI {

struct SClipStage;

// What a geometry shader outputs: a list of points, or strips of lines or triangles.
enum class GeometryOutput : uint32_t { Points = 0, LineStrip = 1, TriangleStrip = 2 };

// The routines the compiled program reaches for its emits and cuts: the unit, an emit per stream, a cut per stream
// and a fifth cut. Each takes the unit and answers 1 when an emitted vertex was taken, 0 when it was dropped.
using GeometryCallback = uint32_t(ZOQ_MS_ABI*)(CGeometryShaderUnit* unit);
constexpr uint32_t kGeometryEmitEntry = 1;
constexpr uint32_t kGeometryCutEntry = 5;
constexpr uint32_t kGeometryCallbackEntries = 10;

// The lane path: four primitives a run. Each lane's emitted vertices are records in a region of its own; its inputs
// are columns of the lane input blocks, one block per input vertex (register r, component c of lane i at byte
// 64 r + 16 c + 4 i), and the program writes its outputs to one lane record of the same layout.
constexpr uint32_t kGeometryLanes = 4;
constexpr uint32_t kLaneRegionBytes = 384;
constexpr uint32_t kLaneInputBytes = 256; // per lane
constexpr uint32_t kLaneCursors = 8;      // one per input vertex
constexpr uint32_t kLaneOutputSlots = kGeometryLanes + 1;

// The shader's generated lane routines: gather one primitive into the free lane's columns (its vertex pointers, one
// cursor per vertex); gather a group of four primitives (their vertex pointers, the first input block); store every
// lane's current outputs (a table of the four lanes' register areas, then the program's output record).
using LaneGatherOneRoutine = void(ZOQ_MS_ABI*)(SVertexRecord* const* vertices, uint8_t* const* cursors);
using LaneGatherGroupRoutine = void(ZOQ_MS_ABI*)(SVertexRecord* const* vertices, uint8_t* inputBlocks);
using LaneStoreRoutine = void(ZOQ_MS_ABI*)(void* const* slots, void* unused);

class CGeometryShaderUnit final : public CPipelineUnit, public CShaderUnit {
public:
    CGeometryShaderUnit() noexcept;

    ~CGeometryShaderUnit() override;

    // Creates the shader contexts and, with the lane-buffer setting on, the lane buffers: 0 or 0x8007000E.
    [[nodiscard]] uint32_t Initialize(uint32_t lanes);
    // The lane buffers alone, for contexts attached otherwise: 0 or 0x8007000E.
    [[nodiscard]] uint32_t InitializeLaneBuffers(uint32_t lanes);
    // Per draw: binds the shader's lane program when it has one with its lane routines and fits the lane buffers,
    // else its one-lane program, and the callbacks of that path; keeps the input topology, the clip stage (null
    // unless the output goes straight to rasterization) and the stream-output part's only-stream-0 flag.
    // False when the shader has no program that can run.
    [[nodiscard]] bool Setup(const SStageBinding& binding, uint32_t topology, SClipStage* clipStage,
                             uint8_t singleStream);
    // The receivers of the four output streams, each called with the next unit.
    void SetStreamEntries(const UnitEntry entries[kStreamCount]);
    // Without stream output only the rasterized stream is drawn: it goes to the next unit's single entry, the other
    // streams nowhere.
    void SetDirectStreamEntries(uint32_t rasterizedStream);

    // The input drivers of one input class and output kind, one primitive or a batch of 96 vertex pointers; null
    // for a topology or output without a class.
    void SelectGeometryShaderInput(uint32_t outputTopology, UnitEntry* single, UnitEntry* batch);

    // The lane path's entries: the lane input driver of the shader's kind as the single entry and the lane driver of
    // the input class as the batch entry; `forceCut` picks the members that honour cuts and filler lanes.
    void SelectLaneInput(uint32_t outputTopology, bool forceCut, UnitEntry* single, UnitEntry* batch);
    // Runs a partly filled lane group, its free lanes filled with copies of its last primitive that are not handed
    // on.
    void FlushLanes();

    template <uint32_t K, GeometryOutput Output, bool Batch>
    static void RunInputDriver(CPipelineUnit* unit, SVertexRecord** vertices);
    template <GeometryOutput Output, bool ManyInputs, bool Cut, bool PrimitiveId>
    static void AddPrimitiveToLane(CPipelineUnit* unit, SVertexRecord** vertices);
    template <uint32_t K, GeometryOutput Output, bool Cut, bool PrimitiveId>
    static void RunLaneDriver(CPipelineUnit* unit, SVertexRecord** vertices);
    template <GeometryOutput Output, bool Cut>
    static void ForwardLaneOutput(CGeometryShaderUnit* unit);
    template <bool Staged>
    static uint32_t ZOQ_MS_ABI EmitLaneVertex(CGeometryShaderUnit* unit);
    static uint32_t ZOQ_MS_ABI CutLaneStrip(CGeometryShaderUnit* unit);
    template <GeometryOutput Output, bool Staged, uint32_t Stream>
    static uint32_t ZOQ_MS_ABI EmitVertex(CGeometryShaderUnit* unit);
    template <GeometryOutput Output>
    static uint32_t ZOQ_MS_ABI CutStrip(CGeometryShaderUnit* unit);

    // The callbacks that the preceding unit's link holds.
    static void BeginDraw(CPipelineUnit* previous);
    static void BeginInstance(CPipelineUnit* previous);
    static void EndDraw(CPipelineUnit* previous);

    // The table the program's context receives.
    uint64_t m_callbacks[kGeometryCallbackEntries] = {};
    uint64_t* m_singleInputSlots = nullptr; // the one-lane context's input fields
    uint32_t* m_primitiveIdSlot = nullptr;
    const CGeometryShader* m_shader = nullptr;
    GeometryOutput m_output = GeometryOutput::Points;
    SClipStage* m_stageContext = nullptr;
    uint32_t m_maxEmittedVertices = 0; // one run covers all the shader's instances of a primitive
    uint32_t m_emittedVertexCount = 0;
    uint32_t m_stripVerticesNeeded = 0;
    uint32_t m_stripParity = 0;
    uint32_t m_nextVertexId = 0;
    uint32_t m_pendingInvocations = 0;
    uint32_t m_pendingOutputPrimitives = 0;
    uint64_t m_invocationTotal = 0;
    uint64_t m_outputPrimitiveTotal = 0;
    uint8_t m_singleStream = 1;
    UnitEntry m_streamEntries[kStreamCount] = {};
    // The strip window: the program writes each vertex straight into one of the first three, which the emits
    // rotate; a primitive is handed on as entries 0 to n - 1 of the base's vertex pointers. On the lane path the
    // program's output record lies at their start.
    SVertexRecord m_outputRecords[3];

    // The lane path.
    bool m_lanePath = false;
    uint32_t m_laneWidth = 0;
    uint32_t m_lanesFree = 0;
    uint32_t m_paddedLanes = 0;
    uint32_t m_laneCutMask = 0; // bit r: the strips end after emitted vertex r, in every lane
    uint32_t m_laneRegionSize = kLaneRegionBytes;
    // The emits a run may store: the emit limit, or fewer when the records would outgrow a lane's region.
    uint32_t m_laneEmitLimit = 0;
    uint32_t m_laneRecordStride = 0; // (output registers + 2) x 16: the header and the shader's outputs
    uint32_t m_laneInputBlockBytes = 0;
    SVertexRecord** m_lastInputPointers = nullptr;
    uint8_t* m_laneOutputBuffer = nullptr; // owned: the lanes' regions
    uint8_t* m_laneInputBuffer = nullptr;  // owned: the lane input blocks
    uint8_t* m_laneRegionBases[kGeometryLanes] = {};
    uint8_t* m_laneWritePointers[kGeometryLanes] = {};
    void* m_laneOutputSlots[kLaneOutputSlots] = {};
    uint8_t* m_laneInputCursors[kLaneCursors] = {};
    uint64_t* m_laneInputSlots = nullptr; // the lane context's input fields
    LaneGatherOneRoutine m_laneGatherOne = nullptr;
    LaneGatherGroupRoutine m_laneGatherGroup = nullptr;
    LaneStoreRoutine m_laneStoreOutputs = nullptr;
    UnitEntry m_lanePadEntry = nullptr;

private:
    [[nodiscard]] bool FitsLaneBuffers(const CGeometryShader& shader) const;
    void InstallCallbacks(bool staged);
    void InstallLaneCallbacks(bool staged);
    void FillShaderCallbacks(GeometryOutput output, bool staged);
    void BeginLanes();
    void ResetLaneCursors();
    void RunLaneGroup();
    template <GeometryOutput Output>
    void ForwardLaneStrip(uint8_t* first, uint32_t count);
    void HandOnStream0();
    void BeginStrips();
    void RestartStrip();
    void SetOutputLocation(SVertexRecord* record);
    // Adds the counts since the draw began or the last instance boundary to the running totals.
    void FoldCounts();
    template <uint32_t K, GeometryOutput Output>
    void RunPrimitive(SVertexRecord* const* vertices, uint32_t k, uint32_t primitiveId);
};

} // namespace DUDI
