#include "host/shader/arithmetic.h"
#include "host/shader/assembler.h"
#include "host/shader/decoder.h"
#include "host/shader/generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>

namespace Host::Shader {
namespace {

// The three outputs of every thread.
std::vector<Registers> Results(const std::string& text, SResources resources)
{
    const SShader shader = Assemble(text);
    const CInterpreter interpreter(shader, resources);
    const std::vector<Registers> vertices = {GenerateInputs(1), GenerateInputs(2), GenerateInputs(3)};
    std::vector<Registers> results;
    switch (shader.GetStage()) {
    case Stage::Vertex:
        return {interpreter.RunVertex(vertices[0])};
    case Stage::Domain:
        return {interpreter.RunDomain({vertices, GenerateInputs(4)}, Floats(0.1f, 0.2f, 0.7f, 0))};
    case Stage::Pixel:
        for (const SPixelOutput& pixel :
             interpreter.RunQuad({{{vertices[0]}, {vertices[1]}, {vertices[2]}, {vertices[0]}}})) {
            results.push_back(pixel.Targets);
        }
        break;
    case Stage::Geometry:
        for (const SEmittedVertex& vertex : interpreter.RunGeometry(vertices)) {
            results.push_back(vertex.Outputs);
        }
        break;
    case Stage::Hull: {
        const SPatch patch = interpreter.RunHull(vertices);
        results = patch.ControlPoints;
        results.push_back(patch.Constants);
        break;
    }
    case Stage::Compute:
        interpreter.Dispatch(kGeneratedGroups, 1, 1);
        for (size_t thread = 0; thread < kGeneratedGroups * kGeneratedGroupSize; ++thread) {
            std::memcpy(results.emplace_back().data(), &resources.UnorderedBuffers[0].Words.at(thread * 12),
                        3 * sizeof(Vector));
        }
        break;
    }
    return results;
}

// Plays a less accurate implementation: the first destination of each approximate instruction is made a little wrong.
std::string WithErrors(const std::string& text)
{
    const std::set<std::string> approximate = {"rcp", "rsq", "sqrt", "log", "exp", "div", "sincos"};
    std::istringstream lines(text);
    std::ostringstream result;
    for (std::string line, name, destination; std::getline(lines, line);) {
        result << line << '\n';
        std::istringstream(line) >> name >> destination;
        if (approximate.contains(name) && destination != "null,") {
            result << "add " << destination << destination.substr(0, destination.find_first_of(".,"))
                   << ", l(0.0008)\n";
        }
    }
    return result.str();
}

TEST(Generator, ProgramsEndKeepToTheirModelAndTolerateInexactMath)
{
    std::set<Opcode> seen;
    size_t changed = 0;
    for (uint32_t seed = 0; seed < 180; ++seed) {
        const auto stage = static_cast<Stage>(seed % 6);
        const uint32_t model = seed / 6 % 3 == 0 && stage != Stage::Hull && stage != Stage::Domain ? 40 : 50;
        const SGeneratedProgram program =
            Generate({stage, model, seed, 40, {.Doubles = true, .Interfaces = seed % 5 < 2}});
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + program.Text);
        for (const SInstruction& instruction : Decode(Assemble(program.Text).Tokens)) {
            seen.insert(instruction.Code);
            ASSERT_TRUE(FirstModelOf(instruction.Code) <= model || stage == Stage::Compute)
                << InfoOf(instruction.Code).Name;
        }

        const std::vector<Registers> expected = Results(program.Text, program.Resources);
        const std::vector<Registers> actual = Results(WithErrors(program.Text), program.Resources);
        ASSERT_EQ(actual.size(), expected.size());
        changed += actual != expected;
        for (size_t thread = 0; thread < expected.size(); ++thread) {
            for (uint32_t output = 0; output < 8; ++output) {
                ASSERT_TRUE(Matches(expected[thread][output], actual[thread][output], GeneratedTolerance(output)))
                    << output;
            }
            for (const uint32_t bits : expected[thread][0]) {
                ASSERT_EQ(static_cast<float>(static_cast<int16_t>(AsFloat(bits) * 16)), AsFloat(bits) * 16);
            }
        }
    }
    EXPECT_GT(changed, 50u);
    // The programs keep to the opcodes up to the geometry instancing declaration, which every runtime knows.
    for (uint32_t number = 0; number <= static_cast<uint32_t>(Opcode::DclGsInstances); ++number) {
        const SOpcodeInfo& info = InfoOf(static_cast<Opcode>(number));
        EXPECT_TRUE(seen.contains(static_cast<Opcode>(number)) || info.Kind == OpcodeKind::Declaration ||
                    info.Kind == OpcodeKind::Other)
            << info.Name;
    }
}

// Each thread of a dispatch stores its three outputs at a place of its own, and every thread of a group reaches each
// barrier (the interpreter throws otherwise). The sizes reach from one thread to the most a group may have.
TEST(Generator, ThreadGroupsStoreEveryPlaceOnceAndReachTheirBarriers)
{
    constexpr uint32_t kUnwritten = 0xDEADBEEF;
    std::set<uint32_t> sizes;
    for (uint32_t seed = 0; seed < 16; ++seed) {
        SGeneratedProgram program =
            Generate({Stage::Compute,
                      50,
                      seed,
                      40,
                      {.SharedMemory = seed % 4 != 3, .Atomics = seed % 2 == 0, .ThreadGroups = true}});
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + program.Text);
        const SShader shader = Assemble(program.Text);
        std::vector<uint32_t>& words = program.Resources.UnorderedBuffers[0].Words;
        std::ranges::fill(words, kUnwritten);
        const CInterpreter interpreter(shader, program.Resources);
        const auto [x, y, z] = program.Groups;
        interpreter.Dispatch(x, y, z);
        const size_t threads = words.size() / 12;
        ASSERT_EQ(threads % (x * y * z), 0u);
        sizes.insert(static_cast<uint32_t>(threads / (x * y * z)));
        EXPECT_EQ(std::ranges::count(words, kUnwritten), 0);
    }
    EXPECT_TRUE(std::ranges::any_of(sizes, [](uint32_t size) { return size <= 16; }));
    EXPECT_TRUE(std::ranges::any_of(sizes, [](uint32_t size) { return size > 512 && size <= 870; }));
    EXPECT_TRUE(std::ranges::any_of(sizes, [](uint32_t size) { return size > 870; }));
    EXPECT_LE(*sizes.rbegin(), 1024u);
}

