// Unordered-access views written and read by a pixel kernel, through the exports. A triangle covers quads whole and in
// part, so helper pixels run beside covered ones: a message that forgets the pixel mask lets them count and write too.
// The kernels of eight and of sixteen pixels are both run, and so the messages of either half of a wide kernel.
#include "host/runtime/device.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 32;
constexpr uint32_t kUntouched = 0xDEADBEEF;

struct SCorner {
    float X, Y;
};

// No pixel centre lies on an edge.
constexpr std::array<SCorner, 3> kCorners = {{{1.25f, 2.75f}, {30.5f, 5.125f}, {6.375f, 29.5f}}};

bool Covers(uint32_t px, uint32_t py)
{
    const double x = px + 0.5;
    const double y = py + 0.5;
    const auto edge = [&](const SCorner& a, const SCorner& b) {
        return (double{b.X} - a.X) * (y - a.Y) - (double{b.Y} - a.Y) * (x - a.X);
    };
    return edge(kCorners[1], kCorners[2]) > 0 && edge(kCorners[2], kCorners[0]) > 0 &&
           edge(kCorners[0], kCorners[1]) > 0;
}

// The flat index y * 32 + x of every covered pixel, in order.
std::vector<uint32_t> CoveredPixels()
{
    std::vector<uint32_t> covered;
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        if (Covers(i % kSize, i / kSize)) {
            covered.push_back(i);
        }
    }
    return covered;
}

Shader::Vector Position(const SCorner& corner)
{
    return {std::bit_cast<uint32_t>(2 * corner.X / kSize - 1), std::bit_cast<uint32_t>(1 - 2 * corner.Y / kSize),
            std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(1.0f)};
}

// A processor, whether it has the workarounds by which an untyped message of eight channels takes the low byte of the
// pixel mask for either half and a typed write goes out a lane at a time, and whether the device is a switching one.
struct SProcessor {
    const char* Name;
    bool HasMessageWorkarounds;
    bool IsSwitching = false;
};

SAdapterProfile ProfileOf(const SProcessor& processor)
{
    SAdapterProfile profile = GetAdapterProfile(processor.Name);
    profile.Info.Set(Platform::Workaround::UntypedMessagesIgnoreQuarter, processor.HasMessageWorkarounds);
    profile.Info.Set(Platform::Workaround::TypedWritesOneLaneAtATime, processor.HasMessageWorkarounds);
    return profile;
}

class PixelMemory : public testing::TestWithParam<SProcessor> {
protected:
    // u1 raw and u2 structured with a counter that starts at `count`, of 2048 words; u3 typed, one uint a pixel; each
    // word kUntouched but the first two of u1 and the typed words, whose contents are given. The target's words also
    // start as kUntouched.
    void Draw(const std::string& pixelShader, std::span<const uint32_t> typedWords, uint32_t count = 0)
    {
        m_Device.SetShader(m_Device.CreateShader("vs_4_0; dcl_input v0; dcl_output_siv o0, position; mov o0, v0; ret"));
        m_Device.SetShader(m_Device.CreateShader(pixelShader));
        std::vector<Shader::Registers> vertices(kCorners.size());
        for (size_t i = 0; i < kCorners.size(); ++i) {
            vertices[i][0] = Position(kCorners[i]);
        }
        BindRegisterVertices(m_Device, vertices, 1);
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

        const std::vector<uint32_t> untouched(kSize * kSize, kUntouched);
        m_Target = m_Device.CreateResource(
            {.Format = DXGI_FORMAT_R32_UINT, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
            std::as_bytes(std::span(untouched)));
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(m_Target)});

