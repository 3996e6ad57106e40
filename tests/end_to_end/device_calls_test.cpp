// Random sequences of valid device calls: objects are created, bound, drawn with, mapped, copied, cleared, queried and
// recorded into command lists in an order that the seed gives. Some lists are kept and executed again later, on the
// device or within another recording, after the calls between have discarded or updated what the lists read. What this
// finds is a crash, a sanitizer's report, an error that the driver reports for a valid call, or a complaint of the
// stand-ins (a malformed batch, a leak). At the end the device must still clear a target to the right colour.
//
// Each seed picks the adapter profile and the calls. A failure prints the seed and the calls it made; under the
// sanitizers a crash does too. ZOQ_FUZZ_COUNT and ZOQ_FUZZ_FIRST choose the seeds, as for every seeded test.
#include "host/kernel/misuse.h"
#include "host/runtime/device.h"
#include "tests/support/seed_range.h"

#include <gmock/gmock.h>
#include <random>
#include <sstream>

namespace Host {
namespace {

// Given to Seeds as the number of sequences. The remainder of a seed by three picks the profile,
// so 24 consecutive seeds give each profile eight sequences.
constexpr uint32_t kSequences = 24;
// Counts steps, not driver calls: a step that records a list makes up to eight more calls, and
// some steps return without a call when the objects they need do not exist yet.
constexpr uint32_t kCallsPerSequence = 40;
// When this many lists are kept, a new one replaces one picked at random, so the pool stays small
// while lists from far back can still survive in it.
constexpr uint32_t kKeptLists = 4;
constexpr uint32_t kTargetSize = 16; // of every render target and depth buffer, so that any of them bind together
// Indexed by seed % 3: seed 4 gives 4 % 3 = 1 and runs on "ryss0".
constexpr std::string_view kProfiles[] = {"welk", "ryss0", "ryss5"};

// Passes the position through and hands a shuffled copy of it to the pixel shader: the vertex
// (0.5, -0.25, 0.75, 1) gives o1 = (-0.25, 0.5, 1, 0.75). The pixel shaders that declare v1 read
// this output, so the two signatures must change together.
constexpr std::string_view kVertexShader = "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position;"
                                           "dcl_output o1.xyzw; mov o0, v0; mov o1, v0.yxwz; ret";
// In turn these need nothing bound, an interpolated input, a constant buffer, and a texture with a
// sampler. They use only slot 0 of each kind, which is where BindResources binds. cb0[2] is two
// registers of four floats, hence the eight floats in each constant buffer.
constexpr std::string_view kPixelShaders[] = {
    "ps_4_0; dcl_output o0.xyzw; mov o0, l(0.25, 0.5, 0.75, 1.0); ret",
    "ps_4_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_input_ps linear v1.xyzw;"
    "dcl_output o0.xyzw; mov o0, v1; ret",
    "ps_4_0; dcl_constantbuffer cb0[2], immediateIndexed; dcl_output o0.xyzw; add o0, cb0[0], cb0[1]; ret",
    "ps_4_0; dcl_sampler s0, mode_default; dcl_resource_texture2d (float,float,float,float) t0;"
    "dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw;"
    "sample o0, v1.xyxx, t0, s0; ret",
};
constexpr D3D10_DDI_PRIMITIVE_TOPOLOGY kTopologies[] = {
    D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,     D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST,
    D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP,     D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
    D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
};
// Used for the colour factors only. Factors such as DEST_COLOR are not valid for alpha, so
// CreateStates does not pick the alpha factors from here.
constexpr D3D10_DDI_BLEND kBlends[] = {D3D10_DDI_BLEND_ZERO,        D3D10_DDI_BLEND_ONE,
                                       D3D10_DDI_BLEND_SRC_ALPHA,   D3D10_DDI_BLEND_INV_SRC_ALPHA,
                                       D3D10_DDI_BLEND_DEST_COLOR,  D3D10_DDI_BLEND_BLEND_FACTOR,
                                       D3D10_DDI_BLEND_SRC_ALPHASAT};
// The type decides what UseQuery may do: an event is only ever ended, while the two occlusion
// types can also be begun, and only the occlusion predicate can be given to SetPredication.
constexpr D3D10DDI_QUERY kQueries[] = {D3D10DDI_QUERY_EVENT, D3D10DDI_QUERY_OCCLUSION,
                                       D3D10DDI_QUERY_OCCLUSIONPREDICATE};

// Four floats, 16 bytes, matching the one R32G32B32A32_FLOAT element of the layout. BindGeometry
// passes its size as the stride, so a new field here needs the layout and the vertex shader
// checked too.
struct SVertex {
    float X, Y, Z, W;
};

// A query with the state that UseQuery needs to choose a call that is valid for it.
struct SQuery {
    CQuery Query;
    D3D10DDI_QUERY Type;
    bool Building = false; // begun and not yet ended
};

// One sequence: the objects that it has made so far, and what it has called.
class CCallSequence {
public:
    // The device is held by reference and must outlive the sequence, whose pools hold objects made
    // by that device.
    CCallSequence(CDevice& device, uint32_t seed) : m_Device(device), m_Random(seed) {}

