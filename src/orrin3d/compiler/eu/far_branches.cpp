#include "orrin3d/compiler/eu/far_branches.h"

#include "orrin3d/compiler/eu/decoder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

namespace Orrin3D {

namespace {

using Platform::Generation;
using Form = SBranchField::Form;

// A relay or a jump is put this many instructions short of a field's reach at most, which leaves room for what other
// far branches put in between. A reach shorter than the least hop is not carried.
constexpr uint32_t kSlack = 1024;
constexpr uint32_t kLeastHop = 64;

// An instruction of the code as it was, or one of those put in.
struct SPlace {
    uint32_t Old = 0;
    std::optional<uint32_t> New;
};

struct SNewInstruction {
    SEUInstruction Code;
    SPlace Target;
    Form Kind = Form::Structured;
};

// Who takes which chain of relays: the target, and the channels that the branch parks.
using ChainKey = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;

class CFarBranchPlanner {
public:
    CFarBranchPlanner(Generation generation, const SHardwareLimits& limits, const CLabelResolver& resolver,
                      std::span<const SEUInstruction> code, std::span<const SBranchField> fields)
        : m_Generation(generation), m_Resolver(resolver), m_Code(code), m_Fields(fields),
          m_Hop(static_cast<uint32_t>(std::max(limits.MaxBranchDistance, 0)) / (kEUInstructionSize / kEUJumpUnit))
    {
        m_Hop = m_Hop > kSlack + kLeastHop ? m_Hop - kSlack : 0;
    }

    Status Plan();
    void Build(std::vector<SEUInstruction>& code, std::vector<SBranchField>& fields,
               std::vector<SInsertedCode>& inserted) const;

private:
    Status FindThreadJumps();
    void FindBlocks();
    void FindAtomicRuns();
    Status PlanField(uint32_t field, std::map<ChainKey, std::vector<uint32_t>>& chains);
    Status PlanLoopJump(uint32_t field);
    Status PlanChain(const ChainKey& key, std::span<const uint32_t> fields);
    bool MayHoldRelay(uint32_t before, uint32_t source) const;
    SEUInstruction Relay(uint32_t branch) const;
    SEUInstruction InstructionPointerJump() const;
    uint32_t Add(uint32_t before, SNewInstruction instruction);

    Generation m_Generation;
    const CLabelResolver& m_Resolver;
    std::span<const SEUInstruction> m_Code;
    std::span<const SBranchField> m_Fields;
    uint32_t m_Hop; // in instructions

    std::vector<std::pair<uint32_t, uint32_t>> m_ThreadJumps; // what each passes over, both ends in
    std::vector<std::pair<uint32_t, uint32_t>> m_Blocks;      // an if to its endif, a loop's head to its while
    std::vector<bool> m_InAtomicRun;                          // of the place before each instruction

