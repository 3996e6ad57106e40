// The instructions that every flavour translates alike up to the write of the destination.
#include "brisk/dag/dag_builder.h"

#include "brisk/interface/opcodes.h"

namespace WGFShaderCompiler {

using enum Opcode;

// For WriteInteger the result is in out and the caller still has to write it to the destination;
// for Done the quads built here are the whole translation and out is left alone. The other opcodes
// come back as NotCommon with nothing built, so the caller can go on to its own translation.
CDAGBuilder::ECommonTranslation CDAGBuilder::TranslateCommon(const DecodedInstruction& record, ValueArray& out)
{
    const SDecodedOperand* operands = record.Operands;
    ValueArray s0 = {}, s1 = {}, s2 = {}, s3 = {};
    // Read ahead of the switch for each opcode, but only the Cut and Emit family uses it, as the
    // stream number of its quads.
    uint32_t stream = static_cast<uint32_t>(operands[0].Indices[0].Immediate);
    switch (static_cast<Opcode>(record.Opcode)) {
    case Cut:
        BuildImmediateQuad(QOP_CUT, stream);
        return ECommonTranslation::Done;
    case Emit:
        BuildImmediateQuad(QOP_EMIT, stream);
        return ECommonTranslation::Done;
    // Emit has to be built before cut, or the vertex would fall into the strip after the cut.
    case EmitThenCut:
        BuildImmediateQuad(QOP_EMIT, stream);
        BuildImmediateQuad(QOP_CUT, stream);
        return ECommonTranslation::Done;
    case Sync:
        BuildPlainQuad(QOP_SYNC);
        return ECommonTranslation::Done;
    case UBfe:
    case IBfe:
        // The mask of the destination sets the component map before a source is fetched; Bfi and
        // BufInfo keep the same order.
        SetComponentMapFromMask(operands[0]);
        FetchSource(operands[1], s0, ValueKind::Integer, false, false);
        FetchSource(operands[2], s1, ValueKind::Integer, false, false);
        FetchSource(operands[3], s2, ValueKind::Integer, false, false);
        // Both extracts share this path; the last argument is true for IBfe alone.
        BuildBitFieldExtract(out, s0, s1, s2, record.Opcode == ToNumber(IBfe));
        return ECommonTranslation::WriteInteger;
    case Bfi:
        SetComponentMapFromMask(operands[0]);
        FetchSource(operands[1], s0, ValueKind::Integer, false, false);
        FetchSource(operands[2], s1, ValueKind::Integer, false, false);
        FetchSource(operands[3], s2, ValueKind::Integer, false, false);
        FetchSource(operands[4], s3, ValueKind::Integer, false, false);
        BuildBitFieldInsert(out, s0, s1, s2, s3);
        return ECommonTranslation::WriteInteger;
    case BufInfo:
        SetComponentMapFromMask(operands[0]);
        BuildBufInfo(out, record, ValueKind::Integer);
        return ECommonTranslation::WriteInteger;
    case StoreUavTyped:
        BuildStoreTyped(record);
        return ECommonTranslation::Done;
    case StoreRaw:
        BuildStoreRaw(record);
        return ECommonTranslation::Done;
    case StoreStructured:
        BuildStoreStructured(record);
        return ECommonTranslation::Done;
    case AtomicAnd:
    case AtomicOr:
    case AtomicXor:
    case AtomicIAdd:
    case AtomicIMax:
    case AtomicIMin:
    case AtomicUMax:
    case AtomicUMin:
        BuildAtomic(record);
        return ECommonTranslation::Done;
    case AtomicCmpStore:
        BuildAtomicCmpStore(record);
        return ECommonTranslation::Done;
    default:
        return ECommonTranslation::NotCommon;
    }
}

} // namespace WGFShaderCompiler