    void Run()
    {
        // A target and a vertex shader from the start, so that draws have somewhere to go.
        CreateTarget();
        // Creating binds nothing. Until BindShaders and BindTargets come up among the steps, draws
        // run with whatever state the context starts with.
        CreateShaders();
        for (uint32_t call = 0; call < kCallsPerSequence; ++call) {
            // `true` opens the calls that only the device takes; RecordList passes `false` for its
            // deferred context.
            Step(m_Device, true);
        }
        // A query may still be open when the steps run out, so it is ended before the last Finish.
        // These End calls are not noted in the log.
        EndQueries();
        Note("Finish");
        m_Device.Finish();
    }

    // Clears the first target and reads it back.
    std::vector<uint32_t> ClearAndRead()
    {
        // The last steps may have left a predicate set, and a predicate can suppress a clear.
        // Without this reset the target could keep its old contents and the colour check would
        // fail for a working device.
        m_Device.SetPredication({});
        m_Device.Clear(m_TargetViews.front(), {0, 1, 0, 1});
        return m_Device.Read<uint32_t>(m_Targets.front());
    }

    std::string Calls() const { return m_Calls.str(); }

private:
    // A number from 0 to count - 1; count must not be zero, since a modulo by zero is undefined.
    // The modulo depends only on the generator's output, which the standard fixes for mt19937,
    // whereas the results of the standard distributions are up to the library.
    uint32_t Pick(uint32_t count) { return static_cast<uint32_t>(m_Random() % count); }
    template <typename T>
    const T& PickOf(const std::vector<T>& pool)
    {
        // The pool must not be empty. Callers either test it first or use the targets, of which
        // Run makes one before any step. The reference is good only until the pool grows or is
        // overwritten.
        return pool[Pick(static_cast<uint32_t>(pool.size()))];
    }
    template <typename T, size_t N>
    T PickOf(const T (&table)[N])
    {
        return table[Pick(N)];
    }
    // From 0 to 1 with both ends included, in steps of 1/1024, which a float holds exactly: a pick
    // of 512 gives 0.5 and a pick of 1024 gives 1.
    float Unit() { return static_cast<float>(Pick(1025)) / 1024.0f; }

    // Notes are written before the call they describe, so that after a crash the last line names
    // the call that was running. While a list is recorded its lines carry a prefix.
    void Note(const std::string& call) { m_Calls << "  " << (m_Recording ? "[list] " : "") << call << "\n"; }

    // One call on the context, of a kind that the context takes. Only the immediate device creates objects, reads
    // back, waits or uses queries.
    void Step(CContext& context, bool immediate)
    {
        using ContextCall = void (CCallSequence::*)(CContext&);
        using DeviceCall = void (CCallSequence::*)();
        // Draws are the most common call, as in an application.
        static constexpr ContextCall kContextCalls[] = {
            &CCallSequence::Draw,
            &CCallSequence::Draw,
            &CCallSequence::Draw,
            &CCallSequence::BindShaders,
            &CCallSequence::BindGeometry,
            &CCallSequence::BindTargets,
            &CCallSequence::BindStates,
            &CCallSequence::BindResources,
            &CCallSequence::SetViewportAndScissor,
            &CCallSequence::ClearSomething,
            &CCallSequence::CopySomething,
            &CCallSequence::WriteConstants,
            &CCallSequence::UpdateTexture,
            &CCallSequence::GenerateMips,
            &CCallSequence::ClearState,
            &CCallSequence::ExecuteKeptList,
        };
        // RecordList is in this table and not in the one above, so a recording cannot start
        // another recording. Lists nest only through ExecuteKeptList.
        static constexpr DeviceCall kDeviceCalls[] = {
            &CCallSequence::CreateBuffers, &CCallSequence::CreateTexture, &CCallSequence::CreateStates,
            &CCallSequence::CreateTarget,  &CCallSequence::CreateShaders, &CCallSequence::UseQuery,
            &CCallSequence::RecordList,    &CCallSequence::ReadBack,      &CCallSequence::FlushOrFinish,
        };
        // One number covers both tables, the context calls first. With 16 context entries and 9
        // device entries the device picks from 0 to 24: 22 is past the first table and gives
        // kDeviceCalls[22 - 16], RecordList. A deferred context picks from 0 to 15 and so cannot
        // reach the second table.
        const uint32_t kind =
            Pick(static_cast<uint32_t>(std::size(kContextCalls) + (immediate ? std::size(kDeviceCalls) : 0)));
        if (kind < std::size(kContextCalls)) {
            return (this->*kContextCalls[kind])(context);
        }
        (this->*kDeviceCalls[kind - std::size(kContextCalls)])();
    }

    void ClearState(CContext& context)
    {
        Note("ClearState");
        // Only the bindings go; the pools keep their objects, and later bind steps put some back.
        // Draws before that run with the default state.
        context.ClearState();
    }

    void FlushOrFinish()
    {
        if (Pick(2)) {
            Note("Flush");
            return m_Device.Flush();
        }
        Note("Finish");
        m_Device.Finish();
    }

