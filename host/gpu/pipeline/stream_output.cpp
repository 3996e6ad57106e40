/*
 * Copies a primitive's vertices into the stream-output buffers and decides whether the primitive
 * goes on. StreamOut reads the control dword, WritePrimitive selects the buffers, checks their
 * room and counts, and WriteVertex copies the declared components. The write offsets live in the
 * register file, so a primitive continues where the one before it ended.
 */
#include "host/gpu/pipeline/stream_output.h"

namespace Host::Gpu {
namespace {

constexpr uint32_t kBufferCount = 4;
constexpr uint32_t kStreamCounterBytes = 8;

uint32_t& WriteOffset(SPipeline& pipeline, uint32_t buffer)
{
    return pipeline.Registers[Register::kWriteOffsets + 4 * buffer];
}

void WriteVertex(SPipeline& pipeline, uint32_t stream, uint32_t buffers, const CTrackedMemory& vertex)
{
    const SCommand& declaration = pipeline.State.Get(Command::StreamOutputDeclaration);
    const uint32_t window = Bits(pipeline.State.Get(Command::StreamOutput)[2], 8 * stream, 8 * stream + 7);
    const uint32_t count = Bits(declaration[2], 8 * stream, 8 * stream + 7);
    if (3 + 2 * count > declaration.Dwords.size()) {
        Fail("stream %u has more declarations than the command holds", stream);
    }
    std::array<uint32_t, kBufferCount> used{};
    for (uint32_t i = 0; i < count; ++i) {
        // Each pair of dwords holds one 16-bit entry per stream: for stream 3 and i = 1 it is the
        // high half of dword 6.
        const uint32_t entry = Bits(declaration[3 + 2 * i + stream / 2], 16 * (stream % 2), 16 * (stream % 2) + 15);
        const uint32_t buffer = Bits(entry, 12, 13);
        const uint32_t reg = Bits(entry, 4, 9);
        const bool isHole = Bit(entry, 11);
        // The length field is one less than the number of register pairs, so 0 still admits
        // registers 0 and 1.
        if (!isHole && reg / 2 > Bits(window, 0, 4)) {
            Fail("stream %u writes register %u, which is beyond its read length", stream, reg);
        }
        for (uint32_t component = 0; component < 4 && Bit(buffers, buffer); ++component) {
            if (Bit(entry, component) && !isHole) {
                const SAddress& data = pipeline.State.StreamOutputBuffers[buffer].Data;
                const uint32_t value =
                    DwordOf(vertex, 8 * Bits(window, 5, 5) + 4 * reg + component).Require("a streamed value");
                std::memcpy(
                    data.Allocation
                        .At(uint64_t{data.Offset} + WriteOffset(pipeline, buffer) + used[buffer], 4, "stream output")
                        .data(),
                    &value, 4);
            }
            // A hole moves past its masked components too, but leaves the bytes there as they
            // were.
            used[buffer] += Bit(entry, component) ? 4 : 0;
        }
    }
    // The offsets move only after the last declaration, since components are placed from the
    // vertex's start. The step is the pitch, however many bytes were declared.
    for (uint32_t buffer = 0; buffer < kBufferCount; ++buffer) {
        WriteOffset(pipeline, buffer) += Bit(buffers, buffer) ? pipeline.State.StreamOutputBuffers[buffer].Pitch : 0;
    }
}

void WritePrimitive(SPipeline& pipeline, uint32_t control, const SPrimitive& primitive)
{
    const uint32_t stream = primitive.Stream;
    const uint32_t buffers = Bits(pipeline.State.Get(Command::StreamOutputDeclaration)[1], 4 * stream, 4 * stream + 3) &
                             Bits(control, 8, 11);
    // All or nothing: at offset 96, three vertices of pitch 16 need a size of at least 144, and
    // one selected buffer without room stops the writes to all.
    bool fits = true;
    for (uint32_t buffer = 0; buffer < kBufferCount; ++buffer) {
        const SStreamOutputBuffer& target = pipeline.State.StreamOutputBuffers[buffer];
        fits = fits && (!Bit(buffers, buffer) ||
                        WriteOffset(pipeline, buffer) + primitive.Vertices.size() * target.Pitch <= target.Data.Size);
    }
    const bool statistics = Bit(control, 25);
    // Counted ahead of the test, so primitives that found no room are included.
    pipeline.Registers.Count(statistics, Register::kStorageNeeded + kStreamCounterBytes * stream);
    if (fits) {
        pipeline.Registers.Count(statistics, Register::kPrimitivesWritten + kStreamCounterBytes * stream);
        for (const Vertex& vertex : primitive.Vertices) {
            WriteVertex(pipeline, stream, buffers, *vertex);
        }
    }
}

} // namespace

bool StreamOut(SPipeline& pipeline, const SPrimitive& primitive)
{
    const uint32_t control = pipeline.State.Get(Command::StreamOutput)[1];
    if (Bit(control, 31)) {
        WritePrimitive(pipeline, control, primitive);
    }
    // Whether the buffers had room plays no part here.
    return !Bit(control, 30) && primitive.Stream == Bits(control, 27, 28);
}

} // namespace Host::Gpu
