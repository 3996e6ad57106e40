// The passes keep what a program computes: the reference interpreter runs each generated program before the passes
// and again after every pass, with the records written back to tokens, and must give the same results.
#include "brisk/front/bytecode_parser.h"
#include "brisk/front/compile_stages.h"
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "host/shader/interpreter.h"
#include "tests/brisk/front/passes/pass_harness.h"
#include "tests/brisk/front/passes/record_writer.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <sstream>

namespace {

using namespace WGFShaderCompiler;
using namespace PassTesting;
namespace Ref = Host::Shader;

std::string Describe(const Ref::SGeneratorOptions& options)
{
    std::ostringstream text;
    text << "stage " << static_cast<uint32_t>(options.ShaderStage) << " seed " << options.Seed << " size "
         << options.Size;
    return text.str();
}

class PassMeaning : public testing::TestWithParam<Ref::Stage> {};

TEST_P(PassMeaning, GeneratedProgramsComputeTheSameAfterEveryPass)
{
    Ref::SGeneratorFeatures features;
    features.CompiledShapes = true;
    features.FallThroughBodies = true;
    ChangeCounts changes;
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        const Ref::SGeneratorOptions options{GetParam(), 50, seed, 20 + seed % 5 * 15, features};
        if (!CheckMeaning(Ref::Generate(options), Describe(options), changes)) {
            break;
        }
    }
    for (const auto& [name, programs] : changes) {
        std::cout << name << " changed " << programs << " programs\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, PassMeaning,
                         testing::Values(Ref::Stage::Vertex, Ref::Stage::Geometry, Ref::Stage::Compute));

} // namespace
