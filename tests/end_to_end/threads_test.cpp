// Devices on threads of their own, drawing side by side: each draws what it draws alone. Run it under the thread
// sanitizer (make test-threads) to find what they share unguarded.
#include "host/kernel/device_kind_setting.h"
#include "host/kernel/misuse.h"
#include "host/scenes/scenes.h"
#include "host/scenes/targets.h"
#include "tests/end_to_end/coloured_triangle.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/lagging_device.h"

#include <algorithm>
#include <functional>
#include <gmock/gmock.h>
#include <latch>
#include <thread>

namespace Host {
namespace {

constexpr uint32_t kRounds = 3;

struct SWork {
    std::string_view Scene;
    std::string_view Profile;
    Interface Version;
};

// Different scenes through different interfaces, each device on an adapter of its own. The adapters are of one
// generation: resource layouts read one record of the adapter opened last in the process, so adapters of different
// generations side by side are not a case that the driver serves.
constexpr SWork kWork[] = {
    {"cube", "ryss5", Interface::Direct3D11},
    {"blend", "ryss5", Interface::Direct3D10_1},
    {"sprites", "ryss5", Interface::Direct3D10_0},
    {"mandelbrot", "ryss5", Interface::Direct3D11},
};

std::vector<SPicture> Render(const SWork& work, uint32_t rounds)
{
    const SScene* scene = FindScene(work.Scene);
    CSystem system(work.Profile);
    CDevice device(system, work.Version);
    std::vector<SPicture> pictures;
    for (uint32_t round = 0; round < rounds; ++round) {
        pictures.push_back(scene->Render(device));
    }
    return pictures;
}

void ExpectEachDrawsWhatItDrawsAlone()
{
    for (const SWork& work : kWork) {
        ASSERT_NE(FindScene(work.Scene), nullptr) << work.Scene;
    }
    std::vector<SPicture> alone;
    for (const SWork& work : kWork) {
        alone.push_back(Render(work, 1).front());
    }
    std::vector<std::vector<SPicture>> together(std::size(kWork));
    {
        std::vector<std::jthread> threads;
        for (size_t index = 0; index < std::size(kWork); ++index) {
            threads.emplace_back([&, index] { together[index] = Render(kWork[index], kRounds); });
        }
    }
    for (size_t index = 0; index < std::size(kWork); ++index) {
        ASSERT_EQ(together[index].size(), kRounds) << kWork[index].Scene;
        for (const SPicture& picture : together[index]) {
            EXPECT_EQ(picture.Pixels, alone[index].Pixels) << kWork[index].Scene << " on " << kWork[index].Profile;
        }
    }
}

TEST(Threads, DevicesOnTheirOwnThreadsDrawWhatEachDrawsAlone)
{
    ExpectEachDrawsWhatItDrawsAlone();
}

// Switching devices, whose geometry runs on the software pipeline on workers of each device's own, beside one another.
TEST(Threads, SwitchingDevicesOnTheirOwnThreadsDrawWhatEachDrawsAlone)
{
    const CDeviceKindSetting switching(DeviceKind::Switching);
    ExpectEachDrawsWhatItDrawsAlone();
}

// Objects made on one thread while another draws on the immediate context: the adapter reports free threading, which
// lets creation run on any thread beside the drawing one (Direct3D 11.3, 6.2 and 6.4.2). The contents that a
// resource is made with are what it holds when it is first read, whichever thread made it.
class ThreadedCreation : public testing::TestWithParam<SRun> {
protected:
    ThreadedCreation() : m_Run({GetParam().Profile, GetParam().IsSwitching, GetParam().Lags}) {}

    SModeDevice m_Run;
    CDevice& m_Device = m_Run.Device;
};

constexpr uint32_t kMadeCount = 60;
constexpr uint32_t kFrames = 60;
constexpr uint32_t kTextureSize = 16;

// Every texel of every texture different: the texture's number, the texel's place, and a fixed alpha.
uint32_t TexelOf(uint32_t texture, uint32_t x, uint32_t y)
{
    return texture | x << 8 | y << 16 | 0x5Au << 24;
}

std::vector<uint32_t> TexelsOf(uint32_t texture)
{
    std::vector<uint32_t> texels;
    for (uint32_t y = 0; y < kTextureSize; ++y) {
        for (uint32_t x = 0; x < kTextureSize; ++x) {
            texels.push_back(TexelOf(texture, x, y));
        }
    }
    return texels;
}

constexpr D3D10_DDI_RESOURCE_USAGE kMadeUsages[] = {D3D10_DDI_USAGE_DEFAULT, D3D10_DDI_USAGE_IMMUTABLE,
                                                    D3D10_DDI_USAGE_STAGING};

SResourceDescription MadeTexture(uint32_t texture)
{
    const D3D10_DDI_RESOURCE_USAGE usage = kMadeUsages[texture % std::size(kMadeUsages)];
    return {.Width = kTextureSize,
            .Height = kTextureSize,
            .Bind = usage == D3D10_DDI_USAGE_STAGING ? 0u : uint32_t{D3D10_DDI_BIND_SHADER_RESOURCE},
            .Usage = usage};
}

// Each frame clears the target to a colour of the frame's and draws a triangle over all of it into a viewport of its
// left half, in a colour that the frame writes into a constant buffer: the left half is the drawn colour, the right
// half the cleared one.
class CFrames {
public:
    explicit CFrames(CDevice& device)
        : m_Device(device), m_Target(device, kTextureSize, kTextureSize), m_Triangle(device),
          m_Colour(device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::vector<float>(4)))
    {
    }

