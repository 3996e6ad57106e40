/*
 * Runs single Direct3D calls under a predicate that the caller supplies, and reports what each
 * left in the resource it writes. A row prepares its resources, sets the predicate through the
 * callback, makes its call, ends the predication and only then reads back. The outcome pairs the
 * words read with the two contents that the rules allow, untouched or done, so that the caller
 * alone decides which is right. Draws share one red quad, and most colour writes share one cleared
 * target. The table is built once and holds no device objects; those are made on the device passed
 * to each run.
 */
#include "tests/end_to_end/predicated_calls.h"

#include "host/shader/assembler.h"

#include <array>
#include <bit>
#include <cmath>

namespace Host {
namespace {

// The calls write a 4x4 target, or as many elements, which hold nothing before and red, or the like, after.
constexpr uint32_t kSize = 4;
constexpr uint32_t kPixels = kSize * kSize;
constexpr uint32_t kNothing = 0;
// The word of a texel written with colour (1, 0, 0, 1): red fills the lowest byte and alpha the
// highest.
constexpr uint32_t kRed = 0xFF0000FF;

// Passes positions through unchanged. The automatic draw also streams out through it, so the
// streamed vertices equal the quad's own and can go through the same shader again.
constexpr char kVertexShader[] = "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret";
using SVertex = std::array<float, 4>;

// A depth in 24 bits of unorm, as a D24 target holds it.
uint32_t Depth24(float depth)
{
    // Rounds to the nearest step, halves away from zero: 0.5 gives 8388607.5 and so 0x800000, 0.25
    // gives 4194303.75 and so 0x400000. The depth must lie in 0 to 1 to fit the 24 bits.
    return static_cast<uint32_t>(std::lround(double{depth} * 0xFFFFFF));
}

CResource Target(CDevice& d)
{
    // Given contents at creation, because a skipped call is recognised by finding exactly these
    // words again.
    return d.CreateResource(
        {.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE},
        Bytes(Words(kPixels, kNothing)));
}

CResource DepthTarget(CDevice& d)
{
    // Made without contents, so the caller has to clear it before the predicate is set to have a
    // known starting value.
    return d.CreateResource({.Format = DXGI_FORMAT_D24_UNORM_S8_UINT,
                             .Width = kSize,
                             .Height = kSize,
                             .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
}

// Two triangles over the whole target, drawn red.
void BindRedQuad(CDevice& d, const CRenderTargetView& view)
{
    // All six vertices are written out, so the quad draws as a plain list or through the indices 0
    // to 5. Both triangles wind clockwise, which Direct3D takes as front-facing by default.
    static const std::vector<SVertex> quad = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1},  {-1, -1, 0.5f, 1},
                                              {1, 1, 0.5f, 1},  {1, -1, 0.5f, 1}, {-1, -1, 0.5f, 1}};
    d.SetShader(d.CreateShader(kVertexShader));
    d.SetShader(d.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 0, 0, 1.0); ret"));
    d.SetInputLayout(
        d.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    d.SetVertexBuffer(0, d.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, Bytes(quad)), sizeof(SVertex));
    d.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    d.SetRenderTargets({view});
    d.SetViewport(kSize, kSize);
}

// A target that holds nothing, and what it holds after `call`, made under the predicate, wrote red into it.
SPredicatedOutcome RedTarget(CDevice& d, const std::function<void()>& predicate,
                             const std::function<void(const CResource&)>& call)
{
    const CResource target = Target(d);
    // Set after the target exists and directly before the call, so that the target's own creation
    // stays outside the predication.
    predicate();
    call(target);
    // Has to come before the read: copies are predicated too, so a readback made by copying could
    // itself be skipped.
    d.SetPredication({});
    return {d.Read<uint32_t>(target), Words(kPixels, kNothing), Words(kPixels, kRed)};
}

// The quad drawn red into a target that holds nothing, by `draw`.
SPredicatedOutcome DrawnQuad(CDevice& d, const std::function<void(const CRenderTargetView&)>& draw)
{
    const CResource target = Target(d);
    const CRenderTargetView view = d.CreateRenderTargetView(target);
    BindRedQuad(d, view);
    // `draw` has to set the predicate itself, since some draws first need index, argument or
    // streamed buffers made outside the predication.
    draw(view);
    d.SetPredication({});
    return {d.Read<uint32_t>(target), Words(kPixels, kNothing), Words(kPixels, kRed)};
}

} // namespace

CResource ArgumentBuffer(CDevice& device, const std::vector<uint32_t>& arguments)
{
    // Four bytes an argument: the five of an indexed indirect draw make 20 bytes. It needs no bind
    // flag, only the misc flag set below.
    SResourceDescription description = BufferDescription(arguments.size() * 4, 0);
    description.Misc = D3D11_DDI_RESOURCE_MISC_DRAWINDIRECT_ARGS;
    return device.CreateResource(description, Bytes(arguments));
}

std::vector<uint32_t> AfterDispatch(CDevice& d, const std::function<void()>& dispatch)
{
    const CResource buffer =
        d.CreateResource(BufferDescription(16, D3D11_DDI_BIND_UNORDERED_ACCESS), Bytes(Words(4, kNothing)));
    d.SetUnorderedAccessView(Stage::Compute, 0,
                             d.CreateUnorderedAccessView(
                                 buffer, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW}));
    // Raw stores take byte offsets, so the thread id is shifted left by 2: threads 0 to 3 write at
    // 0, 4, 8 and 12. Ids run on across groups, so a second group along x would start at offset
    // 16, past the end of the buffer.
    d.SetShader(d.CreateShader("cs_4_0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps 1;"
                               "dcl_thread_group 4, 1, 1; ishl r0.x, vThreadID.x, l(2);"
                               "store_raw u0.x, r0.x, l(7); ret"));
    // Any predication that `dispatch` sets must be ended by the time it returns, as the buffer is
    // read right after.
    dispatch();
    return d.Read<uint32_t>(buffer);
}

