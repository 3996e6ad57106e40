// Turns switches into ifs.
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"

#include <map>

namespace Orrin3D {
namespace {

using enum ILOpcode;
using namespace IL;

// Where the parts of a switch are, as instruction indices.
struct SSwitch {
    // The index of the Switch itself.
    uint32_t Begin;
    // The index of the matching EndSwitch, filled in when the walk reaches it.
    uint32_t End = 0;
    std::vector<uint32_t> Labels = {};
    // Only the breaks that leave this switch, conditional ones included; those of a loop or switch
    // inside it are not listed.
    std::vector<uint32_t> Breaks = {};
    bool IsLeftByContinue = false; // Of a loop around it.
};

// In the order of their beginnings.
std::vector<SSwitch> FindSwitches(const CShaderInstructionList& list)
{
    std::vector<SSwitch> switches;
    std::vector<std::optional<size_t>> open; // The switches, and an empty entry for each loop.
    // Gives null outside any switch and also directly inside a loop, which is how the breaks and
    // continues of an inner loop are kept apart. The pointer goes stale when `switches` grows, so
    // `open` holds indices and the pointer is fetched anew for each instruction.
    const auto innermost = [&] { return open.empty() || !open.back() ? nullptr : &switches[*open.back()]; };
    for (uint32_t index = 0; index < list.GetInstructionCount(); ++index) {
        const ILOpcode opcode = list.GetOpcode(index);
        SSwitch* const current = innermost();
        // Has to be tested before the next branch, whose predicate also accepts a switch.
        if (opcode == Switch) {
            open.push_back(switches.size());
            switches.push_back({index});
        } else if (IsILLoopOrSwitchBegin(opcode)) {
            open.emplace_back();
        } else if (IsILLoopEnd(opcode)) {
            open.pop_back();
        } else if (opcode == EndSwitch) {
            current->End = index;
            open.pop_back();
            // A continue in an inner switch has to leave the outer one as well. If a loop lies
            // between the two, innermost() is null here and the outer switch stays unmarked.
            if (SSwitch* outer = innermost()) {
                outer->IsLeftByContinue |= current->IsLeftByContinue;
            }
        } else if (IsAnyOf(opcode, Case, Default)) {
            current->Labels.push_back(index);
        } else if (current && IsAnyOf(opcode, Break, BreakC, BreakCmp)) {
            current->Breaks.push_back(index);
        } else if (current && IsAnyOf(opcode, Continue, ContinueC)) {
            current->IsLeftByContinue = true;
        }
    }
    return switches;
}

// Whether it is empty, or one label, straight code and perhaps a final break.
bool IsSingleClause(const CShaderInstructionList& list, const SSwitch& block)
{
    // A conditional break fails this even in last place. Continues need no check, since they mean
    // the same inside an if.
    const auto isFinalBreak = [&](uint32_t index) { return index + 1 == block.End && list.GetOpcode(index) == Break; };
    return block.End == block.Begin + 1 || (block.Labels.size() == 1 && block.Labels[0] == block.Begin + 1 &&
                                            std::ranges::all_of(block.Breaks, isFinalBreak));
}

// Puts an if in place of a switch with a single case, and keeps just the body where the only label
// is the default. With Switch at 4, Case at 5, a move at 6, Break at 7 and EndSwitch at 8, entry 4
// becomes the comparison, 5 and 7 are dropped, and 8 becomes EndIf.
bool LowerSingleLabelSwitchesInList(const CShaderInstructionList& list, CILBuilder& il)
{
    std::map<uint32_t, std::optional<SDecodedILInstruction>> replacements; // An empty one drops the instruction.
    for (const SSwitch& block : FindSwitches(list)) {
        if (!IsSingleClause(list, block)) {
            continue;
        }
        // Some of these indices coincide when there is no break or the switch is empty;
        // try_emplace makes repeats harmless.
        for (uint32_t index :
             {block.Begin, block.Begin + 1, block.Breaks.empty() ? block.End : block.Breaks[0], block.End}) {
            replacements.try_emplace(index);
        }
        // In an empty switch this reads the EndSwitch, so no if is made and both ends vanish.
        if (const SDecodedILInstruction label = list.GetInstruction(block.Begin + 1); label.Opcode == Case) {
            const SILSource selector = list.GetInstruction(block.Begin).Sources[0];
            replacements[block.Begin] =
                SDecodedILInstruction(IfUCmp, {}, {selector, label.Sources[0]}).With(ILComparison::Equal);
            replacements[block.End] = SDecodedILInstruction(EndIf);
        }
    }
    // With nothing to replace, nothing is written, and the false result lets the function keep its
    // list.
    for (uint32_t index = 0; !replacements.empty() && index < list.GetInstructionCount(); ++index) {
        const auto replacement = replacements.find(index);
        if (replacement == replacements.end()) {
            il.Append(list.GetInstruction(index));
        } else if (replacement->second) {
            il.Append(*replacement->second);
        }
    }
    return !replacements.empty();
}

// Each label becomes an if on "this label or an earlier one has matched", which gives falling through. The whole stands
// in a loop that runs once, so that the breaks keep their meaning.
class CSwitchLowering {
public:
    CSwitchLowering(CShader& shader, const CShaderInstructionList& list, CILBuilder& il)
        : m_Shader(shader), m_List(list), m_Il(il), m_Switches(FindSwitches(list))
    {
    }

