// Compute dispatches and unordered-access views, judged by Direct3D's rules alone.
//
// The rules, from Direct3D's:
// - A load from a raw, structured or typed view at an address past the view's end gives 0; a store there is dropped;
//   an atomic there writes nothing and returns 0. The view's end is its own, not its resource's.
// - A structured element of any stride holds its words at the offsets within it, whatever the stride.
// - A structured view's hidden counter starts from the count given at bind; a count of -1 keeps the one it has.
//   CopyStructureCount writes the counter as it stands after every append issued before it.
// - Each thread of a dispatch sees SV_GroupID, SV_GroupThreadID, SV_DispatchThreadID = SV_GroupID * group size +
//   SV_GroupThreadID and SV_GroupIndex = x + y * X + z * X * Y, for groups of one thread up to 1,024 in any shape
//   (x and y up to 1,024, z up to 64), and for up to 65,535 groups on any one axis, each group run once.
// - Shared memory holds its whole 32 KB for the group, raw or structured, in accesses of one to four words, and each
//   group has its own.
// - Each atomic on shared memory or on a raw, structured or typed view leaves the closed form of all the group's
//   operands, whatever their order; one that answers gives the word as it was before its own operation.
// - A barrier with group sync in a branch or loop that the whole group takes orders the group's accesses of shared
//   memory or of views, as its form says.
// - A typed store converts to the view's format by Direct3D's rules (normalized values clamped and rounded to
//   nearest, smaller floats rounded to nearest) and writes its element alone, in a buffer or a texture; R32_FLOAT,
//   R32_UINT and R32_SINT load.
// - A typed view of a texture reaches its own level and slices, or a volume's own depth slices, counted from its
//   first: an access at a slice or depth that the view lacks is dropped, also where the resource has it; one through
//   a declaration without slices reaches the view's slice. A clear of a volume's view clears its depth slices alone.
// - A view bound in two slots takes the writes through both.
// - A consume lowers the counter and takes the element at the count it leaves: the last elements, each once.
// - A dispatch and a clear of a view read and write the buffer as every call before them left it, and every call
//   after them reads what they wrote, whatever read or wrote it before: a draw that read it as a shader resource, a
//   copy, an update.
// - The render-target call binds the pixel stage's views in the slots from its first on, and unbinds every other slot
//   of the stage, so a shader's writes there are dropped; a view that it unbinds may then be released.

#include "host/kernel/kernel.h"
#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr SViewDescription kRaw = {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW};

class UnorderedAccess : public testing::TestWithParam<SRun> {
protected:
    UnorderedAccess() { Kernel().HoldBatches(GetParam().Lags); }

    CKernel& Kernel() { return m_Switching ? m_Switching->Kernel : m_System->Kernel; }

    CResource Buffer(const std::vector<uint32_t>& words, uint32_t misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS,
                     uint32_t stride = 0)
    {
        SResourceDescription description = BufferDescription(words.size() * 4, D3D11_DDI_BIND_UNORDERED_ACCESS);
        description.Misc = misc;
        description.Stride = stride;
        return m_Device.CreateResource(description, std::as_bytes(std::span(words)));
    }

    CResource Structured(const std::vector<uint32_t>& words, uint32_t stride)
    {
        return Buffer(words, D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED, stride);
    }

    void Run(const std::string& shader, std::array<uint32_t, 3> groups = {1, 1, 1})
    {
        m_Device.SetShader(m_Device.CreateShader(shader));
        m_Device.Dispatch(groups[0], groups[1], groups[2]);
    }

    const std::unique_ptr<SKindsMachine> m_Switching =
        GetParam().IsSwitching ? SwitchingMachine(GetParam().Profile) : nullptr;
    const std::unique_ptr<CSystem> m_System =
        GetParam().IsSwitching ? nullptr : std::make_unique<CSystem>(GetParam().Profile);
    CDevice m_Device{m_Switching ? *m_Switching->Adapter : m_System->Adapter, Interface::Direct3D11};
};

constexpr uint32_t kMark = 0x5A5A0000;

// Words that an access past a view's end must neither change nor return.
std::vector<uint32_t> Marked(uint32_t count)
{
    std::vector<uint32_t> words(count);
    for (uint32_t i = 0; i < count; ++i) {
        words[i] = kMark + i;
    }
    return words;
}

// A view of the first four words of eight, each access at the view's end: what the shader saw goes to u1.
struct SPastTheEnd {
    const char* Name;
    const char* Declaration;
    const char* Accesses; // r0 holds the address past the end; results go to r1.xyzw
    bool IsStructured;
    bool IsTyped;
};

constexpr SPastTheEnd kPastTheEnd[] = {
    {"raw", "dcl_uav_raw u0;",
     "mov r0.x, l(16); ld_raw r1.x, r0.x, u0.xxxx; imm_atomic_iadd r1.y, u0, r0.x, l(1);"
     "imm_atomic_cmp_exch r1.z, u0, r0.x, l(0), l(7); imm_atomic_exch r1.w, u0, r0.x, l(9);"
     "store_raw u0.x, r0.x, l(3); atomic_or u0, r0.x, l(1)",
     false, false},
    {"structured", "dcl_uav_structured u0, 8;",
     "mov r0.x, l(2); ld_structured r1.x, r0.x, l(4), u0.xxxx; imm_atomic_iadd r1.y, u0, r0.xy, l(1);"
     "imm_atomic_umax r1.z, u0, r0.xy, l(7); imm_atomic_exch r1.w, u0, r0.xy, l(9);"
     "store_structured u0.x, r0.x, l(0), l(3); atomic_or u0, r0.xy, l(1)",
     true, false},
    {"typed", "dcl_uav_typed_buffer (uint,uint,uint,uint) u0;",
     "mov r0.x, l(4); ld_uav_typed r1.x, r0.xxxx, u0.xyzw; imm_atomic_iadd r1.y, u0, r0.x, l(1);"
     "imm_atomic_cmp_exch r1.z, u0, r0.x, l(0), l(7); imm_atomic_exch r1.w, u0, r0.x, l(9);"
     "store_uav_typed u0.xyzw, r0.xxxx, l(3,3,3,3); atomic_or u0, r0.x, l(1)",
     false, true},
};

TEST_P(UnorderedAccess, PastTheEndLoadsAndAtomicsGiveZeroAndWriteNothing)
{
    for (const SPastTheEnd& each : kPastTheEnd) {
        SCOPED_TRACE(each.Name);
        const CResource words =
            each.IsStructured ? Structured(Marked(8), 8)
                              : Buffer(Marked(8), each.IsTyped ? 0u : D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS);
        const SViewDescription half = each.IsStructured ? SViewDescription{.Format = DXGI_FORMAT_UNKNOWN, .Count = 2}
                                      : each.IsTyped    ? SViewDescription{.Format = DXGI_FORMAT_R32_UINT, .Count = 4}
                                                        : SViewDescription{.Format = DXGI_FORMAT_R32_TYPELESS,
                                                                           .Count = 4,
                                                                           .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW};
        const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(words, half);
        const CResource seen = Buffer(Marked(4));
        const CUnorderedAccessView seenView = m_Device.CreateUnorderedAccessView(seen, kRaw);
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, view);
        m_Device.SetUnorderedAccessView(Stage::Compute, 1, seenView);
        Run(std::string("cs_5_0;") + each.Declaration + "dcl_uav_raw u1; dcl_temps 2; dcl_thread_group 1, 1, 1;" +
            "mov r0.y, l(0);" + each.Accesses + "; store_raw u1.xyzw, l(0), r1.xyzw; ret");
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
        m_Device.SetUnorderedAccessView(Stage::Compute, 1, {});
        EXPECT_THAT(m_Device.Read<uint32_t>(seen), testing::ElementsAre(0u, 0u, 0u, 0u)) << "what the accesses saw";
        EXPECT_THAT(m_Device.Read<uint32_t>(words), testing::ElementsAreArray(Marked(8))) << "the resource";
    }
}

// Each thread stores its index and index + 1000 at offsets 0 and stride - 4 of its element, leaving the rest.
TEST_P(UnorderedAccess, StructuredElementsOfEveryStrideHoldTheirOffsets)
{
    for (const uint32_t stride : {4u, 8u, 12u, 20u, 36u, 68u}) {
        SCOPED_TRACE(testing::Message() << "stride " << stride);
        constexpr uint32_t kElements = 8;
        const CResource words = Structured(Marked(kElements * stride / 4), stride);
        const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(words, {.Format = DXGI_FORMAT_UNKNOWN});
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, view);
        Run("cs_5_0; dcl_uav_structured u0, " + std::to_string(stride) +
            "; dcl_input vThreadID.x; dcl_temps 1; dcl_thread_group 8, 1, 1;"
            "iadd r0.x, vThreadID.x, l(1000); store_structured u0.x, vThreadID.x, l(" +
            std::to_string(stride - 4) + "), r0.x; store_structured u0.x, vThreadID.x, l(0), vThreadID.x; ret");
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
        std::vector<uint32_t> expected = Marked(kElements * stride / 4);
        for (uint32_t element = 0; element < kElements; ++element) {
            const uint32_t first = element * stride / 4;
            expected[first + stride / 4 - 1] = element + 1000;
            expected[first] = element;
        }
        EXPECT_THAT(m_Device.Read<uint32_t>(words), testing::ElementsAreArray(expected));
    }
}

