#include "orrin3d/state/emission/state_commands.h"

#include "orrin3d/hardware/work_commands.h"
#include "orrin3d/transport/command_processor.h"

#include <bit>

namespace Orrin3D {
namespace {

constexpr auto kPixel = static_cast<uint32_t>(PipelinePosition::Pixel);

constexpr uint32_t WithLength(uint32_t header, uint32_t wordCount)
{
    return (header & ~CommandHeader::Length.Mask()) | CommandHeader::LengthOf(wordCount);
}

// Where the adapter asks for it, the flush that resolves a hazard is followed by this many value stores.
constexpr uint32_t kValueStoresAfterHazardFlush = 8;

uint32_t CountValueStoresAfter(const SPendingFlush& flush, const SStateEnvironment& environment)
{
    return flush.HazardPending && environment.Has(Platform::Workaround::ValueStoresAfterHazardFlush)
               ? kValueStoresAfterHazardFlush
               : 0;
}

// Adds up what a write would take.
class CSizeSink {
public:
    CSizeSink(const CCommandProcessor& commands, const SStateEnvironment& environment)
        : m_Commands(commands), m_Environment(environment)
    {
    }

    template <typename Image>
    void Add(const Image& image, Image&)
    {
        m_Size += sizeof(image.Words());
        if constexpr (requires { image.Tag; }) {
            m_Size += sizeof(image.Tag.Words());
        }
    }
    void AddStreamedVertexBuffer(uint32_t, const StreamedVertexBufferCommand& image,
                                 StreamedVertexBufferCommand& shadow)
    {
        Add(image, shadow);
    }
    void AddFlush(const SPendingFlush& flush)
    {
        m_Size += m_Commands.GetPipeControlSize() +
                  CountValueStoresAfter(flush, m_Environment) * CCommandProcessor::kValueStoreSize;
    }
    void AddVertexBuffers(const SCommonImages&, SCommonImages&, uint64_t slots)
    {
        const auto count = static_cast<uint32_t>(std::popcount(slots));
        m_Size += 2 * sizeof(uint32_t) + count * (VertexBufferTagEntry::kSize + VertexBufferEntry::kSize);
    }

    uint32_t Size() const { return m_Size; }

private:
    const CCommandProcessor& m_Commands;
    const SStateEnvironment& m_Environment;
    uint32_t m_Size = 0;
};

// Copies the images into the batch and into the shadow.
class CWriteSink {
public:
    CWriteSink(CCommandProcessor& commands, const SStateEnvironment& environment, CCommandWriter& writer)
        : m_Commands(commands), m_Environment(environment), m_Writer(writer)
    {
    }

    template <typename Image>
    void Add(const Image& image, Image& shadow)
    {
        if constexpr (requires { image.Tag; }) {
            m_Writer.Write(image.Tag);
        }
        m_Writer.WriteBytes(image.Words().data(), sizeof(image.Words()));
        shadow = image;
    }
    void AddStreamedVertexBuffer(uint32_t slot, const StreamedVertexBufferCommand& image,
                                 StreamedVertexBufferCommand& shadow)
    {
        m_StreamedVertexBuffers[slot] = m_Writer.Cursor();
        Add(image, shadow);
    }
    void AddFlush(const SPendingFlush& flush)
    {
        const SPostSync scratch = m_Commands.GetScratchWrite();
        m_Commands.WritePipeControlToAllocation(m_Writer, flush.Flags, flush.WithWrite ? scratch : SPostSync{});
        for (uint32_t store = CountValueStoresAfter(flush, m_Environment); store != 0; --store) {
            m_Commands.WriteValueStore(m_Writer, scratch.Target, scratch.Value);
        }
    }

    // One tag and one command for all the slots, each with as many entries as there are slots.
    void AddVertexBuffers(const SCommonImages& images, SCommonImages& shadow, uint64_t slots)
    {
        const auto count = static_cast<uint32_t>(std::popcount(slots));
        const uint32_t header = VertexBuffersCommand().Words()[0];
        m_Writer.WriteWord(WithLength(VertexBuffersTag().Words()[0], 1 + VertexBufferTagEntry::kWordCount * count));
        ForEachSlot(slots, [&](uint32_t slot) { m_Writer.Write(images.VertexBuffers[slot].Tag); });
        m_Writer.WriteWord(WithLength(header, 1 + VertexBufferEntry::kWordCount * count));
        ForEachSlot(slots, [&](uint32_t slot) {
            m_Writer.Write(images.VertexBuffers[slot].Entry);
            shadow.VertexBuffers[slot] = images.VertexBuffers[slot];
        });
    }

