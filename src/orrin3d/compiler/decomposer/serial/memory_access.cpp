#include "orrin3d/compiler/decomposer/serial/memory_access.h"

#include "orrin3d/compiler/decomposer/sampling_tables.h"
#include "orrin3d/compiler/decomposer/serial/message_values.h"
#include "orrin3d/compiler/decomposer/serial/ryss_message_rules.h"
#include "orrin3d/compiler/decomposer/serial/sampler_request.h"
#include "orrin3d/compiler/lir/serial/welk_memory.h"

namespace Orrin3D {

using enum ILOpcode;
using enum SerialOp;
using Platform::Workaround;

namespace {

// A message takes no modifiers.
SSerialValue ReadOperand(CSerialTranslator& t, uint32_t source, uint32_t channel, SerialOp move = IMOV)
{
    const SSerialValue value = t.ReadSource(source, channel);
    return value.HasModifier() ? CopyOf(t, value, move) : value;
}

const SShaderResourceDeclType& DeclarationOf(const CSerialTranslator& t, const SILRegister& memory)
{
    return t.Stage.GetResourceDeclaration(memory.Type, memory.Register);
}

bool HoldsIntegers(const SShaderResourceDeclType& view)
{
    return view.ReturnType >= ResourceReturnType::UInt;
}

SSerialValue ReadTexelChannel(CSerialTranslator& t, const SShaderResourceDeclType& view, uint32_t channel)
{
    return ReadOperand(t, 1, channel, HoldsIntegers(view) ? IMOV : FMOV);
}

SSerialValue AddBytes(CSerialTranslator& t, const SSerialValue& address, uint32_t bytes)
{
    if (address.Literal || bytes == 0) {
        return address.Literal ? IntLiteral(*address.Literal + bytes) : address;
    }
    const SSerialValue sum = t.NewValue();
    t.Alu(IADD, sum, {address, IntLiteral(bytes)});
    return sum;
}

// Welk multiplies the low word of the first factor, so that is the stride.
SSerialValue AddressStructure(CSerialTranslator& t, const SSerialValue& index, const SSerialValue& offset,
                              uint32_t stride)
{
    if (index.Literal) {
        return AddBytes(t, offset, *index.Literal * stride);
    }
    const SSerialValue address = t.NewValue(), size = IntLiteral(stride);
    t.Alu(IMAD_32, address, {t.IsWelk() ? size : index, t.IsWelk() ? index : size, offset});
    return address;
}

// --- Welk

void DecomposeWelkLoad(CSerialTranslator& t)
{
    const bool isStructured = t.Instruction.Opcode == LdStructured;
    const SILSource& buffer = t.Instruction.Sources[isStructured ? 2 : 1];
    if (!buffer.Is(ILRegisterType::Resource) || buffer.IsRelative()) {
        return t.Fail();
    }
    SSerialValue first = ReadOperand(t, 0, 0);
    if (isStructured) {
        first = AddressStructure(t, first, ReadOperand(t, 1, 0), DeclarationOf(t, buffer).Stride);
    }
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue address = AddBytes(t, first, sizeof(uint32_t) * buffer.Swizzle[c]), loaded = t.NewValue();
        t.ForEachInstance([&] {
            auto load =
                CreateWelkCSLdInstruction(t.GetLIRContext(), isStructured ? WELK_LD_STRUCTURED_SRV : WELK_LD_RAW_SRV,
                                          t.GetExecWidth(), t.GetRegisterCount());
            load->SetResourceIndex(buffer.Register);
            load->SetResourceRegisterType(buffer.Type);
            t.SetSource(*load, 0, address);
            load->SetSource(1, t.Symbols.HeaderValue);
            t.SetResult(*load, 0, loaded);
            t.Append(std::move(load));
        });
        t.MergeResult(0, c, loaded);
    });
}

// Two coordinates travel as the words of one.
SSerialValue ReadWelkTexelAddress(CSerialTranslator& t, ResourceDimension dimension)
{
    const SSerialValue u = ReadOperand(t, 0, 0);
    if (dimension == ResourceDimension::Texture1D) {
        return u;
    }
    const SSerialValue v = ReadOperand(t, 0, 1), both = t.NewValue();
    t.ForEachInstance([&] {
        auto interleave = t.CreateDataMovement(DataMovementOp::INTERLEAVEWORDS);
        t.SetSource(*interleave, 0, u);
        t.SetSource(*interleave, 1, v);
        t.SetResult(*interleave, 0, both);
        t.Append(std::move(interleave));
    });
    return both;
}

