// Derivatives across the lanes of a quad, the element count of a buffer, the sample position of a multisampled
// resource, and the small services that the sampling emitters share: where a resource's sampling routines lie, where
// a sampling call's inputs come from, and the record of a sampling call whose inputs are constants.
#include "brisk/codegen/code_generator.h"
#include "brisk/codegen/immediate_sources.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/front/code_container.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/sampled_texture.h"
#include "encoder/encoder.h"
#include "encoder/runtime/helper_call_descriptors.h"

#include <cstddef>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;

namespace {

constexpr uint32_t kXmmBits = 128;
// SHUFPS selections: lanes 1, 1, 3, 3 and lanes 0, 0, 2, 2.
constexpr uint8_t kOddLanes = 0xF5;
constexpr uint8_t kEvenLanes = 0xA0;
constexpr uint8_t kBroadcastWord = 0x00;
// The scratch entries of a routine call: 0 receives the result, 1 holds the operand.
constexpr uint32_t kResultEntry = 0;
constexpr uint32_t kOperandEntry = 1;
constexpr uint32_t kRoutineArguments = 2;
constexpr uint32_t kElementBytes = 16;

constexpr uint32_t Form(EncoderInstruction instruction)
{
    return static_cast<uint32_t>(instruction);
}

// The entry of the view record's sampling routines for each opcode, at 1, 4 and 8 lanes; -1 where there is none.
struct SRoutineEntries {
    uint32_t Opcode;
    int32_t Entry[3];
};
constexpr int32_t kNone = -1;
constexpr SRoutineEntries kRoutineEntries[] = {
    {QOP_SAMPLE_D, {17, 18, 19}},       {QOP_SAMPLE, {kNone, 15, kNone}}, {QOP_SAMPLE_C_LZ, {29, 30, 31}},
    {QOP_SAMPLE_C, {kNone, 16, kNone}}, {QOP_SAMPLE_POS, {0, 1, 2}},      {QOP_GATHER4, {3, 4, 5}},
    {QOP_GATHER4_C, {9, 10, 11}},       {QOP_GATHER4_PO, {6, 7, 8}},      {QOP_GATHER4_PO_C, {12, 13, 14}},
};
// Opcode 26 by its two sampling flags: A set, B alone, neither.
constexpr int32_t kSampleLFlagA[3] = {26, 27, 28};
constexpr int32_t kSampleLFlagB[3] = {23, 24, 25};
constexpr int32_t kSampleLPlain[3] = {20, 21, 22};

int32_t LaneColumn(uint32_t lanes)
{
    switch (lanes) {
    case 1:
        return 0;
    case 4:
        return 1;
    case 8:
        return 2;
    default:
        return kNone;
    }
}

// The routines a sample-position call may change: the volatile general-purpose registers and every vector register.
const WGFShaderCompilerEncoder::HelperCallDescriptor& SamplePositionClobbers()
{
    static const WGFShaderCompilerEncoder::HelperCallDescriptor descriptor = [] {
        uint8_t gprs[kPoolRegisterCount] = {};
        uint8_t vectors[kPoolRegisterCount] = {};
        for (uint8_t r : {Reg::RAX, Reg::RCX, Reg::RDX, Reg::R8, Reg::R9, Reg::R10, Reg::R11}) {
            gprs[r] = 1;
        }
        for (uint8_t& clobbered : vectors) {
            clobbered = 1;
        }
        return WGFShaderCompilerEncoder::HelperCallDescriptor(nullptr, gprs, vectors);
    }();
    return descriptor;
}

// The argument registers, which a call's own values must keep out of.
ExclusionMask ArgumentRegisters()
{
    ExclusionMask mask{};
    for (uint8_t r : {Reg::RCX, Reg::RDX, Reg::R8, Reg::R9}) {
        mask[r] = 1;
    }
    return mask;
}

} // namespace

