/*
 * Patches enter through entry points installed in the previous unit, the hull shader runs on one
 * or four of them, and each lane that survives factor processing is tessellated into points, lines
 * or triangles for the next unit. Setup must run before LinkToTessellationUnit, because the link
 * step picks the drivers from the declaration, shader width and clip flag that Setup stores. With
 * four lanes, single patches collect in the hull unit until a run is full, and the begin-instance
 * and end-draw callbacks close a partly filled one. The hull outputs, factors, domain points and
 * staging areas belong to the unit and are reused from run to run.
 */
#include "dudi/tessellator/tessellation_unit.h"

#include "dudi/tessellator/lane_tessellators.h"

#include <algorithm>
#include <cstring>

namespace DUDI {

// The ring holds 256 records, so this pins a record to 544 bytes (256 x 544 = 139264). A field
// that enlarges SVertexRecord stops the build here instead of quietly enlarging the ring.
static_assert(sizeof(VertexRing<SVertexRecord>) == 139264, "the ring a worker's stack must hold");

namespace {

uint64_t Address(const void* pointer)
{
    return reinterpret_cast<uint64_t>(pointer);
}

// Binds a stage's shader into its unit: the program's entry point and the context record it runs on, or no program
// when the shader has none of that width.
SShaderProgram BindProgram(CShaderUnit& unit, const SStageBinding& binding, bool fourLane)
{
    // SetShader is called before the context record is read below, so the returned pair belongs to
    // the shader just set.
    const uint64_t entry = unit.SetShader(binding, fourLane ? 1 : 0);
    if (!entry) {
        return {};
    }
    return {reinterpret_cast<ShaderProgramEntry>(entry), unit.m_contextRecord};
}

// The shading step of a mode: runs the domain shader on points of the lane into vertex records, with the clip
// stage's classification and vertex numbers when the clip test is inline, and hands primitives to the next unit.
template <TessDomain Domain, uint32_t ShadeWidth, bool InlineClip>
class CDomainShading {
public:
    using Record = SVertexRecord;
    static constexpr uint32_t Width = ShadeWidth;
    // Only the triangle domain has a third barycentric coordinate; for quads and isolines the W
    // values are never read.
    static constexpr uint32_t kCoordinates = Domain == TessDomain::Triangle ? 3 : 2;

    CDomainShading(CTessellationUnit& unit, uint32_t primitiveId)
        : m_unit(unit), m_shader(unit.m_domainShaderUnit), m_primitiveId(primitiveId)
    {
    }

    void Shade1(const SPointSource& source, uint32_t point, Record& record)
    {
        const float* coordinates[3] = {source.U, source.V, source.W};
        for (uint32_t k = 0; k < kCoordinates; ++k) {
            // The one-lane layout packs a point's coordinates side by side in row 0, whereas the
            // four-lane layout gives each coordinate a row of its own with one column per lane.
            m_shader.m_domainInput[0][k] = coordinates[k][point];
        }
        // The one-lane program writes straight into the ring record, so its output address has to
        // be set before each run and no scatter follows.
        m_shader.SetOutputAddress(record.attributes[0]);
        m_shader.m_program.Run();
        if constexpr (InlineClip) {
            // CurrentVertex must be set before the call, since ClassifyVertex is handed only the
            // context. It comes after the run so that the record already holds the shaded
            // attributes.
            m_shader.m_clipContext->CurrentVertex = &record;
            m_shader.m_clipContext->ClassifyVertex(m_shader.m_clipContext);
            record.reuseId = m_shader.m_vertexId++;
        }
    }

    void Shade4(const SPointSource& source, uint32_t point, Record* records[4])
    {
        const float* coordinates[3] = {source.U, source.V, source.W};
        for (uint32_t k = 0; k < kCoordinates; ++k) {
            // Reads four consecutive values starting at `point`, so the coordinate arrays must be
            // readable up to the end of the last group of four, even where the patch has fewer
            // points.
            std::memcpy(m_shader.m_domainInput[k], coordinates[k] + point, sizeof(float) * kShaderLanes);
        }
        RunFour(records);
    }

