// Flow control by Direct3D's rules, where the pixels of one thread, or the threads of a compute group, take different
// ways: every pixel of an 8 x 8 target, and every thread of an 8 x 8 group, counts through a loop from 100 and leaves
// it at its own limit, 101 + (x + y) mod 4, and writes what it counted. Every row runs on every generation, on both
// device kinds, in step and with the processor lagging.
//
// The rules, one a line:
// - break leaves the innermost loop or switch for the pixel or thread that runs it alone; the others go on with their
// own
//   iterations, wherever the break stands: at the end of an if or an else, directly before endloop or endswitch, in a
//   nested loop, behind other instructions of its block;
// - breakc leaves as break does when its test holds for the pixel or thread;
// - continue starts the next iteration of the innermost loop for the pixel or thread that runs it alone;
// - ret in a subroutine returns to its caller for the pixel or thread that runs it alone, from inside a loop and an if
// too; retc
//   does when its test holds;
// - each pixel's result is its own: the pixels of a quad share no value unless they read one another's by derivatives.
#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gmock/gmock.h>

#include <array>
#include <bit>
#include <functional>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSide = 8;

// r1.z holds the pixel's limit, 101 + (x + y) mod 4, and r0 starts as (100, 0, 0, 0), all as floats; the row's body
// follows, and o0 takes r0 as integers at the end. A count that starts from a literal and steps by one is alike in
// every pixel that runs it, so only the turn on which each pixel leaves makes the counts differ.
constexpr char kPrologue[] =
    "ps_4_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_temps 3;"
    "ftou r1.xy, v0.xyxx; iadd r1.z, r1.x, r1.y; and r1.z, r1.z, l(3); iadd r1.z, r1.z, l(101); utof r1.z, r1.z;"
    "mov r0, l(100.0, 0, 0, 0);";
constexpr char kEpilogue[] = "ftou o0, r0; ret";
// The same for the threads of one 8 x 8 group, each storing its r0 at word 4 (8y + x) of u0.
constexpr char kComputePrologue[] =
    "cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.xy; dcl_temps 5; dcl_thread_group 8, 8, 1;"
    "mov r1.xy, vThreadID.xyxx; iadd r1.z, r1.x, r1.y; and r1.z, r1.z, l(3); iadd r1.z, r1.z, l(101); utof r1.z, r1.z;"
    "mov r0, l(100.0, 0, 0, 0);";
constexpr char kComputeOutput[] =
    "imad r4.x, vThreadID.y, l(8), vThreadID.x; ishl r4.x, r4.x, l(4); ftou r3, r0; store_raw u0.xyzw, r4.x, r3";

uint32_t LimitOf(uint32_t x, uint32_t y)
{
    return 101 + (x + y) % 4;
}

struct SFlowRow {
    const char* Name;
    const char* Body;
    std::function<std::array<uint32_t, 4>(uint32_t x, uint32_t y)> Expected;
};

// Counted to the limit, every other word as it started.
std::array<uint32_t, 4> Counted(uint32_t x, uint32_t y)
{
    return {LimitOf(x, y), 0, 0, 0};
}

