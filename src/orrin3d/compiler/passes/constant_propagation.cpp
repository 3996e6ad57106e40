// Follows the integers that are known at compile time through the temporaries of a function. The instructions that
// compute them stay; the later stages remove those that have become useless.
#include "orrin3d/compiler/passes/data_flow.h"
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"

#include <map>

namespace Orrin3D {
namespace {

using enum ILOpcode;
using Constant = std::optional<uint32_t>;
using Results = std::array<Constant, 2>; // By destination.
using Operands = std::array<uint32_t, 4>;

// A predicated instruction may leave the old value in place, so what it writes counts as unknown.
bool IsFoldable(const SDecodedILInstruction& instruction)
{
    return !instruction.Predicate &&
           IsAnyOf(instruction.Opcode, Mov, ICmpSelect, IAdd, UAdd, IDiv, UDiv, IMul, UMul, INeg, Not, ICmp, UCmp);
}

Results Fold(const SDecodedILInstruction& instruction, const Operands& operands)
{
    const auto [a, b, c, d] = operands;
    const bool testsEquality = instruction.Comparison == ILComparison::Equal;
    const bool testsInequality = instruction.Comparison == ILComparison::NotEqual;
    switch (instruction.Opcode) {
    case Mov:
        return {a};
    case ICmpSelect:
        // FoldChannel asks for all four operands, so even the one not selected must be known.
        return testsInequality ? Results{a != b ? c : d} : Results{};
    case IAdd:
    case UAdd:
        return {a + b};
    case IDiv: {
        // In 64 bits, so that the least integer over -1 wraps and does not trap.
        const int64_t i = static_cast<int32_t>(a), j = static_cast<int32_t>(b);
        // The least integer over -1 gives 2^31, which in 32 bits is the least integer again, with
        // remainder 0. A divisor of 0 leaves both results unknown.
        return j != 0 ? Results{static_cast<uint32_t>(i / j), static_cast<uint32_t>(i % j)} : Results{};
    }
    case UDiv:
        return b != 0 ? Results{a / b, a % b} : Results{};
    case IMul:
    case UMul:
        // The high half goes to the first destination and is left unknown. The low half is the
        // same for signed and unsigned factors.
        return {std::nullopt, a * b};
    case INeg:
        return {0 - a};
    case Not:
        return {~a};
    default:
        // Of the foldable opcodes only ICmp and UCmp get here. For 3 and 4 under NotEqual, both
        // sides of the inner test are false, which gives all bits set. Ordered comparisons stay
        // unknown.
        return testsEquality || testsInequality ? Results{(a == b) == testsEquality ? UINT32_MAX : 0} : Results{};
    }
}

// Must see the instructions of one function in program order, since m_Known describes the point
// just before the next instruction.
class CConstantPropagator {
public:
    explicit CConstantPropagator(CShader& shader) : m_Shader(shader) {}

    // Whether it changed the instruction.
    bool Process(SDecodedILInstruction& instruction)
    {
        // Comes first, so that an Else or EndIf drops what the branch learned before anything is
        // looked up. Folding comes last, because indices and conditions must see the values from
        // before the instruction's own writes.
        FollowFlow(instruction.Opcode);
        bool isChanged = ResolveConstantDestinationIndices(instruction);
        isChanged |= ResolveConstantSourceIndices(instruction);
        if (instruction.Opcode == If && !instruction.Sources[0].IsLiteral()) {
            if (const Constant condition = ValueOf(instruction.Sources[0], 0)) {
                instruction.Sources[0] = IL::Literal(*condition);
                isChanged = true;
            }
        }
        FoldConstantComponents(instruction);
        return isChanged;
    }

private:
    void FollowFlow(ILOpcode opcode)
    {
        // A loop body can be entered again with values written further down, so nothing from
        // before it may be kept. The undo log keeps its entries, as erasing a component that is
        // not known does nothing.
        if (IsILLoopOrSwitchBegin(opcode) || IsILLoopEnd(opcode) || HasHiddenWrites(opcode)) {
            m_Known.clear();
        }
        if (IsAnyOf(opcode, Else, EndIf, Case, Default, EndSwitch)) {
            // Erases and does not restore: a component that was 1 before the branch and set to 2
            // in it is unknown afterwards, since either path may have been taken. Else, Case and
            // Default leave the mark in place, so the next part of the branch is undone back to
            // the same point.
            for (; m_UndoLog.size() > m_BranchStarts.back(); m_UndoLog.pop_back()) {
                m_Known.erase(m_UndoLog.back());
            }
        }
        if (IsILIf(opcode) || opcode == Switch) {
            m_BranchStarts.push_back(m_UndoLog.size());
        } else if (IsAnyOf(opcode, EndIf, EndSwitch)) {
            // The undo loop above still needs this mark, so it goes last.
            m_BranchStarts.pop_back();
        }
    }

    Constant ValueOf(std::optional<STemporaryComponent> component) const
    {
        const auto known = component ? m_Known.find(*component) : m_Known.end();
        return known != m_Known.end() ? Constant(known->second) : std::nullopt;
    }

    Constant ValueOf(const SILSource& source, uint32_t channel) const
    {
        return source.IsLiteral() ? source.LiteralValue(channel) : ValueOf(ComponentRead(source, channel));
    }

    bool ResolveConstantDestinationIndices(SDecodedILInstruction& instruction)
    {
        bool isChanged = false;
        for (SILDestination& destination : instruction.Destinations) {
            isChanged |= ResolveIndices(instruction, destination);
        }
        return isChanged;
    }

