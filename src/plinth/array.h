#pragma once

#include "plinth/arithmetic.h"
#include "plinth/linked_list.h"

#include <algorithm>
#include <span>

namespace Plinth {

// What the arrays of plain elements share. An access past the end yields a zero element, and writing to that changes
// nothing.
template <typename T, typename Allocator>
class CArrayBase : public CObject<Allocator> {
public:
    T& GetElement(uint32_t index) { return index < m_Count ? m_Storage[index] : m_Scratch = T{}; }
    T GetElement(uint32_t index) const { return index < m_Count ? m_Storage[index] : T{}; }
    T& operator[](uint32_t index) { return GetElement(index); }
    T operator[](uint32_t index) const { return GetElement(index); }

    uint32_t GetCount() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }

    T* begin() { return m_Storage.get(); }
    T* end() { return begin() + m_Count; }
    const T* begin() const { return m_Storage.get(); }
    const T* end() const { return begin() + m_Count; }

protected:
    CStorage<T> m_Storage;
    uint32_t m_Count = 0;

private:
    T m_Scratch{};
};

// An array whose length is fixed at construction. The length is 0 when memory ran out.
template <typename T, typename Allocator>
class CStaticArray : public CArrayBase<T, Allocator> {
public:
    explicit CStaticArray(uint32_t count)
    {
        this->m_Storage = AllocateStorage<T>(count);
        this->m_Count = this->m_Storage ? count : 0;
    }
};

// A growable array. New elements are zero. Whatever may grow it answers false, and changes nothing, when memory ran
// out.
template <typename T, typename Allocator>
class CDynamicArray : public CArrayBase<T, Allocator> {
public:
    uint32_t GetCapacity() const { return m_Capacity; }

    // Never gives storage back. A count of 0 changes nothing; Clear empties the array.
    [[nodiscard]] bool Resize(uint32_t count)
    {
        if (count == 0) {
            return true;
        }
        if (count > m_Capacity && !Reallocate(GrownCapacity(count))) {
            return false;
        }
        if (count > this->m_Count) {
            std::fill(this->end(), this->begin() + count, T{});
        }
        this->m_Count = count;
        return true;
    }

    [[nodiscard]] bool SetExactSize(uint32_t count)
    {
        if (!Reallocate(count)) {
            return false;
        }
        this->m_Count = count;
        return true;
    }

    // Grows the array to hold the index.
    [[nodiscard]] bool SetAt(uint32_t index, T element)
    {
        if (index >= this->m_Count && (index == UINT32_MAX || !Resize(index + 1))) {
            return false;
        }
        this->m_Storage[index] = element;
        return true;
    }

    [[nodiscard]] bool Append(T element) { return SetAt(this->m_Count, element); }

    void Clear() { this->m_Count = 0; }

private:
    static constexpr uint64_t kGrowthStep = 32;

    uint32_t GrownCapacity(uint64_t count) const
    {
        const uint64_t doubled = uint64_t{m_Capacity} * 2;
        const uint64_t capacity = count <= doubled ? doubled : AlignUp(count, kGrowthStep);
        return static_cast<uint32_t>(std::min<uint64_t>(capacity, UINT32_MAX));
    }

    bool Reallocate(uint32_t capacity)
    {
        CStorage<T> storage = AllocateStorage<T>(capacity);
        if (!storage) {
            return false;
        }
        std::copy_n(this->begin(), std::min(this->m_Count, capacity), storage.get());
        this->m_Storage = std::move(storage);
        m_Capacity = capacity;
        return true;
    }

    uint32_t m_Capacity = 0;
};

// An array of slots that are handed out and given back.
template <typename T, typename Allocator>
class CArray : public CDynamicArray<T, Allocator> {
public:
    // One more than the highest index ever stored.
    uint32_t GetUsedCount() const { return m_UsedCount; }

    [[nodiscard]] bool SetAt(uint32_t index, T element)
    {
        if (!CDynamicArray<T, Allocator>::SetAt(index, element)) {
            return false;
        }
        m_UsedCount = std::max(m_UsedCount, index + 1);
        return true;
    }

    [[nodiscard]] bool Append(T element) { return SetAt(m_UsedCount, element); }

    // Stores the element in the slot that has been free longest, or else in a new one.
    [[nodiscard]] bool TakeSlot(T element, uint32_t& index)
    {
        index = m_FreeSlots.IsEmpty() ? m_UsedCount : m_FreeSlots.PopBack();
        return SetAt(index, element);
    }

    // Zeroes the slot. False when it could not be remembered for reuse.
    bool FreeSlot(uint32_t index)
    {
        this->GetElement(index) = T{};
        return index < m_UsedCount && m_FreeSlots.Add(index);
    }

    void Clear()
    {
        CDynamicArray<T, Allocator>::Clear();
        m_FreeSlots.Clear();
        m_UsedCount = 0;
    }

private:
    CQueue<uint32_t, Allocator> m_FreeSlots;
    uint32_t m_UsedCount = 0;
};

// A stack in contiguous storage.
template <typename T, typename Allocator>
class CLinearStack : public CObject<Allocator> {
public:
    uint32_t GetCount() const { return m_Top; }
    bool IsEmpty() const { return m_Top == 0; }

    [[nodiscard]] bool Push(T element)
    {
        const bool stored = m_Slots.SetAt(m_Top, element);
        m_Top += stored;
        return stored;
    }

    // A zero element when the stack is empty.
    T Pop() { return IsEmpty() ? T{} : m_Slots[--m_Top]; }

private:
    CDynamicArray<T, Allocator> m_Slots;
    uint32_t m_Top = 0;
};

} // namespace Plinth
