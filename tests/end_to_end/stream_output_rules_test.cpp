// Stream output by Direct3D's rules: each row draws points v, whose second register is (v, 100 + v, 200 + v, 300 + v),
// through a vertex shader and perhaps a geometry shader, streams them by the row's declaration into buffers that hold
// kUntouched, and compares the buffers, the statistics of each stream, the overflow predicates, what an automatic draw
// of buffer 0 draws afterwards and what a draw predicated on the overflow does, with what the rules give, on every
// generation, both device kinds and each interface version, in step and with the processor lagging.
//
// The rules:
// - a vertex shader's outputs are streamed as they are where no geometry shader is bound;
// - an entry streams its register's components of the mask in order, from its first one, packed;
// - a gap entry takes room for its components and leaves the bytes there as they were;
// - a stride wider than the entries leaves the rest of each vertex as it was;
// - each buffer takes the entries of its slot, at its own stride;
// - the offset of SOSetTargets is where the first vertex lands; -1 appends where the last draw into the buffer stopped,
//   also where the buffer was unbound and bound again, to the same slot or another, with or without draws between,
//   and on a buffer that was never streamed into, whose filled size is 0;
// - a buffer too small takes the whole primitives that fit and nothing of the next; the statistics count those
//   written and all that were needed, and a stream whose needed primitives were not all written overflowed;
// - the overflow predicate of any stream is the or of those of each; a draw predicated on it with the value TRUE is
//   skipped when it is true and drawn when it is false;
// - a slot that the declaration writes with no buffer bound is a full buffer: its stream writes nothing to any of its
//   buffers and counts every primitive as needed and none as written; a buffer bound to a slot that the declaration
//   does not write is ignored;
// - each stream of a geometry shader streams what it emits into its own buffers and counts and overflows on its own;
// - DrawAuto draws as many vertices of buffer 0 as the streaming filled, its offset included, at the vertex stride,
//   from the vertex buffer's offset on, and nothing where that offset is at or past the filled size;
// - only the rasterized stream of a geometry shader's streams reaches the rasterizer, none with
//   D3D11_SO_NO_RASTERIZED_STREAM, and every stream is streamed out whichever that is.
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr uint32_t kAppendOffset = 0xFFFFFFFF; // SOSetTargets' offset that appends
constexpr uint32_t kGap = 0xFFFFFFFF;          // a declaration entry that only takes room
constexpr uint32_t kStreams = 4;
constexpr uint32_t kNotDrawn = 0x5EEDF00D; // what the buffers of the draws after the streaming hold until drawn

// What the statistics of one stream count.
struct SCount {
    uint64_t Written = 0;
    uint64_t Needed = 0;
};

constexpr uint32_t kNone = 0xFFFFFFFF; // a slot left without a buffer

// SOSetTargets of the row's buffers of the given indices, slot by slot (kNone for none), all at one offset, and a
// draw of the first `Points` points after it, unless that is 0; with `ReadsBuffer0`, the row's buffer 0 is vertex
// buffer 1 for that draw, which the input layout does not read.
struct SBinding {
    std::vector<uint32_t> Buffers;
    uint32_t Offset;
    uint32_t Points;
    bool ReadsBuffer0 = false;
};

struct SRow {
    const char* Name;
    const char* Geometry; // none: the vertex shader's outputs are streamed
    SStreamOutputDescription Output;
    std::vector<uint32_t> Room;    // words of each buffer
    std::vector<uint32_t> Offsets; // SOSetTargets' offset of each draw, for every buffer
    uint32_t Points;               // of each draw, or at most of one
    D3D10_DDI_PRIMITIVE_TOPOLOGY Topology;
    std::vector<std::vector<uint32_t>> Expected; // each buffer whole
    std::array<SCount, kStreams> Counts;
    uint32_t AutoStride;             // of buffer 0's vertices for DrawAuto
    std::vector<uint32_t> AutoDrawn; // the first word of each vertex that DrawAuto draws
    // Needs an adapter of feature level 11: a program of shader model 5, or a buffer of several entries beside
    // others, which adapters of level 10 stream one element to each.
    bool OfLevel11 = false;
    std::vector<SBinding> Bindings = {}; // in place of Offsets, which bind every buffer in its own slot
    uint32_t AutoOffset = 0;             // of buffer 0 as the vertex buffer of DrawAuto
};

