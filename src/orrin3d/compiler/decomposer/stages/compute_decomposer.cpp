// The compute stage: the thread-identifier inputs, packing, synchronisation after Welk and the end of the thread.

#include "orrin3d/compiler/decomposer/stages/compute_decomposer.h"

#include "orrin3d/compiler/decomposer/stages/stage_decomposers.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/common/definitions.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/compute/alu.h"
#include "orrin3d/compiler/lir/flow/synchronisation.h"
#include "orrin3d/hardware/compute_payload.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {

// Packs several words into the bytes or halves of one, or takes them apart again. Each source or destination stands
// for one byte or half, in order from the lowest.
struct SPackingForm {
    // DecomposeInstruction searches the table by this field, so an opcode may stand in one row
    // only; a second row for it would not be reached.
    ILOpcode Opcode;
    // DecomposePacking refuses an instruction whose operand counts differ from the row's, and then
    // uses the two counts as the bounds of its loops.
    uint32_t SourceCount;
    std::array<DataMovementOp, 4> Moves; // by destination; one move for a pack
    uint32_t DestinationCount;
};

namespace {

// The dwords of the thread's header that hold the group's number along x, y and z.
constexpr uint32_t kGroupIdDwords[] = {1, 6, 7};

// A pack is one move that reads all its sources, while an unpack is one move for each destination,
// all reading the same single source. Entries of Moves past DestinationCount are left at their
// default and are not read.
constexpr SPackingForm kPackingForms[] = {
    {ILOpcode::BytePack, 4, {DataMovementOp::BYTEPACK}, 1},
    {ILOpcode::ShortPack, 2, {DataMovementOp::SHORTPACK}, 1},
    {ILOpcode::ByteUnpack,
     1,
     {DataMovementOp::BYTEUNPACK0, DataMovementOp::BYTEUNPACK1, DataMovementOp::BYTEUNPACK2,
      DataMovementOp::BYTEUNPACK3},
     4},
    {ILOpcode::ShortUnpack, 1, {DataMovementOp::SHORTUNPACK0, DataMovementOp::SHORTUNPACK1}, 2},
};

} // namespace

// Chooses how UnpackLocalIds turns the packed registers into identifiers: which of them serve as
// they are, which are widened, and whether the flattened index also stands for the one axis that
// is read. The two functions must agree on the number and order of the packed registers.
LocalIdUnpack ChooseLocalIdUnpack(const SComputeShaderDescription& shader, uint32_t registersPerValue,
                                  uint32_t instances)
{
    using enum LocalIdUnpack;
    const int axes = std::popcount(shader.GetLocalIdAxes());
    // With more than one register per value no packed register serves directly, so each is
    // widened. The index can stand for an axis here only if it is read itself and exactly one axis
    // is.
    if (registersPerValue != 1) {
        if (shader.FlattenedThreadIdMask == 0 || axes != 1) {
            return EachRegister;
        }
        return instances == 1 ? WideIndexForAxis : HalvesIndexForAxis;
    }
    // The table is indexed by the number of axes and has four entries, so at most three axis bits
    // may be set. With the index and two axes, the index takes the first register as it is and the
    // axes form a pair; with three axes the four identifiers make two pairs.
    if (shader.FlattenedThreadIdMask != 0) {
        constexpr LocalIdUnpack kByAxes[] = {None, IndexForAxis, AfterIndex, EachRegister};
        return kByAxes[axes];
    }
    // An odd count leaves its first register as it is, so that the rest can be widened in pairs:
    // three axes become x and one pair, one axis needs no widening, and two axes are one pair.
    return axes == 3 ? AfterX : axes == 1 ? None : EachRegister;
}

// The result is null for a generation that has no case here, so a caller has to test it before
// use. Both Ryss generations share one class.
std::unique_ptr<COrvShaderDecomposer> CreateComputeShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                                    const CComputeShader& shader,
                                                                    CTarv_75ComputeShaderSymbolTable& symbols)
{
    switch (adapter.Platform.Generation) {
    case Platform::Generation::Welk:
        return std::make_unique<CWelkComputeShaderDecomposer>(adapter, shader, symbols);
    case Platform::Generation::Ryss_0:
    case Platform::Generation::Ryss_5:
        return std::make_unique<CRyss_0ComputeShaderDecomposer>(adapter, shader, symbols);
    default:
        return nullptr;
    }
}