// Geometry programs of strips cut before their first emit, twice in a row and before they return, in every output
// topology, and emit different counts for different primitives.
TEST(Generator, StripsCutAnywhereAndEmitDifferentCounts)
{
    std::set<std::string> seen;
    for (uint32_t seed = 0; seed < 40; ++seed) {
        const SGeneratedProgram program = Generate({Stage::Geometry, 40 + seed % 2 * 10, seed, 40, {.Strips = true}});
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + program.Text);
        const std::string cut = seed % 2 ? "cut_stream m0" : "cut";
        const std::string& text = program.Text;
        const auto firstEmit = text.find("emit");
        if (text.find(cut) < firstEmit) {
            seen.insert("a cut before the first emit");
        }
        if (text.find(cut + "\n" + cut + "\n") != text.npos) {
            seen.insert("two cuts in a row");
        }
        if (text.find(cut + "\nret\n") != text.npos) {
            seen.insert("a cut before a return");
        }
        for (const char* topology : {"trianglestrip", "linestrip", "pointlist"}) {
            if (text.find(std::string("dcl_outputtopology ") + topology) != text.npos) {
                seen.insert(topology);
            }
        }
        SResources resources = program.Resources;
        const CInterpreter interpreter(Assemble(text), resources);
        std::set<size_t> counts;
        for (uint32_t primitive = 0; primitive < 4; ++primitive) {
            const std::vector<Registers> vertices = {GenerateInputs(primitive), GenerateInputs(primitive + 1),
                                                     GenerateInputs(primitive + 2)};
            counts.insert(interpreter.RunGeometry(vertices, primitive).size());
        }
        if (counts.size() > 1) {
            seen.insert("different counts");
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{"a cut before a return", "a cut before the first emit", "different counts",
                                           "linestrip", "pointlist", "trianglestrip", "two cuts in a row"}));
}

