/*
 * Builds the block of 32-byte registers pushed to a shader stage's threads, and refreshes parts of
 * a recorded block when its command list runs. BuildPushConstants clears the payload, appends the
 * wanted system constants, then walks the kernel's bit mask of gathered constants and fills
 * four-component groups through GatherRegister. Values come from mapped constant buffers, from the
 * stage's own constants, or from the level clamps of bound views and samplers. Given a
 * CListedConstants, the gathering also notes which words depend on state that may change; Gather
 * later recomputes just those words with the same helpers and writes them into the placed heap.
 */
#include "orrin3d/state/stream/push_constants.h"

#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/state/images/surface.h"
#include "orrin3d/transport/command_transport.h"
#include "orrin3d/transport/private_resource.h"
#include "orrin3d/transport/resource_manager.h"
#include "plinth/arithmetic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace Orrin3D {
namespace {

using SRegisterValue = std::array<uint32_t, kRegisterSize / sizeof(uint32_t)>;

// One bit a lane, sixteen in all; a mask word is either this or 0, so that a program can use it
// directly as a per-lane condition.
constexpr uint32_t kAllLanes = 0xFFFF;

// As the execution units compute it: denormals count as zeros.
uint32_t Reciprocal(uint32_t bits)
{
    // A NaN of whatever sign or payload gives this one pattern, so the result does not depend on
    // which NaN was stored.
    constexpr uint32_t kNaN = 0x7FFFFFFF;
    const float value = std::bit_cast<float>(bits);
    switch (std::fpclassify(value)) {
    case FP_NAN:
        return kNaN;
    case FP_ZERO:
    case FP_SUBNORMAL:
        // The sign survives: 0x80000000 and the denormal 0x80000001 both give negative infinity,
        // 0xFF800000.
        return std::bit_cast<uint32_t>(std::copysign(INFINITY, value));
    default:
        // Infinities take this path too, and give a zero of their sign; 2.0 (0x40000000) gives 0.5
        // (0x3F000000).
        return std::bit_cast<uint32_t>(1.0f / value);
    }
}

// Applies the operation folded into a pushed constant, on raw bits. An opcode without a case here
// yields 0, so a new foldable operation needs its case added.
uint32_t Apply(ILOpcode operation, uint32_t bits)
{
    switch (operation) {
    case ILOpcode::Nop:
        return bits;
    case ILOpcode::Rcp:
        return Reciprocal(bits);
    case ILOpcode::IToF:
        // The inner cast makes the bits signed first: 0xFFFFFFFF becomes -1.0f, not 4294967296.0f.
        return std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(bits)));
    default:
        return 0;
    }
}

// The contents of a stage's constant buffers, each mapped when it is first read.
class CConstantSources {
public:
    CConstantSources(CContextBase& context, const SConstantWindows& windows) : m_Context(context), m_Windows(windows) {}
    CConstantSources(const CConstantSources&) = delete;

    // Releases what Map locked, and nothing else: buffers read through their CPU data were not
    // locked and are not in the list. Spans into the locked buffers must not outlive this object.
    ~CConstantSources()
    {
        for (uint32_t index = 0; index < m_LockedCount; ++index) {
            m_Context.GetResourceManager().Unlock(*m_Locked[index]);
        }
    }