// The width handed to the base is eight channels for each register of a value, so one register
// gives 8 and two give 16. Without bindings there is nothing to analyse and the pointer facts stay
// empty.
CWelkComputeShaderDecomposer::CWelkComputeShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                           const CComputeShader& shader,
                                                           CTarv_75ComputeShaderSymbolTable& symbols)
    : COrvShaderDecomposer(adapter, shader, 8 * symbols.RegistersPerValue, symbols),
      m_Description(shader.Description()), m_Symbols(symbols),
      m_Channels(CreateChannelSerialShaderDecomposer(*this, symbols)),
      m_Pointers(symbols.Bindings ? AnalysePointers(shader, *symbols.Bindings, symbols.GetPointerCount())
                                  : SPointerFacts{})
{
}

// Counts the hardware threads that one group fills, with a partly filled last thread counted
// whole. A group of 8 by 8 by 1 with one instance of 16 channels gives 64 / 16 = 4, and 5 by 5 by
// 1 gives 25 / 16, rounded up to 2. The result 0 means that the size is not known at compile time,
// and DecomposeSync tests for it.
uint32_t CWelkComputeShaderDecomposer::GetGroupThreadCount() const
{
    if (!m_Description.ThreadGroupSize) {
        return 0;
    }
    const auto [x, y, z] = *m_Description.ThreadGroupSize;
    return Plinth::DivideRoundingUp(x * y * z, m_Symbols.GetInstanceCount() * GetExecWidth());
}

// The header that the thread received is kept for its end; the one that its memory messages send has the
// thread's scratch slot and no global offset.
Status CWelkComputeShaderDecomposer::EmitPrologue(COrvLIRInstructionList& list)
{
    EmitExecutionMaskPush(list);
    // The clear has to come after the push, which takes its mask from a flag; between the move
    // that fills the flag and the push it would destroy the mask.
    if (GetExecWidth() == 8) {
        list.Append(CreateComputeShaderControlInstruction(list.GetContext(), ComputeOp::CLEAR_FLAG_REGISTERS, 8));
    }
    EmitHeaderSetup(list);
    RETURN_IF_FAILED(SetupInputs(list));
    // This has to follow EmitHeaderSetup, since the group's slot is read from the saved copy of
    // the header that is made there.
    if (!m_Description.SharedMemory.IsEmpty()) {
        EmitSharedMemoryHeaderSetup(list);
    }
    return Status::Success;
}

// Each identifier that the shader reads, and a first value for every temporary.
Status CWelkComputeShaderDecomposer::SetupInputs(COrvLIRInstructionList& list)
{
    // The walk covers declared inputs and, within each, the components in its mask. One component
    // with a system value that SetupInput does not handle fails the whole prologue.
    for (const uint32_t number : Inputs()) {
        const SShaderRegisterDeclType& input = Inputs()[number];
        for (uint32_t component = 0; component < kComponentCount; ++component) {
            if (!HasComponent(input.Mask, component)) {
                continue;
            }
            // A value may be split over several instances, and each instance gets its own
            // instruction for its own channels.
            for (const CInstanceBuilder build : InstancesOf(list, m_Symbols)) {
                RETURN_IF_FAILED(SetupInput(build, number, component, input.SystemValues[component]));
            }
        }
    }
    for (const CInstanceBuilder build : InstancesOf(list, m_Symbols)) {
        InitializeTemporaries(build);
    }
    return Status::Success;
}

// The channels that the walker did not fill are switched off for the whole thread, by the tail that the kernel program
// appends, which reads the mask in flag 0. Nothing else is alive this early, so the mask is given flag 0.
void CWelkComputeShaderDecomposer::EmitExecutionMaskPush(COrvLIRInstructionList& list) const
{
    const ValueNumber mask = m_Symbols.Flag(0, 0);
    auto& move = list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::REGBITSTOFLAG,
                                                           GetExecWidth(), m_Symbols.RegistersPerValue));
    move.FlagDestination().SetConsecutive(mask);
    move.SetSourceFixedRegister(0, m_Symbols.ComputeHeaderValue, WelkComputePayload::kExecutionMaskWord);
    list.Append(
            CreateComputeShaderControlInstruction(list.GetContext(), ComputeOp::EXECUTION_MASK_PUSH, GetExecWidth()))
        .FlagSource()
        .SetConsecutive(mask);
}

