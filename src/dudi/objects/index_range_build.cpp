#include "dudi/ia/index_analysis.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/result_codes.h"
#include "dudi/objects/settings.h"
#include "dudi/pipeline/draw_parameters.h"

#include <algorithm>
#include <new>

namespace DUDI {

namespace {

bool WantsCachePlan(uint32_t writeCount)
{
    switch (kBuiltInSettings.CachePlan) {
    case CachePlanMode::Always:
        return true;
    case CachePlanMode::WhileRarelyWritten:
        return writeCount < 2;
    default:
        return false;
    }
}

} // namespace

// Whenever the buffer's data may have changed since the ranges were analysed (bit 0 of the dirty set, or any write
// map, which a write-no-overwrite map does not mark dirty) the cached ranges are dropped first.
uint32_t CBuffer::BuildIndexRangeInfo(SIndexAnalysisContext& context, const SIndexBinding& binding,
                                      const SDrawParameters& draw)
{
    std::lock_guard lock(m_Lock);
    if (m_DirtyBits.Test(0) || m_IndexRangesStale) {
        DropIndexRanges();
        static_cast<void>(m_DirtyBits.Clear(0));
        m_IndexRangesStale = false;
    }
    const bool wide = binding.Format == kIndexFormat32;
    const uint32_t indexSize = wide ? 4 : 2;
    SIndexFamily& family = wide ? m_Indices32 : m_Indices16;
    const SIndexRangeKey key = {binding.ByteOffset / indexSize + draw.StartIndex + draw.PieceFirstIndex,
                                draw.IndexCount};
    if (family.WholeBuffer || family.Ranges.contains(key)) {
        return kSuccess;
    }
    auto* record = new (std::nothrow) SIndexRangeRecord{};
    if (!record) {
        return kOutOfMemory;
    }
    record->Kind = static_cast<uint32_t>(wide ? IndexKind::Bits32 : IndexKind::Bits16);
    record->SegmentCount = 1;
    const uint32_t total = m_LevelDimensions ? m_LevelDimensions[0].Width / indexSize : 0;
    const uint64_t data = GetSubresourceData(0);
    // A record whose analysis failed describes nothing: it is dropped and the draw fails.
    const auto analyse = [&](uint32_t first, uint32_t count, bool plan) {
        const uint32_t result =
            wide ? AnalyzeIndexBuffer32(context, reinterpret_cast<const uint32_t*>(data), first, count, plan, *record)
                 : AnalyzeIndexBuffer16(context, reinterpret_cast<const uint16_t*>(data), first, count, plan, *record);
        if (result != kSuccess) {
            FreeIndexRangeRecord(record);
        }
        return result;
    };
    if (family.Ranges.size() >= kBuiltInSettings.IndexRangeRecordLimit) {
        if (total != 0) {
            if (const uint32_t result = analyse(0, total, false); result != kSuccess) {
                return result;
            }
        }
        family.WholeBuffer = record;
        return kSuccess;
    }
    if (key.FirstIndex < total) {
        const uint32_t result = analyse(key.FirstIndex, std::min(key.IndexCount, total - key.FirstIndex),
                                        WantsCachePlan(m_Subresources[0].WriteCount));
        if (result != kSuccess) {
            return result;
        }
    }
    try {
        family.Ranges.emplace(key, record);
    } catch (const std::bad_alloc&) {
        FreeIndexRangeRecord(record);
        return kOutOfMemory;
    }
    return kSuccess;
}

} // namespace DUDI