    void ShadeBroadcast(const SPointSource& source, uint32_t point, Record& record)
    {
        const float* coordinates[3] = {source.U, source.V, source.W};
        for (uint32_t k = 0; k < kCoordinates; ++k) {
            for (uint32_t lane = 0; lane < kShaderLanes; ++lane) {
                m_shader.m_domainInput[k][lane] = coordinates[k][point];
            }
        }
        // All four lanes shade the same point and all four destinations are the same record, so
        // the neighbouring ring slots keep the points they already hold.
        Record* records[4] = {&record, &record, &record, &record};
        RunFour(records);
    }

    // The domain shader's invocations are the patch's domain points, as many as the lane tessellator places: the
    // runs that pad a lane group or repeat a point are not invocations of the application's shader.
    void CountDomainPoints(uint32_t count) { m_shader.m_invocationCount += count; }

    // A record serves the primitives of one patch only, so the patch's ID can stand in it for the pixel shader.
    void HandOn(Record* const* vertices, uint32_t count)
    {
        const uint32_t idOffset = m_unit.m_primitiveIdOffset;
        for (uint32_t k = 0; k < count; ++k) {
            m_unit.m_vertexPtrs[k] = vertices[k];
            // The ID is written each time a vertex is handed on. A vertex shared by several
            // primitives of the patch gets the same value again, so the repetition does no harm.
            if (idOffset != kNoPrimitiveId) {
                std::memcpy(reinterpret_cast<uint8_t*>(vertices[k]) + idOffset, &m_primitiveId, sizeof(m_primitiveId));
            }
        }
        // The pointer array belongs to the unit and is refilled for the next primitive, so its
        // contents describe this primitive only until the next HandOn.
        m_unit.m_pfnNextPrimitive(m_unit.m_nextUnit, m_unit.m_vertexPtrs);
    }

private:
    void RunFour(Record* const* records)
    {
        // The program writes to m_laneOutput, which Initialize bound to the lane context, and not
        // to the records. The destination pointers are then collected for both the clip step and
        // the scatter; the clip step runs first, before the scatter has moved this run's
        // attributes into the records.
        m_shader.m_program.Run();
        for (uint32_t j = 0; j < kShaderLanes; ++j) {
            m_shader.m_dsOutputPtrs[j] = records[j]->attributes[0];
        }
        if constexpr (InlineClip) {
            m_shader.ClipAndNumberVertices4(m_shader.m_dsOutputPtrs);
        }
        m_shader.m_pfnScatterOutputs(m_shader.m_laneOutput, m_shader.m_dsOutputPtrs);
    }

    CTessellationUnit& m_unit;
    CDomainShaderUnit& m_shader;
    uint32_t m_primitiveId;
};

// The drivers of one mode: how patches enter, how runs close, and how each lane of a run reaches the lane
// tessellator. Their steps depend on the width alone; the mode fixes the routines they call.
template <TessDomain Domain, OutputClass Output, PartitionGroup Group, uint32_t Width, bool InlineClip>
struct SDrivePatches {
    // The cast holds because these drivers are installed only in the slots of a unit whose
    // m_nextUnit is this tessellation unit.
    static CTessellationUnit& Unit(CPipelineUnit* unit) { return *static_cast<CTessellationUnit*>(unit); }

    static void TessellatePatchLane(CTessellationUnit& unit, uint32_t lane, uint32_t primitiveId)
    {
        CDomainShading<Domain, Width, InlineClip> step(unit, primitiveId);
        DUDI::TessellatePatchLane<Domain, Output, Group>(unit.m_factors, lane, unit.m_domainPoints, step);
    }

