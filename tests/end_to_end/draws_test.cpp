#include "host/gpu/commands/batch_reader.h"
#include "host/kernel/posix/machine.h"
#include "host/scenes/targets.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/reference_picture.h"
#include "tests/end_to_end/sample_loads.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>

namespace Host {
namespace {

SPicture Background()
{
    return SReferencePicture(kTriangleSize, kTriangleSize, kTriangleBackground).ToPicture();
}

class Draws : public testing::TestWithParam<const char*> {
protected:
    // A predicate whose result is true: samples passed while it ran.
    CQuery PassedPredicate()
    {
        const CQuery predicate = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
        m_Device.Begin(predicate);
        m_Device.Draw(3);
        m_Device.End(predicate);
        m_Device.Finish();
        m_Device.Clear(m_Target.View, kTriangleBackground);
        return predicate;
    }

    CSystem m_System{GetParam()};
    CDevice m_Device{m_System};
    CTarget m_Target = PrepareTriangle(m_Device);
};

// An indexed draw that starts behind the last index reads zeros, and the index offset that it moved is given back,
// also when the predicate skips it.
TEST_P(Draws, ADrawBehindTheIndicesLeavesTheNextOneWhole)
{
    for (const bool skipped : {false, true}) {
        SCOPED_TRACE(skipped ? "skipped" : "drawn");
        m_Device.Clear(m_Target.View, kTriangleBackground);
        const CQuery predicate = PassedPredicate();
        if (skipped) {
            m_Device.SetPredication(predicate, true);
        }
        m_Device.DrawIndexed(3, 3);
        m_Device.SetPredication({});
        ExpectPicture(m_Target.Read(m_Device), Background());
        m_Device.DrawIndexed(3, 0);
        ExpectPicture(m_Target.Read(m_Device), ExpectedTriangle());
    }
}

TEST_P(Draws, APredicateSkipsTheDrawOnlyWhenItsResultIsTheValue)
{
    for (const bool value : {false, true}) {
        SCOPED_TRACE(value);
        const CQuery predicate = PassedPredicate();
        m_Device.SetPredication(predicate, value);
        m_Device.DrawIndexed(3, 0);
        m_Device.SetPredication({});
        ExpectPicture(m_Target.Read(m_Device), value ? Background() : ExpectedTriangle());
    }
}

// A predicated clear runs only when the predicate's result differs from the value, also when the result is not yet
// known to the CPU and the processor has to decide.
TEST_P(Draws, APredicateSkipsAClearOnlyWhenItsResultIsTheValue)
{
    constexpr Color kCleared = {0, 1, 0, 1};
    for (const bool known : {false, true}) {
        for (const bool value : {false, true}) {
            SCOPED_TRACE(testing::Message() << (known ? "known" : "pending") << ", value " << value);
            const CQuery predicate = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
            m_Device.Begin(predicate);
            m_Device.Draw(3);
            m_Device.End(predicate);
            if (known) {
                m_Device.Finish();
            }
            m_Device.Clear(m_Target.View, kTriangleBackground);
            m_Device.SetPredication(predicate, value);
            m_Device.Clear(m_Target.View, kCleared);
            m_Device.SetPredication({});
            const Color expected = value ? kTriangleBackground : kCleared;
            ExpectPicture(m_Target.Read(m_Device),
                          SReferencePicture(kTriangleSize, kTriangleSize, expected).ToPicture());
        }
    }
}

// A clear of a target whose width is a multiple of four or two packs two or four pixels into each element, so the
// driver converts the colour to bytes itself; elsewhere the render target write converts it. Either way a channel gets
// the nearest byte. The values lie just below a half step, where a conversion in single precision rounds up.
TEST_P(Draws, AClearRoundsItsColourAlikeAtEveryWidth)
{
    constexpr std::array<float, 4> kColour = {0.0019607842f, 0.0058823526f, 0.5f, 0.9980392f};
    std::vector<uint8_t> expected;
    for (const float channel : kColour) {
        expected.push_back(static_cast<uint8_t>(std::llround(static_cast<double>(channel) * 255.0)));
    }
    for (const DXGI_FORMAT format : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM}) {
        for (const uint32_t width : {8u, 6u, 5u}) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", width " << width);
            const CResource target = m_Device.CreateResource(
                {.Format = format, .Width = width, .Height = 4, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
            m_Device.Clear(m_Device.CreateRenderTargetView(target), {kColour[0], kColour[1], kColour[2], kColour[3]});
            const std::vector<uint8_t> bytes = m_Device.Read(target);
            ASSERT_EQ(bytes.size(), width * 4 * 4u);
            const bool bgra = format == DXGI_FORMAT_B8G8R8A8_UNORM;
            const std::array<uint8_t, 4> pixel = {bgra ? bytes[2] : bytes[0], bytes[1], bgra ? bytes[0] : bytes[2],
                                                  bytes[3]};
            EXPECT_THAT(pixel, testing::ElementsAreArray(expected));
        }
    }
}

// A shader that the driver cannot read is reported through the error callback, and the device draws on.
TEST_P(Draws, ABadShaderIsReportedAndTheDeviceDrawsOn)
{
    Shader::SShader bad = Shader::Assemble("ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 0, 0, 1.0); ret");
    // The last token is the return; an opcode that no shader model has takes its place.
    constexpr uint32_t kUnknownOpcode = 0x7FF;
    bad.Tokens.back() = (bad.Tokens.back() & ~kUnknownOpcode) | kUnknownOpcode;
    try {
        (void)m_Device.CreateShader(bad);
        ADD_FAILURE() << "the bad shader was accepted";
    } catch (const CDriverError& error) {
        EXPECT_TRUE(FAILED(error.Result));
    }
    m_Device.Draw(3);
    ExpectPicture(m_Target.Read(m_Device), ExpectedTriangle());
}

// A stage that reads a constant buffer at an index known only while it runs takes the buffer through its binding
// table; binding another buffer between two draws of one shader must reach that table, as it reaches the pushed
// constants of a stage that reads at fixed places.
TEST_P(Draws, ABufferBoundBetweenTwoDrawsReachesTheSecond)
{
    struct SCase {
        const char* Name;
        Shader::Stage Where;
        std::string_view Text;
    };
    static constexpr std::string_view kIndex = "dcl_temps 1; ftou r0.x, cb0[0].x; ";
    static const std::string kPixelIndexed =
        "ps_4_0; dcl_constantbuffer cb0[1024], dynamicIndexed; dcl_output o0.xyzw; " + std::string(kIndex) +
        "mov o0, cb0[r0.x + 1]; ret";
    static const std::string kVertexIndexed =
        "vs_4_0; dcl_constantbuffer cb0[1024], dynamicIndexed; dcl_input v0.xy; dcl_output_siv o0.xyzw, position; "
        "dcl_output o1.xyzw; " +
        std::string(kIndex) + "mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); mov o1, cb0[r0.x + 1]; ret";
    static const std::string kGeometryIndexed =
        "gs_4_0; dcl_constantbuffer cb0[1024], dynamicIndexed; dcl_input_siv v[3][0], position; dcl_input v[3][1]; "
        "dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; "
        "dcl_output o1.xyzw; dcl_maxout 3; " +
        std::string(kIndex) +
        "mov o0, v[0][0]; mov o1, cb0[r0.x + 1]; emit; mov o0, v[1][0]; mov o1, cb0[r0.x + 1]; emit; "
        "mov o0, v[2][0]; mov o1, cb0[r0.x + 1]; emit; ret";
    const SCase kCases[] = {
        {"pixel, fixed place", Stage::Pixel,
         "ps_4_0; dcl_constantbuffer cb0[2], immediateIndexed; dcl_output o0.xyzw; mov o0, cb0[1]; ret"},
        {"pixel, run-time index", Stage::Pixel, kPixelIndexed},
        {"vertex, fixed place", Stage::Vertex,
         "vs_4_0; dcl_constantbuffer cb0[2], immediateIndexed; dcl_input v0.xy; dcl_output_siv o0.xyzw, position; "
         "dcl_output o1.xyzw; mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); mov o1, cb0[1]; ret"},
        {"vertex, run-time index", Stage::Vertex, kVertexIndexed},
        {"geometry, run-time index", Stage::Geometry, kGeometryIndexed},
    };
    // Element 0 holds the index 0 of the colour, which follows it.
    const std::array<float, 8> kRed = {0, 0, 0, 0, 1, 0, 0, 1};
    const std::array<float, 8> kGreen = {0, 0, 0, 0, 0, 1, 0, 1};
    const CResource red = m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, kRed);
    const CResource green = m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, kGreen);
    const auto flat = [](const std::array<float, 8>& buffer) {
        return ExpectedTriangle([&](const SColour&) { return SColour{buffer[4], buffer[5], buffer[6], buffer[7]}; });
    };
    for (const SCase& test : kCases) {
        SCOPED_TRACE(test.Name);
        // The geometry case comes last, as the triangle's preparation binds no geometry shader.
        const CTarget target = PrepareTriangle(m_Device);
        m_Device.SetShader(m_Device.CreateShader(test.Text));
        // Reading the picture ends the batch, and the next one starts with all state written anew; the second
        // draw has to follow the first in one batch.
        m_Device.SetConstantBuffer(test.Where, 0, red);
        m_Device.Draw(3);
        m_Device.SetConstantBuffer(test.Where, 0, green);
        m_Device.Draw(3);
        ExpectPicture(target.Read(m_Device), flat(kGreen));
    }
}

