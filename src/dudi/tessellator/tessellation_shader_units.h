// The hull-shader and domain-shader units that the tessellation unit embeds: they hold the programs of a draw, the
// blocks the programs read and write, and their invocation counts. Programs run one patch or point per call (width
// 1) or four, one per lane (width 4); in four-lane blocks component c of lane l of a register is at 16c + 4l.
#pragma once

#include "dudi/clip/clip_stage.h"
#include "dudi/pipeline/vertex_record.h"
#include "dudi/units/shader_unit.h"
#include "platform/process.h"

#include <cstdint>

namespace DUDI {

inline constexpr uint32_t kShaderLanes = 4;
inline constexpr uint32_t kMaxControlPoints = 32;
// One control point of one lane: 32 registers of four components.
inline constexpr uint32_t kControlPointBytes = kAttributeRegisters * 16;
// Output component locations, 4 x register + component.
inline constexpr uint32_t kPatchConstantLocations = kAttributeRegisters * 4;

// A compiled program and the context it runs with, in the generated code's calling convention.
using ShaderProgramEntry = ShaderEntry;
struct SShaderProgram {
    ShaderProgramEntry Entry = nullptr;
    void* Context = nullptr;

    void Run() const { RunWithinLoopBound(Entry, Context); }
    explicit operator bool() const { return Entry != nullptr; }
};

// The one-lane domain context's output-address operation: the following runs write their outputs at `address`.
using SetOutputAddressFunction = void(ZOQ_MS_ABI*)(void* context, void* address);

// What a tessellated draw runs: each shader's one-lane program and, when its four-lane compile succeeded, its
// four-lane program, and the facts of the two shaders that the units act on.
struct STessellationPrograms {
    SShaderProgram HullOneLane;
    SShaderProgram HullFourLane;
    SShaderProgram DomainOneLane;
    SShaderProgram DomainFourLane;
    SetOutputAddressFunction SetDomainOutputAddress = nullptr;
    bool HullHasControlPointPhase = true;
    bool DomainReadsPrimitiveId = false;
    bool DomainHasPatchConstants = true;
};

class CHullShaderUnit final : public CShaderUnit {
public:
    // Binds the program of the width and records the patch size (topology - 32).
    void SetState(const STessellationPrograms& programs, uint32_t width, uint32_t controlPointCount);
    // Starts a draw: no patches counted, no run open, every input control point at lane 0 of its block.
    void BeginDraw();
    // Adds the draw's invocations to the running total, once a draw.
    void EndDraw();

    // Width 1: runs the program on one patch at once. Without a control-point phase nothing would write the output
    // control points the domain shader reads, so the patch's own control points are copied there first.
    bool RunHullShaderPatch(SVertexRecord* const* patch, uint32_t primitiveId);
    // Width 4: gathers the patch into the next lane; true when that filled the fourth lane and the program ran.
    bool AddPatch(SVertexRecord* const* patch, uint32_t primitiveId);
    // Width 4: four whole patches (consecutive lists of the patch size) in one run, while no run is open.
    void RunPatches4(SVertexRecord* const* patches, const uint32_t* primitiveIds);
    // Closes an open run: fills its empty lanes with the last patch, runs the program, counts the real patches and
    // starts the next run at lane 0. Returns the number of real patches (0, with nothing run, when none is open).
    uint32_t FlushPartialBatch(SVertexRecord* const* lastPatch);

    // The four-lane layout of a block: register r, component c of lane l at 64r + 16c + 4l within a control point.
    static uint32_t LaneOffset(uint32_t controlPoint, uint32_t reg, uint32_t component, uint32_t lane)
    {
        return controlPoint * kShaderLanes * kControlPointBytes + reg * 64 + component * 16 + lane * 4;
    }

    // Patch constant `location` of the patch in `lane`, where a program of the bound width writes it: one float a
    // location at width 1 (for every lane), a vector of the lanes at width 4.
    float& PatchConstant(uint32_t location, uint32_t lane)
    {
        return m_width == 1 ? reinterpret_cast<float*>(m_patchConstants)[location] : m_patchConstants[location][lane];
    }

