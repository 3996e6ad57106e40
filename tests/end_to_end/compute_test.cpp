// Compute shaders through the driver, each judged by the reference interpreter on the same buffers.
#include "host/gpu/commands/command_set.h"
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/support/atomic_forms_program.h"

#include <gmock/gmock.h>

#include <numeric>

namespace Host {
namespace {

namespace Reference = Shader;

enum class ViewKind : uint8_t { Raw, Structured, Typed };

// A buffer that the compute stage has as unordered-access view `Slot`.
struct SViewBuffer {
    uint32_t Slot = 0;
    std::vector<uint32_t> Words;
    ViewKind Kind = ViewKind::Raw;
    uint32_t Stride = 4;                  // of a structured view
    std::optional<uint32_t> Counter = {}; // a structured view with a counter starts from this
    bool IsRead = false;                  // bound as the shader resource of the slot, not as its view
};

// Typed views of 32-bit unsigned elements, for the reference: x addresses the element.
class CTypedBuffers final : public Reference::ITextures {
public:
    explicit CTypedBuffers(std::map<uint32_t, std::vector<uint32_t>>& buffers) : m_Buffers(buffers) {}

    // Shader resources come after the views.
    static constexpr uint32_t kFirstResource = 1000;

    Reference::Vector Read(const Reference::STextureRequest& request) override
    {
        const uint32_t base = request.File == Reference::OperandType::Resource ? kFirstResource : 0;
        const std::vector<uint32_t>& words = m_Buffers[base + request.Slot];
        const uint32_t element = request.Address[0];
        return {element < words.size() ? words[element] : 0, 0, 0, 1};
    }

    void Write(uint32_t slot, const Reference::Vector& address, const Reference::Vector& value) override
    {
        std::vector<uint32_t>& words = m_Buffers[slot];
        if (address[0] < words.size()) {
            words[address[0]] = value[0];
        }
    }

private:
    std::map<uint32_t, std::vector<uint32_t>>& m_Buffers;
};

struct SRunResult {
    std::map<uint32_t, std::vector<uint32_t>> Words;
    std::map<uint32_t, uint32_t> Counters;
};

class Compute : public testing::TestWithParam<const char*> {
protected:
    Compute() : Compute(GetAdapterProfile(ProfileOf(GetParam()))) {}
    explicit Compute(const SAdapterProfile& profile) : m_System(profile) {}

    static SResourceDescription DescriptionOf(const SViewBuffer& buffer)
    {
        SResourceDescription description = BufferDescription(
            buffer.Words.size() * 4, buffer.IsRead ? D3D10_DDI_BIND_SHADER_RESOURCE : D3D11_DDI_BIND_UNORDERED_ACCESS);
        if (buffer.Kind == ViewKind::Raw) {
            description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
        } else if (buffer.Kind == ViewKind::Structured) {
            description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED;
            description.Stride = buffer.Stride;
        }
        return description;
    }

    // Binds the buffers, constant buffer 0 and the shader, and dispatches, directly or through an argument buffer.
    SRunResult RunDriver(const Reference::SShader& shader, const std::vector<SViewBuffer>& buffers,
                         std::array<uint32_t, 3> groups, const std::vector<uint32_t>& constants, bool indirect)
    {
        std::vector<CResource> resources;
        std::vector<CUnorderedAccessView> views;
        std::vector<CShaderResourceView> reads;
        for (const SViewBuffer& buffer : buffers) {
            resources.push_back(m_Device.CreateResource(DescriptionOf(buffer), std::as_bytes(std::span(buffer.Words))));
            SViewDescription view;
            if (buffer.Kind == ViewKind::Raw) {
                view = {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW};
            } else if (buffer.Kind == ViewKind::Typed) {
                view = {.Format = DXGI_FORMAT_R32_UINT};
            } else {
                view = {.Format = DXGI_FORMAT_UNKNOWN,
                        .Flags = buffer.Counter ? uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_COUNTER} : 0u};
            }
            if (buffer.IsRead) {
                reads.push_back(m_Device.CreateShaderResourceView(resources.back(), view));
                m_Device.SetShaderResource(Stage::Compute, buffer.Slot, reads.back());
                views.emplace_back();
                continue;
            }
            views.push_back(m_Device.CreateUnorderedAccessView(resources.back(), view));
            m_Device.SetUnorderedAccessView(Stage::Compute, buffer.Slot, views.back(),
                                            buffer.Counter.value_or(kKeepCounter));
        }
        std::optional<CResource> constantBuffer;
        if (!constants.empty()) {
            constantBuffer = m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::as_bytes(std::span(constants)));
            m_Device.SetConstantBuffer(Stage::Compute, 0, *constantBuffer);
        }
        m_Device.SetShader(m_Device.CreateShader(shader));
        if (indirect) {
            SResourceDescription description = BufferDescription(16, D3D11_DDI_BIND_UNORDERED_ACCESS);
            description.Misc = D3D11_DDI_RESOURCE_MISC_DRAWINDIRECT_ARGS;
            const std::array<uint32_t, 4> arguments = {0xDEAD, groups[0], groups[1], groups[2]};
            const CResource argumentBuffer = m_Device.CreateResource(description, std::as_bytes(std::span(arguments)));
            m_Device.DispatchIndirect(argumentBuffer, 4);
        } else {
            m_Device.Dispatch(groups[0], groups[1], groups[2]);
        }

        SRunResult result;
        const std::array<uint32_t, 1> noCount = {};
        const CResource counts =
            m_Device.CreateBuffer(D3D11_DDI_BIND_UNORDERED_ACCESS, std::as_bytes(std::span(noCount)));
        for (size_t i = 0; i < buffers.size(); ++i) {
            if (buffers[i].IsRead) {
                continue;
            }
            result.Words[buffers[i].Slot] = m_Device.Read<uint32_t>(resources[i]);
            if (buffers[i].Counter) {
                m_Device.CopyStructureCount(counts, 0, views[i]);
                result.Counters[buffers[i].Slot] = m_Device.Read<uint32_t>(counts).at(0);
            }
        }
        return result;
    }

    static SRunResult RunReference(const Reference::SShader& shader, const std::vector<SViewBuffer>& buffers,
                                   std::array<uint32_t, 3> groups, const std::vector<uint32_t>& constants)
    {
        Reference::SResources resources;
        std::map<uint32_t, std::vector<uint32_t>> typed;
        CTypedBuffers textures(typed);
        resources.Textures = &textures;
        for (const SViewBuffer& buffer : buffers) {
            if (buffer.IsRead && buffer.Kind == ViewKind::Typed) {
                typed[CTypedBuffers::kFirstResource + buffer.Slot] = buffer.Words;
            } else if (buffer.IsRead) {
                resources.Buffers[buffer.Slot] = {buffer.Words};
            } else if (buffer.Kind == ViewKind::Typed) {
                typed[buffer.Slot] = buffer.Words;
            } else {
                resources.UnorderedBuffers[buffer.Slot] = {buffer.Words, buffer.Counter.value_or(0)};
            }
        }
        for (size_t i = 0; i + 4 <= constants.size(); i += 4) {
            resources.ConstantBuffers[0].push_back(
                {constants[i], constants[i + 1], constants[i + 2], constants[i + 3]});
        }
        Reference::CInterpreter(shader, resources).Dispatch(groups[0], groups[1], groups[2]);

        SRunResult result;
        for (const SViewBuffer& buffer : buffers) {
            if (buffer.IsRead) {
                continue;
            }
            if (buffer.Kind == ViewKind::Typed) {
                result.Words[buffer.Slot] = typed[buffer.Slot];
            } else {
                result.Words[buffer.Slot] = resources.UnorderedBuffers[buffer.Slot].Words;
            }
            if (buffer.Counter) {
                result.Counters[buffer.Slot] = resources.UnorderedBuffers[buffer.Slot].Counter;
            }
        }
        return result;
    }

    void ExpectSameAsReference(const std::string& text, const std::vector<SViewBuffer>& buffers,
                               std::array<uint32_t, 3> groups, const std::vector<uint32_t>& constants = {},
                               bool indirect = false)
    {
        const Reference::SShader shader = Reference::Assemble(text);
        const SRunResult expected = RunReference(shader, buffers, groups, constants);
        const SRunResult driver = RunDriver(shader, buffers, groups, constants, indirect);
        for (const auto& [slot, words] : expected.Words) {
            SCOPED_TRACE(testing::Message() << "view " << slot);
            EXPECT_THAT(driver.Words.at(slot), testing::ElementsAreArray(words));
        }
        EXPECT_EQ(driver.Counters, expected.Counters);
    }

    // A shader that the driver cannot run is refused through the error callback as a failure of its own.
    void ExpectRefusedWhenMade(const Reference::SShader& shader)
    {
        try {
            m_Device.CreateShader(shader);
            ADD_FAILURE() << "the shader was made";
        } catch (const CDriverError& error) {
            EXPECT_EQ(error.Result, E_FAIL);
        }
    }

    // Sets as the predicate an occlusion predicate over nothing drawn, whose result is false, with the value; the
    // result is known to the CPU when `known`.
    CQuery SetFalsePredicate(bool known, bool value)
    {
        CQuery predicate = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
        m_Device.Begin(predicate);
        m_Device.End(predicate);
        if (known) {
            m_Device.Finish();
        }
        m_Device.SetPredication(predicate, value);
        return predicate;
    }

    // The atomics of kAtomicForms, on views with words in place.
    void ExpectAtomicFormsAsTheReference();
    void ExpectSpillingKernelAsTheReference(uint32_t live = 48, uint32_t groupSize = 64, uint32_t phases = 1);
    void ReduceDirectlyAndIndirectly();
    void ExpectPredicatedStructureCounts();

    static std::vector<uint32_t> Sequence(uint32_t count, uint32_t multiplier, uint32_t modulus)
    {
        std::vector<uint32_t> words(count);
        for (uint32_t i = 0; i < count; ++i) {
            words[i] = (i * multiplier + 3) % modulus;
        }
        return words;
    }

