#include "orrin3d/compiler/decomposer/serial/pointer_access.h"

#include "orrin3d/compiler/decomposer/serial/message_values.h"
#include "orrin3d/compiler/decomposer/structured_flow.h"
#include "orrin3d/compiler/eu/code_generator_context.h"
#include "orrin3d/compiler/eu/instruction.h"
#include "orrin3d/compiler/lir/compute/alu.h"
#include "orrin3d/compiler/lir/compute/pointer.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "orrin3d/compiler/lir/serial/comparison.h"
#include "orrin3d/hardware/compute_payload.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/function.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {

using enum ILOpcode;
using enum SerialOp;

namespace {

// A pointer in memory: its byte address, then its surface.
constexpr uint32_t kStoredPointerBytes = 8;
constexpr uint32_t kStoredSurfaceOffset = 4;

bool IsPointer(const SILRegister& operand)
{
    return operand.Is(ILRegisterType::Pointer);
}

bool IsOneDimensional(const CShader& shader, const SILRegister& operand)
{
    const CShaderResourceDecl* table = shader.GetResourceDeclaration(operand.Type);
    const SShaderResourceDeclType* declaration = table ? table->Find(operand.Register) : nullptr;
    return declaration && declaration->Dimension == ResourceDimension::Buffer;
}

// --- The facts of the whole program

void Merge(SPointerFacts::SRegister& into, const SPointerFacts::SRegister& from, bool& changed)
{
    for (const uint32_t surface : from.Surfaces) {
        if (std::ranges::find(into.Surfaces, surface) == into.Surfaces.end()) {
            into.Surfaces.push_back(surface);
            changed = true;
        }
    }
    changed |= (from.IsLoaded && !into.IsLoaded) || (!from.IsAligned && into.IsAligned);
    into.IsLoaded |= from.IsLoaded;
    into.IsAligned &= from.IsAligned;
}

// What one instruction writes into a pointer register, if it writes one.
std::optional<SPointerFacts::SRegister> WrittenFacts(const CShader& shader, const COrvCodeGeneratorContext& bindings,
                                                     const SDecodedILInstruction& instruction,
                                                     const SPointerFacts& facts)
{
    if (instruction.Destinations.empty() || !IsPointer(instruction.Destinations[0])) {
        return std::nullopt;
    }
    const auto of = [&](uint32_t source) {
        const SILSource& operand = instruction.Sources[source];
        return IsPointer(operand) && operand.Register < facts.Registers.size() ? facts.Registers[operand.Register]
                                                                               : SPointerFacts::SRegister{};
    };
    SPointerFacts::SRegister written;
    bool changed = false;
    switch (instruction.Opcode) {
    case PtrCreate:
        if (const auto target = FindPointerTarget(shader, bindings, instruction.Sources[0])) {
            written.Surfaces = {target->Surface};
            written.IsAligned = target->Offset % kDwordBytes == 0 && target->ChannelStride % kDwordBytes == 0;
        }
        return written;
    case PtrAdd: {
        written = of(0);
        const SILSource& bytes = instruction.Sources[1];
        written.IsAligned &= bytes.IsLiteral() && bytes.LiteralValue(bytes.Swizzle[0]) % kDwordBytes == 0;
        return written;
    }
    case Mov:
        return of(0);
    case MovC:
        written = of(1);
        Merge(written, of(2), changed);
        return written;
    case PtrLoad32:
        return SPointerFacts::SRegister{.IsLoaded = true, .IsAligned = false};
    default:
        return std::nullopt;
    }
}

// An offset or a copy of the pointer that a register holds leaves its surface as it was.
bool KeepsSurface(const SDecodedILInstruction& instruction)
{
    const SILSource& from = instruction.Sources[0];
    return (instruction.Opcode == PtrAdd || (instruction.Opcode == Mov && !instruction.Predicate)) && IsPointer(from) &&
           from.Register == instruction.Destinations[0].Register;
}

// A literal, or an element of a constant buffer at a place that the program fixes.
bool IsSameInEveryChannel(const SILSource& source)
{
    return source.IsLiteral() || (source.Is(ILRegisterType::ConstantBuffer) && !source.IsRelative());
}

// Whether what an instruction writes into a pointer register names one surface for all channels. A predicated move
// leaves the channels where its predicate fails as they were.
bool GivesEveryChannelOneSurface(const SDecodedILInstruction& instruction, const SPointerFacts& facts)
{
    const auto same = [&](uint32_t source) {
        const SILSource& operand = instruction.Sources[source];
        return IsPointer(operand) && facts.IsSameInEveryChannel(operand.Register);
    };
    switch (instruction.Opcode) {
    case PtrCreate:
        return true;
    case PtrAdd:
        return same(0);
    case Mov:
        return !instruction.Predicate && same(0);
    case MovC:
        return IsSameInEveryChannel(instruction.Sources[0]) && same(1) && same(2);
    default:
        return false;
    }
}

// A register whose surface comes from one instruction alone, which gives all channels the same, names one surface in
// all channels wherever it is read. Two such instructions may run in different channels, so a register that two write
// names one surface only when it can name no other.
void FindSurfacesSameInEveryChannel(const CShader& shader, const COrvCodeGeneratorContext& bindings,
                                    SPointerFacts& facts)
{
    // The instructions that set each register's surface: their number, and the first.
    std::vector<uint32_t> setterCounts(facts.Registers.size());
    std::vector<std::optional<SDecodedILInstruction>> setters(facts.Registers.size());
    for (const CShaderFunction* function : shader.GetFunctions()) {
        for (uint32_t i = 0; i < function->Instructions.GetInstructionCount(); ++i) {
            const SDecodedILInstruction instruction = function->Instructions.GetInstruction(i);
            if (!WrittenFacts(shader, bindings, instruction, facts) || KeepsSurface(instruction)) {
                continue;
            }
            const uint32_t pointer = instruction.Destinations[0].Register;
            if (pointer < setters.size() && setterCounts[pointer]++ == 0) {
                setters[pointer] = instruction;
            }
        }
    }
    // Each round can only take the property away, so the rounds end.
    for (bool changed = true; changed;) {
        changed = false;
        for (uint32_t pointer = 0; pointer < facts.Registers.size(); ++pointer) {
            SPointerFacts::SRegister& written = facts.Registers[pointer];
            const bool namesOne = !written.IsLoaded && written.Surfaces.size() <= 1;
            const bool same =
                namesOne || (setterCounts[pointer] == 1 && GivesEveryChannelOneSurface(*setters[pointer], facts));
            if (written.IsSameInEveryChannel && !same) {
                written.IsSameInEveryChannel = false;
                changed = true;
            }
        }
    }
}

// --- Translation

SSerialValue PointerPart(CSerialTranslator& t, uint32_t pointer, bool offset)
{
    return t.PerInstance([&](uint32_t instance) {
        return offset ? t.Symbols.PointerOffset(pointer, instance) : t.Symbols.PointerBase(pointer, instance);
    });
}

SSerialValue Base(CSerialTranslator& t, const SILRegister& pointer)
{
    return PointerPart(t, pointer.Register, false);
}

SSerialValue Offset(CSerialTranslator& t, const SILRegister& pointer)
{
    return PointerPart(t, pointer.Register, true);
}

bool IsDeclaredPointer(const CSerialTranslator& t, const SILRegister& operand)
{
    return IsPointer(operand) && operand.Register < t.Symbols.GetPointerCount();
}

// A message takes no modifiers, and no literal for its data.
SSerialValue ReadMessageOperand(CSerialTranslator& t, uint32_t source, uint32_t channel)
{
    const SSerialValue value = t.ReadSource(source, channel);
    return value.HasModifier() || value.Literal ? CopyOf(t, value, IMOV) : value;
}

SSerialValue AddBytes(CSerialTranslator& t, const SSerialValue& address, uint32_t bytes)
{
    return bytes == 0 ? address : t.Compute(IADD, {address, IntLiteral(bytes)});
}

// The surface of a message: a binding-table index that the compiler knows, or the one that the program found for the
// message, in the first dword of a register of its own.
struct SSurfaceOperand {
    std::optional<uint32_t> Index;
    ValueNumber Served = 0;
};

// One access through a pointer, with the message of the generation for its shape. A pointer that may point into
// several surfaces is served one surface at a time: the surface of the last channel still waiting goes to every waiting
// channel whose pointer names it, whose message is sent under their predicate, and they stop waiting; a loop repeats
// that until no channel waits, so each channel is served exactly once. A pointer that names the same surface in every
// channel takes it from the last channel that runs, with no loop. What a read answers is merged under the predicate.
//
// An access of a predicated instruction to one surface is sent under the instruction's predicate. The other forms
// predicate their messages on the channels that they serve, so they run inside a branch on the instruction's
// predicate, where only the channels that pass it are active.
class CPointerAccess {
public:
    CPointerAccess(CSerialTranslator& translator, const SILRegister& pointer, PointerOp macro, SPointerShape shape,
                   const std::optional<SSerialValue>& predicate = std::nullopt)
        : t(translator), m_Pointer(pointer), m_Macro(macro), m_Shape(shape), m_Predicate(predicate)
    {
    }

