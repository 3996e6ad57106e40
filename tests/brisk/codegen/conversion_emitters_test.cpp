// The roundings, conversions, halves and math-routine calls of the shared emitters on the values where Direct3D fixes
// what the SSE instructions do not (out of range, NaN, ties, signed zeros, denormal halves), in every form, judged
// lane by lane by the reference interpreter.
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "host/shader/tolerance.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace {

namespace Ref = Host::Shader;

// Four registers of four components over four lanes make room for the 64 inputs of a case; a
// longer input list would index past the registers that ProgramOf declares.
constexpr uint32_t kInputRegisters = 4;
constexpr uint32_t kNaN = 0x7FC00000;
constexpr uint32_t kInfinity = 0x7F800000;
constexpr uint32_t kNegativeInfinity = 0xFF800000;

// Inputs are kept as bit patterns, so float and integer cases share one table and NaNs and signed
// zeros reach the shader unchanged.
constexpr uint32_t F(float value)
{
    return std::bit_cast<uint32_t>(value);
}

struct SOperationCase {
    const char* Instruction;
    Ref::Opcode Opcode; // whose tolerance judges the results
    // Up to 64 inputs: input k in component k % 4 of lane k / 4 % 4 of v(k / 16); the rest are 0.
    std::vector<uint32_t> Inputs;
};

// The limits come with their neighbours: 2147483520 is the largest float below 2^31 and 4294967040
// the largest below 2^32. 0.49999997 catches a rounding done by adding 0.5, since that sum already
// rounds to 1. 65504 is the largest half and 0x1p-24 the smallest denormal one.
const std::vector<uint32_t> kFloatEdges = {
    F(2147483648.0f), F(-3.0e9f),       kNaN,
    F(-1.5f),         F(4294967296.0f), F(3000000000.0f),
    F(-1.0f),         F(1.25f),         F(-1.25f),
    F(-0.75f),        F(3.0e7f),        F(2.5f),
    F(3.5f),          F(-2.5f),         F(0.49999997f),
    F(1.0e7f),        kInfinity,        kNegativeInfinity,
    F(-0.3f),         F(0.0f),          F(-0.0f),
    F(8388607.5f),    F(16777215.0f),   F(-16777217.0f),
    F(65504.0f),      F(1.0e6f),        F(1.00048828125f),
    F(0x1p-24f),      F(-2.0f),         F(1.0f),
    0xFFC00000,       F(0.5f),          F(1.5f),
    F(-0.5f),         F(2147483520.0f), F(-2147483648.0f),
    F(4294967040.0f), F(0x1p-14f),      F(6.1e-5f),
    F(-7.0f),         F(123.456f),      F(-99.99f),
};

// The list serves the integer conversions and the half conversion. As halves, 0x0001 and 0x03FF
// are denormals, 0x7BFF is 65504, 0x7C00 infinity and 0x7E00 a NaN. Only the low 16 bits count
// there, so 0x1234ABCD reads as 0xABCD.
const std::vector<uint32_t> kIntegerEdges = {
    0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0,      1,      0x80000001, 0xFFFFFF7F, 0x01000001, 0x3C00, 0x0001, 0x03FF,
    0x7BFF,     0x7C00,     0x7E00,     0x8000, 0xFC00, 0x0000,     0x3C00,     0x7FFF,     0xFFFF, 0x8001, 0x0400,
    0x5555,     0x1234ABCD, 0xC000,     0x3555, 0x83FF, 0xFBFF,     0x7D00,     0x00FF,     0x0200, 0x4000,
};