    // What lies outside a buffer, or in none, is 0.
    Status Read(const SPushedConstant& constant, uint32_t& value)
    {
        // Set before any early exit, so a caller gets 0 for an unbound slot or a read past the
        // end. The operation is skipped there as well: a reciprocal of a missing constant is 0,
        // not infinity.
        value = 0;
        if (constant.Buffer >= kConstantBufferSlotCount) {
            return Status::Success;
        }
        std::span<const std::byte>& contents = m_Contents[constant.Buffer];
        // A null data pointer means not mapped yet. A window that was clamped to zero bytes still
        // has a non-null pointer, so its buffer is not locked a second time.
        if (const SConstantWindow& source = m_Windows[constant.Buffer]; source.View && !contents.data()) {
            RETURN_IF_FAILED(Map(*source.View, source.Window, contents));
        }
        const size_t offset = size_t{constant.Element} * sizeof(SConstantRegister) + constant.Component * sizeof(value);
        // The sum is compared rather than a difference, as contents may be smaller than one word,
        // where a subtraction from its size would wrap.
        if (offset + sizeof(value) <= contents.size()) {
            std::memcpy(&value, &contents[offset], sizeof(value));
            value = Apply(constant.Operation, value);
        }
        return Status::Success;
    }

private:
    // Looks the buffer up among the allocations of the current batch and tells whether it is
    // marked as written there. Without a table the index is kNoAllocation, which has to compare
    // below kFirstResourceIndex, since the null table would be dereferenced otherwise.
    bool IsWrittenByBatch(const CResource& buffer) const
    {
        const CAllocationTable* table = m_Context.GetTransport().GetAllocationTable();
        const uint32_t index = table ? table->Find(buffer) : CAllocationTable::kNoAllocation;
        return index >= CAllocationTable::kFirstResourceIndex &&
               table->GetResourceEntries()[index - CAllocationTable::kFirstResourceIndex].Write;
    }

    // Finds the bytes that the stage's window shows, preferring the buffer's CPU data and locking
    // its allocation only without them. A view without a buffer succeeds and leaves the contents
    // empty, so that reads through it give 0.
    Status Map(const CConstantBufferState& view, const CConstantBufferState::SStageWindow& window,
               std::span<const std::byte>& contents)
    {
        CBufferResource* buffer = AsBuffer(view.GetResource());
        if (!buffer) {
            return Status::Success;
        }
        // Checked before either source of bytes is touched: the batch's write has not run yet, so
        // the CPU would see the contents from before it.
        if (IsWrittenByBatch(*buffer)) {
            return Status::NoCommandSpace;
        }

        // A buffer's CPU data begins with the view's first byte; its allocation need not.
        const CConstantBufferResource* constants = AsConstantBuffer(buffer);
        const auto* bytes = static_cast<const std::byte*>(constants ? constants->GetCpuData() : nullptr);
        uint32_t offset = window.Offset;
        uint32_t limit = buffer->GetByteWidth();
        if (!bytes) {
            bytes = m_Context.GetResourceManager().LockForRead(*buffer);
            if (!bytes) {
                return Status::Failed;
            }
            // Noted as soon as the lock succeeds, so that the destructor undoes it whatever
            // happens later. A slot is locked once at most, which keeps the count within the
            // array.
            m_Locked[m_LockedCount++] = buffer;
            offset += view.GetOffset();
            limit = std::max(limit, buffer->GetSize());
        }
        // Keeps the subtraction below from wrapping. With a limit of 1024, a window at 4096 is
        // moved to 1024 and shows 0 bytes; one of 256 bytes at 896 shows 128.
        offset = std::min(offset, limit);
        contents = {bytes + offset,
                    std::min(window.ConstantCount * CConstantBufferState::kConstantSize, limit - offset)};
        return Status::Success;
    }

    CContextBase& m_Context;
    const SConstantWindows& m_Windows;
    std::array<std::span<const std::byte>, kConstantBufferSlotCount> m_Contents;
    // Left uninitialized; only the first m_LockedCount entries are valid.
    std::array<const CResource*, kConstantBufferSlotCount> m_Locked;
    uint32_t m_LockedCount = 0;
};

// Whether the constant comes from a buffer that the application owns, rather than from memory of the recording's own.
bool IsApplicationBuffer(const SConstantWindows& windows, const SPushedConstant& constant)
{
    // The pseudo sources, such as kViewFirstLevelSource, are no buffer slots, so the range has to
    // be tested before the windows are indexed.
    if (constant.Buffer >= kConstantBufferSlotCount || !windows[constant.Buffer].View) {
        return false;
    }
    const CResource* buffer = windows[constant.Buffer].View->GetResource();
    return buffer && !buffer->IsClone();
}

// The first level that a load may read through the view, all ones where the resource's clamp leaves the view none.
uint32_t FirstLoadedLevel(const CSurfaceState* view)
{
    const SViewLevelClamp clamp = GetViewLevelClamp(view);
    return clamp.IsEmpty ? UINT32_MAX : clamp.FirstLevel;
}