    // A parameter that names a switching device makes the device on a machine of its own.
    const std::unique_ptr<SKindsMachine> m_Switching =
        IsSwitching(GetParam()) ? SwitchingMachine(ProfileOf(GetParam())) : nullptr;
    CSystem m_System;
    CDevice m_Device{m_Switching ? *m_Switching->Adapter : m_System.Adapter, Interface::Direct3D11};
};

TEST_P(Compute, EachThreadWritesItsIdentifiers)
{
    ExpectSameAsReference(
        "cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.xyz; dcl_input vThreadGroupID.xy; dcl_input vThreadIDInGroup.xz;"
        "dcl_input vThreadIDInGroupFlattened; dcl_temps 2; dcl_thread_group 4, 2, 3;"
        "imad r0.x, vThreadID.y, l(12), vThreadID.x; imad r0.x, vThreadID.z, l(48), r0.x; ishl r0.x, r0.x, l(4);"
        "imad r1.x, vThreadGroupID.y, l(100), vThreadGroupID.x; mov r1.y, vThreadIDInGroup.x;"
        "mov r1.z, vThreadIDInGroup.z; mov r1.w, vThreadIDInGroupFlattened.x; store_raw u0.xyzw, r0.x, r1; ret",
        {{.Slot = 0, .Words = std::vector<uint32_t>(12 * 4 * 3 * 4)}}, {3, 2, 1});
}

// Each group sums its 64 elements in shared memory, halving the threads that add at each step.
constexpr char kReduction[] =
    "cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadGroupID.x;"
    "dcl_tgsm_raw g0, 256; dcl_temps 3; dcl_thread_group 64, 1, 1;"
    "imad r0.x, vThreadGroupID.x, l(64), vThreadIDInGroupFlattened.x; ishl r0.x, r0.x, l(2);"
    "ld_raw r1.x, r0.x, u1.xxxx; ishl r0.y, vThreadIDInGroupFlattened.x, l(2); store_raw g0.x, r0.y, r1.x;"
    "mov r0.z, l(32);"
    "loop; sync_g_t; ult r2.x, vThreadIDInGroupFlattened.x, r0.z; if_nz r2.x; ishl r2.y, r0.z, l(2);"
    "iadd r2.y, r2.y, r0.y; ld_raw r2.z, r2.y, g0.xxxx; ld_raw r2.w, r0.y, g0.xxxx; iadd r2.z, r2.z, r2.w;"
    "store_raw g0.x, r0.y, r2.z; endif; ushr r0.z, r0.z, l(1); breakc_z r0.z; endloop;"
    "sync_g_t; if_z vThreadIDInGroupFlattened.x; ld_raw r1.x, l(0), g0.xxxx; ishl r0.w, vThreadGroupID.x, l(2);"
    "store_raw u0.x, r0.w, r1.x; endif; ret";

TEST_P(Compute, GroupsReduceInSharedMemoryAcrossBarriers)
{
    ExpectSameAsReference(
        kReduction, {{.Slot = 0, .Words = std::vector<uint32_t>(4)}, {.Slot = 1, .Words = Sequence(256, 37, 1000)}},
        {4, 1, 1});
}

constexpr char kHistogram[] =
    "cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1; dcl_uav_raw u2; dcl_input vThreadID.x; dcl_input "
    "vThreadIDInGroupFlattened; dcl_tgsm_raw g0, 64; dcl_temps 2; dcl_thread_group 32, 1, 1;"
    "ult r0.x, vThreadIDInGroupFlattened.x, l(16); if_nz r0.x; ishl r0.y, vThreadIDInGroupFlattened.x, l(2);"
    "store_raw g0.x, r0.y, l(0); endif; sync_g_t;"
    "ishl r0.x, vThreadID.x, l(2); ld_raw r1.x, r0.x, u1.xxxx; and r1.x, r1.x, l(15); ishl r1.y, r1.x, l(2);"
    "atomic_iadd u0, r1.y, l(1); imm_atomic_iadd r1.z, g0, r1.y, l(1); store_raw u2.x, r0.x, r1.z;"
    "imm_atomic_umax r1.w, u0, l(64), vThreadID.x; ret";

// The counts of 16 bins, in the view and in shared memory, and the count each thread saw before its own.
TEST_P(Compute, AtomicsCountAHistogram)
{
    ExpectSameAsReference(kHistogram,
                          {{.Slot = 0, .Words = std::vector<uint32_t>(17)},
                           {.Slot = 1, .Words = Sequence(96, 7, 23)},
                           {.Slot = 2, .Words = std::vector<uint32_t>(96)}},
                          {3, 1, 1});
}

constexpr char kAppendAndConsume[] =
    "cs_5_0; dcl_uav_structured u0, 8; dcl_uav_structured u1, 8; dcl_temps 2; dcl_thread_group 16, 1, 1;"
    "imm_atomic_consume r0.x, u0; ld_structured r1.xy, r0.x, l(0), u0.xyxx; and r0.y, r1.x, l(1);"
    "if_nz r0.y; imm_atomic_alloc r0.z, u1; ishl r1.x, r1.x, l(1);"
    "store_structured u1.xy, r0.z, l(0), r1.xyxx; endif; ret";

// Threads consume the elements of one structured view and append the odd ones, doubled, to another.
TEST_P(Compute, AppendAndConsumeMoveTheCounters)
{
    ExpectSameAsReference(
        kAppendAndConsume,
        {{.Slot = 0, .Words = Sequence(64, 5, 91), .Kind = ViewKind::Structured, .Stride = 8, .Counter = 32},
         {.Slot = 1, .Words = std::vector<uint32_t>(64), .Kind = ViewKind::Structured, .Stride = 8, .Counter = 3}},
        {2, 1, 1});
}

constexpr char kStructuredAndTyped[] =
    "cs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_uav_structured u0, 12; dcl_uav_typed_buffer "
    "(uint,uint,uint,uint) u1; dcl_input vThreadID.x; dcl_temps 2; dcl_thread_group 8, 1, 1;"
    "ld_structured r0.xy, vThreadID.x, l(4), u0.xyxx; imad r0.x, r0.x, cb0[0].x, r0.y;"
    "ld_uav_typed r1.x, vThreadID.xxxx, u1.xyzw; iadd r0.x, r0.x, r1.x; iadd r0.z, vThreadID.x, cb0[0].y;"
    "store_uav_typed u1.xyzw, r0.zzzz, r0.xxxx; store_structured u0.x, vThreadID.x, l(0), r0.x; ret";

// A structured read at an element and an offset, a typed read and write, and a constant that scales them.
TEST_P(Compute, StructuredAndTypedViewsAndConstants)
{
    ExpectSameAsReference(kStructuredAndTyped,
                          {{.Slot = 0, .Words = Sequence(48, 11, 97), .Kind = ViewKind::Structured, .Stride = 12},
                           {.Slot = 1, .Words = Sequence(40, 3, 50), .Kind = ViewKind::Typed}},
                          {2, 1, 1}, {3, 16, 0, 0});
}

void Compute::ExpectAtomicFormsAsTheReference()
{
    ExpectSameAsReference(::Test::kAtomicForms,
                          {{.Slot = 0, .Words = std::vector<uint32_t>(258)},
                           {.Slot = 1, .Words = Sequence(30, 7, 40), .Kind = ViewKind::Structured, .Stride = 12},
                           {.Slot = 2, .Words = Sequence(16, 5, 60), .Kind = ViewKind::Typed}},
                          {1, 1, 1});
}

TEST_P(Compute, AtomicsOfEveryKindAndAddressReturnWhatTheyFound)
{
    ExpectAtomicFormsAsTheReference();
}

// The processors that have the given workarounds.
template <Platform::Workaround... kWorkarounds>
class ComputeWith : public Compute {
protected:
    ComputeWith() : Compute(WithWorkarounds(GetParam())) {}

    static SAdapterProfile WithWorkarounds(const char* name)
    {
        SAdapterProfile profile = GetAdapterProfile(name);
        (profile.Info.Set(kWorkarounds), ...);
        return profile;
    }
};

// The processors on which an untyped message of sixteen channels takes two of eight, and an atomic's answer is copied
// into its register afterwards.
using ComputeWithMemoryWorkarounds =
    ComputeWith<Platform::Workaround::UntypedMessagesIgnoreQuarter, Platform::Workaround::CopyTypedResults>;

TEST_P(ComputeWithMemoryWorkarounds, AtomicsOfEveryKindAndAddressReturnWhatTheyFound)
{
    ExpectAtomicFormsAsTheReference();
}

// The size of a raw view in bytes and of a structured one in elements, read as a shader resource and as a view.
TEST_P(Compute, BuffersTellTheirSizes)
{
    ExpectSameAsReference(
        "cs_5_0; dcl_uav_raw u0; dcl_uav_structured u1, 12; dcl_resource_raw t0; dcl_resource_structured t1, 8;"
        "dcl_temps 1; dcl_thread_group 8, 1, 1; bufinfo r0.x, u0; bufinfo r0.y, u1; bufinfo r0.z, t0;"
        "bufinfo r0.w, t1; store_raw u0.xyzw, l(0), r0.yxwz; ret",
        {{.Slot = 0, .Words = std::vector<uint32_t>(12)},
         {.Slot = 1, .Words = std::vector<uint32_t>(30), .Kind = ViewKind::Structured, .Stride = 12},
         {.Slot = 0, .Words = Sequence(20, 3, 10), .IsRead = true},
         {.Slot = 1, .Words = Sequence(16, 3, 10), .Kind = ViewKind::Structured, .Stride = 8, .IsRead = true}},
        {1, 1, 1});
}

