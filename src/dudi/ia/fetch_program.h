// A vertex-fetch program: four generated routines that read an element layout's elements out of the bound vertex
// buffers into the vertex shader's input registers, one vertex or four at a time.
#pragma once

#include "encoder/jit_code_block.h"

#include <cstdint>

namespace DUDI {

class CElementLayout;

enum class FetchRoutine : uint32_t {
    PerVertex = 0,            // one vertex: 16 bytes at destination + 16 r
    PerInstance = 1,          // one vertex
    PerVertex4 = 2,           // four vertices: 64 bytes at destination + 64 r
    PerInstanceBroadcast = 3, // broadcast to the lane count
    Count = 4,
};

struct SFetchRegister {
    uint8_t Fetched;    // an element writes the register
    uint32_t InputSlot; // the slot of that element
};

class CFetchProgram {
public:
    uint8_t m_HasPerVertexElements = 0;
    uint8_t m_HasPerInstanceElements = 0;
    WGFShaderCompilerEncoder::JitCodeBlock m_Code[static_cast<uint32_t>(FetchRoutine::Count)];
    uint64_t m_Routines[static_cast<uint32_t>(FetchRoutine::Count)] = {};
    const CElementLayout* m_Layout = nullptr;
    SFetchRegister m_Registers[32] = {};
};

} // namespace DUDI