    // Gives the answer of each channel of the shape, in order, for a read or an atomic.
    std::vector<SSerialValue> Send(const SSerialValue& address, std::span<const SSerialValue> data)
    {
        const SPointerFacts* facts = t.Stage.GetPointerFacts();
        const std::span<const uint32_t> surfaces =
            facts ? facts->SurfacesOf(m_Pointer.Register) : std::span<const uint32_t>{};
        const uint32_t answered = m_Macro == PointerOp::LOAD_RAW_POINTER_MACRO    ? ChannelCount()
                                  : m_Macro == PointerOp::STORE_RAW_POINTER_MACRO ? 0
                                                                                  : 1;
        std::vector<SSerialValue> results(answered);
        std::ranges::generate(results, [&] { return t.NewValue(); });
        if (surfaces.empty()) {
            t.Fail();
        } else if (surfaces.size() == 1) {
            SendTo({.Index = surfaces[0]}, m_Predicate, address, data, results);
        } else {
            if (m_Predicate) {
                t.EmitIf(*m_Predicate);
            }
            if (facts->IsSameInEveryChannel(m_Pointer.Register)) {
                t.ForEachInstance([&] { Broadcast(address, data, results); });
            } else {
                ServeEachSurface(address, data, results);
            }
            if (m_Predicate) {
                t.EmitEndIf();
            }
        }
        return results;
    }

private:
    uint32_t ChannelCount() const { return static_cast<uint32_t>(std::popcount(m_Shape.Channels)); }

