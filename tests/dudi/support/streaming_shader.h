// A stream-output part for the pipeline's tests: stream 0 alone, into buffer 0, nothing rasterized.
#pragma once

#include "dudi/objects/draw_state.h"
#include "dudi/objects/shader.h"
#include "dudi/stream_output/stream_output_unit.h"

#include <cstdint>

namespace DUDI::Testing {

inline void StreamIntoBufferZero(CShaderWithStreamOutput& shader, CStreamOutputUnit::VertexWriter writer,
                                 uint32_t stride)
{
    shader.m_streams[0].pfnWriteVertex.Entry = reinterpret_cast<uint64_t>(writer);
    shader.m_bufferStrides[0] = stride;
    shader.m_streamBufferMask[0] = 1;
    shader.m_streamActive[0] = 1;
    shader.m_hasOutput = 1;
    shader.m_rasterizedStream = kNoRasterizedStream;
}

// The state's stream output through `shader` into `target` alone.
inline void StreamOutputInto(SDrawState& state, CShaderWithStreamOutput& shader, CBuffer* target)
{
    state.StreamOutput.Targets[0] = target;
    state.StreamOutput.Count = 1;
    state.StreamOutput.Shader = &shader;
}

} // namespace DUDI::Testing
