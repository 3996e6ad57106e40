/*
 * Remembers the latest access recorded for each channel of a register, together with the length of
 * the run that starts there. Run lengths are worked out while recording, so a query is a plain
 * lookup.
 */
#include "orrin3d/compiler/passes/direct_constant_access_table.h"

namespace Orrin3D {

namespace {

// Offsets are left out because neighbours in a run must differ in them by one.
bool ReadsTheSameWay(const SDirectConstantAccess& a, const SDirectConstantAccess& b)
{
    return a.Buffer == b.Buffer && a.Element == b.Element && a.Operation == b.Operation;
}

} // namespace

Status CDirectConstantAccessTable::RecordDirectConstantBufferAccess(const SDirectConstantAccess& access, uint32_t reg,
                                                                    int32_t channel)
{
    if (reg >= kRegisterCount || channel < kNoChannel || channel >= static_cast<int32_t>(kChannelCount)) {
        return Status::Failed;
    }
    m_Recorded[reg] = true;
    if (channel == kNoChannel) {
        return Status::Success;
    }
    auto& runs = m_Runs[reg];
    auto& accesses = m_Accesses[reg];
    runs[channel] = 1;
    accesses[channel] = access;
    // Every record extends the runs again from the highest channel down, so the order of the records does not matter.
    for (uint32_t c = kChannelCount - 1; c >= 1; --c) {
        // With offsets 4, 5 and 6 in x, y and z, y's run becomes 2 first and x's then builds on it
        // to reach 3.
        if (runs[c - 1] != 0 && runs[c] != 0 && ReadsTheSameWay(accesses[c - 1], accesses[c]) &&
            accesses[c - 1].Offset + 1 == accesses[c].Offset) {
            runs[c - 1] = runs[c] + 1;
        }
    }
    return Status::Success;
}

uint32_t CDirectConstantAccessTable::GetRunLength(uint32_t reg, uint32_t channel) const
{
    // An index out of range also gives 0.
    return reg < kRegisterCount && channel < kChannelCount ? m_Runs[reg][channel] : 0;
}

} // namespace Orrin3D