constexpr char kAppend[] = "cs_5_0; dcl_uav_structured u0, 4; dcl_temps 1; dcl_thread_group 8, 1, 1;"
                           "imm_atomic_alloc r0.x, u0; store_structured u0.x, r0.x, l(0), l(1); ret";

// Counts of 5, 5 + 8 and, bound again with -1, 5 + 16; bound again with 2, 2 + 8.
TEST_P(UnorderedAccess, HiddenCountersStartAtBindAndKeepWithMinusOne)
{
    const CResource words = Structured(std::vector<uint32_t>(64), 4);
    const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(
        words, {.Format = DXGI_FORMAT_UNKNOWN, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_COUNTER}});
    const CResource counts = Buffer(std::vector<uint32_t>(4, 0xFFFF));
    const auto copy = [&](uint32_t at) { m_Device.CopyStructureCount(counts, at * 4, view); };
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, view, 5);
    copy(0);
    Run(kAppend);
    copy(1);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, view, kKeepCounter);
    Run(kAppend);
    copy(2);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, view, 2);
    Run(kAppend);
    copy(3);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    EXPECT_THAT(m_Device.Read<uint32_t>(counts), testing::ElementsAre(5u, 13u, 21u, 10u));
    std::vector<uint32_t> expected(64);
    std::fill(expected.begin() + 2, expected.begin() + 21, 1u);
    EXPECT_THAT(m_Device.Read<uint32_t>(words), testing::ElementsAreArray(expected));
}

struct SGroupShape {
    std::array<uint32_t, 3> Size;
    std::array<uint32_t, 3> Groups;
};

constexpr SGroupShape kGroupShapes[] = {
    {{1, 1, 1}, {1, 1, 1}},  {{1, 1, 1}, {3, 2, 2}},    {{1024, 1, 1}, {2, 1, 1}}, {{32, 32, 1}, {1, 2, 1}},
    {{1, 1, 64}, {1, 1, 3}}, {{4, 1, 1}, {4096, 1, 1}}, {{16, 8, 8}, {1, 1, 2}},   {{1, 1024, 1}, {1, 1, 1}},
};

// Each thread writes SV_GroupIndex, SV_DispatchThreadID and SV_GroupID packed, at its place in the dispatch.
TEST_P(UnorderedAccess, EveryThreadSeesItsSystemValues)
{
    for (const SGroupShape& shape : kGroupShapes) {
        const auto [X, Y, Z] = shape.Size;
        const auto [GX, GY, GZ] = shape.Groups;
        SCOPED_TRACE(testing::Message() << X << "x" << Y << "x" << Z << " groups " << GX << "x" << GY << "x" << GZ);
        const uint32_t threads = X * Y * Z * GX * GY * GZ;
        const CResource words = Buffer(std::vector<uint32_t>(threads * 4, 0xFFFFFFFF));
        const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(words, kRaw);
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, view);
        const std::string size = std::to_string(X) + ", " + std::to_string(Y) + ", " + std::to_string(Z);
        // place = ((gid.z * GY + gid.y) * GX + gid.x) * threads a group + SV_GroupIndex, in 16 bytes.
        Run("cs_5_0; dcl_uav_raw u0; dcl_input vThreadGroupID.xyz; dcl_input vThreadID.xyz; dcl_input "
            "vThreadIDInGroup.xyz; dcl_input vThreadIDInGroupFlattened; dcl_temps 3; dcl_thread_group " +
                size + ";" + "imad r0.x, vThreadGroupID.z, l(" + std::to_string(GY) + "), vThreadGroupID.y;" +
                "imad r0.x, r0.x, l(" + std::to_string(GX) + "), vThreadGroupID.x;" + "imad r0.x, r0.x, l(" +
                std::to_string(X * Y * Z) + "), vThreadIDInGroupFlattened.x; ishl r0.x, r0.x, l(4);" +
                "mov r1.x, vThreadIDInGroupFlattened.x; mov r1.y, vThreadID.x;" +
                "bfi r1.z, l(16), l(16), vThreadID.z, vThreadID.y;" +
                "bfi r2.x, l(10), l(10), vThreadIDInGroup.y, vThreadIDInGroup.x;" +
                "bfi r1.w, l(10), l(20), vThreadIDInGroup.z, r2.x; store_raw u0.xyzw, r0.x, r1.xyzw; ret",
            shape.Groups);
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
        std::vector<uint32_t> expected(threads * 4);
        for (uint32_t gz = 0; gz < GZ; ++gz)
            for (uint32_t gy = 0; gy < GY; ++gy)
                for (uint32_t gx = 0; gx < GX; ++gx)
                    for (uint32_t z = 0; z < Z; ++z)
                        for (uint32_t y = 0; y < Y; ++y)
                            for (uint32_t x = 0; x < X; ++x) {
                                const uint32_t index = x + y * X + z * X * Y;
                                const uint32_t place = ((gz * GY + gy) * GX + gx) * X * Y * Z + index;
                                expected[place * 4 + 0] = index;
                                expected[place * 4 + 1] = gx * X + x;
                                expected[place * 4 + 2] = (gy * Y + y) | ((gz * Z + z) << 16);
                                expected[place * 4 + 3] = x | (y << 10) | (z << 20);
                            }
        EXPECT_THAT(m_Device.Read<uint32_t>(words), testing::ElementsAreArray(expected));
    }
}

// One thread a group and 65,535 groups along one axis: each group sets its bit, adds its index and counts itself,
// and or-s together the two group coordinates that must be 0. The processor model takes a while over so many groups,
// so each run of a generation takes one axis, and the four runs of a generation take all three.
TEST_P(UnorderedAccess, TheLargestGroupCountOfEachAxisRunsEveryGroupOnce)
{
    constexpr uint32_t kGroups = 65535;
    constexpr uint32_t kBitmapWords = 2048;
    const uint32_t axis = (2 * GetParam().IsSwitching + GetParam().Lags) % 3;
    SCOPED_TRACE(testing::Message() << "axis " << axis);
    const std::string along = std::string("vThreadGroupID.") + "xyz"[axis];
    const std::string others =
        std::string("vThreadGroupID.") + "xyz"[(axis + 1) % 3] + ", vThreadGroupID." + "xyz"[(axis + 2) % 3];
    const CResource words = Buffer(std::vector<uint32_t>(kBitmapWords + 4));
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(words, kRaw));
    std::array<uint32_t, 3> groups = {1, 1, 1};
    groups[axis] = kGroups;
    Run("cs_5_0; dcl_uav_raw u0; dcl_input vThreadGroupID.xyz; dcl_temps 1; dcl_thread_group 1, 1, 1;"
        "ushr r0.x, " +
            along + ", l(5); ishl r0.x, r0.x, l(2); and r0.y, " + along + ", l(31);" +
            "ishl r0.y, l(1), r0.y; atomic_or u0, r0.x, r0.y; atomic_iadd u0, l(8192), " + along + ";" +
            "atomic_iadd u0, l(8196), l(1); or r0.z, " + others + "; atomic_or u0, l(8200), r0.z; ret",
        groups);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    std::vector<uint32_t> expected(kBitmapWords + 4, 0xFFFFFFFF);
    expected[kBitmapWords - 1] = 0x7FFFFFFF;
    expected[kBitmapWords] = kGroups * (kGroups - 1) / 2;
    expected[kBitmapWords + 1] = kGroups;
    expected[kBitmapWords + 2] = 0;
    expected[kBitmapWords + 3] = 0;
    EXPECT_THAT(m_Device.Read<uint32_t>(words), testing::ElementsAreArray(expected));
}

// The value that group `group` keeps at word `word` of its shared memory.
constexpr uint32_t SharedWord(uint32_t group, uint32_t word)
{
    return 3 * word + 0x12340007 + (group << 24);
}

// How a group of 1,024 threads keeps eight words a thread in a declaration of the whole 32 KB: r3.x holds the
// thread's first word, r1 and r2 its words; the reads take thread r0.y's into r1 and r2.
struct SSharedForm {
    const char* Name;
    const char* Declaration;
    const char* Stores;
    const char* Loads;
};

