// Stream output by Direct3D's rules: each row draws points v, whose second register is (v, 100 + v, 200 + v, 300 + v)
// unless the row gives others, through a vertex shader and perhaps a geometry shader, streams them by the row's
// declaration into buffers that hold kUntouched, and compares the buffers, the statistics of each stream, the overflow
// predicates, what an automatic draw of buffer 0 draws afterwards and what a draw predicated on the overflow does, with
// what the rules give, on every generation, both device kinds and each interface version, in step and with the
// processor lagging; on Direct3D 11 each row runs once more with its bindings and draws in a command list, which runs
// as its calls would have (Direct3D 11.3, 6.3).
//
// The rules (Direct3D 11.3, by section):
// - 14, 14.3: a vertex shader's outputs are streamed as they are where no geometry shader is bound;
// - 14, 8.13, 11.8.1.2: only whole primitives are streamed, strips as lists of their primitives, topologies with
//   adjacency without their adjacent vertices, patches without tessellation as their control points; what is left
//   over at the end of a draw is neither written nor counted;
// - 14.2.1, 22.9.1: the 32 bits of each component are written as they are, NaNs, infinities and denormals too;
// - 14.3: an entry streams its register's components of the mask in order, from its first one, packed; parts of one
//   register land in the order declared;
// - 14.3: a gap entry of one to four components takes room for them and leaves the bytes there as they were, also
//   chained;
// - 14.3: a stride wider than the entries leaves the rest of each vertex as it was;
// - 14.1, 14.3.1: each buffer takes the entries of its slot, at its own stride;
// - 14.4: the offset of SOSetTargets is where the first vertex lands, and is the buffer's filled size from then on,
//   also where no draw follows or one of no whole primitive, however much the buffer held before; each buffer has
//   its own; draws while bound go on where the last stopped; -1 appends where the last draw into the buffer stopped,
//   also where the buffer was unbound and bound again, to the same slot or another, with or without draws between,
//   and on a buffer that was never streamed into, whose filled size is 0;
// - 14.5: a primitive is written only where every buffer of its stream has room for all of it, so a stream stops at
//   its smallest buffer, and a later draw writes what fits in the room left, points after lines too, appending or
//   with the buffer left bound; the statistics count those written and all that were needed, of any primitive type,
//   and a stream whose needed primitives were not all written overflowed;
// - 20.4.9: Direct3D 10's statistics are those of stream 0;
// - 14.5, 20.4.10: the overflow predicate of any stream is the or of those of each; a draw predicated on it with the
//   value TRUE is skipped when it is true and drawn when it is false;
// - 14.6: a slot that the declaration writes with no buffer bound is a full buffer: its stream writes nothing to any
//   of its buffers and counts every primitive as needed and none as written, and the other streams go on; a buffer
//   bound to a slot that the declaration does not write is ignored;
// - 13.5, 14.5: each stream of a geometry shader streams what it emits into its own buffers and counts and overflows
//   on its own;
// - 8.9: DrawAuto draws as many vertices of buffer 0 as the filled size holds, its offset included, at the stride of
//   the vertex buffer, from the vertex buffer's offset on, and nothing where that offset is at or past the filled
//   size, as for a buffer never streamed into;
// - 13.5.2, 14.7: only the rasterized stream of a geometry shader's streams reaches the rasterizer, none with
//   D3D11_SO_NO_RASTERIZED_STREAM, and every stream is streamed out whichever that is; without a declaration stream 0
//   is rasterized and nothing is streamed.
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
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

// SOSetTargets of the row's buffers of the given indices, slot by slot (kNone for none), all at one offset or each at
// its own, and `Draws` draws of the first `Points` points after it, none where that is 0, of the row's topology or the
// binding's own; with `ReadsBuffer0`, the row's buffer 0 is vertex buffer 1 for those draws, which the input layout
// does not read. With `KeepsTargets` there is no SOSetTargets, and the draws stream into what was bound before.
struct SBinding {
    std::vector<uint32_t> Buffers;
    uint32_t Offset;
    uint32_t Points;
    bool ReadsBuffer0 = false;
    std::vector<uint32_t> Offsets = {}; // by slot, in place of Offset
    uint32_t Draws = 1;
    std::optional<D3D10_DDI_PRIMITIVE_TOPOLOGY> Topology = {};
    bool KeepsTargets = false;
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
    // The second register of point v, in place of (v, 100 + v, 200 + v, 300 + v).
    std::function<Shader::Vector(uint32_t)> Inputs = {};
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

// Each point as it is.
constexpr char kPassingGeometry[] =
    "gs_4_0; dcl_input v[1][0].xyzw; dcl_input v[1][1].xyzw; dcl_inputprimitive point; "
    "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 1; "
    "mov o0, v[0][0]; mov o1, v[0][1]; emit; ret";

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