TEST_P(Compute, AnIndirectDispatchTakesTheGroupCountsFromItsBuffer)
{
    ExpectSameAsReference(
        kReduction, {{.Slot = 0, .Words = std::vector<uint32_t>(6)}, {.Slot = 1, .Words = Sequence(384, 13, 500)}},
        {3, 2, 1}, {}, true);
}

// Five groups of 64 threads: two dispatched directly, three indirectly.
void Compute::ReduceDirectlyAndIndirectly()
{
    ExpectSameAsReference(kReduction,
                          {{.Slot = 0, .Words = std::vector<uint32_t>(2)}, {.Slot = 1, .Words = Sequence(128, 3, 70)}},
                          {2, 1, 1});
    ExpectSameAsReference(kReduction,
                          {{.Slot = 0, .Words = std::vector<uint32_t>(3)}, {.Slot = 1, .Words = Sequence(192, 5, 90)}},
                          {3, 1, 1}, {}, true);
}

// Each dispatch reaches the processor, direct or indirect, and every thread of every group runs once.
TEST_P(Compute, TheProcessorRunsEachDispatchAndCountsItsInvocations)
{
    const uint64_t before = m_System.Gpu.Counts.Dispatches;
    const CQuery statistics = m_Device.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
    m_Device.Begin(statistics);
    ReduceDirectlyAndIndirectly();
    m_Device.End(statistics);
    EXPECT_EQ(m_Device.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics).CSInvocations, 5u * 64);
    EXPECT_EQ(m_System.Gpu.Counts.Dispatches - before, 2u);
}

// A group of 1024 threads with a barrier is compiled with 32 channels a thread.
constexpr char kWholeGroupReduction[] =
    "cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_tgsm_raw g0, 4096;"
    "dcl_temps 3; dcl_thread_group 32, 32, 1;"
    "ishl r0.y, vThreadIDInGroupFlattened.x, l(2); ld_raw r1.x, r0.y, u1.xxxx; store_raw g0.x, r0.y, r1.x;"
    "mov r0.z, l(512);"
    "loop; sync_g_t; ult r2.x, vThreadIDInGroupFlattened.x, r0.z; if_nz r2.x; ishl r2.y, r0.z, l(2);"
    "iadd r2.y, r2.y, r0.y; ld_raw r2.z, r2.y, g0.xxxx; ld_raw r2.w, r0.y, g0.xxxx; iadd r2.z, r2.z, r2.w;"
    "store_raw g0.x, r0.y, r2.z; endif; ushr r0.z, r0.z, l(1); breakc_z r0.z; endloop;"
    "sync_g_t; if_z vThreadIDInGroupFlattened.x; ld_raw r1.x, l(0), g0.xxxx; store_raw u0.x, l(0), r1.x; endif; "
    "ret";

TEST_P(Compute, AWholeGroupOfTheLargestSizeReduces)
{
    ExpectSameAsReference(
        kWholeGroupReduction,
        {{.Slot = 0, .Words = std::vector<uint32_t>(1)}, {.Slot = 1, .Words = Sequence(1024, 29, 777)}}, {1, 1, 1});
}

// The program with a group of `threads` threads in a row, and a barrier at its start if asked.
std::string WithGroupSize(std::string text, uint32_t threads, bool addsBarrier)
{
    const std::string declaration = "dcl_thread_group ";
    const size_t at = text.find(declaration);
    const size_t end = text.find(';', at);
    return text.replace(at, end + 1 - at,
                        declaration + std::to_string(threads) + ", 1, 1;" + (addsBarrier ? " sync_g_t;" : ""));
}

// A program too long to be compiled 16 channels wide unless its group asks for it.
std::string Lengthened(std::string text)
{
    std::string padding;
    for (uint32_t i = 0; i < 8200; ++i) {
        padding += "iadd r1.w, r1.w, l(3); ";
    }
    return text.insert(text.rfind("ret"), padding);
}

// A group's channels go 32 to a thread where it uses a barrier and has more than 870 threads, 8 where the program is
// too long for 16, else 16: each kind of access at the widths that its group and program may take, the width told by
// the threads that the processor ran.
TEST_P(Compute, EachKindOfAccessRunsAtTheWidthsOfItsGroup)
{
    struct SWidthCase {
        const char* Name;
        std::string Text;
        std::vector<SViewBuffer> Buffers;
        uint32_t Threads; // of a group
        uint32_t Groups;
        uint32_t Width;
        bool Indirect = false;
        std::vector<uint32_t> Constants = {};
    };
    const auto histogram = [&](std::string text, uint32_t threads, uint32_t groups, uint32_t width) {
        return SWidthCase{"an atomic histogram",
                          WithGroupSize(std::move(text), threads, false),
                          {{.Slot = 0, .Words = std::vector<uint32_t>(17)},
                           {.Slot = 1, .Words = Sequence(threads * groups, 7, 23)},
                           {.Slot = 2, .Words = std::vector<uint32_t>(threads * groups)}},
                          threads,
                          groups,
                          width};
    };
    // Half the elements are consumed, of which the odd ones are appended.
    const auto appendAndConsume = [&](std::string text, uint32_t threads, uint32_t groups, uint32_t width) {
        const uint32_t all = threads * groups;
        return SWidthCase{
            "append and consume",
            WithGroupSize(std::move(text), threads, false),
            {{.Slot = 0, .Words = Sequence(4 * all, 5, 91), .Kind = ViewKind::Structured, .Stride = 8, .Counter = all},
             {.Slot = 1,
              .Words = std::vector<uint32_t>(4 * all),
              .Kind = ViewKind::Structured,
              .Stride = 8,
              .Counter = 5}},
            threads,
            groups,
            width};
    };
    // Each thread reads its element of both views and writes the typed one beyond all that the threads read.
    const auto views = [&](const char* name, std::string text, uint32_t threads, uint32_t groups, uint32_t width) {
        const uint32_t all = threads * groups;
        return SWidthCase{name,
                          std::move(text),
                          {{.Slot = 0, .Words = Sequence(3 * all, 11, 97), .Kind = ViewKind::Structured, .Stride = 12},
                           {.Slot = 1, .Words = Sequence(2 * all, 3, 50), .Kind = ViewKind::Typed}},
                          threads,
                          groups,
                          width,
                          false,
                          {3, all, 0, 0}};
    };
    const SWidthCase kCases[] = {
        histogram(kHistogram, 32, 3, 16),
        histogram(kHistogram, 1024, 2, 32),
        histogram(Lengthened(kHistogram), 32, 1, 8),
        {"a reduction over shared memory, dispatched indirectly",
         kWholeGroupReduction,
         {{.Slot = 0, .Words = std::vector<uint32_t>(1)}, {.Slot = 1, .Words = Sequence(1024, 29, 777)}},
         1024,
         1,
         32,
         true},
        appendAndConsume(kAppendAndConsume, 1024, 2, 16),
        appendAndConsume(Lengthened(kAppendAndConsume), 16, 2, 8),
        // The 128 threads of a group go over two counters of the walker, neither of which reaches as far.
        appendAndConsume(Lengthened(kAppendAndConsume), 1024, 2, 8),
        {"a reduction over shared memory in a long program, dispatched indirectly",
         Lengthened(kReduction),
         {{.Slot = 0, .Words = std::vector<uint32_t>(1)}, {.Slot = 1, .Words = Sequence(64, 13, 500)}},
         64,
         1,
         8,
         true},
        views("structured and typed views", WithGroupSize(kStructuredAndTyped, 1024, false), 1024, 1, 16),
        views("structured and typed views behind a barrier", WithGroupSize(kStructuredAndTyped, 1024, true), 1024, 1,
              32),
        views("structured and typed views in a long program", WithGroupSize(Lengthened(kStructuredAndTyped), 16, false),
              16, 2, 8),
    };
    for (const SWidthCase& each : kCases) {
        SCOPED_TRACE(testing::Message() << each.Name << ", " << each.Width << " channels a thread");
        const uint64_t before = m_System.Gpu.Counts.Threads[static_cast<size_t>(Gpu::Stage::Compute)];
        ExpectSameAsReference(each.Text, each.Buffers, {each.Groups, 1, 1}, each.Constants, each.Indirect);
        EXPECT_EQ(m_System.Gpu.Counts.Threads[static_cast<size_t>(Gpu::Stage::Compute)] - before,
                  each.Threads * each.Groups / each.Width);
    }
}

// A subroutine, a switch and an indexed array of temporaries, in a group of 32 channels a thread.
TEST_P(Compute, SubroutinesSwitchesAndIndexedTemporariesRunPerChannel)
{
    ExpectSameAsReference(
        "cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_input vThreadIDInGroupFlattened; dcl_temps 3;"
        "dcl_indexableTemp x0[4], 4; dcl_tgsm_raw g0, 4; dcl_thread_group 1024, 1, 1;"
        "mov x0[0].x, l(5); mov x0[1].x, l(7); mov x0[2].x, l(11); mov x0[3].x, l(13);"
        "and r0.x, vThreadID.x, l(3); mov r1.x, x0[r0.x + 0].x; call l0;"
        "switch r0.x; case l(0); iadd r1.x, r1.x, l(100); break; case l(2); imul null, r1.x, r1.x, l(3); break;"
        "default; ineg r1.x, r1.x; break; endswitch;"
        "if_z vThreadIDInGroupFlattened.x; store_raw g0.x, l(0), l(0); endif; sync_g_t;"
        "ishl r2.x, vThreadID.x, l(2); store_raw u0.x, r2.x, r1.x; ret;"
        "label l0; imad r1.x, r1.x, r0.x, l(1); ret",
        {{.Slot = 0, .Words = std::vector<uint32_t>(2048)}}, {2, 1, 1});
}

