/*
 * Drives a CStreamOutputUnit with hand-made primitives and checks the bytes and counters it
 * leaves, in several tests against a plain model that replays the same primitives. g_declaration
 * is the state they share: Declare derives the shader's strides, masks and routines from it, and
 * both the copy routines and the model read it while writing. A test therefore fills it before
 * building an SChain and keeps it unchanged until its checks are done. SChain links head, unit and
 * counter and begins the draw; primitives then go through the head's pointers or the per-stream
 * writers, and ExpectMatches compares after the draw has ended.
 */
#include "dudi/objects/draw_state.h"
#include "dudi/objects/shader.h"
#include "dudi/pipeline/draw_parameters.h"
#include "dudi/stream_output/stream_output_unit.h"
#include "tests/dudi/ia/ia_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace DUDI {
namespace {

// Buffers and model both start out with this byte, so a write to a gap, to the bytes before the
// offset or to the spare tail shows up as a difference.
constexpr uint8_t kFill = 0xCD;

// One declaration entry: `count` components of register `reg` from component `component` on, at `offset` in the
// buffer's vertex; a register of kGap only takes room.
constexpr uint32_t kGap = 0xFFFFFFFF;
struct SDeclared {
    uint32_t buffer;
    uint32_t offset;
    uint32_t reg;
    uint32_t component;
    uint32_t count;
};

// What the copy routines of the test shader read: each stream's entries.
std::vector<SDeclared> g_declaration[kStreamCount];

// The write block is not asked which stream it belongs to, so the stream is a template argument
// and each stream gets a function of its own that finds its entries.
template <uint32_t Stream>
void ZOQ_MS_ABI CopyDeclared(const SStreamOutWriteBlock* block)
{
    const auto* registers = static_cast<const uint8_t*>(block->m_sourceVertex);
    for (const SDeclared& entry : g_declaration[Stream]) {
        // A gap copies nothing, so its bytes in the buffer keep what they held.
        if (entry.reg != kGap) {
            // A register is four components of 4 bytes. The entry {0, 24, 3, 1, 2} reads 8 bytes
            // from byte 16 * 3 + 4 * 1 = 52 of the vertex and puts them 24 bytes past buffer 0's
            // write pointer.
            std::memcpy(block->m_writePtrs[entry.buffer] + entry.offset,
                        registers + 16 * entry.reg + 4 * entry.component, 4 * entry.count);
        }
    }
}

// Indexed by stream: Declare installs routine s for stream s, so the order here must follow the
// template arguments.
constexpr CStreamOutputUnit::VertexWriter kCopyRoutines[kStreamCount] = {CopyDeclared<0>, CopyDeclared<1>,
                                                                         CopyDeclared<2>, CopyDeclared<3>};

// The unit after stream output: counts what it is handed.
class CForwardCounter : public CPipelineUnit {
public:
    uint32_t singles = 0;
    uint32_t batches = 0;
    // Holds the list pointers as handed over, not copies of the vertices, so entries are good for
    // comparing addresses.
    std::vector<SVertexRecord**> lists;

    static void TakePrimitive(CPipelineUnit* next, SVertexRecord** vertices)
    {
        // The downcast is unchecked: these callbacks may only be called with a CForwardCounter as
        // the next unit.
        auto* self = static_cast<CForwardCounter*>(next);
        ++self->singles;
        self->lists.push_back(vertices);
    }
    static void TakeBatch(CPipelineUnit* next, SVertexRecord** vertices)
    {
        auto* self = static_cast<CForwardCounter*>(next);
        ++self->batches;
        self->lists.push_back(vertices);
    }
};

struct SBufferSetup {
    uint32_t bytes; // 0: unbound
    uint32_t offset;
};

// A shader's stream-output part built as creation would from the entries: strides as the entries' sums, masks and
// active flags from the buffers they name, gaps included.
void Declare(CShaderWithStreamOutput& shader, uint32_t rasterizedStream)
{
    // Fields are only added to or raised here, never reset, so the shader must come in fresh, as
    // the one in each new SChain does.
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        for (const SDeclared& entry : g_declaration[s]) {
            shader.m_streamBufferMask[s] |= static_cast<uint8_t>(1u << entry.buffer);
            // The stride is the furthest end of any entry in the buffer. Entries at 0 with 4
            // components, at 16 with a gap of 2 and at 24 with 2 give max(16, 24, 32) = 32 bytes.
            shader.m_bufferStrides[entry.buffer] =
                std::max(shader.m_bufferStrides[entry.buffer], entry.offset + 4 * entry.count);
            shader.m_streamActive[s] = 1;
        }
        // A stream without entries gets no copy routine and stays inactive, with an empty buffer
        // mask.
        if (!g_declaration[s].empty()) {
            shader.m_streams[s].pfnWriteVertex.Entry = reinterpret_cast<uint64_t>(kCopyRoutines[s]);
            shader.m_hasOutput = 1;
        }
    }
    shader.m_rasterizedStream = rasterizedStream;
}

