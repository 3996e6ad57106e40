// Raw and structured buffer loads compiled in every form and run on views of known contents, lane by lane: in-bounds
// words, and zeros where an address is misaligned, negative or past the end. Direct3D leaves such reads undefined,
// so the expectation is the bounds rule of the buffer routines: a component is read when its offset is a multiple
// of 4, not negative, and its last byte lies within the view's size or the structure's stride, and when the
// structure index is below the element count.
#include "brisk/interface/code_container.h"
#include "brisk/interface/sampled_texture.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include "tests/support/objdump_judge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace Ref = Host::Shader;

constexpr uint32_t kStride = 12;
constexpr uint32_t kWords = 24;

// v1 carries per lane: x a raw byte address, y a structure index, z a structure byte offset (a register, so the
// access goes through the run-time routine), w a second raw address read for x and z only. o4 is read at an index
// that every lane shares: a structure inside the view, and one at the element count.
const char* const kBufferLoads = R"(vs_5_0
dcl_resource_raw t0
dcl_resource_structured t1, 12
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
ld_raw o0.xyzw, v1.x, t0.xyzw
ld_structured o1.xyzw, v1.y, v1.z, t1.xyzw
ld_raw o2.xz, v1.w, t0.xyzw
ld_structured o3.xy, v1.y, l(4), t1.xyxx
ld_structured o4.xyz, l(5), l(0), t1.xyzx
ld_structured o4.w, l(8), l(4), t1.x
ret
)";
constexpr uint32_t kLoadOutputs = 5;
constexpr uint32_t kSharedIndex = 5;
constexpr uint32_t kIndexAtTheCount = 8;

struct SLane {
    uint32_t RawAddress;
    uint32_t Index;
    uint32_t Offset;
    uint32_t SecondAddress;
};

const SLane kLanes[] = {
    {0, 0, 0, 88},                   // in bounds; the second address reaches past the end for z
    {6, 7, 4, 92},                   // misaligned raw address; the last structure
    {0xFFFFFFFC, 8, 0xFFFFFFFC, 84}, // negative raw address and offset; an index at the count
    {80, 0xFFFFFFFF, 8, 4},          // raw x to w up to the end; an index of -1
    {12, 3, 12, 0},                  // a structured offset at the stride
    {90, 2, 2, 1},
    {92, 5, 8, 96},
    {4, 1, 4, 8},
};

// What component c of a load at `offset` (of structure `index` when structured) reads.
uint32_t ExpectedWord(const std::vector<uint32_t>& words, bool structured, uint32_t index, uint32_t offset, uint32_t c)
{
    const auto signedOffset = int64_t{static_cast<int32_t>(offset)};
    const int64_t limit = structured ? kStride : int64_t{kWords} * 4;
    const bool inside = offset % 4 == 0 && signedOffset >= 0 && signedOffset + 4 * c + 4 <= limit &&
                        (!structured || index < kWords * 4 / kStride);
    return inside ? words[((structured ? index * kStride : 0) + offset) / 4 + c] : 0;
}

// The four outputs of a lane, as the program writes them with the loads' masks.
Ref::Registers ExpectedOutputs(const std::vector<uint32_t>& words, const SLane& lane)
{
    Ref::Registers outputs{};
    for (uint32_t c = 0; c < 4; ++c) {
        outputs[0][c] = ExpectedWord(words, false, 0, lane.RawAddress, c);
        outputs[1][c] = ExpectedWord(words, true, lane.Index, lane.Offset, c);
    }
    outputs[2][0] = ExpectedWord(words, false, 0, lane.SecondAddress, 0);
    outputs[2][2] = ExpectedWord(words, false, 0, lane.SecondAddress, 2);
    outputs[3][0] = ExpectedWord(words, true, lane.Index, 4, 0);
    outputs[3][1] = ExpectedWord(words, true, lane.Index, 4, 1);
    for (uint32_t c = 0; c < 3; ++c) {
        outputs[4][c] = ExpectedWord(words, true, kSharedIndex, 0, c);
    }
    outputs[4][3] = ExpectedWord(words, true, kIndexAtTheCount, 4, 0);
    return outputs;
}