// Each filled block of a dynamic constant buffer is discarded in the kernel, while the batch being recorded still
// reads it. The kernel may take back the instances that this leaves only when a lock says that no unsubmitted command
// names them, so the device has to be able to say so, however long it goes without submitting: the instances stay
// few, and the draw reads the constants last written.
TEST_P(Draws, ConstantsDiscardedForEveryDrawLeaveTheKernelFewInstances)
{
    m_Device.SetShader(
        m_Device.CreateShader("ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed;"
                              "dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; mul o0, v1, cb0[0]; ret"));
    using SConstants = std::array<float, 4>;
    const CResource buffer = m_Device.CreateResource(
        BufferDescription(sizeof(SConstants), D3D10_DDI_BIND_CONSTANT_BUFFER, D3D10_DDI_USAGE_DYNAMIC));
    m_Device.SetConstantBuffer(Stage::Pixel, 0, buffer);
    const auto drawWith = [&](const SConstants& constants) {
        const D3D10DDI_MAPPED_SUBRESOURCE mapped = m_Device.Map(buffer, D3D10_DDI_MAP_WRITE_DISCARD);
        std::memcpy(mapped.pData, constants.data(), sizeof(constants));
        m_Device.Unmap(buffer);
        m_Device.Draw(3);
    };
    drawWith({1, 1, 1, 1});
    m_Device.Finish();
    const size_t before = m_Device.Session().Allocations.HandleCount();
    // Far more blocks than a batch holds draws for, with the model only checking the batches.
    constexpr uint32_t kDraws = 4096;
    m_System.Gpu.Options.RunsWork = false;
    for (uint32_t draw = 0; draw < kDraws; ++draw) {
        drawWith({1, 1, 1, 1});
    }
    m_Device.Finish();
    m_System.Gpu.Options.RunsWork = true;
    // A discard of memory that a queued batch still reads takes other memory, so each batch that the kernel may hold
    // can keep an instance of its own.
    const size_t queued = m_System.Kernel.HeldBatchBound().value_or(0);
    EXPECT_LT(m_Device.Session().Allocations.HandleCount() - before, 16u + queued);

    m_Device.Clear(m_Target.View, kTriangleBackground);
    constexpr SConstants kLast = {0.0f, 1.0f, 0.5f, 1.0f};
    drawWith(kLast);
    ExpectPicture(
        m_Target.Read(m_Device), ExpectedTriangle([&](const SColour& colour) {
            return SColour{colour[0] * kLast[0], colour[1] * kLast[1], colour[2] * kLast[2], colour[3] * kLast[3]};
        }));
}

