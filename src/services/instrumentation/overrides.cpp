/*
 * Turns the override words in the tool's shared configuration into answers for the driver.
 * OverrideIsOn reads one switch from the query bank; OverrideBuildRegisterLists reads the register
 * bank and fills two lists, one that puts the overrides into force and one that undoes them. Both
 * go through OverrideQuery, which masks out a switch that is not allowed or does not apply to the
 * process. It dereferences the mapped configuration, so both test first that instrumentation is
 * active.
 */
#include "services/instrumentation/overrides.h"

#include "services/escapes.h"
#include "services/instrumentation/context.h"

#include <algorithm>
#include <cstring>

namespace Services {
namespace {

using Platform::SEuLimitEscape;
using Platform::SRegisterWrite;

// Replaces the process id in LastOverridePid once a switch-off has been reported, so that it is
// not reported again.
constexpr uint32_t kSwitchedOff = 0xFFFFFFFE;

// A masked register: the upper half of a write says which bits of the lower half to take.
constexpr uint32_t kPipelineModeRegister = 0x20C0;
constexpr uint32_t kDisableRendering = 0x1C;
constexpr uint32_t kEnableUnitDebug = 0x10;

constexpr SRegisterWrite kCullAtVertexFetch{0x6500, 0x40000000};
constexpr SRegisterWrite kCullAtSetup{0x6B00, 0x40000000};
constexpr SRegisterWrite kCullAtWelkWindower{0x6C00, 0x02000000};
constexpr SRegisterWrite kCullAtRyssWindower{0x7400, 0x02000000};

// The override's word as it applies to the process. The query bank reports a change once.
uint32_t OverrideQuery(InstrumentationContext& context, Override which, uint32_t processId, OverrideBank bank)
{
    using namespace OverrideWord;
    const auto index = static_cast<uint32_t>(which);
    SMetricsConfiguration& configuration = *context.Configuration();
    uint32_t word = configuration.Overrides[bank][index] & (context.Allowed ? ~0u : ~On);

    const bool applies =
        processId == kAnyProcess || (context.MetricsIsCollecting() && processId == configuration.TargetProcessId);
    if (bank == kRegisterBank) {
        return word & ~Changed & (applies ? ~0u : ~On);
    }

    uint32_t& reportedFor = context.LastOverridePid[index];
    if (!applies) {
        // The tool's word is still on but no longer applies here. If process 100 was reported and
        // the target becomes 200, the next query for 100 yields Changed without On, and the one
        // after it neither.
        const bool justOff = (word & On) && reportedFor == processId;
        word = (word & ~(On | Changed)) | (justOff ? uint32_t{Changed} : 0);
        reportedFor = justOff ? kSwitchedOff : reportedFor;
    } else if (processId != kAnyProcess && (word & On) && reportedFor != processId) {
        word |= Changed;
        reportedFor = processId;
    }
    if (word & Changed) {
        // An atomic AND, so other bits that the tool sets meanwhile survive. A change that was
        // masked out above stays in the file.
        configuration.Overrides[kQueryBank][index] &= ~Changed;
    }
    return word;
}

// All the overrides together stay well within a list's room.
void Append(SRegisterList& list, SRegisterWrite write)
{
    list.Writes[list.Count++] = write;
}

void AddPipelineMode(OverrideRegisterRecord& record, uint32_t bits)
{
    // For kDisableRendering, 0x1C, applying writes 0x001C001C and restoring 0x001C0000: the same
    // three bits are set and then cleared, and the rest of the register is left as it was.
    Append(record.Apply, {kPipelineModeRegister, bits << 16 | bits});
    Append(record.Restore, {kPipelineModeRegister, bits << 16});
}

void AddCull(OverrideRegisterRecord& record, SRegisterWrite cull)
{
    AddPipelineMode(record, kEnableUnitDebug);
    Append(record.Apply, cull);
    Append(record.Restore, {cull.Register, 0});
}

// Only the kernel-mode driver knows the registers that limit the execution units.
void AddEuLimits(OverrideRegisterRecord& record, bool threads, bool cores)
{
    SEuLimitEscape reply{.LimitThreads = threads, .LimitCores = cores};
    if (!SendInstrumentationEscape(reply)) {
        return;
    }
    std::memcpy(record.EuLimitReply, reinterpret_cast<std::byte*>(&reply) + sizeof(reply.Call.Status),
                sizeof(record.EuLimitReply));
    // The count comes from the reply, so it is capped. Besides these writes a list gets at most
    // seven: one for NullHardware and two for each of three culls.
    for (const SRegisterWrite write : std::span(reply.Apply, std::min(reply.ApplyCount, SEuLimitEscape::kMaxWrites))) {
        Append(record.Apply, write);
    }
    for (const SRegisterWrite write :
         std::span(reply.Restore, std::min(reply.RestoreCount, SEuLimitEscape::kMaxWrites))) {
        Append(record.Restore, write);
    }
}

} // namespace

bool OverrideIsOn(Override which, uint32_t processId)
{
    return InstrumentationIsActive() &&
           (OverrideQuery(*CLockedContext(), which, processId, kQueryBank) & OverrideWord::On);
}

void OverrideBuildRegisterLists(OverrideRegisterRecord& record)
{
    if (!InstrumentationIsActive()) {
        return;
    }
    const CLockedContext context;
    const uint32_t generation = context->AskGenerationCode();
    record = {.Apply = {Platform::kRegisterListValid}, .Restore = {Platform::kRegisterListValid}};

    const auto wordOf = [&](Override which) {
        return OverrideQuery(*context, which, context->ProcessId, kRegisterBank);
    };
    const auto take = [&](Override which, uint32_t flag) {
        // Equality, not a bit test: 0x10000001 loses Changed in OverrideQuery and passes, while a
        // word with any further bit set counts as off.
        const bool on = wordOf(which) == OverrideWord::On;
        record.Flags |= on ? flag : 0;
        return on;
    };

    if (take(Override::NullHardware, OverrideFlag::NullHardware)) {
        AddPipelineMode(record, kDisableRendering);
    }
    take(Override::NullQuery, OverrideFlag::NullQuery);
    if (take(Override::CullAtVertexFetch, OverrideFlag::CullAtVertexFetch)) {
        AddCull(record, kCullAtVertexFetch);
    }
    if (take(Override::CullAtSetup, OverrideFlag::CullAtSetup)) {
        AddCull(record, kCullAtSetup);
    }
    // The generation is tested first, so while it is unknown the flag stays clear along with the
    // register writes.
    if (generation != Platform::InstrumentationCode::Unknown &&
        take(Override::CullAtWindower, OverrideFlag::CullAtWindower)) {
        AddCull(record, generation == Platform::InstrumentationCode::Welk ? kCullAtWelkWindower : kCullAtRyssWindower);
    }
    const bool limitThreads = take(Override::LimitEuThreads, OverrideFlag::LimitEuThreads);
    // Both switches are taken before the branch is decided, so each gets its flag, and one escape
    // covers the two.
    if (take(Override::LimitEuCores, OverrideFlag::LimitEuCores) || limitThreads) {
        AddEuLimits(record, wordOf(Override::LimitEuThreads) != 0, wordOf(Override::LimitEuCores) != 0);
    }
}

} // namespace Services