void DecomposeWelkStoreTyped(CSerialTranslator& t)
{
    const SILDestination& view = t.Instruction.Destinations[0];
    const SShaderResourceDeclType& declaration = DeclarationOf(t, view);
    if (declaration.Dimension != ResourceDimension::Texture1D &&
        declaration.Dimension != ResourceDimension::Texture2D) {
        return t.Fail();
    }
    std::vector operands = {HalvesOf(t, ReadWelkTexelAddress(t, declaration.Dimension))};
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        operands.push_back(HalvesOf(t, ReadTexelChannel(t, declaration, c)));
    }
    const SSerialValue active = t.NewFlag();
    t.ForEachInstance([&] {
        t.Append(
             CreateDataMovementInstruction(t.GetLIRContext(), DataMovementOp::ACTIVE_CHANNEL_MASK, t.GetExecWidth(), 1))
            .FlagDestination()
            .SetConsecutive(active.First[t.GetInstance()]);
    });
    t.ForEachHalf([&] {
        auto store = CreateWelkCSStoreInstruction(t.GetLIRContext(), t.Stage.GetExecWidth());
        store->SetResourceIndex(view.Register);
        store->Flags().SecondHalf = t.GetHalf() != 0;
        t.SetFlagSource(*store, active);
        store->SetSource(0, t.Symbols.HeaderValue);
        for (uint32_t i = 0; i < operands.size(); ++i) {
            t.SetSource(*store, 1 + i, operands[i]);
        }
        t.Append(std::move(store));
    });
}

// --- The later generations

// One access to a buffer, a view or shared memory: first the address, then the data, then the messages.
class CMemoryAccess {
public:
    CMemoryAccess(CSerialTranslator& translator, const SILRegister& memory)
        : Declaration(DeclarationOf(translator, memory)), Shape{.Stage = translator.Stage.GetStage()}, t(translator),
          m_Memory(memory)
    {
    }

    bool IsShared() const { return m_Memory.Is(ILRegisterType::SharedMemory); }
    bool IsView() const { return m_Memory.Is(ILRegisterType::UnorderedAccessView); }
    void Add(const SSerialValue& operand) { m_Operands.push_back(operand); }

    // Shared memory is one raw buffer, in which every variable has its offset.
    void AddAddress(const SSerialValue& first, const std::optional<SSerialValue>& offsetInStructure)
    {
        if (IsShared()) {
            Add(AddBytes(t,
                         offsetInStructure ? AddressStructure(t, first, *offsetInStructure, Declaration.Stride) : first,
                         Declaration.Offset));
            return;
        }
        Add(first);
        if (offsetInStructure) {
            Add(*offsetInStructure);
        }
    }

    // From source 0, and for a structure source 1.
    void AddUntypedAddress(bool isStructured)
    {
        const SSerialValue first = ReadOperand(t, 0, 0);
        AddAddress(first, isStructured ? std::optional(ReadOperand(t, 1, 0)) : std::nullopt);
    }

    // From source 0. Returns their number; fails, and returns 1, unless this is a typed view.
    uint32_t AddCoordinates()
    {
        const SDimensionInfo dimension = GetDimensionInfo(Declaration.Dimension);
        if (!IsView() || !Declaration.IsTyped() || dimension.Coordinates == 0 || dimension.IsCube) {
            t.Fail();
            return 1;
        }
        m_IsTyped = true;
        for (uint32_t c = 0; c < dimension.AddressComponents(); ++c) {
            Add(c == 2 && Declaration.Dimension == ResourceDimension::Texture3D ? DepthInView() : ReadOperand(t, 0, c));
        }
        return dimension.AddressComponents();
    }

    // A typed view of a volume reaches its own depth slices alone (Direct3D 11.3, 5.3.9.2, 22.4.8): an access past
    // them is out of bounds, also where the volume has the slice. The processor bounds a volume's view by the
    // volume's depth alone, so a depth past the view's is made one that the processor finds out of bounds too.
    SSerialValue DepthInView()
    {
        const SSerialValue depth = CopyOf(t, ReadOperand(t, 0, 2), IMOV);
        const SSerialValue slices = CSamplerRequest(t, m_Memory).QuerySize(IntLiteral(0), kMaskZ)[2];
        t.Move(Where(t.Compare(UCMP, depth, LIRCondition::GreaterEqual, slices), depth), IntLiteral(UINT32_MAX));
        return depth;
    }

