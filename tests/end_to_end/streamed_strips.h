#pragma once

// How stream output writes the strips that a geometry shader emits.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Host {

// Appends the primitives of one strip of `perPrimitive` vertices each, as stream output writes them: the odd triangles
// of a strip keep their winding.
template <typename TVertex>
void AppendPrimitives(const std::vector<TVertex>& strip, uint32_t perPrimitive, std::vector<TVertex>& streamed)
{
    for (size_t first = 0; first + perPrimitive <= strip.size(); ++first) {
        if (perPrimitive == 3 && first % 2 != 0) {
            streamed.insert(streamed.end(), {strip[first], strip[first + 2], strip[first + 1]});
        } else {
            streamed.insert(streamed.end(), strip.begin() + static_cast<ptrdiff_t>(first),
                            strip.begin() + static_cast<ptrdiff_t>(first + perPrimitive));
        }
    }
}

} // namespace Host
