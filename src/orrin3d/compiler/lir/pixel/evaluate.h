#pragma once

#include "orrin3d/compiler/eu/message_descriptors.h"
#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// Asks the interpolator for barycentric coordinates at another place in the pixel; not on Welk. Destination 0 takes
// them, in twice the registers of the width. With an offset for each pixel, the sources are x and y, and destination 1
// is the message.
class CRyssPSEvalInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::PixelEvaluate;

    CRyssPSEvalInstruction(CLIRContext& context, const SInterpolation& request);

    std::string_view GetName() const override;
    bool IsRemovableWhenUnused() const override { return false; }
    RegisterClass GetDestinationRegisterClass(uint32_t) const override { return RegisterClass::Whole; }
    bool HasPayload() const override { return m_Request.Message == InterpolatorMessage::PerSlotOffset; }
    std::optional<SPayloadSource> MapPayloadToSource(uint32_t destination, uint32_t component) const override;
    ValueNumber GetPayloadValue() const override { return HasPayload() ? Destination(kPayload).Value() : 0; }
    bool NeedsPayloadCopy(uint32_t first, uint32_t count) const override
    {
        return !IsPayloadInPlace(kPayload, first, count);
    }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    static constexpr uint32_t kPayload = 1;

    uint32_t GetRegisterCount() const { return GetExecWidth() / 8; }

    SInterpolation m_Request;
};

LIRPtr<CRyssPSEvalInstruction> CreatePSEvalInstruction(CLIRContext& context, const SInterpolation& request);

} // namespace Orrin3D
