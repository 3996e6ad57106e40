// How the registers of the IL reach the staging values, and back. Welk keeps whatever has a relative index in scratch
// memory; later generations reach inputs, outputs and small arrays through the address register.

#include "orrin3d/compiler/decomposer/parallel/parallel_translator.h"
#include "orrin3d/compiler/decomposer/ryss_parallel_symbol_table.h"
#include "orrin3d/compiler/lir/common/kernel_trace.h"
#include "orrin3d/compiler/lir/folding/float_folding.h"
#include "orrin3d/compiler/lir/parallel/geometry_ids.h"
#include "orrin3d/compiler/lir/parallel/index.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {
namespace {

using enum DataMovementOp;
using enum ParallelOp;
using enum ParallelIndexOp;
using enum ParallelCompareOp;
using Type = ILRegisterType;
using SValue = SParallelValue;

constexpr uint32_t kSamplerIndexShift = 8;
constexpr uint32_t kLookupTableSize = 2;
constexpr uint32_t kTessellationFactorRegisters = 2; // they begin a patch's entry

// The register that the number and the immediate index name together.
uint32_t NumberOf(const SILRegister& operand)
{
    return operand.Register + operand.Element.Offset();
}

// Where a register lies in scratch memory, before any relative index. Where a relative element index is kept
// within a region of `Count` registers, the offset is the region's start and `First` the register that the immediate
// index names in it.
struct SScratchSlot {
    Type Owner;
    uint32_t Offset;
    uint32_t First = 0;
    uint32_t Count = 0;
};

// The values that a relative index chooses from.
struct SRegisterArray {
    std::vector<ValueNumber> Values;
    uint32_t Offset = 0; // is added to the index

    static SRegisterArray Run(ValueNumber first, uint32_t count, uint32_t offset)
    {
        SRegisterArray array = {{}, offset};
        for (uint32_t i = 0; i < count; ++i) {
            array.Values.push_back(first + i);
        }
        return array;
    }
    uint32_t Size() const { return static_cast<uint32_t>(Values.size()); }
    void AssignTo(SLIROperand& operand) const { std::ranges::copy(Values, operand.Values.begin()); }
};

class COperandAccess {
public:
    explicit COperandAccess(CParallelTranslator& translator)
        : t(translator), m_Symbols(translator.Symbols), m_Tessellation(translator.Symbols.TessellationSymbols())
    {
    }

    void LoadSourceOperand(uint32_t source, ComponentMask channels)
    {
        const SILSource& operand = t.Instruction.Sources[source];
        const SValue to = t.SourceSlot(source);
        switch (operand.Type) {
        case Type::Literal:
            return LoadLiteral(to, operand, channels);
        case Type::Temporary:
            return LoadTemporary(to, operand);
        case Type::Input:
            return LoadInput(source, channels);
        case Type::Output:
            return operand.Outer.IsPresent() ? LoadControlPointOutput(source) : LoadOutput(to, operand);
        case Type::ConstantBuffer:
            return LoadConstant(to, operand);
        case Type::Internal:
            return LoadPushedConstant(to, NumberOf(operand));
        case Type::PrimitiveId:
            return t.Move(to, SValue{m_Symbols.PrimitiveIdValue}.Channel(0));
        case Type::CycleCounter:
            return LoadCycleCounter(to);
        default:
            return t.IsWelk() ? t.Fail() : LoadRyssSource(source, channels);
        }
    }

    void LoadDestinationOperand(const SValue& to, const SILDestination& operand)
    {
        switch (operand.Type) {
        case Type::Temporary:
            return LoadTemporary(to, operand);
        case Type::Output:
            return LoadOutput(to, operand);
        case Type::Condition:
            // A comparison that writes some channels of the condition register keeps the others.
            return t.CopyFlag(t.Flag(), {m_Symbols.PredicateValue});
        default:
            return t.Fail();
        }
    }