// The views answer a sample with the texel that the coordinates fall in, wrapped or clamped, at the level asked for,
// clamped to the last; and a load outside the level with zeros.
TEST(Generator, GeneratedViewsTakeTheNearestTexelOfTheNearestLevel)
{
    SGeneratedProgram program;
    SGeneratedView view = {1, 4, 2, 3, {}};
    for (uint32_t texel = 0; texel < 4 * 2 + 2 + 1; ++texel) {
        view.Texels.push_back({texel, 0, 0, 0});
    }
    program.Views = {view};
    program.Samplers = {{0, true}, {1, false}};
    CGeneratedViews views(program);
    struct SCase {
        Opcode Operation;
        uint32_t Sampler;
        float U, V, Level;
        std::array<uint32_t, 4> Address; // of a load
        uint32_t Texel;
    };
    const SCase cases[] = {
        {Opcode::SampleL, 0, 0.0f, 0.0f, 0, {}, 0},
        {Opcode::SampleL, 0, 0.75f, 0.5f, 0, {}, 7},
        {Opcode::SampleL, 0, -0.25f, 1.5f, 0, {}, 7},
        {Opcode::SampleL, 1, -0.25f, 1.5f, 0, {}, 4},
        {Opcode::SampleL, 1, 8.0f, -8.0f, 0, {}, 3},
        {Opcode::SampleL, 0, 0.5f, 0.25f, 1, {}, 9},
        {Opcode::SampleL, 0, 0.5f, 0.25f, 2, {}, 10},
        {Opcode::SampleL, 0, 0.5f, 0.25f, 3, {}, 10},
        {Opcode::Ld, 0, 0, 0, 0, {3, 1, 0, 0}, 7},
        {Opcode::Ld, 0, 0, 0, 0, {1, 0, 0, 1}, 9},
        {Opcode::Ld, 0, 0, 0, 0, {0, 1, 0, 1}, 0xFFFF},
        {Opcode::Ld, 0, 0, 0, 0, {0, 0, 0, 3}, 0xFFFF},
        // Positions snapped to 1/256 of a texel: a hair below an edge is on it, below zero on zero.
        {Opcode::SampleL, 0, 0.25f - 0x1p-12f, 0.5f - 0x1p-11f, 0, {}, 5},
        {Opcode::SampleL, 0, 0.25f - 0x1p-9f, 0.5f + 0x1p-11f, 0, {}, 4},
        {Opcode::SampleL, 0, -0x1p-30f, 1.0f - 0x1p-12f, 0, {}, 0},
        {Opcode::SampleL, 1, 1.0f - 0x1p-12f, -0x1p-30f, 0, {}, 3},
    };
    for (const SCase& row : cases) {
        STextureRequest request = {.Operation = row.Operation, .Slot = 1, .Sampler = row.Sampler, .Level = row.Level};
        request.Address = row.Operation == Opcode::Ld ? Vector{row.Address[0], row.Address[1], 0, row.Address[3]}
                                                      : Vector{Bits(row.U), Bits(row.V), 0, 0};
        const Vector expected = row.Texel == 0xFFFF ? Vector{} : Vector{row.Texel, 0, 0, 0};
        EXPECT_EQ(views.Read(request), expected) << row.U << ", " << row.V << " at level " << row.Level;
    }
    EXPECT_EQ(views.Read({.Operation = Opcode::SampleL, .Slot = 2}), Vector{});
}

// A size query of a generated view gives the sizes of its level and the level count in every return type, and past the
// levels no sizes, whose reciprocals are infinite.
TEST(Generator, GeneratedViewsAnswerSizeQueries)
{
    SGeneratedProgram program;
    program.Views = {{1, 4, 2, 3, std::vector<Vector>(4 * 2 + 2 + 1)}};
    CGeneratedViews views(program);
    SResources resources;
    resources.Textures = &views;
    const std::vector<Registers> results =
        Results("vs_4_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; "
                "dcl_resource_texture2d (float,float,float,float) t1; resinfo o0, l(1), t1.xyzw; "
                "resinfo_rcpFloat o1, l(3), t1.xyzw; resinfo_uint o2.xyz, l(0), t1.wzyx; ret",
                resources);
    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(results.at(0)[0], Floats(2, 1, 0, 3));
    EXPECT_EQ(results.at(0)[1], Floats(infinity, infinity, 0, 3));
    EXPECT_EQ(results.at(0)[2], (Vector{3, 0, 2, 0}));
}

