#pragma once

#include "orrin3d/shaders/shader.h"
#include "orrin3d/state/setters/binding_setters.h"
#include "orrin3d/state/setters/input_assembler_setters.h"
#include "orrin3d/state/setters/output_merger_setters.h"
#include "orrin3d/state/setters/pipeline_setters.h"
#include "orrin3d/state/setters/rasterizer_setters.h"
#include "orrin3d/state/setters/viewport_setters.h"
#include "orrin3d/state/state_processor_cache.h"
#include "orrin3d/transport/indirect_state_memory.h"

namespace Orrin3D {

class CShaderCompiler;
class CStateProcessorStream;
class IKernelTracer;

// What has to happen to the bound depth buffer's auxiliary surfaces before a draw may use it.
enum class DepthAuxOperation : uint32_t { None, ResolveDepth, ResolveHierarchicalDepth, MergeStencil };

// Keeps the pipeline state of one hardware context and turns it into state commands. This class records; a class for
// each generation adds the emission. Before a draw or a dispatch:
//
//     RETURN_IF_FAILED(state.EmitDirtyState()); // rebuilds images and writes indirect state
//     state.FilterRedundantState();
//     transport.ReserveCommandSpace(state.GetDeltaStateCommandSize(), writer);
//     state.EmitDeltaState(writer);
class CPublicStateProcessor : public Plinth::CObject<CAllocator>, public IStateClient, private IIndirectStateOwner {
public:
    ~CPublicStateProcessor() override;

    // The setters, by topic. They work on the record that is current when they are asked for.
    CInputAssemblerSetters InputAssembler() { return CInputAssemblerSetters(Record()); }
    CBindingSetters Bindings() { return CBindingSetters(Record()); }
    CRasterizerSetters Rasterizer() { return CRasterizerSetters(Record()); }
    CViewportSetters Viewports() { return CViewportSetters(Record()); }
    COutputMergerSetters OutputMerger() { return COutputMergerSetters(Record()); }
    CPipelineSetters Pipeline() { return CPipelineSetters(Record()); }
    void ResolveResourceHazard() { Record().ResolveResourceHazard(); }

    // The working record is the application's. Internal draws make one of their own current for a while.
    SWelkStateProcessorContext& Record() const { return *m_Current; }
    SWelkStateProcessorContext& GetWorkingContext() const { return *m_Working; }
    // The processor owns the record; null when memory ran out.
    SWelkStateProcessorContext* CreateContext();
    void SelectContext(SWelkStateProcessorContext& record);
    // Over the current record; false when that is the source.
    bool CopyContext(const SWelkStateProcessorContext& source);
    // Never destroys the working record, which takes the place of a current one.
    void DestroyContext(SWelkStateProcessorContext* record);

    // An object is acquired before it is bound, which gives null if that fails. The reference goes back through the
    // matching Release, which unbinds the object everywhere if it is the last one.
    template <std::derived_from<CShader> Shader>
    Plinth::CRef<Shader> AcquireShader(Shader* shader, const SComparisonSamplingKey* variant = nullptr)
    {
        Plinth::CRef<Shader> acquired;
        return shader && Succeeded(AcquireShader(*shader, variant, acquired)) ? acquired : nullptr;
    }
    // The same, for a caller that reports why a shader was refused: lack of memory while it was prepared for the
    // hardware, or a program that this processor cannot run.
    template <std::derived_from<CShader> Shader>
    [[nodiscard]] Status AcquireShader(Shader& shader, const SComparisonSamplingKey* variant,
                                       Plinth::CRef<Shader>& acquired)
    {
        RETURN_IF_FAILED(PrepareShader(shader, variant));
        acquired = &shader;
        return Status::Success;
    }
    void ReleaseShader(Plinth::CRef<CShader> shader);

    template <std::derived_from<CSurfaceState> View>
    Plinth::CRef<View> AcquireResourceView(View* view)
    {
        return view && Succeeded(PrepareView(*view)) ? view : nullptr;
    }
    void ReleaseResourceView(Plinth::CRef<CSurfaceState> view);

    // Records hold references to the objects below, so that theirs can simply be dropped; releasing a sampler unbinds
    // it as well.
    Plinth::CRef<CSamplerState> AcquireSampler(CSamplerState* sampler);
    void ReleaseSampler(Plinth::CRef<CSamplerState> sampler);
    static Plinth::CRef<CBlendState> AcquireBlendStateImage(CBlendState* state);
    static Plinth::CRef<CDepthStencilState> AcquireDepthStencilStateImage(CDepthStencilState* state);

    // An acquired view of all slices of one mip level.
    Status CreateViewOfResource(CSurfaceResource& resource, DriverFormat format, uint32_t mipLevel,
                                Plinth::CRef<CSurfaceState>& view);

    bool SupportsStage(ShaderStage stage) const;
    ShaderLevel GetHighestShaderLevel() const;
    // The optional features that this processor has; a shader that needs one it lacks is refused.
    SShaderFeatures GetShaderFeatures() const;

    // A stream-output counter buffer holds this many counters, each this many words from the next.
    uint32_t GetCounterBufferUnits() const;
    uint32_t GetCounterBufferStride() const;
    SStreamedCounterLayout GetStreamedCounterLayout() const;
    // The largest count that the geometry threads left in a counter buffer. NoCommandSpace until the batches that use
    // it have been submitted; then it waits for them to end.
    [[nodiscard]] Status ReadLargestStreamedCount(const CResource& counters, uint32_t& largest) const;