    void StoreDestinationOperand(const SILDestination& operand, const SValue& data, ComponentMask mask)
    {
        const auto moveTo = [&](ValueNumber value) { t.Move({{value}, mask}, data); };
        switch (operand.Type) {
        case Type::Temporary:
            return operand.IsPlainTemporary() ? moveTo(m_Symbols.TemporaryValues[operand.Register])
                                              : StoreArrayElement(operand, data);
        case Type::Output:
            if (IsOutputInScratch(operand)) {
                return WriteScratch(OutputSlot(operand), operand, data);
            }
            return operand.IsRelative() ? WriteIndexed(IndexedOutputs(), LoadOutputRank(operand), data)
                                        : moveTo(m_Symbols.OutputValues[NumberOf(operand)]);
        case Type::Condition:
            return t.CopyFlag({m_Symbols.PredicateValue}, t.Flag());
        default:
            // Among them a register of a hull thread's output entry: it is read from the URB, and no kernel program
            // gives it a value to write into.
            return t.Fail();
        }
    }

private:
    void LoadRyssSource(uint32_t source, ComponentMask channels)
    {
        const SILSource& operand = t.Instruction.Sources[source];
        const SValue to = t.SourceSlot(source);
        switch (operand.Type) {
        case Type::Sampler:
        case Type::Resource:
            return LoadSlotNumber(to, operand);
        case Type::PatchConstant:
            return LoadPatchConstant(source, channels);
        case Type::OutputControlPoint:
            return LoadOutputControlPoint(source);
        case Type::HullOutputEntry:
            return ReadPatchEntry(URBOperand::HullOutputEntry, source);
        case Type::OutputControlPointId:
            return m_Tessellation ? t.Move(to, SValue{m_Tessellation->OutputControlPointIdValue}.Channel(0)) : t.Fail();
        case Type::ForkInstanceId:
        case Type::JoinInstanceId:
            return m_Tessellation ? t.Move(to, SValue{m_Tessellation->PhaseInstanceIdValue}.Channel(0)) : t.Fail();
        case Type::DomainPoint:
            return m_Tessellation ? t.Move(to, {m_Tessellation->DomainPointValue}) : t.Fail();
        case Type::GeometryInstanceId:
            return LoadGeometryInstanceId(to);
        default:
            return t.Fail();
        }
    }

    // --- Indexes

    // Gives the index in all four channels.
    SValue LoadRelativeIndex(const SILIndexRegister& index, const SValue& to)
    {
        if (index.Type == Type::Temporary) {
            LoadTemporary(to, {index.Type, index.Register, {index.Element}});
        } else {
            t.Fail();
        }
        return to.Channel(index.Component);
    }

    SValue LoadElementIndex(const SILRegister& operand)
    {
        return LoadRelativeIndex(*operand.Element.Relative, t.Index(0));
    }

    // The element that the relative index and the immediate index name together, kept below `count`: a wild index
    // of a damaged or careless shader then reaches one of the shader's own registers rather than what lies beyond.
    SValue LoadBoundedElement(const SILRegister& operand, uint32_t first, uint32_t count)
    {
        const SValue element = t.Index(1);
        if (count == 0) {
            t.Fail(); // there is no register of its own to choose
            return element;
        }
        t.Alu(IADD_I, element, {LoadElementIndex(operand), SValue::Int(first)});
        t.Alu(UMIN, element, {element, SValue::Int(count - 1)});
        return element;
    }

    // The vertex or control point that the relative outer index and the immediate one name together, kept below
    // `count`: a wild index then reads one of the primitive's own, as it reads an element of an array, rather than
    // registers or entries past the primitive's.
    SValue LoadBoundedOuterIndex(const SILRegister& operand, uint32_t count, const SValue& to)
    {
        if (count == 0) {
            t.Fail(); // there is no vertex of its own to choose
            return to.Channel(0);
        }
        t.Alu(IADD_I, to, {LoadRelativeIndex(*operand.Outer.Relative, to), SValue::Int(operand.Outer.Offset())});
        t.Alu(UMIN, to, {to, SValue::Int(count - 1)});
        return to.Channel(0);
    }

    // What an offset fixed while compiling still adds for the outer index: a relative one takes it into its bound.
    static uint32_t ImmediateOuterIndex(const SILRegister& operand)
    {
        return operand.Outer.Relative ? 0 : operand.Outer.Offset();
    }

    // The bounded outer index times a stride, plus what `sum` holds if the element is relative as well.
    void AddOuterIndex(const SValue& sum, const SILRegister& operand, uint32_t stride, uint32_t count)
    {
        const SValue outer = LoadBoundedOuterIndex(operand, count, t.Index(0));
        if (operand.Element.Relative) {
            t.Alu(IMAD_IR, sum, {outer, SValue::Int(stride), sum});
        } else {
            t.Alu(IMUL_I_16BITRESULT, sum, {outer, SValue::Int(stride)});
        }
    }