TEST(BufferAccessEmitters, LoadsReadTheViewsAsTheReferenceInEveryForm)
{
    const Ref::SResources resources;
    std::vector<uint32_t> words(kWords);
    for (uint32_t k = 0; k < kWords; ++k) {
        words[k] = 0x1000 + k;
    }
    DUDI::SampledTexture raw{};
    raw.BaseAddress = reinterpret_cast<uint64_t>(words.data());
    raw.ElementCount = kWords * 4;
    DUDI::SampledTexture structured{};
    structured.BaseAddress = raw.BaseAddress;
    structured.ElementCount = kWords * 4 / kStride;
    structured.StructureStride = kStride;
    const Ref::SShader shader = Ref::Assemble(kBufferLoads);
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        if (!::Test::RunsOnThisProcessor(form)) {
            continue;
        }
        for (uint32_t first = 0; first < std::size(kLanes); first += form.Lanes) {
            std::vector<Ref::Registers> inputs;
            for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
                const SLane& row = kLanes[(first + lane) % std::size(kLanes)];
                Ref::Registers registers{};
                registers[1] = {row.RawAddress, row.Index, row.Offset, row.SecondAddress};
                inputs.push_back(registers);
            }
            const ::Test::SVertexRun run = ::Test::RunVertexShader(shader, form, WGFShaderCompiler::kDefaultFeatureBits,
                                                                   resources, inputs, {{0, &raw}, {1, &structured}});
            ASSERT_EQ(run.Result, 0) << form.Name;
            for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
                const Ref::Registers expected = ExpectedOutputs(words, kLanes[(first + lane) % std::size(kLanes)]);
                for (uint32_t r = 0; r < kLoadOutputs; ++r) {
                    EXPECT_EQ(run.Outputs[lane][r], expected[r])
                        << form.Name << ", lane " << first + lane << ", o" << r << ": "
                        << "\n"
                        << kBufferLoads;
                }
            }
        }
    }
}

// Whether the instruction stores to memory below the stack pointer, where a signal's frame may land: a destination
// of the form -0x..(%rsp).
bool StoresBelowTheStackPointer(const std::string& text)
{
    const size_t comma = text.rfind(',');
    const std::string destination = comma == std::string::npos ? text : text.substr(comma + 1);
    return destination.find("(%rsp)") != std::string::npos && destination.find("-0x") != std::string::npos;
}

// A structured load passes the view record as its fifth argument, on the stack: it must be written after the frame
// of the call moves the stack pointer, above it.
TEST(BufferAccessEmitters, StackArgumentsGoAboveTheStackPointer)
{
    const Ref::SShader shader = Ref::Assemble(kBufferLoads);
    std::vector<uint32_t> words(kWords);
    DUDI::SampledTexture raw{};
    raw.BaseAddress = reinterpret_cast<uint64_t>(words.data());
    DUDI::SampledTexture structured = raw;
    structured.StructureStride = kStride;
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        if (!::Test::RunsOnThisProcessor(form)) {
            continue;
        }
        const std::vector<Ref::Registers> inputs(form.Lanes);
        const ::Test::SVertexRun run = ::Test::RunVertexShader(shader, form, WGFShaderCompiler::kDefaultFeatureBits, {},
                                                               inputs, {{0, &raw}, {1, &structured}});
        ASSERT_EQ(run.Result, 0) << form.Name;
        for (const SDisassembledInstruction& instruction : DisassembleListing(run.Code, EDisassemblyMode::Bits64)) {
            EXPECT_FALSE(StoresBelowTheStackPointer(instruction.text)) << form.Name << ": " << instruction.text;
        }
    }
}

// Shared memory written by every thread, then read back at an address each thread computes and at one that all
// share; every thread stores the last word of its place in u0, then only the odd threads, a divergent branch, store to
// the unordered views: the other words of the even threads' places must keep what was there.
const char* const kMaskedStores = R"(cs_5_0
dcl_uav_raw u0
dcl_uav_structured u1, 8
dcl_tgsm_raw g0, 64
dcl_tgsm_structured g1, 8, 8
dcl_input vThreadIDInGroupFlattened
dcl_thread_group 8, 1, 1
dcl_temps 3
ishl r0.x, vThreadIDInGroupFlattened.x, l(2)
iadd r0.y, vThreadIDInGroupFlattened.x, l(100)
store_raw g0.x, r0.x, r0.y
store_structured g1.xy, vThreadIDInGroupFlattened.x, l(0), r0.yxyy
sync_g_t
ishl r1.z, r0.x, l(2)
iadd r1.w, r1.z, l(12)
store_raw u0.x, r1.w, r0.y
and r1.x, vThreadIDInGroupFlattened.x, l(1)
if_nz r1.x
  xor r1.y, r0.x, l(4)
  ld_raw r2.x, r1.y, g0
  ld_raw r1.w, l(8), g0
  iadd r2.x, r2.x, r1.w
  ld_structured r2.yz, l(3), l(0), g1.xxyx
  ld_structured r2.w, vThreadIDInGroupFlattened.x, l(4), g1.x
  store_raw u0.xyzw, r1.z, r2.xyzw
  store_structured u1.xy, vThreadIDInGroupFlattened.x, l(0), r2.xwxx