constexpr SSharedForm kSharedForms[] = {
    {"raw", "dcl_tgsm_raw g0, 32768;",
     "ishl r0.z, r3.x, l(2); store_raw g0.xyzw, r0.z, r1.xyzw; iadd r0.w, r0.z, l(16);"
     "store_raw g0.xy, r0.w, r2.xyxx; iadd r0.w, r0.z, l(24); store_raw g0.x, r0.w, r2.z;"
     "iadd r0.w, r0.z, l(28); store_raw g0.x, r0.w, r2.w;",
     "ishl r0.z, r0.y, l(5); ld_raw r1.xyzw, r0.z, g0.xyzw; iadd r0.w, r0.z, l(16); ld_raw r2.xy, r0.w, g0.xyxx;"
     "iadd r0.w, r0.z, l(24); ld_raw r2.z, r0.w, g0.xxxx; ld_raw r2.w, r0.w, g0.xxxy;"},
    {"structured", "dcl_tgsm_structured g0, 32, 1024;",
     "store_structured g0.xyzw, vThreadIDInGroupFlattened.x, l(0), r1.xyzw;"
     "store_structured g0.xy, vThreadIDInGroupFlattened.x, l(16), r2.xyxx;"
     "store_structured g0.x, vThreadIDInGroupFlattened.x, l(24), r2.z;"
     "store_structured g0.x, vThreadIDInGroupFlattened.x, l(28), r2.w;",
     "ld_structured r1.xyzw, r0.y, l(0), g0.xyzw; ld_structured r2.xy, r0.y, l(16), g0.xyxx;"
     "ld_structured r2.zw, r0.y, l(24), g0.xxxy;"},
};

// Two groups of 1,024 threads fill the whole 32 KB of their shared memory, each thread its eight words in accesses
// of four, two and one, wait, and read those of thread 1023 - t.
TEST_P(UnorderedAccess, SharedMemoryOfTheLargestSizeHoldsEveryThreadsWords)
{
    constexpr uint32_t kThreads = 1024;
    constexpr uint32_t kGroups = 2;
    // r1 and r2 = 3 * (8t + i) + the group's base, for i = 0 to 3 and 4 to 7.
    const auto words = [](uint32_t first) {
        std::string literal = "l(";
        for (uint32_t word = first; word < first + 4; ++word) {
            literal += std::to_string(SharedWord(0, word)) + (word < first + 3 ? ", " : ")");
        }
        return literal;
    };
    const std::string fill = "ishl r3.x, vThreadIDInGroupFlattened.x, l(3); ishl r3.z, vThreadGroupID.x, l(24);"
                             "iadd r4, r3.zzzz, " +
                             words(0) +
                             "; imad r1, r3.xxxx, l(3, 3, 3, 3), r4;"
                             "iadd r4, r3.zzzz, " +
                             words(4) + "; imad r2, r3.xxxx, l(3, 3, 3, 3), r4;";
    for (const SSharedForm& form : kSharedForms) {
        SCOPED_TRACE(form.Name);
        const CResource seen = Buffer(std::vector<uint32_t>(kGroups * kThreads * 8, 0xFFFFFFFF));
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(seen, kRaw));
        Run(std::string("cs_5_0; dcl_uav_raw u0; dcl_input vThreadGroupID.x; dcl_input vThreadIDInGroupFlattened;") +
                form.Declaration + "dcl_temps 5; dcl_thread_group 1024, 1, 1;" + fill + form.Stores + "sync_g_t;" +
                "ineg r0.y, vThreadIDInGroupFlattened.x; iadd r0.y, r0.y, l(1023);" + form.Loads +
                "imad r0.x, vThreadGroupID.x, l(1024), vThreadIDInGroupFlattened.x; ishl r0.x, r0.x, l(5);" +
                "store_raw u0.xyzw, r0.x, r1.xyzw; iadd r0.x, r0.x, l(16); store_raw u0.xyzw, r0.x, r2.xyzw; ret",
            {kGroups, 1, 1});
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
        std::vector<uint32_t> expected;
        for (uint32_t group = 0; group < kGroups; ++group) {
            for (uint32_t thread = 0; thread < kThreads; ++thread) {
                for (uint32_t word = 0; word < 8; ++word) {
                    expected.push_back(SharedWord(group, (kThreads - 1 - thread) * 8 + word));
                }
            }
        }
        EXPECT_THAT(m_Device.Read<uint32_t>(seen), testing::ElementsAreArray(expected));
    }
}

// Sets the bit of the value in `value` in the bitmap of view u0 that starts at word `first` of the group's words
// (r5.x holds their byte address).
std::string SetBit(const std::string& value, uint32_t first)
{
    return "ushr r6.x, " + value + ", l(5); iadd r6.x, r6.x, l(" + std::to_string(first) +
           "); ishl r6.x, r6.x, l(2); iadd r6.x, r6.x, r5.x; and r6.y, " + value +
           ", l(31); ishl r6.y, l(1), r6.y; atomic_or u0, r6.x, r6.y;";
}

enum class Addressing { Raw, Structured, Typed };

// Where the atomics of a row work: shared memory of each group, or a view of a buffer of one element of 80 bytes
// (typed: 20 elements of R32_UINT), which one group uses.
struct SAtomicMemory {
    const char* Name;
    const char* Declaration;
    const char* Memory;
    Addressing Form;
    bool IsShared;
};

constexpr SAtomicMemory kAtomicMemories[] = {
    {"shared raw", "dcl_tgsm_raw g0, 80;", "g0", Addressing::Raw, true},
    {"shared structured", "dcl_tgsm_structured g0, 80, 1;", "g0", Addressing::Structured, true},
    {"raw view", "dcl_uav_raw u1;", "u1", Addressing::Raw, false},
    {"structured view", "dcl_uav_structured u1, 80;", "u1", Addressing::Structured, false},
    {"typed view", "dcl_uav_typed_buffer (uint,uint,uint,uint) u1;", "u1", Addressing::Typed, false},
};

// The words that the atomics start from, by byte: the add, the signed and the unsigned minimum and maximum, the and,
// or and xor, the compare-store, then the answering add, exchange and compare-exchange, and the answering forms of the
// others.
constexpr std::array<uint32_t, 20> kAtomicStarts = {
    0, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0,          0xFFFFFFFF, 0,          0, 0, 0,
    0, 0,          0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0,          0xFFFFFFFF, 0, 0, 0,
};

std::string AtomicAddress(Addressing form, uint32_t byte)
{
    switch (form) {
    case Addressing::Raw:
        return "l(" + std::to_string(byte) + ")";
    case Addressing::Structured:
        return "l(0, " + std::to_string(byte) + ", 0, 0)";
    case Addressing::Typed:
        break;
    }
    return "l(" + std::to_string(byte / 4) + ")";
}

// Loads the word at `byte` into `destination`, a single component.
std::string LoadWord(const SAtomicMemory& memory, const std::string& destination, uint32_t byte)
{
    const std::string at = std::to_string(byte);
    switch (memory.Form) {
    case Addressing::Raw:
        return "ld_raw " + destination + ", l(" + at + "), " + memory.Memory + ".xxxx;";
    case Addressing::Structured:
        return "ld_structured " + destination + ", l(0), l(" + at + "), " + memory.Memory + ".xxxx;";
    case Addressing::Typed:
        break;
    }
    return "ld_uav_typed " + destination + ", l(" + std::to_string(byte / 4) + "), u1.xxxx;";
}