    // A message has one descriptor, so the index of a surface is that of one instance that is running.
    SValue LoadUniformIndex(const SILIndexRegister& relative, const SValue& to)
    {
        const SValue index = LoadRelativeIndex(relative, to);
        if (!t.Stage.UsesDynamicResourceIndexing()) {
            EmitScalar(FMOV, to, to.Scalar(relative.Component));
            return to.Scalar();
        }
        return t.ReadActiveChannel(index, to);
    }

    void EmitScalar(ParallelOp opcode, const SValue& to, const SValue& source, std::optional<uint32_t> immediate = {})
    {
        auto& alu = t.List.Append(CreateCPALUInstruction(t.List.GetContext(), opcode, 1));
        alu.Flags() = kNoMaskFlags;
        alu.SetDestination(0, to.First);
        t.SetSource(alu, 0, source);
        if (immediate) {
            alu.RecordSourceLiteral(0, *immediate);
        }
    }

    void LoadSlotNumber(const SValue& to, const SILRegister& operand)
    {
        if (!operand.Element.Relative) {
            return t.Fail();
        }
        EmitScalar(IADD_I, to, LoadUniformIndex(*operand.Element.Relative, t.Index(0)), operand.Element.Offset());
        if (operand.Is(Type::Sampler)) {
            EmitScalar(SHL_I, to, to.Scalar(), kSamplerIndexShift);
        }
    }

    // --- Messages that read a whole register, which at width 4 is two values

    COrvCommonDataMovementInstruction& EmitRead(DataMovementOp opcode, const SValue& to, uint32_t offset,
                                                const std::optional<SValue>& address,
                                                const std::optional<SValue>& surface = {})
    {
        auto& read = t.AppendDataMovement(opcode, t.GetPartCount(), {.DynamicSurfaceIndex = surface.has_value()});
        read.SetDestination(0, to.First);
        read.RecordSourceLiteral(0, offset);
        if (read.UsesMessageRegisters()) {
            t.SetSource(read, 0, t.Header());
        }
        if (address) {
            t.SetSource(read, read.GetAddressSource(), *address);
        }
        if (surface) {
            t.SetSource(read, read.GetSourceCount() - 1, *surface);
        }
        // The read defines every value of the register as one destination, which already keeps them together, so
        // no join goes before it; the split lets them go their own ways.
        t.Split(to);
        return read;
    }

    // --- Scratch memory, whose relative addresses count half registers

    uint32_t UnitShift() const { return t.GetExecWidth() == 4 ? 0 : 1; }

    std::optional<SValue> LoadScratchAddress(const SILRegister& operand, const SScratchSlot& slot)
    {
        if (!operand.IsRelative()) {
            return std::nullopt;
        }
        const SValue address = t.Index(1);
        if (operand.Element.Relative) {
            // Relative inputs are only read, and keep their index as it is.
            const SValue element = slot.Owner == Type::Input ? LoadElementIndex(operand)
                                                             : LoadBoundedElement(operand, slot.First, slot.Count);
            t.Alu(SHL_I, address, {element, SValue::Int(UnitShift())});
        }
        if (operand.Outer.Relative) {
            AddOuterIndex(address, operand, InputStride() << UnitShift(), t.Stage.GetStageVertexCount());
        }
        return address;
    }

    void ReadScratch(const SValue& to, const SScratchSlot& slot, const SILRegister& operand)
    {
        const std::optional<SValue> address = LoadScratchAddress(operand, slot);
        SDataMovementAttributes& order =
            EmitRead(address ? READDUALSCRATCHREG : READDUALSCRATCHREG_I, to, slot.Offset, address).Attributes();
        order.TemporaryWriteCount = slot.Owner == Type::Temporary ? t.Stage.MessageCounts().TemporaryWrites : 0;
        order.OutputWriteCount = slot.Owner == Type::Output ? t.Stage.MessageCounts().OutputWrites : 0;
    }

