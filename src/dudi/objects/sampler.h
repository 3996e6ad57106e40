// The pipeline's sampler: the Direct3D description and the sampler shaders compiled for it on first use, in the
// record whose offsets generated code knows.
#pragma once

#include "brisk/interface/sampler_record.h"

#include <mutex>

namespace DUDI {

class CSampler {
public:
    // Copies the description, or clears it for null.
    explicit CSampler(const SSamplerDesc* description) noexcept;
    virtual ~CSampler();
    CSampler(const CSampler&) = delete;
    CSampler& operator=(const CSampler&) = delete;

    SSamplerRecord* GetRecord() { return &m_Record; }
    const SSamplerDesc& GetDescription() const { return m_Record.Description; }

    SSamplerRecord m_Record = {};
    std::mutex m_Lock; // held while sampler shaders are compiled
};

} // namespace DUDI
