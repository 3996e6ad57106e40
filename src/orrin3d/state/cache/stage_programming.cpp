/*
 * Turns a kernel's description and heap address into field values of its stage's command images in
 * the context record. ProgramStageCommands builds a short-lived CStageProgrammer and runs the one
 * method that belongs to the stage, and that method writes its fields through Set. A missing
 * kernel is replaced by a default description, so the same path writes neutral values and just a
 * few fields ask whether a kernel exists. The scratch base and the compute thread limit do not
 * come from the description, so SetScratchBase and SetComputeThreads write them separately.
 */
#include "orrin3d/state/cache/stage_programming.h"

#include "orrin3d/hardware/work_commands.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/state/record/state_predicates.h"
#include "plinth/arithmetic.h"

#include <bit>

namespace Orrin3D {

namespace {

using Platform::Workaround;

constexpr uint32_t kScratchUnit = 1024;

// Zero bytes count as one unit, so units - 1 cannot wrap and both forms encode 0.
uint32_t EncodeScratchSize(uint32_t size, bool isLinear = false)
{
    // A size between two powers of two, which a linearly sized kernel can have, takes the larger.
    const uint32_t units = std::max(Plinth::DivideRoundingUp(size, kScratchUnit), 1u);
    // The linear form stores the number of units less one; the other stores the base-two
    // logarithm, rounded up. 8192 bytes are 8 units: 7 in the linear form, 3 in the other. 5000
    // bytes are 5 units: 4 in the linear form, and 3 again in the other, which stands for 8 units.
    return isLinear ? units - 1 : static_cast<uint32_t>(std::bit_width(units - 1));
}

class CStageProgrammer : CRecordEditor {
public:
    // m_Kernel refers to the caller's description and does not copy it, so the description must
    // outlive the programmer. kNoKernel is static, which keeps the reference valid without a
    // kernel too.
    CStageProgrammer(SWelkStateProcessorContext& record, const SKernelDescription* kernel, uint32_t address)
        : CRecordEditor(record), m_HasKernel(kernel), m_Kernel(kernel ? *kernel : kNoKernel), m_Address(address)
    {
    }

    void ProgramVertexStage() { SetVertexThread(m_Record.Images.VertexStage); }

    // The hull, domain and compute stages are written to the Ryss images without asking which
    // hardware is in use; that choice is the caller's.
    void ProgramHullStage()
    {
        auto& command = m_Record.Images.Ryss.HullStage;
        SetVertexThread(command);
        Set(command, command.InstancesMinusOne, m_Kernel.HullInstanceCount - 1);
        Set(command, command.IncludeVertexHandles, m_Kernel.IncludesVertexHandles);
    }

    void ProgramDomainStage()
    {
        // Replaces the hardware's general read range, so a domain kernel may read as little as 0
        // and at most 64. Without a kernel the length is still 1, as SetUrbRead decides.
        constexpr SCountRange kReadLength = {0, 64};
        auto& command = m_Record.Images.Ryss.DomainStage;
        SetVertexThread(command, kReadLength);
        Set(command, command.ComputeW, m_HasKernel);
    }

    // The entry of the kernel is the one for whether anything after the stage rasterizes.
    void ProgramGeometryStage()
    {
        const SGeometryEntries& entries = m_Kernel.Geometry.Variants[GeometryVariant()];
        const bool rasterizes = IsRasterizationNeeded(m_Record);
        // The bool picks the entry: index 0 when nothing rasterizes, 1 when something does. From
        // here on a start of 0 means that the stage is off, for the stall as well as for the
        // Enable field.
        const uint32_t start = m_HasKernel ? m_Address + entries.StartOffsets[rasterizes] : 0;
        // Has to come before the images are written: the check compares the new state with the
        // Enable field that the record still holds, and afterwards the two would always agree.
        if (Environment().IsRyss()) {
            StallBeforeGeometrySwitch(start != 0);
        }
        m_Record.VisitImages([&](auto& images) {
            auto& command = images.GeometryStage;
            SetThread(command);
            Set(command, command.KernelStart, start >> command.KernelStart.Shift);
            Set(command, command.Enable, start != 0);
            Set(command, command.RenderingEnable, rasterizes);
            Set(command, command.DispatchStart, m_Kernel.DispatchStart);
            Set(command, command.DiscardAdjacency, m_Kernel.Geometry.DiscardsAdjacency);
            Set(command, command.ReorderEnable, m_Kernel.Geometry.ReordersStrips);
            // The window comes from the chosen variant, not from the kernel-wide UrbRead that the
            // vertex, hull and domain stages use.
            SetUrbRead(command, entries.UrbRead, Environment().Hardware.UrbReadLength);
        });
        if (Environment().IsRyss()) {
            SetRyssGeometryFields();
            return;
        }
        auto& command = m_Record.Images.Welk.GeometryStage;
        Set(command, command.StreamIndexPayloadEnable, m_Kernel.Geometry.TakesStreamIndexes);
    }