std::vector<SFlowRow> Rows()
{
    return {
        {"a break that ends an if directly before endloop",
         "loop; add r0.x, r0.x, l(1.0); ge r1.w, r0.x, r1.z; if_nz r1.w; break; endif; endloop;", Counted},
        {"a break that ends an else directly before endloop",
         "loop; add r0.x, r0.x, l(1.0); ge r1.w, r0.x, r1.z; if_z r1.w; else; break; endif; endloop;", Counted},
        {"a break behind other instructions of an if directly before endloop",
         "loop; add r0.x, r0.x, l(1.0); ge r1.w, r0.x, r1.z; if_nz r1.w; add r0.y, r0.x, l(1.0); mov r0.z, l(5.0);"
         "break; endif; endloop;",
         [](uint32_t x, uint32_t y) {
             return std::array<uint32_t, 4>{LimitOf(x, y), LimitOf(x, y) + 1, 5, 0};
         }},
        {"a break that ends an if with an instruction between endif and endloop",
         "loop; add r0.x, r0.x, l(1.0); ge r1.w, r0.x, r1.z; if_nz r1.w; break; endif; add r0.w, r0.w, l(1.0);"
         "endloop;",
         [](uint32_t x, uint32_t y) {
             return std::array<uint32_t, 4>{LimitOf(x, y), 0, 0, LimitOf(x, y) - 101};
         }},
        {"a breakc directly before endloop",
         "loop; add r0.x, r0.x, l(1.0); ge r1.w, r0.x, r1.z; breakc_nz r1.w; endloop;", Counted},
        {"a break in an if in an if directly before both endifs and endloop",
         "loop; add r0.x, r0.x, l(1.0); ge r1.w, r0.x, r1.z; if_nz r1.w; if_nz r1.w; break; endif; endif; endloop;",
         Counted},
        {"a break that ends an if directly before the endloop of an inner loop",
         "mov r2.x, l(0); loop; uge r1.w, r2.x, l(2); breakc_nz r1.w; mov r0.x, l(100.0);"
         "loop; add r0.x, r0.x, l(1.0); ge r1.w, r0.x, r1.z; if_nz r1.w; break; endif; endloop;"
         "add r0.y, r0.y, r0.x; iadd r2.x, r2.x, l(1); endloop;",
         [](uint32_t x, uint32_t y) {
             return std::array<uint32_t, 4>{LimitOf(x, y), 2 * LimitOf(x, y), 0, 0};
         }},
        {"a continue that ends an if, the break after it",
         "loop; add r0.x, r0.x, l(1.0); lt r1.w, r0.x, r1.z; if_nz r1.w; add r0.y, r0.y, l(1.0); continue; endif;"
         "break; endloop;",
         [](uint32_t x, uint32_t y) {
             return std::array<uint32_t, 4>{LimitOf(x, y), LimitOf(x, y) - 101, 0, 0};
         }},
        {"a continue that ends an if directly before endloop",
         "loop; add r0.x, r0.x, l(1.0); ge r1.w, r0.x, r1.z; breakc_nz r1.w; ftou r2.y, r0.x; and r1.w, r2.y, l(1);"
         "if_nz r1.w; add r0.y, r0.y, l(1.0); continue; endif; endloop;",
         // The odd counts below the limit: 101 and 103 where they are below it.
         [](uint32_t x, uint32_t y) {
             const uint32_t limit = LimitOf(x, y);
             return std::array<uint32_t, 4>{limit, (limit > 101 ? 1u : 0u) + (limit > 103 ? 1u : 0u), 0, 0};
         }},
        {"a break that ends a switch case inside a loop, the loop left by the next break",
         "loop; add r0.x, r0.x, l(1.0); ge r1.w, r0.x, r1.z; switch r1.w; case l(0); add r0.y, r0.y, l(1.0); break;"
         "default; break; endswitch; breakc_nz r1.w; endloop;",
         [](uint32_t x, uint32_t y) {
             return std::array<uint32_t, 4>{LimitOf(x, y), LimitOf(x, y) - 101, 0, 0};
         }},
        {"a break that ends an if directly before endswitch",
         "loop; add r0.x, r0.x, l(1.0); ge r1.w, r0.x, r1.z; switch r1.x; default; if_z r1.w; break; endif;"
         "add r0.y, r0.y, l(1.0); endswitch; breakc_nz r1.w; endloop;",
         [](uint32_t x, uint32_t y) {
             return std::array<uint32_t, 4>{LimitOf(x, y), 1, 0, 0};
         }},
        {"a ret that ends an if directly before endloop in a subroutine",
         "call l0; ftou o0, r0; ret; label l0; loop; add r0.x, r0.x, l(1.0); ge r1.w, r0.x, r1.z; if_nz r1.w; ret;"
         "endif; endloop; ret",
         Counted},
        {"a retc directly before endloop in a subroutine",
         "call l0; ftou o0, r0; ret; label l0; loop; add r0.x, r0.x, l(1.0); ge r1.w, r0.x, r1.z; retc_nz r1.w;"
         "endloop; ret",
         Counted},
        {"a ret that ends an else in a subroutine's loop, the caller going on after",
         "call l0; add r0.y, r0.x, l(2.0); ftou o0, r0; ret; label l0; loop; add r0.x, r0.x, l(1.0);"
         "lt r1.w, r0.x, r1.z; if_nz r1.w; add r0.z, r0.z, l(1.0); else; ret; endif; endloop; ret",
         [](uint32_t x, uint32_t y) {
             return std::array<uint32_t, 4>{LimitOf(x, y), LimitOf(x, y) + 2, LimitOf(x, y) - 101, 0};
         }},
    };
}