// Every atomic, with and without its answer, by the 1,024 threads of a group: thread t gives t to the add, t - 512 to
// the signed and t + 7 to the unsigned minimum and maximum, clears and sets bit t % 32 and flips bit t % 31. Of the
// answers: the adds of 1 answer 0 to 1023 once each; the exchanges of t + 1 answer, with the last value, 0 to 1024
// once each; one compare-exchange of 0 finds 0 and the others the winner's value; the first of each other form finds
// the word's starting value, which is the extreme of all that they find. Each group of shared memory has its own
// words; thread 0 writes their starts and at the end copies them to u0.
TEST_P(UnorderedAccess, AtomicsOfEveryKindGiveTheirClosedFormsInEveryMemory)
{
    constexpr uint32_t kGroupWords = 128;
    for (const SAtomicMemory& memory : kAtomicMemories) {
        SCOPED_TRACE(memory.Name);
        const uint32_t groups = memory.IsShared ? 2 : 1;
        std::vector<uint32_t> initial(groups * kGroupWords);
        for (uint32_t group = 0; group < groups; ++group) {
            initial[group * kGroupWords + 23] = 0x7FFFFFFF;
            for (const uint32_t word : {25u, 27u, 28u}) {
                initial[group * kGroupWords + word] = 0xFFFFFFFF;
            }
        }
        const std::vector<uint32_t> starts(kAtomicStarts.begin(), kAtomicStarts.end());
        const CResource words = Buffer(initial);
        const CResource atomics = memory.Form == Addressing::Structured ? Structured(starts, 80) : Buffer(starts);
        const SViewDescription atomicsView = memory.Form == Addressing::Raw ? kRaw
                                             : memory.Form == Addressing::Structured
                                                 ? SViewDescription{.Format = DXGI_FORMAT_UNKNOWN}
                                                 : SViewDescription{.Format = DXGI_FORMAT_R32_UINT};
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(words, kRaw));
        m_Device.SetUnorderedAccessView(Stage::Compute, 1, m_Device.CreateUnorderedAccessView(atomics, atomicsView));
        const std::string M = std::string(memory.Memory) + ", ";
        const auto at = [&](uint32_t byte) { return AtomicAddress(memory.Form, byte) + ", "; };
        std::string starting;
        std::string copying;
        for (uint32_t byte = 0; byte < 80; byte += 16) {
            std::string literal;
            for (uint32_t word = byte / 4; word < byte / 4 + 4; ++word) {
                literal += (literal.empty() ? "" : ", ") + std::to_string(static_cast<int32_t>(kAtomicStarts[word]));
            }
            const std::string to = memory.Form == Addressing::Raw ? "l(" + std::to_string(byte) + ")"
                                                                  : "l(0), l(" + std::to_string(byte) + ")";
            starting += std::string(memory.Form == Addressing::Raw ? "store_raw" : "store_structured") + " g0.xyzw, " +
                        to + ", l(" + literal + ");";
            copying += std::string(memory.Form == Addressing::Raw ? "ld_raw" : "ld_structured") + " r0, " + to +
                       ", g0.xyzw; iadd r6.x, r5.x, l(" + std::to_string(byte) + "); store_raw u0.xyzw, r6.x, r0;";
        }
        Run("cs_5_0; dcl_uav_raw u0;" + std::string(memory.Declaration) +
                "dcl_input vThreadGroupID.x; dcl_input vThreadIDInGroupFlattened; dcl_temps 7;"
                "dcl_thread_group 1024, 1, 1; ishl r5.x, vThreadGroupID.x, l(9);" +
                (memory.IsShared ? "if_z vThreadIDInGroupFlattened.x;" + starting + "endif; sync_g_t;" : "") +
                "mov r0.x, vThreadIDInGroupFlattened.x; iadd r0.y, r0.x, l(-512); iadd r0.z, r0.x, l(7);"
                "and r1.x, r0.x, l(31); ishl r0.w, l(1), r1.x; not r1.y, r0.w; udiv null, r1.z, r0.x, l(31);"
                "ishl r1.z, l(1), r1.z; iadd r1.w, r0.x, l(1);" +
                "atomic_iadd " + M + at(0) + "r0.x; atomic_imin " + M + at(4) + "r0.y; atomic_imax " + M + at(8) +
                "r0.y; atomic_umin " + M + at(12) + "r0.z; atomic_umax " + M + at(16) + "r0.z; atomic_and " + M +
                at(20) + "r1.y; atomic_or " + M + at(24) + "r0.w; atomic_xor " + M + at(28) +
                "r1.z; atomic_cmp_store " + M + at(32) + "l(0), l(5); imm_atomic_iadd r2.x, " + M + at(36) +
                "l(1); imm_atomic_exch r2.y, " + M + at(40) + "r1.w; imm_atomic_cmp_exch r2.z, " + M + at(44) +
                "l(0), r1.w; imm_atomic_imin r3.x, " + M + at(48) + "r0.y; imm_atomic_imax r3.y, " + M + at(52) +
                "r0.y; imm_atomic_umin r3.z, " + M + at(56) + "r0.z; imm_atomic_umax r3.w, " + M + at(60) +
                "r0.z; imm_atomic_and r4.x, " + M + at(64) + "r1.y; imm_atomic_or r4.y, " + M + at(68) +
                "r0.w; imm_atomic_xor r4.z, " + M + at(72) + "r1.z; sync_uglobal_g_t;" + SetBit("r2.x", 32) +
                SetBit("r2.y", 64) + LoadWord(memory, "r6.z", 44) +
                "ieq r6.w, r2.z, l(0); and r6.w, r6.w, l(1); iadd r6.x, r5.x, l(80);"
                "atomic_iadd u0, r6.x, r6.w; ieq r6.w, r2.z, r6.z; and r6.w, r6.w, l(1); iadd r6.x, r5.x, l(84);"
                "atomic_iadd u0, r6.x, r6.w; iadd r6.x, r5.x, l(88); atomic_imax u0, r6.x, r3.x;"
                "iadd r6.x, r5.x, l(92); atomic_imin u0, r6.x, r3.y; iadd r6.x, r5.x, l(96); atomic_umax u0, r6.x, "
                "r3.z;"
                "iadd r6.x, r5.x, l(100); atomic_umin u0, r6.x, r3.w; iadd r6.x, r5.x, l(104);"
                "atomic_umax u0, r6.x, r4.x; iadd r6.x, r5.x, l(108); atomic_umin u0, r6.x, r4.y;"
                "iadd r6.x, r5.x, l(112); atomic_umin u0, r6.x, r4.z; if_z vThreadIDInGroupFlattened.x;" +
                LoadWord(memory, "r2.y", 40) + SetBit("r2.y", 64) + (memory.IsShared ? copying : "") + "endif; ret",
            {groups, 1, 1});
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
        m_Device.SetUnorderedAccessView(Stage::Compute, 1, {});
        std::vector<uint32_t> seen = m_Device.Read<uint32_t>(words);
        if (!memory.IsShared) {
            const std::vector<uint32_t> its = m_Device.Read<uint32_t>(atomics);
            std::copy(its.begin(), its.end(), seen.begin());
        }
        for (uint32_t group = 0; group < groups; ++group) {
            SCOPED_TRACE(testing::Message() << "group " << group);
            const std::vector<uint32_t> its(seen.begin() + group * kGroupWords,
                                            seen.begin() + (group + 1) * kGroupWords);
            // The exchanges' last value and the compare-exchange's winner are some thread's t + 1.
            EXPECT_THAT(its[10], testing::AllOf(testing::Ge(1u), testing::Le(1024u)));
            EXPECT_THAT(its[11], testing::AllOf(testing::Ge(1u), testing::Le(1024u)));
            std::vector<uint32_t> expected = {523776, static_cast<uint32_t>(-512), 511, 7, 1030, 0, 0xFFFFFFFF,
                                              0x7FFFFFFE, 5, 1024, its[10], its[11], static_cast<uint32_t>(-512), 511,
                                              7, 1030, 0, 0xFFFFFFFF, 0x7FFFFFFE, 0,
                                              // one compare-exchange found 0, the others the winner's value
                                              1, 1023,
                                              // the extremes of the answers: the starting values
                                              0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0, 0, 0, 0};
            expected.resize(kGroupWords);
            std::fill(expected.begin() + 32, expected.begin() + 96, 0xFFFFFFFF);
            expected[96] = 1;
            EXPECT_THAT(its, testing::ElementsAreArray(expected));
        }
    }
}

// How a group passes values between its threads, and the barrier that orders them.
struct SExchange {
    const char* Name;
    const char* Store; // r0.x at byte r1.y
    const char* Load;  // into r0.w from byte r1.x
    const char* Barrier;
};

constexpr SExchange kExchanges[] = {
    {"shared, group sync", "store_raw g0.x, r1.y, r0.x;", "ld_raw r0.w, r1.x, g0.xxxx;", "sync_g_t;"},
    {"shared, all memory", "store_raw g0.x, r1.y, r0.x;", "ld_raw r0.w, r1.x, g0.xxxx;", "sync_uglobal_g_t;"},
    {"view, device memory", "store_raw u1.x, r1.w, r0.x;", "ld_raw r0.w, r1.z, u1.xxxx;", "sync_uglobal_t;"},
    {"view, group views", "store_raw u1.x, r1.w, r0.x;", "ld_raw r0.w, r1.z, u1.xxxx;", "sync_ugroup_t;"},
    {"view, all memory", "store_raw u1.x, r1.w, r0.x;", "ld_raw r0.w, r1.z, u1.xxxx;", "sync_uglobal_g_t;"},
    {"shared, group views and shared", "store_raw g0.x, r1.y, r0.x;", "ld_raw r0.w, r1.x, g0.xxxx;",
     "sync_ugroup_g_t;"},
    {"view, group views and shared", "store_raw u1.x, r1.w, r0.x;", "ld_raw r0.w, r1.z, u1.xxxx;", "sync_ugroup_g_t;"},
};

