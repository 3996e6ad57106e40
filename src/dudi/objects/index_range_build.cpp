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

// Gives the record to a holder that frees it with its lists: 0, or 0x8007000E with the record freed.
uint32_t Hold(SIndexRangeRecord* record, CIndexRangeRef& holder)
{
    try {
        holder = CIndexRangeRef(
            record, [](const SIndexRangeRecord* held) { FreeIndexRangeRecord(const_cast<SIndexRangeRecord*>(held)); });
    } catch (const std::bad_alloc&) {
        // The holder that could not be made has freed the record already.
        return kOutOfMemory;
    }
    return kSuccess;
}

} // namespace

// Whenever the buffer's data may have changed since the ranges were analysed (any stale mark of its contents, or any
// write map, which a write-no-overwrite map does not mark stale) the cached ranges are dropped first. A dropped
// record lives on with the readers that still walk it. The build leaves the contents' stale mark as it is: that mark
// asks for the CPU copy to be refreshed, and a build on one worker may run after the application has written again
// and before the next draw's worker has refreshed the copy.
uint32_t CBuffer::BuildIndexRangeInfo(SIndexAnalysisContext& context, const SIndexBinding& binding,
                                      const SDrawParameters& draw, CIndexRangeRef* found)
{
    std::lock_guard lock(m_Lock);
    if (m_IndexRangesStale.exchange(false, std::memory_order_acq_rel)) {
        DropIndexRanges();
    }
    const bool wide = binding.Format == kIndexFormat32;
    const uint32_t indexSize = wide ? 4 : 2;
    SIndexFamily& family = wide ? m_Indices32 : m_Indices16;
    const SIndexRangeKey key = {binding.ByteOffset / indexSize + draw.StartIndex + draw.PieceFirstIndex,
                                draw.IndexCount};
    const auto hand = [&](const CIndexRangeRef& record) {
        if (found) {
            *found = record;
        }
        return kSuccess;
    };
    if (family.WholeBuffer) {
        return hand(family.WholeBuffer);
    }
    if (const auto cached = family.Ranges.find(key); cached != family.Ranges.end()) {
        return hand(cached->second);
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
        const uint32_t result = Hold(record, family.WholeBuffer);
        return result == kSuccess ? hand(family.WholeBuffer) : result;
    }
    if (key.FirstIndex < total) {
        const uint32_t result = analyse(key.FirstIndex, std::min(key.IndexCount, total - key.FirstIndex),
                                        WantsCachePlan(m_Subresources[0].WriteCount));
        if (result != kSuccess) {
            return result;
        }
    }
    CIndexRangeRef held;
    if (const uint32_t result = Hold(record, held); result != kSuccess) {
        return result;
    }
    try {
        family.Ranges.emplace(key, held);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return hand(held);
}

} // namespace DUDI
