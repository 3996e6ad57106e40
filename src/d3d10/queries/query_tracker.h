#pragma once

#include "d3d10/queries/query.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace D3D10 {

// What a device keeps about its queries: the correction of the pixel-shader invocations. Some processors count
// invocations of a shader with early depth tests even for a draw of which no sample passes, so an occlusion query runs
// beside each statistics query of Direct3D 11.
class CQueryTracker {
public:
    CQueryTracker();
    ~CQueryTracker();

    void NotePixelShader(bool testsEarly) { m_PixelShaderTestsEarly = testsEarly; }
    void NoteCreation(IQueryHost& host, const CQuery& query);
    void NoteDestruction(const CQuery& query);
    // Around the query's own begin and end, with the device's count of draws.
    void NoteBegin(const CQuery& query, uint32_t drawCount);
    void NoteEnd(const CQuery& query, uint32_t drawCount);
    // After the query delivered its result into `data`.
    void CorrectResult(const CQuery& query, uint32_t flags, void* data);
    // A list that ran began or ended the query: its companion measured none of that span, so no correction holds.
    void NoteListedSpan(const CQuery& query);

    // A deferred context's queries that a Begin opened and no End closed, which the end of its list closes.
    void NoteOpened(CQuery& query);
    void NoteClosed(const CQuery& query);
    std::vector<CRef<CQuery>> TakeOpened() { return std::exchange(m_Opened, {}); }

private:
    // The occlusion query that measures one statistics query's own span, and whether that span can be corrected.
    struct SCorrection {
        CRef<CQuery> Companion;
        bool Armed = false;
        uint32_t DrawCountAtBegin = 0;
    };

    bool Corrects() const;
    SCorrection* CorrectionOf(const CQuery& query);

    IQueryHost* m_Host = nullptr;
    // Each statistics query has a companion of its own: a result read after another query's span must be corrected
    // by what its own span passed.
    std::unordered_map<const CQuery*, SCorrection> m_Corrections;
    bool m_PixelShaderTestsEarly = false;
    std::vector<CRef<CQuery>> m_Opened;
};

} // namespace D3D10