// A bound chain: a head unit, the stream-output unit and a counting next unit, with the draw begun.
struct SChain {
    CShaderWithStreamOutput shader;
    std::vector<std::unique_ptr<Test::CTestBuffer>> buffers;
    CTailUnit head;
    CStreamOutputUnit unit;
    CForwardCounter next;
    UnitEntry streamWriters[kStreamCount] = {};

    SChain(const SBufferSetup (&setup)[kStreamOutputBuffers], uint32_t topology, uint8_t checked,
           uint32_t rasterizedStream)
    {
        Declare(shader, rasterizedStream);
        SStreamOutputTargets targets = {};
        SDrawParameters draw = {};
        for (uint32_t b = 0; b < kStreamOutputBuffers; ++b) {
            std::vector<uint8_t> fill(std::max(setup[b].bytes, 1u), kFill);
            // An unbound slot still pushes a null pointer, so that an index into buffers stays the
            // same as the buffer's slot.
            buffers.push_back(setup[b].bytes ? std::make_unique<Test::CTestBuffer>(fill.data(), setup[b].bytes)
                                             : nullptr);
            targets.Targets[b] = setup[b].bytes ? buffers.back()->Twin() : nullptr;
            draw.StreamOutputOffsets[b] = setup[b].offset;
        }
        targets.Count = kStreamOutputBuffers;
        // The unit is given the address of the member, so the shader lives as long as the unit
        // that uses it.
        targets.Shader = &shader;
        draw.StreamOutputLimited = checked;
        unit.Setup(targets, draw, topology);
        head.LinkToStreamOutputUnit(&unit);
        unit.LinkToTailUnit(&next);
        // Set after LinkToTailUnit so that the counter's callbacks are the ones in place, whatever
        // the link itself installed.
        unit.m_pfnNextPrimitive = CForwardCounter::TakePrimitive;
        unit.m_pfnNextBatch = CForwardCounter::TakeBatch;
        unit.SelectStreamOutWriters(streamWriters);
        // The begin and end calls are passed the head itself, whereas primitives and batches are
        // passed the unit that follows it.
        head.m_pfnNextBeginDraw(&head);
    }
};

// Vertex records whose registers hold words that name the vertex, register and component.
std::vector<SVertexRecord> MakeVertices(uint32_t count, uint32_t seed)
{
    std::vector<SVertexRecord> vertices(count);
    for (uint32_t v = 0; v < count; ++v) {
        // Clears whatever the record holds besides the attributes, so that no indeterminate bytes
        // are left in it.
        std::memset(&vertices[v], 0, sizeof(SVertexRecord));
        for (uint32_t r = 0; r < kAttributeRegisters; ++r) {
            for (uint32_t c = 0; c < 4; ++c) {
                // The parts sit in different bits: seed 1, vertex 2, register 3, component 1 gives
                // 0x0100020D. A word copied from the wrong place, or left from an earlier seed,
                // therefore differs from the expected one.
                vertices[v].attributes[r][c] = (seed << 24) ^ (v << 8) ^ (r << 2) ^ c;
            }
        }
    }
    return vertices;
}

// The plain model of one stream's writing: whole primitives in order while they fit every buffer of the stream.
struct SStreamModel {
    // Stays at this value when the stream names no buffer, so nothing limits such a stream.
    uint32_t capacity = kUnlimitedVertices;
    uint32_t verticesWritten = 0;
    uint64_t needed = 0;
    uint64_t written = 0;
};

struct SModel {
    std::vector<std::vector<uint8_t>> bytes;
    SStreamModel streams[kStreamCount];
    uint32_t bufferVertices[kStreamOutputBuffers] = {};

