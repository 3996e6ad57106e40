// The geometry-shader unit: runs the draw's geometry shader once per input primitive and turns the vertices it emits
// into points, line segments and triangles, each handed at once to the receiver of its output stream.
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

class CGeometryShaderUnit final : public CPipelineUnit, public CShaderUnit {
public:
    CGeometryShaderUnit() noexcept;

    // Creates the shader contexts: 0 or 0x8007000E.
    [[nodiscard]] uint32_t Initialize(uint32_t lanes);
    // Per draw: binds the shader's one-lane program and its callbacks, keeps the input topology and the clip stage
    // (null unless the output goes straight to rasterization) and the stream-output part's only-stream-0 flag.
    void Setup(const SStageBinding& binding, uint32_t topology, SClipStage* clipStage, uint8_t singleStream);
    // The receivers of the four output streams, each called with the next unit.
    void SetStreamEntries(const UnitEntry entries[kStreamCount]);
    // Without stream output only the rasterized stream is drawn: it goes to the next unit's single entry, the other
    // streams nowhere.
    void SetDirectStreamEntries(uint32_t rasterizedStream);

    // The input drivers of one input class and output kind, one primitive or a batch of 96 vertex pointers; null
    // for a topology or output without a class.
    void SelectGeometryShaderInput(uint32_t outputTopology, UnitEntry* single, UnitEntry* batch);

    template <uint32_t K, GeometryOutput Output, bool Batch>
    static void RunInputDriver(CPipelineUnit* unit, SVertexRecord** vertices);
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
    // rotate; a primitive is handed on as entries 0 to n - 1 of the base's vertex pointers.
    SVertexRecord m_outputRecords[3];

private:
    void FillShaderCallbacks(GeometryOutput output, bool staged);
    void BeginStrips();
    void RestartStrip();
    void SetOutputLocation(SVertexRecord* record);
    // Adds the counts since the draw began or the last instance boundary to the running totals.
    void FoldCounts();
    template <uint32_t K, GeometryOutput Output>
    void RunPrimitive(SVertexRecord* const* vertices, uint32_t k, uint32_t primitiveId);
};

} // namespace DUDI
