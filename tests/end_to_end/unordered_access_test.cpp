// Compute dispatches and unordered-access views, judged by Direct3D's rules alone.
//
// The rules, from Direct3D's:
// - A load from a raw, structured or typed view at an address past the view's end gives 0; a store there is dropped;
//   an atomic there writes nothing and returns 0. The view's end is its own, not its resource's.
// - A structured element of any stride holds its words at the offsets within it, whatever the stride.
// - A structured view's hidden counter starts from the count given at bind; a count of -1 keeps the one it has.
//   CopyStructureCount writes the counter as it stands after every append issued before it.
// - Each thread of a dispatch sees SV_GroupID, SV_GroupThreadID, SV_DispatchThreadID = SV_GroupID * group size +
//   SV_GroupThreadID and SV_GroupIndex = x + y * X + z * X * Y, for groups of one thread up to 1,024.

#include "host/kernel/kernel.h"
#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"

#include <gmock/gmock.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr SViewDescription kRaw = {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW};

class UnorderedAccess : public testing::TestWithParam<SRun> {
protected:
    UnorderedAccess() { Kernel().HoldBatches(GetParam().Lags); }

    CKernel& Kernel() { return m_Switching ? m_Switching->Kernel : m_System->Kernel; }

    CResource Buffer(const std::vector<uint32_t>& words, uint32_t misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS,
                     uint32_t stride = 0)
    {
        SResourceDescription description = BufferDescription(words.size() * 4, D3D11_DDI_BIND_UNORDERED_ACCESS);
        description.Misc = misc;
        description.Stride = stride;
        return m_Device.CreateResource(description, std::as_bytes(std::span(words)));
    }

    CResource Structured(const std::vector<uint32_t>& words, uint32_t stride)
    {
        return Buffer(words, D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED, stride);
    }

    void Run(const std::string& shader, std::array<uint32_t, 3> groups = {1, 1, 1})
    {
        m_Device.SetShader(m_Device.CreateShader(shader));
        m_Device.Dispatch(groups[0], groups[1], groups[2]);
    }

    const std::unique_ptr<SKindsMachine> m_Switching =
        GetParam().IsSwitching ? SwitchingMachine(GetParam().Profile) : nullptr;
    const std::unique_ptr<CSystem> m_System =
        GetParam().IsSwitching ? nullptr : std::make_unique<CSystem>(GetParam().Profile);
    CDevice m_Device{m_Switching ? *m_Switching->Adapter : m_System->Adapter, Interface::Direct3D11};
};

constexpr uint32_t kMark = 0x5A5A0000;

// Words that an access past a view's end must neither change nor return.
std::vector<uint32_t> Marked(uint32_t count)
{
    std::vector<uint32_t> words(count);
    for (uint32_t i = 0; i < count; ++i) {
        words[i] = kMark + i;
    }
    return words;
}

// A view of the first four words of eight, each access at the view's end: what the shader saw goes to u1.
struct SPastTheEnd {
    const char* Name;
    const char* Declaration;
    const char* Accesses; // r0 holds the address past the end; results go to r1.xyzw
    bool IsStructured;
    bool IsTyped;
};

constexpr SPastTheEnd kPastTheEnd[] = {
    {"raw", "dcl_uav_raw u0;",
     "mov r0.x, l(16); ld_raw r1.x, r0.x, u0.xxxx; imm_atomic_iadd r1.y, u0, r0.x, l(1);"
     "imm_atomic_cmp_exch r1.z, u0, r0.x, l(0), l(7); imm_atomic_exch r1.w, u0, r0.x, l(9);"
     "store_raw u0.x, r0.x, l(3); atomic_or u0, r0.x, l(1)",
     false, false},
    {"structured", "dcl_uav_structured u0, 8;",
     "mov r0.x, l(2); ld_structured r1.x, r0.x, l(4), u0.xxxx; imm_atomic_iadd r1.y, u0, r0.xy, l(1);"
     "imm_atomic_umax r1.z, u0, r0.xy, l(7); imm_atomic_exch r1.w, u0, r0.xy, l(9);"
     "store_structured u0.x, r0.x, l(0), l(3); atomic_or u0, r0.xy, l(1)",
     true, false},
    {"typed", "dcl_uav_typed_buffer (uint,uint,uint,uint) u0;",
     "mov r0.x, l(4); ld_uav_typed r1.x, r0.xxxx, u0.xyzw; imm_atomic_iadd r1.y, u0, r0.x, l(1);"
     "imm_atomic_cmp_exch r1.z, u0, r0.x, l(0), l(7); imm_atomic_exch r1.w, u0, r0.x, l(9);"
     "store_uav_typed u0.xyzw, r0.xxxx, l(3,3,3,3); atomic_or u0, r0.x, l(1)",
     false, true},
};