// Double denormals are kept from the kernel's start, also where its first double operation lies in a branch that no
// thread takes: cb0[0].x is zero, and cb0[0].zw the smallest denormal double.
TEST_P(Compute, DoubleDenormalsAreKeptPastABranchThatNoThreadTakes)
{
    ExpectSameAsReference("cs_5_0; dcl_globalFlags enableDoublePrecisionFloatOps; dcl_uav_raw u0;"
                          "dcl_constantbuffer cb0[1], immediateIndexed; dcl_temps 3; dcl_thread_group 1, 1, 1;"
                          "mov r2.xy, l(0, 0x3ff00000, 0, 0); if_nz cb0[0].x; dadd r1.xy, r2.xyxy, r2.xyxy;"
                          "dmul r1.xy, r1.xyxy, r1.xyxy; dadd r1.xy, r1.xyxy, r2.xyxy; store_raw u0.xy, l(8), r1.xyxx;"
                          "endif; dmul r0.xy, cb0[0].zwzz, r2.xyxy; store_raw u0.xy, l(0), r0.xyxx; ret",
                          {{.Slot = 0, .Words = std::vector<uint32_t>(4)}}, {1, 1, 1}, {0, 0, 1, 0});
}

// Raw, structured and typed buffers read as shader resources beside the views.
TEST_P(Compute, ShaderResourcesOfEveryBufferKindAreRead)
{
    ExpectSameAsReference(
        "cs_5_0; dcl_resource_raw t0; dcl_resource_structured t1, 8; dcl_resource_buffer (uint,uint,uint,uint) t2;"
        "dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps 2; dcl_thread_group 16, 1, 1;"
        "ishl r0.x, vThreadID.x, l(2); ld_raw r1.x, r0.x, t0.xxxx; ld_structured r1.yz, vThreadID.x, l(0), t1.xxyx;"
        "ld r1.w, vThreadID.xxxx, t2.yzwx; iadd r1.x, r1.x, r1.y; imad r1.x, r1.z, l(3), r1.x; iadd r1.x, r1.x, r1.w;"
        "store_raw u0.x, r0.x, r1.x; ret",
        {{.Slot = 0, .Words = Sequence(32, 7, 100), .IsRead = true},
         {.Slot = 1, .Words = Sequence(64, 11, 100), .Kind = ViewKind::Structured, .Stride = 8, .IsRead = true},
         {.Slot = 2, .Words = Sequence(32, 13, 100), .Kind = ViewKind::Typed, .IsRead = true},
         {.Slot = 0, .Words = std::vector<uint32_t>(32)}},
        {2, 1, 1});
}

// Views unbound from each kind of slot leave the null surface there, which reads as zeros and takes no writes. The
// first dispatch reads and writes what the views hold, so that the zeros of the second show the unbinding.
// The tests of every generation and device kind: Ryss's devices dispatch on the processor, Welk's of either kind on
// the compute engine.
using ComputeOfEachKind = Compute;

// A typed store that some threads of a group take, alone in its branch or beside a structured store, and in a loop
// that the threads leave at different counts: each taking thread writes its element, the others leave theirs.
TEST_P(ComputeOfEachKind, TypedStoresInBranchesThatOnlySomeThreadsTakeWriteTheirElements)
{
    const char* const flows[] = {
        "if_nz r0.x; store_uav_typed u1.xyzw, vThreadID.xxxx, l(7, 7, 7, 7); endif;",
        "if_nz r0.x; store_uav_typed u1.xyzw, vThreadID.xxxx, l(7, 7, 7, 7);"
        "store_structured u0.x, vThreadID.x, l(0), r0.x; endif;",
        "mov r1.x, l(0); loop; uge r1.y, r1.x, r0.y; breakc_nz r1.y; iadd r1.x, r1.x, l(1);"
        "iadd r1.z, r1.x, l(100); store_uav_typed u1.xyzw, vThreadID.xxxx, r1.zzzz; endloop;",
    };
    for (const char* flow : flows) {
        SCOPED_TRACE(flow);
        ExpectSameAsReference(
            std::string("cs_5_0; dcl_uav_structured u0, 4; dcl_uav_typed_buffer "
                        "(uint,uint,uint,uint) u1; dcl_input vThreadID.x; dcl_temps 2;"
                        "dcl_thread_group 8, 1, 1; and r0.x, vThreadID.x, l(1);"
                        "and r0.y, vThreadID.x, l(3);") +
                flow + "ret",
            {{.Slot = 0, .Words = std::vector<uint32_t>(16), .Kind = ViewKind::Structured, .Stride = 4},
             {.Slot = 1, .Words = Sequence(16, 3, 50), .Kind = ViewKind::Typed}},
            {2, 1, 1});
    }
}

TEST_P(ComputeOfEachKind, ViewsUnboundFromEachKindOfSlotReadAsZerosAndTakeNoWrites)
{
    m_Device.SetShader(m_Device.CreateShader(
        "cs_5_0; dcl_constantbuffer cb1[1], immediateIndexed; dcl_resource_buffer (uint,uint,uint,uint) t1;"
        "dcl_uav_typed_buffer (uint,uint,uint,uint) u1; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps 2;"
        "dcl_thread_group 8, 1, 1; ld r0.x, vThreadID.xxxx, t1.xyzw; ld_uav_typed r0.y, vThreadID.xxxx, u1.yxzw;"
        "mov r0.z, cb1[0].x; iadd r0.w, r0.z, l(1); store_uav_typed u1.xyzw, vThreadID.xxxx, r0.wwww;"
        "ishl r1.x, vThreadID.x, l(4); store_raw u0.xyz, r1.x, r0.xyzx; ret"));
    const std::vector<uint32_t> read = Sequence(8, 7, 50), written = Sequence(8, 3, 40);
    const std::array<uint32_t, 4> constants = {42, 0, 0, 0};
    const CResource readBuffer = m_Device.CreateResource(
        DescriptionOf({.Words = read, .Kind = ViewKind::Typed, .IsRead = true}), std::as_bytes(std::span(read)));
    const CResource writtenBuffer = m_Device.CreateResource(DescriptionOf({.Words = written, .Kind = ViewKind::Typed}),
                                                            std::as_bytes(std::span(written)));
    const CResource constantBuffer =
        m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::as_bytes(std::span(constants)));
    const SViewDescription typed = {.Format = DXGI_FORMAT_R32_UINT};
    const CShaderResourceView readView = m_Device.CreateShaderResourceView(readBuffer, typed);
    const CUnorderedAccessView writtenView = m_Device.CreateUnorderedAccessView(writtenBuffer, typed);
    const SViewDescription raw = {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW};
    const auto dispatchInto = [&] {
        const std::vector<uint32_t> unwritten(32, 0xDEADBEEF);
        const CResource results =
            m_Device.CreateResource(DescriptionOf({.Words = unwritten}), std::as_bytes(std::span(unwritten)));
        const CUnorderedAccessView resultView = m_Device.CreateUnorderedAccessView(results, raw);
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, resultView);
        m_Device.Dispatch(1);
        return m_Device.Read<uint32_t>(results);
    };

    m_Device.SetShaderResource(Stage::Compute, 1, readView);
    m_Device.SetUnorderedAccessView(Stage::Compute, 1, writtenView);
    m_Device.SetConstantBuffer(Stage::Compute, 1, constantBuffer);
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 8; ++i) {
        expected.insert(expected.end(), {read[i], written[i], 42, 0xDEADBEEF});
    }
    EXPECT_THAT(dispatchInto(), testing::ElementsAreArray(expected));
    EXPECT_THAT(m_Device.Read<uint32_t>(writtenBuffer), testing::Each(43u));

    m_Device.SetShaderResource(Stage::Compute, 1, {});
    m_Device.SetUnorderedAccessView(Stage::Compute, 1, {});
    m_Device.SetConstantBuffer(Stage::Compute, 1, {});
    for (uint32_t i = 0; i < 8; ++i) {
        std::fill_n(expected.begin() + 4 * i, 3, 0u);
    }
    EXPECT_THAT(dispatchInto(), testing::ElementsAreArray(expected));
    EXPECT_THAT(m_Device.Read<uint32_t>(writtenBuffer), testing::Each(43u));
}

// Every thread of every group runs once, whatever the group's shape and however many channels a hardware thread
// runs: each writes one more than its place among all the threads of the dispatch, so every word is its index plus
// one (Direct3D 11.3, 18.6.3, 18.6.5). The lengthened program is compiled eight channels a thread, where a group of
// more than 64 hardware threads spreads over two counters of the walker, dispatched directly and indirectly.
TEST_P(ComputeOfEachKind, EveryThreadOfEveryGroupShapeRunsDirectlyAndIndirectly)
{
    const std::array<uint32_t, 3> kShapes[] = {{1024, 1, 1}, {32, 32, 1}, {8, 8, 16},   {1, 1024, 1}, {2, 8, 64},
                                               {600, 1, 1},  {520, 1, 1}, {1016, 1, 1}, {536, 1, 1},  {65, 1, 1},
                                               {72, 1, 1},   {1, 1, 64},  {1, 1, 1}};
    constexpr uint32_t kGroups = 2;
    // Welk's compute engine runs no hardware threads, so there the long program would add only time.
    const bool onEngine = std::string_view(GetParam()).starts_with("welk");
    for (const bool lengthened : {false, true}) {
        if (lengthened && onEngine) {
            continue;
        }
        for (const auto& [x, y, z] : kShapes) {
            const uint32_t threads = x * y * z;
            const std::string text = "cs_5_0; dcl_uav_raw u0; dcl_input vThreadGroupID.x; dcl_input "
                                     "vThreadIDInGroupFlattened; dcl_temps 2; dcl_thread_group " +
                                     std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) +
                                     "; imad r0.x, vThreadGroupID.x, l(" + std::to_string(threads) +
                                     "), vThreadIDInGroupFlattened.x; iadd r0.y, r0.x, l(1); ishl r0.x, r0.x, l(2); "
                                     "store_raw u0.x, r0.x, r0.y; ret";
            m_Device.SetShader(m_Device.CreateShader(lengthened ? Lengthened(text) : text));
            for (const bool indirect : {false, true}) {
                SCOPED_TRACE(testing::Message() << x << "x" << y << "x" << z << (lengthened ? ", lengthened" : "")
                                                << (indirect ? ", indirect" : ", direct"));
                const std::vector<uint32_t> unwritten(kGroups * threads);
                const CResource results =
                    m_Device.CreateResource(DescriptionOf({.Words = unwritten}), std::as_bytes(std::span(unwritten)));
                const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(
                    results, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW});
                m_Device.SetUnorderedAccessView(Stage::Compute, 0, view);
                if (indirect) {
                    SResourceDescription description = BufferDescription(12, D3D11_DDI_BIND_UNORDERED_ACCESS);
                    description.Misc = D3D11_DDI_RESOURCE_MISC_DRAWINDIRECT_ARGS;
                    const std::array<uint32_t, 3> arguments = {kGroups, 1, 1};
                    m_Device.DispatchIndirect(m_Device.CreateResource(description, std::as_bytes(std::span(arguments))),
                                              0);
                } else {
                    m_Device.Dispatch(kGroups, 1, 1);
                }
                std::vector<uint32_t> expected(kGroups * threads);
                std::iota(expected.begin(), expected.end(), 1u);
                EXPECT_THAT(m_Device.Read<uint32_t>(results), testing::ElementsAreArray(expected));
            }
        }
    }
}

