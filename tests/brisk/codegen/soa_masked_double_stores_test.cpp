// Doubles written in a branch that only some lanes take, to temporaries and to an indexable temporary, in every
// structure-of-arrays form: each store merges the double lanes under the lane mask widened to qwords, and every lane
// is judged by the reference interpreter.
#include "host/shader/assembler.h"
#include "host/shader/tolerance.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include "brisk/interface/compile_options.h"

#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace Ref = Host::Shader;
using WGFShaderCompiler::CodeGenKind;

// Bounds the lane count of a form: the test copies the first form.Lanes entries of the inputs, so
// a wider form would read past their end.
constexpr uint32_t kMostLanes = 8;
// Matches o0 to o2, the outputs that kProgram declares and writes.
constexpr uint32_t kOutputs = 3;

constexpr uint32_t F(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Odd lanes take the branch. v1.y and v1.z are floats without denormals, which a float-to-double conversion may
// flush or keep.
std::vector<Ref::Registers> LaneInputs()
{
    // Row l holds v1.y and v1.z of lane l.
    constexpr uint32_t kFloats[kMostLanes][2] = {
        {0x7F800000, 0xFF800000},  {F(4294967296.0f), F(-2147483648.0f)},
        {F(1.5f), F(-0.5f)},       {F(2147483520.0f), F(-1.0f)},
        {F(65520.0f), F(6.1e-5f)}, {F(-65536.0f), F(2.5f)},
        {0xFFC00001, F(3.0e9f)},   {F(-1.0f), F(100.25f)},
    };
    std::vector<Ref::Registers> inputs(kMostLanes);
    for (uint32_t lane = 0; lane < kMostLanes; ++lane) {
        // The program branches on v0.z and takes bit 1 of v0.x as its element index, so among the
        // lanes in the branch, 1 and 5 store to x0[0] and 3 and 7 to x0[1].
        inputs[lane][0] = {lane, 7 - lane, lane & 1, 0};
        inputs[lane][1] = {0, kFloats[lane][0], kFloats[lane][1], 0};
    }
    return inputs;
}

// Registers get known values before the branch, so a store that leaks into another lane shows in
// the outputs. In lane 1, v1.y is 2^32 and v1.z is -2^31: o1.x becomes the maximum 2^32, o1.y the
// sum 2^31, and o1.z keeps its 6. In lane 0, o1.x and o1.y keep 6, while o1.z becomes 0 because
// the infinities differ.
constexpr const char* kProgram = R"(vs_5_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 5
dcl_indexableTemp x0[2], 4
mov r0.xyzw, l(0, 0, 0, 0)
mov x0[0].xyzw, l(0, 0, 0, 0)
mov x0[1].xyzw, l(0, 0, 0, 0)
ushr r4.x, v0.x, l(1)
and r4.x, r4.x, l(1)
mov o1.xyzw, l(6, 6, 6, 6)
ftod r1.xy, v1.y
ftod r1.zw, v1.z
ftod r2.xy, v1.z
ftod r2.zw, v1.y
if_nz v0.z
  dadd r0.xy, r2.xy, r2.zw
  dmul r1.zw, r2.xyxy, r2.xyxy
  dmax r3.xy, r2.xy, r2.zw
  dtof o1.x, r3.xy
  dtof o1.y, r0.xy
  dmov x0[1].zw, r3.xyxy
  dmov x0[r4.x + 0].xy, r0.xyxy
else
  dmov r0.zw, r2.xyxy
  deq r3.x, r2.xy, r2.zw
  mov o1.z, r3.x
endif
dtof o0.x, r0.xy
dtof o0.y, r0.zw
dtof o0.z, r1.xy
dtof o0.w, r1.zw
dtof o1.w, x0[1].zwzw
dtof r4.y, x0[0].xyxy
dtof r4.z, x0[1].xyxy
add o2.x, r4.y, r4.z
mov o2.yzw, l(0, 0, 0, 0)
ret
)";

TEST(SoaMaskedDoubleStores, KeepTheLanesThatDidNotTakeTheBranch)
{
    const std::vector<Ref::Registers> inputs = LaneInputs();
    const Ref::SShader shader = Ref::Assemble(kProgram);
    Ref::SResources reference;
    const Ref::CInterpreter interpreter(shader, reference);
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        if (form.Kind != CodeGenKind::StructureOfArrays || !::Test::RunsOnThisProcessor(form)) {
            continue;
        }
        // A prefix is enough to split the lanes: the first four already hold two on each side of
        // the branch and both element indices.
        const std::vector<Ref::Registers> laneInputs(inputs.begin(), inputs.begin() + form.Lanes);
        for (const ::Test::SFolding& folding : ::Test::Foldings()) {
            const std::string name = std::string(form.Name) + ", " + folding.Name;
            const ::Test::SVertexRun run =
                ::Test::RunVertexShader(shader, form, folding.FeatureBits, Ref::SResources{}, laneInputs);
            // A failure ends the whole test here, before outputs of a failed run are compared.
            ASSERT_EQ(run.Result, 0) << name;
            for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
                // The reference runs one lane at a time, so its result involves no merging between
                // lanes.
                const Ref::Registers expected = interpreter.RunVertex(laneInputs[lane]);
                for (uint32_t r = 0; r < kOutputs; ++r) {
                    // Bitwise, since the integer 6 left in o1 is a denormal when read as a float.
                    EXPECT_TRUE(Ref::Matches(expected[r], run.Outputs[lane][r], {Ref::Comparison::Bitwise}))
                        << name << ", lane " << lane << ", o" << r << " is " << Ref::ToString(run.Outputs[lane][r])
                        << " and not " << Ref::ToString(expected[r]);
                }
            }
        }
    }
}

} // namespace
