// A temporary register that the shader reads before any instruction writes it reads zero in every form, as on the
// hardware path and in the reference interpreter, and never what the context's storage held before.
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "host/shader/interpreter.h"
#include "host/shader/tolerance.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace Ref = Host::Shader;

TEST(UnwrittenTemps, ReadZeroInEveryForm)
{
    // r10 is never written; r3 is, so that the written neighbour shows the register file is the one being read.
    const Ref::SShader shader = Ref::Assemble("vs_5_0\n"
                                              "dcl_input v0\n"
                                              "dcl_output o0\n"
                                              "dcl_output o1\n"
                                              "dcl_temps 12\n"
                                              "mov r3, v0\n"
                                              "mov o0, r3\n"
                                              "mov o1, r10\n"
                                              "ret\n");
    Ref::SResources resources;
    const Ref::CInterpreter interpreter(shader, resources);
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        for (const ::Test::SFolding& folding : ::Test::Foldings()) {
            std::vector<Ref::Registers> inputs;
            for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
                inputs.push_back(Ref::GenerateInputs(lane + 1));
            }
            const ::Test::SVertexRun run =
                ::Test::RunVertexShader(shader, form, folding.FeatureBits, resources, inputs);
            ASSERT_EQ(run.Result, 0) << form.Name << ", " << folding.Name;
            for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
                const Ref::Registers expected = interpreter.RunVertex(inputs[lane]);
                for (uint32_t r = 0; r < 2; ++r) {
                    EXPECT_TRUE(Ref::Matches(expected[r], run.Outputs[lane][r], {}))
                        << form.Name << ", " << folding.Name << ", lane " << lane << ": o" << r << " is "
                        << Ref::ToString(run.Outputs[lane][r]) << " and not " << Ref::ToString(expected[r]);
                }
            }
        }
    }
}

} // namespace
