#include "host/kernel/graphics_processor.h"
#include "orrin3d/context/draw/compute_group_processor.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "orrin3d/state/emission/ryss_state_processor.h"
#include "orrin3d/state/stream/state_processor_stream.h"
#include "tests/orrin3d/context/context_rig.h"

namespace {

using namespace Orrin3D;
using namespace Test;

// The Ryss processor with one kernel for every stage, which the test describes.
struct CDescribedKernelProcessor : CRyssStateProcessor {
    static Status Create(CContextBase& context, Plinth::CRef<CPublicStateProcessor>& processor)
    {
        return CreateObject<CDescribedKernelProcessor>(processor, context);
    }

    using CRyssStateProcessor::CRyssStateProcessor;
    Status Initialize() { return CPublicStateProcessor::Initialize(Plinth::MakeRef<CFixedKernelCache>()); }
    SKernelDescription& Kernel() { return static_cast<CFixedKernelCache&>(Cache()).Kernel; }
};

// Emits the state of the pipeline that `mode` names and writes the work behind it, checking that the state takes
// exactly the size it reported.
template <typename Work>
Status WriteWork(CContext& context, SubmissionMode mode, uint32_t workSize, Work&& work)
{
    CPublicStateProcessor& state = context.GetStateProcessor();
    state.Pipeline().SetSubmissionMode(mode);
    RETURN_IF_FAILED(state.EmitDirtyState());
    state.FilterRedundantState();
    const uint32_t stateSize = state.GetDeltaStateCommandSize();
    return context.GetTransport().WriteCommands(stateSize + workSize, [&](CCommandWriter& writer) {
        state.EmitDeltaState(writer);
        EXPECT_EQ(writer.BytesWritten(), stateSize);
        return work(writer);
    });
}

struct SPipelineRig {
    explicit SPipelineRig(const char* profile) : Rig(profile)
    {
        Processor.Options.RunsWork = false;
        Processor.Observer = [&](const Host::Gpu::CHeldState& held, const Host::Gpu::SCommand&) {
            Pipelines.push_back(held.Get(Host::Gpu::Command::PipelineSelect)[0] & 3);
        };
        EXPECT_OK(CContext::Create(*Rig.Device, Rig.Adapter, ContextKind::Immediate, CDescribedKernelProcessor::Create,
                                   Context));
        Context->GetPrimitiveProcessor().SetParameters({false, 3, 0, 1, 0, 0});
    }

    CDescribedKernelProcessor& State() const
    {
        return static_cast<CDescribedKernelProcessor&>(Context->GetStateProcessor());
    }

    void Draw()
    {
        CPublicPrimitiveProcessor& primitives = Context->GetPrimitiveProcessor();
        Retry(*Context, [&] {
            return WriteWork(*Context, SubmissionMode::Graphics, primitives.GetDrawSize(), [&](CCommandWriter& writer) {
                primitives.EmitDraw(writer);
                EXPECT_EQ(writer.BytesLeft(), 0u);
                return Status::Success;
            });
        });
    }

    void Dispatch()
    {
        CRyssComputeGroupProcessor& compute = *Context->GetComputeGroupProcessor();
        Retry(*Context, [&] {
            return WriteWork(*Context, SubmissionMode::Compute, compute.GetDispatchSize(),
                             [&](CCommandWriter& writer) { return compute.EmitDispatch(writer, 2, 1, 1); });
        });
    }

    SDeviceRig Rig;
    Host::CGraphicsProcessor Processor{Rig.Kernel};
    Plinth::CRef<CContext> Context;
    std::vector<uint32_t> Pipelines; // What the model had selected at each draw and dispatch.
};

// The model refuses work in the wrong pipeline and URB entries beyond what the cache partition gives the URB. A vertex
// kernel of 10-row entries takes all of the render partition's URB, twice what the compute partition leaves it.
TEST(RyssPipeline, DrawsAndDispatchesSelectTheirPipelineAndCachePartition)
{
    for (const char* profile : {"ryss0", "ryss5"}) {
        SCOPED_TRACE(profile);
        SPipelineRig rig(profile);
        CDescribedKernelProcessor& state = rig.State();
        state.Kernel() = {.UrbEntrySize = 20, .SimdWidth = 8, .ThreadsPerGroup = 1};
        Plinth::CRef<CVertexShader> vertex;
        Plinth::CRef<CComputeShader> compute;
        ASSERT_EQ(CVertexShader::Create(state.GetHighestShaderLevel(), vertex), Status::Success);
        ASSERT_EQ(CComputeShader::Create(state.GetHighestShaderLevel(), compute), Status::Success);
        compute->DeclareThreadGroup(8, 1, 1);
        state.Bindings().SetVertexShader(vertex.Get());
        state.Bindings().SetComputeShader(compute.Get());

        rig.Draw();
        rig.Dispatch();
        EXPECT_EQ(state.Record().Derived.CacheConfiguration, kComputeCacheConfiguration);
        rig.Dispatch();
        rig.Draw();
        EXPECT_EQ(state.Record().Derived.CacheConfiguration, kRenderCacheConfiguration);
        FlushBatch(*rig.Context);
        rig.Dispatch();
        rig.Draw();
        FlushBatch(*rig.Context);

        EXPECT_EQ(rig.Pipelines, (std::vector<uint32_t>{0, 2, 2, 0, 2, 0}));
        EXPECT_EQ(rig.Processor.Counts.Draws, 3u);
        EXPECT_EQ(rig.Processor.Counts.Dispatches, 3u);
    }
}

} // namespace
