// The pipeline's switches. It reads no registry values of its own: they are fixed when the driver is built, and only
// the log's enabled flag changes (the log clears it when its file cannot be made).
#pragma once

#include <atomic>
#include <cstdint>

namespace DUDI {

enum class CachePlanMode : uint32_t {
    Never = 0,
    WhileRarelyWritten = 1, // plan while subresource 0 has been written fewer than twice
    Always = 2,
};

struct SBuiltInSettings {
    const char* LogFolder = ""; // empty: no log file
    bool CompilerDumpA = false;
    bool CompilerDumpB = false;
    bool SamplerShaders = true;       // sampler shaders are compiled at all
    bool SamplerShaderBinding = true; // a stage binding builds its samplers' shaders
    bool PerShaderFetchCache = true;
    bool PreRasterIndexOutput = true;
    uint32_t OutputVertexBufferSize = 3145728;
    bool GeometryLaneBuffers = true;
    bool BatchAssembly = false;
    CachePlanMode CachePlan = CachePlanMode::WhileRarelyWritten;
    uint32_t IndexRangeRecordLimit = 4096; // per buffer, then one whole-buffer record
    uint32_t CompilerProcessorLevel = 0;   // 0: the best the processor has
};

constexpr uint32_t kLogFolderCapacity = 200;

inline constexpr SBuiltInSettings kBuiltInSettings{};

// Whether messages also go to the log file; off by default.
std::atomic<bool>& LogEnabled();

} // namespace DUDI
