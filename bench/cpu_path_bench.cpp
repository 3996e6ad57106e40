// The switching device's CPU path on 1 to 8 workers, through the library's exports: the time a vertex takes in a
// stream-output draw of 10,002 vertices, which the device itself cuts into pieces (as many as it has workers, each of
// 256 vertices or more), and in 8 independent draws of 10,002 vertices without stream output, which it queues as one
// task each. The worker count is the machine's processor count, as the device reads it. The same draws on a
// pass-through device, which hands them to the graphics processor, are the figures to hold them against. The model
// only signals the fences, so the inner device's draws of the transformed vertices cost their commands and not their
// pixels.
#include "bench/device_kinds.h"
#include "host/runtime/device.h"
#include "host/scenes/targets.h"
#include "host/shader/assembler.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace Host;

constexpr uint32_t kDrawVertices = 10002;
constexpr uint32_t kDraws = 8;
constexpr uint32_t kStreamedStride = 32;

// A position from the vertex ID alone, through enough arithmetic that the shader is not all of nothing.
constexpr const char* kPositionText =
    "vs_4_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 2; "
    "utof r0.x, v0.x; mul r0.y, r0.x, l(0.33333334); frc r0.z, r0.y; mad r1.x, r0.y, l(0.00002), l(-0.5); "
    "mad r1.x, r0.z, l(0.2), r1.x; mul r1.y, r0.z, r0.z; mad r1.y, r1.y, l(0.3), l(0.2); mov r1.zw, l(0, 0, 0.5, 1.0); "
    "mul r0.w, r1.x, r1.y; mad o0.xy, r1.xyxx, l(0.9, 0.9, 0, 0), r0.wwww; mov o0.zw, r1.zzzw; mov o1, r1; ret";
constexpr const char* kColourText = "ps_4_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret";

// A system whose processor only signals fences.
struct SQuietSystem {
    SQuietSystem() { System.Gpu.Options.OnlySignalsFences = true; }

    CSystem System{"ryss5"};
};

// A device of `kind` on such a system, with the shaders and a target bound; a switching device has `workers`
// workers, as it reads the machine's processor count.
struct SRig : Bench::SDeviceKindMachine, SQuietSystem {
    SRig(DeviceKind kind, uint32_t workers) : Bench::SDeviceKindMachine(kind, workers)
    {
        Device.SetShader(Device.CreateShader(kPositionText));
        Device.SetShader(Device.CreateShader(kColourText));
        Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    }

    CDevice Device{System, Interface::Direct3D11};
    CTarget Target{Device, 256, 256};
};

// Beside the elapsed time a vertex, the processor time a vertex summed over the threads: where 8 workers spend no
// more of it than one, the work divides, and what keeps the elapsed time from dividing is the processors' share
// that the machine gives the workers.
void ReportVertices(benchmark::State& state, uint32_t drawsPerIteration, double startSeconds)
{
    const double vertices = static_cast<double>(state.iterations()) * drawsPerIteration * kDrawVertices;
    state.counters["time_per_vertex"] =
        benchmark::Counter(vertices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cpu_ns_per_vertex"] = (Bench::ProcessSeconds() - startSeconds) * 1e9 / vertices;
}

// One stream-output draw an iteration into the start of its target; the device returns when its pieces have run.
void StreamOutputDraw(benchmark::State& state, DeviceKind kind, uint32_t workers)
{
    SRig rig(kind, workers);
    CDevice& device = rig.Device;
    device.SetShader(device.CreateStreamOutputShader(
        Shader::Assemble(kPositionText), {.Entries = {{0, 0, 0, 0xF}, {0, 0, 1, 0xF}}, .Strides = {kStreamedStride}}));
    const CResource target = device.CreateBuffer(
        D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<std::byte>(static_cast<size_t>(kDrawVertices) * kStreamedStride));
    const double start = Bench::ProcessSeconds();
    for (auto _ : state) {
        device.SetStreamOutputTargets({target}, 0);
        device.Draw(kDrawVertices);
        device.Flush();
    }
    device.SetStreamOutputTargets({});
    ReportVertices(state, 1, start);
}

// Eight draws an iteration, then a flush, which waits until the workers and the ordered draws have run them all.
void IndependentDraws(benchmark::State& state, DeviceKind kind, uint32_t workers)
{
    SRig rig(kind, workers);
    const double start = Bench::ProcessSeconds();
    for (auto _ : state) {
        for (uint32_t draw = 0; draw < kDraws; ++draw) {
            rig.Device.Draw(kDrawVertices);
        }
        rig.Device.Flush();
    }
    ReportVertices(state, kDraws, start);
}

// Each draw on a pass-through device, then as `name/<workers>/switching` on 1, 2, 4 and 8 workers.
template <typename TRun>
void RegisterDraws(const std::string& name, TRun run)
{
    constexpr uint32_t kWorkerCounts[] = {1, 2, 4, 8};
    const auto add = [&](const std::string& fullName, DeviceKind kind, uint32_t workers) {
        benchmark::RegisterBenchmark(fullName.c_str(),
                                     [run, kind, workers](benchmark::State& state) { run(state, kind, workers); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    add(name + "/pass-through", DeviceKind::PassThrough, 1);
    for (const uint32_t workers : kWorkerCounts) {
        add(name + "/" + std::to_string(workers) + "/switching", DeviceKind::Switching, workers);
    }
}

const bool g_Registered = [] {
    RegisterDraws("StreamOutputDraw", StreamOutputDraw);
    RegisterDraws("IndependentDraws", IndependentDraws);
    return true;
}();

} // namespace
