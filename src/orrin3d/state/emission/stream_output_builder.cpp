#include "orrin3d/state/emission/stream_output_builder.h"

#include "orrin3d/shaders/domain_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/stream_output.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/transport/allocation_table.h"
#include "orrin3d/transport/buffer_resource.h"
#include "orrin3d/transport/create_object.h"
#include "orrin3d/transport/resource_manager.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace Orrin3D {
namespace {

// A buffer that the declaration does not write is left unbounded.
constexpr uint32_t kUnusedMaxIndex = 0x80000000;
// The two registers of a vertex's header fill one row of its entry.
constexpr uint32_t kVertexHeaderRows = 1;

// Bytes per vertex that the declaration writes to one buffer.
uint32_t GetVertexStride(const CStreamOutput& declaration, uint32_t slot)
{
    uint32_t stride = 0;
    if (declaration.UsesOnlyBuffer0(false)) {
        stride = declaration.GetStride(slot);
    } else {
        // With several buffers each takes exactly one element.
        for (const SStreamOutputDeclaration& entry : declaration.GetEntries()) {
            if (entry.Buffer == slot) {
                stride = static_cast<uint32_t>(std::popcount(entry.Mask & 0xFu)) * uint32_t{sizeof(float)};
                break;
            }
        }
    }
    return stride != 0 ? stride : 1;
}

// An index that is applied goes out even if the image has it already: the hardware's has moved on since.
void SetIndexes(SWelkStateProcessorContext& record, uint32_t slot, uint32_t writeIndex, uint32_t maxIndex,
                bool applies = false)
{
    StreamedVertexBufferCommand& image = record.Images.Welk.StreamedVertexBuffers[slot];
    const auto dirtyBit = Nth(ImageDirty::StreamedVertexBuffers, slot);
    record.Update(image, image.WriteIndex, writeIndex, dirtyBit);
    record.Update(image, image.MaxIndex, maxIndex, dirtyBit);
    if (applies) {
        record.Dirty.Mark(dirtyBit);
    }
}

// An automatic draw from a buffer whose fill position only the hardware knows takes its count from slot 0 of the
// streamed vertex buffers: the command with the load bit set hands the count of what slot 0 streamed to the draw. That
// count belongs to the buffer only while slot 0 was given new indexes, or streams nothing, in this emission. A list
// counts its automatic draws when it runs, and leaves the bit alone.
void PrepareAutomaticDrawCount(SWelkStateProcessorContext& record, bool slot0Applied, bool listing)
{
    if (listing) {
        return;
    }
    const CBufferState* counters = record.Input.VertexBuffer0Counters.Get();
    const CStreamBufferResource* buffer = AsStreamBuffer(record.Input.VertexBuffers[0].Resource.Get());
    if (!counters || !counters->GetResource() || !buffer || buffer->Fill().PositionKnown) {
        return;
    }
    const bool slot0Streams = record.GeometryStreamOutput && record.StreamOutTargets[0].Buffer;
    StreamedVertexBufferCommand& image = record.Images.Welk.StreamedVertexBuffers[0];
    const auto dirtyBit = Nth(ImageDirty::StreamedVertexBuffers, 0);
    record.Update(image, image.LoadVertexCount, slot0Applied || !slot0Streams, dirtyBit);
    record.Dirty.Mark(dirtyBit);
}

// In a list a slot whose placement's command went into a batch has had a draw stream into it since; one that an
// attempt given up made is made again.
bool GoesOnFromListedPlacement(const SStreamOutputTarget& target)
{
    return target.OffsetInRegister && target.Placement && target.Placement->IsPlaced();
}

// A placement in a list reads counters that the work before it wrote, or starts them again, so it goes at the start of
// a batch. That is asked for before any slot is changed, since the flush that ends the batch has the state written
// again.
Status StartBatchForListedPlacements(const SWelkStateProcessorContext& record, const CStreamOutput& declaration,
                                     IStreamOutputListing& listing)
{
    for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
        const SStreamOutputTarget& target = record.StreamOutTargets[slot];
        if (declaration.IsBufferUsed(slot) && target.Buffer &&
            record.Dirty.Any(Nth(BindDirty::StreamOutputOffsets, slot))) {
            return listing.StartBatch();
        }
    }
    return Status::Success;
}

