// The switching device's account of the draw being decided and submitted, copied whole into each of its tasks.
#pragma once

#include "dudi/pipeline/draw_parameters.h"

#include <cstdint>

namespace D3D10 {

// The record is the one the pipeline runs a draw from. Every draw function clears what it does not set; the piece
// fields and the counts are rewritten for each piece of a draw that is cut, before its task is made.
using SDrawRecord = DUDI::SDrawParameters;

// One piece of a draw that is cut: its first vertex, index or instance, its count, the output vertices it is expected
// to write (with stream output only), and the number of its first primitive within the draw.
struct SDrawPiece {
    uint32_t Start;
    uint32_t Count;
    uint32_t EstimatedOutputVertices;
    uint32_t FirstPrimitive;
};

// A draw is cut into at most as many pieces as a batch of tasks holds.
constexpr uint32_t kMaxDrawPieces = 20;

} // namespace D3D10
