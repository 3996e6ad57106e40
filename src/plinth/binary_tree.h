#pragma once

#include "plinth/object.h"

namespace Plinth {

// An unbalanced search tree for a handful of keys. Values never move.
template <typename Key, typename Value, typename Allocator>
class CBinaryTree : public CObject<Allocator> {
public:
    CBinaryTree() = default;
    CBinaryTree(const CBinaryTree&) = delete;
    CBinaryTree& operator=(const CBinaryTree&) = delete;

    // Rotates smaller keys up until the root is the smallest, so that no depth of tree needs a stack.
    ~CBinaryTree() override
    {
        while (SNode* node = m_Root) {
            if (node->Less) {
                m_Root = node->Less;
                node->Less = std::exchange(m_Root->Greater, node);
            } else {
                m_Root = node->Greater;
                delete node;
            }
        }
    }

    uint32_t GetCount() const { return m_Count; }

    // Null when the key is absent. Of equal keys, the one inserted first is found.
    Value* Find(const Key& key)
    {
        SNode* node = m_Root;
        while (node && node->StoredKey != key) {
            node = node->Toward(key);
        }
        return node ? &node->StoredValue : nullptr;
    }

    // False when memory ran out.
    [[nodiscard]] bool Insert(const Key& key, Value value)
    {
        SNode** link = &m_Root;
        while (*link) {
            link = &(*link)->Toward(key);
        }
        *link = new SNode{{}, key, std::move(value)};
        m_Count += *link != nullptr;
        return *link != nullptr;
    }

private:
    struct SNode : CAllocated<Allocator> {
        Key StoredKey;
        Value StoredValue;
        SNode* Less = nullptr;
        SNode* Greater = nullptr;

        SNode*& Toward(const Key& key) { return key < StoredKey ? Less : Greater; }
    };

    SNode* m_Root = nullptr;
    uint32_t m_Count = 0;
};

} // namespace Plinth
