// How the seeded campaigns damage a token stream: each damage leaves the version token alone and changes one place
// after it, drawn from `random`.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace Test {

enum class Damage : uint32_t {
    CutShort,   // the stream ends before the place, and its length token says so
    RandomWord, // the place holds a random word
    FlippedBit, // one bit of the place is flipped
};

inline void DamageTokens(std::vector<uint32_t>& tokens, Damage damage, std::mt19937& random)
{
    constexpr size_t kHeaderLength = 2; // the version, then the length
    const size_t at = kHeaderLength + random() % (tokens.size() - kHeaderLength);
    switch (damage) {
    case Damage::CutShort:
        tokens.resize(at);
        tokens[1] = static_cast<uint32_t>(at);
        break;
    case Damage::RandomWord:
        tokens[at] = random();
        break;
    case Damage::FlippedBit:
        tokens[at] ^= 1u << random() % 32;
        break;
    }
}

// Of the four kinds that the campaigns draw from, two flip a bit.
constexpr Damage DamageOfKind(uint32_t kind)
{
    return kind % 4 == 0 ? Damage::CutShort : kind % 4 == 1 ? Damage::RandomWord : Damage::FlippedBit;
}

} // namespace Test
