/*
 * Turns a command header into the row of the list that describes the command, and checks the
 * length that the header gives. FindCommand cuts the header down to a code with CodeOf, looks the
 * code up in an index for the generation and returns the row; CheckedLength needs that row, so it
 * comes second. The index is built from the list on the first lookup and only read afterwards, so
 * a new command needs no entry by hand. The NameOf functions supply words for messages.
 */
#include "host/gpu/commands/command_set.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "host/gpu/bits.h"
#include "host/gpu/fault.h"

namespace Host::Gpu {
namespace {

// One bit for each generation, so that a row can belong to both. Generation itself is matched to
// these bits only through the table number, 0 or 1, that BuildCommandIndex and FindCommand agree
// on.
constexpr uint8_t kWelk = 1;
constexpr uint8_t kRyss = 2;
constexpr uint8_t kBoth = kWelk | kRyss;

using enum Command;
using enum Stage;
using enum Tag;

// clang-format off
constexpr SCommandFormat kCommands[] = {
    {0x0000, kBoth, NoOperation,              "no-op", 1},
    {0x0280, kRyss, NoOperation,              "arbitration check", 1},
    {0x0400, kBoth, NoOperation,              "arbitration switch", 1},
    {0x0500, kBoth, BatchEnd,                 "batch end", 1},
    {0x0600, kRyss, Predicate,                "predicate", 1},
    {0x0680, kRyss, TopologyFilter,           "topology filter", 1},
    {0x0C80, kRyss, NoOperation,              "URB clear", 2},
    {0x1000, kBoth, StoreValue,               "value store", 5, Address},
    {0x1100, kBoth, LoadImmediate,            "register write", 3},
    {0x1200, kBoth, StoreRegister,            "register store", 3, Address},
    {0x1400, kBoth, PerformanceReport,        "performance report", 3, Address},
    {0x1480, kRyss, LoadRegister,             "register load", 3, Address},

    {0x6101, kBoth, StateBase,                "state base address", 10, Bases},
    {0x6102, kBoth, SystemInstructionPointer, "system instruction pointer", 2},
    {0x680B, kBoth, Statistics,               "statistics", 1},
    {0x6904, kBoth, PipelineSelect,           "pipeline select", 1},
    {0x7000, kRyss, MediaFrontEnd,            "media front end", 8},
    {0x7001, kRyss, PayloadLoad,              "payload load", 4},
    {0x7002, kRyss, DescriptorLoad,           "interface-descriptor load", 4},
    {0x7004, kRyss, NoOperation,              "media state flush", 2},
    {0x7105, kRyss, Walker,                   "walker", 11},
    {0x7A00, kBoth, PipeControl,              "pipe control", 5, Address},
    {0x7B00, kWelk, Primitive,                "primitive", 6},
    {0x7B00, kRyss, Primitive,                "primitive", 7},

    {0x7808, kBoth, VertexBuffers,            "vertex buffers", 1, Ranges, 4},
    {0x7809, kBoth, VertexElements,           "vertex elements", 1, None, 2},
    {0x780A, kBoth, IndexBuffer,              "index buffer", 3, Range},
    {0x780F, kBoth, ScissorPointer,           "scissor pointer", 2},
    {0x7810, kBoth, VertexStage,              "vertex stage", 6},
    {0x7811, kBoth, GeometryStage,            "geometry stage", 7},
    {0x7812, kBoth, Clip,                     "clip", 4},
    {0x7818, kBoth, SampleMask,               "sample mask", 2},
    {0x7900, kBoth, DrawingRectangle,         "drawing rectangle", 4},
    {0x7902, kBoth, Palette,                  "palette", 257},
    {0x7906, kBoth, StippleOffset,            "stipple offset", 2},
    {0x7907, kBoth, StipplePattern,           "stipple pattern", 33},
    {0x7908, kBoth, LineStipple,              "line stipple", 3},
    {0x790A, kBoth, LineParameters,           "line parameters", 3},
    {0x790D, kWelk, Multisample,              "multisample", 3},
    {0x790D, kRyss, Multisample,              "multisample", 4},
    {0x7911, kBoth, TextFilter,               "text filter", 2},

    {0x7801, kWelk, WelkBindingTables,        "binding-table pointers", 4},
    {0x7802, kWelk, WelkSamplers,             "sampler-state pointers", 4},
    {0x7805, kWelk, WelkUrb,                  "URB allocation", 3},
    {0x780D, kWelk, WelkViewports,            "viewport pointers", 4},
    {0x780E, kWelk, WelkOutputMerger,         "output-merger pointers", 4},
    {0x7813, kWelk, Setup,                    "setup", 20},
    {0x7814, kWelk, PixelDispatch,            "pixel dispatch", 9},
    {0x7815, kWelk, Constants,                "vertex constants", 5, None, 0, Vertex},
    {0x7816, kWelk, Constants,                "geometry constants", 5, None, 0, Geometry},
    {0x7817, kWelk, Constants,                "pixel constants", 5, None, 0, Pixel},
    {0x7905, kWelk, DepthBuffer,              "depth buffer", 7, Address},
    {0x790B, kWelk, StreamedVertexIndex,      "streamed vertex buffer", 4},
    {0x790E, kWelk, StencilBuffer,            "stencil buffer", 3, Address},
    {0x790F, kWelk, HierarchicalDepthBuffer,  "hierarchical depth buffer", 3, Address},
    {0x7910, kWelk, ClearParameters,          "clear parameters", 2},

    {0x7804, kRyss, ClearParameters,          "clear parameters", 3},
    {0x7805, kRyss, DepthBuffer,              "depth buffer", 7, Address},
    {0x7806, kRyss, StencilBuffer,            "stencil buffer", 3, Address},
    {0x7807, kRyss, HierarchicalDepthBuffer,  "hierarchical depth buffer", 3, Address},
    {0x780E, kRyss, ColorCalculatorPointer,   "colour-calculator pointer", 2},
    {0x7813, kRyss, Setup,                    "setup", 7},
    {0x7814, kRyss, PixelDispatch,            "pixel dispatch", 3},
    {0x7815, kRyss, Constants,                "vertex constants", 7, None, 0, Vertex},
    {0x7816, kRyss, Constants,                "geometry constants", 7, None, 0, Geometry},
    {0x7817, kRyss, Constants,                "pixel constants", 7, None, 0, Pixel},
    {0x7819, kRyss, Constants,                "hull constants", 7, None, 0, Hull},
    {0x781A, kRyss, Constants,                "domain constants", 7, None, 0, Domain},
    {0x781B, kRyss, HullStage,                "hull stage", 7},
    {0x781C, kRyss, Tessellator,              "tessellator", 4},
    {0x781D, kRyss, DomainStage,              "domain stage", 6},
    {0x781E, kRyss, StreamOutput,             "stream-output state", 3},
    {0x781F, kRyss, AttributeSetup,           "attribute setup", 14},
    {0x7820, kRyss, PixelStage,               "pixel stage", 8},
    {0x7821, kRyss, ClipViewportPointer,      "clip-viewport pointer", 2},
    {0x7823, kRyss, DepthRangePointer,        "depth-range pointer", 2},
    {0x7824, kRyss, BlendPointer,             "blend pointer", 2},
    {0x7825, kRyss, DepthStencilPointer,      "depth-stencil pointer", 2},
    {0x7826, kRyss, BindingTable,             "vertex binding table", 2, None, 0, Vertex},
    {0x7827, kRyss, BindingTable,             "hull binding table", 2, None, 0, Hull},
    {0x7828, kRyss, BindingTable,             "domain binding table", 2, None, 0, Domain},
    {0x7829, kRyss, BindingTable,             "geometry binding table", 2, None, 0, Geometry},
    {0x782A, kRyss, BindingTable,             "pixel binding table", 2, None, 0, Pixel},
    {0x782B, kRyss, Samplers,                 "vertex samplers", 2, None, 0, Vertex},
    {0x782C, kRyss, Samplers,                 "hull samplers", 2, None, 0, Hull},
    {0x782D, kRyss, Samplers,                 "domain samplers", 2, None, 0, Domain},
    {0x782E, kRyss, Samplers,                 "geometry samplers", 2, None, 0, Geometry},
    {0x782F, kRyss, Samplers,                 "pixel samplers", 2, None, 0, Pixel},
    {0x7830, kRyss, Urb,                      "vertex URB allocation", 2, None, 0, Vertex},
    {0x7831, kRyss, Urb,                      "hull URB allocation", 2, None, 0, Hull},
    {0x7832, kRyss, Urb,                      "domain URB allocation", 2, None, 0, Domain},
    {0x7833, kRyss, Urb,                      "geometry URB allocation", 2, None, 0, Geometry},
    {0x7912, kRyss, PushAllocation,           "vertex push allocation", 2, None, 0, Vertex},
    {0x7913, kRyss, PushAllocation,           "hull push allocation", 2, None, 0, Hull},
    {0x7914, kRyss, PushAllocation,           "domain push allocation", 2, None, 0, Domain},
    {0x7915, kRyss, PushAllocation,           "geometry push allocation", 2, None, 0, Geometry},
    {0x7916, kRyss, PushAllocation,           "pixel push allocation", 2, None, 0, Pixel},
    {0x7917, kRyss, StreamOutputDeclaration,  "stream-output declaration", 3, None, 2},
    {0x7918, kRyss, StreamOutputBuffer,       "stream-output buffer", 4, Range},
};
// clang-format on

constexpr uint32_t kCodeCount = 0x8000;
// Marks a code that no row has. It shares a byte with the positions in the list, so it must differ
// from all of them.
constexpr uint8_t kUnknown = 0xFF;
// Also lets the byte-sized counter in BuildCommandIndex reach the list's size; with 256 rows it
// would wrap to 0 first and the loop would not end.
static_assert(std::size(kCommands) < kUnknown);

// For each generation and code, the first command of the list that has them: the reader asks for every command of
// every batch.
using CCommandIndex = std::array<std::array<uint8_t, kCodeCount>, 2>;

// Spends 64 KiB, two tables of 0x8000 bytes, to find a row without a search. A row is reached only
// if its Code is one that CodeOf can yield: below 0x8000 and, for control commands, a multiple of
// 0x80.
CCommandIndex BuildCommandIndex()
{
    CCommandIndex index;
    for (std::array<uint8_t, kCodeCount>& codes : index) {
        // The array starts uninitialised, and the test for a free entry below relies on the marker
        // being everywhere.
        codes.fill(kUnknown);
    }
    for (uint8_t position = 0; position < std::size(kCommands); ++position) {
        const SCommandFormat& format = kCommands[position];
        // One code can mean two commands: 0x7805 is the URB allocation of 3 dwords in table 0 and
        // the depth buffer of 7 dwords in table 1. A row for both generations goes into both
        // tables.
        for (const auto& [table, generation] : {std::pair{0, kWelk}, std::pair{1, kRyss}}) {
            uint8_t& entry = index[table][format.Code];
            if ((format.Generations & generation) != 0 && entry == kUnknown) {
                entry = position;
            }
        }
    }
    return index;
}

} // namespace

const char* NameOf(Stage stage)
{
    // In the order of Stage, whose value is the index; a change to the enum has to be repeated
    // here.
    constexpr const char* kNames[] = {"vertex", "hull", "domain", "geometry", "pixel", "compute"};
    return kNames[static_cast<uint32_t>(stage)];
}

// Searches the list by kind and owner, since the caller has no code. Some row must have this pair.
// Commands that do not exist once for each stage carry the default owner, so they are asked for
// with Stage::Vertex. The generation plays no part: the first match gives the name, and the two
// rows of Multisample, for example, share theirs.
const char* NameOf(Command kind, Stage stage)
{
    return std::ranges::find_if(
               kCommands, [&](const SCommandFormat& format) { return format.Kind == kind && format.Owner == stage; })
        ->Name;
}

uint16_t CodeOf(uint32_t header)
{
    // The opcode of a control command ends at bit 23.
    const bool isControl = Bits(header, 29, 30) == 0;
    // The lower bits of a control command's upper half are no part of its code and would miss the
    // table: header 0x10400003 has 0x1040 there, which the mask turns into 0x1000, the value
    // store. For the other commands all 15 bits count.
    return static_cast<uint16_t>(Bits(header, 16, 30) & (isControl ? 0x7F80 : 0x7FFF));
}

const SCommandFormat& FindCommand(Generation generation, uint32_t header)
{
    // Built on the first call; C++ makes other threads that arrive meanwhile wait until it is
    // complete.
    static const CCommandIndex kIndex = BuildCommandIndex();
    const uint8_t position = kIndex[generation == Generation::Welk ? 0 : 1][CodeOf(header)];
    // Has to come before the access below, since 0xFF lies past the end of the list.
    if (position == kUnknown) {
        Fail("unknown command 0x%08x", header);
    }
    return kCommands[position];
}

uint32_t CheckedLength(const SCommandFormat& format, uint32_t header)
{
    // The low bits of a one-dword command are not read as a length. Vertex buffers and vertex
    // elements have 1 in Dwords too, but go on with a list, so the second test sends them to the
    // check below.
    if (format.Dwords == 1 && format.EntryDwords == 0) {
        return 1;
    }
    // The field leaves out two dwords, so eight bits reach just as far as the palette's 257 (255 +
    // 2). Stream-output declarations need a ninth: 128 entries make 3 + 2 * 128 = 259 dwords and a
    // field of 257, which eight bits would cut to 1, the length of an empty list.
    const uint32_t length = Bits(header, 0, format.Kind == StreamOutputDeclaration ? 8 : 7) + 2;
    // Without the positions of samples 4 to 7, as one workaround sends it on every generation.
    const bool isShortMultisample = format.Kind == Multisample && length == 3;
    // Without a list the length must match the row, apart from the short multisample form, which
    // matters where the row says 4. With a list it must be the fixed part and whole entries: 9
    // dwords of vertex buffers are (9 - 1) / 4 = 2 entries, while 8 dwords fault. Comparing first
    // keeps the unsigned subtraction from wrapping.
    const bool fits = format.EntryDwords == 0
                          ? length == format.Dwords || isShortMultisample
                          : length >= format.Dwords && (length - format.Dwords) % format.EntryDwords == 0;
    if (!fits) {
        Fail("wrong length of %u dwords", length);
    }
    // Can be less than the row's Dwords for the short multisample form, so callers must step by
    // this value.
    return length;
}

} // namespace Host::Gpu