// The least level that an explicit-level sample of the view through the sampler is given, so that after the sampler's
// bias the resource's clamp holds it (see kSampleLevelSource); -inf where the clamp is not in force or leaves the view
// no level. The hardware sampler reaches it above the sampler's MaxLOD too, which GetSamplerLodClamps raises.
uint32_t LeastSampleLevel(const CSurfaceState* view, const CSamplerState* sampler)
{
    const SViewLevelClamp clamp = GetViewLevelClamp(view);
    constexpr float kNone = -std::numeric_limits<float>::infinity();
    // With negative infinity a program can take the maximum with its own level unconditionally,
    // and the level stays as it was.
    if (!sampler || clamp.IsEmpty || clamp.MinLod <= 0.0f) {
        return std::bit_cast<uint32_t>(kNone);
    }
    // The sampler adds its bias after the program has chosen the level, so the bias is taken off
    // here: a clamp of 2.0 with a bias of 0.5 gives 1.5, which the sampler brings back to 2.0.
    return std::bit_cast<uint32_t>(clamp.MinLod - sampler->GetDescription().LodBias);
}

// The highest level of detail that a sample through the program's sampler may take by the sampler's own clamps,
// max(MinLOD, MaxLOD), with the sampler's bias or less it (see kSamplerCeilingSource); +inf where the hardware sampler
// keeps the sampler's MaxLOD.
uint32_t SamplerCeiling(const SSamplerDescription& description, const SSamplerLodClamps& clamps, bool lessBias)
{
    // Only a resource clamp above the sampler's own MaxLOD raises the hardware's limit; below that
    // the hardware still enforces the sampler's, and the program needs no ceiling.
    if (clamps.MaxLod <= description.MaxLod) {
        return std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
    }
    // With MinLOD 0, MaxLOD 3, a bias of 1 and a resource clamp of 5, the ceiling is 3, or 2 less
    // the bias.
    const float ceiling = std::max(description.MinLod, description.MaxLod);
    return std::bit_cast<uint32_t>(lessBias ? ceiling - description.LodBias : ceiling);
}

// Calls `each` with every bound view that the hardware sampler samples; none where the program indexes its samplers
// or its views, which are then not known.
template <typename Each>
void ForEachSampledView(const SStageBindings& bindings, const CShader& shader, uint32_t slot, Each&& each)
{
    const SShaderAnalysis& analysis = shader.Declarations().Analysis;
    if (analysis.IndexesSamplers || analysis.IndexesResources) {
        return;
    }
    const auto& views = bindings.Resources.Slots;
    const std::bitset<kShaderResourceCount> sampled = GetSampledViews(shader, slot);
    // The bound views and the bit set may differ in size; the smaller count keeps both indexes in
    // range.
    for (uint32_t view = 0; view < std::min<uint32_t>(kResourceSlotCount, kShaderResourceCount); ++view) {
        if (sampled[view] && views[view]) {
            each(*views[view]);
        }
    }
}

// The word of a sampler's ceiling, noted in the listed constants where a resource that the sampler samples may be
// clamped, so that the list writes it again by the clamps in force when it runs (Direct3D 11.3, 5.8.2).
Status GatherSamplerCeiling(const SStageBindings& bindings, const CShader& shader, const SPushedConstant& constant,
                            uint32_t word, uint32_t& value, CListedConstants* listed)
{
    CSamplerState* sampler =
        constant.Element < bindings.Samplers.size() ? bindings.Samplers[constant.Element].Get() : nullptr;
    // For this source the constant's fields are not a place in a buffer: Element is the program's
    // sampler slot, and Component picks the form of the ceiling, 0 for the one less the bias.
    const bool lessBias = constant.Component == 0;
    value = sampler ? SamplerCeiling(sampler->GetDescription(), GetSamplerLodClamps(bindings, shader, constant.Element),
                                     lessBias)
                    : std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
    // The value is already set at this point, so without a list, or without a sampler, nothing
    // remains to be done.
    if (!listed || !sampler) {
        return Status::Success;
    }
    std::vector<Plinth::CRef<CSurfaceState>> views;
    // One clampable view is enough to list the word, but all the sampled views go with it, because
    // the fold over them also depends on those whose clamp cannot change.
    bool clampable = false;
    // Growing the vector may throw; the wrapper turns that into a status, so no exception leaves
    // the gathering.
    RETURN_IF_FAILED(CatchOutOfMemory([&] {
        ForEachSampledView(bindings, shader, constant.Element, [&](CSurfaceState& view) {
            clampable |= (view.GetFlags() & ViewFlag::ResourceClamp) != 0;
            views.emplace_back(&view);
        });
    }));
    return clampable ? listed->AddSamplerCeiling(word, *sampler, std::move(views), lessBias) : Status::Success;
}

