#pragma once

#include "orrin3d/hardware/status.h"
#include "plinth/object.h"

namespace Orrin3D {

// The body of every factory: constructs a T and runs its Initialize, if it has one. On failure the result is null.
template <typename T, typename Base, typename... Arguments>
Status CreateObject(Plinth::CRef<Base>& result, Arguments&&... arguments)
{
    Plinth::CRef<T> object = Plinth::MakeRef<T>(std::forward<Arguments>(arguments)...);
    result.Reset();
    if (!object) {
        return Status::OutOfMemory;
    }
    if constexpr (requires { object->Initialize(); }) {
        RETURN_IF_FAILED(object->Initialize());
    }
    result = std::move(object);
    return Status::Success;
}

} // namespace Orrin3D
