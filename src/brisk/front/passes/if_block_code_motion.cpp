// Moves straight-line code into both branches of `if` blocks: the code after an `endif` when the branches end in
// straight-line code of their own, and the code before an `if` that neither the condition nor the code that stays
// depends on, so that few records remain in front of the `if`. Every `if` has an `else` while the pass runs.
#include "brisk/front/compile_stages.h"
#include "brisk/front/passes/pass_records.h"
#include "brisk/front/shader_compiler.h"
#include "brisk/interface/compiler.h"
#include "brisk/interface/declarations.h"
#include "plinth/allocator.h"

#include <array>
#include <memory>
#include <vector>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;
using DUDI::IndexRepresentation;
using DUDI::OperandType;
using DUDI::SelectionMode;
using Iterator = CRecordList::Iterator;

// The if blocks nested deeper than this keep the code in front of them.
constexpr uint32_t kMaxSinkingDepth = 3;
// Records that may stay in front of an `if` without making the motion less worth it.
constexpr int32_t kFewRecords = 3;
constexpr int32_t kTailWeight = 10;

enum class EClass : uint32_t { Temp, IndexableTemp, Output };

constexpr uint32_t kOutputElements = 32;
// A temp of this number stands for the last temp register.
constexpr uint32_t kLastTempNumber = 4096;
constexpr int32_t kEveryElement = -1;

enum EState : uint8_t { Untouched = 0, Read = 1, Written = 2 };

struct SAccess {
    EClass Class;
    uint32_t Register;
    int32_t Element;
    uint32_t Component;
};

// What one operand names (list 1) and the registers it reads through relative indices (list 2).
struct SOperandAccess {
    std::vector<SAccess> Named;
    std::vector<SAccess> Relative;
};

bool IsRelative(const SDecodedOperand& operand, uint32_t dimension)
{
    const uint32_t representation = operand.Representations[dimension];
    return representation == DUDI::ToNumber(IndexRepresentation::Relative) ||
           representation == DUDI::ToNumber(IndexRepresentation::Immediate32PlusRelative);
}

std::vector<uint32_t> NamedComponents(const SDecodedOperand& operand)
{
    std::vector<uint32_t> components;
    if (operand.ComponentCount == DUDI::ToNumber(DUDI::ComponentCount::None)) {
        return components;
    }
    if (operand.SelectionMode == DUDI::ToNumber(SelectionMode::Mask)) {
        for (uint32_t component = 0; component < 4; ++component) {
            if (operand.GetMask() & (0x10u << component)) {
                components.push_back(component);
            }
        }
    } else if (operand.SelectionMode == DUDI::ToNumber(SelectionMode::Swizzle)) {
        components.assign(std::begin(operand.Selectors), std::end(operand.Selectors));
    } else {
        components.push_back(operand.SelectedComponent);
    }
    return components;
}

// The dimensions of an operand type whose relative parts read a register.
std::vector<uint32_t> RelativeDimensions(const SDecodedOperand& operand, uint32_t stage)
{
    switch (static_cast<OperandType>(operand.Type)) {
    case OperandType::Input:
        if (stage == ToNumber(ShaderStage::Geometry)) {
            return {0, 1};
        }
        return {0};
    case OperandType::Output:
    case OperandType::ImmediateConstantBuffer:
    case OperandType::InputPatchConstant:
        return {0};
    case OperandType::IndexableTemp:
        return {1};
    case OperandType::ConstantBuffer:
        // The buffer may be named by a register too, as the members of a class instance are read.
        return {0, 1};
    default:
        return {};
    }
}

