/*
 * Opens adapters against a simulated kernel and machine, and checks what they report, refuse and
 * leave behind. A kernel is built from a named or assembled profile, and opening an adapter on it
 * yields a function table or a failure code. The fixture's Open closes the adapter again at once,
 * so tests that need one to stay open hold a CAdapter themselves. The last test stands apart and
 * checks that the core layer's callbacks reach the layer whose handle they are given.
 */
#include "host/kernel/posix/machine.h"
#include "host/runtime/adapter.h"
#include "host/runtime/core_layer.h"
#include "tests/support/failing_allocation.h"

#include <bit>
#include <gmock/gmock.h>

namespace Host {
namespace {

using Platform::Capability;
using testing::ElementsAre;

SAdapterProfile ProfileWith(std::initializer_list<Capability> capabilities)
{
    SAdapterProfile profile = GetAdapterProfile("ryss0");
    // The table is emptied before the capabilities are set, so that the profile offers what the
    // caller lists; with an empty list no version is offered at all.
    profile.Info.SkuTable = {};
    for (const Capability capability : capabilities) {
        profile.Info.Set(capability);
    }
    return profile;
}

// The machine complains of a trace provider that stays registered, and the sanitizer of an adapter that is not freed.
class Adapter : public testing::Test {
protected:
    // Opens with or without a version and turns a thrown CDriverError into its result code. The
    // adapter is destroyed before the function returns, on success as well.
    template <typename... TVersion>
    HRESULT Open(CKernel& kernel, TVersion... version)
    try {
        const CAdapter adapter(m_Driver, kernel, version...);
        return S_OK;
    } catch (const CDriverError& error) {
        return error.Result;
    }