template <uint32_t N>
uint32_t CodeGenerator<N>::GetResourceRoutineOffset(uint32_t opcode, bool flagA, bool flagB)
{
    const int32_t column = LaneColumn(GetValueLaneCount());
    if (column == kNone) {
        return 0;
    }
    int32_t entry = kNone;
    if (opcode == QOP_SAMPLE_L) {
        entry = flagA ? kSampleLFlagA[column] : flagB ? kSampleLFlagB[column] : kSampleLPlain[column];
    }
    for (const SRoutineEntries& listed : kRoutineEntries) {
        if (listed.Opcode == opcode) {
            entry = listed.Entry[column];
        }
    }
    if (entry == kNone) {
        return 0;
    }
    return static_cast<uint32_t>(offsetof(DUDI::SampledTexture, SamplePosition)) + 8 * static_cast<uint32_t>(entry);
}

template <uint32_t N>
bool CodeGenerator<N>::EmitDerivative(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint8_t d = m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kAnyComponents);
    const Operand S = Vector(d);
    const uint8_t result = m_VectorPool.Allocate(quad, kAnyComponents);
    const Operand E = Vector(result);
    e.MOVAPS(E, S);
    if (static_cast<uint32_t>(opcode) == QOP_DERIV_RTX) {
        // Lanes 0 - 1 and 2 - 3, each for both lanes of its row.
        e.SHUFPS(S, S, e.Imm8(kOddLanes));
        e.SUBPS(E, S);
        e.SHUFPS(E, E, e.Imm8(kEvenLanes));
    } else {
        // Lanes 0 - 2 and 1 - 3, each for both lanes of its column.
        e.MOVHLPS(S, S);
        e.SUBPS(E, S);
        e.MOVLHPS(E, E);
    }
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitBufferInfo(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint8_t result = m_VectorPool.Allocate(quad, kAnyComponents);
    const Operand E = e.Xmm(result);
    const uint8_t g = m_GprPool.Allocate();
    const Operand G = e.Gpr64(g);
    const uint32_t type = Upper16(quad->m_Operands[1].Record.Value[0]);
    const OperandRecord* number = ImmediateSourceRecord(quad, 2);
    Operand descriptor = nullptr;
    if (type == DUDI::ToNumber(DUDI::OperandType::UnorderedAccessView)) {
        descriptor = GetUavRecordPointerOperand(number ? number->Value[0] : 0);
    } else if (number) {
        descriptor = GetResourceEntryOperand64(number->Value[0]);
    } else {
        const uint8_t i = m_GprPool.Acquire(LoadComponentToGpr(quad, 2), nullptr);
        ScaleResourceIndex(i);
        descriptor = GetResourceIndexedOperand64(i);
    }
    // A missing view reads its count through the default pointer; LEA leaves the flags of the test.
    e.MOV(G, descriptor);
    e.TEST(G, G);
    e.LEA(G, e.MemBaseDisp(g, static_cast<int32_t>(offsetof(DUDI::SampledTexture, ElementCount)), 64));
    e.CMOVZ(G, GetZeroBufferOperand(64));
    e.MOVD(E, e.MemBaseDisp(g, 0, 32));
    if (IsVectorForm()) {
        EmitBroadcastShuffle(result, kBroadcastWord);
    }
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitSamplePosition(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const ExclusionMask arguments = ArgumentRegisters();
    if (GetValueLaneCount() != 1) {
        const uint8_t r = LoadSourceToVector(quad, 1);
        e.MOVAPS(GetScratchOperand(kOperandEntry, 0, e.GetVectorBits()), Vector(r));
    } else {
        const uint8_t r = LoadComponentToGpr(quad, 1);
        e.MOV(GetScratchOperand(kOperandEntry, 0, 32), e.Gpr32(r));
    }
    Operand descriptor = nullptr;
    if (const OperandRecord* number = ImmediateSourceRecord(quad, 2)) {
        descriptor = GetResourceEntryOperand64(number->Value[0]);
    } else {
        uint8_t i = LoadComponentToGpr(quad, 2);
        if (arguments[i]) {
            const uint8_t t = m_GprPool.Allocate(nullptr, 0, Reg::None, 0, arguments.data());
            e.MOV(e.Gpr32(t), e.Gpr32(i));
            i = t;
        } else {
            i = m_GprPool.Acquire(i, nullptr);
        }
        ScaleResourceIndex(i, arguments.data());
        descriptor = GetResourceIndexedOperand64(i);
    }
    m_GprPool.EvictMarked(SamplePositionClobbers(), quad);
    m_VectorPool.EvictMarked(SamplePositionClobbers(), quad);
    const uint8_t g = m_GprPool.Allocate(nullptr, 0, Reg::None, 0, arguments.data());
    // The routine's frame holds the 32-byte home area of its register arguments, whatever their count.
    const uint32_t frame = EmitOutsideCallReserve(kRoutineArguments);
    EmitCallArgument(2, 0, GetScratchOperand(kOperandEntry, 0, 64), Form(EncoderInstruction::LEA));
    EmitCallArgument(1, 0, GetScratchOperand(kResultEntry, 0, 64), Form(EncoderInstruction::LEA));
    e.MOV(e.Gpr64(g), descriptor);
    EmitUpperStateClear();
    e.CALL_NEAR(e.MemBaseDisp(g, static_cast<int32_t>(GetResourceRoutineOffset(QOP_SAMPLE_POS, false, false)), 64));
    EmitUpperStateClear();
    EmitOutsideCallRelease(frame);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitMemorySourceOperation(ExpressionQuad* quad, uint8_t flag)
{
    if ((m_Declarations->GetOptionBits() & FeatureBit::LeafReadByUser) && HasSingleUse(quad) && flag == 0) {
        return false;
    }
    uint32_t addressIndex = 0;
    uint8_t destination = Reg::None;
    if (!AllocateLeafRegister(quad, addressIndex, destination)) {
        return false;
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const bool integer = quad->m_Opcode == QOP_LOAD_INT_AT || quad->m_Opcode == QOP_STORE_INT_AT;
    const bool wide = IsDoubleOperation(quad->m_Opcode);
    uint32_t width = 32;
    if (IsVectorForm()) {
        width = integer ? 32 : e.GetVectorBits();
    } else if (wide) {
        width = 64;
    }
    const Operand target = integer && !(wide && !IsVectorForm()) ? e.Gpr32(destination) : Vector(destination);
    const Operand memory = GetIndexedOperand(nullptr, quad, addressIndex, width);
    EmitBinaryOp(quad->m_Opcode, target, memory);
    m_GprPool.Release(static_cast<uint8_t>(WGFShaderCompilerEncoder::GetMemoryBaseRegister(memory)));
    if (WGFShaderCompilerEncoder::IsScaledMemoryOperand(memory)) {
        m_GprPool.Release(static_cast<uint8_t>(WGFShaderCompilerEncoder::GetMemoryIndexRegister(memory)));
    }
    return true;
}

template <uint32_t N>
OperandAddress CodeGenerator<N>::ConstantAddress(uint32_t word)
{
    OperandAddress address{};
    address.Kind = static_cast<uint32_t>(OperandAddressKind::Constant);
    address.Value = word;
    return address;
}

template <uint32_t N>
OperandAddress CodeGenerator<N>::UnknownAddress()
{
    OperandAddress address{};
    address.Kind = static_cast<uint32_t>(OperandAddressKind::Unknown);
    return address;
}

template <uint32_t N>
bool CodeGenerator<N>::ReadsNamedConstantElement(ExpressionQuad* input, uint32_t& buffer, uint32_t& element)
{
    const bool leafMove = input && (InRange(input->m_Opcode, QOP_LOAD_FLOAT, QOP_ADDR_CBUF) ||
                                    InRange(input->m_Opcode, QOP_LOAD_FLOAT_AT, QOP_LOAD_INT_AT) ||
                                    InRange(input->m_Opcode, QOP_STORE_FLOAT_AT, QOP_STORE_INT_AT));
    return leafMove && GetStaticConstantBufferAccess(input, buffer, element);
}

template <uint32_t N>
OperandAddress CodeGenerator<N>::ConstantElementAddress(uint32_t buffer, uint32_t element, uint32_t byteInElement)
{
    OperandAddress address{};
    address.Kind = static_cast<uint32_t>(OperandAddressKind::ConstantBufferElement);
    address.Buffer = static_cast<uint8_t>(buffer);
    address.Offset = byteInElement + kElementBytes * element;
    return address;
}

template <uint32_t N>
bool CodeGenerator<N>::DescribeOperandAddress(ExpressionQuad* input, OperandAddress& address)
{
    if (input && input->IsConstant()) {
        address = ConstantAddress(input->m_Operands[1].Record.Value[0]);
        return true;
    }
    uint32_t buffer = 0;
    uint32_t element = 0;
    // A coordinate whose component the leaf cannot name is read from the lane, as a computed one is.
    if (ReadsNamedConstantElement(input, buffer, element) && HasComponentByteOffset(input)) {
        address = ConstantElementAddress(buffer, element, GetComponentByteOffset(input) / GetValueLaneCount());
        return true;
    }
    address = UnknownAddress();
    return false;
}

template <uint32_t N>
bool CodeGenerator<N>::OpenSampleCallRecord(ExpressionQuad* quad, SampleCallRecord& record) const
{
    const ExpressionQuad* level = quad->m_Operands[3].Definition;
    const bool zeroLevel = level && level->IsConstant() && level->m_Operands[1].Record.Value[0] == 0;
    if (quad->m_Opcode != QOP_SAMPLE_L || !zeroLevel || !ImmediateSourceRecord(quad, 1) ||
        !ImmediateSourceRecord(quad, 2) || m_SampleRecordCount >= kMaxSampleCallRecords) {
        return false;
    }
    record = {};
    record.Operand1 = quad->m_Operands[1].Record.Value[0];
    record.Operand2 = quad->m_Operands[2].Record.Value[0];
    record.Operand4 = quad->m_Operands[4].Record.Value[0];
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::KeepSampleCallRecord(const SampleCallRecord& record, bool described)
{
    // The caller gives a site only to a call that this accepts, and the sites are numbered as the records are: a
    // call whose coordinates are all unknown keeps no record, so that the next record stays the next site's.
    if (described) {
        static_cast<CCodeContainer*>(m_CodeContainer)->AddGeneratorRecord(record);
    }
    return described;
}

namespace {

// A sampling quad's first coordinate; operands 1 and 2 are the view and sampler numbers.
constexpr uint32_t kSampleCoordinateOperand = 7;

// The value that coordinate k of a sampling quad reads, behind its lane argument.
ExpressionQuad* SampleCoordinate(ExpressionQuad* quad, uint32_t k)
{
    ExpressionQuad* input = quad->m_Operands[kSampleCoordinateOperand + k].Definition;
    return input && input->m_Opcode == QOP_LANE_ARGUMENT ? input->m_Operands[1].Definition : input;
}

} // namespace

template <uint32_t N>
bool CodeGenerator<N>::RecordSampleCall(ExpressionQuad* quad)
{
    SampleCallRecord record;
    if (!OpenSampleCallRecord(quad, record)) {
        return false;
    }
    // The inputs are the coordinates, which the sampling quad holds from operand 7 on, each as a lane argument of
    // the value described.
    bool described = false;
    for (uint32_t k = 0; k < 4; ++k) {
        described = DescribeOperandAddress(SampleCoordinate(quad, k), record.Inputs[k]) || described;
    }
    return KeepSampleCallRecord(record, described);
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