    // A block write takes no heed of which instances are running, so it is for a lone instance only.
    void WriteScratch(const SScratchSlot& slot, const SILRegister& operand, const SValue& data)
    {
        const std::optional<SValue> address = LoadScratchAddress(operand, slot);
        const bool isOutput = slot.Owner == Type::Output;
        const bool isBlock = isOutput && t.GetExecWidth() == 4;
        auto& write = t.AppendDataMovement(isBlock   ? (address ? WRITEBLOCKSCRATCHREG : WRITEBLOCKSCRATCHREG_I)
                                           : address ? WRITEDUALSCRATCHREG
                                                     : WRITEDUALSCRATCHREG_I);
        write.RecordSourceLiteral(0, slot.Offset);
        t.SetSource(write, 0, t.Header());
        t.SetSource(write, address && !isBlock ? 2 : 1, data);
        if (address) {
            t.SetSource(write, isBlock ? 2 : 1, *address);
        }
        SScratchMessageCounts& counts = t.Stage.MessageCounts();
        ++(isOutput ? counts.OutputWrites : counts.TemporaryWrites);
    }

    // --- Registers behind the address register

    CRyssCPIndexInstruction& AppendIndexed(ParallelIndexOp opcode, const SRegisterArray& array, const SValue& index)
    {
        auto& access =
            t.List.Append(CreateCPIndexInstruction(t.List.GetContext(), opcode, t.GetExecWidth(), array.Size()));
        array.AssignTo(access.Source(0));
        t.SetSource(access, 1, index.Channel(0));
        access.RecordSourceLiteral(0, array.Offset);
        return access;
    }

    // The join makes the allocator keep the elements together, and the split sets them free again.
    template <typename Access>
    void WithJoined(const SRegisterArray& array, Access&& access)
    {
        if (array.Size() < 2) {
            return array.Size() == 1 ? access() : t.Fail();
        }
        CLIRContext& context = t.List.GetContext();
        auto& join =
            t.List.Append(CreateJoinInstruction(context, JoinOp::MULTIJOINREG, t.GetExecWidth(), 1, array.Size()));
        access();
        auto& split =
            t.List.Append(CreateSplitInstruction(context, SplitOp::CHANNELSPLITREG, t.GetExecWidth(), array.Size(), 1));
        array.AssignTo(join.Destination());
        array.AssignTo(split.Source());
        for (uint32_t i = 0; i < array.Size(); ++i) {
            join.SetSource(i, array.Values[i]);
            split.SetDestination(i, array.Values[i]);
        }
    }

    void ReadIndexed(const SValue& to, const SRegisterArray& array, const SValue& index)
    {
        WithJoined(array, [&] { AppendIndexed(GET_INDEXED_REG, array, index).SetDestination(0, to.First); });
    }

    void WriteIndexed(const SRegisterArray& array, const SValue& index, const SValue& data)
    {
        WithJoined(array, [&] {
            auto& store = AppendIndexed(SET_INDEXED_REG, array, index);
            array.AssignTo(store.Destination());
            t.SetSource(store, 2, data);
        });
    }

    void LookUp(const SValue& index, ValueNumber table)
    {
        AppendIndexed(GET_INDEXED_LOOKUP_TABLE, SRegisterArray::Run(table, kLookupTableSize, 0), index)
            .SetDestination(0, index.First);
    }

    // --- Temporaries

    bool IsArrayInRegisters(uint32_t array) const
    {
        return !t.IsWelk() && t.Stage.GetShader().Declarations().TemporaryArrays[array].KeepInRegisters;
    }

    // The array's registers, of which a relative index chooses one by LoadArrayIndex.
    SRegisterArray ArrayOf(const SILRegister& operand) const
    {
        return SRegisterArray::Run(m_Symbols.ArrayBaseValues[operand.Register], ArraySize(operand.Register), 0);
    }

    SValue LoadArrayIndex(const SILRegister& operand)
    {
        return LoadBoundedElement(operand, operand.Element.Offset(), ArraySize(operand.Register));
    }

    uint32_t ArraySize(uint32_t array) const
    {
        return t.Stage.GetShader().Declarations().TemporaryArrays[array].RegisterCount;
    }

    SScratchSlot ArraySlot(const SILRegister& operand) const
    {
        const uint32_t base = m_Symbols.GetRegisterOffset(operand.Register);
        if (operand.Element.Relative) {
            return {Type::Temporary, base, operand.Element.Offset(), ArraySize(operand.Register)};
        }
        return {Type::Temporary, base + operand.Element.Offset()};
    }

    SValue DirectElement(const SILRegister& operand) const
    {
        return {m_Symbols.ArrayBaseValues[operand.Register] + operand.Element.Offset()};
    }

