/*
 * Places test data directly before an inaccessible page and presents it as a mapped buffer object.
 * CGuardedBlock owns the pages; CTestBuffer copies the data into them, creates the resource and
 * keeps it mapped to that memory until its destructor, so the block must outlive the mapping.
 */
#include "tests/dudi/support/guarded_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace DUDI::Test {

namespace {

constexpr size_t kPage = 65536; // a multiple of the page size on both targets

uint8_t* MapPages(size_t bytes)
{
#ifdef _WIN32
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not null, so it is translated to give callers one test
    // for both platforms.
    return mapping == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapping);
#endif
}

void ProtectPage(uint8_t* page)
{
#ifdef _WIN32
    DWORD old = 0;
    VirtualProtect(page, kPage, PAGE_NOACCESS, &old);
#else
    mprotect(page, kPage, PROT_NONE);
#endif
}

void UnmapPages(uint8_t* mapping, size_t bytes)
{
#ifdef _WIN32
    static_cast<void>(bytes);
    // MEM_RELEASE demands a size of 0 and the address that VirtualAlloc returned, whereas munmap
    // needs the full length.
    VirtualFree(mapping, 0, MEM_RELEASE);
#else
    munmap(mapping, bytes);
#endif
}

} // namespace

CGuardedBlock::CGuardedBlock(size_t bytes)
{
    // Rounds up and adds a page, so even 0 bytes get one. For 100 bytes there are 2 data pages,
    // the guard starts at 131072 and the data at 130972. The start is therefore only as aligned as
    // the size allows.
    const size_t dataPages = (bytes + kPage - 1) / kPage + 1;
    m_MappingBytes = (dataPages + 1) * kPage;
    m_Mapping = MapPages(m_MappingBytes);
    if (!m_Mapping) {
        throw std::bad_alloc();
    }
    uint8_t* guard = m_Mapping + dataPages * kPage;
    ProtectPage(guard);
    m_Data = guard - bytes;
}

CGuardedBlock::~CGuardedBlock()
{
    UnmapPages(m_Mapping, m_MappingBytes);
}

CTestBuffer::CTestBuffer(const void* data, uint32_t bytes) : m_Block(bytes)
{
    // An empty buffer may come with a null pointer, which memcpy must not be given.
    if (bytes != 0) {
        std::memcpy(m_Block.Data(), data, bytes);
    }
    D3D10DDI_MIPINFO level = {bytes, 1, 1, bytes, 1, 1};
    D3D11DDIARG_CREATERESOURCE description = {};
    description.pMipInfoList = &level;
    description.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
    description.Format = DXGI_FORMAT_UNKNOWN;
    description.SampleDesc = {1, 0};
    description.MipLevels = 1;
    description.ArraySize = 1;
    description.BindFlags = 1 | 2; // vertex and index buffer
    IResource* resource = nullptr;
    EXPECT_EQ(CreateResource(description, &resource), 0u);
    m_Twin = dynamic_cast<CBuffer*>(resource);
    EXPECT_NE(m_Twin, nullptr);
    const D3D10DDI_MAPPED_SUBRESOURCE mapped = {m_Block.Data(), bytes, bytes};
    m_Twin->MapSubresource(0, static_cast<uint32_t>(MapType::Read), 0, mapped);
}

CTestBuffer::~CTestBuffer()
{
    // Unmapped before deletion; m_Block is freed after this body, once nothing maps it.
    m_Twin->UnmapSubresource(0);
    delete static_cast<IResource*>(m_Twin);
}

void CTestBuffer::MarkRewritten()
{
    for (int i = 0; i < 2; ++i) {
        m_Twin->SetSubresourceDirty(0, false);
        m_Twin->SetSubresourceDirty(0, true);
    }
}

} // namespace DUDI::Test