// A placement in a list is found when the list runs, and the maximum index and the surfaces' bases that it gives are
// written then. A slot that a draw of the list streamed into goes on behind what its counters say was written, as in
// the immediate context.
Status ListWelkPlacement(SWelkStateProcessorContext& record, uint32_t slot, uint32_t stride,
                         IStreamOutputListing& listing)
{
    SStreamOutputTarget& target = record.StreamOutTargets[slot];
    if (GoesOnFromListedPlacement(target)) {
        target.Offset = kAppendOffset;
    }
    Plinth::CRef<CListedStreamPlacement> placement;
    RETURN_IF_FAILED(CreateObject<CListedStreamPlacement>(placement, *target.Buffer, target.Counters.Get(),
                                                          target.Offset, stride, listing.GetCounterLayout()));
    RETURN_IF_FAILED(listing.Record(*placement));
    target.Placement = std::move(placement);
    SetIndexes(record, slot, 0, 0, true);
    target.OffsetInRegister = true;
    return Status::Success;
}

Status BuildWelkStreamOutputIndexes(SWelkStateProcessorContext& record, IStreamedCountReader& counts,
                                    IStreamOutputListing* listing, bool& slot0Applied)
{
    const CStreamOutput* declaration = record.GeometryStreamOutput;
    if (!declaration) {
        return Status::Success;
    }
    if (listing) {
        RETURN_IF_FAILED(StartBatchForListedPlacements(record, *declaration, *listing));
    }
    for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
        SStreamOutputTarget& target = record.StreamOutTargets[slot];
        if (!declaration->IsBufferUsed(slot)) {
            SetIndexes(record, slot, 0, kUnusedMaxIndex);
            target.OffsetInRegister = target.PreviousOffsetInRegister = false;
            target.Placement.Reset();
            continue;
        }
        if (!target.Buffer) {
            // A full buffer (Direct3D 11.3, 14.6). The image of a slot that a list placed holds the zeros that the
            // placement patches when the list runs, so the zeros go out again to overwrite what it patched.
            SetIndexes(record, slot, 0, 0, static_cast<bool>(target.Placement));
            target.PreviousOffsetInRegister = false;
            target.Placement.Reset();
            continue;
        }
        CStreamBufferResource* buffer = AsStreamBuffer(target.Buffer->GetResource());
        if (target.Buffer->GetKind() != ResourceKind::StreamBuffer || !buffer) {
            return Status::Failed;
        }
        const uint32_t stride = GetVertexStride(*declaration, slot);
        SStreamFill& fill = buffer->Fill();
        // A slot left in place after draws that fit counts on from its index, in vertices of the stride it was placed
        // with. A declaration of another stride would take that count in the new stride, where what the next draw goes
        // on from is the bytes written (Direct3D 11.3, 14.4), so the slot is placed again behind its counters. A list
        // places every slot that a draw of it streamed into again anyway.
        const bool restrides =
            !listing && !fill.PositionKnown && target.OffsetInRegister && fill.RecordedStride != stride;
        if (!record.Dirty.Any(Nth(BindDirty::StreamOutputOffsets, slot)) && !restrides) {
            continue;
        }
        if (listing) {
            RETURN_IF_FAILED(ListWelkPlacement(record, slot, stride, *listing));
            slot0Applied |= slot == 0;
            continue;
        }
        const uint32_t size = buffer->GetByteWidth();
        const CResource* counters = target.Counters ? target.Counters->GetResource() : nullptr;
        // Once a draw has streamed into the buffer, only its counters know how far it is filled, whether it stays in
        // this slot, came back to it or appends from another: each geometry thread that wrote leaves there where its
        // writes ended. The slot's index is no guide: the processor moves it on by all that each thread needs, also
        // where the thread had no room, so after an overflow it stands past the writes, and a later draw of smaller
        // primitives would find no room in what is left (Direct3D 11.3, 14.4, 14.5).
        // Only while no draw since the placement can have found the buffer full does the index stand where the writes
        // end, and the slot goes on from it without waiting for the counters.
        if (!fill.PositionKnown && target.OffsetInRegister && fill.MostStreamed && fill.RecordedStride == stride) {
            continue;
        }
        if (!fill.PositionKnown) {
            if (!counters) {
                return Status::Failed;
            }
            uint32_t end = 0;
            RETURN_IF_FAILED(PlaceBehindStreamedVertices(*buffer, *counters, stride, counts, end));
            SetIndexes(record, slot, 0, GetStreamedMaxIndex(size, end, stride), true);
            fill.Room = GetStreamedMaxIndex(size, end, stride);
            fill.MostStreamed = 0;
            // Not as an application's offset is set, which forgets the stride.
            target.Offset = end;
            target.OffsetInRegister = true;
            continue;
        }

        if (counters) {
            RETURN_IF_FAILED(RestartStreamedCounts(fill, *counters, counts));
        }
        const uint32_t offset = target.Offset == kAppendOffset ? fill.StartOffset : target.Offset;
        SetIndexes(record, slot, 0, GetStreamedMaxIndex(size, offset, stride), true);
        fill.RecordedStride = stride;
        fill.Room = GetStreamedMaxIndex(size, offset, stride);
        fill.MostStreamed = 0;
        target.OffsetInRegister = true;
        slot0Applied |= slot == 0;
    }
    return Status::Success;
}

} // namespace

