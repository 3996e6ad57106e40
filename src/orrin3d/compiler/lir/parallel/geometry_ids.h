#pragma once

#include "orrin3d/compiler/lir/parallel/urb_access.h"

namespace Orrin3D {

// Destination 0, in x, = the instance number of a geometry thread, from its header in source 0. Not in dual-object
// mode, which has no instances.
class CRyssGSIDsInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::GeometryIDs;

    CRyssGSIDsInstruction(CLIRContext& context, uint32_t execWidth, URBDispatchMode mode);

    std::string_view GetName() const override { return "GS_IDS"; }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;
};

LIRPtr<CRyssGSIDsInstruction> CreateGSIDsInstruction(CLIRContext& context, uint32_t execWidth, URBDispatchMode mode);

} // namespace Orrin3D