const std::vector<SPredicatedCall>& PredicatedCalls()
{
    using P = std::function<void()>;
    // Adapts a draw that also wants the target's view to the signature of `Run`. The draw is
    // captured by value because the closure is kept in the static table; the inner lambda may
    // capture by reference, as `DrawnQuad` calls it before returning.
    const auto drawn = [](auto draw) {
        return [draw](CDevice& d, const P& predicate) {
            return DrawnQuad(d, [&](const CRenderTargetView& view) { draw(d, predicate, view); });
        };
    };
    // Static, so that the lambdas in the table can name it without a capture and still find it
    // after this function returns.
    static const std::vector<uint16_t> indices = {0, 1, 2, 3, 4, 5};
    // `Draw` has to stay the first row, since the tests take the front of the table as their plain
    // draw. The trailing flags are, in order, `IsPredicated`, `NeedsTypedViews` and
    // `OfDirect3D11`.
    static const std::vector<SPredicatedCall> rows = {
        {"Draw", drawn([](CDevice& d, const P& predicate, const CRenderTargetView&) {
             predicate();
             d.Draw(6);
         })},
        {"DrawIndexed", drawn([](CDevice& d, const P& predicate, const CRenderTargetView&) {
             d.SetIndexBuffer(d.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, Bytes(indices)));
             predicate();
             d.DrawIndexed(6);
         })},
        {"DrawInstanced", drawn([](CDevice& d, const P& predicate, const CRenderTargetView&) {
             predicate();
             d.DrawInstanced(6, 1);
         })},
        {"DrawIndexedInstanced", drawn([](CDevice& d, const P& predicate, const CRenderTargetView&) {
             d.SetIndexBuffer(d.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, Bytes(indices)));
             predicate();
             d.DrawIndexedInstanced(6, 1);
         })},
        {"DrawAuto", drawn([](CDevice& d, const P& predicate, const CRenderTargetView& view) {
             // The quad streamed out first, unpredicated and into no target, then bound as the vertices of the
             // automatic draw.
             const CResource streamed = d.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT | D3D10_DDI_BIND_VERTEX_BUFFER,
                                                       Bytes(std::vector<SVertex>(6)));
             // The mask 0xF streams all four components, 16 bytes a vertex, which matches both the
             // stride and the input layout.
             d.SetShader(d.CreateStreamOutputShader(Shader::Assemble(kVertexShader),
                                                    {.Entries = {{0, 0, 0, 0xF}}, .Strides = {sizeof(SVertex)}}));
             d.SetStreamOutputTargets({streamed});
             // With the target still bound, this first draw would colour it red, and a skipped
             // automatic draw would look as if it had been done.
             d.SetRenderTargets({});
             d.Draw(6);
             d.SetRenderTargets({view});
             // Unbound as an output before it is bound as vertices below, since a buffer cannot be
             // both at once.
             d.SetStreamOutputTargets({});
             d.SetShader(Stage::Geometry, {});
             d.SetVertexBuffer(0, streamed, sizeof(SVertex));
             predicate();
             // Takes its vertex count from what was streamed into the buffer in slot 0: 96 bytes
             // at a stride of 16 are 6 vertices.
             d.DrawAuto();
         })},
        {"DrawInstancedIndirect", drawn([](CDevice& d, const P& predicate, const CRenderTargetView&) {
             // Vertex count, instance count, first vertex and first instance.
             const CResource arguments = ArgumentBuffer(d, {6, 1, 0, 0});
             predicate();
             d.DrawInstancedIndirect(arguments);
         }),
         true, false, true},
        {"DrawIndexedInstancedIndirect", drawn([](CDevice& d, const P& predicate, const CRenderTargetView&) {
             d.SetIndexBuffer(d.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, Bytes(indices)));
             // Index count, instance count, first index, base vertex and first instance: one word
             // more than the draw without indices.
             const CResource arguments = ArgumentBuffer(d, {6, 1, 0, 0, 0});
             predicate();
             d.DrawIndexedInstancedIndirect(arguments);
         }),
         true, false, true},
        {"ClearRenderTargetView",
         [](CDevice& d, const P& predicate) {
             return RedTarget(d, predicate, [&](const CResource& target) {
                 d.Clear(d.CreateRenderTargetView(target), {1, 0, 0, 1});
             });
         }},
        {"ClearDepthStencilView",
         [](CDevice& d, const P& predicate) {
             const CResource depth = DepthTarget(d);
             const CDepthStencilView view = d.CreateDepthStencilView(depth);
             // Supplies the untouched contents. Both depth and stencil differ from the predicated
             // clear, so a clear that reached only one of them matches neither outcome.
             d.Clear(view, 0.5f, 3);
             predicate();
             d.Clear(view, 0.25f, 7);
             d.SetPredication({});
             // Stencil sits in the top 8 bits above the depth: 0x03800000 before the predicated
             // clear and 0x07400000 after it.
             return SPredicatedOutcome{d.Read<uint32_t>(depth), Words(kPixels, 3u << 24 | Depth24(0.5f)),
                                       Words(kPixels, 7u << 24 | Depth24(0.25f))};
         }},
        {"ClearUnorderedAccessViewFloat",
         [](CDevice& d, const P& predicate) {
             const CResource buffer =
                 d.CreateResource(BufferDescription(64, D3D11_DDI_BIND_UNORDERED_ACCESS), Bytes(Words(16, kNothing)));
             const CUnorderedAccessView view = d.CreateUnorderedAccessView(buffer, {.Format = DXGI_FORMAT_R32_FLOAT});
             predicate();
             d.ClearFloat(view, {2, 2, 2, 2});
             d.SetPredication({});
             // The view is typed as float, so the buffer receives the bits of 2.0f, 0x40000000,
             // and not the integer 2.
             return SPredicatedOutcome{d.Read<uint32_t>(buffer), Words(16, kNothing),
                                       Words(16, std::bit_cast<uint32_t>(2.0f))};
         },
         true, true, true},
        {"ClearUnorderedAccessViewUint",
         [](CDevice& d, const P& predicate) {
             const CResource buffer =
                 d.CreateResource(BufferDescription(64, D3D11_DDI_BIND_UNORDERED_ACCESS), Bytes(Words(16, kNothing)));
             // A raw view stores the integer as it is given, so this row needs no typed view,
             // unlike the float clear.
             const CUnorderedAccessView view = d.CreateUnorderedAccessView(
                 buffer, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW});
             predicate();
             d.ClearUint(view, {7, 7, 7, 7});
             d.SetPredication({});
             return SPredicatedOutcome{d.Read<uint32_t>(buffer), Words(16, kNothing), Words(16, 7)};
         },
         true, false, true},
        {"CopyResource",
         [](CDevice& d, const P& predicate) {
             // Filled before `RedTarget` sets the predicate, which leaves the copy as the only
             // work under test.
             const CResource source = d.CreateResource({.Width = kSize, .Height = kSize}, Bytes(Words(kPixels, kRed)));
             return RedTarget(d, predicate, [&](const CResource& target) { d.Copy(target, source); });
         }},
        {"CopySubresourceRegion",
         [](CDevice& d, const P& predicate) {
             const CResource source = d.CreateResource({.Width = kSize, .Height = kSize}, Bytes(Words(kPixels, kRed)));
             return RedTarget(d, predicate, [&](const CResource& target) {
                 d.CopyRegion(target, 0, {0, 0, 0}, source, 0);
             });
         }},
        {"UpdateSubresource",
         [](CDevice& d, const P& predicate) {
             return RedTarget(d, predicate,
                              [&](const CResource& target) { d.Update(target, Bytes(Words(kPixels, kRed))); });
         }},
        {"ResolveSubresource",
         [](CDevice& d, const P& predicate) {
             const CResource samples = d.CreateResource(
                 {.Width = kSize, .Height = kSize, .SampleCount = 4, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
             // The samples must be red before the predicate is set; were this clear skipped, a
             // resolve that ran would not write red.
             d.Clear(d.CreateRenderTargetView(samples), {1, 0, 0, 1});
             return RedTarget(d, predicate, [&](const CResource& target) { d.Resolve(target, samples); });
         }},
        {"GenerateMips",
         [](CDevice& d, const P& predicate) {
             std::vector<uint32_t> levels = Words(kPixels, kRed);
             // The levels lie one after the other: 16 red words for the 4x4 level, then 4 empty
             // ones for the 2x2 level. Averaging equal reds gives red again, so the expected
             // result is exact.
             levels.resize(kPixels + kPixels / 4, kNothing);
             const CResource texture =
                 d.CreateResource({.Width = kSize,
                                   .Height = kSize,
                                   .MipLevels = 2,
                                   .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET,
                                   .Misc = D3D10_DDI_RESOURCE_AUTO_GEN_MIP_MAP},
                                  Bytes(levels));
             const CShaderResourceView view = d.CreateShaderResourceView(texture);
             predicate();
             d.GenerateMips(view);
             d.SetPredication({});
             // Reads level 1 alone, as level 0 is red whether the generation ran or not.
             return SPredicatedOutcome{d.Read<uint32_t>(texture, 1), Words(kPixels / 4, kNothing),
                                       Words(kPixels / 4, kRed)};
         }},
        {"Dispatch",
         [](CDevice& d, const P& predicate) {
             const std::vector<uint32_t> written = AfterDispatch(d, [&] {
                 predicate();
                 d.Dispatch(1);
                 // Ended inside the callback, because `AfterDispatch` reads the buffer as soon as
                 // it returns.
                 d.SetPredication({});
             });
             return SPredicatedOutcome{written, Words(4, kNothing), Words(4, 7)};
         },
         true, false, true},
        // A map writes whatever the predicate says.
        {"Map",
         [](CDevice& d, const P& predicate) {
             // Direct3D allows a staging resource no bind flags, hence the explicit 0.
             const CResource staging =
                 d.CreateResource({.Width = kSize, .Height = kSize, .Bind = 0, .Usage = D3D10_DDI_USAGE_STAGING},
                                  Bytes(Words(kPixels, kNothing)));
             predicate();
             d.Write(staging, Bytes(Words(kPixels, kRed)));
             d.SetPredication({});
             return SPredicatedOutcome{d.Read<uint32_t>(staging), Words(kPixels, kNothing), Words(kPixels, kRed)};
         },
         false},
        // Nor does the initial load of a resource's creation (Direct3D 11.3, 20.2), even where the flush that follows
        // under the predicate is what writes it.
        {"CreateResource of a texture with contents",
         [](CDevice& d, const P& predicate) {
             // Set before the creation, unlike in the rows above, because here the creation is
             // itself the call under test.
             predicate();
             const CResource texture = d.CreateResource({.Width = kSize, .Height = kSize}, Bytes(Words(kPixels, kRed)));
             // Has to come before the predication ends, so that a load still queued is submitted
             // while the predicate is in force.
             d.Flush();
             d.SetPredication({});
             return SPredicatedOutcome{d.Read<uint32_t>(texture), Words(kPixels, kNothing), Words(kPixels, kRed)};
         },
         false},
        {"CreateResource of a buffer with contents",
         [](CDevice& d, const P& predicate) {
             predicate();
             const CResource buffer = d.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, Bytes(Words(kPixels, kRed)));
             d.Flush();
             d.SetPredication({});
             return SPredicatedOutcome{d.Read<uint32_t>(buffer), Words(kPixels, kNothing), Words(kPixels, kRed)};
         },
         false},
    };
    // The table lives until the program ends, so references to its rows stay valid between calls.
    return rows;
}

} // namespace Host