// The least level of detail to which the resource's clamp holds the view's reads (see kViewLodClampSource).
uint32_t ViewLodClamp(const CSurfaceState* view)
{
    const SViewLevelClamp clamp = GetViewLevelClamp(view);
    return std::bit_cast<uint32_t>(clamp.IsEmpty || clamp.MinLod <= 0.0f ? -std::numeric_limits<float>::infinity()
                                                                         : clamp.MinLod);
}

// A word that the view alone decides.
uint32_t ViewWord(uint32_t buffer, const CSurfaceState* view)
{
    return buffer == kViewLodClampSource ? ViewLodClamp(view) : FirstLoadedLevel(view);
}

// Fills one group of components for the constant register of the given number. An entry of the
// shader's map names the source of one component; an empty entry leaves the 0 that
// BuildPushConstants put there. The payload's start is passed along only to turn the cursor into a
// word index for the list.
Status GatherRegister(CConstantSources& sources, const SStageBindings& bindings, const CShader* shader, uint32_t number,
                      uint32_t* components, const SConstantWindows& windows, CListedConstants* listed,
                      const uint32_t* payload)
{
    if (!shader || !shader->Bindings().ConstantBufferMap.IsInUse(number)) {
        // A register that the map does not use is one of the stage's own constants, copied as it
        // stands; a number beyond those leaves the zeros.
        if (number < kStageConstantCount) {
            std::ranges::copy(bindings.Constants[number], components);
        }
        return Status::Success;
    }
    for (const std::optional<SPushedConstant>& constant : shader->Bindings().ConstantBufferMap.GetRegisters()[number]) {
        if (constant && (constant->Buffer == kViewFirstLevelSource || constant->Buffer == kViewLodClampSource)) {
            const auto& views = bindings.Resources.Slots;
            CSurfaceState* view = constant->Element < views.size() ? views[constant->Element] : nullptr;
            *components = ViewWord(constant->Buffer, view);
            // A list reads a view by the clamp that its resource has when the list runs (Direct3D 11.3, 5.8.2).
            if (listed && view && (view->GetFlags() & ViewFlag::ResourceClamp) != 0) {
                // Counted in 32-bit words from the payload's start, system constants included: the
                // second group of register 2 starts at word 2 * 8 + 4 = 20.
                const uint32_t word = static_cast<uint32_t>(components - payload);
                RETURN_IF_FAILED(constant->Buffer == kViewLodClampSource ? listed->AddLodClamp(word, *view)
                                                                         : listed->AddFirstLevel(word, *view));
            }
        } else if (constant && constant->Buffer == kSamplerCeilingSource) {
            RETURN_IF_FAILED(GatherSamplerCeiling(bindings, *shader, *constant,
                                                  static_cast<uint32_t>(components - payload), *components, listed));
        } else if (constant && constant->Buffer == kSampleLevelSource) {
            // This source needs a pair: Element is the slot of the view and Component that of the
            // sampler, not a component of a register.
            const auto& views = bindings.Resources.Slots;
            CSurfaceState* view = constant->Element < views.size() ? views[constant->Element] : nullptr;
            CSamplerState* sampler =
                constant->Component < bindings.Samplers.size() ? bindings.Samplers[constant->Component].Get() : nullptr;
            *components = LeastSampleLevel(view, sampler);
            // Without a sampler, or with a view whose resource cannot be clamped, the word cannot
            // change before the list runs and is left as recorded.
            if (listed && view && sampler && (view->GetFlags() & ViewFlag::ResourceClamp) != 0) {
                RETURN_IF_FAILED(listed->AddSampleLevel(static_cast<uint32_t>(components - payload), *view, *sampler));
            }
        } else if (constant) {
            RETURN_IF_FAILED(sources.Read(*constant, *components));
            if (listed && IsApplicationBuffer(windows, *constant)) {
                RETURN_IF_FAILED(listed->AddRead(static_cast<uint32_t>(components - payload), *constant));
            }
        }
        // Advances for empty entries as well, so that a component keeps its place within the
        // group.
        ++components;
    }
    return Status::Success;
}

