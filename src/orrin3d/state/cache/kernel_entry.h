#pragma once

#include "orrin3d/kernels/kernel_program.h"
#include "orrin3d/shaders/cache_data.h"
#include "orrin3d/transport/indirect_state_memory.h"

namespace Orrin3D {

class CStateProcessorCache;

// A kernel program and its copy in the general heap of one context. Its shader holds it; the entries that other
// contexts have for the same shader share the program.
class CKernelProgramCacheData final : public CPublicStateCacheData {
public:
    CKernelProgramCacheData(const CStateProcessorCache& owner, Plinth::CRef<CKernelProgram> program, uint32_t alignment)
        : m_Owner(&owner), m_Program(std::move(program)), m_Block(HeapKind::General, alignment)
    {
    }

    bool BelongsTo(const CStateProcessorCache& cache) const { return m_Owner == &cache; }
    CKernelProgram& Program() const { return *m_Program; }
    uint32_t GetKernelHeapOffset() const { return m_Block.GetHeapOffset(); }

    // Uploads the code, unless the heap still has it.
    Status Refresh(CIndirectStateMemoryManager& memory)
    {
        const std::span<const std::byte> code = m_Program->GetCode();
        return m_Block.NeedsRefresh()
                   ? m_Block.AllocateStateData(memory, code.data(), static_cast<uint32_t>(code.size()))
                   : Status::Success;
    }
    // After the code has changed.
    void RetireStateBlock() { m_Block.ReturnStateBlock(); }

    // Of a shader with a plain and a traced kernel: this is the one in use, and it holds the other.
    Plinth::CRef<CKernelProgramCacheData> Companion;
    bool IsTraced = false;
    // Of a domain shader: the kernel for the patch entry of the hull shader that it was drawn with before, which holds
    // the one before that, and so on.
    Plinth::CRef<CKernelProgramCacheData> EarlierPairing;

private:
    const CStateProcessorCache* m_Owner; // Only compared: an entry may outlive its context.
    Plinth::CRef<CKernelProgram> m_Program;
    CStateBlock m_Block;
};

} // namespace Orrin3D
