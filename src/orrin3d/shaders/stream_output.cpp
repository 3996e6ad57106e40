/*
 * Builds the description of stream-output writes. Create checks and copies the entries and strides
 * into a new object, and hands it out only once all of that has worked. The signatures start
 * without declarations and are filled afterwards through the two declare methods.
 */
#include "orrin3d/shaders/stream_output.h"

#include "orrin3d/shaders/geometry_shader.h"

namespace Orrin3D {

CStreamOutput::CStreamOutput()
    : m_InputSignature(GeometryInputRegisterCount(ShaderLevel::Model5_0)),
      m_OutputSignature(VertexRegisterCount(ShaderLevel::Model5_0))
{
}

Status CStreamOutput::Create(std::span<const SStreamOutputDeclaration> entries, std::span<const uint32_t> strides,
                             uint32_t rasterizedStream, Plinth::CRef<CStreamOutput>& streamOutput)
{
    // Cleared first, so a failed call leaves the caller with null and not with an earlier object.
    streamOutput.Reset();
    if (strides.size() > kStreamOutputBufferCount) {
        return Status::Failed;
    }
    Plinth::CRef<CStreamOutput> created = new CStreamOutput;
    if (!created) {
        return Status::OutOfMemory;
    }
    RETURN_IF_FAILED(CatchOutOfMemory([&] { created->m_Entries.resize(entries.size()); }));
    for (uint32_t index = 0; index < entries.size(); ++index) {
        RETURN_IF_FAILED(created->SetDeclaration(index, entries[index]));
    }
    // The size check above keeps this copy inside the array. Slots without a stride stay 0.
    std::ranges::copy(strides, created->m_Strides.begin());
    created->m_StrideCount = static_cast<uint32_t>(strides.size());
    created->m_RasterizedStream = rasterizedStream;
    streamOutput = std::move(created);
    return Status::Success;
}

Status CStreamOutput::SetDeclaration(uint32_t index, const SStreamOutputDeclaration& entry)
{
    if (index >= m_Entries.size() || entry.Buffer >= kStreamOutputBufferCount) {
        return Status::Failed;
    }
    // Gaps mark their buffer too: entries for buffers 0 and 2 give the bits 101, two used buffers.
    m_UsedBuffers.set(entry.Buffer);
    m_Entries[index] = entry;
    return Status::Success;
}

void CStreamOutput::DeclareSignatureInput(uint32_t number, SystemValue value, ComponentMask mask)
{
    // Without a register there is nothing to declare in the signature, so a flag records the use.
    if (number == SStreamOutputDeclaration::kNoRegister && value == SystemValue::PrimitiveId) {
        m_UsesPrimitiveId = true;
    } else {
        m_InputSignature.DeclareComponents(number, value, mask);
    }
}

void CStreamOutput::DeclareSignatureOutput(uint32_t number, SystemValue value, ComponentMask mask)
{
    m_OutputSignature.DeclareComponents(number, value, mask, number);
}

uint32_t CStreamOutput::GetRegisterEntryCount() const
{
    return static_cast<uint32_t>(std::ranges::count(m_Entries, false, &SStreamOutputDeclaration::IsGap));
}

} // namespace Orrin3D