// Programs that sample read their views at level 0 and others, with coordinates of every kind, and what they compute
// depends on the texels; constant indices come from every component of their register.
TEST(Generator, SamplesReachTheResultsAndIndicesComeFromEveryComponent)
{
    std::set<std::string> seen;
    size_t changed = 0;
    for (uint32_t seed = 0; seed < 24; ++seed) {
        const auto stage = std::array{Stage::Vertex, Stage::Geometry, Stage::Hull, Stage::Domain}[seed % 4];
        const SGeneratedProgram program = Generate({stage, 50, seed, 40, {.Sampling = true, .ConstantIndices = true}});
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + program.Text);
        for (const char* shape : {", l(0)", ", l(2.0)", "sample_l r", "ld r", "], t", "cb0[", "vpc", "v[", "l(-",
                                  "r20.y + ", "r20.z + ", "r20.w + ", "mov r20"}) {
            for (size_t at = program.Text.find("sample_l"); at != program.Text.npos;
                 at = program.Text.find("sample_l", at + 1)) {
                const std::string line = program.Text.substr(at, program.Text.find('\n', at) - at);
                if (line.find(shape) != line.npos) {
                    seen.insert(std::string("sampled with ") + shape);
                }
            }
            if (std::string_view(shape).starts_with("r20") || std::string_view(shape).starts_with("mov r20")) {
                if (program.Text.find(shape) != program.Text.npos) {
                    seen.insert(shape);
                }
            }
        }
        SGeneratedProgram blank = program;
        for (SGeneratedView& view : blank.Views) {
            std::ranges::fill(view.Texels, Vector{});
        }
        CGeneratedViews views(program), blankViews(blank);
        SResources resources = program.Resources, blankResources = program.Resources;
        resources.Textures = &views;
        blankResources.Textures = &blankViews;
        changed += Results(program.Text, resources) != Results(program.Text, blankResources);
    }
    EXPECT_GT(changed, 16u);
    for (const char* shape : {"sampled with , l(0)", "sampled with , l(2.0)", "sampled with l(-", "sampled with cb0[",
                              "sampled with v[", "sampled with vpc", "r20.y + ", "r20.z + ", "r20.w + ", "mov r20"}) {
        EXPECT_TRUE(seen.contains(shape)) << shape;
    }
}

// Size queries come in every return type, at literal and computed levels, on every stage that samples; and the programs
// of sampling alone stay as they were.
TEST(Generator, SizeQueriesTakeEveryForm)
{
    std::set<std::string> seen;
    for (uint32_t seed = 0; seed < 24; ++seed) {
        const auto stage = std::array{Stage::Vertex, Stage::Geometry, Stage::Hull, Stage::Domain}[seed % 4];
        const SGeneratorFeatures sampling = {.Sampling = true};
        const SGeneratedProgram program = Generate({stage, 50, seed, 40, {.Sampling = true, .SizeQueries = true}});
        for (const char* shape :
             {"resinfo r", "resinfo_rcpFloat r", "resinfo_uint r", ", r12.x, t", ", l(3), t", ", l(7), t"}) {
            if (program.Text.find(shape) != program.Text.npos) {
                seen.insert(shape);
            }
        }
        EXPECT_EQ(Generate({stage, 50, seed, 40, sampling}).Text.find("resinfo"), std::string::npos);
    }
    for (const char* shape :
         {"resinfo r", "resinfo_rcpFloat r", "resinfo_uint r", ", r12.x, t", ", l(3), t", ", l(7), t"}) {
        EXPECT_TRUE(seen.contains(shape)) << shape;
    }
}

TEST(Generator, FeaturesCanBeSwitchedOff)
{
    const SGeneratorFeatures none = {false, false, false, false, false, false, false,
                                     false, false, false, false, false, false};
    for (uint32_t stage = 0; stage < 6; ++stage) {
        const std::string text = Generate({static_cast<Stage>(stage), 50, stage, 300, none}).Text;
        for (const char* word : {"if_", "loop", "switch", "call", "retc", "x0[", "r14", "icb", "sincos", "discard",
                                 "deriv", "sync", "atomic", "ftod"}) {
            EXPECT_EQ(text.find(word), text.npos) << word;
        }
    }
}

} // namespace
} // namespace Host::Shader
