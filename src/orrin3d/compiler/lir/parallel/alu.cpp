#include "orrin3d/compiler/lir/parallel/alu.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/parallel/opcode_table.h"
#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"

namespace Orrin3D {

namespace {

using enum ParallelOp;
using enum ParallelForm;

constexpr uint32_t kArcCosineWorkValues = 8;
constexpr uint32_t kArcTangentWorkValues = 7;
// Of two neighbouring values one is in either half of a register.
constexpr uint32_t kBothHalves = 2;

bool IsFloat(EUType type)
{
    return type == EUType::F || type == EUType::DF;
}

// A double spans two channels, so liveness must not look at them one by one.
LIRTrait TraitsOf(ParallelOp opcode)
{
    const SParallelOpRow& row = RowOf(opcode);
    const auto when = [](bool condition, LIRTrait trait) { return condition ? trait : LIRTrait::None; };
    // A sub-register read takes one element whatever channel it writes, so no channel of its result follows the same
    // channel of its source. The extrema and the interpolation do compute each channel from that channel alone.
    const bool mixesChannels = HasAny(row.Traits, LIRTrait::DotProduct) || opcode == FSINCOS || row.Form == SubRegister;
    // A half float is bits in an integer and not clamped; the float that f16to32 makes saturates as any other.
    const bool saturates =
        IsFloat(row.Type) && IsFloat(row.ResultType) && row.Form != MathFunction && opcode != F32TO16;
    // The forms whose emitters read each source once through its own region can read a repeated register.
    const bool readsRegions =
        row.Form == Plain || row.Form == Select || row.Form == Extremum || row.Form == ThreeSource;
    const bool propagates = readsRegions && !row.IsDouble() && !HasAny(row.Traits, LIRTrait::NoSourceSubstitution);
    return row.Traits | when(IsFloat(row.Type), LIRTrait::FloatSources) | when(saturates, LIRTrait::SupportsSaturate) |
           when(!mixesChannels && !row.IsDouble(), LIRTrait::Channelwise) |
           when(propagates, LIRTrait::PropagatesSources) |
           when(row.Type == EUType::DF && row.ResultType == EUType::DF, LIRTrait::KeepsDoubleDenormals) |
           (row.IsDouble() ? LIRTrait::DoublePrecision : LIRTrait::MaskableDestinations);
}

bool SizesAllOperands(ParallelOp opcode)
{
    return opcode >= F32TO16 && opcode <= DMOV;
}

} // namespace

COrvCPALUInstruction::COrvCPALUInstruction(CLIRContext& context, ParallelOp opcode, uint32_t execWidth,
                                           uint32_t components, bool predicated)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, TraitsOf(opcode))
{
    const SParallelOpRow& row = RowOf(opcode);
    if (row.Form == Select) {
        AddFlagSource();
    } else if (predicated && !row.IsDouble()) {
        AddPredicate();
    }
    AddSources(row.GetSourceCount(), SizesAllOperands(opcode) ? components : 1);
    ReserveLiterals(row.GetInputCount() - row.GetSourceCount());
    LayOutDestinations(components);
}

// At width 4 some operations need an operand in a particular half of its register, and work space to bring it there.
void COrvCPALUInstruction::LayOutDestinations(uint32_t components)
{
    const SParallelOpRow& row = RowOf(GetOpcode());
    const bool isSized = SizesAllOperands(GetOpcode()) || IsMove() || IsMathFunction() || Is(FFRC);
    AddDestination(isSized ? components : 1);
    switch (row.Form) {
    case MathFunction:
        if (GetExecWidth() == 4 && GetContext().IsWelk() && !Is(FSINCOS)) {
            AddFixedDestination(kBothHalves * row.GetSourceCount());
        }
        break;
    case WideMultiply:
    case WithCarry:
        AddDestination(Destination().Size());
        if (GetExecWidth() == 4) {
            AddFixedDestination(kBothHalves);
        }
        break;
    case ArcCosine:
    case ArcTangent:
        AddFlagDestination();
        AddDestination(row.Form == ArcCosine ? kArcCosineWorkValues : kArcTangentWorkValues);
        break;
    case DoubleSelect:
        AddFlagDestination();
        break;
    case FromDouble:
    case ToDouble:
        AddFixedDestination(1);
        break;
    default:
        break;
    }
}

bool COrvCPALUInstruction::HasImmediateInputs() const
{
    return RowOf(GetOpcode()).HasImmediates();
}

// A half conversion rounds as the thread's mode says, which the code around it sets for it alone: computed before a
// loop, where the mode is to nearest, it would not round toward zero.
bool COrvCPALUInstruction::IsReusableAcrossEffects(const SBlockEffects& effects) const
{
    return !(effects.ChangesRoundingMode && Is(F32TO16));
}

