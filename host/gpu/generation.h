#pragma once

#include "platform/adapter_info.h"

namespace Host::Gpu {

using Platform::Generation;

} // namespace Host::Gpu
