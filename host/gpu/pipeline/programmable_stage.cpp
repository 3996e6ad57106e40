/*
 * Holds what the shader stages have in common: access to surfaces and samplers, thread set-up and
 * launch, register payloads and URB handles. A stage adds threads with AddThread, fills their
 * registers with the Push methods and starts them together with Run, which then drops them.
 * Decoded surfaces and samplers are cached by index for the life of the object. Handles collect in
 * m_Handles, with input entries also in m_Inputs, until they are given back.
 */
#include "host/gpu/pipeline/programmable_stage.h"

#include <utility>

#include "host/gpu/pipeline/fast_clear.h"

namespace Host::Gpu {
namespace {

constexpr uint32_t kSamplerCount = 16;

bool IsSmallSignedInteger(const SFormat& format)
{
    return format.Numbers == Encoding::Sint && (format.Channels[0].Width == 8 || format.Channels[0].Width == 16);
}

} // namespace

CProgrammableStage::CProgrammableStage(SPipeline& pipeline, Stage stage)
    : m_Pipeline(pipeline), m_Held(pipeline.State), m_Stage(stage), m_State(DecodeStage(pipeline.State, stage)),
      m_SharedFunctions({m_Held.GetGeneration(), this, this, &pipeline.Urb,
                         stage == Stage::Compute ? &m_SharedMemory : nullptr, pipeline.Options.Quirks})
{
    for (const SKernelEntry& kernel : m_State.Kernels) {
        // The result is not used; the call stands before the subspan, which must not start beyond
        // the end of the heap.
        m_Held.Instructions.At(kernel.Offset, 8, "the kernel");
        // m_Kernels runs parallel to m_State.Kernels, so that one index picks both the code and
        // its width or first register.
        m_Kernels.emplace_back(m_Held.GetGeneration(), m_Held.Instructions.Bytes.subspan(kernel.Offset));
    }
}

const SSurfaceRecord& CProgrammableStage::RecordAt(uint32_t bindingIndex) const
{
    if (!m_State.BindingTable) {
        Fail("binding index %u is used, but the stage has no binding table", bindingIndex);
    }
    return m_Held.Surface(*m_State.BindingTable, bindingIndex);
}

const SSurface& CProgrammableStage::Surface(uint32_t bindingIndex)
{
    // A hit skips the decoding, the checks and the finishing of a clear, which therefore happen at
    // the first use of an index.
    if (const auto found = m_Surfaces.find(bindingIndex); found != m_Surfaces.end()) {
        return found->second;
    }
    const SSurfaceRecord& record = RecordAt(bindingIndex);
    const SSurface surface =
        DecodeSurface(m_Held.GetGeneration(), record.State, record.Data.Allocation.Bytes, record.Data.Offset);
    // A null surface may lack an allocation, since it has no memory to reach.
    if (surface.Type != SurfaceType::Null && record.Data.IsNull()) {
        Fail("the surface at binding index %u has no allocation", bindingIndex);
    }
    if (m_Pipeline.Options.Quirks.NoAuxiliaryOfMultisampledSmallSignedIntegers && surface.Type != SurfaceType::Null &&
        surface.Samples > 1 && HasAuxiliary(record) && IsSmallSignedInteger(GetFormat(surface.FormatCode))) {
        Fail("the multisampled surface at binding index %u has signed integers of %u bits and control data",
             bindingIndex, GetFormat(surface.FormatCode).Channels[0].Width);
    }
    // Records in target form are left alone here; the pixel stage sees to those when it sets up a
    // target.
    if (!record.IsTargetForm) {
        FinishMultisampleClear(record, surface);
    }
    return m_Surfaces[bindingIndex] = surface;
}

const SSamplerState& CProgrammableStage::Sampler(uint32_t index)
{
    if (const auto found = m_Samplers.find(index); found != m_Samplers.end()) {
        return found->second;
    }
    if (!m_State.SamplerTable || index >= kSamplerCount) {
        Fail("sampler %u is used, but the stage has no such sampler", index);
    }
    using Image = std::array<uint32_t, 4>;
    // Sampler states are 16 bytes each, so sampler 3 starts 48 bytes into the table.
    const auto image = m_Held.DynamicState.Load<Image>(*m_State.SamplerTable + index * sizeof(Image), "the sampler");
    return m_Samplers[index] = DecodeSampler(m_Held.GetGeneration(), image, m_Held.DynamicState.Bytes);
}

uint32_t CProgrammableStage::OnUrbWrite(const SUrbEvent& write)
{
    // Here the stages ordered before Pixel may write, but none may ask for a new entry in the same
    // message.
    if (m_Stage >= Stage::Pixel || write.Allocate) {
        Fail("the %s stage cannot make this URB write", NameOf(m_Stage));
    }
    return 0;
}

uint32_t CProgrammableStage::ScratchBytes() const
{
    const SOptions& options = m_Pipeline.Options;
    const bool linear = (m_Stage == Stage::Pixel && options.LinearPixelScratch) ||
                        (m_Stage == Stage::Compute && options.LinearComputeScratch);
    // A scratch code of 3 means 4 KiB when counted linearly and 8 KiB as a power of two.
    return 1024 * (linear ? m_State.ScratchCode + 1 : 1u << m_State.ScratchCode);
}

// The hardware places a thread's scratch at the general-state base, plus the stage's scratch base, plus a slot of the
// per-thread size for each thread that runs at the same time; the model places every thread in the first slot. A base
// of 0 is no exception: a kernel that writes scratch there writes over the start of the heap.
std::span<uint8_t> CProgrammableStage::ScratchSpace() const
{
    if (m_Held.GeneralState.IsNull()) {
        return {};
    }
    return m_Held.GeneralState.At(m_State.ScratchBase, ScratchBytes(), "the scratch space");
}

CRegisters& CProgrammableStage::AddThread(uint32_t dispatchMask, size_t kernel)
{
    ++m_Pipeline.ThreadCounts[static_cast<uint32_t>(m_Stage)];
    const SThreadSetup setup = {.DispatchMask = dispatchMask,
                                .ChannelParallel = m_Stage < Stage::Pixel,
                                .ScratchSize = ScratchBytes(),
                                .ScratchSpace = ScratchSpace(),
                                .BarrierRegister = m_BarrierRegister};
    CRegisters& registers = m_Threads.emplace_back(m_Kernels[kernel], m_SharedFunctions, setup).Registers();
    // Clears register 0 only, so that header dwords which the stage does not set read as 0. Stages
    // must therefore write their own header fields afterwards.
    for (uint32_t dword = 0; dword < kRegisterDwords; ++dword) {
        registers.Set(0, dword, {0});
    }
    // The table offset and the scratch code share this dword, with the code in the low bits.
    registers.Set(0, 3, {m_State.SamplerTable.value_or(0) | m_State.ScratchCode});
    registers.Set(0, 4, {m_State.BindingTable.value_or(0)});
    return registers;
}

void CProgrammableStage::Run(const std::function<std::string()>& work)
{
    std::vector<CThread*> group;
    // All threads added since the last Run form one group. The text from work is made only for a
    // trace or a fault.
    for (CThread& thread : m_Threads) {
        group.push_back(&thread);
    }
    if (std::FILE* trace = DefaultTrace()) {
        std::fprintf(trace, "%s stage, %s\n", NameOf(m_Stage), work().c_str());
    }
    try {
        CThread::RunGroup(group);
    } catch (const CFault& fault) {
        Fail("%s stage, %s: %s", NameOf(m_Stage), work().c_str(), fault.what());
    }
    // The registers returned by AddThread go with their threads, so they must not be used after
    // this.
    m_Threads.clear();
}

uint32_t CProgrammableStage::PushBytes(CRegisters& registers, uint32_t reg, std::span<const uint8_t> bytes)
{
    for (uint32_t dword = 0; dword < bytes.size() / 4; ++dword) {
        uint32_t value;
        std::memcpy(&value, &bytes[4 * dword], 4);
        // The dword index runs on past the end of a register into the ones that follow.
        registers.Set(reg, dword, {value});
    }
    // Counts whole registers only, so the result is the next free register when the bytes fill
    // their registers.
    return reg + static_cast<uint32_t>(bytes.size()) / kRegisterBytes;
}

uint32_t CProgrammableStage::PushConstants(CRegisters& registers, size_t kernel) const
{
    return PushBytes(registers, m_State.Kernels[kernel].FirstRegister, m_State.Constants);
}

uint32_t CProgrammableStage::PushRows(CRegisters& registers, uint32_t reg, const CTrackedMemory& entry) const
{
    for (uint32_t dword = 0; dword < m_State.ReadLength * kRegisterDwords; ++dword) {
        // The read offset counts in registers, and a read past the end of the entry yields
        // never-written values instead of a fault.
        registers.Set(reg, dword, DwordOf(entry, m_State.ReadOffset * kRegisterDwords + dword));
    }
    return reg + m_State.ReadLength;
}

uint32_t CProgrammableStage::PushIntoSlot(CRegisters& registers, uint32_t reg, uint32_t slot,
                                          const CTrackedMemory& entry) const
{
    for (uint32_t dword = 0; dword < m_State.ReadLength * kRegisterDwords; ++dword) {
        // Each register holds a piece of two entries side by side. Taking slots of four dwords,
        // dword 5 of slot 1 goes to dword 5 of reg + 1, and the entry spans twice its read length.
        registers.Set(reg + dword / kSlotDwords, slot * kSlotDwords + dword % kSlotDwords,
                      DwordOf(entry, m_State.ReadOffset * kRegisterDwords + dword));
    }
    return reg + 2 * m_State.ReadLength;
}

uint32_t CProgrammableStage::NewEntry()
{
    return m_Handles.emplace_back(m_Pipeline.Urb.Allocate(UrbEntryBytes(m_Held, m_Stage)));
}

uint32_t CProgrammableStage::HandleFor(const CTrackedMemory& entry)
{
    // Allocated with no size, because the entry assigned below brings its own contents.
    const uint32_t handle = m_Handles.emplace_back(m_Pipeline.Urb.Allocate(0));
    m_Inputs.push_back(handle);
    m_Pipeline.Urb.Entry(handle) = entry;
    return handle;
}

void CProgrammableStage::ReleaseInputEntry(uint32_t handle)
{
    const auto input = std::ranges::find(m_Inputs, handle);
    if (input == m_Inputs.end() || !IsHeld(handle)) {
        Fail("URB entry %u is given back, but it is no input entry that the stage holds", handle);
    }
    m_Inputs.erase(input);
    // Taken out of both lists, or ReleaseEntries would release the handle a second time.
    m_Handles.erase(std::ranges::find(m_Handles, handle));
    m_Pipeline.Urb.Release(handle);
}

Vertex CProgrammableStage::TakeEntry(uint32_t handle)
{
    // Moves the contents out and leaves an empty entry. The handle itself stays allocated until it
    // is released, and taking it again yields nothing.
    return std::make_shared<const CTrackedMemory>(std::exchange(m_Pipeline.Urb.Entry(handle), CTrackedMemory()));
}

void CProgrammableStage::ReleaseEntries()
{
    m_Inputs.clear();
    // The exchange empties the member before the loop starts, so no handle stays listed once it is
    // released.
    for (const uint32_t handle : std::exchange(m_Handles, {})) {
        m_Pipeline.Urb.Release(handle);
    }
}

} // namespace Host::Gpu
