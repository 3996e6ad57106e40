/*
 * Works out the row layout of a patch's URB entry from two sets of registers, the patch constants
 * and those of one control point. The hull and domain overloads each gather these sets and pass
 * them to the overload that takes declarations, so both sides round to rows alike.
 */
#include "orrin3d/compiler/decomposer/stages/patch_entry.h"

#include "orrin3d/shaders/declarations.h"
#include "orrin3d/shaders/domain_shader.h"
#include "orrin3d/shaders/hull_shader.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {

namespace {

// The signature that the device gave, or else what the phases declare.
CShaderRegisterDecl PatchConstantRegisters(const SHullShaderDescription& hull)
{
    if (!hull.PatchConstantSignature.IsEmpty()) {
        return hull.PatchConstantSignature;
    }
    CShaderRegisterDecl registers(kShaderRegisterCount);
    for (const SPatchConstantPhases* group : {&hull.Fork, &hull.Join}) {
        for (const auto& phase : group->Phases) {
            for (const uint32_t number : phase->Declarations().Outputs) {
                // The layout takes just the table size from this union of the phases' outputs, so
                // the full mask and the missing system value do not affect it.
                registers.DeclareComponents(number, SystemValue::None, kMaskXYZW);
            }
        }
    }
    return registers;
}

} // namespace

SPatchEntryLayout GetPatchEntryLayout(const CShaderRegisterDecl& patchConstants,
                                      const CShaderRegisterDecl& controlPoint, uint32_t controlPointCount)
{
    constexpr uint32_t kPerRow = SPatchEntryLayout::kRegistersPerRow;
    // Example: 5 patch constants take 3 rows and 3 registers per control point take 2, so with 4
    // points the first starts at row 4 and the entry has 12 rows.
    return {.ConstantRows = Plinth::DivideRoundingUp(patchConstants.GetTableSize(), kPerRow),
            .ControlPointRows = Plinth::DivideRoundingUp(controlPoint.GetTableSize(), kPerRow),
            .ControlPointCount = controlPointCount};
}

SPatchEntryLayout GetPatchEntryLayout(const CHullShader& hull)
{
    const SHullShaderDescription& description = hull.Description();
    const CShaderRegisterDecl empty(kShaderRegisterCount);
    const CShaderRegisterDecl& signature = hull.Bindings().OutputSignature;
    const CControlPointShader* points = description.ControlPointPhase.Get();
    // Without a signature or a control-point phase the empty declaration stands in. It is a named
    // local so that the reference stays valid until the return.
    const CShaderRegisterDecl& outputs =
        !signature.IsEmpty() ? signature : (points ? points->Declarations().Outputs : empty);
    return GetPatchEntryLayout(PatchConstantRegisters(description), outputs, description.OutputControlPointCount);
}

SPatchEntryLayout GetPatchEntryLayout(const CDomainShader& domain)
{
    const SDomainShaderDescription& description = domain.Description();
    return GetPatchEntryLayout(description.PatchConstantSignature, domain.GetControlPointRegisters(),
                               description.InputControlPointCount);
}

} // namespace Orrin3D
