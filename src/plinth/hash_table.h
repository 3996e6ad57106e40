#pragma once

#include "plinth/object.h"

#include <array>

namespace Plinth {

// Integers and pointers are hashed here; any other key brings a member `uint32_t Hash() const`.
template <typename Key>
uint32_t HashOf(const Key& key)
{
    if constexpr (std::is_pointer_v<Key>) {
        return HashOf(reinterpret_cast<uintptr_t>(key));
    } else if constexpr (std::is_class_v<Key>) {
        return key.Hash();
    } else if constexpr (sizeof(Key) == sizeof(uint64_t)) {
        return static_cast<uint32_t>(key) * 2 ^ static_cast<uint32_t>(static_cast<uint64_t>(key) >> 32);
    } else {
        return static_cast<uint32_t>(key);
    }
}

// A chained hash table with a fixed number of buckets. A lookup allocates nothing, and entries never move.
template <typename Key, typename Value, typename Allocator, uint32_t BucketCount = 53>
class CHashTable : public CObject<Allocator> {
public:
    CHashTable() = default;
    CHashTable(const CHashTable&) = delete;
    CHashTable& operator=(const CHashTable&) = delete;
    ~CHashTable() override { Clear(); }

    uint32_t GetCount() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }

    // False when memory ran out. An equal key is not replaced: the newer entry hides the older until it is removed.
    [[nodiscard]] bool Add(const Key& key, Value value)
    {
        const uint32_t hash = HashOf(key);
        CHashNode*& bucket = m_Buckets[hash % BucketCount];
        CHashNode* node = new CHashNode{{}, bucket, hash, key, std::move(value)};
        if (!node) {
            return false;
        }
        bucket = node;
        ++m_Count;
        return true;
    }

    // Null when the key is absent.
    Value* Find(const Key& key)
    {
        CHashNode* node = FindLink(key);
        return node ? &node->StoredValue : nullptr;
    }
    const Value* Find(const Key& key) const { return const_cast<CHashTable*>(this)->Find(key); }

    bool RemoveKey(const Key& key)
    {
        CHashNode*& link = FindLink(key);
        if (!link) {
            return false;
        }
        Unlink(link);
        return true;
    }

    // Calls visit(key, value) by bucket, and within a bucket from the newest entry to the oldest.
    template <typename Visitor>
    void ForEach(Visitor&& visit)
    {
        RemoveIf([&](const Key& key, Value& value) {
            visit(key, value);
            return false;
        });
    }

    template <typename Predicate>
    void RemoveIf(Predicate&& matches)
    {
        for (CHashNode*& bucket : m_Buckets) {
            for (CHashNode** link = &bucket; *link;) {
                if (matches(std::as_const((*link)->StoredKey), (*link)->StoredValue)) {
                    Unlink(*link);
                } else {
                    link = &(*link)->Next;
                }
            }
        }
    }

    void Clear()
    {
        RemoveIf([](const Key&, Value&) { return true; });
    }

private:
    struct CHashNode : CAllocated<Allocator> {
        CHashNode* Next;
        uint32_t Hash;
        Key StoredKey;
        Value StoredValue;
    };

    // The link that leads to the key's newest entry, or the null one that ends its bucket.
    CHashNode*& FindLink(const Key& key)
    {
        const uint32_t hash = HashOf(key);
        CHashNode** link = &m_Buckets[hash % BucketCount];
        while (*link && !((*link)->Hash == hash && (*link)->StoredKey == key)) {
            link = &(*link)->Next;
        }
        return *link;
    }

    void Unlink(CHashNode*& link)
    {
        --m_Count;
        delete std::exchange(link, link->Next);
    }

    std::array<CHashNode*, BucketCount> m_Buckets{};
    uint32_t m_Count = 0;
};

} // namespace Plinth