Status CStreamedCounts::ReadLargestCount(const CResource& counters, uint32_t& largest)
{
    for (Access access : {Access::Read, Access::Write}) {
        if (!m_Resources.IsResourceSubmitted(&counters, access)) {
            return Status::NoCommandSpace;
        }
        m_Resources.WaitForFence(counters.GetFence(access));
    }
    const auto* words = reinterpret_cast<const uint32_t*>(m_Resources.LockForRead(counters));
    if (!words) {
        return Status::Failed;
    }
    largest = 0;
    for (uint32_t unit = 0; unit < m_Layout.Units; ++unit) {
        largest = std::max(largest, words[unit * m_Layout.Stride]);
    }
    m_Resources.Unlock(counters);
    return Status::Success;
}

// The threads of a buffer's new place count from its start, and one that writes nothing leaves the counters as they
// are: counts of the old place left there would be taken for vertices streamed behind the new one.
Status CStreamedCounts::TakeLargestCount(const CResource& counters, uint32_t& largest)
{
    RETURN_IF_FAILED(ReadLargestCount(counters, largest));
    auto* words = reinterpret_cast<uint32_t*>(m_Resources.LockForWrite(counters));
    if (!words) {
        return Status::Failed;
    }
    for (uint32_t unit = 0; unit < m_Layout.Units; ++unit) {
        words[unit * m_Layout.Stride] = 0;
    }
    m_Resources.Unlock(counters);
    return Status::Success;
}

uint32_t CountStreamedVertices(const SStreamFill& fill, uint32_t streamed, uint32_t offset, uint32_t stride)
{
    const uint32_t filled = fill.RecordedStride * streamed + fill.StartOffset;
    return stride != 0 && filled > offset ? (filled - offset) / stride : 0;
}

uint32_t GetStreamedMaxIndex(uint32_t size, uint32_t offset, uint32_t stride)
{
    return offset < size ? (size - offset) / stride : 0;
}

Status RestartStreamedCounts(SStreamFill& fill, const CResource& counters, IStreamedCountReader& counts)
{
    if (!fill.Counting) {
        return Status::Success;
    }
    uint32_t largest = 0;
    RETURN_IF_FAILED(counts.TakeLargestCount(counters, largest));
    fill.Counting = false;
    return Status::Success;
}

Status PlaceBehindStreamedVertices(CStreamBufferResource& buffer, const CResource& counters, uint32_t stride,
                                   IStreamedCountReader& counts, uint32_t& end)
{
    uint32_t largest = 0;
    RETURN_IF_FAILED(counts.TakeLargestCount(counters, largest));
    SStreamFill& fill = buffer.Fill();
    fill.Counting = false;
    const uint64_t filled = uint64_t{largest} * fill.RecordedStride + fill.StartOffset;
    // Counters that reach past the end leave no room, where the unclamped difference would wrap around to room for
    // billions of vertices.
    const uint32_t size = buffer.GetByteWidth();
    end = filled < size ? static_cast<uint32_t>(filled) : size;
    fill.StartOffset = end;
    fill.RecordedStride = stride;
    fill.PositionKnown = true;
    return Status::Success;
}

Status BuildWelkStreamOutput(SWelkStateProcessorContext& record, IStreamedCountReader& counts,
                             IStreamOutputListing* listing)
{
    bool slot0Applied = false;
    RETURN_IF_FAILED(BuildWelkStreamOutputIndexes(record, counts, listing, slot0Applied));
    PrepareAutomaticDrawCount(record, slot0Applied, listing != nullptr);
    return Status::Success;
}