    void CreateTarget()
    {
        // The first call makes a render target in every case, because the pool is still empty;
        // later calls make a depth buffer about one time in three. The binds, clears and reads
        // that pick a target without a test rely on this.
        const bool depth = !m_Targets.empty() && Pick(3) == 0;
        Note(depth ? "create depth buffer" : "create render target");
        if (depth) {
            const CResource resource = m_Device.CreateResource({.Format = DXGI_FORMAT_D24_UNORM_S8_UINT,
                                                                .Width = kTargetSize,
                                                                .Height = kTargetSize,
                                                                .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
            // Only the view is kept, as the steps bind and clear depth buffers but do not copy or
            // read them.
            m_DepthViews.push_back(m_Device.CreateDepthStencilView(resource));
            return;
        }
        // A target and its view have the same index in their pools. ClearAndRead clears the first
        // view and reads the first target, so the two must be added together.
        m_Targets.push_back(m_Device.CreateResource(
            {.Width = kTargetSize, .Height = kTargetSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET}));
        m_TargetViews.push_back(m_Device.CreateRenderTargetView(m_Targets.back()));
    }

    void CreateShaders()
    {
        // The vertex shader and its layout are made once, by the call in Run. Later calls only add
        // a pixel shader.
        if (!m_VertexShader) {
            Note("create vertex shader and layout");
            m_VertexShader = m_Device.CreateShader(kVertexShader);
            m_Layout = m_Device.CreateElementLayout({PerVertex(0, DXGI_FORMAT_R32G32B32A32_FLOAT)});
        }
        const uint32_t which = Pick(static_cast<uint32_t>(std::size(kPixelShaders)));
        Note("create pixel shader " + std::to_string(which));
        m_PixelShaders.push_back(m_Device.CreateShader(kPixelShaders[which]));
    }

    void CreateBuffers()
    {
        // At least one vertex, so that the buffer is not empty. Draws do not look at this count
        // and may run past it.
        const uint32_t vertices = 1 + Pick(12);
        std::vector<SVertex> data(vertices);
        for (SVertex& vertex : data) {
            // X and Y lie in -1 to 1, Z in 0 to 1, and W is 1, so each vertex is within the clip
            // volume.
            vertex = {Unit() * 2 - 1, Unit() * 2 - 1, Unit(), 1};
        }
        std::vector<uint16_t> indices(1 + Pick(16));
        for (uint16_t& index : indices) {
            index = static_cast<uint16_t>(Pick(vertices + 2)); // some past the last vertex, which read zeros
        }
        const bool dynamic = Pick(2);
        Note("create " + std::to_string(vertices) + " vertices, " + std::to_string(indices.size()) + " indices and a " +
             (dynamic ? "dynamic" : "default") + " constant buffer");
        // The vertex and index buffers made here share an index in their pools, since the indices
        // were picked for this number of vertices. BindGeometry binds them as a pair.
        m_VertexBuffers.push_back(m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, data));
        m_IndexBuffers.push_back(m_Device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, indices));
        const std::array<float, 8> constants = {Unit(), Unit(), Unit(), Unit(), Unit(), Unit(), Unit(), Unit()};
        // The usage is remembered with the buffer because it decides how the buffer may be written
        // later: a dynamic one by a map with discard, a default one by an update.
        m_ConstantBuffers.push_back({m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, constants,
                                                           dynamic ? D3D10_DDI_USAGE_DYNAMIC : D3D10_DDI_USAGE_DEFAULT),
                                     dynamic});
    }

    void CreateTexture()
    {
        const uint32_t width = 1 + Pick(40), height = 1 + Pick(40);
        // The bit width of the longer side is the length of the full mip chain. For 40x3 it is 6
        // (sides of 40, 20, 10, 5, 2 and 1), so the pick gives 1 to 6 levels and no more than the
        // size allows.
        const uint32_t levels = 1 + Pick(std::bit_width(std::max(width, height)));
        const bool mips = levels > 1 && Pick(2);
        Note("create texture " + std::to_string(width) + "x" + std::to_string(height) + ", " + std::to_string(levels) +
             " levels" + (mips ? ", generated" : ""));
        SResourceDescription description = {.Width = width, .Height = height, .MipLevels = levels};
        // Mip generation needs the texture to be a render target as well; the flag is added to the
        // bind flags that the description already has.
        if (mips) {
            description.Bind |= D3D10_DDI_BIND_RENDER_TARGET;
            description.Misc = D3D10_DDI_RESOURCE_AUTO_GEN_MIP_MAP;
        }
        std::vector<uint8_t> contents;
        // The contents of all levels lie one after another, the largest first, each taking the
        // size that the description's layout gives for it.
        for (uint32_t level = 0; level < levels; ++level) {
            contents.resize(contents.size() + description.Layout(level).Size());
        }
        for (uint8_t& byte : contents) {
            byte = static_cast<uint8_t>(m_Random());
        }
        // The description is stored along with the resource because PickRegion works out the size
        // of a level from it.
        STexture texture = {m_Device.CreateResource(description, contents), description, mips, {}};
        texture.View = m_Device.CreateShaderResourceView(texture.Resource);
        m_Textures.push_back(std::move(texture));
    }

