#pragma once

#include "d3d10/device/device_interface.h"

#include <array>

namespace D3D10 {

class CDeviceCore;

// What a device keeps about its queries: how many there are of each counter, and the correction of the pixel-shader
// invocations. Some processors count invocations of a shader with early depth tests even for a draw of which no sample
// passes, so an occlusion query runs beside each statistics query.
class CQueryTracker {
public:
    CQueryTracker();
    ~CQueryTracker();

    uint32_t GetActiveCount(D3D10DDI_QUERY counter) const;

    void NotePixelShader(bool testsEarly) { m_PixelShaderTestsEarly = testsEarly; }
    void NoteCreation(CDeviceCore& device, const CQuery& query);
    void NoteDestruction(const CQuery& query);
    void NoteBegin(const CQuery& query, uint32_t drawCount);
    void NoteEnd(const CQuery& query, uint32_t drawCount);
    void CorrectResult(const CQuery& query, uint32_t flags, void* data);

private:
    bool IsCorrected(const CQuery& query) const;

    std::array<uint32_t, 8> m_ActiveCounters = {};
    CRef<CQuery> m_Companion;
    bool m_PixelShaderTestsEarly = false;
    bool m_Armed = false;
    uint32_t m_DrawCountAtBegin = 0;
};

} // namespace D3D10
