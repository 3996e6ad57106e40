#pragma once

// Points drawn through a vertex shader whose outputs are streamed out, for tables of cases that each draw once on a
// device and read all their results at the end, so that a processor that lags holds every draw before the reads.
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Host {

// Hands registers v0 to v3 on as they are, for a geometry shader of points.
inline constexpr std::string_view kFourRegisterVertexShader =
    "vs_4_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_input v3; dcl_output o0; dcl_output o1; dcl_output o2; "
    "dcl_output o3; mov o0, v0; mov o1, v1; mov o2, v2; mov o3, v3; ret";

// A device of one kind on a machine of one profile; with `lagging`, the kernel stand-in holds every batch until a
// read has to wait for it.
struct SPointDevice {
    SPointDevice(const SAdapterProfile& profile, uint32_t mode, bool lagging)
        : Machine(MachineOfKind(profile, mode)), Device(*Machine->Adapter, Interface::Direct3D11)
    {
        Machine->Kernel.HoldBatches(lagging);
    }
    SPointDevice(const char* profile, uint32_t mode, bool lagging)
        : SPointDevice(GetAdapterProfile(profile), mode, lagging)
    {
    }
    // A device of the run's generation and kind, at its pace.
    explicit SPointDevice(const SRun& run)
        : SPointDevice(run.Profile, run.IsSwitching ? CDeviceKindSetting::kSwitchingMode : 0, run.Lags)
    {
    }

    // Draws `vertices` as points, their first `inputs` registers as inputs, through `shader`, whose first `outputs`
    // registers go to a new stream-output buffer; the buffer is read by Read. A geometry shader takes at most four
    // registers, which a vertex shader hands on.
    void Draw(const std::string& shader, std::span<const Shader::Registers> vertices, uint32_t inputs, uint32_t outputs)
    {
        const Shader::SShader assembled = Shader::Assemble(shader);
        Kept.push_back(BindStreamedPointShader(Device, assembled, outputs));
        if (shader.starts_with("gs_")) {
            Device.SetShader(Device.CreateShader(kFourRegisterVertexShader));
        }
        BindRegisterVertices(Device, vertices, inputs);
        const std::vector<uint32_t> room(4 * outputs * vertices.size(), 0xDEADBEEF);
        Streamed.push_back(Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room)));
        Device.SetStreamOutputTargets({Streamed.back()});
        Device.Draw(static_cast<uint32_t>(vertices.size()));
    }

    // Draws one patch of three control points, each of them `vertex`, its first `inputs` registers as inputs, through
    // `hull` and `domain`, whose first `outputs` registers go to a new stream-output buffer, as Draw does; the hull
    // program cuts the patch into one triangle. The hull and domain stages are left bound.
    void DrawPatch(const std::string& hull, const std::string& domain, const Shader::Registers& vertex, uint32_t inputs,
                   uint32_t outputs)
    {
        Kept.push_back(BindStreamedPointShader(Device, Shader::Assemble(domain), outputs));
        Device.SetShader(Device.CreateShader(kFourRegisterVertexShader));
        Device.SetShader(Device.CreateShader(hull));
        Device.SetTopology(
            static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 2));
        const std::vector<Shader::Registers> vertices(3, vertex);
        BindRegisterVertices(Device, vertices, inputs);
        const std::vector<uint32_t> room(4 * outputs * vertices.size(), 0xDEADBEEF);
        Streamed.push_back(Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room)));
        Device.SetStreamOutputTargets({Streamed.back()});
        Device.Draw(static_cast<uint32_t>(vertices.size()));
    }

    // The words that draw `draw` streamed out.
    std::vector<uint32_t> Read(size_t draw) { return Device.Read<uint32_t>(Streamed[draw]); }

    // Whether the last draw ran on the CPU path.
    bool RanOnCpu() const { return Machine->Tool.CpuVertexValue() == 1; }

    std::unique_ptr<SKindsMachine> Machine;
    CDevice Device;
    std::vector<CResource> Kept;
    std::vector<CResource> Streamed;
};

} // namespace Host
