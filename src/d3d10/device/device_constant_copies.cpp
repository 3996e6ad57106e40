// Copies into constant buffers that a deferred context records. The draws of a list push the constants that they read
// of the application's buffers, gathered from the buffer's memory on the CPU when each batch is submitted, and the
// buffer's present contents lie in a slot that each discard moves. A copy drawn by the processor would reach neither
// in time: the gathering would not wait for it, and it would write the slot that the buffer had when it was recorded.
// So such a copy is done when the list runs, between its batches, on the CPU, as the immediate context does it.

#include "d3d10/device/command_list.h"
#include "d3d10/device/device.h"
#include "d3d10/resources/resource.h"
#include "orrin3d/transport/buffer_resource.h"
#include "plinth/memory_copy.h"

#include <cstring>
#include <vector>

namespace D3D10 {
namespace {

bool IsConstantBuffer(const CResource& resource)
{
    return resource.GetClass() == ResourceClass::ConstantBuffer;
}

// A constant buffer's present contents, which always lie in memory that the CPU reads.
const std::byte* ConstantsOf(CResource& buffer)
{
    const Orrin3D::CConstantBufferResource* constants = Orrin3D::AsConstantBuffer(&buffer.GetHardwareResource());
    return constants ? static_cast<const std::byte*>(constants->GetCpuData()) : nullptr;
}

// Whether the clone has memory of the recording's own, which holds what the recording wrote into it.
bool HoldsRecordedMemory(CResource& resource)
{
    return &resource.GetMemoryOwner() != &resource.GetLayoutOwner();
}

// Bytes of a source buffer written into a constant buffer on the immediate device when the list runs. A source whose
// contents the recording itself wrote is read at once, for those are final; any other is read as it is then.
class CConstantBufferCopy final : public Orrin3D::IRecordedCpuWork {
public:
    CConstantBufferCopy(CDevice& device, CResource& destination, uint32_t offset, uint32_t size)
        : m_Device(device), m_Destination(&destination), m_Offset(offset), m_Size(size)
    {
    }

    void ReadAtRun(CResource& source, uint32_t sourceOffset)
    {
        m_Source = &source;
        m_SourceOffset = sourceOffset;
    }

    // The write is skipped when the list runs where the predicate that the recording set answers the value then.
    void SkipWhen(CQuery& predicate, BOOL value)
    {
        m_Predicate = &predicate;
        m_PredicateValue = value;
    }

    [[nodiscard]] bool ReadNow(const std::byte* bytes)
    {
        if (!bytes) {
            return false;
        }
        return Succeeded(Orrin3D::CatchOutOfMemory([&] { m_Bytes.assign(bytes, bytes + m_Size); }));
    }

    // The source's bytes are taken aside first: a write into part of a buffer maps it again, which can move the
    // contents of a constant buffer that is also the source.
    Orrin3D::Status Run() override
    {
        if (m_Predicate && m_Device.AwaitsPredicateSkip(*m_Predicate, m_PredicateValue)) {
            return Orrin3D::Status::Success;
        }
        if (!m_Source) {
            m_Device.WriteConstantBufferBytes(*m_Destination, m_Offset, m_Bytes);
            return Orrin3D::Status::Success;
        }
        std::vector<std::byte> bytes;
        RETURN_IF_FAILED(ReadSource(bytes));
        m_Device.WriteConstantBufferBytes(*m_Destination, m_Offset, bytes);
        return Orrin3D::Status::Success;
    }

private:
    Orrin3D::Status ReadSource(std::vector<std::byte>& bytes) const
    {
        if (IsConstantBuffer(*m_Source)) {
            const std::byte* constants = ConstantsOf(*m_Source);
            if (!constants) {
                return Orrin3D::Status::Failed;
            }
            return Orrin3D::CatchOutOfMemory(
                [&] { bytes.assign(constants + m_SourceOffset, constants + m_SourceOffset + m_Size); });
        }
        D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
        if (FAILED(m_Device.ResourceMap(*m_Source, 0, D3D10_DDI_MAP_READ, 0, mapped)) || !mapped.pData) {
            return Orrin3D::Status::Failed;
        }
        const auto* from = static_cast<const std::byte*>(mapped.pData) + m_SourceOffset;
        const Orrin3D::Status status = Orrin3D::CatchOutOfMemory([&] { bytes.assign(from, from + m_Size); });
        m_Device.ResourceUnmap(*m_Source, 0);
        return status;
    }