    // The channels that run here, at the position's instance.
    SSerialValue ActiveChannels() const
    {
        const SSerialValue active = t.NewFlag();
        auto mask =
            CreateDataMovementInstruction(t.GetLIRContext(), DataMovementOp::ACTIVE_CHANNEL_MASK, t.GetExecWidth(), 1);
        mask->FlagDestination().SetConsecutive(active.First[t.GetInstance()]);
        t.Append(std::move(mask));
        return active;
    }

    // The surface that the pointer of the last channel of the flag names.
    ValueNumber ReadSurfaceOfLastChannel(const SSerialValue& channels)
    {
        const ValueNumber served = t.Symbols.NewValue();
        auto find = CreateComputeShaderALUInstruction(t.GetLIRContext(), ComputeOp::GET_ACTIVE_CHANNEL, 1, 1);
        find->FlagSource().SetConsecutive(channels.First[t.GetInstance()]);
        find->SetSourceFixedRegister(0, served, 0);
        t.Append(std::move(find));
        auto index = CreateComputeShaderALUInstruction(t.GetLIRContext(), ComputeOp::INDEX_WITH_ACTIVE_CHANNEL,
                                                       t.GetExecWidth(), t.GetRegisterCount());
        t.SetSource(*index, 0, Base(t, m_Pointer));
        index->SetSourceFixedRegister(1, served, 0);
        t.Append(std::move(index));
        return served;
    }

    void Broadcast(const SSerialValue& address, std::span<const SSerialValue> data,
                   std::span<const SSerialValue> results)
    {
        const SSerialValue active = ActiveChannels();
        const ValueNumber served = ReadSurfaceOfLastChannel(active);
        SendAndMerge({.Served = served}, active, address, data, results);
    }

    // One loop for each instance, since the channels of one flag are served at a time. The channels of the other
    // instance leave the loop at its first end, and come back after it.
    void ServeEachSurface(const SSerialValue& address, std::span<const SSerialValue> data,
                          std::span<const SSerialValue> results)
    {
        const SSerialValue base = Base(t, m_Pointer);
        const std::optional<SSerialValue> none =
            t.GetShape().Instances > 1 ? std::optional(t.Compare(UCMP, base, LIRCondition::NotEqual, base))
                                       : std::nullopt;
        CStructuredFlow& flow = t.Decomposer.Flow();
        t.ForEachInstance([&] {
            SSerialValue waiting = ActiveChannels();
            t.Record(flow.EmitLoop(t.GetList()));
            const ValueNumber served = ReadSurfaceOfLastChannel(waiting);
            const SSerialValue matching = t.NewFlag();
            auto compare =
                CreateCSComparisonInstruction(t.GetLIRContext(), UCMP, t.GetExecWidth(), t.GetRegisterCount(), false);
            compare->SetCondition(LIRCondition::Equal);
            t.SetSource(*compare, 0, base);
            compare->SetSourceFixedRegister(1, served, 0);
            compare->FlagDestination().SetConsecutive(matching.First[t.GetInstance()]);
            t.Append(std::move(compare));
            auto update = CreateComputeShaderALUInstruction(t.GetLIRContext(), ComputeOp::UPDATE_ACTIVE_CHANNEL_MASK,
                                                            t.GetExecWidth(), t.GetRegisterCount());
            t.SetFlagSource(*update, waiting);
            update->FlagDestination().SetConsecutive(waiting.First[t.GetInstance()]);
            t.SetSource(*update, 0, base);
            update->SetSourceFixedRegister(1, served, 0);
            t.Append(std::move(update));
            SendAndMerge({.Served = served}, matching, address, data, results);
            for (uint32_t instance = 0; none && instance < t.GetShape().Instances; ++instance) {
                waiting.First[instance] = instance == t.GetInstance() ? waiting.First[instance] : none->First[instance];
            }
            t.Record(flow.EmitEndLoop(t.CreateBranch(FlowOp::ENDLOOP_F, waiting), t.GetList()));
        });
    }

    // At the position's instance, a message predicated on the channels that it serves, whose answers go to those
    // channels of the results.
    void SendAndMerge(const SSurfaceOperand& surface, const SSerialValue& channels, const SSerialValue& address,
                      std::span<const SSerialValue> data, std::span<const SSerialValue> results)
    {
        std::vector<SSerialValue> answers(results.size());
        std::ranges::generate(answers, [&] { return t.NewValue(); });
        SendTo(surface, channels, address, data, answers);
        for (uint32_t i = 0; i < results.size(); ++i) {
            t.Move(Where(channels, results[i]), answers[i], IMOV);
        }
    }

