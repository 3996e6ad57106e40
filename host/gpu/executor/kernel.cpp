/*
 * Decodes an instruction when execution first reaches its offset and returns the stored result
 * from then on.
 */
#include "host/gpu/executor/kernel.h"

#include "host/gpu/fault.h"

namespace Host::Gpu {

const SInstruction& CKernel::At(uint32_t offset)
{
    constexpr uint32_t kAlignment = 8;
    if (offset >= m_Code.size() || offset % kAlignment != 0) {
        Fail("execution leaves the kernel");
    }
    const uint32_t index = offset / kAlignment;
    if (index >= m_Decoded.size()) {
        // Growing the vector moves the pointers, not the instructions, so references returned
        // earlier stay valid.
        m_Decoded.resize(index + 1);
    }
    std::unique_ptr<SInstruction>& decoded = m_Decoded[index];
    if (!decoded) {
        decoded = std::make_unique<SInstruction>(DecodeInstruction(m_Generation, m_Code.subspan(offset)));
    }
    return *decoded;
}

} // namespace Host::Gpu