namespace {

// The primitives that `vertices` of `topology` make, or none where the CPU cannot tell.
std::optional<uint64_t> CountInputPrimitives(PrimitiveTopology topology, uint64_t vertices)
{
    using enum PrimitiveTopology;
    const auto strip = [&](uint64_t first, uint64_t step) {
        return vertices >= first ? (vertices - first) / step + 1 : 0;
    };
    switch (topology) {
    case PointList:
        return vertices;
    case LineList:
        return vertices / 2;
    case LineStrip:
        return strip(2, 1);
    case LineListAdjacency:
        return vertices / 4;
    case LineStripAdjacency:
        return strip(4, 1);
    case TriangleList:
        return vertices / 3;
    case TriangleStrip:
        return strip(3, 1);
    case TriangleListAdjacency:
        return vertices / 6;
    case TriangleStripAdjacency:
        return strip(6, 2);
    default:
        break;
    }
    if (topology >= FirstPatchList && topology <= LastPatchList) {
        return vertices / (static_cast<uint32_t>(topology) - static_cast<uint32_t>(FirstPatchList) + 1);
    }
    return std::nullopt;
}

// The vertices that one invocation of a geometry shader streams at most, once its strips are lists: each emit past the
// first of a line strip, or past the first two of a triangle strip, ends a primitive (Direct3D 11.3, 13.3, 14).
uint64_t GetMostInvocationVertices(const SGeometryShaderDescription& shader)
{
    const uint64_t emits = shader.MaxOutputVertexCount;
    switch (shader.OutputTopology) {
    case PrimitiveTopology::LineStrip:
        return emits >= 2 ? 2 * (emits - 1) : 0;
    case PrimitiveTopology::TriangleStrip:
        return emits >= 3 ? 3 * (emits - 2) : 0;
    default:
        return emits;
    }
}

// The vertices that each primitive of a draw without a geometry shader streams: its own, without adjacency.
std::optional<uint64_t> GetPrimitiveVertices(PrimitiveTopology topology)
{
    switch (topology) {
    case PrimitiveTopology::PointList:
        return 1;
    case PrimitiveTopology::LineList:
    case PrimitiveTopology::LineStrip:
        return 2;
    case PrimitiveTopology::TriangleList:
    case PrimitiveTopology::TriangleStrip:
        return 3;
    default:
        return std::nullopt;
    }
}

std::optional<uint64_t> Multiply(std::optional<uint64_t> left, std::optional<uint64_t> right)
{
    uint64_t product = 0;
    if (!left || !right || __builtin_mul_overflow(*left, *right, &product)) {
        return std::nullopt;
    }
    return product;
}

} // namespace

std::optional<uint64_t> GetMostStreamedVertices(const SWelkStateProcessorContext& record)
{
    if (!record.DrawCounts || record.HullShader) {
        return std::nullopt;
    }
    const SWelkStateProcessorContext::SDrawCounts draw = *record.DrawCounts;
    const PrimitiveTopology topology = record.Input.Topology;
    std::optional<uint64_t> vertices = Multiply(CountInputPrimitives(topology, draw.Vertices), draw.Instances);
    if (const CGeometryShader* shader = record.GeometryShader) {
        const SGeometryShaderDescription& description = shader->Description();
        return Multiply(Multiply(vertices, description.InstanceCount), GetMostInvocationVertices(description));
    }
    return Multiply(vertices, GetPrimitiveVertices(GetOutputTopology(record)));
}

void NoteWelkStreamOutputDrawn(SWelkStateProcessorContext& record)
{
    record.NoteStreamOutputStarted();
    const CStreamOutput* declaration = record.GeometryStreamOutput;
    if (!declaration) {
        return;
    }
    // A primitive that finds one buffer of its stream full is written to none, and the indexes of all move on by it,
    // so either every buffer of the draw goes on from its index or every one is placed again (Direct3D 11.3, 14.5,
    // 14.6).
    const std::optional<uint64_t> drawn = record.ListsStreamOutput ? std::nullopt : GetMostStreamedVertices(record);
    bool fits = drawn.has_value();
    const uint64_t drawnVertices = drawn.value_or(0);
    std::array<CStreamBufferResource*, kStreamOutputTargetCount> buffers = {};
    for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
        const SStreamOutputTarget& target = record.StreamOutTargets[slot];
        CStreamBufferResource* buffer = target.Buffer ? AsStreamBuffer(target.Buffer->GetResource()) : nullptr;
        if (!declaration->IsBufferUsed(slot)) {
            continue;
        }
        // A slot without a buffer is a full one.
        if (!buffer) {
            fits = false;
            continue;
        }
        buffers[slot] = buffer;
        const SStreamFill& fill = buffer->Fill();
        fits = fits && target.OffsetInRegister && fill.MostStreamed && *fill.MostStreamed + drawnVertices <= fill.Room;
    }
    for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
        if (!buffers[slot]) {
            continue;
        }
        // A list's placement notes this for the buffer when it runs.
        if (record.ListsStreamOutput) {
            record.Dirty.Mark(Nth(BindDirty::StreamOutputOffsets, slot));
            continue;
        }
        SStreamFill& fill = buffers[slot]->Fill();
        fill.Counting = true;
        if (fits) {
            *fill.MostStreamed += drawnVertices;
        } else {
            fill.MostStreamed.reset();
            record.Dirty.Mark(Nth(BindDirty::StreamOutputOffsets, slot));
        }
    }
}