// The numbers of the samples, a byte each, and on Ryss their positions.
SRegisterValue SampleIndexes(const SWelkStateProcessorContext& record)
{
    // Byte i holds i, lowest byte first, so a program can pick a sample's number by byte.
    constexpr uint32_t kFirstFour = 0x03020100;
    constexpr uint32_t kLastFour = 0x07060504;
    const uint32_t sampleCount = record.Derived.SampleCount;
    // All zeros name sample 0 for every lane.
    if (sampleCount <= 1) {
        return {};
    }
    if (!record.Environment->IsRyss()) {
        return {kFirstFour};
    }
    // Eight samples need both index words. Other counts repeat samples 0 to 3 in the second word,
    // so the positions begin at the third word for four samples as for eight.
    return sampleCount == 8 ? SRegisterValue{kFirstFour, kLastFour, 0x1DF351DB, 0xB59F3779}
                            : SRegisterValue{kFirstFour, kFirstFour, 0xEA6EA226};
}

// The densities are scaled for exponential fog and for squared exponential fog, both computed in base 2.
SRegisterValue FogValues(const SFog& fog)
{
    // Since e^-x is 2^(-x / ln 2), the plain density is divided by ln 2. In the squared form the
    // density is squared along with the distance, so it is divided by the root of ln 2 instead.
    constexpr float kLn2 = 0.6931471f;
    constexpr float kRootOfLn2 = 0.8325546f;
    return std::bit_cast<SRegisterValue>(std::array{fog.Color[0], fog.Color[1], fog.Color[2], fog.Color[3],
                                                    fog.Range[0], fog.Range[1], fog.Density / kLn2,
                                                    fog.Density / kRootOfLn2});
}

// Decides by a fixed list of normalized color formats with at most 10 bits a channel; any format
// not listed gives false.
bool BlendsNaNWrongly(DriverFormat format)
{
    using enum DriverFormat;
    constexpr DriverFormat kFormats[] = {R10G10B10A2_UNORM,
                                         R10G10B10A2_UNORM_SRGB,
                                         B10G10R10A2_UNORM,
                                         B10G10R10A2_UNORM_SRGB,
                                         R8G8B8A8_UNORM,
                                         R8G8B8A8_UNORM_SRGB,
                                         R8G8B8A8_SNORM,
                                         B8G8R8A8_UNORM,
                                         B8G8R8A8_UNORM_SRGB,
                                         R8G8_UNORM,
                                         R8G8_SNORM,
                                         R8_UNORM,
                                         R8_SNORM,
                                         B5G6R5_UNORM,
                                         B5G6R5_UNORM_SRGB,
                                         B5G5R5A1_UNORM,
                                         B5G5R5A1_UNORM_SRGB,
                                         B4G4R4A4_UNORM,
                                         B4G4R4A4_UNORM_SRGB,
                                         A8_UNORM};
    return std::ranges::find(kFormats, format) != std::end(kFormats);
}

// One word a render target, all lanes set where the shader writes it, a view is bound, blending is
// enabled and the format is listed above. The target number indexes the register's eight words
// directly, so it has to stay below 8.
SRegisterValue NormalizedTargets(const SWelkStateProcessorContext& record)
{
    SRegisterValue lanes = {};
    if (!record.PixelShader) {
        return lanes;
    }
    for (const SRenderTargetOutput& output : record.PixelShader->Description().RenderTargetOutputs) {
        const CSurfaceState* view = record.RenderTargets[output.Target].Get();
        if (view && record.Images.Blend[output.Target].Get(BlendEntry::BlendEnable) &&
            BlendsNaNWrongly(view->GetFormat())) {
            lanes[output.Target] = kAllLanes;
        }
    }
    return lanes;
}

