// Elements of indexable temporary arrays that a shader reads before it writes them, through the exports, on every
// stage, generation and device kind, in step and lagging. Direct3D gives a temporary no value before its first
// write; the driver reads 0 there for every temporary, so that no shader hands on what an earlier thread or draw left
// in the registers or the scratch memory that its own now take. The rules:
// - an element that nothing wrote reads (0, 0, 0, 0), wherever its array lies: in registers or in scratch memory;
// - the components of an element that a write left out read 0, the written ones what was written;
// - an element written whole before the read reads what was written.
// The processor model stops on a result that depends on never-written storage, so a kernel that read what its scratch
// held would fail here as well as give something other than the expected value.
#include "host/kernel/device_kind_setting.h"
#include "host/kernel/misuse.h"
#include "host/runtime/device.h"
#include "host/scenes/shader_run.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace Host {
namespace {

// cb0[0].x is 1, from a buffer so that no pass makes the indices immediate. x0[0] is written whole, x0[1] in x and y
// alone, and x0[2] never: r1 is x0[1] + x0[2] + x0[0] = (5, 6, 0, 0) + 0 + (1, 2, 3, 4).
std::string Body(uint32_t arraySize)
{
    return "dcl_constantbuffer cb0[1], immediateIndexed; dcl_temps 2; dcl_indexableTemp x0[" +
           std::to_string(arraySize) +
           "], 4; mov r0.x, cb0[0].x; mov x0[0], l(1.0, 2.0, 3.0, 4.0); mov x0[1].xy, l(5.0, 6.0, 0, 0); "
           "mov r1, x0[r0.x + 0]; add r1, r1, x0[r0.x + 1]; add r1, r1, x0[0]; ";
}

const Shader::Vector kBodyResult = {0x40C00000, 0x41000000, 0x40400000, 0x40800000}; // (6, 8, 3, 4)
const Shader::Vector kConstants = {1, 0, 0, 0};

// Arrays of four registers stay in registers on Ryss's vertex stages and lie in scratch memory on Welk and in every
// pixel and compute kernel; arrays of forty lie in scratch memory everywhere.
constexpr uint32_t kSmall = 4;
constexpr uint32_t kLarge = 40;

std::string HullShader(const std::string& controlPoints, const std::string& fork)
{
    return "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3; "
           "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer; "
           "dcl_tessellator_output_primitive output_point; hs_control_point_phase; dcl_output o0.xyzw; " +
           controlPoints +
           "ret; hs_fork_phase; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; "
           "dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; "
           "dcl_output_siv o3.x, finalTriInsideTessFactor; " +
           fork + "mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0); ret";
}

struct SUnwrittenCase {
    std::string Name;
    std::string Text;
    bool NeedsTessellation = false;
    // A hull shader's factors in the order of its patch constants, where the array feeds them.
    std::vector<uint32_t> Factors = {};
};

std::vector<SUnwrittenCase> Cases()
{
    std::vector<SUnwrittenCase> cases;
    for (const uint32_t size : {kSmall, kLarge}) {
        const std::string body = Body(size);
        const std::string of = " of " + std::to_string(size);
        cases.push_back({"vertex" + of, "vs_4_0; dcl_output_siv o0.xyzw, position; " + body + "mov o0, r1; ret"});
        cases.push_back({"pixel" + of, "ps_4_0; dcl_output o0.xyzw; " + body + "mov o0, r1; ret"});
        cases.push_back(
            {"geometry" + of, "gs_4_0; dcl_input v[3][0]; dcl_inputprimitive triangle; dcl_outputtopology pointlist; "
                              "dcl_output_siv o0.xyzw, position; dcl_maxout 1; " +
                                  body + "mov o0, r1; emit; ret"});
        cases.push_back({"compute" + of, "cs_5_0; dcl_uav_raw u0; dcl_thread_group 1, 1, 1; " + body +
                                             "store_raw u0.xyzw, l(0), r1; ret"});
        cases.push_back({"domain" + of,
                         "ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; "
                         "dcl_output_siv o0.xyzw, position; " +
                             body + "mov o0, r1; ret",
                         true});
        cases.push_back({"hull control points" + of, HullShader(body + "mov o0, r1; ", "mov o0.x, l(1.0); "), true});
        // The edge factor is x0[0].z + x0[2].z = 3.
        cases.push_back({"hull fork phase" + of,
                         HullShader("mov o0, l(0, 0, 0, 0); ", body + "mov o0.x, r1.z; "),
                         true,
                         {0x40400000, 0x3F800000, 0x3F800000, 0x3F800000}});
    }
    return cases;
}

Shader::Vector FirstWords(const SShaderOutput& output)
{
    return {output.Words.at(0), output.Words.at(1), output.Words.at(2), output.Words.at(3)};
}

class UnwrittenArrayElements : public testing::TestWithParam<SRun> {};

TEST_P(UnwrittenArrayElements, ReadZero)
{
    const SRun& run = GetParam();
    for (const SUnwrittenCase& row : Cases()) {
        if (row.NeedsTessellation && std::string_view(run.Profile) == "welk") {
            continue; // a Welk has no tessellation
        }
        SCOPED_TRACE(row.Name);
        const Shader::SShader shader = Shader::Assemble(row.Text);
        const CMisuseLog misuse;
        const CDeviceKindSetting setting(run.IsSwitching ? DeviceKind::Switching : DeviceKind::PassThrough);
        CSystem system(run.Profile);
        CDevice device(system);
        system.Kernel.HoldBatches(run.Lags);
        try {
            const std::optional<SShaderOutput> output =
                RunShader(device, shader, {.Run = true, .Constants = {kConstants}});
            ASSERT_TRUE(output.has_value());
            if (!output->Words.empty()) {
                EXPECT_EQ(FirstWords(*output), kBodyResult);
            } else if (!row.Factors.empty()) {
                EXPECT_EQ(output->Factors, row.Factors);
            } else {
                ASSERT_FALSE(output->Vertices.empty());
                for (const Shader::Vector& vertex : output->Vertices) {
                    EXPECT_EQ(vertex, kBodyResult);
                }
            }
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRun, UnwrittenArrayElements, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
