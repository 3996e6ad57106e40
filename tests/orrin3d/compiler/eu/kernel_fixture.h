/*
 * Lets a compiler test build a code generator context from a generation alone, index its
 * instructions and print its code. The adapter lives in the same object, so a test can change its
 * settings after construction. A seeded generator supplies repeatable random choices.
 */
#pragma once

#include "orrin3d/compiler/eu/code_generator_context.h"
#include "orrin3d/compiler/eu/printer.h"

#include <gmock/gmock.h>
#include <random>

namespace Tests {

using namespace Orrin3D;
using namespace Orrin3D::EU;
using Platform::Generation;

constexpr Generation kGenerations[] = {Generation::Welk, Generation::Ryss_0, Generation::Ryss_5};

inline Platform::SAdapterInfo MakeAdapter(Generation generation)
{
    Platform::SAdapterInfo adapter{};
    adapter.Platform.Generation = generation;
    return adapter;
}

// Listed before the context among the bases, this is initialised first, so the adapter is filled
// when the context's constructor receives it.
struct SAdapterOwner {
    Platform::SAdapterInfo Adapter;
};

// A context with an adapter of its own.
struct STestKernel : SAdapterOwner, COrvCodeGeneratorContext {
    explicit STestKernel(Generation generation, const SHardwareLimits& limits = {})
        : SAdapterOwner{MakeAdapter(generation)}, COrvCodeGeneratorContext(Adapter, limits)
    {
    }

    const SEUInstruction& operator[](size_t index) const { return GetInstructions()[index]; }

    // An instruction that has a compact form on every generation.
    void EmitFiller(uint32_t reg = 9) { Emit(Align1(Add, 8, Grf(reg).As(F), Grf(2).As(F), Grf(3).As(F))); }

    std::string Listing() const
    {
        Plinth::CString text;
        PrintKernel(GetGeneration(), GetCode(), text);
        return text.GetText();
    }
};

class CRandom {
public:
    explicit CRandom(uint32_t seed) : m_Engine(seed) {}

    uint32_t Bits() { return static_cast<uint32_t>(m_Engine()); }
    uint32_t Below(uint32_t limit) { return Bits() % limit; }
    bool Coin() { return Below(2) != 0; }

    template <typename T>
    T OneOf(std::initializer_list<T> values)
    {
        return values.begin()[Below(static_cast<uint32_t>(values.size()))];
    }

private:
    // The standard fixes this engine's output, so a seed gives the same numbers with any library.
    std::mt19937 m_Engine;
};

} // namespace Tests