// Lane masks for a whole and for a partial sample mask, then where the first enabled sample's data lies.
SRegisterValue SampleMaskValues(const SWelkStateProcessorContext& record)
{
    constexpr uint32_t kBytesPerSample = 16;
    const uint32_t all = Plinth::LowBits(record.Derived.SampleCount);
    // Bits beyond the target's samples are dropped before the comparison; a mask of 0xFFFFFFFF on
    // four samples is therefore whole.
    const uint32_t mask = record.SampleMask & all;
    // An empty mask is treated as a whole one, which also keeps countr_zero from returning 32 for
    // the offset below.
    if (mask == all || mask == 0) {
        return {kAllLanes};
    }
    // With four samples and the mask 0b1100, the first enabled sample is 2 and its data lies at
    // byte 32.
    return {0, kAllLanes, kBytesPerSample * static_cast<uint32_t>(std::countr_zero(mask))};
}

// The positions that the multisample command gives the rasterizer, a byte a sample; Welk has four.
SRegisterValue SamplePositions(const SWelkStateProcessorContext& record)
{
    // Taken from the packed command state rather than kept apart, so the program and the
    // rasterizer see the same positions.
    const auto& welk = record.Images.Welk.Multisample;
    if (!record.Environment->IsRyss()) {
        return {welk.Get(welk.FirstFourPositions)};
    }
    const auto& ryss = record.Images.Ryss.Multisample;
    return {ryss.Get(ryss.FirstFourPositions), ryss.Get(ryss.LastFourPositions)};
}

// The two plane equations (p, q, unused, r) of x and y that interpolate to the barycentric coordinates themselves. In
// the first plane's unused word, 1 where the target has two samples, which the hardware draws as four, else 0.
SRegisterValue CentroidPlanes(const SWelkStateProcessorContext& record)
{
    constexpr uint32_t kOne = std::bit_cast<uint32_t>(1.0f);
    const uint32_t twoSamples = record.Derived.SampleCount == 2 ? kOne : 0;
    // Evaluated as p * x + q * y + r, the first plane (1, 0, _, 0) gives x and the second (0, 1,
    // 0, 0) gives y.
    return {kOne, 0, twoSamples, 0, 0, kOne, 0, 0};
}

// Appends a full register for every constant wanted and returns the position after the last. The
// order of the tests is the layout: with SampleIndexes and Zeros but no Fog, the zeros start at
// word 8 and the gathered constants at word 16.
uint32_t* WriteSystemConstants(const SWelkStateProcessorContext& record, const SSystemConstants& wanted,
                               uint32_t* cursor)
{
    const auto append = [&](const SRegisterValue& value) { cursor = std::ranges::copy(value, cursor).out; };
    if (wanted.SampleIndexes) {
        append(SampleIndexes(record));
    }
    if (wanted.Fog) {
        append(FogValues(record.Fog));
    }
    if (wanted.Zeros) {
        // The payload is zero already, but the register has to be taken up, or what follows would
        // move down by one.
        append({});
    }
    if (wanted.NormalizedTargets) {
        append(NormalizedTargets(record));
    }
    if (wanted.SampleMask) {
        append(SampleMaskValues(record));
    }
    if (wanted.SamplePositions) {
        append(SamplePositions(record));
    }
    if (wanted.CentroidPlanes) {
        append(CentroidPlanes(record));
    }
    return cursor;
}

// Pairs the bound views with the windows that this stage sees. An unbound slot keeps a null view,
// which readers take as a buffer of zeros.
SConstantWindows WindowsOf(const SStageBindings& bindings, ShaderStage stage)
{
    SConstantWindows windows;
    for (uint32_t slot = 0; slot < kConstantBufferSlotCount; ++slot) {
        if (CConstantBufferState* view = bindings.ConstantBuffers.Slots[slot]) {
            windows[slot] = {view, view->GetWindow(stage)};
        }
    }
    return windows;
}

} // namespace

Status CListedConstants::Create(Plinth::CRef<CListedConstants>& listed)
{
    return CreateObject<CListedConstants>(listed);
}