    const CStateCommandWriter::SStreamedVertexBufferPlaces& StreamedVertexBuffers() const
    {
        return m_StreamedVertexBuffers;
    }

private:
    static void ForEachSlot(uint64_t slots, auto visit)
    {
        for (; slots != 0; slots &= slots - 1) {
            visit(static_cast<uint32_t>(std::countr_zero(slots)));
        }
    }

    CCommandProcessor& m_Commands;
    const SStateEnvironment& m_Environment;
    CCommandWriter& m_Writer;
    CStateCommandWriter::SStreamedVertexBufferPlaces m_StreamedVertexBuffers = {};
};

// Passes an image on to the sink when the write takes it.
template <typename Sink>
struct SImageVisit {
    Sink& Out;
    const CDirtyState& Dirty;
    bool Full;

    template <typename Image>
    void Add(const Image& image, Image& written, auto... bits)
    {
        if (Full || Dirty.Any(bits...)) {
            Out.Add(image, written);
        }
    }
    template <typename Image>
    void AddTracked(const Image& image, Image& written)
    {
        Add(image, written, Image::kDirtyBit);
    }

    // Whether the write may take any image that these bits mark, so that a delta steps over a whole family of images
    // without testing each one's bit.
    bool Takes(auto... bits) const { return Full || Dirty.Any(bits...); }
};

template <typename Image>
constexpr auto DirtyBitOf(const Image&)
{
    return Image::kDirtyBit;
}

// A Welk draw of no points, with the no-op word that ends every Welk draw.
CCommand<WelkPrimitiveCommand::kWordCount + 1> EmptyWelkDraw()
{
    WelkPrimitiveCommand draw;
    draw.Set(draw.Topology, GetTopologyCode(PrimitiveTopology::PointList));
    return {draw.Words()[0]};
}

// The smallest allocation that the vertex stage may have while the URB is divided anew: 24 entries of one row, and
// nothing for the geometry stage.
WelkUrbCommand MinimalWelkUrbAllocation(WelkUrbCommand urb)
{
    constexpr uint32_t kVertexEntries = 24;
    urb.Set(urb.VertexEntries, kVertexEntries);
    urb.Set(urb.VertexSizeMinusOne, 0);
    urb.Set(urb.GeometryEntries, 0);
    urb.Set(urb.GeometrySizeMinusOne, 0);
    return urb;
}

// Where the adapter asks for it, a change of the Ryss depth buffers comes between two depth stalls, and brings all of
// their commands with it.
bool StallsAroundDepthChange(const SWelkStateProcessorContext& record, bool full)
{
    return record.Environment->IsRyss() &&
           record.Environment->Has(Platform::Workaround::DepthStallAroundDepthBufferChange) &&
           (full || record.Dirty.Any(ImageDirty::ClearParameters, ImageDirty::DepthBuffer, ImageDirty::StencilBuffer,
                                     ImageDirty::HierarchicalDepthBuffer));
}

// Every Welk write of all state waits for the streamer, and so does a Ryss one where the adapter changes the depth
// buffers only while the streamer is idle.
SPendingFlush GetOpeningFlush(const SWelkStateProcessorContext& record, bool full)
{
    SPendingFlush flush = record.PendingFlush;
    const SStateEnvironment& environment = *record.Environment;
    if (full && (!environment.IsRyss() || environment.Has(Platform::Workaround::StallOnDepthBufferChange))) {
        flush.Flags |= Flush::StreamerStall;
        flush.WithWrite = true;
    }
    return flush;
}

// Every image of the render pipeline is written for a bit of these masks, so a draw that marked none writes none.
bool IsAnyImageMarked(const CDirtyState& dirty)
{
    return dirty.Any(kAll<ImageDirty>, kAll<BufferImageDirty>, kAll<PipelineDirty>, kAll<IndirectDirty>);
}

// A register that the streamer reads while it works changes only once it is idle.
bool ChangesStreamerRegisters(const SWelkStateProcessorContext& record, bool compute)
{
    const CDirtyState& dirty = record.Dirty;
    const SStateEnvironment& environment = *record.Environment;
    if (dirty.Any(PipelineDirty::CacheConfiguration) ||
        (environment.Has(Platform::Workaround::CacheMaintenanceAtBatchEnd) &&
         dirty.Any(PipelineDirty::StageEnableRegister))) {
        return true;
    }
    constexpr auto kStreamOutputOffsetRegisters =
        Run(BufferImageDirty::OffsetsFromTarget, 4 * kStreamOutputTargetCount);
    return !compute &&
           (dirty.Any(ImageDirty::TilingRegister, kStreamOutputOffsetRegisters) ||
            (environment.Has(Platform::Workaround::HullEnableRegister) && dirty.Any(ImageDirty::HullEnableRegister)));
}

// The fence write waits for the streamer where a register changed.
FlushFlags GetClosingFlush(bool registersChange)
{
    return registersChange ? Flush::StreamerStall : 0;
}

std::optional<FlushFlags> GetRyssClosingWrite(const SWelkStateProcessorContext& record, bool full)
{
    const CDirtyState& dirty = record.Dirty;
    // A delta that writes no image writes no fence either.
    if (!full && !IsAnyImageMarked(dirty)) {
        return std::nullopt;
    }
    const bool registersChange = ChangesStreamerRegisters(record, false);
    if (full) {
        return GetClosingFlush(registersChange);
    }
    // A delta that changes neither a programmable stage, nor its constants, nor a pointer goes without, unless a
    // patch topology filters the draws where the adapter asks for it.
    const bool stagesChange =
        dirty.Any(ImageDirty::ScissorPointer, ImageDirty::HullStage, ImageDirty::DomainStage, ImageDirty::PixelStage,
                  Through(ImageDirty::VertexBindingTable, ImageDirty::PixelSamplerPointer),
                  Through(ImageDirty::VertexStage, ImageDirty::GeometryConstants), ImageDirty::PixelConstants,
                  BufferImageDirty::HullConstants, BufferImageDirty::DomainConstants);
    const bool patchesFiltered = record.Derived.PatchTopology &&
                                 record.Environment->Has(Platform::Workaround::FenceStateChangesWithPatchTopology);
    if (!stagesChange && !registersChange && !patchesFiltered) {
        return std::nullopt;
    }
    return GetClosingFlush(registersChange);
}

// Welk waits for the streamer where a register that it reads changes; some of them only where the adapter has them.
bool ChangesWelkStreamerRegisters(const SWelkStateProcessorContext& record)
{
    const CDirtyState& dirty = record.Dirty;
    const SStateEnvironment& environment = *record.Environment;
    return dirty.Any(ImageDirty::TilingRegister) ||
           (environment.Has(Platform::Workaround::AnnounceMultisampledTextures) &&
            dirty.Any(ImageDirty::WelkSamplerRegister)) ||
           (environment.Has(Platform::Workaround::AttributeCountRegister) &&
            dirty.Any(ImageDirty::WelkManyAttributes)) ||
           (environment.Has(Platform::Workaround::StallOnInterleavedStencilSwitch) &&
            dirty.Any(ImageDirty::WelkDepthFormat));
}

// Every Welk write of all state ends in a fence write. A delta goes without one unless it changes a programmable
// stage, its constants, a pointer or a register; the resource manager never holds the write back.
std::optional<FlushFlags> GetWelkClosingWrite(const SWelkStateProcessorContext& record, bool full)
{
    const bool drawsReadChange =
        record.Dirty.Any(Through(ImageDirty::VertexStage, ImageDirty::GeometryConstants),
                         Through(ImageDirty::PixelDispatch, ImageDirty::WelkBindingTablePointers),
                         Through(ImageDirty::TilingRegister, ImageDirty::WelkDepthFormat));
    if (!full && !drawsReadChange) {
        return std::nullopt;
    }
    return GetClosingFlush(ChangesWelkStreamerRegisters(record));
}

} // namespace

std::optional<FlushFlags> CStateCommandWriter::GetClosingWrite(bool full) const
{
    return m_Record.Environment->IsRyss() ? GetRyssClosingWrite(m_Record, full) : GetWelkClosingWrite(m_Record, full);
}

std::optional<FlushFlags> CStateCommandWriter::GetComputeClosingWrite(bool full) const
{
    const bool registersChange = ChangesStreamerRegisters(m_Record, true);
    if (!full && !registersChange && !m_Record.Dirty.Any(ComputeDirty::FrontEnd, ComputeDirty::DescriptorLoad)) {
        return std::nullopt;
    }
    return GetClosingFlush(registersChange);
}

uint32_t CStateCommandWriter::GetSize(bool full) const
{
    CSizeSink sink(m_Commands, *m_Record.Environment);
    VisitImages(sink, full);
    return sink.Size();
}

CStateCommandWriter::SStreamedVertexBufferPlaces CStateCommandWriter::Write(CCommandWriter& writer, bool full)
{
    CWriteSink sink(m_Commands, *m_Record.Environment, writer);
    VisitImages(sink, full);
    SDerivedState& derived = m_Record.Derived;
    derived.PipelineSelectWritten = derived.LineCoverageWritten = true;
    derived.TextFilterWritten = !m_Record.Environment->IsRyss();
    m_Shadow.Presence = derived.Presence;
    return sink.StreamedVertexBuffers();
}

uint32_t CStateCommandWriter::GetComputeSize(bool full) const
{
    CSizeSink sink(m_Commands, *m_Record.Environment);
    VisitComputeImages(sink, full);
    return sink.Size();
}

void CStateCommandWriter::WriteCompute(CCommandWriter& writer, bool full)
{
    CWriteSink sink(m_Commands, *m_Record.Environment, writer);
    VisitComputeImages(sink, full);
    m_Shadow.Presence.Bound[ShaderStage::Compute] = m_Record.Derived.Presence.Bound[ShaderStage::Compute];
    m_Shadow.Presence.UsesUnorderedAccess = m_Record.Derived.Presence.UsesUnorderedAccess;
}

template <typename Sink>
void CStateCommandWriter::VisitComputeImages(Sink& sink, bool full) const
{
    SImageVisit<Sink> visit{sink, m_Record.Dirty, full};
    const SRyssImages& ryss = m_Record.Images.Ryss;
    SRyssImages& ryssShadow = m_Shadow.Images.Ryss;
    if (full || m_Record.Dirty.Any(PipelineDirty::Flush)) {
        sink.AddFlush(m_Record.PendingFlush);
    }
    visit.AddTracked(m_Record.Images.PipelineSelect, m_Shadow.Images.PipelineSelect);
    for (uint32_t index = 0; index < ryss.CacheRegisters.size(); ++index) {
        visit.Add(ryss.CacheRegisters[index], ryssShadow.CacheRegisters[index], PipelineDirty::CacheConfiguration);
    }
    if (m_Record.Environment->Has(Platform::Workaround::CacheMaintenanceAtBatchEnd)) {
        visit.AddTracked(ryss.StageEnableRegister, ryssShadow.StageEnableRegister);
    }
    visit.AddTracked(ryss.StateBaseAddress, ryssShadow.StateBaseAddress);
    // The media pipeline finishes the work that it has before its state changes.
    if (full || m_Record.Dirty.Any(kAll<ComputeDirty>)) {
        MediaStateFlushCommand flush;
        sink.Add(flush, flush);
    }
    // The front end is set anew whenever the pipeline, its state base or the cache's division changed.
    visit.Add(ryss.FrontEnd, ryssShadow.FrontEnd, ComputeDirty::FrontEnd, PipelineDirty::PipelineSelect,
              PipelineDirty::StateBaseAddress, PipelineDirty::CacheConfiguration);
    visit.AddTracked(ryss.DescriptorLoad, ryssShadow.DescriptorLoad);
}

template <typename Sink>
void CStateCommandWriter::VisitImages(Sink& sink, bool full) const
{
    if (!full && !IsAnyImageMarked(m_Record.Dirty)) {
        return;
    }
    SImageVisit<Sink> visit{sink, m_Record.Dirty, full};
    const bool depthStalls = StallsAroundDepthChange(m_Record, full);
    if (depthStalls) {
        sink.AddFlush({.Flags = Flush::DepthStall});
    }
    if (full || m_Record.Dirty.Any(PipelineDirty::Flush)) {
        sink.AddFlush(GetOpeningFlush(m_Record, full));
    }
    if (depthStalls) {
        sink.AddFlush({.Flags = Flush::DepthStall});
    }
    // Ryss switches between its pipelines, so it selects one whenever that changes.
    if (m_Record.Environment->IsRyss() || !m_Record.Derived.PipelineSelectWritten) {
        visit.AddTracked(m_Record.Images.PipelineSelect, m_Shadow.Images.PipelineSelect);
    }
    if (m_Record.Environment->IsRyss()) {
        VisitRyssImages(visit);
    } else {
        VisitWelkImages(visit);
    }
}

// The order of the hardware's own list of state: what does not wait for the pipeline first.
template <typename Visit>
void CStateCommandWriter::VisitWelkImages(Visit& visit) const
{
    const SDerivedState& derived = m_Record.Derived;
    const SCommandImages& images = m_Record.Images;
    const SWelkImages& welk = images.Welk;
    SCommandImages& shadow = m_Shadow.Images;
    SWelkImages& welkShadow = shadow.Welk;

    const SStateEnvironment& environment = *m_Record.Environment;
    visit.AddTracked(welk.StateBaseAddress, welkShadow.StateBaseAddress);
    visit.AddTracked(welk.TilingRegister, welkShadow.TilingRegister);
    // Only the adapters that are told of multisampled textures have the register.
    if (environment.Has(Platform::Workaround::AnnounceMultisampledTextures)) {
        visit.AddTracked(welk.SamplerRegister, welkShadow.SamplerRegister);
    }
    if (derived.UsesSystemInstructionPointer) {
        visit.AddTracked(images.SystemInstructionPointer, shadow.SystemInstructionPointer);
    }
    // A new depth buffer takes the clear value anew.
    visit.Add(welk.ClearParameters, welkShadow.ClearParameters, ImageDirty::ClearParameters, ImageDirty::DepthBuffer);
    if (!derived.LineCoverageWritten) {
        visit.AddTracked(images.LineCoverage, shadow.LineCoverage);
    }
    if (environment.Has(Platform::Workaround::StallOnInterleavedStencilSwitch)) {
        visit.AddTracked(welk.DepthStencilModeRegister, welkShadow.DepthStencilModeRegister);
    }
    visit.AddTracked(welk.DepthBuffer, welkShadow.DepthBuffer);
    visit.AddTracked(images.DrawingRectangle, shadow.DrawingRectangle);
    // The write index goes on from where the last draw left it, so it is written when it is set, and not again with
    // all state after a flush, which would write over the vertices streamed before.
    for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
        if (m_Record.Dirty.Any(Nth(ImageDirty::StreamedVertexBuffers, slot))) {
            visit.Out.AddStreamedVertexBuffer(slot, welk.StreamedVertexBuffers[slot],
                                              welkShadow.StreamedVertexBuffers[slot]);
        }
    }
    visit.AddTracked(welk.Multisample, welkShadow.Multisample);
    visit.AddTracked(images.LineStipple, shadow.LineStipple);
    visit.AddTracked(images.StippleOffset, shadow.StippleOffset);
    visit.AddTracked(images.StipplePattern, shadow.StipplePattern);
    if (!derived.TextFilterWritten) {
        visit.AddTracked(images.TextFilter, shadow.TextFilter);
    }
    visit.AddTracked(images.SampleMask, shadow.SampleMask);
    visit.AddTracked(images.Palette, shadow.Palette);
    VisitVertexInput(visit);
    visit.AddTracked(images.VertexStage, shadow.VertexStage);
    visit.Add(welk.Constants[0], welkShadow.Constants[0], kConstantsImageBits[0]);
    visit.AddTracked(welk.GeometryStage, welkShadow.GeometryStage);
    visit.Add(welk.Constants[1], welkShadow.Constants[1], kConstantsImageBits[1]);
    visit.AddTracked(images.Clip, shadow.Clip);
    if (environment.Has(Platform::Workaround::AttributeCountRegister)) {
        visit.AddTracked(welk.AttributeModeRegister, welkShadow.AttributeModeRegister);
    }
    visit.AddTracked(welk.Setup, welkShadow.Setup);
    if (environment.Has(Platform::Workaround::PixelDispatchWithPixelConstants)) {
        visit.Add(welk.PixelDispatch, welkShadow.PixelDispatch, DirtyBitOf(welk.PixelDispatch), kConstantsImageBits[2]);
    } else {
        visit.AddTracked(welk.PixelDispatch, welkShadow.PixelDispatch);
    }
    visit.Add(welk.Constants[2], welkShadow.Constants[2], kConstantsImageBits[2]);
    visit.AddTracked(welk.OutputMergerPointers, welkShadow.OutputMergerPointers);
    visit.AddTracked(welk.SamplerPointers, welkShadow.SamplerPointers);
    visit.AddTracked(welk.ViewportPointers, welkShadow.ViewportPointers);
    visit.AddTracked(images.ScissorPointer, shadow.ScissorPointer);
    visit.AddTracked(welk.BindingTablePointers, welkShadow.BindingTablePointers);
    visit.AddTracked(welk.StencilBuffer, welkShadow.StencilBuffer);
    visit.AddTracked(welk.HierarchicalDepthBuffer, welkShadow.HierarchicalDepthBuffer);
    // Where the adapter asks for it, the division changes only after a minimal one has taken effect through a draw.
    if (environment.Has(Platform::Workaround::EmptyDrawBeforeUrbChange) && visit.Takes(DirtyBitOf(welk.Urb))) {
        WelkUrbCommand minimal = MinimalWelkUrbAllocation(welk.Urb);
        visit.Out.Add(minimal, minimal);
        auto draw = EmptyWelkDraw();
        visit.Out.Add(draw, draw);
    }
    visit.AddTracked(welk.Urb, welkShadow.Urb);
}

