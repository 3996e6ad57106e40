#include "orrin3d/compiler/decomposer/stages/patch_entry.h"

#include "orrin3d/shaders/declarations.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {

SPatchEntryLayout GetPatchEntryLayout(const CShaderRegisterDecl& patchConstants,
                                      const CShaderRegisterDecl& controlPoint, uint32_t controlPointCount)
{
    constexpr uint32_t kPerRow = SPatchEntryLayout::kRegistersPerRow;
    return {.ConstantRows = Plinth::DivideRoundingUp(patchConstants.GetTableSize(), kPerRow),
            .ControlPointRows = Plinth::DivideRoundingUp(controlPoint.GetTableSize(), kPerRow),
            .ControlPointCount = controlPointCount};
}

} // namespace Orrin3D
