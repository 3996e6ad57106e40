#pragma once

#include "orrin3d/shaders/compute_shader.h"

namespace Orrin3D {

// Tells the lanes of a compute thread where they stand in their group. Lanes count through the group with x fastest,
// and those beyond its end start over.
class CThreadIdWriter {
public:
    // The shader must have a group size.
    CThreadIdWriter(const SComputeShaderDescription& shader, uint32_t simdWidth, bool use16Bits);

    void WriteThreadIds(uint32_t thread, std::span<std::byte> block) const;

private:
    // Where one value of all lanes lies in the block, counted in identifiers.
    struct SRun {
        uint32_t First;
        uint32_t Step;
    };

    std::array<uint32_t, 3> m_GroupSize;
    uint32_t m_SimdWidth;
    uint32_t m_IdSize;
    std::optional<SRun> m_IndexRun;
    std::array<std::optional<SRun>, 3> m_ComponentRuns;
};

} // namespace Orrin3D
