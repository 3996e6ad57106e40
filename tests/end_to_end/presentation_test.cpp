#include "host/gpu/pipeline/pipeline.h"
#include "host/kernel/posix/machine.h"
#include "host/runtime/device.h"
#include "host/scenes/scenes.h"
#include "host/scenes/targets.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/metrics_tool.h"

#include <gmock/gmock.h>

#include <functional>

namespace Host {
namespace {

constexpr uint32_t kSize = 16;
constexpr uint32_t kRed = 0xFF0000FF; // R8G8B8A8 as a little-endian word
constexpr uint32_t kGreen = 0xFF00FF00;

// How many texels of the surface that the runtime is handed show the colour. A surface may be padded, so texels are
// counted, not placed.
size_t PresentedTexels(CDevice& device, const CResource& surface, uint32_t color)
{
    size_t count = 0;
    device.Session().OnPresent = [&](CGraphicsMemory& source, CGraphicsMemory*) {
        const std::span<uint8_t> bytes = source.Bytes();
        for (size_t offset = 0; offset + sizeof(uint32_t) <= bytes.size(); offset += sizeof(uint32_t)) {
            uint32_t word;
            std::memcpy(&word, &bytes[offset], sizeof(word));
            count += word == color;
        }
    };
    device.Present(surface);
    return count;
}

// Sets a predicate that skips the predicated work: nothing was drawn while it ran, so its answer is false, which is
// the value that skips.
CQuery SetSkippingPredicate(CDevice& device)
{
    const CQuery predicate = device.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
    device.Begin(predicate);
    device.End(predicate);
    device.Finish();
    device.SetPredication(predicate, false);
    return predicate;
}

class Presentation : public testing::TestWithParam<const char*> {
protected:
    CResource Target(const Color& color)
    {
        const CResource target = m_Device.CreateResource(
            {.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE});
        m_Device.Clear(m_Device.CreateRenderTargetView(target), color);
        return target;
    }

    size_t PresentedTexels(const CResource& surface, uint32_t color)
    {
        return Host::PresentedTexels(m_Device, surface, color);
    }