    CDevice& m_Device;
    CRef<CResource> m_Destination;
    uint32_t m_Offset;
    uint32_t m_Size;
    CRef<CResource> m_Source;
    uint32_t m_SourceOffset = 0;
    std::vector<std::byte> m_Bytes;
    CRef<CQuery> m_Predicate;
    BOOL m_PredicateValue = 0;
};

} // namespace

bool CDevice::RecordConstantBufferCopy(CResource& destination, uint32_t offset, CResource& source,
                                       uint32_t sourceOffset, uint32_t size)
{
    // Under a predicate the copy is drawn, so that it is skipped with the rest of the predicated work.
    CCommandList* list = GetRecordedCommandList();
    if (!list || HasPredicate() || !IsConstantBuffer(destination)) {
        return false;
    }
    CResource& sourceMemory = source.GetMemoryOwner();
    const bool readNow = HoldsRecordedMemory(source);
    if (readNow && !IsConstantBuffer(source)) {
        return false;
    }
    // What the recording wrote into the destination goes into the buffer that it stands for first, and the clone
    // stands for that buffer again, so that the copy and the draws after it reach the buffer itself.
    if (HoldsRecordedMemory(destination) && !RecordHandBack(destination)) {
        SetError(E_OUTOFMEMORY);
        return true;
    }
    CRef<CConstantBufferCopy> copy =
        Plinth::MakeRef<CConstantBufferCopy>(GetOwner(), destination.GetLayoutOwner(), offset, size);
    const std::byte* recorded = readNow ? ConstantsOf(sourceMemory) : nullptr;
    bool noted = copy && (readNow ? copy->ReadNow(recorded ? recorded + sourceOffset : nullptr) : true);
    if (noted && !readNow) {
        copy->ReadAtRun(sourceMemory, sourceOffset);
    }
    noted = noted && Succeeded(GetContext().GetTransport().RecordCpuWork(*copy));
    if (!noted) {
        SetError(E_OUTOFMEMORY);
    }
    return true;
}

// An update of a whole constant buffer under a predicate that the recording set: the recording cannot learn the
// answer, and the list's batches would hand what it wrote into the clone back to the buffer whatever the predicate
// said (Direct3D 11.3, 20.2), so the bytes are written when the list runs, unless the predicate then skips them.
bool CDevice::RecordPredicatedConstantBufferUpdate(CResource& buffer, const void* data)
{
    if (!GetRecordedCommandList() || !HasPredicate() || !IsConstantBuffer(buffer)) {
        return false;
    }
    if (HoldsRecordedMemory(buffer) && !RecordHandBack(buffer)) {
        SetError(E_OUTOFMEMORY);
        return true;
    }
    CRef<CConstantBufferCopy> update = Plinth::MakeRef<CConstantBufferCopy>(GetOwner(), buffer.GetLayoutOwner(), 0,
                                                                            buffer.GetSubresourceWidthInElements(0));
    bool noted = update && update->ReadNow(static_cast<const std::byte*>(data));
    if (noted) {
        update->SkipWhen(m_Predicate->GetOriginal(), m_PredicateValue);
    }
    noted = noted && Succeeded(GetContext().GetTransport().RecordCpuWork(*update));
    if (!noted) {
        SetError(E_OUTOFMEMORY);
    }
    return true;
}

// Records the write of all that the clone holds into the buffer that it stands for, and lets the clone leave its
// memory, which the list keeps for the draws recorded before.
bool CDevice::RecordHandBack(CResource& clone)
{
    const uint32_t width = clone.GetSubresourceWidthInElements(0);
    CRef<CConstantBufferCopy> handBack =
        Plinth::MakeRef<CConstantBufferCopy>(GetOwner(), clone.GetLayoutOwner(), 0, width);
    if (!handBack || !handBack->ReadNow(ConstantsOf(clone.GetMemoryOwner())) ||
        Failed(GetContext().GetTransport().RecordCpuWork(*handBack))) {
        return false;
    }
    clone.LeaveAllocation();
    RefreshBindingsOf(D3D10_DDI_BIND_CONSTANT_BUFFER);
    return true;
}

bool CDevice::HandBackRecordedConstants(CResource& clone)
{
    return !IsConstantBuffer(clone) || !HoldsRecordedMemory(clone) || RecordHandBack(clone);
}

// A write of all of the buffer takes a slot of its own, as a discard does, which the bound stages see only once the
// runtime sends their constant buffers again.
void CDevice::WriteConstantBufferBytes(CResource& buffer, uint32_t offset, std::span<const std::byte> bytes)
{
    const bool whole = offset == 0 && bytes.size() >= buffer.GetSubresourceWidthInElements(0);
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    if (!MapConstantBuffer(buffer, 0, whole ? D3D10_DDI_MAP_WRITE_DISCARD : D3D10_DDI_MAP_WRITE, 0, mapped)) {
        return;
    }
    if (whole) {
        RefreshBindingsOf(D3D10_DDI_BIND_CONSTANT_BUFFER);
    }
    std::memcpy(static_cast<std::byte*>(mapped.pData) + offset, bytes.data(), bytes.size());
    DynamicConstantBufferUnmap(buffer, 0);
}

} // namespace D3D10
