// The costs of the driver as the runtime meets them, through the library's exports: a draw with nothing changed, a
// draw after new constants and another texture, compiling a pixel shader, and starting up. The model only signals the
// fences, stepping over the rest of each batch unread, so the figures are the driver's own and the kernel stand-in's;
// the end-to-end tests read the same draws' batches in full. The draws and the first triangle run on both kinds of
// device, the pass-through device and the switching device, whose draws go to the CPU pipeline.
#include "bench/device_kinds.h"
#include "bench/long_pixel_shader.h"
#include "host/runtime/device.h"
#include "host/scenes/targets.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>

namespace {

// Heap allocations of the driver, counted while a measured loop runs.
std::atomic<bool> g_CountsAllocations = false;
std::atomic<uint64_t> g_Allocations = 0;

class CAllocationCount {
public:
    CAllocationCount() : m_Start(g_Allocations.load()) { g_CountsAllocations = true; }
    ~CAllocationCount() { g_CountsAllocations = false; }
    CAllocationCount(const CAllocationCount&) = delete;
    CAllocationCount& operator=(const CAllocationCount&) = delete;

    uint64_t Taken() const { return g_Allocations.load() - m_Start; }

private:
    uint64_t m_Start;
};

} // namespace

// The driver's heap asks this before each allocation; it refuses none.
extern "C" __attribute__((visibility("default"))) bool ZoqRefuseAllocation()
{
    if (g_CountsAllocations.load(std::memory_order_relaxed)) {
        g_Allocations.fetch_add(1, std::memory_order_relaxed);
    }
    return false;
}

namespace {

using namespace Host;

constexpr const char* kProfile = "ryss0";
constexpr uint32_t kWarmDraws = 4096;

// A system whose processor only signals fences, on a machine whose devices are of one kind.
struct CQuietSystem {
    explicit CQuietSystem(DeviceKind kind = DeviceKind::PassThrough) : Machine(kind)
    {
        System.Gpu.Options.OnlySignalsFences = true;
    }