    // Binds all again, as a frame of an application does, and gives the picture.
    SPicture Draw(uint32_t frame)
    {
        Record(m_Device, frame);
        return Read();
    }

    // The frame's calls, on any context.
    void Record(CContext& context, uint32_t frame)
    {
        m_Triangle.Bind(context, m_Target.View, {0, 0, kTextureSize / 2, kTextureSize, 0, 1}, m_Colour);
        context.Update(m_Colour, std::vector<float>{Channel(frame), 1.0f, 0.0f, 1.0f});
        context.Clear(m_Target.View, {0.0f, 0.0f, Channel(frame), 1.0f});
        context.Draw(3);
    }

    SPicture Read() const { return m_Target.Read(m_Device); }

    // What the frame's picture holds at the column.
    static uint32_t Expected(uint32_t frame, uint32_t x)
    {
        return x < kTextureSize / 2 ? frame | 0xFFu << 8 | 0xFFu << 24 : frame << 16 | 0xFFu << 24;
    }

private:
    // A whole number over 255, which UNORM gives back exactly.
    static float Channel(uint32_t value) { return static_cast<float>(value) / 255.0f; }

    CDevice& m_Device;
    CTarget m_Target;
    CColouredTriangle m_Triangle;
    CResource m_Colour;
};

// Draws the frames on this thread while the thread beside makes the textures, one call of `make` each, the two
// starting together; every frame must be right, and every texture that `make` kept must hold its contents.
void DrawWhileMaking(CDevice& device, const std::function<CResource(uint32_t)>& make)
{
    const CMisuseLog misuse;
    CFrames frames(device);
    std::vector<CResource> made(kMadeCount);
    std::vector<SPicture> pictures(kFrames);
    std::latch start(2);
    {
        const std::jthread maker([&] {
            start.arrive_and_wait();
            for (uint32_t texture = 0; texture < kMadeCount; ++texture) {
                made[texture] = make(texture);
            }
        });
        start.arrive_and_wait();
        for (uint32_t frame = 0; frame < kFrames; ++frame) {
            pictures[frame] = frames.Draw(frame);
        }
    }
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        for (uint32_t x = 0; x < kTextureSize; ++x) {
            ASSERT_EQ(pictures[frame].At(x, kTextureSize - 1), CFrames::Expected(frame, x))
                << "frame " << frame << ", column " << x;
        }
    }
    for (uint32_t texture = 0; texture < kMadeCount; ++texture) {
        EXPECT_EQ(device.Read<uint32_t>(made[texture]), TexelsOf(texture)) << "texture " << texture;
    }
    EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
}

TEST_P(ThreadedCreation, TexturesMadeWithContentsBesideADrawingContextHoldThem)
{
    DrawWhileMaking(m_Device,
                    [&](uint32_t texture) { return m_Device.CreateResource(MadeTexture(texture), TexelsOf(texture)); });
}

// Destruction is as free-threaded as creation (Direct3D 11.3, 6.2 and 6.4): the thread beside the drawing one makes
// textures with contents, and after each a buffer that it destroys at once, while the contents of the textures made
// before may still wait for the immediate context. The frames stay right, and every texture holds its contents.
TEST_P(ThreadedCreation, BuffersDestroyedBesideADrawingContextLeaveTheContentsOfTexturesWhole)
{
    DrawWhileMaking(m_Device, [&](uint32_t texture) {
        CResource made = m_Device.CreateResource(MadeTexture(texture), TexelsOf(texture));
        const CResource destroyed = m_Device.CreateResource(BufferDescription(16, D3D10_DDI_BIND_VERTEX_BUFFER));
        return made;
    });
}