    void SendTo(const SSurfaceOperand& surface, const std::optional<SSerialValue>& only, const SSerialValue& address,
                std::span<const SSerialValue> data, std::span<const SSerialValue> answers)
    {
        SPointerShape shape = m_Shape;
        shape.IsPredicated = only.has_value();
        const std::optional<PointerOp> opcode =
            t.IsWelk() ? LowerWelkPointerOp(m_Macro, shape) : LowerPointerOp(m_Macro, shape);
        if (!opcode) {
            return t.Fail();
        }
        // Welk's atomics have eight channels, so each half of sixteen sends its own.
        const bool byHalves = t.IsWelk() && IsPointerAtomic(*opcode) && t.GetExecWidth() > 8;
        const auto send = [&] {
            auto access = CreateComputePointerInstruction(t.GetLIRContext(), *opcode, t.GetExecWidth(),
                                                          t.GetRegisterCount(), shape);
            if (!access) {
                return t.Fail();
            }
            if (only) {
                t.SetFlagSource(*access, *only);
            }
            const uint32_t first = access->GetSurfaceSource();
            surface.Index ? access->SetSourceLiteral(first, *surface.Index)
                          : access->SetSourceFixedRegister(first, surface.Served, 0);
            t.SetSource(*access, first + 1, address);
            for (uint32_t i = 0; i < data.size(); ++i) {
                t.SetSource(*access, first + 2 + i, data[i]);
            }
            if (t.IsWelk()) {
                access->SetSource(access->GetSourceCount() - 1, t.Symbols.HeaderValue);
            }
            if (answers.empty()) {
                t.Append(std::move(access));
            } else if (answers.size() == 1) {
                t.SetResult(t.Append(std::move(access)), 0, answers[0]);
            } else {
                AppendWithResponse(t, std::move(access), answers, true);
            }
        };
        if (!byHalves) {
            return t.ForEachInstance(send);
        }
        t.Split(address);
        std::ranges::for_each(data, [&](const SSerialValue& value) { t.Split(value); });
        t.ForEachHalf(send);
        std::ranges::for_each(answers, [&](const SSerialValue& value) { t.Join(value); });
    }

