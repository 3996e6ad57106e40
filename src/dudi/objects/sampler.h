// The pipeline's sampler: the Direct3D description and the sampler shaders compiled for it on first use, in the
// record whose offsets generated code knows.
#pragma once

#include "brisk/interface/sampler_record.h"

#include <mutex>

namespace DUDI {

class CSamplerShaderCompiler;
class CShader;

class CSampler {
public:
    // Copies the description, or clears it for null.
    explicit CSampler(const SSamplerDesc* description) noexcept;
    virtual ~CSampler();
    CSampler(const CSampler&) = delete;
    CSampler& operator=(const CSampler&) = delete;

    SSamplerRecord* GetRecord() { return &m_Record; }
    const SSamplerDesc& GetDescription() const { return m_Record.Description; }

    // Builds, for sampler slot `slot`, the sampler shaders of every way `shader` samples through it, at
    // `laneCount` lanes. A slot once filled is kept; one that could not be built is tried again at the next binding.
    void CompileSamplerShaders(uint32_t slot, const CShader& shader, CSamplerShaderCompiler& compiler,
                               uint32_t laneCount);
    // Whether the description is one that sampler shaders serve: no border addressing, no anisotropic or
    // comparison filtering.
    [[nodiscard]] bool SamplerShadersServe() const;

    SSamplerRecord m_Record = {};
    std::mutex m_Lock; // held while sampler shaders are compiled
};

} // namespace DUDI
