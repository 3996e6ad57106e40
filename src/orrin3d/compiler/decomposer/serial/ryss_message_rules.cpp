/*
 * Settles, for sampling and atomic opcodes, what the message translators need to know before they
 * build a message. The two sampling functions go together: CanReplaceComparisonSample grants a
 * linear comparison with texel offsets when the symbol table's offset constants belong to its
 * resource, and ApplyShaderTexelOffsets uses those constants to move the coordinates.
 * GetAtomicMessage leans on GetAtomicOperation to turn away opcodes that are no atomics.
 */
#include "orrin3d/compiler/decomposer/serial/ryss_message_rules.h"

namespace Orrin3D {

using enum ILOpcode;
using enum SerialOp;

const SComparisonSamplingKey* CanReplaceComparisonSample(const CSerialTranslator& t)
{
    const SDecodedILInstruction& sample = t.Instruction;
    if (!t.Has(Platform::Workaround::ComparisonSampleVariants) || !IsShadowComparisonOpcode(sample.Opcode) ||
        !sample.Destinations[0].Is(ILRegisterType::Temporary) ||
        t.Stage.GetShader().GetResourceDimension(sample, sample.Resource()) != ResourceDimension::Texture2D) {
        return nullptr;
    }
    const SComparisonSamplingKey* key = t.Stage.GetDesignatedSample(sample.Opcode, sample.Sampler().Register);
    // Without a linear filter, or without offsets, there are no weights that an offset could
    // falsify, so the key stands as found, null included.
    if (!key || sample.Opcode == Gather4C || key->Filter != TextureFilter::Linear || !sample.HasTexelOffsets()) {
        return key;
    }
    // The weights of the filter follow from the coordinates, so the offsets have to be in those.
    const bool appliesOffsets =
        t.Has(Platform::Workaround::ShaderTexelOffsets) && t.Symbols.GatherOffsetResource == sample.Resource().Register;
    return appliesOffsets ? key : nullptr;
}

void ApplyShaderTexelOffsets(CSerialTranslator& t, std::span<SSerialValue> coordinates, std::array<int32_t, 3>& offsets)
{
    for (uint32_t axis = 0; axis < std::min(coordinates.size(), offsets.size()); ++axis) {
        // Clearing the offset keeps the message from applying it a second time; a zero offset
        // costs no instruction.
        if (const int32_t offset = std::exchange(offsets[axis], 0); offset != 0) {
            const SSerialValue moved = t.NewValue();
            // The constant's component for this axis turns texels into coordinates: an offset of
            // -3 adds -3 times that component.
            t.Replicate(moved, t.Symbols.GatherOffsetConstantValue, axis);
            t.Alu(FMUL, moved, {moved, FloatLiteral(static_cast<float>(offset))});
            t.Alu(FADD, moved, {coordinates[axis], moved});
            coordinates[axis] = moved;
        }
    }
}

AtomicOperation GetAtomicOperation(ILOpcode opcode)
{
    // clang-format off
    switch (opcode) {
    case AtomicAnd:      case ImmAtomicAnd:     return AtomicOperation::And;
    case AtomicOr:       case ImmAtomicOr:      return AtomicOperation::Or;
    case AtomicXor:      case ImmAtomicXor:     return AtomicOperation::Xor;
    case AtomicCmpStore: case ImmAtomicCmpExch: return AtomicOperation::CompareExchange;
    case AtomicIAdd:     case ImmAtomicIAdd:    return AtomicOperation::Add;
    case AtomicIMax:     case ImmAtomicIMax:    return AtomicOperation::SignedMax;
    case AtomicIMin:     case ImmAtomicIMin:    return AtomicOperation::SignedMin;
    case AtomicUMax:     case ImmAtomicUMax:    return AtomicOperation::UnsignedMax;
    case AtomicUMin:     case ImmAtomicUMin:    return AtomicOperation::UnsignedMin;
    case ImmAtomicExch:                         return AtomicOperation::Exchange;
    default:                                    return AtomicOperation::None;
    }
    // clang-format on
}

std::optional<SerialOp> GetAtomicMessage(ILOpcode opcode, AtomicTarget target, uint32_t coordinateCount)
{
    constexpr SerialOp kSilent[] = {ATOMIC_RAW_UAV,      ATOMIC_STRUCTURED_UAV, ATOMIC_RAW_TGSM,
                                    ATOMIC_TYPED_UAV_1D, ATOMIC_TYPED_UAV_2D,   ATOMIC_TYPED_UAV_3D};
    constexpr SerialOp kAnswered[] = {IMM_ATOMIC_RAW_UAV,      IMM_ATOMIC_STRUCTURED_UAV, IMM_ATOMIC_RAW_TGSM,
                                      IMM_ATOMIC_TYPED_UAV_1D, IMM_ATOMIC_TYPED_UAV_2D,   IMM_ATOMIC_TYPED_UAV_3D};
    // A typed view with a count of 0 wraps to the largest uint32_t and fails the test below, as a
    // count of 4 does.
    const uint32_t furtherCoordinates = target == AtomicTarget::TypedView ? coordinateCount - 1 : 0;
    if (GetAtomicOperation(opcode) == AtomicOperation::None || furtherCoordinates > 2) {
        return std::nullopt;
    }
    // Relies on the opcodes with a result starting at ImmAtomicIAdd, and on the order of
    // AtomicTarget: ImmAtomicOr on a typed view with two coordinates takes entry 3 + 1 = 4,
    // IMM_ATOMIC_TYPED_UAV_2D.
    return (opcode >= ImmAtomicIAdd ? kAnswered : kSilent)[static_cast<uint32_t>(target) + furtherCoordinates];
}

} // namespace Orrin3D