        std::vector<uint32_t> words(2048, kUntouched);
        words[0] = words[1] = 0;
        SResourceDescription raw = BufferDescription(words.size() * 4, D3D11_DDI_BIND_UNORDERED_ACCESS);
        raw.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
        m_Raw = m_Device.CreateResource(raw, std::as_bytes(std::span(words)));
        words[0] = words[1] = kUntouched;
        SResourceDescription structured = BufferDescription(words.size() * 4, D3D11_DDI_BIND_UNORDERED_ACCESS);
        structured.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED;
        structured.Stride = 4;
        m_Structured = m_Device.CreateResource(structured, std::as_bytes(std::span(words)));
        m_Typed = m_Device.CreateResource(
            {.Format = DXGI_FORMAT_R32_UINT, .Width = kSize, .Height = kSize, .Bind = D3D11_DDI_BIND_UNORDERED_ACCESS},
            std::as_bytes(typedWords));
        m_Device.SetUnorderedAccessView(
            Stage::Pixel, 1,
            m_Device.CreateUnorderedAccessView(
                m_Raw, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_RAW}}));
        m_Counted = m_Device.CreateUnorderedAccessView(
            m_Structured, {.Format = DXGI_FORMAT_UNKNOWN, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_COUNTER}});
        m_Device.SetUnorderedAccessView(Stage::Pixel, 2, m_Counted, count);
        m_Device.SetUnorderedAccessView(Stage::Pixel, 3, m_Device.CreateUnorderedAccessView(m_Typed));
        m_Device.SetViewport(kSize, kSize);
        m_Device.Draw(3);
    }

    uint32_t StructureCount()
    {
        const std::array<uint32_t, 1> none = {};
        const CResource count = m_Device.CreateBuffer(D3D11_DDI_BIND_UNORDERED_ACCESS, std::as_bytes(std::span(none)));
        m_Device.CopyStructureCount(count, 0, m_Counted);
        return m_Device.Read<uint32_t>(count).at(0);
    }

    std::unique_ptr<SKindsMachine> SwitchingMachine()
    {
        if (!GetParam().IsSwitching) {
            return nullptr;
        }
        auto machine = std::make_unique<SKindsMachine>(ProfileOf(GetParam()));
        machine->Machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kDriverSettingsKey, kDudiModeValue,
                                            CDeviceKindSetting::kSwitchingMode);
        machine->Open();
        return machine;
    }

    const std::unique_ptr<SKindsMachine> m_Switching = SwitchingMachine();
    CSystem m_System{ProfileOf(GetParam())};
    CDevice m_Device{m_Switching ? *m_Switching->Adapter : m_System.Adapter, Interface::Direct3D11};
    CResource m_Target;
    CResource m_Raw;
    CResource m_Structured;
    CResource m_Typed;
    CUnorderedAccessView m_Counted;
};

constexpr char kDeclarations[] =
    "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.x; dcl_uav_raw u1;"
    "dcl_uav_structured u2, 4; dcl_uav_typed_texture2d (uint,uint,uint,uint) u3; dcl_temps 3;"
    "ftou r0.xy, v0.xyxx; imad r0.z, r0.y, l(32), r0.x;";

