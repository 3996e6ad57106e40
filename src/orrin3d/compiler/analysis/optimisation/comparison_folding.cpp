#include "orrin3d/compiler/analysis/optimisation/comparison_folding.h"

#include "orrin3d/compiler/analysis/optimisation/local_rewrites.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/parallel/comparison.h"
#include "orrin3d/compiler/lir/parallel/opcode.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/serial/comparison.h"

#include <bit>
#include <cmath>

namespace Orrin3D {

namespace {

using enum SerialOp;
using enum LIRCondition;

constexpr uint32_t kConstantSlot = 1;

// The second form differs from the first only where its second operand is no number.
bool IsFloatComparison(SerialOp opcode)
{
    return opcode == FCMP || opcode == FCMPN || opcode == DISCARD_FCMP;
}

// The comparisons whose mask a later test may look through, and the discarding comparison of the same type.
struct SComparisonPair {
    SerialOp Compare;
    SerialOp Discard;
};

constexpr SComparisonPair kComparisonPairs[] = {{FCMP, DISCARD_FCMP}, {ICMP, DISCARD_ICMP}, {UCMP, DISCARD_UCMP}};

const COrvCSComparisonInstruction* AsComparison(const COrvLIRInstruction* instruction)
{
    return instruction ? instruction->As<COrvCSComparisonInstruction>() : nullptr;
}

bool IsTestedComparison(SerialOp opcode)
{
    return std::ranges::any_of(kComparisonPairs, [&](const SComparisonPair& pair) { return pair.Compare == opcode; });
}

// The comparisons of a value with a constant whose flag readers may read the flag that decided the value.
constexpr SerialOp kRedirectedComparisons[] = {FCMP, FCMPN, ICMP, UCMP};

const COrvLIRInstruction* DefinerOf(const COrvSSAMappingTable& table, const SLIRSource& source)
{
    return source.IsEmpty() ? nullptr : table.GetDefiningInstruction(source.Value());
}

// For an unpredicated comparison that writes its mask: whether the source reads that mask.
bool ReadsMaskOf(const SLIRSource& source, const COrvCSComparisonInstruction& comparison)
{
    return !comparison.IsPredicated() && comparison.GetDestinationCount() != 0 && !comparison.Destination().IsEmpty() &&
           source.Values == comparison.Destination().Values && !source.Negate && !source.Absolute && source.IsPlain();
}

// What a source reads through whole copies of its channel group that keep each channel where it was: a copy of a
// mask holds the same all ones or zero.
const SLIRSource& SkipMaskCopies(const COrvSSAMappingTable& table, const SLIRSource& source, uint32_t channelGroup)
{
    const SLIRSource* read = &source;
    for (const COrvLIRInstruction* copy = DefinerOf(table, *read);
         copy && IsWholeCopy(*copy) && copy->GetChannelGroup() == channelGroup && copy->Source().Swizzle.IsIdentity() &&
         !read->Negate && !read->Absolute && read->IsPlain();
         copy = DefinerOf(table, *read)) {
        read = &copy->Source();
    }
    return *read;
}

// The channel-serial comparison whose whole mask a source reads, itself or through copies, or null.
const COrvCSComparisonInstruction* FindMaskComparison(const COrvSSAMappingTable& table, const SLIRSource& source,
                                                      uint32_t channelGroup)
{
    const SLIRSource& read = SkipMaskCopies(table, source, channelGroup);
    const COrvCSComparisonInstruction* comparison = AsComparison(DefinerOf(table, read));
    return comparison && ReadsMaskOf(read, *comparison) ? comparison : nullptr;
}

// The constant that an unpredicated literal move writes, as its clamp leaves it.
std::optional<uint32_t> FindMovedConstant(const COrvLIRInstruction* move, bool isFloat)
{
    if (!move || !move->IsMove() || move->IsPredicated() || !move->IsSourceLiteral(0)) {
        return std::nullopt;
    }
    const uint32_t bits = move->GetLiteral(0);
    if (!move->Destination().Saturate) {
        return bits;
    }
    if (!isFloat) {
        return std::nullopt;
    }
    const float value = std::bit_cast<float>(bits);
    return std::bit_cast<uint32_t>(std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f));
}

// Whether two constants compare equal; none where a float comparison of them is not a comparison of their bits.
std::optional<bool> AreEqual(uint32_t a, uint32_t b, bool isFloat)
{
    if (!isFloat) {
        return a == b;
    }
    const float x = std::bit_cast<float>(a);
    const float y = std::bit_cast<float>(b);
    if (std::isnan(x) || std::isnan(y)) {
        return std::nullopt;
    }
    return x == y;
}

// Comparisons that the inverse of a condition undoes exactly: those of integers, and equality of floats. An ordered
// float comparison is false for a NaN either way round.
std::optional<LIRCondition> Invert(LIRCondition condition, bool isFloat)
{
    if (isFloat && condition != Equal && condition != NotEqual) {
        return std::nullopt;
    }
    return Inverted(condition);
}

// A select of source 0 where its flag is set and of source 1 elsewhere.
bool IsSelect(const COrvLIRInstruction& instruction)
{
    return (instruction.Is(FSEL) || instruction.Is(ISEL) || instruction.Is(USEL)) &&
           !instruction.IsPredicateInverted() && instruction.GetFlagSourceCount() != 0 &&
           !instruction.FlagSource().IsEmpty();
}

// Follows register copies of flags back to what computed the flag.
const COrvLIRInstruction* SkipFlagCopies(const COrvSSAMappingTable& table, ValueNumber flag)
{
    const COrvLIRInstruction* definer = table.GetDefiningInstruction(flag);
    while (definer && definer->Is(DataMovementOp::COPYFLAG) && !definer->IsPredicated() &&
           definer->GetFlagSourceCount() != 0 && !definer->FlagSource().IsEmpty()) {
        definer = table.GetDefiningInstruction(definer->FlagSource().Value());
    }
    return definer;
}

// A comparison of a value with the literal 0 that decides only the flag: the flag holds where the value is
// nonzero, or, with `inverts`, where it is zero.
struct SZeroTest {
    const COrvLIRInstruction* Tested = nullptr; // what computes the value
    bool Inverts = false;
};

SZeroTest FindZeroTest(const COrvCSComparisonInstruction* test, uint32_t channelGroup, const COrvSSAMappingTable& table)
{
    if (!test || !IsTestedComparison(test->GetOpcode()) || test->IsPredicated() ||
        !test->IsSourceLiteral(kConstantSlot) || test->GetLiteral(kConstantSlot) != 0) {
        return {};
    }
    const LIRCondition condition = test->GetCondition();
    if (condition != Equal && condition != NotEqual) {
        return {};
    }
    return {SkipTieCopies(table, test->Source(0), channelGroup), condition == Equal};
}

// The flag re-test: a reader of a flag that tests a comparison's mask, masked with a constant that is nonzero as
// the test reads it, against zero reads the comparison's flag instead.
bool RetestFlag(COrvLIRInstruction& select, COrvSSAMappingTable& table)
{
    if (select.GetFlagSourceCount() == 0 || select.FlagSource().Size() != 1) {
        return false;
    }
    const auto* test = AsComparison(SkipFlagCopies(table, select.FlagSource().Value()));
    const SZeroTest zeroTest = FindZeroTest(test, select.GetChannelGroup(), table);
    const COrvLIRInstruction* masked = zeroTest.Tested;
    if (!masked || !masked->Is(AND) || masked->IsPredicated() || !masked->IsSourceLiteral(kConstantSlot) ||
        AreEqual(masked->GetLiteral(kConstantSlot), 0, IsFloatComparison(test->GetOpcode())).value_or(true)) {
        return false;
    }
    const auto* comparison = FindMaskComparison(table, masked->Source(0), select.GetChannelGroup());
    if (!comparison || comparison->GetFlagDestinationCount() == 0 || comparison->FlagDestination().IsEmpty()) {
        return false;
    }
    select.UnregisterFromValueTables(table);
    select.FlagSource().Values = {comparison->FlagDestination().Value()};
    select.SetPredicateInverted(select.IsPredicateInverted() != zeroTest.Inverts);
    select.RegisterInValueTables(table);
    return true;
}

// The branches that compare by themselves, by the comparison whose mask they may take the place of a test of.
struct SBranchFusion {
    SerialOp Serial;
    ParallelCompareOp Parallel;
    FlowOp WithImmediate;
    FlowOp WithSources;
};

constexpr SBranchFusion kBranchFusions[] = {
    {FCMP, ParallelCompareOp::FCMP, FlowOp::IF_FCMP_I, FlowOp::IF_FCMP},
    {ICMP, ParallelCompareOp::ICMP, FlowOp::IF_ICMP_I, FlowOp::IF_ICMP},
    {UCMP, ParallelCompareOp::UCMP, FlowOp::IF_UCMP_I, FlowOp::IF_UCMP},
};

// A Welk branch that goes where an integer is nonzero: the form into which a comparison can be drawn. A float test
// would see all ones as no number.
const COrvLIRFlowControlInstruction* AsNonzeroTest(const COrvLIRInstruction& instruction)
{
    const auto* branch = instruction.As<COrvLIRFlowControlInstruction>();
    if (!branch || !branch->GetContext().IsWelk() ||
        !(branch->Is(FlowOp::IF_ICMP_I) || branch->Is(FlowOp::IF_UCMP_I))) {
        return nullptr;
    }
    const SLIRSource& tested = branch->Source(0);
    const bool isNonzero =
        branch->GetCondition() == NotEqual && branch->IsSourceLiteral(0) && branch->GetLiteral(0) == 0;
    return isNonzero && !branch->IsPredicated() && !tested.IsEmpty() && !tested.Negate && !tested.Absolute &&
                   !tested.FromAccumulator
               ? branch
               : nullptr;
}

// What the fused branch compares: the sources of the comparison, and its constant in place of the second where it
// has one.
struct SFusedComparison {
    const COrvLIRInstruction* Comparison = nullptr;
    const SBranchFusion* Fusion = nullptr;
    LIRCondition Condition = None;
    std::optional<uint32_t> Constant;
};

// Whether the branch can read a source of the comparison where it stands. An unsigned branch drops modifiers.
bool IsMovableSource(const SFusedComparison& fused, uint32_t i)
{
    const SLIRSource& source = fused.Comparison->Source(i);
    const bool dropsModifiers = fused.Fusion->Serial == UCMP && (source.Negate || source.Absolute);
    return !fused.Comparison->IsSourceLiteral(i) && !source.IsEmpty() && !source.Implicit && !source.FromAccumulator &&
           !dropsModifiers;
}

// The branch of the comparison's execution width that takes the tested branch's place. Its sources are the
// comparison's as `read` gives them, and its label that of the tested branch.
LIRPtr<> BuildFusedBranch(const COrvLIRFlowControlInstruction& tested, const SFusedComparison& fused,
                          const std::function<SLIRSource(uint32_t)>& read)
{
    const uint32_t sourceCount = fused.Constant ? 1 : 2;
    for (uint32_t i = 0; i < sourceCount; ++i) {
        if (!IsMovableSource(fused, i)) {
            return nullptr;
        }
    }
    const FlowOp opcode = fused.Constant ? fused.Fusion->WithImmediate : fused.Fusion->WithSources;
    const uint32_t width = fused.Comparison->GetExecWidth();
    LIRPtr<COrvLIRFlowControlInstruction> branch =
        tested.IsAlign16()
            ? CreateFlowControlInstructionWithFlag(tested.GetContext(), opcode, width)
            : CreateFlowControlInstruction(tested.GetContext(), opcode, width, fused.Comparison->Source(0).Size());
    for (uint32_t i = 0; i < sourceCount; ++i) {
        branch->Source(i) = read(i);
    }
    if (fused.Constant) {
        branch->RecordSourceLiteral(0, *fused.Constant);
    }
    branch->RecordSourceLiteral(fused.Constant ? 1 : 0, tested.GetBranchTargetLabel());
    branch->SetCondition(fused.Condition);
    branch->Flags() = tested.Flags();
    branch->SetChannelGroup(tested.GetChannelGroup());
    branch->PassState().PlacementBlock = tested.PassState().PlacementBlock;
    branch->PassState().Placement = tested.PassState().Placement;
    return branch;
}

// The literal that an unpredicated channel-parallel move wrote into the channel of its result that a source reads
// for `channel`, if the source reads it unmodified.
std::optional<uint32_t> FindMovedChannelConstant(const COrvSSAMappingTable& table, const SLIRSource& source,
                                                 uint32_t channel)
{
    const COrvLIRInstruction* move = DefinerOf(table, source);
    if (!move || !move->Is(ParallelOp::MOV_I) || move->IsPredicated() || !move->IsSourceLiteral(0) ||
        move->Destination().Saturate || source.Negate || source.Absolute || !source.IsPlain() ||
        source.Values != move->Destination().Values ||
        !HasComponent(move->Destination().EffectiveMask(), source.Swizzle[channel])) {
        return std::nullopt;
    }
    return move->GetLiteral(0);
}

// The fusion of a comparison that is unpredicated, covers the tested branch's own channels and has a condition, with
// its literal as the constant.
template <typename Opcode>
std::optional<SFusedComparison> DescribeFusion(const COrvLIRFlowControlInstruction& tested,
                                               const COrvLIRInstruction& comparison, Opcode opcode,
                                               Opcode SBranchFusion::*column, LIRCondition condition)
{
    const auto fusion = std::ranges::find(kBranchFusions, opcode, column);
    if (fusion == std::end(kBranchFusions) || comparison.IsPredicated() ||
        comparison.GetExecWidth() != tested.GetExecWidth() ||
        comparison.GetChannelGroup() != tested.GetChannelGroup() || condition == None || condition == Patched) {
        return std::nullopt;
    }
    SFusedComparison fused = {&comparison, &*fusion, condition};
    if (comparison.IsSourceLiteral(kConstantSlot)) {
        fused.Constant = comparison.GetLiteral(kConstantSlot);
    }
    return fused;
}

// Sends the readers of one flag to another that holds, in each channel, what the first holds in the channel that
// `swizzle` selects: a reader then reads the other flag through that swizzle, after its own.
void RedirectFlagUsers(COrvSSAMappingTable& table, ValueNumber flag, ValueNumber replacement, SILSwizzle swizzle)
{
    while (flag != replacement && !table.GetUsers(flag).empty()) {
        COrvLIRInstruction& user = *table.GetUsers(flag).back();
        table.RemoveInstruction(flag, user);
        for (uint32_t i = 0; i < user.GetFlagSourceCount(); ++i) {
            SLIRSource& source = user.FlagSource(i);
            if (!source.IsEmpty() && source.Value() == flag) {
                const SILSwizzle own = source.Swizzle;
                source.Swizzle = {swizzle[own[0]], swizzle[own[1]], swizzle[own[2]], swizzle[own[3]]};
            }
        }
        user.ForEachSourceValue([&](ValueNumber& value) { value = value == flag ? replacement : value; });
        table.AddInstruction(replacement, user);
    }
}

} // namespace