endif
ret
)";

TEST(BufferAccessEmitters, StoresOfInactiveLanesLeaveTheirWordsAndSharedMemoryReadsBack)
{
    constexpr uint32_t kThreads = 8;
    constexpr uint32_t kMarker = 0xDEAD0000;
    const Ref::SShader shader = Ref::Assemble(kMaskedStores);
    const auto marked = [](uint32_t count) {
        std::vector<uint32_t> words(count);
        for (uint32_t k = 0; k < count; ++k) {
            words[k] = kMarker + k;
        }
        return words;
    };
    Ref::SResources expected;
    expected.UnorderedBuffers[0].Words = marked(4 * kThreads);
    expected.UnorderedBuffers[1].Words = marked(2 * kThreads);
    const Ref::CInterpreter interpreter(shader, expected);
    interpreter.Dispatch(1, 1, 1);
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        if (!::Test::RunsOnThisProcessor(form)) {
            continue;
        }
        std::vector<uint32_t> raw = marked(4 * kThreads);
        std::vector<uint32_t> structured = marked(2 * kThreads);
        uint32_t mxcsr = 0;
        const int32_t result = ::Test::RunComputeShader(shader, form, WGFShaderCompiler::kDefaultFeatureBits, {}, {},
                                                        {{0, {&raw, 0}}, {1, {&structured, 8}}}, {1, 1, 1}, mxcsr);
        ASSERT_EQ(result, 0) << form.Name;
        EXPECT_EQ(raw, expected.UnorderedBuffers[0].Words) << form.Name;
        EXPECT_EQ(structured, expected.UnorderedBuffers[1].Words) << form.Name;
    }
}

// Per thread, the parameters that the accesses below take (t0, a structure of 16 bytes a thread): the raw address of
// the stores and of the unbound load, the structure index, and the raw address of the load.
struct SThreadAccess {
    uint32_t RawAddress;
    uint32_t Index;
    uint32_t LoadAddress;
};

// No two threads store to one word: the order of such stores is the program's to decide.
const SThreadAccess kThreadAccesses[] = {
    {0, 0, 0},                    // in bounds
    {6, 4, 60},                   // a misaligned store; the last structure; a load whose x alone fits
    {0xFFFFFFFC, 5, 0xFFFFFFFC},  // negative addresses; an index at u1's count, t2's last
    {68, 0xFFFFFFFF, 50},         // a store whose w runs past the end; an index of -1; a misaligned load
    {80, 2, 64},                  // a store and a load at the end
    {16, 0x80000000, 0x7FFFFFFC}, // an index and an address far past the end
    {32, 1, 8},
    {48, 3, 12},
};
constexpr uint32_t kAccessThreads = std::size(kThreadAccesses);
constexpr uint32_t kStoredRawBytes = 80;
constexpr uint32_t kStoredStride = 12;
constexpr uint32_t kStoredStructures = 5;
constexpr uint32_t kLoadedRawBytes = 64;
constexpr uint32_t kLoadedStride = 8;
constexpr uint32_t kLoadedStructures = 6;
constexpr uint32_t kResultWords = 12;

