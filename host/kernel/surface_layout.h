#pragma once

#include "platform/adapter_info.h"
#include "platform/resource_info_record.h"

namespace Host {

// Fills in the layout of a surface: alignments, pitches, sizes and the places of its mip levels. False when the
// hardware cannot hold such a surface. It shares no code with the driver's offset query, which it is there to judge.
bool LayOutSurface(const Platform::SAdapterInfo& adapter, Tallow::ResourceInfo& surface);

} // namespace Host
