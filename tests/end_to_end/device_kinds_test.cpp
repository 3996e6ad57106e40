/*
 * Runs a table of machine and driver settings, makes a device under each row and compares what can
 * be observed from outside with a prediction. The predicates work from the row alone and mirror a
 * chain of checks, so the expected consent requests and switching draws come from the same data
 * that sets up the simulated machine. For each row a system is built, prepared and opened, in that
 * order, and then a triangle is drawn. Counters are read before and after the device's life, and
 * the differences are judged.
 */
#include "host/kernel/posix/machine.h"
#include "host/kernel/profiles.h"
#include "host/runtime/device.h"
#include "host/scenes/targets.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/reference_picture.h"

#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace Host {
namespace {

constexpr char kSettingsKey[] = "SOFTWARE\\NORVANE\\VEXA\\D3d10";

// The defaults describe a machine on which mode 1 passes each check and gets the consent, so a row
// states only what it changes.
struct SKindsCase {
    const char* Name;
    uint32_t DudiMode = 1;
    uint32_t Profile = 2; // the application's value under the driver's key
    OS::AcLineStatus AcLine = OS::AcLineStatus::Online;
    OS::PowerScheme Scheme = OS::PowerScheme::Balanced;
    const char* Brand = "Norvane Processor @ 2.40GHz";
    uint32_t Processors = 4;
    bool Consent = true;
    bool SecondDevice = false; // made while a first device of the same choice lives
    uint32_t ContextsCheck = 1;
    std::optional<uint32_t> FeatureLevel;
    const char* Adapter = "ryss0";
    bool PowerLibrary = true;
    size_t PathLength = 0; // of the executable's path; 0 keeps the machine's
    bool LowerCasePrefix = false;
};

bool ProfileCheckPasses(const SKindsCase& row)
{
    // Only bit 2 of the profile counts: 2 passes, 1 does not. A path of 510 characters still
    // passes and one of 511 fails.
    return (row.Profile & 2) != 0 && (row.PathLength == 0 || row.PathLength < 511) && !row.LowerCasePrefix;
}

bool PowerCheckPasses(const SKindsCase& row)
{
    // The scheme matters only when the line is not online: offline with Balanced passes, while an
    // unknown line with Other fails. Without the power library the check fails even on mains
    // power.
    const bool schemeCounts = row.Scheme != OS::PowerScheme::PowerSaver && row.Scheme != OS::PowerScheme::Other;
    return row.PowerLibrary && (row.AcLine == OS::AcLineStatus::Online || schemeCounts);
}

bool ProcessorCheckPasses(const SKindsCase& row)
{
    // The text is matched, not the speed read as a number, so a row with another fast brand would
    // be predicted to fail until this is extended.
    return std::string_view(row.Brand).find("2.40GHz") != std::string_view::npos && row.Processors >= 2;
}

bool FeatureLevelOffered(const SKindsCase& row)
{
    const bool welk = std::string_view(row.Adapter) == "welk";
    // No requested level passes. The limit is exclusive: 2 is refused on welk (2 < 2 is false) but
    // passes elsewhere, where 3 is the first refused.
    return !row.FeatureLevel || *row.FeatureLevel < (welk ? 2u : 3u);
}

// Written from the rules of the choice, not from the driver: the consent is asked only when every earlier check of
// mode 1 passed, and a switching device is made when the consent or mode 2 allows it.
bool AsksConsent(const SKindsCase& row)
{
    const bool contextsFree = !(row.SecondDevice && row.ContextsCheck != 0);
    return contextsFree && FeatureLevelOffered(row) && row.DudiMode == 1 && ProfileCheckPasses(row) &&
           PowerCheckPasses(row) && ProcessorCheckPasses(row);
}

bool MakesSwitchingDevice(const SKindsCase& row)
{
    const bool contextsFree = !(row.SecondDevice && row.ContextsCheck != 0);
    // Mode 2 skips the profile, power, processor and consent checks but not the contexts and
    // feature level ones. Mode 0 satisfies neither side.
    return (row.DudiMode == 2 && contextsFree && FeatureLevelOffered(row)) || (AsksConsent(row) && row.Consent);
}

SAdapterProfile ProfileFor(const SKindsCase& row)
{
    SAdapterProfile profile = GetAdapterProfile(row.Adapter);
    if (row.LowerCasePrefix) {
        // The 18 bytes are the prefix without its terminating zero, so the rest of the path stays
        // in place behind it.
        std::memcpy(profile.Info.DriverRegistryPath, "\\Registry\\Machine\\", 18);
    }
    return profile;
}

void Prepare(SKindsMachine& system, const SKindsCase& row)
{
    CMachine& machine = system.Machine;
    machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kSettingsKey, "DUDIMode", row.DudiMode);
    machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kSettingsKey, "EnableMaxDUDIContextsCheck",
                               row.ContextsCheck);
    machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kSettingsKey, "EnableDX10RegistryIndicator", 1);
    if (row.PathLength != 0) {
        // The fixed parts take 3 + 9 = 12 characters, so 510 gives 498 letters. A nonzero length
        // must be at least 12, or the unsigned subtraction wraps. The file name stays host.exe to
        // match the value written below.
        machine.ExecutablePath = "C:\\" + std::string(row.PathLength - 12, 'a') + "\\host.exe";
    }
    machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kDriverRegistryKey, "~host.exe", row.Profile);
    machine.AcLine = row.AcLine;
    machine.PowerScheme = row.Scheme;
    machine.ProcessorBrand = row.Brand;
    machine.ProcessorCount = row.Processors;
    if (!row.PowerLibrary) {
        machine.SystemLibraries.erase("PowrProf.dll");
    }
    system.Kernel.Escapes.Answers.AllowCpuGeometry = row.Consent;
}