namespace {

using BindDirty::StreamOutputDeclaration;

constexpr uint32_t kDeclarationsPerStream = StreamOutputDeclarationCommand::kMaxEntries;

// Bytes per vertex in one buffer. A declaration of one stride, as Direct3D 10 gives it, that writes several buffers
// writes one element to each, packed: the runtime calls the stride unused then. A buffer that none of those elements
// targets streams nothing.
uint32_t GetRyssPitch(const CStreamOutput& declaration, uint32_t slot)
{
    if (declaration.GetStrideCount() > 1 || declaration.UsesOnlyBuffer0(false)) {
        return declaration.GetStride(slot);
    }
    const std::span<const SStreamOutputDeclaration> entries = declaration.GetEntries();
    for (const SStreamOutputDeclaration& entry :
         entries.first(std::min<size_t>(entries.size(), declaration.GetUsedBufferCount()))) {
        if (entry.Buffer == slot) {
            return static_cast<uint32_t>(std::popcount(entry.Mask & 0xFu)) * uint32_t{sizeof(float)};
        }
    }
    return 0;
}

// The stage whose vertices are streamed out, or null when the stages bound cannot give any.
const CShader* GetLastVertexStage(const SWelkStateProcessorContext& record)
{
    if (record.GeometryShader) {
        return record.GeometryShader;
    }
    if (record.HullShader && !record.DomainShader) {
        return nullptr;
    }
    return record.DomainShader ? static_cast<const CShader*>(record.DomainShader) : record.VertexShader;
}

// One declaration of one stream as the hardware reads it.
struct SRyssDeclaration {
    uint32_t Buffer = 0;
    uint32_t Register = 0;
    uint32_t Mask = 0;
    bool IsHole = false;
};

// The declarations of the four streams, with neighbours that the hardware can take in one merged.
class CRyssDeclarations {
public:
    explicit CRyssDeclarations(bool splitsComponents) : m_SplitsComponents(splitsComponents) {}

    void Add(const SStreamOutputDeclaration& entry)
    {
        const uint32_t stream = entry.Stream % kStreamOutputTargetCount;
        const SRyssDeclaration declaration = {entry.Buffer, entry.IsGap() ? 0 : entry.Register, entry.Mask & 0xFu,
                                              entry.IsGap()};
        if (m_SplitsComponents) {
            for (uint32_t component = 0; component < 4; ++component) {
                if ((declaration.Mask >> component & 1) != 0) {
                    SRyssDeclaration single = declaration;
                    single.Mask = declaration.IsHole ? 1 : 1u << component;
                    Append(stream, single);
                }
            }
            return;
        }
        if (m_Last && *m_Last == stream && Merge(m_Streams[stream].back(), declaration)) {
            return;
        }
        Append(stream, declaration);
        m_Last = stream;
    }

    const std::vector<SRyssDeclaration>& Of(uint32_t stream) const { return m_Streams[stream]; }

private:
    void Append(uint32_t stream, const SRyssDeclaration& declaration)
    {
        if (m_Streams[stream].size() < kDeclarationsPerStream) {
            m_Streams[stream].push_back(declaration);
        }
    }

    // Parts of one register, or holes next to each other, are one declaration. The unit writes a declaration's
    // components in the register's order, so a part merges only when its components all follow those before it.
    static bool Merge(SRyssDeclaration& last, const SRyssDeclaration& next)
    {
        if (last.Buffer != next.Buffer || last.IsHole != next.IsHole) {
            return false;
        }
        if (!next.IsHole) {
            if (last.Register != next.Register || next.Mask == 0 || (last.Mask >> std::countr_zero(next.Mask)) != 0) {
                return false;
            }
            last.Mask |= next.Mask;
            return true;
        }
        const auto width = static_cast<uint32_t>(std::popcount(last.Mask) + std::popcount(next.Mask));
        if (width > 4) {
            return false;
        }
        last.Mask = (1u << width) - 1;
        return true;
    }

    bool m_SplitsComponents;
    std::array<std::vector<SRyssDeclaration>, kStreamOutputTargetCount> m_Streams;
    std::optional<uint32_t> m_Last;
};

// Where the stream-output unit finds an output register of the last vertex stage: behind the position and the
// distances of a vertex that has a header, in the order of the declared outputs, as the URB entry holds them.
class CEntryRegisters {
public:
    CEntryRegisters(const CShader& stage, bool hasHeader)
        : m_Outputs(stage.Declarations().Outputs),
          m_First(hasHeader && stage.Declarations().WritesClipOrCullDistance ? kDistanceRegisters : 0)
    {
    }

    uint32_t Of(uint32_t outputRegister) const
    {
        if (!m_Outputs.IsDeclared(outputRegister)) {
            return 0;
        }
        return m_First + static_cast<uint32_t>(std::ranges::lower_bound(m_Outputs, outputRegister) - m_Outputs.begin());
    }

private:
    static constexpr uint32_t kDistanceRegisters = 2;

