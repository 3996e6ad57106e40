// A growable list of pointers that the quads and blocks keep for their links: users, ordering predecessors,
// dependencies, successors. It grows ten entries at a time; reading past its count throws EListOutOfRange.
#pragma once

#include "encoder/encoder_error.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace WGFShaderCompiler {

template <typename T>
class PointerListOf {
public:
    static constexpr uint32_t kGrowth = 10;

    PointerListOf() = default;
    PointerListOf(const PointerListOf& other) { CopyFrom(other); }
    PointerListOf& operator=(const PointerListOf& other)
    {
        if (this != &other) {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }
    PointerListOf(PointerListOf&& other) noexcept
        : m_Entries(std::move(other.m_Entries)), m_Count(other.m_Count), m_Capacity(other.m_Capacity)
    {
        other.m_Count = other.m_Capacity = 0;
    }
    PointerListOf& operator=(PointerListOf&& other) noexcept
    {
        m_Entries = std::move(other.m_Entries);
        m_Count = other.m_Count;
        m_Capacity = other.m_Capacity;
        other.m_Count = other.m_Capacity = 0;
        return *this;
    }

    // Throws std::bad_alloc, leaving the list as it was.
    void Append(T* entry)
    {
        if (m_Count == m_Capacity) {
            // Ten more places at first, then half as many again, so that a long list (an access that follows every
            // earlier access of its array) is not copied once every ten entries.
            Grow(m_Capacity + std::max(kGrowth, m_Capacity / 2));
        }
        m_Entries[m_Count++] = entry;
    }
    void AppendUnique(T* entry)
    {
        if (!Contains(entry)) {
            Append(entry);
        }
    }
    // The first occurrence takes the last entry; nothing when absent.
    void Remove(T* entry)
    {
        T** found = std::find(begin(), end(), entry);
        if (found != end()) {
            *found = m_Entries[--m_Count];
        }
    }
    // Every occurrence goes, also one that an earlier removal moved into a freed place.
    void RemoveAll(T* entry)
    {
        for (uint32_t i = 0; i < m_Count;) {
            if (m_Entries[i] == entry) {
                m_Entries[i] = m_Entries[--m_Count];
            } else {
                ++i;
            }
        }
    }
    // Keeps the entries for which `keep` holds, in their order.
    template <typename Keep>
    void Filter(Keep keep)
    {
        m_Count =
            static_cast<uint32_t>(std::remove_if(begin(), end(), [&](T* entry) { return !keep(entry); }) - begin());
    }
    [[nodiscard]] T*& At(uint32_t index) const
    {
        if (index >= m_Count) {
            throw WGFShaderCompilerEncoder::EListOutOfRange();
        }
        return m_Entries[index];
    }
    [[nodiscard]] T* operator[](uint32_t index) const { return At(index); }
    [[nodiscard]] bool Contains(const T* entry) const { return std::find(begin(), end(), entry) != end(); }
    // Frees the array.
    void Clear()
    {
        m_Entries.reset();
        m_Count = m_Capacity = 0;
    }
    [[nodiscard]] uint32_t Count() const { return m_Count; }
    [[nodiscard]] bool Empty() const { return m_Count == 0; }
    [[nodiscard]] T** begin() const { return m_Entries.get(); }
    [[nodiscard]] T** end() const { return m_Entries.get() + m_Count; }

private:
    void Grow(uint32_t capacity)
    {
        auto entries = std::make_unique<T*[]>(capacity);
        std::copy(begin(), end(), entries.get());
        m_Entries = std::move(entries);
        m_Capacity = capacity;
    }
    void CopyFrom(const PointerListOf& other)
    {
        if (other.m_Count != 0) {
            Grow(other.m_Capacity);
            std::copy(other.begin(), other.end(), m_Entries.get());
            m_Count = other.m_Count;
        }
    }

    std::unique_ptr<T*[]> m_Entries;
    uint32_t m_Count = 0;
    uint32_t m_Capacity = 0;
};

class ExpressionQuad;
using PointerList = PointerListOf<ExpressionQuad>;

} // namespace WGFShaderCompiler