void CWelkComputeShaderDecomposer::EmitHeaderSetup(COrvLIRInstructionList& list) const
{
    CLIRContext& context = list.GetContext();
    const ValueNumber header = m_Symbols.HeaderValue;
    const ValueNumber dispatch = m_Symbols.ComputeHeaderValue;
    using WelkComputePayload::kScratchHeaderDword;
    using WelkComputePayload::kScratchSlotDword;
    // The dwords of a header form that it does not write are those of the value that it replaces, its last source.
    auto& slot = list.Append(CreateComputeShaderALUInstruction(context, ComputeOp::COMPUTE_SCRATCH_THREAD_ID, 1, 1));
    slot.SetDestination(0, dispatch);
    slot.SetSourceFixedRegister(0, header, kScratchHeaderDword);
    slot.SetSource(1, dispatch);
    // This reads the dispatch register after the instruction above has rewritten it, so the two
    // cannot change places. It names no destination value.
    auto& base = list.Append(CreateComputeShaderALUInstruction(context, ComputeOp::COMPUTE_SURFACE_SCRATCH_BASE, 1, 1));
    base.SetSourceFixedRegister(0, dispatch, kScratchSlotDword);
    base.SetSourceFixedRegister(1, header, kScratchHeaderDword);
    // The copy has to be taken before the global offset is zeroed below, because that instruction
    // writes the header in place. Without the mask all eight dwords are copied, whichever channels
    // are enabled; a header is not data by channel.
    auto& saved = list.Append(CreateDataMovementInstruction(context, DataMovementOp::COPYREG, 8, 1));
    saved.Flags().NoMask = true;
    saved.SetDestination(0, m_Symbols.SavedHeaderValue);
    saved.SetSource(0, header);
    auto& offset = list.Append(CreateComputeShaderALUInstruction(context, ComputeOp::ZERO_GLOBAL_OFFSET, 1, 1));
    offset.SetDestination(0, header);
    offset.SetSource(0, header);
}

// All groups' shared memory lies in one surface, each group's part at its slot, which the thread's header gives. Its
// start replaces the size of a group's part in the dispatch register, where the pointers into shared memory add it.
void CWelkComputeShaderDecomposer::EmitSharedMemoryHeaderSetup(COrvLIRInstructionList& list) const
{
    using namespace WelkComputePayload;
    CLIRContext& context = list.GetContext();
    const ValueNumber dispatch = m_Symbols.ComputeHeaderValue;
    const ValueNumber bits = m_Symbols.NewValue(1);
    auto& mask = list.Append(CreateCSALUInstruction(context, SerialOp::AND, 8, 1));
    mask.Flags().NoMask = true;
    mask.SetDestination(0, bits);
    mask.SetSourceFixedRegister(0, m_Symbols.SavedHeaderValue, kSharedMemorySlotDword);
    mask.SetSourceLiteral(1, kSharedMemorySlotMask);
    // The start takes the slot from the low byte of its source.
    const ValueNumber slot = m_Symbols.NewValue(1);
    // Moves the field down to bit 0 by the number of zero bits below the mask. A mask of 0xF00,
    // for example, would give a shift of 8 and turn 0x300 into 3.
    auto& shift = list.Append(CreateCSALUInstruction(context, SerialOp::SHR, 8, 1));
    shift.Flags().NoMask = true;
    shift.SetDestination(0, slot);
    shift.SetSource(0, bits);
    shift.SetSourceLiteral(1, std::countr_zero(kSharedMemorySlotMask));
    // The dispatch register is both the last source and the destination, so the dwords that this
    // form does not write keep their values.
    auto& start = list.Append(CreateComputeShaderALUInstruction(context, ComputeOp::COMPUTE_TGSM_START_OFFSET, 1, 1));
    start.SetDestination(0, dispatch);
    start.SetSourceFixedRegister(0, slot, 0);
    start.SetSource(1, dispatch);
}

