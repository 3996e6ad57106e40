#pragma once

#include "orrin3d/compiler/lir/operand.h"

#include <optional>
#include <unordered_map>
#include <vector>

namespace Orrin3D {

// All that decides what an instruction computes. Instructions with equal keys produce equal values.
class CValueNumberingKey {
public:
    // Integers, booleans and enumerations of at most 32 bits, and sizes.
    template <typename... Fields>
    void Append(Fields... fields)
    {
        (m_Words.push_back(static_cast<uint32_t>(fields)), ...);
    }

    void AppendBits(std::initializer_list<bool> bits);

    // The flat source values follow, where a pass can exchange one to ask about a like instruction.
    void BeginSourceValues() { m_FirstSourceValue = m_Words.size(); }
    void SetSourceValue(uint32_t position, ValueNumber value) { m_Words[m_FirstSourceValue + position] = value; }

    size_t Hash() const;
    bool operator==(const CValueNumberingKey&) const = default;

private:
    CSmallVector<uint32_t, 48> m_Words;
    uint32_t m_FirstSourceValue = 0;
};

// Maps keys to the first value that the instruction with the key defined. Scopes follow the dominator tree: closing
// one forgets what was entered in it.
class COrvLIRValueNumberingHashTable {
public:
    void PushScope() { m_Scopes.emplace_back(); }
    void PopScope();

    // The newest value entered under the key.
    std::optional<ValueNumber> Find(const CValueNumberingKey& key) const;
    // Into the innermost scope, which must exist.
    void Insert(const CValueNumberingKey& key, ValueNumber value);
    // Forgets the newest entry of a key; false when there is none.
    bool Remove(const CValueNumberingKey& key);
    // Forgets every key that was entered with the value.
    void RemoveValue(ValueNumber value);

private:
    struct SHash {
        size_t operator()(const CValueNumberingKey& key) const { return key.Hash(); }
    };

    // The values of one key, oldest first. A forgotten one stays, as kNoValue, until its scope closes.
    using CHistory = std::vector<ValueNumber>;

    std::unordered_map<CValueNumberingKey, CHistory, SHash> m_Histories;
    std::unordered_multimap<ValueNumber, CHistory*> m_HistoriesByValue;
    std::vector<std::vector<CHistory*>> m_Scopes;
};

} // namespace Orrin3D