constexpr char kVertexShader[] = "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; "
                                 "dcl_output o1.xyzw; mov o0, v0; mov o1, v1; ret";

// The words of point v's second register that `mask` takes, in order.
std::vector<uint32_t> Components(uint32_t v, uint32_t mask)
{
    std::vector<uint32_t> words;
    for (uint32_t c = 0; c < 4; ++c) {
        if (mask & (1u << c)) {
            words.push_back(100 * c + v);
        }
    }
    return words;
}

// A buffer of `words` whose vertices of `stride` words, from `first` on, are `vertex(n)`, each padded with kUntouched.
std::vector<uint32_t> Buffer(uint32_t words, uint32_t stride, uint32_t first, uint32_t count,
                             const std::function<std::vector<uint32_t>(uint32_t)>& vertex)
{
    std::vector<uint32_t> buffer(words, kUntouched);
    for (uint32_t n = 0; n < count; ++n) {
        const std::vector<uint32_t> written = vertex(n);
        std::copy(written.begin(), written.end(), buffer.begin() + (first + n) * stride);
    }
    return buffer;
}

std::vector<uint32_t> Sequence(uint32_t first, uint32_t count)
{
    std::vector<uint32_t> words(count);
    for (uint32_t k = 0; k < count; ++k) {
        words[k] = first + k;
    }
    return words;
}

// Two streams of points: each point emits (v, v) and (v, 100 + v) on stream 1 around itself on stream 0.
constexpr char kTwoStreams[] =
    "gs_5_0; dcl_input v[1][0].xyzw; dcl_input v[1][1].xyzw; dcl_inputprimitive point; dcl_stream m0; "
    "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_stream m1; "
    "dcl_maxout 3; mov o0, v[0][0]; mov o1, v[0][1]; mov o1.y, v[0][1].x; emit_stream m1; "
    "mov o0, v[0][0]; mov o1, v[0][1]; emit_stream m0; "
    "mov o0, v[0][0]; mov o1, v[0][1]; emit_stream m1; ret";