bool FoldFlagRoundTrip(COrvLIRInstruction& select, COrvSSAMappingTable& table)
{
    return (select.Is(FSEL) || select.Is(ISEL) || select.Is(USEL)) && !select.IsPredicated() &&
           RetestFlag(select, table);
}

bool FoldBranchCondition(COrvLIRInstruction& branch, COrvSSAMappingTable& table)
{
    return (branch.Is(FlowOp::IF_F) || branch.Is(FlowOp::CONTINUE_F) || branch.Is(FlowOp::BREAK_F)) &&
           RetestFlag(branch, table);
}

LIRPtr<> FoldCompareAndBranch(const COrvLIRInstruction& instruction, const COrvSSAMappingTable& table)
{
    const COrvLIRFlowControlInstruction* tested = AsNonzeroTest(instruction);
    // The mask of one comparison, all ones or zero.
    const auto* comparison = tested && !tested->IsAlign16()
                                 ? FindMaskComparison(table, tested->Source(0), tested->GetChannelGroup())
                                 : nullptr;
    if (!comparison) {
        return nullptr;
    }
    std::optional<SFusedComparison> fused = DescribeFusion(*tested, *comparison, comparison->GetOpcode(),
                                                           &SBranchFusion::Serial, comparison->GetCondition());
    if (!fused) {
        return nullptr;
    }
    if (!fused->Constant && !comparison->Source(1).Negate && !comparison->Source(1).Absolute) {
        fused->Constant = FindMovedConstant(DefinerOf(table, comparison->Source(1)), comparison->GetOpcode() == FCMP);
    }
    return BuildFusedBranch(*tested, *fused, [&](uint32_t i) { return comparison->Source(i); });
}

