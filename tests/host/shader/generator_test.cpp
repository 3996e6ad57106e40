#include "host/shader/arithmetic.h"
#include "host/shader/assembler.h"
#include "host/shader/decoder.h"
#include "host/shader/generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
