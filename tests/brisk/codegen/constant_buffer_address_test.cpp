// Constant-buffer reads whose element index a register holds, judged in every form with folding on and off: unfolded,
// the register's value is still known through the move that made it, and the address is built for a constant index.
#include "brisk/interface/compile_options.h"
#include "host/shader/assembler.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace Ref = Host::Shader;

constexpr uint32_t kElements = 8;

TEST(ConstantBufferAddress, AnIndexThatARegisterHoldsAsAConstantReadsItsElementOrZero)
{
    struct SCase {
        const char* Name;
        uint32_t Index;
    };
    const SCase cases[] = {{"inside the buffer", 3}, {"past its end", kElements + 1}};
    Ref::SResources resources;
    for (uint32_t element = 0; element < kElements; ++element) {
        resources.ConstantBuffers[0].push_back({element + 1, 10 * element, 100 * element, 1000 * element});
    }
    for (const SCase& row : cases) {
        const Ref::SShader shader = Ref::Assemble(
            "vs_5_0\ndcl_constantbuffer cb0[8], dynamicIndexed\ndcl_output o0\ndcl_temps 1\nmov r0.x, l(" +
            std::to_string(row.Index) + ")\nmov o0, cb0[r0.x + 0]\nret\n");
        const Ref::Vector expected = row.Index < kElements ? resources.ConstantBuffers[0][row.Index] : Ref::Vector{};
        for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
            for (const ::Test::SFolding& folding : ::Test::Foldings()) {
                const std::vector<Ref::Registers> inputs(form.Lanes);
                const ::Test::SVertexRun run =
                    ::Test::RunVertexShader(shader, form, folding.FeatureBits, resources, inputs);
                ASSERT_EQ(run.Result, 0) << row.Name << ", " << form.Name << ", " << folding.Name;
                for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
                    EXPECT_EQ(run.Outputs[lane][0], expected) << row.Name << ", " << form.Name << ", " << folding.Name;
                }
            }
        }
    }
}

} // namespace
