/*
 * Sends hand-built messages to the shared functions of the GPU model and compares the response
 * registers, or the memory they changed, with worked values. Exchange turns rows of dwords into a
 * payload, hands it to a new CSharedFunctions and returns the response as a row, while the fixture
 * itself supplies the surface and sampler and takes the render-target write. Generation, surface
 * memory, scratch and URB live in the fixture, so later exchanges of a test see what earlier ones
 * left. A test therefore binds its surface and picks its generation before it sends.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "host/gpu/messages/shared_functions.h"
#include "tests/host/gpu/kernel_builder.h"

namespace Host::Gpu::Testing {
namespace {

using enum SharedFunction;
using Row = std::vector<uint32_t>;

constexpr uint32_t n = 0xDEADDEAD; // stands for a never-written dword
constexpr uint32_t kR32Uint = 215;

// Binding 0 is a surface over memory whose dword i holds 100 + i.
class Messages : public testing::Test, IBindings, IFixedFunctions {
protected:
    // A result thus names its own address: 109 came from dword 9, unless the test has written
    // there.
    Messages() { std::iota(m_Memory.begin(), m_Memory.end(), 100); }

    void Bind(SurfaceType type, uint32_t pitch, uint32_t width, uint32_t height = 1)
    {
        // The whole surface is replaced, so LevelField has to be set after Bind. A pitch of 16 is
        // an element's size in a buffer and a row's in a texture.
        m_Surface = {.Type = type,
                     .FormatCode = kR32Uint,
                     .Allocation = {reinterpret_cast<uint8_t*>(m_Memory.data()), 4 * m_Memory.size()},
                     .Pitch = pitch,
                     .Width = width,
                     .Height = height};
    }

    // Returns the first `count` dwords of the response. Rows shorter than a register are padded with never-written
    // dwords.
    Row Exchange(SharedFunction target, uint32_t descriptor, uint32_t lanes, std::vector<Row> payload, size_t count = 0)
    {
        SMessage message;
        message.Target = target;
        message.Descriptor = descriptor | Lengths(static_cast<uint32_t>(payload.size()), 0);
        message.ExecSize = 8;
        message.EnabledLanes = lanes;
        message.Scratch = &m_Scratch;
        for (Row& row : payload) {
            row.resize(kRegisterDwords, n);
            for (const uint32_t dword : row) {
                message.Payload.push_back(dword == n ? SValue{0, UINT32_MAX} : SValue{dword});
            }
        }
        CSharedFunctions({m_Generation, this, this, &m_Urb}).Receive(message);
        Row response(32 * kRegisterDwords, n);
        for (const auto& [index, value] : message.Response) {
            response[index] = value.IsWritten() ? value.Dword() : n;
        }
        response.resize(count);
        return response;
    }

    const SSurface& Surface(uint32_t) override { return m_Surface; }
    const SSamplerState& Sampler(uint32_t) override { return m_Sampler; }
    void WriteRenderTarget(const SRenderTargetWrite& write) override { m_Written = write; }

    Generation m_Generation = Generation::Ryss_0;
    std::array<uint32_t, 64> m_Memory;
    SSurface m_Surface;
    SSamplerState m_Sampler;
    CTrackedMemory m_Scratch{64};
    CUrb m_Urb;
    SRenderTargetWrite m_Written;
};

TEST_F(Messages, ConstantsEndInZeros)
{
    Bind(SurfaceType::Buffer, 16, 3);
    // Element 2 starts at byte 32, so dwords 8 to 11 answer; the other index, 3, is past the last
    // element and gives zeros.
    EXPECT_EQ(Exchange(ConstantCache, Lengths(0, 1) | 2 << 14, 0xFF, {{2, n, n, n, 3}}, 8),
              (Row{108, 109, 110, 111, 0, 0, 0, 0}));
    m_Generation = Generation::Welk;
    // The header's 1 is added to a lane's index: 1 + 4 reads 105, and 1 + 11 is the first dword
    // past the 12 bound ones. Lane 1 is disabled, and lane 3's unknown index gives an unknown
    // result.
    EXPECT_EQ(Exchange(ConstantCache, Lengths(0, 1, true) | 6 << 13 | 2 << 8, 0xD, {{n, n, 1}, {4, 4, 11, n}}, 4),
              (Row{105, n, 0, n}));
}

TEST_F(Messages, ScratchKeepsDisabledLanesAndNeverWrittenValues)
{
    constexpr uint32_t kOneRegister = 2 << 8 | 255;
    Exchange(DataCache, Lengths(0, 0, true) | 8 << 14 | kOneRegister, 0xFF, {{n, n, 2}, {1, 2, 3, 4}});
    // With lanes 1 and 2 enabled, 2 becomes 6 and 3 becomes never-written again, while lanes 0 and
    // 3 keep their 1 and 4.
    Exchange(DataCache, Lengths(0, 0, true) | 8 << 14 | kOneRegister, 0x06, {{n, n, 2}, {5, 6, n, 8}});
    EXPECT_EQ(Exchange(DataCache, Lengths(0, 1, true) | kOneRegister, 0xFF, {{n, n, 2}}, 4), (Row{1, 6, n, 4}));
    EXPECT_NE(FaultOf([&] {
                  Exchange(DataCache, Lengths(0, 0, true) | 8 << 14 | kOneRegister, 1, {{n, n, 4}, {}});
              }),
              "");
}

TEST_F(Messages, StructuredWritesObeyBoundsAndThePixelMask)
{
    Bind(SurfaceType::StructuredBuffer, 8, 3);
    constexpr uint32_t kWriteXy = Lengths(0, 0, true) | 13 << 14 | 0x2C << 8;
    const Row header = {n, n, n, n, n, n, n, 0xD};
    // Lane 0 writes x at dword 1, but its y would leave the 8-byte element and is dropped. Lane 1
    // is off in the header's mask 0xD, so its unknown data raises no fault. Lane 2 fills dwords 4
    // and 5, and lane 3 names an element past the last.
    Exchange(DataCache, kWriteXy, 0xF, {header, {0, 1, 2, 3}, {4, 0, 0, 0}, {1, n, 3, 4}, {5, n, 7, 8}});
    EXPECT_EQ(Row(m_Memory.begin(), m_Memory.begin() + 7), (Row{100, 1, 102, 103, 3, 7, 106}));
    EXPECT_NE(FaultOf([&] {
                  Exchange(DataCache, kWriteXy, 1, {header, {0}, {0}, {1}, {n}});
              }).find("never-written"),
              std::string::npos);
    EXPECT_NE(FaultOf([&] {
                  Exchange(DataCache, kWriteXy, 1, {header, {0}, {1}, {1}});
              }).find("instead of"),
              std::string::npos);
}

TEST_F(Messages, AtomicsRunInLaneOrder)
{
    Bind(SurfaceType::Buffer, 1, 16);
    // Dword 1 holds 101: lane 0 matches it and stores 7, lane 1 finds 7 and fails, lane 2 matches
    // 7 and stores 9. The response is what each lane found.
    EXPECT_EQ(Exchange(DataCache, Lengths(0, 1) | 6 << 14 | 0x3E << 8, 7, {{4, 4, 4}, {101, 101, 7}, {7, 8, 9}}, 3),
              (Row{101, 7, 7}));
    EXPECT_EQ(m_Memory[1], 9u);

    m_Generation = Generation::Ryss_5;
    Bind(SurfaceType::Texture2D, 16, 4, 4);
    const Row header = {n, n, n, n, n, n, n, 0xFF};
    // Texel (1, 2) is dword 9: two adds of 5 find 109 and then 114. Column 4 lies outside and
    // gives 0.
    EXPECT_EQ(Exchange(SecondDataCache, Lengths(0, 1, true) | 6 << 14 | 0x27 << 8, 7,
                       {header, {1, 1, 4}, {2, 2, 0}, {5, 5, 5}}, 3),
              (Row{109, 114, 0}));
}

TEST_F(Messages, SamplerTakesEachGenerationsParameterOrder)
{
    Bind(SurfaceType::Texture2D, 16, 4, 4);
    m_Surface.LevelField = 1;
    constexpr uint32_t kLoad = 7 << 12;
    // The level comes between u and v here, but in the fourth row on Welk. Level 1 is stored below
    // the four rows of level 0, so its texel (1, 1) is dword 5 * 4 + 1 = 21.
    EXPECT_EQ(Exchange(SharedFunction::Sampler, Lengths(0, 4) | 1 << 17 | kLoad, 0xF,
                       {{1, 1, 4, n}, {0, 1, 0, 0}, {2, 1, 0, 0}}, 4),
              (Row{109, 121, 0, n}));
    m_Generation = Generation::Welk;
    EXPECT_EQ(Exchange(SharedFunction::Sampler, Lengths(0, 4) | 1 << 16 | kLoad, 3, {{1, 1}, {2, 1}, {}, {0, 1}}, 2),
              (Row{109, 121}));
    // Dwords 0 and 4 ask for the sizes of levels 1 and 2. Level 1 is 2 by 2; level 2 does not
    // exist, so its sizes are 0, but the level count of 2 comes back in both halves.
    EXPECT_EQ(Exchange(SharedFunction::Sampler, Lengths(0, 1) | 10 << 12, 0xFF, {{1, n, n, n, 2}}, 8),
              (Row{2, 2, 0, 2, 0, 0, 0, 2}));
}

TEST_F(Messages, SamplerTakesTheLevelFromTheQuad)
{
    Bind(SurfaceType::Texture2D, 16, 4, 4);
    m_Surface.LevelField = 1;
    m_Sampler.Mips = MipFilter::Nearest;
    const uint32_t quarter = FloatBits(0.25f);
    const uint32_t half = FloatBits(0.5f);
    // Lanes 3 and 7 alone are enabled, yet their disabled neighbours supply the differences that
    // choose the level. A step of 0.25 is one texel of four, so level 0 gives 105; a step of 0.5
    // is two texels, so level 1 gives 121.
    const Row response =
        Exchange(SharedFunction::Sampler, Lengths(0, 4) | 1 << 17, 0x88,
                 {{0, quarter, 0, quarter, 0, half, 0, half}, {0, 0, quarter, quarter, 0, 0, half, half}}, 8);
    EXPECT_EQ(response, (Row{n, n, n, 105, n, n, n, 121}));
}

TEST_F(Messages, UrbSlotsHaveTheirOwnEntriesOffsetsAndMasks)
{
    const uint32_t first = m_Urb.Allocate(96);
    const uint32_t second = m_Urb.Allocate(96);
    constexpr uint32_t kPerSlot = 1 << 14 | 1 << 16;
    // Slot offsets 0 and 1 are added to the descriptor's 1. The read names the same places as 2
    // and 4, for its unit is half as large. Mask 0x3F00 lets six dwords through, so the last two
    // stay never-written.
    Exchange(Urb, Lengths(0, 0, true) | kPerSlot | 1 << 3, 0xFF,
             {{first, second, n, 0, 1, 0x3F00}, {1, 2, 3, 4, 5, 6, 7, 8}});
    EXPECT_EQ(Exchange(Urb, Lengths(0, 1, true) | kPerSlot | 3, 0xFF, {{first, second, n, 2, 4}}, 8),
              (Row{1, 2, 3, 4, 5, 6, n, n}));

    m_Generation = Generation::Welk;
    Exchange(Urb, Lengths(0, 0, true) | 1 << 10 | 2 << 4, 0x0F, {{first}, {}, {9}});
    EXPECT_EQ(m_Urb.Entry(first).Load(80), SValue{9});
}

// The semaphores are rows of the URB, of 64 bytes, and a counter a dword of them: one that would count in bytes that a
// stage keeps, or beyond the URB, faults and names them; one in rows that no stage holds counts.
TEST_F(Messages, UrbCountersFaultWhereAStageKeepsItsEntriesOrConstants)
{
    m_Urb.Lay({.Bytes = 4096,
               .Areas = {{"the vertex stage's pushed constants", 0, 64}, {"the domain stage's entries", 1024, 3968}}});
    constexpr uint32_t kIncrement = Lengths(0, 1, true) | 5;
    // The response is the count before the increment. Row 62 begins at byte 3968, just past the
    // domain stage's entries, and counter 15 of row 63 is the URB's last dword.
    const auto increment = [&](uint32_t row, uint32_t counter) {
        return Exchange(Urb, kIncrement | counter << 3, 0xFF, {{row}}, 1);
    };
    EXPECT_EQ(increment(62, 0), Row{0});
    EXPECT_EQ(increment(62, 0), Row{1});
    EXPECT_EQ(increment(63, 15), Row{0});
    EXPECT_EQ(increment(1, 0), Row{0});
    const struct {
        uint32_t Row, Counter;
        const char* Fault;
    } kOverlaps[] = {
        {0, 0,
         "counter 0 of the semaphore at row 0 (byte 0) lies in the vertex stage's pushed constants (bytes 0 to 63)"},
        {0, 15, "(byte 60) lies in the vertex stage's pushed constants"},
        {61, 15, "(byte 3964) lies in the domain stage's entries (bytes 1024 to 3967)"},
        {16, 0, "(byte 1024) lies in the domain stage's entries"},
        {63, 16, "(byte 4096) lies beyond the URB's 4096 bytes"},
    };
    for (const auto& overlap : kOverlaps) {
        EXPECT_NE(FaultOf([&] { increment(overlap.Row, overlap.Counter); }).find(overlap.Fault), std::string::npos)
            << overlap.Fault;
    }
}

TEST_F(Messages, RenderTargetWritesAreTakenApart)
{
    const Row mask = {n, n, n, n, n, n, n, 0x0200};
    // Mask 0x0200 and the upper word of dword 4 both belong to lane 9, which is pixel 1 of a write
    // that starts at lane 8. After the coverage row come four rows of colour, four of second
    // colour and one of depth.
    Exchange(RenderCache, Lengths(0, 0, true) | 12 << 14 | 3 << 8, 0xFF,
             {{}, mask, {n, n, n, n, 0x50000}, {n, 1}, {}, {}, {}, {}, {}, {}, {n, 2}, {n, 3}});
    const SRenderTargetWrite::SPixel& pixel = m_Written.Pixels[1];
    EXPECT_EQ(m_Written.FirstLane, 8u);
    EXPECT_EQ(m_Written.PixelMask, 2u);
    EXPECT_EQ((Row{pixel.Coverage.Dword(), pixel.Color[0].Dword(), pixel.SecondColor[3].Dword(), pixel.Depth.Dword()}),
              (Row{5, 1, 2, 3}));
    EXPECT_NE(FaultOf([&] { Exchange(RenderCache, 12 << 14, 0xFF, {{}, {}, {}, {}}); }), "");
}

} // namespace
} // namespace Host::Gpu::Testing
