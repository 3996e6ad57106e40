// Inside a block that is entered only when a temporary equals 3, it is 3 until something writes it. Such facts, and
// literal conditions, decide inner ifs and rule out cases.
#include "orrin3d/compiler/passes/data_flow.h"
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"

#include <bit>
#include <cmath>
#include <map>

namespace Orrin3D {
namespace {

using enum ILOpcode;

// That the bits of a component are, or are not, those of a value.
struct SSCESExpressionRecord {
    STemporaryComponent Subject;
    ILComparison Relation; // Equal or NotEqual.
    uint32_t Value;

    bool IsEqual() const { return Relation == ILComparison::Equal; }
};

// Turns the condition of an if into a statement about bits that holds in its first branch. BeginIf
// uses it both as a question to the known facts and as a new fact.
std::optional<SSCESExpressionRecord> MakeExpressionRecord(const SDecodedILInstruction& branch)
{
    const std::optional<STemporaryComponent> subject = ComponentRead(branch.Sources[0]);
    if (!subject) {
        return std::nullopt;
    }
    if (branch.Opcode == If) {
        const bool isEqual = branch.Test == ILTest::Zero;
        return SSCESExpressionRecord{*subject, isEqual ? ILComparison::Equal : ILComparison::NotEqual, 0};
    }
    const ILComparison relation = branch.Comparison;
    // An equality test of a float with 1.0 gives the value 0x3F800000. One with 0.0 gives no
    // record, because -0.0 compares equal but has other bits.
    const uint32_t value = branch.Sources[1].Literal[0];
    // Zeros, denormals and NaNs do not compare as their bits do.
    if (!branch.Sources[1].IsLiteral() || (relation != ILComparison::Equal && relation != ILComparison::NotEqual) ||
        (branch.Opcode == IfCmp && !std::isnormal(std::bit_cast<float>(value)))) {
        return std::nullopt;
    }
    return SSCESExpressionRecord{*subject, relation, value};
}

// Judges a function in one pass, instruction by instruction in program order. The block stack
// mirrors the nesting of the live code, each fact belongs to the block that proved it, and
// m_IsDead marks code that cannot run. A decided if loses its own if, else and endif along with
// the dead branch, while the live branch stays in place.
class CShaderConditionalExpressionSimplifier {
public:
    // Whether the instruction stays.
    bool ProcessInstruction(const SDecodedILInstruction& instruction)
    {
        const ILOpcode opcode = instruction.Opcode;
        // Comes before ForgetWrites, so writes in dead code destroy no facts, and blocks nested in
        // it never reach m_Blocks.
        if (m_IsDead && PassesOverDeadCode(opcode)) {
            return false;
        }
        ForgetWrites(instruction);
        if (IsILIf(opcode)) {
            return BeginIf(instruction);
        }
        if (IsILLoopOrSwitchBegin(opcode)) {
            // The greater depth hides facts from outside the loop from Decide.
            m_Blocks.push_back({.LoopDepth = LoopDepth() + 1});
        } else if (opcode == Switch) {
            m_Blocks.push_back({.LoopDepth = LoopDepth(), .Selector = ComponentRead(instruction.Sources[0])});
            // Nothing runs between a switch and its first label. Starting out dead also tells
            // BeginCase that no code falls through into that label.
            m_IsDead = m_Blocks.back().Selector.has_value();
        } else if (opcode == Else) {
            return BeginElse();
        } else if (IsAnyOf(opcode, Case, Default) && m_Blocks.back().Selector) {
            return BeginCase(instruction);
        } else if (opcode == Break && m_Blocks.back().Selector) {
            // Reached only by a break directly in the switch. Inside an inner if the innermost
            // block has no selector, so such a break is kept and the code behind the if stays
            // live.
            DropFactsOfBranch();
            m_IsDead = true;
        } else if (IsILLoopEnd(opcode) || IsAnyOf(opcode, EndIf, EndSwitch)) {
            return EndBlock();
        }
        return true;
    }

private:
    struct SBlock {
        uint32_t LoopDepth;
        bool IsDecided = false;                           // An if that disappears, with one of its branches.
        std::optional<STemporaryComponent> Selector = {}; // A switch whose cases can be judged.
        std::optional<STemporaryComponent> Subject = {};  // Of the fact that holds in its current branch.
    };

    struct SFact {
        bool IsEqual;
        uint32_t Value;
        size_t BlockDepth;
        uint32_t LoopDepth;
    };

    uint32_t LoopDepth() const { return m_Blocks.empty() ? 0 : m_Blocks.back().LoopDepth; }

    // False at an instruction of the block in which the dead code began, which may end it.
    bool PassesOverDeadCode(ILOpcode opcode)
    {
        // Loop ends are not listed: dead code begins in a branch of an if or a switch, which
        // closes before any loop around it does.
        const bool endsBranch = IsAnyOf(opcode, Else, EndIf, Case, Default, EndSwitch);
        if (m_DeadNesting.IsTopLevel() && endsBranch) {
            return false;
        }
        // Counts the blocks opened inside the dead code. In a dead branch that holds another if,
        // the first endif only closes that inner one, and the second is handed back to be handled
        // as usual.
        m_DeadNesting.Step(opcode);
        return true;
    }

    void ForgetWrites(const SDecodedILInstruction& instruction)
    {
        if (HasHiddenWrites(instruction.Opcode)) {
            m_Facts.clear();
        }
        // Drops facts from the outer blocks too, and they do not return when the branch with the
        // write ends, since the write may have happened.
        ForEachComponentWritten(instruction, [this](STemporaryComponent written) { m_Facts.erase(written); });
    }