std::vector<SRow> Rows()
{
    const auto whole = [](uint32_t v) { return Components(v, 0xF); };
    std::vector<SRow> rows = {
        {"a vertex shader streamed without a geometry shader",
         nullptr,
         {.Entries = {{0, 0, 1, 0xF}}, .Strides = {16}},
         {4 * 6},
         {0},
         4,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         {Buffer(4 * 6, 4, 0, 4, whole)},
         {{{4, 4}}},
         16,
         Sequence(0, 4)},
        {"component ranges from y and from w around a gap of one component",
         nullptr,
         {.Entries = {{0, 0, 1, 0x6}, {0, 0, kGap, 0x1}, {0, 0, 1, 0x8}}, .Strides = {16}},
         {4 * 5},
         {0},
         4,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         {Buffer(4 * 5, 4, 0, 4,
                 [](uint32_t v) {
                     return std::vector<uint32_t>{100 + v, 200 + v, kUntouched, 300 + v};
                 })},
         {{{4, 4}}},
         16,
         Sequence(100, 4)},
        {"a stride wider than the entries",
         nullptr,
         {.Entries = {{0, 0, 1, 0x3}}, .Strides = {20}},
         {5 * 4},
         {0},
         3,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         {Buffer(5 * 4, 5, 0, 3, [](uint32_t v) { return Components(v, 0x3); })},
         {{{3, 3}}},
         20,
         Sequence(0, 3)},
        {"two buffers, each with its slot's entries at its own stride",
         nullptr,
         {.Entries = {{0, 1, 1, 0xC}, {0, 0, 1, 0x1}, {0, 1, 1, 0x2}}, .Strides = {4, 12}},
         {8, 3 * 6},
         {0},
         4,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         {Buffer(8, 1, 0, 4, [](uint32_t v) { return Components(v, 0x1); }),
          Buffer(3 * 6, 3, 0, 4,
                 [](uint32_t v) {
                     return std::vector<uint32_t>{200 + v, 300 + v, 100 + v};
                 })},
         {{{4, 4}}},
         4,
         Sequence(0, 4),
         true},
        {"streaming from an offset, DrawAuto counting from the buffer's start",
         nullptr,
         {.Entries = {{0, 0, 1, 0xF}}, .Strides = {16}},
         {4 * 7},
         {32},
         4,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         {Buffer(4 * 7, 4, 2, 4, whole)},
         {{{4, 4}}},
         16,
         {kUntouched, kUntouched, 0, 1, 2, 3}},
        {"a draw appended with -1 after a draw from an offset",
         nullptr,
         {.Entries = {{0, 0, 1, 0xF}}, .Strides = {16}},
         {4 * 8},
         {16, kAppendOffset},
         3,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         {Buffer(4 * 8, 4, 1, 6, [](uint32_t n) { return Components(n % 3, 0xF); })},
         {{{6, 6}}},
         16,
         {kUntouched, 0, 1, 2, 0, 1, 2}},
        {"a buffer too small for the lines takes the whole ones that fit",
         nullptr,
         {.Entries = {{0, 0, 1, 0x1}}, .Strides = {4}},
         {5},
         {0},
         8,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST,
         {Buffer(5, 1, 0, 4, [](uint32_t v) { return Components(v, 0x1); })},
         {{{2, 4}}},
         4,
         Sequence(0, 4)},
        {"an append that outgrows the buffer takes what fits, and counts what was needed",
         nullptr,
         {.Entries = {{0, 0, 1, 0x1}}, .Strides = {4}},
         {3},
         {0, kAppendOffset},
         2,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         {{0, 1, 0}},
         {{{3, 4}}},
         4,
         {0, 1, 0}},
        {"two streams into two buffers, the second too small for stream 1",
         kTwoStreams,
         {.Entries = {{0, 0, 1, 0x3}, {1, 1, 1, 0x3}}, .Strides = {8, 8}},
         {2 * 3, 2 * 5 + 1},
         {0},
         3,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         {Buffer(2 * 3, 2, 0, 3, [](uint32_t v) { return Components(v, 0x3); }),
          Buffer(2 * 5 + 1, 2, 0, 5,
                 [](uint32_t n) {
                     const uint32_t v = n / 2;
                     return std::vector<uint32_t>{v, 100 * (n % 2) + v};
                 })},
         {{{3, 3}, {5, 6}}},
         8,
         Sequence(0, 3),
         true},
    };
    const SStreamOutputDescription wholeVertices = {.Entries = {{0, 0, 1, 0xF}}, .Strides = {16}};
    // One component to each of two buffers, as a declaration of Direct3D 10 can have it.
    const SStreamOutputDescription twoSlots = {.Entries = {{0, 0, 1, 0x1}, {0, 1, 1, 0x2}}, .Strides = {4, 4}};
    rows.push_back({.Name = "an append to a buffer never streamed into lands at its start",
                    .Output = wholeVertices,
                    .Room = {4 * 5},
                    .Offsets = {kAppendOffset},
                    .Points = 3,
                    .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                    .Expected = {Buffer(4 * 5, 4, 0, 3, whole)},
                    .Counts = {{{3, 3}}},
                    .AutoStride = 16,
                    .AutoDrawn = Sequence(0, 3)});

    // Buffers unbound and bound again, perhaps elsewhere, with no draw between or with one that streams into no buffer,
    // which counts its points as needed and writes none.
    struct SRebinding {
        const char* Name;
        std::vector<SBinding> Bindings;
        uint64_t Needed;
    };
    const SRebinding rebindings[] = {
        {"an append after the buffer was unbound and bound again with no draw between",
         {{{0}, 0, 3}, {{}, 0, 0}, {{0}, kAppendOffset, 3}},
         6},
        {"an append after a draw with no buffer bound", {{{0}, 0, 3}, {{}, 0, 3}, {{0}, kAppendOffset, 3}}, 9},
        {"an append after a draw that had the buffer as a vertex buffer",
         {{{0}, 0, 3}, {{}, 0, 3, true}, {{0}, kAppendOffset, 3}},
         9},
    };
    for (const SRebinding& each : rebindings) {
        rows.push_back({.Name = each.Name,
                        .Output = wholeVertices,
                        .Room = {4 * 8},
                        .Points = 3,
                        .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                        .Expected = {Buffer(4 * 8, 4, 0, 6, [](uint32_t n) { return Components(n % 3, 0xF); })},
                        .Counts = {{{6, each.Needed}}},
                        .AutoStride = 16,
                        .AutoDrawn = {0, 1, 2, 0, 1, 2},
                        .Bindings = each.Bindings});
    }
    // Buffers A and B in slots 0 and 1 take a point; C and B (appending) three; B and A (appending) two.
    const SRebinding moves[] = {
        {"appends of buffers that changed slots, each behind what it holds",
         {{{0, 1}, 0, 1}, {{2, 1}, kAppendOffset, 3}, {{1, 0}, kAppendOffset, 2}},
         6},
        {"appends of buffers that changed slots after a draw with none bound",
         {{{0, 1}, 0, 1}, {{2, 1}, kAppendOffset, 3}, {{}, 0, 3}, {{1, 0}, kAppendOffset, 2}},
         9},
    };
    for (const SRebinding& each : moves) {
        rows.push_back({.Name = each.Name,
                        .Output = twoSlots,
                        .Room = {8, 8, 8},
                        .Points = 3,
                        .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                        .Expected = {{0, 100, 101, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched},
                                     {100, 100, 101, 102, 0, 1, kUntouched, kUntouched},
                                     {0, 1, 2, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched}},
                        .Counts = {{{6, each.Needed}}},
                        .AutoStride = 4,
                        .AutoDrawn = {0, 100, 101},
                        .Bindings = each.Bindings});
    }

    // A declared slot without a buffer stops its stream, also in the buffers that are bound, which were bound at 0 and
    // so have a filled size of 0.
    const std::vector<uint32_t> untouched(8, kUntouched);
    const SRebinding unbound[] = {
        {"the second of two declared slots without a buffer", {{{0}, 0, 4}}, 4},
        {"the first of two declared slots without a buffer", {{{kNone, 1}, 0, 4}}, 4},
        {"no declared slot with a buffer", {{{}, 0, 4}}, 4},
    };
    for (const SRebinding& each : unbound) {
        rows.push_back({.Name = each.Name,
                        .Output = twoSlots,
                        .Room = {8, 8},
                        .Points = 4,
                        .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                        .Expected = {untouched, untouched},
                        .Counts = {{{0, each.Needed}}},
                        .AutoStride = 4,
                        .Bindings = each.Bindings});
    }
    // One of a slot that the declaration does not write changes nothing.
    rows.push_back({.Name = "a buffer in a slot that the declaration does not write",
                    .Output = wholeVertices,
                    .Room = {4 * 5, 8},
                    .Points = 4,
                    .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                    .Expected = {Buffer(4 * 5, 4, 0, 4, whole), untouched},
                    .Counts = {{{4, 4}}},
                    .AutoStride = 16,
                    .AutoDrawn = Sequence(0, 4),
                    .Bindings = {{{0, 1}, 0, 4}}});

    // DrawAuto from vertex buffer offsets of four points streamed at 16 bytes, 64 filled: (64 - offset) / 16 whole
    // vertices, or none.
    struct SAutoOffset {
        const char* Name;
        uint32_t StreamedAt;
        uint32_t Offset;
        std::vector<uint32_t> Drawn;
    };
    const SAutoOffset autoOffsets[] = {
        {"DrawAuto from an offset inside what was streamed", 0, 32, {2, 3}},
        {"DrawAuto from the filled size", 0, 64, {}},
        {"DrawAuto from past the filled size", 0, 80, {}},
        {"DrawAuto from an offset below where the streaming began", 32, 16, {kUntouched, 0, 1, 2, 3}},
    };
    for (const SAutoOffset& each : autoOffsets) {
        rows.push_back({.Name = each.Name,
                        .Output = wholeVertices,
                        .Room = {4 * 7},
                        .Offsets = {each.StreamedAt},
                        .Points = 4,
                        .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                        .Expected = {Buffer(4 * 7, 4, each.StreamedAt / 16, 4, whole)},
                        .Counts = {{{4, 4}}},
                        .AutoStride = 16,
                        .AutoDrawn = each.Drawn,
                        .AutoOffset = each.Offset});
    }
    return rows;
}

