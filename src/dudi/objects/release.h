// Gives back a reference-counted or owned object through its Release operation and forgets it; null is ignored.
#pragma once

namespace DUDI {

template <typename T>
void ReleaseAndClear(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

} // namespace DUDI
