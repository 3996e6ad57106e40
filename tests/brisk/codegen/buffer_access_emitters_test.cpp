// Raw and structured buffer loads compiled in every form and run on views of known contents, lane by lane: in-bounds
// words, and zeros where an address is misaligned, negative or past the end. Direct3D leaves such reads undefined,
// so the expectation is the bounds rule of the buffer routines: a component is read when its offset is a multiple
// of 4, not negative, and its last byte lies within the view's size or the structure's stride, and when the
// structure index is below the element count.
#include "brisk/interface/sampled_texture.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include "tests/support/objdump_judge.h"

#include <gtest/gtest.h>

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

} // namespace
