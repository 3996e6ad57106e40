/*
 * Keeps a growable bit set in 32-bit words. Set and Clear grow it through Resize when the index
 * lies past the end, while Test only reads. Bits of the last word beyond the count are held at
 * zero by Resize and SetAll, so that a later growth does not bring up stale ones.
 */
#include "dudi/objects/subresource_bits.h"

#include <algorithm>
#include <cstring>

namespace DUDI {

namespace {

// Rounds up: 32 bits take one word, 33 take two, and 0 takes none.
constexpr uint32_t WordCount(uint32_t bits)
{
    return (bits + 31) / 32;
}

} // namespace

bool CSubresourceBits::Resize(uint32_t count) noexcept
{
    if (count == 0) {
        m_Words.reset();
        m_Count = 0;
        return true;
    }
    Plinth::CStorage<uint32_t> words = Plinth::AllocateStorage<uint32_t>(WordCount(count));
    if (!words) {
        return false;
    }
    const uint32_t kept = std::min(WordCount(count), WordCount(m_Count));
    if (kept) {
        std::memcpy(words.get(), m_Words.get(), kept * sizeof(uint32_t));
    }
    // Shrinking to 40 bits copies two whole words, so the second is masked with 0xFF to drop old
    // bits 40 to 63.
    if (count % 32) {
        words[WordCount(count) - 1] &= (1u << (count % 32)) - 1;
    }
    m_Words = std::move(words);
    m_Count = count;
    return true;
}

bool CSubresourceBits::Set(uint32_t index) noexcept
{
    if (index >= m_Count && !Resize(index + 1)) {
        return false;
    }
    m_Words[index / 32] |= 1u << (index % 32);
    return true;
}

bool CSubresourceBits::Clear(uint32_t index) noexcept
{
    if (index >= m_Count && !Resize(index + 1)) {
        return false;
    }
    m_Words[index / 32] &= ~(1u << (index % 32));
    return true;
}

bool CSubresourceBits::Test(uint32_t index) const noexcept
{
    return index < m_Count && (m_Words[index / 32] >> (index % 32) & 1);
}

void CSubresourceBits::SetAll() noexcept
{
    for (uint32_t word = 0; word < WordCount(m_Count); ++word) {
        m_Words[word] = ~0u;
    }
    if (m_Count % 32) {
        m_Words[WordCount(m_Count) - 1] = (1u << (m_Count % 32)) - 1;
    }
}

void CSubresourceBits::ClearAll() noexcept
{
    if (m_Count) {
        std::memset(m_Words.get(), 0, WordCount(m_Count) * sizeof(uint32_t));
    }
}

} // namespace DUDI