SOperandAccess GetOperandAccess(const SDecodedOperand& operand, uint32_t stage)
{
    SOperandAccess access;
    const auto index = [&](uint32_t dimension) { return operand.Indices[dimension].Immediate; };
    for (uint32_t component : NamedComponents(operand)) {
        switch (static_cast<OperandType>(operand.Type)) {
        case OperandType::Temp:
            access.Named.push_back({EClass::Temp, static_cast<uint32_t>(index(0)), 0, component});
            break;
        case OperandType::IndexableTemp:
            access.Named.push_back({EClass::IndexableTemp, static_cast<uint32_t>(index(0)),
                                    IsRelative(operand, 1) ? kEveryElement : index(1), component});
            break;
        case OperandType::Output:
            access.Named.push_back({EClass::Output, 0, IsRelative(operand, 0) ? kEveryElement : index(0), component});
            break;
        default:
            break;
        }
    }
    for (uint32_t dimension : RelativeDimensions(operand, stage)) {
        if (!IsRelative(operand, dimension)) {
            continue;
        }
        const DUDI::SDecodedIndex& relative = operand.Indices[dimension];
        if (relative.Source == DUDI::ToNumber(OperandType::Temp)) {
            access.Relative.push_back({EClass::Temp, relative.Register, 0, relative.Component});
        } else if (relative.Source == DUDI::ToNumber(OperandType::IndexableTemp)) {
            access.Relative.push_back({EClass::IndexableTemp, relative.Register,
                                       static_cast<int32_t>(relative.SecondIndex), relative.Component});
        }
    }
    return access;
}

bool IsMemoryOperand(const SDecodedOperand& operand)
{
    return HasType(operand, OperandType::UnorderedAccessView) || HasType(operand, OperandType::ThreadGroupSharedMemory);
}

// Stores and atomics write views and shared memory; every other access of them reads.
bool WritesMemory(const DecodedInstruction& record)
{
    const uint32_t opcode = record.Opcode;
    return opcode == ToNumber(StoreUavTyped) || opcode == ToNumber(StoreRaw) || opcode == ToNumber(StoreStructured) ||
           (opcode >= ToNumber(AtomicAnd) && opcode <= ToNumber(ImmAtomicUMin));
}

bool TouchesMemory(const DecodedInstruction& record)
{
    for (uint32_t operand = 0; operand < record.OperandCount; ++operand) {
        if (IsMemoryOperand(record.Operands[operand])) {
            return true;
        }
    }
    return false;
}

// How many registers and elements of each class the shader has; read once for the pass.
struct STableShape {
    uint32_t Stage = 0;
    uint32_t Temps = 0;
    std::vector<uint32_t> ArraySizes;
};

STableShape ReadTableShape(ITempsManager& temps)
{
    struct SFree {
        void operator()(uint32_t* sizes) const noexcept { D3D10::CAllocator::Free(sizes); }
    };
    STableShape shape;
    shape.Stage = temps.GetShaderStage();
    shape.Temps = temps.GetAllocatedTempCount();
    const uint32_t arrays = temps.GetTempLimit();
    const std::unique_ptr<uint32_t[], SFree> sizes(temps.GetTempArraySizes());
    shape.ArraySizes.assign(sizes.get(), sizes.get() + arrays);
    return shape;
}

// The states of the registers that records staying in front of an `if` read and write, per component: the temps,
// the elements of each indexable temp, the outputs, and one state for all views and shared memory.
class CRegisterStateTable {
public:
    explicit CRegisterStateTable(const STableShape& shape) : m_Shape(shape), m_ArrayBases(shape.ArraySizes.size())
    {
        size_t states = size_t{shape.Temps} * 4;
        for (size_t array = 0; array < shape.ArraySizes.size(); ++array) {
            m_ArrayBases[array] = states;
            states += size_t{shape.ArraySizes[array]} * 4;
        }
        m_OutputBase = states;
        states += kOutputElements * 4;
        m_MemoryState = states;
        m_States.assign(states + 1, Untouched);
    }