// Raw and structured stores and loads at the addresses above, with the address and index taken from components
// other than x; t3, t4 and u3 are left unbound. Each thread writes its loads to u2: the raw load, the structured
// load and the unbound raw load, then the structure that every thread reads at one immediate index and the unbound
// structured load. The odd threads store u1's y and z in a divergent branch.
const char* const kInlineAccesses = R"(cs_5_0
dcl_resource_structured t0, 16
dcl_resource_raw t1
dcl_resource_structured t2, 8
dcl_resource_raw t3
dcl_resource_structured t4, 4
dcl_uav_raw u0
dcl_uav_structured u1, 12
dcl_uav_raw u2
dcl_uav_raw u3
dcl_input vThreadIDInGroupFlattened
dcl_thread_group 8, 1, 1
dcl_temps 6
ld_structured r0.xyzw, vThreadIDInGroupFlattened.x, l(0), t0.xyzw
ishl r1.x, vThreadIDInGroupFlattened.x, l(4)
iadd r1.xyzw, r1.xxxx, l(256, 512, 768, 1024)
store_raw u0.xyzw, r0.x, r1.xyzw
store_raw u3.xyzw, r0.x, r1.xyzw
store_structured u1.x, r0.y, l(0), r1.w
and r4.x, vThreadIDInGroupFlattened.x, l(1)
if_nz r4.x
  store_structured u1.yz, r0.y, l(0), r1.xxyx
endif
ld_raw r2.xyzw, r0.z, t1.xyzw
ld_structured r3.xy, r0.y, l(0), t2.xyxx
ld_raw r3.zw, r0.x, t3.xxxy
ld_structured r5.xyz, l(1), l(4), t0.xyzx
ld_structured r5.w, r0.y, l(0), t4.x
imul null, r4.y, vThreadIDInGroupFlattened.x, l(48)
store_raw u2.xyzw, r4.y, r2.xyzw
iadd r4.y, r4.y, l(16)
store_raw u2.xyzw, r4.y, r3.xyzw
iadd r4.y, r4.y, l(16)
store_raw u2.xyzw, r4.y, r5.xyzw
ret
)";

// The bounds rule of the run-time routines: component c of an access at `offset` is read or written when the offset
// is a multiple of 4, not negative, and the component's last byte lies within `limit` (the view's size, or the
// stride), and a structure index is below the count.
bool Fits(uint32_t offset, uint32_t c, uint32_t limit)
{
    return offset % 4 == 0 && static_cast<int32_t>(offset) >= 0 && uint64_t{offset} + 4 * c + 4 <= limit;
}

bool FitsStructure(uint32_t index, uint32_t count, uint32_t offset, uint32_t c, uint32_t stride)
{
    return index < count && Fits(offset, c, stride);
}

uint32_t StoredWord(uint32_t thread, uint32_t c)
{
    return (thread << 4) + 256 * (c + 1);
}

std::vector<uint32_t> Marked(uint32_t count, uint32_t marker)
{
    std::vector<uint32_t> words(count);
    for (uint32_t k = 0; k < count; ++k) {
        words[k] = marker + k;
    }
    return words;
}

struct SAccessViews {
    std::vector<uint32_t> Raw = Marked(kStoredRawBytes / 4, 0xDEAD0000);
    std::vector<uint32_t> Structured = Marked(kStoredStride * kStoredStructures / 4, 0xBEEF0000);
    std::vector<uint32_t> Results = Marked(kResultWords * kAccessThreads, 0xFEED0000);
};

// What the views hold after the dispatch, by the routines' rule.
SAccessViews ExpectedAccessViews(const std::vector<uint32_t>& parameters, const std::vector<uint32_t>& loadedRaw,
                                 const std::vector<uint32_t>& loadedStructures)
{
    SAccessViews views;
    for (uint32_t t = 0; t < kAccessThreads; ++t) {
        const SThreadAccess& access = kThreadAccesses[t];
        for (uint32_t c = 0; c < 4; ++c) {
            if (Fits(access.RawAddress, c, kStoredRawBytes)) {
                views.Raw[access.RawAddress / 4 + c] = StoredWord(t, c);
            }
        }
        if (access.Index < kStoredStructures) {
            const uint32_t first = access.Index * kStoredStride / 4;
            views.Structured[first] = StoredWord(t, 3);
            if (t % 2 == 1) {
                views.Structured[first + 1] = StoredWord(t, 0);
                views.Structured[first + 2] = StoredWord(t, 1);
            }
        }
        uint32_t* results = &views.Results[kResultWords * t];
        for (uint32_t c = 0; c < 4; ++c) {
            results[c] = Fits(access.LoadAddress, c, kLoadedRawBytes) ? loadedRaw[access.LoadAddress / 4 + c] : 0;
        }
        for (uint32_t c = 0; c < 2; ++c) {
            results[4 + c] = FitsStructure(access.Index, kLoadedStructures, 0, c, kLoadedStride)
                                 ? loadedStructures[access.Index * kLoadedStride / 4 + c]
                                 : 0;
        }
        results[6] = results[7] = results[11] = 0;
        for (uint32_t c = 0; c < 3; ++c) {
            // Structure 1 at byte 4: words 5 to 7 of the parameters.
            results[8 + c] = parameters[5 + c];
        }
    }
    return views;
}

