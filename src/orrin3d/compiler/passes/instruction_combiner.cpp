/*
 * Replaces short sequences of instructions by fewer or simpler ones in one forward walk over each
 * function. Run offers the current instruction to Combine, which picks a rule by opcode. The rule
 * peeks ahead in the old list, appends its replacement to the new one and returns how many old
 * instructions this covers, which Run then skips. Replacements are not examined again. Rules that
 * join several instructions use DependsOn to make sure that no operand they move reads a value
 * written earlier in the group.
 */
#include "orrin3d/compiler/passes/data_flow.h"
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"

namespace Orrin3D {
namespace {

using enum ILOpcode;

// How compilers spell "the components of this mask" in a source.
std::optional<SILSwizzle> NaturalSwizzle(ComponentMask mask)
{
    // Masks such as xz or yz have no entry. The empty result equals no swizzle, so the rules leave
    // such instructions alone.
    static constexpr SILSwizzle kSwizzles[] = {"x", "y", "z", "w", "xy", "xyz", "xyzw"};
    const auto* found = std::ranges::find(kSwizzles, mask, [](SILSwizzle swizzle) { return swizzle.Reads(); });
    return found != std::end(kSwizzles) ? std::optional(*found) : std::nullopt;
}

// Views a source or a destination as the register it names, so that comparing two of them leaves
// out masks, swizzles and modifiers.
const SILRegister& NameOf(const SILRegister& operand)
{
    return operand;
}

// Only the first value is compared, so a vector literal matches by its x.
bool IsLiteralOf(const SILSource& source, const SILSource& scalar)
{
    return source.IsLiteral() && source.Literal[0] == scalar.Literal[0];
}

// A register index and a literal index never match, whatever the literal holds.
bool HaveSameX(const SILSource& a, const SILSource& b)
{
    return a.IsLiteral() ? IsLiteralOf(b, a) : a == b;
}

// Each rule looks at the current instruction and those behind it. It writes what replaces some of them and returns how
// many these are, or 0 when it does not apply.
class CInstructionCombiner {
public:
    CInstructionCombiner(const CShaderInstructionList& list, CILBuilder& il) : m_List(list), m_Il(il) {}

    void Run()
    {
        while (m_Index < m_List.GetInstructionCount()) {
            const SDecodedILInstruction instruction = m_List.GetInstruction(m_Index);
            // The rules write instructions without a predicate, so one under a predicate stays as it is.
            const uint32_t replaced = instruction.Predicate ? 0 : Combine(instruction);
            if (replaced == 0) {
                m_Il.Append(instruction);
            }
            // An instruction that no rule took was copied above and still counts as one step.
            m_Index += std::max(replaced, 1u);
        }
    }

private:
    uint32_t Combine(const SDecodedILInstruction& instruction)
    {
        switch (instruction.Opcode) {
        case Mul:
            return FuseMultiplyAdd(instruction);
        case CmpSelect:
            return SelectInsteadOfBranching(instruction);
        case MovC:
            return ResolveLiteralCondition(instruction);
        case LdStructured:
            return MergeLoads(instruction);
        case Exp:
        case Log:
            return MergeComponents(instruction);
        default:
            return 0;
        }
    }

    // The instruction so far ahead, if it has this opcode and no predicate.
    std::optional<SDecodedILInstruction> Peek(uint32_t distance, ILOpcode opcode) const
    {
        if (OpcodeAt(m_List, m_Index + distance) != opcode) {
            return std::nullopt;
        }
        SDecodedILInstruction instruction = m_List.GetInstruction(m_Index + distance);
        return instruction.Predicate ? std::nullopt : std::optional(std::move(instruction));
    }

