/*
 * Makes, fills and releases two kinds of cache entry: the system routine and zeroed constant
 * buffers. The state cache calls Create on a miss and then Initialize, and Restore when a later
 * lookup finds the memory lost. For the routine, Create only assembles the code and the other two
 * upload it, while a constant buffer is finished within Create.
 */
#include "orrin3d/state/cache/state_cache.h"

#include "orrin3d/kernels/system/system_kernel_program.h"
#include "orrin3d/transport/private_resource.h"
#include "orrin3d/transport/resource_manager.h"
#include "plinth/arithmetic.h"

#include <cstring>

namespace Orrin3D {

// The base class is initialized first, so the code size is read before the program is moved into
// the member.
CWelkSystemInstructionKernelProgramCacheData::CWelkSystemInstructionKernelProgramCacheData(
    Plinth::CRef<CKernelProgram> program, uint32_t alignment)
    : CPrivateStateCacheData(HeapKind::General, alignment, static_cast<uint32_t>(program->GetCode().size())),
      m_Program(std::move(program))
{
}

Status
CWelkSystemInstructionKernelProgramCacheData::Create(const SStateEnvironment& environment, CIndirectStateMemoryManager&,
                                                     const SWelkSystemInstructionKernelProgramCacheKey& key,
                                                     Plinth::CRef<CWelkSystemInstructionKernelProgramCacheData>& data)
{
    data.Reset();
    Plinth::CRef<CKernelProgram> program;
    RETURN_IF_FAILED(
        CreateSystemInstructionKernelProgram({environment.Adapter, environment.Hardware}, program, key.SaveSurface));
    // Padding has to be added before the entry is made, because the constructor fixes the block
    // size from the code's length. Running out of memory while the code grows becomes a status
    // here.
    const Status padded = CatchOutOfMemory([&] {
        program->AppendPadding(2 * environment.Hardware.KernelPaddingCount);
        return Status::Success;
    });
    RETURN_IF_FAILED(padded);
    data = Plinth::MakeRef<CWelkSystemInstructionKernelProgramCacheData>(
        std::move(program), environment.Hardware.Platform.Compiler.KernelAlignment);
    return data ? Status::Success : Status::OutOfMemory;
}

Status CWelkSystemInstructionKernelProgramCacheData::Initialize(CIndirectStateMemoryManager& memory)
{
    return m_Block.AllocateStateData(memory, m_Program->GetCode().data(), m_Size);
}

Status CWelkSystemInstructionKernelProgramCacheData::Restore(CIndirectStateMemoryManager& memory)
{
    return m_Block.AllocateStateDataEx(memory, m_Program->GetCode().data(), m_Size);
}

// The processor may still read the buffer: the manager keeps it until then.
CResourceStateCacheData::~CResourceStateCacheData()
{
    if (m_View) {
        // Takes its own reference first, so the buffer survives the loss of the view and can be
        // handed to the manager.
        Plinth::CRef<CResource> buffer = m_View->GetResource();
        m_View.Reset();
        m_Resources.ReleaseResource(std::move(buffer));
    }
}

Status CResourceStateCacheData::Create(const SStateEnvironment&, CPrivateResourceManager& resources,
                                       const SResourceStateCacheKey& key, Plinth::CRef<CResourceStateCacheData>& data)
{
    data = Plinth::MakeRef<CResourceStateCacheData>(resources);
    if (!data) {
        return Status::OutOfMemory;
    }
    // With 16-byte constants a size of 100 becomes 112. The key keeps the unrounded size, so 100
    // and 112 have separate entries.
    const Status status = data->CreateBuffer(Plinth::AlignUp(key.Size, CConstantBufferState::kConstantSize));
    if (Failed(status)) {
        data.Reset();
    }
    return status;
}

// The destructor hands back only a buffer that has a view, so each failure after the buffer is
// created must release it here.
Status CResourceStateCacheData::CreateBuffer(uint32_t size)
{
    Plinth::CRef<CPrivateResource> buffer;
    RETURN_IF_FAILED(
        m_Resources.CreateResource(PrivateResourceKind::Constants, size, Binding::AnyConstantBuffer, buffer));
    std::byte* mapping = buffer->Lock(LockMode::WriteNoWait);
    if (!mapping) {
        m_Resources.ReleaseResource(std::move(buffer));
        return Status::Failed;
    }
    std::memset(mapping, 0, size);
    if (!buffer->Unlock()) {
        m_Resources.ReleaseResource(std::move(buffer));
        return Status::Failed;
    }
    // The range is given in constants, not bytes, and covers the whole buffer.
    const Status status =
        CConstantBufferState::Create(0, size / CConstantBufferState::kConstantSize, buffer.Get(), m_View);
    if (Failed(status)) {
        m_Resources.ReleaseResource(std::move(buffer));
    }
    return status;
}

} // namespace Orrin3D