// Spreads one dword of the dispatch register over all channels of the instance, for forms that
// want a full register as a source. Each call makes a new value and emits a new move, even for a
// dword that was spread before.
ValueNumber CWelkComputeShaderDecomposer::ReplicateDispatchField(const CInstanceBuilder& build, uint32_t dword) const
{
    const ValueNumber field = m_Symbols.NewValue(build.Registers());
    build.Move(DataMovementOp::REPLICATECOMPONENT, {field}, {m_Symbols.ComputeHeaderValue}).Source().SubRegister =
        dword;
    return field;
}

// The identifiers of the channels in their group are words, which the thread-identifier forms read as they are.
Status CWelkComputeShaderDecomposer::SetupInput(const CInstanceBuilder& build, uint32_t number, uint32_t component,
                                                SystemValue value)
{
    using namespace WelkComputePayload;
    const ValueNumber result = build.Input(number, component);
    const auto& local = m_Symbols.LocalIdValues;
    const auto make = [&](ComputeOp opcode) -> COrvCSComputeALUInstruction& {
        return build.Add(CreateComputeShaderALUInstruction(build.Context(), opcode, build.Width(), build.Registers()),
                         {result});
    };
    const std::optional<std::array<uint32_t, 3>>& size = m_Description.ThreadGroupSize;
    // The component indexes the local identifiers and the group's size, which have an entry for
    // each axis, so a fourth component would read past them. The flattened index is one number and
    // is not indexed by component, so it is let through.
    if (component >= kIdentifierRegisters && value != SystemValue::FlattenedThreadIdInGroup) {
        return Status::Failed;
    }
    switch (value) {
    case SystemValue::ThreadId: {
        const ValueNumber group = ReplicateDispatchField(build, kGroupIdDword + component);
        // A size known at compile time goes into the instruction as a literal and needs no
        // register. Otherwise it is read from the dispatch register and becomes a source of its
        // own, which moves the local identifier from source 1 to source 2.
        if (size) {
            auto& id = make(ComputeOp::THREAD_ID_I);
            id.SetSource(0, group);
            id.SetSource(1, local[component][0]);
            id.RecordSourceLiteral(0, (*size)[component]);
        } else {
            const ValueNumber extent = ReplicateDispatchField(build, kGroupSizeDword + component);
            auto& id = make(ComputeOp::THREAD_ID);
            id.SetSource(0, group);
            id.SetSource(1, extent);
            id.SetSource(2, local[component][0]);
        }
        return Status::Success;
    }
    case SystemValue::ThreadGroupId:
        build.Move(DataMovementOp::REPLICATECOMPONENT, {result}, {m_Symbols.ComputeHeaderValue}).Source().SubRegister =
            kGroupIdDword + component;
        return Status::Success;
    case SystemValue::ThreadIdInGroup:
        make(ComputeOp::THREAD_ID_IN_GROUP).SetSource(0, local[component][0]);
        return Status::Success;
    case SystemValue::FlattenedThreadIdInGroup: {
        // The index is x + y * sizeX + z * sizeX * sizeY, so the size along z is not needed. In a
        // group of 8 by 4 by 2 the channel at (3, 2, 1) gets 3 + 16 + 32 = 51. The two sizes are
        // literals when known and sources 3 and 4 otherwise.
        auto& id = make(size ? ComputeOp::THREAD_ID_IN_GROUP_FLATTENED_I : ComputeOp::THREAD_ID_IN_GROUP_FLATTENED);
        for (uint32_t axis = 0; axis < kIdentifierRegisters; ++axis) {
            id.SetSource(axis, local[axis][0]);
        }
        if (size) {
            id.RecordSourceLiteral(0, (*size)[0]);
            id.RecordSourceLiteral(1, (*size)[1]);
        } else {
            id.SetSource(3, ReplicateDispatchField(build, kGroupSizeDword));
            id.SetSource(4, ReplicateDispatchField(build, kGroupSizeDword + 1));
        }
        return Status::Success;
    }
    default:
        return Status::Failed;
    }
}

// The thread ends with the saved header and not with HeaderValue, whose global offset the prologue
// has cleared.
Status CWelkComputeShaderDecomposer::EmitEpilogue(COrvLIRInstructionList& list)
{
    list.Append(CreateComputeShaderControlInstruction(list.GetContext(), ComputeOp::END_OF_THREAD, GetExecWidth()))
        .SetSource(0, m_Symbols.SavedHeaderValue);
    return Status::Success;
}