    void CreateStates()
    {
        // Each description starts from the default and changes only some fields, so the fields
        // left alone stay valid whatever the picks are.
        D3D10_1_DDI_BLEND_DESC blend = kDefaultBlend;
        blend.AlphaToCoverageEnable = Pick(4) == 0;
        D3D10_DDI_RENDER_TARGET_BLEND_DESC1& target = blend.RenderTarget[0];
        target.BlendEnable = Pick(2);
        target.SrcBlend = PickOf(kBlends);
        target.DestBlend = PickOf(kBlends);
        // Fixed, because the table of factors holds colour factors that are not valid for alpha.
        target.SrcBlendAlpha = D3D10_DDI_BLEND_ONE;
        target.DestBlendAlpha = D3D10_DDI_BLEND_ZERO;
        // Any combination of the four channels, including 0, which writes none.
        target.RenderTargetWriteMask = static_cast<uint8_t>(Pick(16));
        D3D10_DDI_DEPTH_STENCIL_DESC depth = kDefaultDepthStencil;
        depth.DepthEnable = Pick(2);
        // The eight comparison functions have consecutive values from NEVER to ALWAYS, so adding 0
        // to 7 reaches each of them. The stencil operations from KEEP and the three cull modes
        // from NONE are picked in the same way.
        depth.DepthFunc = static_cast<D3D10_DDI_COMPARISON_FUNC>(D3D10_DDI_COMPARISON_NEVER + Pick(8));
        depth.StencilEnable = Pick(2);
        depth.FrontFace.StencilPassOp = static_cast<D3D10_DDI_STENCIL_OP>(D3D10_DDI_STENCIL_OP_KEEP + Pick(8));
        D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
        rasterizer.FillMode = Pick(2) ? D3D10_DDI_FILL_SOLID : D3D10_DDI_FILL_WIREFRAME;
        rasterizer.CullMode = static_cast<D3D10_DDI_CULL_MODE>(D3D10_DDI_CULL_NONE + Pick(3));
        rasterizer.ScissorEnable = Pick(2);
        // From -4 to 4, so that the bias goes both ways and is sometimes zero.
        rasterizer.DepthBias = static_cast<int32_t>(Pick(9)) - 4;
        // The address mode is one of wrap, mirror, clamp and border, the four consecutive values
        // from WRAP.
        const D3D10_DDI_SAMPLER_DESC sampler =
            SamplerDescription(Pick(2) ? D3D10_DDI_FILTER_MIN_MAG_MIP_POINT : D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR,
                               static_cast<D3D10_DDI_TEXTURE_ADDRESS_MODE>(D3D10_DDI_TEXTURE_ADDRESS_WRAP + Pick(4)));
        Note("create blend (enabled " + std::to_string(target.BlendEnable) + ", " + std::to_string(target.SrcBlend) +
             ", " + std::to_string(target.DestBlend) + ", mask " + std::to_string(target.RenderTargetWriteMask) +
             "), depth (" + std::to_string(depth.DepthEnable) + ", " + std::to_string(depth.DepthFunc) + ", stencil " +
             std::to_string(depth.StencilEnable) + "), rasterizer (fill " + std::to_string(rasterizer.FillMode) +
             ", cull " + std::to_string(rasterizer.CullMode) + ") and sampler states");
        // The four pools grow together. BindStates tests only the blend pool for being empty and
        // uses one index for the blend, depth and rasterizer states; samplers are picked on their
        // own in BindResources.
        m_BlendStates.push_back(m_Device.CreateBlendState(blend));
        m_DepthStates.push_back(m_Device.CreateDepthStencilState(depth));
        m_RasterizerStates.push_back(m_Device.CreateRasterizerState(rasterizer));
        m_Samplers.push_back(m_Device.CreateSampler(sampler));
    }

    void BindShaders(CContext& context)
    {
        Note("bind shaders");
        // The vertex shader and the layout exist from the start of the sequence and are bound in
        // the same step, so the layout always goes with the shader it was made for.
        context.SetShader(m_VertexShader);
        if (!m_PixelShaders.empty()) {
            context.SetShader(PickOf(m_PixelShaders));
        }
        context.SetInputLayout(m_Layout);
    }

    void BindGeometry(CContext& context)
    {
        const D3D10_DDI_PRIMITIVE_TOPOLOGY topology = PickOf(kTopologies);
        Note("bind geometry, topology " + std::to_string(topology));
        context.SetTopology(topology);
        // Without buffers the step still changes the topology, and draws go on with the vertex and
        // index buffers bound before, if any.
        if (m_VertexBuffers.empty()) {
            return;
        }
        const uint32_t which = Pick(static_cast<uint32_t>(m_VertexBuffers.size()));
        context.SetVertexBuffer(0, m_VertexBuffers[which], sizeof(SVertex));
        context.SetIndexBuffer(m_IndexBuffers[which]);
    }

    void BindTargets(CContext& context)
    {
        const bool depth = !m_DepthViews.empty() && Pick(2);
        Note(std::string("bind a target") + (depth ? " and a depth buffer" : ""));
        // An empty view takes the place of a depth buffer when none is picked, so one bound
        // earlier does not stay. Any target goes with any depth buffer because all have the same
        // size.
        context.SetRenderTargets({PickOf(m_TargetViews)}, depth ? PickOf(m_DepthViews) : CDepthStencilView());
        // Covers the whole target again, undoing a small viewport from SetViewportAndScissor. The
        // scissor rectangle is left as it was.
        context.SetViewport(kTargetSize, kTargetSize);
    }

