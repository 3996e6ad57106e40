// The state processor's cache. It keeps no table of kernels: each is found through the shader that holds its entry.
// Scratch space, system routines and zeroed constant buffers are found by their sizes in state caches.

#include "orrin3d/compiler/decomposer/stages/vertex_entry.h"
#include "orrin3d/kernels/domain_kernel_program.h"
#include "orrin3d/kernels/geometry_kernel_program.h"
#include "orrin3d/kernels/hull_kernel_program.h"
#include "orrin3d/kernels/kernel_programs.h"
#include "orrin3d/kernels/pixel_kernel_program.h"
#include "orrin3d/shaders/comparison_sampling.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/stream_output.h"
#include "orrin3d/state/cache/kernel_entry.h"
#include "orrin3d/state/cache/stage_programming.h"
#include "orrin3d/state/cache/state_cache.h"
#include "orrin3d/state/state_processor.h"
#include "plinth/arithmetic.h"

#include <algorithm>
#include <array>

namespace Orrin3D {

namespace {

using Platform::Workaround;
using CEntrySlot = Plinth::CRef<CPublicStateCacheData>;

// Slots are typed by the public base class and the cast is unchecked, so whatever is stored in a
// slot must be a CKernelProgramCacheData. An empty slot gives null.
CKernelProgramCacheData* EntryIn(const CEntrySlot& slot)
{
    return static_cast<CKernelProgramCacheData*>(slot.Get());
}

// The control point phase of a hull shader is a separate object with its own flag, so both have to
// change together.
void SetTraced(CShader& shader, bool traced)
{
    shader.IsTraced = traced;
    if (shader.GetStage() == ShaderStage::Hull) {
        if (const auto& phase = static_cast<CHullShader&>(shader).Description().ControlPointPhase) {
            phase->IsTraced = traced;
        }
    }
}

// The header in front of the vertices that a geometry or hull kernel of a shader was compiled to read.
uint32_t GetInputHeaderSize(const CKernelProgram& program, ShaderStage stage)
{
    return stage == ShaderStage::Hull ? static_cast<const CHullShaderKernelProgram&>(program).GetInputHeaderSize()
                                      : static_cast<const CGeometryShaderKernelProgram&>(program).GetInputHeaderSize();
}

// A geometry kernel made for stream output alone has no shader in its key, so it is not matched by
// header size.
bool ReadsVertexHeaders(const SKernelProgramKey& key)
{
    return (key.Stage == ShaderStage::Geometry || key.Stage == ShaderStage::Hull) && key.Shader;
}

// A domain kernel reads the patch entry that it was compiled for, and a geometry or hull kernel the vertices behind the
// header that it was compiled for; a kernel of any other stage suits every key.
bool Suits(const CKernelProgramCacheData& entry, const SKernelProgramKey& key)
{
    // Without a known header size there is nothing to compare, and a geometry or hull kernel then
    // falls through to the last return, which accepts it.
    if (ReadsVertexHeaders(key) && key.InputHeaderSize) {
        return GetInputHeaderSize(entry.Program(), key.Stage) == *key.InputHeaderSize;
    }
    return key.Stage != ShaderStage::Domain || !key.Patch ||
           static_cast<const CDomainShaderKernelProgram&>(entry.Program()).GetPatchEntryLayout() == *key.Patch;
}

// The header in front of the vertices that the stage before the geometry or hull stage writes, if one is bound.
std::optional<uint32_t> GetInputHeaderSize(const SWelkStateProcessorContext& record, ShaderStage stage)
{
    // A geometry shader reads what the domain shader wrote if one is bound, otherwise the vertex
    // shader's output. A hull shader is fed by the vertex shader directly.
    const CShader* before = stage == ShaderStage::Geometry ? record.GetShader(ShaderStage::Domain) : nullptr;
    before = before ? before : record.GetShader(ShaderStage::Vertex);
    if (!before) {
        return std::nullopt;
    }
    return GetVertexEntryLayout(before->Declarations()).HeaderSize;
}

// The key of the shader's entry, for another kernel of the same shader.
SKernelProgramKey KeyOf(CShader& shader, const CKernelProgramCacheData& entry)
{
    // The pairing is read back from the compiled program and not from the current bindings, so the
    // second kernel reads the same layout as the first even if other shaders are bound by now.
    SKernelProgramKey key = {shader.GetStage(), &shader};
    if (key.Stage == ShaderStage::Domain) {
        key.Patch = static_cast<const CDomainShaderKernelProgram&>(entry.Program()).GetPatchEntryLayout();
    }
    if (ReadsVertexHeaders(key)) {
        key.InputHeaderSize = GetInputHeaderSize(entry.Program(), key.Stage);
    }
    return key;
}

// A key counts only if it is valid and was computed for the sampler slot that this shader's shadow
// sampling uses.
bool AppliesTo(const CPixelShader& shader, const SComparisonSamplingKey& key)
{
    const auto& shadow = shader.Description().ShadowSampling;
    return key.IsValid && shadow && key.Sampler == shadow->Sampler;
}

// For a variant whose kernel could not be compiled when it was acquired.
SComparisonSamplingKey RefinePixelShaderKey(const SWelkStateProcessorContext& record)
{
    const auto& shadow = record.PixelShader->Description().ShadowSampling;
    // The sampler number comes from the shader and indexes the bindings below, so it is checked
    // against the slot count here. In each of these cases the caller gets a default key.
    if (!record.Environment->Has(Workaround::ComparisonSampleVariants) || !record.PixelShader->IsComparisonVariant ||
        !shadow || shadow->Sampler >= kSamplerSlotCount) {
        return {};
    }
    const SStageBindings& bindings = record.Stages[ShaderStage::Pixel];
    const CSamplerState* sampler = bindings.Samplers[shadow->Sampler].Get();
    const auto getView = [&](uint32_t slot) -> std::optional<SShadowMapView> {
        const CSurfaceState* view = bindings.Resources.Slots[slot];
        if (!view) {
            return std::nullopt;
        }
        const SImageRange range =
            IsSurfaceKind(view->GetKind()) ? static_cast<const CImageState*>(view)->GetRange() : SImageRange{};
        // The second value tells whether the view covers a single mip: a range from 2 to 2 gives
        // true, one from 0 to 3 gives false.
        return SShadowMapView{view->GetFormat(), range.FirstMip == range.LastMip};
    };
    return ComputeComparisonSamplingKey(*shadow, sampler ? &sampler->GetDescription() : nullptr, getView);
}

// The kernels that a domain shader keeps, for as many patch entries, or a geometry or hull shader, for as many vertex
// headers.
constexpr uint32_t kMostPairings = 4;

// Takes a kernel from its shader to the hardware stage. LookupKernel can compile ahead of use.
// SelectKernel finds or makes the entry that fits the current bindings, refreshes it and keeps it
// in m_Current. The kernel queries, ProgramStage and the scratch methods read m_Current, so
// SelectKernel must run before them for the same stage, or they work with the previous selection,
// or with none.
class CWelkStateProcessorCache : public CStateProcessorCache {
public:
    explicit CWelkStateProcessorCache(CPublicStateProcessor& owner)
        : m_Owner(owner), m_ScratchSpaces(owner.Environment()), m_SystemInstructions(owner.Environment()),
          m_ResourceStates(owner.Environment())
    {
    }

