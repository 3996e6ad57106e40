#pragma once

// Points drawn through a vertex shader whose outputs are streamed out, for tables of cases that each draw once on a
// device and read all their results at the end, so that a processor that lags holds every draw before the reads.
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Host {

// A device of one kind on a machine of one profile; with `lagging`, the kernel stand-in holds every batch until a
// read has to wait for it.
struct SPointDevice {
    SPointDevice(const char* profile, uint32_t mode, bool lagging)
        : Machine(MachineOfKind(profile, mode)), Device(*Machine->Adapter, Interface::Direct3D11)
    {
        Machine->Kernel.HoldBatches(lagging);
    }

    // Draws `vertices` as points, their first `inputs` registers as inputs, through `shader`, whose first `outputs`
    // registers go to a new stream-output buffer; the buffer is read by Read.
    void Draw(const std::string& shader, std::span<const Shader::Registers> vertices, uint32_t inputs, uint32_t outputs)
    {
        const Shader::SShader assembled = Shader::Assemble(shader);
        Kept.push_back(BindStreamedPointShader(Device, assembled, outputs));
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