LIRPtr<> FoldChannelBranchCondition(const COrvLIRInstruction& instruction, const COrvSSAMappingTable& table)
{
    const COrvLIRFlowControlInstruction* tested = AsNonzeroTest(instruction);
    if (!tested || !tested->IsAlign16()) {
        return nullptr;
    }
    const SLIRSource& mask = SkipMaskCopies(table, tested->Source(0), tested->GetChannelGroup());
    const COrvLIRInstruction* definer = DefinerOf(table, mask);
    const auto* comparison = definer ? definer->As<COrvCPComparisonInstruction>() : nullptr;
    if (!comparison || !comparison->WritesResultRegister()) {
        return nullptr;
    }
    // The branch tests one channel of the mask in all four, and the comparison computed that channel, in its result
    // and in its flag where that has channels.
    const SILSwizzle swizzle = tested->Source(0).Swizzle;
    const uint32_t channel = swizzle[0];
    const ComponentMask flagChannels =
        comparison->GetFlagDestinationCount() != 0 ? comparison->FlagDestination().EffectiveMask() : ComponentMask{};
    if (!swizzle.IsReplicate() || !mask.IsPlain() || mask.Values != comparison->Destination().Values ||
        !HasComponent(comparison->Destination().EffectiveMask(), channel) ||
        (flagChannels != 0 && !HasComponent(flagChannels, channel))) {
        return nullptr;
    }
    std::optional<SFusedComparison> fused = DescribeFusion(*tested, *comparison, comparison->GetOpcode(),
                                                           &SBranchFusion::Parallel, comparison->GetCondition());
    if (!fused) {
        return nullptr;
    }
    if (!fused->Constant) {
        fused->Constant = FindMovedChannelConstant(table, comparison->Source(1), channel);
    }
    // Every channel of the branch compares what the tested channel of the mask compared.
    return BuildFusedBranch(*tested, *fused, [&](uint32_t i) {
        SLIRSource source = comparison->Source(i);
        source.Swizzle = SILSwizzle::Replicate(source.Swizzle[channel]);
        return source;
    });
}