// Each step stores a thread's value, waits, takes its neighbour's plus 1 and waits again, so that after k steps thread
// t holds (t + k) % 256 + k. Group 0 takes the branch of a loop of four steps, group 1 the other of two steps.
TEST_P(UnorderedAccess, BarriersInUniformBranchesAndLoopsOrderTheGroupsAccesses)
{
    constexpr uint32_t kThreads = 256;
    for (const SExchange& exchange : kExchanges) {
        SCOPED_TRACE(exchange.Name);
        const std::string step = std::string(exchange.Store) + exchange.Barrier + exchange.Load + exchange.Barrier +
                                 "iadd r0.x, r0.w, l(1);";
        const CResource seen = Buffer(std::vector<uint32_t>(2 * kThreads, 0xFFFFFFFF));
        const CResource passed = Buffer(std::vector<uint32_t>(2 * kThreads, 0xFFFFFFFF));
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(seen, kRaw));
        m_Device.SetUnorderedAccessView(Stage::Compute, 1, m_Device.CreateUnorderedAccessView(passed, kRaw));
        Run("cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1; dcl_input vThreadGroupID.x; dcl_input vThreadIDInGroupFlattened;"
            "dcl_tgsm_raw g0, 1024; dcl_temps 3; dcl_thread_group 256, 1, 1;"
            "mov r0.x, vThreadIDInGroupFlattened.x; iadd r1.x, r0.x, l(1); and r1.x, r1.x, l(255);"
            "ishl r1.x, r1.x, l(2); ishl r1.y, r0.x, l(2); ishl r2.x, vThreadGroupID.x, l(10);"
            "iadd r1.z, r1.x, r2.x; iadd r1.w, r1.y, r2.x; ult r2.y, vThreadGroupID.x, l(1);"
            "if_nz r2.y; mov r0.z, l(0); loop; uge r2.z, r0.z, l(4); breakc_nz r2.z;" +
                step + "iadd r0.z, r0.z, l(1); endloop; else;" + step + step + "endif; store_raw u0.x, r1.w, r0.x; ret",
            {2, 1, 1});
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
        m_Device.SetUnorderedAccessView(Stage::Compute, 1, {});
        std::vector<uint32_t> expected;
        for (const uint32_t steps : {4u, 2u}) {
            for (uint32_t thread = 0; thread < kThreads; ++thread) {
                expected.push_back((thread + steps) % kThreads + steps);
            }
        }
        EXPECT_THAT(m_Device.Read<uint32_t>(seen), testing::ElementsAreArray(expected));
    }
}

// A typed store into element 1 of three, of the four components given as words, and the bytes that Direct3D's
// conversions make of them: floats clamped to a normalized range and rounded to nearest, or rounded to a smaller
// float; integers kept in range.
struct STypedStore {
    DXGI_FORMAT Format;
    const char* Type;
    std::array<uint32_t, 4> Stored;
    std::vector<uint8_t> Bytes;
};

constexpr uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

constexpr std::array<uint32_t, 4> Floats(float x, float y, float z, float w)
{
    return {Bits(x), Bits(y), Bits(z), Bits(w)};
}

constexpr std::array<uint32_t, 4> Ints(int32_t x, int32_t y, int32_t z, int32_t w)
{
    return {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z), static_cast<uint32_t>(w)};
}

const STypedStore kTypedStores[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT,
     "float",
     Floats(1.5f, -2, 0.25f, 8),
     {0, 0, 0xC0, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0x80, 0x3E, 0, 0, 0, 0x41}},
    {DXGI_FORMAT_R32G32B32A32_UINT,
     "uint",
     Ints(1, 2, 3, -1),
     {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 255, 255, 255, 255}},
    {DXGI_FORMAT_R32G32B32A32_SINT,
     "sint",
     Ints(-1, 2, -3, 4),
     {255, 255, 255, 255, 2, 0, 0, 0, 0xFD, 255, 255, 255, 4, 0, 0, 0}},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, "float", Floats(1, -2, 0.1f, 65504), {0, 0x3C, 0, 0xC0, 0x66, 0x2E, 0xFF, 0x7B}},
    {DXGI_FORMAT_R16G16B16A16_UNORM, "unorm", Floats(-1, 1, 0.25f, 2), {0, 0, 255, 255, 0, 0x40, 255, 255}},
    {DXGI_FORMAT_R16G16B16A16_UINT, "uint", Ints(1, 2, 65535, 7), {1, 0, 2, 0, 255, 255, 7, 0}},
    {DXGI_FORMAT_R16G16B16A16_SNORM, "snorm", Floats(-1, 1, -2, 0.25f), {1, 0x80, 255, 0x7F, 1, 0x80, 0, 0x20}},
    {DXGI_FORMAT_R16G16B16A16_SINT, "sint", Ints(-1, 2, -32768, 32767), {255, 255, 2, 0, 0, 0x80, 255, 0x7F}},
    {DXGI_FORMAT_R32G32_FLOAT, "float", Floats(-0.5f, 3, 0, 0), {0, 0, 0, 0xBF, 0, 0, 0x40, 0x40}},
    {DXGI_FORMAT_R32G32_UINT, "uint", Ints(7, -2, 0, 0), {7, 0, 0, 0, 0xFE, 255, 255, 255}},
    {DXGI_FORMAT_R32G32_SINT, "sint", Ints(-7, 9, 0, 0), {0xF9, 255, 255, 255, 9, 0, 0, 0}},
    // 0.25 * 1023 = 255.75 rounds to 256; alpha 1 is 3.
    {DXGI_FORMAT_R10G10B10A2_UNORM, "unorm", Floats(1, 0, 0.25f, 1), {0xFF, 0x03, 0, 0xD0}},
    {DXGI_FORMAT_R10G10B10A2_UINT, "uint", Ints(1023, 5, 512, 2), {0xFF, 0x17, 0, 0xA0}},
    // 0.5, 1 and 2 have exponents 14, 15 and 16 of bias 15 and no mantissa: 0x380 | 0x3C0 << 11 | 0x200 << 22.
    {DXGI_FORMAT_R11G11B10_FLOAT, "float", Floats(0.5f, 1, 2, 0), {0x80, 0x03, 0x1E, 0x80}},
    {DXGI_FORMAT_R8G8B8A8_UNORM, "unorm", Floats(1, 0, 0.25f, 2), {255, 0, 64, 255}},
    {DXGI_FORMAT_R8G8B8A8_UINT, "uint", Ints(1, 2, 3, 255), {1, 2, 3, 255}},
    {DXGI_FORMAT_R8G8B8A8_SNORM, "snorm", Floats(-1, 1, 0.25f, -2), {0x81, 0x7F, 32, 0x81}},
    {DXGI_FORMAT_R8G8B8A8_SINT, "sint", Ints(-1, 2, -128, 127), {255, 2, 0x80, 0x7F}},
    {DXGI_FORMAT_R16G16_FLOAT, "float", Floats(1, -0.5f, 0, 0), {0, 0x3C, 0, 0xB8}},
    {DXGI_FORMAT_R16G16_UNORM, "unorm", Floats(0.25f, 1, 0, 0), {0, 0x40, 255, 255}},
    {DXGI_FORMAT_R16G16_UINT, "uint", Ints(65535, 3, 0, 0), {255, 255, 3, 0}},
    {DXGI_FORMAT_R16G16_SNORM, "snorm", Floats(-0.25f, 1, 0, 0), {0, 0xE0, 255, 0x7F}},
    {DXGI_FORMAT_R16G16_SINT, "sint", Ints(-2, 300, 0, 0), {0xFE, 255, 0x2C, 1}},
    {DXGI_FORMAT_R32_FLOAT, "float", Floats(-8, 0, 0, 0), {0, 0, 0, 0xC1}},
    {DXGI_FORMAT_R32_UINT, "uint", Ints(0x01020304, 0, 0, 0), {4, 3, 2, 1}},
    {DXGI_FORMAT_R32_SINT, "sint", Ints(-5, 0, 0, 0), {0xFB, 255, 255, 255}},
    {DXGI_FORMAT_R8G8_UNORM, "unorm", Floats(0.25f, 1, 0, 0), {64, 255}},
    {DXGI_FORMAT_R8G8_UINT, "uint", Ints(200, 3, 0, 0), {200, 3}},
    {DXGI_FORMAT_R8G8_SNORM, "snorm", Floats(-1, 0.25f, 0, 0), {0x81, 32}},
    {DXGI_FORMAT_R8G8_SINT, "sint", Ints(-3, 100, 0, 0), {0xFD, 100}},
    {DXGI_FORMAT_R16_FLOAT, "float", Floats(0.1f, 0, 0, 0), {0x66, 0x2E}},
    {DXGI_FORMAT_R16_UNORM, "unorm", Floats(0.25f, 0, 0, 0), {0, 0x40}},
    {DXGI_FORMAT_R16_UINT, "uint", Ints(513, 0, 0, 0), {1, 2}},
    {DXGI_FORMAT_R16_SNORM, "snorm", Floats(-2, 0, 0, 0), {1, 0x80}},
    {DXGI_FORMAT_R16_SINT, "sint", Ints(-300, 0, 0, 0), {0xD4, 0xFE}},
    {DXGI_FORMAT_R8_UNORM, "unorm", Floats(0.25f, 0, 0, 0), {64}},
    {DXGI_FORMAT_R8_UINT, "uint", Ints(255, 0, 0, 0), {255}},
    {DXGI_FORMAT_R8_SNORM, "snorm", Floats(1.5f, 0, 0, 0), {0x7F}},
    {DXGI_FORMAT_R8_SINT, "sint", Ints(-128, 0, 0, 0), {0x80}},
};