    Status LookupKernel(CShader& shader, const SComparisonSamplingKey* variant) override
    {
        SKernelProgramKey key = {shader.GetStage(), &shader};
        if (variant && shader.GetStage() == ShaderStage::Pixel) {
            // Without the workaround, variants are not compiled separately and the entry that the
            // shader has stays in place.
            if (!Environment().Has(Workaround::ComparisonSampleVariants)) {
                return Status::Success;
            }
            if (AppliesTo(static_cast<CPixelShader&>(shader), *variant)) {
                key.Pixel.Comparison = *variant;
            }
            // ProvideEntry keeps an entry that already belongs to this context, so the slot is
            // emptied to force a compile with the new key. If that compile fails the slot stays
            // empty, and GetBoundKey works out the comparison key again when the shader is next
            // selected.
            shader.KernelEntry.Reset();
        }
        return ProvideEntry(key, shader.KernelEntry);
    }

    void ReleaseKernel(CShader& shader) override { shader.KernelEntry.Reset(); }

    void LookupStreamOutputKernel(CStreamOutput& streamOutput) override
    {
        // A failure can be dropped here because it leaves the slot empty, and SelectKernel then
        // tries again and reports the status.
        static_cast<void>(ProvideEntry({ShaderStage::Geometry, nullptr, &streamOutput}, SlotOf(streamOutput)));
    }