    SModel(const SBufferSetup (&setup)[kStreamOutputBuffers], const CShaderWithStreamOutput& shader)
    {
        for (uint32_t b = 0; b < kStreamOutputBuffers; ++b) {
            bytes.emplace_back(setup[b].bytes, kFill);
        }
        for (uint32_t s = 0; s < kStreamCount; ++s) {
            for (uint32_t b = 0; b < kStreamOutputBuffers; ++b) {
                const uint32_t stride = shader.m_bufferStrides[b];
                // The shift binds tighter than the mask, so this tests bit b. The stride test
                // keeps the division below from dividing by zero.
                if ((shader.m_streamBufferMask[s] >> b & 1) && stride) {
                    // An offset at or past the end leaves no room; a plain unsigned subtraction
                    // would wrap to a huge one.
                    const uint32_t room = setup[b].bytes > setup[b].offset ? setup[b].bytes - setup[b].offset : 0;
                    // The tightest buffer decides for the whole stream, and a partial vertex at
                    // the end does not count: 2260 bytes of room at stride 32 hold 70 vertices.
                    streams[s].capacity = std::min(streams[s].capacity, room / stride);
                }
            }
        }
    }

    void Offer(uint32_t stream, SVertexRecord* const* vertices, uint32_t n, bool checked,
               const SBufferSetup (&setup)[kStreamOutputBuffers], const CShaderWithStreamOutput& shader)
    {
        SStreamModel& model = streams[stream];
        // Counted before the room check, so a primitive that is turned away is still needed.
        ++model.needed;
        // The sum is taken in 64 bits so that it can't wrap, and an exact fit passes: with room
        // for 20 vertices, 18 written and 3 more make 21 and are refused. Unchecked offers skip
        // this test, so the caller must supply buffers with room for all of them.
        if (checked && static_cast<uint64_t>(model.verticesWritten) + n > model.capacity) {
            return;
        }
        for (uint32_t i = 0; i < n; ++i) {
            for (const SDeclared& entry : g_declaration[stream]) {
                if (entry.reg == kGap) {
                    continue;
                }
                // With offset 64, stride 32, 3 vertices written and i = 1, an entry at 24 lands at
                // byte 64 + 4 * 32 + 24 = 216.
                const uint32_t at = setup[entry.buffer].offset +
                                    (model.verticesWritten + i) * shader.m_bufferStrides[entry.buffer] + entry.offset;
                std::memcpy(&bytes[entry.buffer][at], &vertices[i]->attributes[entry.reg][entry.component],
                            4 * entry.count);
            }
        }
        // Moves on only after the whole primitive is copied, since the positions above are counted
        // from the old value.
        model.verticesWritten += n;
        ++model.written;
        for (uint32_t b = 0; b < kStreamOutputBuffers; ++b) {
            // Each buffer the stream names advances by the same n, also when its entries are gaps,
            // because the mask includes those.
            bufferVertices[b] += (shader.m_streamBufferMask[stream] >> b & 1) ? n : 0;
        }
    }
};

void ExpectMatches(const SChain& chain, const SModel& model, const SBufferSetup (&setup)[kStreamOutputBuffers])
{
    for (uint32_t b = 0; b < kStreamOutputBuffers; ++b) {
        // An unbound slot has no CTestBuffer to compare with. For a bound one the whole buffer is
        // compared, not just the written range, which also catches stray writes.
        if (setup[b].bytes) {
            EXPECT_EQ(0, std::memcmp(chain.buffers[b]->Data(), model.bytes[b].data(), setup[b].bytes))
                << "buffer " << b;
            EXPECT_EQ(chain.unit.m_bufferState[b].verticesWritten, model.bufferVertices[b]) << "buffer " << b;
        }
    }
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        EXPECT_EQ(chain.unit.m_statistics[s].primitivesNeeded, model.streams[s].needed) << "stream " << s;
        EXPECT_EQ(chain.unit.m_statistics[s].primitivesWritten, model.streams[s].written) << "stream " << s;
        EXPECT_EQ(chain.unit.m_streamState[s].verticesWritten, model.streams[s].verticesWritten) << "stream " << s;
    }
}

class StreamOutputTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The declarations are global, so entries left here would be picked up by Declare in the
        // next test.
        for (auto& declaration : g_declaration) {
            declaration.clear();
        }
    }
};