// Every covered pixel, and no helper, adds to one word and takes a slot of the counter: the answers are each number
// below the count once. Each also adds its index to a second word, writes its slot, and its index into its own word
// of the typed view.
TEST_P(PixelMemory, AtomicsAndStoresCountOnlyTheCoveredPixels)
{
    const std::vector<uint32_t> typed(kSize * kSize, kUntouched);
    Draw(std::string(kDeclarations) +
             "imm_atomic_iadd r1.x, u1, l(0), l(1); imm_atomic_alloc r1.y, u2; atomic_iadd u1, l(4), r0.z;"
             "store_structured u2.x, r1.y, l(0), r0.z; store_uav_typed u3.xyzw, r0.xyyy, r0.zzzz; mov o0.x, r1.x;"
             "ret",
         typed);
    const std::vector<uint32_t> covered = CoveredPixels();
    const uint32_t count = static_cast<uint32_t>(covered.size());
    ASSERT_GT(count, 300u);

    const std::vector<uint32_t> raw = m_Device.Read<uint32_t>(m_Raw);
    EXPECT_EQ(raw.at(0), count);
    EXPECT_EQ(raw.at(1), std::accumulate(covered.begin(), covered.end(), 0u));
    EXPECT_EQ(StructureCount(), count);

    const std::vector<uint32_t> target = m_Device.Read<uint32_t>(m_Target);
    const std::vector<uint32_t> written = m_Device.Read<uint32_t>(m_Typed);
    std::vector<uint32_t> answers;
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        const bool inside = Covers(i % kSize, i / kSize);
        if (inside) {
            answers.push_back(target[i]);
        } else {
            EXPECT_EQ(target[i], kUntouched) << "pixel " << i;
        }
        EXPECT_EQ(written[i], inside ? i : kUntouched) << "typed word of pixel " << i;
    }
    std::ranges::sort(answers);
    std::vector<uint32_t> numbers(count);
    std::iota(numbers.begin(), numbers.end(), 0u);
    EXPECT_EQ(answers, numbers) << "the answers of the shared word";

    std::vector<uint32_t> slots = m_Device.Read<uint32_t>(m_Structured);
    EXPECT_TRUE(std::all_of(slots.begin() + count, slots.end(), [](uint32_t word) { return word == kUntouched; }));
    slots.resize(count);
    std::ranges::sort(slots);
    EXPECT_EQ(slots, covered) << "the indices written to the counter's slots";
}

// Each pixel reads the typed word of its own place and of the place to its right, adds to the word of its own index
// in the raw view, and reads it back raw; the target gets a mix of what it read.
TEST_P(PixelMemory, LoadsAndAnsweringAtomicsReadTheirOwnPixelsWords)
{
    std::vector<uint32_t> typed(kSize * kSize);
    for (uint32_t i = 0; i < typed.size(); ++i) {
        typed[i] = i * 2654435761u;
    }
    Draw(std::string(kDeclarations) +
             "ld_uav_typed r1.x, r0.xyyy, u3.xyzw; iadd r2.xy, r0.xyxx, l(1, 0, 0, 0); and r2.x, r2.x, l(31);"
             "ld_uav_typed r1.y, r2.xyyy, u3.yxzw; ishl r2.z, r0.z, l(2); iadd r2.z, r2.z, l(8);"
             "imm_atomic_iadd r1.z, u1, r2.z, r1.x; ld_raw r1.w, r2.z, u1.xxxx; xor r1.x, r1.x, r1.y;"
             "iadd r1.x, r1.x, r1.w; xor r1.x, r1.x, r1.z; mov o0.x, r1.x; ret",
         typed);
    const std::vector<uint32_t> target = m_Device.Read<uint32_t>(m_Target);
    const std::vector<uint32_t> raw = m_Device.Read<uint32_t>(m_Raw);
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        SCOPED_TRACE(testing::Message() << "pixel " << i);
        if (!Covers(i % kSize, i / kSize)) {
            EXPECT_EQ(target[i], kUntouched);
            EXPECT_EQ(raw.at(i + 2), kUntouched);
            continue;
        }
        const uint32_t own = typed[i];
        const uint32_t right = typed[i / kSize * kSize + (i + 1) % kSize];
        const uint32_t added = kUntouched + own;
        EXPECT_EQ(raw.at(i + 2), added);
        EXPECT_EQ(target[i], ((own ^ right) + added) ^ kUntouched);
    }
}

