/*
 * Finds an earlier instruction with the same key by hashing the key's words and reading the newest
 * live value in that key's history. Insert also notes the history in the innermost scope, and
 * PopScope takes one entry off for each such note. For that count to hold, Remove and RemoveValue
 * overwrite an entry with kNoValue instead of erasing it.
 */
#include "orrin3d/compiler/lir/records/value_numbering.h"

namespace Orrin3D {

namespace {

template <typename History>
auto* NewestValue(History& history)
{
    const auto newest =
        std::find_if(history.rbegin(), history.rend(), [](ValueNumber value) { return value != kNoValue; });
    return newest != history.rend() ? &*newest : nullptr;
}

} // namespace

void CValueNumberingKey::AppendBits(std::initializer_list<bool> bits)
{
    uint32_t word = 0;
    for (const bool bit : bits) {
        // The bits true, false, true give 1, 2, then 5. A list of more than 32 would push its
        // first bits out.
        word = word << 1 | bit;
    }
    Append(word);
}

size_t CValueNumberingKey::Hash() const
{
    constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;
    uint64_t hash = 0;
    for (const uint32_t word : m_Words) {
        // The 1 makes a zero word count: without it, a key of one zero and a key of two would both
        // hash to 0.
        hash = (hash + word + 1) * kGoldenRatio;
    }
    return hash ^ (hash >> 32);
}

void COrvLIRValueNumberingHashTable::PopScope()
{
    for (CHistory* history : m_Scopes.back()) {
        history->pop_back();
    }
    m_Scopes.pop_back();
}

std::optional<ValueNumber> COrvLIRValueNumberingHashTable::Find(const CValueNumberingKey& key) const
{
    const auto entry = m_Histories.find(key);
    const ValueNumber* value = entry != m_Histories.end() ? NewestValue(entry->second) : nullptr;
    return value ? std::optional(*value) : std::nullopt;
}

void COrvLIRValueNumberingHashTable::Insert(const CValueNumberingKey& key, ValueNumber value)
{
    CHistory& history = m_Histories[key];
    history.push_back(value);
    // The pointer survives a rehash, since unordered_map leaves its elements in place.
    m_Scopes.back().push_back(&history);
    m_HistoriesByValue.emplace(value, &history);
}

bool COrvLIRValueNumberingHashTable::Remove(const CValueNumberingKey& key)
{
    const auto entry = m_Histories.find(key);
    ValueNumber* value = entry != m_Histories.end() ? NewestValue(entry->second) : nullptr;
    if (value) {
        *value = kNoValue;
    }
    return value != nullptr;
}

void COrvLIRValueNumberingHashTable::RemoveValue(ValueNumber value)
{
    const auto [first, last] = m_HistoriesByValue.equal_range(value);
    std::for_each(first, last, [&](const auto& entry) { std::ranges::replace(*entry.second, value, kNoValue); });
    m_HistoriesByValue.erase(first, last);
}

} // namespace Orrin3D