// One thread stores the row's words through a typed view of the dimension at address `inside` and at `past`.
std::string TypedStoreProgram(const STypedStore& store, const std::string& dimension, const std::string& inside,
                              const std::string& past)
{
    const std::string type = store.Type;
    std::string stored;
    for (const uint32_t word : store.Stored) {
        stored += (stored.empty() ? "" : ", ") + std::to_string(static_cast<int32_t>(word));
    }
    return "cs_5_0; dcl_uav_typed_" + dimension + " (" + type + "," + type + "," + type + "," + type +
           ") u0; dcl_temps 1; dcl_thread_group 1, 1, 1; mov r0, l(" + stored + "); store_uav_typed u0.xyzw, l(" +
           inside + "), r0; store_uav_typed u0.xyzw, l(" + past + "), r0; ret";
}

// A view of elements 1 to 3 of five takes a store at its element 1, buffer element 2, alone, and drops one at its
// element 3, past its end, though the buffer goes on.
TEST_P(UnorderedAccess, TypedStoresConvertByEachFormatsRules)
{
    constexpr uint8_t kKept = 0xA5;
    for (const STypedStore& store : kTypedStores) {
        const uint32_t size = static_cast<uint32_t>(store.Bytes.size());
        SCOPED_TRACE(testing::Message() << "format " << store.Format);
        const uint32_t words = (5 * size + 3) / 4;
        const CResource buffer = Buffer(std::vector<uint32_t>(words, 0xA5A5A5A5), 0);
        const CUnorderedAccessView view =
            m_Device.CreateUnorderedAccessView(buffer, {.Format = store.Format, .First = 1, .Count = 3});
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, view);
        Run(TypedStoreProgram(store, "buffer", "1, 1, 1, 1", "3, 3, 3, 3"));
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
        std::vector<uint8_t> expected(words * 4, kKept);
        std::ranges::copy(store.Bytes, expected.begin() + 2 * size);
        EXPECT_THAT(m_Device.Read<uint8_t>(buffer), testing::ElementsAreArray(expected));
    }
}

// The same stores into texel (1, 1) of a texture of 3x2 texels of the format, and at (3, 1) past its end: the texel
// takes the format's bytes alone, whatever the texture's layout.
TEST_P(UnorderedAccess, TypedStoresIntoTexturesConvertByEachFormatsRules)
{
    constexpr uint8_t kKept = 0xA5;
    for (const STypedStore& store : kTypedStores) {
        const uint32_t size = static_cast<uint32_t>(store.Bytes.size());
        SCOPED_TRACE(testing::Message() << "format " << store.Format);
        const std::vector<uint8_t> kept(6 * size, kKept);
        const CResource texture = m_Device.CreateResource(
            {.Format = store.Format, .Width = 3, .Height = 2, .Bind = D3D11_DDI_BIND_UNORDERED_ACCESS},
            std::as_bytes(std::span(kept)));
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(texture));
        Run(TypedStoreProgram(store, "texture2d", "1, 1, 0, 0", "3, 1, 0, 0"));
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
        std::vector<uint8_t> expected = kept;
        std::ranges::copy(store.Bytes, expected.begin() + 4 * size);
        EXPECT_THAT(m_Device.Read<uint8_t>(texture), testing::ElementsAreArray(expected));
    }
}

// A typed view of one level or a few slices of a texture, written by a group of 5 x 3 x 2 threads at their
// SV_DispatchThreadID: thread (x, y, z) stores x + 8y + 64z + 1 where the view has that texel, and nothing elsewhere.
struct STextureView {
    const char* Name;
    SResourceDescription Texture;
    SViewDescription View;
    const char* Dimension;
    const char* Address;
};

// Where a texel of a view lies: its subresource and its place among the subresource's packed texels.
struct STexel {
    uint32_t Subresource;
    uint32_t Index;
};

// None where the view has no such texel.
std::optional<STexel> TexelOf(const STextureView& view, uint32_t x, uint32_t y, uint32_t z)
{
    const SResourceDescription& texture = view.Texture;
    const uint32_t mip = view.View.FirstMip;
    const uint32_t width = std::max(texture.Width >> mip, 1u);
    const uint32_t height = std::max(texture.Height >> mip, 1u);
    const uint32_t count = view.View.Count.value_or(1);
    switch (texture.Dimension) {
    case D3D10DDIRESOURCE_TEXTURE1D: // (x, slice)
        if (x >= width || y >= count || z > 0) {
            return std::nullopt;
        }
        return STexel{mip + (view.View.First + y) * texture.MipLevels, x};
    case D3D10DDIRESOURCE_TEXTURE3D:
        if (x >= width || y >= height || z >= count) {
            return std::nullopt;
        }
        return STexel{mip, x + width * (y + height * (view.View.First + z))};
    default:
        if (x >= width || y >= height || z >= count) {
            return std::nullopt;
        }
        return STexel{mip + (view.View.First + z) * texture.MipLevels, x + width * y};
    }
}

SResourceDescription Texture(D3D10DDIRESOURCE_TYPE dimension, uint32_t width, uint32_t height, uint32_t depth,
                             uint32_t levels, uint32_t slices)
{
    return {.Dimension = dimension,
            .Width = width,
            .Height = height,
            .Depth = depth,
            .MipLevels = levels,
            .ArraySize = slices,
            .Bind = D3D11_DDI_BIND_UNORDERED_ACCESS};
}

TEST_P(UnorderedAccess, TypedStoresIntoTexturesWriteTheTexelsOfTheirView)
{
    const STextureView views[] = {
        {"1D array, slice 1",
         Texture(D3D10DDIRESOURCE_TEXTURE1D, 5, 1, 1, 1, 3),
         {.First = 1, .Count = 1},
         "texture1darray",
         "vThreadID.xyyy"},
        {"2D, level 1",
         Texture(D3D10DDIRESOURCE_TEXTURE2D, 10, 6, 1, 2, 1),
         {.FirstMip = 1},
         "texture2d",
         "vThreadID.xyyy"},
        {"2D array, slice 2 without slices declared",
         Texture(D3D10DDIRESOURCE_TEXTURE2D, 5, 3, 1, 1, 4),
         {.First = 2, .Count = 1},
         "texture2d",
         "vThreadID.xyxx"},
        {"2D array, slices 1 and 2",
         Texture(D3D10DDIRESOURCE_TEXTURE2D, 5, 3, 1, 1, 4),
         {.First = 1, .Count = 2},
         "texture2darray",
         "vThreadID.xyzz"},
        {"3D, depths 1 and 2 of level 1",
         Texture(D3D10DDIRESOURCE_TEXTURE3D, 10, 6, 8, 2, 1),
         {.FirstMip = 1, .First = 1, .Count = 2},
         "texture3d",
         "vThreadID.xyzz"},
    };
    for (const auto& [format, size] : {std::pair{DXGI_FORMAT_R32_UINT, 4u}, std::pair{DXGI_FORMAT_R16_UINT, 2u},
                                       std::pair{DXGI_FORMAT_R8_UINT, 1u}}) {
        for (STextureView view : views) {
            SCOPED_TRACE(testing::Message() << view.Name << ", format " << format);
            view.Texture.Format = format;
            view.View.Format = format;
            std::vector<std::vector<uint8_t>> expected;
            std::vector<uint8_t> contents;
            for (uint32_t subresource = 0; subresource < view.Texture.SubresourceCount(); ++subresource) {
                expected.emplace_back(view.Texture.Layout(subresource).Size(), 0xA5);
                contents.insert(contents.end(), expected.back().begin(), expected.back().end());
            }
            const CResource texture = m_Device.CreateResource(view.Texture, std::as_bytes(std::span(contents)));
            m_Device.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(texture, view.View));
            // Threads whose y or z the view lacks write past its end; through a declaration without slices a thread
            // of z = 1 writes where the thread of z = 0 does, the same value.
            const bool usesZ =
                view.Dimension == std::string("texture2darray") || view.Dimension == std::string("texture3d");
            Run("cs_5_0; dcl_uav_typed_" + std::string(view.Dimension) +
                " (uint,uint,uint,uint) u0; dcl_input vThreadID.xyz; dcl_temps 1; dcl_thread_group 5, 3, 2;"
                "imad r0.x, vThreadID.y, l(8), vThreadID.x; " +
                (usesZ ? "imad r0.x, vThreadID.z, l(64), r0.x;" : "") +
                "iadd r0.x, r0.x, l(1); store_uav_typed u0.xyzw, " + view.Address + ", r0.xxxx; ret");
            m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
            for (uint32_t z = 0; z < 2; ++z)
                for (uint32_t y = 0; y < 3; ++y)
                    for (uint32_t x = 0; x < 5; ++x) {
                        const bool is1D = view.Texture.Dimension == D3D10DDIRESOURCE_TEXTURE1D;
                        const std::optional<STexel> texel = TexelOf(view, x, y, usesZ || is1D ? z : 0);
                        if (texel) {
                            const uint32_t value = x + 8 * y + (usesZ ? 64 * z : 0) + 1;
                            for (uint32_t byte = 0; byte < size; ++byte) {
                                expected[texel->Subresource][texel->Index * size + byte] =
                                    static_cast<uint8_t>(value >> (8 * byte));
                            }
                        }
                    }
            for (uint32_t subresource = 0; subresource < expected.size(); ++subresource) {
                EXPECT_THAT(m_Device.Read<uint8_t>(texture, subresource),
                            testing::ElementsAreArray(expected[subresource]))
                    << "subresource " << subresource;
            }
        }
    }
}