    CSerialTranslator& t;
    const SILRegister& m_Pointer;
    PointerOp m_Macro;
    SPointerShape m_Shape;
    std::optional<SSerialValue> m_Predicate; // of the instruction
};

const SPointerFacts::SRegister* FactsOf(const CSerialTranslator& t, const SILRegister& pointer)
{
    const SPointerFacts* facts = t.Stage.GetPointerFacts();
    return facts && pointer.Register < facts->Registers.size() ? &facts->Registers[pointer.Register] : nullptr;
}

bool IsAligned(const CSerialTranslator& t, const SILRegister& pointer)
{
    const SPointerFacts::SRegister* facts = FactsOf(t, pointer);
    return facts && facts->IsAligned;
}

// The dword at a byte address that may be unaligned, from the dword that holds its first byte and the one that holds
// its last. At an aligned address both are the same dword, and the shifts by 0 leave it as it is: the combination is an
// OR, and the second shift is taken modulo 32.
template <typename DwordAt>
SSerialValue LoadUnalignedWelkDword(CSerialTranslator& t, const SSerialValue& address, DwordAt&& dwordAt)
{
    constexpr uint32_t kByteInDword = 3;
    constexpr uint32_t kBitsPerByte = 3; // as a shift
    constexpr uint32_t kShiftMask = 31;
    const SSerialValue low = dwordAt(address);
    const SSerialValue high = dwordAt(AddBytes(t, address, kByteInDword));
    const SSerialValue shift =
        t.Compute(SHL, {t.Compute(AND, {address, IntLiteral(kByteInDword)}), IntLiteral(kBitsPerByte)});
    const SSerialValue rest = t.Compute(AND, {t.Compute(IADD, {-shift, IntLiteral(32)}), IntLiteral(kShiftMask)});
    return t.Compute(OR, {t.Compute(SHR, {low, shift}), t.Compute(SHL, {high, rest})});
}

// --- Forming and combining pointers

// Where a channel's part of a region of per-thread memory starts (see SPointerTarget). The thread's slot comes from
// the prologue; a channel's place counts within one instance.
void PointIntoThreadMemory(CSerialTranslator& t, const SSerialValue& offset, const SPointerTarget& target)
{
    const ValueNumber slot = t.Stage.GetScratchSlotValue();
    if (slot == 0 || t.GetShape().Instances != 1 || t.Stage.GetStage() != ShaderStage::Compute) {
        return t.Fail();
    }
    const uint32_t width = t.GetDispatchWidth();
    const uint32_t threadBytes = static_cast<const CComputeShader&>(t.Stage.GetShader()).Description().ThreadMemorySize;
    const SSerialValue thread = t.NewValue(), region = t.NewValue();
    t.Replicate(thread, slot, WelkComputePayload::kScratchSlotDword);
    t.Move(region, IntLiteral(target.Offset * width), IMOV);
    const SSerialValue inThread = t.Compute(IMAD, {t.ChannelNumbers(), IntLiteral(target.ChannelStride), region});
    t.Alu(IMAD, offset, {thread, IntLiteral(threadBytes * width), inThread});
}

// Welk's shared memory is one surface for all groups, and a pointer into it starts at its group's part, which the
// prologue found.
void DecomposePointerCreate(CSerialTranslator& t)
{
    const SILDestination& pointer = t.Instruction.Destinations[0];
    const std::optional<SPointerTarget> target =
        t.Symbols.Bindings ? FindPointerTarget(t.Stage.GetShader(), *t.Symbols.Bindings, t.Instruction.Sources[0])
                           : std::nullopt;
    if (!IsDeclaredPointer(t, pointer) || !target) {
        return t.Fail();
    }
    t.Move(Base(t, pointer), IntLiteral(target->Surface), IMOV);
    if (t.Instruction.Sources[0].Is(ILRegisterType::ThreadMemory)) {
        return PointIntoThreadMemory(t, Offset(t, pointer), *target);
    }
    if (!t.IsWelk() || !t.Instruction.Sources[0].Is(ILRegisterType::SharedMemory)) {
        return t.Move(Offset(t, pointer), IntLiteral(target->Offset), IMOV);
    }
    const ValueNumber start = t.Stage.GetSharedMemoryStartValue();
    if (start == 0) {
        return t.Fail();
    }
    const SSerialValue offset = Offset(t, pointer);
    t.ForEachInstance([&] {
        auto add = CreateCSALUInstruction(t.GetLIRContext(), TGSM_OFFSET_IADD, t.GetExecWidth(), t.GetRegisterCount());
        add->SetSourceFixedRegister(0, start, WelkComputePayload::kSharedMemoryStartDword);
        t.SetAluSource(*add, TGSM_OFFSET_IADD, 1, IntLiteral(target->Offset));
        t.SetResult(t.Append(std::move(add)), 0, offset);
    });
}

void DecomposePointerAdd(CSerialTranslator& t)
{
    const SILDestination& pointer = t.Instruction.Destinations[0];
    const SILSource& from = t.Instruction.Sources[0];
    if (!IsDeclaredPointer(t, pointer) || !IsDeclaredPointer(t, from) || IsPointer(t.Instruction.Sources[1])) {
        return t.Fail();
    }
    const SSerialValue bytes = t.ReadSource(1, 0);
    t.Move(Base(t, pointer), Base(t, from), IMOV);
    t.Alu(IADD, Offset(t, pointer), {Offset(t, from), bytes});
}

// The distance in bytes, whatever surfaces the two point into.
void DecomposePointerDifference(CSerialTranslator& t)
{
    const SILSource& a = t.Instruction.Sources[0];
    const SILSource& b = t.Instruction.Sources[1];
    if (!IsDeclaredPointer(t, a) || !IsDeclaredPointer(t, b) || IsPointer(t.Instruction.Destinations[0])) {
        return t.Fail();
    }
    const SSerialValue difference = t.Compute(IADD, {Offset(t, a), -Offset(t, b)});
    t.ForEachComponent(t.Instruction.Destinations[0].Mask,
                       [&](uint32_t c) { t.StoreDestinationChannel(0, c, difference); });
}

// Pointers are ordered by their surface first and by their byte address within it; the result is all ones or 0.
void DecomposePointerCompare(CSerialTranslator& t)
{
    using enum LIRCondition;
    const SILSource& a = t.Instruction.Sources[0];
    const SILSource& b = t.Instruction.Sources[1];
    const ILComparison comparison = t.Instruction.Comparison;
    if (!IsDeclaredPointer(t, a) || !IsDeclaredPointer(t, b) || IsPointer(t.Instruction.Destinations[0]) ||
        comparison == ILComparison::None) {
        return t.Fail();
    }
    const auto compare = [&](bool offsets, LIRCondition condition) {
        const SSerialValue mask = t.NewValue();
        t.Compare(ICMP, offsets ? Offset(t, a) : Base(t, a), condition, offsets ? Offset(t, b) : Base(t, b), mask);
        return mask;
    };
    const LIRCondition condition = ConditionOf(comparison);
    SSerialValue result = t.NewValue();
    if (condition == Equal || condition == NotEqual) {
        t.Alu(condition == Equal ? AND : OR, result, {compare(false, condition), compare(true, condition)});
    } else {
        const LIRCondition strict = condition == Greater || condition == GreaterEqual ? Greater : Less;
        t.Alu(AND, result, {compare(false, Equal), compare(true, condition)});
        t.Alu(OR, result, {result, compare(false, strict)});
    }
    t.ForEachComponent(t.Instruction.Destinations[0].Mask,
                       [&](uint32_t c) { t.StoreDestinationChannel(0, c, result); });
}

// Mov and MovC of pointers: both parts, under the instruction's predicate.
void WritePointer(CSerialTranslator& t, const SILRegister& pointer, const SSerialValue& base,
                  const SSerialValue& offset)
{
    const std::optional<SSerialValue> predicate = t.InstructionPredicate(0);
    const auto write = [&](const SSerialValue& part, const SSerialValue& value) {
        predicate ? t.Move(Where(*predicate, part), value, IMOV) : t.Move(part, value, IMOV);
    };
    write(Base(t, pointer), base);
    write(Offset(t, pointer), offset);
}

void DecomposePointerMove(CSerialTranslator& t)
{
    const SILSource& from = t.Instruction.Sources[0];
    if (!IsDeclaredPointer(t, t.Instruction.Destinations[0]) || !IsDeclaredPointer(t, from)) {
        return t.Fail();
    }
    WritePointer(t, t.Instruction.Destinations[0], Base(t, from), Offset(t, from));
}

void DecomposePointerSelect(CSerialTranslator& t)
{
    const SILSource& a = t.Instruction.Sources[1];
    const SILSource& b = t.Instruction.Sources[2];
    if (!IsDeclaredPointer(t, t.Instruction.Destinations[0]) || !IsDeclaredPointer(t, a) || !IsDeclaredPointer(t, b) ||
        IsPointer(t.Instruction.Sources[0])) {
        return t.Fail();
    }
    const SSerialValue flag = t.Compare(UCMP, t.ReadSource(0, 0), ConditionOf(t.Instruction.Test), IntLiteral(0));
    const SSerialValue base = t.NewValue(), offset = t.NewValue();
    t.Select(USEL, base, flag, Base(t, a), Base(t, b));
    t.Select(USEL, offset, flag, Offset(t, a), Offset(t, b));
    WritePointer(t, t.Instruction.Destinations[0], base, offset);
}

// --- Dereferencing pointers

uint32_t ElementSizeOf(ILOpcode opcode)
{
    switch (opcode) {
    case PtrStore8:
    case PtrLoad8:
        return 1;
    case PtrStore16:
    case PtrLoad16:
        return 2;
    default:
        return kDwordBytes;
    }
}

// Whether the components of a mask are all written under one component of the condition register, so that one
// message can serve them under the instruction's predicate.
bool HasOnePredicate(const CSerialTranslator& t, ComponentMask mask)
{
    const std::optional<SILPredicate>& predicate = t.Instruction.Predicate;
    for (uint32_t c = 0; predicate && c < kComponentCount; ++c) {
        if (HasComponent(mask, c) && predicate->Swizzle[c] != predicate->Swizzle[std::countr_zero(mask)]) {
            return false;
        }
    }
    return true;
}

// The predicate of the first component of a mask, or of x for none.
std::optional<SSerialValue> PredicateOf(const CSerialTranslator& t, ComponentMask mask)
{
    return t.InstructionPredicate(mask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(mask)));
}