    void IndexDynamically(uint32_t source)
    {
        Shape.DynamicIndex = true;
        m_ResourceIndex = t.LoadSource(source, 0).First[0];
    }

    void Store(SerialOp opcode)
    {
        ForEachMessage(m_IsTyped, [&] {
            auto store =
                CreateCSStoreInstruction(t.GetLIRContext(), opcode, t.GetExecWidth(), t.GetRegisterCount(), Shape);
            if (m_IsTyped) {
                store->SetElementType(Declaration.ReturnType);
            }
            Fill(*store);
            t.Append(std::move(store));
        });
    }

    // A load answers with four channels, an atomic with the first.
    CSerialVector Load(SerialOp opcode)
    {
        const CSerialVector response = NewVector(t);
        const bool perHalf = m_IsTyped || t.Has(Workaround::UntypedMessagesIgnoreQuarter);
        const bool isAtomic = opcode >= IMM_ATOMIC_ALLOC_UAV;
        ForEachMessage(perHalf, [&] {
            auto load = CreateCSLdInstruction(t.GetLIRContext(), opcode, t.GetExecWidth(), t.GetRegisterCount(), Shape);
            Fill(*load);
            if (IsILCounterOpcode(t.Instruction.Opcode)) {
                load->SetCounterAccess();
            }
            if (isAtomic) {
                t.SetResult(t.Append(std::move(load)), 0, response[0]);
            } else {
                AppendWithResponse(t, std::move(load), response, true);
            }
        });
        t.ForEachComponent(!perHalf ? 0 : isAtomic ? kMaskX : kMaskXYZW, [&](uint32_t c) { t.Join(response[c]); });
        return response;
    }

    const SShaderResourceDeclType& Declaration;
    SMemoryShape Shape;

private:
    template <typename Body>
    void ForEachMessage(bool perHalf, Body&& body)
    {
        for (SSerialValue& operand : m_Operands) {
            operand = perHalf ? HalvesOf(t, operand) : operand;
        }
        t.ForEachGroup({.PerHalf = perHalf}, body);
    }

    void Fill(CRyssCSMemoryInstruction& message) const
    {
        constexpr uint32_t kAllPixels = 0xFFFF;
        message.SetResourceRegisterType(m_Memory.Type);
        message.SetResourceIndex(IsShared() ? 0 : m_Memory.Register);
        uint32_t i = 0;
        for (const SSerialValue& operand : m_Operands) {
            t.SetSource(message, i++, operand);
        }
        if (message.Is(IMM_ATOMIC_ALLOC_UAV)) {
            message.SetSourceLiteral(i++, 1);
        }
        if (Shape.DynamicIndex) {
            message.SetSourceFixedRegister(i++, m_ResourceIndex, 0);
        }
        // Helper pixels may read, but not write.
        if (message.IsHeaderFromSource()) {
            message.HasSideEffects() ? message.SetSource(i, t.Symbols.PixelMask(t.GetInstance()))
                                     : message.SetSourceLiteral(i, kAllPixels);
        }
    }

    CSerialTranslator& t;
    const SILRegister& m_Memory;
    std::vector<SSerialValue> m_Operands;
    ValueNumber m_ResourceIndex = 0;
    bool m_IsTyped = false;
};

// Inside ForEachHalf: the flag of the channels that are in the pixel mask.
SSerialValue EmitPixelMaskLanePredicate(CSerialTranslator& t)
{
    const SLIRFlags flags = std::exchange(t.Flags, kNoMaskFlags);
    const SSerialValue lanes = t.NewValue(), bits = t.NewValue(), isLit = t.NewFlag();
    t.SetResult(t.Append(t.CreateDataMovement(DataMovementOp::IRAMP_I)), 0, lanes);
    // The shift by the lane number and the AND with 1 pick a single bit, so the mask needs no AND with the byte of
    // its half first.
    t.Replicate(bits, t.Symbols.PixelMask(t.GetInstance()), kPixelMaskWord / 2);
    if (t.GetHalf() != 0) {
        t.Alu(SHR, bits, {bits, IntLiteral(8)});
    }
    t.Alu(SHR, bits, {bits, lanes});
    t.Alu(AND, bits, {bits, IntLiteral(1)});
    auto& toFlag = t.Append(t.CreateDataMovement(DataMovementOp::REGTOFLAG));
    toFlag.SetSource(0, t.At(bits));
    toFlag.FlagDestination().SetConsecutive(isLit.First[t.GetInstance()]);
    t.Flags = flags;
    return isLit;
}