    void LoadTemporary(const SValue& to, const SILRegister& operand)
    {
        if (operand.IsPlainTemporary()) {
            t.Move(to, {m_Symbols.TemporaryValues[operand.Register]});
        } else if (!IsArrayInRegisters(operand.Register)) {
            ReadScratch(to, ArraySlot(operand), operand);
        } else if (operand.IsRelative()) {
            ReadIndexed(to, ArrayOf(operand), LoadArrayIndex(operand));
        } else {
            t.Move(to, DirectElement(operand));
        }
        if (operand.Element.Relative) {
            ZeroPastArray(to, operand);
        }
    }

    // Direct3D reads 0 past the end of an indexable array. The bounded index keeps the read itself within the array,
    // so what it read is replaced where the index, as the shader gave it, lies past the last element.
    void ZeroPastArray(const SValue& to, const SILRegister& operand)
    {
        const SValue element = t.NewValue();
        t.Alu(IADD_I, element, {LoadElementIndex(operand), SValue::Int(operand.Element.Offset())});
        const SValue isPast =
            t.Compare(UCMP, element, LIRCondition::GreaterEqual, SValue::Int(ArraySize(operand.Register)));
        t.Move(SParallelResult(to).Where(isPast), SValue::Int(0), IMOV);
    }

    void StoreArrayElement(const SILRegister& operand, const SValue& data)
    {
        if (!IsArrayInRegisters(operand.Register)) {
            WriteScratch(ArraySlot(operand), operand, data);
        } else if (operand.IsRelative()) {
            WriteIndexed(ArrayOf(operand), LoadArrayIndex(operand), data);
        } else {
            t.Move(DirectElement(operand), data);
        }
    }

    // --- Inputs

    bool SharesInputs() const { return t.Stage.GetDispatchMode() == URBDispatchMode::DualInstance; }

    // Each vertex begins a register, which holds two of its inputs unless each object has its own half.
    uint32_t InputStride() const
    {
        const bool inPairs = t.Stage.GetDispatchMode() != URBDispatchMode::DualObject;
        return Plinth::AlignUp(t.Stage.GetHighestInputRegister() + 1, inPairs ? 2u : 1u);
    }

    // One of two vectors that share a register, for both instances.
    void Replicate(const SValue& to, ValueNumber pair, uint32_t number)
    {
        auto& replicate = t.AppendDataMovement(REPLICATEVECTOR);
        replicate.SetDestination(0, to.First);
        replicate.SetSourceFixedRegisterReplicated(0, pair, number % 2 * kComponentCount);
    }

    void PullFromURB(uint32_t source, ComponentMask channels)
    {
        t.Record(t.Stage.LoadInputFromURB({}, t.Instruction, source, channels, t.List));
    }

    // The stage finds a relative register, counted as for the inputs in the payload, in x of the source's slot, and
    // a relative vertex, its immediate index added and kept among the primitive's, in x of index value 1.
    void PullInputFromURB(uint32_t source, ComponentMask channels)
    {
        const SILSource& operand = t.Instruction.Sources[source];
        if (operand.Element.Relative) {
            const SValue index = t.SourceSlot(source);
            t.Alu(IADD_I, index, {LoadElementIndex(operand), SValue::Int(NumberOf(operand))});
            if (t.Stage.GetInputCount() != t.Stage.GetHighestInputRegister() + 1) {
                LookUp(index, m_Symbols.InputLookupTable);
            }
        }
        if (operand.Outer.Relative) {
            LoadBoundedOuterIndex(operand, t.Stage.GetStageVertexCount(), t.Index(1));
        }
        PullFromURB(source, channels);
    }

    void LoadInput(uint32_t source, ComponentMask channels)
    {
        const SILSource& operand = t.Instruction.Sources[source];
        const SValue to = t.SourceSlot(source);
        const uint32_t number = NumberOf(operand) + ImmediateOuterIndex(operand) * InputStride();
        if (t.Stage.PullsInputs()) {
            PullInputFromURB(source, channels);
        } else if (operand.IsRelative()) {
            t.IsWelk() ? ReadScratch(to, {Type::Input, number}, operand) : LoadIndexedInput(to, operand);
        } else if (SharesInputs()) {
            Replicate(to, m_Symbols.InputValues[number / 2], number);
        } else {
            t.Move(to, {m_Symbols.InputValues[number]});
        }
    }