    void ReleaseStreamOutputKernel(CStreamOutput& streamOutput) override { SlotOf(streamOutput).Reset(); }

    const SKernelDescription* GetCurrentKernel(ShaderStage stage) const override
    {
        return m_Current[stage] ? &m_Current[stage]->Program().Description() : nullptr;
    }

    SKernelCode GetKernelCode(ShaderStage stage, uint32_t variant) const override
    {
        if (!m_Current[stage]) {
            return {};
        }
        const CKernelProgram& program = m_Current[stage]->Program();
        const std::span<const std::byte> code = program.GetKernel(variant);
        // The address is the entry's place in the heap plus the variant's offset in the program:
        // an entry at 4096 with a variant at 256 gives 4352. A variant without code gets address
        // 0.
        return {code, code.empty() ? 0 : GetKernelAddress(stage) + program.GetKernelOffset(variant)};
    }

    uint32_t GetKernelAddress(ShaderStage stage) const override
    {
        return m_Current[stage] ? m_Current[stage]->GetKernelHeapOffset() : 0;
    }

    Status SelectKernel(ShaderStage stage) override
    {
        // Dropped before anything can fail, so that after an error the stage has no kernel instead
        // of one for earlier bindings.
        m_Current[stage].Reset();
        const SKernelProgramKey key = GetBoundKey(stage);
        if (!key.Shader && !key.StreamOutput) {
            return Status::Success;
        }
        CEntrySlot& slot = key.Shader ? key.Shader->KernelEntry : SlotOf(*key.StreamOutput);
        // An entry that reads another layout is swapped first. Suits accepts any stream-output
        // entry, so SelectPairing is reached only with a shader in the key. ProvideEntry still has
        // to follow, because the entry found may belong to another context.
        if (slot && !Suits(*EntryIn(slot), key)) {
            RETURN_IF_FAILED(SelectPairing(key));
        }
        RETURN_IF_FAILED(ProvideEntry(key, slot));
        RETURN_IF_FAILED(EntryIn(slot)->Refresh(m_Owner.Memory()));
        m_Current[stage] = EntryIn(slot);
        return Status::Success;
    }

    Status ProgramStage(ShaderStage stage) override
    {
        const SKernelDescription* kernel = GetCurrentKernel(stage);
        // On this platform a kernel can come only from a shader, so one without a bound shader is
        // a selection left from earlier bindings. Elsewhere it may be the geometry kernel that
        // just streams out.
        if (kernel && Environment().IsRyss() && !Record().GetShader(stage)) {
            return Status::Failed;
        }
        ProgramStageCommands(Record(), stage, kernel, GetKernelAddress(stage));
        return Status::Success;
    }

    Status AssignScratchSpace() override
    {
        for (const ShaderStage stage : kShaderStages) {
            if (stage != ShaderStage::Compute && m_Owner.SupportsStage(stage)) {
                // A stage without a kernel asks for 0 bytes, which sets its base to 0, so the base
                // of an earlier kernel does not stay behind. Compute is left out because it has
                // its own method.
                const SKernelDescription* kernel = GetCurrentKernel(stage);
                RETURN_IF_FAILED(
                    AssignScratch({Record().Derived.MaxThreads[stage], kernel ? kernel->ScratchSize : 0, stage}));
            }
        }
        return Status::Success;
    }

    // Compute scratch space is provided by the derived class alone.
    Status AssignComputeScratchSpace() override { return Status::Failed; }

    Status LookupResourceState(uint32_t size, Plinth::CRef<CResourceStateCacheData>& data) override
    {
        return m_ResourceStates.Lookup(m_Owner.GetContext().GetResourceManager(), {size}, data);
    }

    Status LookupSystemInstructionKernel(uint32_t saveSurface,
                                         Plinth::CRef<CWelkSystemInstructionKernelProgramCacheData>& data) override
    {
        return m_SystemInstructions.Lookup(m_Owner.Memory(), {saveSurface}, data);
    }