// On some processors a typed message that answers, a load or an atomic, also writes the channels that it was not sent
// for. Its answer is then copied, in a pixel program only where the pixel is lit. Untyped messages answer into their
// own registers alone.
SSerialValue KeepMessageResult(CSerialTranslator& t, const SSerialValue& answer, uint32_t destinationChannel)
{
    if (!t.Has(Workaround::CopyTypedResults)) {
        return answer;
    }
    const SSerialValue kept = t.NewValue();
    if (t.Stage.GetStage() != ShaderStage::Pixel) {
        t.Alu(IMOV, kept, {answer});
        return kept;
    }
    t.Move(kept, t.LoadDestinationChannel(0, destinationChannel));
    t.Split(kept);
    const SSerialValue halves = HalvesOf(t, answer);
    t.ForEachHalf([&] { t.Move(Where(EmitPixelMaskLanePredicate(t), kept), halves); });
    t.Join(kept);
    return kept;
}

// What an atomic or a counter answers goes to the first written channel alone.
void StoreAtomicResult(CSerialTranslator& t, const SSerialValue& answer, bool isTyped)
{
    if (const ComponentMask written = t.Instruction.Destinations[0].Mask; written != 0) {
        const auto channel = static_cast<uint32_t>(std::countr_zero(written));
        t.StoreDestinationChannel(0, channel, isTyped ? KeepMessageResult(t, answer, channel) : answer);
    }
}

void DecomposeLoadRawStructured(CSerialTranslator& t)
{
    const bool isStructured = t.Instruction.Opcode == LdStructured;
    const uint32_t source = isStructured ? 2 : 1;
    const SILSource& memory = t.Instruction.Sources[source];
    CMemoryAccess access(t, memory);
    if (!access.IsShared() && !access.IsView() && !memory.Is(ILRegisterType::Resource)) {
        return t.Fail();
    }
    access.AddUntypedAddress(isStructured);
    if (memory.Is(ILRegisterType::Resource) && memory.IsRelative()) {
        access.IndexDynamically(source);
    }
    const SerialOp opcode = access.IsShared() ? LD_RAW_TGSM
                            : access.IsView() ? (isStructured ? LD_STRUCTURED_UAV : LD_RAW_UAV)
                                              : (isStructured ? LD_STRUCTURED_SRV : LD_RAW_SRV);
    StoreSwizzled(t, access.Load(opcode), memory.Swizzle);
}

void DecomposeStoreRawStructured(CSerialTranslator& t)
{
    const bool isStructured = t.Instruction.Opcode == StoreStructured;
    const SILDestination& memory = t.Instruction.Destinations[0];
    CMemoryAccess access(t, memory);
    if (!access.IsShared() && !access.IsView()) {
        return t.Fail();
    }
    access.AddUntypedAddress(isStructured);
    access.Shape.DataChannels = static_cast<uint32_t>(std::countr_one(memory.Mask));
    for (uint32_t c = 0; c < access.Shape.DataChannels; ++c) {
        access.Add(ReadOperand(t, isStructured ? 2 : 1, c));
    }
    access.Store(access.IsShared() ? STORE_RAW_TGSM : isStructured ? STORE_STRUCTURED_UAV : STORE_RAW_UAV);
}

void DecomposeStoreTyped(CSerialTranslator& t)
{
    constexpr SerialOp kStores[] = {STORE_TYPED_UAV_1D, STORE_TYPED_UAV_2D, STORE_TYPED_UAV_3D};
    const SILDestination& view = t.Instruction.Destinations[0];
    CMemoryAccess access(t, view);
    const SerialOp opcode = kStores[access.AddCoordinates() - 1];
    // The message always carries four channels; those that the instruction does not write go as 0 rather than
    // whatever the data register happens to hold.
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        access.Add(view.Writes(c) ? ReadTexelChannel(t, access.Declaration, c) : IntLiteral(0));
    }
    access.Store(opcode);
}