class FlowControlRules : public testing::TestWithParam<SRun> {};

// Each pixel's four words, row by row, drawn over the whole target by two triangles.
std::vector<std::array<uint32_t, 4>> Drawn(CDevice& device, const std::string& shader)
{
    device.SetShader(device.CreateShader("vs_4_0; dcl_input v0; dcl_output_siv o0, position; mov o0, v0; ret"));
    device.SetShader(device.CreateShader(shader));
    const CResource target = DrawOverNewTarget(device, DXGI_FORMAT_R32G32B32A32_UINT, kSide, kSide);
    return device.Read<std::array<uint32_t, 4>>(target);
}

// The words of each thread of one group, row by row.
std::vector<std::array<uint32_t, 4>> Dispatched(CDevice& device, const std::string& shader)
{
    const std::vector<std::array<uint32_t, 4>> untouched(kSide * kSide, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
    SResourceDescription description = BufferDescription(untouched.size() * 16, D3D11_DDI_BIND_UNORDERED_ACCESS);
    description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    const CResource words = device.CreateResource(description, std::as_bytes(std::span(untouched)));
    device.SetUnorderedAccessView(Stage::Compute, 0,
                                  device.CreateUnorderedAccessView(words, {.Format = DXGI_FORMAT_R32_TYPELESS,
                                                                           .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW}));
    device.SetShader(device.CreateShader(shader));
    device.Dispatch(1);
    device.SetUnorderedAccessView(Stage::Compute, 0, {});
    return device.Read<std::array<uint32_t, 4>>(words);
}

void ExpectEachRowRuns(const SRun& run, bool isCompute)
{
    for (const SFlowRow& row : Rows()) {
        SCOPED_TRACE(row.Name);
        const std::unique_ptr<SKindsMachine> machine = MachineOfKind(
            run.Profile, run.IsSwitching ? CDeviceKindSetting::kSwitchingMode : CDeviceKindSetting::kPassThroughMode);
        CDevice device(*machine->Adapter, Interface::Direct3D11);
        machine->Kernel.HoldBatches(run.Lags);
        std::string body = row.Body;
        const bool callsOut = body.starts_with("call");
        if (isCompute && callsOut) {
            body.replace(body.find("ftou o0, r0"), std::string_view("ftou o0, r0").size(), kComputeOutput);
        }
        const std::string ending = callsOut ? "" : isCompute ? std::string(kComputeOutput) + "; ret" : kEpilogue;
        const std::string shader = (isCompute ? kComputePrologue : kPrologue) + body + ending;
        std::vector<std::array<uint32_t, 4>> expected;
        for (uint32_t y = 0; y < kSide; ++y) {
            for (uint32_t x = 0; x < kSide; ++x) {
                expected.push_back(row.Expected(x, y));
            }
        }
        const auto ran = isCompute ? Dispatched(device, shader) : Drawn(device, shader);
        EXPECT_THAT(ran, testing::ElementsAreArray(expected)) << shader;
    }
}

TEST_P(FlowControlRules, EachPixelLeavesItsLoopAndSubroutineOnItsOwn)
{
    ExpectEachRowRuns(GetParam(), false);
}

// Welk's devices run compute shaders on the CPU, the others on the processor.
TEST_P(FlowControlRules, EachComputeThreadLeavesItsLoopAndSubroutineOnItsOwn)
{
    ExpectEachRowRuns(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(, FlowControlRules, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
