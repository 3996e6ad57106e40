// The unit that turns patches into points, lines or triangles: it runs the hull shader on one patch or four at a
// time, processes the factors of the run's four lanes, and tessellates each lane that is not culled, the domain
// shader shading its points as the emitters need them. All per-patch work goes through the routines of the draw's
// mode (domain, output class, partitioning group, shader width, inline clip test), chosen once per draw.
#pragma once

#include "dudi/pipeline/pipeline_unit.h"
#include "dudi/tessellator/domain_points.h"
#include "dudi/tessellator/factor_processing.h"
#include "dudi/tessellator/tessellation_shader_units.h"

namespace DUDI {

// What the tessellator reads of the hull shader's declarations (Direct3D token values): the domain, partitioning and
// output primitive, the output control points (1 to 32), and the output location (4 x register + component) of each
// tessellation factor, 0 when the factor is not declared.
struct STessDeclaration {
    uint32_t Domain = 0;
    uint32_t Partitioning = 0;
    uint32_t OutputPrimitive = 0;
    uint32_t OutputControlPoints = kMaxControlPoints;
    uint32_t FactorLocations[kTessFactorNameCount] = {};
};

inline constexpr uint32_t kNoPrimitiveId = 0xFFFFFFFF;

// The finish routine of a mode: tessellates the `count` real lanes of the run a flush closed.
using FinishPatchesFunction = void (*)(CTessellationUnit* unit, uint64_t unused, uint32_t count);

class CTessellationUnit : public CPipelineUnit {
public:
    CTessellationUnit() noexcept = default;

    // Records the pipeline's lane count (only 4 has routines) and initializes the hull-shader and domain-shader
    // units with their blocks: 0 or 0x8007000E.
    [[nodiscard]] uint32_t Initialize(uint32_t lanes);
    // Per draw: the hull shader's declarations, the two shaders' programs, the patch-list topology (33 to 64) and
    // the clip stage of a draw that clips inline, or null.
    void Setup(const STessDeclaration& declaration, const STessellationPrograms& programs, uint32_t topology,
               SClipStage* clipContext);
    // Per draw, from the draw state: binds the hull and domain shaders of its stage bindings into the two shader
    // units, takes the hull shader's declarations, and sets up as above for the state's patch-list topology.
    // `primitiveIdPosition` is the byte position among a vertex's registers where the pixel shader reads its
    // primitive ID when the tessellated primitives go to it with no geometry shader between, else kNoPrimitiveId.
    void Setup(const SDrawState& state, SClipStage* clipContext, uint32_t primitiveIdPosition = kNoPrimitiveId);

    // Install the drivers of the hull shader's declared mode into the previous unit's two entry slots and the finish
    // routine here; a declared value outside the tables installs nothing.
    void SelectIsolineKernels(UnitEntry* single, UnitEntry* batch);
    void SelectTriKernels(UnitEntry* single, UnitEntry* batch);
    void SelectQuadKernels(UnitEntry* single, UnitEntry* batch);

    // Width 4: binds lane `lane` of the last hull-shader run to the domain shader's inputs.
    void BindPatchToDomainShader(uint32_t lane, uint32_t primitiveId);

    // The patch-constant outputs and declared factor locations, as factor processing reads them: one float a location
    // after a one-lane hull run, four after a four-lane one.
    SFactorInputs FactorInputs() const
    {
        return {m_hullShaderUnit.m_patchConstants, m_declaration.FactorLocations, m_shaderWidth == 1};
    }

    // Four-patch mode: the areas the domain shader's inputs read, one lane's patch broadcast to every lane.
    alignas(64) uint8_t m_controlPointStaging[kMaxControlPoints * kShaderLanes * kControlPointBytes] = {};
    alignas(16) float m_patchConstantStaging[kPatchConstantLocations][kShaderLanes] = {};
    SDomainPoints m_domainPoints = {};
    CHullShaderUnit m_hullShaderUnit;
    SProcessedFactors m_factors = {};
    CDomainShaderUnit m_domainShaderUnit;
    STessDeclaration m_declaration;
    uint32_t* m_dsPrimitiveId = nullptr;
    uint32_t* m_hsPrimitiveIds = nullptr;
    bool m_domainHasPatchConstants = false;
    uint8_t m_inlineClipTest = 0;
    // The rasterizer sees the tessellated primitives through the vertices handed back to it, so a pixel shader that
    // reads its primitive ID finds the patch's ID where the shaded vertices carry it: at this byte offset into each
    // record, or nowhere (kNoPrimitiveId).
    uint32_t m_primitiveIdOffset = kNoPrimitiveId;
    uint32_t m_hsRunsPerBatch = 0;
    uint32_t m_controlPointCount = 0;
    FinishPatchesFunction m_pfnFinishPatches = nullptr;
    uint32_t m_laneCount = 0;
    uint32_t m_shaderWidth = 1;

private:
    void AttachShaderBlocks(uint32_t domainControlPoints);
    template <TessDomain Domain>
    void SelectKernels(UnitEntry* single, UnitEntry* batch);
};

// The callbacks a tessellation unit gives the unit before it.
void TessellationBeginDraw(CPipelineUnit* previous);
void TessellationBeginInstance(CPipelineUnit* previous);
void TessellationEndDraw(CPipelineUnit* previous);

} // namespace DUDI
