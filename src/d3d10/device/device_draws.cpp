// Draws and dispatches: the parameters go to the primitive or compute-group processor, the state of the current
// record into the batch, and then the command itself.
#include "d3d10/device/device.h"
#include "d3d10/resources/resource.h"
#include "orrin3d/context/draw/compute_group_processor.h"
#include "orrin3d/context/draw/primitive_processor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <immintrin.h>

namespace D3D10 {
namespace {

using Orrin3D::CCommandWriter;
using Orrin3D::SDrawParameters;
using Orrin3D::SubmissionMode;

// The processor takes no start vertex above this for an instanced draw.
constexpr uint32_t kMostInstancedStartVertex = 0x8000000;
// No start limit.
constexpr uint32_t kAnyStart = UINT32_MAX;
// The words of an indirect draw's arguments: counts, starts and, for an indexed draw, the base vertex.
constexpr uint32_t kIndirectArguments = 4;
constexpr uint32_t kIndexedIndirectArguments = 5;

} // namespace

void CDevice::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    WriteCreationContents();
    DrawDirect({.Indexed = false, .VertexCount = vertexCount, .StartVertex = startVertex}, kAnyStart);
}

void CDevice::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    WriteCreationContents();
    DrawDirect({.Indexed = true, .VertexCount = indexCount, .StartVertex = startIndex, .BaseVertex = baseVertex},
               kAnyStart);
}

void CDevice::DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex, uint32_t startInstance)
{
    WriteCreationContents();
    DrawDirect({.Indexed = false,
                .VertexCount = vertexCount,
                .StartVertex = startVertex,
                .InstanceCount = instanceCount,
                .StartInstance = startInstance},
               kMostInstancedStartVertex);
}

void CDevice::DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex, int32_t baseVertex,
                                   uint32_t startInstance)
{
    WriteCreationContents();
    DrawDirect({.Indexed = true,
                .VertexCount = indexCount,
                .StartVertex = startIndex,
                .InstanceCount = instanceCount,
                .StartInstance = startInstance,
                .BaseVertex = baseVertex},
               kAnyStart);
}

// The index-buffer tracker sees the draw as asked for, the processor with its start clamped to `mostStart` and, for
// an indexed draw that begins behind the last index, moved behind the buffer's last page so that it reads zeros. The
// moved offset is given back after the draw, also after one that the predicate skipped.
void CDevice::DrawDirect(const SDrawParameters& parameters, uint32_t mostStart)
{
    Orrin3D::CPublicPrimitiveProcessor& primitives = GetContext().GetPrimitiveProcessor();
    SDrawParameters hardware = parameters;
    hardware.StartVertex = std::min(parameters.StartVertex, mostStart);
    if (m_VertexBufferWA.BeginDraw(parameters)) {
        State().InputAssembler().SetIndexBufferOffset(m_VertexBufferWA.GetOverrunOffset());
        hardware.StartVertex = CVertexBufferWA::kOverrunStartIndex;
    }
    primitives.SetParameters(hardware);
    State().Record().DrawCounts = {{.Vertices = parameters.VertexCount, .Instances = parameters.InstanceCount}};
    if (m_HasTopology && !IsPredicatedOff()) {
        IssueDraw(primitives.GetDrawSize(), [&](CCommandWriter& writer) {
            primitives.EmitDraw(writer);
            return Orrin3D::Status::Success;
        });
    }
    if (const std::optional<uint32_t> offset = m_VertexBufferWA.EndDraw()) {
        State().InputAssembler().SetIndexBufferOffset(*offset);
    }
    CountDraw();
}

void CDevice::DrawAuto()
{
    WriteCreationContents();
    Orrin3D::CPublicPrimitiveProcessor& primitives = GetContext().GetPrimitiveProcessor();
    primitives.SetParameters({});
    State().Record().DrawCounts.reset();
    if (m_HasTopology && !IsPredicatedOff()) {
        if (IsDeferred() && primitives.CountsRecordedDrawAutoWhenListRuns()) {
            static_cast<void>(GetContext().GetTransport().FlushCommandTransport(Orrin3D::Flush::Everything));
        }
        IssueDraw(primitives.GetDrawAutoSize(),
                  [&](CCommandWriter& writer) { return primitives.EmitDrawAuto(writer); });
    }
    CountDraw();
}

void CDevice::DrawInstancedIndirect(CResource& arguments, uint32_t offset)
{
    WriteCreationContents();
    DrawIndirect(false, arguments, offset);
}

void CDevice::DrawIndexedInstancedIndirect(CResource& arguments, uint32_t offset)
{
    WriteCreationContents();
    DrawIndirect(true, arguments, offset);
}

// The argument buffer is referenced by the command, so a batch without room for it in its allocation list is
// flushed and the draw written again.
void CDevice::DrawIndirect(bool indexed, CResource& arguments, uint32_t offset)
{
    Orrin3D::CPublicPrimitiveProcessor& primitives = GetContext().GetPrimitiveProcessor();
    // A processor without a command of its own for this still has to draw what the buffer says, as the runtime lets
    // an application of feature level 10.0 make the call. A recording cannot know the arguments before its list
    // runs, and is left to the processor as before.
    if (primitives.GetDrawIndirectSize() == 0 && !IsDeferred()) {
        return DrawIndirectFromCpu(indexed, arguments, offset);
    }
    primitives.SetParameters({.Indexed = indexed});
    State().Record().DrawCounts.reset();
    if (m_HasTopology && !IsPredicatedOff()) {
        IssueDraw(primitives.GetDrawIndirectSize(), [&](CCommandWriter& writer) {
            return primitives.EmitDrawIndirect(writer, arguments.GetHardwareResource(), offset);
        });
    }
    CountDraw();
}

