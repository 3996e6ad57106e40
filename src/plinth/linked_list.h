#pragma once

#include "plinth/object.h"

#include <iterator>

namespace Plinth {

// A circular, doubly linked list. It keeps some unlinked nodes for reuse, so that a list which grows and shrinks all
// the time stays away from the heap. An insertion answers false, and changes nothing, when memory ran out. A list of
// CRef or std::unique_ptr owns its objects.
template <typename T, typename Allocator>
class CLinkedList : public CObject<Allocator> {
    struct SLink {
        SLink* Next = this;
        SLink* Previous = this;
    };

    struct CNode : SLink, CAllocated<Allocator> {
        T Element{};
    };

    template <typename Value>
    class CPosition {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = T;
        using pointer = Value*;
        using reference = Value&;

        CPosition() = default;
        Value& operator*() const { return static_cast<CNode*>(m_Link)->Element; }
        Value* operator->() const { return &**this; }
        CPosition& operator++() { return *this = CPosition(m_Link->Next); }
        CPosition& operator--() { return *this = CPosition(m_Link->Previous); }
        CPosition operator++(int) { return std::exchange(*this, CPosition(m_Link->Next)); }
        CPosition operator--(int) { return std::exchange(*this, CPosition(m_Link->Previous)); }
        bool operator==(const CPosition&) const = default;

    private:
        friend CLinkedList;
        explicit CPosition(const SLink* link) : m_Link(const_cast<SLink*>(link)) {}

        SLink* m_Link = nullptr;
    };

public:
    using CIterator = CPosition<T>;
    using CConstIterator = CPosition<const T>;

    static constexpr uint32_t kMostFreeNodes = 33;

    CLinkedList() = default;
    CLinkedList(const CLinkedList&) = delete;
    CLinkedList& operator=(const CLinkedList&) = delete;

    ~CLinkedList() override
    {
        Clear();
        DeleteFreeNodes();
    }

    uint32_t GetCount() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }

    CIterator begin() { return CIterator(m_Sentinel.Next); }
    CIterator end() { return CIterator(&m_Sentinel); }
    CConstIterator begin() const { return CConstIterator(m_Sentinel.Next); }
    CConstIterator end() const { return CConstIterator(&m_Sentinel); }

    // The list must not be empty.
    T& Front() { return *begin(); }
    T& Back() { return *--end(); }
    const T& Front() const { return *begin(); }
    const T& Back() const { return *--end(); }

    [[nodiscard]] bool InsertBefore(CIterator position, T element)
    {
        CNode* node = CreateNode();
        if (!node) {
            return false;
        }
        node->Element = std::move(element);
        node->Next = position.m_Link;
        node->Previous = position.m_Link->Previous;
        node->Previous->Next = node->Next->Previous = node;
        ++m_Count;
        return true;
    }

    [[nodiscard]] bool PushFront(T element) { return InsertBefore(begin(), std::move(element)); }
    [[nodiscard]] bool PushBack(T element) { return InsertBefore(end(), std::move(element)); }

    // The newest element comes first.
    [[nodiscard]] bool Add(T element) { return PushFront(std::move(element)); }

    // Both give a zero element when the list is empty.
    T PopFront() { return Unlink(m_Sentinel.Next); }
    T PopBack() { return Unlink(m_Sentinel.Previous); }

    // False at the end of the list. The position is not valid afterwards.
    bool RemoveNode(CIterator position)
    {
        if (!position.m_Link || position == end()) {
            return false;
        }
        Unlink(position.m_Link);
        return true;
    }

    // Removes the first equal element.
    template <typename Value>
    bool Remove(const Value& value)
    {
        CIterator position = begin();
        while (position != end() && !(*position == value)) {
            ++position;
        }
        return RemoveNode(position);
    }

    // Puts the other list's elements, in their order, ahead of this one's. False when some found no memory.
    [[nodiscard]] bool PrependCopy(const CLinkedList& other)
    {
        bool complete = true;
        CConstIterator position = other.end();
        for (uint32_t left = other.GetCount(); left != 0; --left) {
            complete &= PushFront(*--position);
        }
        return complete;
    }

    void Clear()
    {
        while (!IsEmpty()) {
            PopFront();
        }
    }

    void DeleteFreeNodes()
    {
        while (m_FreeNodes) {
            delete TakeFreeNode();
        }
    }

private:
    CNode* TakeFreeNode()
    {
        --m_FreeCount;
        return std::exchange(m_FreeNodes, static_cast<CNode*>(m_FreeNodes->Next));
    }

    CNode* CreateNode() { return m_FreeNodes ? TakeFreeNode() : new CNode; }

    T Unlink(SLink* link)
    {
        if (IsEmpty()) {
            return T{};
        }
        link->Previous->Next = link->Next;
        link->Next->Previous = link->Previous;
        --m_Count;

        CNode* node = static_cast<CNode*>(link);
        T element = std::exchange(node->Element, T{});
        if (m_FreeCount < kMostFreeNodes) {
            node->Next = std::exchange(m_FreeNodes, node);
            ++m_FreeCount;
        } else {
            delete node;
        }
        return element;
    }

    SLink m_Sentinel;
    CNode* m_FreeNodes = nullptr;
    uint32_t m_Count = 0;
    uint32_t m_FreeCount = 0;
};

// First in, first out: Add and PopBack.
template <typename T, typename Allocator>
using CQueue = CLinkedList<T, Allocator>;

// Last in, first out: PushFront and PopFront.
template <typename T, typename Allocator>
using CStack = CLinkedList<T, Allocator>;

} // namespace Plinth