// A three-source instruction can repeat one dword, but not a vector.
bool COrvCPALUInstruction::AllowsSourceSubstitution() const
{
    const auto readsOneChannel = [](const SLIRSource& source) { return source.Swizzle.IsReplicate(); };
    return Is(FMAD) ? std::ranges::any_of(Sources(), readsOneChannel) : COrvLIRInstruction::AllowsSourceSubstitution();
}

void COrvCPALUInstruction::SwapSources(uint32_t i, uint32_t j)
{
    COrvLIRInstruction::SwapSources(i, j);
    if (RowOf(GetOpcode()).Form == Select && i != j) {
        SetPredicateInverted(!IsPredicateInverted());
    }
}

LIRPtr<COrvCPALUInstruction> COrvCPALUInstruction::CreateReplacement(ParallelOp opcode, uint32_t destination) const
{
    auto replacement = CreateCPALUInstruction(GetContext(), opcode, GetExecWidth(), 1, IsPredicated());
    replacement->Flags() = Flags();
    replacement->SetChannelGroup(GetChannelGroup());
    replacement->Destination() = Destination(destination);
    if (replacement->GetFlagSourceCount() != 0) {
        replacement->FlagSource() = FlagSource();
        replacement->SetPredicateInverted(IsPredicateInverted());
    }
    // The replacement writes this one destination, so it keeps only that destination's previous value.
    if (const SLIRSource* previous = FindPreviousValue(destination)) {
        replacement->AddSource(0) = *previous;
    }
    return replacement;
}

LIRPtr<> COrvCPALUInstruction::CreateLiteralMove(ParallelOp move, uint32_t literal, uint32_t destination) const
{
    auto replacement = CreateReplacement(move, destination);
    replacement->RecordSourceLiteral(0, literal);
    return replacement;
}

LIRPtr<> COrvCPALUInstruction::CreateSourceMove(uint32_t source, bool negate) const
{
    const SLIRSource& moved = Source(source);
    const SLIRDestination& result = Destination();
    if (moved.Negate != negate || moved.Absolute || !moved.IsPlain() || !moved.Swizzle.IsIdentity() ||
        result.Saturate || result.IsPartial() || IsPredicated()) {
        // A float move would negate an integer by its sign bit alone.
        return CreateRewrite(Has(LIRTrait::FloatSources) ? FMOV : IMOV, {source}, {}, negate);
    }
    auto copy = CreateDataMovementInstruction(GetContext(), DataMovementOp::COPYREG, GetExecWidth(), result.Size());
    copy->Flags() = Flags();
    copy->SetChannelGroup(GetChannelGroup());
    copy->Destination().Values = result.Values;
    copy->Source().Values = moved.Values;
    return copy;
}

LIRPtr<> COrvCPALUInstruction::CreateRewrite(ParallelOp opcode, std::initializer_list<uint32_t> sources,
                                             std::initializer_list<uint32_t> literals, bool negate) const
{
    auto replacement = CreateReplacement(opcode, 0);
    for (uint32_t i = 0; const uint32_t source : sources) {
        replacement->Source(i++) = Source(source);
    }
    for (uint32_t slot = 0; const uint32_t literal : literals) {
        replacement->RecordSourceLiteral(slot++, literal);
    }
    replacement->Source().Negate ^= negate;
    return replacement;
}

bool COrvCPALUInstruction::IsLiteralFormOpcode() const
{
    constexpr ParallelOp kLiteralForms[] = {MOV_I, VFMOV_I, FADD_I, FMUL_I, IADD_I, UADD_I,  IMUL_I,  UMUL_I,
                                            UOR_I, UAND_I,  UXOR_I, SHL_I,  SHR_I,  FMAD_II, FMAD_IR, FMAD_RI};
    return std::ranges::find(kLiteralForms, GetOpcode()) != std::end(kLiteralForms);
}

std::string_view COrvCPALUInstruction::GetName() const
{
    return RowOf(GetOpcode()).Name;
}

// Welk's math has no write mask, and later a multiplication's low half depends on the mask of its high half.
bool COrvCPALUInstruction::IsChannelMaskableInPass(uint32_t destination, bool isFlag) const
{
    const bool exempt = GetContext().IsWelk() ? IsMathFunction() : Is(IMUL) || Is(UMUL);
    return !exempt && IsChannelMaskable(destination, isFlag);
}

RegisterClass COrvCPALUInstruction::GetDestinationRegisterClass(uint32_t destination) const
{
    // The arc cosine keeps the flag of the signs in a word of its work space, copied there on all channels.
    if (Is(FACOS) && destination == 1) {
        return RegisterClass::Whole;
    }
    return GetParallelRegisterClass(*this, destination);
}

LIRPtr<COrvCPALUInstruction> CreateCPALUInstruction(CLIRContext& context, ParallelOp opcode, uint32_t execWidth,
                                                    uint32_t components, bool predicated)
{
    return context.Create<COrvCPALUInstruction>(opcode, execWidth, components, predicated);
}

} // namespace Orrin3D