    // The payload holds the declared inputs one after the other, and a whole number of pairs for each vertex.
    void LoadIndexedInput(const SValue& to, const SILRegister& operand)
    {
        const uint32_t stride = Plinth::AlignUp(t.Stage.GetInputCount(), 2u);
        const SValue index = t.Index(1);
        if (operand.Element.Relative) {
            t.Alu(IADD_I, index, {LoadElementIndex(operand), SValue::Int(NumberOf(operand))});
            if (t.Stage.GetInputCount() != t.Stage.GetHighestInputRegister() + 1) {
                LookUp(index, m_Symbols.InputLookupTable);
            }
        }
        if (operand.Outer.Relative) {
            AddOuterIndex(index, operand, stride, t.Stage.GetStageVertexCount());
        }
        const uint32_t offset =
            stride * ImmediateOuterIndex(operand) + (operand.Element.Relative ? 0 : NumberOf(operand));
        AppendIndexed(SharesInputs() ? GET_INDEXED_REG_INPUT_DUALINSTANCE : GET_INDEXED_REG, PushedInputs(offset),
                      index)
            .SetDestination(0, to.First);
    }

    SRegisterArray PushedInputs(uint32_t offset) const
    {
        ValueNumber first = 0;
        ValueNumber last = 0;
        for (uint32_t number = 0; number < m_Symbols.InputValues.GetCount(); ++number) {
            first = first != 0 ? first : m_Symbols.InputValues[number];
            last = std::max(last, m_Symbols.InputValues[number]);
        }
        return SRegisterArray::Run(first, last - first + 1, offset);
    }

    // --- Outputs

    bool IsOutputInScratch(const SILRegister& operand) const
    {
        return t.IsWelk() && (operand.IsRelative() || t.Stage.IsOutputIndexed(NumberOf(operand)));
    }

    SScratchSlot OutputSlot(const SILRegister& operand) const
    {
        const uint32_t base = m_Symbols.GetOutputScratchBase();
        if (operand.Element.Relative) {
            return {Type::Output, base, NumberOf(operand), m_Symbols.OutputScratchSize};
        }
        return {Type::Output, base + NumberOf(operand)};
    }

    SRegisterArray IndexedOutputs() const
    {
        SRegisterArray array;
        for (uint32_t number = 0; number < m_Symbols.OutputValues.GetCount(); ++number) {
            if (t.Stage.IsOutputDeclared(number) && t.Stage.IsOutputIndexed(number)) {
                array.Values.push_back(m_Symbols.OutputValues[number]);
            }
        }
        return array;
    }

    // Which of the indexed outputs the operand names. The table holds a rank for each register up to the highest.
    SValue LoadOutputRank(const SILRegister& operand)
    {
        LoadBoundedElement(operand, NumberOf(operand), t.Stage.GetHighestOutputRegister() + 1);
        LookUp(t.Index(1), m_Symbols.OutputLookupTable);
        return t.Index(1);
    }

    void LoadOutput(const SValue& to, const SILRegister& operand)
    {
        if (IsOutputInScratch(operand)) {
            ReadScratch(to, OutputSlot(operand), operand);
        } else if (operand.IsRelative()) {
            ReadIndexed(to, IndexedOutputs(), LoadOutputRank(operand));
        } else {
            t.Move(to, {m_Symbols.OutputValues[NumberOf(operand)]});
        }
    }

    // --- What the tessellation stages read from the URB; they find a relative index in the source's slot

    uint32_t SpareSlot() const { return t.Instruction.Sources.size(); }

    // A control point chosen at run time makes the read relative even where the register is fixed: the slot then
    // holds the control point's offset, which a read at the immediate offset alone would ignore.
    void ReadURB(URBOperand kind, uint32_t source, uint32_t offset)
    {
        const bool isRelative = t.Instruction.Sources[source].IsRelative();
        t.Record(t.Stage.ReadURBOperand({kind, isRelative, offset, SpareSlot(), source}, t.List));
        if (kind == URBOperand::PatchConstant || kind == URBOperand::OutputControlPoint) {
            t.SplitValues(SplitOp::SIMDSPLITREG, t.SourceSlot(source).First, t.SourceSlot(SpareSlot()).First,
                          t.GetPartCount());
        }
    }

    void StageElementIndex(uint32_t source)
    {
        const SILSource& operand = t.Instruction.Sources[source];
        if (operand.Element.Relative) {
            t.Move(t.SourceSlot(source), LoadElementIndex(operand), IMOV);
        }
    }

