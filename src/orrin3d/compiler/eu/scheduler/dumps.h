// Diagnostic files about a kernel that has been scheduled. The compile path never writes them.
#pragma once

#include "orrin3d/compiler/eu/scheduler/scheduler.h"
#include "plinth/text.h"

#include <string>

namespace Orrin3D::ISAScheduler {

class CSchedulerDump {
public:
    // The last two say which shader the kernel is of. Estimates the blocks' cycles in their emitted order.
    explicit CSchedulerDump(CScheduler& scheduler, uint32_t ilCount = 0, uint64_t ilHash = 0);

    // Adds to the timing and summary files and writes a graph file for every scheduled block. The folder ends in a
    // backslash; a file that cannot be opened is skipped.
    void WriteFiles(const std::string& folder) const;

    Plinth::CString FormatTiming() const;
    Plinth::CString FormatSummary() const;
    Plinth::CString FormatDagFileName(const SBasicBlock& block) const;
    static Plinth::CString FormatDag(const CDependenceDAG& graph);

private:
    const char* GetKernelKindName() const;

    const CScheduler& m_Scheduler;
    uint32_t m_IlCount;
    uint64_t m_IlHash;
};

// The process's own folder for dumps on the system drive, made if need be.
std::string GetDumpFolder();

} // namespace Orrin3D::ISAScheduler