    bool Run()
    {
        // FindSwitches lists the switches by where they begin, the order in which this walk meets
        // them, so one iterator is enough.
        auto next = m_Switches.begin();
        for (uint32_t index = 0; index < m_List.GetInstructionCount(); ++index) {
            const SDecodedILInstruction instruction = m_List.GetInstruction(index);
            if (instruction.Opcode == Switch) {
                BeginSwitch(*next++, instruction.Sources[0].Swizzled("x"));
            } else if (IsAnyOf(instruction.Opcode, Case, Default)) {
                BeginClause(instruction, index);
            } else if (instruction.Opcode == EndSwitch) {
                FinishSwitch();
            } else {
                Copy(instruction);
            }
        }
        return true;
    }

private:
    struct SOpenSwitch {
        SILSource Selector;
        // All ones once this label or an earlier one has matched, otherwise 0.
        SILRegister Matched;
        SILRegister DefaultReach; // No case matches.
        // Present only if a continue leaves the switch; its x is set when one was taken.
        std::optional<SILRegister> Continues = {};
        uint32_t LoopDepth = 0; // Of the walk, inside the switch.
        bool DefaultSeen = false;
    };

    // Writes `value` to the flag if the selector equals the label, and otherwise gives the flag
    // its own old value back.
    void SetIfSelected(const SILRegister& flag, uint32_t value, const SDecodedILInstruction& label)
    {
        m_Il.Op(UCmpSelect, ILComparison::Equal, flag,
                {m_Open.back().Selector, label.Sources[0].Swizzled("x"), Literal(value), flag});
    }

    void BeginSwitch(const SSwitch& block, const SILSource& selector)
    {
        const uint32_t matched = m_Shader.DeclareNewTemporary();
        m_Open.push_back({selector, Temp(matched), Temp(m_Shader.DeclareNewTemporary())});
        SOpenSwitch& open = m_Open.back();
        m_Il.Mov(open.Matched, Literal(0));
        m_Il.Mov(open.DefaultReach, Literal(UINT32_MAX));
        if (block.IsLeftByContinue) {
            open.Continues = Temp(m_Shader.DeclareNewTemporary());
            m_Il.Mov(open.Continues->Masked(kMaskX), Literal(0));
        }
        // The default has to know of the cases behind it.
        bool isAfterDefault = false;
        // Take the labels 1, default, 2. Selector 2 clears DefaultReach here, so the default is
        // skipped and clause 2 runs. Selector 7 leaves it set, so the default runs and may fall
        // through into clause 2.
        for (uint32_t index : block.Labels) {
            if (m_List.GetOpcode(index) == Default) {
                isAfterDefault = true;
            } else if (isAfterDefault) {
                SetIfSelected(open.DefaultReach, 0, m_List.GetInstruction(index));
            }
        }
        m_Il.BeginRunOnce();
        // Nothing before the first label runs.
        m_Il.When(If, ILTest::NonZero, Literal(0));
    }

    void BeginClause(const SDecodedILInstruction& label, uint32_t index)
    {
        SOpenSwitch& open = m_Open.back();
        // Closes the clause before this one or, at the first label, the never-taken if that
        // BeginSwitch opened.
        m_Il.Op(EndIf);
        if (label.Opcode == Case) {
            // The flag is not cleared between labels, and that is what carries a match on into the
            // following clauses.
            SetIfSelected(open.Matched, UINT32_MAX, label);
        } else if (IsAnyOf(m_List.GetOpcode(index - 1), Switch, Break)) {
            // Nothing can fall in from a Switch or a plain Break, so Matched is known to be 0 here
            // and a move does. Elsewhere an earlier match has to be kept, hence the Or.
            m_Il.Mov(open.Matched, open.DefaultReach);
        } else {
            m_Il.Op(Or, open.Matched, {open.Matched, open.DefaultReach});
        }
        m_Il.When(If, ILTest::NonZero, open.Matched.Swizzled("x"));
        open.DefaultSeen |= label.Opcode == Default;
        // Stands inside the clause's if, so a case that ran before the default rules the default
        // out. In a row of cases only the last one writes this, which leaves the other ifs empty
        // for RemoveEmptyIfBlocks.
        if (!open.DefaultSeen && m_List.GetOpcode(index + 1) != Case) {
            m_Il.Mov(open.DefaultReach, Literal(0));
        }
    }

