/*
 * Builds and encodes the message that asks the interpolator for coordinates. The constructor fixes
 * the operand layout from the request, MapPayloadToSource tells which source value belongs in
 * which message register, and EmitEU copies just the values that are not there yet before it
 * sends. Offsets for each pixel are the one request with sources; for the others the copy loop
 * runs zero times.
 */
#include "orrin3d/compiler/lir/pixel/evaluate.h"

#include "orrin3d/compiler/lir/emitter.h"

namespace Orrin3D {

using namespace EU;

CRyssPSEvalInstruction::CRyssPSEvalInstruction(CLIRContext& context, const SInterpolation& request)
    : COrvLIRInstruction(context, kKind, request.Message, request.Simd16 ? 16 : 8, LIRTrait::None), m_Request(request)
{
    AddDestination(2 * GetRegisterCount());
    if (HasPayload()) {
        AddSources(2, GetRegisterCount());
        AddFixedDestination(2 * GetRegisterCount());
    }
}

std::string_view CRyssPSEvalInstruction::GetName() const
{
    constexpr std::string_view kNames[] = {"EVAL_MESSAGE_OFFSET", "EVAL_SAMPLEINDEX", "EVAL_CENTROID",
                                           "EVAL_SLOT_OFFSET"};
    return kNames[OpcodeAs<size_t>()];
}

std::optional<SPayloadSource> CRyssPSEvalInstruction::MapPayloadToSource(uint32_t destination, uint32_t component) const
{
    if (!HasPayload() || destination != kPayload) {
        return std::nullopt;
    }
    // x fills the first registers of the message and y the rest: at width 16 each takes two, so
    // component 3 is component 1 of source 1.
    return SPayloadSource{component / GetRegisterCount(), component % GetRegisterCount()};
}

Status CRyssPSEvalInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    if (GetContext().IsWelk()) {
        return Status::Failed;
    }
    const CLIREmitter emitter(*this, context);
    const uint32_t registers = GetRegisterCount();
    for (uint32_t i = 0; i < GetSourceCount(); ++i) {
        if (NeedsPayloadCopy(i * registers, registers)) {
            emitter.Emit(
                context.Align1(Mov, GetExecWidth(), emitter.MessageRegister(i * registers), emitter.Source(i)));
        }
    }
    // A request without sources still sends one register, which nothing here writes. The answer
    // takes 2 registers at width 8 and 4 at width 16.
    const uint32_t descriptor = context.GetDescriptors().BuildPixelInterpolatorDescriptor(
        {HasPayload() ? 2 * registers : 1, 2 * registers}, m_Request);
    const EUType type = m_Request.Simd16 ? UW : UD;
    emitter.Emit(context
                     .Align1(Send, GetExecWidth(), emitter.Destination().As(type), emitter.MessageRegister().As(type),
                             Imm(descriptor))
                     .To(SharedFunction::PixelInterpolator));
    return Status::Success;
}

LIRPtr<CRyssPSEvalInstruction> CreatePSEvalInstruction(CLIRContext& context, const SInterpolation& request)
{
    return context.Create<CRyssPSEvalInstruction>(request);
}

} // namespace Orrin3D