    // A relative patch constant is kept among those that the entry has room for, its immediate index added.
    void ReadPatchEntry(URBOperand kind, uint32_t source)
    {
        const SILSource& operand = t.Instruction.Sources[source];
        if (kind == URBOperand::PatchConstant && operand.Element.Relative) {
            t.Move(t.SourceSlot(source),
                   LoadBoundedElement(operand, NumberOf(operand), t.Stage.GetPatchConstantCount()), IMOV);
            ReadURB(kind, source, kTessellationFactorRegisters);
            return;
        }
        StageElementIndex(source);
        ReadURB(kind, source, kTessellationFactorRegisters + NumberOf(operand));
    }

    void ReadControlPoint(URBOperand kind, uint32_t source, uint32_t offset)
    {
        const SILSource& operand = t.Instruction.Sources[source];
        const uint32_t stride = t.Stage.GetControlPointStride();
        if (operand.Outer.Relative) {
            AddOuterIndex(t.SourceSlot(source), operand, stride, t.Stage.GetOutputControlPointCount());
        }
        ReadURB(kind, source, offset + ImmediateOuterIndex(operand) * stride);
    }

    void LoadPatchConstant(uint32_t source, ComponentMask channels)
    {
        const SILSource& operand = t.Instruction.Sources[source];
        // A hull phase finds them only in the patch's entry.
        if (!SharesInputs() || !m_Tessellation || m_Tessellation->PatchConstantValues.GetCount() == 0) {
            ReadPatchEntry(URBOperand::PatchConstant, source);
        } else if (operand.IsRelative()) {
            // The stage finds the register's number, with the index added, in x of the source's slot.
            t.Move(t.SourceSlot(source),
                   LoadBoundedElement(operand, NumberOf(operand), t.Stage.GetPatchConstantCount()), IMOV);
            PullFromURB(source, channels);
        } else {
            Replicate(t.SourceSlot(source), m_Tessellation->PatchConstantValues[NumberOf(operand) / 2],
                      NumberOf(operand));
        }
    }

    void LoadOutputControlPoint(uint32_t source)
    {
        StageElementIndex(source);
        ReadControlPoint(URBOperand::OutputControlPoint, source, NumberOf(t.Instruction.Sources[source]));
    }

    void LoadControlPointOutput(uint32_t source)
    {
        const SILSource& operand = t.Instruction.Sources[source];
        if (operand.Element.Relative) {
            t.Move(t.SourceSlot(source), LoadOutputRank(operand));
        }
        ReadControlPoint(URBOperand::OutputRegister, source, operand.Element.Relative ? 0 : NumberOf(operand));
    }

    // The time stamp as the register holds it; the operand's swizzle is applied where it is read.
    void LoadCycleCounter(const SValue& to)
    {
        auto& read = t.List.Append(CreateDebugInstruction(t.List.GetContext(), t.GetExecWidth(), 1, "xyzw"));
        t.SetResult(read, 0, SParallelResult(to));
    }

    void LoadGeometryInstanceId(const SValue& to)
    {
        auto& ids =
            t.List.Append(CreateGSIDsInstruction(t.List.GetContext(), t.GetExecWidth(), t.Stage.GetDispatchMode()));
        ids.SetDestination(0, to.First);
        t.SetSource(ids, 0, t.Header());
    }

    // --- Constants

    void LoadLiteral(const SValue& to, const SILSource& operand, ComponentMask channels)
    {
        if (operand.LiteralCount == 1) {
            return t.Move(to, SValue::Int(operand.Literal[0]));
        }
        if (const std::optional<uint32_t> packed = EncodePackedVectorFloatImmediate(operand.Literal)) {
            t.Alu(VFMOV_I, to, {SValue::Int(*packed)});
            return;
        }
        // One move for each different value; the first fills the whole register.
        const ComponentMask wanted = channels != 0 ? channels : kMaskX;
        for (ComponentMask missing = wanted; missing != 0;) {
            const uint32_t value = operand.Literal[static_cast<uint32_t>(std::countr_zero(missing))];
            ComponentMask equal = 0;
            for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
                equal |= operand.Literal[channel] == value ? 1u << channel : 0;
            }
            t.Move({to, missing == wanted ? kMaskXYZW : equal & missing}, SValue::Int(value));
            missing &= ~equal;
        }
    }