// Each pixel takes a slot from a counter that starts at 2000 and writes its index there, and adds 5 to its own typed
// word, whose old value it stores in its word of the raw view.
TEST_P(PixelMemory, ConsumingAndTypedAtomicsAnswerEachCoveredPixel)
{
    std::vector<uint32_t> typed(kSize * kSize);
    for (uint32_t i = 0; i < typed.size(); ++i) {
        typed[i] = i * 40503u + 7;
    }
    constexpr uint32_t kStart = 2000;
    Draw(std::string(kDeclarations) +
             "imm_atomic_consume r1.x, u2; store_structured u2.x, r1.x, l(0), r0.z; imm_atomic_iadd r1.y, u3, r0.xyyy,"
             "l(5); ishl r2.x, r0.z, l(2); store_raw u1.x, r2.x, r1.y; mov o0.x, r1.x; ret",
         typed, kStart);
    const std::vector<uint32_t> covered = CoveredPixels();
    const uint32_t count = static_cast<uint32_t>(covered.size());
    EXPECT_EQ(StructureCount(), kStart - count);
    const std::vector<uint32_t> raw = m_Device.Read<uint32_t>(m_Raw);
    const std::vector<uint32_t> added = m_Device.Read<uint32_t>(m_Typed);
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        SCOPED_TRACE(testing::Message() << "pixel " << i);
        const bool inside = Covers(i % kSize, i / kSize);
        EXPECT_EQ(added[i], inside ? typed[i] + 5 : typed[i]);
        if (i >= 2) {
            EXPECT_EQ(raw[i], inside ? typed[i] : kUntouched);
        }
    }
    std::vector<uint32_t> slots = m_Device.Read<uint32_t>(m_Structured);
    EXPECT_TRUE(
        std::all_of(slots.begin(), slots.begin() + (kStart - count), [](uint32_t w) { return w == kUntouched; }));
    EXPECT_TRUE(std::all_of(slots.begin() + kStart, slots.end(), [](uint32_t w) { return w == kUntouched; }));
    std::vector<uint32_t> taken(slots.begin() + (kStart - count), slots.begin() + kStart);
    std::ranges::sort(taken);
    EXPECT_EQ(taken, covered) << "the indices written to the consumed slots";
}

// Views of slots that have none read as zeros and take no writes, whatever the form, and the kernel goes on to store
// into a bound view.
TEST_P(PixelMemory, ViewsOfEmptySlotsReadZerosAndTakeNoWrites)
{
    const std::vector<uint32_t> typed(kSize * kSize, kUntouched);
    Draw("ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.x; dcl_uav_raw u1;"
         "dcl_uav_raw u4; dcl_uav_structured u5, 4; dcl_uav_typed_texture2d (uint,uint,uint,uint) u6; dcl_temps 3;"
         "ftou r0.xy, v0.xyxx; imad r0.z, r0.y, l(32), r0.x; ishl r0.w, r0.z, l(2);"
         "imm_atomic_iadd r1.x, u4, r0.w, l(3); imm_atomic_alloc r1.y, u5; imm_atomic_umax r1.z, u6, r0.xyyy, l(9);"
         "atomic_iadd u4, l(0), l(1); store_raw u4.x, r0.w, r0.z; store_uav_typed u6.xyzw, r0.xyyy, r0.zzzz;"
         "ld_raw r2.x, r0.w, u4.xxxx; ld_uav_typed r2.y, r0.xyyy, u6.xyzw; ld_structured r2.z, r0.z, l(0), u5.xxxx;"
         "or r1.x, r1.x, r1.z; or r1.x, r1.x, r2.x; or r1.x, r1.x, r2.y; or r1.x, r1.x, r2.z; iadd r1.x, r1.x, l(7);"
         "store_raw u1.x, r0.w, r1.x; mov o0.x, r1.y; ret",
         typed);
    const std::vector<uint32_t> raw = m_Device.Read<uint32_t>(m_Raw);
    for (uint32_t i = 2; i < kSize * kSize; ++i) {
        EXPECT_EQ(raw[i], Covers(i % kSize, i / kSize) ? 7 : kUntouched) << "pixel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, PixelMemory,
                         testing::Values(SProcessor{"ryss0", false}, SProcessor{"ryss5", false},
                                         SProcessor{"ryss0", true}, SProcessor{"ryss5", true},
                                         SProcessor{"ryss0", false, true}, SProcessor{"ryss5", false, true}));

} // namespace
} // namespace Host
