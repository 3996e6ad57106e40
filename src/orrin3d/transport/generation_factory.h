#pragma once

#include "orrin3d/transport/create_object.h"
#include "platform/adapter_info.h"

namespace Orrin3D {

// CreateObject for a class family; a generation that the hardware layer does not serve fails.
template <typename Welk, typename Ryss, typename Base, typename... Arguments>
Status CreateForGeneration(Platform::Generation generation, Plinth::CRef<Base>& result, Arguments&&... arguments)
{
    switch (generation) {
    case Platform::Generation::Welk:
        return CreateObject<Welk>(result, std::forward<Arguments>(arguments)...);
    case Platform::Generation::Ryss_0:
    case Platform::Generation::Ryss_5:
        return CreateObject<Ryss>(result, std::forward<Arguments>(arguments)...);
    default:
        result.Reset();
        return Status::Failed;
    }
}

} // namespace Orrin3D