    // Marks what the record reads and writes; a record marked stays where it is.
    void MarkRecord(const DecodedInstruction& record)
    {
        for (uint32_t operand = 0; operand < record.OperandCount; ++operand) {
            MarkOperand(IsSourceOperand(record, operand), record.Operands[operand]);
        }
        if (TouchesMemory(record)) {
            Raise(m_States[m_MemoryState], WritesMemory(record) ? Written : Read);
        }
    }
    void MarkOperand(bool isSource, const SDecodedOperand& operand)
    {
        const SOperandAccess access = GetOperandAccess(operand, m_Shape.Stage);
        for (const SAccess& entry : access.Named) {
            RaiseEntry(entry, isSource ? Read : Written);
        }
        for (const SAccess& entry : access.Relative) {
            RaiseEntry(entry, Read);
        }
    }

    // Whether the record must stay in front of what has been marked.
    [[nodiscard]] bool RecordConflicts(const DecodedInstruction& record) const
    {
        for (uint32_t operand = 0; operand < record.OperandCount; ++operand) {
            if (OperandConflicts(IsSourceOperand(record, operand), record.Operands[operand])) {
                return true;
            }
        }
        return TouchesMemory(record) && Conflicts(m_States[m_MemoryState], !WritesMemory(record));
    }

private:
    static bool IsSourceOperand(const DecodedInstruction& record, uint32_t operand)
    {
        return operand >= GetDestinationCount(record.Opcode);
    }
    static void Raise(uint8_t& state, EState value) { state = std::max<uint8_t>(state, value); }
    // A source conflicts with a write; a destination with any access.
    static bool Conflicts(uint8_t state, bool isSource) { return state == Written || (!isSource && state != 0); }

    bool OperandConflicts(bool isSource, const SDecodedOperand& operand) const
    {
        const SOperandAccess access = GetOperandAccess(operand, m_Shape.Stage);
        for (const SAccess& entry : access.Named) {
            if (AnyState(entry, [&](uint8_t state) { return Conflicts(state, isSource); })) {
                return true;
            }
        }
        for (const SAccess& entry : access.Relative) {
            if (AnyState(entry, [](uint8_t state) { return state == Written; })) {
                return true;
            }
        }
        return false;
    }

    void RaiseEntry(const SAccess& entry, EState value)
    {
        std::vector<size_t> states;
        if (Address(entry, states)) {
            for (size_t state : states) {
                Raise(m_States[state], value);
            }
        }
    }

    // A place the table does not hold cannot be tracked, so it counts as a conflict and its record stays.
    template <class Predicate>
    bool AnyState(const SAccess& entry, Predicate predicate) const
    {
        std::vector<size_t> states;
        if (!Address(entry, states)) {
            return true;
        }
        for (size_t state : states) {
            if (predicate(m_States[state])) {
                return true;
            }
        }
        return false;
    }

    // The states the entry addresses; false when the table does not hold it.
    bool Address(const SAccess& entry, std::vector<size_t>& states) const
    {
        if (entry.Component > 3) {
            return false;
        }
        switch (entry.Class) {
        case EClass::Temp: {
            uint32_t reg = entry.Register;
            if (reg == kLastTempNumber && m_Shape.Temps > 0) {
                reg = m_Shape.Temps - 1;
            }
            if (reg >= m_Shape.Temps) {
                return false;
            }
            states.push_back(size_t{reg} * 4 + entry.Component);
            return true;
        }
        case EClass::IndexableTemp:
            if (entry.Register >= m_ArrayBases.size()) {
                return false;
            }
            return AddressElements(m_ArrayBases[entry.Register], m_Shape.ArraySizes[entry.Register], entry, states);
        case EClass::Output:
            return AddressElements(m_OutputBase, kOutputElements, entry, states);
        }
        return false;
    }

    static bool AddressElements(size_t base, uint32_t elements, const SAccess& entry, std::vector<size_t>& states)
    {
        if (entry.Element == kEveryElement) {
            for (uint32_t element = 0; element < elements; ++element) {
                states.push_back(base + size_t{element} * 4 + entry.Component);
            }
            return true;
        }
        if (entry.Element < 0 || static_cast<uint32_t>(entry.Element) >= elements) {
            return false;
        }
        states.push_back(base + static_cast<size_t>(entry.Element) * 4 + entry.Component);
        return true;
    }