// The index buffer, the vertex buffers and their elements, which both generations write alike.
template <typename Visit>
void CStateCommandWriter::VisitVertexInput(Visit& visit) const
{
    const CDirtyState& dirty = m_Record.Dirty;
    const SCommandImages& images = m_Record.Images;
    SCommandImages& shadow = m_Shadow.Images;
    visit.AddTracked(images.IndexBuffer, shadow.IndexBuffer);
    if (const uint64_t slots = visit.Full ? kAllVertexBuffers.Bits : dirty.Get(kAllVertexBuffers); slots != 0) {
        visit.Out.AddVertexBuffers(images, shadow, slots);
    }
    // The command carries the elements that the vertex stage reads, and is left out while there are none.
    const uint32_t elements = m_Record.Derived.VertexElementCount;
    if (elements != 0 && (visit.Full || dirty.Any(ImageDirty::VertexElements))) {
        VertexElementsCommand header;
        header.Set(CommandHeader::Length, CommandHeader::LengthOf(1 + VertexElementEntry::kWordCount * elements));
        visit.Out.Add(header, header);
        for (uint32_t element = 0; element < elements; ++element) {
            visit.Out.Add(images.VertexElements[element], shadow.VertexElements[element]);
        }
    }
    visit.AddTracked(images.Statistics, shadow.Statistics);
}