// Under a predicate a dispatch, direct or indirect, runs only when the predicate's result differs from the value, also
// when the CPU does not know the result yet; Welk's devices of either kind test it before the compute engine runs.
TEST_P(ComputeOfEachKind, ADispatchUnderAPredicateRunsOnlyWhenThePredicateAllows)
{
    constexpr uint32_t kUntouched = 0xA5A5A5A5;
    m_Device.SetShader(m_Device.CreateShader("cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps 1;"
                                             "dcl_thread_group 4, 1, 1; ishl r0.x, vThreadID.x, l(2);"
                                             "store_raw u0.x, r0.x, l(7); ret"));
    SResourceDescription description = BufferDescription(16, D3D11_DDI_BIND_UNORDERED_ACCESS);
    description.Misc = D3D11_DDI_RESOURCE_MISC_DRAWINDIRECT_ARGS;
    const std::array<uint32_t, 4> arguments = {1, 1, 1, 0};
    const CResource argumentBuffer = m_Device.CreateResource(description, std::as_bytes(std::span(arguments)));
    const SViewDescription raw = {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW};
    for (const bool indirect : {false, true}) {
        for (const bool known : {false, true}) {
            for (const bool value : {false, true}) {
                SCOPED_TRACE(testing::Message() << (indirect ? "indirect" : "direct") << ", "
                                                << (known ? "known" : "pending") << ", value " << value);
                const std::vector<uint32_t> initial(4, kUntouched);
                const CResource results =
                    m_Device.CreateResource(DescriptionOf({.Words = initial}), std::as_bytes(std::span(initial)));
                const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(results, raw);
                m_Device.SetUnorderedAccessView(Stage::Compute, 0, view);
                const CQuery predicate = SetFalsePredicate(known, value);
                if (indirect) {
                    m_Device.DispatchIndirect(argumentBuffer, 0);
                } else {
                    m_Device.Dispatch(1, 1, 1);
                }
                m_Device.SetPredication({});
                EXPECT_THAT(m_Device.Read<uint32_t>(results), testing::Each(value ? 7u : kUntouched));
            }
        }
    }
}

// Every atomic form on a raw, structured or typed view of a slot without a view, at addresses in registers and in
// literals. Thread 0's address is 0, where an unbound view's memory would lie.
std::vector<std::string> AtomicsOnUnboundViews()
{
    std::vector<std::string> atomics;
    for (const std::string operation : {"and", "or", "xor", "iadd", "imax", "imin", "umax", "umin"}) {
        for (const std::string view : {"u1, r0.x", "u1, l(0)", "u2, r1.xy", "u2, l(0, 4, 0, 0)"}) {
            atomics.push_back("atomic_" + operation + " " + view + ", l(9)");
            atomics.push_back("imm_atomic_" + operation + " r0.y, " + view + ", l(9)");
        }
    }
    for (const std::string view : {"u1, r0.x", "u2, r1.xy", "u3, r1.x"}) {
        atomics.push_back("atomic_cmp_store " + view + ", l(0), l(5)");
        atomics.push_back("imm_atomic_cmp_exch r0.y, " + view + ", l(0), l(5)");
        atomics.push_back("imm_atomic_exch r0.y, " + view + ", l(5)");
    }
    atomics.insert(atomics.end(), {"atomic_iadd u3, r1.xxxx, l(9)", "imm_atomic_umax r0.y, u3, r1.xxxx, l(9)"});
    return atomics;
}

// A program that runs `atomic` and then has each thread store `stored` (r0.y holds 7 before the atomic) into u0.
std::string AtomicThenStore(const std::string& atomic, const char* stored)
{
    return "cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1; dcl_uav_structured u2, 8;"
           "dcl_uav_typed_buffer (uint,uint,uint,uint) u3; dcl_input vThreadID.x; dcl_temps 2;"
           "dcl_thread_group 8, 1, 1; ishl r0.x, vThreadID.x, l(2); mov r0.y, l(7); mov r1.x, vThreadID.x;"
           "mov r1.y, l(4); " +
           atomic + "; store_raw u0.x, r0.x, " + stored + "; ret";
}

// An atomic on a view that the slot does not have changes nothing and does not stop the program, which then stores
// 7 into the bound view.
TEST_P(ComputeOfEachKind, AtomicsOnUnboundViewsChangeNothing)
{
    for (const std::string& atomic : AtomicsOnUnboundViews()) {
        SCOPED_TRACE(atomic);
        ExpectSameAsReference(AtomicThenStore(atomic, "l(7)"),
                              {{.Slot = 0, .Words = std::vector<uint32_t>(8, 0xDEADBEEF)}}, {1, 1, 1});
    }
}

// Each thread fills an indexed array of `count` registers in one loop and sums it in another, with a barrier between
// the two loops when asked.
std::string IndexedArraySum(uint32_t count, uint32_t groupSize, bool barrier)
{
    const std::string bound = "l(" + std::to_string(count) + ")";
    return "cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps 3; dcl_indexableTemp x0[" + std::to_string(count) +
           "], 4; dcl_thread_group " + std::to_string(groupSize) + ", 1, 1; mov r0.x, l(0); loop; uge r0.y, r0.x, " +
           bound +
           "; breakc_nz r0.y; iadd r1.x, r0.x, vThreadID.x; mov x0[r0.x + 0].xyzw, r1.xxxx; iadd r0.x, r0.x, l(1);"
           "endloop;" +
           (barrier ? "sync_g_t;" : "") + "mov r0.x, l(0); mov r2.x, l(0); loop; uge r0.y, r0.x, " + bound +
           "; breakc_nz r0.y; iadd r2.x, r2.x, x0[r0.x + 0].w; iadd r0.x, r0.x, l(1); endloop;"
           "ishl r1.y, vThreadID.x, l(2); store_raw u0.x, r1.y, r2.x; ret";
}

struct SIndexedArrayCase {
    uint32_t Count, GroupSize;
    bool Barrier;
    bool FitsRyssScratch; // in the 12 KiB of scratch that a Ryss compute thread has
};

// A Ryss array takes 32 bytes a component at 8 channels a thread, so 96 registers fill the scratch space; a group of
// 1024 threads with a barrier runs 16 channels or more to a thread, which halves that.
constexpr SIndexedArrayCase kIndexedArrayCases[] = {
    {50, 1, false, true},     {50, 64, true, true},    {50, 1024, false, true}, {50, 1024, true, false},
    {100, 1, false, false},   {100, 64, true, false},  {200, 1, false, false},  {200, 1024, true, false},
    {1000, 64, false, false}, {4096, 1, false, false}, {4096, 64, true, false},
};

// The compute engine runs arrays of any size. The processor runs those whose scratch fits the thread's; a shader whose
// array does not fit is refused when it is made, rather than made and then dispatched without a kernel.
TEST_P(ComputeOfEachKind, IndexedArraysRunWhereTheirScratchFitsAndAreRefusedElsewhere)
{
    const bool onEngine = std::string_view(ProfileOf(GetParam())) == "welk";
    for (const SIndexedArrayCase& each : kIndexedArrayCases) {
        const std::string text = IndexedArraySum(each.Count, each.GroupSize, each.Barrier);
        SCOPED_TRACE(text);
        if (onEngine || each.FitsRyssScratch) {
            ExpectSameAsReference(text, {{.Slot = 0, .Words = std::vector<uint32_t>(each.GroupSize)}}, {1, 1, 1});
            continue;
        }
        ExpectRefusedWhenMade(Reference::Assemble(text));
    }
}

