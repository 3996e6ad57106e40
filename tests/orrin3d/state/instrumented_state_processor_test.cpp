/*
 * Tests the state processor that can trace compute kernels, with a model standing in for the
 * graphics processor. A rig creates an immediate context through a factory that the test may
 * choose, so one setup serves the instrumented processor and a variant with a fixed kernel.
 * Shaders go from MakeShader to AcquireShader, where the answers to the escape decide on tracing,
 * and in one test on to Dispatch, which writes state and dispatch commands and flushes them to the
 * model. Escape answers have to be in place before the acquisition or kernel request that depends
 * on them.
 */
#include "host/kernel/graphics_processor.h"
#include "host/kernel/posix/machine.h"
#include "orrin3d/context/draw/compute_group_processor.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/state/emission/ryss_instrumented_state_processor.h"
#include "services/instrumentation/instrumentation.h"
#include "tests/orrin3d/context/context_rig.h"

#ifndef _WIN32

namespace {

using namespace Orrin3D;
using namespace Test;

Status CreateInstrumented(CContextBase& context, Plinth::CRef<CPublicStateProcessor>& processor)
{
    return CreateObject<CRyssInstrumentedStateProcessor>(processor, context);
}

// The same with one kernel for every shader, which the model can run.
struct CFixedKernelInstrumentedProcessor : CRyssInstrumentedStateProcessor {
    static Status Create(CContextBase& context, Plinth::CRef<CPublicStateProcessor>& processor)
    {
        return CreateObject<CFixedKernelInstrumentedProcessor>(processor, context);
    }

    using CRyssInstrumentedStateProcessor::CRyssInstrumentedStateProcessor;
    Status Initialize()
    {
        auto cache = Plinth::MakeRef<CFixedKernelCache>();
        // One thread of eight lanes covers the 8x1x1 group that MakeShader declares; change one
        // and the other has to follow.
        cache->Kernel = {.SimdWidth = 8, .ThreadsPerGroup = 1};
        return CPublicStateProcessor::Initialize(std::move(cache));
    }
};

struct SInstrumentedRig {
    // The parameter takes its type from CreateInstrumented, so another factory needs the same
    // signature.
    explicit SInstrumentedRig(decltype(&CreateInstrumented) create = CreateInstrumented)
    {
        Services::InstrumentationInit();
        Processor.Options.RunsWork = false; // The fixed kernel has no code.
        EXPECT_OK(CContext::Create(*Rig.Device, Rig.Adapter, ContextKind::Immediate, create, Context));
    }

    CRyssInstrumentedStateProcessor& State() const
    {
        // The cast is unchecked. It holds because both factories here create this class or one
        // derived from it.
        return static_cast<CRyssInstrumentedStateProcessor&>(Context->GetStateProcessor());
    }

    // Returns a new shader at each call and declares no resource on it, so a default resource
    // found later came from its acquisition.
    Plinth::CRef<CComputeShader> MakeShader() const
    {
        Plinth::CRef<CComputeShader> shader;
        EXPECT_OK(CComputeShader::Create(State().GetHighestShaderLevel(), shader));
        shader->DeclareThreadGroup(8, 1, 1);
        EXPECT_OK(shader->AppendInstruction(SDecodedILInstruction(ILOpcode::Ret)));
        EXPECT_OK(shader->AppendInstruction(SDecodedILInstruction(ILOpcode::End)));
        return shader;
    }

    // Runs `shader` through the model.
    void Dispatch(CComputeShader& shader)
    {
        CPublicStateProcessor& state = State();
        CRyssComputeGroupProcessor& compute = *Context->GetComputeGroupProcessor();
        state.Pipeline().SetSubmissionMode(SubmissionMode::Compute);
        state.Bindings().SetComputeShader(&shader);
        Retry(*Context, [&] {
            RETURN_IF_FAILED(state.EmitDirtyState());
            state.FilterRedundantState();
            // The size is read only after the redundant state is filtered out, because it has to
            // match what EmitDeltaState writes below. The reservation covers that state and the
            // dispatch together, with the state first so that it is in effect when the groups
            // start.
            const uint32_t stateSize = state.GetDeltaStateCommandSize();
            return Context->GetTransport().WriteCommands(stateSize + compute.GetDispatchSize(),
                                                         [&](CCommandWriter& writer) {
                                                             state.EmitDeltaState(writer);
                                                             return compute.EmitDispatch(writer, 2, 1, 1);
                                                         });
        });
        FlushBatch(*Context);
    }