    bool TrimStateCaches() override
    {
        // Both results are taken before they are combined. Calling the second inside the || would
        // skip ageing the resource states whenever the first returned true.
        const bool systemAged = m_SystemInstructions.AgeStateCache();
        const bool resourcesAged = m_ResourceStates.AgeStateCache();
        return systemAged || resourcesAged;
    }

protected:
    // Gives the shader's entry the kernels that go with it.
    virtual void AddCompanion(CShader&) {}

    const SStateEnvironment& Environment() const { return m_Owner.Environment(); }
    SWelkStateProcessorContext& Record() const { return m_Owner.Record(); }

    Status CreateEntry(const SKernelProgramKey& key, Plinth::CRef<CKernelProgramCacheData>& entry) const
    {
        Plinth::CRef<CKernelProgram> program;
        RETURN_IF_FAILED(CreateKernelProgram({Environment().Adapter, Environment().Hardware}, key, program));
        return CreateEntry(*program, entry);
    }

    // Points the stage at its scratch space, which it keeps for as long as the heap does.
    Status AssignScratch(const SWelkScratchSpaceStateCacheKey& key)
    {
        if (key.SizePerThread == 0) {
            SetScratchBase(Record(), key.Stage, 0);
            return Status::Success;
        }
        Plinth::CRef<CWelkScratchSpaceStateCacheData> space;
        const Status status = m_ScratchSpaces.Lookup(m_Owner.Memory(), key, space);
        // A heap that grew or was discarded for the space has dropped the state already written into it: the emission
        // starts over in a new batch, where the space fits.
        if (status == Status::NotReady || HasAny(status, Status::HeapDiscarded)) {
            return Status::NoHeapSpace;
        }
        RETURN_IF_FAILED(status);
        SetScratchBase(Record(), key.Stage, space->GetHeapOffset());
        return Status::Success;
    }

private:
    // The bool picks the slot: 0 for an immediate context, 1 for a deferred one. The two kinds
    // therefore do not replace each other's entry.
    CEntrySlot& SlotOf(CStreamOutput& streamOutput) const
    {
        return streamOutput.KernelEntries[m_Owner.GetContext().IsDeferred()];
    }

    SKernelProgramKey GetBoundKey(ShaderStage stage) const
    {
        const SWelkStateProcessorContext& record = Record();
        // A stage that is not bound gets a key with neither shader nor stream output, which
        // SelectKernel takes as no kernel. Compute is not part of this presence record.
        if (stage != ShaderStage::Compute && !record.Derived.Presence.Bound[stage]) {
            return {stage};
        }
        const bool streamsOut = stage == ShaderStage::Geometry && !Environment().IsRyss();
        SKernelProgramKey key = {stage, record.GetShader(stage), streamsOut ? record.GeometryStreamOutput : nullptr};
        // The comparison key matters only for a compile, so it is worked out just when the shader
        // has no entry yet.
        if (stage == ShaderStage::Pixel && key.Shader && !key.Shader->KernelEntry) {
            key.Pixel.Comparison = RefinePixelShaderKey(record);
        }
        if (ReadsVertexHeaders(key)) {
            key.InputHeaderSize = GetInputHeaderSize(record, stage);
        }
        if (stage == ShaderStage::Domain && key.Shader) {
            // The patch entry is laid out by the hull shader that writes it. Without one, the
            // domain shader's own declarations give the layout.
            key.Patch = record.HullShader ? GetPatchEntryLayout(*record.HullShader)
                                          : GetPatchEntryLayout(static_cast<CDomainShader&>(*key.Shader));
        }
        return key;
    }

    Status CreateEntry(CKernelProgram& program, Plinth::CRef<CKernelProgramCacheData>& entry) const
    {
        return CreateObject<CKernelProgramCacheData>(entry, *this, &program,
                                                     Environment().Hardware.Platform.Compiler.KernelAlignment);
    }

