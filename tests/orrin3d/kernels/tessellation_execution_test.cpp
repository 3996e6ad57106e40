// Runs domain and hull kernels on the model of the processor and compares what they leave in their entries with the
// reference interpreter.
#include "tests/orrin3d/kernels/kernel_rig.h"
#include "tests/orrin3d/kernels/kernel_runner.h"

#include <bit>

namespace Tests {
namespace {

using namespace Orrin3D;

constexpr const char* kTessellatingProfiles[] = {"ryss0", "ryss5"};
constexpr uint32_t kPatchId = 37;

uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Every component of every register of every control point differs.
Reference::Registers MakeControlPoint(uint32_t point)
{
    Reference::Registers registers = {};
    for (uint32_t r = 0; r < 32; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            registers[r][c] = Bits(static_cast<float>(point * 100 + r * 4 + c) * 0.25f - 7.0f);
        }
    }
    return registers;
}

Reference::SPatch MakePatch(uint32_t controlPoints)
{
    Reference::SPatch patch;
    for (uint32_t point = 0; point < controlPoints; ++point) {
        patch.ControlPoints.push_back(MakeControlPoint(point));
    }
    for (uint32_t r = 0; r < 32; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            patch.Constants[r][c] = Bits(static_cast<float>(r * 4 + c) * 1.5f + 0.5f);
        }
    }
    return patch;
}

void ExpectOutputs(const CShader& shader, const RunRegisters& actual, const Reference::Registers& expected,
                   const std::string& where)
{
    const CShaderOutputDecl& declared = shader.Declarations().Outputs;
    for (const uint32_t number : declared) {
        for (uint32_t c = 0; c < 4; ++c) {
            if (HasComponent(declared[number].Mask, c)) {
                EXPECT_EQ(actual[number][c], expected[number][c]) << where << ", o" << number << "."
                                                                  << "xyzw"[c];
            }
        }
    }
}

struct SDomainCase {
    const char* Name;
    uint32_t ControlPoints;
    std::string Text;
};

const SDomainCase kDomainCases[] = {
    {"bilinear corners", 4,
     "ds_5_0; dcl_tessellator_domain domain_quad; dcl_input_control_point_count 4; dcl_input vDomain.xy;"
     "dcl_input vicp[4][0].xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 2;"
     "add r0.xyzw, -vicp[0][0], vicp[1][0]; mad r0.xyzw, vDomain.xxxx, r0, vicp[0][0];"
     "add r1.xyzw, -vicp[2][0], vicp[3][0]; mad r1.xyzw, vDomain.xxxx, r1, vicp[2][0];"
     "add r1.xyzw, -r0, r1; mad o0.xyzw, vDomain.yyyy, r1, r0; ret"},
    {"barycentric, constants and the patch id", 3,
     "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
     "dcl_input vPrim; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vicp[3][2].xy;"
     "dcl_input vpc0.x; dcl_input vpc1.x; dcl_input vpc2.x; dcl_input vpc3.yz; dcl_input vpc4.xyzw;"
     "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_temps 1;"
     "mul r0, vDomain.xxxx, vicp[0][0]; mad r0, vDomain.yyyy, vicp[1][0], r0; mad o0, vDomain.zzzz, vicp[2][0], r0;"
     "add o1.xyzw, vicp[1][1], vpc4; mov o1.y, vpc3.z; mov o1.z, vicp[2][2].y;"
     "mov o2.x, vPrim; add o2.y, vpc0.x, vpc2.x; mul o2.z, vpc1.x, vDomain.z; mov o2.w, vicp[0][2].x; ret"},
    {"control points by a relative index", 5,
     "ds_5_0; dcl_tessellator_domain domain_isoline; dcl_input_control_point_count 5; dcl_input vDomain.xy;"
     "dcl_input vicp[5][0].xyzw; dcl_input vicp[5][1].xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
     "dcl_temps 2; mov r0.xyzw, l(0, 0, 0, 0); mov r1.x, l(0);"
     "loop; uge r1.y, r1.x, l(5); breakc_nz r1.y; add r0, r0, vicp[r1.x][1]; iadd r1.x, r1.x, l(1); endloop;"
     "mul o0, r0, vDomain.xxxx; mov o1, vicp[4][0]; ret"},
    {"thirty-two control points", 32,
     "ds_5_0; dcl_tessellator_domain domain_quad; dcl_input_control_point_count 32; dcl_input vDomain.xy;"
     "dcl_input vicp[32][0].xyzw; dcl_input vicp[32][1].xyzw; dcl_input vpc0.xyzw;"
     "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 2;"
     "mov r0, vpc0; mov r1.x, l(0);"
     "loop; uge r1.y, r1.x, l(32); breakc_nz r1.y; add r0, r0, vicp[r1.x][0]; iadd r1.x, r1.x, l(1); endloop;"
     "mul o0, r0, vDomain.yyyy; add o1, vicp[31][1], vicp[16][0]; ret"},
};

class DomainExecution : public testing::TestWithParam<const char*> {};

TEST_P(DomainExecution, MatchesTheReference)
{
    const SKernelRig rig(GetParam());
    const Reference::Vector points[] = {{Bits(0.25f), Bits(0.75f), Bits(0.0f), 0},
                                        {Bits(1.0f), Bits(0.5f), Bits(0.0f), 0}};
    for (const SDomainCase& test : kDomainCases) {
        SCOPED_TRACE(test.Name);
        const auto shader = rig.Prepare(test.Text);
        auto& domain = static_cast<CDomainShader&>(*shader);
        Plinth::CRef<CKernelProgram> program;
        ASSERT_EQ(rig.Compile(domain, program), Status::Success);
        Reference::SResources resources;
        const Reference::CInterpreter interpreter(Host::Shader::Assemble(test.Text), resources);
        const Reference::SPatch patch = MakePatch(test.ControlPoints);
        for (size_t count = 1; count <= 2; ++count) {
            std::vector<Reference::Vector> chosen(points, points + count);
            if (domain.Description().Domain == TessellatorDomain::Triangle) {
                for (Reference::Vector& point : chosen) {
                    point[2] = Bits(1.0f - std::bit_cast<float>(point[0]) - std::bit_cast<float>(point[1]));
                }
            }
            const std::vector<RunRegisters> actual =
                RunDomainKernel(*program, domain, rig.Adapter, patch, kPatchId, chosen);
            for (size_t i = 0; i < count; ++i) {
                ExpectOutputs(domain, actual[i], interpreter.RunDomain(patch, chosen[i], kPatchId),
                              "point " + std::to_string(i) + " of " + std::to_string(count));
            }
        }
    }
}

TEST(DomainExecution, IsRefusedWithoutTheStage)
{
    const SKernelRig rig("welk");
    EXPECT_EQ(rig.Compile(std::string(kDomainCases[0].Text)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Profiles, DomainExecution, testing::ValuesIn(kTessellatingProfiles));

} // namespace
} // namespace Tests