    void LoadPushedConstant(const SValue& to, uint32_t number)
    {
        const ValueNumber value = m_Symbols.ConstantRegisterValues[number];
        t.GetExecWidth() == 4 ? t.Move(to, {value}) : Replicate(to, value, number);
    }

    // A slot chosen at run time past the application's 0 to 13 reads as an empty slot, 0 (Direct3D 11.3, 7.11.2),
    // where 14 and 15 would read the class instances and immediate constants that the driver keeps there. `scratch`
    // is free until the element is loaded.
    void KeepToApplicationSlots(const SValue& slot, const SValue& scratch)
    {
        EmitScalar(IADD_I, scratch, slot, kSlotsPastTheDriversOwn);
        EmitScalar(UAND_I, scratch, scratch.Scalar(), kSlotsPastTheDriversOwnMask);
        auto& join = t.List.Append(CreateCPALUInstruction(t.List.GetContext(), OR, 1));
        join.Flags() = kNoMaskFlags;
        join.SetDestination(0, slot.First);
        t.SetSource(join, 0, slot);
        t.SetSource(join, 1, scratch.Scalar());
    }

    // A block read fills the register whichever instances run, and brings the element for the first of them only.
    void LoadConstant(const SValue& to, const SILRegister& operand)
    {
        if (operand.Outer.Relative && t.IsWelk()) {
            return t.Fail();
        }
        std::optional<SValue> surface;
        if (operand.Outer.Relative) {
            surface = LoadUniformIndex(*operand.Outer.Relative, t.Index(1));
            EmitScalar(IADD_I, *surface, *surface, operand.Outer.Offset());
            KeepToApplicationSlots(*surface, t.Index(0));
        }
        const bool isDual = t.GetExecWidth() == 8;
        std::optional<SValue> element;
        DataMovementOp opcode = isDual && t.Decomposer.IsInConditional() ? LOADDUALCONSTANT_I : LOADBLOCKCONSTANT_I;
        if (operand.Element.Relative) {
            element = LoadElementIndex(operand);
            // A thread of one object, four channels wide, reads through the data port whatever the adapter wants:
            // the sampler's load of rows serves the eight channels of two objects, and the pass that merges constant
            // loads chooses the same way.
            opcode = isDual && t.Has(Platform::Workaround::SamplerConstantLoad) ? LOADDUALCONSTANT_SAMPLER
                                                                                : LOADDUALCONSTANT;
        }
        EmitRead(opcode, to, operand.Element.Offset(), element, surface).Attributes().SurfaceIndex = operand.Register;
        if (isDual && opcode == LOADBLOCKCONSTANT_I) {
            Replicate(to, to.First, 0);
        }
    }

    CParallelTranslator& t;
    const COrvChannelParallelShaderSymbolTable& m_Symbols;
    // The registers of a hull phase or a domain kernel; an operand of them fails in any other stage.
    const CRyssChannelParallelShaderSymbolTable* m_Tessellation;
};

} // namespace

SParallelValue CParallelTranslator::ReadActiveChannel(const SParallelValue& value, const SParallelValue& to)
{
    AppendDataMovement(GET_ACTIVE_CHANNEL).SetDestination(0, Symbols.ActiveChannelValue);
    auto& pick = AppendDataMovement(GET_VALUE_FROM_ACTIVE_CHANNEL);
    pick.SetDestination(0, to.First);
    SetSource(pick, 0, value);
    pick.SetSource(1, Symbols.ActiveChannelValue);
    return to.Scalar();
}

SParallelValue CParallelTranslator::LoadSourceOperand(uint32_t source, ComponentMask channels)
{
    COperandAccess(*this).LoadSourceOperand(source, channels);
    return Source(source);
}

void CParallelTranslator::LoadDestinationOperand(uint32_t destination)
{
    if (FinalResult(destination).Mask == 0) {
        Init(Result(destination));
    } else {
        COperandAccess(*this).LoadDestinationOperand(Result(destination), Instruction.Destinations[destination]);
    }
}

void CParallelTranslator::StoreDestinationOperand(uint32_t destination, ComponentMask mask)
{
    if (FinalResult(destination).Mask != 0) {
        COperandAccess(*this).StoreDestinationOperand(Instruction.Destinations[destination], Result(destination), mask);
    }
}

} // namespace Orrin3D
