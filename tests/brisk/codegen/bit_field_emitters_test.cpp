// Bit-field inserts and extracts on the widths and offsets where Direct3D's rules leave the x86 shifts: counts
// taken modulo 32, a zero width, and a field that runs past bit 31. Every form runs them lane by lane, judged by the
// reference interpreter, with the counts in varying registers, in immediates, and in the register that also gives
// the inserted field.
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "host/shader/tolerance.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace Ref = Host::Shader;

// One row feeds one component of one lane, its members going to v0 to v3 in the operand order of
// bfi. Counts are kept unreduced, so that the compiled code has to reduce them itself.
struct SBitFieldCase {
    // Only the low five bits count: 32 acts as 0, so the insert returns Base unchanged and the
    // extract gives 0.
    uint32_t Width;
    // Also taken modulo 32. With width 8 at offset 28, just four bits of the field fit, and 0xFF
    // over a zero base gives 0xF0000000.
    uint32_t Offset;
    uint32_t Field;
    uint32_t Base;
};

// Sixteen cases: four components of four lanes.
const SBitFieldCase kCases[] = {
    {0, 0, 0xFFFFFFFF, 0x12345678},
    {32, 0, 0xFFFFFFFF, 0x12345678},
    {1, 31, 0xFFFFFFFF, 0},
    {4, 14, 46, 0xFFFF},
    {36, 46, 46, 0xFFFF},
    {16, 20, 0xABCD, 0xFFFFFFFF},
    {31, 1, 0x7FFFFFFF, 0x80000001},
    {33, 63, 0xFFFFFFFF, 0},
    {0xFFFFFFFF, 0xFFFFFFFF, 0x5555, 0xAAAAAAAA},
    {8, 28, 0xFF, 0},
    {5, 32, 0x1F, 0xFFFFFFE0},
    {1, 0, 1, 0xFFFFFFFE},
    {30, 2, 0x3FFFFFFF, 3},
    {12, 64, 0xFFF, 0},
    {7, 29, 0x7F, 0x0F0F0F0F},
    {14, 14, 14, 0xFFFFFFFF},
};

// o1, o2, o5 and o6 read offset and field from one register, so reducing the offset in place would
// spoil the field. In o5.x the width is 4 and 177141422 serves as both: its low five bits give
// offset 14, its low four bits the field 14, and over 65535 the result is 0x3BFFF.
const char* const kProgram = R"(vs_5_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_input v2.xyzw
dcl_input v3.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_constantbuffer cb1[3], immediateIndexed
dcl_temps 2
bfi o0.xyzw, v0.xyzw, v1.xyzw, v2.xyzw, v3.xyzw
mov r0.xyzw, v1.xyzw
bfi o1.xyzw, v0.xyzw, r0.xyzw, r0.xyzw, l(65535, 65535, 65535, 65535)
bfi o2.xyzw, l(4, 36, 0, 33), v1.xyzw, v1.xyzw, v3.xyzw
bfi o3.xyzw, l(4, 36, 0, 33), l(14, 46, 31, 63), v2.xyzw, v3.xyzw
ubfe o4.xyzw, v0.xyzw, v1.xyzw, v2.xyzw
mov r1.xyzw, l(177141422, 310231680, 1131851543, 0)
bfi o5.xyzw, cb1[1].xyzw, r1.xyzw, r1.xyzw, l(65535, 31, -220845146, 1266345018)
mov r0.xyzw, cb1[2].xyzw
bfi o6.xyzw, cb1[1].xyzw, r0.xyzw, r0.xyzw, v3.xyzw
ret
)";

// Must match the outputs o0 to o6 that kProgram declares, since a register beyond this count would
// go uncompared.
constexpr uint32_t kOutputs = 7;

TEST(BitFieldEmitters, InsertsAndExtractsTakeWidthAndOffsetAsTheReferenceInEveryForm)
{
    const Ref::SShader shader = Ref::Assemble(kProgram);
    Ref::SResources resources;
    // Row 1 holds the widths of o5 and o6, and row 2 the shared offset and field of o6; the
    // program doesn't read row 0.
    resources.ConstantBuffers[1] = {{0, 0, 0, 0}, {4, 36, 0xFFFFFFFF, 33}, {46, 33, 0xFFFFFFFF, 14}};
    const Ref::CInterpreter interpreter(shader, resources);
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        std::vector<Ref::Registers> inputs(form.Lanes);
        for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
            for (uint32_t c = 0; c < 4; ++c) {
                // Lane 1, component 2 takes case 6. Four lanes cover the whole table, and the
                // modulo makes wider forms start over.
                const SBitFieldCase& bits = kCases[(4 * lane + c) % std::size(kCases)];
                inputs[lane][0][c] = bits.Width;
                inputs[lane][1][c] = bits.Offset;
                inputs[lane][2][c] = bits.Field;
                inputs[lane][3][c] = bits.Base;
            }
        }
        const ::Test::SVertexRun run =
            ::Test::RunVertexShader(shader, form, WGFShaderCompiler::kDefaultFeatureBits, resources, inputs);
        ASSERT_EQ(run.Result, 0) << form.Name;
        for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
            const Ref::Registers expected = interpreter.RunVertex(inputs[lane]);
            for (uint32_t r = 0; r < kOutputs; ++r) {
                EXPECT_EQ(Ref::ToString(run.Outputs[lane][r]), Ref::ToString(expected[r]))
                    << form.Name << ", lane " << lane << ", o" << r << " of width " << Ref::ToString(inputs[lane][0])
                    << ", offset " << Ref::ToString(inputs[lane][1]) << ", field " << Ref::ToString(inputs[lane][2]);
            }
        }
    }
}

} // namespace