// What an access answers reaches a component of destination 0 only where the instruction's predicate holds.
void WriteAnswer(CSerialTranslator& t, uint32_t component, const SSerialValue& answer)
{
    if (!t.Instruction.Predicate) {
        return t.StoreDestinationChannel(0, component, answer);
    }
    t.MergeResult(0, component, answer);
    t.StoreDestinationChannel(0, component, t.Result(0, component));
}

// Each written component goes to its own place: 4 bytes apart for words, and as many as the element otherwise; a
// stored pointer takes 8. A store of several words to an aligned address is one message.
void DecomposePointerStore(CSerialTranslator& t)
{
    const SILDestination& pointer = t.Instruction.Destinations[0];
    const SILSource& value = t.Instruction.Sources[0];
    const uint32_t size = ElementSizeOf(t.Instruction.Opcode);
    const bool storesPointer = IsPointer(value);
    // Welk writes whole dwords alone.
    if (!IsDeclaredPointer(t, pointer) || (storesPointer && (size != kDwordBytes || !IsDeclaredPointer(t, value))) ||
        (t.IsWelk() && size != kDwordBytes)) {
        return t.Fail();
    }
    const bool isAligned = IsAligned(t, pointer);
    const SSerialValue offset = Offset(t, pointer);
    CSerialVector data;
    if (!storesPointer) {
        t.ForEachComponent(pointer.Mask, [&](uint32_t c) { data[c] = ReadMessageOperand(t, 0, c); });
    }
    // The components of `channels` go under the predicate of the first.
    const auto store = [&](const SSerialValue& address, bool aligned, ComponentMask channels,
                           std::span<const SSerialValue> words, ComponentMask components) {
        const SPointerShape shape = {.Channels = channels, .ElementSize = size, .IsDwordAligned = aligned};
        CPointerAccess(t, pointer, PointerOp::STORE_RAW_POINTER_MACRO, shape, PredicateOf(t, components))
            .Send(address, words);
    };
    if (size == kDwordBytes && !storesPointer && isAligned && std::popcount(pointer.Mask) > 1 && !t.IsWelk() &&
        HasOnePredicate(t, pointer.Mask)) {
        std::vector<SSerialValue> words;
        t.ForEachComponent(pointer.Mask, [&](uint32_t c) { words.push_back(data[c]); });
        return store(offset, true, pointer.Mask, words, pointer.Mask);
    }
    const uint32_t stride = storesPointer ? kStoredPointerBytes : size;
    t.ForEachComponent(pointer.Mask, [&](uint32_t c) {
        const SSerialValue address = AddBytes(t, offset, c * stride);
        const bool aligned = isAligned && (c * stride) % kDwordBytes == 0;
        const auto component = static_cast<ComponentMask>(1u << c);
        if (!storesPointer) {
            return store(address, aligned, kMaskX, {{data[c]}}, component);
        }
        store(address, aligned, kMaskX, {{Offset(t, value)}}, component);
        store(AddBytes(t, address, kStoredSurfaceOffset), aligned, kMaskX, {{Base(t, value)}}, component);
    });
}