Status CWelkComputeShaderDecomposer::DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list)
{
    // Packing is taken out here and the rest goes to the general decomposer. The Ryss class falls
    // back to this method, so both classes share the packing code.
    const ILOpcode opcode = position.Instruction.Opcode;
    if (const auto* form = std::ranges::find(kPackingForms, opcode, &SPackingForm::Opcode);
        form != std::end(kPackingForms)) {
        return DecomposePacking(*form, position.Instruction, list);
    }
    return COrvShaderDecomposer::DecomposeInstruction(position, list);
}

// The local identifiers have to be unpacked before SetupInputs runs, because this class's
// SetupInput reads the values that UnpackLocalIds records and fails for an identifier in a group
// that has none.
Status CRyss_0ComputeShaderDecomposer::EmitPrologue(COrvLIRInstructionList& list)
{
    EmitKernelTraceBegin(list);
    EmitSetIPStack(list);
    RETURN_IF_FAILED(UnpackLocalIds(list));
    RETURN_IF_FAILED(SetupInputs(list));
    // A barrier under a condition would leave the register without a value on the other path.
    if (m_Symbols.SplitBarrierValue != 0) {
        list.Append(CreateInitInstruction(list.GetContext(), ValueKind::Register, 1))
            .SetDestination(0, m_Symbols.SplitBarrierValue);
    }
    return Status::Success;
}

// The packed registers widen in order: each of sixteen channels' words into a value of two registers, which at eight
// channels holds two identifiers, one in each register.
Status CRyss_0ComputeShaderDecomposer::UnpackLocalIds(COrvLIRInstructionList& list)
{
    using enum LocalIdUnpack;
    // Number 0 stands for no value: without packed registers there is nothing to unpack, and no
    // identifier is recorded.
    if (m_Symbols.PackedIdValue == 0) {
        return Status::Success;
    }
    const uint32_t instances = m_Symbols.GetInstanceCount();
    const LocalIdUnpack mode = ChooseLocalIdUnpack(m_Description, m_Symbols.RegistersPerValue, instances);
    const bool indexStandsForAxis = mode == IndexForAxis || mode == WideIndexForAxis || mode == HalvesIndexForAxis;
    const bool firstServes = mode == IndexForAxis || mode == AfterIndex || mode == None || mode == AfterX;
    // The list holds the identifiers in the order in which their registers are consumed: the
    // flattened index first, then the axes that are read, from x to z. A change in this order
    // would give identifiers each other's registers.
    std::vector<CTarv_75ComputeShaderSymbolTable::CPerInstance*> ids;
    if (m_Description.FlattenedThreadIdMask != 0) {
        ids.push_back(&m_Symbols.FlattenedIdValues);
    }
    // When the index stands for the axis, the axis has no packed register of its own. Listing it
    // would consume one register too many.
    for (uint32_t axis = 0; axis < m_Symbols.LocalIdValues.size() && !indexStandsForAxis; ++axis) {
        if (HasComponent(m_Description.GetLocalIdAxes(), axis)) {
            ids.push_back(&m_Symbols.LocalIdValues[axis]);
        }
    }

    ValueNumber packed = m_Symbols.PackedIdValue;
    // Each call consumes the next packed register, so the order of the calls decides which
    // identifier gets which register. The mask is off so that all sixteen words widen, even where
    // the thread runs eight channels or some are disabled.
    const auto widen = [&] {
        const ValueNumber wide = m_Symbols.NewValue(2);
        auto& unpack = list.Append(CreateCSALUInstruction(list.GetContext(), SerialOp::UNPACK_WORD_TO_DWORD, 16, 2));
        unpack.SetDestination(0, wide);
        unpack.SetSource(0, packed++);
        unpack.Flags().NoMask = true;
        return wide;
    };
    auto next = ids.begin();
    // In these modes the first identifier keeps its packed words. The number still advances, so
    // that widening starts at the register after it.
    if (firstServes && next != ids.end()) {
        (**next++)[0] = packed++;
    }
    if (m_Symbols.RegistersPerValue == 1) {
        // At eight channels one widening yields two identifiers, so an odd remainder cannot be
        // served. ChooseLocalIdUnpack leaves an even one: three axes without the index leave 3 - 1
        // = 2, and three axes with it leave 4.
        if ((ids.end() - next) % 2 != 0) {
            return Status::Failed;
        }
        for (; next != ids.end(); next += 2) {
            const ValueNumber wide = widen();
            // Gives each half of the wide value a number of its own, wide and wide + 1, so that
            // the two identifiers can be used as separate values of one register.
            auto& split =
                list.Append(CreateSplitInstruction(list.GetContext(), SplitOp::SIMDSPLITREG, GetExecWidth(), 2, 1));
            split.SetDestination(0, wide);
            split.SetDestination(1, wide + 1);
            split.SetSource(0, wide);
            split.Flags().NoMask = true;
            (*next[0])[0] = wide;
            (*next[1])[0] = wide + 1;
        }
    } else {
        // Here a widened pair of registers holds one identifier for sixteen channels. Each
        // identifier takes one packed register for each instance, so three axes with two instances
        // consume six, with the instances of one axis next to each other.
        for (; next != ids.end(); ++next) {
            for (uint32_t instance = 0; instance < instances; ++instance) {
                (**next)[instance] = widen();
            }
        }
    }
    // This copies the index's values for all instances and so has to come after the loops that
    // fill them. No further instruction is emitted, as the axis and the index then name the same
    // values.
    for (uint32_t axis = 0; axis < m_Symbols.LocalIdValues.size() && indexStandsForAxis; ++axis) {
        if (HasComponent(m_Description.GetLocalIdAxes(), axis)) {
            m_Symbols.LocalIdValues[axis] = m_Symbols.FlattenedIdValues;
        }
    }
    return Status::Success;
}

