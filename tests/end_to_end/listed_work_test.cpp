// What the work recorded on a deferred context leaves in resources when the list runs, judged by Direct3D's rules. Each
// case runs on every generation, in step and lagging, on the pass-through device; the switching device offers no
// deferred contexts.
//
// The rules, one a row or a test below:
// - each discarding map of a recording is memory of its own: what a copy recorded after it reads is what that map
//   wrote, however often the recording maps the resource again (Direct3D 11.3, 6.3.8, 6.3.9.1);
// - an update, a copy and a clear recorded twice each give the copy recorded after them what they wrote, at every
//   execution and whatever list ran before, and the resource holds what the last list wrote (6.3.5);
// - a counter view bound in a recording with a count starts its hidden counter there when the list runs, and bound
//   with -1 keeps the count that the view has then; a recorded CopyStructureCount writes the count as it stands after
//   the appends recorded before it, and the view keeps the list's count for the work after the list (5.3.10.2,
//   6.3.5);
// - a query begun and ended twice in a recording answers, after the list runs, what its second pair counted: samples
//   passed, the input assembler's vertices and primitives, the primitives that stream output wrote and needed, and
//   whether it overflowed, whatever list ran before (20.4, 6.3.5);
// - a draw, a clear, a copy, an update, an unordered-access clear and a dispatch recorded under a predicate are skipped
// when the predicate's result, as it
//   is when the list runs, equals the value, and done otherwise; work after the predicate is unset, a map and a query
//   under it are not predicated (20.3.6, 6.3.5).
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/lagging_device.h"

#include <gmock/gmock.h>

#include <array>
#include <bit>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Host {
namespace {

// A 4 x 4 texture of R8G8B8A8, a 2 x 2 x 4 volume or sixteen words of a buffer.
constexpr uint32_t kSide = 4;
constexpr uint32_t kWords = kSide * kSide;

std::vector<uint32_t> Filled(uint32_t word)
{
    return std::vector<uint32_t>(kWords, word);
}

// How a recording writes its resource.
enum class Writing : uint8_t { Discard, Update, UpdateBox, CopyFrom, ClearTarget, ClearUint, ClearFloat };

// The resource that is written and what it is.
enum class Kind : uint8_t { Texture, Volume, VertexBuffer, ConstantBuffer, ShaderResourceBuffer, UnorderedBuffer };

struct SWriteCase {
    const char* Name;
    Writing How;
    Kind What;
    D3D10_DDI_RESOURCE_USAGE Usage;
};

constexpr auto kDefault = D3D10_DDI_USAGE_DEFAULT;
constexpr auto kDynamic = D3D10_DDI_USAGE_DYNAMIC;

const SWriteCase kWriteCases[] = {
    {"a dynamic texture mapped with discard", Writing::Discard, Kind::Texture, kDynamic},
    {"a dynamic volume mapped with discard", Writing::Discard, Kind::Volume, kDynamic},
    {"a dynamic vertex buffer mapped with discard", Writing::Discard, Kind::VertexBuffer, kDynamic},
    {"a dynamic constant buffer mapped with discard", Writing::Discard, Kind::ConstantBuffer, kDynamic},
    {"a dynamic shader-resource buffer mapped with discard", Writing::Discard, Kind::ShaderResourceBuffer, kDynamic},
    {"a default texture updated", Writing::Update, Kind::Texture, kDefault},
    {"a default texture updated through a box", Writing::UpdateBox, Kind::Texture, kDefault},
    {"a default volume updated", Writing::Update, Kind::Volume, kDefault},
    {"a default vertex buffer updated", Writing::Update, Kind::VertexBuffer, kDefault},
    {"a default constant buffer updated", Writing::Update, Kind::ConstantBuffer, kDefault},
    {"a default texture copied into", Writing::CopyFrom, Kind::Texture, kDefault},
    {"a default vertex buffer copied into", Writing::CopyFrom, Kind::VertexBuffer, kDefault},
    {"a render target cleared", Writing::ClearTarget, Kind::Texture, kDefault},
    {"a raw buffer's view cleared", Writing::ClearUint, Kind::UnorderedBuffer, kDefault},
    {"a typed buffer's view cleared with floats", Writing::ClearFloat, Kind::UnorderedBuffer, kDefault},
};

uint32_t BindOf(Kind kind)
{
    switch (kind) {
    case Kind::Texture:
    case Kind::Volume:
        return D3D10_DDI_BIND_SHADER_RESOURCE;
    case Kind::VertexBuffer:
        return D3D10_DDI_BIND_VERTEX_BUFFER;
    case Kind::ConstantBuffer:
        return D3D10_DDI_BIND_CONSTANT_BUFFER;
    case Kind::ShaderResourceBuffer:
        return D3D10_DDI_BIND_SHADER_RESOURCE;
    case Kind::UnorderedBuffer:
        return D3D11_DDI_BIND_UNORDERED_ACCESS;
    }
    return 0;
}

// Of the default usage. Sixteen words each.
SResourceDescription DescriptionOf(Kind kind)
{
    if (kind == Kind::Texture) {
        return {.Width = kSide, .Height = kSide, .Bind = BindOf(kind)};
    }
    if (kind == Kind::Volume) {
        return {.Dimension = D3D10DDIRESOURCE_TEXTURE3D, .Width = 2, .Height = 2, .Depth = 4, .Bind = BindOf(kind)};
    }
    SResourceDescription description = BufferDescription(kWords * sizeof(uint32_t), BindOf(kind));
    if (kind == Kind::UnorderedBuffer) {
        description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    }
    return description;
}

class ListedWork : public testing::TestWithParam<SRun> {
protected:
    ListedWork() : m_Run({GetParam().Profile, GetParam().IsSwitching, GetParam().Lags}) {}