// The benchmark's draw after a discard: each draw writes new constants and samples the other of two textures, over
// many batches that the model reads in full, and the last draw reads the last of both.
TEST_P(Draws, DrawsThatDiscardConstantsAndSwapTexturesReadTheLastOfEach)
{
    m_Device.SetShader(m_Device.CreateShader(
        "ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_sampler s0, mode_default;"
        "dcl_resource_texture2d (float,float,float,float) t0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw;"
        "dcl_temps 1; sample r0, v1.xyxx, t0, s0; mul o0, r0, cb0[0]; ret"));
    using SConstants = std::array<float, 4>;
    const CResource buffer = m_Device.CreateResource(
        BufferDescription(sizeof(SConstants), D3D10_DDI_BIND_CONSTANT_BUFFER, D3D10_DDI_USAGE_DYNAMIC));
    m_Device.SetConstantBuffer(Stage::Pixel, 0, buffer);
    m_Device.SetSampler(Stage::Pixel, 0, m_Device.CreateSampler());
    // Each texture has one colour, so that the sampled place does not matter: red, and green.
    std::array<std::array<uint32_t, 16>, 2> colours{};
    colours[0].fill(0xFF0000FF);
    colours[1].fill(0xFF00FF00);
    const std::array<CResource, 2> textures = {m_Device.CreateResource({.Width = 4, .Height = 4}, colours[0]),
                                               m_Device.CreateResource({.Width = 4, .Height = 4}, colours[1])};
    const std::array<CShaderResourceView, 2> views = {m_Device.CreateShaderResourceView(textures[0]),
                                                      m_Device.CreateShaderResourceView(textures[1])};
    const auto drawWith = [&](uint32_t texture, const SConstants& constants) {
        const D3D10DDI_MAPPED_SUBRESOURCE mapped = m_Device.Map(buffer, D3D10_DDI_MAP_WRITE_DISCARD);
        std::memcpy(mapped.pData, constants.data(), sizeof(constants));
        m_Device.Unmap(buffer);
        m_Device.SetShaderResource(Stage::Pixel, 0, views[texture]);
        m_Device.Draw(3);
    };
    // The uploads of the textures run in full before the model stops drawing.
    m_Device.Finish();
    constexpr uint32_t kDraws = 4096;
    m_System.Gpu.Options.RunsWork = false;
    for (uint32_t draw = 0; draw < kDraws; ++draw) {
        drawWith(draw % 2, {1, 1, 1, 1});
    }
    m_Device.Finish();
    m_System.Gpu.Options.RunsWork = true;

    m_Device.Clear(m_Target.View, kTriangleBackground);
    drawWith(1, {1, 1, 1, 1});
    drawWith(0, {0.5f, 1, 1, 1});
    ExpectPicture(m_Target.Read(m_Device), ExpectedTriangle([](const SColour&) { return SColour{0.5, 0, 0, 1}; }));
}

