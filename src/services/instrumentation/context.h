// The state behind instrumentation.h and overrides.h.
#pragma once

#include "platform/escape_packets.h"
#include "services/instrumentation/instrumentation.h"
#include "services/instrumentation/metrics_files.h"
#include "services/instrumentation/overrides.h"
#include "services/process_services.h"

#include <mutex>

namespace Services {

struct InstrumentationContext {
    uint32_t ProcessId = 0;
    bool Allowed = false;
    uint32_t SamplingCount = 0;
    uint32_t GenerationCode = Platform::InstrumentationCode::Unknown;
    SReportFormat ReportFormat;
    uint32_t LastOverridePid[kOverrideCount] = {}; // For whom each override was last reported as switched on.
    CWidePath MetricsFolder;
    MappedFileRecord ConfigMapping;
    MappedFileRecord StatMapping;

    // Null while instrumentation is inactive.
    SMetricsConfiguration* Configuration() const { return static_cast<SMetricsConfiguration*>(ConfigMapping.View()); }

    // Opens or closes the statistics file as the tool asks. True while statistics are to be written to it.
    bool MetricsIsCollecting();

    uint32_t AskGenerationCode();
};

// Access to the one context. The lock keeps one thread from closing the statistics file while another writes to it.
class CLockedContext {
public:
    CLockedContext();

    InstrumentationContext& operator*() const;
    InstrumentationContext* operator->() const { return &**this; }

private:
    std::lock_guard<std::mutex> m_Lock;
};

} // namespace Services