// The direct path: batches then single primitives through the stream-0 writers that the link installs, into a
// buffer whose room ends a few bytes before its end; every primitive reaches the next unit, written or not.
struct SDirectCase {
    const char* name;
    uint32_t topology;
    uint32_t n;
    uint8_t checked;
    uint32_t batches;
    uint32_t singles;
    uint32_t roomVertices; // vertices that fit after the offset
};

TEST_F(StreamOutputTest, DirectPathWritesWholePrimitivesUpToTheCapacity)
{
    // n must agree with the topology code, where codes above 32 mean patches of code - 32
    // vertices. In the case with room for 70 vertices, 23 triangles take 69 and the next would
    // need 72, so writing ends within the first batch. The unchecked case needs exactly its room:
    // two batches of 32 triangles and 3 singles are 67 triangles, or 201 vertices.
    const SDirectCase cases[] = {
        {"points, full at once", 1, 1, 1, 2, 5, 150},
        {"triangles, full inside a batch", 4, 3, 1, 2, 4, 70},
        {"triangles, full on a single", 4, 3, 1, 1, 6, 110},
        {"triangles, unchecked with room", 4, 3, 0, 2, 3, 201},
        {"lines as a patch of 2", 34, 2, 1, 1, 3, 99},
        {"patches of 5, 19 a batch", 37, 5, 1, 3, 2, 150},
        {"patches of 32", 64, 32, 1, 2, 2, 100},
        {"no room", 4, 3, 1, 1, 1, 0},
    };
    for (const SDirectCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_declaration[0] = {{0, 0, 1, 0, 4}, {0, 16, kGap, 0, 2}, {0, 24, 3, 1, 2}, {1, 4, 7, 3, 1}};
        // Buffer 0: 32-byte vertices from offset 64, 20 spare bytes; buffer 1: 8-byte vertices, room for twice as many.
        const SBufferSetup setup[kStreamOutputBuffers] = {
            {64 + 32 * c.roomVertices + 20, 64}, {8 + 8 * 2 * c.roomVertices + 4, 8}, {0, 0}, {0, 0}};
        SChain chain(setup, c.topology, c.checked, 0);
        SModel model(setup, chain.shader);
        // Rounds down, so a batch may end in vertices that belong to no primitive; the model isn't
        // offered those.
        const uint32_t perBatch = kBatchVertices / c.n;
        auto vertices = MakeVertices(kBatchVertices, 1);
        std::vector<SVertexRecord*> list(kBatchVertices);
        for (uint32_t b = 0; b < c.batches + c.singles; ++b) {
            // A new seed for each call changes the data while the list keeps pointing at the same
            // records, so output that repeats an earlier call is noticed.
            auto primitive = MakeVertices(kBatchVertices, b + 2);
            for (uint32_t i = 0; i < kBatchVertices; ++i) {
                list[i] = &vertices[i];
                vertices[i] = primitive[i];
            }
            if (b < c.batches) {
                chain.head.m_pfnNextBatch(&chain.unit, list.data());
                for (uint32_t p = 0; p < perBatch; ++p) {
                    model.Offer(0, &list[p * c.n], c.n, c.checked, setup, chain.shader);
                }
            } else {
                // A single primitive uses the first n entries of the list.
                chain.head.m_pfnNextPrimitive(&chain.unit, list.data());
                model.Offer(0, list.data(), c.n, c.checked, setup, chain.shader);
            }
            // The next unit must get the very same list, also when the primitive found no room.
            EXPECT_EQ(chain.next.lists.back(), list.data());
        }
        chain.head.m_pfnNextEndDraw(&chain.head);
        ExpectMatches(chain, model, setup);
        EXPECT_EQ(chain.next.batches, c.batches);
        EXPECT_EQ(chain.next.singles, c.singles);
    }
}