    // Every topology streams as a list of its whole primitives, without the adjacent vertices, each patch of a patch
    // list as its control points; what is left over at the end is neither streamed nor counted.
    const SStreamOutputDescription firstWords = {.Entries = {{0, 0, 1, 0x1}}, .Strides = {4}};
    struct STopology {
        const char* Name;
        D3D10_DDI_PRIMITIVE_TOPOLOGY Topology;
        uint32_t Points;
        std::vector<uint32_t> Streamed;
        uint64_t Primitives;
        bool OfLevel11 = false;
    };
    const STopology topologies[] = {
        {"a partial triangle at the end of a list", D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 5, {0, 1, 2}, 1},
        {"a line strip as the list of its lines", D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP, 4, {0, 1, 1, 2, 2, 3}, 3},
        {"a line list with adjacency", D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST_ADJ, 9, {1, 2, 5, 6}, 2},
        {"a line strip with adjacency", D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ, 5, {1, 2, 2, 3}, 2},
        {"a triangle list with adjacency", D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ, 12, {0, 2, 4, 6, 8, 10}, 2},
        {"a list of three-point patches without tessellation",
         static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 2), 7,
         Sequence(0, 6), 2, true},
    };
    for (const STopology& each : topologies) {
        std::vector<uint32_t> expected = each.Streamed;
        expected.push_back(kUntouched);
        SStreamOutputDescription output = firstWords;
        // Patches reach stream output alone: nothing is rasterized.
        output.RasterizedStream = each.OfLevel11 ? D3D11_SO_NO_RASTERIZED_STREAM : 0;
        rows.push_back({.Name = each.Name,
                        .Output = output,
                        .Room = {static_cast<uint32_t>(expected.size())},
                        .Offsets = {0},
                        .Points = each.Points,
                        .Topology = each.Topology,
                        .Expected = {expected},
                        .Counts = {{{each.Primitives, each.Primitives}}},
                        .AutoStride = 4,
                        .AutoDrawn = each.Streamed,
                        .OfLevel11 = each.OfLevel11});
    }

    // The bits of each component are streamed as they are: a signalling NaN, negative denormals and zero, an
    // infinity, positive denormals; a move of a whole register leaves them whole too.
    const auto oddBits = [](uint32_t v) { return Shader::Vector{0x7FA00000 + v, 0x80000000 + v, 0xFF800000, 1 + v}; };
    for (const char* geometry : {static_cast<const char*>(nullptr), kPassingGeometry}) {
        std::vector<uint32_t> expected(4 * 4, kUntouched);
        for (uint32_t v = 0; v < 3; ++v) {
            const Shader::Vector bits = oddBits(v);
            std::copy(bits.begin(), bits.end(), expected.begin() + 4 * v);
        }
        rows.push_back({.Name = geometry ? "the bits of a geometry shader's outputs as they are"
                                         : "the bits of a vertex shader's outputs as they are",
                        .Geometry = geometry,
                        .Output = wholeVertices,
                        .Room = {4 * 4},
                        .Offsets = {0},
                        .Points = 3,
                        .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                        .Expected = {expected},
                        .Counts = {{{3, 3}}},
                        .AutoStride = 16,
                        .AutoDrawn = Sequence(0x7FA00000, 3),
                        .Inputs = oddBits});
    }

    // Gaps of every width leave their words as they were, chained too; parts of one register land in the order
    // declared.
    rows.push_back(
        {.Name = "a gap of four components and two chained gaps",
         .Output = {.Entries = {{0, 0, 1, 0x1}, {0, 0, kGap, 0xF}, {0, 0, kGap, 0x7}, {0, 0, 1, 0x8}}, .Strides = {36}},
         .Room = {9 * 3 + 1},
         .Offsets = {0},
         .Points = 3,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {Buffer(9 * 3 + 1, 9, 0, 3,
                             [](uint32_t v) {
                                 std::vector<uint32_t> words(9, kUntouched);
                                 words.front() = v;
                                 words.back() = 300 + v;
                                 return words;
                             })},
         .Counts = {{{3, 3}}},
         .AutoStride = 36,
         .AutoDrawn = Sequence(0, 3)});
    rows.push_back({.Name = "the parts of a register out of their order",
                    .Output = {.Entries = {{0, 0, 1, 0xC}, {0, 0, 1, 0x3}}, .Strides = {16}},
                    .Room = {4 * 4},
                    .Offsets = {0},
                    .Points = 3,
                    .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                    .Expected = {Buffer(4 * 4, 4, 0, 3,
                                        [](uint32_t v) {
                                            return std::vector<uint32_t>{200 + v, 300 + v, v, 100 + v};
                                        })},
                    .Counts = {{{3, 3}}},
                    .AutoStride = 16,
                    .AutoDrawn = Sequence(200, 3)});

    // An offset defines the filled size at once, draws or not; draws while bound go on from where the last stopped;
    // a buffer without room for one more primitive takes none, whatever came before.
    const auto cycle = [](uint32_t words) {
        std::vector<uint32_t> sequence(words);
        for (uint32_t n = 0; n < words; ++n) {
            sequence[n] = n % 3;
        }
        return sequence;
    };
    std::vector<uint32_t> restarted = Buffer(4 * 6, 4, 0, 3, [](uint32_t) { return Components(0, 0xF); });
    std::copy_n(Components(3, 0xF).begin(), 4, restarted.begin() + 12);
    std::vector<SBinding> appends = {{{0}, 0, 3}};
    appends.resize(100, {{0}, kAppendOffset, 3});
    std::vector<uint32_t> hundredDraws = cycle(300);
    hundredDraws.push_back(kUntouched);
    const std::vector<SRow> placements = {
        {.Name = "an append behind an offset given without a draw",
         .Output = wholeVertices,
         .Room = {4 * 6},
         .Points = 3,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {Buffer(4 * 6, 4, 2, 3, whole)},
         .Counts = {{{3, 3}}},
         .AutoStride = 16,
         .AutoDrawn = {kUntouched, kUntouched, 0, 1, 2},
         .Bindings = {{{0}, 32, 0}, {{}, 0, 0}, {{0}, kAppendOffset, 3}}},
        {.Name = "DrawAuto up to an offset given without a draw",
         .Output = wholeVertices,
         .Room = {4 * 6},
         .Points = 3,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {std::vector<uint32_t>(4 * 6, kUntouched)},
         .AutoStride = 16,
         .AutoDrawn = {kUntouched, kUntouched},
         .Bindings = {{{0}, 32, 0}}},
        {.Name = "DrawAuto after an append bound and unbound without a draw where another buffer had streamed",
         .Output = wholeVertices,
         .Room = {4 * 6, 4 * 6},
         .Points = 3,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {Buffer(4 * 6, 4, 0, 3, whole), Buffer(4 * 6, 4, 0, 1, whole)},
         .Counts = {{{4, 7}}},
         .AutoStride = 16,
         .AutoDrawn = Sequence(0, 3),
         .Bindings = {{{0}, 0, 3}, {{1}, 0, 1}, {{}, 0, 3}, {{0}, kAppendOffset, 0}}},
        {.Name = "DrawAuto after an append that had no room, behind another buffer's draws",
         .Output = wholeVertices,
         .Room = {4 * 3 + 2, 4 * 2},
         .Points = 3,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {Buffer(4 * 3 + 2, 4, 0, 3, whole),
                      Buffer(4 * 2, 4, 0, 2, [](uint32_t) { return Components(0, 0xF); })},
         .Counts = {{{5, 6}}},
         .AutoStride = 8,
         .AutoDrawn = {0, 200, 1, 201, 2, 202},
         .Bindings = {{{0}, 0, 3}, {{1}, 0, 1}, {{0}, kAppendOffset, 1}, {{1}, kAppendOffset, 1}}},
        {.Name = "DrawAuto of a buffer never bound",
         .Output = wholeVertices,
         .Room = {4 * 2},
         .Points = 1,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {std::vector<uint32_t>(4 * 2, kUntouched)},
         .AutoStride = 16},
        {.Name = "a second draw while bound behind the first",
         .Output = wholeVertices,
         .Room = {4 * 8},
         .Points = 3,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {Buffer(4 * 8, 4, 1, 6, [](uint32_t n) { return Components(n % 3, 0xF); })},
         .Counts = {{{6, 6}}},
         .AutoStride = 16,
         .AutoDrawn = {kUntouched, 0, 1, 2, 0, 1, 2},
         .Bindings = {{{0}, 16, 3, false, {}, 2}}},
        {.Name = "an append behind an offset given again, not behind the draws before it",
         .Output = wholeVertices,
         .Room = {4 * 6},
         .Points = 4,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {restarted},
         .Counts = {{{6, 6}}},
         .AutoStride = 16,
         .AutoDrawn = {0, 0, 0},
         .Bindings = {{{0}, 0, 4}, {{0}, 16, 1}, {{0}, kAppendOffset, 1}}},
        {.Name = "an append behind an offset that is not a multiple of the stride",
         .Output = wholeVertices,
         .Room = {4 * 6},
         .Offsets = {8, kAppendOffset},
         .Points = 2,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {[] {
             std::vector<uint32_t> words(4 * 6, kUntouched);
             for (uint32_t n = 0; n < 4; ++n) {
                 std::copy_n(Components(n % 2, 0xF).begin(), 4, words.begin() + 2 + 4 * n);
             }
             return words;
         }()},
         .Counts = {{{4, 4}}},
         .AutoStride = 16,
         .AutoDrawn = {0, 1, 0, 1},
         .AutoOffset = 8},
        {.Name = "an append to a full buffer writes nothing and counts what was needed",
         .Output = firstWords,
         .Room = {3},
         .Offsets = {0, kAppendOffset},
         .Points = 3,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {{0, 1, 2}},
         .Counts = {{{3, 6}}},
         .AutoStride = 4,
         .AutoDrawn = {0, 1, 2}},
        {.Name = "streaming from the buffer's end writes nothing",
         .Output = wholeVertices,
         .Room = {4 * 2},
         .Offsets = {32},
         .Points = 2,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {std::vector<uint32_t>(4 * 2, kUntouched)},
         .Counts = {{{0, 2}}},
         .AutoStride = 16,
         .AutoDrawn = {kUntouched, kUntouched}},
        // A slot without a buffer stops its stream in the other buffers too, whose filled size stays where it was.
        {.Name = "an append behind a draw that a declared slot without a buffer stopped",
         .Output = twoSlots,
         .Room = {8, 8},
         .Points = 2,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {{0, 1, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched},
                      {100, 101, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched}},
         .Counts = {{{2, 4}}},
         .AutoStride = 4,
         .AutoDrawn = {0, 1},
         .Bindings = {{{0, kNone}, 0, 2}, {{0, 1}, 0, 2, false, {kAppendOffset, 0}}}},
        // Each buffer at its own offset: one placed anew and one appending, both ways round.
        {.Name = "the first buffer at an offset and the second appending",
         .Output = twoSlots,
         .Room = {8, 8},
         .Points = 2,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {{0, 1, kUntouched, 0, 1, kUntouched, kUntouched, kUntouched},
                      {100, 101, 100, 101, kUntouched, kUntouched, kUntouched, kUntouched}},
         .Counts = {{{4, 4}}},
         .AutoStride = 4,
         .AutoDrawn = {0, 1, kUntouched, 0, 1},
         .Bindings = {{{0, 1}, 0, 2}, {{0, 1}, 0, 2, false, {12, kAppendOffset}}}},
        {.Name = "the first buffer appending and the second at an offset",
         .Output = twoSlots,
         .Room = {8, 8},
         .Points = 2,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {{0, 1, 0, 1, kUntouched, kUntouched, kUntouched, kUntouched},
                      {100, 100, 101, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched}},
         .Counts = {{{4, 4}}},
         .AutoStride = 4,
         .AutoDrawn = {0, 1, 0, 1},
         .Bindings = {{{0, 1}, 0, 2}, {{0, 1}, 0, 2, false, {kAppendOffset, 4}}}},
        {.Name = "two buffers of a stream stop together where the smaller is full",
         .Output = twoSlots,
         .Room = {8, 3},
         .Offsets = {0},
         .Points = 4,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {{0, 1, 2, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched}, {100, 101, 102}},
         .Counts = {{{3, 4}}},
         .AutoStride = 4,
         .AutoDrawn = {0, 1, 2}},
        {.Name = "stream 1 without its buffer stops alone",
         .Geometry = kTwoStreams,
         .Output = {.Entries = {{0, 0, 1, 0x3}, {1, 1, 1, 0x3}}, .Strides = {8, 8}},
         .Room = {2 * 3, 4},
         .Points = 3,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {Buffer(2 * 3, 2, 0, 3, [](uint32_t v) { return Components(v, 0x3); }),
                      std::vector<uint32_t>(4, kUntouched)},
         .Counts = {{{3, 3}, {0, 6}}},
         .AutoStride = 8,
         .AutoDrawn = Sequence(0, 3),
         .OfLevel11 = true,
         .Bindings = {{{0, kNone}, 0, 3}}},
    };
    rows.insert(rows.end(), placements.begin(), placements.end());
    // Three points at 0, then the offset 0 given again and a draw of one vertex of a line list, no whole primitive,
    // which leaves the filled size at 0; then two points appended, or none.
    const SBinding restart = {{0}, 0, 1, false, {}, 1, D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST};
    const SRebinding restarts[] = {
        {"an append behind an offset given again and a draw of no whole primitive",
         {{{0}, 0, 3}, restart, {{0}, kAppendOffset, 2}},
         5},
        {"DrawAuto behind an offset given again and a draw of no whole primitive", {{{0}, 0, 3}, restart}, 3},
    };
    for (const SRebinding& each : restarts) {
        rows.push_back({.Name = each.Name,
                        .Output = firstWords,
                        .Room = {5},
                        .Points = 3,
                        .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                        .Expected = {{0, 1, 2, kUntouched, kUntouched}},
                        .Counts = {{{each.Needed, each.Needed}}},
                        .AutoStride = 4,
                        .AutoDrawn = each.Needed == 5 ? std::vector<uint32_t>{0, 1} : std::vector<uint32_t>{},
                        .Bindings = each.Bindings});
    }
    // Two of four lines fit into five words, and the first of two points then takes the fifth.
    const std::pair<const char*, SBinding> pointsAfterLines[] = {
        {"points appended after lines overflowed take the room that the lines left",
         {{0}, kAppendOffset, 2, false, {}, 1, D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST}},
        {"points drawn after lines overflowed, with the buffer left bound, take the room that the lines left",
         {{0}, 0, 2, false, {}, 1, D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, true}},
    };
    for (const auto& [name, points] : pointsAfterLines) {
        rows.push_back({.Name = name,
                        .Output = firstWords,
                        .Room = {5},
                        .Points = 8,
                        .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST,
                        .Expected = {{0, 1, 2, 3, 0}},
                        .Counts = {{{3, 6}}},
                        .AutoStride = 4,
                        .AutoDrawn = {0, 1, 2, 3, 0},
                        .Bindings = {{{0}, 0, 8}, points}});
    }
    const std::pair<const char*, std::vector<SBinding>> hundreds[] = {
        {"a hundred draws while bound, each behind the last", {{{0}, 0, 3, false, {}, 100}}},
        {"a hundred appends, each bound again", appends},
    };
    for (const auto& [name, bindings] : hundreds) {
        rows.push_back({.Name = name,
                        .Output = firstWords,
                        .Room = {301},
                        .Points = 3,
                        .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                        .Expected = {hundredDraws},
                        .Counts = {{{300, 300}}},
                        .AutoStride = 4,
                        .AutoDrawn = cycle(300),
                        .Bindings = bindings});
    }

    // Draws of three-point line strips while bound, two lines of four streamed vertices each: fifty fill two hundred
    // words exactly; with three words more, the fifty-first writes its first line and no later one fits, and the first
    // of two points then takes the last word.
    const auto strips = [](uint32_t draws) {
        std::vector<uint32_t> words;
        for (uint32_t n = 0; n < draws; ++n) {
            words.insert(words.end(), {0, 1, 1, 2});
        }
        return words;
    };
    std::vector<uint32_t> overflowedStrips = strips(50);
    overflowedStrips.insert(overflowedStrips.end(), {0, 1, 0});
    const SBinding fiftyStrips = {{0}, 0, 3, false, {}, 50};
    const SBinding sixtyStrips = {{0}, 0, 3, false, {}, 60};
    const SBinding pointsKept = {{0}, 0, 2, false, {}, 1, D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, true};
    rows.push_back({.Name = "fifty line strips while bound fill the buffer exactly",
                    .Output = firstWords,
                    .Room = {200},
                    .Points = 3,
                    .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP,
                    .Expected = {strips(50)},
                    .Counts = {{{100, 100}}},
                    .AutoStride = 4,
                    .AutoDrawn = strips(50),
                    .Bindings = {fiftyStrips}});
    rows.push_back({.Name = "line strips while bound overflow after fifty that fit, and points take the room left",
                    .Output = firstWords,
                    .Room = {203},
                    .Points = 3,
                    .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP,
                    .Expected = {overflowedStrips},
                    .Counts = {{{102, 122}}},
                    .AutoStride = 4,
                    .AutoDrawn = overflowedStrips,
                    .Bindings = {sixtyStrips, pointsKept}});

    // DrawAuto counts the filled bytes at the stride of its own vertex buffer, whatever stride filled them.
    const std::pair<uint32_t, std::vector<uint32_t>> autoStrides[] = {{8, {0, 200, 1, 201, 2, 202, 3, 203}},
                                                                      {32, {0, 2}}};
    for (const auto& [stride, drawn] : autoStrides) {
        rows.push_back({.Name = stride == 8 ? "DrawAuto at half the streamed stride" : "DrawAuto at twice the stride",
                        .Output = wholeVertices,
                        .Room = {4 * 7},
                        .Offsets = {0},
                        .Points = 4,
                        .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                        .Expected = {Buffer(4 * 7, 4, 0, 4, whole)},
                        .Counts = {{{4, 4}}},
                        .AutoStride = stride,
                        .AutoDrawn = drawn});
    }
    return rows;
}