    const CShaderOutputDecl& m_Outputs;
    uint32_t m_First;
};

// Ryss streams out from a fixed-function unit behind the last vertex stage.
class CRyssStreamOutputBuilder {
public:
    CRyssStreamOutputBuilder(SWelkStateProcessorContext& record, CPrivateResourceManager& resources)
        : m_Record(record), m_Resources(resources), m_Images(record.Images.Ryss),
          m_Declaration(record.GeometryStreamOutput)
    {
    }

    Status Build()
    {
        const CDirtyState& dirty = m_Record.Dirty;
        constexpr auto kTargets = Run(BindDirty::StreamOutputTargets, kStreamOutputTargetCount);
        constexpr auto kOffsets = Run(BindDirty::StreamOutputOffsets, kStreamOutputTargetCount);
        if (dirty.Any(StreamOutputDeclaration, kTargets, kOffsets)) {
            RETURN_IF_FAILED(BuildOffsets());
        }
        if (dirty.Any(StreamOutputDeclaration, kTargets)) {
            RETURN_IF_FAILED(BuildBuffers());
        }
        RETURN_IF_FAILED(BuildDeclaration());
        BuildState();
        return Status::Success;
    }

private:
    // A buffer that leaves its slot leaves the position that the slot's register holds in its counters, where a later
    // appending binding and an automatic draw find it. An offset that is given goes into the register once, however
    // often the state is written again.
    Status BuildOffsets()
    {
        for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
            SStreamOutputTarget& target = m_Record.StreamOutTargets[slot];
            SStreamOutputOffsets& offsets = m_Images.StreamOutputOffsets[slot];
            RETURN_IF_FAILED(CaptureLeavingPosition(slot));
            if (!target.Buffer || !m_Declaration || !m_Declaration->IsBufferUsed(slot)) {
                continue;
            }
            CStreamBufferResource* buffer = AsStreamBuffer(target.Buffer->GetResource());
            if (!buffer) {
                return Status::Failed;
            }
            const SStreamFill& fill = buffer->Fill();
            if (target.OffsetInRegister && !fill.PositionKnown) {
                continue; // The buffer goes on where the hardware stands.
            }
            if (target.Offset != kAppendOffset || fill.PositionKnown) {
                const uint32_t offset = target.Offset != kAppendOffset ? target.Offset : fill.StartOffset;
                m_Record.Update(offsets.Explicit, RegisterLoadImmediateCommand::Value, offset);
                MarkOffset(BufferImageDirty::ExplicitOffsets, slot);
                continue;
            }
            CResource* counters = CountersOf(*target.Buffer);
            if (!counters) {
                return Status::Failed;
            }
            SAllocationAddress address;
            RETURN_IF_FAILED(m_Resources.ReferenceResource(*counters, Access::Read, address));
            offsets.Load.Tag = AddressTag(offsets.Load.Words()[0], address);
            MarkOffset(BufferImageDirty::OffsetLoads, slot);
        }
        return Status::Success;
    }

    // Where the buffer that left the slot stands. A binding's offset defines the buffer's filled size at once, also
    // where no draw streamed into it while it was bound (Direct3D 11.3, 14.4): the register never held that, so it
    // is loaded first. A buffer bound to append that never reached the register keeps what its counters hold.
    std::optional<uint32_t> LeavingPosition(const SStreamOutputTarget& target) const
    {
        if (target.PreviousOffsetInRegister) {
            return std::nullopt;
        }
        if (target.PreviousOffset != kAppendOffset) {
            return target.PreviousOffset;
        }
        // As an append that is emitted takes it.
        const CStreamBufferResource* buffer = AsStreamBuffer(target.Previous->GetResource());
        return buffer && buffer->Fill().PositionKnown ? std::optional(buffer->Fill().StartOffset) : std::nullopt;
    }

    // A buffer that leaves its slot leaves its position in its counters, where a later appending binding and an
    // automatic draw find it.
    Status CaptureLeavingPosition(uint32_t slot)
    {
        const SStreamOutputTarget& target = m_Record.StreamOutTargets[slot];
        CResource* left = target.Previous ? CountersOf(*target.Previous) : nullptr;
        if (!left) {
            return Status::Success;
        }
        SStreamOutputOffsets& offsets = m_Images.StreamOutputOffsets[slot];
        if (!target.PreviousOffsetInRegister) {
            const std::optional<uint32_t> position = LeavingPosition(target);
            if (!position) {
                return Status::Success;
            }
            m_Record.Update(offsets.FromTarget, RegisterLoadImmediateCommand::Value, *position);
            MarkOffset(BufferImageDirty::OffsetsFromTarget, slot);
        }
        SAllocationAddress address;
        RETURN_IF_FAILED(m_Resources.ReferenceResource(*left, Access::Write, address));
        offsets.Capture.Tag = AddressTag(offsets.Capture.Words()[0], address);
        MarkOffset(BufferImageDirty::OffsetCaptures, slot);
        return Status::Success;
    }