const SOperationCase kCases[] = {
    {"ftoi", Ref::Opcode::FToI, kFloatEdges},
    {"ftou", Ref::Opcode::FToU, kFloatEdges},
    {"itof", Ref::Opcode::IToF, kIntegerEdges},
    {"utof", Ref::Opcode::UToF, kIntegerEdges},
    {"round_ne", Ref::Opcode::RoundNe, kFloatEdges},
    {"round_pi", Ref::Opcode::RoundPi, kFloatEdges},
    {"round_ni", Ref::Opcode::RoundNi, kFloatEdges},
    {"round_z", Ref::Opcode::RoundZ, kFloatEdges},
    {"f32tof16", Ref::Opcode::F32ToF16, kFloatEdges},
    {"f16tof32", Ref::Opcode::F16ToF32, kIntegerEdges},
    // A vector of halves without a zero or denormal lane takes the short path.
    {"f16tof32", Ref::Opcode::F16ToF32, {0x3C00, 0x7BFF, 0x7C00, 0x8400, 0xFC00, 0x7E00, 0x4000, 0xC400}},
    {"exp", Ref::Opcode::Exp, {F(0.0f), F(1.0f), F(-2.5f), F(10.0f), F(0.125f), F(-0.75f), F(3.0f), F(-10.0f)}},
    {"log", Ref::Opcode::Log, {F(1.0f), F(2.0f), F(0.5f), F(1000.0f), F(0.125f), F(3.0f), F(7.5f), F(1.0e-3f)}},
};

Ref::Registers LaneInputs(const std::vector<uint32_t>& words, uint32_t lane)
{
    Ref::Registers inputs{};
    for (uint32_t k = 0; k < words.size(); ++k) {
        // Input 22 goes to lane 22 / 4 % 4 = 1, as component 2 of v1. The lane computed here never
        // exceeds 3, so lanes 4 to 7 of a wider form get zeros, and a one-lane form sees only the
        // words of lane 0.
        if (k / 4 % 4 == lane) {
            inputs[k / 16][k % 4] = words[k];
        }
    }
    return inputs;
}

std::string ProgramOf(const std::string& instruction)
{
    std::string text = "vs_5_0\n";
    for (uint32_t r = 0; r < kInputRegisters; ++r) {
        text += "dcl_input v" + std::to_string(r) + ".xyzw\n";
    }
    for (uint32_t r = 0; r < kInputRegisters; ++r) {
        text += "dcl_output o" + std::to_string(r) + ".xyzw\n";
    }
    for (uint32_t r = 0; r < kInputRegisters; ++r) {
        // The same instruction runs on four whole registers, so a lane's result in o(r) depends on
        // v(r) alone and a mismatch points at its input.
        text += instruction + " o" + std::to_string(r) + ".xyzw, v" + std::to_string(r) + ".xyzw\n";
    }
    return text + "ret\n";
}

TEST(ConversionEmitters, EdgeValuesConvertAsTheReferenceInEveryForm)
{
    for (const SOperationCase& operation : kCases) {
        const std::string text = ProgramOf(operation.Instruction);
        const Ref::SShader shader = Ref::Assemble(text);
        Ref::SResources resources;
        const Ref::CInterpreter interpreter(shader, resources);
        for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
            if (!::Test::RunsOnThisProcessor(form)) {
                continue; // the compiler refuses a level that the processor lacks
            }
            std::vector<Ref::Registers> inputs;
            for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
                inputs.push_back(LaneInputs(operation.Inputs, lane));
            }
            const ::Test::SVertexRun run =
                ::Test::RunVertexShader(shader, form, WGFShaderCompiler::kDefaultFeatureBits, resources, inputs);
            // Outputs is filled only when the compile succeeded, so the test must stop here before
            // it indexes them.
            ASSERT_EQ(run.Result, 0) << operation.Instruction << ", " << form.Name;
            // Arithmetic may raise the sticky flags in the low six bits, so they are masked off.
            // The rest, which holds rounding, exception masks and denormal handling, must be as it
            // was on entry.
            EXPECT_EQ(run.MxcsrAfter & ~::Test::kMxcsrFlags, ::Test::kPipelineMxcsr);
            for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
                const Ref::Registers expected = interpreter.RunVertex(inputs[lane]);
                for (uint32_t r = 0; r < kInputRegisters; ++r) {
                    // The tolerance belongs to the opcode, because approximated functions such as
                    // exp and log need not match the interpreter bit for bit.
                    EXPECT_TRUE(Ref::Matches(expected[r], run.Outputs[lane][r], Ref::ToleranceOf(operation.Opcode)))
                        << operation.Instruction << ", " << form.Name << ", lane " << lane << ": of "
                        << Ref::ToString(inputs[lane][r]) << " gives " << Ref::ToString(run.Outputs[lane][r])
                        << " and not " << Ref::ToString(expected[r]);
                }
            }
        }
    }
}

} // namespace
