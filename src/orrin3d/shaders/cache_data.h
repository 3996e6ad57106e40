#pragma once

#include "plinth/object.h"

namespace Orrin3D {

// What a state processor's cache keeps in a shader, which holds it without knowing more of it.
class CPublicStateCacheData : public Plinth::CObject<CAllocator> {};

} // namespace Orrin3D