    void SetUp() override
    {
        if (GetParam().IsSwitching) {
            GTEST_SKIP() << "the switching device offers no deferred contexts";
        }
    }

    // The resource that the recording writes, or one where its copies land.
    CResource Make(const SWriteCase& row, const std::vector<uint32_t>& words, bool written) const
    {
        SResourceDescription description = DescriptionOf(row.What);
        if (written) {
            description.Usage = row.Usage;
            if (row.How == Writing::ClearTarget) {
                description.Bind |= D3D10_DDI_BIND_RENDER_TARGET;
            }
        } else if (row.What == Kind::ConstantBuffer) {
            description.Bind = D3D10_DDI_BIND_VERTEX_BUFFER;
        }
        return m_Device.CreateResource(description, std::as_bytes(std::span(words)));
    }

    SModeDevice m_Run;
    CDevice& m_Device = m_Run.Device;
};

// Writes `word` into the whole resource in the way of the row, on either context.
class CWriter {
public:
    CWriter(CDevice& device, const SWriteCase& row, const CResource& written)
        : m_Device(device), m_Row(row), m_Written(written)
    {
        if (row.How == Writing::ClearTarget) {
            m_Target = device.CreateRenderTargetView(written);
        } else if (row.How == Writing::ClearUint) {
            m_Unordered = device.CreateUnorderedAccessView(
                written, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW});
        } else if (row.How == Writing::ClearFloat) {
            m_Unordered = device.CreateUnorderedAccessView(written, {.Format = DXGI_FORMAT_R32_FLOAT});
        }
    }

    void Write(CContext& context, uint32_t word)
    {
        const std::vector<uint32_t> words = Filled(word);
        switch (m_Row.How) {
        case Writing::Discard:
            context.Write(m_Written, words);
            break;
        case Writing::Update:
            context.Update(m_Written, words);
            break;
        case Writing::UpdateBox:
            context.Update(m_Written, words, 0, D3D10_DDI_BOX{0, 0, 0, kSide, kSide, 1});
            break;
        case Writing::CopyFrom:
            m_Sources.push_back(m_Device.CreateResource(DescriptionOf(m_Row.What), std::as_bytes(std::span(words))));
            context.Copy(m_Written, m_Sources.back());
            break;
        case Writing::ClearTarget: {
            const auto channel = [&](uint32_t shift) { return static_cast<float>((word >> shift) & 0xFF) / 255.0f; };
            context.Clear(m_Target, {channel(0), channel(8), channel(16), channel(24)});
            break;
        }
        case Writing::ClearUint:
            context.ClearUint(m_Unordered, {word, 0, 0, 0});
            break;
        case Writing::ClearFloat:
            // The words are normal floats, which a float view keeps bit for bit.
            context.ClearFloat(m_Unordered, {std::bit_cast<float>(word), 0, 0, 0});
            break;
        }
    }

private:
    CDevice& m_Device;
    const SWriteCase& m_Row;
    const CResource& m_Written;
    CRenderTargetView m_Target;
    CUnorderedAccessView m_Unordered;
    std::vector<CResource> m_Sources;
};

