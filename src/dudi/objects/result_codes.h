// The pipeline's results: 32-bit codes, 0 for success, else the HRESULT of the failure.
#pragma once

#include "platform/ddi/base_types.h"

#include <cstdint>

namespace DUDI {

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kOutOfMemory = static_cast<uint32_t>(E_OUTOFMEMORY);
constexpr uint32_t kInvalidArgument = static_cast<uint32_t>(E_INVALIDARG);
constexpr uint32_t kFail = static_cast<uint32_t>(E_FAIL);
// A view creator given no resource.
constexpr uint32_t kInvalidHandle = 0x80070006;

} // namespace DUDI
