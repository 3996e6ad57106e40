/*
 * Draws random numbers from one seeded engine, so that a seed fixes all results as long as callers
 * draw in the same order.
 */
#pragma once

#include "host/shader/arithmetic.h"

#include <random>

namespace Host::Shader {

// The standard's distributions differ between libraries; its engines do not.
class CRandom {
public:
    explicit CRandom(uint32_t seed) : m_Engine(seed) {}

    // A remainder, so count must not be 0.
    uint32_t Below(size_t count) { return static_cast<uint32_t>(m_Engine() % count); }
    bool OneIn(uint32_t count) { return Below(count) == 0; }
    template <class T>
    T Pick(std::initializer_list<T> choices)
    {
        return choices.begin()[Below(choices.size())];
    }

    uint32_t Integer()
    {
        switch (Below(4)) {
        case 0:
            return Pick<uint32_t>({0, 0, 1, 31, 32, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF});
        case 1:
            // Wraps below 0: a draw of 3 gives 0xFFFFFFFB, which is -5 when read as signed.
            return Below(17) - 8;
        default:
            return static_cast<uint32_t>(m_Engine());
        }
    }

    // A multiple of 1/4 from -8 to 8.
    float Quarters() { return OneIn(4) ? Pick({0.0f, 1.0f, -1.0f}) : static_cast<float>(Below(65)) / 4 - 8; }

    // Braces evaluate from left to right, so x is drawn first.
    Vector IntegerVector() { return {Integer(), Integer(), Integer(), Integer()}; }
    Vector QuartersVector() { return {Bits(Quarters()), Bits(Quarters()), Bits(Quarters()), Bits(Quarters())}; }

private:
    std::mt19937 m_Engine;
};

} // namespace Host::Shader
