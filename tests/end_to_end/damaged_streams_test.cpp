// Damaged programs of every stage through the exports of a pass-through and a switching device: each seed damages one
// stream, creates it on both kinds, and draws or dispatches what both accept. What this finds is a crash, a hang, a
// sanitizer's report, a misuse that the processor model reports, or a program that one kind accepts and the other
// refuses. The switching device runs the geometry stages, and compute, on the software pipeline.
#include "host/kernel/misuse.h"
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/passing_shaders.h"
#include "tests/end_to_end/register_vertices.h"
#include "tests/support/damaged_tokens.h"
#include "tests/support/seed_range.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace Host {
namespace {

using Shader::SShader;
using Shader::Stage;

// Streams of each seed that every build runs; the long campaign raises them.
constexpr uint32_t kSeeds = 600;
// Streams that every run takes besides, each of which once found a fault: a relative index that names no register,
// which the hardware path's compiler took on trust; a geometry shader of a patch list as its output, which the
// software pipeline called a unit of none for; and a position declared without a mask, which the software pipeline
// handed back to the hardware as an element of no format.
constexpr uint32_t kRows[] = {144, 3784, 8545};
// Longer than any stream takes through both devices under the sanitizers.
constexpr std::chrono::seconds kStreamTimeLimit{120};
constexpr uint32_t kOne = 0x3F800000;
constexpr std::string_view kProfiles[] = {"welk", "ryss0", "ryss5"};
// Of the generated hull and domain programs' patches.
constexpr uint32_t kTriangleControlPoints = 3;
constexpr auto kTrianglePatches =
    static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 2);

// Opcodes after which a damaged program may run for ever: a program that holds one is created, never run.
constexpr uint32_t kOpcodeMask = 0x7FF;
constexpr uint32_t kLengthShift = 24;
constexpr uint32_t kLengthMask = 0x7F;
constexpr uint32_t kCustomData = 53;
constexpr uint32_t kEndlessOpcodes[] = {4, 5, 48, 120}; // call, callc, loop, fcall

// Ends the process, naming the stream, when one stream takes longer than the limit.
class CWatchdog {
public:
    CWatchdog() : m_Thread([this] { Watch(); }) {}
    ~CWatchdog()
    {
        {
            const std::scoped_lock lock(m_Mutex);
            m_Done = true;
        }
        m_Changed.notify_one();
        m_Thread.join();
    }