// Of every dimension and kind, also the texture of one texel that is made without contents and must read zero.
const SResourceDescription kMadeKinds[] = {
    {.Width = 8, .Height = 8, .MipLevels = 2, .ArraySize = 3},
    {.Dimension = D3D10DDIRESOURCE_TEXTURECUBE,
     .Width = 8,
     .Height = 8,
     .ArraySize = 6,
     .Usage = D3D10_DDI_USAGE_IMMUTABLE},
    {.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
     .Format = DXGI_FORMAT_R32_UINT,
     .Width = 8,
     .Height = 8,
     .Depth = 4,
     .MipLevels = 2},
    {.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Format = DXGI_FORMAT_R16_UINT, .Width = 32, .ArraySize = 4},
    {.Format = DXGI_FORMAT_BC1_UNORM, .Width = 16, .Height = 16},
    {.Width = 16, .Height = 16, .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET},
    BufferDescription(256, D3D10_DDI_BIND_VERTEX_BUFFER),
    BufferDescription(64, D3D10_DDI_BIND_CONSTANT_BUFFER),
    BufferDescription(256, D3D10_DDI_BIND_SHADER_RESOURCE),
    {},
};

// Contents of every subresource, one after the other, different for each `seed`; none for the single texel.
std::vector<std::byte> ContentsOf(const SResourceDescription& description, uint32_t seed)
{
    if (description.Width == 1) {
        return {};
    }
    size_t size = 0;
    for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
        size += description.Layout(subresource).Size();
    }
    std::vector<std::byte> contents(size);
    for (size_t index = 0; index < size; ++index) {
        contents[index] = static_cast<std::byte>(index * 7 + seed * 13 + 1);
    }
    return contents;
}

void ExpectContents(CDevice& device, const CResource& resource, std::span<const std::byte> contents)
{
    const SResourceDescription& description = resource.Description();
    size_t offset = 0;
    for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
        const std::vector<std::byte> read = device.Read<std::byte>(resource, subresource);
        const std::span<const std::byte> expected =
            contents.empty() ? std::span<const std::byte>() : contents.subspan(offset, read.size());
        EXPECT_TRUE(contents.empty() ? std::ranges::all_of(read, [](std::byte b) { return b == std::byte{0}; })
                                     : std::ranges::equal(read, expected))
            << "subresource " << subresource;
        offset += read.size();
    }
}

// Two threads make resources of every kind while the immediate context draws its frames and a deferred context
// records frames of its own on a fourth thread, whose lists the immediate context runs at the end.
TEST_P(ThreadedCreation, ResourcesOfEveryKindMadeBesideTwoDrawingContextsHoldTheirContents)
{
    constexpr uint32_t kEachMade = 6;
    constexpr uint32_t kMakers = 2;
    const CMisuseLog misuse;
    CFrames frames(m_Device);
    CFrames recorded(m_Device);
    std::vector<std::vector<CResource>> made(kMakers);
    std::vector<SPicture> pictures(kFrames);
    std::vector<CCommandList> lists;
    std::latch start(kMakers + 2);
    {
        std::vector<std::jthread> threads;
        for (uint32_t maker = 0; maker < kMakers; ++maker) {
            threads.emplace_back([&, maker] {
                start.arrive_and_wait();
                for (uint32_t round = 0; round < kEachMade; ++round) {
                    for (const SResourceDescription& kind : kMadeKinds) {
                        const uint32_t seed = static_cast<uint32_t>(made[maker].size()) * kMakers + maker;
                        made[maker].push_back(m_Device.CreateResource(kind, ContentsOf(kind, seed)));
                    }
                }
            });
        }
        threads.emplace_back([&] {
            CDeferredContext context(m_Device);
            start.arrive_and_wait();
            for (uint32_t frame = 0; frame < kFrames; frame += 6) {
                recorded.Record(context, frame);
                lists.push_back(context.Finish());
            }
        });
        start.arrive_and_wait();
        for (uint32_t frame = 0; frame < kFrames; ++frame) {
            pictures[frame] = frames.Draw(frame);
        }
    }
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        for (uint32_t x = 0; x < kTextureSize; ++x) {
            ASSERT_EQ(pictures[frame].At(x, 0), CFrames::Expected(frame, x)) << "frame " << frame << ", column " << x;
        }
    }
    for (uint32_t list = 0; list < lists.size(); ++list) {
        m_Device.Execute(lists[list]);
        const SPicture picture = recorded.Read();
        for (uint32_t x = 0; x < kTextureSize; ++x) {
            ASSERT_EQ(picture.At(x, 0), CFrames::Expected(list * 6, x)) << "list " << list << ", column " << x;
        }
    }
    for (uint32_t maker = 0; maker < kMakers; ++maker) {
        for (uint32_t index = 0; index < made[maker].size(); ++index) {
            const CResource& resource = made[maker][index];
            SCOPED_TRACE(testing::Message() << "maker " << maker << ", resource " << index);
            ExpectContents(m_Device, resource, ContentsOf(resource.Description(), index * kMakers + maker));
        }
    }
    EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, ThreadedCreation, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
