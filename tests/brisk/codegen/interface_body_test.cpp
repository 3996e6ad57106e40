// Bodies reached through interface calls, judged in every form by the reference interpreter. Such a body reads the
// members of its instance from a constant buffer that a register names, and the width-1 forms move the code in
// front of an `if` into its branches: a read of that buffer has to stay in front of a write of the register that
// names it.
#include "brisk/interface/shader_context.h"
#include "host/shader/assembler.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace Ref = Host::Shader;

// Two tables of two bodies; fp0[1][1] reaches fb3 and fp0[0][1] fb1, both of which the row gives.
constexpr const char* kHeader =
    "vs_5_0; dcl_globalFlags refactoringAllowed; dcl_constantbuffer cb0[8], dynamicIndexed; "
    "dcl_constantbuffer cb1[8], dynamicIndexed; dcl_input v0; dcl_output o0; dcl_output o1; "
    "dcl_function_body fb0; dcl_function_body fb1; dcl_function_body fb2; dcl_function_body fb3; "
    "dcl_function_table ft0 = { fb0, fb1 }; dcl_function_table ft1 = { fb2, fb3 }; "
    "dcl_interface_dynamicindexed fp0[2][2] = { ft0, ft1 }; dcl_temps 13; "
    "mov r3, v0; mov r1, v0.yxzw; mov r0, l(0, 0, 0, 0); mov r2, l(0, 0, 0, 0); fcall fp0[1][1]; fcall fp0[0][1]; "
    "mov o0, r0; mov o1, r2; ret; label fb0; ret; label fb2; ret; ";

struct SBodyCase {
    const char* Name;
    const char* Body;
};

// Each body writes the register that named the buffer before its branch, whose condition each lane has for itself.
const SBodyCase kBodies[] = {
    {"ALiteralElement",
     "mov r12.xy, this[0].xyxx; mov r2, cb[r12.x + 0][5]; ilt r12.x, r3.z, r1.x; if_nz r12.x; iadd r0, r0, r2; "
     "endif; ret"},
    {"TheInstancesElement",
     "mov r12.xy, this[0].xyxx; mov r2, cb[r12.x + 0][r12.y + 1]; ilt r12.x, r3.z, r1.x; if_nz r12.x; "
     "iadd r0, r0, r2; else; iadd r0, r0, l(7, 7, 7, 7); endif; ret"},
};

std::string Program(const SBodyCase& row)
{
    return std::string(kHeader) + "label fb1; " + row.Body + "; label fb3; " + row.Body;
}

// Instance 0 names cb1 at offset 2: a read that came after the condition's write would name cb0 or no buffer.
Ref::SResources Resources()
{
    Ref::SResources resources;
    for (uint32_t buffer = 0; buffer < 2; ++buffer) {
        for (uint32_t element = 0; element < 8; ++element) {
            const uint32_t base = 1000 * (buffer + 1) + 10 * element;
            resources.ConstantBuffers[buffer].push_back({base, base + 1, base + 2, base + 3});
        }
    }
    resources.ClassInstances = {{0, {1, 2, 0, 0}}, {1, {0, 1, 0, 0}}};
    return resources;
}

// The function tables into the interface fields and each instance's record into its "this" register, in every lane,
// as the shader unit binds them.
void BindInstances(WGFShaderCompiler::IShaderContext& context, const Ref::SResources& resources, uint32_t lanes)
{
    std::vector<uint32_t> tables;
    for (const Ref::SClassInstance& instance : resources.ClassInstances) {
        tables.push_back(instance.FunctionTable);
    }
    context.SetInterfaceValues(0, tables.data(), static_cast<uint32_t>(tables.size()));
    auto* words = reinterpret_cast<uint32_t*>(context.GetInterfaceThisField());
    for (const Ref::SClassInstance& instance : resources.ClassInstances) {
        for (uint32_t component = 0; component < 4; ++component) {
            words = std::fill_n(words, lanes, instance.This[component]);
        }
    }
}

TEST(InterfaceBody, ABufferThatARegisterNamesIsReadBeforeTheRegisterIsWrittenForABranch)
{
    const Ref::SResources resources = Resources();
    for (const SBodyCase& row : kBodies) {
        const Ref::SShader shader = Ref::Assemble(Program(row));
        Ref::SResources reference = resources;
        const Ref::CInterpreter interpreter(shader, reference);
        for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
            if (!::Test::RunsOnThisProcessor(form)) {
                continue;
            }
            // r3.z < r1.x on the even lanes, lane 0 among them.
            ::Test::CLaneRegisters in(form.Lanes);
            std::vector<Ref::Registers> inputs(form.Lanes);
            for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
                inputs[lane][0] = {lane, 5, lane % 2 == 0 ? 1u : 9u, 0};
                in.Set(lane, inputs[lane]);
            }
            for (const ::Test::SFolding& folding : ::Test::Foldings()) {
                ::Test::CLaneRegisters out(form.Lanes);
                const ::Test::SStageRun run = ::Test::RunStageShader(shader, form, folding.FeatureBits, resources,
                                                                     [&](WGFShaderCompiler::IShaderContext& context) {
                                                                         BindInstances(context, resources, form.Lanes);
                                                                         context.SetInputBuffer(0, in.Address());
                                                                         context.SetOutputBuffer(0, out.Address());
                                                                     });
                ASSERT_EQ(run.Result, 0) << row.Name << ", " << form.Name << ", " << folding.Name;
                for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
                    const Ref::Registers expected = interpreter.RunVertex(inputs[lane]);
                    const Ref::Registers actual = out.Get(lane);
                    for (uint32_t o = 0; o < 2; ++o) {
                        EXPECT_EQ(actual[o], expected[o])
                            << row.Name << ", " << form.Name << ", " << folding.Name << ", lane " << lane << ", o" << o;
                    }
                }
            }
        }
    }
}

} // namespace