    // Processes the factors of all four lanes, then tessellates the first `count` that are not culled.
    static void TessellateLanes(CTessellationUnit& unit, uint32_t count)
    {
        // Both masks start from zero for each run, so a lane culled in an earlier run cannot stay
        // culled in this one.
        unit.m_factors.m_cullMask = 0;
        unit.m_factors.m_minimumTessMask = 0;
        ProcessFactors<Domain, Group>(unit.FactorInputs(), unit.m_factors);
        for (uint32_t lane = 0; lane < count; ++lane) {
            // Bit n stands for lane n: a mask of 0b0101 with a count of 4 tessellates lanes 1 and
            // 3. Lanes at or above `count` are not visited, which keeps the padding lanes of a
            // partial run from producing primitives.
            if ((unit.m_factors.m_cullMask >> lane) & 1) {
                continue;
            }
            const uint32_t id = unit.m_hsPrimitiveIds[lane];
            // At width 1 the domain shader reads the hull outputs in place, so only the ID has to
            // be stored. At width 4 the lanes hold four different patches, and the current one
            // must be copied out before its points are shaded.
            if constexpr (Width == 1) {
                if (unit.m_dsPrimitiveId) {
                    unit.m_dsPrimitiveId[0] = id;
                }
            } else {
                unit.BindPatchToDomainShader(lane, id);
            }
            // Set before the lane is tessellated, because primitives are handed to the next unit
            // while that call is still running.
            unit.m_nextPrimitiveIds[0] = id;
            TessellatePatchLane(unit, lane, id);
        }
    }

    static void SubmitPatch(CPipelineUnit* next, SVertexRecord** patch)
    {
        CTessellationUnit& unit = Unit(next);
        // Remembered so that FinishOpenRun can pass the most recent patch to FlushPartialBatch if
        // the draw or instance ends with the run still open.
        unit.m_currentVertexPtr = patch;
        if constexpr (Width == 1) {
            (void)unit.m_hullShaderUnit.RunHullShaderPatch(patch, unit.m_primitiveIds[0]);
            TessellateLanes(unit, 1);
        } else if (unit.m_hullShaderUnit.AddPatch(patch, unit.m_primitiveIds[0])) {
            // Reached only when AddPatch reports a complete run; until then the patch waits in the
            // hull unit and nothing is tessellated.
            TessellateLanes(unit, kShaderLanes);
        }
    }

    static void SubmitPatchBatch(CPipelineUnit* next, SVertexRecord** batch)
    {
        CTessellationUnit& unit = Unit(next);
        const uint32_t patchSize = unit.m_controlPointCount;
        for (uint32_t run = 0; run < unit.m_hsRunsPerBatch; ++run) {
            // Each run takes Width patches of patchSize vertices. With four lanes and 3 control
            // points, run 2 starts at vertex pointer 24 and uses the primitive IDs from index 8
            // on.
            SVertexRecord** first = batch + run * Width * patchSize;
            if constexpr (Width == 1) {
                (void)unit.m_hullShaderUnit.RunHullShaderPatch(first, unit.m_primitiveIds[run]);
            } else {
                unit.m_hullShaderUnit.RunPatches4(first, &unit.m_primitiveIds[run * Width]);
            }
            TessellateLanes(unit, Width);
        }
    }

    // Has the signature of FinishPatchesFunction; the middle argument is ignored, and `count` is
    // the number of real lanes that the flush reported.
    static void FinishPatches(CTessellationUnit* unit, uint64_t, uint32_t count) { TessellateLanes(*unit, count); }

