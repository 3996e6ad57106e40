#include "services/tallow/platform_record.h"

#include <mutex>

namespace Tallow {
namespace {

// Each row covers the formats after those of the row before it.
struct SFormatRun {
    uint32_t LastFormat;
    uint32_t BitsPerElement;
    bool RyssOnly = false;
};

constexpr SFormatRun kFormatRuns[] = {
    {0, 0},   {1, 8},        {2, 16},   {3, 24},   {4, 32},  {5, 48},   {6, 64},         {7, 96},
    {8, 128},                                                                                       // Generic.
    {9, 64},  {10, 128},     {11, 64},  {13, 128}, {14, 64}, {15, 128}, {17, 128, true}, {18, 128}, // Compressed.
    {26, 8},  {31, 8, true}, {34, 8},   {38, 16},                                                   // Video.
    {40, 32}, {41, 8},       {44, 128}, {52, 64},  {72, 32}, {89, 16},  {94, 8},
};

// Adapters open and devices ask on threads of their own.
std::mutex g_RecordLock;
PlatformRecord g_Record;

} // namespace

uint32_t PlatformRecord::BitsPerElement(Format format) const
{
    for (const SFormatRun& run : kFormatRuns) {
        if (static_cast<uint32_t>(format) <= run.LastFormat) {
            return run.RyssOnly && !IsRyssOrLater() ? 0 : run.BitsPerElement;
        }
    }
    return 0;
}

void PlatformInit(const Platform::SPlatformDescriptor& descriptor, const Platform::SCapabilityTable& features,
                  const Platform::SWorkaroundTable& workarounds, uint32_t clientId)
{
    const std::lock_guard lock(g_RecordLock);
    g_Record = {clientId, descriptor, features, workarounds};
}

PlatformRecord GetPlatformRecord()
{
    const std::lock_guard lock(g_RecordLock);
    return g_Record;
}

} // namespace Tallow
