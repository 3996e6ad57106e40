/*
 * Numbers the six shader stages and supplies a small table indexed by them, so that per-stage
 * state can be looked up by stage or walked in the same order as kShaderStages.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Orrin3D {

enum class ShaderStage : uint32_t { Vertex, Geometry, Pixel, Hull, Domain, Compute };

// Counts the enumerators by hand: a stage added to ShaderStage has to be added here and in
// kShaderStages too, or its index runs past Entries.
inline constexpr uint32_t kShaderStageCount = 6;

inline constexpr std::array<ShaderStage, kShaderStageCount> kShaderStages = {ShaderStage::Vertex, ShaderStage::Geometry,
                                                                             ShaderStage::Pixel,  ShaderStage::Hull,
                                                                             ShaderStage::Domain, ShaderStage::Compute};

// A table with one entry for each stage, in the order of the enumeration.
template <typename T>
struct SPerStage {
    T Entries[kShaderStageCount];

    constexpr T& operator[](ShaderStage stage) { return Entries[static_cast<size_t>(stage)]; }
    constexpr const T& operator[](ShaderStage stage) const { return Entries[static_cast<size_t>(stage)]; }
    constexpr T* begin() { return Entries; }
    constexpr T* end() { return Entries + kShaderStageCount; }
    constexpr const T* begin() const { return Entries; }
    constexpr const T* end() const { return Entries + kShaderStageCount; }
    bool operator==(const SPerStage&) const = default;
};

} // namespace Orrin3D
