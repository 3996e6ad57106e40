/*
 * Sets or tests one bit of an array held in registers, at an index known only when the kernel
 * runs. The emitted code splits the index into a byte offset and a bit number, turns both into
 * register addresses in a0, and then combines the container byte with a mask byte through those
 * addresses. Looking the mask up in a table takes the place of a shift by the bit number.
 */
#include "orrin3d/compiler/lir/parallel/geometry_bit_set.h"

#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"

namespace Orrin3D {

using namespace EU;

namespace {

constexpr uint32_t kByteShift = 3;        // bit index to byte
constexpr uint32_t kBitInByte = 7;        // bit index to its bit within the byte
constexpr uint32_t kContainerAddress = 0; // a0.0: the container byte
constexpr uint32_t kMaskAddress = 1;      // a0.1: the mask byte

} // namespace

COrvGSDataContainerInstruction::COrvGSDataContainerInstruction(CLIRContext& context, GeometryBitSetOp opcode)
    : COrvLIRInstruction(context, kKind, opcode, 4, LIRTrait::NoSourceSubstitution)
{
    Flags() = kNoMaskFlags;
    // EmitEU reads these by position: 0 is the index, 1 the container, 2 the mask table.
    AddSource(1);
    AddSource(kContainerValues);
    AddSource(1);
    AddDestination(opcode == GeometryBitSetOp::SETBITSET ? kContainerValues : 1);
}

std::string_view COrvGSDataContainerInstruction::GetName() const
{
    return GetOpcode() == GeometryBitSetOp::SETBITSET ? "SETBITSET" : "GETBITSET";
}

Status COrvGSDataContainerInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    const CParallelEmitter emitter(*this, context);
    const SEUOperand containerAddress = A0(kContainerAddress).As(UW);
    const SEUOperand maskAddress = A0(kMaskAddress).As(UW);
    const SLIRSource& index = Source(0);
    const SEUOperand bitIndex = emitter.Register(index.Value(), index.SubRegister).As(UW).Scalar();

    // Index 13 gives byte offset 13 >> 3 = 1 and bit number 13 AND 7 = 5. The bases are added
    // afterwards, since these two steps overwrite the address elements; mask byte 5 holds 32.
    emitter.EmitNoMask(Shr, 1, containerAddress, bitIndex, ImmWord(kByteShift));
    emitter.EmitNoMask(And, 1, maskAddress, bitIndex, ImmWord(kBitInByte));
    emitter.EmitNoMask(Add, 1, containerAddress, containerAddress.Scalar(),
                       ImmWord(emitter.AddressOf(Source(1).Value())));
    emitter.EmitNoMask(Add, 1, maskAddress, maskAddress.Scalar(), ImmWord(emitter.AddressOf(Source(2).Value())));

    const SEUOperand containerByte = Indirect(kContainerAddress).As(UB);
    const SEUOperand maskByte = Indirect(kMaskAddress).As(UB).Scalar();
    if (GetOpcode() == GeometryBitSetOp::SETBITSET) {
        // The store goes to the registers of source 1, so the destination has to occupy the same
        // ones.
        emitter.EmitNoMask(Or, 1, containerByte, containerByte.Scalar(), maskByte);
    } else {
        // The result is the mask itself, not 1: a set bit 13 gives 32.
        emitter.EmitNoMask(And, 1, emitter.Register(Destination().Value()), containerByte.Scalar(), maskByte);
    }
    return Status::Success;
}

LIRPtr<COrvGSDataContainerInstruction> CreateGSDataContainerInstruction(CLIRContext& context, GeometryBitSetOp opcode)
{
    return context.Create<COrvGSDataContainerInstruction>(opcode);
}

} // namespace Orrin3D