TEST_P(UnorderedAccess, PastTheEndLoadsAndAtomicsGiveZeroAndWriteNothing)
{
    for (const SPastTheEnd& each : kPastTheEnd) {
        SCOPED_TRACE(each.Name);
        const CResource words =
            each.IsStructured ? Structured(Marked(8), 8)
                              : Buffer(Marked(8), each.IsTyped ? 0u : D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS);
        const SViewDescription half = each.IsStructured ? SViewDescription{.Format = DXGI_FORMAT_UNKNOWN, .Count = 2}
                                      : each.IsTyped    ? SViewDescription{.Format = DXGI_FORMAT_R32_UINT, .Count = 4}
                                                        : SViewDescription{.Format = DXGI_FORMAT_R32_TYPELESS,
                                                                           .Count = 4,
                                                                           .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW};
        const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(words, half);
        const CResource seen = Buffer(Marked(4));
        const CUnorderedAccessView seenView = m_Device.CreateUnorderedAccessView(seen, kRaw);
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, view);
        m_Device.SetUnorderedAccessView(Stage::Compute, 1, seenView);
        Run(std::string("cs_5_0;") + each.Declaration + "dcl_uav_raw u1; dcl_temps 2; dcl_thread_group 1, 1, 1;" +
            "mov r0.y, l(0);" + each.Accesses + "; store_raw u1.xyzw, l(0), r1.xyzw; ret");
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
        m_Device.SetUnorderedAccessView(Stage::Compute, 1, {});
        EXPECT_THAT(m_Device.Read<uint32_t>(seen), testing::ElementsAre(0u, 0u, 0u, 0u)) << "what the accesses saw";
        EXPECT_THAT(m_Device.Read<uint32_t>(words), testing::ElementsAreArray(Marked(8))) << "the resource";
    }
}

// Each thread stores its index and index + 1000 at offsets 0 and stride - 4 of its element, leaving the rest.
TEST_P(UnorderedAccess, StructuredElementsOfEveryStrideHoldTheirOffsets)
{
    for (const uint32_t stride : {4u, 8u, 12u, 20u, 36u, 68u}) {
        SCOPED_TRACE(testing::Message() << "stride " << stride);
        constexpr uint32_t kElements = 8;
        const CResource words = Structured(Marked(kElements * stride / 4), stride);
        const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(words, {.Format = DXGI_FORMAT_UNKNOWN});
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, view);
        Run("cs_5_0; dcl_uav_structured u0, " + std::to_string(stride) +
            "; dcl_input vThreadID.x; dcl_temps 1; dcl_thread_group 8, 1, 1;"
            "iadd r0.x, vThreadID.x, l(1000); store_structured u0.x, vThreadID.x, l(" +
            std::to_string(stride - 4) + "), r0.x; store_structured u0.x, vThreadID.x, l(0), vThreadID.x; ret");
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
        std::vector<uint32_t> expected = Marked(kElements * stride / 4);
        for (uint32_t element = 0; element < kElements; ++element) {
            const uint32_t first = element * stride / 4;
            expected[first + stride / 4 - 1] = element + 1000;
            expected[first] = element;
        }
        EXPECT_THAT(m_Device.Read<uint32_t>(words), testing::ElementsAreArray(expected));
    }
}

constexpr char kAppend[] = "cs_5_0; dcl_uav_structured u0, 4; dcl_temps 1; dcl_thread_group 8, 1, 1;"
                           "imm_atomic_alloc r0.x, u0; store_structured u0.x, r0.x, l(0), l(1); ret";