// The accesses of every form, inline at the AVX level and through the routines below it, leave the views as the
// routines' rule has it, out of bounds and unbound included; loads that skip a component give it 0.
TEST(BufferAccessEmitters, InlineAccessesGiveWhatTheRoutinesGive)
{
    std::vector<uint32_t> parameters;
    for (const SThreadAccess& access : kThreadAccesses) {
        parameters.insert(parameters.end(), {access.RawAddress, access.Index, access.LoadAddress, 0x5EED});
    }
    std::vector<uint32_t> loadedRaw = Marked(kLoadedRawBytes / 4, 0x1000);
    std::vector<uint32_t> loadedStructures = Marked(kLoadedStride * kLoadedStructures / 4, 0x2000);
    const SAccessViews expected = ExpectedAccessViews(parameters, loadedRaw, loadedStructures);
    const Ref::SShader shader = Ref::Assemble(kInlineAccesses);
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        if (!::Test::RunsOnThisProcessor(form)) {
            continue;
        }
        SAccessViews views;
        uint32_t mxcsr = 0;
        const int32_t result = ::Test::RunComputeShader(
            shader, form, WGFShaderCompiler::kDefaultFeatureBits, {},
            {{0, {&parameters, 16}}, {1, {&loadedRaw, 0}}, {2, {&loadedStructures, kLoadedStride}}},
            {{0, {&views.Raw, 0}}, {1, {&views.Structured, kStoredStride}}, {2, {&views.Results, 0}}}, {1, 1, 1},
            mxcsr);
        ASSERT_EQ(result, 0) << form.Name;
        EXPECT_EQ(views.Raw, expected.Raw) << form.Name;
        EXPECT_EQ(views.Structured, expected.Structured) << form.Name;
        EXPECT_EQ(views.Results, expected.Results) << form.Name;
    }
}

// Raw and structured accesses of both kinds of view and of shared memory, per thread and at one index for all.
const char* const kEveryInlineAccess = R"(cs_5_0
dcl_resource_raw t0
dcl_resource_structured t1, 12
dcl_uav_raw u0
dcl_uav_structured u1, 8
dcl_tgsm_raw g0, 64
dcl_tgsm_structured g1, 16, 8
dcl_input vThreadIDInGroupFlattened
dcl_thread_group 8, 1, 1
dcl_temps 3
ishl r0.x, vThreadIDInGroupFlattened.x, l(2)
ld_raw r1.xyzw, r0.x, t0.xyzw
ld_structured r2.xyz, vThreadIDInGroupFlattened.x, l(0), t1.xyzx
store_raw g0.x, r0.x, r1.x
store_structured g1.xyzw, vThreadIDInGroupFlattened.x, l(0), r1.xyzw
ld_raw r2.w, r0.x, g0.x
ld_structured r1.xyzw, vThreadIDInGroupFlattened.x, l(0), g1.xyzw
ld_structured r0.yzw, l(2), l(4), g1.xxyz
store_raw u0.xyzw, r0.x, r1.xyzw
store_structured u1.xy, vThreadIDInGroupFlattened.x, l(0), r2.xyxx
store_structured u1.x, vThreadIDInGroupFlattened.x, l(4), r0.y
ret
)";

// The same header with one structured load whose offset the inline code cannot take.
std::string WithStructuredLoad(const std::string& load)
{
    return "cs_5_0\ndcl_resource_structured t0, 32\ndcl_uav_raw u0\ndcl_input vThreadIDInGroupFlattened\n"
           "dcl_thread_group 8, 1, 1\ndcl_temps 2\nmov r1.x, vThreadIDInGroupFlattened.x\n" +
           load + "\nstore_raw u0.xy, l(0), r0.xyxx\nret\n";
}

// The calls of routines outside the code: an indirect call, or one past the code's end, where the encoder keeps the
// routines' addresses. The compute stage's entry calls a label of its own to record where each thread resumes.
uint32_t CountOutsideCalls(const std::vector<uint8_t>& code)
{
    uint32_t calls = 0;
    for (const SDisassembledInstruction& instruction : DisassembleListing(code, EDisassemblyMode::Bits64)) {
        if (instruction.text.rfind("call", 0) != 0) {
            continue;
        }
        const size_t target = instruction.text.find("0x");
        const bool inside = instruction.text.find('*') == std::string::npos && target != std::string::npos &&
                            std::stoull(instruction.text.substr(target), nullptr, 16) < code.size();
        calls += inside ? 0 : 1;
    }
    return calls;
}