// A view of slice 2 of an array, declared without slices: each thread loads its texel x with x in the address's
// unused third place, and finds slice 2's 200 + x.
TEST_P(UnorderedAccess, TypedLoadsWithoutSlicesDeclaredReadTheViewsSlice)
{
    SResourceDescription array = Texture(D3D10DDIRESOURCE_TEXTURE2D, 4, 1, 1, 1, 4);
    array.Format = DXGI_FORMAT_R32_UINT;
    std::vector<uint32_t> texels;
    for (uint32_t slice = 0; slice < 4; ++slice) {
        for (uint32_t x = 0; x < 4; ++x) {
            texels.push_back(100 * slice + x);
        }
    }
    const CResource texture = m_Device.CreateResource(array, std::as_bytes(std::span(texels)));
    const CResource seen = Buffer(std::vector<uint32_t>(4, 0xFFFF));
    m_Device.SetUnorderedAccessView(
        Stage::Compute, 0,
        m_Device.CreateUnorderedAccessView(texture, {.Format = DXGI_FORMAT_R32_UINT, .First = 2, .Count = 1}));
    m_Device.SetUnorderedAccessView(Stage::Compute, 1, m_Device.CreateUnorderedAccessView(seen, kRaw));
    Run("cs_5_0; dcl_uav_typed_texture2d (uint,uint,uint,uint) u0; dcl_uav_raw u1; dcl_input vThreadID.xy; dcl_temps 2;"
        "dcl_thread_group 4, 1, 1; ld_uav_typed r0.x, vThreadID.xyxx, u0.xyzw; ishl r1.x, vThreadID.x, l(2);"
        "store_raw u1.x, r1.x, r0.x; ret");
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    m_Device.SetUnorderedAccessView(Stage::Compute, 1, {});
    EXPECT_THAT(m_Device.Read<uint32_t>(seen), testing::ElementsAre(200u, 201u, 202u, 203u));
}

// A clear of a view of depth slices 1 and 2 of a volume of four clears those two slices alone.
TEST_P(UnorderedAccess, AClearOfAVolumesViewClearsItsDepthSlicesAlone)
{
    SResourceDescription volume = Texture(D3D10DDIRESOURCE_TEXTURE3D, 5, 3, 4, 1, 1);
    volume.Format = DXGI_FORMAT_R32_UINT;
    std::vector<uint32_t> expected(5 * 3 * 4, 0xA5A5A5A5);
    const CResource texture = m_Device.CreateResource(volume, std::as_bytes(std::span(expected)));
    const CUnorderedAccessView view =
        m_Device.CreateUnorderedAccessView(texture, {.Format = DXGI_FORMAT_R32_UINT, .First = 1, .Count = 2});
    m_Device.ClearUint(view, {7, 7, 7, 7});
    std::fill(expected.begin() + 15, expected.begin() + 45, 7u);
    EXPECT_THAT(m_Device.Read<uint32_t>(texture), testing::ElementsAreArray(expected));
}

// The three formats of which a typed view loads: each thread loads its element and stores it, as a word, to u1.
TEST_P(UnorderedAccess, TypedLoadsOfSingleWordFormatsGiveTheElements)
{
    const std::vector<uint32_t> elements = {Bits(-1.5f), 0x80000000, 7, Bits(65536.0f)};
    for (const auto& [format, type] :
         {std::pair{DXGI_FORMAT_R32_FLOAT, "float"}, std::pair{DXGI_FORMAT_R32_UINT, "uint"},
          std::pair{DXGI_FORMAT_R32_SINT, "sint"}}) {
        SCOPED_TRACE(type);
        const CResource buffer = Buffer(elements, 0);
        const CResource seen = Buffer(std::vector<uint32_t>(4, 0xFFFF));
        m_Device.SetUnorderedAccessView(Stage::Compute, 0,
                                        m_Device.CreateUnorderedAccessView(buffer, {.Format = format}));
        m_Device.SetUnorderedAccessView(Stage::Compute, 1, m_Device.CreateUnorderedAccessView(seen, kRaw));
        Run("cs_5_0; dcl_uav_typed_buffer (" + std::string(type) + "," + type + "," + type + "," + type +
            ") u0; dcl_uav_raw u1; dcl_input vThreadID.x; dcl_temps 2; dcl_thread_group 4, 1, 1;"
            "ld_uav_typed r0.x, vThreadID.xxxx, u0.xyzw; ishl r1.x, vThreadID.x, l(2); store_raw u1.x, r1.x, r0.x; "
            "ret");
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
        m_Device.SetUnorderedAccessView(Stage::Compute, 1, {});
        EXPECT_THAT(m_Device.Read<uint32_t>(seen), testing::ElementsAreArray(elements));
    }
}

// One view in slots u0 and u3: thread t stores through u0 at word 2t and through u3 at 2t + 1, and both count the
// threads at word 16.
TEST_P(UnorderedAccess, AViewBoundInTwoSlotsTakesTheWritesOfBoth)
{
    const CResource words = Buffer(std::vector<uint32_t>(17, 0xFFFFFFFF));
    const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(words, kRaw);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, view);
    m_Device.SetUnorderedAccessView(Stage::Compute, 3, view);
    // Word 16 starts at 0xFFFFFFFF: both slots' adds bring it to 15.
    Run("cs_5_0; dcl_uav_raw u0; dcl_uav_raw u3; dcl_input vThreadID.x; dcl_temps 2; dcl_thread_group 8, 1, 1;"
        "ishl r0.x, vThreadID.x, l(3); iadd r0.y, r0.x, l(4); iadd r1.x, vThreadID.x, l(100);"
        "store_raw u0.x, r0.x, vThreadID.x; store_raw u3.x, r0.y, r1.x; atomic_iadd u0, l(64), l(1);"
        "atomic_iadd u3, l(64), l(1); ret");
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    m_Device.SetUnorderedAccessView(Stage::Compute, 3, {});
    std::vector<uint32_t> expected;
    for (uint32_t thread = 0; thread < 8; ++thread) {
        expected.insert(expected.end(), {thread, thread + 100});
    }
    expected.push_back(15);
    EXPECT_THAT(m_Device.Read<uint32_t>(words), testing::ElementsAreArray(expected));
}

// A counter bound at 10 over elements 100 + i: six consumes take elements 9 down to 4, each once, and leave 4.
TEST_P(UnorderedAccess, ConsumesTakeTheLastElementsOnceEachAndLowerTheCounter)
{
    std::vector<uint32_t> elements(16);
    for (uint32_t i = 0; i < elements.size(); ++i) {
        elements[i] = 100 + i;
    }
    const CResource words = Structured(elements, 4);
    const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(
        words, {.Format = DXGI_FORMAT_UNKNOWN, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_APPEND}});
    const CResource seen = Buffer(std::vector<uint32_t>(6, 0xFFFF));
    const CResource count = Buffer(std::vector<uint32_t>(1, 0xFFFF));
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, view, 10);
    m_Device.SetUnorderedAccessView(Stage::Compute, 1, m_Device.CreateUnorderedAccessView(seen, kRaw));
    Run("cs_5_0; dcl_uav_structured u0, 4; dcl_uav_raw u1; dcl_input vThreadID.x; dcl_temps 2;"
        "dcl_thread_group 6, 1, 1; imm_atomic_consume r0.x, u0; ld_structured r1.x, r0.x, l(0), u0.xxxx;"
        "ishl r0.y, vThreadID.x, l(2); store_raw u1.x, r0.y, r1.x; ret");
    m_Device.CopyStructureCount(count, 0, view);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    m_Device.SetUnorderedAccessView(Stage::Compute, 1, {});
    EXPECT_THAT(m_Device.Read<uint32_t>(seen), testing::UnorderedElementsAre(109u, 108u, 107u, 106u, 105u, 104u));
    EXPECT_THAT(m_Device.Read<uint32_t>(count), testing::ElementsAre(4u));
    EXPECT_THAT(m_Device.Read<uint32_t>(words), testing::ElementsAreArray(elements));
}