Status CRyss_0ComputeShaderDecomposer::SetupInput(const CInstanceBuilder& build, uint32_t number, uint32_t component,
                                                  SystemValue value)
{
    const ValueNumber result = build.Input(number, component);
    const uint32_t instance = m_Symbols.GetPayloadInstance(build.Instance());
    switch (value) {
    case SystemValue::ThreadId:
        // The size is dereferenced in SetupThreadId and becomes a literal there, so a group whose
        // size is not known at compile time cannot be served.
        if (component >= 3 || !m_Description.ThreadGroupSize) {
            return Status::Failed;
        }
        SetupThreadId(build, result, component);
        return Status::Success;
    case SystemValue::ThreadGroupId:
        if (component >= 3) {
            return Status::Failed;
        }
        SetupGroupId(build, result, component);
        return Status::Success;
    case SystemValue::ThreadIdInGroup:
        // The bound is tested first because the component indexes the array. A 0 means that
        // UnpackLocalIds recorded no value for this axis and instance.
        if (component >= 3 || m_Symbols.LocalIdValues[component][instance] == 0) {
            return Status::Failed;
        }
        build.Copy(result, m_Symbols.LocalIdValues[component][instance]);
        return Status::Success;
    case SystemValue::FlattenedThreadIdInGroup:
        if (m_Symbols.FlattenedIdValues[instance] == 0) {
            return Status::Failed;
        }
        build.Copy(result, m_Symbols.FlattenedIdValues[instance]);
        return Status::Success;
    default:
        return Status::Failed;
    }
}

// The group's number times its size along the axis, plus the channel's place in the group.
void CRyss_0ComputeShaderDecomposer::SetupThreadId(const CInstanceBuilder& build, ValueNumber result,
                                                   uint32_t component) const
{
    const uint32_t instance = m_Symbols.GetPayloadInstance(build.Instance());
    // Source 0 is passed as 0 to hold its place and is set just below to the one dword of the
    // header that holds the group's number. For y, which is dword 6, a group number of 2, a size
    // of 8 and a place of 5 give 2 * 8 + 5 = 21.
    auto& id = build.Add(CreateComputeShaderALUInstruction(build.Context(), ComputeOp::RYSS_THREAD_ID_I, build.Width(),
                                                           build.Registers()),
                         {result}, {0, m_Symbols.LocalIdValues[component][instance]});
    id.SetSourceFixedRegister(0, m_Symbols.HeaderValue, kGroupIdDwords[component]);
    id.RecordSourceLiteral(0, (*m_Description.ThreadGroupSize)[component]);
}