    // With a kernel, this leaves the kernel starts and the dispatch widths as they are and does
    // not use m_Address. It clears them only when there is no kernel, so that no start of an
    // earlier kernel stays behind.
    void ProgramPixelStage()
    {
        const SPixelKernelDescription& pixel = m_Kernel.Pixel;
        m_Record.VisitImages([&](auto& images) {
            auto& dispatch = images.PixelDispatch;
            Set(dispatch, dispatch.UsesSourceDepth, pixel.UsesSourceDepth);
            Set(dispatch, dispatch.UsesSourceW, pixel.UsesSourceW);
            Set(dispatch, dispatch.PositionZWInterpolation, pixel.PositionZW);
            Set(dispatch, dispatch.BarycentricModes, pixel.BarycentricModes);

            auto& command = images.PixelStageImage();
            // The workaround switches this stage to the linear form; SetThread gives the geometry,
            // vertex, hull and domain stages the power-of-two form in every case.
            Set(command, command.ScratchSize,
                EncodeScratchSize(m_Kernel.ScratchSize, Environment().Has(Workaround::LinearScratch)));
            Set(command, command.SingleProgramFlow, m_Kernel.SingleProgramFlow);
            Set(command, command.PositionOffset, pixel.PositionXY);
            Set(command, command.WritesCoverage, pixel.WritesCoverage);
            if (!m_HasKernel) {
                Set(dispatch, dispatch.PerPixelDispatch, false);
                ClearPixelKernels(command);
            }
        });
        if (Environment().IsRyss()) {
            auto& dispatch = m_Record.Images.Ryss.PixelDispatch;
            Set(dispatch, dispatch.UsesInputCoverage, pixel.UsesInputCoverage);
            // The depth that the kernel writes replaces the interpolated one.
            constexpr uint32_t kComputedDepth = 1;
            Set(dispatch, dispatch.ComputedDepthMode, pixel.WritesDepth ? kComputedDepth : 0);
        } else {
            auto& command = m_Record.Images.Welk.PixelDispatch;
            Set(command, command.BindingTableCount, CountPrefetchedBindings());
            Set(command, command.ComputesDepth, pixel.WritesDepth);
        }
    }

    void ProgramComputeStage()
    {
        auto& descriptor = m_Record.Images.Ryss.Descriptor;
        const SHardwareDescription& hardware = Environment().Hardware;
        Set(descriptor, descriptor.BarrierEnable, m_Kernel.UsesBarrier);
        // Without a barrier the value and the thread count are written as 0, whatever the kernel
        // says, so they do not vary between such kernels.
        Set(descriptor, descriptor.BarrierValue, m_Kernel.UsesBarrier ? m_Kernel.BarrierValue : 0);
        Set(descriptor, descriptor.ThreadsPerGroup, m_Kernel.UsesBarrier ? m_Kernel.ThreadsPerGroup : 0);
        // Here the neutral value is the largest that the field can hold, not 0.
        Set(descriptor, descriptor.BarrierReturnByte, m_HasKernel ? 0 : descriptor.BarrierReturnByte.MaxValue());
        Set(descriptor, descriptor.BindingTableCount,
            std::min(m_Kernel.Bindings.EntryCount, hardware.PrefetchedBindingTableEntryCount));
        Set(descriptor, descriptor.ConstantReadLength, m_Kernel.PerThreadRegisterCount);
        // Without a kernel there may be no compute shader to ask, so the start and the shared
        // memory size keep their earlier values. With one, the record's ComputeShader must be set.
        if (m_HasKernel) {
            Set(descriptor, descriptor.KernelStart, m_Address >> descriptor.KernelStart.Shift);
            // Counted in whole granules, rounded up: with a granularity of 4096, 5000 bytes would
            // take 2.
            Set(descriptor, descriptor.SharedMemorySize,
                Plinth::DivideRoundingUp(m_Record.ComputeShader->Description().SharedMemorySize,
                                         hardware.Platform.SharedMemoryGranularity));
        }
    }

private:
    static constexpr SKernelDescription kNoKernel = {};