    // Counts the occlusion queries that have begun and not yet ended, which decide the sample mask of a target of two
    // samples.
    void AddActiveQuery();
    void RemoveActiveQuery();
    uint32_t GetActiveQueryCount() const { return m_ActiveQueryCount; }

    virtual Status EmitDirtyState() = 0;

    // Unmarks the images that equal what was last written.
    virtual void FilterRedundantState();

    // All the state. The size must be asked for first.
    virtual uint32_t GetStateCommandSize() = 0;
    void EmitState(CCommandWriter& writer);

    // What has changed; in a batch that has no state yet, all of it.
    uint32_t GetDeltaStateCommandSize();
    void EmitDeltaState(CCommandWriter& writer);

    // Only some generations have more to do for these.
    virtual DepthAuxOperation GetDepthAuxOperation() { return DepthAuxOperation::None; }
    virtual IKernelTracer* GetKernelTracer() { return nullptr; }
    virtual uint32_t GetCopyStructureCountSize() const { return 0; }
    virtual uint32_t GetSetStructureCountSize() const { return 0; }
    virtual Status CopyStructureCount(CCommandWriter&, CResource& /*destination*/, uint32_t /*offset*/,
                                      CSurfaceState& /*source*/)
    {
        return Status::Success;
    }
    virtual Status SetStructureCount(CCommandWriter&, CSurfaceState&, uint32_t /*count*/) { return Status::Success; }

    // Rewrites the kernel of a pixel shader that does its own shadow comparisons; false if it cannot.
    bool HasPixelShaderOverride(CPixelShader& shader, const SComparisonSamplingKey& current,
                                const SComparisonSamplingKey& wanted)
    {
        return Succeeded(m_Cache->ApplyPixelShaderOverride(shader, current, wanted));
    }

    void ReemitBatch() override;
    void BatchDropped() override;
    void SetStateAreaSize(uint32_t size) override;

    // Gives back the blocks of dynamic state that the last emission did not write to. True if there were any. The
    // cache has nothing to give back here: its kernels live as long as their shaders and its scratch as long as it.
    bool CompanionsAreIdle();

    // Whether the stream or the cache holds nothing at all. Neither ever does: the stream keeps its current blocks
    // and the cache its entries until the processor goes, so the answer is always no.
    bool CompanionsAreEmpty() const { return false; }

    CContextBase& GetContext() const { return m_Context; }
    const SStateEnvironment& Environment() const { return m_Environment; }
    CIndirectStateMemoryManager& Memory() const { return *m_Memory; }
    CStateProcessorCache& Cache() const { return *m_Cache; }
    CStateProcessorStream& Stream() const { return *m_Stream; }

protected:
    explicit CPublicStateProcessor(CContextBase& context);

    // Makes the working record, the heaps and the stream. The cache may use Memory() afterwards.
    Status Initialize(Plinth::CRef<CStateProcessorCache> cache);

    SShadowState& Shadow() const { return *m_Shadow; }
    void MarkAllStateDirty();

    virtual void InitializeContextRecord(SWelkStateProcessorContext&) {}

    virtual Status PrepareShader(CShader& shader, const SComparisonSamplingKey* variant);
    virtual Status PrepareView(CSurfaceState& view);
    // Called for every release of a view, before it is unbound.
    virtual void RetireView(CSurfaceState&) {}

    virtual void EmitAllStateCommands(CCommandWriter& writer) = 0;
    virtual uint32_t GetDirtyStateCommandsSize() = 0;
    virtual void EmitDirtyStateCommands(CCommandWriter& writer) = 0;

private:
    Status BindHeap(HeapKind kind, CIndirectStateHeap& heap) override;
    void MarkHeapDirty(HeapKind kind) override;
    void InvalidateStateCaches() override;
    void ReemitAfterSubmission() override;

    Status AcquireCounterBuffer(CResource& resource);
    void ReleaseCounterBuffer(CResource& resource);

    // Whether the batch has all the state of the current submission mode.
    bool IsStateWritten() const;
    uint32_t ModeBit() const { return 1u << static_cast<uint32_t>(m_Current->Submission); }

    CContextBase& m_Context;
    SStateEnvironment m_Environment;
    // The members below go in the reverse of this order: the records first, whose bound state may hold the last
    // references to cache entries and state blocks, while the cache, the stream and the heaps are still there; the
    // memory manager last.
    Plinth::CRef<CIndirectStateMemoryManager> m_Memory;
    Plinth::CRef<CShaderCompiler> m_ShaderCompiler;
    Plinth::CRef<CStateProcessorCache> m_Cache;
    std::unique_ptr<CStateProcessorStream> m_Stream;
    std::unique_ptr<SShadowState> m_Shadow;
    Plinth::CLinkedList<std::unique_ptr<SWelkStateProcessorContext>, CAllocator> m_Records;
    SWelkStateProcessorContext* m_Working = nullptr;
    SWelkStateProcessorContext* m_Current = nullptr;
    uint32_t m_WrittenModes = 0; // of the batch, by submission mode
    uint32_t m_ActiveQueryCount = 0;
};

// The processor of the context's generation, with its cache and its shader compiler.
Status CreateStateProcessor(CContextBase& context, Plinth::CRef<CPublicStateProcessor>& processor);

} // namespace Orrin3D
