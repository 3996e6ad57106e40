/*
 * Turns an adapter's capability flags into the answers the runtime needs: which interface versions
 * it may use and which threading, shader and pipeline features it gets. Offers decides by
 * interface family and serves both the version list and the threading answer. HasFeatureLevel11 is
 * stricter than the Direct3D 11 case of Offers, so an adapter can offer the newer interfaces
 * without claiming level 11.
 */
#include "d3d10/entry/adapter_capabilities.h"

#include "d3d10/entry/adapter.h"
#include "d3d10/entry/interface_version.h"

#include <algorithm>

namespace D3D10 {
namespace {

using Platform::Capability;
using Platform::SAdapterInfo;

// One pair to report: the interface number fills the upper half of the answer, the build the upper
// 16 bits of the lower half.
struct SOfferedVersion {
    uint32_t Interface;
    uint32_t RuntimeBuild;
};

constexpr SOfferedVersion kOfferedVersions[] = {
    {0xA0001, 4}, {0xA0006, 0}, {0xA0009, 0}, {0xA0003, 0}, {0xA0002, 1},
    {0xA0007, 0}, {0xA000A, 0}, {0xA0004, 0}, {0xB000A, 2}, {0xB000B, 2},
};

// In the order of InterfaceFamily.
constexpr uint32_t kLeastRuntimeBuilds[] = {4, 1, 2};

bool HasFeatureLevel11(const SAdapterInfo& adapter)
{
    return adapter.Has(Capability::FeatureLevel11_0) && !adapter.Has(Capability::WithholdDirect3D11);
}

bool Offers(const SAdapterInfo& adapter, InterfaceFamily family)
{
    if (family == InterfaceFamily::Direct3D11) {
        // Either capability opens the Direct3D 11 interfaces, but the withholding flag overrides
        // both.
        return (adapter.Has(Capability::Direct3D11Interfaces) || adapter.Has(Capability::FeatureLevel11_0)) &&
               !adapter.Has(Capability::WithholdDirect3D11);
    }
    return adapter.Has(family == InterfaceFamily::Direct3D10_0 ? Capability::Direct3D10_0 : Capability::Direct3D10_1);
}

// These capabilities are added to what the runtime passed in.
uint32_t ShaderCaps(const SAdapterInfo& adapter, uint32_t passedIn)
{
    constexpr uint32_t kCompute = D3D11DDICAPS_SHADER_COMPUTE_PLUS_RAW_AND_STRUCTURED_BUFFERS_IN_SHADER_4_X;
    // This case is tested first, so an adapter with processor-run compute shaders does not report
    // doubles, even at level 11.
    if (adapter.Has(Capability::CpuComputeShaders)) {
        return passedIn | kCompute;
    }
    // Without either form of compute support the answer is 0, and what was passed in is dropped.
    return HasFeatureLevel11(adapter) ? passedIn | kCompute | D3D11DDICAPS_SHADER_DOUBLES : 0;
}

uint32_t PipelineCaps(const SAdapterInfo& adapter)
{
    // Each level sets the bit whose position is the level's enumeration value, so the levels
    // combine in one mask.
    return adapter.Has(Capability::Direct3D10_0) << D3D11DDI_3DPIPELINELEVEL_10_0 |
           adapter.Has(Capability::Direct3D10_1) << D3D11DDI_3DPIPELINELEVEL_10_1 |
           HasFeatureLevel11(adapter) << D3D11DDI_3DPIPELINELEVEL_11_0;
}

} // namespace

HRESULT CheckDdiInterfaceVersion(const D3D10DDIARG_OPENADAPTER& arguments, const SAdapterInfo& adapter)
{
    const std::optional<InterfaceFamily> family = FamilyOfInterface(arguments.Interface);
    // An unknown interface fails. The 10.x families also need their capability, while a Direct3D
    // 11 interface goes straight to the build check.
    if (!family || (family != InterfaceFamily::Direct3D11 && !Offers(adapter, *family))) {
        return E_FAIL;
    }
    // The build sits in the upper 16 bits: a Version of 0x00040000 gives 4, which is compared with
    // the family's least build.
    return arguments.Version >> 16 >= kLeastRuntimeBuilds[static_cast<size_t>(*family)] ? S_OK : E_FAIL;
}

HRESULT GetSupportedVersions(D3D10DDI_HADAPTER handle, uint32_t* entries, uint64_t* versions)
{
    const SAdapter* adapter = SAdapter::FromHandle(handle);
    uint64_t supported[std::size(kOfferedVersions)];
    uint32_t count = 0;
    for (const SOfferedVersion& version : kOfferedVersions) {
        // The family is dereferenced unchecked, so an interface added to the list must be known to
        // FamilyOfInterface. A null adapter offers nothing and leaves the count at 0.
        if (adapter && Offers(adapter->Info, *FamilyOfInterface(version.Interface))) {
            // Interface 0xA0001 with build 4 becomes 0x000A000100040000.
            supported[count++] = uint64_t{version.Interface} << 32 | version.RuntimeBuild << 16;
        }
    }
    // On entry the count holds the caller's capacity, so it must be read before it is overwritten.
    // With room for 4 and 6 versions offered, nothing is copied and 6 is returned.
    if (versions && *entries >= count) {
        std::copy_n(supported, count, versions);
    }
    *entries = count;
    return S_OK;
}

HRESULT GetCaps(D3D10DDI_HADAPTER handle, const D3D10_2DDIARG_GETCAPS* request)
{
    // The range check leaves three kinds of request, which lets the last branch below take the
    // pipeline case without testing for it.
    if (request->Type < D3D11DDICAPS_THREADING || request->Type > D3D11DDICAPS_3DPIPELINESUPPORT) {
        return E_NOTIMPL;
    }
    if (request->DataSize != sizeof(uint32_t)) {
        return E_UNEXPECTED;
    }
    const SAdapterInfo& adapter = SAdapter::FromHandle(handle)->Info;
    uint32_t& caps = *static_cast<uint32_t*>(request->pData);
    if (request->Type == D3D11DDICAPS_THREADING) {
        caps = Offers(adapter, InterfaceFamily::Direct3D11) ? uint32_t{D3D11DDICAPS_FREETHREADED} : 0;
    } else {
        // The shader case reads the caller's value before replacing it; the other two only write.
        caps = request->Type == D3D11DDICAPS_SHADER ? ShaderCaps(adapter, caps) : PipelineCaps(adapter);
    }
    return S_OK;
}

} // namespace D3D10