    void BindStates(CContext& context)
    {
        // Empty handles stand for the default states until CreateStates has run. Once it has, this
        // branch is not taken again in the sequence.
        if (m_BlendStates.empty()) {
            Note("bind the default states");
            context.SetBlendState({});
            context.SetDepthStencilState({});
            context.SetRasterizerState({});
            return;
        }
        const uint32_t which = Pick(static_cast<uint32_t>(m_BlendStates.size()));
        Note("bind states " + std::to_string(which));
        // The blend factor matters only to states that use BLEND_FACTOR. The sample mask is either
        // full or 0x5, which leaves samples 0 and 2 on.
        context.SetBlendState(m_BlendStates[which], {Unit(), Unit(), Unit(), Unit()}, Pick(2) ? ~0u : 0x5u);
        context.SetDepthStencilState(m_DepthStates[which], Pick(256));
        context.SetRasterizerState(m_RasterizerStates[which]);
    }

    void BindResources(CContext& context)
    {
        Note("bind a texture, a sampler and a constant buffer");
        // An empty pool leaves its slot as it was, so a pixel shader can run with nothing bound to
        // a slot that it reads.
        if (!m_Textures.empty()) {
            context.SetShaderResource(Stage::Pixel, 0, PickOf(m_Textures).View);
        }
        if (!m_Samplers.empty()) {
            context.SetSampler(Stage::Pixel, 0, PickOf(m_Samplers));
        }
        if (!m_ConstantBuffers.empty()) {
            context.SetConstantBuffer(Stage::Pixel, 0, PickOf(m_ConstantBuffers).Buffer);
        }
    }

    void SetViewportAndScissor(CContext& context)
    {
        // The viewport may reach past the target or have no area: x = 12 with a width of 10 ends
        // at 22 on a target 16 wide, and a width of 0 covers nothing.
        const float x = Unit() * kTargetSize, y = Unit() * kTargetSize;
        const auto left = static_cast<int32_t>(Pick(kTargetSize)), top = static_cast<int32_t>(Pick(kTargetSize));
        Note("viewport and scissor");
        context.SetViewports({{x, y, Unit() * kTargetSize, Unit() * kTargetSize, 0, 1}});
        // The added 1 keeps the rectangle at least one pixel wide and high. It may reach past the
        // target, as left = 15 with the largest width ends at 31. It has an effect only while a
        // rasterizer state with ScissorEnable is bound.
        context.SetScissorRects({{left, top, left + static_cast<int32_t>(Pick(kTargetSize)) + 1,
                                  top + static_cast<int32_t>(Pick(kTargetSize)) + 1}});
    }

    void Draw(CContext& context)
    {
        // A count of 0 is among the picks, as are counts that do not fill a whole line or
        // triangle. With up to 12 vertices from a start of up to 3, a draw can also read past the
        // end of a small buffer.
        const uint32_t count = Pick(13), start = Pick(4), instances = 1 + Pick(3);
        switch (Pick(4)) {
        case 0:
            Note("Draw(" + std::to_string(count) + ", " + std::to_string(start) + ")");
            return context.Draw(count, start);
        case 1:
            Note("DrawIndexed(" + std::to_string(count) + ", " + std::to_string(start) + ")");
            return context.DrawIndexed(count, start);
        case 2:
            Note("DrawInstanced(" + std::to_string(count) + ", " + std::to_string(instances) + ")");
            return context.DrawInstanced(count, instances, start);
        default:
            Note("DrawIndexedInstanced(" + std::to_string(count) + ", " + std::to_string(instances) + ")");
            // The last argument is added to each index, which takes more of them past the last
            // vertex.
            return context.DrawIndexedInstanced(count, instances, start, static_cast<int32_t>(Pick(3)));
        }
    }

    void ClearSomething(CContext& context)
    {
        if (!m_DepthViews.empty() && Pick(2)) {
            Note("clear a depth buffer");
            // Depth and stencil are picked apart from each other, so a call may pass both values,
            // either one, or neither.
            return context.Clear(PickOf(m_DepthViews), Pick(2) ? std::optional(Unit()) : std::nullopt,
                                 Pick(2) ? std::optional(static_cast<uint8_t>(Pick(256))) : std::nullopt);
        }
        Note("clear a target");
        context.Clear(PickOf(m_TargetViews), {Unit(), Unit(), Unit(), Unit()});
    }

    // A whole target onto another, or a region of a texture's level onto a target.
    void CopySomething(CContext& context)
    {
        // With one target there is no other to copy onto, so the step falls through to the
        // textures. With both kinds available each is taken about half the time.
        if (m_Targets.size() > 1 && (m_Textures.empty() || Pick(2))) {
            // Onto another: a copy onto itself is not a valid call.
            const uint32_t source = Pick(static_cast<uint32_t>(m_Targets.size()));
            // Steps forward from the source by 1 to size - 1 and wraps, so it cannot land on the
            // source. With 3 targets and source 2, the sum is 3 or 4 and the destination 0 or 1.
            const uint32_t destination =
                (source + 1 + Pick(static_cast<uint32_t>(m_Targets.size()) - 1)) % m_Targets.size();
            Note("copy target " + std::to_string(source) + " onto " + std::to_string(destination));
            return context.Copy(m_Targets[destination], m_Targets[source]);
        }
        if (m_Textures.empty()) {
            return;
        }
        const STexture& texture = PickOf(m_Textures);
        // The limit keeps the region no larger than a target, so the subtractions for x and y
        // below cannot wrap around. A region 10 wide gives x from 0 to 6, and 6 + 10 just reaches
        // the edge at 16.
        const SLevelRegion region = PickRegion(texture, kTargetSize);
        const uint32_t x = Pick(kTargetSize - region.Width() + 1), y = Pick(kTargetSize - region.Height() + 1);
        Note("copy " + region.Describe() + " to " + std::to_string(x) + ", " + std::to_string(y));
        context.CopyRegion(PickOf(m_Targets), 0, {x, y, 0}, texture.Resource, region.Level, region.Box());
    }