// Component c reads the element that the swizzle of the pointer selects for it. Words from an aligned address come in
// one message; a loaded pointer is one, whatever the mask.
void DecomposePointerLoad(CSerialTranslator& t)
{
    const SILDestination& result = t.Instruction.Destinations[0];
    const SILSource& pointer = t.Instruction.Sources[0];
    const uint32_t size = ElementSizeOf(t.Instruction.Opcode);
    const bool loadsPointer = IsPointer(result);
    if (!IsDeclaredPointer(t, pointer) || (loadsPointer && (size != kDwordBytes || !IsDeclaredPointer(t, result)))) {
        return t.Fail();
    }
    const bool isAligned = IsAligned(t, pointer);
    const SSerialValue offset = Offset(t, pointer);
    // The destination's components of `components` are read under the predicate of the first.
    const auto load = [&](const SSerialValue& address, bool aligned, ComponentMask channels, ComponentMask components) {
        const SPointerShape shape = {.Channels = channels, .ElementSize = size, .IsDwordAligned = aligned};
        return CPointerAccess(t, pointer, PointerOp::LOAD_RAW_POINTER_MACRO, shape, PredicateOf(t, components))
            .Send(address, {});
    };
    // One element at an address. Welk reads the dwords that hold it and takes its bytes from them. Loading a whole
    // dword at four bytes a selector, as a word load does, would give a byte or half load three or two bytes that are
    // not the element's, from the place of another element.
    const auto loadElement = [&](const SSerialValue& address, bool aligned, ComponentMask component) {
        if (!t.IsWelk()) {
            return load(address, aligned, kMaskX, component)[0];
        }
        const auto dwordAt = [&](const SSerialValue& at) {
            const SPointerShape shape = {.IsDwordAligned = true};
            return CPointerAccess(t, pointer, PointerOp::LOAD_RAW_POINTER_MACRO, shape, PredicateOf(t, component))
                .Send(at, {})[0];
        };
        SSerialValue word = aligned ? dwordAt(address) : LoadUnalignedWelkDword(t, address, dwordAt);
        if (size != kDwordBytes) {
            word = t.Compute(AND, {word, IntLiteral(static_cast<uint32_t>(Plinth::LowBits(8 * size)))});
        }
        return word;
    };
    if (loadsPointer) {
        const bool aligned = isAligned;
        const SSerialValue address = AddBytes(t, offset, pointer.Swizzle[0] * kDwordBytes);
        const SSerialValue loadedOffset = loadElement(address, aligned, kMaskX);
        const SSerialValue loadedBase = loadElement(AddBytes(t, address, kStoredSurfaceOffset), aligned, kMaskX);
        return WritePointer(t, result, loadedBase, loadedOffset);
    }
    // The words that the swizzle reads come back in order, those it skips left out.
    const ComponentMask read = pointer.Swizzle.Reads(result.Mask);
    if (size == kDwordBytes && isAligned && std::popcount(read) > 1 && !t.IsWelk() && HasOnePredicate(t, result.Mask)) {
        const std::vector<SSerialValue> words = load(offset, true, read, result.Mask);
        t.ForEachComponent(result.Mask, [&](uint32_t c) {
            const auto place = static_cast<uint32_t>(std::popcount(read & ((1u << pointer.Swizzle[c]) - 1)));
            WriteAnswer(t, c, words[place]);
        });
        return;
    }
    t.ForEachComponent(result.Mask, [&](uint32_t c) {
        const uint32_t bytes = pointer.Swizzle[c] * size;
        const SSerialValue word = loadElement(AddBytes(t, offset, bytes), isAligned && bytes % kDwordBytes == 0,
                                              static_cast<ComponentMask>(1u << c));
        WriteAnswer(t, c, word);
    });
}

PointerOp AtomicOf(ILOpcode opcode, bool negated)
{
    using enum PointerOp;
    switch (opcode) {
    case PtrAtomicIAdd:
        return negated ? ATOMIC_POINTER_MACRO_ISUB : ATOMIC_POINTER_MACRO_IADD;
    case PtrAtomicExch:
        return ATOMIC_POINTER_MACRO_XCHG;
    case PtrAtomicCmpExch:
        return ATOMIC_POINTER_MACRO_CMPXCHG;
    case PtrAtomicIMin:
        return ATOMIC_POINTER_MACRO_IMIN;
    case PtrAtomicUMin:
        return ATOMIC_POINTER_MACRO_UMIN;
    case PtrAtomicIMax:
        return ATOMIC_POINTER_MACRO_IMAX;
    case PtrAtomicUMax:
        return ATOMIC_POINTER_MACRO_UMAX;
    case PtrAtomicAnd:
        return ATOMIC_POINTER_MACRO_AND;
    case PtrAtomicOr:
        return ATOMIC_POINTER_MACRO_OR;
    default:
        return ATOMIC_POINTER_MACRO_XOR;
    }
}

// The word that the pointer addresses is updated; what it held before goes to every written component. An addition
// of a negated operand subtracts it. Under a predicate the update runs once for a channel, so all written components
// must take the same component of the condition register.
void DecomposePointerAtomic(CSerialTranslator& t)
{
    const SILDestination& pointer = t.Instruction.Destinations[1];
    const ComponentMask written = t.Instruction.Destinations[0].Mask;
    if (!IsDeclaredPointer(t, pointer) || !HasOnePredicate(t, written)) {
        return t.Fail();
    }
    const SILSource& operand = t.Instruction.Sources[0];
    const bool subtracts = t.Instruction.Opcode == PtrAtomicIAdd && operand.Negate;
    std::vector<SSerialValue> operands;
    for (uint32_t source = 0; source < t.Instruction.Sources.size(); ++source) {
        // A subtraction takes the operand without the sign that asked for it.
        const SSerialValue read = t.ReadSource(source, 0).NegatedIf(source == 0 && subtracts);
        operands.push_back(read.HasModifier() || read.Literal ? CopyOf(t, read, IMOV) : read);
    }
    // The pointer's registers go to the message as they stand. Where sixteen channels send by halves, the split of
    // the address into them moves nothing, so the pointer still holds what it held for the instructions after.
    const SPointerShape shape = {.IsDwordAligned = IsAligned(t, pointer)};
    const SSerialValue previous =
        CPointerAccess(t, pointer, AtomicOf(t.Instruction.Opcode, subtracts), shape, PredicateOf(t, written))
            .Send(Offset(t, pointer), operands)[0];
    t.ForEachComponent(written, [&](uint32_t c) { WriteAnswer(t, c, previous); });
}

} // namespace