bool FoldSerialComparison(COrvLIRInstruction& instruction, COrvSSAMappingTable& table)
{
    const auto* comparison = instruction.As<COrvCSComparisonInstruction>();
    if (!comparison || comparison->GetDestinationCount() != 0 || comparison->GetFlagDestinationCount() != 1 ||
        comparison->FlagDestination().IsEmpty() || !comparison->IsSourceLiteral(kConstantSlot)) {
        return false;
    }
    const COrvLIRInstruction* tested = SkipTieCopies(table, comparison->Source(0), comparison->GetChannelGroup());
    const bool isFloat = IsFloatComparison(comparison->GetOpcode());
    const uint32_t constant = comparison->GetLiteral(kConstantSlot);
    const LIRCondition condition = comparison->GetCondition();
    if (std::ranges::count(kRedirectedComparisons, comparison->GetOpcode()) == 0 || comparison->IsPredicated() ||
        (condition != Equal && condition != NotEqual) || !tested) {
        return false;
    }
    const COrvCSComparisonInstruction* decider = nullptr;
    if (const auto* inner = AsComparison(tested)) {
        // All ones or zero: nonzero exactly where the inner comparison holds. As a float, all ones is no number.
        if (!isFloat && constant == 0 && condition == NotEqual &&
            FindMaskComparison(table, comparison->Source(0), comparison->GetChannelGroup()) == inner) {
            decider = inner;
        }
    } else if (IsSelect(*tested)) {
        const COrvLIRInstruction& select = *tested;
        const std::optional<uint32_t> a = FindMovedConstant(DefinerOf(table, select.Source(0)), isFloat);
        const std::optional<uint32_t> b = select.IsSourceLiteral(1)
                                              ? std::optional(select.GetLiteral(1))
                                              : FindMovedConstant(DefinerOf(table, select.Source(1)), isFloat);
        const bool modified = select.Source(0).Negate || select.Source(0).Absolute || select.Source(1).Negate ||
                              select.Source(1).Absolute || select.Destination().Saturate;
        const std::optional<bool> aHolds = a ? AreEqual(*a, constant, isFloat) : std::nullopt;
        const std::optional<bool> bHolds = b ? AreEqual(*b, constant, isFloat) : std::nullopt;
        // The test holds where the select took a, and fails where it took b.
        const bool wanted = condition == Equal;
        if (!modified && aHolds && bHolds && *aHolds == wanted && *bHolds != wanted) {
            decider = AsComparison(table.GetDefiningInstruction(select.FlagSource().Value()));
        }
    }
    if (!decider || decider->GetFlagDestinationCount() == 0 || decider->FlagDestination().IsEmpty()) {
        return false;
    }
    // The comparison's flag holds in a channel where the decider's does in the channel that it read.
    RedirectFlagUsers(table, comparison->FlagDestination().Value(), decider->FlagDestination().Value(),
                      comparison->Source(0).Swizzle);
    return true;
}