    void WriteConstants(CContext& context)
    {
        if (m_ConstantBuffers.empty()) {
            return;
        }
        const SConstantBuffer& buffer = PickOf(m_ConstantBuffers);
        const std::array<float, 8> constants = {Unit(), Unit(), Unit(), Unit(), Unit(), Unit(), Unit(), Unit()};
        Note(buffer.Dynamic ? "map a constant buffer with a discard" : "update a constant buffer");
        // Both ways replace all eight floats. A dynamic buffer cannot be the destination of an
        // update and a default one cannot be mapped, so the flag set at creation has to match the
        // usage.
        if (buffer.Dynamic) {
            context.Write(buffer.Buffer, constants);
        } else {
            context.Update(buffer.Buffer, constants);
        }
    }

    void UpdateTexture(CContext& context)
    {
        if (m_Textures.empty()) {
            return;
        }
        const STexture& texture = PickOf(m_Textures);
        // No limit other than the level itself, so a region can be a whole level, up to 40x40.
        const SLevelRegion region = PickRegion(texture, UINT32_MAX);
        // One 32-bit word per texel, row after row with no gap between the rows of the region.
        std::vector<uint32_t> texels(region.Width() * region.Height());
        for (uint32_t& texel : texels) {
            texel = static_cast<uint32_t>(m_Random());
        }
        Note("update " + region.Describe());
        context.Update(texture.Resource, texels, region.Level, region.Box());
    }

    void GenerateMips(CContext& context)
    {
        // Takes the first texture made for mip generation, since the others lack the flag that the
        // call needs. If there is none, the step does nothing and notes nothing.
        for (const STexture& texture : m_Textures) {
            if (texture.Generated) {
                Note("generate mips");
                return context.GenerateMips(texture.View);
            }
        }
    }

    void ReadBack()
    {
        // The values are dropped, as random draws have no expected result here. The step is there
        // for the read in the middle of other work.
        Note("read a target back");
        (void)m_Device.Read<uint32_t>(PickOf(m_Targets));
    }

    // Creates a query, or begins, ends or asks one, or predicates on one; each as its state allows.
    void UseQuery()
    {
        if (m_Queries.empty() || Pick(4) == 0) {
            const D3D10DDI_QUERY type = PickOf(kQueries);
            Note("create query " + std::to_string(type));
            m_Queries.push_back({m_Device.CreateQuery(type), type});
            return;
        }
        const size_t which = Pick(static_cast<uint32_t>(m_Queries.size()));
        SQuery& query = m_Queries[which];
        const std::string name = "query " + std::to_string(which);
        // An open query is ended before anything else is done with it. The cases below can
        // therefore take it that the query is not between Begin and End.
        if (query.Building) {
            Note("End " + name);
            m_Device.End(query.Query);
            query.Building = false;
            return;
        }
        switch (Pick(3)) {
        case 0:
            // An event has no Begin, and the query that is the current predicate is not begun
            // again; both go to End instead. An empty m_Predicate is unequal to every index, so
            // without a predicate any occlusion query may begin.
            if (query.Type != D3D10DDI_QUERY_EVENT && m_Predicate != which) {
                Note("Begin " + name);
                m_Device.Begin(query.Query);
                query.Building = true;
            } else {
                Note("End " + name);
                m_Device.End(query.Query);
            }
            return;
        case 1:
            if (query.Type == D3D10DDI_QUERY_OCCLUSIONPREDICATE) {
                Note("predicate on " + name);
                // The random value picks which result of the query lets the following calls
                // through. m_Predicate must be set along with it, because the Begin case above
                // relies on it.
                m_Device.SetPredication(query.Query, Pick(2));
                m_Predicate = which;
                return;
            }
            // Reached with a query of another type, which cannot be a predicate; the step then
            // takes away any predicate that is set.
            Note("no predicate");
            m_Device.SetPredication({});
            m_Predicate.reset();
            return;
        // The answer may not be there yet, and either outcome is accepted.
        default:
            Note("ask " + name);
            (void)m_Device.TryGetData<uint64_t>(query.Query);
            return;
        }
    }

    void EndQueries()
    {
        for (SQuery& query : m_Queries) {
            if (query.Building) {
                m_Device.End(query.Query);
                query.Building = false;
            }
        }
    }

    // Executes again a list that an earlier recording made. On the device, the buffers that it binds may have been
    // discarded since; within a recording, the list is nested in the one being made.
    void ExecuteKeptList(CContext& context)
    {
        if (m_Lists.empty()) {
            return;
        }
        // The note gives the slot, which matches the "keep it as list" line that last filled it,
        // so the log shows which recording runs here.
        const uint32_t which = Pick(static_cast<uint32_t>(m_Lists.size()));
        Note("execute kept list " + std::to_string(which));
        context.Execute(m_Lists[which]);
    }