    static void Install(CTessellationUnit& unit, UnitEntry* single, UnitEntry* batch)
    {
        *single = SubmitPatch;
        *batch = SubmitPatchBatch;
        unit.m_pfnFinishPatches = FinishPatches;
    }
};

// One member of the mode table: the variant of the draw's width and clip test.
template <TessDomain Domain, OutputClass Output, PartitionGroup Group>
void SelectPatchDrivers(CTessellationUnit& unit, UnitEntry* single, UnitEntry* batch)
{
    // The clip test is settled here as a template argument, so the per-vertex code carries no
    // runtime branch for it. A width other than 1 or 4 leaves the entry slots and the finish
    // routine as they were.
    const bool clip = unit.m_inlineClipTest != 0;
    if (unit.m_shaderWidth == 1) {
        clip ? SDrivePatches<Domain, Output, Group, 1, true>::Install(unit, single, batch)
             : SDrivePatches<Domain, Output, Group, 1, false>::Install(unit, single, batch);
    } else if (unit.m_shaderWidth == kShaderLanes) {
        clip ? SDrivePatches<Domain, Output, Group, kShaderLanes, true>::Install(unit, single, batch)
             : SDrivePatches<Domain, Output, Group, kShaderLanes, false>::Install(unit, single, batch);
    }
}

using SelectPatchDriversFunction = void (*)(CTessellationUnit&, UnitEntry*, UnitEntry*);

// The order must match the numeric values of PartitionGroup, because GroupRow casts that enum and
// the result indexes this array directly.
template <TessDomain Domain, OutputClass Output>
constexpr SelectPatchDriversFunction kGroupSelectors[] = {
    SelectPatchDrivers<Domain, Output, PartitionGroup::Integer>,
    SelectPatchDrivers<Domain, Output, PartitionGroup::FractionalOdd>,
    SelectPatchDrivers<Domain, Output, PartitionGroup::FractionalEven>,
};

// By output class, then partitioning group. The isoline domain has points and lines only.
template <TessDomain Domain>
constexpr const SelectPatchDriversFunction* kSelectors[] = {
    kGroupSelectors<Domain, OutputClass::Point>,
    kGroupSelectors<Domain, OutputClass::Line>,
    kGroupSelectors<Domain, Domain == TessDomain::Isoline ? OutputClass::Line : OutputClass::TriangleCw>,
    kGroupSelectors<Domain, Domain == TessDomain::Isoline ? OutputClass::Line : OutputClass::TriangleCcw>,
};

// Declared output primitive and partitioning to table rows; ~0 for a value outside the tables.
uint32_t OutputRow(uint32_t declared)
{
    // Values 1 to 4 become rows 0 to 3, so 3 selects row 2, the clockwise triangles. In the
    // isoline table rows 2 and 3 hold the line routines again, which keeps every row valid for
    // every domain.
    return declared >= 1 && declared <= 4 ? declared - 1 : ~0u;
}

uint32_t GroupRow(uint32_t declared)
{
    // Pow2 shares the integer row, so both partitionings run the same routines from here on.
    switch (static_cast<TessPartitioning>(declared)) {
    case TessPartitioning::Integer:
    case TessPartitioning::Pow2:
        return static_cast<uint32_t>(PartitionGroup::Integer);
    case TessPartitioning::FractionalOdd:
        return static_cast<uint32_t>(PartitionGroup::FractionalOdd);
    case TessPartitioning::FractionalEven:
        return static_cast<uint32_t>(PartitionGroup::FractionalEven);
    }
    return ~0u;
}

// Copies lane `lane` of `entries` four-lane registers into every lane of `target`.
void BroadcastLane(const uint8_t* source, uint8_t* target, uint32_t entries, uint32_t lane)
{
    for (uint32_t entry = 0; entry < entries; ++entry) {
        for (uint32_t component = 0; component < 4; ++component) {
            // A register takes 64 bytes: four components of four 4-byte lanes. For entry 1,
            // component 2, the base is 96; lane 3 is read at byte 108 and written to bytes 96,
            // 100, 104 and 108.
            const uint32_t base = entry * 64 + component * 16;
            for (uint32_t targetLane = 0; targetLane < kShaderLanes; ++targetLane) {
                std::memcpy(target + base + targetLane * 4, source + base + lane * 4, 4);
            }
        }
    }
}

CTessellationUnit& TessellationUnitAfter(CPipelineUnit* previous)
{
    // Valid only for a unit linked through LinkToTessellationUnit, which sets m_nextUnit together
    // with the callbacks that come through here.
    return *static_cast<CTessellationUnit*>(previous->m_nextUnit);
}

// Closes the open hull-shader run of a four-patch draw and tessellates its real lanes.
void FinishOpenRun(CTessellationUnit& unit)
{
    // The callbacks do not know the draw's mode, so the real lanes are tessellated through the
    // finish routine that Install stored. A count of zero means there is nothing left to
    // tessellate.
    const uint32_t count = unit.m_hullShaderUnit.FlushPartialBatch(unit.m_currentVertexPtr);
    if (count > 0) {
        unit.m_pfnFinishPatches(&unit, 0, count);
    }
}

} // namespace

uint32_t CTessellationUnit::Initialize(uint32_t lanes)
{
    m_laneCount = lanes;
    // The hull unit comes first because the loop below uses its two contexts. The first nonzero
    // result is returned at once, and the later steps are then skipped.
    if (const uint32_t result = m_hullShaderUnit.Initialize(ShaderUnitStage::Hull, lanes, 1)) {
        return result;
    }
    for (WGFShaderCompiler::IShaderContext* context :
         {m_hullShaderUnit.m_scalarContext, m_hullShaderUnit.m_laneContext}) {
        // Both contexts get the same patch-constant area, since the width is chosen per draw and
        // either context may run.
        context->SetAuxBuffer2(Address(m_hullShaderUnit.m_patchConstants));
    }
    if (const uint32_t result = m_domainShaderUnit.Initialize(ShaderUnitStage::Domain, lanes, 1)) {
        return result;
    }
    // Only the lane context has a fixed output buffer, from which RunFour scatters; at one lane
    // Shade1 supplies an address for each record.
    m_domainShaderUnit.m_laneContext->SetMainOutputBuffer(Address(m_domainShaderUnit.m_laneOutput));
    return 0;
}

void CTessellationUnit::Setup(const SDrawState& state, SClipStage* clipContext, uint32_t primitiveIdPosition)
{
    const SStageBinding& hullBinding = state.Binding(Stage::Hull);
    const SStageBinding& domainBinding = state.Binding(Stage::Domain);
    const auto& hull = static_cast<const CHullShader&>(*hullBinding.Shader);
    const auto& domain = static_cast<const CDomainShader&>(*domainBinding.Shader);
    // Both stages must run at the same width, so a single shader without a lane program takes the
    // whole draw down to one lane.
    const bool fourLane = hull.m_LaneProgram && domain.m_LaneProgram && m_laneCount == kShaderLanes;

    STessDeclaration declaration;
    declaration.Domain = hull.m_Domain;
    declaration.Partitioning = hull.m_Partitioning;
    declaration.OutputPrimitive = hull.m_OutputPrimitive;
    // Kept within 1 to kMaxControlPoints because the count later sizes the buffer bindings and the
    // broadcast copies; a declared 0 is treated as 1.
    declaration.OutputControlPoints = std::clamp(hull.m_OutputControlPointCount, 1u, kMaxControlPoints);
    std::copy(std::begin(hull.m_TessFactorLocations), std::end(hull.m_TessFactorLocations),
              declaration.FactorLocations);

    // Only the pair for the chosen width is filled. The other pair stays empty, and the Setup
    // overload called below derives the width from which programs are present.
    STessellationPrograms programs;
    (fourLane ? programs.HullFourLane : programs.HullOneLane) = BindProgram(m_hullShaderUnit, hullBinding, fourLane);
    (fourLane ? programs.DomainFourLane : programs.DomainOneLane) =
        BindProgram(m_domainShaderUnit, domainBinding, fourLane);
    programs.HullHasControlPointPhase = hull.m_HasControlPointPhase != 0;
    programs.DomainReadsPrimitiveId = domain.m_UsesPrimitiveId != 0;
    programs.DomainHasPatchConstants = domain.m_PatchConstantDeclaration.ElementCount != 0;
    Setup(declaration, programs, state.Topology, clipContext);
    // The "none" value is passed through unconverted, because HandOn compares the offset with it
    // to decide whether to write an ID.
    m_primitiveIdOffset =
        primitiveIdPosition == kNoPrimitiveId ? kNoPrimitiveId : SuppliedPrimitiveIdOffset(primitiveIdPosition);
    // Comes after the inner Setup, because the buffer offsets depend on the shader width, control
    // point count and declaration stored there.
    AttachShaderBlocks(std::min(domain.m_InputControlPointCount, kMaxControlPoints));
}

// Points the bound contexts at the unit's areas: the hull shader's gathered input and its output control points at
// four lanes, and the domain shader's control points and patch constants at either width.
void CTessellationUnit::AttachShaderBlocks(uint32_t domainControlPoints)
{
    if (m_shaderWidth != 1) {
        for (uint32_t i = 0; i < m_controlPointCount; ++i) {
            m_hullShaderUnit.m_currentContext->SetInputBuffer(
                i, Address(m_hullShaderUnit.m_inputBlock + CHullShaderUnit::LaneOffset(i, 0, 0, 0)));
        }
    }
    // This loop runs at both widths. The stride grows with the width: at four lanes control point
    // 2 starts at 8 x kControlPointBytes, at one lane at 2 x kControlPointBytes.
    for (uint32_t i = 0; i < m_declaration.OutputControlPoints; ++i) {
        m_hullShaderUnit.m_currentContext->SetOutputBuffer(
            i, Address(m_hullShaderUnit.m_outputControlPoints + i * m_shaderWidth * kControlPointBytes));
    }
    const uint8_t* controlPoints = m_domainShaderUnit.m_controlPointArea;
    for (uint32_t i = 0; i < domainControlPoints; ++i) {
        m_domainShaderUnit.m_currentContext->SetInputBuffer(
            i, Address(controlPoints + i * m_shaderWidth * kControlPointBytes));
    }
    m_domainShaderUnit.m_currentContext->SetAuxBuffer(Address(m_domainShaderUnit.m_patchConstantArea));
}

void CTessellationUnit::Setup(const STessDeclaration& declaration, const STessellationPrograms& programs,
                              uint32_t topology, SClipStage* clipContext)
{
    m_declaration = declaration;
    const bool fourLane = programs.HullFourLane && programs.DomainFourLane;
    m_shaderWidth = fourLane ? m_laneCount : 1;
    // Patch-list topologies start at 33 for one control point, so 35 gives 3 and 64 gives 32. The
    // topology must lie in 33 to 64, as the count is a divisor below.
    m_controlPointCount = topology - 32;
    m_hullShaderUnit.SetState(programs, m_shaderWidth, m_controlPointCount);
    // Both divisions round down, so only whole runs are counted. With 3 control points and four
    // lanes each run consumes 12 vertices.
    m_hsRunsPerBatch = (kBatchVertices / m_controlPointCount) / m_shaderWidth;
    m_hsPrimitiveIds = m_hullShaderUnit.m_primitiveIdVector;
    if (m_shaderWidth == 1) {
        // At one lane the domain shader is given the hull shader's own output areas, so no copy is
        // needed between the stages. The other branch gives it the staging areas that
        // BindPatchToDomainShader fills lane by lane.
        m_domainShaderUnit.SetState(programs, 1, m_hullShaderUnit.m_outputControlPoints,
                                    m_hullShaderUnit.m_patchConstants, clipContext);
    } else {
        m_domainShaderUnit.SetState(programs, m_shaderWidth, m_controlPointStaging, m_patchConstantStaging,
                                    clipContext);
    }
    // The pointer doubles as a flag: null means the domain shader does not read the ID, and the
    // drivers then skip storing it.
    m_dsPrimitiveId = programs.DomainReadsPrimitiveId ? m_domainShaderUnit.m_primitiveId : nullptr;
    m_domainHasPatchConstants = programs.DomainHasPatchConstants;
    m_inlineClipTest = clipContext ? 1 : 0;
}

template <TessDomain Domain>
void CTessellationUnit::SelectKernels(UnitEntry* single, UnitEntry* batch)
{
    const uint32_t output = OutputRow(m_declaration.OutputPrimitive);
    const uint32_t group = GroupRow(m_declaration.Partitioning);
    // On an unsupported mode the slots are left untouched, so they keep whatever they held before.
    // The lane count must be 4 even for draws that shade at width 1.
    if (output == ~0u || group == ~0u || m_laneCount != kShaderLanes) {
        return;
    }
    kSelectors<Domain>[output][group](*this, single, batch);
}

void CTessellationUnit::SelectIsolineKernels(UnitEntry* single, UnitEntry* batch)
{
    SelectKernels<TessDomain::Isoline>(single, batch);
}

void CTessellationUnit::SelectTriKernels(UnitEntry* single, UnitEntry* batch)
{
    SelectKernels<TessDomain::Triangle>(single, batch);
}

void CTessellationUnit::SelectQuadKernels(UnitEntry* single, UnitEntry* batch)
{
    SelectKernels<TessDomain::Quad>(single, batch);
}

void CTessellationUnit::BindPatchToDomainShader(uint32_t lane, uint32_t primitiveId)
{
    // The domain shader evaluates four points of one patch at a time, so every lane must see the
    // same control points. The staging area holds a single patch, so this must be called again
    // before each lane is tessellated.
    BroadcastLane(m_hullShaderUnit.m_outputControlPoints, m_controlPointStaging,
                  std::min(m_declaration.OutputControlPoints, kMaxControlPoints) * kAttributeRegisters, lane);
    if (m_domainHasPatchConstants) {
        BroadcastLane(reinterpret_cast<const uint8_t*>(m_hullShaderUnit.m_patchConstants),
                      reinterpret_cast<uint8_t*>(m_patchConstantStaging), kAttributeRegisters, lane);
    }
    if (m_dsPrimitiveId) {
        for (uint32_t j = 0; j < kShaderLanes; ++j) {
            m_dsPrimitiveId[j] = primitiveId;
        }
    }
}

void CPipelineUnit::LinkToTessellationUnit(CTessellationUnit* next)
{
    m_nextUnit = next;
    // The previous unit writes its primitive IDs straight into this unit's array, where the submit
    // drivers read them.
    m_nextPrimitiveIds = next ? next->m_primitiveIds : nullptr;
    m_pfnNextBeginDraw = TessellationBeginDraw;
    m_pfnNextBeginInstance = TessellationBeginInstance;
    m_pfnNextEndDraw = TessellationEndDraw;
    // With no next unit the callbacks above are still stored, but there is no declaration to
    // choose drivers from.
    if (!next) {
        return;
    }
    // Reads the declaration of the current draw, so Setup has to come first. A domain outside
    // these three leaves the two entry slots unchanged.
    switch (static_cast<TessDomain>(next->m_declaration.Domain)) {
    case TessDomain::Isoline:
        next->SelectIsolineKernels(&m_pfnNextPrimitive, &m_pfnNextBatch);
        break;
    case TessDomain::Triangle:
        next->SelectTriKernels(&m_pfnNextPrimitive, &m_pfnNextBatch);
        break;
    case TessDomain::Quad:
        next->SelectQuadKernels(&m_pfnNextPrimitive, &m_pfnNextBatch);
        break;
    }
}

void TessellationBeginDraw(CPipelineUnit* previous)
{
    CTessellationUnit& unit = TessellationUnitAfter(previous);
    unit.m_hullShaderUnit.BeginDraw();
    // The invocation count and the vertex numbers restart with each draw; the running total is
    // kept apart in m_invocationTotal.
    unit.m_domainShaderUnit.m_invocationCount = 0;
    unit.m_domainShaderUnit.m_vertexId = 0;
    unit.m_pfnNextBeginDraw(&unit);
}

void TessellationBeginInstance(CPipelineUnit* previous)
{
    CTessellationUnit& unit = TessellationUnitAfter(previous);
    // The open run holds patches of the previous instance, so their primitives must go out before
    // the next unit is told that a new instance begins.
    FinishOpenRun(unit);
    unit.m_pfnNextBeginInstance(&unit);
}

void TessellationEndDraw(CPipelineUnit* previous)
{
    CTessellationUnit& unit = TessellationUnitAfter(previous);
    // The flush comes first because it still shades points, adds to the invocation count and hands
    // on primitives. Totalling earlier would lose those points, and ending the next unit's draw
    // earlier would send it primitives after its end.
    FinishOpenRun(unit);
    unit.m_hullShaderUnit.EndDraw();
    unit.m_domainShaderUnit.m_invocationTotal += unit.m_domainShaderUnit.m_invocationCount;
    unit.m_pfnNextEndDraw(&unit);
}

} // namespace DUDI
