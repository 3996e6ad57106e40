#include "dudi/ia/fetch_kernels.h"
#include "dudi/ia/input_assembler_unit.h"
#include "dudi/pipeline/draw_parameters.h"
#include "platform/ddi/dxgi_format.h"
#include "tests/dudi/ia/ia_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace DUDI {
namespace {

using namespace DUDI::Test;

constexpr uint32_t kVec4 = DXGI_FORMAT_R32G32B32A32_UINT;

// Word w of every test buffer holds 0x1000 + w, so that what a fetch read names where it came from.
std::vector<uint32_t> Words(uint32_t bytes)
{
    // Rounds up so that a size off a word boundary still has data behind its last bytes: 15 bytes
    // give four words.
    std::vector<uint32_t> words((bytes + 3) / 4);
    for (uint32_t w = 0; w < words.size(); ++w)
        words[w] = 0x1000 + w;
    return words;
}

// Sizes are in bytes. Offset belongs to the buffer binding, and an element's own offset is added
// to it in Expected.
struct SSlot {
    uint32_t Bytes;
    uint32_t Stride;
    uint32_t Offset;
};

struct SGuardCase {
    const char* Name;
    std::vector<SElement> Elements; // slot 0 feeds register 0, slot 1 register 1
    SSlot Slots[2];
    SDrawParameters Draw;
    std::vector<uint16_t> Indices; // empty: non-indexed
};

// The four words that element `number` of a slot holds at `elementOffset`, or zeros when any byte of that element
// lies outside the buffer: each element is bounded on its own, whatever the slot's other elements of that number hold.
void Expected(const SSlot& slot, int64_t number, uint32_t elementOffset, uint32_t* words)
{
    std::memset(words, 0, 16);
    // 64-bit arithmetic keeps a negative element number negative instead of wrapping it to a large
    // offset.
    const int64_t start = int64_t{slot.Offset} + number * slot.Stride;
    const int64_t byte = start + elementOffset;
    // With 160 bytes, stride 16 and element offset 12, element 8 ends at byte 156 and is read,
    // while element 9 would end at 172 and gives zeros. The 16 is the size of the four-component
    // format that the cases use.
    if (number < 0 || byte + 16 > slot.Bytes) {
        return;
    }
    for (uint32_t i = 0; i < 4; ++i)
        words[i] = 0x1000 + static_cast<uint32_t>(byte / 4) + i;
}

SDrawParameters Points(uint32_t count)
{
    SDrawParameters draw = {};
    draw.VertexCount = count;
    draw.Kind = DrawKind::Draw;
    return draw;
}

SDrawParameters Instances(uint32_t count, uint32_t pieceFirst)
{
    SDrawParameters draw = Points(1);
    draw.Kind = DrawKind::DrawInstanced;
    draw.InstanceCount = count;
    draw.PieceFirstInstance = pieceFirst;
    return draw;
}

SDrawParameters IndexedPoints(uint32_t count, int32_t baseVertex)
{
    SDrawParameters draw = {};
    draw.IndexCount = count;
    draw.BaseVertex = baseVertex;
    draw.Kind = DrawKind::DrawIndexed;
    return draw;
}

void RunGuardCase(const SGuardCase& c, const SVertexProgram& shader, bool generated = false)
{
    CStandInFetchProgram fetch(c.Elements);
    // Has to come before SetState, which hands the fetch program to the unit.
    if (generated) {
        ASSERT_EQ(fetch.UseGeneratedProgram(), 0u);
    }
    auto unit = std::make_unique<CInputAssemblerUnit<4>>();
    ASSERT_EQ(unit->Initialize(), 0u);
    CRecordingUnit next;
    next.Follow(*unit);
    next.VerticesPerPrimitive = 1;
    CDrawStatePtr state = MakeDrawState(1);
    std::vector<std::unique_ptr<CTestBuffer>> buffers;
    for (uint32_t s = 0; s < 2; ++s) {
        const std::vector<uint32_t> words = Words(c.Slots[s].Bytes);
        buffers.push_back(std::make_unique<CTestBuffer>(words.data(), c.Slots[s].Bytes));
        state->VertexBuffers[s] = {buffers.back()->Twin(), 0, c.Slots[s].Stride, c.Slots[s].Offset};
    }
    std::unique_ptr<CTestBuffer> indices;
    if (!c.Indices.empty()) {
        indices = std::make_unique<CTestBuffer>(c.Indices.data(), static_cast<uint32_t>(c.Indices.size() * 2));
        state->IndexBuffer = indices->Twin();
        state->IndexFormat = DXGI_FORMAT_R16_UINT;
    }
    unit->SetState(state.get(), &fetch.Program(), 0, 0xFFFFFFFF, 0, nullptr, shader);
    ASSERT_EQ(unit->Draw(&c.Draw), 0u) << c.Name;

    // Draws without instancing leave InstanceCount at 0 and still make one instance, hence the 1.
    const uint32_t expectedPoints = (c.Indices.empty() ? c.Draw.VertexCount : c.Draw.IndexCount) *
                                    (c.Draw.InstanceCount ? c.Draw.InstanceCount : 1);
    ASSERT_EQ(next.Primitives.size(), expectedPoints) << c.Name;
    for (const SRecordedPrimitive& p : next.Primitives) {
        const SRecordedVertex& v = p.Vertices[0];
        for (const SElement& e : c.Elements) {
            uint32_t words[4];
            const SSlot& slot = c.Slots[e.Slot];
            // The register decides which part of the record to look at, not the slot: in the
            // overlapping case both elements come from slot 0.
            const uint32_t* read = e.Register == 0 ? v.Data : v.InstanceData;
            if (e.PerInstance) {
                // Step rate 0 stays on one element for all instances. Otherwise the instance ID,
                // which includes the piece's first instance, is divided: at rate 3, instances 4 to
                // 7 use elements 1, 1, 2 and 2. The start instance is added afterwards and is not
                // divided.
                const uint32_t element = e.StepRate == 0 ? 0 : v.InstanceId / e.StepRate;
                Expected(slot, int64_t{c.Draw.StartInstance} + element, e.Offset, words);
                EXPECT_EQ(std::memcmp(read, words, 16), 0)
                    << c.Name << " instance " << v.InstanceId << " read " << std::hex << read[0];
            } else {
                // The recorded vertex ID excludes the start or base vertex, so it is added here,
                // in 64 bits because the base may be negative.
                const int64_t first = c.Indices.empty() ? int64_t{c.Draw.StartVertex} : int64_t{c.Draw.BaseVertex};
                Expected(slot, first + v.VertexId, e.Offset, words);
                EXPECT_EQ(std::memcmp(read, words, 16), 0)
                    << c.Name << " vertex " << v.VertexId << " read " << std::hex << read[0];
            }
        }
    }
}

// The fields are slot, byte offset, format, per-instance flag, step rate and register.
const SElement kVertex = {0, 0, kVec4, 0, 0, 0};
const SSlot kRoomy = {4096, 16, 0};

// Reads past a buffer's end fault at its guard page unless the guards hold, and in-range data reads as stored.
const SGuardCase kGuardCases[] = {
    {"a buffer ending at its guard page", {kVertex}, {{160, 16, 0}, kRoomy}, Points(16), {}},
    {"an element at an offset reaching past the last stride",
     {{0, 12, kVec4, 0, 0, 0}},
     {{160, 16, 0}, kRoomy},
     Points(12),
     {}},
    {"two overlapping elements, each bounded by its own end",
     {kVertex, {0, 12, kVec4, 0, 0, 1}},
     {{160, 16, 0}, kRoomy},
     Points(12),
     {}},
    {"a binding offset at the buffer's end", {kVertex}, {{160, 16, 160}, kRoomy}, Points(4), {}},
    {"stride 0 over a buffer shorter than the element", {kVertex}, {{8, 0, 0}, kRoomy}, Points(5), {}},
    {"stride 0 over a buffer holding the element", {kVertex}, {{16, 0, 0}, kRoomy}, Points(5), {}},
    {"a start vertex near the end",
     {kVertex},
     {{160, 16, 0}, kRoomy},
     [] {
         // Vertices 7 to 12 are drawn from a buffer of ten: the first three are read and the last
         // three give zeros.
         SDrawParameters d = Points(6);
         d.StartVertex = 7;
         return d;
     }(),
     {}},
    {"a negative base vertex", {kVertex}, {{160, 16, 0}, kRoomy}, IndexedPoints(8, -2), {0, 1, 2, 3, 4, 5, 9, 12}},
    {"short instance data of step rate 2",
     {kVertex, {1, 0, kVec4, 1, 2, 1}},
     {kRoomy, {48, 16, 0}},
     Instances(8, 0),
     {}},
    {"instance data of step rate 0", {kVertex, {1, 0, kVec4, 1, 0, 1}}, {kRoomy, {16, 16, 0}}, Instances(3, 0), {}},
    {"instance data of step rate 0 in a later piece",
     {kVertex, {1, 0, kVec4, 1, 0, 1}},
     {kRoomy, {16, 16, 0}},
     Instances(3, 5),
     {}},
    {"instance data of step rate 3 in a piece starting off its step",
     {kVertex, {1, 0, kVec4, 1, 3, 1}},
     {kRoomy, {64, 16, 0}},
     Instances(4, 4),
     {}},
    {"a later piece of an instanced draw",
     {kVertex, {1, 0, kVec4, 1, 1, 1}},
     {kRoomy, {96, 16, 0}},
     Instances(4, 4),
     {}},
    {"a later piece with a start instance",
     {kVertex, {1, 0, kVec4, 1, 1, 1}},
     {kRoomy, {96, 16, 0}},
     [] {
         // Instances 2 to 4 plus start instance 2 use elements 4 to 6, and the 96 bytes end after
         // element 5.
         SDrawParameters d = Instances(3, 2);
         d.StartInstance = 2;
         return d;
     }(),
     {}},
    {"instance data of stride 0 shorter than the element",
     {kVertex, {1, 0, kVec4, 1, 1, 1}},
     {kRoomy, {4, 0, 0}},
     Instances(3, 0),
     {}},
};

TEST(VertexFetch, ReadsPastABuffersEndGiveZerosOneVertexAtATime)
{
    for (const SGuardCase& c : kGuardCases) {
        RunGuardCase(c, OneVertexProgram());
    }
}

TEST(VertexFetch, ReadsPastABuffersEndGiveZerosFourLanesAtATime)
{
    for (const SGuardCase& c : kGuardCases) {
        RunGuardCase(c, LaneProgram());
    }
}

// The same through the routines that the fetch-code generator makes for each layout.
TEST(VertexFetch, GeneratedProgramsReadZerosPastABuffersEnd)
{
    for (const SGuardCase& c : kGuardCases) {
        RunGuardCase(c, OneVertexProgram(), true);
        RunGuardCase(c, LaneProgram(), true);
    }
}

// The kernels as the state installs them, with the element numbers of the step kernel.
TEST(VertexFetch, TheStepKernelAdvancesItsElementNumbersByTheLaneCount)
{
    CStandInFetchProgram fetch({kVertex});
    const std::vector<uint32_t> words = Words(64);
    CTestBuffer buffer(words.data(), 64);
    SVertexBufferBinding bindings[kFetchStreams] = {};
    bindings[0] = {buffer.Twin(), 0, 16, 0};
    alignas(16) uint8_t destination[2080] = {};
    auto state = std::make_unique<SVertexFetchState>();
    // The first two fields are the highest and the lowest index. Index 7 lies past the four
    // elements that 64 bytes hold, which is why the guard flag is expected below.
    const SFetchDrawRange range = {7, 0, 0, 1, destination, 1, 4};
    PrepareVertexFetchState(fetch.Program(), *state, bindings, 0, 0, range);
    ASSERT_EQ(state->RangeGuardFlag, 1);
    state->StepRoutine()(&fetch.Program(), state.get());
    state->StepRoutine()(&fetch.Program(), state.get());
    // The lanes start at elements 0 to 3 and each call adds 4, so two calls leave 8 to 11.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(state->ElementNumbers[i], 8 + i);
    // The second call fetched elements 4 to 7, which lie past the buffer's 4.
    const auto* x = reinterpret_cast<const uint32_t*>(destination);
    // Elements 0 to 3 begin with 0x1000, 0x1004, 0x1008 and 0x100C, so zeros here cannot be the
    // first call's data.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(x[i], 0u);
    for (const SFetchStream& stream : state->Streams) {
        EXPECT_NE(stream.Address, reinterpret_cast<uint64_t>(ZeroVertexBlock));
    }
}

struct SFlagCase {
    const char* Name;
    SSlot Slot;
    int32_t BaseVertex;
    uint32_t Lowest;
    uint32_t Highest;
    uint8_t RangeGuard;
};

TEST(VertexFetch, PreparationSetsTheRangeGuardWhereAnIndexCanLeaveItsStream)
{
    // 160 bytes at stride 16 give 10 elements: highest index 9 fits and 10 does not. With base -3,
    // lowest index 2 lands on -1 and 3 on 0. At stride 0 the index plays no part, so even 1000
    // needs no guard once the element's 16 bytes fit.
    const SFlagCase cases[] = {
        {"base -3 below lowest index 2", {160, 16, 0}, -3, 2, 5, 1},
        {"base -3 at lowest index 3", {160, 16, 0}, -3, 3, 5, 0},
        {"highest index at the available count", {160, 16, 0}, 0, 0, 10, 1},
        {"highest index below it", {160, 16, 0}, 0, 0, 9, 0},
        {"offset at the buffer's end", {160, 16, 160}, 0, 0, 0, 1},
        {"stride 0 holding the element", {16, 0, 0}, -5, 0, 1000, 0},
        {"stride 0 short of the element", {15, 0, 0}, 0, 0, 0, 1},
    };
    CStandInFetchProgram fetch({kVertex});
    for (const SFlagCase& c : cases) {
        const std::vector<uint32_t> words = Words(c.Slot.Bytes);
        CTestBuffer buffer(words.data(), c.Slot.Bytes);
        SVertexBufferBinding bindings[kFetchStreams] = {};
        bindings[0] = {buffer.Twin(), 0, c.Slot.Stride, c.Slot.Offset};
        auto state = std::make_unique<SVertexFetchState>();
        // No destination is needed, as the test reads the prepared state and runs no fetch
        // routine.
        const SFetchDrawRange range = {c.Highest, c.Lowest, 0, 1, nullptr, 0, 4};
        PrepareIndexedVertexFetchState(fetch.Program(), *state, bindings, c.BaseVertex, 0, range);
        EXPECT_EQ(state->RangeGuardFlag, c.RangeGuard) << c.Name;
        // Slot 0 stays enabled even where the guard is set, and slot 1 is off because no element
        // reads it.
        EXPECT_EQ(state->Streams[0].Enabled, 1u) << c.Name;
        EXPECT_EQ(state->Streams[1].Enabled, 0u) << c.Name;
    }
}

} // namespace
} // namespace DUDI
