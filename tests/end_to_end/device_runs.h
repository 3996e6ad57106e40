// The settings under which a table of end-to-end cases runs, as a test parameter.
#pragma once

#include "host/kernel/device_kind_setting.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Host {

// A generation, the device kind, whether the kernel stand-in holds the batches back so that the processor lags, and
// whether the adapter stands an alpha test in for alpha to coverage at one sample.
struct SRun {
    const char* Profile;
    bool IsSwitching;
    bool Lags;
    bool TestsAlphaForCoverage = false;
};

inline std::string RunName(const SRun& run)
{
    return std::string(run.Profile) + (run.IsSwitching ? "_switching" : "_passthrough") +
           (run.Lags ? "_lagging" : "_instep") + (run.TestsAlphaForCoverage ? "_alphatested" : "");
}

inline std::string NameOf(const testing::TestParamInfo<SRun>& info)
{
    return RunName(info.param);
}

// Every generation, both device kinds, in step and lagging.
inline std::vector<SRun> EveryGenerationKindAndPace()
{
    std::vector<SRun> runs;
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        for (const bool switching : {false, true}) {
            for (const bool lags : {false, true}) {
                runs.push_back({profile, switching, lags});
            }
        }
    }
    return runs;
}

// Welk's shaders stop at model 4.1; Ryss has model 5.
inline bool HasShaderModel5(const SRun& run)
{
    return std::string_view(run.Profile) != "welk";
}

inline void PrintTo(const SRun& run, std::ostream* out)
{
    *out << RunName(run);
}

// A case of a run: the devices that it makes are of the run's kind. The pass-through kind is written too: a driver
// kept loaded from case to case keeps the last kind it read where the setting is missing.
class CRunOfKind : public testing::TestWithParam<SRun> {
protected:
    void SetUp() override { m_Kind.emplace(GetParam().IsSwitching ? DeviceKind::Switching : DeviceKind::PassThrough); }

private:
    std::optional<CDeviceKindSetting> m_Kind;
};

} // namespace Host
