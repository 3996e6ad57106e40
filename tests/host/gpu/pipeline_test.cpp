/*
 * Runs whole command batches on the GPU model, and checks the tessellator and the geometry
 * thread's counts by themselves. A batch test builds a CBatchRig, puts state and kernels into its
 * allocations, records commands and draws, and after Execute reads pixels, counters, fences or the
 * text of a fault. A state command has to be recorded before the draw it is to affect. The
 * tessellator tests pass factors through TessellateFactors to get a mesh, whose points and
 * triangles are then compared, counted or summed by area.
 */
#include "batch_rig.h"
#include "host/gpu/pipeline/synchronised_counts.h"
#include "host/gpu/pipeline/tessellator.h"
#include "host/gpu/pipeline/tessellator_joins.h"
#include "host/gpu/snapshot.h"
#include "tests/support/tessellation_examples.h"

#include <cmath>
#include <gmock/gmock.h>
#include <limits>
#include <span>

namespace Host::Gpu::Testing {
namespace {

using enum CBatchRig::Allocation;

constexpr Generation kGenerations[] = {Generation::Welk, Generation::Ryss_0};
constexpr uint32_t kPoints = 1, kLines = 2, kTriangles = 4, kStrip = 5;

// In pixels.
Position At(float x, float y, float z = 0.5f, float w = 1)
{
    // The target is 4 by 4 pixels: x from 0 to 4 becomes -1 to 1 and y is turned over, so At(4, 0)
    // is (1, 1). Multiplying by w undoes the later division, so a vertex keeps its place on the
    // screen whatever nonzero w it has.
    return {(x / 2 - 1) * w, (1 - y / 2) * w, z * w, w};
}

// The upper left half of the target. Its slanted edge runs through the centres of the pixels from
// (3, 0) to (0, 3), and those stay uncovered.
const std::vector<Position> kCorner = {At(0, 0), At(4, 0), At(0, 4)};

// Two triangles over the whole target; left and right are the depths at x = 0 and x = 4. The
// centres of the columns lie 1/8, 3/8, 5/8 and 7/8 of the way between them.
std::vector<Position> Screen(float left, float right)
{
    return {At(0, 0, left), At(4, 0, right), At(0, 4, left), At(4, 4, right)};
}

// Each pixel's alpha as a digit.
std::string Picture(const CBatchRig& rig)
{
    // The pixel kernel puts out the interpolated position, so alpha is the vertices' w: 1 by
    // default, 2 for a draw that a test wants to tell apart. A sum above 9 would no longer be a
    // digit.
    std::string picture;
    for (uint32_t i = 0; i < 16; ++i) {
        picture += i != 0 && i % 4 == 0 ? " " : "";
        picture += static_cast<char>('0' + std::lround(rig.Pixel(i % 4, i / 4)[3]));
    }
    return picture;
}

TEST(GpuPipeline, CoversEachPixelOfAPrimitiveOnce)
{
    const struct {
        const char* Name;
        uint32_t Topology;
        std::vector<Position> Vertices;
        const char* Expected;
    } cases[] = {
        {"a bottom-right edge is outside", kTriangles, kCorner, "1110 1100 1000 0000"},
        {"back face", kTriangles, {At(0, 0), At(0, 4), At(4, 0)}, "0000 0000 0000 0000"},
        {"shared edge", kStrip, Screen(0, 1), "1111 1111 1111 1111"},
        {"near and far plane", kStrip, Screen(-0.5f, 1.5f), "0110 0110 0110 0110"},
        {"beyond the viewport", kTriangles, {At(-9, -9), At(40, -9), At(-9, 40)}, "1111 1111 1111 1111"},
        {"line without its end", kLines, {At(0.5f, 1.5f), At(3.5f, 1.5f)}, "0000 1110 0000 0000"},
        {"points add up", kPoints, {At(2.5f, 3.5f), At(2.5f, 3.5f)}, "0000 0000 0000 0020"},
    };
    for (const Generation generation : kGenerations) {
        for (const auto& test : cases) {
            CBatchRig rig(generation);
            // Blending adds, so a digit counts how often a pixel was covered: a shared edge drawn
            // by both triangles would show as 2, one drawn by neither as 0. In the case with the
            // planes the columns have depths -0.25, 0.25, 0.75 and 1.25, which leaves the middle
            // two.
            rig.Put<uint32_t>(Dynamic, CBatchRig::kBlend, {1u << 31 | 1 << 5 | 1});
            rig.Draw(test.Topology, test.Vertices);
            rig.Execute();
            EXPECT_EQ(Picture(rig), test.Expected) << test.Name;
        }
    }
}

TEST(GpuPipeline, InterpolatesWithPerspective)
{
    for (const Generation generation : kGenerations) {
        CBatchRig rig(generation);
        // The different w make interpolation that ignores them go wrong visibly. At the centre of
        // pixel (2, 1), x / w and y / w must both come back as 0.25.
        rig.Draw(kTriangles, {At(0, 0), At(8, 0, 0.5f, 4), At(0, 8, 0.5f, 2)});
        rig.Execute();
        const Position pixel = rig.Pixel(2, 1);
        EXPECT_NEAR(pixel[0] / pixel[3], At(2.5f, 1.5f)[0], 1e-5);
        EXPECT_NEAR(pixel[1] / pixel[3], At(2.5f, 1.5f)[1], 1e-5);
    }
}

TEST(GpuPipeline, TestsDepthAndCountsPassedSamples)
{
    for (const Generation generation : kGenerations) {
        CBatchRig rig(generation);
        // The strip passes at all 16 pixels and leaves depths 0.125, 0.375, 0.625 and 0.875 in its
        // columns. The triangle at 0.5 is greater than the first two, so 8 more samples pass, and
        // its w of 2 shows where.
        rig.Put<uint32_t>(Dynamic, CBatchRig::kDepthStencil, {0, 0, 1u << 31 | 5 << 27 | 1 << 26}); // greater
        rig.Draw(kStrip, Screen(0, 1));
        rig.Draw(kTriangles, {At(0, 0, 0.5f, 2), At(8, 0, 0.5f, 2), At(0, 8, 0.5f, 2)});
        // A tag gives the allocation and offset of the address in the command that follows it, so
        // nothing may be recorded between the two.
        rig.Tag(0x7A00, Results, 8);
        rig.Command(0x7A00, 5, {2 << 14});
        rig.Execute();
        EXPECT_EQ(Picture(rig), "2211 2211 2211 2211");
        EXPECT_EQ(rig.Get<uint64_t>(Results, 8), 16u + 8);
    }
}

TEST(GpuPipeline, StreamsOutOnlyWholePrimitivesThatFit)
{
    CBatchRig rig(Generation::Ryss_0);
    // There is room for five vertices of 16 bytes, but the strip's two triangles need six. The
    // second triangle is left out as a whole: vertex 2 is there and the place of vertex 3 is still
    // zero, though two more vertices would have fitted.
    rig.Command(0xF918, 4, {Results, 5 * 16, 0});
    rig.Command(0x7918, 4, {16});
    rig.Command(0x7917, 5, {1, 1, 1 << 4 | 0xF});
    rig.Command(0x781E, 3, {3u << 30 | 1 << 8}); // and do not render
    rig.Draw(kStrip, Screen(0, 1));
    rig.Execute();
    EXPECT_EQ(rig.Get<Position>(Results, 2 * 16), At(0, 4, 0));
    EXPECT_EQ(rig.Get<Position>(Results, 3 * 16), Position{});
    EXPECT_EQ(Picture(rig), "0000 0000 0000 0000");
}

TEST(GpuPipeline, StencilMasksALaterDraw)
{
    CBatchRig rig(Generation::Ryss_0);
    rig.Tag(0x7805, Depth, 0);
    rig.Command(0x7805, 7, {1 << 29 | 1 << 27 | 1 << 18 | 127, 0, 3 << 18 | 3 << 4});
    rig.Tag(0x7806, Results, 0);
    rig.Command(0x7806, 3, {127});
    // Passes where the stencil equals 0, and increments it there.
    rig.Put<uint32_t>(Dynamic, CBatchRig::kDepthStencil, {1u << 31 | 3 << 28 | 3 << 19 | 1 << 18, 0xFFFF0000});
    // The first triangle covers six pixels and raises their stencil from 0 to 1. The second, with
    // w 2, covers the whole target but passes where the stencil is still 0, so the first draw's
    // digits survive.
    rig.Draw(kTriangles, kCorner);
    rig.Draw(kTriangles, {At(0, 0, 0.5f, 2), At(8, 0, 0.5f, 2), At(0, 8, 0.5f, 2)});
    rig.Execute();
    EXPECT_EQ(Picture(rig), "1112 1122 1222 2222");
}

TEST(GpuCommands, PredicateSkipsDraws)
{
    for (const uint32_t source : {0u, 7u}) {
        CBatchRig rig(Generation::Ryss_0);
        // The other source is left at 0, so 0 compares equal and the draw runs, while 7 differs
        // and skips it. The last argument of Draw makes the draw heed the predicate.
        rig.Command(0x1100, 3, {Register::kPredicateSource0, source});
        rig.Add({0x06000082}); // load whether the sources are equal
        rig.Draw(kTriangles, kCorner, true);
        rig.Execute();
        EXPECT_EQ(rig.Counts.Draws, source == 0 ? 1u : 0u);
    }
}

TEST(GpuCommands, WithoutWorkStateIsStillHeldAndFencesAreWritten)
{
    for (const Generation generation : kGenerations) {
        CBatchRig rig(generation);
        // The draws leave no pixels, yet the batch is still walked: the callback sees the state at
        // each of them, and the fence gets its 42.
        rig.Options.RunsWork = false;
        rig.Draw(kTriangles, kCorner);
        rig.Command(0x7818, 2, {3});
        rig.Draw(kTriangles, kCorner);
        rig.Tag(0x7A00, Fence, 0);
        rig.Command(0x7A00, 5, {1 << 14, 0, 42});
        Dwords masks;
        rig.Execute([&](const CHeldState& state, const SCommand& work) {
            // The first draw sees the rig's own mask of 1 and the second the 3 sent between them,
            // so state is taken per draw and not at the end of the batch.
            masks.push_back(TakeSnapshot(state, work).at("sample mask").back());
            EXPECT_EQ(BoundKernels(state, Stage::Pixel).at(0).size(), 5 * sizeof(SCode));
        });
        EXPECT_EQ(masks, (Dwords{1, 3}));
        EXPECT_EQ(rig.Get<uint64_t>(Fence, 0), 42u);
        EXPECT_EQ(Picture(rig), "0000 0000 0000 0000");
    }
}

// The rig's batch has surface records, a binding table and tagged commands to be stepped over, and then a draw that a
// reading model refuses, for the compute pipeline is selected, and a surface record with no word of zero.
// A Ryss while has one target; what its second field holds (a source's swizzle, as the encoder leaves it) must not
// carry the measured kernel past its end.
TEST(GpuCommands, ABoundKernelEndsAtItsLastSendWhateverAWhileHoldsBeyondItsTarget)
{
    for (const Generation generation : {Generation::Ryss_0, Generation::Ryss_5}) {
        CBatchRig rig(generation);
        rig.Options.RunsWork = false;
        // The measure has to stop after these three instructions, at the send that ends the
        // thread. If the 20 in the while's second field were taken as a jump, the kernel would
        // seem to reach far beyond it. The kernel is measured without being run.
        const std::vector<SCode> pixel = {
            Op(Opcode::Mov, 8, Grf(112), Grf(2)),
            Branch(generation, Opcode::While, -1, 20),
            SendTo(SharedFunction::RenderCache, 8, {}, 112, 1u << 31 | Lengths(1, 0)),
        };
        rig.Put(Kernels, CBatchRig::kPixelKernel, pixel);
        rig.Draw(kTriangles, kCorner);
        size_t size = 0;
        rig.Execute(
            [&](const CHeldState& state, const SCommand&) { size = BoundKernels(state, Stage::Pixel).at(0).size(); });
        EXPECT_EQ(size, pixel.size() * sizeof(SCode));
    }
}

TEST(GpuCommands, OnlySignallingFencesStepsOverAllButTheWrites)
{
    Dwords surface = {0xF8FF0002, Target << 16 | 3, 0, 1};
    surface.resize(surface.size() + 8, ~0u);
    const Dwords fence = {0xFA000001, Fence, 0, 0x7A000003, 1 << 14, 0, 42, 0};
    const struct {
        Dwords Added;
        const char* Complaint;
    } cases[] = {
        {{}, nullptr},
        {{0x78FF0000, 0}, "unknown command 0x78ff0000"},
        {{0x780900FF}, "too early"},
        {{0x90000001, Fence, 8, 0x10000003, 0, 0, 1, 0}, "marker"},
    };
    for (const Generation generation : kGenerations) {
        for (const auto& c : cases) {
            CBatchRig rig(generation);
            rig.Options.OnlySignalsFences = true;
            // With this pipeline selected, a draw faults in the corruption test below. That no
            // fault comes here shows that the draw was stepped over and not merely left without
            // effect.
            rig.Add({0x69040002});
            rig.Draw(kTriangles, kCorner);
            rig.Add(surface);
            rig.Add(c.Added);
            rig.Add(fence);
            const std::string fault = FaultOf([&] { rig.Execute(); });
            // Stepping over commands does not excuse malformed ones: an unknown code, a command
            // that ends too early or a wrong marker still faults. The batch then stops before its
            // fence, so the checks further down do not apply.
            if (c.Complaint != nullptr) {
                EXPECT_PRED_FORMAT2(testing::IsSubstring, c.Complaint, fault);
                continue;
            }
            EXPECT_EQ(fault, "");
            EXPECT_EQ(rig.Get<uint64_t>(Fence, 0), 42u);
            EXPECT_EQ(rig.Counts.Draws, 0u);
            EXPECT_EQ(Picture(rig), "0000 0000 0000 0000");
        }
    }
}

TEST(GpuCommands, RefusesCorruptedBatchesAndKernels)
{
    // Each row corrupts the batch (added before the draw, or the header) or one instruction of the pixel kernel, and
    // the fault names the command at which it stops: the added one, or the draw.
    using Corruption = SCode (*)(SCode);
    // Stands for no command: the loop recognises this value and damages the batch's first dword
    // instead, lowering 0x00030aeb by one.
    const Dwords header = {~0u};
    // AtDraw tells where the fault is expected: a malformed command faults where it stands, while
    // bad state or a bad kernel shows when the draw uses it. Instruction and Corrupt change one of
    // the pixel kernel's five instructions of 16 bytes. Once a nop replaces the last one, nothing
    // ends the thread there, and reading goes on to offset 0x50, where opcode 0 stops it.
    const struct {
        Dwords Added;
        const char* Complaint;
        bool AtDraw = false;
        uint32_t Instruction = 0;
        Corruption Corrupt = nullptr;
    } cases[] = {
        {header, "starts with 0x00030aea instead of a batch header"},
        {{0x78FF0000, 0}, "unknown command 0x78ff0000"},
        {{0x78180001, 1, 0}, "sample mask: wrong length"},
        {{0x780900FF}, "too early"},
        {{0x12000001, 0x2350, 0}, "its tag has 0 dwords"},
        {{0x92000001, Results, 0, 0x78180000, 1}, "instead of its command"},
        {{0x92000001, 99, 0, 0x12000001, 0x2350, 0}, "allocation 99"},
        {{0x92000001, Results, 4096, 0x12000001, 0x2350, 0}, "(4 bytes at 0x1000) is outside its allocation"},
        {{0x90000001, Fence, 8, 0x10000003, 0, 0, 1, 0}, "marker"},
        {{0x69040002}, "pipeline 2 is selected", true},
        {{0xF8FE0000, 1 << 16 | 1, 0x80}, "no surface state was sent", true},
        {{0x78090003, 1 << 25, 0x22220000, 1 << 25, 0x11110000}, "lane 0 at (0, 0): the red output", true},
        {{}, "kernel offset 0x10: unknown opcode 3", true, 1, [](SCode) { return Op(static_cast<Opcode>(3), 8); }},
        {{},
         "kernel offset 0x20, cmp (0a600010 200077a0 008d0040 008d0040): conditional modifier 10",
         true,
         2,
         [](SCode) { return Op(Opcode::Cmp, 8, {}, Grf(2, Type::F), Grf(2, Type::F)).Function(10); }},
        // The red plane reads its barycentrics from r90, which the payload leaves unwritten.
        {{},
         "the red output depends on a never-written value",
         true,
         0,
         [](SCode plane) { return plane.SecondSourceAt(90); }},
        {{}, "kernel offset 0x50: unknown opcode 0", true, 4, [](SCode) { return Op(Opcode::Nop, 1); }},
        {{},
         "kernel offset 0x40, jmpi (00600020 20000000 00000000 0000fffe): the thread does not end",
         true,
         4,
         [](SCode) { return Branch(Generation::Ryss_0, Opcode::Jmpi, -1); }},
    };
    for (const Generation generation : kGenerations) {
        for (const auto& c : cases) {
            CBatchRig rig(generation);
            // Taken before the command is appended, this is the byte offset at which it will lie.
            const auto added = static_cast<uint32_t>(4 * rig.Commands.size());
            if (c.Added == header) {
                rig.Commands[0] -= 1;
            } else {
                rig.Add(c.Added);
            }
            if (c.Corrupt != nullptr) {
                const uint32_t at = CBatchRig::kPixelKernel + sizeof(SCode) * c.Instruction;
                rig.Put(Kernels, at, std::vector{c.Corrupt(rig.Get<SCode>(Kernels, at))});
            }
            rig.Draw(kTriangles, kCorner);
            const std::string fault = FaultOf([&] { rig.Execute(); });
            EXPECT_PRED_FORMAT2(testing::IsSubstring, c.Complaint, fault);
            uint32_t offset = ~0u;
            EXPECT_EQ(std::sscanf(fault.c_str(), "batch 1, offset 0x%x", &offset), 1) << fault;
            EXPECT_EQ(offset, c.Added == header ? 0 : c.AtDraw ? rig.LastDraw : added) << fault;
        }
    }
}

// Each generation knows only its own commands, though the codes of the two lie side by side.
TEST(GpuCommands, RefusesACommandOfTheOtherGeneration)
{
    for (const Generation generation : kGenerations) {
        // Each model is handed a command that the other one knows, and must call it unknown
        // instead of setting state from it.
        const bool isWelk = generation == Generation::Welk;
        // Ryss's vertex binding table, and Welk's binding-table pointers.
        const Dwords other = isWelk ? Dwords{0x78260000, 0} : Dwords{0x78010002, 0, 0, 0};
        CBatchRig rig(generation);
        rig.Add(other);
        rig.Draw(kTriangles, kCorner);
        const std::string fault = FaultOf([&] { rig.Execute(); });
        EXPECT_PRED_FORMAT2(testing::IsSubstring, isWelk ? "unknown command 0x78260000" : "unknown command 0x78010002",
                            fault);
    }
}

enum TessellatorCode : uint32_t { kQuad = 0, kTriangle = 1, kIsoline = 2 };
enum PartitioningCode : uint32_t { kInteger = 0, kOdd = 1, kEven = 2 };
enum OutputCode : uint32_t { kPointOutput = 0, kLineOutput = 1, kClockwise = 2, kCounterClockwise = 3 };

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int32_t kOne = 0x10000;

// A triangle has three edges and one inside, a quad four edges and then the insides along u and v.
// An isoline patch has two factors: the segments along a line, then the number of lines.
struct SFactors {
    uint32_t Domain;
    uint32_t Partitioning;
    std::vector<float> Factors; // edges, then the insides
};

// The factors lie below dword 7 of the patch's entry, as the hull stage writes them.
STessellation TessellateFactors(const SFactors& patch, uint32_t output)
{
    CTrackedMemory entry(32);
    for (size_t index = 0; index < patch.Factors.size(); ++index) {
        // The first factor goes to dword 7, the next to dword 6, and so on down to dword 2 for a
        // quad's sixth. The eight dwords of the entry hold no more than that plus two unused ones.
        entry.Store(4 * (7 - index), {FloatBits(patch.Factors[index])});
    }
    SCommand command;
    // The last two dwords are the largest factors allowed, 63 under fractional_odd and 64
    // otherwise, so a factor of 100 is cut down to them.
    command.Dwords = {0, patch.Partitioning << 12 | output << 8 | patch.Domain << 4 | 1, FloatBits(63), FloatBits(64)};
    return Tessellate(command, entry);
}

// In 16.16 fixed point.
using Fixed = std::array<int32_t, 3>;

DomainPoint ToDomain(const Fixed& point)
{
    // Values up to 0x10000 and a division by a power of two are exact in a float, which is why the
    // tests can compare points to the bit.
    return {point[0] / 65536.0f, point[1] / 65536.0f, point[2] / 65536.0f};
}

// Puts the points in place of their indices, so comparisons do not depend on how a mesh numbers or
// shares them.
std::vector<std::vector<DomainPoint>> CornersOf(const STessellation& mesh)
{
    std::vector<std::vector<DomainPoint>> primitives;
    for (const Dwords& primitive : mesh.Primitives) {
        auto& corners = primitives.emplace_back();
        for (const uint32_t point : primitive) {
            corners.push_back(mesh.Points[point]);
        }
    }
    return primitives;
}

// Point output gives each point of the patch's layout in the layout's order: the points to the bit.
TEST(GpuTessellator, PointOutputFollowsTheLayout)
{
    constexpr int32_t k3 = 0x5555, k23 = 0xAAAB, kH = 0x8000, kC = 21845;
    // Fractional steps lie between those of the neighbouring segment counts. Under fractional_odd
    // 2.5 is three quarters of the way from 1 to 3, so the first step is 3/4 of a third, 0x4000.
    // Under fractional_even it is a quarter of the way from 2 to 4, so the first inner point moves
    // from 0.5 a quarter of the way to 0.25, which gives 0x7000. A triangle's three coordinates
    // add up to 0x10000, hence the 21846 in its centre.
    const struct {
        SFactors Patch;
        std::vector<Fixed> Points;
    } cases[] = {
        {{kTriangle, kInteger, {1, 1, 1, 1}}, {{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}}},
        // One edge of two segments raises the inside to two.
        {{kTriangle, kInteger, {2, 1, 1, 1}}, {{0, kH, kH}, {0, kOne, 0}, {0, 0, kOne}, {kOne, 0, 0}, {kC, kC, 21846}}},
        {{kTriangle, kInteger, {3, 2, 1, 4}},
         {{0, 21845, 43691},
          {0, 43691, 21845},
          {0, 65536, 0},
          {10923, 27306, 27307},
          {10923, 43690, 10923},
          {0, 0, 65536},
          {32768, 0, 32768},
          {10922, 10923, 43691},
          {27306, 10923, 27307},
          {65536, 0, 0},
          {27306, 27307, 10923},
          {43690, 10923, 10923},
          {kC, kC, 21846}}},
        {{kQuad, kInteger, {1, 1, 1, 1, 1, 1}}, {{0, 0, 0}, {kOne, 0, 0}, {0, kOne, 0}, {kOne, kOne, 0}}},
        {{kQuad, kInteger, {2, 2, 2, 2, 2, 2}},
         {{0, 0, 0},
          {kH, 0, 0},
          {kOne, 0, 0},
          {kH, kH, 0},
          {0, kOne, 0},
          {kH, kOne, 0},
          {kOne, kOne, 0},
          {0, kH, 0},
          {kOne, kH, 0}}},
        {{kQuad, kInteger, {3, 1, 1, 1, 1, 1}},
         {{0, 0, 0}, {kOne, 0, 0}, {kH, kH, 0}, {0, kOne, 0}, {kOne, kOne, 0}, {0, k3, 0}, {0, k23, 0}}},
        // Edges of one segment raise no inside: the grid has no columns.
        {{kQuad, kInteger, {1, 1, 1, 1, 1, 3}}, {{0, 0, 0}, {kOne, 0, 0}, {0, kOne, 0}, {kOne, kOne, 0}}},
        // The raised fractional_odd insides step nowhere from their ends, so the grid lies on the corners.
        {{kQuad, kOdd, {1, 1, 1, 2, 1, 1}},
         {{0, 0, 0},
          {kOne, 0, 0},
          {0, 0, 0},
          {kOne, 0, 0},
          {0, kOne, 0},
          {kOne, kOne, 0},
          {0, kOne, 0},
          {0x2AAB, kOne, 0},
          {0xD555, kOne, 0},
          {kOne, kOne, 0}}},
        {{kIsoline, kInteger, {3, 2}},
         {{0, 0, 0}, {k3, 0, 0}, {k23, 0, 0}, {kOne, 0, 0}, {0, kH, 0}, {k3, kH, 0}, {k23, kH, 0}, {kOne, kH, 0}}},
        {{kIsoline, kInteger, {1, 3}},
         {{0, 0, 0}, {kOne, 0, 0}, {0, k3, 0}, {kOne, k3, 0}, {0, k23, 0}, {kOne, k23, 0}}},
        {{kIsoline, kOdd, {1.5f, 1}}, {{0, 0, 0}, {0x1555, 0, 0}, {0xEAAB, 0, 0}, {kOne, 0, 0}}},
        {{kIsoline, kOdd, {2.5f, 1}}, {{0, 0, 0}, {0x4000, 0, 0}, {0xC000, 0, 0}, {kOne, 0, 0}}},
        {{kIsoline, kEven, {2.5f, 1}}, {{0, 0, 0}, {0x7000, 0, 0}, {kH, 0, 0}, {0x9000, 0, 0}, {kOne, 0, 0}}},
        {{kIsoline, kEven, {3, 1}}, {{0, 0, 0}, {0x6000, 0, 0}, {kH, 0, 0}, {0xA000, 0, 0}, {kOne, 0, 0}}},
    };
    for (const auto& test : cases) {
        std::vector<std::vector<DomainPoint>> expected;
        for (const Fixed& point : test.Points) {
            expected.push_back({ToDomain(point)});
        }
        EXPECT_EQ(CornersOf(TessellateFactors(test.Patch, kPointOutput)), expected)
            << test.Patch.Domain << " " << test.Patch.Partitioning << " " << test.Patch.Factors[0];
    }
}

// Culling, clamping, rounding and the fractional rules, seen in how many points and triangles a patch makes.
TEST(GpuTessellator, CountsFollowTheProcessedFactors)
{
    // The counts follow from the rings. With factors 2.5, 1, infinity and 3 the edges have 3, 1
    // and 64 segments, so the rim has 68 points, and the inside of 3 adds a ring of three: 71.
    // Between rim and ring lie 68 + 3 triangles, and one fills the ring: 72. An edge that is zero,
    // negative or NaN culls the patch.
    const struct {
        SFactors Patch;
        size_t Points;
        size_t Triangles;
    } cases[] = {
        {{kTriangle, kInteger, {2.5f, 1, 0, 3}}, 0, 0},
        {{kTriangle, kInteger, {2.5f, 1, -0.0f, 3}}, 0, 0},
        {{kTriangle, kInteger, {2.5f, 1, kNaN, 3}}, 0, 0},
        {{kQuad, kInteger, {2, 2, -1, 2, 2, 2}}, 0, 0},
        // An infinite edge is 64 segments; a NaN inside is one, raised beside the longer edges.
        {{kTriangle, kInteger, {2.5f, 1, kInfinity, 3}}, 71, 72},
        {{kTriangle, kInteger, {1.0001f, 64.5f, 1, kNaN}}, 68, 67},
        {{kTriangle, kInteger, {100, 100, 100, 100}}, 3169, 6144},
        {{kTriangle, kInteger, {64, 64, 64, 64}}, 3169, 6144},
        {{kQuad, kInteger, {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f}}, 4, 2},
        {{kQuad, kInteger, {64, 64, 64, 64, 64, 64}}, 4225, 8192},
        {{kQuad, kInteger, {1, 1, 1, 1, 5, 6}}, 24, 42},
        // An inside of one segment beside a longer one: no grid for the points, one column for the triangles.
        {{kQuad, kInteger, {1, 1, 1, 1, 1, 3}}, 4, 6},
        // Fractional_odd: an edge above one raises the inside just above one, which is two segments.
        {{kTriangle, kOdd, {1, 1, 1.5f, 1}}, 8, 9},
        {{kTriangle, kOdd, {1.000005f, 1, 1, 1}}, 3, 1},
        {{kQuad, kOdd, {1, 1, 1, 1, 5, 0.5f}}, 12, 18},
        {{kQuad, kOdd, {1, 1, 1, 1, kNaN, kNaN}}, 4, 2},
        {{kTriangle, kOdd, {63, 63, 63, 63}}, 3072, 5953},
        // Fractional_even lifts every factor to two: never the corners alone.
        {{kQuad, kEven, {1, 1, 1, 1, 1, 1}}, 9, 8},
        {{kTriangle, kEven, {1, 1, 1, 1}}, 7, 6},
        {{kTriangle, kEven, {2.5f, 2, 2, 2}}, 9, 8},
    };
    for (const auto& test : cases) {
        const auto label = testing::Message() << test.Patch.Domain << " " << test.Patch.Partitioning << " "
                                              << test.Patch.Factors[0] << " " << test.Patch.Factors[2];
        EXPECT_EQ(TessellateFactors(test.Patch, kPointOutput).Primitives.size(), test.Points) << label;
        EXPECT_EQ(TessellateFactors(test.Patch, kClockwise).Primitives.size(), test.Triangles) << label;
    }
}

TEST(GpuTessellator, IsolinesCountTheirLinesAndTheirPointsAlongThem)
{
    // The smallest step of 16.16 fixed point. Under fractional_odd a factor of 1 + kStep already
    // makes three segments, so four points where 1 gives two.
    constexpr float kStep = 0x1p-16f;
    const struct {
        SFactors Patch;
        size_t Points;
    } cases[] = {
        {{kIsoline, kInteger, {5, 0}}, 0},      {{kIsoline, kInteger, {5, kNaN}}, 0},
        {{kIsoline, kInteger, {64, 64}}, 4160}, {{kIsoline, kOdd, {63.7f, 0.5f}}, 64},
        {{kIsoline, kOdd, {1, 1}}, 2},          {{kIsoline, kOdd, {1 + kStep, 1}}, 4},
        {{kIsoline, kOdd, {3, 1}}, 4},          {{kIsoline, kOdd, {3 + kStep, 1}}, 6},
        {{kIsoline, kEven, {0.5f, 1}}, 3},      {{kIsoline, kEven, {2 + kStep, 1}}, 5},
        {{kIsoline, kEven, {64, 2}}, 130},
    };
    for (const auto& test : cases) {
        const STessellation points = TessellateFactors(test.Patch, kPointOutput);
        const STessellation lines = TessellateFactors(test.Patch, kLineOutput);
        // The second factor, rounded up, is the number of lines, so 0.5 makes one. A culled patch
        // has zero or NaN there and is kept out of the division.
        const size_t perLine =
            test.Points == 0 ? 0 : static_cast<size_t>(test.Points / std::ceil(test.Patch.Factors[1]));
        EXPECT_EQ(points.Primitives.size(), test.Points) << test.Patch.Factors[0];
        // A line of n points has n - 1 segments: 64 lines of 65 points give 4160 - 64 = 4096. The
        // max keeps a culled patch from dividing by zero.
        EXPECT_EQ(lines.Primitives.size(), test.Points - test.Points / std::max<size_t>(perLine, 1))
            << test.Patch.Factors[0];
    }
    // At the most segments the fractional steps are whole: 63 of 0x410 mirrored about the middle under
    // fractional_odd, 64 of 0x400 under fractional_even.
    const struct {
        uint32_t Partitioning;
        float Detail;
        int32_t Step;
    } mostSegments[] = {{kOdd, 64, 0x410}, {kEven, 64, 0x400}};
    for (const auto& test : mostSegments) {
        const STessellation points = TessellateFactors({kIsoline, test.Partitioning, {test.Detail, 1}}, kPointOutput);
        const int32_t count = static_cast<int32_t>(points.Primitives.size());
        ASSERT_EQ(count, test.Partitioning == kOdd ? 64 : 65);
        for (int32_t k = 0; k < count; ++k) {
            // The first half is counted up from 0 and the rest back from 1. Under fractional_odd
            // 63 steps of 0x410 fall 16 short of 0x10000, so the middle segment, from point 31 to
            // point 32, takes the remainder and is 0x420 long.
            const int32_t along = 2 * k < count ? k * test.Step : kOne - (count - 1 - k) * test.Step;
            EXPECT_EQ(points.Points[points.Primitives[static_cast<size_t>(k)][0]][0], along / 65536.0f) << k;
        }
    }
}

// The points of a quad's join layout: each edge with its corners, the grid by rows, the grid's first and last
// columns again beside the u = 0 and u = 1 edges.
std::vector<Fixed> QuadJoinLayout(const std::array<std::vector<int32_t>, 6>& lists)
{
    std::vector<Fixed> layout;
    // Lists 0 to 3 belong to the edges u = 0, v = 0, u = 1 and v = 1, lists 4 and 5 to the inside
    // along u and v.
    const auto edge = [&](size_t index, bool alongU, int32_t at) {
        for (const int32_t along : lists[index]) {
            layout.push_back(alongU ? Fixed{along, at, 0} : Fixed{at, along, 0});
        }
    };
    // Drops both ends, which lie on the rim and not in the grid. The calls of front() and back()
    // below need a point to be left, so the inside along u must have at least two segments, a list
    // of three.
    const auto inner = [&](const std::vector<int32_t>& list) { return std::span(list).subspan(1, list.size() - 2); };
    const auto column = [&](int32_t u) {
        for (const int32_t v : inner(lists[5])) {
            layout.push_back({u, v, 0});
        }
    };
    edge(1, true, 0);
    for (const int32_t v : inner(lists[5])) {
        for (const int32_t u : inner(lists[4])) {
            layout.push_back({u, v, 0});
        }
    }
    edge(3, true, kOne);
    edge(0, false, 0);
    column(inner(lists[4]).front());
    edge(2, false, kOne);
    column(inner(lists[4]).back());
    return layout;
}

// The triangles of worked patches, as points of their layouts; counter-clockwise output reverses each.
TEST(GpuTessellator, TrianglesJoinTheLayoutsRows)
{
    constexpr int32_t kC = 21845;
    const std::vector<int32_t> two = {0, 0x10000}, three = {0, 0x8000, 0x10000}, four = {0, 0x5555, 0xAAAB, 0x10000};
    const std::vector<int32_t> five = {0, 0x4000, 0x8000, 0xC000, 0x10000};
    const std::vector<int32_t> six = {0, 13107, 26214, 39322, 52429, 0x10000};
    // Points are multiples of the rounded step up to the middle and mirrored beyond it. Here the
    // step is 10923, so the second point is 21846, although 2/6 would round to 21845, and its
    // mirror is 65536 - 21846 = 43690.
    const std::vector<int32_t> seven = {0, 10923, 21846, 32768, 43690, 54613, 0x10000};
    const Fixed ring = {14563, 14563, 36410}, ringV = {14563, 36409, 14564}, ringU = {36409, 14564, 14563};
    const struct {
        SFactors Patch;
        // Triangles are triples of indices into this list. A strip joins two runs of neighbouring
        // indices, the edge and the row it faces, so points that border on several strips are
        // listed again for each.
        std::vector<Fixed> Layout;
        std::vector<std::array<uint32_t, 3>> Clockwise;
    } cases[] = {
        {{kTriangle, kInteger, {3, 2, 1, 4}},
         {{0, 0, 65536},         {0, 21845, 43691},     {0, 43691, 21845},     {0, 65536, 0},
          {10922, 10923, 43691}, {10923, 27306, 27307}, {10923, 43690, 10923}, {kC, kC, 21846},
          {0, 0, 65536},         {32768, 0, 32768},     {65536, 0, 0},         {10922, 10923, 43691},
          {27306, 10923, 27307}, {43690, 10923, 10923}, {kC, kC, 21846},       {0, 65536, 0},
          {65536, 0, 0},         {10923, 43690, 10923}, {27306, 27307, 10923}, {43690, 10923, 10923},
          {kC, kC, 21846}},
         {{4, 1, 0},
          {4, 5, 1},
          {5, 2, 1},
          {5, 6, 2},
          {6, 3, 2},
          {7, 5, 4},
          {7, 6, 5},
          {8, 9, 11},
          {9, 12, 11},
          {9, 13, 12},
          {9, 10, 13},
          {11, 12, 14},
          {12, 13, 14},
          {17, 18, 15},
          {18, 16, 15},
          {18, 19, 16},
          {20, 18, 17},
          {20, 19, 18}}},
        // An even inside: the innermost ring's three corners make the last triangle.
        {{kTriangle, kInteger, {1, 1, 1, 3}},
         {{0, 0, kOne},
          {0, kOne, 0},
          ring,
          ringV,
          {0, 0, kOne},
          {kOne, 0, 0},
          ring,
          ringU,
          {0, kOne, 0},
          {kOne, 0, 0},
          ringV,
          ringU,
          ring},
         {{2, 1, 0}, {2, 3, 1}, {4, 7, 6}, {4, 5, 7}, {10, 9, 8}, {10, 11, 9}, {11, 10, 12}}},
    };
    const auto expectTriangles = [](const SFactors& patch, const std::vector<Fixed>& layout,
                                    const std::vector<std::array<uint32_t, 3>>& clockwiseTriangles) {
        for (const bool clockwise : {true, false}) {
            std::vector<std::vector<DomainPoint>> expected;
            for (std::array<uint32_t, 3> triangle : clockwiseTriangles) {
                if (!clockwise) {
                    // Exchanging the outer corners turns the triangle round and keeps its middle
                    // corner in place. Corner order is compared, so a mesh that starts the same
                    // triangle at another corner fails.
                    std::swap(triangle[0], triangle[2]);
                }
                expected.push_back({});
                for (const uint32_t point : triangle) {
                    expected.back().push_back(ToDomain(layout.at(point)));
                }
            }
            std::vector<std::vector<DomainPoint>> made =
                CornersOf(TessellateFactors(patch, clockwise ? kClockwise : kCounterClockwise));
            // The order of the triangles among themselves is left free, so both lists are sorted
            // before they are compared.
            std::ranges::sort(expected);
            std::ranges::sort(made);
            EXPECT_EQ(made, expected) << patch.Domain << " " << patch.Factors[0] << " " << patch.Factors.back() << " "
                                      << clockwise;
        }
    };
    for (const auto& test : cases) {
        expectTriangles(test.Patch, test.Layout, test.Clockwise);
    }
    // The quads' layouts, of the integer parameter lists of their factors.
    const std::vector<int32_t> lists[] = {{}, {}, two, three, four, five, six, seven};
    for (const ::Test::SQuadStitchExample& example : ::Test::kQuadStitchExamples) {
        SFactors patch = {kQuad, kInteger, {}};
        std::array<std::vector<int32_t>, 6> layoutLists;
        for (size_t role = 0; role < example.Factors.size(); ++role) {
            patch.Factors.push_back(static_cast<float>(example.Factors[role]));
            // The index is the number of points, one more than the factor: a factor of 1 takes the
            // list of the two ends. The first two lists are fillers, and 6 is the greatest factor
            // the table serves.
            layoutLists[role] = lists[example.Factors[role] + 1];
        }
        expectTriangles(patch, QuadJoinLayout(layoutLists), example.Clockwise);
    }
}

// Whatever the factors, the triangles of one winding turn the same way and cover the domain once.
TEST(GpuTessellator, TrianglesOfOneWindingFillTheDomain)
{
    const SFactors cases[] = {
        {kQuad, kInteger, {1, 1, 1, 1, 1, 1}},
        {kQuad, kInteger, {3, 3, 3, 3, 3, 3}},
        {kQuad, kInteger, {1, 2, 3, 4, 2, 3}},
        {kQuad, kInteger, {7, 1, 13, 2, 9, 4}},
        {kQuad, kInteger, {1, 1, 1, 1, 1, 3}},
        {kQuad, kInteger, {64, 1, 64, 1, 64, 1}},
        {kQuad, kOdd, {1.5f, 2.25f, 5.75f, 3, 4.5f, 7.1f}},
        {kQuad, kEven, {2.5f, 3.75f, 9.1f, 2, 6.6f, 3.3f}},
        {kTriangle, kInteger, {1, 1, 1, 1}},
        {kTriangle, kInteger, {2, 2, 2, 2}},
        {kTriangle, kInteger, {4, 4, 4, 4}},
        {kTriangle, kInteger, {1, 2, 3, 4}},
        {kTriangle, kInteger, {9, 1, 5, 12}},
        {kTriangle, kInteger, {64, 1, 33, 6}},
        {kTriangle, kOdd, {1.5f, 2.25f, 7.75f, 5.5f}},
        {kTriangle, kEven, {2.5f, 3.75f, 9.1f, 6.6f}},
    };
    for (const SFactors& patch : cases) {
        for (const bool clockwise : {true, false}) {
            const STessellation mesh = TessellateFactors(patch, clockwise ? kClockwise : kCounterClockwise);
            double total = 0;
            for (const Dwords& corners : mesh.Primitives) {
                const auto side = [&](size_t corner, size_t axis) {
                    return double{mesh.Points[corners[corner]][axis]} - mesh.Points[corners[0]][axis];
                };
                // Twice the signed area, from two sides that start at corner 0; the sign is turned
                // for counter-clockwise output. A triangle of the wrong winding falls below zero,
                // while one collapsed to a line gives 0 and is allowed.
                const double area = (side(1, 0) * side(2, 1) - side(1, 1) * side(2, 0)) * (clockwise ? 1 : -1);
                EXPECT_GE(area, 0) << patch.Domain << " " << patch.Factors[0];
                total += area;
            }
            // In doubled areas the unit square is 2 and the triangle domain, seen in its first two
            // coordinates, is 1. As no part is negative, a gap would lower the sum and an overlap
            // raise it.
            EXPECT_NEAR(total, patch.Domain == kQuad ? 2 : 1, 1e-9) << patch.Domain << " " << patch.Factors[0];
        }
    }
}

TEST(GpuTessellator, TransitionStepsSpreadTheShorterRowOverTheLonger)
{
    // The case of 9 and 2 has no written-out value: a shorter row of 2 must give the same steps as
    // one of 3.
    const struct {
        int32_t N, M;
        uint64_t Steps;
    } cases[] = {{1, 1, 0}, {9, 2, TransitionSteps(9, 3)}};
    for (const auto& test : cases) {
        EXPECT_EQ(TransitionSteps(test.N, test.M), test.Steps) << test.N << " " << test.M;
    }
    for (const ::Test::STransitionStepExample& example : ::Test::kTransitionStepExamples) {
        EXPECT_EQ(TransitionSteps(example.N, example.M), example.Steps) << example.N << " " << example.M;
    }
}

// A Welk geometry thread's streamed vertex that says, by its third control flag, that the synchronisation counted the
// thread's primitives in y finds there the count that x gives; a vertex without the flag asks nothing of y, and each
// thread synchronises for itself.
TEST(GpuWelkGeometry, AStreamedVertexThatSaysThePrimitivesWereCountedFindsTheCountInY)
{
    constexpr uint32_t kCounted = 1u << CSynchronisedCounts::kCountedFlag, kMarksFirst = 3;
    enum class When { Synchronised, NotYet, Next };
    const struct {
        const char* Name;
        When Thread;
        // Here {3} agrees with x, {0} is a known but wrong count, and kUnwritten is a count that
        // the synchronisation did not deliver. The last one is a fault just when the flag relies
        // on it.
        SValue Y;
        uint32_t Control;
        const char* Fault; // part of it; empty where there is none
    } cases[] = {
        {"counted in y", When::Synchronised, {3}, kCounted, ""},
        {"counted in y, with the other flags", When::Synchronised, {3}, kCounted | kMarksFirst, ""},
        {"without the flag", When::Synchronised, kUnwritten, kMarksFirst, ""},
        {"not in y", When::Synchronised, kUnwritten, kCounted, "the primitive count in y of the synchronisation"},
        {"another count in y", When::Synchronised, {0}, kCounted, "counted 0 primitives in y and 3 in x"},
        {"before synchronising", When::NotYet, {3}, kCounted, "the primitive count in y of the synchronisation"},
        {"in the next thread", When::Next, {3}, kCounted, "the primitive count in y of the synchronisation"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        std::array<SValue, 8> header;
        header.fill(kUnwritten);
        // x packs both counts, primitives in the low half and vertices in the high half, and they
        // must read back as 3 and 9.
        header[0] = {3 | 9 << 16}; // three primitives of nine vertices
        header[1] = test.Y;
        CSynchronisedCounts counts;
        if (test.Thread != When::NotYet) {
            counts.Synchronise(header);
            EXPECT_EQ(counts.Primitives(), 3u);
            EXPECT_EQ(counts.Vertices(), 9u);
        }
        // The count ends with its thread: after Reset the vertex faults like one sent before any
        // synchronisation, although y was right.
        if (test.Thread == When::Next) {
            counts.Reset();
        }
        const std::string fault = FaultOf([&] { counts.CheckStreamedVertex(test.Control); });
        if (*test.Fault == 0) {
            EXPECT_EQ(fault, "");
        } else {
            EXPECT_THAT(fault, testing::HasSubstr(test.Fault));
        }
    }
}

} // namespace
} // namespace Host::Gpu::Testing