    void Begin(std::string stream)
    {
        const std::scoped_lock lock(m_Mutex);
        m_Stream = std::move(stream);
        m_Deadline = std::chrono::steady_clock::now() + kStreamTimeLimit;
        m_Changed.notify_one();
    }

private:
    void Watch()
    {
        std::unique_lock lock(m_Mutex);
        while (!m_Done) {
            if (m_Changed.wait_until(lock, m_Deadline) == std::cv_status::timeout && !m_Done &&
                std::chrono::steady_clock::now() >= m_Deadline) {
                std::fprintf(stderr, "%s hangs\n", m_Stream.c_str());
                std::abort();
            }
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::chrono::steady_clock::time_point m_Deadline = std::chrono::steady_clock::time_point::max();
    std::string m_Stream;
    bool m_Done = false;
    std::thread m_Thread;
};

// The vertices of a geometry shader's declared input primitive, and the topology that draws it.
std::pair<uint32_t, D3D10_DDI_PRIMITIVE_TOPOLOGY> InputPrimitiveOf(const std::string& text)
{
    constexpr std::pair<std::string_view, std::pair<uint32_t, D3D10_DDI_PRIMITIVE_TOPOLOGY>> kPrimitives[] = {
        {"dcl_inputprimitive point", {1, D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST}},
        {"dcl_inputprimitive lineadj", {4, D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST_ADJ}},
        {"dcl_inputprimitive line", {2, D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST}},
        {"dcl_inputprimitive triangleadj", {6, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ}},
        {"dcl_inputprimitive triangle", {3, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST}},
    };
    for (const auto& [name, primitive] : kPrimitives) {
        if (text.find(name) != std::string::npos) {
            return primitive;
        }
    }
    constexpr std::string_view kPatch = "dcl_inputprimitive patch";
    const size_t at = text.find(kPatch);
    const auto points =
        at == std::string::npos ? 3u : static_cast<uint32_t>(std::stoul(text.substr(at + kPatch.size())));
    return {points, static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST +
                                                              points - 1)};
}

// The number that follows `declaration` in the program's text, or `otherwise`.
uint32_t DeclaredNumber(const std::string& text, std::string_view declaration, uint32_t otherwise)
{
    const size_t at = text.find(declaration);
    return at == std::string::npos ? otherwise
                                   : static_cast<uint32_t>(std::stoul(text.substr(at + declaration.size())));
}

// A domain shader for the patches of a hull program, of the domain and control points that its text declares, whose
// position is the point's place in the patch: it reads nothing that the hull program writes, so that the run shows
// what the damaged hull program and the tessellator make of the patch.
SShader DomainShaderFor(const std::string& hullText, const SShader& hull)
{
    constexpr std::pair<std::string_view, std::string_view> kDomains[] = {
        {"domain_quad", "dcl_input vDomain.xy; mov o0.xy, vDomain.xyxx"},
        {"domain_isoline", "dcl_input vDomain.xy; mov o0.xy, vDomain.xyxx"},
        {"domain_tri", "dcl_input vDomain.xyz; mov o0.xy, vDomain.xyxx"},
    };
    const auto domain = std::ranges::find_if(
        kDomains, [&](const auto& entry) { return hullText.find(entry.first) != std::string::npos; });
    const auto& [name, position] = domain == std::end(kDomains) ? kDomains[2] : *domain;
    const uint32_t points = DeclaredNumber(hullText, "dcl_output_control_point_count ", kTriangleControlPoints);
    SShader shader =
        Shader::Assemble("ds_5_0; dcl_input_control_point_count " + std::to_string(points) +
                         "; dcl_tessellator_domain " + std::string(name) + "; dcl_output_siv o0, position; " +
                         std::string(position) + "; mov o0.zw, l(0.0, 0.0, 0.0, 1.0); ret");
    shader.Inputs = hull.Outputs;
    shader.PatchConstants = hull.PatchConstants;
    return shader;
}

// The complaint of the processor model about a damaged hull program's factors, which the campaign counts rather than
// fails on: the hardware path divides a patch by the factors that the program wrote, which a damaged program may leave
// unwritten.
bool IsAFactorComplaint(const std::string& complaint)
{
    return complaint.find("a tessellation factor depends on a never-written value") != std::string::npos;
}

// An undamaged program, with the text that it was assembled from.
struct SOriginal {
    std::string Text;
    SShader Shader;
};

// Generated programs of each stage that the profile runs, and the shapes that once crashed the software pipeline.
std::vector<SOriginal> Originals(std::string_view profile)
{
    const bool welk = profile == "welk";
    std::vector<std::string> texts = {
        "vs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output_siv o0.xyzw, position; "
        "mov o0.xyzw, cb0[4].xyzw; ret",
        "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_inputprimitive point; dcl_outputtopology pointlist; "
        "dcl_output_siv o0.xyzw, position; dcl_maxout 1; mov o0.xyzw, v[0][0].xyzw; emit; ret",
    };
    std::vector<Stage> stages = {Stage::Vertex, Stage::Pixel, Stage::Geometry};
    if (!welk) {
        stages.insert(stages.end(), {Stage::Hull, Stage::Domain, Stage::Compute});
    }
    for (uint32_t seed = 0; seed < 2; ++seed) {
        for (const Stage stage : stages) {
            texts.push_back(Shader::Generate({.ShaderStage = stage,
                                              .Model = welk ? 41u : 50u,
                                              .Seed = seed,
                                              .Size = 12,
                                              .Features = {.Derivatives = false, .EqualFactors = true}})
                                .Text);
        }
    }
    std::vector<SOriginal> originals;
    for (std::string& text : texts) {
        SShader shader = Shader::Assemble(text);
        originals.push_back({std::move(text), std::move(shader)});
    }
    const SShader hull = FeedingHullShader(kTriangleControlPoints);
    for (SOriginal& original : originals) {
        if (original.Shader.GetStage() == Stage::Domain) {
            original.Shader.Inputs = hull.Outputs;
            original.Shader.PatchConstants = hull.PatchConstants;
        }
    }
    return originals;
}

SShader Damage(const SShader& original, uint32_t seed)
{
    std::mt19937 random(seed);
    SShader damaged = original;
    ::Test::DamageTokens(damaged.Tokens, ::Test::DamageOfKind(random()), random);
    return damaged;
}

// Whether each instruction of the program has a length within it and none may run for ever.
bool SafeToRun(const SShader& shader)
{
    const std::vector<uint32_t>& tokens = shader.Tokens;
    for (size_t at = 2; at < tokens.size();) {
        const uint32_t opcode = tokens[at] & kOpcodeMask;
        if (std::ranges::find(kEndlessOpcodes, opcode) != std::end(kEndlessOpcodes)) {
            return false;
        }
        const size_t length = opcode == kCustomData ? (at + 1 < tokens.size() ? tokens[at + 1] : 0)
                                                    : tokens[at] >> kLengthShift & kLengthMask;
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

// A device of one kind, and the draw that runs a program of each stage on it.
class CCampaignDevice {
public:
    CCampaignDevice(std::string_view profile, bool switching)
        : m_Switching(switching ? SwitchingMachine(profile) : nullptr),
          m_System(switching ? nullptr : std::make_unique<CSystem>(profile)),
          m_Device(switching ? *m_Switching->Adapter : m_System->Adapter, Interface::Direct3D11),
          m_Hull(FeedingHullShader(kTriangleControlPoints))
    {
        const CResource target = m_Device.CreateResource(
            {.Format = DXGI_FORMAT_R32G32B32A32_FLOAT, .Width = 4, .Height = 4, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(target)});
        m_Device.SetViewport(4, 4);
        m_Device.SetConstantBuffer(Stage::Vertex, 0,
                                   m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::vector<uint32_t>(4, 1)));
    }

    // The result of creating the program: S_OK or the driver's failure.
    HRESULT Create(const SShader& shader, CShader& created)
    {
        try {
            created = m_Device.CreateShader(shader);
            return S_OK;
        } catch (const CDriverError& error) {
            return error.Result;
        }
    }

    void Run(const SOriginal& original, const CShader& shader)
    {
        ClearStages();
        const Stage stage = original.Shader.GetStage();
        switch (stage) {
        case Stage::Vertex:
            Draw(shader, stage, std::nullopt, D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, 3);
            break;
        case Stage::Pixel:
            Draw(shader, stage, kPixelFeedingVertexShader, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3);
            break;
        case Stage::Geometry: {
            const auto [vertices, topology] = InputPrimitiveOf(original.Text);
            Draw(shader, stage, kPositionVertexShader, topology, 2 * vertices);
            break;
        }
        case Stage::Domain:
            m_Device.SetShader(m_Device.CreateShader(m_Hull));
            Draw(shader, stage, kPassingVertexShader, kTrianglePatches, 6);
            break;
        case Stage::Hull: {
            const SShader domain = DomainShaderFor(original.Text, original.Shader);
            const uint32_t points = DeclaredNumber(original.Text, "dcl_input_control_point_count ", 1);
            m_Device.SetShader(m_Device.CreateShader(domain));
            Draw(shader, stage, kPassingVertexShader,
                 static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST +
                                                           points - 1),
                 2 * points);
            break;
        }
        case Stage::Compute:
            m_Device.SetShader(shader);
            m_Device.Dispatch(1);
            break;
        }
        m_Device.Finish();
    }

private:
    void ClearStages()
    {
        for (const Stage stage : {Stage::Geometry, Stage::Hull, Stage::Domain}) {
            m_Device.SetShader(stage, {});
        }
        m_Device.SetShader(m_Device.CreateShader(kPlainPixelShader));
    }

    // The program with a vertex shader before it where it needs one, drawing `vertices` of the program's inputs.
    void Draw(const CShader& shader, Stage stage, std::optional<std::string_view> vertexShader,
              D3D10_DDI_PRIMITIVE_TOPOLOGY topology, uint32_t vertices)
    {
        if (vertexShader) {
            m_Device.SetShader(m_Device.CreateShader(*vertexShader));
        }
        m_Device.SetShader(shader);
        std::vector<Shader::Registers> inputs;
        for (uint32_t vertex = 0; vertex < vertices; ++vertex) {
            inputs.push_back(Shader::GenerateInputs(vertex));
            inputs.back()[2] = {vertex % 2 ? kOne : 0, vertex / 2 % 2 ? kOne : 0, 0, kOne};
        }
        BindRegisterVertices(m_Device, inputs,
                             stage == Stage::Hull || stage == Stage::Domain ? kControlPointRegisters : 3);
        m_Device.SetTopology(topology);
        m_Device.Draw(vertices);
    }

    const std::unique_ptr<SKindsMachine> m_Switching;
    const std::unique_ptr<CSystem> m_System;
    CDevice m_Device;
    const SShader m_Hull;
};

TEST(DamagedStreams, BothDeviceKindsAcceptTheSameProgramsAndRunThem)
{
    std::map<HRESULT, uint32_t> outcomes;
    uint32_t ran = 0;
    uint32_t misused = 0;
    uint32_t ranHulls = 0;
    uint32_t unmodelled = 0;
    CWatchdog watchdog;
    // A misuse fails the stream and the campaign goes on, so that one run counts them all.
    CMisuseLog misuses;
    std::vector<uint32_t> seeds(std::begin(kRows), std::end(kRows));
    std::ranges::copy(::Test::Seeds(kSeeds), std::back_inserter(seeds));
    for (uint32_t p = 0; p < std::size(kProfiles); ++p) {
        const std::string_view profile = kProfiles[p];
        const std::vector<SOriginal> originals = Originals(profile);
        CCampaignDevice passThrough(profile, false);
        CCampaignDevice switching(profile, true);
        for (const uint32_t seed : seeds) {
            if (seed % std::size(kProfiles) != p) {
                continue;
            }
            const SOriginal& original = originals[seed / std::size(kProfiles) % originals.size()];
            const SShader damaged = Damage(original.Shader, seed);
            const std::string name = "damaged stream, seed " + std::to_string(seed);
            const ::Test::CCaseNote note([&] { return name + ", from\n" + original.Text; });
            watchdog.Begin(name);
            CShader onPassThrough;
            CShader onSwitching;
            const HRESULT passThroughResult = passThrough.Create(damaged, onPassThrough);
            const HRESULT switchingResult = switching.Create(damaged, onSwitching);
            ++outcomes[passThroughResult];
            ASSERT_EQ(passThroughResult, switchingResult) << name << ", from\n" << original.Text;
            if (passThroughResult == S_OK && SafeToRun(damaged)) {
                passThrough.Run(original, onPassThrough);
                switching.Run(original, onSwitching);
                ++ran;
                ranHulls += original.Shader.GetStage() == Stage::Hull ? 1 : 0;
            }
            if (original.Shader.GetStage() == Stage::Hull) {
                const size_t complaints = misuses.Complaints.size();
                std::erase_if(misuses.Complaints, IsAFactorComplaint);
                unmodelled += misuses.Complaints.size() < complaints ? 1 : 0;
            }
            for (const std::string& complaint : misuses.Complaints) {
                ADD_FAILURE() << name << ": " << complaint << "\nfrom\n" << original.Text;
            }
            misused += misuses.Complaints.empty() ? 0 : 1;
            misuses.Complaints.clear();
        }
    }
    std::printf("%u damaged streams: %u accepted, %u run (%u hull programs, %u of them of factors that the processor "
                "model leaves out), %u with a misuse;",
                static_cast<uint32_t>(seeds.size()), outcomes[S_OK], ran, ranHulls, unmodelled, misused);
    for (const auto& [result, count] : outcomes) {
        if (result != S_OK) {
            std::printf(" %u refused with 0x%08X;", count, static_cast<uint32_t>(result));
        }
    }
    std::printf("\n");
}

} // namespace
} // namespace Host