    std::vector<SPlace> m_Targets; // of each field
    std::vector<uint32_t> m_Continues;
    std::map<uint32_t, std::vector<uint32_t>> m_Inserted; // before an old instruction, the ids of the new ones
    std::vector<SNewInstruction> m_New;
};

Status CFarBranchPlanner::Plan()
{
    if (m_Generation == Generation::Welk || m_Hop < kLeastHop) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(FindThreadJumps());
    FindBlocks();
    FindAtomicRuns();
    for (const SBranchField& field : m_Fields) {
        m_Targets.push_back({field.Target});
    }
    std::map<ChainKey, std::vector<uint32_t>> chains;
    for (uint32_t field = 0; field < m_Fields.size(); ++field) {
        if (!m_Resolver.Reaches(m_Fields[field])) {
            RETURN_IF_FAILED(PlanField(field, chains));
        }
    }
    for (const auto& [key, fields] : chains) {
        RETURN_IF_FAILED(PlanChain(key, fields));
    }
    return Status::Success;
}

// Relays must lie where the thread passes: no jump of the whole thread may pass over them. A branch by a register
// goes where only the running kernel knows.
Status CFarBranchPlanner::FindThreadJumps()
{
    for (const SBranchField& field : m_Fields) {
        const EUOpcode opcode = m_Code[field.Branch].GetOpcode();
        if (field.Kind == Form::Relative || opcode == EUOpcode::Call || opcode == EUOpcode::Brc ||
            opcode == EUOpcode::Brd) {
            m_ThreadJumps.push_back(std::minmax(field.Branch, field.Target));
        }
    }
    for (uint32_t index = 0; index < m_Code.size(); ++index) {
        const SEUInstruction& instruction = m_Code[index];
        const CEUInstructionDecoder decoder(m_Generation, instruction);
        const EUOpcode opcode = instruction.GetOpcode();
        if ((opcode == EUOpcode::Brd || opcode == EUOpcode::Brc) && !decoder.GetSource(0).IsImmediate()) {
            return Status::Failed;
        }
        if (opcode == EUOpcode::Jmpi &&
            !std::ranges::any_of(m_Fields, [&](const SBranchField& field) { return field.Branch == index; })) {
            const auto count = static_cast<int16_t>(instruction.Get(EUField::JumpIP));
            m_ThreadJumps.push_back(std::minmax(index, index + 1 + count / 2));
        }
        if (opcode == EUOpcode::Add && decoder.GetDestination().Is(EUArchitectureRegister::InstructionPointer) &&
            decoder.GetSource(0).Is(EUArchitectureRegister::InstructionPointer)) {
            const auto bytes = static_cast<int32_t>(instruction.Get(EUField::Immediate));
            m_ThreadJumps.push_back(std::minmax(index, index + bytes / static_cast<int32_t>(kEUInstructionSize)));
        }
    }
    return Status::Success;
}

void CFarBranchPlanner::FindBlocks()
{
    for (const SBranchField& field : m_Fields) {
        const EUOpcode opcode = m_Code[field.Branch].GetOpcode();
        if (opcode == EUOpcode::If && field.Field.Shift == EUField::UpdateIP.Shift) {
            m_Blocks.emplace_back(field.Branch, field.Target);
        } else if (opcode == EUOpcode::While) {
            m_Blocks.emplace_back(field.Target, field.Branch);
        }
    }
}

// The atomic sends of a run move down to the send that ends it, over what lies between.
void CFarBranchPlanner::FindAtomicRuns()
{
    bool inRun = false;
    for (const SEUInstruction& instruction : m_Code) {
        m_InAtomicRun.push_back(inRun);
        if (IsSend(instruction.GetOpcode())) {
            inRun = instruction.Get<EUThreadControl>(EUField::ThreadControl) == EUThreadControl::Atomic;
        }
    }
}

Status CFarBranchPlanner::PlanField(uint32_t index, std::map<ChainKey, std::vector<uint32_t>>& chains)
{
    using enum EUOpcode;
    const SBranchField& field = m_Fields[index];
    const EUOpcode opcode = m_Code[field.Branch].GetOpcode();
    if (field.Kind != Form::Structured) {
        return Status::Failed;
    }
    if (field.Target < field.Branch) {
        return opcode == While ? PlanLoopJump(index) : Status::Failed;
    }
    if (opcode != If && opcode != Else && opcode != Endif && opcode != Case && opcode != Break && opcode != Cont) {
        return Status::Failed;
    }
    if (opcode == Break && field.Field.Shift == EUField::UpdateIP.Shift) {
        // A break names its while, and its channels come back behind it; a continue parks them where it names.
        if (m_Code[field.Target].GetOpcode() != While) {
            return Status::Failed;
        }
        m_Targets[index] = {field.Target + 1};
        m_Continues.push_back(field.Branch);
    }
    const SEUInstruction& branch = m_Code[field.Branch];
    chains[{m_Targets[index].Old, branch.Get(EUField::AccessMode), branch.Get(EUField::ExecSize),
            branch.Get(EUField::Quarter)}]
        .push_back(index);
    return Status::Success;
}

// Just above the while, an add that the path down jumps over takes the loop's channels back to its head.
Status CFarBranchPlanner::PlanLoopJump(uint32_t index)
{
    const SBranchField& field = m_Fields[index];
    const uint32_t loopEnd = field.Branch;
    if (m_Inserted.contains(loopEnd) || m_InAtomicRun[loopEnd] ||
        std::ranges::any_of(m_ThreadJumps,
                            [&](const auto& jump) { return jump.first <= loopEnd && loopEnd <= jump.second + 1; })) {
        return Status::Failed;
    }
    Add(loopEnd, {InstructionPointerJump(), {loopEnd}, Form::InstructionPointer});
    m_Targets[index] = {0, Add(loopEnd, {InstructionPointerJump(), {field.Target}, Form::InstructionPointer})};
    return Status::Success;
}

// Relays from the first branch on, each as far from the one before as a jump may reach, and each branch parks its
// channels at the first relay after it.
Status CFarBranchPlanner::PlanChain(const ChainKey& key, std::span<const uint32_t> fields)
{
    const uint32_t target = std::get<0>(key);
    uint32_t first = UINT32_MAX;
    for (const uint32_t field : fields) {
        first = std::min(first, m_Fields[field].Branch);
    }
    std::vector<std::pair<uint32_t, uint32_t>> relays; // place, and the id of the else that parks channels further
    for (uint32_t from = first; target - from > m_Hop;) {
        uint32_t before = std::min(from + m_Hop, target - 1);
        while (before > from && !MayHoldRelay(before, first)) {
            --before;
        }
        if (before == from) {
            return Status::Failed;
        }
        const SEUInstruction relay = Relay(m_Fields[fields.front()].Branch);
        Add(before, {relay, {before}});
        relays.emplace_back(before, Add(before, {relay, {target}}));
        from = before;
    }
    for (size_t relay = 0; relay + 1 < relays.size(); ++relay) {
        m_New[relays[relay].second].Target = {0, relays[relay + 1].second};
    }
    for (const uint32_t field : fields) {
        const auto next =
            std::ranges::find_if(relays, [&](const auto& relay) { return relay.first > m_Fields[field].Branch; });
        if (next != relays.end()) {
            m_Targets[field] = {0, next->second};
        }
    }
    return Status::Success;
}

// No jump of the whole thread passes over the place, the first branch lies in every block that holds it, and it does
// not part an atomic send from the send that its run moves down to.
bool CFarBranchPlanner::MayHoldRelay(uint32_t before, uint32_t source) const
{
    const auto passedOver = [&](const std::pair<uint32_t, uint32_t>& jump) {
        return jump.first <= before && before <= jump.second + 1;
    };
    const auto holdsWithoutSource = [&](const std::pair<uint32_t, uint32_t>& block) {
        return block.first < before && before <= block.second && !(block.first <= source && source <= block.second);
    };
    return !m_Inserted.contains(before) && !m_InAtomicRun[before] && !std::ranges::any_of(m_ThreadJumps, passedOver) &&
           !std::ranges::any_of(m_Blocks, holdsWithoutSource);
}

// An else on the channels of the branch.
SEUInstruction CFarBranchPlanner::Relay(uint32_t branch) const
{
    const SEUInstruction& parks = m_Code[branch];
    const auto mode = parks.Get<EUAccessMode>(EUField::AccessMode);
    return CEUInstructionEncoder(m_Generation, mode, EUOpcode::Else)
        .ExecSize(1u << parks.Get(EUField::ExecSize))
        .Quarter(parks.Get(EUField::Quarter))
        .NoMask(false);
}

SEUInstruction CFarBranchPlanner::InstructionPointerJump() const
{
    using namespace EU;
    return CEUInstructionEncoder(m_Generation, EUAccessMode::Align1, EUOpcode::Add)
        .ExecSize(1)
        .NoMask()
        .Destination(Ip().As(UD))
        .Source(0, Ip().As(UD))
        .Source(1, Imm(0));
}

uint32_t CFarBranchPlanner::Add(uint32_t before, SNewInstruction instruction)
{
    const auto id = static_cast<uint32_t>(m_New.size());
    m_New.push_back(instruction);
    m_Inserted[before].push_back(id);
    return id;
}

void CFarBranchPlanner::Build(std::vector<SEUInstruction>& code, std::vector<SBranchField>& fields,
                              std::vector<SInsertedCode>& inserted) const
{
    std::vector<SEUInstruction> built;
    std::vector<uint32_t> oldPlaces(m_Code.size() + 1);
    std::vector<uint32_t> newPlaces(m_New.size());
    for (uint32_t index = 0; index <= m_Code.size(); ++index) {
        if (const auto before = m_Inserted.find(index); before != m_Inserted.end()) {
            for (const uint32_t id : before->second) {
                newPlaces[id] = static_cast<uint32_t>(built.size());
                built.push_back(m_New[id].Code);
            }
            inserted.push_back({index, static_cast<uint32_t>(before->second.size())});
        }
        oldPlaces[index] = static_cast<uint32_t>(built.size());
        if (index < m_Code.size()) {
            built.push_back(m_Code[index]);
        }
    }
    const auto placeOf = [&](const SPlace& place) { return place.New ? newPlaces[*place.New] : oldPlaces[place.Old]; };
    for (const uint32_t branch : m_Continues) {
        built[oldPlaces[branch]].Set(EUField::Opcode, EUOpcode::Cont);
    }

    std::vector<SBranchField> moved;
    for (uint32_t field = 0; field < m_Fields.size(); ++field) {
        SBranchField each = m_Fields[field];
        each.Branch = oldPlaces[each.Branch];
        each.Holder = oldPlaces[each.Holder];
        each.Target = placeOf(m_Targets[field]);
        moved.push_back(each);
    }
    for (uint32_t id = 0; id < m_New.size(); ++id) {
        const bool isJump = m_New[id].Kind == Form::InstructionPointer;
        moved.push_back({.Branch = newPlaces[id],
                         .Holder = newPlaces[id],
                         .Field = isJump ? EUField::Immediate : EUField::JumpIP,
                         .Target = placeOf(m_New[id].Target),
                         .Kind = m_New[id].Kind});
    }
    code = std::move(built);
    fields = std::move(moved);
}

} // namespace

uint32_t SInsertedCode::Moved(std::span<const SInsertedCode> inserted, uint32_t index)
{
    uint32_t moved = index;
    for (const SInsertedCode& each : inserted) {
        moved += each.Before <= index ? each.Count : 0;
    }
    return moved;
}

Status ReachFarTargets(Generation generation, const SHardwareLimits& limits, const CLabelResolver& resolver,
                       std::vector<SEUInstruction>& code, std::vector<SBranchField>& fields,
                       std::vector<SInsertedCode>& inserted)
{
    CFarBranchPlanner planner(generation, limits, resolver, code, fields);
    RETURN_IF_FAILED(planner.Plan());
    planner.Build(code, fields, inserted);
    return Status::Success;
}

} // namespace Orrin3D