    Status BuildBuffers()
    {
        for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
            const SStreamOutputTarget& target = m_Record.StreamOutTargets[slot];
            auto& image = m_Images.StreamOutputBuffers[slot];
            const auto before = image;
            image = STagged<StreamOutputBufferCommand, RangeTag>(StreamOutputBufferCommand(slot));
            if (m_Declaration && target.Buffer) {
                CStreamBufferResource* buffer = AsStreamBuffer(target.Buffer->GetResource());
                if (target.Buffer->GetKind() != ResourceKind::StreamBuffer || !buffer) {
                    return Status::Failed;
                }
                const uint32_t index = m_Resources.AddToAllocationList(*buffer, Access::Write);
                if (index == CAllocationTable::kNoAllocation) {
                    return Status::NoCommandSpace;
                }
                image.Set(StreamOutputBufferCommand::Pitch, GetRyssPitch(*m_Declaration, slot));
                image.Tag.Set(RangeTag::AllocationIndex, index);
                image.Tag.Set(RangeTag::Size, buffer->GetByteWidth());
            } else if (m_Declaration && m_Declaration->IsBufferUsed(slot)) {
                // A slot that the declaration writes with no buffer bound is a full buffer (Direct3D 11.3, 14.6):
                // enabled without room, it stops its stream's writes to every buffer, and the primitives are counted
                // as needed and not as written. Left disabled, the stream would go on writing its other buffers.
                image.Set(StreamOutputBufferCommand::Pitch, GetRyssPitch(*m_Declaration, slot));
            }
            if (!(image == before) ||
                m_Record.Dirty.Any(StreamOutputDeclaration, Nth(BindDirty::StreamOutputTargets, slot))) {
                m_Record.Dirty.Mark(Nth(BufferImageDirty::StreamOutputBuffers, slot));
            }
        }
        return Status::Success;
    }

    Status BuildDeclaration()
    {
        std::array<uint32_t, kStreamOutputTargetCount> highest = {};
        StreamOutputDeclarationCommand header;
        uint32_t entryCount = 0;
        std::array<StreamOutputDeclarationEntry, StreamOutputDeclarationCommand::kMaxEntries> entries = {};
        if (m_Declaration) {
            const CShader* stage = GetLastVertexStage(m_Record);
            if (!stage) {
                return Status::Failed;
            }
            const CEntryRegisters registers(*stage, HasVertexHeader());
            CRyssDeclarations declarations(
                m_Record.Environment->Has(Platform::Workaround::SplitStreamOutputComponents));
            for (const SStreamOutputDeclaration& entry : m_Declaration->GetEntries()) {
                header.Set(StreamOutputDeclarationCommand::StreamUsesBuffer(entry.Stream % 4, entry.Buffer % 4), true);
                declarations.Add(entry);
            }
            for (uint32_t stream = 0; stream < kStreamOutputTargetCount; ++stream) {
                const std::vector<SRyssDeclaration>& list = declarations.Of(stream);
                header.Set(StreamOutputDeclarationCommand::DeclarationCount(stream),
                           static_cast<uint32_t>(list.size()));
                entryCount = std::max(entryCount, static_cast<uint32_t>(list.size()));
                for (uint32_t index = 0; index < list.size(); ++index) {
                    const SRyssDeclaration& declaration = list[index];
                    const uint32_t reg = declaration.IsHole ? 0 : registers.Of(declaration.Register);
                    StreamOutputDeclarationEntry& out = entries[index];
                    out.Set(StreamOutputDeclarationEntry::ComponentMask(stream), declaration.Mask);
                    out.Set(StreamOutputDeclarationEntry::Register(stream), reg);
                    out.Set(StreamOutputDeclarationEntry::IsHole(stream), declaration.IsHole);
                    out.Set(StreamOutputDeclarationEntry::Buffer(stream), declaration.Buffer);
                    if (!declaration.IsHole) {
                        highest[stream] = std::max(highest[stream], reg);
                    }
                }
            }
        }
        // Where the hardware needs it, the command has all its entries also while nothing streams out.
        if (m_Record.Environment->Has(Platform::Workaround::FullStreamOutputDeclarations)) {
            entryCount = StreamOutputDeclarationCommand::kMaxEntries;
        }
        header.Set(StreamOutputDeclarationCommand::Length, 1 + 2 * entryCount);
        m_Record.Update(m_Images.StreamOutputDeclaration, StreamOutputDeclarationCommand::Length,
                        header.Get(StreamOutputDeclarationCommand::Length));
        m_Record.Update(m_Images.StreamOutputDeclaration, StreamOutputDeclarationCommand::BufferSelects,
                        header.Get(StreamOutputDeclarationCommand::BufferSelects));
        m_Record.Update(m_Images.StreamOutputDeclaration, Word(2), header.Words()[2]);
        if (!std::equal(entries.begin(), entries.begin() + entryCount, m_Images.StreamOutputEntries.begin()) ||
            entryCount != m_Images.StreamOutputEntryCount) {
            m_Images.StreamOutputEntries = entries;
            m_Images.StreamOutputEntryCount = entryCount;
            m_Record.Dirty.Mark(ImageDirty::StreamOutputDeclaration);
        }
        m_Highest = highest;
        return Status::Success;
    }

    void BuildState()
    {
        auto& image = m_Images.StreamOutputState;
        const auto set = [&](SField field, uint32_t value) { m_Record.Update(image, field, value); };
        set(StreamOutputStateCommand::RenderingDisable, !IsRasterizationNeeded(m_Record));
        if (!m_Declaration) {
            set(StreamOutputStateCommand::Enable, false);
            set(StreamOutputStateCommand::RasterizedStream, 0);
            set(StreamOutputStateCommand::BufferEnables, 0);
            set(StreamOutputStateCommand::ReadWindows, 0);
            return;
        }
        const uint32_t rasterized = m_Declaration->GetRasterizedStream();
        set(StreamOutputStateCommand::Enable, !m_Declaration->GetEntries().empty());
        set(StreamOutputStateCommand::RasterizedStream,
            rasterized == CStreamOutput::kNoRasterizedStream ? 0 : rasterized);
        uint32_t enables = 0;
        for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
            const auto& buffer = m_Images.StreamOutputBuffers[slot];
            enables |= buffer.Get(StreamOutputBufferCommand::Pitch) != 0 ? 1u << slot : 0;
        }
        set(StreamOutputStateCommand::BufferEnables, enables);
        const StreamOutputDeclarationCommand& declaration = m_Images.StreamOutputDeclaration;
        const uint32_t headerRows = HasVertexHeader() ? kVertexHeaderRows : 0;
        uint32_t windows = 0;
        for (uint32_t stream = 0; stream < kStreamOutputTargetCount; ++stream) {
            const uint32_t buffers =
                declaration.Get(StreamOutputDeclarationCommand::BufferSelects) >> (4 * stream) & 0xF;
            if (buffers != 0) {
                // Past the header, if the vertex has one, two registers a row.
                windows |= StreamOutputStateCommand::ReadOffset(stream).Place(headerRows);
                windows |= StreamOutputStateCommand::ReadLengthMinusOne(stream).Place((m_Highest[stream] + 2) / 2 - 1);
            }
        }
        set(StreamOutputStateCommand::ReadWindows, windows);
    }

    // A geometry kernel writes the header of its vertices only where they are drawn and have a position; the vertices
    // of the other stages always have one.
    bool HasVertexHeader() const
    {
        const CGeometryShader* geometry = m_Record.GeometryShader;
        return !geometry || (IsRasterizationNeeded(m_Record) && geometry->Description().WritesPosition);
    }

    CResource* CountersOf(const CBufferState& view) const
    {
        CResource* resource = view.GetResource();
        CBufferState* counters = resource ? resource->GetCounterBuffer() : nullptr;
        return counters ? counters->GetResource() : nullptr;
    }

    void MarkOffset(BufferImageDirty first, uint32_t slot)
    {
        m_Record.Dirty.Mark(Nth(first, slot));
        m_Record.RequestFlush(Flush::StreamerStall);
    }

    SWelkStateProcessorContext& m_Record;
    CPrivateResourceManager& m_Resources;
    SRyssImages& m_Images;
    const CStreamOutput* m_Declaration;
    std::array<uint32_t, kStreamOutputTargetCount> m_Highest = {};
};

} // namespace

Status BuildRyssStreamOutput(SWelkStateProcessorContext& record, CPrivateResourceManager& resources)
{
    return CRyssStreamOutputBuilder(record, resources).Build();
}

void NoteRyssStreamOutputWritten(SWelkStateProcessorContext& record, uint64_t writtenOffsets)
{
    const auto wrote = [&](BufferImageDirty first, uint32_t slot) {
        return (writtenOffsets >> static_cast<uint32_t>(Nth(first, slot)) & 1) != 0;
    };
    for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
        if (wrote(BufferImageDirty::ExplicitOffsets, slot) || wrote(BufferImageDirty::OffsetLoads, slot)) {
            record.StreamOutTargets[slot].OffsetInRegister = true;
        }
    }
    // From now on only the hardware knows how far the buffers are filled.
    record.NoteStreamOutputStarted();
}

} // namespace Orrin3D