// A buffer that a vertex shader reads as a shader resource, to the pixel that it draws, and that dispatches and clears
// write and read through a view, each of those calls in turn after the others and after copies and updates. As
// Direct3D has it, the buffer is bound to one side at a time: the view while a dispatch runs, the resource while a
// draw runs.
TEST_P(UnorderedAccess, DispatchesAndClearsMeetTheDrawsCopiesAndUpdatesOfTheirBufferInOrder)
{
    SResourceDescription description =
        BufferDescription(16, D3D11_DDI_BIND_UNORDERED_ACCESS | D3D10_DDI_BIND_SHADER_RESOURCE);
    description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    const std::vector<uint32_t> first = Marked(4);
    const CResource words = m_Device.CreateResource(description, std::as_bytes(std::span(first)));
    const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(words, kRaw);
    const CShaderResourceView read = m_Device.CreateShaderResourceView(words, {.Format = DXGI_FORMAT_R32_UINT});
    const CResource seen = Buffer(Marked(4));
    m_Device.SetUnorderedAccessView(Stage::Compute, 1, m_Device.CreateUnorderedAccessView(seen, kRaw));
    // The draw's pixel takes word 0 of what its vertices read.
    m_Device.SetShader(m_Device.CreateShader(
        "vs_4_0; dcl_resource_buffer (uint,uint,uint,uint) t0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position;"
        "dcl_output o1.xyzw; ld o1, l(0, 0, 0, 0), t0.xyzw; mov o0, v0; ret"));
    m_Device.SetShader(
        m_Device.CreateShader("ps_4_0; dcl_input_ps constant v1.xyzw; dcl_output o0.xyzw; mov o0, v1.xxxx; ret"));
    const auto drawn = [&] {
        m_Device.SetShaderResource(Stage::Vertex, 0, read);
        const uint32_t pixel = m_Device.Read<uint32_t>(DrawOverNewTarget(m_Device, DXGI_FORMAT_R32_UINT, 1, 1)).at(0);
        m_Device.SetShaderResource(Stage::Vertex, 0, {});
        return pixel;
    };
    const auto dispatch = [&](const char* accesses) {
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, view);
        Run(std::string("cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1; dcl_temps 1; dcl_thread_group 1, 1, 1;") + accesses +
            "; ret");
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    };
    constexpr char kStore[] = "store_raw u0.xyzw, l(0), l(10, 20, 30, 40)";
    constexpr char kLoad[] = "ld_raw r0, l(0), u0.xyzw; store_raw u1.xyzw, l(0), r0";
    const std::vector<uint32_t> stored = {10, 20, 30, 40};
    const std::vector<uint32_t> cleared = {7, 7, 7, 7};
    const std::vector<uint32_t> copied = {100, 101, 102, 103};
    const std::vector<uint32_t> updated = {200, 201, 202, 203};

    EXPECT_EQ(drawn(), first[0]);
    dispatch(kStore);
    EXPECT_THAT(m_Device.Read<uint32_t>(words), testing::ElementsAreArray(stored)) << "stored after a draw read it";
    const CResource copy = Buffer(Marked(4));
    m_Device.Copy(copy, words);
    EXPECT_THAT(m_Device.Read<uint32_t>(copy), testing::ElementsAreArray(stored)) << "copied after the store";
    EXPECT_EQ(drawn(), stored[0]) << "drawn after the store";

    m_Device.ClearUint(view, {7, 7, 7, 7});
    EXPECT_THAT(m_Device.Read<uint32_t>(words), testing::ElementsAreArray(cleared)) << "cleared after a draw read it";
    EXPECT_EQ(drawn(), cleared[0]) << "drawn after the clear";

    m_Device.Copy(words, Buffer(copied));
    dispatch(kLoad);
    EXPECT_THAT(m_Device.Read<uint32_t>(seen), testing::ElementsAreArray(copied)) << "loaded after a copy into it";
    EXPECT_EQ(drawn(), copied[0]) << "drawn after the copy";

    m_Device.Update(words, std::as_bytes(std::span(updated)));
    dispatch(kLoad);
    EXPECT_THAT(m_Device.Read<uint32_t>(seen), testing::ElementsAreArray(updated)) << "loaded after an update";
    EXPECT_EQ(drawn(), updated[0]) << "drawn after the update";
    dispatch(kStore);
    EXPECT_EQ(drawn(), stored[0]) << "drawn after another store";
    m_Device.SetUnorderedAccessView(Stage::Compute, 1, {});
}

// Which of a pixel shader's two views a buffer is, after the render-target call of a row.
enum class Takes : uint8_t { Nothing, U1, U2 };

// After views of A and B in u1 and u2 took one draw's writes, a second render-target call binds the row's views from
// its first slot on; the row says which slot's writes each buffer then takes.
struct SPixelSlots {
    const char* Name;
    uint32_t FirstSlot;
    std::vector<uint32_t> Views; // 0 for A's view, 1 for B's
    Takes A;
    Takes B;
};

const SPixelSlots kPixelSlots[] = {
    {"a later first slot", 2, {1}, Takes::Nothing, Takes::U2},
    {"fewer views", 1, {0}, Takes::U1, Takes::Nothing},
    {"no views", 1, {}, Takes::Nothing, Takes::Nothing},
    {"a first slot past the shader's views", 3, {0, 1}, Takes::Nothing, Takes::Nothing},
    {"the same views", 1, {0, 1}, Takes::U1, Takes::U2},
    {"each in the other's slot", 1, {1, 0}, Takes::U2, Takes::U1},
};

// Each draw of one pixel stores cb0[0].x through u1 and cb0[0].y through u2, at word 0.
TEST_P(UnorderedAccess, PixelSlotsThatTheRenderTargetCallLeavesOutTakeNoWrites)
{
    if (std::string_view(GetParam().Profile) == "welk") {
        GTEST_SKIP() << "Welk's pixel shaders have no unordered-access views";
    }
    m_Device.SetShader(m_Device.CreateShader("vs_4_0; dcl_input v0; dcl_output_siv o0, position; mov o0, v0; ret"));
    m_Device.SetShader(m_Device.CreateShader("ps_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output o0.xyzw;"
                                             "dcl_uav_raw u1; dcl_uav_raw u2; store_raw u1.x, l(0), cb0[0].x;"
                                             "store_raw u2.x, l(0), cb0[0].y; mov o0, l(1.0, 1.0, 1.0, 1.0); ret"));
    const std::array<float, 8> corners = {-1.0f, 3.0f, 3.0f, -1.0f, -1.0f, -1.0f, 0, 0};
    m_Device.SetInputLayout(
        m_Device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    m_Device.SetVertexBuffer(0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(corners)), 8);
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_Device.SetViewport(1, 1);
    const CResource target = m_Device.CreateResource({.Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CRenderTargetView targetView = m_Device.CreateRenderTargetView(target);
    const auto draw = [&](uint32_t u1, uint32_t u2) {
        const std::array<uint32_t, 4> words = {u1, u2, 0, 0};
        m_Device.SetConstantBuffer(Stage::Pixel, 0,
                                   m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::span(words)));
        m_Device.Draw(3);
    };
    // What a buffer holds after the draws: the last word of the slot that it takes, or the first draw's.
    const auto holds = [](Takes takes, uint32_t first, uint32_t u1, uint32_t u2) {
        return takes == Takes::U1 ? u1 : takes == Takes::U2 ? u2 : first;
    };
    for (const SPixelSlots& row : kPixelSlots) {
        SCOPED_TRACE(row.Name);
        const CResource a = Buffer({0xFFFF});
        const CResource b = Buffer({0xFFFF});
        std::array<CUnorderedAccessView, 2> views = {m_Device.CreateUnorderedAccessView(a, kRaw),
                                                     m_Device.CreateUnorderedAccessView(b, kRaw)};
        m_Device.SetRenderTargetsAndUnorderedAccessViews({targetView}, {}, 1, {views[0], views[1]});
        draw(0x11, 0x22);
        std::vector<CUnorderedAccessView> bound;
        for (const uint32_t view : row.Views) {
            bound.push_back(views[view]);
        }
        m_Device.SetRenderTargetsAndUnorderedAccessViews({targetView}, {}, row.FirstSlot, bound);
        draw(0x33, 0x44);
        EXPECT_THAT(m_Device.Read<uint32_t>(a), testing::ElementsAre(holds(row.A, 0x11, 0x33, 0x44)));
        EXPECT_THAT(m_Device.Read<uint32_t>(b), testing::ElementsAre(holds(row.B, 0x22, 0x33, 0x44)));
        // Released, the views that the call left out are gone; the others are still bound.
        bound.clear();
        views = {};
        draw(0x55, 0x66);
        EXPECT_THAT(m_Device.Read<uint32_t>(a), testing::ElementsAre(holds(row.A, 0x11, 0x55, 0x66)));
        EXPECT_THAT(m_Device.Read<uint32_t>(b), testing::ElementsAre(holds(row.B, 0x22, 0x55, 0x66)));
        m_Device.SetRenderTargetsAndUnorderedAccessViews({targetView}, {}, 1, {});
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, UnorderedAccess, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
