// Constant-buffer reads whose element index a register holds, judged in every form with folding on and off: unfolded,
// the register's value is still known through the move that made it, and the address is built for a constant index.
#include "brisk/interface/compile_options.h"
#include "host/shader/assembler.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

namespace Ref = Host::Shader;

constexpr uint32_t kElements = 8;

// Every lane of every form, folded and not, reads `expected` into o0.
void ExpectInEveryForm(const Ref::SShader& shader, const Ref::SResources& resources, const Ref::Vector& expected,
                       const std::string& name)
{
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        for (const ::Test::SFolding& folding : ::Test::Foldings()) {
            const std::vector<Ref::Registers> inputs(form.Lanes);
            const ::Test::SVertexRun run =
                ::Test::RunVertexShader(shader, form, folding.FeatureBits, resources, inputs);
            ASSERT_EQ(run.Result, 0) << name << ", " << form.Name << ", " << folding.Name;
            for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
                EXPECT_EQ(run.Outputs[lane][0], expected) << name << ", " << form.Name << ", " << folding.Name;
            }
        }
    }
}

// The index is the component that the read names, of a literal that a move put in the register.
TEST(ConstantBufferAddress, AnIndexThatARegisterHoldsAsAConstantReadsItsElementOrZero)
{
    struct SCase {
        const char* Name;
        const char* Move;
        const char* Index;
        uint32_t Element;
    };
    const SCase cases[] = {
        {"inside the buffer", "mov r0.x, l(3)", "r0.x", 3},
        {"past its end", "mov r0.x, l(9)", "r0.x", kElements + 1},
        {"the second component of a moved literal", "mov r0.xy, l(5, 3, 0, 0)", "r0.y", 3},
        {"the fourth component of a moved literal", "mov r0, l(1, 2, 7, 6)", "r0.w", 6},
        {"a component past the end beside one inside", "mov r0.xz, l(2, 0, 12, 0)", "r0.z", 12},
    };
    Ref::SResources resources;
    std::string immediates;
    for (uint32_t element = 0; element < kElements; ++element) {
        resources.ConstantBuffers[0].push_back({element + 1, 10 * element, 100 * element, 1000 * element});
        const Ref::Vector& words = resources.ConstantBuffers[0].back();
        immediates += std::string(element ? ", " : "") + "{ " + std::to_string(words[0]) + ", " +
                      std::to_string(words[1]) + ", " + std::to_string(words[2]) + ", " + std::to_string(words[3]) +
                      "}";
    }
    // The same elements in a constant buffer and in the immediate constant buffer.
    const std::pair<std::string, std::string> buffers[] = {
        {"dcl_constantbuffer cb0[8], dynamicIndexed", "cb0"},
        {"dcl_immediateConstantBuffer { " + immediates + " }", "icb"},
    };
    for (const auto& [declaration, buffer] : buffers) {
        for (const SCase& row : cases) {
            const Ref::SShader shader =
                Ref::Assemble("vs_5_0\n" + declaration + "\ndcl_output o0\ndcl_temps 1\n" + row.Move + "\nmov o0, " +
                              buffer + "[" + row.Index + " + 0]\nret\n");
            const Ref::Vector expected =
                row.Element < kElements ? resources.ConstantBuffers[0][row.Element] : Ref::Vector{};
            const std::string name = std::string(row.Name) + ", " + buffer;
            ExpectInEveryForm(shader, resources, expected, name);
        }
    }
}

// A buffer that a register names, as the bodies that a class instance's calls reach read its members: the sizes of the
// buffers lie further apart at four and eight lanes than an index register's scale reaches. The element is a literal,
// and then each lane's own.
TEST(ConstantBufferAddress, ABufferThatARegisterNamesReadsItsElements)
{
    Ref::SResources resources;
    std::string declarations;
    for (uint32_t buffer = 0; buffer < 3; ++buffer) {
        declarations += "dcl_constantbuffer cb" + std::to_string(buffer) + "[4], dynamicIndexed\n";
        for (uint32_t element = 0; element < 4; ++element) {
            const uint32_t base = 1000 * buffer + 10 * element;
            resources.ConstantBuffers[buffer].push_back({base, base + 1, base + 2, base + 3});
        }
    }
    for (const char* read : {"cb[r0.x + 0][2]", "cb[r0.x + 0][r0.y + 0]"}) {
        const Ref::SShader shader =
            Ref::Assemble("vs_5_0\n" + declarations + "dcl_input v0\ndcl_output o0\ndcl_temps 1\nmov r0, v0\nmov o0, " +
                          read + "\nret\n");
        Ref::SResources reference = resources;
        const Ref::CInterpreter interpreter(shader, reference);
        for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
            if (!::Test::RunsOnThisProcessor(form)) {
                continue;
            }
            std::vector<Ref::Registers> inputs(form.Lanes);
            for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
                inputs[lane][0] = {2, lane % 4, 0, 0};
            }
            for (const ::Test::SFolding& folding : ::Test::Foldings()) {
                const ::Test::SVertexRun run =
                    ::Test::RunVertexShader(shader, form, folding.FeatureBits, resources, inputs);
                ASSERT_EQ(run.Result, 0) << read << ", " << form.Name << ", " << folding.Name;
                for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
                    EXPECT_EQ(run.Outputs[lane][0], interpreter.RunVertex(inputs[lane])[0])
                        << read << ", " << form.Name << ", " << folding.Name << ", lane " << lane;
                }
            }
        }
    }
}

} // namespace