// A barrier inside a subroutine that every thread of the group calls: each thread stores its value into shared
// memory, waits, and takes its neighbour's. The subroutines have a second exit, a return under a condition, or call
// another; the group of 768 threads is the largest of the profile.
TEST_P(ComputeOfEachKind, BarriersInsideSubroutinesHoldEveryThreadOfTheGroup)
{
    // The second barrier keeps a thread's next store from overtaking its neighbour's read.
    const std::string exchange = "store_raw g0.x, r0.x, r1.x; sync_g_t; xor r2.y, vThreadIDInGroupFlattened.x, l(1);"
                                 "ishl r2.y, r2.y, l(2); ld_raw r1.x, r2.y, g0.xxxx; sync_g_t;";
    const std::string twoExits = exchange + "and r2.z, vThreadID.x, l(2); retc_nz r2.z; iadd r1.x, r1.x, l(1000); ret";
    const struct {
        const char* Name;
        uint32_t Threads;
        std::string Main;
        std::string Subroutines;
    } cases[] = {
        {"two exits", 64, "call l0;", "label l0; " + twoExits},
        {"two exits in the largest group", 768, "call l0;", "label l0; " + twoExits},
        {"one exit", 64, "call l0;", "label l0; " + exchange + "ret"},
        {"two call sites", 64, "call l0; iadd r1.x, r1.x, l(3); call l0;", "label l0; " + twoExits},
        {"nested", 64, "call l0; call l0;", "label l0; iadd r1.x, r1.x, l(5); call l1; ret; label l1; " + twoExits},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        const std::string threads = std::to_string(row.Threads);
        ExpectSameAsReference("cs_4_0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_input vThreadIDInGroupFlattened;"
                              "dcl_temps 3; dcl_tgsm_raw g0, " +
                                  std::to_string(row.Threads * 4) + "; dcl_thread_group " + threads +
                                  ", 1, 1; ishl r0.x, vThreadIDInGroupFlattened.x, l(2); imul null, r1.x, "
                                  "vThreadID.x, l(7);" +
                                  row.Main + "ishl r2.x, vThreadID.x, l(2); store_raw u0.x, r2.x, r1.x; ret;" +
                                  row.Subroutines,
                              {{.Slot = 0, .Words = std::vector<uint32_t>(row.Threads * 2, 0xDEADBEEF)}}, {2, 1, 1});
    }
}

// On the compute engine a form that answers reads 0 there, as Direct3D reads an unbound view, and each thread stores
// the answer, or 7 for a form without one. (Ryss's processor answers an add at one literal address, which it sums
// over the channels, with the channels' running sums over the 0 it reads.)
using ComputeOnTheCpuEngineOfEachKind = Compute;

TEST_P(ComputeOnTheCpuEngineOfEachKind, AtomicsOnUnboundViewsAnswerZero)
{
    for (const std::string& atomic : AtomicsOnUnboundViews()) {
        SCOPED_TRACE(atomic);
        ExpectSameAsReference(AtomicThenStore(atomic, "r0.y"),
                              {{.Slot = 0, .Words = std::vector<uint32_t>(8, 0xDEADBEEF)}}, {1, 1, 1});
    }
}

// A clear of a bound view longer than a surface's rows moves the view along the buffer row by row and back. The
// dispatch after it writes through the view where it lies, as the one before did, and the words before and behind the
// view keep what they held.
TEST_P(Compute, AViewClearedWhileBoundIsWrittenWhereItLies)
{
    constexpr uint32_t kFirst = 4, kCount = 70000, kThreads = 64;
    const std::vector<uint32_t> words(kFirst + kCount + 4, 0xDEADBEEF);
    const CResource buffer = m_Device.CreateResource(DescriptionOf({.Words = words}), std::as_bytes(std::span(words)));
    const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(
        buffer,
        {.Format = DXGI_FORMAT_R32_TYPELESS, .First = kFirst, .Count = kCount, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW});
    m_Device.SetShader(m_Device.CreateShader(
        "cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps 1; dcl_thread_group 64, 1, 1;"
        "ishl r0.x, vThreadID.x, l(2); iadd r0.y, vThreadID.x, l(1000); store_raw u0.x, r0.x, r0.y; ret"));
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, view);
    m_Device.Dispatch(1);
    m_Device.ClearUint(view, {5, 6, 7, 8});
    m_Device.Dispatch(1);

    std::vector<uint32_t> expected = words;
    std::fill_n(expected.begin() + kFirst, kCount, 5u);
    std::iota(expected.begin() + kFirst, expected.begin() + kFirst + kThreads, 1000u);
    const std::vector<uint32_t> result = m_Device.Read<uint32_t>(buffer);
    ASSERT_EQ(result.size(), expected.size());
    EXPECT_TRUE(result == expected) << "first difference at word "
                                    << std::mismatch(result.begin(), result.end(), expected.begin()).first -
                                           result.begin();
}

// More values are live at once than the register file holds, so every thread spills to its scratch space; with
// its groups of 64 threads by default and a large dispatch, the whole scratch budget of the stage is in use.
// Each phase makes `live` temporaries that are all live at once, and folds them into r0, which each thread stores.
std::string SpillingKernel(uint32_t live, uint32_t groupSize, uint32_t phases)
{
    std::string text = "cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps " + std::to_string(live + 2) +
                       "; dcl_thread_group " + std::to_string(groupSize) + ", 1, 1; mov r0, l(0, 0, 0, 0);";
    for (uint32_t phase = 0; phase < phases; ++phase) {
        for (uint32_t i = 0; i < live; ++i) {
            const uint32_t k = i + phase * live;
            text += "imad r" + std::to_string(i + 2) + ", vThreadID.xxxx, l(" + std::to_string(3 * k + 1) + ", " +
                    std::to_string(5 * k + 2) + ", " + std::to_string(7 * k + 3) + ", " + std::to_string(11 * k + 5) +
                    "), l(" + std::to_string(k) + ", 1, 2, 3);";
        }
        for (uint32_t i = 0; i < live; ++i) {
            text += "xor r0, r0, r" + std::to_string(i + 2) + "; iadd r0, r0, r" + std::to_string(live + 1 - i) + ";";
        }
    }
    return text + "ishl r1.x, vThreadID.x, l(4); store_raw u0.xyzw, r1.x, r0.xyzw; ret";
}

void Compute::ExpectSpillingKernelAsTheReference(uint32_t live, uint32_t groupSize, uint32_t phases)
{
    ExpectSameAsReference(SpillingKernel(live, groupSize, phases),
                          {{.Slot = 0, .Words = std::vector<uint32_t>(4 * groupSize * 8)}}, {8, 1, 1});
}

TEST_P(Compute, AKernelThatSpillsRunsWithItsScratchSpace)
{
    ExpectSpillingKernelAsTheReference();
}

// At sixteen channels the kernel of a group of eight would spill past the 12 KB of scratch that the hardware gives a
// thread, so it runs at eight.
TEST_P(Compute, AKernelThatWouldSpillPastTheScratchOfAThreadRunsNarrower)
{
    ExpectSpillingKernelAsTheReference(80, 8);
}

// Each of eight phases spills values of its own, which are dead before the next phase begins: with a slot for every
// value the kernel would need more scratch than a thread has at either width, but the phases share their slots.
TEST_P(Compute, SpilledValuesWhoseLivesDoNotMeetShareTheirScratch)
{
    ExpectSpillingKernelAsTheReference(48, 8, 8);
}

// What would spill past the scratch of a thread at every width has no kernel, so the shader is refused when it is
// made, rather than made and dispatched without one.
TEST_P(Compute, AKernelThatSpillsPastTheScratchOfAThreadAtEveryWidthIsRefused)
{
    const std::vector<SViewBuffer> buffers = {{.Slot = 0, .Words = std::vector<uint32_t>(4 * 8)}};
    const Reference::SShader shader = Reference::Assemble(SpillingKernel(200, 1, 1));
    ASSERT_THAT(RunReference(shader, buffers, {8, 1, 1}, {}).Words.at(0), testing::Contains(testing::Ne(0u)));
    ExpectRefusedWhenMade(shader);
}

// A group runs at most 1024 threads in at most 32 KB of shared memory; a shader that asks for more is refused through
// the error callback, and the device goes on.
TEST_P(Compute, AShaderBeyondTheLimitsOfItsGroupIsRefused)
{
    const std::pair<const char*, bool> cases[] = {
        {"dcl_thread_group 32, 32, 1; dcl_tgsm_raw g0, 32768", true},
        {"dcl_thread_group 32, 32, 2", false},
        {"dcl_thread_group 1, 1, 1; dcl_tgsm_raw g0, 32764; dcl_tgsm_raw g1, 8", false},
    };
    for (const auto& [declarations, isCreated] : cases) {
        try {
            (void)m_Device.CreateShader(std::string("cs_5_0; ") + declarations + "; ret");
            EXPECT_TRUE(isCreated) << declarations << ": accepted";
        } catch (const CDriverError& error) {
            EXPECT_FALSE(isCreated) << declarations << ": refused";
            EXPECT_TRUE(FAILED(error.Result));
        }
    }
    ExpectSameAsReference(
        kReduction, {{.Slot = 0, .Words = std::vector<uint32_t>(4)}, {.Slot = 1, .Words = Sequence(256, 37, 1000)}},
        {4, 1, 1});
}

// Scratch space sized in steps of 1 KB rather than in powers of two: the stage states it in those steps, or, where
// compute scratch is large, still as a power of two, which must then hold the whole size.
using ComputeWithLinearScratch = ComputeWith<Platform::Workaround::LinearScratch>;
using ComputeWithLinearLargeScratch =
    ComputeWith<Platform::Workaround::LinearScratch, Platform::Workaround::LargeComputeScratch>;

TEST_P(ComputeWithLinearScratch, AKernelThatSpillsRunsWithItsScratchSpace)
{
    ExpectSpillingKernelAsTheReference();
}

TEST_P(ComputeWithLinearLargeScratch, AKernelThatSpillsRunsWithItsScratchSpace)
{
    ExpectSpillingKernelAsTheReference();
}

// Processors whose compute threads have up to 2 MiB of scratch space run the arrays that outgrow 12 KiB.
using ComputeWithLargeScratch = ComputeWith<Platform::Workaround::LargeComputeScratch>;

TEST_P(ComputeWithLargeScratch, IndexedArraysBeyondTheSmallScratchSpaceRun)
{
    for (const SIndexedArrayCase& each : kIndexedArrayCases) {
        const std::string text = IndexedArraySum(each.Count, each.GroupSize, each.Barrier);
        SCOPED_TRACE(text);
        ExpectSameAsReference(text, {{.Slot = 0, .Words = std::vector<uint32_t>(each.GroupSize)}}, {1, 1, 1});
    }
}