// Words whose bytes are all alike, so that a clear to a colour of unorm channels gives them exactly.
constexpr uint32_t kCreated = 0x11111111;
constexpr uint32_t kFirst = 0x0A0A0A0A;
constexpr uint32_t kSecond = 0x0B0B0B0B;
constexpr uint32_t kOther = 0x0C0C0C0C;

// One list writes the resource twice and copies it aside after each write; another writes it once and copies it aside.
// The lists run in every order, and each copy holds what the write before it wrote.
TEST_P(ListedWork, EachRecordedWriteReachesTheCopyAfterIt)
{
    for (const SWriteCase& row : kWriteCases) {
        SCOPED_TRACE(row.Name);
        const CResource written = Make(row, Filled(kCreated), true);
        CWriter writer(m_Device, row, written);
        std::array<CResource, 3> copies;
        for (CResource& copy : copies) {
            copy = Make(row, Filled(0), false);
        }
        CDeferredContext context(m_Device, ListRecording::ByDriver);
        writer.Write(context, kFirst);
        context.Copy(copies[0], written);
        writer.Write(context, kSecond);
        context.Copy(copies[1], written);
        const CCommandList twice = context.Finish();
        writer.Write(context, kOther);
        context.Copy(copies[2], written);
        const CCommandList once = context.Finish();

        const std::vector<std::vector<const CCommandList*>> orders = {
            {&twice, &once}, {&once, &twice}, {&twice, &twice, &once}, {&once, &twice, &twice}};
        for (const std::vector<const CCommandList*>& order : orders) {
            for (CResource& copy : copies) {
                m_Device.Update(copy, Filled(0));
            }
            // What the resource holds after each list, copied aside so that a lagging processor may still hold it.
            std::vector<CResource> after;
            for (const CCommandList* list : order) {
                m_Device.Execute(*list);
                after.push_back(Make(row, Filled(0), false));
                m_Device.Copy(after.back(), written);
            }
            const std::string shown = std::string(order.front() == &twice ? "twice first" : "once first") + ", " +
                                      std::to_string(order.size()) + " lists";
            EXPECT_EQ(m_Device.Read<uint32_t>(copies[0]), Filled(kFirst)) << shown;
            EXPECT_EQ(m_Device.Read<uint32_t>(copies[1]), Filled(kSecond)) << shown;
            EXPECT_EQ(m_Device.Read<uint32_t>(copies[2]), Filled(kOther)) << shown;
            for (size_t index = 0; index < order.size(); ++index) {
                const uint32_t last = order[index] == &twice ? kSecond : kOther;
                EXPECT_EQ(m_Device.Read<uint32_t>(after[index]), Filled(last)) << shown << ", after list " << index;
            }
        }
    }
}

// Four appends a dispatch.
constexpr std::string_view kFourAppends =
    "cs_5_0; dcl_uav_structured u0, 4; dcl_temps 1; dcl_thread_group 4, 1, 1; imm_atomic_alloc r0.x, u0; ret";

