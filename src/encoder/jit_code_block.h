// The handle of one block of executable memory and of the constant data that the code in it reads.
#pragma once

#include "encoder/jit_memory_manager.h"

#include <cstdint>
#include <memory>

namespace WGFShaderCompilerEncoder {

class JitCodeBlock {
public:
    // Takes a reference to the memory manager, making it when there is none. Throws std::bad_alloc.
    JitCodeBlock();
    ~JitCodeBlock();
    JitCodeBlock(const JitCodeBlock&) = delete;
    JitCodeBlock& operator=(const JitCodeBlock&) = delete;

    // Gives the block and the constant data back; the manager reference and the serial stay.
    void Reset();

    // The executable address, or null when there is no block.
    [[nodiscard]] uint8_t* GetCode() const;
    // Replaces the block by one of at least `size` bytes and reports its usable size. Throws std::bad_alloc when the
    // system refuses memory.
    [[nodiscard]] uint8_t* Allocate(uint32_t size, uint32_t* capacity);
    // Moves the first `usedBytes` into a new block of at least `newSize` bytes; the old block stays when the new one
    // cannot be had. Throws std::bad_alloc when the system refuses memory.
    [[nodiscard]] uint8_t* Reallocate(uint32_t newSize, uint32_t usedBytes, uint32_t* capacity);

    [[nodiscard]] uint64_t GetCodeSize() const { return m_CodeSize; }
    void SetCodeSize(uint64_t size) { m_CodeSize = size; }
    [[nodiscard]] uint64_t GetConstantData() const { return m_ConstantData; }
    void SetConstantData(uint64_t address) { m_ConstantData = address; }
    // The storage that holds the constant data; the block frees it.
    void SetConstantBuffer(std::unique_ptr<uint8_t[]> buffer) { m_ConstantBuffer = std::move(buffer); }
    [[nodiscard]] uint32_t GetConstantSize() const { return m_ConstantSize; }
    void SetConstantSize(uint32_t size) { m_ConstantSize = size; }
    [[nodiscard]] uint32_t GetSerial() const { return m_Serial; }

private:
    void FreeBlock();

    JitBlock* m_Block = nullptr;
    uint64_t m_CodeSize = 0;
    CJitMemoryManager* m_Manager = nullptr;
    uint64_t m_ConstantData = 0;
    std::unique_ptr<uint8_t[]> m_ConstantBuffer;
    uint32_t m_ConstantSize = 0;
    uint32_t m_Serial = 0;
};

} // namespace WGFShaderCompilerEncoder
