/*
 * Builds the memory operands through which generated code reaches its shader context. Where the
 * index is known while emitting, a method picks a binding and passes it to ContextOperand with up
 * to two indices, a byte displacement and a width in bits. Where the index is known only at run
 * time, it takes the binding's base register and displacement from m_Bindings and adds an index
 * register through the encoder's Mem. The bindings must therefore be filled before an operand is
 * asked for.
 */
#include "brisk/codegen/code_generator.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/shader_context.h"
#include "encoder/encoder.h"
#include "encoder/multiply_planner.h"

#include <algorithm>

namespace WGFShaderCompiler {

using B = ContextBinding;

namespace {

// Byte offsets of the view record fields that the shared-memory record is read for.
constexpr int32_t kSharedRecordFields[] = {0, 912, 916, 920};
// The part number that selects a view's memory binding; GetViewFieldOperand sends other parts to
// the sizes binding.
constexpr uint32_t kViewMemoryPart = 3;
constexpr uint32_t kShaderResourceOperand = 7;
constexpr uint32_t kGeometryCallbackKinds = 3;

// The scale code of an index register: log2 of a binding scale of 1, 2, 4 or 8.
uint32_t ScaleCode(uint32_t scale)
{
    // An x86 address holds the scale in two bits, so 8 gives code 3 and is the largest; 16 would
    // give 4 and throws. The argument must be a power of two.
    constexpr uint32_t kLargestScaleCode = 3;
    const uint32_t code = WGFShaderCompilerEncoder::Log2OfPowerOfTwo(scale);
    if (code > kLargestScaleCode) {
        throw BriskException(BriskCode::Invalid, "a binding scale without an index form");
    }
    return code;
}

// Asked before ScaleCode where a larger stride is expected, so that the caller can multiply
// instead of running into the exception.
bool HasIndexScale(uint32_t scale)
{
    return scale == 1 || scale == 2 || scale == 4 || scale == 8;
}

} // namespace

template <uint32_t N>
Operand CodeGenerator<N>::GetMaskStackOperand(uint32_t i)
{
    return MaskStackOperand(i, 32);
}

template <uint32_t N>
Operand CodeGenerator<N>::MaskStackOperand(uint32_t i, uint32_t width)
{
    // The limit counts 32-byte entries whatever the access width. Entry 128 is the last one
    // accepted: by the header's constants it starts at 96 + 128 * 32 = 4192 and ends at 4224.
    if (i >= kMaskStackEntries) {
        // Deeper nesting would overwrite the group values, the lane mask, the scratch and the control words.
        throw BriskException(BriskCode::FormUnsupported, "the mask stack is too deep");
    }
    return ContextOperand(B::MaskStack, i, 0, 0, width);
}

// Addresses the LaneMask binding, number 20, despite the name; the ActiveMask binding, number 21,
// is reached through GetBinding21Operand.
template <uint32_t N>
Operand CodeGenerator<N>::GetActiveMaskOperand(int32_t displacement, uint32_t width)
{
    return ContextOperand(B::LaneMask, 0, 0, displacement, width);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetBinding21Operand()
{
    return ContextOperand(B::ActiveMask, 0, 0, 0, 32);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetQuadMaskOperand()
{
    return ContextOperand(B::QuadMask, 0, 0, 0, 32);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetSection1Operand(uint8_t offsetRegister)
{
    // Scale code 0 adds the register unscaled, so it must hold a byte offset from the start of the
    // section.
    return m_Encoder->Mem(0, offsetRegister, m_Bindings->GetBaseRegister(B::LaneMaskTable),
                          static_cast<int32_t>(m_Bindings->GetOffset(B::LaneMaskTable)), m_Encoder->GetVectorBits());
}

template <uint32_t N>
Operand CodeGenerator<N>::GetScratchOperand(uint32_t entry, int32_t displacement, uint32_t width)
{
    return ContextOperand(B::Scratch, entry, 0, displacement, width);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetResourceEntryOperand64(uint32_t i)
{
    return GetResourceEntryOperand(i, 0, 64);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetResourceIndexedOperand64(uint8_t offsetRegister)
{
    return GetResourceIndexedOperand(offsetRegister, 0, 64);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetResourceEntryOperand(uint32_t i, int32_t displacement, uint32_t width)
{
    // A number that folding made of an index past the last slot reads the empty entry, as the register form does.
    return ContextOperand(B::Resources, std::min(i, kEmptyResourceEntry), 0, displacement, width);
}

// The register holds a byte offset, not a slot number. Nothing is clamped here, unlike in
// GetResourceEntryOperand, so an index past the last slot must be dealt with before the register
// is passed in.
template <uint32_t N>
Operand CodeGenerator<N>::GetResourceIndexedOperand(uint8_t offsetRegister, int32_t displacement, uint32_t width)
{
    return m_Encoder->Mem(0, offsetRegister, m_Bindings->GetBaseRegister(B::Resources),
                          static_cast<int32_t>(m_Bindings->GetDisplacement(B::Resources)) + displacement, width);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetUavRecordPointerOperand(uint32_t i)
{
    return ContextOperand(B::UavRecords, i, 0, 0, 64);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetBinding35Operand(uint32_t i)
{
    return ContextOperand(B::UavTransposed, i, 0, 0, 64);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetViewFieldOperand(uint32_t operandType, uint32_t i, uint32_t part, uint32_t width,
                                              uint32_t component)
{
    // The operand type chooses between the SRV and UAV tables and the part between memory and
    // sizes: type 7 with part 3 gives SrvMemory, type 7 with part 0 SrvSizes, and another type
    // with part 3 UavMemory. The component is the second index, stepped by the binding's stride2.
    const bool memory = part == kViewMemoryPart;
    B binding = memory ? B::UavMemory : B::UavSizes;
    if (operandType == kShaderResourceOperand) {
        binding = memory ? B::SrvMemory : B::SrvSizes;
    }
    return ContextOperand(binding, i, component, 0, width);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetSharedMemoryRecordOperand(uint32_t field)
{
    // Field 2 reads at byte 916 of the record; a field number of 4 or more falls back to byte 0,
    // as field 0 does.
    const int32_t extra = field < std::size(kSharedRecordFields) ? kSharedRecordFields[field] : 0;
    return ContextOperand(B::SharedMemoryRecord, 0, 0, extra, 64);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetSharedMemoryOperand(uint32_t declaration)
{
    // The declaration's place in shared memory is known while emitting, so it goes into the
    // displacement and needs no index register.
    const auto offset = static_cast<int32_t>(m_Declarations->GetSharedMemoryOffset(declaration));
    return ContextOperand(B::SharedMemory, 0, 0, offset, 64);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetThreadSwitchOperand(uint32_t word)
{
    // The order of this array defines the word numbers 0 to 3; a larger number yields the first
    // thread record.
    constexpr B kWords[] = {B::FirstThreadRecord, B::ThreadRecordsEnd, B::CurrentThreadRecord, B::ResumeAddress};
    return ContextOperand(word < std::size(kWords) ? kWords[word] : B::FirstThreadRecord, 0, 0, 0, 64);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetSamplerEntryOperand(uint32_t i)
{
    return ContextOperand(B::Samplers, i, 0, 0, 64);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetSamplerIndexedOperand(uint8_t indexRegister)
{
    // Here the register holds the sampler's number and the address itself multiplies it by the
    // binding's scale, so that scale must be 1, 2, 4 or 8.
    return m_Encoder->Mem(ScaleCode(m_Bindings->GetScale(B::Samplers)), indexRegister,
                          m_Bindings->GetBaseRegister(B::Samplers),
                          static_cast<int32_t>(m_Bindings->GetDisplacement(B::Samplers)), 64);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetGeometryCallbackOperand(uint32_t kind, uint32_t stream)
{
    constexpr B kKinds[kGeometryCallbackKinds] = {B::GeometryCallbackContext, B::GeometryEmitCallbacks,
                                                  B::GeometryCutCallbacks};
    if (kind >= kGeometryCallbackKinds) {
        // An unknown kind gives a null operand rather than an exception, so a caller must not emit
        // with it unchecked.
        return nullptr;
    }
    // Kind 0 ignores the stream and always uses entry 0; the emit and cut callbacks have one entry
    // per stream.
    return ContextOperand(kKinds[kind], kind == 0 ? 0 : stream, 0, 0, 64);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetZeroBufferOperand(uint32_t width)
{
    return ContextOperand(B::ZeroBuffer, 0, 0, 0, width);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetConstantBufferSizeOperand(uint32_t i, uint32_t width)
{
    return ContextOperand(B::ConstantBufferSizes, i, 0, 0, width);
}

// The sizes of four and eight lanes lie 16 and 32 bytes apart, further than an index register's largest scale: the
// offset is then multiplied out into the scratch register.
template <uint32_t N>
Operand CodeGenerator<N>::GetConstantBufferSizeScaledOperand(uint8_t indexRegister, uint8_t scratch, uint32_t width)
{
    const uint32_t stride = GetConstantBufferSizeStride();
    if (!HasIndexScale(stride)) {
        // The multiply is emitted during this call, so the operand must be requested before the
        // instruction that uses it, and the flags do not survive. With a stride of 16, index 3
        // leaves 48 in the scratch register, which then serves as a byte offset.
        m_Encoder->IMUL(m_Encoder->Gpr32(scratch), m_Encoder->Gpr32(indexRegister), m_Encoder->Imm32(stride));
        return GetConstantBufferSizeIndexedOperand(scratch, width);
    }
    // Strides up to 8 emit nothing and leave the scratch register untouched.
    return m_Encoder->Mem(ScaleCode(stride), indexRegister, m_Bindings->GetBaseRegister(B::ConstantBufferSizes),
                          static_cast<int32_t>(m_Bindings->GetDisplacement(B::ConstantBufferSizes)), width);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetConstantBufferSizeIndexedOperand(uint8_t offsetRegister, uint32_t width)
{
    return m_Encoder->Mem(0, offsetRegister, m_Bindings->GetBaseRegister(B::ConstantBufferSizes),
                          static_cast<int32_t>(m_Bindings->GetDisplacement(B::ConstantBufferSizes)), width);
}

template <uint32_t N>
Operand CodeGenerator<N>::GetMxcsrOperand(uint32_t word)
{
    // The word is passed as the second index, so it steps by the binding's stride2, not its scale.
    // The width is 32 bits because LDMXCSR and STMXCSR take a 32-bit memory operand.
    return ContextOperand(B::MxcsrWords, 0, word, 0, 32);
}

// The member templates are defined in this source file, so each level in use has to be
// instantiated here; a further level would otherwise fail at link time.
template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