// The Add functions only note a word and what decides it; the value is computed in Gather. Running
// out of memory comes back as a status.
Status CListedConstants::AddRead(uint32_t word, const SPushedConstant& constant)
{
    return CatchOutOfMemory([&] { m_Reads.push_back({word, constant}); });
}

Status CListedConstants::AddFirstLevel(uint32_t word, CSurfaceState& view)
{
    return CatchOutOfMemory([&] { m_FirstLevels.push_back({word, &view, kViewFirstLevelSource}); });
}

Status CListedConstants::AddLodClamp(uint32_t word, CSurfaceState& view)
{
    // Shares the list with AddFirstLevel; the source kept in the entry tells ViewWord which of the
    // two values to compute.
    return CatchOutOfMemory([&] { m_FirstLevels.push_back({word, &view, kViewLodClampSource}); });
}

Status CListedConstants::AddSampleLevel(uint32_t word, CSurfaceState& view, CSamplerState& sampler)
{
    return CatchOutOfMemory([&] { m_SampleLevels.push_back({word, &view, &sampler}); });
}

Status CListedConstants::AddSamplerCeiling(uint32_t word, CSamplerState& sampler,
                                           std::vector<Plinth::CRef<CSurfaceState>> views, bool lessBias)
{
    return CatchOutOfMemory([&] { m_Ceilings.push_back({word, &sampler, std::move(views), lessBias}); });
}

// Has to be called before Gather, which fails without a heap. The offset is in bytes, whereas the
// noted words count 32-bit units from it.
void CListedConstants::Place(CIndirectStateHeap& heap, uint32_t offset)
{
    m_Heap = &heap;
    m_Offset = offset;
}

Status WriteRecordedHeap(CIndirectStateHeap& heap, const std::function<Status(std::byte* heap)>& write)
{
    // Remembered before locking, so that only a mapping made here is undone and one held by a
    // recording context stays.
    const bool wasMapped = heap.GetMapping() != nullptr;
    std::byte* bytes = wasMapped ? heap.GetMapping() : heap.Lock(LockMode::WriteNoWait);
    if (!bytes) {
        return Status::Failed;
    }
    // Kept rather than returned at once, so that the heap is unlocked after a failed write too.
    const Status status = write(bytes);
    if (!wasMapped) {
        heap.Unlock();
    }
    return status;
}

// Recomputes the noted words by the state in force now and writes them over the recorded ones; the
// rest of the registers stay as recorded. A failure stops midway, with the earlier words already
// replaced.
Status CListedConstants::Gather(CContextBase& context)
{
    if (!m_Heap) {
        return Status::Failed;
    }
    return WriteRecordedHeap(*m_Heap, [&](std::byte* heap) {
        // Made anew for each run, so buffers are mapped again and give their present contents. It
        // is destroyed, and its locks released, before the heap is unlocked.
        CConstantSources sources(context, m_Windows);
        for (const SRead& read : m_Reads) {
            uint32_t value = 0;
            RETURN_IF_FAILED(sources.Read(read.Constant, value));
            // An offset of 256 and word 20 give byte 256 + 20 * 4 = 336.
            std::memcpy(heap + m_Offset + size_t{read.Word} * sizeof(value), &value, sizeof(value));
        }
        for (const SFirstLevel& first : m_FirstLevels) {
            const uint32_t value = ViewWord(first.Buffer, first.View.Get());
            std::memcpy(heap + m_Offset + size_t{first.Word} * sizeof(value), &value, sizeof(value));
        }
        for (const SSampleLevel& least : m_SampleLevels) {
            const uint32_t value = LeastSampleLevel(least.View.Get(), least.Sampler.Get());
            std::memcpy(heap + m_Offset + size_t{least.Word} * sizeof(value), &value, sizeof(value));
        }
        for (const SSamplerCeiling& ceiling : m_Ceilings) {
            // Repeats the fold of GetSamplerLodClamps over the views kept at recording, since the
            // bindings of that time are no longer at hand.
            CSamplerLodClampFold clamps;
            for (const Plinth::CRef<CSurfaceState>& view : ceiling.Views) {
                clamps.Add(view.Get());
            }
            const uint32_t value = SamplerCeiling(ceiling.Sampler->GetDescription(), clamps.Get(), ceiling.LessBias);
            std::memcpy(heap + m_Offset + size_t{ceiling.Word} * sizeof(value), &value, sizeof(value));
        }
        return Status::Success;
    });
}