// Processors on which each thread keeps a register for its barrier, which the gateway fills when it releases the
// group: the kernel must leave that register to it from its first barrier on, in groups of several threads at each
// width, also where a barrier is met again in a loop.
using ComputeWithSplitBarrier = ComputeWith<Platform::Workaround::SplitBarrier>;

TEST_P(ComputeWithSplitBarrier, GroupsReduceInSharedMemoryAcrossBarriers)
{
    ExpectSameAsReference(
        kReduction, {{.Slot = 0, .Words = std::vector<uint32_t>(4)}, {.Slot = 1, .Words = Sequence(256, 37, 1000)}},
        {4, 1, 1});
    ExpectSameAsReference(
        kWholeGroupReduction,
        {{.Slot = 0, .Words = std::vector<uint32_t>(1)}, {.Slot = 1, .Words = Sequence(1024, 29, 777)}}, {1, 1, 1});
    // Values made after the first barrier and alive across the second.
    ExpectSameAsReference("cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; dcl_temps 2;"
                          "dcl_thread_group 64, 1, 1; sync_g_t;"
                          "imad r0, vThreadIDInGroupFlattened.xxxx, l(3, 5, 7, 11), l(1, 2, 3, 4); sync_g_t;"
                          "ishl r1.x, vThreadIDInGroupFlattened.x, l(4); store_raw u0.xyzw, r1.x, r0.xyzw; ret",
                          {{.Slot = 0, .Words = std::vector<uint32_t>(4 * 64)}}, {1, 1, 1});
}

// A group of the given size that counts in u0, for each identifier that it reads, how many threads saw each value, and
// in u1 how many saw each mix of all of them, in two groups side by side. A barrier first makes large groups run at 32
// channels.
constexpr uint32_t kIdentifierValues = 2048; // of an identifier in two groups of at most 1024 threads
constexpr uint32_t kX = 1, kY = 2, kZ = 4, kXYZ = 7;
constexpr uint32_t kLongProgram = 8200; // instructions

struct SIdentifierReads {
    const char* Name;
    bool Index;
    uint32_t InGroup, InDispatch; // axes: bit 0 x, 1 y, 2 z
    std::array<uint32_t, 3> Size;
    bool HasBarrier = false;
    bool IsLong = false; // too long to be worth compiling at 16 channels, so compiled at 8; the copies are dead
};

std::string CountIdentifiers(const SIdentifierReads& reads)
{
    constexpr char kAxes[] = "xyz";
    const auto axes = [&](uint32_t mask) {
        std::string names;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            names += mask >> axis & 1 ? std::string(1, kAxes[axis]) : "";
        }
        return names;
    };
    std::vector<std::string> ids;
    std::string text = "cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1;";
    if (reads.InDispatch != 0) {
        text += "dcl_input vThreadID." + axes(reads.InDispatch) + ";";
    }
    if (reads.InGroup != 0) {
        text += "dcl_input vThreadIDInGroup." + axes(reads.InGroup) + ";";
    }
    if (reads.Index) {
        text += "dcl_input vThreadIDInGroupFlattened;";
        ids.push_back("vThreadIDInGroupFlattened.x");
    }
    for (const char axis : axes(reads.InGroup)) {
        ids.push_back(std::string("vThreadIDInGroup.") + axis);
    }
    for (const char axis : axes(reads.InDispatch)) {
        ids.push_back(std::string("vThreadID.") + axis);
    }
    text += "dcl_temps 2; dcl_thread_group " + std::to_string(reads.Size[0]) + ", " + std::to_string(reads.Size[1]) +
            ", " + std::to_string(reads.Size[2]) + ";" + (reads.HasBarrier ? "sync_g_t;" : "") + "mov r1.x, l(0);";
    for (uint32_t i = 0; i < (reads.IsLong ? kLongProgram : 0); ++i) {
        text += "mov r1.y, " + ids[i % ids.size()] + ";";
    }
    constexpr uint32_t kFactors[] = {1, 37, 1291, 50021, 7919, 104729, 3};
    for (size_t k = 0; k < ids.size(); ++k) {
        text += "imad r0.x, " + ids[k] + ", l(4), l(" + std::to_string(k * kIdentifierValues * 4) +
                "); atomic_iadd u0, r0.x, l(1); imad r1.x, " + ids[k] + ", l(" + std::to_string(kFactors[k]) +
                "), r1.x;";
    }
    return text + "and r1.x, r1.x, l(4095); ishl r1.x, r1.x, l(2); atomic_iadd u1, r1.x, l(1); ret";
}

// Processors whose threads receive the identifiers as 16-bit words, which the kernel widens as the shape of what it
// reads asks: at 8, 16 and 32 channels a thread, with the flattened index, with axes in the group and in the dispatch,
// alone and together, in groups that fill their last thread and groups that do not. Beside the index a lone axis
// arrives as the index itself, so a group that extends along other axes too gets its identifiers as dwords.
using ComputeWithPackedIds = ComputeWith<Platform::Workaround::PackedLocalIds>;

TEST_P(ComputeWithPackedIds, EachThreadReadsItsIdentifiers)
{
    constexpr SIdentifierReads kCases[] = {
        {"the index alone", true, 0, 0, {4, 4, 2}},
        {"the index and an axis the group lies along", true, kX, 0, {64, 1, 1}},
        {"the index and y of a column", true, 0, kY, {1, 48, 1}},
        {"the index and an axis of a plane", true, kX, 0, {8, 4, 1}},
        {"two axes", false, kX | kY, 0, {4, 4, 2}},
        {"the index and all axes", true, kXYZ, kX, {4, 2, 3}},
        {"one axis of the dispatch", false, 0, kY, {2, 8, 1}},
        {"the index, x in the group and z in the dispatch", true, kX, kZ, {4, 1, 4}},
        {"the index and the axis of the largest group", true, kX, 0, {1024, 1, 1}, true},
        {"all axes at 32 channels", false, kXYZ, 0, {16, 8, 8}, true},
        {"the index and the axis of a group that ends within a thread", true, kX, 0, {900, 1, 1}, true},
        {"all axes of a group that ends within a thread", false, kXYZ, 0, {10, 9, 10}, true},
        {"the index, y and z at 32 channels", true, kY, kZ, {8, 16, 8}, true},
        {"the index alone at 8 channels", true, 0, 0, {4, 4, 1}, false, true},
        {"one axis at 8 channels", false, kX, 0, {8, 2, 1}, false, true},
        {"the index and the axis of a row at 8 channels", true, 0, kX, {16, 1, 1}, false, true},
        {"the index and two axes at 8 channels", true, kX, kY, {4, 4, 1}, false, true},
        {"all axes at 8 channels", false, kXYZ, 0, {3, 2, 3}, false, true},
        {"the index and all axes at 8 channels", true, kXYZ, 0, {3, 2, 3}, false, true},
        {"two axes at 8 channels", false, kX | kZ, 0, {4, 1, 3}, false, true},
    };
    for (const SIdentifierReads& reads : kCases) {
        SCOPED_TRACE(reads.Name);
        const uint32_t idCount = (reads.Index ? 1 : 0) +
                                 static_cast<uint32_t>(std::popcount(reads.InGroup) + std::popcount(reads.InDispatch));
        ExpectSameAsReference(CountIdentifiers(reads),
                              {{.Slot = 0, .Words = std::vector<uint32_t>(idCount * kIdentifierValues)},
                               {.Slot = 1, .Words = std::vector<uint32_t>(4096)}},
                              {2, 1, 1});
    }
}

// Under a predicate the count is copied only when the predicate's result differs from the value, also when the CPU
// does not know the result yet and the processor decides; the words beside it stay as they were.
TEST_P(Compute, APredicatedStructureCountIsCopiedOnlyWhenThePredicateAllows)
{
    ExpectPredicatedStructureCounts();
}

void Compute::ExpectPredicatedStructureCounts()
{
    constexpr uint32_t kStart = 5;
    constexpr uint32_t kThreads = 4;
    constexpr uint32_t kUntouched = 0xA5A5A5A5;
    const std::vector<uint32_t> elements(16);
    const SViewBuffer counted = {.Slot = 0, .Words = elements, .Kind = ViewKind::Structured, .Stride = 4};
    const CResource buffer = m_Device.CreateResource(DescriptionOf(counted), std::as_bytes(std::span(elements)));
    const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(
        buffer, {.Format = DXGI_FORMAT_UNKNOWN, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_COUNTER});
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, view, kStart);
    m_Device.SetShader(m_Device.CreateShader(Reference::Assemble(
        "cs_5_0; dcl_uav_structured u0, 4; dcl_temps 1; dcl_thread_group 4, 1, 1; imm_atomic_alloc r0.x, u0; ret")));
    m_Device.Dispatch(1, 1, 1);

    for (const bool known : {false, true}) {
        for (const bool value : {false, true}) {
            SCOPED_TRACE(testing::Message() << (known ? "known" : "pending") << ", value " << value);
            const std::vector<uint32_t> initial(3, kUntouched);
            const CResource counts =
                m_Device.CreateBuffer(D3D11_DDI_BIND_UNORDERED_ACCESS, std::as_bytes(std::span(initial)));
            const CQuery predicate = SetFalsePredicate(known, value);
            m_Device.CopyStructureCount(counts, 4, view);
            m_Device.SetPredication({});
            const uint32_t copied = value ? kStart + kThreads : kUntouched;
            EXPECT_THAT(m_Device.Read<uint32_t>(counts), testing::ElementsAre(kUntouched, copied, kUntouched));
        }
    }
}