TEST_P(ListedWork, ACountBoundInAListStartsTheHiddenCounterWhenTheListRuns)
{
    SResourceDescription description =
        BufferDescription(kWords * sizeof(uint32_t), D3D11_DDI_BIND_UNORDERED_ACCESS | D3D10_DDI_BIND_SHADER_RESOURCE);
    description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED;
    description.Stride = sizeof(uint32_t);
    const CResource structured = m_Device.CreateResource(description, Filled(0));
    const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(
        structured, {.Format = DXGI_FORMAT_UNKNOWN, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_COUNTER});
    const CShader appends = m_Device.CreateShader(kFourAppends);
    const auto countsBuffer = [&] {
        return m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<uint32_t>(2, 0xA5A5A5A5));
    };
    // Copies the count, appends four and copies it again.
    const auto countAround = [&](CContext& context, const CResource& counts, uint32_t start) {
        context.SetShader(appends);
        context.SetUnorderedAccessView(Stage::Compute, 0, view, start);
        context.CopyStructureCount(counts, 0, view);
        context.Dispatch(1);
        context.CopyStructureCount(counts, 4, view);
        context.SetUnorderedAccessView(Stage::Compute, 0, {});
    };

    const CResource startedCounts = countsBuffer();
    const CResource keptCounts = countsBuffer();
    CDeferredContext context(m_Device, ListRecording::ByDriver);
    countAround(context, startedCounts, 7);
    const CCommandList started = context.Finish();
    countAround(context, keptCounts, kKeepCounter);
    const CCommandList kept = context.Finish();

    const CResource before = countsBuffer();
    countAround(m_Device, before, 5);
    m_Device.Execute(kept);
    const std::vector<uint32_t> afterImmediate = m_Device.Read<uint32_t>(keptCounts);
    m_Device.Execute(started);
    const std::vector<uint32_t> firstRun = m_Device.Read<uint32_t>(startedCounts);
    m_Device.Execute(started);
    const CResource after = countsBuffer();
    countAround(m_Device, after, kKeepCounter);

    EXPECT_THAT(m_Device.Read<uint32_t>(before), testing::ElementsAre(5u, 9u));
    EXPECT_THAT(afterImmediate, testing::ElementsAre(9u, 13u)) << "bound with -1 after the immediate context's 9";
    EXPECT_THAT(firstRun, testing::ElementsAre(7u, 11u)) << "bound with 7";
    EXPECT_THAT(m_Device.Read<uint32_t>(startedCounts), testing::ElementsAre(7u, 11u)) << "bound with 7, run again";
    EXPECT_THAT(m_Device.Read<uint32_t>(after), testing::ElementsAre(11u, 15u)) << "the list's count kept";
}

// Each thread adds 1 to its word of t0 and stores it in u0.
constexpr std::string_view kAddOne =
    "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps 1; dcl_thread_group 4, 1, 1;"
    "ishl r0.x, vThreadID.x, l(2); ld_raw r0.y, r0.x, t0.xxxx; iadd r0.y, r0.y, l(1); store_raw u0.x, r0.x, r0.y;"
    "ret";

// A dispatch, direct or indirect, reads what the list's update wrote into its shader resource and its arguments
// before it, and a copy after it reads what it wrote; each execution of the list does all of it again (6.3.5,
// 18.6.5.1).
TEST_P(ListedWork, ARecordedDispatchRunsBetweenTheWorkBeforeAndAfterIt)
{
    const auto raw = [&](uint32_t bind, const std::vector<uint32_t>& words, uint32_t misc) {
        SResourceDescription description = BufferDescription(words.size() * sizeof(uint32_t), bind);
        description.Misc = misc;
        return m_Device.CreateResource(description, words);
    };
    constexpr uint32_t kRawViews = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    const CResource read = raw(D3D10_DDI_BIND_SHADER_RESOURCE, Filled(0), kRawViews);
    const CResource written = raw(D3D11_DDI_BIND_UNORDERED_ACCESS, Filled(0), kRawViews);
    const CResource arguments =
        raw(D3D11_DDI_BIND_UNORDERED_ACCESS, {0, 0, 0, 0}, D3D11_DDI_RESOURCE_MISC_DRAWINDIRECT_ARGS);
    const CShader addOne = m_Device.CreateShader(kAddOne);
    const CShaderResourceView readView = m_Device.CreateShaderResourceView(
        read, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFEREX_SRV_FLAG_RAW});
    const CUnorderedAccessView writtenView = m_Device.CreateUnorderedAccessView(
        written, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW});
    std::vector<uint32_t> words(kWords);
    for (uint32_t index = 0; index < kWords; ++index) {
        words[index] = 100 + index;
    }
    for (const bool indirect : {false, true}) {
        SCOPED_TRACE(indirect ? "indirect" : "direct");
        const CResource copy = Make({"", Writing::CopyFrom, Kind::VertexBuffer, kDefault}, Filled(0), false);
        CDeferredContext context(m_Device, ListRecording::ByDriver);
        context.Update(read, words);
        context.ClearUint(writtenView, {0, 0, 0, 0});
        context.SetShader(addOne);
        context.SetShaderResource(Stage::Compute, 0, readView);
        context.SetUnorderedAccessView(Stage::Compute, 0, writtenView);
        if (indirect) {
            context.Update(arguments, std::vector<uint32_t>{kWords / 4, 1, 1, 0});
            context.DispatchIndirect(arguments);
        } else {
            context.Dispatch(kWords / 4);
        }
        context.Copy(copy, written);
        const CCommandList list = context.Finish();
        std::vector<uint32_t> expected = words;
        for (uint32_t& word : expected) {
            ++word;
        }
        for (int run = 0; run < 2; ++run) {
            m_Device.Update(read, Filled(0));
            m_Device.Update(copy, Filled(0));
            m_Device.Execute(list);
            EXPECT_EQ(m_Device.Read<uint32_t>(copy), expected) << "run " << run;
        }
    }
}