    // A domain shader bound with a hull shader that writes another patch entry, or a geometry or hull shader bound
    // after a stage that writes another vertex header, needs another kernel: the one that it had for that entry, if it
    // still has it, or a new one. The entries are kept in the order of their last use.
    Status SelectPairing(const SKernelProgramKey& key)
    {
        CEntrySlot& slot = key.Shader->KernelEntry;
        std::array<Plinth::CRef<CKernelProgramCacheData>, kMostPairings> entries;
        uint32_t count = 0;
        // The chain runs from the last used entry to the oldest. The array holds a reference to
        // each one, so relinking the chain or emptying the slot below cannot destroy an entry that
        // is still wanted.
        for (CKernelProgramCacheData* entry = EntryIn(slot); entry && count < kMostPairings;
             entry = entry->EarlierPairing.Get()) {
            entries[count++] = entry;
        }
        // Writes the array's order back into the chain and the slot. The last entry's link is
        // cleared, which lets go of one that no longer fits. The count is at least 1 here, since
        // the caller comes with a filled slot.
        const auto keep = [&] {
            for (uint32_t i = 0; i < count; ++i) {
                entries[i]->EarlierPairing = i + 1 < count ? entries[i + 1] : nullptr;
            }
            slot = entries[0];
        };
        const auto end = entries.begin() + count;
        if (const auto found = std::find_if(entries.begin(), end, [&](const auto& each) { return Suits(*each, key); });
            found != end) {
            // Moves the match to the front and keeps the order of the rest: with A, B, C, D and a
            // match at C, the result is C, A, B, D.
            std::rotate(entries.begin(), found, found + 1);
            keep();
            return Status::Success;
        }
        // The slot must be empty, or ProvideEntry would keep the unsuitable entry or reuse its
        // program. If the compile fails, keep puts the old chain back.
        slot.Reset();
        const Status status = ProvideEntry(key, slot);
        if (Succeeded(status)) {
            AddCompanion(*key.Shader);
            // Makes room at the front by bringing the last place there and overwriting it. A full
            // A, B, C, D becomes E, A, B, C and D is dropped; with A, B alone the place was null,
            // and the count goes from 2 to 3.
            std::rotate(entries.begin(), entries.end() - 1, entries.end());
            entries[0] = EntryIn(slot);
            count = std::min(count + 1, kMostPairings);
        }
        keep();
        return status;
    }

    // Leaves an entry of this context in the slot. Another context's gives its program, which saves the compile.
    Status ProvideEntry(const SKernelProgramKey& key, CEntrySlot& slot) const
    {
        CKernelProgramCacheData* held = EntryIn(slot);
        if (held && held->BelongsTo(*this)) {
            return Status::Success;
        }
        Plinth::CRef<CKernelProgramCacheData> entry;
        // Given another context's entry, the new one points at the same program, so the key is not
        // used. With an empty slot the key is compiled.
        RETURN_IF_FAILED(held ? CreateEntry(held->Program(), entry) : CreateEntry(key, entry));
        if (held) {
            // The older pairings move over before the slot releases the held entry, which would
            // otherwise take its link to them along. They may still belong to the other context
            // and are replaced one by one as they are selected.
            entry->EarlierPairing = std::move(held->EarlierPairing);
        }
        slot = std::move(entry);
        return Status::Success;
    }

    CPublicStateProcessor& m_Owner;
    // Holds its own references, so a selected kernel outlives the release or exchange of its
    // shader's entry until the next SelectKernel for that stage.
    SPerStage<Plinth::CRef<CKernelProgramCacheData>> m_Current;
    CScratchSpaceStateCache m_ScratchSpaces;
    CSystemInstructionStateCache m_SystemInstructions;
    CResourceStateCache m_ResourceStates;
};

// Adds to the common cache a traced twin for a shader's kernel, scratch space for compute, and
// changes to pixel kernels that are already compiled. Each entry and its twin are linked through
// Companion, and the shader's slot holds the one in use.
class CRyssStateProcessorCache final : public CWelkStateProcessorCache {
public:
    using CWelkStateProcessorCache::CWelkStateProcessorCache;

    Status LookupKernel(CShader& shader, const SComparisonSamplingKey* variant) override
    {
        const Status status = CWelkStateProcessorCache::LookupKernel(shader, variant);
        // Also called after a failed lookup, where it finds no entry and does nothing. A failed
        // traced compile does not change the status returned, since the plain kernel is still
        // usable.
        AddCompanion(shader);
        return status;
    }

    // The hardware streams out without a kernel.
    void LookupStreamOutputKernel(CStreamOutput&) override {}