// Typed atomics at an element that each thread chooses, a compare-exchange that only thread 5 wins and a maximum,
// with what the first two found stored beside each thread's identifier. One group, whose threads take their turns in
// order, keeps what each finds fixed.
constexpr char kTypedAtomics[] =
    "cs_5_0; dcl_uav_typed_buffer (uint,uint,uint,uint) u0; dcl_uav_raw u1; dcl_input vThreadID.x; dcl_temps 2;"
    "dcl_thread_group 8, 1, 1; and r1.x, vThreadID.x, l(3); imm_atomic_iadd r0.x, u0, r1.xxxx, vThreadID.x;"
    "imm_atomic_cmp_exch r0.y, u0, l(5, 0, 0, 0), vThreadID.x, l(77); atomic_umax u0, l(6, 0, 0, 0), vThreadID.x;"
    "ishl r1.y, vThreadID.x, l(3); store_raw u1.xy, r1.y, r0.xyxx; ret";

// Welk computes on the CPU: every dispatch of its Direct3D 11 device runs on the compute engine through the CPU
// compiler's form of the program, and the processor runs none. The engine runs groups side by side, so appends and
// consumes are judged in one group, whose threads take their turns in order.
using ComputeOnTheCpuEngine = Compute;

TEST_P(ComputeOnTheCpuEngine, ProgramsRunAsTheReference)
{
    const struct {
        const char* Name;
        std::string Text;
        std::vector<SViewBuffer> Buffers;
        std::array<uint32_t, 3> Groups;
        bool Indirect;
        std::vector<uint32_t> Constants = {};
    } cases[] = {
        {"identifiers",
         "cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.xyz; dcl_input vThreadGroupID.xy; dcl_input vThreadIDInGroup.xz;"
         "dcl_input vThreadIDInGroupFlattened; dcl_temps 2; dcl_thread_group 4, 2, 3;"
         "imad r0.x, vThreadID.y, l(12), vThreadID.x; imad r0.x, vThreadID.z, l(48), r0.x; ishl r0.x, r0.x, l(4);"
         "imad r1.x, vThreadGroupID.y, l(100), vThreadGroupID.x; mov r1.y, vThreadIDInGroup.x;"
         "mov r1.z, vThreadIDInGroup.z; mov r1.w, vThreadIDInGroupFlattened.x; store_raw u0.xyzw, r0.x, r1; ret",
         {{.Slot = 0, .Words = std::vector<uint32_t>(12 * 4 * 3 * 4)}},
         {3, 2, 1},
         false},
        {"reduction",
         kReduction,
         {{.Slot = 0, .Words = std::vector<uint32_t>(4)}, {.Slot = 1, .Words = Sequence(256, 37, 1000)}},
         {4, 1, 1},
         false},
        {"indirect reduction",
         kReduction,
         {{.Slot = 0, .Words = std::vector<uint32_t>(6)}, {.Slot = 1, .Words = Sequence(384, 13, 500)}},
         {3, 2, 1},
         true},
        {"whole group",
         kWholeGroupReduction,
         {{.Slot = 0, .Words = std::vector<uint32_t>(1)}, {.Slot = 1, .Words = Sequence(1024, 29, 777)}},
         {1, 1, 1},
         false},
        {"histogram",
         kHistogram,
         {{.Slot = 0, .Words = std::vector<uint32_t>(17)},
          {.Slot = 1, .Words = Sequence(96, 7, 23)},
          {.Slot = 2, .Words = std::vector<uint32_t>(96)}},
         {3, 1, 1},
         false},
        {"structured and typed views",
         kStructuredAndTyped,
         {{.Slot = 0, .Words = Sequence(48, 11, 97), .Kind = ViewKind::Structured, .Stride = 12},
          {.Slot = 1, .Words = Sequence(40, 3, 50), .Kind = ViewKind::Typed}},
         {2, 1, 1},
         false,
         {3, 16, 0, 0}},
        {"typed atomics",
         kTypedAtomics,
         {{.Slot = 0, .Words = Sequence(8, 5, 60), .Kind = ViewKind::Typed},
          {.Slot = 1, .Words = std::vector<uint32_t>(16)}},
         {1, 1, 1},
         false},
        {"append and consume",
         kAppendAndConsume,
         {{.Slot = 0, .Words = Sequence(64, 5, 91), .Kind = ViewKind::Structured, .Stride = 8, .Counter = 32},
          {.Slot = 1, .Words = std::vector<uint32_t>(64), .Kind = ViewKind::Structured, .Stride = 8, .Counter = 3}},
         {1, 1, 1},
         false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        ExpectSameAsReference(row.Text, row.Buffers, row.Groups, row.Constants, row.Indirect);
    }
}

// The compiler takes this program at one lane only, whose typed atomics call the view record for the address.
TEST_P(ComputeOnTheCpuEngine, AtomicsOfEveryKindAndAddressReturnWhatTheyFound)
{
    ExpectAtomicFormsAsTheReference();
}

// The invocations of the engine's dispatches reach pipeline statistics; a dispatch without groups runs none.
TEST_P(ComputeOnTheCpuEngine, CountsItsInvocationsWithoutTheProcessor)
{
    const uint64_t before = m_System.Gpu.Counts.Dispatches;
    const CQuery statistics = m_Device.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
    m_Device.Begin(statistics);
    ReduceDirectlyAndIndirectly();
    m_Device.Dispatch(0, 4, 1);
    m_Device.End(statistics);
    EXPECT_EQ(m_Device.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics).CSInvocations, 5u * 64);
    EXPECT_EQ(m_System.Gpu.Counts.Dispatches, before);
}

// A clear of a buffer's view writes its first value to every word of the view and to nothing past it: here the view
// leaves out the buffer's first and last eight words (four raw elements, or four structures of two words).
TEST_P(ComputeOnTheCpuEngine, AClearOfABufferViewFillsItsWords)
{
    for (const ViewKind kind : {ViewKind::Raw, ViewKind::Structured}) {
        SCOPED_TRACE(kind == ViewKind::Raw ? "raw" : "structured");
        const std::vector<uint32_t> words = Sequence(32, 5, 77);
        const SViewBuffer buffer = {.Slot = 0, .Words = words, .Kind = kind, .Stride = 8};
        const CResource resource = m_Device.CreateResource(DescriptionOf(buffer), std::as_bytes(std::span(words)));
        const bool raw = kind == ViewKind::Raw;
        const SViewDescription middle = {.Format = raw ? DXGI_FORMAT_R32_TYPELESS : DXGI_FORMAT_UNKNOWN,
                                         .First = raw ? 8u : 4u,
                                         .Count = raw ? 16u : 8u,
                                         .Flags = raw ? uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_RAW} : 0u};
        const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(resource, middle);
        m_Device.ClearUint(view, {0x1234, 5, 6, 7});
        std::vector<uint32_t> expected = words;
        std::fill(expected.begin() + 8, expected.end() - 8, 0x1234u);
        EXPECT_THAT(m_Device.Read<uint32_t>(resource), testing::ElementsAreArray(expected));
    }
}

// The count given when a view is bound starts its counter at the next dispatch only; the dispatch after it appends
// behind what the first appended.
TEST_P(ComputeOnTheCpuEngine, ACounterGivenWithItsViewStartsOnlyTheNextDispatch)
{
    const std::vector<uint32_t> words(128);
    const SViewBuffer buffer = {.Slot = 0, .Words = words, .Kind = ViewKind::Structured, .Stride = 4, .Counter = 3};
    const CResource resource = m_Device.CreateResource(DescriptionOf(buffer), std::as_bytes(std::span(words)));
    const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(
        resource, {.Format = DXGI_FORMAT_UNKNOWN, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_COUNTER}});
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, view, 3);
    m_Device.SetShader(m_Device.CreateShader(
        Reference::Assemble("cs_5_0; dcl_uav_structured u0, 4; dcl_input vThreadIDInGroupFlattened; dcl_temps 1;"
                            "dcl_thread_group 16, 1, 1; imm_atomic_alloc r0.x, u0; store_structured u0.x, r0.x, l(0),"
                            "vThreadIDInGroupFlattened.x; ret")));
    m_Device.Dispatch(1);
    m_Device.Dispatch(1);
    const std::array<uint32_t, 1> noCount = {};
    const CResource count = m_Device.CreateBuffer(D3D11_DDI_BIND_UNORDERED_ACCESS, std::as_bytes(std::span(noCount)));
    m_Device.CopyStructureCount(count, 0, view);
    EXPECT_EQ(m_Device.Read<uint32_t>(count).at(0), 3u + 2 * 16);
}

// The engine's structure counts under a predicate are skipped as the processor's are, which the inner device's
// predicate does not reach.
TEST_P(ComputeOnTheCpuEngine, APredicatedStructureCountIsCopiedOnlyWhenThePredicateAllows)
{
    ExpectPredicatedStructureCounts();
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, Compute, testing::Values("ryss0", "ryss5"));
INSTANTIATE_TEST_SUITE_P(Welk, ComputeOnTheCpuEngine, testing::Values("welk"));
INSTANTIATE_TEST_SUITE_P(EachGenerationAndKind, ComputeOfEachKind,
                         testing::Values("welk", "ryss0", "ryss5", "welk switching", "ryss0 switching",
                                         "ryss5 switching"));
INSTANTIATE_TEST_SUITE_P(EachKind, ComputeOnTheCpuEngineOfEachKind, testing::Values("welk", "welk switching"));
INSTANTIATE_TEST_SUITE_P(EachGeneration, ComputeWithMemoryWorkarounds, testing::Values("ryss0", "ryss5"));
INSTANTIATE_TEST_SUITE_P(EachGeneration, ComputeWithLinearScratch, testing::Values("ryss0", "ryss5"));
INSTANTIATE_TEST_SUITE_P(EachGeneration, ComputeWithLinearLargeScratch, testing::Values("ryss0", "ryss5"));
INSTANTIATE_TEST_SUITE_P(EachGeneration, ComputeWithLargeScratch, testing::Values("ryss0", "ryss5"));
INSTANTIATE_TEST_SUITE_P(EachGeneration, ComputeWithSplitBarrier, testing::Values("ryss0", "ryss5"));
INSTANTIATE_TEST_SUITE_P(EachGeneration, ComputeWithPackedIds, testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Host