bool FoldCompareOfCompare(COrvLIRInstruction& instruction, COrvSSAMappingTable& table)
{
    auto* discard = instruction.As<COrvCSComparisonInstruction>();
    if (!discard || !discard->IsSourceLiteral(kConstantSlot) || discard->GetLiteral(kConstantSlot) != 0) {
        return false;
    }
    const auto pair = std::ranges::find(kComparisonPairs, discard->GetOpcode(), &SComparisonPair::Discard);
    const LIRCondition outer = discard->GetCondition();
    const auto* inner = AsComparison(DefinerOf(table, discard->Source(0)));
    if (pair == std::end(kComparisonPairs) || (outer != Equal && outer != NotEqual) || !inner ||
        inner->GetOpcode() != pair->Compare || !ReadsMaskOf(discard->Source(0), *inner) ||
        inner->GetCondition() == None || inner->GetCondition() == Patched) {
        return false;
    }
    // The constant, and which side of the inner comparison it is on. A modifier on it would change its value.
    const bool isFloat = IsFloatComparison(inner->GetOpcode());
    std::optional<uint32_t> constant;
    uint32_t side = 1;
    if (inner->IsSourceLiteral(1)) {
        constant = inner->GetLiteral(1);
    } else if (!inner->Source(1).Negate && !inner->Source(1).Absolute) {
        constant = FindMovedConstant(DefinerOf(table, inner->Source(1)), isFloat);
    }
    if (!constant && !inner->IsSourceLiteral(0) && !inner->Source(0).Negate && !inner->Source(0).Absolute) {
        constant = FindMovedConstant(DefinerOf(table, inner->Source(0)), isFloat);
        side = 0;
    }
    if (!constant || inner->IsSourceLiteral(1 - side) || inner->Source(1 - side).Size() != discard->Source(0).Size()) {
        return false;
    }
    // K e x is x e' K with e mirrored; a test for a zero mask is the inverse.
    std::optional<LIRCondition> condition = side == 0 ? Mirrored(inner->GetCondition()) : inner->GetCondition();
    if (outer == Equal) {
        condition = Invert(*condition, isFloat);
    }
    if (!condition) {
        return false;
    }
    discard->UnregisterFromValueTables(table);
    const Status copied = CopyFullSource(*inner, 1 - side, *discard, 0);
    discard->RecordSourceLiteral(kConstantSlot, *constant);
    discard->SetCondition(*condition);
    discard->RegisterInValueTables(table);
    return copied == Status::Success;
}

} // namespace Orrin3D