    // A few calls into a command list, which is executed once or twice and kept for later, or thrown away.
    void RecordList()
    {
        Note("record a command list");
        CDeferredContext deferred(m_Device, ListRecording::ByDriver);
        // Only changes how Note marks its lines. The random generator and the pools are shared
        // with the device's own steps, so a list uses objects that the device made earlier.
        m_Recording = true;
        const uint32_t calls = 1 + Pick(8);
        for (uint32_t call = 0; call < calls; ++call) {
            Step(deferred, false);
        }
        m_Recording = false;
        // About a third of the recordings are abandoned, a third executed once and a third twice.
        // The second execution finds the device in the state that the first one left.
        const uint32_t times = Pick(3);
        if (times == 0) {
            Note("abandon it");
            return deferred.Abandon();
        }
        const CCommandList list = deferred.Finish();
        Note("execute it " + std::to_string(times) + " times");
        for (uint32_t time = 0; time < times; ++time) {
            m_Device.Execute(list);
        }
        // With 2 lists kept the slot is 2 and the list is appended. With 4 the slot is 0 to 3,
        // which is never the size, so an old list is replaced.
        const size_t slot = m_Lists.size() < kKeptLists ? m_Lists.size() : Pick(kKeptLists);
        Note("keep it as list " + std::to_string(slot));
        if (slot == m_Lists.size()) {
            m_Lists.push_back(list);
        } else {
            // The replaced list may have been executed within another recording that is still
            // kept, so letting go of it here tests that the outer list can still run.
            m_Lists[slot] = list;
        }
    }

    struct STexture {
        CResource Resource;
        SResourceDescription Description;
        bool Generated;
        CShaderResourceView View;
    };
    // Dynamic must agree with the usage that the buffer was created with, because WriteConstants
    // chooses the call by it.
    struct SConstantBuffer {
        CResource Buffer;
        bool Dynamic;
    };

    // A rectangle of texels of one level of a texture.
    struct SLevelRegion {
        // Right and Bottom are exclusive: Left 3 and Right 7 cover the four texels 3 to 6.
        uint32_t Level, Left, Top, Right, Bottom;

        uint32_t Width() const { return Right - Left; }
        uint32_t Height() const { return Bottom - Top; }
        D3D10_DDI_BOX Box() const
        {
            // Front 0 and back 1 make the box one slice deep, as a box with no depth would be
            // empty.
            return {static_cast<int32_t>(Left),  static_cast<int32_t>(Top),    0,
                    static_cast<int32_t>(Right), static_cast<int32_t>(Bottom), 1};
        }
        std::string Describe() const
        {
            return "level " + std::to_string(Level) + " [" + std::to_string(Left) + ", " + std::to_string(Right) +
                   ") x [" + std::to_string(Top) + ", " + std::to_string(Bottom) + ")";
        }
    };

    // A level of the texture and a region within it of at most `limit` texels a side.
    SLevelRegion PickRegion(const STexture& texture, uint32_t limit)
    {
        // The level is picked first because the size of the region depends on it. A side that
        // shifts down to 0 counts as 1: level 3 of a 40x3 texture is 5x1.
        SLevelRegion region{.Level = Pick(texture.Description.MipLevels)};
        const uint32_t width = std::max(texture.Description.Width >> region.Level, 1u);
        const uint32_t height = std::max(texture.Description.Height >> region.Level, 1u);
        region.Left = Pick(width);
        region.Top = Pick(height);
        // At least one texel wide and never past the level's edge. With a width of 10 and Left at
        // 7, Right is 8 to 10; with a width of 40, Left at 5 and a limit of 16, it is 6 to 21.
        region.Right = region.Left + 1 + Pick(std::min(width - region.Left, limit));
        region.Bottom = region.Top + 1 + Pick(std::min(height - region.Top, limit));
        return region;
    }

