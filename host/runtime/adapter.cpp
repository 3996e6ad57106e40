/*
 * Wraps the driver's entry points so that a failed result becomes an exception. Both public ways
 * to open an adapter end in the private constructor here, which lets the driver fill the function
 * table and compares what it gave with its result. The later queries and the closing go through
 * that table.
 */
#include "host/runtime/adapter.h"

#include <cstdio>

namespace Host {
namespace {

std::string DescribeFailure(const char* call, HRESULT result)
{
    // The text takes ten characters and the terminator, as in 0x80004005.
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08X", static_cast<uint32_t>(result));
    return std::string(call) + " failed with " + code;
}

} // namespace

CDriverError::CDriverError(const char* call, HRESULT result)
    : std::runtime_error(DescribeFailure(call, result)), Result(result)
{
}

// The library is declared before the two pointers, so it is loaded by the time they are looked up
// in it.
CDriver::CDriver(const std::filesystem::path& path)
    : m_Library(path), OpenAdapter10(reinterpret_cast<PFND3D10DDI_OPENADAPTER>(m_Library.Export("OpenAdapter10"))),
      OpenAdapter10_2(reinterpret_cast<PFND3D10DDI_OPENADAPTER>(m_Library.Export("OpenAdapter10_2")))
{
}

// A throw from here leaves the object unconstructed, so the destructor does not close an adapter
// that was refused.
CAdapter::CAdapter(PFND3D10DDI_OPENADAPTER open, CKernel& kernel, SInterfaceVersion version) : m_Kernel(kernel)
{
    // The driver writes straight into m_Functions, which starts zeroed: entries that it leaves
    // alone stay null.
    D3D10DDIARG_OPENADAPTER arguments{
        {kernel.Handle()}, {}, version.Interface, version.Version, &CKernel::AdapterCallbacks(), {&m_Functions}};
    const HRESULT result = open(&arguments);
    m_Handle = arguments.hAdapter;
    // Handle and closing function must both be there on success and both be null on failure. This
    // comes before Check, whose throw would skip it for a refused opening.
    if (SUCCEEDED(result) != (m_Handle.pDrvPrivate != nullptr) ||
        SUCCEEDED(result) != (m_Functions.pfnCloseAdapter != nullptr)) {
        ReportMisuse("the adapter's handle and functions do not go with the result of its opening");
    }
    Check("OpenAdapter", result);
}

CAdapter::~CAdapter()
{
    // Reported rather than thrown, since an exception must not leave a destructor.
    if (FAILED(m_Functions.pfnCloseAdapter(m_Handle))) {
        ReportMisuse("CloseAdapter failed");
    }
}

std::vector<SInterfaceVersion> CAdapter::SupportedVersions() const
{
    // Asked twice: without an array for the count, then with one of that size. Needs an adapter
    // opened through OpenAdapter10_2.
    uint32_t count = 0;
    Check("GetSupportedVersions", m_Functions.pfnGetSupportedVersions(m_Handle, &count, nullptr));
    std::vector<uint64_t> packed(count);
    Check("GetSupportedVersions", m_Functions.pfnGetSupportedVersions(m_Handle, &count, packed.data()));

    std::vector<SInterfaceVersion> versions;
    // The interface is the upper half: 0x0000000B00010002 gives Interface 0xB and Version
    // 0x00010002.
    for (const uint64_t version : packed) {
        versions.push_back({static_cast<uint32_t>(version >> 32), static_cast<uint32_t>(version)});
    }
    return versions;
}

// Only for capabilities whose data fit in 32 bits, as the request offers four bytes. Bits that the
// driver does not write read as zero.
uint32_t CAdapter::Caps(D3D10_2DDICAPS_TYPE type) const
{
    uint32_t caps = 0;
    const D3D10_2DDIARG_GETCAPS request{type, nullptr, &caps, sizeof(caps)};
    Check("GetCaps", m_Functions.pfnGetCaps(m_Handle, &request));
    return caps;
}

} // namespace Host
