#include "orrin3d/compiler/lir/serial/serial_emitter.h"

namespace Orrin3D {

using namespace EU;

SEUOperand CSerialEmitter::Lanes(const SEUOperand& operand, EUType type)
{
    if (operand.IsImmediate() && (type == B || type == UB)) {
        // There are no byte immediates.
        return ImmWord(static_cast<uint32_t>(ReadInteger(type, operand.Number)), type == B ? W : UW);
    }
    const SEUOperand typed = operand.As(type);
    if (type == DF && operand.IsScalar()) {
        return typed.Region(0, 2, 1);
    }
    if (!IsNarrow(type) || operand.IsScalar()) {
        return typed;
    }
    const uint32_t stride = GetLaneStride(type);
    return typed.Stride(stride).Region(8 * stride, 8, stride);
}

SEUOperand CSerialEmitter::Read(uint32_t i, EUType type, uint32_t component) const
{
    return Lanes(SourceOrLiteral(i, component), type);
}

void CSerialEmitter::EmitRegisterCopy(const SEUOperand& to, const SEUOperand& from) const
{
    if (to.Number != from.Number) {
        EmitNoMask(Mov, 8, to, Grf(from.Number).AtByte(from.Byte));
    }
}

} // namespace Orrin3D