// A viewport covers the pixels that it spans, so one without width or height covers none: lines and points, which
// keep their pixels where the viewport squeezes them onto its edge, draw nothing through it. Through a viewport of one
// pixel's width the same lines do draw.
TEST_P(Draws, AViewportWithoutWidthOrHeightDrawsNothing)
{
    constexpr uint32_t kSize = 8;
    const std::vector<uint32_t> untouched(kSize * kSize, 0xDEADBEEF);
    const CResource target = m_Device.CreateResource(
        {.Format = DXGI_FORMAT_R32_UINT, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
        std::span(untouched));
    m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(target)});
    m_Device.SetShader(m_Device.CreateShader("vs_4_0; dcl_input v0.xy; dcl_output_siv o0.xyzw, position; "
                                             "mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); ret"));
    m_Device.SetShader(m_Device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(7, 7, 7, 7); ret"));
    m_Device.SetInputLayout(
        m_Device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    // A cross of two lines through the whole clip square, and the points at their ends and in the middle.
    const std::vector<float> vertices = {-1, 0, 1, 0, 0, -1, 0, 1, -0.9f, -0.9f, 0, 0, 0.9f, 0.9f};
    m_Device.SetVertexBuffer(0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(vertices)), 8);
    struct SCase {
        const char* Name;
        D3D10_DDI_VIEWPORT Viewport;
        bool Draws;
    };
    const SCase cases[] = {
        {"no width", {3, 0, 0, kSize, 0, 1}, false},
        {"no height", {0, 3, kSize, 0, 0, 1}, false},
        {"neither", {3, 3, 0, 0, 0, 1}, false},
        {"one pixel wide", {3, 0, 1, kSize, 0, 1}, true},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        m_Device.Write(target, untouched);
        m_Device.SetViewports({row.Viewport});
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST);
        m_Device.Draw(4);
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
        m_Device.Draw(3, 4);
        const std::vector<uint32_t> texels = m_Device.Read<uint32_t>(target);
        if (row.Draws) {
            EXPECT_GT(std::ranges::count(texels, 7u), 0) << "nothing was drawn";
        } else {
            EXPECT_EQ(texels, untouched);
        }
    }
}