Status BuildPushConstants(CContextBase& context, const SWelkStateProcessorContext& record, ShaderStage stage,
                          const SKernelDescription& kernel, SThreadPayload& payload, CListedConstants* listed)
{
    const size_t size = size_t{kernel.PushRegisterCount()} * kRegisterSize;
    // Two gathered constants share a pushed register, so five bits set need a
    // GatheredRegisterCount of at least 3. Both checks come before any write, as the cursor itself
    // is not bounds-checked.
    const auto gatheredCount = static_cast<uint32_t>(std::popcount(kernel.GatheredConstants));
    if (size > sizeof(payload) || gatheredCount > 2 * kernel.GatheredRegisterCount) {
        return Status::Failed;
    }
    // Only the registers in use are cleared; the payload beyond them is undefined and not to be
    // copied.
    std::memset(payload.data(), 0, size);
    uint32_t* cursor = WriteSystemConstants(record, kernel.SystemConstants, payload.data());

    const SStageBindings& bindings = record.Stages[stage];
    const CShader* shader = record.GetShader(stage);
    const SConstantWindows windows = WindowsOf(bindings, stage);
    // Gather reads through these windows after the bindings may have changed, so the list takes
    // its own copy.
    if (listed) {
        listed->SetWindows(windows);
    }
    // Shared by all registers of the loop, so a buffer that many constants read is mapped just
    // once.
    CConstantSources sources(context, windows);
    // Clearing the lowest set bit visits the numbers in ascending order and packs them without
    // gaps: the mask 0b1010 puts constant 1 in the first group and constant 3 in the next.
    for (uint64_t left = kernel.GatheredConstants; left != 0; left &= left - 1, cursor += kComponentCount) {
        RETURN_IF_FAILED(GatherRegister(sources, bindings, shader, static_cast<uint32_t>(std::countr_zero(left)),
                                        cursor, windows, listed, payload.data()));
    }
    return Status::Success;
}

std::bitset<kShaderResourceCount> GetSampledViews(const CShader& shader, uint32_t slot)
{
    const SShaderBindings& bindings = shader.Bindings();
    std::bitset<kShaderResourceCount> sampled;
    // Slots below the pair count belong to compiler-made pairs and sample exactly one view; the
    // others use the analysis of the program's sampler with that number. A slot beyond both
    // samples nothing.
    if (slot < bindings.SampledPairCount) {
        sampled.set(bindings.SampledPairs[slot].Resource);
    } else if (slot < shader.Declarations().Analysis.SampledResources.size()) {
        sampled = shader.Declarations().Analysis.SampledResources[slot];
    }
    return sampled;
}

SSamplerLodClamps GetSamplerLodClamps(const SStageBindings& bindings, const CShader& shader, uint32_t slot)
{
    CSamplerLodClampFold clamps;
    ForEachSampledView(bindings, shader, slot, [&](const CSurfaceState& view) { clamps.Add(&view); });
    return clamps.Get();
}

void CSamplerLodClampFold::Add(const CSurfaceState* view)
{
    const SViewLevelClamp clamp = GetViewLevelClamp(view);
    if (clamp.IsEmpty) {
        return;
    }
    // Compared before m_Shared is overwritten. Checking neighbours is enough, since one mismatch
    // stays: 2, 2, 3 ends in disagreement with 3 the highest. An unclamped view counts as 0 and so
    // disagrees with a clamped one.
    m_Agree = m_Agree && (!m_Shared || *m_Shared == clamp.MinLod);
    m_Shared = clamp.MinLod;
    m_Highest = std::max(m_Highest, clamp.MinLod);
}

SSamplerLodClamps CSamplerLodClampFold::Get() const
{
    // Clamps of 2 and 2 give {2, 2}, 0 and 2 give {0, 2}, and no views at all give {0, 0}.
    return m_Agree ? SSamplerLodClamps{m_Shared.value_or(0.0f), m_Shared.value_or(0.0f)}
                   : SSamplerLodClamps{0.0f, m_Highest};
}

} // namespace Orrin3D
