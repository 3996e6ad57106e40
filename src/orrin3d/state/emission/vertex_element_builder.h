#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// Builds the vertex elements that the bound vertex shader reads, or the geometry shader when there is none, in the
// order of its input registers; without a vertex shader the layout's header and position come first. An input that
// the layout does not supply reads as (0, 0, 0, 1). Marks the image when an element changes. Failed when a copied
// element cannot be fetched as it stands; every element is written all the same.
[[nodiscard]] Status BuildVertexElements(SWelkStateProcessorContext& record);

} // namespace Orrin3D