    void FinishSwitch()
    {
        const std::optional<SILRegister> continues = m_Open.back().Continues;
        // Popped before the Copy below, so that the continue is treated as part of whatever
        // surrounds this switch. Inside an outer switch it is turned into that switch's own flag
        // and break.
        m_Open.pop_back();
        m_Il.Op(EndIf);
        m_Il.EndRunOnce();
        if (continues) {
            Copy(SDecodedILInstruction(ContinueC, {}, {continues->Swizzled("x")}).With(ILTest::NonZero));
        }
    }

    // A continue of a loop around the switch leaves the wrapper first, and is made good behind it.
    void Copy(const SDecodedILInstruction& instruction)
    {
        const ILOpcode opcode = instruction.Opcode;
        if (m_Open.empty()) {
            return m_Il.Append(instruction);
        }
        SOpenSwitch& open = m_Open.back();
        // Switches never get here, as Run handles them, so only loops are counted. At a depth
        // other than 0 a continue belongs to a loop inside the switch and is copied as it is.
        open.LoopDepth += IsILLoopOrSwitchBegin(opcode) ? 1 : 0;
        open.LoopDepth -= IsILLoopEnd(opcode) ? 1 : 0;
        if (open.LoopDepth != 0 || !IsAnyOf(opcode, Continue, ContinueC)) {
            return m_Il.Append(instruction);
        }
        // A conditional continue becomes an if with the same test around the flag and the break.
        if (opcode == ContinueC) {
            m_Il.When(If, instruction.Test, instruction.Sources[0]);
        }
        m_Il.Mov(open.Continues->Masked(kMaskX), Literal(1));
        m_Il.Op(Break);
        if (opcode == ContinueC) {
            m_Il.Op(EndIf);
        }
    }

    CShader& m_Shader;
    const CShaderInstructionList& m_List;
    CILBuilder& m_Il;
    std::vector<SSwitch> m_Switches;
    std::vector<SOpenSwitch> m_Open;
};

// Drops each If directly followed by its EndIf, such as those from stacked labels. It is a single
// sweep: an if that held only an empty if stays, now empty itself.
bool RemoveEmptyIfBlocks(const CShaderInstructionList& list, CILBuilder& il)
{
    for (uint32_t index = 0; index < list.GetInstructionCount(); ++index) {
        if (list.GetOpcode(index) == If && list.GetOpcode(index + 1) == EndIf) {
            ++index;
        } else {
            il.Append(list.GetInstruction(index));
        }
    }
    return true;
}

Status LowerSingleLabelSwitchesInFunction(CShaderFunction& function)
{
    return RewriteFunction(function,
                           [&](CILBuilder& il) { return LowerSingleLabelSwitchesInList(function.Instructions, il); });
}

bool LowerSwitchesInList(CShader& shader, const CShaderInstructionList& oldList, CILBuilder& newList)
{
    return CSwitchLowering(shader, oldList, newList).Run();
}

Status LowerSwitchesInFunction(CShader& shader, CShaderFunction& function)
{
    const CShaderInstructionList& list = function.Instructions;
    if (!HasOpcode(list, OpcodeIs(Switch))) {
        return Status::Success;
    }
    RETURN_IF_FAILED(RewriteFunction(function, [&](CILBuilder& il) { return LowerSwitchesInList(shader, list, il); }));
    // `list` refers to the function's own instructions, so it already shows the lowered code here.
    // The empty ifs exist only after the first rewrite, hence the second.
    return RewriteFunction(function, [&](CILBuilder& il) { return RemoveEmptyIfBlocks(list, il); });
}

} // namespace

// Needs no new temporaries, unlike LowerSwitchesInAllFunctions: with one label there is no match
// to carry along.
Status LowerSingleLabelSwitches(CShader& shader)
{
    for (CShaderFunction* function : shader.GetFunctions()) {
        RETURN_IF_FAILED(LowerSingleLabelSwitchesInFunction(*function));
    }
    return Status::Success;
}

Status LowerSwitchesInAllFunctions(CShader& shader)
{
    for (CShaderFunction* function : shader.GetFunctions()) {
        RETURN_IF_FAILED(LowerSwitchesInFunction(shader, *function));
    }
    return Status::Success;
}

} // namespace Orrin3D