// What a row left: its buffers, each stream's statistics and overflow, the overflow of any stream, the first word
// of each vertex that DrawAuto drew, and whether a draw predicated on the overflow with the value TRUE was drawn.
struct SOutcome {
    std::vector<std::vector<uint32_t>> Buffers;
    std::array<SCount, kStreams> Counts;
    std::array<bool, kStreams> Overflowed;
    bool AnyOverflowed;
    std::vector<uint32_t> AutoDrawn;
    bool PredicatedDrawn;
};

// Streams each point's first word into a new buffer of `room` words that hold `untouched`, bound in place of the
// row's.
CResource StreamFirstWords(CDevice& device, uint32_t room, uint32_t untouched = kUntouched)
{
    const Shader::SShader firstWord = Shader::Assemble("vs_4_0; dcl_input v0.x; dcl_output o0.x; mov o0.x, v0.x; ret");
    device.SetShader(device.CreateShader(firstWord));
    device.SetShader(device.CreateStreamOutputShader(firstWord, {.Entries = {{0, 0, 0, 0x1}}, .Strides = {4}}));
    device.SetInputLayout(
        device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    const std::vector<uint32_t> before(room, untouched);
    const CResource words = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(before));
    device.SetStreamOutputTargets({words});
    return words;
}

// The bindings of a row, each followed by its draw.
std::vector<SBinding> BindingsOf(const SRow& row)
{
    if (!row.Bindings.empty()) {
        return row.Bindings;
    }
    std::vector<SBinding> bindings;
    for (const uint32_t offset : row.Offsets) {
        bindings.push_back({Sequence(0, static_cast<uint32_t>(row.Room.size())), offset, row.Points});
    }
    return bindings;
}

