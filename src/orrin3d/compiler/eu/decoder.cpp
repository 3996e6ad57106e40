/*
 * Turns the bit fields of a native instruction back into operands, and works out from them how
 * many registers a region touches. The opcode picks between the three-source layout and the
 * ordinary one, and within the latter the access mode decides whether an operand has strides or
 * has a write mask or swizzle. The register counts build on the decoded operands and the execution
 * size, so they hold for either layout.
 */
#include "orrin3d/compiler/eu/decoder.h"

#include <algorithm>

namespace Orrin3D {

namespace {

using Platform::Generation;

constexpr uint32_t kHalfRegister = kEURegisterSize / 2;

// Code 0 is stride 0, and the others are powers of two: 1, 2 and 3 give 1, 2 and 4.
constexpr uint16_t DecodeStride(uint32_t code)
{
    return static_cast<uint16_t>(1u << code >> 1);
}

constexpr uint16_t DecodeVerticalStride(uint32_t code)
{
    // Tested first, because the greatest code is a marker for per-row addressing and not a stride.
    // Codes up to 9 give strides up to 256.
    if (code == EUField::SrcVerticalStride.MaxValue()) {
        return SEURegion::kPerRowAddress;
    }
    return code <= 9 ? DecodeStride(code) : SEURegion::kInvalid;
}

constexpr uint16_t DecodeWidth(uint32_t code)
{
    return code <= 4 ? static_cast<uint16_t>(1u << code) : SEURegion::kInvalid;
}

} // namespace

uint32_t CEUInstructionDecoder::GetExecSize() const
{
    const uint32_t code = Get(EUField::ExecSize);
    // Code 4 is 16 channels and 5 is 32. The counting methods below take the 0 of a reserved code
    // as one channel.
    return code <= 5 ? 1u << code : 0;
}

uint32_t CEUInstructionDecoder::GetFlag() const
{
    if (!IsThreeSource()) {
        return Get(EUField::Flag);
    }
    return Get(m_Generation == Generation::Welk ? EUField::ThreeSource::WelkFlag : EUField::ThreeSource::Flag);
}

SEUOperand CEUInstructionDecoder::GetDestination() const
{
    using namespace EUField;
    if (IsThreeSource()) {
        return GetThreeSourceDestination();
    }
    SEUOperand operand{.File = Get<EURegisterFile>(DstFile), .Type = Get<EUType>(DstType)};
    operand.IsIndirect = Has(DstIndirect);
    operand.Number = Get(operand.IsIndirect ? DstAddressRegister : DstRegister);
    operand.Byte = Get(operand.IsIndirect ? DstAddressOffset : DstByte);
    if (IsAlign16()) {
        // This mode places an operand by half registers, so the lower bits of the byte field are
        // dropped.
        return operand.AtByte(operand.Byte / kHalfRegister * kHalfRegister).Mask(Get(DstWriteMask));
    }
    return operand.Stride(DecodeStride(Get(DstStride)));
}

// A source that the layout does not have reads as register 0 of the general file, a float in the two-source layouts
// and of the shared type in the three-source one, with a scalar region so that it counts one register.
SEUOperand CEUInstructionDecoder::GetSource(uint32_t index) const
{
    using namespace EUField;
    if (IsThreeSource()) {
        return index < std::size(ThreeSource::Register)
                   ? GetThreeSourceSource(index)
                   : EU::Grf(0).As(ThreeSource::kTypes[Get(ThreeSource::SrcType)]).Scalar();
    }
    if (index >= std::size(SrcFile)) {
        return EU::Grf(0).As(EUType::F).Scalar();
    }
    SEUOperand operand{.File = Get<EURegisterFile>(SrcFile[index]), .Type = Get<EUType>(SrcType[index])};
    if (operand.IsImmediate()) {
        // Both sources share the one immediate field, so the index does not matter here.
        return EU::Imm(Get(Immediate), operand.Type);
    }
    // Adding the index to a field selects the same field of that source.
    operand.IsIndirect = Has(SrcIndirect + index);
    operand.IsNegated = Has(SrcNegate + index);
    operand.IsAbsolute = Has(SrcAbs + index);
    operand.Number = Get((operand.IsIndirect ? SrcAddressRegister : SrcRegister) + index);
    operand.Byte = Get((operand.IsIndirect ? SrcAddressOffset : SrcByte) + index);

    const uint16_t verticalStride = DecodeVerticalStride(Get(SrcVerticalStride + index));
    if (IsAlign16()) {
        // Width and horizontal stride have no fields in this mode, so rows of four adjacent
        // elements are filled in. The swizzle comes in two halves, with z and w in the upper four
        // bits.
        return operand.AtByte(operand.Byte / kHalfRegister * kHalfRegister)
            .Region(verticalStride, 4, 1)
            .Swizzle(Get(SrcSwizzleXY + index) | Get(SrcSwizzleZW + index) << 4);
    }
    return operand.Region(verticalStride, DecodeWidth(Get(SrcWidth + index)),
                          DecodeStride(Get(SrcHorizontalStride + index)));
}

SEUOperand CEUInstructionDecoder::GetThreeSourceDestination() const
{
    using namespace EUField::ThreeSource;
    const bool isMessage = m_Generation == Generation::Welk && Has(DstIsMessage);
    return EU::Register(isMessage ? EURegisterFile::Message : EURegisterFile::General, Get(DstRegister))
        .As(kTypes[Get(DstType)])
        .AtByte(Get(DstDword) * 4)
        .Mask(Get(DstWriteMask));
}

SEUOperand CEUInstructionDecoder::GetThreeSourceSource(uint32_t index) const
{
    using namespace EUField::ThreeSource;
    return EU::Grf(Get(Register[index]))
        .As(kTypes[Get(SrcType)])
        .AtByte((Get(DwordLow[index]) | Get(DwordHigh[index]) << 2) * 4)
        .Region(4, 4, 1)
        .Scalar(Has(Replicate[index]))
        .Swizzle(Get(Swizzle[index]))
        .Negate(Has(Negate[index]))
        .Abs(Has(Abs[index]));
}

uint32_t CEUInstructionDecoder::CountDestinationRegisters() const
{
    const SEUOperand destination = GetDestination();
    // Passes the index of the last element written: 16 channels with stride 2 end at element 30.
    return CountRegisters(destination, (std::max(GetExecSize(), 1u) - 1) * destination.DestinationStride);
}

uint32_t CEUInstructionDecoder::CountSourceRegisters(uint32_t index) const
{
    const SEUOperand source = GetSource(index);
    if (source.IsImmediate()) {
        return 0;
    }
    const uint32_t channels = std::max(GetExecSize(), 1u);
    if (GetOpcode() == EUOpcode::Plane) {
        // The coefficients, and two barycentric coordinates for every channel.
        return index == 0 ? 1 : 2 * std::max(channels / 8, 1u);
    }
    // GetSource gives a region to whatever is not an immediate, and immediates have returned by
    // now.
    const SEURegion region = *source.SourceRegion;
    // Limits a row to the channels there are; otherwise 4 channels with width 8 would make zero
    // rows, and the subtraction below would wrap.
    const uint32_t width = std::min<uint32_t>(region.Width, channels);
    // Whole rows before the last, then the steps within it: 16 channels of an <8;8,1> region end
    // at element 1 * 8 + 7 = 15.
    return CountRegisters(source,
                          (channels / width - 1) * region.VerticalStride + (width - 1) * region.HorizontalStride);
}

uint32_t CEUInstructionDecoder::CountRegisters(const SEUOperand& operand, uint32_t lastElement) const
{
    // Before Ryss_5 the execution size and the regions of doubles count their halves.
    const bool wholeDoubles = operand.Type == EUType::DF && m_Generation >= Generation::Ryss_5;
    const uint32_t end = operand.Byte + ScaleByDataTypeSize(operand.Type, (lastElement + 1) * (wholeDoubles ? 2 : 1));
    // `end` is one past the last byte touched. With 32-byte registers, 8 bytes from byte 28 end at
    // 36 and count as 35 / 32 + 1 = 2 registers.
    return (end - 1) / kEURegisterSize + 1;
}

} // namespace Orrin3D