    Bench::SDeviceKindMachine Machine;
    CSystem System{kProfile};
};

double PeakResidentMegabytes()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// With the processor time a draw of all the program's threads since `startSeconds`: a switching device's workers
// run its draws' geometry.
void ReportDraws(benchmark::State& state, const CAllocationCount& allocations, double startSeconds)
{
    const auto draws = static_cast<double>(state.iterations());
    state.counters["draws_per_second"] = benchmark::Counter(draws, benchmark::Counter::kIsRate);
    state.counters["allocations_per_draw"] = static_cast<double>(allocations.Taken()) / draws;
    state.counters["process_cpu_ns_per_draw"] = (Bench::ProcessSeconds() - startSeconds) * 1e9 / draws;
}

// The command bytes that one more draw of unchanged state adds to the batches.
double CommandBytesPerDraw(CDevice& device, CSystem& system)
{
    constexpr uint32_t kDraws = 1024;
    device.Finish();
    const uint64_t before = system.Gpu.Counts.CommandBytes;
    for (uint32_t draw = 0; draw < kDraws; ++draw) {
        device.Draw(3);
    }
    device.Finish();
    return static_cast<double>(system.Gpu.Counts.CommandBytes - before) / kDraws;
}

void DrawUnchangedState(benchmark::State& state, DeviceKind kind)
{
    CQuietSystem quiet(kind);
    CDevice device(quiet.System);
    const CTarget target = PrepareTriangle(device);
    for (uint32_t draw = 0; draw < kWarmDraws; ++draw) {
        device.Draw(3);
    }
    state.counters["command_bytes_per_draw"] = CommandBytesPerDraw(device, quiet.System);
    const double residentBefore = PeakResidentMegabytes();
    {
        const CAllocationCount allocations;
        const double start = Bench::ProcessSeconds();
        for (auto _ : state) {
            device.Draw(3);
        }
        ReportDraws(state, allocations, start);
    }
    device.Finish();
    state.counters["peak_resident_growth_mb"] = PeakResidentMegabytes() - residentBefore;
}

// What the draw above is held against: an indirect call that copies as many bytes as the draw writes.
void __attribute__((noinline)) CopyCommand(uint8_t* destination, const uint8_t* source, size_t size)
{
    std::memcpy(destination, source, size);
}

void IndirectCommandCopy(benchmark::State& state)
{
    size_t size = 0;
    {
        CQuietSystem quiet;
        CDevice device(quiet.System);
        const CTarget target = PrepareTriangle(device);
        size = static_cast<size_t>(CommandBytesPerDraw(device, quiet.System) + 0.5);
    }
    constexpr size_t kRing = 64 * 1024;
    std::vector<uint8_t> source(size, 0x5a);
    std::vector<uint8_t> ring(kRing + size);
    void (*volatile copy)(uint8_t*, const uint8_t*, size_t) = CopyCommand;
    size_t offset = 0;
    for (auto _ : state) {
        copy(ring.data() + offset, source.data(), size);
        offset = offset + size > kRing ? 0 : offset + size;
        benchmark::ClobberMemory();
    }
    state.counters["command_bytes"] = static_cast<double>(size);
    state.counters["calls_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr std::string_view kSamplingShader = "ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed;"
                                             "dcl_sampler s0, mode_default; dcl_resource_texture2d (float,float,float,"
                                             "float) t0; dcl_input_ps_siv linear noperspective v0.xyzw, position;"
                                             "dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
                                             "sample r0, v1.xyxx, t0, s0; mul o0, r0, cb0[0]; ret";

void DrawAfterDiscardAndTexture(benchmark::State& state, DeviceKind kind)
{
    CQuietSystem quiet(kind);
    CDevice device(quiet.System);
    const CTarget target = PrepareTriangle(device);
    device.SetShader(device.CreateShader(kSamplingShader));
    const std::array<float, 4> constants = {1, 1, 1, 1};
    const CResource buffer = device.CreateResource(
        BufferDescription(sizeof(constants), D3D10_DDI_BIND_CONSTANT_BUFFER, D3D10_DDI_USAGE_DYNAMIC));
    device.SetConstantBuffer(Stage::Pixel, 0, buffer);
    device.SetSampler(Stage::Pixel, 0, device.CreateSampler());
    const std::array<uint32_t, 16> texels = {};
    const std::array<CResource, 2> textures = {device.CreateResource({.Width = 4, .Height = 4}, texels),
                                               device.CreateResource({.Width = 4, .Height = 4}, texels)};
    const std::array<CShaderResourceView, 2> views = {device.CreateShaderResourceView(textures[0]),
                                                      device.CreateShaderResourceView(textures[1])};
    size_t next = 0;
    const auto drawOnce = [&] {
        const D3D10DDI_MAPPED_SUBRESOURCE mapped = device.Map(buffer, D3D10_DDI_MAP_WRITE_DISCARD);
        std::memcpy(mapped.pData, constants.data(), sizeof(constants));
        device.Unmap(buffer);
        device.SetShaderResource(Stage::Pixel, 0, views[next]);
        next ^= 1;
        device.Draw(3);
    };
    for (uint32_t draw = 0; draw < kWarmDraws; ++draw) {
        drawOnce();
    }
    device.Finish();
    const double residentBefore = PeakResidentMegabytes();
    const size_t handlesBefore = device.Session().Allocations.HandleCount();
    {
        const CAllocationCount allocations;
        const double start = Bench::ProcessSeconds();
        for (auto _ : state) {
            drawOnce();
        }
        ReportDraws(state, allocations, start);
    }
    device.Finish();
    state.counters["peak_resident_growth_mb"] = PeakResidentMegabytes() - residentBefore;
    // A discard adds an instance of memory unless the kernel can hand out again one that no batch may name any more.
    state.counters["kernel_handles_per_draw"] =
        static_cast<double>(device.Session().Allocations.HandleCount() - handlesBefore) /
        static_cast<double>(state.iterations());
}

// Creation alone leaves the compile to the first draw that uses the shader, so each is bound and drawn once.
void CompilePixelShader(benchmark::State& state)
{
    const auto instructions = static_cast<uint32_t>(state.range(0));
    const std::string text = Bench::PixelShaderOf(instructions);
    CQuietSystem quiet;
    CDevice device(quiet.System);
    const CTarget target = PrepareTriangle(device);
    device.Draw(3);
    device.Finish();
    for (auto _ : state) {
        device.SetShader(device.CreateShader(text));
        device.Draw(3);
        device.Flush();
    }
    device.Finish();
    state.counters["instructions"] = instructions;
    state.counters["peak_resident_mb"] = PeakResidentMegabytes();
}

void FirstTriangle(benchmark::State& state, DeviceKind kind)
{
    for (auto _ : state) {
        CQuietSystem quiet(kind);
        CDevice device(quiet.System);
        const CTarget target = PrepareTriangle(device);
        device.Draw(3);
        device.Flush();
        benchmark::DoNotOptimize(quiet.System.Kernel.SubmittedBatchCount());
    }
}

// A switching device's draws return before their work has run, so the draws take the elapsed time, which holds the
// workers' share of the processors, and the processor time of all the program's threads is reported beside it.
void AsDraws(benchmark::internal::Benchmark& benchmark)
{
    benchmark.UseRealTime();
}

const bool g_Registered = [] {
    Bench::RegisterForBothKinds("DrawUnchangedState", DrawUnchangedState, AsDraws);
    benchmark::RegisterBenchmark("IndirectCommandCopy", IndirectCommandCopy);
    Bench::RegisterForBothKinds("DrawAfterDiscardAndTexture", DrawAfterDiscardAndTexture, AsDraws);
    benchmark::RegisterBenchmark("CompilePixelShader", CompilePixelShader)
        ->Arg(100)
        ->Arg(1000)
        ->Arg(5000)
        ->Unit(benchmark::kMillisecond);
    Bench::RegisterForBothKinds("FirstTriangle", FirstTriangle, [](benchmark::internal::Benchmark& benchmark) {
        benchmark.Unit(benchmark::kMillisecond)->UseRealTime();
    });
    return true;
}();

} // namespace