// The buffer has 328 bytes, which is room for 20 vertices of 16 bytes. Six triangles take 18 of
// them and the seventh would need 21, so all 32 triangles of the batch are needed but 6 are
// written, and the current pointer rests on the first vertex not written.
TEST_F(StreamOutputTest, CheckedBatchStopsAtTheFirstPrimitiveThatDoesNotFit)
{
    g_declaration[0] = {{0, 0, 0, 0, 4}};
    const SBufferSetup setup[kStreamOutputBuffers] = {{16 * 20 + 8, 0}, {0, 0}, {0, 0}, {0, 0}};
    SChain chain(setup, 4, 1, 0);
    auto vertices = MakeVertices(kBatchVertices, 3);
    std::vector<SVertexRecord*> list(kBatchVertices);
    for (uint32_t i = 0; i < kBatchVertices; ++i) {
        list[i] = &vertices[i];
    }
    chain.head.m_pfnNextBatch(&chain.unit, list.data());
    EXPECT_EQ(chain.unit.m_statistics[0].primitivesNeeded, 32u);
    EXPECT_EQ(chain.unit.m_streamState[0].primitivesWritten, 6u);
    EXPECT_EQ(chain.unit.m_streamState[0].verticesWritten, 18u);
    EXPECT_EQ(chain.unit.m_currentVertexPtr, list.data() + 18);
    EXPECT_EQ(chain.next.batches, 1u);
}

