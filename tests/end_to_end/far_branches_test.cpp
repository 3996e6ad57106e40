// Shaders whose kernels are longer than a jump field reaches (32,767 jump units, some 16,000 instructions, either
// way), through the exports, on both device kinds, in step and with the processor lagging. The rules:
// - a shader that is made draws what its arithmetic gives, however far its branches reach;
// - a loop runs as many times as its condition says, and a break leaves it for the instruction after it;
// - an if runs its branch alone, and the other branch of an else alone;
// - a shader that the driver cannot run is refused when it is made (E_FAIL), never made to draw nothing.
#include "host/kernel/device_kind_setting.h"
#include "host/runtime/device.h"
#include "host/scenes/shader_run.h"
#include "host/shader/assembler.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Host {
namespace {

// An integer chain of `count` steps of x = 3x + (1 + step % 7) on r1.x, which no pass folds inside a loop.
constexpr uint32_t kChainSteps = 9000;

std::string Chain(uint32_t count, uint32_t bias = 0)
{
    std::string text;
    for (uint32_t step = 0; step < count; ++step) {
        text += "imad r1.x, r1.x, l(3), l(" + std::to_string(1 + step % 7 + bias) + "); ";
    }
    return text;
}

uint32_t ChainOf(uint32_t value, uint32_t count, uint32_t bias = 0)
{
    for (uint32_t step = 0; step < count; ++step) {
        value = value * 3 + 1 + step % 7 + bias;
    }
    return value;
}

// What the constants hold: cb0[0].x chooses a branch, y starts the chain and z counts the rounds of a loop.
struct SConstants {
    uint32_t Selector = 0, Start = 0, Rounds = 0;
};

uint32_t Loops(const SConstants& constants, uint32_t bias = 0)
{
    uint32_t value = constants.Start;
    for (uint32_t round = 0; round < constants.Rounds; ++round) {
        value = ChainOf(value, kChainSteps, bias);
    }
    return value;
}

// r1.x from a loop of cb0[0].z rounds whose break is its first instruction, so that both the break and the while reach
// past the whole body.
std::string LoopBody()
{
    return "mov r0.x, l(0); mov r1.x, cb0[0].y; loop; uge r0.y, r0.x, cb0[0].z; breakc_nz r0.y; " + Chain(kChainSteps) +
           "iadd r0.x, r0.x, l(1); endloop; ";
}

// A loop that leaves by a continue past the body in its second round, and breaks at the top of its third.
std::string ContinueBody()
{
    return "mov r0.x, l(0); mov r1.x, cb0[0].y; loop; iadd r0.x, r0.x, l(1); uge r0.y, r0.x, l(3); breakc_nz r0.y; "
           "ieq r0.z, r0.x, l(2); continuec_nz r0.z; " +
           Chain(kChainSteps) + "endloop; ";
}

// cb0[0].x chooses the branch: each runs a chain of its own.
std::string IfElseBody()
{
    return "mov r1.x, cb0[0].y; if_nz cb0[0].x; " + Chain(kChainSteps) + "else; " + Chain(kChainSteps, 1) + "endif; ";
}

struct SFarCase {
    const char* Name;
    std::string Text;
    SConstants Constants;
    uint32_t Expected; // every component of o0
};

std::vector<SFarCase> PixelCases()
{
    const std::string head = "ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output o0.xyzw; dcl_temps 2; ";
    const std::string tail = "mov o0, r1.xxxx; ret";
    return {
        {"a loop of two rounds", head + LoopBody() + tail, {0, 5, 2}, Loops({0, 5, 2})},
        {"a loop of no round", head + LoopBody() + tail, {0, 5, 0}, 5},
        {"a continue past the body", head + ContinueBody() + tail, {0, 5}, Loops({0, 5, 1})},
        {"the if of an if and an else", head + IfElseBody() + tail, {1, 5}, Loops({0, 5, 1})},
        {"the else of an if and an else", head + IfElseBody() + tail, {0, 5}, Loops({0, 5, 1}, 1)},
    };
}

std::string HullShader(std::string_view controlPoints, std::string_view fork)
{
    return "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3; "
           "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer; "
           "dcl_tessellator_output_primitive output_triangle_cw; dcl_constantbuffer cb0[1], immediateIndexed; "
           "hs_control_point_phase; "
           "dcl_input vOutputControlPointID; dcl_output o0.xyzw; dcl_temps 2; " +
           std::string(controlPoints) +
           "; ret; hs_fork_phase; dcl_temps 2; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; "
           "dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; " +
           std::string(fork) +
           "; mov o1.x, l(1.0); mov o2.x, l(1.0); ret; hs_join_phase; "
           "dcl_output_siv o3.x, finalTriInsideTessFactor; mov o3.x, l(1.0); ret";
}

struct SRun {
    DeviceKind Kind;
    bool Lags;
};

constexpr SRun kRuns[] = {
    {DeviceKind::PassThrough, false},
    {DeviceKind::PassThrough, true},
    {DeviceKind::Switching, false},
    {DeviceKind::Switching, true},
};

std::string Describe(const SRun& run)
{
    return std::string(run.Kind == DeviceKind::PassThrough ? "pass-through" : "switching") +
           (run.Lags ? ", lagging" : ", in step");
}

SShaderOutput Draw(const char* profile, const SRun& each, const Shader::SShader& shader, const SConstants& constants)
{
    const CDeviceKindSetting setting(each.Kind);
    CSystem system(profile);
    CDevice device(system);
    // Batches are held once the device is made: a switching device waits for a query while it is made.
    system.Kernel.HoldBatches(each.Lags);
    const Shader::Vector words = {constants.Selector, constants.Start, constants.Rounds, 0};
    const std::optional<SShaderOutput> output = RunShader(device, shader, {.Run = true, .Constants = {words}});
    if (!output) {
        throw std::runtime_error("the run read nothing back");
    }
    return *output;
}

void ExpectRefusedWhenMade(const char* profile, const SRun& each, const Shader::SShader& shader)
{
    const CDeviceKindSetting setting(each.Kind);
    CSystem system(profile);
    CDevice device(system);
    try {
        device.CreateShader(shader);
        ADD_FAILURE() << "the shader was made";
    } catch (const CDriverError& error) {
        EXPECT_EQ(error.Result, E_FAIL);
    }
}

class FarBranches : public testing::TestWithParam<const char*> {
protected:
    bool IsWelk() const { return std::string_view(GetParam()) == "welk"; }
};

// Ryss carries every far branch of these; Welk has no form that does, so it refuses the shader when it is made. A Welk
// compile of a kernel this long takes minutes, so the first alone is made there.
TEST_P(FarBranches, APixelShaderDrawsWhatItsLongBranchesComputeOrIsRefused)
{
    // A kernel this long takes a while to compile, so each row runs on one device kind and mode, in turn.
    const std::vector<SFarCase> rows = PixelCases();
    for (size_t index = 0; index < rows.size(); ++index) {
        const SFarCase& row = rows[index];
        SCOPED_TRACE(row.Name);
        const Shader::SShader shader = Shader::Assemble(row.Text);
        if (IsWelk()) {
            ExpectRefusedWhenMade(GetParam(), kRuns[0], shader);
            break;
        }
        const SRun& each = kRuns[index % std::size(kRuns)];
        SCOPED_TRACE(Describe(each));
        const SShaderOutput output = Draw(GetParam(), each, shader, row.Constants);
        ASSERT_EQ(output.Vertices.size(), 1u);
        EXPECT_EQ(output.Vertices[0], Shader::Vector({row.Expected, row.Expected, row.Expected, row.Expected}));
    }
}

// A hull shader's phases lie under ifs of the kernel's own, which the relays of a far branch do not reach from inside
// a loop that outgrows the jump: one whose control-point phase or fork phase holds such a loop is refused.
TEST_P(FarBranches, AHullShaderWithALongLoopInAPhaseIsRefused)
{
    if (IsWelk()) {
        GTEST_SKIP() << "a Welk has no tessellation";
    }
    const std::string factor = "and r1.x, r1.x, l(3); utof r1.x, r1.x; add r1.x, r1.x, l(1.0); mov o0.x, r1.x";
    const std::string shaders[] = {
        HullShader(LoopBody() + "iadd r1.x, r1.x, vOutputControlPointID; mov o0, r1.xxxx", "mov o0.x, l(1.0)"),
        HullShader("mov o0, l(0, 0, 0, 0)", LoopBody() + factor),
    };
    for (size_t index = 0; index < std::size(shaders); ++index) {
        const Shader::SShader shader = Shader::Assemble(shaders[index]);
        const SRun& each = kRuns[2 * index];
        SCOPED_TRACE(Describe(each));
        ExpectRefusedWhenMade(GetParam(), each, shader);
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, FarBranches, testing::Values("welk", "ryss0", "ryss5"));

} // namespace
} // namespace Host