    CDevice& m_Device;
    // The one source of all picks. Adding, removing or reordering a pick anywhere changes what
    // follows it, so a seed noted from an earlier failure then no longer gives the same calls.
    std::mt19937 m_Random;
    std::ostringstream m_Calls;
    bool m_Recording = false;
    // Never empty once Run has begun. The entry at an index belongs with the view at the same
    // index in m_TargetViews.
    std::vector<CResource> m_Targets;
    std::vector<CRenderTargetView> m_TargetViews;
    std::vector<CDepthStencilView> m_DepthViews;
    CShader m_VertexShader;
    CElementLayout m_Layout;
    std::vector<CShader> m_PixelShaders;
    std::vector<CResource> m_VertexBuffers, m_IndexBuffers;
    std::vector<SConstantBuffer> m_ConstantBuffers;
    std::vector<STexture> m_Textures;
    std::vector<CBlendState> m_BlendStates;
    std::vector<CDepthStencilState> m_DepthStates;
    std::vector<CRasterizerState> m_RasterizerStates;
    std::vector<CSampler> m_Samplers;
    std::vector<SQuery> m_Queries;
    // The index in m_Queries of the query that UseQuery last set as predicate, empty for none.
    // Queries are only ever appended, so the index stays right.
    std::optional<size_t> m_Predicate;
    std::vector<CCommandList> m_Lists; // recorded earlier, to be executed again
};

// Each seed gets a system and a device of its own, so nothing carries over from one sequence to
// the next. The checks are EXPECTs, and a failing seed does not stop the ones after it.
TEST(DeviceCalls, RandomSequencesRunCleanAndLeaveTheDeviceWorking)
{
    constexpr uint32_t kGreen = 0xFF00FF00; // R8G8B8A8 as a little-endian word
    for (const uint32_t seed : ::Test::Seeds(kSequences)) {
        const std::string_view profile = kProfiles[seed % std::size(kProfiles)];
        // Lets the note below reach the log of the sequence while it is alive. It is null before
        // and after, and the note then gives only the seed and the profile.
        const CCallSequence* running = nullptr;
        const ::Test::CCaseNote note([&] {
            return "device calls, seed " + std::to_string(seed) + " on " + std::string(profile) + "\n" +
                   (running ? running->Calls() : "");
        });
        std::string calls;
        // Declared outside the inner block, so it is still listening while the sequence, the
        // device and the system are destroyed, in that order. Complaints made during teardown are
        // counted too.
        const CMisuseLog misuse;
        std::string error;
        std::vector<uint32_t> cleared;
        {
            CSystem system(profile);
            CDevice device(system);
            CCallSequence sequence(device, seed);
            running = &sequence;
            // An exception ends this sequence but not the test: its text is kept and reported
            // together with the calls that led to it.
            try {
                sequence.Run();
                cleared = sequence.ClearAndRead();
            } catch (const std::exception& thrown) {
                error = thrown.what();
            }
            // The log is copied out while the sequence still exists, and the pointer is cleared
            // before the block ends so that the note cannot follow it to a destroyed object.
            calls = sequence.Calls();
            running = nullptr;
        }
        const std::string where = "seed " + std::to_string(seed) + " on " + std::string(profile) + ", calls:\n" + calls;
        EXPECT_EQ(error, "") << where;
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << where;
        // After an exception the target was not read back, so there is no colour to check.
        if (error.empty()) {
            EXPECT_THAT(cleared, testing::Each(kGreen)) << where;
        }
    }
}

// Found by the sequences: a recording that wrote a buffer took memory of its own for it, and when the recording was
// abandoned that memory was freed while the buffer that the context knew it by still held it locked.
TEST(DeviceCalls, AnAbandonedRecordingLetsGoOfTheMemoryThatItsWritesTook)
{
    // The usage decides which of the two write calls the row tests; the bind flag gives the kind
    // of buffer.
    struct SCase {
        const char* Name;
        uint32_t Bind;
        D3D10_DDI_RESOURCE_USAGE Usage;
    };
    constexpr SCase kCases[] = {
        {"updated constant buffer", D3D10_DDI_BIND_CONSTANT_BUFFER, D3D10_DDI_USAGE_DEFAULT},
        {"discarded constant buffer", D3D10_DDI_BIND_CONSTANT_BUFFER, D3D10_DDI_USAGE_DYNAMIC},
        {"discarded vertex buffer", D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC},
        {"discarded shader resource buffer", D3D10_DDI_BIND_SHADER_RESOURCE, D3D10_DDI_USAGE_DYNAMIC},
    };
    const std::array<float, 8> contents = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const std::string_view profile : kProfiles) {
        for (const SCase& row : kCases) {
            const std::string where = std::string(row.Name) + " on " + std::string(profile);
            const CMisuseLog misuse;
            {
                CSystem system(profile);
                CDevice device(system);
                const CResource buffer = device.CreateBuffer(row.Bind, contents, row.Usage);
                CDeferredContext deferred(device, ListRecording::ByDriver);
                // The same deferred context first abandons a write and then records one that is
                // executed. The second round shows that the context and the buffer still work
                // together after the first.
                for (const bool abandoned : {true, false}) {
                    if (row.Usage == D3D10_DDI_USAGE_DYNAMIC) {
                        deferred.Write(buffer, contents);
                    } else {
                        deferred.Update(buffer, contents);
                    }
                    if (abandoned) {
                        deferred.Abandon();
                    } else {
                        device.Execute(deferred.Finish());
                    }
                }
                device.Finish();
                // The reading must match all eight floats exactly, which small whole numbers
                // allow.
                EXPECT_EQ(device.Read<float>(buffer), std::vector(contents.begin(), contents.end())) << where;
            }
            // Checked once the device and the system are gone, so that memory still held or locked
            // at teardown shows up as well.
            EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << where;
        }
    }
}

// Found by the sequences: a recorded update of a texture of one texel made a twin for the rows, whose zeroing went
// through the recording and made another twin, until the stack overflowed.
TEST(DeviceCalls, ARecordedUpdateOfASingleTexelArrives)
{
    // Four different bytes, so that a swapped channel or a partly written texel would not compare
    // equal.
    constexpr uint32_t kTexel = 0x80402010;
    for (const std::string_view profile : kProfiles) {
        const CMisuseLog misuse;
        {
            CSystem system(profile);
            CDevice device(system);
            // The default description is the case in question: a texture of a single texel.
            const CResource texture = device.CreateResource({});
            CDeferredContext deferred(device, ListRecording::ByDriver);
            deferred.Update(texture, kTexel);
            device.Execute(deferred.Finish());
            // ElementsAre asks for exactly one element, so it checks the size of what is read as
            // well as the value.
            EXPECT_THAT(device.Read<uint32_t>(texture), testing::ElementsAre(kTexel)) << profile;
        }
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << profile;
    }
}

} // namespace
} // namespace Host