// A typed load reads views of R32_UINT, R32_SINT and R32_FLOAT alone, so only x comes from the message (a compute
// program gets no more); y, z and w are the defaults of the components that such a format lacks, 0, 0 and 1. The
// message answers 0 in every channel for an address outside the view, where the load must still give those
// defaults, as ld does.
void DecomposeTypedUAVLoad(CSerialTranslator& t)
{
    constexpr SerialOp kLoads[] = {LD_TYPED_UAV_1D, LD_TYPED_UAV_2D, LD_TYPED_UAV_3D};
    const SILSource& view = t.Instruction.Sources[1];
    CMemoryAccess access(t, view);
    CSerialVector texel = access.Load(kLoads[access.AddCoordinates() - 1]);
    texel = {texel[0], IntLiteral(0), IntLiteral(0),
             HoldsIntegers(access.Declaration) ? IntLiteral(1) : FloatLiteral(1)};
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue& selected = texel[view.Swizzle[c]];
        t.MergeResult(0, c, selected.Literal ? selected : KeepMessageResult(t, selected, c));
    });
}

void DecomposeAtomic(CSerialTranslator& t)
{
    const ILOpcode opcode = t.Instruction.Opcode;
    const bool answers = opcode >= ImmAtomicIAdd;
    CMemoryAccess access(t, t.Instruction.Destinations[answers ? 1 : 0]);
    const bool isTyped = access.Declaration.IsTyped();
    const bool isStructured = access.Declaration.ReturnType == ResourceReturnType::Structured;
    if (!access.IsShared() && !access.IsView()) {
        return t.Fail();
    }
    uint32_t coordinates = 0;
    if (isTyped) {
        coordinates = access.AddCoordinates();
    } else {
        const SSerialValue first = ReadOperand(t, 0, 0);
        access.AddAddress(first, isStructured ? std::optional(ReadOperand(t, 0, 1)) : std::nullopt);
    }
    access.Shape.Operation = GetAtomicOperation(opcode);
    for (uint32_t source = 1; source < t.Instruction.Sources.size(); ++source) {
        access.Add(ReadOperand(t, source, 0));
    }
    const AtomicTarget target = isTyped             ? AtomicTarget::TypedView
                                : access.IsShared() ? AtomicTarget::SharedMemory
                                : isStructured      ? AtomicTarget::StructuredView
                                                    : AtomicTarget::RawView;
    const SerialOp message = *GetAtomicMessage(opcode, target, coordinates);
    answers ? StoreAtomicResult(t, access.Load(message)[0], isTyped) : access.Store(message);
}

void DecomposeCounter(CSerialTranslator& t)
{
    CMemoryAccess access(t, t.Instruction.Destinations[1]);
    if (!access.IsView()) {
        return t.Fail();
    }
    access.Add(IntLiteral(0));
    const bool allocates = t.Instruction.Opcode == ImmAtomicAlloc;
    StoreAtomicResult(t, access.Load(allocates ? IMM_ATOMIC_ALLOC_UAV : IMM_ATOMIC_CONSUME_UAV)[0], false);
}

} // namespace

CSerialTranslation FindMemoryTranslation(const CSerialTranslator& t)
{
    const ILOpcode opcode = t.Instruction.Opcode;
    if (t.IsWelk()) {
        return IsAnyOf(opcode, LdRaw, LdStructured) ? DecomposeWelkLoad
               : opcode == StoreUavTyped            ? DecomposeWelkStoreTyped
                                                    : nullptr;
    }
    // clang-format off
    switch (opcode) {
    case LdRaw:
    case LdStructured:     return DecomposeLoadRawStructured;
    case StoreRaw:
    case StoreStructured:  return DecomposeStoreRawStructured;
    case LdUavTyped:       return DecomposeTypedUAVLoad;
    case StoreUavTyped:    return DecomposeStoreTyped;
    case ImmAtomicAlloc:
    case ImmAtomicConsume: return DecomposeCounter;
    default:               return GetAtomicOperation(opcode) != AtomicOperation::None ? DecomposeAtomic : nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