    SShaderProgram m_program;
    uint32_t m_width = 1;
    uint32_t m_filledLanes = 0;
    uint32_t m_inputControlPointCount = 0;
    bool m_hasControlPointPhase = true;
    uint32_t m_invocationCount = 0;
    uint64_t m_invocationTotal = 0;
    // The primitive-ID input of the bound context, one entry a lane; the unit's own vector while no context has one.
    uint32_t* m_primitiveIdVector = m_primitiveIds;
    alignas(16) uint32_t m_primitiveIds[kShaderLanes] = {};
    // Width 1: control point i's registers, the attribute registers of the patch's vertex record i.
    const uint32_t* m_inputPointers[kMaxControlPoints] = {};
    // Width 4: the gathered input control points; width 1 and 4: the output control points (scalar at width 1).
    alignas(64) uint8_t m_inputBlock[kMaxControlPoints * kShaderLanes * kControlPointBytes] = {};
    alignas(64) uint8_t m_outputControlPoints[kMaxControlPoints * kShaderLanes * kControlPointBytes] = {};
    // Float l of location k is what the patch-constant phase wrote for the patch in lane l.
    alignas(16) float m_patchConstants[kPatchConstantLocations][kShaderLanes] = {};

private:
    void GatherPatch(SVertexRecord* const* patch, uint32_t lane);
    void StartRun();
};

using ScatterOutputsFunction = void (*)(const float (*laneOutput)[4][kShaderLanes], uint32_t* const* outputs);

class CDomainShaderUnit final : public CShaderUnit {
public:
    // The following one-lane runs write their outputs at `attributes`: through the stand-in's operation when the
    // programs bring one, else through the bound one-lane context.
    void SetOutputAddress(uint32_t* attributes)
    {
        if (m_pfnSetOutputAddress) {
            m_pfnSetOutputAddress(m_program.Context, attributes);
        } else {
            m_currentContext->SetMainOutputBuffer(reinterpret_cast<uint64_t>(attributes));
        }
    }

    // Binds the program of the width, the areas its control-point and patch-constant inputs read, and the clip stage
    // of a draw that clips inline (or null).
    void SetState(const STessellationPrograms& programs, uint32_t width, const uint8_t* controlPoints,
                  const float (*patchConstants)[kShaderLanes], SClipStage* clipContext);

    // The clip stage's four-vertex classification of the four-lane output block, then vertex numbers in lane order.
    void ClipAndNumberVertices4(uint32_t* const* attributes);

    SShaderProgram m_program;
    SetOutputAddressFunction m_pfnSetOutputAddress = nullptr;
    uint32_t m_width = 1;
    // u, v, w of a one-lane run (the first three floats); or the u, v and w vectors of a four-lane run. They are the
    // bound context's domain-point input, or the unit's own area while no context has one.
    float (*m_domainInput)[kShaderLanes] = m_ownDomainInput;
    alignas(16) float m_ownDomainInput[3][kShaderLanes] = {};
    // The four-lane program's outputs: register r, component c, lane l.
    alignas(16) float m_laneOutput[kAttributeRegisters][4][kShaderLanes] = {};
    uint32_t* m_dsOutputPtrs[kShaderLanes] = {};
    ScatterOutputsFunction m_pfnScatterOutputs = nullptr;
    SClipStage* m_clipContext = nullptr;
    uint32_t m_vertexId = 0;
    uint32_t m_invocationCount = 0;
    uint64_t m_invocationTotal = 0;
    // The domain shader's primitive-ID input, one entry a lane: the bound context's, or the unit's own.
    uint32_t* m_primitiveId = m_ownPrimitiveId;
    alignas(16) uint32_t m_ownPrimitiveId[kShaderLanes] = {};
    // What the program's control-point and patch-constant inputs are bound to.
    const uint8_t* m_controlPointArea = nullptr;
    const float (*m_patchConstantArea)[kShaderLanes] = nullptr;
};

// Copies lane j of every output register of the four-lane block into the attribute registers `outputs[j]`.
void ScatterLaneOutputs(const float (*laneOutput)[4][kShaderLanes], uint32_t* const* outputs);

} // namespace DUDI