SOutcome Stream(const SRow& row, CDevice& device)
{
    std::vector<Shader::Registers> vertices(row.Points);
    for (uint32_t v = 0; v < row.Points; ++v) {
        vertices[v][0] = {0, 0, 0, std::bit_cast<uint32_t>(1.0f)};
        vertices[v][1] = {v, 100 + v, 200 + v, 300 + v};
    }
    BindRegisterVertices(device, vertices, 2);
    device.SetTopology(row.Topology);
    device.SetShader(device.CreateShader(kVertexShader));
    device.SetShader(
        device.CreateStreamOutputShader(Shader::Assemble(row.Geometry ? row.Geometry : kVertexShader), row.Output));
    device.SetShader(device.CreateShader(kPlainPixelShader));
    const CResource target = device.CreateResource({.Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(1, 1);
    std::vector<CResource> buffers;
    for (const uint32_t words : row.Room) {
        const std::vector<uint32_t> untouched(words, kUntouched);
        buffers.push_back(
            device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT | D3D10_DDI_BIND_VERTEX_BUFFER, std::span(untouched)));
    }
    // A device of Direct3D 10 has the statistics and the overflow of stream 0 alone.
    const uint32_t streams = device.GetInterface() == Interface::Direct3D11 ? kStreams : 1;
    std::vector<CQuery> counts, overflows;
    for (uint32_t stream = 0; stream < streams; ++stream) {
        counts.push_back(device.CreateQuery(
            streams == 1 ? D3D10DDI_QUERY_STREAMOUTPUTSTATS
                         : static_cast<D3D10DDI_QUERY>(D3D11DDI_QUERY_STREAMOUTPUTSTATS_STREAM0 + stream)));
        overflows.push_back(device.CreateQuery(
            streams == 1 ? D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE
                         : static_cast<D3D10DDI_QUERY>(D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM0 + stream)));
    }
    const CQuery anyOverflow = device.CreateQuery(D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE);
    for (uint32_t stream = 0; stream < streams; ++stream) {
        device.Begin(counts[stream]);
        device.Begin(overflows[stream]);
    }
    device.Begin(anyOverflow);
    for (const SBinding& binding : BindingsOf(row)) {
        std::vector<CResource> bound;
        for (const uint32_t buffer : binding.Buffers) {
            bound.push_back(buffer == kNone ? CResource{} : buffers[buffer]);
        }
        device.SetStreamOutputTargets(bound, binding.Offset);
        if (binding.ReadsBuffer0) {
            device.SetVertexBuffer(1, buffers[0], 16);
        }
        if (binding.Points != 0) {
            device.Draw(binding.Points);
        }
        if (binding.ReadsBuffer0) {
            device.SetVertexBuffer(1, CResource{}, 0);
        }
    }
    for (uint32_t stream = 0; stream < streams; ++stream) {
        device.End(counts[stream]);
        device.End(overflows[stream]);
    }
    device.End(anyOverflow);
    device.SetStreamOutputTargets({});

    const CResource drawn = StreamFirstWords(device, row.Room[0] + 1, kNotDrawn);
    device.SetVertexBuffer(0, buffers[0], row.AutoStride, row.AutoOffset);
    device.DrawAuto();
    const CResource predicated = StreamFirstWords(device, 1, kNotDrawn);
    device.SetVertexBuffer(0, buffers[0], row.AutoStride);
    device.SetPredication(anyOverflow, true);
    device.Draw(1);
    device.SetPredication(CQuery{});
    device.SetStreamOutputTargets({});

    SOutcome outcome = {};
    for (const CResource& buffer : buffers) {
        outcome.Buffers.push_back(device.Read<uint32_t>(buffer));
    }
    for (uint32_t stream = 0; stream < streams; ++stream) {
        const auto counted = device.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(counts[stream]);
        outcome.Counts[stream] = {counted.NumPrimitivesWritten, counted.PrimitivesStorageNeeded};
        outcome.Overflowed[stream] = device.GetData<BOOL>(overflows[stream]) != 0;
    }
    outcome.AnyOverflowed = device.GetData<BOOL>(anyOverflow) != 0;
    outcome.AutoDrawn = device.Read<uint32_t>(drawn);
    outcome.PredicatedDrawn = device.Read<uint32_t>(predicated)[0] != kNotDrawn;
    return outcome;
}

// Each row on each interface version whose devices it can make on the profile: those of feature level 11 need
// Direct3D 11 and an adapter of that level.
std::vector<std::pair<SRow, Interface>> RowsAndInterfaces(std::string_view profile)
{
    std::vector<std::pair<SRow, Interface>> runs;
    for (const SRow& row : Rows()) {
        if (row.OfLevel11 && profile == "welk") {
            continue;
        }
        for (const Interface interface : {Interface::Direct3D10_0, Interface::Direct3D10_1, Interface::Direct3D11}) {
            if (!row.OfLevel11 || interface == Interface::Direct3D11) {
                runs.emplace_back(row, interface);
            }
        }
    }
    return runs;
}

class StreamOutputRules : public testing::TestWithParam<SRun> {};

TEST_P(StreamOutputRules, StreamWhatTheRulesGive)
{
    const SRun& run = GetParam();
    for (const auto& [row, interface] : RowsAndInterfaces(run.Profile)) {
        SCOPED_TRACE(testing::Message() << row.Name << ", interface " << static_cast<int>(interface));
        const std::unique_ptr<SKindsMachine> machine = MachineOfKind(
            run.Profile, run.IsSwitching ? CDeviceKindSetting::kSwitchingMode : CDeviceKindSetting::kPassThroughMode);
        CDevice device(*machine->Adapter, interface);
        machine->Kernel.HoldBatches(run.Lags);
        const SOutcome outcome = Stream(row, device);
        EXPECT_EQ(outcome.Buffers, row.Expected);
        bool anyOverflowed = false;
        for (uint32_t stream = 0; stream < kStreams; ++stream) {
            SCOPED_TRACE("stream " + std::to_string(stream));
            const SCount& expected = row.Counts[stream];
            EXPECT_EQ(outcome.Counts[stream].Written, expected.Written);
            EXPECT_EQ(outcome.Counts[stream].Needed, expected.Needed);
            EXPECT_EQ(outcome.Overflowed[stream], expected.Needed > expected.Written);
            anyOverflowed = anyOverflowed || expected.Needed > expected.Written;
        }
        EXPECT_EQ(outcome.AnyOverflowed, anyOverflowed);
        std::vector<uint32_t> autoDrawn = row.AutoDrawn;
        autoDrawn.resize(row.Room[0] + 1, kNotDrawn);
        EXPECT_EQ(outcome.AutoDrawn, autoDrawn);
        EXPECT_EQ(outcome.PredicatedDrawn, !anyOverflowed);
    }
}

// Each point, at the centre of the left pixel of two, emits itself on stream 0 and, on stream 1, a point at the centre
// of the right pixel; both streams are streamed out. Only the rasterized stream, if any, reaches the target.
constexpr char kRasterizedStreams[] =
    "gs_5_0; dcl_input_siv v[1][0].xyzw, position; dcl_inputprimitive point; dcl_stream m0; "
    "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_stream m1; dcl_maxout 2; "
    "mov o0, v[0][0]; emit_stream m0; add o0, v[0][0], l(1.0, 0, 0, 0); emit_stream m1; ret";
// The same of stream 0 alone, as a shader model 4 program has it.
constexpr char kRasterizedStream0[] =
    "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_inputprimitive point; dcl_outputtopology pointlist; "
    "dcl_output_siv o0.xyzw, position; dcl_maxout 1; mov o0, v[0][0]; emit; ret";

// The vertex shader's point streamed with no geometry shader.
constexpr char kStreamedVertex[] = "vs_4_0; dcl_input v0; dcl_output_siv o0.xyzw, position; mov o0, v0; ret";

TEST_P(StreamOutputRules, OnlyTheRasterizedStreamIsDrawn)
{
    constexpr uint32_t kWhite = 0xFFFFFFFF;
    struct SCase {
        const char* Shader;
        uint32_t Rasterized;
        std::vector<uint32_t> Picture;
        bool Bound = true; // the buffers; without them the streams write nothing, and stream 0 is still drawn
    };
    const SRun& run = GetParam();
    std::vector<SCase> cases = {{kRasterizedStream0, 0, {kWhite, 0}},
                                {kRasterizedStream0, D3D11_SO_NO_RASTERIZED_STREAM, {0, 0}},
                                {kRasterizedStream0, 0, {kWhite, 0}, false},
                                {kStreamedVertex, 0, {kWhite, 0}},
                                {kStreamedVertex, 0, {kWhite, 0}, false}};
    if (std::string_view(run.Profile) != "welk") {
        cases.push_back({kRasterizedStreams, 0, {kWhite, 0}});
        cases.push_back({kRasterizedStreams, 1, {0, kWhite}});
        cases.push_back({kRasterizedStreams, D3D11_SO_NO_RASTERIZED_STREAM, {0, 0}});
    }
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.Shader == kRasterizedStreams ? "two streams" : "stream 0")
                                        << (c.Shader == kStreamedVertex ? " of the vertex shader" : "")
                                        << ", rasterized stream " << c.Rasterized
                                        << (c.Bound ? "" : ", no buffer bound"));
        const std::unique_ptr<SKindsMachine> machine = MachineOfKind(
            run.Profile, run.IsSwitching ? CDeviceKindSetting::kSwitchingMode : CDeviceKindSetting::kPassThroughMode);
        CDevice device(*machine->Adapter, Interface::Direct3D11);
        machine->Kernel.HoldBatches(run.Lags);
        const Shader::Registers point = {{std::bit_cast<uint32_t>(-0.5f), 0, 0, std::bit_cast<uint32_t>(1.0f)}};
        BindRegisterVertices(device, std::span(&point, 1), 1);
        device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
        device.SetShader(device.CreateShader(kStreamedVertex));
        SStreamOutputDescription output = {
            .Entries = {{0, 0, 0, 0x3}}, .Strides = {8}, .RasterizedStream = c.Rasterized};
        if (c.Shader == kRasterizedStreams) {
            output.Entries.push_back({1, 1, 0, 0x3});
            output.Strides.push_back(8);
        }
        device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(c.Shader), output));
        device.SetShader(device.CreateShader(kPlainPixelShader));
        const CResource target = device.CreateResource({.Width = 2, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        const CRenderTargetView view = device.CreateRenderTargetView(target);
        device.Clear(view, {0, 0, 0, 0});
        device.SetRenderTargets({view});
        device.SetViewport(2, 1);
        const std::vector<uint32_t> room(4, kUntouched);
        std::vector<CResource> buffers;
        for (size_t b = 0; b < output.Strides.size(); ++b) {
            buffers.push_back(device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room)));
        }
        if (c.Bound) {
            device.SetStreamOutputTargets(buffers);
        }
        device.Draw(1);
        device.SetStreamOutputTargets({});
        EXPECT_THAT(device.Read<uint32_t>(target), testing::ElementsAreArray(c.Picture));
        // Whichever is rasterized, every stream is streamed, where it has buffers: stream n's point lies n to the
        // right.
        for (size_t b = 0; b < buffers.size(); ++b) {
            const float x = -0.5f + static_cast<float>(b);
            const std::vector<uint32_t> streamed =
                c.Bound ? std::vector<uint32_t>{std::bit_cast<uint32_t>(x), 0, kUntouched, kUntouched} : room;
            EXPECT_EQ(device.Read<uint32_t>(buffers[b]), streamed) << "buffer " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, StreamOutputRules, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