// A multisampled target of small signed integers keeps its clear and its draws sample by sample, also on an adapter
// that cannot keep control data beside such samples.
TEST_P(Draws, MultisampledSmallSignedIntegersKeepEverySample)
{
    constexpr uint32_t kSize = 8, kSamples = 4;
    struct SVertex {
        float X, Y, Z, W;
    };
    constexpr SVertex kWhole[] = {{-1, -1, 0, 1}, {-1, 3, 0, 1}, {3, -1, 0, 1}};
    SAdapterProfile profile = GetAdapterProfile(GetParam());
    profile.Info.Set(Platform::Workaround::NoAuxiliaryOfMultisampledSmallSignedIntegers);
    CSystem system(profile);
    CDevice device(system, Interface::Direct3D11);
    const CResource vertices = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, kWhole);
    device.SetInputLayout(
        device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    device.SetVertexBuffer(0, vertices, sizeof(SVertex));
    device.SetShader(
        device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret"));
    device.SetViewport(kSize, kSize);
    constexpr uint32_t kBind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET;
    const CResource samples = device.CreateResource(
        {.Format = DXGI_FORMAT_R8G8B8A8_SINT, .Width = kSize, .Height = kSize, .SampleCount = kSamples, .Bind = kBind});
    const CResource loaded =
        device.CreateResource({.Format = DXGI_FORMAT_R8G8B8A8_SINT, .Width = kSize, .Height = kSize, .Bind = kBind});
    const CRenderTargetView samplesView = device.CreateRenderTargetView(samples);
    const CShaderResourceView samplesRead = device.CreateShaderResourceView(samples);
    const CShader drawn = device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(-3, 2, -1, 100); ret");
    const auto load = [&](uint32_t sample) {
        return LoadSample<std::array<int8_t, 4>>(device, samplesRead, loaded, kSamples, "sint", sample);
    };
    const auto expectEverySample = [&](std::array<int8_t, 4> expected) {
        for (uint32_t sample = 0; sample < kSamples; ++sample) {
            EXPECT_EQ(load(sample), std::vector(kSize * kSize, expected)) << "sample " << sample;
        }
    };

    device.Clear(samplesView, {1, 0, 1, 1});
    expectEverySample({1, 0, 1, 1});
    device.SetRenderTargets({samplesView});
    device.SetShader(drawn);
    device.Draw(3);
    device.SetRenderTargets({});
    expectEverySample({-3, 2, -1, 100});
}

// Alpha blends by its own factors wherever they ask for something else than the colour's factors do, on each interface
// and on both device kinds. Every factor is zero or one, so that each channel is either the drawn or the cleared value.
TEST_P(Draws, AlphaBlendsByItsOwnFactors)
{
    struct SCase {
        const char* Name;
        D3D10_DDI_BLEND Source, Destination, SourceAlpha, DestinationAlpha;
        bool DrawnColor, DrawnAlpha; // else the cleared value; and alpha 0 when neither factor is one
        bool ZeroAlpha = false;
    };
    constexpr SCase kCases[] = {
        {"colour drawn, alpha zero", D3D10_DDI_BLEND_ONE, D3D10_DDI_BLEND_ZERO, D3D10_DDI_BLEND_ZERO,
         D3D10_DDI_BLEND_ZERO, true, false, true},
        {"colour drawn, alpha kept", D3D10_DDI_BLEND_ONE, D3D10_DDI_BLEND_ZERO, D3D10_DDI_BLEND_ZERO,
         D3D10_DDI_BLEND_ONE, true, false},
        {"colour kept, alpha drawn", D3D10_DDI_BLEND_ZERO, D3D10_DDI_BLEND_ONE, D3D10_DDI_BLEND_ONE,
         D3D10_DDI_BLEND_ZERO, false, true},
        {"both drawn", D3D10_DDI_BLEND_ONE, D3D10_DDI_BLEND_ZERO, D3D10_DDI_BLEND_ONE, D3D10_DDI_BLEND_ZERO, true,
         true},
    };
    constexpr uint32_t kSize = 8;
    constexpr std::array<uint8_t, 4> kCleared = {0x40, 0x80, 0xC0, 0xFF}, kDrawn = {0xFF, 0x00, 0x20, 0x80};
    constexpr float kWhole[] = {-1, -1, 0, 1, -1, 3, 0, 1, 3, -1, 0, 1};
    for (const uint32_t mode : {0u, 2u}) {
        for (const Interface interface : {Interface::Direct3D10_0, Interface::Direct3D11}) {
            CMachine machine;
            machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, "SOFTWARE\\NORVANE\\VEXA\\D3d10", "DUDIMode",
                                       mode);
            CSystem system(GetParam());
            CDevice device(system, interface);
            const CResource vertices = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, kWhole);
            device.SetInputLayout(device.CreateElementLayout(
                {{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
            device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            device.SetVertexBuffer(0, vertices, 4 * sizeof(float));
            device.SetShader(
                device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret"));
            // The drawn colour, exact in eight bits.
            device.SetShader(
                device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 0.0, 0.1254902, 0.5019608); ret"));
            CTarget target(device, kSize, kSize);
            for (const SCase& test : kCases) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << ", interface " << static_cast<int>(interface) << ", " << test.Name);
                D3D10_1_DDI_BLEND_DESC description = kDefaultBlend;
                D3D10_DDI_RENDER_TARGET_BLEND_DESC1& blend = description.RenderTarget[0];
                blend.BlendEnable = true;
                blend.SrcBlend = test.Source;
                blend.DestBlend = test.Destination;
                blend.SrcBlendAlpha = test.SourceAlpha;
                blend.DestBlendAlpha = test.DestinationAlpha;
                device.Clear(target.View, {kCleared[0] / 255.0f, kCleared[1] / 255.0f, kCleared[2] / 255.0f, 1});
                device.SetBlendState(device.CreateBlendState(description));
                device.Draw(3);
                std::array<uint8_t, 4> expected = test.DrawnColor ? kDrawn : kCleared;
                expected[3] = test.ZeroAlpha ? 0 : (test.DrawnAlpha ? kDrawn : kCleared)[3];
                const std::vector<std::array<uint8_t, 4>> read = device.Read<std::array<uint8_t, 4>>(target.Resource);
                ASSERT_EQ(read.size(), kSize * kSize);
                EXPECT_EQ(read.front(), expected);
                EXPECT_EQ(std::ranges::count(read, read.front()), kSize * kSize);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, Draws, testing::Values("welk", "ryss0", "ryss5"));

// The CPU cannot reach the tiles of a dynamic texture, so its maps go through a linear twin that is copied into place
// at the unmap. A discard hands out the twin as it is; a map without overwrite first takes in what the texture holds.
TEST_P(Draws, ADynamicTextureIsWrittenThroughItsTwin)
{
    constexpr uint32_t kTexels = 8;
    std::array<uint32_t, kTexels * kTexels> red;
    red.fill(0xFF0000FF);
    const CResource texture =
        m_Device.CreateResource({.Width = kTexels, .Height = kTexels, .Usage = D3D10_DDI_USAGE_DYNAMIC}, red);
    const auto writeRow = [&](D3D10_DDI_MAP type, uint32_t row, uint32_t colour) {
        const D3D10DDI_MAPPED_SUBRESOURCE mapped = m_Device.Map(texture, type);
        ASSERT_NE(mapped.pData, nullptr);
        auto* texels = reinterpret_cast<uint32_t*>(static_cast<std::byte*>(mapped.pData) + row * mapped.RowPitch);
        std::fill_n(texels, kTexels, colour);
        m_Device.Unmap(texture);
    };
    std::array<uint32_t, kTexels* kTexels> expected = red;
    const auto expectRow = [&](uint32_t row, uint32_t colour) {
        std::fill_n(expected.begin() + row * kTexels, kTexels, colour);
        EXPECT_THAT(m_Device.Read<uint32_t>(texture), testing::ElementsAreArray(expected));
    };
    writeRow(D3D10_DDI_MAP_WRITE_DISCARD, 0, 0xFF00FF00);
    // What a discard leaves unwritten is undefined; only the row written is compared.
    const std::vector<uint32_t> discarded = m_Device.Read<uint32_t>(texture);
    EXPECT_THAT(std::span(discarded).first(kTexels), testing::Each(0xFF00FF00u));
    m_Device.Write(texture, red);
    expectRow(0, 0xFF0000FF);
    writeRow(D3D10_DDI_MAP_WRITE_NOOVERWRITE, 3, 0xFFFF0000);
    expectRow(3, 0xFFFF0000);
}

// Where the processor counts the pixel shader of a draw that passed no sample, a statistics query over exactly one
// such draw, made with a shader that tests depth before it runs, reports no pixel-shader invocations. Over two draws,
// or with a shader that tests late, the count stands as the processor made it. A discard after the early test makes
// no such draw: every covered sample passes the test and is counted, and the shader ran for every pixel.
TEST(DrawStatistics, OneDrawThatPassesNoSampleCountsNoPixelShaderInvocations)
{
    SAdapterProfile profile = GetAdapterProfile("welk");
    profile.Info.Set(Platform::Workaround::CountsPixelsOfHiddenDraws);
    CSystem system(profile);
    CDevice device(system);
    const CTarget target = PrepareTriangle(device);
    const CResource depth = device.CreateResource({.Format = DXGI_FORMAT_D32_FLOAT,
                                                   .Width = kTriangleSize,
                                                   .Height = kTriangleSize,
                                                   .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
    device.SetRenderTargets({target.View}, device.CreateDepthStencilView(depth));
    const auto invocations = [&](std::string_view flags, D3D10_DDI_COMPARISON_FUNC test, int draws) {
        D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
        state.DepthFunc = test;
        device.SetDepthStencilState(device.CreateDepthStencilState(state));
        device.SetShader(
            device.CreateShader("ps_4_0; " + std::string(flags) +
                                "dcl_output o0.xyzw; discard_nz l(1); mov o0, l(1.0, 1.0, 1.0, 1.0); ret"));
        const CQuery statistics = device.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
        device.Begin(statistics);
        for (int draw = 0; draw < draws; ++draw) {
            device.Draw(3);
        }
        device.End(statistics);
        return device.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics).PSInvocations;
    };
    constexpr std::string_view kEarly = "dcl_globalFlags forceEarlyDepthStencil; ";
    const uint64_t late = invocations("", D3D10_DDI_COMPARISON_ALWAYS, 1);
    EXPECT_GT(late, 0u);
    EXPECT_EQ(invocations(kEarly, D3D10_DDI_COMPARISON_NEVER, 1), 0u);
    EXPECT_EQ(invocations(kEarly, D3D10_DDI_COMPARISON_ALWAYS, 1), late);
    EXPECT_EQ(invocations(kEarly, D3D10_DDI_COMPARISON_ALWAYS, 2), 2 * late);
}

// The value stores that a batch makes to the fence page.
uint32_t CountFenceValueStores(Gpu::Generation generation, const Gpu::SBatch& batch)
{
    Gpu::CBatchReader reader(batch);
    uint32_t stores = 0;
    for (Gpu::SCommand command; reader.NextFenceWrite(generation, command);) {
        stores += command.Format->Kind == Gpu::Command::StoreValue;
    }
    return stores;
}

// Where the adapter asks for it, the flush before a draw that reads what an earlier one wrote is followed by eight
// value stores to the fence page, whether the state goes out as a change or whole at the start of a batch.
TEST(DrawHazards, TheFlushThatResolvesAHazardBringsValueStoresWhereTheAdapterAsks)
{
    const auto storesInHazardBatch = [](bool workaround, bool wholeState) {
        SAdapterProfile profile = GetAdapterProfile("welk");
        profile.Info.Set(Platform::Workaround::ValueStoresAfterHazardFlush, workaround);
        CSystem system(profile);
        uint32_t stores = 0;
        system.Gpu.BatchObserver = [&](const Gpu::SBatch& batch) {
            stores = CountFenceValueStores(system.Gpu.Options.Generation, batch);
        };
        CDevice device(system);
        const CTarget written = PrepareTriangle(device);
        device.Draw(3);
        device.Flush();
        const CTarget next(device, kTriangleSize, kTriangleSize);
        if (!wholeState) {
            device.Draw(3);
        }
        device.SetShaderResource(Stage::Pixel, 0, device.CreateShaderResourceView(written.Resource));
        device.Draw(3);
        device.Finish();
        return stores;
    };
    for (const bool wholeState : {false, true}) {
        SCOPED_TRACE(wholeState ? "all state" : "a change of state");
        EXPECT_EQ(storesInHazardBatch(true, wholeState), storesInHazardBatch(false, wholeState) + 8);
    }
}

} // namespace
} // namespace Host
