// The process-wide state of the pipeline: the lane count, and the pools of objects that compilation and code
// generation borrow, one set per logical processor, built once under the state manager's lock.
#pragma once

#include "dudi/codegen/fetch_code_generator.h"
#include "dudi/objects/element_declaration.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>

namespace WGFShaderCompiler {
class ICompiler;
}
namespace WGFShaderCompilerEncoder {
class IEncoder;
}

namespace DUDI {

class CBytecodeParser;
class CCopyCodeGenerator;
class CLaneCodeGenerator;
class CTexCodeGenerator;
class CSamplerShaderCompiler;
class CDX10CompilerCallbacks;

// A pooled encoder for element-layout creation: the fetch-program generator that owns it.
struct SEncoderRecord {
    CFetchCodeGenerator Fetch;
};

// The lane count of the process: always 4.
class CSWGP10MachineType {
public:
    virtual ~CSWGP10MachineType() = default;
    uint32_t m_LaneCount = 4;
};

// The record of the process; never null.
CSWGP10MachineType* GetMachineType();
// The process lane count (4), or 0 when the record cannot be made.
uint32_t GetLaneCount();

// A first-in first-out pool of objects. A borrower waits, yielding the processor, while the pool is empty.
template <typename T>
class CPool {
public:
    // False when the list cannot grow.
    [[nodiscard]] bool Push(T* object) noexcept
    {
        std::lock_guard lock(m_Lock);
        try {
            m_Objects.push_back(object);
        } catch (...) {
            return false;
        }
        return true;
    }

    T* Pop() noexcept;
    // Moves the front entry, object and list node, into `node`, waiting while the pool is empty. Return puts it back
    // without asking for memory, so that a borrower gives its object back even when memory has run out.
    void Lend(std::list<T*>& node) noexcept;
    void Return(std::list<T*>& node) noexcept
    {
        std::lock_guard lock(m_Lock);
        m_Objects.splice(m_Objects.end(), node);
    }
    // The front object, or null without waiting.
    T* TryPop() noexcept
    {
        std::lock_guard lock(m_Lock);
        if (m_Objects.empty()) {
            return nullptr;
        }
        T* object = m_Objects.front();
        m_Objects.pop_front();
        return object;
    }
    [[nodiscard]] size_t Count() const noexcept
    {
        std::lock_guard lock(m_Lock);
        return m_Objects.size();
    }

private:
    mutable std::mutex m_Lock;
    std::list<T*> m_Objects; // a list, whose empty form allocates nothing
};

void YieldProcessor() noexcept;

template <typename T>
void CPool<T>::Lend(std::list<T*>& node) noexcept
{
    for (;;) {
        {
            std::lock_guard lock(m_Lock);
            if (!m_Objects.empty()) {
                node.splice(node.begin(), m_Objects, m_Objects.begin());
                return;
            }
        }
        YieldProcessor();
    }
}

template <typename T>
T* CPool<T>::Pop() noexcept
{
    for (;;) {
        if (T* object = TryPop()) {
            return object;
        }
        YieldProcessor();
    }
}

// Borrows one object for a scope and gives it back on every path.
template <typename T>
class CBorrowed {
public:
    explicit CBorrowed(CPool<T>& pool) noexcept : m_Pool(pool) { pool.Lend(m_Entry); }
    ~CBorrowed() { m_Pool.Return(m_Entry); }
    CBorrowed(const CBorrowed&) = delete;
    CBorrowed& operator=(const CBorrowed&) = delete;

    T* operator->() const noexcept { return m_Entry.front(); }
    T& operator*() const noexcept { return *m_Entry.front(); }
    T* Get() const noexcept { return m_Entry.front(); }

private:
    CPool<T>& m_Pool;
    // The pool's own entry: an object given back into a list node that had to be made anew would be lost with the
    // pool's room for it whenever that memory was refused, and once every object is lost, every borrower waits.
    std::list<T*> m_Entry;
};

class CStateManager {
public:
    CStateManager() noexcept;
    ~CStateManager();

    // Builds one set of pooled objects per logical processor, at least one, once; 0 or the first failure's code.
    [[nodiscard]] uint32_t InitializeProcessState();

    std::mutex m_Lock;
    bool m_Initialized = false;
    uint32_t m_ProcessorCount = 0;
    CPool<CBytecodeParser> m_Parsers;
    CPool<WGFShaderCompiler::ICompiler> m_Compilers;
    CPool<CCopyCodeGenerator> m_CopyGenerators; // vertex headers and pixel inputs
    CPool<SEncoderRecord> m_Encoders;
    CPool<CCopyCodeGenerator> m_StreamOutputGenerators;
    CPool<CTexCodeGenerator> m_TexCodeGenerators;
    CPool<CLaneCodeGenerator> m_LinkageGenerators;
    CPool<CSamplerShaderCompiler> m_SamplerShaders; // filled once the sampler shaders are built
    SElementDeclaration m_DefaultOutputDeclaration = {};
    std::unique_ptr<CDX10CompilerCallbacks> m_CompilerCallbacks;

private:
    [[nodiscard]] uint32_t AddObjectSet();
    // Pops and destroys one object of each per-processor pool.
    void DestroyObjectSet();
};

CStateManager& GetStateManager();

// Builds the pools once; 0, or the first failure's code with nothing marked initialized.
[[nodiscard]] uint32_t InitializeProcessState();
// The number of logical processors, 0 when the system cannot tell.
[[nodiscard]] uint32_t CountLogicalProcessors();

} // namespace DUDI
