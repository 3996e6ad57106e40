/*
 * Copies vertices and indices from CPU memory into upload streams, one for each vertex slot and
 * one for indices, and binds the result through the input assembler. Both setters go through
 * UploadOrUnbind, whose empty upload turns the same binding calls into an unbind.
 */
#include "orrin3d/context/streams/vertex_fetch_stream.h"

#include "orrin3d/context/context.h"

namespace Orrin3D {
namespace {

constexpr uint32_t kInitialBufferSize = 4096;
constexpr uint64_t kLargestUpload = 0x800000;
constexpr uint32_t kUploadAlignment = 64;

// Leaves the upload empty for a size that unbinds.
Status UploadOrUnbind(CResourceStreamManager& stream, const void* data, uint64_t size, SUpload& upload,
                      void** cpuAddress)
{
    if (size == 0 || size > kLargestUpload) {
        stream.MarkUnbound();
    } else {
        RETURN_IF_FAILED(stream.Upload(data, static_cast<uint32_t>(size), kUploadAlignment, upload));
    }
    // An unbinding call reports null here, so the caller has nowhere to write.
    if (cpuAddress) {
        *cpuAddress = upload.CpuAddress;
    }
    return Status::Success;
}

} // namespace

CPrivateVertexFetchStream::CPrivateVertexFetchStream(CContext& context)
    : m_Context(context),
      m_Indices(context.GetResourceManager(), PrivateResourceKind::Indices, Binding::IndexBuffer, kInitialBufferSize)
{
    m_Vertices.fill(
        {context.GetResourceManager(), PrivateResourceKind::Vertices, Binding::VertexBuffer, kInitialBufferSize});
}

Status CPrivateVertexFetchStream::SetVertexData(uint32_t slot, const void* data, uint32_t stride, uint32_t count,
                                                void** cpuAddress)
{
    static_assert(kSlotCount == kVertexBufferCount);
    if (slot >= kSlotCount) {
        return Status::Failed;
    }
    SUpload upload;
    // The product is taken in 64 bits so that the limit sees its real value: 65536 times 65537
    // would wrap to 65536 in 32 bits and pass as a small upload.
    RETURN_IF_FAILED(UploadOrUnbind(m_Vertices[slot], data, uint64_t{stride} * count, upload, cpuAddress));

    CInputAssemblerSetters input = m_Context.GetStateProcessor().InputAssembler();
    input.SetVertexBufferResource(slot, upload.Buffer);
    input.SetVertexBufferOffset(slot, upload.Offset);
    input.SetVertexBufferStride(slot, upload.Buffer ? stride : 0);
    return Status::Success;
}

Status CPrivateVertexFetchStream::SetIndexData(const void* data, DriverFormat format, uint32_t count, void** cpuAddress)
{
    SUpload upload;
    // The format gives bits, so the division comes last: three 16-bit indices make 48 bits, or 6
    // bytes.
    RETURN_IF_FAILED(
        UploadOrUnbind(m_Indices, data, uint64_t{count} * GetBitsPerElement(format) / 8, upload, cpuAddress));

    CInputAssemblerSetters input = m_Context.GetStateProcessor().InputAssembler();
    input.SetIndexBuffer(upload.Buffer);
    input.SetIndexBufferOffset(upload.Offset);
    // An unbind leaves the previous index format in place.
    if (upload.Buffer) {
        input.SetIndexFormat(format);
    }
    return Status::Success;
}

bool CPrivateVertexFetchStream::ReleaseAllBuffers()
{
    bool released = false;
    // The index stream is not part of this; ReleaseIndexBuffer handles it separately.
    for (CResourceStreamManager& stream : m_Vertices) {
        released |= stream.ReleaseIfUnbound();
    }
    return released;
}

} // namespace Orrin3D