// A recorded dispatch samples through the sampler that the recording bound: halfway between the two texels of a 2 x 1
// texture that hold 0 and 100, a linear filter gives 50 (7.18.8).
TEST_P(ListedWork, ARecordedDispatchSamplesThroughTheRecordedSampler)
{
    const CResource texture =
        m_Device.CreateResource({.Format = DXGI_FORMAT_R32_FLOAT, .Width = 2}, std::vector<float>{0.0f, 100.0f});
    SResourceDescription description = BufferDescription(sizeof(uint32_t), D3D11_DDI_BIND_UNORDERED_ACCESS);
    description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    const CResource written = m_Device.CreateResource(description, std::vector<uint32_t>{0});
    CDeferredContext context(m_Device, ListRecording::ByDriver);
    context.SetShader(m_Device.CreateShader(
        "cs_5_0; dcl_sampler s0, mode_default; dcl_resource_texture2d (float,float,float,float) t0; dcl_uav_raw u0;"
        "dcl_temps 1; dcl_thread_group 1, 1, 1; sample_l r0.xyzw, l(0.5, 0.5, 0, 0), t0.xyzw, s0, l(0);"
        "ftou r0.x, r0.x; store_raw u0.x, l(0), r0.x; ret"));
    context.SetShaderResource(Stage::Compute, 0, m_Device.CreateShaderResourceView(texture));
    context.SetSampler(Stage::Compute, 0,
                       m_Device.CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR)));
    context.SetUnorderedAccessView(
        Stage::Compute, 0,
        m_Device.CreateUnorderedAccessView(
            written, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW}));
    context.Dispatch(1);
    const CCommandList list = context.Finish();
    m_Device.Execute(list);
    EXPECT_EQ(m_Device.Read<uint32_t>(written), std::vector<uint32_t>{50});
}

// A recorded dispatch calls the function body of the class instance that the recording bound with the shader: the
// second table's, which stores 2 (7.19).
TEST_P(ListedWork, ARecordedDispatchCallsTheRecordedClassInstances)
{
    const CShader shader = m_Device.CreateShader(
        "cs_5_0; dcl_globalFlags refactoringAllowed; dcl_uav_raw u0; dcl_temps 1; dcl_thread_group 1, 1, 1;"
        "dcl_function_body fb0; dcl_function_body fb1; dcl_function_table ft0 = { fb0 };"
        "dcl_function_table ft1 = { fb1 }; dcl_interface fp0[1][1] = { ft0, ft1 };"
        "mov r0.x, l(0); fcall fp0[0][0]; store_raw u0.x, l(0), r0.x; ret;"
        "label fb0; mov r0.x, l(1); ret; label fb1; mov r0.x, l(2); ret");
    SResourceDescription description = BufferDescription(sizeof(uint32_t), D3D11_DDI_BIND_UNORDERED_ACCESS);
    description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    const CResource written = m_Device.CreateResource(description, std::vector<uint32_t>{0});
    CDeferredContext context(m_Device, ListRecording::ByDriver);
    context.SetUnorderedAccessView(
        Stage::Compute, 0,
        m_Device.CreateUnorderedAccessView(
            written, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW}));
    context.SetShader(shader, std::vector<Shader::SClassInstance>{{1, {0, 0, 0, 0}}});
    context.Dispatch(1);
    const CCommandList list = context.Finish();
    m_Device.Execute(list);
    EXPECT_EQ(m_Device.Read<uint32_t>(written), std::vector<uint32_t>{2});
}

constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;

// Work that writes green into all of a 4 x 4 target on either context.
struct SPredicatedWork {
    const char* Name;
    std::function<void(CContext&, const CResource& target, const CRenderTargetView& view)> Run;
};

class ListedPredicates : public ListedWork {
protected:
    ListedPredicates()
        : m_Layout(m_Device.CreateElementLayout(
              {{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}})),
          m_VertexShader(m_Device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position;"
                                               "mov o0, v0; ret")),
          m_Green(m_Device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(0, 1.0, 0, 1.0); ret")),
          m_Quad(m_Device.CreateBuffer(
              D3D10_DDI_BIND_VERTEX_BUFFER,
              std::vector<std::array<float, 4>>{
                  {-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}, {-1, -1, 0, 1}})),
          m_GreenSource(m_Device.CreateResource({.Width = kSide, .Height = kSide}, Filled(kGreen))),
          m_StoreGreen(m_Device.CreateShader("cs_5_0; dcl_uav_typed_texture2d (unorm,unorm,unorm,unorm) u0;"
                                             "dcl_input vThreadID.xy; dcl_thread_group 4, 4, 1;"
                                             "store_uav_typed u0.xyzw, vThreadID.xyyy, l(0, 1.0, 0, 1.0); ret"))
    {
    }

    CResource Target(uint32_t word) const
    {
        return m_Device.CreateResource(
            {.Width = kSide,
             .Height = kSide,
             .Bind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE | D3D11_DDI_BIND_UNORDERED_ACCESS},
            Filled(word));
    }

    // Green over the whole target.
    void DrawQuad(CContext& context, const CRenderTargetView& view) const
    {
        context.SetRenderTargets({view});
        context.SetViewport(kSide, kSide);
        context.SetInputLayout(m_Layout);
        context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context.SetShader(m_VertexShader);
        context.SetShader(m_Green);
        context.SetVertexBuffer(0, m_Quad, 4 * sizeof(float));
        context.Draw(6);
    }

    // An occlusion predicate whose result is true when `visible`: around the quad drawn, or around nothing.
    void Issue(const CQuery& predicate, bool visible) const
    {
        const CResource scratch = Target(0);
        m_Device.Begin(predicate);
        if (visible) {
            DrawQuad(m_Device, m_Device.CreateRenderTargetView(scratch));
        }
        m_Device.End(predicate);
        m_Device.ClearState();
    }

    std::vector<SPredicatedWork> Works() const
    {
        return {
            {"a draw", [this](CContext& c, const CResource&, const CRenderTargetView& v) { DrawQuad(c, v); }},
            {"a clear",
             [](CContext& c, const CResource&, const CRenderTargetView& v) {
                 c.Clear(v, {0, 1, 0, 1});
             }},
            {"a copy", [this](CContext& c, const CResource& t, const CRenderTargetView&) { c.Copy(t, m_GreenSource); }},
            {"an update",
             [](CContext& c, const CResource& t, const CRenderTargetView&) { c.Update(t, Filled(kGreen)); }},
            {"an unordered-access clear",
             [this](CContext& c, const CResource& t, const CRenderTargetView&) {
                 c.ClearFloat(m_Device.CreateUnorderedAccessView(t), {0, 1, 0, 1});
             }},
            {"a dispatch",
             [this](CContext& c, const CResource& t, const CRenderTargetView&) {
                 c.SetShader(m_StoreGreen);
                 c.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(t));
                 c.Dispatch(1);
             }},
        };
    }

    CElementLayout m_Layout;
    CShader m_VertexShader, m_Green;
    CResource m_Quad, m_GreenSource;
    CShader m_StoreGreen;
};