std::span<const uint32_t> SPointerFacts::SurfacesOf(uint32_t pointer) const
{
    if (pointer >= Registers.size()) {
        return {};
    }
    return Registers[pointer].IsLoaded ? std::span<const uint32_t>(AllSurfaces) : Registers[pointer].Surfaces;
}

std::optional<SPointerTarget> FindPointerTarget(const CShader& shader, const COrvCodeGeneratorContext& bindings,
                                                const SILSource& source)
{
    using enum ILRegisterType;
    if (source.IsRelative()) {
        return std::nullopt;
    }
    switch (source.Type) {
    case Resource:
        return IsOneDimensional(shader, source)
                   ? std::optional(SPointerTarget{bindings.GetResourceBindingTableIndex(source.Register)})
                   : std::nullopt;
    case ConstantBuffer:
        return SPointerTarget{bindings.GetConstantBufferBindingTableIndex(source.Register)};
    case UnorderedAccessView:
        return IsOneDimensional(shader, source)
                   ? std::optional(SPointerTarget{bindings.GetUAVBindingTableIndex(source.Register)})
                   : std::nullopt;
    case SharedMemory: {
        // Every variable of shared memory lies at its own offset in the one surface.
        const CShaderResourceDecl* table = shader.GetResourceDeclaration(SharedMemory);
        const SShaderResourceDeclType* region = table ? table->Find(source.Register) : nullptr;
        if (!region || region->IsPlacedAtRunTime) {
            return std::nullopt;
        }
        return SPointerTarget{bindings.GetSharedMemoryBindingTableIndex(), region->Offset};
    }
    case ThreadMemory: {
        const CShaderResourceDecl* table = shader.GetResourceDeclaration(ThreadMemory);
        const SShaderResourceDeclType* region = table ? table->Find(source.Register) : nullptr;
        if (!region || region->IsPlacedAtRunTime) {
            return std::nullopt;
        }
        return SPointerTarget{bindings.GetThreadMemoryBindingTableIndex(), region->Offset,
                              static_cast<uint32_t>(region->GetByteSize())};
    }
    default:
        return std::nullopt;
    }
}

SPointerFacts AnalysePointers(const CShader& shader, const COrvCodeGeneratorContext& bindings, uint32_t registerCount)
{
    SPointerFacts facts;
    facts.Registers.resize(registerCount);
    for (const CShaderFunction* function : shader.GetFunctions()) {
        for (uint32_t i = 0; i < function->Instructions.GetInstructionCount(); ++i) {
            const SDecodedILInstruction& instruction = function->Instructions.GetInstruction(i);
            if (instruction.Opcode != PtrCreate) {
                continue;
            }
            if (const auto target = FindPointerTarget(shader, bindings, instruction.Sources[0]);
                target && std::ranges::find(facts.AllSurfaces, target->Surface) == facts.AllSurfaces.end()) {
                facts.AllSurfaces.push_back(target->Surface);
            }
        }
    }
    // Each round can only add surfaces and take alignment away, so the rounds end.
    for (bool changed = true; changed;) {
        changed = false;
        for (const CShaderFunction* function : shader.GetFunctions()) {
            for (uint32_t i = 0; i < function->Instructions.GetInstructionCount(); ++i) {
                const SDecodedILInstruction& instruction = function->Instructions.GetInstruction(i);
                const auto written = WrittenFacts(shader, bindings, instruction, facts);
                const uint32_t pointer = written ? instruction.Destinations[0].Register : registerCount;
                if (pointer < registerCount) {
                    Merge(facts.Registers[pointer], *written, changed);
                }
            }
        }
    }
    FindSurfacesSameInEveryChannel(shader, bindings, facts);
    return facts;
}

namespace {

// The other stages have no pointers.
void RefusePointers(CSerialTranslator& t)
{
    t.Fail();
}

} // namespace

CSerialTranslation FindPointerTranslation(const CSerialTranslator& t)
{
    const ILOpcode opcode = t.Instruction.Opcode;
    const bool writesPointer = !t.Instruction.Destinations.empty() && IsPointer(t.Instruction.Destinations[0]);
    if (t.Stage.GetStage() != ShaderStage::Compute) {
        return IsBetween(opcode, PtrCreate, PtrAtomicXor) || writesPointer ? RefusePointers : nullptr;
    }
    // A move or a selection into a pointer from anything but pointers is refused by its translation, not handed to the
    // channel translation: that would write the pointer's register and leave the base and offset, which the pointer
    // operations read, as they were.
    // clang-format off
    switch (opcode) {
    case Mov:              return writesPointer ? DecomposePointerMove : nullptr;
    case MovC:             return writesPointer ? DecomposePointerSelect : nullptr;
    case PtrCreate:        return DecomposePointerCreate;
    case PtrDifference:    return DecomposePointerDifference;
    case PtrAdd:           return DecomposePointerAdd;
    case PtrCmp:           return DecomposePointerCompare;
    case PtrStore8:
    case PtrStore16:
    case PtrStore32:       return DecomposePointerStore;
    case PtrLoad8:
    case PtrLoad16:
    case PtrLoad32:        return DecomposePointerLoad;
    default:               return IsBetween(opcode, PtrAtomicIAdd, PtrAtomicXor) ? DecomposePointerAtomic : nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
