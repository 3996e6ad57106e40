#include "encoder/jit_code_block.h"

#include <atomic>
#include <cstring>

namespace WGFShaderCompilerEncoder {

namespace {

std::atomic<uint32_t> g_LastSerial{0};

uint8_t* AddressOf(const JitBlock* block)
{
    return block ? reinterpret_cast<uint8_t*>(block->Address) : nullptr;
}

} // namespace

JitCodeBlock::JitCodeBlock() : m_Manager(CJitMemoryManager::GetInstance()), m_Serial(++g_LastSerial) {}

JitCodeBlock::~JitCodeBlock()
{
    FreeBlock();
    m_Manager->ReleaseInstance();
}

void JitCodeBlock::FreeBlock()
{
    if (m_Block) {
        m_Manager->Free(m_Block);
        m_Block = nullptr;
    }
    m_CodeSize = 0;
}

void JitCodeBlock::Reset()
{
    FreeBlock();
    m_ConstantBuffer.reset();
    m_ConstantData = 0;
    m_ConstantSize = 0;
}

uint8_t* JitCodeBlock::GetCode() const
{
    return AddressOf(m_Block);
}

uint8_t* JitCodeBlock::Allocate(uint32_t size, uint32_t* capacity)
{
    FreeBlock();
    m_Block = m_Manager->Allocate(size, capacity);
    return AddressOf(m_Block);
}

uint8_t* JitCodeBlock::Reallocate(uint32_t newSize, uint32_t usedBytes, uint32_t* capacity)
{
    JitBlock* replacement = m_Manager->Allocate(newSize, capacity);
    if (!replacement) {
        return nullptr;
    }
    if (m_Block && usedBytes != 0) {
        std::memcpy(AddressOf(replacement), AddressOf(m_Block), usedBytes);
    }
    if (m_Block) {
        m_Manager->Free(m_Block);
    }
    m_Block = replacement;
    return AddressOf(m_Block);
}

} // namespace WGFShaderCompilerEncoder