    const STableShape& m_Shape;
    std::vector<size_t> m_ArrayBases;
    size_t m_OutputBase = 0;
    size_t m_MemoryState = 0;
    std::vector<uint8_t> m_States;
};

struct SIfRegion {
    Iterator SegmentStart;
    Iterator If;
    Iterator Else;
    Iterator EndIf;
    Iterator NextControlFlow;
};

bool IsControlFlow(const DecodedInstruction& record)
{
    return IsControlFlowOpcode(record.Opcode);
}

void InsertMissingElse(CRecordList& list)
{
    std::vector<bool> hasElse;
    DecodedInstruction elseRecord;
    elseRecord.Opcode = ToNumber(Else);
    for (Iterator record = list.begin(); record != list.end(); ++record) {
        if (Is(*record, If)) {
            hasElse.push_back(false);
        } else if (Is(*record, Else) && !hasElse.empty()) {
            hasElse.back() = true;
        } else if (Is(*record, EndIf) && !hasElse.empty()) {
            if (!hasElse.back()) {
                list.Insert(record, elseRecord);
            }
            hasElse.pop_back();
        }
    }
}

// From `from` on, the first `else` (when `stopAtElse`) or `endif` of the block that `from` lies in.
Iterator FindBlockEnd(CRecordList& list, Iterator from, bool stopAtElse)
{
    uint32_t depth = 0;
    for (Iterator record = from; record != list.end(); ++record) {
        if (Is(*record, If)) {
            ++depth;
        } else if (Is(*record, EndIf)) {
            if (depth == 0) {
                return record;
            }
            --depth;
        } else if (stopAtElse && depth == 0 && Is(*record, Else)) {
            return record;
        }
    }
    return list.end();
}

SIfRegion FindIfRegion(CRecordList& list, Iterator ifRecord)
{
    SIfRegion region{ifRecord, ifRecord, list.end(), list.end(), list.end()};
    Iterator start = ifRecord;
    while (start != list.begin() && !IsControlFlow(*std::prev(start))) {
        --start;
    }
    region.SegmentStart = start;
    region.Else = FindBlockEnd(list, std::next(ifRecord), true);
    region.EndIf = region.Else == list.end() ? list.end() : FindBlockEnd(list, std::next(region.Else), false);
    if (region.EndIf == list.end()) {
        return region;
    }
    Iterator next = std::next(region.EndIf);
    while (next != list.end() && !IsControlFlow(*next)) {
        ++next;
    }
    region.NextControlFlow = next;
    return region;
}

bool IsComplete(const SIfRegion& region, CRecordList& list)
{
    return region.Else != list.end() && region.EndIf != list.end() && Is(*region.Else, Else);
}

int32_t Distance(Iterator from, Iterator to)
{
    return static_cast<int32_t>(std::distance(from, to));
}

// The run of straight-line records directly before `position`.
int32_t StraightRunBefore(CRecordList& list, Iterator position)
{
    int32_t run = 0;
    while (position != list.begin() && !IsControlFlow(*std::prev(position))) {
        --position;
        ++run;
    }
    return run;
}

int32_t SinkScore(int32_t staying)
{
    return staying <= kFewRecords ? kFewRecords + 1 - staying : 0;
}

CRegisterStateTable MakeRegionTable(const STableShape& shape, const SIfRegion& region)
{
    CRegisterStateTable table(shape);
    table.MarkOperand(true, region.If->Operands[0]);
    return table;
}

// The first record to sink: the one from which on moving the movable records leaves the fewest in front.
Iterator ChooseSinkStart(const SIfRegion& region, const STableShape& shape)
{
    int32_t staying = Distance(region.SegmentStart, region.If);
    int32_t bestScore = SinkScore(staying);
    Iterator best = region.If;
    CRegisterStateTable table = MakeRegionTable(shape, region);
    if (region.SegmentStart == region.If) {
        return best;
    }
    Iterator record = region.If;
    do {
        --record;
        if (table.RecordConflicts(*record)) {
            table.MarkRecord(*record);
        } else {
            --staying;
        }
        if (SinkScore(staying) > bestScore) {
            bestScore = SinkScore(staying);
            best = record;
        }
    } while (record != region.SegmentStart);
    return best;
}