// The SSE levels call the run-time routines for every access. The AVX level writes an access to a view named by an
// immediate inline, with no call, unless the structure offset is not an immediate within the structure.
TEST(BufferAccessEmitters, TheAvxLevelCallsARoutineOnlyForOffsetsItCannotCheckWhenCompiling)
{
    struct SRow {
        const char* Name;
        std::string Text;
        bool CallsAtAvx;
    };
    const SRow rows[] = {
        {"every inline access", kEveryInlineAccess, false},
        {"a structure offset in a register",
         WithStructuredLoad("ld_structured r0.xy, l(1), vThreadIDInGroupFlattened.x, t0.xyxx"), true},
        {"a misaligned structure offset", WithStructuredLoad("ld_structured r0.xy, r1.x, l(6), t0.xyxx"), true},
        {"components past the stride", WithStructuredLoad("ld_structured r0.xy, r1.x, l(28), t0.xyxx"), true},
        {"components up to the stride", WithStructuredLoad("ld_structured r0.xy, r1.x, l(24), t0.xyxx"), false},
    };
    for (const SRow& row : rows) {
        const Ref::SShader shader = Ref::Assemble(row.Text);
        for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
            if (!::Test::RunsOnThisProcessor(form)) {
                continue;
            }
            WGFShaderCompiler::ICodeContainer* container = WGFShaderCompiler::CreateCodeContainer();
            ASSERT_NE(container, nullptr);
            ASSERT_EQ(::Test::CompileShader(shader, form, WGFShaderCompiler::kDefaultFeatureBits, container), 0)
                << row.Name << ", " << form.Name;
            const std::vector<uint8_t> code(container->GetCode(), container->GetCode() + container->GetCodeSize());
            container->Release();
            const bool calls = CountOutsideCalls(code) > 0;
            EXPECT_EQ(calls, form.Level < 3 || row.CallsAtAvx) << row.Name << ", " << form.Name;
        }
    }
}

// At the AVX level a shared-memory offset wraps into the group's 32 KB block: a store 32 KB past a word, raw and
// structured, is read back at the word.
const char* const kWrappedSharedMemory = R"(cs_5_0
dcl_uav_raw u0
dcl_tgsm_raw g0, 32
dcl_tgsm_structured g1, 4, 8
dcl_input vThreadIDInGroupFlattened
dcl_thread_group 8, 1, 1
dcl_temps 2
ishl r0.x, vThreadIDInGroupFlattened.x, l(2)
iadd r0.y, r0.x, l(32768)
iadd r0.z, vThreadIDInGroupFlattened.x, l(8192)
iadd r1.x, vThreadIDInGroupFlattened.x, l(100)
iadd r1.y, vThreadIDInGroupFlattened.x, l(200)
store_raw g0.x, r0.y, r1.x
store_structured g1.x, r0.z, l(0), r1.y
ld_raw r1.x, r0.x, g0.x
ld_structured r1.y, vThreadIDInGroupFlattened.x, l(0), g1.x
ishl r0.w, r0.x, l(1)
store_raw u0.xy, r0.w, r1.xyxx
ret
)";

TEST(BufferAccessEmitters, SharedMemoryOffsetsWrapIntoTheBlockAtTheAvxLevel)
{
    const Ref::SShader shader = Ref::Assemble(kWrappedSharedMemory);
    std::vector<uint32_t> expected;
    for (uint32_t t = 0; t < 8; ++t) {
        expected.insert(expected.end(), {100 + t, 200 + t});
    }
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        if (form.Level < 3 || !::Test::RunsOnThisProcessor(form)) {
            continue;
        }
        std::vector<uint32_t> words(expected.size());
        uint32_t mxcsr = 0;
        ASSERT_EQ(::Test::RunComputeShader(shader, form, WGFShaderCompiler::kDefaultFeatureBits, {}, {},
                                           {{0, {&words, 0}}}, {1, 1, 1}, mxcsr),
                  0)
            << form.Name;
        EXPECT_EQ(words, expected) << form.Name;
    }
}

} // namespace
