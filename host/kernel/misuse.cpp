/*
 * Sends each complaint to the innermost living CMisuseLog; a log puts back its predecessor when
 * destroyed, so logs must end in reverse order.
 */
#include "host/kernel/misuse.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace Host {
namespace {
CMisuseLog* g_Log = nullptr;
}

void ReportMisuse(const std::string& complaint)
{
    if (!g_Log) {
        std::fprintf(stderr, "the driver misused its host: %s\n", complaint.c_str());
        std::abort();
    }
    g_Log->Complaints.push_back(complaint);
}

CMisuseLog::CMisuseLog() : m_Outer(std::exchange(g_Log, this)) {}

CMisuseLog::~CMisuseLog()
{
    g_Log = m_Outer;
}

} // namespace Host