// Counts of 5, 5 + 8 and, bound again with -1, 5 + 16; bound again with 2, 2 + 8.
TEST_P(UnorderedAccess, HiddenCountersStartAtBindAndKeepWithMinusOne)
{
    const CResource words = Structured(std::vector<uint32_t>(64), 4);
    const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(
        words, {.Format = DXGI_FORMAT_UNKNOWN, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_COUNTER}});
    const CResource counts = Buffer(std::vector<uint32_t>(4, 0xFFFF));
    const auto copy = [&](uint32_t at) { m_Device.CopyStructureCount(counts, at * 4, view); };
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, view, 5);
    copy(0);
    Run(kAppend);
    copy(1);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, view, kKeepCounter);
    Run(kAppend);
    copy(2);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, view, 2);
    Run(kAppend);
    copy(3);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    EXPECT_THAT(m_Device.Read<uint32_t>(counts), testing::ElementsAre(5u, 13u, 21u, 10u));
    std::vector<uint32_t> expected(64);
    std::fill(expected.begin() + 2, expected.begin() + 21, 1u);
    EXPECT_THAT(m_Device.Read<uint32_t>(words), testing::ElementsAreArray(expected));
}

struct SGroupShape {
    std::array<uint32_t, 3> Size;
    std::array<uint32_t, 3> Groups;
};

constexpr SGroupShape kGroupShapes[] = {
    {{1, 1, 1}, {1, 1, 1}},   {{1, 1, 1}, {3, 2, 2}},  {{1024, 1, 1}, {2, 1, 1}},
    {{32, 32, 1}, {1, 2, 1}}, {{1, 1, 64}, {1, 1, 3}}, {{4, 1, 1}, {4096, 1, 1}},
};

// Each thread writes SV_GroupIndex, SV_DispatchThreadID and SV_GroupID packed, at its place in the dispatch.
TEST_P(UnorderedAccess, EveryThreadSeesItsSystemValues)
{
    for (const SGroupShape& shape : kGroupShapes) {
        const auto [X, Y, Z] = shape.Size;
        const auto [GX, GY, GZ] = shape.Groups;
        SCOPED_TRACE(testing::Message() << X << "x" << Y << "x" << Z << " groups " << GX << "x" << GY << "x" << GZ);
        const uint32_t threads = X * Y * Z * GX * GY * GZ;
        const CResource words = Buffer(std::vector<uint32_t>(threads * 4, 0xFFFFFFFF));
        const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(words, kRaw);
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, view);
        const std::string size = std::to_string(X) + ", " + std::to_string(Y) + ", " + std::to_string(Z);
        // place = ((gid.z * GY + gid.y) * GX + gid.x) * threads a group + SV_GroupIndex, in 16 bytes.
        Run("cs_5_0; dcl_uav_raw u0; dcl_input vThreadGroupID.xyz; dcl_input vThreadID.xyz; dcl_input "
            "vThreadIDInGroup.xyz; dcl_input vThreadIDInGroupFlattened; dcl_temps 3; dcl_thread_group " +
                size + ";" + "imad r0.x, vThreadGroupID.z, l(" + std::to_string(GY) + "), vThreadGroupID.y;" +
                "imad r0.x, r0.x, l(" + std::to_string(GX) + "), vThreadGroupID.x;" + "imad r0.x, r0.x, l(" +
                std::to_string(X * Y * Z) + "), vThreadIDInGroupFlattened.x; ishl r0.x, r0.x, l(4);" +
                "mov r1.x, vThreadIDInGroupFlattened.x; mov r1.y, vThreadID.x;" +
                "bfi r1.z, l(16), l(16), vThreadID.z, vThreadID.y;" +
                "bfi r2.x, l(10), l(10), vThreadIDInGroup.y, vThreadIDInGroup.x;" +
                "bfi r1.w, l(10), l(20), vThreadIDInGroup.z, r2.x; store_raw u0.xyzw, r0.x, r1.xyzw; ret",
            shape.Groups);
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
        std::vector<uint32_t> expected(threads * 4);
        for (uint32_t gz = 0; gz < GZ; ++gz)
            for (uint32_t gy = 0; gy < GY; ++gy)
                for (uint32_t gx = 0; gx < GX; ++gx)
                    for (uint32_t z = 0; z < Z; ++z)
                        for (uint32_t y = 0; y < Y; ++y)
                            for (uint32_t x = 0; x < X; ++x) {
                                const uint32_t index = x + y * X + z * X * Y;
                                const uint32_t place = ((gz * GY + gy) * GX + gx) * X * Y * Z + index;
                                expected[place * 4 + 0] = index;
                                expected[place * 4 + 1] = gx * X + x;
                                expected[place * 4 + 2] = (gy * Y + y) | ((gz * Z + z) << 16);
                                expected[place * 4 + 3] = x | (y << 10) | (z << 20);
                            }
        EXPECT_THAT(m_Device.Read<uint32_t>(words), testing::ElementsAreArray(expected));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, UnorderedAccess, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
