// The clip-and-project record of a pipeline: attached per draw to the last shader unit before the pre-raster output,
// it classifies each vertex against the view volume, the clip and cull distances and the guard band, and projects it
// into pixels.
#pragma once

#include "dudi/objects/draw_state.h"
#include "dudi/objects/element_declaration.h"
#include "dudi/pipeline/vertex_record.h"

#include <cstdint>

namespace DUDI {

struct SClipStage;

using ViewportIndexFunction = uint32_t (*)(SClipStage* stage);
using ClassifyVertexFunction = void (*)(SClipStage* stage);
// Four vertices from four-lane shader output: lane l goes to vertices[l].
using ClassifyVertices4Function = void (*)(SClipStage* stage, const void* laneOutput, SVertexRecord* const* vertices);

struct SClipStage {
    // Entries 4c to 4c + 3 are all ones when component c of the first clip/cull register is a clip distance.
    uint32_t FirstRegisterLaneMasks[16];
    uint32_t SecondRegisterLaneMasks[16];
    ViewportIndexFunction GetViewportIndex;
    ClassifyVertexFunction ClassifyVertex;
    ClassifyVertices4Function ClassifyVertices4;
    SVertexRecord* CurrentVertex;
    const SElementDeclaration* Declaration;
    const SViewportBlock* Viewports;
    uint32_t FirstRegisterOffset; // register x 16, within the attributes
    uint32_t SecondRegisterOffset;
    uint8_t TriangleFlag; // the topology is a triangle list or strip, or one of their adjacency forms
    const SViewportRecord* CurrentViewport;
    uint32_t ViewportIndex;
};

// Sets the record up for a draw: 0, or 0x80070057 when the declaration or the viewports are missing.
[[nodiscard]] uint32_t SetupClipInterpolation(SClipStage& stage, const SElementDeclaration* declaration,
                                              uint32_t topology, const SViewportBlock* viewports,
                                              uint8_t depthClipEnable);

// Projects the current vertex with the current viewport, without a clip code; the primitive clipper calls it.
void ProjectClippedVertex(SClipStage* stage);

} // namespace DUDI
