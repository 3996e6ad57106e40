/*
 * Keeps the process-wide state shared with an external metrics tool and decides when the tool's
 * two files are mapped, closed or removed. Loading the library resets the state;
 * InstrumentationConfigure then asks the kernel-mode driver for the tool's folder and switches,
 * maps the configuration file and raises g_Active. From then on MetricsIsCollecting follows the
 * state in that file. Except for g_Active, everything is reached through a CLockedContext, whose
 * lock is not recursive: a holder must not call a function here that takes it.
 */
#include "services/instrumentation/context.h"

#include "platform/process.h"
#include "services/escapes.h"

#include <algorithm>
#include <cstdio>

namespace Services {
namespace {

#include "services/instrumentation/descriptors.inc"

std::mutex g_Lock;
constinit InstrumentationContext g_Context;
constinit std::atomic<bool> g_Active = false;

[[maybe_unused]] const bool g_InitializedAtLoad = (InstrumentationInit(), true);

std::optional<CWidePath> MetricsPath(const CWidePath& folder, std::string_view name)
{
    CWidePath path;
    const bool fits = path.Append(u"\\??\\") && path.Append(folder.View()) &&
                      (folder.View().ends_with(u'\\') || path.Append(u"\\")) && path.AppendAscii(name);
    // A folder that did not fit is left empty, and names no file: the tool's files are never looked for at the root.
    return fits && !folder.View().empty() ? std::optional(path) : std::nullopt;
}

std::optional<CWidePath> StatisticsPath(const InstrumentationContext& context)
{
    char name[32];
    std::snprintf(name, sizeof(name), "GfxDrvMetrics-%u.stat", context.ProcessId);
    return MetricsPath(context.MetricsFolder, name);
}

// A file that cannot be mapped is of no use to either side, and is removed.
void OpenMetricsFile(MappedFileRecord& file, const std::optional<CWidePath>& path, size_t size)
{
    if (path && !file.Open(*path, size, OS::FileDisposition::OpenExisting)) {
        OS::RemoveFile(path->Text());
    }
}

void MetricsOpenConfigFile(InstrumentationContext& context, const Platform::SConfigurationEscape& reply)
{
    context.MetricsFolder = {};
    if (context.MetricsFolder.Append({reply.MetricsFolder, std::ranges::find(reply.MetricsFolder, u'\0')})) {
        OpenMetricsFile(context.ConfigMapping, MetricsPath(context.MetricsFolder, "GfxMetrics.cfg"),
                        sizeof(SMetricsConfiguration));
    }
    // Set from the mapping, not from the reply: a missing file leaves instrumentation inactive,
    // and a later InstrumentationConfigure can try again.
    g_Active = context.Configuration() != nullptr;
}

void StatFileClose(InstrumentationContext& context)
{
    if (context.StatMapping.View() && context.StatMapping.Close()) {
        OS::RemoveFile(StatisticsPath(context)->Text());
    }
}

} // namespace

CLockedContext::CLockedContext() : m_Lock(g_Lock) {}

InstrumentationContext& CLockedContext::operator*() const
{
    return g_Context;
}

bool InstrumentationContext::MetricsIsCollecting()
{
    const SMetricsConfiguration* configuration = Configuration();
    if (!configuration) {
        return false;
    }
    const CollectionState state = configuration->State;
    // Idle and Stop close the file. Pause falls through both branches: the file stays mapped, but
    // the result is false until the state is Collect again.
    if (state <= CollectionState::Stop) {
        StatFileClose(*this);
    } else if (state == CollectionState::Collect && configuration->TargetProcessId == ProcessId &&
               !StatMapping.View()) {
        OpenMetricsFile(StatMapping, StatisticsPath(*this), sizeof(SMetricsStatistics));
    }
    return state == CollectionState::Collect && StatMapping.View();
}

uint32_t InstrumentationContext::AskGenerationCode()
{
    if (GenerationCode == Platform::InstrumentationCode::Unknown) {
        GenerationCode = QueryPlatformCodeEscape().value_or(GenerationCode);
    }
    return GenerationCode;
}

void InstrumentationInit()
{
    OpenPrimaryAdapter();

    const CLockedContext context;
    g_Active = false;
    context->ConfigMapping.Close();
    context->StatMapping.Close();
    *context = {.ProcessId = OS::CurrentProcessId()};
}

void InstrumentationConfigure()
{
    const CLockedContext context;
    // Once all three hold, nothing more is asked and the sampling count stays put. Until then each
    // reply moves it: Sampling set, set, clear gives 1, 2, 1.
    if (context->Allowed && context->Configuration() && context->SamplingCount > 0) {
        return;
    }
    Platform::SConfigurationEscape reply{.ProcessId = context->ProcessId};
    // The helper tells only whether the packet was sent; the driver's own verdict is in the
    // status.
    if (!SendInstrumentationEscape(reply) || reply.Call.Status != 0) {
        return;
    }
    if (reply.MapConfiguration && !context->Configuration()) {
        MetricsOpenConfigFile(*context, reply);
    }
    if (reply.InstrumentationAllowed == 1) {
        context->Allowed = !IsDesktopCompositor();
    }
    if (reply.Sampling) {
        ++context->SamplingCount;
    } else if (context->SamplingCount > 0) {
        --context->SamplingCount;
    }
}

bool InstrumentationIsActive()
{
    // Relaxed order is enough: the flag is raised under the lock, and a reader that sees it set
    // must take the same lock before it uses the mapping.
    return g_Active.load(std::memory_order_relaxed);
}
bool InstrumentationCountersAllowed()
{
    return CLockedContext()->Allowed;
}
bool InstrumentationSamplingRequested()
{
    return CLockedContext()->SamplingCount > 0;
}
uint32_t InstrumentationGetGenerationCode()
{
    return CLockedContext()->AskGenerationCode();
}
SReportFormat InstrumentationGetReportFormat()
{
    return CLockedContext()->ReportFormat;
}
void InstrumentationSetReportFormat(SReportFormat format)
{
    CLockedContext()->ReportFormat = format;
}

} // namespace Services