// Ryss gives each stage its own commands, and each pointer one of its own.
template <typename Visit>
void CStateCommandWriter::VisitRyssImages(Visit& visit) const
{
    const SDerivedState& derived = m_Record.Derived;
    const SCommandImages& images = m_Record.Images;
    const SRyssImages& ryss = images.Ryss;
    SCommandImages& shadow = m_Shadow.Images;
    SRyssImages& ryssShadow = shadow.Ryss;

    const SStateEnvironment& environment = *m_Record.Environment;
    if (visit.Takes(PipelineDirty::CacheConfiguration)) {
        for (uint32_t index = 0; index < ryss.CacheRegisters.size(); ++index) {
            visit.Out.Add(ryss.CacheRegisters[index], ryssShadow.CacheRegisters[index]);
        }
    }
    visit.AddTracked(ryss.TilingRegister, ryssShadow.TilingRegister);
    // Every Ryss adapter has the hull stage's enable written to its register when it changes; only the wait for the
    // streamer around the change is an adapter's own.
    visit.AddTracked(ryss.HullEnableRegister, ryssShadow.HullEnableRegister);
    if (environment.Has(Platform::Workaround::CacheMaintenanceAtBatchEnd)) {
        visit.AddTracked(ryss.StageEnableRegister, ryssShadow.StageEnableRegister);
    }
    visit.AddTracked(ryss.StateBaseAddress, ryssShadow.StateBaseAddress);
    if (derived.UsesSystemInstructionPointer) {
        visit.AddTracked(images.SystemInstructionPointer, shadow.SystemInstructionPointer);
    }
    if (!derived.LineCoverageWritten) {
        visit.AddTracked(images.LineCoverage, shadow.LineCoverage);
    }
    // The clear value goes with the depth buffer that it belongs to.
    const bool depthStalls = StallsAroundDepthChange(m_Record, visit.Full);
    const auto addDepth = [&](const auto& image, auto& written, auto... bits) {
        if (depthStalls) {
            visit.Out.Add(image, written);
        } else {
            visit.Add(image, written, bits...);
        }
    };
    addDepth(ryss.StencilBuffer, ryssShadow.StencilBuffer, ImageDirty::StencilBuffer);
    addDepth(ryss.HierarchicalDepthBuffer, ryssShadow.HierarchicalDepthBuffer, ImageDirty::HierarchicalDepthBuffer);
    addDepth(ryss.DepthBuffer, ryssShadow.DepthBuffer, ImageDirty::DepthBuffer);
    addDepth(ryss.ClearParameters, ryssShadow.ClearParameters, ImageDirty::ClearParameters, ImageDirty::DepthBuffer);
    visit.AddTracked(images.DrawingRectangle, shadow.DrawingRectangle);
    visit.AddTracked(ryss.Multisample, ryssShadow.Multisample);
    if (!derived.TextFilterWritten) {
        visit.AddTracked(images.TextFilter, shadow.TextFilter);
    }
    visit.AddTracked(images.SampleMask, shadow.SampleMask);
    VisitVertexInput(visit);
    VisitRyssStages(visit);
    if (visit.Takes(Run(BufferImageDirty::StreamOutputBuffers, kStreamOutputTargetCount))) {
        for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
            visit.Add(ryss.StreamOutputBuffers[slot], ryssShadow.StreamOutputBuffers[slot],
                      Nth(BufferImageDirty::StreamOutputBuffers, slot));
        }
    }
    visit.AddTracked(images.Clip, shadow.Clip);
    visit.AddTracked(ryss.Setup, ryssShadow.Setup);
    visit.AddTracked(ryss.AttributeSetup, ryssShadow.AttributeSetup);
    visit.AddTracked(ryss.PixelDispatch, ryssShadow.PixelDispatch);
    // The streamer waits for a new share of the pushed constants before the pixel stage takes it.
    const auto pixelAllocation = Nth(BufferImageDirty::PushConstantAllocations, kPixel);
    if (visit.Full || m_Record.Dirty.Any(pixelAllocation)) {
        visit.Out.Add(ryss.PushConstantAllocations[kPixel], ryssShadow.PushConstantAllocations[kPixel]);
        visit.Out.AddFlush({.Flags = Flush::StreamerStall});
    }
    visit.AddTracked(ryss.PixelStage, ryssShadow.PixelStage);
    // Like those of the other stages, the pixel constants are read anew from a new share.
    visit.Add(ryss.Constants[2], ryssShadow.Constants[2], kConstantsImageBits[2], pixelAllocation);
    VisitRyssPointers(visit);
    if (visit.Takes(BufferImageDirty::Urb)) {
        for (uint32_t stage = 0; stage < ryss.Urb.size(); ++stage) {
            visit.Out.Add(ryss.Urb[stage], ryssShadow.Urb[stage]);
        }
    }
    // The write offsets change what the hardware does, so they are written when they are due, and never again.
    const auto addOffsets = [&](auto member, BufferImageDirty first) {
        for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
            if (m_Record.Dirty.Any(Nth(first, slot))) {
                visit.Out.Add(ryss.StreamOutputOffsets[slot].*member, ryssShadow.StreamOutputOffsets[slot].*member);
            }
        }
    };
    // The four families of offsets lie in one run of bits, a bit for each slot.
    constexpr auto kAllOffsets = Through(BufferImageDirty::OffsetsFromTarget,
                                         Nth(BufferImageDirty::OffsetCaptures, kStreamOutputTargetCount - 1));
    if (m_Record.Dirty.Any(kAllOffsets)) {
        addOffsets(&SStreamOutputOffsets::FromTarget, BufferImageDirty::OffsetsFromTarget);
        addOffsets(&SStreamOutputOffsets::Capture, BufferImageDirty::OffsetCaptures);
        addOffsets(&SStreamOutputOffsets::Load, BufferImageDirty::OffsetLoads);
        addOffsets(&SStreamOutputOffsets::Explicit, BufferImageDirty::ExplicitOffsets);
    }
    // The stream-output unit takes its declaration, its buffers and their write offsets only with its state.
    constexpr auto kBuffersAndOffsets = Through(BufferImageDirty::StreamOutputBuffers,
                                                Nth(BufferImageDirty::OffsetLoads, kStreamOutputTargetCount - 1));
    visit.Add(ryss.StreamOutputState, ryssShadow.StreamOutputState, DirtyBitOf(ryss.StreamOutputState),
              ImageDirty::StreamOutputDeclaration, kBuffersAndOffsets);
    // While a hull shader is bound only the draws of its patch list reach it; without one no draw is held back.
    if (visit.Full || m_Record.Dirty.Any(BufferImageDirty::PatchTopology)) {
        TopologyFilterCommand filter;
        if (const std::optional<PrimitiveTopology> patches = m_Record.Derived.PatchTopology) {
            filter.Set(filter.Topology, GetTopologyCode(*patches));
        }
        visit.Out.Add(filter, filter);
    }
}

