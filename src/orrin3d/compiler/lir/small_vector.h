/*
 * Keeps up to N elements inside the object and moves them all to one heap block when more are
 * needed. Access goes through begin(), which picks the storage in use, and growth goes through
 * Reserve before a new slot is written. Once spilled, a vector stays on the heap however far it
 * shrinks, unless another is moved into it or out of it. Slots past the size may hold old values.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ranges>
#include <utility>

namespace Orrin3D {

// A vector that holds its first N elements in place. Nearly all operand lists are that short, so an instruction
// usually costs one pool block and nothing else.
template <typename T, uint32_t N>
class CSmallVector {
public:
    CSmallVector() = default;
    CSmallVector(std::initializer_list<T> elements) { assign(elements); }
    CSmallVector(const CSmallVector& other) { assign(other); }
    CSmallVector(CSmallVector&& other) noexcept { *this = std::move(other); }

    CSmallVector& operator=(const CSmallVector& other)
    {
        // assign() clears first, so assigning a vector to itself would leave it empty.
        if (this != &other) {
            assign(other);
        }
        return *this;
    }

    CSmallVector& operator=(CSmallVector&& other) noexcept
    {
        m_InPlace = std::move(other.m_InPlace);
        m_Spilled = std::move(other.m_Spilled);
        m_Size = std::exchange(other.m_Size, 0);
        // The source loses its block, so its capacity must fall back to N too, or its next
        // elements would run past the array in place.
        m_Capacity = std::exchange(other.m_Capacity, N);
        return *this;
    }

    uint32_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    T* begin() { return m_Spilled ? m_Spilled.get() : m_InPlace.data(); }
    const T* begin() const { return m_Spilled ? m_Spilled.get() : m_InPlace.data(); }
    T* end() { return begin() + m_Size; }
    const T* end() const { return begin() + m_Size; }
    T& back() { return (*this)[m_Size - 1]; }
    const T& back() const { return (*this)[m_Size - 1]; }

    T& operator[](uint32_t index)
    {
        assert(index < m_Size);
        return begin()[index];
    }

    const T& operator[](uint32_t index) const
    {
        assert(index < m_Size);
        return begin()[index];
    }

    // Operand lists are copied all through the compile, so a range that knows its size goes over in one step.
    template <typename Range>
    void assign(const Range& elements)
    {
        clear();
        if constexpr (std::ranges::sized_range<const Range>) {
            const auto size = static_cast<uint32_t>(std::ranges::size(elements));
            Reserve(size);
            std::ranges::copy(elements, begin());
            m_Size = size;
        } else {
            for (const T& element : elements) {
                push_back(element);
            }
        }
    }

    void clear() { m_Size = 0; }

    void resize(uint32_t size)
    {
        Reserve(size);
        // Growing from 2 to 4 resets slots 2 and 3, which may hold leftovers of erased elements.
        // When shrinking, the range is empty.
        std::fill(begin() + std::min(m_Size, size), begin() + size, T());
        m_Size = size;
    }

    // Taken by value, so an element of this same vector can be pushed although Reserve may replace
    // the storage.
    void push_back(T element)
    {
        Reserve(m_Size + 1);
        begin()[m_Size++] = std::move(element);
    }

    void insert(uint32_t index, T element)
    {
        push_back(std::move(element));
        // Inserting x at 1 into a, b, c gives a, b, c, x and then a, x, b, c. An index equal to
        // the old size appends.
        std::rotate(begin() + index, end() - 1, end());
    }

    void erase(uint32_t index)
    {
        assert(index < m_Size);
        std::move(begin() + index + 1, end(), begin() + index);
        --m_Size;
    }

    friend bool operator==(const CSmallVector& a, const CSmallVector& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void Reserve(uint32_t size)
    {
        if (size > m_Capacity) {
            // With N = 4 a fifth element asks for max(5, 8) = 8 slots. The old storage must stay
            // in m_Spilled until the elements have moved, because begin() still reads from it.
            const uint32_t capacity = std::max(size, 2 * m_Capacity);
            auto spilled = std::make_unique<T[]>(capacity);
            std::move(begin(), end(), spilled.get());
            m_Spilled = std::move(spilled);
            m_Capacity = capacity;
        }
    }

    std::array<T, N> m_InPlace{};
    std::unique_ptr<T[]> m_Spilled;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = N;
};

} // namespace Orrin3D