// What a row left: its buffers, each stream's statistics and overflow, the overflow of any stream, the first word
// of each vertex that DrawAuto drew, and whether a draw predicated on the overflow with the value TRUE was drawn.
struct SOutcome {
    std::vector<std::vector<uint32_t>> Buffers;
    std::array<SCount, kStreams> Counts;
    SCount Stream0; // by Direct3D 10's statistics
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

// The vertex shader, the row's streaming stage and the plain pixel shader, with the row's points as inputs and a
// target of one pixel, for any context of the device that made them to bind.
struct SStreamingPipeline {
    SRegisterInputs Inputs;
    CShader Vertex;
    CShader Streaming;
    CShader Pixel;
    CRenderTargetView Target;

    void Bind(CContext& context) const
    {
        Inputs.Bind(context);
        context.SetShader(Vertex);
        context.SetShader(Streaming);
        context.SetShader(Pixel);
        context.SetRenderTargets({Target});
        context.SetViewport(1, 1);
    }
};

SStreamingPipeline MakePipeline(const SRow& row, CDevice& device)
{
    std::vector<Shader::Registers> vertices(row.Points);
    for (uint32_t v = 0; v < row.Points; ++v) {
        vertices[v][0] = {0, 0, 0, std::bit_cast<uint32_t>(1.0f)};
        vertices[v][1] = row.Inputs ? row.Inputs(v) : Shader::Vector{v, 100 + v, 200 + v, 300 + v};
    }
    const CResource target = device.CreateResource({.Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    return {MakeRegisterInputs(device, vertices, 2), device.CreateShader(kVertexShader),
            device.CreateStreamOutputShader(Shader::Assemble(row.Geometry ? row.Geometry : kVertexShader), row.Output),
            device.CreateShader(kPlainPixelShader), device.CreateRenderTargetView(target)};
}

// Binds and draws as the row's bindings say, on `context`.
void StreamBindings(const SRow& row, CContext& context, const std::vector<CResource>& buffers)
{
    for (const SBinding& binding : BindingsOf(row)) {
        std::vector<CResource> bound;
        for (const uint32_t buffer : binding.Buffers) {
            bound.push_back(buffer == kNone ? CResource{} : buffers[buffer]);
        }
        if (!binding.KeepsTargets && binding.Offsets.empty()) {
            context.SetStreamOutputTargets(bound, binding.Offset);
        } else if (!binding.KeepsTargets) {
            context.SetStreamOutputTargets(bound, binding.Offsets);
        }
        context.SetTopology(binding.Topology.value_or(row.Topology));
        if (binding.ReadsBuffer0) {
            context.SetVertexBuffer(1, buffers[0], 16);
        }
        for (uint32_t draw = 0; binding.Points != 0 && draw < binding.Draws; ++draw) {
            context.Draw(binding.Points);
        }
        if (binding.ReadsBuffer0) {
            context.SetVertexBuffer(1, CResource{}, 0);
        }
    }
    context.SetStreamOutputTargets({});
}

// Streams the row on the device, or in a command list recorded as `listed` says, which the device executes between
// the queries' Begin and End.
SOutcome Stream(const SRow& row, CDevice& device, std::optional<ListRecording> listed)
{
    const SStreamingPipeline pipeline = MakePipeline(row, device);
    pipeline.Bind(device);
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
    // Direct3D 10's statistics are those of stream 0 (Direct3D 11.3, 20.4.9).
    const CQuery stream0Counts = device.CreateQuery(D3D10DDI_QUERY_STREAMOUTPUTSTATS);
    device.Begin(stream0Counts);
    const CQuery anyOverflow = device.CreateQuery(D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE);
    for (uint32_t stream = 0; stream < streams; ++stream) {
        device.Begin(counts[stream]);
        device.Begin(overflows[stream]);
    }
    device.Begin(anyOverflow);
    if (listed) {
        CDeferredContext context(device, *listed);
        pipeline.Bind(context);
        StreamBindings(row, context, buffers);
        device.Execute(context.Finish());
    } else {
        StreamBindings(row, device, buffers);
    }
    for (uint32_t stream = 0; stream < streams; ++stream) {
        device.End(counts[stream]);
        device.End(overflows[stream]);
    }
    device.End(anyOverflow);
    device.End(stream0Counts);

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
    const auto counted = device.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(stream0Counts);
    outcome.Stream0 = {counted.NumPrimitivesWritten, counted.PrimitivesStorageNeeded};
    outcome.AnyOverflowed = device.GetData<BOOL>(anyOverflow) != 0;
    outcome.AutoDrawn = device.Read<uint32_t>(drawn);
    outcome.PredicatedDrawn = device.Read<uint32_t>(predicated)[0] != kNotDrawn;
    return outcome;
}

// A row, the interface version of its device, and whether its draws are recorded in a command list, and by whom.
struct SRowRun {
    SRow Row;
    Interface Version;
    std::optional<ListRecording> Listed;
};

// Each row on each interface version whose devices it can make on the profile: those of feature level 11 need
// Direct3D 11 and an adapter of that level. On Direct3D 11 each row runs once more in a command list, which a
// switching device leaves the runtime to record.
std::vector<SRowRun> RowsAndInterfaces(const SRun& run)
{
    std::vector<SRowRun> runs;
    for (const SRow& row : Rows()) {
        const bool welk = std::string_view(run.Profile) == "welk";
        if (row.OfLevel11 && welk) {
            continue;
        }
        for (const Interface interface : {Interface::Direct3D10_0, Interface::Direct3D10_1, Interface::Direct3D11}) {
            if (!row.OfLevel11 || interface == Interface::Direct3D11) {
                runs.push_back({row, interface, std::nullopt});
            }
        }
        runs.push_back(
            {row, Interface::Direct3D11, run.IsSwitching ? ListRecording::AsTheCapsSay : ListRecording::ByDriver});
    }
    return runs;
}

class StreamOutputRules : public testing::TestWithParam<SRun> {};

TEST_P(StreamOutputRules, StreamWhatTheRulesGive)
{
    const SRun& run = GetParam();
    for (const auto& [row, interface, listed] : RowsAndInterfaces(run)) {
        SCOPED_TRACE(testing::Message() << row.Name << ", interface " << static_cast<int>(interface)
                                        << (listed ? ", in a command list" : ""));
        const std::unique_ptr<SKindsMachine> machine = MachineOfKind(
            run.Profile, run.IsSwitching ? CDeviceKindSetting::kSwitchingMode : CDeviceKindSetting::kPassThroughMode);
        CDevice device(*machine->Adapter, interface);
        machine->Kernel.HoldBatches(run.Lags);
        const SOutcome outcome = Stream(row, device, listed);
        EXPECT_EQ(outcome.Buffers, row.Expected);
        EXPECT_EQ(outcome.Stream0.Written, row.Counts[0].Written);
        EXPECT_EQ(outcome.Stream0.Needed, row.Counts[0].Needed);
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

// Draws while bound that cannot fill the buffer leave the processor where its writes end, so none waits for the one
// before it: five hundred points, one a draw, hand the processor no batch before the flush, and the buffer holds each
// point in order, also after a flush.
TEST_P(StreamOutputRules, DrawsThatFitGoOnWithoutWaitingForTheDrawBefore)
{
    constexpr uint32_t kDraws = 500;
    const SRun& run = GetParam();
    const std::unique_ptr<SKindsMachine> machine = MachineOfKind(
        run.Profile, run.IsSwitching ? CDeviceKindSetting::kSwitchingMode : CDeviceKindSetting::kPassThroughMode);
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    machine->Kernel.HoldBatches(run.Lags);
    const SRow row = {.Output = {.Entries = {{0, 0, 1, 0x1}}, .Strides = {4}}, .Points = kDraws};
    const SStreamingPipeline pipeline = MakePipeline(row, device);
    pipeline.Bind(device);
    const std::vector<uint32_t> untouched(kDraws + 1, kUntouched);
    const CResource buffer = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(untouched));
    device.SetStreamOutputTargets({buffer});
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    device.Draw(1, 0);
    const uint64_t submitted = machine->Kernel.SubmittedBatchCount();
    for (uint32_t draw = 1; draw < kDraws / 2; ++draw) {
        device.Draw(1, draw);
    }
    EXPECT_EQ(machine->Kernel.SubmittedBatchCount(), submitted);
    device.Flush();
    for (uint32_t draw = kDraws / 2; draw < kDraws; ++draw) {
        device.Draw(1, draw);
    }
    device.SetStreamOutputTargets({});
    std::vector<uint32_t> expected = Sequence(0, kDraws);
    expected.push_back(kUntouched);
    EXPECT_EQ(device.Read<uint32_t>(buffer), expected);
}

TEST_P(StreamOutputRules, OnlyTheRasterizedStreamIsDrawn)
{
    constexpr uint32_t kWhite = 0xFFFFFFFF;
    struct SCase {
        const char* Shader;
        uint32_t Rasterized;
        std::vector<uint32_t> Picture;
        bool Bound = true;    // the buffers; without them the streams write nothing, and stream 0 is still drawn
        bool Declared = true; // without a declaration nothing is streamed and stream 0 is drawn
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
        cases.push_back({kRasterizedStreams, 0, {kWhite, 0}, true, false});
    }
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.Shader == kRasterizedStreams ? "two streams" : "stream 0")
                                        << (c.Shader == kStreamedVertex ? " of the vertex shader" : "")
                                        << ", rasterized stream " << c.Rasterized
                                        << (c.Bound ? "" : ", no buffer bound")
                                        << (c.Declared ? "" : ", no declaration"));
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
        const Shader::SShader geometry = Shader::Assemble(c.Shader);
        device.SetShader(c.Declared ? device.CreateStreamOutputShader(geometry, output)
                                    : device.CreateShader(geometry));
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
                c.Bound && c.Declared ? std::vector<uint32_t>{std::bit_cast<uint32_t>(x), 0, kUntouched, kUntouched}
                                      : room;
            EXPECT_EQ(device.Read<uint32_t>(buffers[b]), streamed) << "buffer " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, StreamOutputRules, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
