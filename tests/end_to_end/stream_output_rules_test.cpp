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
//   chained and before the first entry;
// - 14, 14.1: a stride may be up to 2048 bytes, a vertex of one buffer up to 64 components on Direct3D 10 and 128 on
//   Direct3D 11, and a stream may write up to four buffers;
// - 2.7, 14: vertices are streamed before clipping and culling, whatever their position or winding;
// - 4.4.3.3: outputs that a geometry shader writes through an index are streamed as any others;
// - 14.3: a stride wider than the entries leaves the rest of each vertex as it was;
// - 14.1, 14.3.1: each buffer takes the entries of its slot, at its own stride;
// - 14.4: the offset of SOSetTargets is where the first vertex lands, and is the buffer's filled size from then on,
//   also where no draw follows or one of no whole primitive, however much the buffer held before; each buffer has
//   its own; draws while bound go on where the last stopped, in bytes,
//   also under a declaration of another stride; -1 appends where the last draw into the buffer stopped,
//   also where the buffer was unbound and bound again, to the same slot or another, with or without draws between,
//   and on a buffer that was never streamed into, whose filled size is 0;
// - 14.5: a primitive is written only where every buffer of its stream has room for all of it, so a stream stops at
//   its smallest buffer, and a later draw writes what fits in the room left, points after lines too, appending or
//   with the buffer left bound; the statistics count those written and all that were needed, of any primitive type,
//   and a stream whose needed primitives were not all written overflowed;
// - 20.4.9: Direct3D 10's statistics are those of stream 0;
// - 14.5, 20.4.10: the overflow predicate of any stream is the or of those of each; a draw predicated on it, or on
//   the predicate of one stream, with the value TRUE is skipped when it is true and drawn when it is false, and one
//   with the value FALSE the other way round;
// - 14.6: a slot that the declaration writes with no buffer bound is a full buffer: its stream writes nothing to any
//   of its buffers and counts every primitive as needed and none as written, and the other streams go on; a buffer
//   bound to a slot that the declaration does not write is ignored, and goes on where it stood once a declaration
//   writes its slot again;
// - 13.5, 14.5: each stream of a geometry shader streams what it emits into its own buffers and counts and overflows
//   on its own;
// - 8.9: DrawAuto draws as many vertices of buffer 0 as the filled size holds, its offset included, at the stride of
//   the vertex buffer, from the vertex buffer's offset on, and nothing where that offset is at or past the filled
//   size, as for a buffer never streamed into; it draws them as the topology set, whatever was streamed;
// - 14, 8.10: each instance of an instanced draw streams its own primitives, a strip beginning anew with each;
// - 11.8.1.2: patches of up to 32 control points are streamed whole or not at all;
// - 13.5.2, 22.3.9: a geometry shader of shader model 5 may declare up to four streams, each of which the declaration
//   sends to slots of any number, or one stream of any number alone, whose output may then be strips;
// - 13.2.1, 22.3.7: each instance of an instanced geometry shader ends its strips, and the instances stream in their
//   order;
// - 22.8.1, 22.8.2, 22.8.6: cut_stream and emit_then_cut_stream end a strip of their stream, and what the end of the
//   program leaves short of a primitive is dropped;
// - 13.5.2, 14.7: only the rasterized stream of a geometry shader's streams reaches the rasterizer, none with
//   D3D11_SO_NO_RASTERIZED_STREAM, also of a vertex shader's, and every stream is streamed out whichever that is; a
//   stream that the declaration does not stream out may be the rasterized one; without a declaration stream 0 is
//   rasterized and nothing is streamed.
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/kept_driver.h"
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
    uint32_t Instances = 1; // of each draw, which is instanced where there are more
    // A streaming shader of the row's program with this declaration, bound for these draws in place of the row's.
    std::optional<SStreamOutputDescription> Output = {};
    bool KeepsTargets = false; // the targets of the binding before stay, and Buffers and Offset are not used
    // Triangles filled as wireframe, which a switching device draws on the graphics processor.
    bool Wireframe = false;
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
    // Of DrawAuto, in place of a point list.
    std::optional<D3D10_DDI_PRIMITIVE_TOPOLOGY> AutoTopology = {};
    // The position of point v, in place of (0, 0, 0, 1).
    std::function<Shader::Vector(uint32_t)> Positions = {};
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