void CRyss_0ComputeShaderDecomposer::SetupGroupId(const CInstanceBuilder& build, ValueNumber result,
                                                  uint32_t component) const
{
    // The number is the same for all channels, so one dword of the header is spread over the
    // result; component 2, for example, takes dword 7.
    build.Move(DataMovementOp::REPLICATECOMPONENT, {result}, {m_Symbols.HeaderValue}).Source().SubRegister =
        kGroupIdDwords[component];
}

// Every temporary and pointer is defined before the program reads it, so that no path leaves one without a value.
void CWelkComputeShaderDecomposer::InitializeTemporaries(const CInstanceBuilder& build) const
{
    const auto initialize = [&](ValueNumber value) {
        build.Add(CreateInitInstruction(build.Context(), ValueKind::Register, build.Registers()), {value});
    };
    const CShaderDecl& temporaries = GetShader().Declarations().Temporaries;
    // A temporary reads 0 until the program writes it, and not what its register held.
    for (uint32_t component = 0; component < kComponentCount; ++component) {
        // The loop stops at the first number that is not declared, so it relies on the declared
        // temporaries being one unbroken run from the lowest.
        for (uint32_t number = temporaries.GetLowest(); temporaries.IsDeclared(number); ++number) {
            build.SetLiteral(m_Symbols.Temporary(number, component, build.Instance()), 0);
        }
    }
    // Both parts of a pointer are values of their own in each instance, so each needs its own
    // definition. They go through the init form and not through a literal 0 as the temporaries do.
    for (uint32_t number = 0; number < m_Symbols.GetPointerCount(); ++number) {
        initialize(m_Symbols.PointerBase(number, build.Instance()));
        initialize(m_Symbols.PointerOffset(number, build.Instance()));
    }
}

Status CRyss_0ComputeShaderDecomposer::EmitEpilogue(COrvLIRInstructionList& list)
{
    EmitKernelTraceEnd(list);
    list.Append(CreateEndOfThreadInstruction(list.GetContext(), GetExecWidth())).SetSource(0, m_Symbols.HeaderValue);
    // A use placed after the end of the thread keeps the value live through the whole program, so
    // that its register is not given to another value while a split barrier may still fill it.
    if (m_Symbols.SplitBarrierValue != 0) {
        list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::USEREG, 8, 1))
            .SetSource(0, m_Symbols.SplitBarrierValue);
    }
    return Status::Success;
}

Status CRyss_0ComputeShaderDecomposer::DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list)
{
    const ILOpcode opcode = position.Instruction.Opcode;
    if (opcode == ILOpcode::Sync) {
        return DecomposeSync(position.Instruction, list);
    }
    return CWelkComputeShaderDecomposer::DecomposeInstruction(position, list);
}