    // Turns r0 = a * b and r0 = r0 + c into one Mad.
    uint32_t FuseMultiplyAdd(const SDecodedILInstruction& multiply)
    {
        const SILDestination& product = multiply.Destinations[0];
        const std::optional<SDecodedILInstruction> add = Peek(1, Add);
        // The add must overwrite exactly the components of the product, since the product no
        // longer exists afterwards. A saturated product is clamped before the add, which Mad
        // cannot express.
        if (!add || !product.IsPlainTemporary() || product.Saturate || !product.Writes(0) ||
            NameOf(add->Destinations[0]) != NameOf(product) || add->Destinations[0].Mask != product.Mask) {
            return 0;
        }
        for (uint32_t side = 0; side < 2; ++side) {
            const SILSource& term = add->Sources[side];
            const SILSource& addend = add->Sources[1 - side];
            // The product may be either term of the add. The other term must not read it too, as
            // in r0 + r0, because Mad would see the old r0 there.
            if (NameOf(term) != NameOf(product) || term.Swizzle != NaturalSwizzle(product.Mask) ||
                DependsOn(addend, product.Mask, product)) {
                continue;
            }
            // Modifiers of the product move to its factors: |a * b| is |a| * |b|, while a negation
            // goes to one factor only. For a = -2 and b = 3, -|a * b| becomes -|a| * |b|, which is
            // -6 both ways.
            const auto factor = [&](uint32_t index) {
                const SILSource& source = multiply.Sources[index];
                return term.Absolute ? source.ApplyAbsolute(ILDataType::Float) : source;
            };
            m_Il.Op(Mad, add->Destinations[0],
                    {term.Negate ? factor(0).ApplyNegate(ILDataType::Float) : factor(0), factor(1), addend});
            return 2;
        }
        return 0;
    }

    // A comparison that yields 1.0 or 0, and an if on it whose two arms move into the same place.
    uint32_t SelectInsteadOfBranching(const SDecodedILInstruction& compare)
    {
        constexpr uint32_t kLength = 6;
        const SILDestination& flag = compare.Destinations[0];
        // The shape has to match exactly: each arm is a single move, and at least one more
        // instruction follows the EndIf.
        const auto branch = Peek(1, If), taken = Peek(2, Mov), other = Peek(4, Mov);
        if (!branch || !taken || !Peek(3, Else) || !other || !Peek(5, EndIf) ||
            m_Index + kLength >= m_List.GetInstructionCount()) {
            return 0;
        }
        // The comparison decides by its x alone, and the select writes as many components as the moves do, so each
        // of them compares x.
        const SILSource left = compare.Sources[0].Swizzled("x"), right = compare.Sources[1].Swizzled("x");
        const SILDestination& result = taken->Destinations[0];
        // The literals 1.0 and 0 make a test of the flag equal to the comparison itself. The
        // select compares again after the flag is written, so neither operand may read the flag:
        // with r0.x = r0.x < r1.x it would compare the flag instead.
        if (!IsLiteralOf(compare.Sources[2], IL::Float(1.0f)) || !IsLiteralOf(compare.Sources[3], IL::Literal(0)) ||
            !flag.IsPlainTemporary() || flag.Mask != kMaskX || branch->Sources[0] != flag.Swizzled("x") ||
            !result.Is(ILRegisterType::Temporary) || other->Destinations[0] != result ||
            DependsOn(left, kMaskX, flag) || DependsOn(right, kMaskX, flag)) {
            return 0;
        }
        // If the branch tests for zero, the first arm runs when the comparison fails, so the two
        // values trade places.
        const bool isTakenIfTrue = branch->Test == ILTest::NonZero;
        // The comparison stays because later code may still read the flag.
        m_Il.Append(compare);
        m_Il.Op(
            CmpSelect, compare.Comparison, result,
            {left, right, (isTakenIfTrue ? taken : other)->Sources[0], (isTakenIfTrue ? other : taken)->Sources[0]});
        return kLength;
    }

    uint32_t ResolveLiteralCondition(const SDecodedILInstruction& select)
    {
        const SILDestination& result = select.Destinations[0];
        // Through this swizzle all four channels land on components that the result writes. For a
        // mask of x, the literal (1, 0, 0, 0) therefore gives the same choice four times, and its
        // unused zeros do not matter.
        const std::optional<SILSwizzle> swizzle = NaturalSwizzle(result.Mask);
        if (!select.Sources[0].IsLiteral() || !result.Is(ILRegisterType::Temporary) || !swizzle) {
            return 0;
        }
        // A condition whose components choose different sources stays a selection.
        const auto choice = [&](uint32_t channel) {
            const bool isSet = select.Sources[0].LiteralValue((*swizzle)[channel]) != 0;
            // The numbers are positions in the sources: 1 is the value for a passed test, 2 the
            // other.
            return isSet == (select.Test == ILTest::NonZero) ? 1u : 2u;
        };
        if (choice(1) != choice(0) || choice(2) != choice(0) || choice(3) != choice(0)) {
            return 0;
        }
        const SILSource& chosen = select.Sources[choice(0)];
        // Moving a plain temporary onto itself does nothing, so no instruction is written and the
        // selection disappears. With saturation the move would still clamp, so it stays.
        if (!result.IsPlainTemporary() || result.Saturate || chosen != result.Swizzled(*swizzle)) {
            m_Il.Mov(result, chosen);
        }
        return 1;
    }