// Words 0, `stride`, 2 `stride` and so on of `words`, `count` of them: the first words of the vertices that DrawAuto
// draws at that stride.
std::vector<uint32_t> EveryNth(const std::vector<uint32_t>& words, uint32_t stride, uint32_t count)
{
    std::vector<uint32_t> taken;
    for (uint32_t n = 0; n < count; ++n) {
        taken.push_back(words[n * stride]);
    }
    return taken;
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

// A point of `registers` whole registers, streamed whole: the position (0, 0, 0, 1), then register k holding point
// v's second register plus 1000 k in each component.
SRow WideVertices(uint32_t registers)
{
    std::string geometry = "gs_4_0; dcl_input v[1][0].xyzw; dcl_input v[1][1].xyzw; dcl_inputprimitive point; "
                           "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; ";
    std::string body = "mov o0, v[0][0]; ";
    SStreamOutputDescription output = {.Entries = {{0, 0, 0, 0xF}}, .Strides = {16 * registers}};
    for (uint32_t k = 1; k < registers; ++k) {
        const std::string added = std::to_string(1000 * k);
        geometry += "dcl_output o" + std::to_string(k) + ".xyzw; ";
        body +=
            "iadd o" + std::to_string(k) + ", v[0][1], l(" + added + ", " + added + ", " + added + ", " + added + "); ";
        output.Entries.push_back({0, 0, k, 0xF});
    }
    static std::vector<std::string> programs; // the rows keep the text alive for the whole test
    programs.push_back(geometry + "dcl_maxout 1; " + body + "emit; ret");
    const uint32_t words = 4 * registers;
    SRow row = {.Name = registers == 16 ? "vertices of 64 components" : "vertices of 128 components",
                .Geometry = programs.back().c_str(),
                .Output = output,
                .Room = {words * 3 + 1},
                .Offsets = {0},
                .Points = 3,
                .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                .Expected = {Buffer(words * 3 + 1, words, 0, 3,
                                    [registers](uint32_t v) {
                                        std::vector<uint32_t> vertex = {0, 0, 0, std::bit_cast<uint32_t>(1.0f)};
                                        for (uint32_t k = 1; k < registers; ++k) {
                                            for (uint32_t c = 0; c < 4; ++c) {
                                                vertex.push_back(100 * c + v + 1000 * k);
                                            }
                                        }
                                        return vertex;
                                    })},
                .Counts = {{{3, 3}}},
                .AutoStride = 16,
                .OfLevel11 = registers > 16};
    row.AutoDrawn = EveryNth(row.Expected[0], 4, 3 * registers);
    return row;
}

// Four streams, stream s emitting each point with 1000 s added to its second register; the declaration sends stream s
// to slot 3 - s, and stream 2 is rasterized.
constexpr char kFourStreams[] =
    "gs_5_0; dcl_input v[1][0].xyzw; dcl_input v[1][1].xyzw; dcl_inputprimitive point; "
    "dcl_stream m0; dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; "
    "dcl_stream m1; dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; "
    "dcl_stream m2; dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; "
    "dcl_stream m3; dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; "
    "dcl_maxout 4; "
    "mov o0, v[0][0]; mov o1, v[0][1]; emit_stream m0; "
    "mov o0, v[0][0]; iadd o1, v[0][1], l(1000, 1000, 1000, 1000); emit_stream m1; "
    "mov o0, v[0][0]; iadd o1, v[0][1], l(2000, 2000, 2000, 2000); emit_stream m2; "
    "mov o0, v[0][0]; iadd o1, v[0][1], l(3000, 3000, 3000, 3000); emit_stream m3; ret";

// Stream 1 alone, of triangle strips: vertex k of point v carries 16 v + k. A strip of four, cut; one of three ended
// by an emit and cut together; two more vertices that the end of the program leaves short of a triangle.
constexpr char kStream1Strips[] =
    "gs_5_0; dcl_input v[1][0].xyzw; dcl_input v[1][1].xyzw; dcl_inputprimitive point; dcl_stream m1; "
    "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 1; "
    "dcl_maxout 9; ishl r0.x, v[0][1].x, l(4); "
    "mov o0, v[0][0]; mov o1.x, r0.x; emit_stream m1; "
    "mov o0, v[0][0]; iadd o1.x, r0.x, l(1); emit_stream m1; "
    "mov o0, v[0][0]; iadd o1.x, r0.x, l(2); emit_stream m1; "
    "mov o0, v[0][0]; iadd o1.x, r0.x, l(3); emit_stream m1; cut_stream m1; "
    "mov o0, v[0][0]; iadd o1.x, r0.x, l(4); emit_stream m1; "
    "mov o0, v[0][0]; iadd o1.x, r0.x, l(5); emit_stream m1; "
    "mov o0, v[0][0]; iadd o1.x, r0.x, l(6); emit_then_cut_stream m1; "
    "mov o0, v[0][0]; iadd o1.x, r0.x, l(7); emit_stream m1; "
    "mov o0, v[0][0]; iadd o1.x, r0.x, l(8); emit_stream m1; ret";

// 32 instances of a line strip of two vertices for each point, vertex k of instance i of point v carrying
// 64 v + 2 i + k: each instance ends its strip, and the instances stream in their order.
constexpr char kInstancedStrips[] =
    "gs_5_0; dcl_input v[1][0].xyzw; dcl_input v[1][1].xyzw; dcl_input vGSInstanceID; dcl_gsinstances 32; "
    "dcl_inputprimitive point; dcl_outputtopology linestrip; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; "
    "dcl_temps 1; dcl_maxout 2; ishl r0.x, v[0][1].x, l(6); iadd r0.x, r0.x, vGSInstanceID.x; "
    "iadd r0.x, r0.x, vGSInstanceID.x; mov o0, v[0][0]; mov o1.x, r0.x; emit; "
    "mov o0, v[0][0]; iadd o1.x, r0.x, l(1); emit; ret";

// Outputs written through an index: point v's second register goes to o1 where v is even and to o2 where it is odd,
// and (7, 7, 7, 7) to the other.
constexpr char kIndexedOutputs[] =
    "gs_4_0; dcl_input v[1][0].xyzw; dcl_input v[1][1].xyzw; dcl_inputprimitive point; "
    "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.xyzw; "
    "dcl_indexrange o1 2; dcl_temps 1; dcl_maxout 1; mov o0, v[0][0]; and r0.x, v[0][1].x, l(1); "
    "mov o[r0.x + 1], v[0][1]; xor r0.x, r0.x, l(1); mov o[r0.x + 1], l(7, 7, 7, 7); emit; ret";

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
         {{0}, 0, 2, false, {}, 1, D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, 1, {}, true}},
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
    const SBinding pointsKept = {{0}, 0, 2, false, {}, 1, D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, 1, {}, true};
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
    // Declarations at the edges of their ranges: a gap before the first entry, the widest stride, and vertices of
    // as many components as a declaration may hold, 64 on Direct3D 10 and 128 on Direct3D 11.
    rows.push_back({.Name = "a gap before the first entry",
                    .Output = {.Entries = {{0, 0, kGap, 0x3}, {0, 0, 1, 0xF}}, .Strides = {24}},
                    .Room = {6 * 3 + 1},
                    .Offsets = {0},
                    .Points = 3,
                    .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                    .Expected = {Buffer(6 * 3 + 1, 6, 0, 3,
                                        [](uint32_t v) {
                                            return std::vector<uint32_t>{kUntouched, kUntouched, v,
                                                                         100 + v,    200 + v,    300 + v};
                                        })},
                    .Counts = {{{3, 3}}},
                    .AutoStride = 8,
                    .AutoDrawn = {kUntouched, 0, 200, kUntouched, 1, 201, kUntouched, 2, 202}});
    rows.push_back({.Name = "the widest stride, with room for two vertices of three",
                    .Output = {.Entries = {{0, 0, 1, 0xF}}, .Strides = {2048}},
                    .Room = {512 * 2},
                    .Offsets = {0},
                    .Points = 3,
                    .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                    .Expected = {Buffer(512 * 2, 512, 0, 2, whole)},
                    .Counts = {{{2, 3}}},
                    .AutoStride = 2048,
                    .AutoDrawn = {0, 1}});
    for (const uint32_t registers : {16u, 32u}) {
        rows.push_back(WideVertices(registers));
    }

    // The draws' own shapes: DrawAuto of the topology set, instances of a strip, which each begin it anew, and a
    // declaration of another stride bound between two draws into one buffer, the second behind the bytes of the first.
    rows.push_back({.Name = "DrawAuto of a triangle strip from streamed points",
                    .Output = wholeVertices,
                    .Room = {4 * 6},
                    .Offsets = {0},
                    .Points = 5,
                    .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                    .Expected = {Buffer(4 * 6, 4, 0, 5, whole)},
                    .Counts = {{{5, 5}}},
                    .AutoStride = 16,
                    .AutoDrawn = {0, 1, 2, 1, 3, 2, 2, 3, 4},
                    .AutoTopology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP});
    rows.push_back({.Name = "two instances of a line strip",
                    .Output = firstWords,
                    .Room = {9},
                    .Points = 3,
                    .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP,
                    .Expected = {{0, 1, 1, 2, 0, 1, 1, 2, kUntouched}},
                    .Counts = {{{4, 4}}},
                    .AutoStride = 4,
                    .AutoDrawn = {0, 1, 1, 2, 0, 1, 1, 2},
                    .Bindings = {{{0}, 0, 3, false, {}, 1, {}, 2}}});
    // A draw of a declaration that leaves slot 0 alone ignores the buffer there, which goes on behind its vertices
    // once a declaration writes it again; that draw's own slot has no buffer, so it needs its points and writes none.
    rows.push_back({.Name = "a buffer kept bound through a draw whose declaration does not write its slot",
                    .Output = wholeVertices,
                    .Room = {4 * 5},
                    .Points = 2,
                    .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                    .Expected = {Buffer(4 * 5, 4, 0, 4, [](uint32_t n) { return Components(n % 2, 0xF); })},
                    .Counts = {{{4, 6}}},
                    .AutoStride = 16,
                    .AutoDrawn = {0, 1, 0, 1},
                    .Bindings = {{{0}, 0, 2},
                                 {{0},
                                  0,
                                  2,
                                  false,
                                  {},
                                  1,
                                  {},
                                  1,
                                  SStreamOutputDescription{.Entries = {{0, 1, 1, 0xF}}, .Strides = {16, 16}},
                                  true},
                                 {{0}, 0, 2, false, {}, 1, {}, 1, {}, true}}});
    const SStreamOutputDescription halves = {.Entries = {{0, 0, 1, 0x3}}, .Strides = {8}};
    for (const bool keeps : {false, true}) {
        rows.push_back({.Name = keeps ? "a draw of another declaration while the buffer stays bound"
                                      : "a draw of another declaration appended behind the bytes of the first",
                        .Output = wholeVertices,
                        .Room = {4 * 4},
                        .Points = 2,
                        .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                        .Expected = {{0, 100, 200, 300, 1, 101, 201, 301, 0, 100, 1, 101, kUntouched, kUntouched,
                                      kUntouched, kUntouched}},
                        .Counts = {{{4, 4}}},
                        .AutoStride = 16,
                        .AutoDrawn = {0, 1, 0},
                        .Bindings = {{{0}, 0, 2}, {{0}, kAppendOffset, 2, false, {}, 1, {}, 1, halves, keeps}}});
    }
    // Back to the first declaration, still bound: the third draw goes on behind the second's bytes in its own stride.
    rows.push_back(
        {.Name = "draws of one declaration, another and the first again while the buffer stays bound",
         .Output = wholeVertices,
         .Room = {4 * 5},
         .Points = 2,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {{0, 100, 200, 300, 1, 101, 201, 301, 0, 100, 1, 101, 0, 100, 200, 300, 1, 101, 201, 301}},
         .Counts = {{{6, 6}}},
         .AutoStride = 16,
         .AutoDrawn = {0, 1, 0, 0, 1},
         .Bindings = {
             {{0}, 0, 2}, {{0}, 0, 2, false, {}, 1, {}, 1, halves, true}, {{0}, 0, 2, false, {}, 1, {}, 1, {}, true}}});

    // Streams of a geometry shader of shader model 5: four, each to the slot of another number, the rasterized one
    // among them; and stream 1 alone, of strips cut by each form of the cut.
    rows.push_back(
        {.Name = "four streams, each to its own slot, stream 2 overflowing",
         .Geometry = kFourStreams,
         .Output = {.Entries = {{3, 0, 1, 0x1}, {2, 1, 1, 0x1}, {1, 2, 1, 0x1}, {0, 3, 1, 0x1}},
                    .Strides = {4, 4, 4, 4},
                    .RasterizedStream = 2},
         .Room = {3, 2, 4, 4},
         .Offsets = {0},
         .Points = 3,
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         .Expected = {{3000, 3001, 3002}, {2000, 2001}, {1000, 1001, 1002, kUntouched}, {0, 1, 2, kUntouched}},
         .Counts = {{{3, 3}, {3, 3}, {2, 3}, {3, 3}}},
         .AutoStride = 4,
         .AutoDrawn = {3000, 3001, 3002},
         .OfLevel11 = true});
    rows.push_back({.Name = "stream 1 alone, of strips cut, cut with an emit and left short",
                    .Geometry = kStream1Strips,
                    .Output = {.Entries = {{1, 0, 1, 0x1}}, .Strides = {4}, .RasterizedStream = 1},
                    .Room = {19},
                    .Offsets = {0},
                    .Points = 2,
                    .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                    .Expected = {{0, 1, 2, 1, 3, 2, 4, 5, 6, 16, 17, 18, 17, 19, 18, 20, 21, 22, kUntouched}},
                    .Counts = {{{0, 0}, {6, 6}}},
                    .AutoStride = 4,
                    .AutoDrawn = {0, 1, 2, 1, 3, 2, 4, 5, 6, 16, 17, 18, 17, 19, 18, 20, 21, 22},
                    .OfLevel11 = true});
    rows.push_back({.Name = "outputs written through an index",
                    .Geometry = kIndexedOutputs,
                    .Output = {.Entries = {{0, 0, 1, 0xF}, {0, 0, 2, 0xF}}, .Strides = {32}},
                    .Room = {8 * 4 + 1},
                    .Offsets = {0},
                    .Points = 4,
                    .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                    .Expected = {Buffer(8 * 4 + 1, 8, 0, 4,
                                        [](uint32_t v) {
                                            std::vector<uint32_t> vertex(8, 7);
                                            std::copy_n(Components(v, 0xF).begin(), 4, vertex.begin() + 4 * (v % 2));
                                            return vertex;
                                        })},
                    .Counts = {{{4, 4}}},
                    .AutoStride = 32,
                    .AutoDrawn = {0, 7, 2, 7}});
    rows.push_back({.Name = "32 instances of a line strip, each ended",
                    .Geometry = kInstancedStrips,
                    .Output = firstWords,
                    .Room = {129},
                    .Offsets = {0},
                    .Points = 2,
                    .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                    .Expected = {[] {
                        std::vector<uint32_t> words = Sequence(0, 128);
                        words.push_back(kUntouched);
                        return words;
                    }()},
                    .Counts = {{{64, 64}}},
                    .AutoStride = 4,
                    .AutoDrawn = Sequence(0, 128),
                    .OfLevel11 = true});
    rows.push_back({.Name = "four buffers of a stream stop together where the last is full",
                    .Output = {.Entries = {{0, 0, 1, 0x1}, {0, 1, 1, 0x2}, {0, 2, 1, 0x4}, {0, 3, 1, 0x8}},
                               .Strides = {4, 4, 4, 4}},
                    .Room = {4, 4, 4, 2},
                    .Offsets = {0},
                    .Points = 4,
                    .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                    .Expected = {{0, 1, kUntouched, kUntouched},
                                 {100, 101, kUntouched, kUntouched},
                                 {200, 201, kUntouched, kUntouched},
                                 {300, 301}},
                    .Counts = {{{2, 4}}},
                    .AutoStride = 4,
                    .AutoDrawn = {0, 1}});
    // Stream output comes before clipping and culling: triangles of either winding, outside the view, behind the eye
    // and of no area are streamed whole.
    {
        constexpr float kCorners[4][3][4] = {{{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, -1, 0, 1}},
                                             {{-1, -1, 0, 1}, {1, -1, 0, 1}, {-1, 1, 0, 1}},
                                             {{5, 5, 0, 1}, {6, 5, 0, 1}, {5, 6, 0, 1}},
                                             {{-1, -1, 0, -1}, {-1, 1, 0, -1}, {1, -1, 0, -1}}};
        const auto position = [kCorners](uint32_t v) {
            Shader::Vector bits = {};
            for (uint32_t c = 0; c < 4; ++c) {
                bits[c] = std::bit_cast<uint32_t>(kCorners[v / 3][v % 3][c]);
            }
            return bits;
        };
        SRow clipped = {.Name = "triangles that the rasterizer would clip or cull",
                        .Output = {.Entries = {{0, 0, 0, 0xF}, {0, 0, 1, 0x1}}, .Strides = {20}},
                        .Room = {5 * 12 + 1},
                        .Offsets = {0},
                        .Points = 12,
                        .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                        .Expected = {Buffer(5 * 12 + 1, 5, 0, 12,
                                            [position](uint32_t v) {
                                                const Shader::Vector bits = position(v);
                                                std::vector<uint32_t> words(bits.begin(), bits.end());
                                                words.push_back(v);
                                                return words;
                                            })},
                        .Counts = {{{4, 4}}},
                        .AutoStride = 20,
                        .Positions = position};
        clipped.AutoDrawn = EveryNth(clipped.Expected[0], 5, 12);
        rows.push_back(clipped);
    }
    // Draws into one buffer that a switching device makes on different paths, a wireframe draw on the graphics
    // processor and a filled one on its own pipeline, each behind the other: appended, and kept bound.
    for (const bool wireframeFirst : {true, false}) {
        std::vector<uint32_t> twice = Sequence(0, 6);
        twice.insert(twice.end(), twice.begin(), twice.end());
        std::vector<uint32_t> room = twice;
        room.push_back(kUntouched);
        rows.push_back(
            {.Name = wireframeFirst ? "a filled draw appended behind a wireframe one"
                                    : "a wireframe draw behind a filled one, kept bound",
             .Output = firstWords,
             .Room = {13},
             .Points = 6,
             .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
             .Expected = {room},
             .Counts = {{{4, 4}}},
             .AutoStride = 4,
             .AutoDrawn = twice,
             .Bindings = {{{0}, 0, 6, false, {}, 1, {}, 1, {}, false, wireframeFirst},
                          {{0}, kAppendOffset, 6, false, {}, 1, {}, 1, {}, !wireframeFirst, !wireframeFirst}}});
    }
    // Patches of the most control points, the second with no room left whole: only whole patches are streamed.
    rows.push_back(
        {.Name = "patches of 32 control points, the second without room",
         .Output = {.Entries = {{0, 0, 1, 0x1}}, .Strides = {4}, .RasterizedStream = D3D11_SO_NO_RASTERIZED_STREAM},
         .Room = {40},
         .Offsets = {0},
         .Points = 70,
         .Topology =
             static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 31),
         .Expected = {Buffer(40, 1, 0, 32, [](uint32_t v) { return Components(v, 0x1); })},
         .Counts = {{{1, 2}}},
         .AutoStride = 4,
         .AutoDrawn = Sequence(0, 32),
         .OfLevel11 = true});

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
    bool PredicatedOnFalseDrawn;               // with the value FALSE
    std::vector<bool> PredicatedByStreamDrawn; // on each stream's overflow with the value TRUE, on Direct3D 11
};