    bool ResolveConstantSourceIndices(SDecodedILInstruction& instruction)
    {
        bool isChanged = false;
        for (SILSource& source : instruction.Sources) {
            isChanged |= ResolveIndices(instruction, source);
        }
        return isChanged;
    }

    bool ResolveIndices(const SDecodedILInstruction& instruction, SILRegister& operand)
    {
        bool isChanged = false;
        if (const Constant element = ValueOf(ComponentRead(operand.Element))) {
            // Samplers and resources take a fixed slot only if its declaration agrees, which
            // ResolveBinding checks.
            isChanged = operand.Is(ILRegisterType::Sampler) || operand.Is(ILRegisterType::Resource)
                            ? ResolveBinding(instruction, operand, operand.Element.Offset() + *element)
                            : MakeElementImmediate(m_Shader, operand, *element);
        }
        if (const Constant outer = ValueOf(ComponentRead(operand.Outer))) {
            isChanged |= MakeOuterImmediate(m_Shader, operand, *outer);
        }
        return isChanged;
    }

    bool ResolveBinding(const SDecodedILInstruction& instruction, SILRegister& operand, uint32_t slot)
    {
        if (!IsILSampleInstruction(instruction.Opcode)) {
            return false;
        }
        SShaderBindings& bindings = m_Shader.Bindings();
        const bool isSampler = operand.Is(ILRegisterType::Sampler);
        // Has to precede the lookup below: an undeclared resource in range takes on this
        // instruction's dimension and then passes the test. A sampler is not declared here, so
        // without a declaration it keeps its index.
        if (!isSampler && slot < kShaderResourceCount && !bindings.Resources.IsDeclared(slot)) {
            m_Shader.DeclareResource(slot, *instruction.Dimension, ResourceReturnType::Float);
        }
        const SShaderResourceDeclType* resource = bindings.Resources.Find(slot);
        if (isSampler ? !bindings.Samplers.IsDeclared(slot)
                      : !resource || resource->Dimension != instruction.Dimension) {
            return false;
        }
        // Replaces the register part alone; what a source or destination adds to it stays as it
        // was.
        operand = {operand.Type, slot};
        return true;
    }

    Results FoldChannel(const SDecodedILInstruction& instruction, uint32_t channel) const
    {
        // Zeros stand in for the sources that an instruction does not have. Fold does not use them
        // for its opcode.
        Operands operands = {};
        for (uint32_t index = 0; index < instruction.Sources.size(); ++index) {
            const Constant value = ValueOf(instruction.Sources[index], channel);
            if (!value) {
                return {};
            }
            operands[index] = *value;
        }
        return Fold(instruction, operands);
    }

    // Computes what the instruction writes from the known values, then records it for the components written.
    void FoldConstantComponents(const SDecodedILInstruction& instruction)
    {
        // All channels are read before any is written.
        std::array<Results, kComponentCount> results;
        const bool tryFold = IsFoldable(instruction);
        for (uint32_t channel = 0; tryFold && channel < kComponentCount; ++channel) {
            // With r0.x = 1 and r0.y = 2, a Mov of r0.yx to r0.xy has to give 2 and 1; recording x
            // at once would give 2 and 2.
            results[channel] = FoldChannel(instruction, channel);
        }
        for (uint32_t index = 0; index < instruction.Destinations.size(); ++index) {
            const SILDestination& destination = instruction.Destinations[index];
            for (uint32_t channel = 0; destination.IsPlainTemporary() && channel < kComponentCount; ++channel) {
                if (destination.Writes(channel)) {
                    // Each written component is recorded even when its result is unknown, or its
                    // old value would wrongly live on. Fold does not clamp, so a saturated result
                    // counts as unknown.
                    Record({destination.Register, channel},
                           tryFold && !destination.Saturate ? results[channel][index] : std::nullopt);
                }
            }
        }
    }

    void Record(STemporaryComponent component, const Constant& value)
    {
        if (value) {
            m_Known[component] = *value;
            // A component may be in the log more than once, or have been forgotten since; undoing
            // it is harmless in both cases.
            m_UndoLog.push_back(component);
        } else {
            m_Known.erase(component);
        }
    }

    CShader& m_Shader;
    // A component that is missing here is unknown.
    std::map<STemporaryComponent, uint32_t> m_Known;
    // What a branch has learned holds only until it ends.
    std::vector<STemporaryComponent> m_UndoLog;
    // The length of the undo log at the start of each open branch, the innermost last.
    std::vector<size_t> m_BranchStarts;
};

bool PropagateConstantsInList(CShader& shader, const CShaderInstructionList& oldList, CILBuilder& newList)
{
    // A new propagator for each list, so a function starts with nothing known about what its
    // callers left in the temporaries.
    CConstantPropagator propagator(shader);
    return EditInstructions(oldList, newList,
                            [&](SDecodedILInstruction& instruction) { return propagator.Process(instruction); });
}

Status PropagateConstantsInFunction(CShader& shader, CShaderFunction& function, bool& changed)
{
    return RewriteFunction(function, [&](CILBuilder& il) {
        // Kept apart from `changed`, which may already be true from an earlier function, so that
        // the rewrite learns only about this one.
        const bool functionChanged = PropagateConstantsInList(shader, function.Instructions, il);
        changed |= functionChanged;
        return functionChanged;
    });
}

} // namespace

// Sets `changed` but does not clear it, so the caller must initialize it and can collect the
// outcome of several passes in it. The first failure ends the walk over the functions.
Status PropagateConstants(CShader& shader, bool& changed)
{
    for (CShaderFunction* function : shader.GetFunctions()) {
        RETURN_IF_FAILED(PropagateConstantsInFunction(shader, *function, changed));
    }
    return Status::Success;
}

} // namespace Orrin3D
