#pragma once

#include "plinth/allocator.h"

#include <atomic>
#include <concepts>
#include <utility>

namespace Plinth {

// Ties a class to an allocator. Its `new` does not throw: without memory it yields null and constructs nothing.
template <typename Allocator>
struct CAllocated {
    static void* operator new(size_t size) noexcept { return Allocator::Allocate(size); }
    static void operator delete(void* block) noexcept { Allocator::Free(block); }
};

// The base of the driver's objects. One that is shared is held through CRef and goes with its last reference; one with
// a single owner is held through std::unique_ptr or by value, and its count stays 0.
template <typename Allocator>
class CObject : public CAllocated<Allocator> {
public:
    virtual ~CObject() = default;

    void AddRef() const noexcept { m_References.fetch_add(1, std::memory_order_relaxed); }

    // Returns the number of references left.
    uint32_t Release() const noexcept
    {
        const uint32_t left = m_References.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    uint32_t GetReferenceCount() const noexcept { return m_References.load(std::memory_order_acquire); }

protected:
    CObject() = default;

    // A copy is a new object, to which nobody refers yet.
    CObject(const CObject&) noexcept {}
    CObject& operator=(const CObject&) noexcept { return *this; }

private:
    mutable std::atomic<uint32_t> m_References = 0;
};

// One counted reference to an object, or null.
template <typename T>
class CRef {
public:
    CRef() = default;
    CRef(T* object) noexcept : m_Object(object)
    {
        if (m_Object) {
            m_Object->AddRef();
        }
    }
    CRef(const CRef& other) noexcept : CRef(other.m_Object) {}
    CRef(CRef&& other) noexcept : m_Object(other.Detach()) {}
    template <typename U>
    requires std::convertible_to<U*, T*> CRef(CRef<U> other)
    noexcept : m_Object(other.Detach()) {}

    ~CRef()
    {
        if (m_Object) {
            m_Object->Release();
        }
    }

    CRef& operator=(CRef other) noexcept
    {
        std::swap(m_Object, other.m_Object);
        return *this;
    }

    // Detach and Adopt carry a reference through a place that holds only a pointer, such as a runtime handle.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(m_Object, nullptr); }
    static CRef Adopt(T* object) noexcept
    {
        CRef reference;
        reference.m_Object = object;
        return reference;
    }

    void Reset() noexcept { *this = CRef(); }
    T* Get() const noexcept { return m_Object; }
    T* operator->() const noexcept { return m_Object; }
    T& operator*() const noexcept { return *m_Object; }
    explicit operator bool() const noexcept { return m_Object != nullptr; }
    bool operator==(const CRef&) const = default;
    bool operator==(const T* object) const noexcept { return m_Object == object; }

private:
    T* m_Object = nullptr;
};

// A new object with its first reference; null when memory ran out.
template <typename T, typename... Arguments>
CRef<T> MakeRef(Arguments&&... arguments)
{
    return CRef<T>(new T(std::forward<Arguments>(arguments)...));
}

} // namespace Plinth