// Sinks the movable records from `first` up to the `if` into both branches, and moves the records from after the
// `endif` up to `tailEnd` to the ends of both branches.
void MoveIntoBranches(CRecordList& list, const SIfRegion& region, Iterator first, Iterator tailEnd,
                      const STableShape& shape)
{
    CRegisterStateTable table = MakeRegionTable(shape, region);
    if (first != region.If) {
        Iterator thenStart = std::next(region.If);
        Iterator elseStart = std::next(region.Else);
        Iterator record = std::prev(region.If);
        while (true) {
            const bool last = record == first;
            Iterator previous = last ? record : std::prev(record);
            if (table.RecordConflicts(*record)) {
                table.MarkRecord(*record);
            } else {
                elseStart = list.Insert(elseStart, *record);
                list.Move(thenStart, record);
                thenStart = record;
            }
            if (last) {
                break;
            }
            record = previous;
        }
    }
    for (Iterator record = std::next(region.EndIf); record != tailEnd;) {
        Iterator next = std::next(record);
        list.Insert(region.EndIf, *record);
        list.Move(region.Else, record);
        record = next;
    }
}

void MoveTails(CRecordList& list, const STableShape& shape, int32_t level)
{
    int32_t depth = 0;
    if (list.Count() == 0) {
        return;
    }
    Iterator record = list.end();
    do {
        --record;
        if (Is(*record, EndIf)) {
            ++depth;
        } else if (Is(*record, If) && --depth == level) {
            const SIfRegion region = FindIfRegion(list, record);
            if (!IsComplete(region, list)) {
                continue;
            }
            const int32_t after = Distance(std::next(region.EndIf), region.NextControlFlow);
            const int32_t tails = StraightRunBefore(list, region.EndIf) + StraightRunBefore(list, region.Else);
            if (tails * kTailWeight > after) {
                MoveIntoBranches(list, region, region.If, region.NextControlFlow, shape);
            }
        }
    } while (record != list.begin());
}

void SinkIntoBranches(CRecordList& list, const STableShape& shape)
{
    uint32_t depth = 0;
    for (Iterator record = list.begin(); record != list.end(); ++record) {
        if (Is(*record, EndIf)) {
            depth -= depth > 0 ? 1 : 0;
        } else if (Is(*record, If) && ++depth <= kMaxSinkingDepth) {
            const SIfRegion region = FindIfRegion(list, record);
            if (IsComplete(region, list)) {
                MoveIntoBranches(list, region, ChooseSinkStart(region, shape), std::next(region.EndIf), shape);
            }
        }
    }
}

void RemoveEmptyElses(CRecordList& list)
{
    if (list.Count() <= 2) {
        return;
    }
    for (Iterator record = list.begin(); record != list.end();) {
        Iterator next = std::next(record);
        if (Is(*record, Else) && next != list.end() && Is(*next, EndIf)) {
            list.Erase(record);
        }
        record = next;
    }
}

} // namespace

DecodedInstruction* MoveCodeIntoBranches(ITempsManager& temps, DecodedInstruction* records, uint32_t& count)
{
    const STableShape shape = ReadTableShape(temps);
    CRecordList list = MakeRecordList(records, count);
    InsertMissingElse(list);
    for (int32_t level = 0; level <= 2; ++level) {
        MoveTails(list, shape, level);
    }
    SinkIntoBranches(list, shape);
    RemoveEmptyElses(list);
    DecodedInstruction* result = RecordListToArray(list);
    count = static_cast<uint32_t>(list.Count());
    ReleaseRecordArray(records);
    return result;
}

} // namespace WGFShaderCompiler