// A barrier is needed only where the group has more than one thread. A program whose creator gives the group's size
// with each dispatch cannot tell, and always waits at its barriers; it takes no register of a split barrier. Typed
// views are fenced through the render cache, untyped ones and shared memory through the data cache.
Status CRyss_0ComputeShaderDecomposer::DecomposeSync(const SDecodedILInstruction& instruction,
                                                     COrvLIRInstructionList& list)
{
    const uint32_t flags = instruction.SyncFlags;
    const bool hasBarrier = (flags & kSyncThreadsInGroup) != 0;
    const bool fencesShared = (flags & kSyncSharedMemory) != 0;
    const bool fencesViews = (flags & (kSyncGroupUavMemory | kSyncGlobalUavMemory)) != 0;
    const bool groupComesWithDispatch = m_Description.HasNoThreadGroup;
    const uint32_t channels = m_Symbols.GetInstanceCount() * GetExecWidth();
    // With a fixed group the number of threads decides whether to wait, so an unknown size fails,
    // as does a total of channels other than 8, 16 or 32. Two instances of 16 channels count as
    // 32. A sync that only fences memory skips this test.
    if (hasBarrier && !groupComesWithDispatch &&
        (GetGroupThreadCount() == 0 || (channels != 8 && channels != 16 && channels != 32))) {
        return Status::Failed;
    }

    // Only the first barrier defines the register of a split barrier; the later ones fill the same register.
    const bool isSplit = m_Symbols.SplitBarrierValue != 0 && !m_IsSplitBarrierPlaced && hasBarrier &&
                         !groupComesWithDispatch && GetGroupThreadCount() > 1;
    // The instruction is appended before its parts are worked out and stays in the list even if
    // none of them is set below.
    auto& sync = list.Append(CreateSyncInstruction(list.GetContext(), isSplit));
    sync.SetSource(0, m_Symbols.HeaderValue);
    if (isSplit) {
        sync.SetDestination(1, m_Symbols.SplitBarrierValue);
        // The mark is a member and outlasts this call, so the syncs that are decomposed later take
        // the ordinary form. The order in which instructions reach this method therefore matters.
        m_IsSplitBarrierPlaced = true;
    }
    SSyncParts& parts = sync.Parts();
    const CShaderResourceDecl& views = GetShader().Bindings().UnorderedAccessViews;
    if (fencesViews) {
        // Each declared view counts, not just those written before this sync. One typed and one
        // untyped view together set both fences.
        for (const uint32_t view : views) {
            (views[view].IsTyped() ? parts.FenceRenderCache : parts.FenceDataCache) = true;
        }
    }
    if (fencesShared && !m_Description.SharedMemory.IsEmpty()) {
        parts.FenceDataCache = true;
    }
    // Set only when both caches are fenced by the same sync, as with a typed view and shared
    // memory together; it has to be worked out after both fences are final.
    parts.FenceCommit = parts.FenceRenderCache && parts.FenceDataCache;
    // The dispatch case is tested first because the thread count may be 0 there, which would
    // otherwise read as no need to wait.
    parts.Barrier = hasBarrier && (groupComesWithDispatch || GetGroupThreadCount() > 1);
    return Status::Success;
}

// All channels of the sources that any destination writes are loaded first, so that a destination may also be one of
// the sources.
Status CWelkComputeShaderDecomposer::DecomposePacking(const SPackingForm& form,
                                                      const SDecodedILInstruction& instruction,
                                                      COrvLIRInstructionList& list)
{
    // The loops below index the operands by the form's counts, so a mismatch has to stop here.
    if (instruction.Sources.size() != form.SourceCount || instruction.Destinations.size() != form.DestinationCount) {
        return Status::Failed;
    }
    const auto writes = [&](uint32_t destination, uint32_t channel) {
        return instruction.Destinations[destination].Writes(channel);
    };
    // The destinations of an unpack have masks of their own, so a channel is needed as soon as one
    // of them writes it. If destination 0 writes x and destination 2 writes y, then x and y are
    // loaded and z and w are not.
    const auto anyWrites = [&](uint32_t channel) {
        for (uint32_t destination = 0; destination < form.DestinationCount; ++destination) {
            if (writes(destination, channel)) {
                return true;
            }
        }
        return false;
    };
    for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
        for (uint32_t source = 0; source < form.SourceCount && anyWrites(channel); ++source) {
            RETURN_IF_FAILED(m_Channels->LoadSourceChannel({}, instruction, source, channel, list));
        }
    }
    // Results are kept in values of the instance until all moves are out. A pack makes one move
    // for each channel with all its sources; an unpack makes one for each destination that writes
    // the channel, so its destination 1 takes the second byte or half.
    for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
        for (const CInstanceBuilder build : InstancesOf(list, m_Symbols)) {
            for (uint32_t destination = 0; destination < form.DestinationCount; ++destination) {
                if (!writes(destination, channel)) {
                    continue;
                }
                auto& move = build.Move(form.Moves[destination], {build.Result(destination, channel)});
                for (uint32_t source = 0; source < form.SourceCount; ++source) {
                    move.SetSource(source, build.Source(source, channel));
                }
            }
        }
    }
    // The stores form a pass of their own after all moves. Storing channel by channel would let an
    // early store change a register that a later channel's move still has to read.
    for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
        for (uint32_t destination = 0; destination < form.DestinationCount; ++destination) {
            if (writes(destination, channel)) {
                RETURN_IF_FAILED(
                    m_Channels->StoreDestinationChannel({}, instruction, destination, channel, channel, list));
            }
        }
    }
    return Status::Success;
}

} // namespace Orrin3D
