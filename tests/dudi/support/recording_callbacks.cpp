/*
 * Plays a graphics device on plain memory: buffers are guarded blocks, and a handle is the index
 * of its entry in m_Buffers. Data flows from a map, which opens the block and hands out its
 * address, through the bound vertex and index buffers to a draw, which copies the bytes it would
 * read into Draws. The bindings persist between draws, so the Set calls must come before the draw
 * that relies on them. Buffers must still be mapped when drawn, because the draw reads them at
 * once.
 */
#include "recording_callbacks.h"

#include <gtest/gtest.h>

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace DUDI::Testing {

namespace {

// Returned by MapBuffer for a refused map; the other calls report success as 0.
constexpr uint32_t kRefused = 0x80004005;

size_t PageSize()
{
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// Both system calls work on whole pages, and mprotect also needs a page-aligned start, so callers
// pass the start of the body and not the data pointer.
void Protect(uint8_t* start, size_t size, bool accessible)
{
#ifdef _WIN32
    DWORD old;
    VirtualProtect(start, size, accessible ? PAGE_READWRITE : PAGE_NOACCESS, &old);
#else
    mprotect(start, size, accessible ? PROT_READ | PROT_WRITE : PROT_NONE);
#endif
}

} // namespace

// The block ends exactly at the guard page behind it, and a guard page stands before it.
CGuardedBlock::CGuardedBlock(uint32_t size) : m_Size(size)
{
    const size_t page = PageSize();
    // Rounds up to whole pages. With 4096-byte pages, a size of 100 gives a body of 4096 and a
    // reservation of 12288.
    const size_t body = (size + page - 1) / page * page;
    m_Reserved = body + 2 * page;
#ifdef _WIN32
    m_Base = static_cast<uint8_t*>(VirtualAlloc(nullptr, m_Reserved, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
#else
    // mmap reports failure as MAP_FAILED, which is not a null pointer.
    void* base = mmap(nullptr, m_Reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    m_Base = base == MAP_FAILED ? nullptr : static_cast<uint8_t*>(base);
#endif
    // Pushes the data to the end of the body: for size 100 it starts 3996 bytes in, so byte 100 is
    // the first of the rear guard page. The padding in front opens together with the data.
    m_Data = m_Base + page + (body - size);
}

CGuardedBlock::~CGuardedBlock()
{
#ifdef _WIN32
    // MEM_RELEASE demands a size of 0 and frees the whole reservation, whereas munmap needs the
    // full length kept in m_Reserved.
    VirtualFree(m_Base, 0, MEM_RELEASE);
#else
    munmap(m_Base, m_Reserved);
#endif
}

void CGuardedBlock::SetAccessible(bool accessible)
{
    const size_t page = PageSize();
    uint8_t* first = m_Base + page;
    Protect(first, (m_Data + m_Size) - first, accessible);
}

CRecordingCallbacks::~CRecordingCallbacks()
{
    // Released buffers are freed here too, since ReleaseBuffer only marks them.
    for (SBuffer& buffer : m_Buffers) {
        delete buffer.Block;
    }
}

uint32_t CRecordingCallbacks::Allocate(uint32_t size, BufferHandle* handle)
{
    *handle = m_Buffers.size();
    // The handle was taken before this push, so it is the new entry's index. The block starts
    // inaccessible, which matches Mapped being false.
    m_Buffers.push_back({new CGuardedBlock(size), false, false});
    return 0;
}

uint32_t CRecordingCallbacks::AllocateVertexBuffer(uint32_t size, BufferHandle* handle)
{
    return Allocate(size, handle);
}

uint32_t CRecordingCallbacks::AllocateIndexBuffer(uint32_t size, BufferHandle* handle)
{
    return Allocate(size, handle);
}

uint32_t CRecordingCallbacks::ReleaseBuffer(BufferHandle handle)
{
    EXPECT_LT(handle, m_Buffers.size());
    EXPECT_FALSE(m_Buffers[handle].Mapped) << "released while mapped";
    // The entry and its block stay, so later handles do not shift and the address is not reused: a
    // stale pointer into an unmapped buffer still faults.
    m_Buffers[handle].Released = true;
    ++Releases;
    return 0;
}

uint32_t CRecordingCallbacks::MapBuffer(BufferHandle handle, uint32_t subresource, OutputMapType type, uint32_t flags,
                                        void** data)
{
    EXPECT_EQ(subresource, 0u);
    EXPECT_EQ(flags, 0u);
    // The number is the count of earlier maps, refused ones included, so a retry after refused map
    // 0 is map 1.
    const bool refused = RefuseMap(static_cast<uint32_t>(Maps.size()));
    Maps.push_back({handle, type, refused});
    if (refused) {
        return kRefused;
    }
    EXPECT_FALSE(m_Buffers[handle].Mapped) << "mapped twice";
    m_Buffers[handle].Mapped = true;
    m_Buffers[handle].Block->SetAccessible(true);
    *data = m_Buffers[handle].Block->Data();
    return 0;
}

uint32_t CRecordingCallbacks::UnmapBuffer(BufferHandle handle, uint32_t)
{
    EXPECT_TRUE(m_Buffers[handle].Mapped) << "unmapped while not mapped";
    m_Buffers[handle].Mapped = false;
    m_Buffers[handle].Block->SetAccessible(false);
    return 0;
}

uint32_t CRecordingCallbacks::SetVertexBuffer(BufferHandle handle, uint32_t stride, uint32_t offset)
{
    m_VertexBuffer = handle;
    m_Stride = stride;
    m_VertexOffset = offset;
    return 0;
}

uint32_t CRecordingCallbacks::SetIndexBuffer(BufferHandle handle, uint32_t format, uint32_t offset)
{
    // DrawIndexed reads every index as four bytes, so a single format is expected.
    EXPECT_EQ(format, 42u);
    m_IndexBuffer = handle;
    m_IndexOffset = offset;
    return 0;
}

std::vector<uint8_t> CRecordingCallbacks::VertexBytes(uint32_t index) const
{
    const CGuardedBlock& block = *m_Buffers[m_VertexBuffer].Block;
    // Computed in 64 bits so that a large index cannot wrap back into range. Offset 64, stride 32
    // and index 3 give 160, and the block must hold at least 192 bytes.
    const uint64_t start = m_VertexOffset + uint64_t{index} * m_Stride;
    EXPECT_LE(start + m_Stride, block.Size()) << "draw reads past the vertex buffer";
    if (start + m_Stride > block.Size()) {
        return {};
    }
    return std::vector<uint8_t>(block.Data() + start, block.Data() + start + m_Stride);
}

uint32_t CRecordingCallbacks::NextDrawResult()
{
    return DrawResult(m_DrawNumber++);
}

uint32_t CRecordingCallbacks::Draw(uint32_t vertexCount, uint32_t startVertex, uint32_t vertexBufferDraws)
{
    EXPECT_TRUE(m_Buffers[m_VertexBuffer].Mapped) << "draw from an unmapped vertex buffer";
    SRecordedDraw draw{false, vertexCount, vertexBufferDraws, kNoDrawCount, m_Stride, {}};
    for (uint32_t v = 0; v < vertexCount; ++v) {
        draw.Vertices.push_back(VertexBytes(startVertex + v));
    }
    // Recorded before the result is chosen, so a draw that returns a failure is still in Draws.
    Draws.push_back(std::move(draw));
    return NextDrawResult();
}

uint32_t CRecordingCallbacks::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex,
                                          uint32_t vertexBufferDraws, uint32_t indexBufferDraws)
{
    EXPECT_TRUE(m_Buffers[m_VertexBuffer].Mapped && m_Buffers[m_IndexBuffer].Mapped) << "draw from an unmapped buffer";
    SRecordedDraw draw{true, indexCount, vertexBufferDraws, indexBufferDraws, m_Stride, {}};
    const CGuardedBlock& indices = *m_Buffers[m_IndexBuffer].Block;
    for (uint32_t i = 0; i < indexCount; ++i) {
        const uint64_t at = m_IndexOffset + 4 * (uint64_t{startIndex} + i);
        EXPECT_LE(at + 4, indices.Size()) << "draw reads past the index buffer";
        if (at + 4 > indices.Size()) {
            // Stops before touching the guard page; the recorded draw then holds fewer vertices
            // than its Count.
            break;
        }
        uint32_t index = 0;
        std::memcpy(&index, indices.Data() + at, 4);
        // Unsigned wraparound makes a negative base work: index 5 with base -2 gives vertex 3.
        draw.Vertices.push_back(VertexBytes(static_cast<uint32_t>(index + baseVertex)));
    }
    Draws.push_back(std::move(draw));
    return NextDrawResult();
}

} // namespace DUDI::Testing