    std::optional<bool> Decide(const SSCESExpressionRecord& query) const
    {
        const auto facts = m_Facts.find(query.Subject);
        if (facts == m_Facts.end()) {
            return std::nullopt;
        }
        for (const SFact& fact : facts->second) {
            // A fact from outside a loop may not outlast its first pass.
            if (fact.LoopDepth == LoopDepth() && (fact.IsEqual || fact.Value == query.Value)) {
                // If x is known to be 3, the question x == 3 gives true, x == 5 false and x != 5
                // true. If x is only known not to be 3, x == 3 gives false and x != 3 true, while
                // a question about 5 skips the fact and stays open.
                return (fact.IsEqual && fact.Value == query.Value) == query.IsEqual();
            }
        }
        return std::nullopt;
    }

    void AddRecord(const SSCESExpressionRecord& record)
    {
        // The block must be on the stack already, because its depth marks the fact for removal by
        // DropFactsOfBranch.
        m_Facts[record.Subject].push_back({record.IsEqual(), record.Value, m_Blocks.size(), LoopDepth()});
        m_Blocks.back().Subject = record.Subject;
    }

    void DropFactsOfBranch()
    {
        // Clearing the subject makes a second call harmless. Facts that outer blocks hold about
        // the same component have a smaller depth and survive, and the list may be gone altogether
        // after a write.
        const std::optional<STemporaryComponent> subject = std::exchange(m_Blocks.back().Subject, {});
        if (const auto facts = subject ? m_Facts.find(*subject) : m_Facts.end(); facts != m_Facts.end()) {
            std::erase_if(facts->second, [this](const SFact& fact) { return fact.BlockDepth == m_Blocks.size(); });
        }
    }

    bool BeginIf(const SDecodedILInstruction& branch)
    {
        const std::optional<SSCESExpressionRecord> record = MakeExpressionRecord(branch);
        std::optional<bool> isTaken = record ? Decide(*record) : std::nullopt;
        if (branch.Opcode == If && branch.Sources[0].IsLiteral()) {
            // A literal 0 under a nonzero test gives false == true, so the branch is not taken.
            isTaken = (branch.Sources[0].Literal[0] != 0) == (branch.Test == ILTest::NonZero);
        }
        // A decided if is pushed as well, so that its else and endif are recognised and removed
        // with it. In a block entered when x is nonzero, an inner test for zero is decided as not
        // taken: its first branch goes and the contents of its else remain.
        m_Blocks.push_back({.LoopDepth = LoopDepth(), .IsDecided = isTaken.has_value()});
        if (isTaken) {
            m_IsDead = !*isTaken;
        } else if (record) {
            AddRecord(*record);
        }
        return !isTaken.has_value();
    }

    bool BeginElse()
    {
        DropFactsOfBranch();
        // In a decided if exactly one branch is live, so the state flips here. In an undecided one
        // the else is live, and no fact is recorded for it.
        m_IsDead = m_Blocks.back().IsDecided && !m_IsDead;
        return !m_Blocks.back().IsDecided;
    }

    // Code that is live before a label falls through it, so the label then proves nothing.
    bool BeginCase(const SDecodedILInstruction& label)
    {
        DropFactsOfBranch();
        // Of two labels in a row, the first makes the code live, so the second records nothing:
        // the selector may hold either value.
        if (m_IsDead && label.Opcode == Case && label.Sources[0].IsLiteral()) {
            const SSCESExpressionRecord record{*m_Blocks.back().Selector, ILComparison::Equal,
                                               label.Sources[0].Literal[0]};
            // An undecided result does not equal false, so only a label proven impossible is
            // dropped. The code then stays dead, which removes the body up to the next label.
            if (Decide(record) == false) {
                return false;
            }
            AddRecord(record);
        }
        m_IsDead = false;
        return true;
    }

    bool EndBlock()
    {
        const bool stays = !m_Blocks.back().IsDecided;
        // Must run before the pop, since it finds the facts by the block on top and by the stack's
        // size.
        DropFactsOfBranch();
        m_Blocks.pop_back();
        m_IsDead = false;
        return stays;
    }

    std::vector<SBlock> m_Blocks; // The open ones in live code.
    std::map<STemporaryComponent, std::vector<SFact>> m_Facts;
    bool m_IsDead = false;
    SILNesting m_DeadNesting;
};

bool SimplifyConditionalExpressionsInList(const CShaderInstructionList& oldList, CILBuilder& newList)
{
    CShaderConditionalExpressionSimplifier simplifier;
    bool isChanged = false;
    for (const SDecodedILInstruction& instruction : oldList) {
        if (simplifier.ProcessInstruction(instruction)) {
            newList.Append(instruction);
        } else {
            isChanged = true;
        }
    }
    return isChanged;
}

Status SimplifyConditionalExpressionsInFunction(CShaderFunction& function, bool& changed)
{
    return RewriteFunction(function, [&](CILBuilder& il) {
        const bool isChanged = SimplifyConditionalExpressionsInList(function.Instructions, il);
        // Gathered over all functions, and an earlier true from the caller is kept.
        changed |= isChanged;
        return isChanged;
    });
}

} // namespace

Status SimplifyConditionalExpressions(CShader& shader, bool& changed)
{
    for (CShaderFunction* function : shader.GetFunctions()) {
        RETURN_IF_FAILED(SimplifyConditionalExpressionsInFunction(*function, changed));
    }
    return Status::Success;
}

} // namespace Orrin3D
