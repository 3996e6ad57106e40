// The switching device's CPU path on 1 and on 8 workers: the time a vertex takes through the task queue, the draw
// tasks and the workers' software pipelines, for 8 independent draws of 10,002 vertices and for one draw of 10,002
// vertices cut into 8 pieces. The pipelines' output goes to buffers of plain memory whose draws are only counted: what
// is measured is the geometry work and its distribution, not the graphics processor's draws of the output.
#include "d3d10/cloaking/hwgp_state.h"
#include "d3d10/tasks/backend.h"
#include "d3d10/tasks/draw_task.h"
#include "d3d10/tasks/task_queue.h"
#include "dudi/codegen/lane_code_generator.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_compilation.h"
#include "dudi/output/pre_rast_unit.h"
#include "dudi/pipeline/callbacks.h"
#include "dudi/pipeline/pipeline.h"
#include "host/shader/assembler.h"
#include "platform/thread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

using namespace D3D10;

constexpr uint32_t kDrawVertices = 10002;
constexpr uint32_t kDraws = 8;

// A position from the vertex ID alone, through enough arithmetic that the shader is not all of nothing.
constexpr const char* kPositionText =
    "vs_4_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 2; "
    "utof r0.x, v0.x; mul r0.y, r0.x, l(0.33333334); frc r0.z, r0.y; mad r1.x, r0.y, l(0.00002), l(-0.5); "
    "mad r1.x, r0.z, l(0.2), r1.x; mul r1.y, r0.z, r0.z; mad r1.y, r1.y, l(0.3), l(0.2); mov r1.zw, l(0, 0, 0.5, 1.0); "
    "mul r0.w, r1.x, r1.y; mad o0.xy, r1.xyxx, l(0.9, 0.9, 0, 0), r0.wwww; mov o0.zw, r1.zzzw; mov o1, r1; ret";

// Output buffers in plain memory; each asks for a draw is counted.
class CPlainOutput final : public DUDI::ICallbacks {
public:
    void SetError(uint32_t code) override { Errors += code != 0; }
    uint32_t AllocateVertexBuffer(uint32_t size, DUDI::BufferHandle* handle) override { return Allocate(size, handle); }
    uint32_t AllocateIndexBuffer(uint32_t size, DUDI::BufferHandle* handle) override { return Allocate(size, handle); }
    uint32_t ReleaseBuffer(DUDI::BufferHandle) override { return 0; }
    uint32_t MapBuffer(DUDI::BufferHandle handle, uint32_t, DUDI::OutputMapType, uint32_t, void** data) override
    {
        *data = m_Memory.at(handle).get();
        return 0;
    }
    uint32_t UnmapBuffer(DUDI::BufferHandle, uint32_t) override { return 0; }
    uint32_t SetVertexBuffer(DUDI::BufferHandle, uint32_t, uint32_t) override { return 0; }
    uint32_t SetIndexBuffer(DUDI::BufferHandle, uint32_t, uint32_t) override { return 0; }
    uint32_t SetOutputSignature(const DUDI::SElementDeclaration*, const DUDI::SElementDeclaration*) override
    {
        return 0;
    }
    uint32_t SetOutputTopology(uint32_t) override { return 0; }
    uint32_t Draw(uint32_t, uint32_t, uint32_t) override { return ++Draws, 0; }
    uint32_t DrawIndexed(uint32_t, uint32_t, int32_t, uint32_t, uint32_t) override { return ++Draws, 0; }

    uint64_t Draws = 0;
    uint32_t Errors = 0;

private:
    uint32_t Allocate(uint32_t size, DUDI::BufferHandle* handle)
    {
        *handle = m_Memory.size();
        m_Memory.emplace_back(new uint8_t[size]);
        return 0;
    }
    std::vector<std::unique_ptr<uint8_t[]>> m_Memory;
};

// A worker as the device runs it, but over the plain output: take a task, run its CPU part, complete it.
struct SBenchWorker {
    static void Run(void* argument)
    {
        auto& worker = *static_cast<SBenchWorker*>(argument);
        while (IAsyncTask* task = worker.Queue->Dequeue()) {
            task->ExecuteAsync(*worker.Pipeline);
            worker.Queue->CompleteTask(*task);
        }
    }
    CTaskQueue* Queue = nullptr;
    CPlainOutput Output;
    std::unique_ptr<DUDI::IPipeline> Pipeline;
    OS::CThread Thread;
};

