/*
 * Builds a context for tests on top of a device rig and writes draws or state through it.
 * MakeContext hands CContext::Create a state processor that emits nothing, and that processor in
 * turn installs a kernel cache with a single description for all stages. Draw and WriteStateWords
 * then go through the context's transport, asking a processor for its size first and checking that
 * exactly this much was written.
 */
#pragma once

#include "orrin3d/context/context.h"
#include "orrin3d/context/draw/primitive_processor.h"
#include "tests/orrin3d/transport/transport_rig.h"

#include <vector>

namespace Test {

// Selects the one kernel that the test describes.
struct CFixedKernelCache : Orrin3D::CStateProcessorCache {
    Orrin3D::Status LookupKernel(Orrin3D::CShader&, const Orrin3D::SComparisonSamplingKey*) override
    {
        return Orrin3D::Status::Success;
    }
    void ReleaseKernel(Orrin3D::CShader&) override {}
    void LookupStreamOutputKernel(Orrin3D::CStreamOutput&) override {}
    void ReleaseStreamOutputKernel(Orrin3D::CStreamOutput&) override {}
    // Every stage gets the same description, so a test that changes Kernel changes it for all of
    // them.
    const Orrin3D::SKernelDescription* GetCurrentKernel(Orrin3D::ShaderStage) const override { return &Kernel; }
    uint32_t GetKernelAddress(Orrin3D::ShaderStage) const override { return 0; }
    Orrin3D::Status SelectKernel(Orrin3D::ShaderStage) override { return Orrin3D::Status::Success; }
    Orrin3D::Status ProgramStage(Orrin3D::ShaderStage) override { return Orrin3D::Status::Success; }
    Orrin3D::Status AssignScratchSpace() override { return Orrin3D::Status::Success; }
    Orrin3D::Status AssignComputeScratchSpace() override { return Orrin3D::Status::Success; }
    Orrin3D::SKernelCode GetKernelCode(Orrin3D::ShaderStage, uint32_t) const override { return {}; }

    // Holds default values until a test fills it in. The test reaches it by casting the state
    // processor's Cache() to this type.
    Orrin3D::SKernelDescription Kernel;
};

// Records state and emits none, so that batches hold only what the context's other processors write.
class CSilentStateProcessor : public Orrin3D::CPublicStateProcessor {
public:
    // Has the form of the factory that CContext::Create takes, which is why the result goes into a
    // reference to the base class.
    static Orrin3D::Status Create(Orrin3D::CContextBase& context, Plinth::CRef<CPublicStateProcessor>& processor)
    {
        return Orrin3D::CreateObject<CSilentStateProcessor>(processor, context);
    }

    explicit CSilentStateProcessor(Orrin3D::CContextBase& context) : CPublicStateProcessor(context) {}
    // The base gets a new cache for each processor, so a kernel set up for one context does not
    // show in another. Casts of Cache() to CFixedKernelCache rely on this line.
    Orrin3D::Status Initialize() { return CPublicStateProcessor::Initialize(Plinth::MakeRef<CFixedKernelCache>()); }

    Orrin3D::Status EmitDirtyState() override { return Orrin3D::Status::Success; }
    // Has to stay 0 as long as the emitters below write nothing, because callers reserve the
    // reported size and expect it to be filled.
    uint32_t GetStateCommandSize() override { return 0; }
    void StampStageResources() override {}

private:
    void EmitAllStateCommands(Orrin3D::CCommandWriter&) override {}
    uint32_t GetDirtyStateCommandsSize() override { return 0; }
    void EmitDirtyStateCommands(Orrin3D::CCommandWriter&) override {}
};

// A failed creation is recorded but does not end the test here, so the caller receives whatever
// reference Create left.
inline Plinth::CRef<Orrin3D::CContext> MakeContext(SDeviceRig& rig,
                                                   Orrin3D::ContextKind kind = Orrin3D::ContextKind::Immediate)
{
    Plinth::CRef<Orrin3D::CContext> context;
    EXPECT_OK(Orrin3D::CContext::Create(*rig.Device, rig.Adapter, kind, CSilentStateProcessor::Create, context));
    return context;
}

// The room reserved is what GetDrawSize reports, and EmitDraw must use it to the last byte. The
// whole write sits inside Retry, so the callback has to be fit to run more than once.
inline void Draw(Orrin3D::CContext& context)
{
    Orrin3D::CPublicPrimitiveProcessor& primitives = context.GetPrimitiveProcessor();
    Retry(context, [&] {
        return context.GetTransport().WriteCommands(primitives.GetDrawSize(), [&](Orrin3D::CCommandWriter& writer) {
            primitives.EmitDraw(writer);
            EXPECT_EQ(writer.BytesLeft(), 0u);
            return Orrin3D::Status::Success;
        });
    });
}

// Writes the state that the next piece of work needs, as marked, and returns its words. The size that the state
// processor reported must be what it wrote.
inline std::vector<uint32_t> WriteStateWords(Orrin3D::CContext& context)
{
    Orrin3D::CPublicStateProcessor& state = context.GetStateProcessor();
    EXPECT_OK(state.EmitDirtyState());
    // Read before the write begins, since it is both the room asked for and the figure that the
    // words are checked against.
    const uint32_t size = state.GetDeltaStateCommandSize();
    std::vector<uint32_t> words;
    EXPECT_OK(context.GetTransport().WriteCommands(size, [&](Orrin3D::CCommandWriter& writer) {
        state.EmitDeltaState(writer);
        EXPECT_EQ(writer.BytesWritten(), size);
        // The cursor stands just past the last word, so going back by the bytes written finds the
        // first. The words are copied inside the callback, while the writer's memory is at hand;
        // 24 bytes written give 6 words.
        const auto* begin = reinterpret_cast<const uint32_t*>(writer.Cursor() - writer.BytesWritten());
        words.assign(begin, begin + writer.BytesWritten() / sizeof(uint32_t));
        return Orrin3D::Status::Success;
    }));
    return words;
}

} // namespace Test