    // Declared first, so the machine exists before the driver and outlives it.
    CMachine m_Machine;
    CDriver m_Driver;
};

TEST_F(Adapter, OffersWhatItsCapabilitiesAllow)
{
    using enum Capability;
    // The capabilities interact: in the sixth row WithholdDirect3D11 leaves threading and shader
    // support at 0 despite FeatureLevel11_0, while the last row offers just 2 versions but has
    // both.
    const struct {
        SAdapterProfile Profile;
        size_t Versions;
        uint32_t Threading, Shader, Pipeline;
    } cases[] = {
        {GetAdapterProfile("welk"), 10, 1, 2, 3},
        {GetAdapterProfile("ryss0"), 10, 1, 3, 7},
        {GetAdapterProfile("ryss5"), 10, 1, 3, 7},
        {ProfileWith({}), 0, 0, 0, 0},
        {ProfileWith({Direct3D10_1}), 4, 0, 0, 2},
        {ProfileWith({Direct3D10_0, Direct3D10_1, FeatureLevel11_0, WithholdDirect3D11}), 8, 0, 0, 3},
        {ProfileWith({FeatureLevel11_0, CpuComputeShaders}), 2, 1, 2, 4},
    };
    for (const auto& row : cases) {
        // The pointer difference is the row's index, which identifies a failing row.
        SCOPED_TRACE(&row - cases);
        CKernel kernel(row.Profile);
        const CAdapter adapter(m_Driver, kernel);
        EXPECT_EQ(adapter.SupportedVersions().size(), row.Versions);
        EXPECT_EQ(adapter.Caps(D3D11DDICAPS_THREADING), row.Threading);
        EXPECT_EQ(adapter.Caps(D3D11DDICAPS_SHADER), row.Shader);
        EXPECT_EQ(adapter.Caps(D3D11DDICAPS_3DPIPELINESUPPORT), row.Pipeline);
    }
}

TEST_F(Adapter, AnswersBadQuestionsWithoutWriting)
{
    CKernel kernel("ryss0");
    const CAdapter adapter(m_Driver, kernel);
    EXPECT_EQ(adapter.SupportedVersions().back(), (SInterfaceVersion{0xB000B, 0x20000}));

    uint64_t answers[9] = {};
    // One place fewer than the 10 versions on offer: the call still succeeds and reports the
    // number needed, but must not fill the array in part.
    uint32_t count = 9;
    EXPECT_EQ(adapter.Functions().pfnGetSupportedVersions(adapter.Handle(), &count, answers), S_OK);
    EXPECT_EQ(count, 10u);

    const D3D10_2DDIARG_GETCAPS tooLarge{D3D11DDICAPS_THREADING, nullptr, answers, 8};
    const D3D10_2DDIARG_GETCAPS unknown{D3D10_2DDICAPS_TYPE{131}, nullptr, answers, 4};
    EXPECT_EQ(adapter.Functions().pfnGetCaps(adapter.Handle(), &tooLarge), E_UNEXPECTED);
    EXPECT_EQ(adapter.Functions().pfnGetCaps(adapter.Handle(), &unknown), E_NOTIMPL);
    // One check for the three calls above, since they share this array and it started as zeros.
    EXPECT_THAT(answers, testing::Each(0u));
}

TEST_F(Adapter, OnlyTheOlderExportChecksTheVersion)
{
    // The first two rows share an interface and differ by 1 in the version, 0x40000 against
    // 0x3FFFF, which pins the lowest version accepted for it.
    const std::pair<SInterfaceVersion, HRESULT> cases[] = {
        {{0xA0001, 0x40000}, S_OK}, {{0xA0001, 0x3FFFF}, E_FAIL}, {{0xA0002, 0x40000}, E_FAIL},
        {{0xB000A, 0x20000}, S_OK}, {{0xB000B, 0x10000}, E_FAIL}, {{0xA0005, 0x40000}, E_FAIL},
    };
    CKernel kernel(ProfileWith({Capability::Direct3D10_0}));
    for (const auto& [version, result] : cases) {
        EXPECT_EQ(Open(kernel, version), result) << std::hex << version.Interface << " " << version.Version;
    }
    EXPECT_EQ(Open(kernel), S_OK);
    // An adapter opened with a version has no capability query in its table, so callers must not
    // assume that entry is set.
    EXPECT_EQ(CAdapter(m_Driver, kernel, cases[0].first).Functions().pfnGetCaps, nullptr);
}

TEST_F(Adapter, AFailedOpeningLeavesNothingBehind)
{
    CKernel kernel("welk");
    {
        // Confined to this block, so that the next opening fails through the kernel's query result
        // and not for want of memory.
        const ::Test::CFailingAllocation failure(0);
        EXPECT_EQ(Open(kernel), E_OUTOFMEMORY);
    }
    kernel.QueryResult = D3DDDIERR_DEVICEREMOVED;
    EXPECT_EQ(Open(kernel), D3DDDIERR_DEVICEREMOVED);
    EXPECT_FALSE(m_Machine.HasTraceProvider());
}

TEST_F(Adapter, TheTraceProviderLastsUntilTheLastAdapterCloses)
{
    CKernel kernel("ryss5");
    {
        const CAdapter first(m_Driver, kernel);
        // A second adapter opens and closes while the first is still held; its closing must not
        // unregister the provider they share.
        EXPECT_EQ(Open(kernel), S_OK);
        EXPECT_TRUE(m_Machine.HasTraceProvider());
    }
    EXPECT_FALSE(m_Machine.HasTraceProvider());
}

// The software pipeline's pools are built when the first adapter opens, sized by the logical processors, and kept.
TEST_F(Adapter, OpeningBuildsTheSoftwarePipelinesPoolsOnce)
{
    CKernel kernel("ryss0");
    EXPECT_EQ(Open(kernel), S_OK);
    EXPECT_EQ(m_Machine.ProcessorCountQueries.load(), 1u);
    // The first adapter has already closed here, so an unchanged count shows that the pools
    // outlive it.
    EXPECT_EQ(Open(kernel), S_OK);
    EXPECT_EQ(m_Machine.ProcessorCountQueries.load(), 1u);
}

TEST(CoreLayer, EveryCallbackIsThereAndLeadsToItsOwner)
{
    using Table = std::array<void*, 40>;
    const D3D11DDI_CORELAYER_DEVICECALLBACKS& callbacks = CCoreLayer::Callbacks();
    // bit_cast demands equal sizes, so a callback table that is not exactly 40 pointers long stops
    // the build here.
    EXPECT_THAT(std::bit_cast<Table>(callbacks), testing::Each(testing::NotNull()));

    CCoreLayer layer;
    testing::MockFunction<void(BoundState, uint32_t, uint32_t)> refresh;
    // Set before the callback runs, as gMock requires; it expects exactly one call with these
    // arguments.
    EXPECT_CALL(refresh, Call(BoundState::CsUav, 1, 2));
    layer.OnRefresh = refresh.AsStdFunction();
    callbacks.pfnStateCsUavCb(layer.Handle(), 1, 2);
    callbacks.pfnSetErrorCb(layer.Handle(), E_FAIL);
    EXPECT_THAT(layer.TakeErrors(), ElementsAre(E_FAIL));
    // Taking the errors also empties the list, so the second call finds none.
    EXPECT_THAT(layer.TakeErrors(), ElementsAre());
}

} // namespace
} // namespace Host