    // The traced kernel, when the instrumentation asks for one.
    void AddCompanion(CShader& shader) override
    {
        CKernelProgramCacheData* entry = EntryIn(shader.KernelEntry);
        if (entry && !entry->Companion && Record().TraceFlag != 0 && !shader.Bindings().DefaultResource.IsEmpty()) {
            // The shader's flag is raised for this one compile and lowered again even if it fails,
            // so later kernels of the shader are not taken for traced ones.
            SetTraced(shader, true);
            if (Succeeded(CreateEntry(KeyOf(shader, *entry), entry->Companion))) {
                entry->Companion->IsTraced = true;
            }
            SetTraced(shader, false);
        }
    }

    Status AssignComputeScratchSpace() override
    {
        const SPlatformLimits& limits = Environment().Hardware.Platform;
        const SKernelDescription* kernel = GetCurrentKernel(ShaderStage::Compute);
        const uint32_t size = kernel ? Plinth::AlignUp(kernel->ScratchSize, limits.ScratchAlignment) : 0;
        // The budget is shared out by the aligned size: 1000 bytes with an alignment of 1024 take
        // 1024, and a budget of 1048576 then gives 1024 threads before the clamp. A size of 0 is
        // not divided by and asks for the most threads.
        const uint32_t threadCount =
            limits.ComputeThreads.Clamp(size != 0 ? limits.ComputeScratchBudget / size : limits.ComputeThreads.Max);
        SetComputeThreads(Record(), size, threadCount);
        return AssignScratch({threadCount, size, ShaderStage::Compute});
    }

    Status ApplyPixelShaderOverride(CPixelShader& shader, const SComparisonSamplingKey& current,
                                    const SComparisonSamplingKey& wanted) override
    {
        CKernelProgramCacheData* entry = EntryIn(shader.KernelEntry);
        if (!entry) {
            return Status::Failed;
        }
        // Changes the compiled program in place instead of compiling another. If the wanted key is
        // not for this shader's sampler, the current function is patched in again.
        static_cast<CPixelShaderKernelProgram&>(entry->Program())
            .RepatchComparisonFunction(AppliesTo(shader, wanted) ? wanted.Function : current.Function);
        // The state block was made for the program before the patch, so it is retired.
        entry->RetireStateBlock();
        return Status::Success;
    }

    bool PixelKernelHasCountWord(const CPixelShader& shader) const override
    {
        // Answers by whether the kernel uses scratch space. Without an entry the answer is false.
        return shader.KernelEntry && EntryIn(shader.KernelEntry)->Program().Description().ScratchSize != 0;
    }

    bool PixelKernelFlagByte(const CPixelShader& shader) const override
    {
        // Answers by whether the program has a SIMD16 kernel, and is false without an entry.
        return shader.KernelEntry && EntryIn(shader.KernelEntry)->Program().Description().Pixel.Simd16.IsPresent;
    }

    // Swaps the entry with its companion if the other kind is wanted. True means that the shader
    // now has the kind asked for; false means that it has no entry, or no companion to change to,
    // and the slot is left as it was.
    bool SelectKernelVariant(CShader& shader, bool traced) override
    {
        CKernelProgramCacheData* entry = EntryIn(shader.KernelEntry);
        if (!entry || entry->IsTraced == traced) {
            return entry != nullptr;
        }
        // The link is moved out, not copied, so the two entries never hold each other and can
        // still be freed.
        const Plinth::CRef<CKernelProgramCacheData> other = std::move(entry->Companion);
        if (other) {
            other->EarlierPairing = std::move(entry->EarlierPairing);
            // The old entry is linked to the new one before the slot changes, because the slot may
            // hold the last reference to it. The pairings move along, so that SelectPairing still
            // finds them from the slot.
            other->Companion = entry;
            shader.KernelEntry = other;
        }
        return other != nullptr;
    }
};

} // namespace

// The platform is decided once here; the caller sees only the common interface.
Status CreateStateProcessorCache(CPublicStateProcessor& owner, Plinth::CRef<CStateProcessorCache>& cache)
{
    return owner.Environment().IsRyss() ? CreateObject<CRyssStateProcessorCache>(cache, owner)
                                        : CreateObject<CWelkStateProcessorCache>(cache, owner);
}

} // namespace Orrin3D