// A missing value or one of the wrong size yields 0xDEAD, which fails the comparison with 1
// instead of passing as a kind.
uint32_t IndicatorAfterDestruction(CMachine& machine)
{
    const auto value = machine.FindRegistryValue(OS::RegistryRoot::CurrentUser, "Software\\Norvane\\VEXA\\DUDI10",
                                                 "CloakingIndicator");
    uint32_t kind = 0xDEAD;
    if (value && value->size() == sizeof(kind)) {
        std::memcpy(&kind, value->data(), sizeof(kind));
    }
    return kind;
}

// Initializers must keep the order of the struct's fields. Neighbouring rows sit on both sides of
// a limit, such as 510 and 511.
const SKindsCase kKinds[] = {
    {.Name = "mode 1, everything allows it"},
    {.Name = "mode 1, the profile bit clear", .Profile = 1},
    {.Name = "mode 1, on battery and power saver",
     .AcLine = OS::AcLineStatus::Offline,
     .Scheme = OS::PowerScheme::PowerSaver},
    {.Name = "mode 1, on battery and balanced", .AcLine = OS::AcLineStatus::Offline},
    {.Name = "mode 1, unknown line and other scheme",
     .AcLine = OS::AcLineStatus::Unknown,
     .Scheme = OS::PowerScheme::Other},
    {.Name = "mode 1, no power library", .PowerLibrary = false},
    {.Name = "mode 1, 1.99 GHz", .Brand = "Norvane Processor @ 1.99GHz"},
    {.Name = "mode 1, one processor", .Processors = 1},
    {.Name = "mode 1, consent refused", .Consent = false},
    {.Name = "mode 1, a path of 510 characters", .PathLength = 510},
    {.Name = "mode 1, a path of 511 characters", .PathLength = 511},
    {.Name = "mode 1, the registry prefix in another case", .LowerCasePrefix = true},
    {.Name = "mode 2, battery, one slow processor, no consent",
     .DudiMode = 2,
     .Profile = 0,
     .AcLine = OS::AcLineStatus::Offline,
     .Scheme = OS::PowerScheme::PowerSaver,
     .Brand = "Norvane Processor @ 1.00GHz",
     .Processors = 1,
     .Consent = false},
    {.Name = "mode 0", .DudiMode = 0},
    {.Name = "mode 2, a second device with the contexts check", .DudiMode = 2, .SecondDevice = true},
    {.Name = "mode 2, a second device without the contexts check",
     .DudiMode = 2,
     .SecondDevice = true,
     .ContextsCheck = 0},
    {.Name = "mode 2, feature level 10.0", .DudiMode = 2, .FeatureLevel = 0},
    {.Name = "mode 2, feature level field 3", .DudiMode = 2, .FeatureLevel = 3},
    {.Name = "mode 2, Welk at 11.0", .DudiMode = 2, .FeatureLevel = 2, .Adapter = "welk"},
    {.Name = "mode 2, Welk", .DudiMode = 2, .Adapter = "welk"},
    {.Name = "mode 1, Ryss_5", .Adapter = "ryss5"},
};

// Each case is observed through what a tool or the kernel-mode driver sees: the kind that the registry is told of,
// the number of consent requests, and whether the one draw was counted as a switching device's.
TEST(DeviceKinds, TheChoiceFollowsTheSettingsTheMachineAndTheKernelModeDriver)
{
    for (const SKindsCase& row : kKinds) {
        SCOPED_TRACE(row.Name);
        // A new machine for each row keeps settings and counters from leaking into the next.
        SKindsMachine system(ProfileFor(row));
        Prepare(system, row);
        system.Open();
        std::optional<CDevice> first;
        if (row.SecondDevice) {
            // Made before the counters are read, so its own consent request is not charged to the
            // device under test. It lives until the row ends.
            first.emplace(*system.Adapter, Interface::Direct3D11);
        }
        const uint32_t requestsBefore = system.Kernel.Escapes.CpuGeometryConsentRequests;
        const uint64_t samplesBefore = system.Tool.CpuVertexSamples();
        {
            // The inner scope destroys this device before the indicator is read below.
            CDevice device(*system.Adapter, Interface::Direct3D11, row.FeatureLevel);
            const CTarget target = PrepareTriangle(device);
            device.Draw(3);
            device.Finish();
            ExpectPicture(target.Read(device), ExpectedTriangle());
        }
        // The same value is expected for both kinds, so the two counters below are what tell them
        // apart.
        EXPECT_EQ(IndicatorAfterDestruction(system.Machine), 1u);
        EXPECT_EQ(system.Kernel.Escapes.CpuGeometryConsentRequests - requestsBefore, AsksConsent(row) ? 1u : 0u);
        EXPECT_EQ(system.Tool.CpuVertexSamples() - samplesBefore, MakesSwitchingDevice(row) ? 1u : 0u);
    }
}

} // namespace
} // namespace Host