// Each work under a predicate whose result is true or false, with the value FALSE, TRUE or 2, which is TRUE as a BOOL
// (Direct3D 11.3, 20.3.6); each list runs twice, the second time after the predicate was issued again with the other
// result.
TEST_P(ListedPredicates, RecordedWorkFollowsThePredicateAsItIsWhenTheListRuns)
{
    const CQuery predicate = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
    for (const SPredicatedWork& work : Works()) {
        for (const bool visible : {false, true}) {
            for (const BOOL value : {BOOL{0}, BOOL{1}, BOOL{2}}) {
                SCOPED_TRACE(testing::Message() << work.Name << ", result " << visible << ", value " << value);
                const CResource target = Target(kRed);
                const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
                CDeferredContext context(m_Device, ListRecording::ByDriver);
                context.SetPredication(predicate, value);
                work.Run(context, target, view);
                const CCommandList list = context.Finish();

                std::vector<uint32_t> seen;
                for (const bool result : {visible, !visible}) {
                    m_Device.Update(target, Filled(kRed));
                    Issue(predicate, result);
                    m_Device.Execute(list);
                    seen.push_back(m_Device.Read<uint32_t>(target).front());
                }
                const auto expected = [&](bool result) { return result == (value != 0) ? kRed : kGreen; };
                EXPECT_THAT(seen, testing::ElementsAre(expected(visible), expected(!visible)));
            }
        }
    }
}

// A predicate that skips: the work after it is unset is done; a map's contents are not predicated, and queries begun
// under it count what is done, the skipped work as nothing.
TEST_P(ListedPredicates, WorkThatIsNotPredicatedIsDoneUnderARecordedPredicate)
{
    const CQuery predicate = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
    const CQuery occlusion = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
    Issue(predicate, true);
    const CResource skipped = Target(kRed);
    const CResource after = Target(kRed);
    const CResource counted = Target(kRed);
    const CResource mapped = m_Device.CreateResource(
        {.Width = kSide, .Height = kSide, .Bind = D3D10_DDI_BIND_SHADER_RESOURCE, .Usage = D3D10_DDI_USAGE_DYNAMIC},
        Filled(kRed));
    const CQuery skippedCount = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
    CDeferredContext context(m_Device, ListRecording::ByDriver);
    context.SetPredication(predicate, true);
    context.Begin(skippedCount);
    DrawQuad(context, m_Device.CreateRenderTargetView(skipped));
    context.End(skippedCount);
    context.Begin(occlusion);
    context.Write(mapped, Filled(kGreen));
    context.SetPredication({});
    DrawQuad(context, m_Device.CreateRenderTargetView(counted));
    context.End(occlusion);
    context.Clear(m_Device.CreateRenderTargetView(after), {0, 1, 0, 1});
    const CCommandList list = context.Finish();
    m_Device.Execute(list);

    EXPECT_EQ(m_Device.Read<uint32_t>(skipped), Filled(kRed));
    EXPECT_EQ(m_Device.Read<uint32_t>(after), Filled(kGreen));
    EXPECT_EQ(m_Device.Read<uint32_t>(counted), Filled(kGreen));
    EXPECT_EQ(m_Device.Read<uint32_t>(mapped), Filled(kGreen));
    EXPECT_EQ(m_Device.GetData(skippedCount), 0u);
    EXPECT_EQ(m_Device.GetData(occlusion), uint64_t{kWords});
}

// A query whose two pairs of a recording count different work. Pair 0 draws the quad once, or streams one triangle of
// it; pair 1 draws it twice, or streams the whole quad behind. Streamed into room for six vertices, the quad after the
// triangle writes one of its two triangles.
struct SQueryCase {
    const char* Name;
    D3D10DDI_QUERY Type;
    bool Streams;
    // Whether pair 1 streams on behind pair 0, rather than into the buffer placed at its start again.
    bool GoesOn = true;
};

