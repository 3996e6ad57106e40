/*
 * The constructor lays out one run of values for the flattened index, if the shader reads it, and
 * then one for each component it uses, in the order x, y, z. WriteThreadIds fills those runs for
 * one thread at a time and changes nothing in the writer.
 */
#include "orrin3d/state/stream/thread_ids.h"

#include <bit>
#include <cstring>

namespace Orrin3D {

CThreadIdWriter::CThreadIdWriter(const SComputeShaderDescription& shader, uint32_t simdWidth, bool use16Bits)
    : m_GroupSize(*shader.ThreadGroupSize), m_SimdWidth(simdWidth), m_IdSize(use16Bits ? 2 : 4)
{
    const uint32_t components = (shader.ThreadIdMask | shader.ThreadIdInGroupMask) & 0b111u;
    const int componentCount = std::popcount(components);
    const bool hasIndex = shader.FlattenedThreadIdMask != 0;

    // Eight short identifiers fill half a register. The first run is spread over a whole one where the runs would not
    // pair up otherwise.
    const bool halfRegisters = use16Bits && simdWidth == 8;
    uint32_t next = 0;
    // Runs follow each other without overlap: with 8 lanes, short identifiers and x alone, x takes
    // places 0, 2, up to 14, and the next free place is 16.
    const auto takeRun = [&](bool spread) {
        const SRun run = {next, halfRegisters && spread ? 2u : 1u};
        next += run.Step * simdWidth;
        return run;
    };

    if (hasIndex) {
        m_IndexRun = takeRun(componentCount != 3);
    }
    // With short identifiers, the kernel derives a lone component from the index.
    if (use16Bits && hasIndex && componentCount == 1) {
        return;
    }
    for (uint32_t component = 0; component < m_ComponentRuns.size(); ++component) {
        if (components >> component & 1) {
            m_ComponentRuns[component] = takeRun(next == 0 && componentCount != 2);
        }
    }
}

void CThreadIdWriter::WriteThreadIds(uint32_t thread, std::span<std::byte> block) const
{
    const auto [sizeX, sizeY, sizeZ] = m_GroupSize;
    for (uint32_t lane = 0; lane < m_SimdWidth; ++lane) {
        const auto write = [&](const std::optional<SRun>& run, uint32_t value) {
            // Values that would start beyond the block are dropped, so a short block gets just the
            // leading ones.
            if (const uint32_t place = run ? (run->First + lane * run->Step) * m_IdSize : 0;
                run && place < block.size()) {
                std::memcpy(&block[place], &value, m_IdSize);
            }
        };
        // In a group of 5 by 2 by 1 with 8 lanes, lane 3 of thread 1 has 11 % 10 = 1, so x is 1
        // and y is 0.
        const uint32_t index = (thread * m_SimdWidth + lane) % (sizeX * sizeY * sizeZ);
        write(m_IndexRun, index);
        write(m_ComponentRuns[0], index % sizeX);
        write(m_ComponentRuns[1], index / sizeX % sizeY);
        write(m_ComponentRuns[2], index / (sizeX * sizeY));
    }
}

} // namespace Orrin3D