    // Loads of the first words of one structure into x, y, z and w.
    uint32_t MergeLoads(SDecodedILInstruction merged)
    {
        // A copy, because the swizzle in `merged` is widened below while later loads are still
        // compared with the narrow one.
        const SILSource buffer = merged.Sources[2];
        SILDestination& result = merged.Destinations[0];
        // Word n must go to component n: word 2 needs the mask z and the byte offset 8. Masked
        // replaces the mask, so the growing mask of the result does not disturb the comparison.
        const auto loadsWord = [&](const SDecodedILInstruction& load, uint32_t word) {
            return load.Destinations[0] == result.Masked(1u << word) && HaveSameX(merged.Sources[0], load.Sources[0]) &&
                   IsLiteralOf(load.Sources[1], IL::Literal(word * sizeof(uint32_t))) && load.Sources[2] == buffer;
        };
        if (result.Element.IsPresent() || buffer.Swizzle != "x" || !loadsWord(merged, 0)) {
            return 0;
        }
        constexpr SILSwizzle kWidened[] = {"x", "xyx", "xyzx", "xyzw"};
        uint32_t count = 1;
        for (; count < kComponentCount; ++count) {
            const std::optional<SDecodedILInstruction> load = Peek(count, LdStructured);
            // The merged load reads its index and buffer once, before it writes. If an earlier
            // load of the group overwrote the structure index or a register that indexes the
            // buffer, this load meant the new value and cannot join. No channels are passed for
            // the buffer, since only its indices matter.
            if (!load || !loadsWord(*load, count) || DependsOn(load->Sources[0], kMaskX, result) ||
                DependsOn(buffer, 0, result)) {
                break;
            }
            result.Mask |= 1u << count;
            merged.Sources[2].Swizzle = kWidened[count];
        }
        m_Il.Append(merged);
        // If nothing could join, this is 1 and the load was appended as it was.
        return count;
    }

    // The same function of one register into different components of another.
    uint32_t MergeComponents(SDecodedILInstruction merged)
    {
        SILDestination& result = merged.Destinations[0];
        SILSource& source = merged.Sources[0];
        if (result.Element.IsPresent() || source.IsLiteral() || source.Element.IsPresent() ||
            source.Outer.IsPresent()) {
            return 0;
        }
        uint32_t count = 1;
        for (; const std::optional<SDecodedILInstruction> next = Peek(count, merged.Opcode); ++count) {
            const SILDestination& added = next->Destinations[0];
            const SILSource& argument = next->Sources[0];
            // One instruction has one saturation and one set of source modifiers, so these must
            // agree. Masks may not overlap, because the later write would have replaced the
            // earlier.
            if (NameOf(added) != NameOf(result) || added.Saturate != result.Saturate ||
                (added.Mask & result.Mask) != 0 || NameOf(argument) != NameOf(source) ||
                argument.Negate != source.Negate || argument.Absolute != source.Absolute ||
                DependsOn(argument, added.Mask, result)) {
                break;
            }
            // Added components take the new argument's selection, gathered ones keep theirs, and
            // unwritten ones select themselves. Merging r0.x from r1.z with r0.y from r1.w gives
            // r0.xy from r1.zwzw.
            const auto selector = [&](uint32_t c) {
                return added.Writes(c) ? argument.Swizzle[c] : result.Writes(c) ? source.Swizzle[c] : c;
            };
            source.Swizzle = {selector(0), selector(1), selector(2), selector(3)};
            // The grown mask makes the next round test against everything gathered so far.
            result.Mask |= added.Mask;
        }
        m_Il.Append(merged);
        return count;
    }

    const CShaderInstructionList& m_List;
    CILBuilder& m_Il;
    uint32_t m_Index = 0;
};

// Reports a change even when no rule applied; the new list is then a plain copy.
bool CombineInstructionsInList(const CShaderInstructionList& oldList, CILBuilder& newList)
{
    CInstructionCombiner(oldList, newList).Run();
    return true;
}

Status CombineInstructionsInFunction(CShaderFunction& function)
{
    return RewriteFunction(function,
                           [&](CILBuilder& il) { return CombineInstructionsInList(function.Instructions, il); });
}

} // namespace

// Each function is combined by itself, and the first failure ends the pass.
Status CombineInstructions(CShader& shader)
{
    for (CShaderFunction* function : shader.GetFunctions()) {
        RETURN_IF_FAILED(CombineInstructionsInFunction(*function));
    }
    return Status::Success;
}

} // namespace Orrin3D