class ListedQueries : public ListedPredicates {
protected:
    ListedQueries()
        : m_Streaming(m_Device.CreateStreamOutputShader(
              Shader::Assemble("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret"),
              {.Entries = {{0, 0, 0, 0xF}}, .Strides = {kStreamedStride}})),
          m_Streamed(m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<float>(kStreamedFloats)))
    {
    }

    void Work(CContext& context, const SQueryCase& row, uint32_t pair, const CRenderTargetView& view) const
    {
        if (!row.Streams) {
            for (uint32_t time = 0; time <= pair; ++time) {
                DrawQuad(context, view);
            }
            return;
        }
        context.SetInputLayout(m_Layout);
        context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context.SetShader(m_VertexShader);
        context.SetShader(m_Streaming);
        context.SetVertexBuffer(0, m_Quad, 4 * sizeof(float));
        if (pair == 0 || !row.GoesOn) {
            context.SetStreamOutputTargets({m_Streamed}, 0);
        }
        // Without going on, pair 0 streams the quad and a triangle more, which overflow, and pair 1 one triangle.
        const uint32_t first = row.GoesOn ? 3 : 9;
        context.Draw(pair == 0 ? first : (row.GoesOn ? 6 : 3));
    }

    static constexpr uint32_t kStreamedStride = 4 * sizeof(float);
    static constexpr uint32_t kStreamedFloats = 6 * 4;

    CShader m_Streaming;
    CResource m_Streamed;
};

TEST_P(ListedQueries, AQueryBegunAndEndedTwiceInAListAnswersWhatItsSecondPairCounted)
{
    const SQueryCase cases[] = {
        {"occlusion", D3D10DDI_QUERY_OCCLUSION, false},
        {"pipeline statistics", D3D10DDI_QUERY_PIPELINESTATS, false},
        {"stream-output statistics", D3D10DDI_QUERY_STREAMOUTPUTSTATS, true},
        {"stream-output statistics, placed again", D3D10DDI_QUERY_STREAMOUTPUTSTATS, true, false},
        {"overflow predicate", D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE, true},
        {"overflow predicate, placed again", D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE, true, false},
    };
    // What each pair counts, by the rules: the quad covers the 16 samples of the target and is 6 vertices, 2
    // triangles. Going on, pair 1 finds room for one of the quad's triangles; placed again, pair 0 fits two of its
    // three triangles and pair 1 its one.
    const auto expect = [&](const SQueryCase& row, const CQuery& query, uint32_t pair) {
        const uint64_t times = pair + 1;
        switch (row.Type) {
        case D3D10DDI_QUERY_OCCLUSION:
            EXPECT_EQ(m_Device.GetData(query), 16 * times);
            break;
        case D3D10DDI_QUERY_PIPELINESTATS: {
            const auto counts = m_Device.GetData<D3D10_DDI_QUERY_DATA_PIPELINE_STATISTICS>(query);
            EXPECT_EQ(counts.IAVertices, 6 * times);
            EXPECT_EQ(counts.IAPrimitives, 2 * times);
            break;
        }
        case D3D10DDI_QUERY_STREAMOUTPUTSTATS: {
            const auto counts = m_Device.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(query);
            const uint64_t needed = row.GoesOn ? pair + 1 : 3 - 2 * pair;
            const uint64_t written = row.GoesOn ? 1 : 2 - pair;
            EXPECT_EQ(counts.PrimitivesStorageNeeded, needed);
            EXPECT_EQ(counts.NumPrimitivesWritten, written);
            break;
        }
        default:
            EXPECT_EQ(m_Device.GetData<BOOL>(query) != 0, row.GoesOn ? pair == 1 : pair == 0);
            break;
        }
    };
    for (const SQueryCase& row : cases) {
        SCOPED_TRACE(row.Name);
        const CResource target = Target(kRed);
        const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
        const CQuery query = m_Device.CreateQuery(row.Type);
        CDeferredContext context(m_Device, ListRecording::ByDriver);
        for (uint32_t pair = 0; pair < 2; ++pair) {
            context.Begin(query);
            Work(context, row, pair, view);
            context.End(query);
        }
        const CCommandList twice = context.Finish();
        context.Begin(query);
        Work(context, row, 0, view);
        context.End(query);
        const CCommandList once = context.Finish();

        const std::vector<std::vector<const CCommandList*>> orders = {
            {&twice}, {&twice, &twice}, {&twice, &once}, {&once, &twice}};
        for (const std::vector<const CCommandList*>& order : orders) {
            SCOPED_TRACE(testing::Message()
                         << order.size() << " lists, the last " << (order.back() == &twice ? "twice" : "once"));
            for (const CCommandList* list : order) {
                m_Device.Execute(*list);
            }
            expect(row, query, order.back() == &twice ? 1 : 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, ListedPredicates, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, ListedWork, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, ListedQueries, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