// The draw-state snapshot every task of the benchmark reads: the vertex shader, a triangle list, no culling.
struct SSnapshot {
    SSnapshot()
        : Block(DUDI::AllocateAligned64(sizeof(DUDI::SDrawState))), State(DUDI::ConstructCloakingStateRecord(Block))
    {
        State->Topology = 4;
        State->CullMode = DUDI::CullMode::None;
        State->DepthClipEnable = 1;
        State->DepthEnable = 1;
        DUDI::SetGuardBand(State->ViewportBlock, 8192.0f);
        DUDI::SetViewport(State->ViewportBlock, 0, {0.0f, 0.0f, 1920.0f, 1080.0f, 0.0f, 1.0f});
        State->Binding(DUDI::Stage::Vertex).Shader = &Shader;
    }
    ~SSnapshot()
    {
        DUDI::DestroyCloakingStateRecord(State);
        DUDI::FreeAligned64(Block);
    }
    bool Compile()
    {
        const Host::Shader::SShader text = Host::Shader::Assemble(kPositionText);
        if (DUDI::InitializeProcessState() != 0 || DUDI::CompileShader(1, text.Tokens.data(), Shader, false) != 0 ||
            !Shader.m_LaneProgram) {
            return false;
        }
        DUDI::CLaneCodeGenerator generator;
        DUDI::SLaneRoutine spread = {&Shader.m_OutputLinkage.m_Embedded, 0};
        return generator.Initialize() == 0 && generator.CompileScatter(&Shader.m_OutputDeclaration, &spread) == 0 &&
               Shader.BuildOutputHeaderCopy(false) == 0;
    }

    DUDI::CVertexShader Shader;
    void* Block;
    DUDI::SDrawState* State;
};

// Runs `batches` batches of `pieces` draw tasks each, every batch a draw of kDrawVertices cut by SplitDrawWork, on
// `workerCount` workers, and reports the time a vertex took.
void CpuPathDraws(benchmark::State& state, uint32_t batches, uint32_t pieces)
{
    const auto workerCount = static_cast<uint32_t>(state.range(0));
    SSnapshot snapshot;
    if (!snapshot.Compile()) {
        state.SkipWithError("the vertex shader does not compile");
        return;
    }
    CRef<CTaskQueue> queue;
    if (FAILED(CTaskQueue::Create(queue, workerCount))) {
        state.SkipWithError("no queue");
        return;
    }
    // The ordered end retires the tasks; with the plain output there are no inner-device draws for it to run.
    SDeviceLock lock;
    CHWStateTaskList stateTasks;
    CRef<CHWGPState> recorded = CHWGPState::Create(false);
    CRef<CSWGPBackend> backend;
    if (!recorded || FAILED(CSWGPBackend::Create(lock, *recorded, stateTasks, *queue, backend))) {
        state.SkipWithError("no back end");
        return;
    }
    queue->SetBackend(backend.Get());
    std::vector<std::unique_ptr<SBenchWorker>> workers;
    for (uint32_t index = 0; index < workerCount; ++index) {
        auto& worker = *workers.emplace_back(std::make_unique<SBenchWorker>());
        worker.Queue = queue.Get();
        worker.Pipeline.reset(DUDI::CreatePipeline(&worker.Output, 0));
        if (!worker.Pipeline || worker.Thread.Start(SBenchWorker::Run, &worker, DUDI::kPipelineWorkerStackBytes)) {
            state.SkipWithError("a worker does not start");
            queue->Stop();
            return;
        }
    }
    SDrawRecord draw = {};
    draw.Kind = DUDI::DrawKind::Draw;
    draw.VertexCount = kDrawVertices;
    uint32_t sequence = 0;
    for (auto _ : state) {
        for (uint32_t batch = 0; batch < batches; ++batch) {
            SDrawPiece cut[kMaxDrawPieces] = {};
            uint32_t overlap = 0;
            SplitDrawWork(draw, *snapshot.State, cut, pieces, overlap);
            IAsyncTask* tasks[kMaxDrawPieces] = {};
            for (uint32_t piece = 0; piece < pieces; ++piece) {
                SDrawRecord record = draw;
                record.VertexCount = cut[piece].Count;
                record.PieceFirstVertex = cut[piece].Start;
                record.PieceFirstPrimitive = cut[piece].FirstPrimitive;
                tasks[piece] = new CDrawTask(
                    {.Sequence = sequence++, .TaskId = piece, .BatchCount = pieces, .State = TaskState::Ready}, record,
                    snapshot.State, nullptr);
                tasks[0]->BatchMembers[piece] = tasks[piece];
            }
            queue->EnqueueTasks(tasks, pieces);
        }
        queue->Flush();
    }
    queue->Stop();
    uint64_t draws = 0;
    uint32_t errors = 0;
    for (const auto& worker : workers) {
        worker->Thread.Join();
        draws += worker->Output.Draws;
        errors += worker->Output.Errors;
    }
    const double vertices = static_cast<double>(state.iterations()) * batches * kDrawVertices;
    state.counters["time_per_vertex"] =
        benchmark::Counter(vertices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["output_draws"] = static_cast<double>(draws);
    state.counters["errors"] = errors;
}

void IndependentDraws(benchmark::State& state)
{
    CpuPathDraws(state, kDraws, 1);
}

void OneDrawCutIntoPieces(benchmark::State& state)
{
    CpuPathDraws(state, 1, kDraws);
}

} // namespace

BENCHMARK(IndependentDraws)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneDrawCutIntoPieces)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
