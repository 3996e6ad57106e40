#pragma once

#include "platform/adapter_info.h"
#include "plinth/multi_pool_allocator.h"

#include <memory>
#include <utility>

namespace Orrin3D {

class COrvLIRInstruction;

// Owns an instruction that is in no list.
template <typename T = COrvLIRInstruction>
using LIRPtr = std::unique_ptr<T>;

// What every instruction factory needs: the generation to build for and the pool that instructions live in. There is
// one for each compile, and it outlives its instructions.
class CLIRContext {
public:
    explicit CLIRContext(Platform::Generation generation) : m_Generation(generation) {}

    Platform::Generation GetGeneration() const { return m_Generation; }
    bool IsWelk() const { return m_Generation == Platform::Generation::Welk; }
    // Whether a float operation may become another that is equal in exact arithmetic but differs in Direct3D's, of
    // an infinity, a NaN, a signed zero or a denormal: only where the program allows refactoring.
    bool MayRefactor() const { return m_MayRefactor; }
    void SetMayRefactor(bool mayRefactor) { m_MayRefactor = mayRefactor; }

    // Constructs T(*this, arguments...) in the pool.
    template <typename T, typename... Arguments>
    LIRPtr<T> Create(Arguments&&... arguments)
    {
        return LIRPtr<T>(new (m_Pool) T(*this, std::forward<Arguments>(arguments)...));
    }

private:
    Platform::Generation m_Generation;
    bool m_MayRefactor = true; // a kernel of the driver's own, without a program, is the driver's to rewrite
    CMultiPoolAllocator m_Pool{CMPAllocatorProfileLIRInstruction::kSizes};
};

} // namespace Orrin3D
