/*
 * Zeroes the pixel-shader invocation count in a statistics result when an occlusion query over the
 * same span saw no sample pass. NoteCreation makes that companion, NoteBegin and NoteEnd run it
 * and decide whether the span qualifies, and CorrectResult patches data that the query has already
 * delivered. The Armed flag carries the decision between these calls, so they have to come in that
 * order. The list of opened queries is separate and only keeps references until they are closed or
 * taken.
 */
#include "d3d10/queries/query_tracker.h"

#include <algorithm>
#include <cstring>

namespace D3D10 {
namespace {

// The place of the pixel-shader invocations among the eleven counts.
constexpr size_t kPixelInvocationsOffset = offsetof(Orrin3D::SPipelineStatisticsResult, PixelInvocations);

bool IsStatistics11(const CQuery& query)
{
    return query.GetType() == D3D11DDI_QUERY_PIPELINESTATS;
}

} // namespace

CQueryTracker::CQueryTracker() = default;
CQueryTracker::~CQueryTracker() = default;

// The host is null until the first NoteCreation, so nothing is corrected before then.
bool CQueryTracker::Corrects() const
{
    return m_Host && m_Host->GetAdapter().Has(Platform::Workaround::CountsPixelsOfHiddenDraws);
}

CQueryTracker::SCorrection* CQueryTracker::CorrectionOf(const CQuery& query)
{
    const auto found = m_Corrections.find(&query);
    return found != m_Corrections.end() && found->second.Companion ? &found->second : nullptr;
}

void CQueryTracker::NoteCreation(IQueryHost& host, const CQuery& query)
{
    m_Host = &host;
    if (IsStatistics11(query) && Corrects()) {
        // Without a companion the correction stays off.
        const D3D10DDIARG_CREATEQUERY occlusion{D3D10DDI_QUERY_OCCLUSION, 0};
        if (CRef<CQuery> companion = CQuery::Create(host, &occlusion, nullptr)) {
            m_Corrections[&query] = {std::move(companion)};
        }
    }
}

void CQueryTracker::NoteDestruction(const CQuery& query)
{
    // The map is keyed by address, so a stale entry could be taken for that of a later query at
    // the same address.
    m_Corrections.erase(&query);
    NoteClosed(query);
}

void CQueryTracker::NoteOpened(CQuery& query)
{
    if (std::ranges::find(m_Opened, &query, &CRef<CQuery>::Get) == m_Opened.end()) {
        m_Opened.emplace_back(&query);
    }
}

void CQueryTracker::NoteClosed(const CQuery& query)
{
    std::erase_if(m_Opened, [&](const CRef<CQuery>& opened) { return opened.Get() == &query; });
}

void CQueryTracker::NoteBegin(const CQuery& query, uint32_t drawCount)
{
    SCorrection* correction = Corrects() && IsStatistics11(query) ? CorrectionOf(query) : nullptr;
    if (!correction) {
        return;
    }
    correction->Armed = m_PixelShaderTestsEarly;
    if (correction->Armed) {
        correction->Companion->Begin();
        correction->DrawCountAtBegin = drawCount;
    }
}

// Only a span of one draw can be corrected: of several draws, some may have passed samples.
void CQueryTracker::NoteEnd(const CQuery& query, uint32_t drawCount)
{
    SCorrection* correction = Corrects() && IsStatistics11(query) ? CorrectionOf(query) : nullptr;
    if (!correction || !correction->Armed) {
        return;
    }
    correction->Companion->End();
    // The unsigned difference survives a wrap of the counter: from 0xFFFFFFFF to 0 is still 1
    // draw.
    correction->Armed = drawCount - correction->DrawCountAtBegin == 1 && m_PixelShaderTestsEarly;
}

void CQueryTracker::NoteListedSpan(const CQuery& query)
{
    if (SCorrection* correction = CorrectionOf(query)) {
        correction->Armed = false;
    }
}

void CQueryTracker::CorrectResult(const CQuery& query, uint32_t flags, void* data)
{
    SCorrection* correction = data && Corrects() && IsStatistics11(query) ? CorrectionOf(query) : nullptr;
    if (!correction || !correction->Armed) {
        return;
    }
    uint64_t samples = 0;
    // If the companion's result is not ready or has failed, the delivered count stays as it is.
    if (correction->Companion->GetData(flags, &samples) == S_OK && samples == 0) {
        constexpr uint64_t kNone = 0;
        std::memcpy(static_cast<std::byte*>(data) + kPixelInvocationsOffset, &kNone, sizeof(kNone));
    }
}

} // namespace D3D10
