#include "batch_rig.h"
#include "host/gpu/pipeline/synchronised_counts.h"
#include "host/gpu/pipeline/tessellator.h"
#include "host/gpu/snapshot.h"

#include <cmath>
#include <gmock/gmock.h>

namespace Host::Gpu::Testing {
namespace {

using enum CBatchRig::Allocation;

constexpr Generation kGenerations[] = {Generation::Welk, Generation::Ryss_0};
constexpr uint32_t kPoints = 1, kLines = 2, kTriangles = 4, kStrip = 5;

// In pixels.
Position At(float x, float y, float z = 0.5f, float w = 1)
{
    return {(x / 2 - 1) * w, (1 - y / 2) * w, z * w, w};
}

const std::vector<Position> kCorner = {At(0, 0), At(4, 0), At(0, 4)};

std::vector<Position> Screen(float left, float right)
{
    return {At(0, 0, left), At(4, 0, right), At(0, 4, left), At(4, 4, right)};
}

// Each pixel's alpha as a digit.
std::string Picture(const CBatchRig& rig)
{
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
        rig.Put<uint32_t>(Dynamic, CBatchRig::kDepthStencil, {0, 0, 1u << 31 | 5 << 27 | 1 << 26}); // greater
        rig.Draw(kStrip, Screen(0, 1));
        rig.Draw(kTriangles, {At(0, 0, 0.5f, 2), At(8, 0, 0.5f, 2), At(0, 8, 0.5f, 2)});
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
    rig.Draw(kTriangles, kCorner);
    rig.Draw(kTriangles, {At(0, 0, 0.5f, 2), At(8, 0, 0.5f, 2), At(0, 8, 0.5f, 2)});
    rig.Execute();
    EXPECT_EQ(Picture(rig), "1112 1122 1222 2222");
}

TEST(GpuCommands, PredicateSkipsDraws)
{
    for (const uint32_t source : {0u, 7u}) {
        CBatchRig rig(Generation::Ryss_0);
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
        rig.Options.RunsWork = false;
        rig.Draw(kTriangles, kCorner);
        rig.Command(0x7818, 2, {3});
        rig.Draw(kTriangles, kCorner);
        rig.Tag(0x7A00, Fence, 0);
        rig.Command(0x7A00, 5, {1 << 14, 0, 42});
        Dwords masks;
        rig.Execute([&](const CHeldState& state, const SCommand& work) {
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
            rig.Add({0x69040002});
            rig.Draw(kTriangles, kCorner);
            rig.Add(surface);
            rig.Add(c.Added);
            rig.Add(fence);
            const std::string fault = FaultOf([&] { rig.Execute(); });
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
    const Dwords header = {~0u};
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

TEST(GpuTessellator, TrianglesOfOneWindingFillTheDomain)
{
    const struct {
        uint32_t Domain;
        float Factor;
        size_t Triangles;
        double TwiceTheArea;
    } cases[] = {{0, 1, 2, 2}, {0, 3, 18, 2}, {1, 1, 1, 1}, {1, 2, 6, 1}, {1, 3, 13, 1}, {1, 4, 24, 1}};
    for (const auto& test : cases) {
        CTrackedMemory patch(32);
        for (uint32_t offset = 0; offset < 32; offset += 4) {
            patch.Store(offset, {FloatBits(test.Factor)});
        }
        SCommand command;
        command.Dwords = {0, 2 << 8 | test.Domain << 4 | 1, FloatBits(63), FloatBits(64)};
        const STessellation mesh = Tessellate(command, patch);
        double total = 0;
        for (const Dwords& corners : mesh.Primitives) {
            const auto side = [&](size_t corner, size_t axis) {
                return mesh.Points[corners[corner]][axis] - mesh.Points[corners[0]][axis];
            };
            const double area = side(1, 0) * side(2, 1) - side(1, 1) * side(2, 0);
            EXPECT_GT(area, 0);
            total += area;
        }
        EXPECT_EQ(mesh.Primitives.size(), test.Triangles);
        EXPECT_NEAR(total, test.TwiceTheArea, 1e-4);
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
        header[0] = {3 | 9 << 16}; // three primitives of nine vertices
        header[1] = test.Y;
        CSynchronisedCounts counts;
        if (test.Thread != When::NotYet) {
            counts.Synchronise(header);
            EXPECT_EQ(counts.Primitives(), 3u);
            EXPECT_EQ(counts.Vertices(), 9u);
        }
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