    void Set(auto& command, SField field, auto value) { m_Record.Update(command, field, value); }

    // The count only says how many entries the hardware fetches ahead.
    uint32_t CountPrefetchedBindings() const
    {
        return Environment().Has(Workaround::NoStatePrefetch)
                   ? 0
                   : std::min(m_Kernel.Bindings.EntryCount, Environment().Hardware.PrefetchedBindingTableEntryCount);
    }

    void SetThread(auto& command)
    {
        Set(command, command.SingleProgramFlow, m_Kernel.SingleProgramFlow);
        Set(command, command.BindingTableCount, CountPrefetchedBindings());
        Set(command, command.ScratchSize, EncodeScratchSize(m_Kernel.ScratchSize));
    }

    void SetUrbRead(auto& command, SUrbReadWindow window, SCountRange length)
    {
        Set(command, command.UrbReadOffset, Environment().Hardware.UrbReadOffset.Clamp(window.Offset));
        // The 1 bypasses the range, so a stage without a kernel never gets a length of 0, even
        // where the range would allow it.
        Set(command, command.UrbReadLength, m_HasKernel ? length.Clamp(window.Length) : 1);
    }

    // Of the vertex, hull and domain stages.
    void SetVertexThread(auto& command, std::optional<SCountRange> readLength = {})
    {
        SetThread(command);
        // The field holds the address without its low Shift bits, so these must be zero. With a
        // Shift of 6, address 0x1240 would be stored as 0x49.
        Set(command, command.KernelStart, m_Address >> command.KernelStart.Shift);
        Set(command, command.Enable, m_HasKernel);
        Set(command, command.DispatchStart, m_Kernel.DispatchStart);
        SetUrbRead(command, m_Kernel.UrbRead, readLength.value_or(Environment().Hardware.UrbReadLength));
    }

    // Welk's kernel that only streams out has an entry for points, lines and triangles; any other has one.
    uint32_t GeometryVariant() const
    {
        // Only a kernel on Welk with no geometry shader bound goes on to look at the topology. Its
        // entry is fixed when the stage is programmed, so going from lines to triangles, for
        // example, needs the stage programmed again.
        if (!m_HasKernel || m_Record.GeometryShader || Environment().IsRyss()) {
            return 0;
        }
        const PrimitiveTopology topology = m_Record.Input.Topology;
        // Relies on the order of the enumeration: points up to PointListBackFace, then lines up to
        // LineLoop, and whatever follows counts as triangles. A new topology must be placed in its
        // group.
        if (topology <= PrimitiveTopology::PointListBackFace) {
            return 0;
        }
        return topology <= PrimitiveTopology::LineLoop ? 1 : 2;
    }

    void SetRyssGeometryFields()
    {
        static const SGeometryShaderDescription kNoShader;
        // On Ryss a kernel implies a bound geometry shader, which is read without a check.
        // kNoShader is static because the reference may bind to it.
        const SGeometryShaderDescription& shader = m_HasKernel ? m_Record.GeometryShader->Description() : kNoShader;
        const SGeometryKernelDescription& geometry = m_Kernel.Geometry;
        auto& command = m_Record.Images.Ryss.GeometryStage;
        Set(command, command.IncludePrimitiveId,
            m_HasKernel && m_Record.GeometryShader->Declarations().UsesPrimitiveId);
        Set(command, command.OutputTopology, GetTopologyCode(shader.OutputTopology));
        // A count of 0 is taken as 1, so 0 and 1 both store 0, and 4 stores 3.
        Set(command, command.InstancesMinusOne, std::max(shader.InstanceCount, 1u) - 1);
        Set(command, command.DispatchMode, geometry.DispatchMode);
        Set(command, command.ControlDataFormat, geometry.ControlDataFormat);
        Set(command, command.ControlDataSize, geometry.ControlDataSize);
        Set(command, command.IncludeVertexHandles, m_Kernel.IncludesVertexHandles);
        // Must follow the same rasterization answer as the kernel start, since each entry can
        // write vertices of a different size.
        Set(command, command.OutputVertexSizeMinusOne,
            std::max(geometry.OutputVertexSizes[IsRasterizationNeeded(m_Record)], 1u) - 1);
        Set(command, command.InvocationsMinusOne, 0);
        // A geometry shader without a stream-output declaration may write stream 0 alone, as Direct3D asks for the
        // declaration before any other, so its default stream is 0 whatever its kernel names.
        const bool streams = m_Record.GeometryStreamOutput != nullptr;
        Set(command, command.DefaultStream, streams ? geometry.DefaultStream : 0);
        // A vertex of one vector is the one register that is streamed, read from its start.
        if (streams && m_HasKernel && geometry.OutputVertexSizes[IsRasterizationNeeded(m_Record)] == 1) {
            // These fields belong to the stream-output command, not to the geometry one. In other
            // cases they are left untouched.
            auto& output = m_Record.Images.Ryss.StreamOutputState;
            for (uint32_t stream = 0; stream < kStreamOutputTargetCount; ++stream) {
                Set(output, output.ReadOffset(stream), 0);
                Set(output, output.ReadLengthMinusOne(stream), 0);
            }
        }
    }