// A geometry shader's four streams, each into its own buffers, emitted interleaved through the per-stream writers;
// only the rasterized stream reaches the next unit.
TEST_F(StreamOutputTest, PerStreamWritersKeepEachStreamToItsBuffersAndCounters)
{
    struct SCase {
        const char* name;
        uint32_t rasterizedStream;
        uint8_t checked;
    };
    const SCase cases[] = {
        {"rasterized 2, checked", 2, 1},
        {"rasterized 0, checked", 0, 1},
        {"rasterized 3, unchecked", 3, 0},
        {"none rasterized", kNoRasterizedStream, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each stream has its own buffer, with strides of 16, 16, 12 and 8 bytes. Stream 1 ends in
        // a gap and stream 2 starts at offset 4, so both leave bytes in each vertex that must stay
        // untouched.
        g_declaration[0] = {{0, 0, 0, 0, 4}};
        g_declaration[1] = {{1, 0, 2, 1, 3}, {1, 12, kGap, 0, 1}};
        g_declaration[2] = {{2, 4, 5, 0, 2}};
        g_declaration[3] = {{3, 0, 1, 2, 2}};
        // Streams 1 and 3 run out of room on the checked draws; every buffer has room for all when unchecked.
        const uint32_t tight = c.checked ? 1 : 4;
        // On checked draws buffer 1 holds 7 vertices, or 3 lines, and buffer 3 holds 10, or 5
        // lines. With tight at 4 they hold 28 and 40, enough for the 18 and 20 vertices offered to
        // them.
        const SBufferSetup setup[kStreamOutputBuffers] = {
            {16 * 60, 0}, {48 + 16 * 7 * tight + 9, 48}, {12 * 60 + 3, 0}, {8 * 10 * tight + 4, 4}};
        SChain chain(setup, 2, c.checked, c.rasterizedStream);
        SModel model(setup, chain.shader);
        std::vector<SVertexRecord> vertices;
        std::vector<SVertexRecord*> list(2);
        uint32_t forwarded = 0;
        for (uint32_t k = 0; k < 48; ++k) {
            // Gives the repeating order 0, 3, 2, 1, 0, so over 48 lines the streams 0 to 3 are
            // offered 19, 9, 10 and 10.
            const uint32_t stream = (k * 7 + k / 5) % kStreamCount;
            auto pair = MakeVertices(2, k);
            list = {&pair[0], &pair[1]};
            chain.streamWriters[stream](&chain.unit, list.data());
            model.Offer(stream, list.data(), 2, c.checked, setup, chain.shader);
            // Room plays no part here: a line of the rasterized stream is forwarded even when it
            // wasn't written.
            forwarded += stream == c.rasterizedStream ? 1 : 0;
        }
        chain.head.m_pfnNextEndDraw(&chain.head);
        ExpectMatches(chain, model, setup);
        EXPECT_EQ(chain.next.singles, forwarded);
        EXPECT_EQ(chain.next.batches, 0u);
    }
}

// A stream that streams nothing: when it is the rasterized one its primitives are still drawn, else dropped; either
// way no buffer limits it, so every primitive offered to it counts as needed and written, on that stream alone.
TEST_F(StreamOutputTest, StreamWithoutEntriesCountsWhatItIsOfferedAndForwardsOnlyWhenRasterized)
{
    for (const uint32_t rasterized : {1u, 2u}) {
        SCOPED_TRACE(rasterized);
        // Only stream 0 has entries, so the shader does have output while stream 1, the one used
        // below, has none.
        g_declaration[0] = {{0, 0, 0, 0, 4}};
        const SBufferSetup setup[kStreamOutputBuffers] = {{160, 0}, {0, 0}, {0, 0}, {0, 0}};
        SChain chain(setup, 1, 1, rasterized);
        auto vertex = MakeVertices(1, 9);
        SVertexRecord* list[] = {&vertex[0]};
        for (uint32_t k = 0; k < 3; ++k) {
            chain.streamWriters[1](&chain.unit, list);
        }
        chain.head.m_pfnNextEndDraw(&chain.head);
        EXPECT_EQ(chain.next.singles, rasterized == 1 ? 3u : 0u);
        for (uint32_t s = 0; s < kStreamCount; ++s) {
            const uint64_t offered = s == 1 ? 3 : 0;
            EXPECT_EQ(chain.unit.m_statistics[s].primitivesNeeded, offered) << "stream " << s;
            EXPECT_EQ(chain.unit.m_statistics[s].primitivesWritten, offered) << "stream " << s;
        }
        // The stream's written count rises without any buffer's count following, as its buffer
        // mask is empty.
        for (const SStreamOutBufferState& buffer : chain.unit.m_bufferState) {
            EXPECT_EQ(buffer.verticesWritten, 0u);
        }
    }
}

// Unbound buffers and buffers without room: nothing is written, every primitive is still needed.
TEST_F(StreamOutputTest, StreamWithAnUnboundOrFullBufferWritesNothing)
{
    // Buffer 0 alone could take 160 / 16 = 10 vertices, but the stream also names buffer 1, which
    // is unbound, and that brings the capacity of the whole stream to 0.
    g_declaration[0] = {{0, 0, 0, 0, 4}, {1, 0, 1, 0, 1}};
    const SBufferSetup setup[kStreamOutputBuffers] = {{160, 0}, {0, 0}, {0, 0}, {0, 0}};
    SChain chain(setup, 1, 1, 0);
    // The capacity is already settled once the draw has begun, before any primitive is offered.
    EXPECT_EQ(chain.unit.m_streamState[0].capacity, 0u);
    auto vertex = MakeVertices(1, 4);
    SVertexRecord* list[] = {&vertex[0]};
    chain.head.m_pfnNextPrimitive(&chain.unit, list);
    chain.head.m_pfnNextEndDraw(&chain.head);
    SModel model(setup, chain.shader);
    model.Offer(0, list, 1, true, setup, chain.shader);
    ExpectMatches(chain, model, setup);
    EXPECT_EQ(chain.next.singles, 1u);
}

// A list and a patch with the same number of vertices must select the same pair of writers: code
// 33 is a patch of 1 and matches points, 34 matches lines and 35 matches triangles, while 36 is a
// patch of 4 and must differ from triangles.
TEST_F(StreamOutputTest, SelectorsTakeTheVertexCountFromListAndPatchCodes)
{
    g_declaration[0] = {{0, 0, 0, 0, 4}};
    const SBufferSetup setup[kStreamOutputBuffers] = {{160, 0}, {0, 0}, {0, 0}, {0, 0}};
    SChain chain(setup, 1, 1, 0);
    const auto pairFor = [&](uint32_t topology) {
        chain.unit.m_topology = topology;
        // Prefilled with known functions, so that a selector that leaves the pair alone can be
        // told from one that replaces it.
        UnitEntry pair[2] = {CTailUnit::TakePrimitive, CTailUnit::TakeBatch};
        CStreamOutputUnit::Selector(0, true)(&chain.unit, &pair[0], &pair[1]);
        return std::make_pair(pair[0], pair[1]);
    };
    EXPECT_EQ(pairFor(33), pairFor(1));
    EXPECT_EQ(pairFor(34), pairFor(2));
    EXPECT_EQ(pairFor(35), pairFor(4));
    EXPECT_NE(pairFor(36), pairFor(4));
    const std::pair<UnitEntry, UnitEntry> untouched = {CTailUnit::TakePrimitive, CTailUnit::TakeBatch};
    // 32 and 65 lie just outside the patch codes 33 to 64, which pins both ends of the range.
    for (const uint32_t unhandled : {0u, 3u, 5u, 12u, 32u, 65u}) {
        EXPECT_EQ(pairFor(unhandled), untouched) << unhandled;
    }
    EXPECT_EQ(StreamOutputVertexCount(36), 4u);
    EXPECT_EQ(StreamOutputVertexCount(64), 32u);
}

} // namespace
} // namespace DUDI
