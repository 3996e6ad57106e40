// Loads the driver and opens its adapters, as the Direct3D runtime does.
#pragma once

#include "host/kernel/kernel.h"
#include "host/runtime/shared_library.h"
#include "platform/ddi/adapter.h"

namespace Host {

// A call of the driver's has failed.
class CDriverError : public std::runtime_error {
public:
    CDriverError(const char* call, HRESULT result);

    HRESULT Result;
};

inline void Check(const char* call, HRESULT result)
{
    if (FAILED(result)) {
        throw CDriverError(call, result);
    }
}

// The loaded driver. Its process-wide state lasts as long as this does.
class CDriver {
public:
    explicit CDriver(const std::filesystem::path& path = DefaultDriverPath());

private:
    CSharedLibrary m_Library;

public:
    const PFND3D10DDI_OPENADAPTER OpenAdapter10;
    const PFND3D10DDI_OPENADAPTER OpenAdapter10_2;
};

struct SInterfaceVersion {
    uint32_t Interface;
    uint32_t Version; // The runtime's build in the upper half.

    bool operator==(const SInterfaceVersion&) const = default;
};

// An open adapter. The driver and the kernel must outlive it; a refusal throws CDriverError.
class CAdapter {
public:
    // Opens through OpenAdapter10_2.
    CAdapter(const CDriver& driver, CKernel& kernel) : CAdapter(driver.OpenAdapter10_2, kernel, {}) {}

    // Opens through OpenAdapter10, which leaves out the two functions that tell versions and capabilities.
    CAdapter(const CDriver& driver, CKernel& kernel, SInterfaceVersion version)
        : CAdapter(driver.OpenAdapter10, kernel, version)
    {
    }

    ~CAdapter();
    CAdapter(const CAdapter&) = delete;
    CAdapter& operator=(const CAdapter&) = delete;

    std::vector<SInterfaceVersion> SupportedVersions() const;
    uint32_t Caps(D3D10_2DDICAPS_TYPE type) const;

    CKernel& Kernel() const { return m_Kernel; }
    D3D10DDI_HADAPTER Handle() const { return m_Handle; }
    const D3D10_2DDI_ADAPTERFUNCS& Functions() const { return m_Functions; }

private:
    CAdapter(PFND3D10DDI_OPENADAPTER open, CKernel& kernel, SInterfaceVersion version);

    CKernel& m_Kernel;
    D3D10DDI_HADAPTER m_Handle{};
    D3D10_2DDI_ADAPTERFUNCS m_Functions{};
};

} // namespace Host