// Reads the arguments once the work before has written them, through the device's own map, and makes the direct draw
// that they describe. Arguments past the buffer's end draw nothing.
void CDevice::DrawIndirectFromCpu(bool indexed, CResource& arguments, uint32_t offset)
{
    std::array<uint32_t, kIndexedIndirectArguments> values = {};
    const uint32_t size = (indexed ? kIndexedIndirectArguments : kIndirectArguments) * sizeof(uint32_t);
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    if (uint64_t{offset} + size > arguments.GetMip(0).TexelWidth ||
        ResourceMap(arguments, 0, D3D10_DDI_MAP_READ, 0, mapped) != S_OK) {
        CountDraw();
        return;
    }
    if (mapped.pData) {
        std::memcpy(values.data(), static_cast<const std::byte*>(mapped.pData) + offset, size);
    }
    ResourceUnmap(arguments, 0);
    if (!mapped.pData) {
        CountDraw();
    } else if (indexed) {
        DrawIndexedInstanced(values[0], values[1], values[2], static_cast<int32_t>(values[3]), values[4]);
    } else {
        DrawInstanced(values[0], values[1], values[2], values[3]);
    }
}

// A draw that fails ends silently: the runtime has no way to hear of it. Either way the frame counts it as drawn with
// the bound geometry shader, which the path indicator shows.
template <typename Writer>
void CDevice::IssueDraw(uint32_t size, Writer&& write)
{
    if (Succeeded(Execute(SubmissionMode::Graphics, size, write))) {
        m_Outputs.Written = true;
    }
    m_Indicator.NoteDraw();
}

// Only the driver's own processor can be asked; a generation without one has no compute shaders either.
void CDevice::Dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    WriteCreationContents();
    if (RecordsCpuCompute()) {
        if (x != 0 && y != 0 && z != 0) {
            RecordCpuDispatch(x, y, z);
        }
        return;
    }
    Orrin3D::CRyssComputeGroupProcessor* groups = GetContext().GetComputeGroupProcessor();
    if (!groups || !State().Record().ComputeShader || x == 0 || y == 0 || z == 0) {
        return;
    }
    static_cast<void>(Execute(SubmissionMode::Compute, groups->GetDispatchSize(),
                              [&](CCommandWriter& writer) { return groups->EmitDispatch(writer, x, y, z); }));
}

// The processor reads the group counts when it reaches the command, so it is sent at once.
void CDevice::DispatchIndirect(CResource& arguments, uint32_t offset)
{
    WriteCreationContents();
    if (RecordsCpuCompute()) {
        RecordCpuDispatchIndirect(arguments, offset);
        return;
    }
    Orrin3D::CRyssComputeGroupProcessor* groups = GetContext().GetComputeGroupProcessor();
    if (!groups || !State().Record().ComputeShader) {
        return;
    }
    const Orrin3D::Status status =
        Execute(SubmissionMode::Compute, groups->GetDispatchIndirectSize(), [&](CCommandWriter& writer) {
            return groups->EmitDispatchIndirect(writer, arguments.GetHardwareResource(), offset);
        });
    if (Succeeded(status)) {
        static_cast<void>(Flush());
    }
}

// A draw is skipped when the predicate's result equals the predicate value. A result that is not there yet draws,
// unless the device waits for it: where the processor does not predicate by itself, and the application did not
// promise that it would not mind a draw.
bool CDevice::TestPredicate(bool mayWait)
{
    // A recording cannot learn the answer, which comes only when its list runs, and no wait would bring it: the work
    // is recorded, and the draws of a processor that predicates by itself carry the predicate into the list; on
    // another, the batches of the work carry a test that the list makes when it runs (SetPredication).
    if (IsDeferred()) {
        return false;
    }
    return AnswersPredicate(*m_Predicate, m_PredicateValue, mayWait);
}

bool CDevice::AnswersPredicate(CQuery& predicate, BOOL value, bool mayWait)
{
    const uint32_t flags = mayWait ? 0u : uint32_t{D3D10_DDI_GET_DATA_DO_NOT_FLUSH};
    // Room for the largest result, should the runtime let another kind of query predicate.
    std::array<uint64_t, sizeof(Orrin3D::SPipelineStatisticsResult) / sizeof(uint64_t)> data = {};
    HRESULT answer = QueryGetData(predicate, flags, data.data());
    while (answer == DXGI_DDI_ERR_WASSTILLDRAWING && mayWait && !predicate.IsPredicateHint()) {
        _mm_pause();
        predicate.AwaitSubmittedEnd();
        answer = QueryGetData(predicate, flags, data.data());
    }
    BOOL result = 0;
    std::memcpy(&result, data.data(), sizeof(result));
    return answer == S_OK && MatchesPredicateValue(result, value);
}

} // namespace D3D10