// The stage and layout that stream each point's first word, made once for all the draws of a device that read it: each
// streaming shader made is another program for the driver to compile.
struct SFirstWords {
    explicit SFirstWords(CDevice& device)
        : Vertex(device.CreateShader(Shader::Assemble(kFirstWord))),
          Streaming(device.CreateStreamOutputShader(Shader::Assemble(kFirstWord),
                                                    {.Entries = {{0, 0, 0, 0x1}}, .Strides = {4}})),
          Layout(device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}))
    {
    }

    static constexpr char kFirstWord[] = "vs_4_0; dcl_input v0.x; dcl_output o0.x; mov o0.x, v0.x; ret";
    CShader Vertex;
    CShader Streaming;
    CElementLayout Layout;
};

// Streams each point's first word into a new buffer of `room` words that hold `untouched`, bound in place of the
// row's.
CResource StreamFirstWords(CDevice& device, const SFirstWords& firstWords, uint32_t room,
                           uint32_t untouched = kUntouched)
{
    device.SetShader(firstWords.Vertex);
    device.SetShader(firstWords.Streaming);
    device.SetInputLayout(firstWords.Layout);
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
    std::vector<std::optional<CShader>> Rebound; // by binding, those that have their own declaration
    CRasterizerState Wireframe;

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
        vertices[v][0] = row.Positions ? row.Positions(v) : Shader::Vector{0, 0, 0, std::bit_cast<uint32_t>(1.0f)};
        vertices[v][1] = row.Inputs ? row.Inputs(v) : Shader::Vector{v, 100 + v, 200 + v, 300 + v};
    }
    const CResource target = device.CreateResource({.Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const Shader::SShader streaming = Shader::Assemble(row.Geometry ? row.Geometry : kVertexShader);
    std::vector<std::optional<CShader>> rebound;
    for (const SBinding& binding : BindingsOf(row)) {
        rebound.push_back(binding.Output ? std::optional(device.CreateStreamOutputShader(streaming, *binding.Output))
                                         : std::nullopt);
    }
    D3D10_DDI_RASTERIZER_DESC wireframe = kDefaultRasterizer;
    wireframe.FillMode = D3D10_DDI_FILL_WIREFRAME;
    return {MakeRegisterInputs(device, vertices, 2),
            device.CreateShader(kVertexShader),
            device.CreateStreamOutputShader(streaming, row.Output),
            device.CreateShader(kPlainPixelShader),
            device.CreateRenderTargetView(target),
            std::move(rebound),
            device.CreateRasterizerState(wireframe)};
}

// Binds and draws as the row's bindings say, on `context`.
void StreamBindings(const SRow& row, const SStreamingPipeline& pipeline, CContext& context,
                    const std::vector<CResource>& buffers)
{
    const std::vector<SBinding> bindings = BindingsOf(row);
    for (size_t b = 0; b < bindings.size(); ++b) {
        const SBinding& binding = bindings[b];
        context.SetShader(pipeline.Rebound[b] ? *pipeline.Rebound[b] : pipeline.Streaming);
        context.SetRasterizerState(binding.Wireframe ? pipeline.Wireframe : CRasterizerState{});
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
            if (binding.Instances > 1) {
                context.DrawInstanced(binding.Points, binding.Instances);
            } else {
                context.Draw(binding.Points);
            }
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
        StreamBindings(row, pipeline, context, buffers);
        device.Execute(context.Finish());
    } else {
        StreamBindings(row, pipeline, device, buffers);
    }
    for (uint32_t stream = 0; stream < streams; ++stream) {
        device.End(counts[stream]);
        device.End(overflows[stream]);
    }
    device.End(anyOverflow);
    device.End(stream0Counts);

    const SFirstWords firstWords(device);
    const CResource drawn = StreamFirstWords(device, firstWords, row.Room[0] + 1, kNotDrawn);
    device.SetVertexBuffer(0, buffers[0], row.AutoStride, row.AutoOffset);
    device.SetTopology(row.AutoTopology.value_or(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST));
    device.DrawAuto();
    // A draw of one point predicated on `predicate` with `value`, streaming into a word of its own.
    const auto predicatedDraw = [&](const CQuery& predicate, bool value) {
        const CResource predicated = StreamFirstWords(device, firstWords, 1, kNotDrawn);
        device.SetVertexBuffer(0, buffers[0], row.AutoStride);
        device.SetPredication(predicate, value);
        device.Draw(1);
        device.SetPredication(CQuery{});
        device.SetStreamOutputTargets({});
        return predicated;
    };
    const CResource predicated = predicatedDraw(anyOverflow, true);
    const CResource predicatedOnFalse = predicatedDraw(anyOverflow, false);
    std::vector<CResource> predicatedByStream;
    for (uint32_t stream = 0; stream < streams && streams > 1; ++stream) {
        predicatedByStream.push_back(predicatedDraw(overflows[stream], true));
    }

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
    outcome.PredicatedOnFalseDrawn = device.Read<uint32_t>(predicatedOnFalse)[0] != kNotDrawn;
    for (const CResource& each : predicatedByStream) {
        outcome.PredicatedByStreamDrawn.push_back(device.Read<uint32_t>(each)[0] != kNotDrawn);
    }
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

class StreamOutputRules : public testing::TestWithParam<SRun> {
protected:
    // The rows make a fresh system each; the driver stays loaded from the first to the last.
    static void SetUpTestSuite() { CKeptDriver::Keep(); }
    static void TearDownTestSuite() { CKeptDriver::Release(); }
};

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
        EXPECT_EQ(outcome.PredicatedOnFalseDrawn, anyOverflowed);
        for (size_t stream = 0; stream < outcome.PredicatedByStreamDrawn.size(); ++stream) {
            const SCount& expected = row.Counts[stream];
            EXPECT_EQ(outcome.PredicatedByStreamDrawn[stream], expected.Needed <= expected.Written)
                << "stream " << stream;
        }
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
        bool Bound = true;       // the buffers; without them the streams write nothing, and stream 0 is still drawn
        bool Declared = true;    // without a declaration nothing is streamed and stream 0 is drawn
        bool StreamsOut1 = true; // of two streams; without, stream 1 reaches the rasterizer alone where it is chosen
    };
    const SRun& run = GetParam();
    std::vector<SCase> cases = {
        {kRasterizedStream0, 0, {kWhite, 0}},        {kRasterizedStream0, D3D11_SO_NO_RASTERIZED_STREAM, {0, 0}},
        {kRasterizedStream0, 0, {kWhite, 0}, false}, {kStreamedVertex, 0, {kWhite, 0}},
        {kStreamedVertex, 0, {kWhite, 0}, false},    {kStreamedVertex, D3D11_SO_NO_RASTERIZED_STREAM, {0, 0}}};
    if (std::string_view(run.Profile) != "welk") {
        cases.push_back({kRasterizedStreams, 0, {kWhite, 0}});
        cases.push_back({kRasterizedStreams, 1, {0, kWhite}});
        cases.push_back({kRasterizedStreams, D3D11_SO_NO_RASTERIZED_STREAM, {0, 0}});
        cases.push_back({kRasterizedStreams, 0, {kWhite, 0}, true, false});
        cases.push_back({kRasterizedStreams, 1, {0, kWhite}, true, true, false});
    }
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.Shader == kRasterizedStreams ? "two streams" : "stream 0")
                                        << (c.Shader == kStreamedVertex ? " of the vertex shader" : "")
                                        << ", rasterized stream " << c.Rasterized
                                        << (c.Bound ? "" : ", no buffer bound")
                                        << (c.Declared ? "" : ", no declaration")
                                        << (c.StreamsOut1 ? "" : ", stream 1 not streamed out"));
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
        if (c.Shader == kRasterizedStreams && c.StreamsOut1) {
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

// Four points' first words streamed into buffer 0, drawn by DrawAuto beside slot 1, which holds two words read per
// vertex or one read per instance: each vertex of slot 1 past its end reads 0, and DrawAuto draws one instance
// (Direct3D 11.3, 8.9, 8.19.2). The draw streams each vertex's two words, on the device and in a command list.
TEST_P(StreamOutputRules, DrawAutoReadsTheOtherSlotsAsAnyDraw)
{
    struct SCase {
        D3D10_DDI_INPUT_CLASSIFICATION Slot1;
        std::vector<uint32_t> Words;
        std::vector<uint32_t> Drawn;
    };
    const SCase cases[] = {
        {D3D10_DDI_INPUT_PER_VERTEX_DATA, {50, 51}, {0, 50, 1, 51, 2, 0, 3, 0, kUntouched, kUntouched}},
        {D3D10_DDI_INPUT_PER_INSTANCE_DATA, {77, 78}, {0, 77, 1, 77, 2, 77, 3, 77, kUntouched, kUntouched}},
    };
    const SRun& run = GetParam();
    for (const SCase& c : cases) {
        for (const bool listed : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (c.Slot1 == D3D10_DDI_INPUT_PER_VERTEX_DATA ? "per vertex" : "per instance")
                         << (listed ? ", in a command list" : ""));
            const std::unique_ptr<SKindsMachine> machine =
                MachineOfKind(run.Profile, run.IsSwitching ? CDeviceKindSetting::kSwitchingMode
                                                           : CDeviceKindSetting::kPassThroughMode);
            CDevice device(*machine->Adapter, Interface::Direct3D11);
            machine->Kernel.HoldBatches(run.Lags);
            const std::vector<uint32_t> points = {0, 1, 2, 3};
            const CResource source = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(points));
            const std::vector<uint32_t> untouched(6, kUntouched);
            const CResource streamed =
                device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT | D3D10_DDI_BIND_VERTEX_BUFFER, std::span(untouched));
            StreamFirstWords(device, SFirstWords(device), 1);
            device.SetStreamOutputTargets({streamed});
            device.SetVertexBuffer(0, source, 4);
            device.Draw(4);
            device.SetStreamOutputTargets({});

            const Shader::SShader pair = Shader::Assemble("vs_4_0; dcl_input v0.x; dcl_input v1.x; dcl_output o0.xy; "
                                                          "mov o0.x, v0.x; mov o0.y, v1.x; ret");
            const CShader vertex = device.CreateShader(pair);
            const CShader streaming =
                device.CreateStreamOutputShader(pair, {.Entries = {{0, 0, 0, 0x3}}, .Strides = {8}});
            const CElementLayout layout = device.CreateElementLayout(
                {{0, 0, DXGI_FORMAT_R32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
                 {1, 0, DXGI_FORMAT_R32_UINT, c.Slot1, c.Slot1 == D3D10_DDI_INPUT_PER_INSTANCE_DATA ? 1u : 0u, 1}});
            const CResource slot1 = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(c.Words));
            const std::vector<uint32_t> room(10, kUntouched);
            const CResource drawn = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
            const auto draw = [&](CContext& context) {
                context.SetShader(vertex);
                context.SetShader(streaming);
                context.SetInputLayout(layout);
                context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
                context.SetVertexBuffer(0, streamed, 4);
                context.SetVertexBuffer(1, slot1, 4);
                context.SetStreamOutputTargets({drawn});
                context.DrawAuto();
                context.SetStreamOutputTargets({});
            };
            if (listed) {
                CDeferredContext context(device,
                                         run.IsSwitching ? ListRecording::AsTheCapsSay : ListRecording::ByDriver);
                draw(context);
                device.Execute(context.Finish());
            } else {
                draw(device);
            }
            EXPECT_EQ(device.Read<uint32_t>(drawn), c.Drawn);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, StreamOutputRules, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