    // Declaration order matters: the processor and the machine are built on this rig's kernel, and
    // the context, declared last, is destroyed before them.
    SDeviceRig Rig{"ryss0"};
    Host::CGraphicsProcessor Processor{Rig.Kernel};
    const Host::CMachine Machine{&Rig.Kernel};
    Plinth::CRef<CContext> Context;
};

// The escape decides at every acquisition whether the shader gets the buffer that a traced kernel writes to; a
// failing escape turns tracing off again.
TEST(InstrumentedStateProcessor, TheEscapeDecidesWhetherAcquiredShadersAreTraced)
{
    SInstrumentedRig rig;
    CRyssInstrumentedStateProcessor& state = rig.State();
    Host::SEscapeAnswers& answers = rig.Rig.Kernel.Escapes.Answers;

    const auto acquire = [&] {
        // Each step needs a new shader, since one that already has its declaration is left as it
        // is and would hide a changed answer.
        const Plinth::CRef<CComputeShader> shader = rig.MakeShader();
        EXPECT_TRUE(state.AcquireShader(shader.Get()));
        return shader;
    };
    answers.RefuseAll = true;
    const Plinth::CRef<CComputeShader> plain = acquire();
    EXPECT_EQ(state.Record().TraceFlag, 0u);
    EXPECT_TRUE(plain->Bindings().DefaultResource.IsEmpty());

    // Assigning the whole struct also puts RefuseAll back to its default, which setting the one
    // field would not do.
    answers = {.KernelInstrumentation = 1};
    const Plinth::CRef<CComputeShader> traced = acquire();
    EXPECT_EQ(state.Record().TraceFlag, 1u);
    EXPECT_FALSE(traced->Bindings().DefaultResource.IsEmpty());
    // A second acquisition leaves the declaration as it is.
    EXPECT_TRUE(state.AcquireShader(traced.Get()));
    // The highest slot is still 0, so the repeated acquisition added no second one.
    EXPECT_EQ(traced->Bindings().DefaultResource.GetHighest(), 0u);

    answers.RefuseAll = true;
    const Plinth::CRef<CComputeShader> again = acquire();
    EXPECT_EQ(state.Record().TraceFlag, 0u);
    EXPECT_TRUE(again->Bindings().DefaultResource.IsEmpty());
}

struct STraceHandle : IKernelTraceHandle {
    void CollectTraceHandles() override { ++Calls; }
    uint32_t Calls = 0;
};

// The trace handle lives in the record and hears of every emission while it is set.
TEST(InstrumentedStateProcessor, TheTraceHandleIsToldOfEveryEmission)
{
    // This test dispatches, so it needs the variant whose kernel the model can run.
    SInstrumentedRig rig(CFixedKernelInstrumentedProcessor::Create);
    CRyssInstrumentedStateProcessor& state = rig.State();
    STraceHandle handle;
    EXPECT_EQ(state.GetKernelTracer(), &state);
    state.SetKernelTraceHandle(&handle);
    EXPECT_EQ(state.GetKernelTraceHandle(), &handle);
    const Plinth::CRef<CComputeShader> shader = rig.MakeShader();
    ASSERT_TRUE(state.AcquireShader(shader.Get()));
    rig.Dispatch(*shader);
    // Only a lower bound is checked, so the test does not depend on how often one dispatch emits
    // state.
    EXPECT_GE(handle.Calls, 1u);
    const uint32_t calls = handle.Calls;
    // Clearing the handle stops the calls, which the unchanged count shows after a second
    // dispatch. It also leaves no pointer to the local handle, which is destroyed before the rig.
    state.SetKernelTraceHandle(nullptr);
    rig.Dispatch(*shader);
    EXPECT_EQ(handle.Calls, calls);
    EXPECT_EQ(rig.Processor.Counts.Dispatches, 2u);
}

// The trace kernel is built once, of 128 threads in a group; releasing the state references drops it once.
TEST(InstrumentedStateProcessor, TheTraceKernelIsBuiltOnceAndReleasedOnce)
{
    SInstrumentedRig rig;
    rig.Rig.Kernel.Escapes.Answers = {.KernelInstrumentation = 1};
    CRyssInstrumentedStateProcessor& state = rig.State();
    // This reference keeps the kernel alive past the release below, so its count can still be
    // read.
    const Plinth::CRef<CComputeShader> kernel = state.GetInstrumentationKernel();
    ASSERT_TRUE(kernel);
    EXPECT_EQ(state.GetInstrumentationKernel(), kernel.Get());
    EXPECT_EQ(kernel->Description().ThreadGroupSize, (std::array<uint32_t, 3>{128, 1, 1}));
    EXPECT_FALSE(kernel->Bindings().DefaultResource.IsEmpty());

    const uint32_t held = kernel->GetReferenceCount();
    state.ReleaseStateReferences();
    EXPECT_EQ(kernel->GetReferenceCount(), held - 1);
    state.ReleaseStateReferences();
    EXPECT_EQ(kernel->GetReferenceCount(), held - 1);
    // The next request builds another.
    const Plinth::CRef<CComputeShader> rebuilt = state.GetInstrumentationKernel();
    EXPECT_TRUE(rebuilt);
    // The first kernel is still held here, so its address cannot have been reused and a different
    // pointer proves a new object.
    EXPECT_NE(rebuilt.Get(), kernel.Get());
}

} // namespace

#endif