// The pixel stage's pointers first, where some adapters wait for the depth unit before the other stages' follow.
template <typename Visit>
void CStateCommandWriter::VisitRyssPointers(Visit& visit) const
{
    const SCommandImages& images = m_Record.Images;
    const SRyssImages& ryss = images.Ryss;
    SCommandImages& shadow = m_Shadow.Images;
    SRyssImages& ryssShadow = shadow.Ryss;
    const auto addSamplers = [&](uint32_t position) {
        visit.Add(ryss.SamplerPointers[position], ryssShadow.SamplerPointers[position],
                  Nth(ImageDirty::VertexSamplerPointer, position));
    };
    const auto addBindingTable = [&](uint32_t position) {
        visit.Add(ryss.BindingTablePointers[position], ryssShadow.BindingTablePointers[position],
                  Nth(ImageDirty::VertexBindingTable, position));
    };
    visit.AddTracked(ryss.ColorCalculatorPointer, ryssShadow.ColorCalculatorPointer);
    visit.AddTracked(ryss.BlendPointer, ryssShadow.BlendPointer);
    visit.AddTracked(ryss.DepthStencilPointer, ryssShadow.DepthStencilPointer);
    addSamplers(kPixel);
    visit.AddTracked(ryss.DepthRangePointer, ryssShadow.DepthRangePointer);
    addBindingTable(kPixel);
    if (m_Record.Environment->Has(Platform::Workaround::DepthStallAfterPixelStateChange) &&
        (visit.Full ||
         m_Record.Dirty.Any(ImageDirty::PixelStage, ImageDirty::PixelConstants, ImageDirty::ColorCalculatorPointer,
                            ImageDirty::BlendPointer, ImageDirty::DepthStencilPointer, ImageDirty::DepthRangePointer,
                            Nth(ImageDirty::VertexSamplerPointer, kPixel),
                            Nth(ImageDirty::VertexBindingTable, kPixel)))) {
        visit.Out.AddFlush({.Flags = Flush::DepthStall});
    }
    if (visit.Takes(Run(ImageDirty::VertexSamplerPointer, kPixel))) {
        for (uint32_t position = 0; position < kPixel; ++position) {
            addSamplers(position);
        }
    }
    visit.AddTracked(ryss.ClipViewportPointer, ryssShadow.ClipViewportPointer);
    visit.AddTracked(images.ScissorPointer, shadow.ScissorPointer);
    if (visit.Takes(Run(ImageDirty::VertexBindingTable, kPixel))) {
        for (uint32_t position = 0; position < kPixel; ++position) {
            addBindingTable(position);
        }
    }
}