    CMachine m_Machine;
    CSystem m_System{GetParam()};
    CDevice m_Device{m_System};
};

TEST_P(Presentation, APresentHandsTheRuntimeTheFinishedSurface)
{
    const CResource target = Target({1, 0, 0, 1});
    size_t presented = 0;
    m_Device.Session().OnPresent = [&](CGraphicsMemory&, CGraphicsMemory* destination) {
        ++presented;
        EXPECT_EQ(destination, nullptr);
    };
    m_Device.Present(target);
    EXPECT_EQ(presented, 1u);
    // All of the texels are there, and the clear had reached them before the runtime was called.
    EXPECT_GE(PresentedTexels(target, kRed), size_t{kSize * kSize});
}

// A present is no predicated work: a multisampled surface reaches the runtime resolved, also while a predicate that
// would skip a draw is set, which the processor of a later generation also tests by itself.
TEST_P(Presentation, AMultisampledSurfaceIsResolvedWhateverThePredicateSays)
{
    for (const uint32_t mode : {CDeviceKindSetting::kPassThroughMode, CDeviceKindSetting::kSwitchingMode}) {
        SCOPED_TRACE(mode == CDeviceKindSetting::kPassThroughMode ? "pass-through" : "switching");
        const std::unique_ptr<SKindsMachine> machine = MachineOfKind(GetParam(), mode);
        CDevice device(*machine->Adapter, Interface::Direct3D11);
        const CResource target = device.CreateResource(
            {.Width = kSize, .Height = kSize, .SampleCount = 4, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        device.Clear(device.CreateRenderTargetView(target), {1, 0, 0, 1});
        const CQuery predicate = SetSkippingPredicate(device);
        EXPECT_GE(Host::PresentedTexels(device, target, kRed), size_t{kSize * kSize});
    }
}

// A blit is presentation too: under a predicate that would skip a draw it still resolves a multisampled source and
// still draws, whether the predicate is kept by the processor or by the driver.
TEST_P(Presentation, ABlitIsDoneWhateverThePredicateSays)
{
    for (const uint32_t mode : {CDeviceKindSetting::kPassThroughMode, CDeviceKindSetting::kSwitchingMode}) {
        for (const uint32_t samples : {1u, 4u}) {
            SCOPED_TRACE(testing::Message()
                         << (mode == CDeviceKindSetting::kPassThroughMode ? "pass-through" : "switching") << ", "
                         << samples << " samples");
            const std::unique_ptr<SKindsMachine> machine = MachineOfKind(GetParam(), mode);
            CDevice device(*machine->Adapter, Interface::Direct3D11);
            const CResource source = device.CreateResource(
                {.Width = kSize,
                 .Height = kSize,
                 .SampleCount = samples,
                 .Bind = D3D10_DDI_BIND_RENDER_TARGET | (samples == 1 ? D3D10_DDI_BIND_SHADER_RESOURCE : 0u)});
            const CResource destination =
                device.CreateResource({.Width = kSize,
                                       .Height = kSize,
                                       .Bind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE});
            device.Clear(device.CreateRenderTargetView(source), {1, 0, 0, 1});
            device.Clear(device.CreateRenderTargetView(destination), {0, 1, 0, 1});
            const CQuery predicate = SetSkippingPredicate(device);
            device.Blt(destination, {0, 0, kSize, kSize}, source, samples > 1 ? DXGI_DDI_BLT_RESOLVE : 0u);
            device.SetPredication({});
            const std::vector<uint32_t> read = device.Read<uint32_t>(destination);
            ASSERT_EQ(read.size(), size_t{kSize * kSize});
            EXPECT_EQ(std::count(read.begin(), read.end(), kRed), ptrdiff_t{kSize * kSize});
        }
    }
}

// What a fast clear or the hierarchical depth still holds is written out by the driver before a shader reads the
// surface or its last depth view goes. That is no predicated work: the driver counts the surface as written out
// afterwards, so a processor that skipped the write-out under the application's predicate would leave the next read
// the surface's old contents. The write-outs that the processor carries out are counted with and without a predicate
// that would skip a draw.
TEST_P(Presentation, TheDriversOwnWriteOutsAreDoneWhateverThePredicateSays)
{
    struct SCase {
        const char* Name;
        std::function<void(CDevice&, const std::function<void()>& predicated)> Run;
    };
    const auto colourTarget = [](CDevice& device) {
        const CResource target = device.CreateResource(
            {.Width = 64, .Height = 64, .Bind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE});
        device.Clear(device.CreateRenderTargetView(target), {1, 0, 0, 1});
        return target;
    };
    const auto depthTarget = [](CDevice& device) {
        return device.CreateResource({.Format = DXGI_FORMAT_R32_TYPELESS,
                                      .Width = 64,
                                      .Height = 64,
                                      .Bind = D3D10_DDI_BIND_DEPTH_STENCIL | D3D10_DDI_BIND_SHADER_RESOURCE});
    };
    const SCase cases[] = {
        {"a fast-cleared target is bound for a shader",
         [&](CDevice& device, const std::function<void()>& predicated) {
             const CResource target = colourTarget(device);
             const CShaderResourceView view = device.CreateShaderResourceView(target);
             predicated();
             device.SetShaderResource(Stage::Pixel, 0, view);
             device.Finish();
         }},
        {"a cleared depth buffer is bound for a shader",
         [&](CDevice& device, const std::function<void()>& predicated) {
             const CResource depth = depthTarget(device);
             const CDepthStencilView view = device.CreateDepthStencilView(depth, {.Format = DXGI_FORMAT_D32_FLOAT});
             const CShaderResourceView read = device.CreateShaderResourceView(depth, {.Format = DXGI_FORMAT_R32_FLOAT});
             device.Clear(view, 0.5f);
             predicated();
             device.SetShaderResource(Stage::Pixel, 0, read);
             device.Finish();
         }},
        {"the last view of a cleared depth buffer goes",
         [&](CDevice& device, const std::function<void()>& predicated) {
             const CResource depth = depthTarget(device);
             std::optional<CDepthStencilView> view =
                 device.CreateDepthStencilView(depth, {.Format = DXGI_FORMAT_D32_FLOAT});
             device.Clear(*view, 0.5f);
             predicated();
             view.reset();
             device.Finish();
         }},
    };
    for (const uint32_t mode : {CDeviceKindSetting::kPassThroughMode, CDeviceKindSetting::kSwitchingMode}) {
        for (const SCase& row : cases) {
            SCOPED_TRACE(testing::Message()
                         << (mode == CDeviceKindSetting::kPassThroughMode ? "pass-through" : "switching") << ", "
                         << row.Name);
            const auto writeOuts = [&](bool predicate) {
                const std::unique_ptr<SKindsMachine> machine = MachineOfKind(GetParam(), mode);
                CDevice device(*machine->Adapter, Interface::Direct3D11);
                uint32_t count = 0;
                bool counting = false;
                machine->Gpu.Observer = [&](const Gpu::CHeldState& held, const Gpu::SCommand&) {
                    count += counting && Gpu::IsDepthResolve(held) ? 1 : 0;
                };
                std::optional<CQuery> predicateQuery;
                row.Run(device, [&] {
                    device.Finish();
                    if (predicate) {
                        predicateQuery = SetSkippingPredicate(device);
                    }
                    counting = true;
                });
                device.SetPredication({});
                return count;
            };
            const uint32_t unpredicated = writeOuts(false);
            if (std::string_view(GetParam()) != "welk") {
                EXPECT_GT(unpredicated, 0u) << "nothing was left to write out";
            }
            EXPECT_EQ(writeOuts(true), unpredicated);
        }
    }
}

TEST_P(Presentation, ADisplayModeIsSetWithTheResourcesMemory)
{
    const CResource target = Target({1, 0, 0, 1});
    CGraphicsMemory* presented = nullptr;
    m_Device.Session().OnPresent = [&](CGraphicsMemory& source, CGraphicsMemory*) { presented = &source; };
    m_Device.Present(target);
    ASSERT_NE(presented, nullptr);
    DXGI_DDI_ARG_SETDISPLAYMODE mode = {m_Device.Handle(), target.Handle(), 0};
    EXPECT_EQ(m_Device.DxgiFunctions().pfnSetDisplayMode(&mode), S_OK);
    EXPECT_EQ(m_Device.Session().Primary.get(), presented);
}

TEST_P(Presentation, TheGammaCapabilitiesAreAnEvenRamp)
{
    DXGI_GAMMA_CONTROL_CAPABILITIES capabilities = {};
    DXGI_DDI_ARG_GET_GAMMA_CONTROL_CAPS arguments = {m_Device.Handle(), &capabilities};
    ASSERT_EQ(m_Device.DxgiFunctions().pfnGetGammaCaps(&arguments), S_OK);
    EXPECT_EQ(capabilities.ScaleAndOffsetSupported, 0);
    EXPECT_EQ(capabilities.MaxConvertedValue, 1.0f);
    EXPECT_EQ(capabilities.MinConvertedValue, 0.0f);
    ASSERT_EQ(capabilities.NumGammaControlPoints, 256u);
    EXPECT_EQ(capabilities.ControlPointPositions[0], 0.0f);
    EXPECT_EQ(capabilities.ControlPointPositions[51], 0.2f);
    EXPECT_EQ(capabilities.ControlPointPositions[255], 1.0f);
    EXPECT_EQ(capabilities.ControlPointPositions[256], 0.0f);
}

TEST_P(Presentation, RotatedResourcesShowEachOthersContents)
{
    const CResource first = Target({1, 0, 0, 1});
    const CResource second = Target({0, 1, 0, 1});
    const D3D10DDI_HRESOURCE handles[] = {first.Handle(), second.Handle()};
    DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES rotate = {m_Device.Handle(), handles, 2};
    ASSERT_EQ(m_Device.DxgiFunctions().pfnRotateResourceIdentities(&rotate), S_OK);
    m_Device.CheckErrors("RotateResourceIdentities");
    EXPECT_GE(PresentedTexels(first, kGreen), size_t{kSize * kSize});
    EXPECT_EQ(PresentedTexels(first, kRed), 0u);
    EXPECT_GE(PresentedTexels(second, kRed), size_t{kSize * kSize});
    EXPECT_EQ(PresentedTexels(second, kGreen), 0u);
}

TEST_P(Presentation, ResidencyAndPriorityReachTheRuntimeForResourcesThatHaveThem)
{
    const CResource target = Target({1, 0, 0, 1});
    const CResource staging =
        m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = 0, .Usage = D3D10_DDI_USAGE_STAGING});
    void* none = nullptr;
    const D3D10DDI_HRESOURCE empty{&none};

    DXGI_DDI_ARG_SETRESOURCEPRIORITY priority = {m_Device.Handle(), target.Handle(), 0x78000000};
    EXPECT_EQ(m_Device.DxgiFunctions().pfnSetResourcePriority(&priority), S_OK);
    priority.hResource = empty;
    EXPECT_EQ(m_Device.DxgiFunctions().pfnSetResourcePriority(&priority), E_INVALIDARG);

    DXGI_DDI_RESIDENCY status[2] = {DXGI_DDI_RESIDENCY{7}, DXGI_DDI_RESIDENCY{7}};
    const D3D10DDI_HRESOURCE good[] = {target.Handle(), target.Handle()};
    DXGI_DDI_ARG_QUERYRESOURCERESIDENCY residency = {m_Device.Handle(), good, status, 2};
    EXPECT_EQ(m_Device.DxgiFunctions().pfnQueryResourceResidency(&residency), S_OK);
    EXPECT_NE(status[1], DXGI_DDI_RESIDENCY{7});

    // A staging resource stops the question where it stands; those before it have their answer.
    status[0] = status[1] = DXGI_DDI_RESIDENCY{7};
    const D3D10DDI_HRESOURCE mixed[] = {target.Handle(), staging.Handle()};
    residency.pResources = mixed;
    EXPECT_EQ(m_Device.DxgiFunctions().pfnQueryResourceResidency(&residency), E_INVALIDARG);
    EXPECT_NE(status[0], DXGI_DDI_RESIDENCY{7});
    EXPECT_EQ(status[1], DXGI_DDI_RESIDENCY{7});
}

INSTANTIATE_TEST_SUITE_P(Generations, Presentation, testing::Values("welk", "ryss0", "ryss5"));

constexpr char kSettingsKey[] = "SOFTWARE\\NORVANE\\VEXA\\D3d10";

// The settings are the driver's, read when an adapter opens; the square goes again when the test ends.
struct SIndicatorSetting {
    SIndicatorSetting(CMachine& machine, uint32_t value)
    {
        machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kSettingsKey, "EnableDX10Indicator", value);
    }
};

class PathIndicator : public testing::TestWithParam<const char*> {
protected:
    ~PathIndicator() override
    {
        SIndicatorSetting off(m_Machine, 0);
        CSystem rereads{GetParam()};
    }

