// What the resource queries of every form read: the fields of the view record, the register type that sends a query
// to the unordered-access records, and the result types a query asks for.
#pragma once

#include "brisk/interface/sampled_texture.h"

#include <cstddef>
#include <cstdint>

namespace WGFShaderCompiler {

inline constexpr uint32_t kUnorderedAccessViewType = 30;

inline constexpr auto kMipCountOffset = static_cast<int32_t>(offsetof(DUDI::SampledTexture, MipLevels));
inline constexpr auto kSampleCountOffset = static_cast<int32_t>(offsetof(DUDI::SampledTexture, SampleCount));
// The per-level records are 64 bytes apart.
inline constexpr uint8_t kLevelShift = 6;
static_assert(sizeof(DUDI::SViewLevel) == 1u << kLevelShift);

enum class InfoReturn : uint32_t { Float = 0, ReciprocalFloat = 1, UnsignedInteger = 2 };
enum class SampleInfoReturn : uint32_t { Float = 0, UnsignedInteger = 1 };

} // namespace WGFShaderCompiler