// The programmable stages in the order in which vertices pass them, each with its pushed constants.
template <typename Visit>
void CStateCommandWriter::VisitRyssStages(Visit& visit) const
{
    const SCommandImages& images = m_Record.Images;
    const SRyssImages& ryss = images.Ryss;
    SRyssImages& ryssShadow = m_Shadow.Images.Ryss;
    // The shares of pushed constants of the stages before the pixel stage.
    constexpr auto kStageAllocations = Run(BufferImageDirty::PushConstantAllocations, kPixel);
    if (!visit.Takes(DirtyBitOf(images.VertexStage), DirtyBitOf(ryss.Tessellator), DirtyBitOf(ryss.HullStage),
                     DirtyBitOf(ryss.DomainStage), DirtyBitOf(ryss.GeometryStage),
                     DirtyBitOf(ryss.StreamOutputDeclaration), kConstantsImageBits[0], kConstantsImageBits[1],
                     BufferImageDirty::HullConstants, BufferImageDirty::DomainConstants, kStageAllocations)) {
        return;
    }
    const auto addConstants = [&](PipelinePosition position, ShaderStage stage, auto constantsBit) {
        const auto index = static_cast<uint32_t>(position);
        const auto dirtyAllocation = Nth(BufferImageDirty::PushConstantAllocations, index);
        visit.Add(ryss.PushConstantAllocations[index], ryssShadow.PushConstantAllocations[index], dirtyAllocation);
        const auto slot = static_cast<uint32_t>(stage);
        visit.Add(ryss.Constants[slot], ryssShadow.Constants[slot], constantsBit, dirtyAllocation);
    };
    visit.AddTracked(images.VertexStage, m_Shadow.Images.VertexStage);
    addConstants(PipelinePosition::Vertex, ShaderStage::Vertex, kConstantsImageBits[0]);
    visit.AddTracked(ryss.Tessellator, ryssShadow.Tessellator);
    visit.AddTracked(ryss.HullStage, ryssShadow.HullStage);
    addConstants(PipelinePosition::Hull, ShaderStage::Hull, BufferImageDirty::HullConstants);
    visit.AddTracked(ryss.DomainStage, ryssShadow.DomainStage);
    addConstants(PipelinePosition::Domain, ShaderStage::Domain, BufferImageDirty::DomainConstants);
    visit.AddTracked(ryss.GeometryStage, ryssShadow.GeometryStage);
    addConstants(PipelinePosition::Geometry, ShaderStage::Geometry, kConstantsImageBits[1]);
    if (m_Record.GeometryStreamOutput && (visit.Full || m_Record.Dirty.Any(ImageDirty::StreamOutputDeclaration))) {
        visit.Out.Add(ryss.StreamOutputDeclaration, ryssShadow.StreamOutputDeclaration);
        for (uint32_t entry = 0; entry < ryss.StreamOutputEntryCount; ++entry) {
            visit.Out.Add(ryss.StreamOutputEntries[entry], ryssShadow.StreamOutputEntries[entry]);
        }
    }
}

} // namespace Orrin3D