    // The square in the top left corner of the frame, presented once the frame's draws are made.
    std::vector<uint32_t> PresentedCorner(const CTarget& target)
    {
        m_Device.Present(target.Resource);
        const std::vector<uint32_t> texels = m_Device.Read<uint32_t>(target.Resource);
        std::vector<uint32_t> corner;
        for (uint32_t y = 0; y < kCorner; ++y) {
            for (uint32_t x = 0; x < kCorner; ++x) {
                corner.push_back(texels[y * target.Width + x]);
            }
        }
        return corner;
    }

    static constexpr uint32_t kCorner = 16;
    CMachine m_Machine;
    SIndicatorSetting m_On{m_Machine, 1};
    CSystem m_System{GetParam()};
    CDevice m_Device{m_System};
};

// Each frame is judged by its own draws: green without a geometry shader, blue with one, magenta with one that streams
// out. A draw that the predicate skips does not count.
TEST_P(PathIndicator, TheCornerOfAPresentedFrameShowsItsGeometryPath)
{
    constexpr uint32_t kBlue = 0xFFFF0000;
    constexpr uint32_t kMagenta = 0xFFFF00FF;
    const std::string_view passThrough =
        "gs_4_0; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
        "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 3; "
        "mov o0, v[0][0]; mov o1, v[0][1]; emit; mov o0, v[1][0]; mov o1, v[1][1]; emit; "
        "mov o0, v[2][0]; mov o1, v[2][1]; emit; ret";
    const CTarget target = PrepareTriangle(m_Device);
    const CShader geometry = m_Device.CreateShader(passThrough);
    const CShader streaming = m_Device.CreateStreamOutputShader(Shader::Assemble(TriangleShaders()[0]),
                                                                {.Entries = {{0, 0, 0, 0xF}}, .Strides = {16}});
    const CQuery predicate = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
    m_Device.Begin(predicate);
    m_Device.End(predicate);
    m_Device.Finish();

    const auto frame = [&](const CShader& shader, bool predicated) {
        m_Device.SetShader(Stage::Geometry, shader);
        if (predicated) {
            m_Device.SetPredication(predicate, false);
        }
        m_Device.Draw(3);
        m_Device.SetPredication({});
        return PresentedCorner(target);
    };
    const auto all = [](uint32_t color) { return std::vector<uint32_t>(kCorner * kCorner, color); };
    EXPECT_EQ(frame({}, false), all(kGreen));
    EXPECT_EQ(frame(geometry, false), all(kBlue));
    EXPECT_EQ(frame({}, false), all(kGreen));
    EXPECT_EQ(frame(streaming, false), all(kMagenta));
    EXPECT_EQ(frame(geometry, true), all(kGreen));
}

INSTANTIATE_TEST_SUITE_P(Generations, PathIndicator, testing::Values("welk", "ryss0", "ryss5"));

} // namespace
} // namespace Host
