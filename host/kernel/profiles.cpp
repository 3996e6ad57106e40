#include "host/kernel/profiles.h"

#include "platform/escape_packets.h"

#include <stdexcept>
#include <string>

namespace Host {
namespace {

using namespace Platform;

constexpr uint32_t kSharedMemoryBudget = 1536u << 20;
constexpr uint32_t kDedicatedMemoryBudget = 64u << 20;
constexpr uint32_t kCoreClockKHz = 1'100'000;
constexpr uint32_t kTimestampClockKHz = 12'500;

SAdapterInfo Describe(ProductFamily family, Generation generation, std::initializer_list<Capability> capabilities,
                      std::initializer_list<Workaround> workarounds)
{
    SAdapterInfo info{.Platform = {.Family = family, .Generation = generation},
                      .DeviceWord0 = kCoreClockKHz,
                      .DeviceWord1 = kTimestampClockKHz};
    (std::string("\\REGISTRY\\MACHINE\\") + kDriverRegistryKey)
        .copy(info.DriverRegistryPath, sizeof(info.DriverRegistryPath) - 1);
    info.AllocationBudgets[0].Set(kDedicatedMemoryBudget);
    info.AllocationBudgets[1].Set(kSharedMemoryBudget);
    info.Set(Capability::Direct3D10_0);
    info.Set(Capability::Direct3D10_1);
    for (const Capability capability : capabilities) {
        info.Set(capability);
    }
    for (const Workaround workaround : workarounds) {
        info.Set(workaround);
    }
    return info;
}

// Feature level 10.1 behind the Direct3D 11 interfaces, with compute shaders on the CPU. As the oldest processor it
// has the workarounds of its math unit, its pipe controls and its multisampled arrays.
SAdapterInfo Welk()
{
    return Describe(
        ProductFamily::Welk, Generation::Welk, {Capability::Direct3D11Interfaces, Capability::CpuComputeShaders},
        {Workaround::CosineSmallArgument, Workaround::PadMultisampledArrayHeight, Workaround::WriteBeforeCacheFlush,
         Workaround::WriteBeforeDepthStall, Workaround::VerticalAlign2ForNonPowerOfTwo});
}

// Feature level 11.0. The first step has the workarounds of its execution units and its pipe controls.
SAdapterInfo Ryss0()
{
    return Describe(ProductFamily::Ryss_0, Generation::Ryss_0, {Capability::FeatureLevel11_0},
                    {Workaround::StallEveryFourthPipeControl, Workaround::SignedBitFieldExtract,
                     Workaround::SkipEmptyIndirectDispatch, Workaround::ThreadSwitchOnFlagWrite,
                     Workaround::VerticalAlign2For96Bit});
}

// The later step is nearly free of workarounds, so between them the profiles take most paths both ways.
SAdapterInfo Ryss5()
{
    return Describe(ProductFamily::Ryss_5, Generation::Ryss_5,
                    {Capability::WideCompressionControlStep, Capability::FeatureLevel11_0},
                    {Workaround::VerticalAlign2For96Bit});
}

} // namespace

std::span<const SAdapterProfile> AdapterProfiles()
{
    static const SAdapterProfile profiles[] = {
        {"welk", Welk(), InstrumentationCode::Welk},
        {"ryss0", Ryss0(), InstrumentationCode::Ryss_0},
        {"ryss5", Ryss5(), InstrumentationCode::Ryss_5},
    };
    return profiles;
}

const SAdapterProfile& GetAdapterProfile(std::string_view name)
{
    for (const SAdapterProfile& profile : AdapterProfiles()) {
        if (profile.Name == name) {
            return profile;
        }
    }
    throw std::invalid_argument("there is no adapter profile named " + std::string(name));
}

} // namespace Host