    void StallBeforeGeometrySwitch(bool enable)
    {
        const auto& command = m_Record.Images.Ryss.GeometryStage;
        // Only a change between off and on asks for the stall; replacing one enabled kernel by
        // another does not.
        if (Environment().Has(Workaround::StallBeforeGeometryStageSwitch) &&
            (command.Get(command.Enable) != 0) != enable) {
            m_Record.RequestFlush(Flush::StreamerStall);
        }
    }

    // Ryss wants one width enabled even when it dispatches nothing.
    void ClearPixelKernels(auto& command)
    {
        Set(command, command.Enable8, false);
        Set(command, command.Enable16, Environment().IsRyss());
        Set(command, command.Enable32, false);
        // The starts of kernels and dispatches are parallel arrays, cleared by one index, so they
        // must be equally long.
        for (size_t index = 0; index < std::size(command.KernelStarts); ++index) {
            Set(command, command.KernelStarts[index], 0);
            Set(command, command.DispatchStarts[index], 0);
        }
    }

    const bool m_HasKernel;
    const SKernelDescription& m_Kernel;
    const uint32_t m_Address;
};

} // namespace

void ProgramStageCommands(SWelkStateProcessorContext& record, ShaderStage stage, const SKernelDescription* kernel,
                          uint32_t address)
{
    // Indexed by ShaderStage, so the order must match that enumeration. All entries have the same
    // type, and a swapped pair would compile and program the wrong stage.
    constexpr SPerStage<void (CStageProgrammer::*)()> kPrograms = {{
        &CStageProgrammer::ProgramVertexStage,
        &CStageProgrammer::ProgramGeometryStage,
        &CStageProgrammer::ProgramPixelStage,
        &CStageProgrammer::ProgramHullStage,
        &CStageProgrammer::ProgramDomainStage,
        &CStageProgrammer::ProgramComputeStage,
    }};
    CStageProgrammer programmer(record, kernel, address);
    (programmer.*kPrograms[stage])();
}

void SetScratchBase(SWelkStateProcessorContext& record, ShaderStage stage, uint32_t address)
{
    // Generic because the commands differ in type, and each supplies the Shift of its own
    // ScratchBase field.
    const auto set = [&](auto& command) {
        record.Update(command, command.ScratchBase, address >> command.ScratchBase.Shift);
    };
    switch (stage) {
    case ShaderStage::Vertex:
        return set(record.Images.VertexStage);
    case ShaderStage::Geometry:
        return record.VisitImages([&](auto& images) { set(images.GeometryStage); });
    case ShaderStage::Pixel:
        return record.VisitImages([&](auto& images) { set(images.PixelStageImage()); });
    case ShaderStage::Hull:
        return set(record.Images.Ryss.HullStage);
    case ShaderStage::Domain:
        return set(record.Images.Ryss.DomainStage);
    case ShaderStage::Compute:
        // Compute keeps its scratch base in the front-end command, next to the size from
        // SetComputeThreads, and not in the descriptor that ProgramComputeStage fills.
        return set(record.Images.Ryss.FrontEnd);
    }
}

void SetComputeThreads(SWelkStateProcessorContext& record, uint32_t scratchSize, uint32_t threadCount)
{
    auto& command = record.Images.Ryss.FrontEnd;
    // The test is inverted: sizes are linear unless the workaround is on. 8192 bytes give 7
    // normally and 3 with it.
    record.Update(command, command.ScratchSize,
                  EncodeScratchSize(scratchSize, !record.Environment->Has(Workaround::LargeComputeScratch)));
    // A thread count of 0 is treated as 1, so the subtraction cannot wrap.
    record.Update(command, command.MaxThreadsMinusOne, std::max(threadCount, 1u) - 1);
}

} // namespace Orrin3D
