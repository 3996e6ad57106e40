#pragma once

#include "orrin3d/compiler/lir/lir_context.h"
#include "orrin3d/compiler/lir/operand.h"
#include "orrin3d/compiler/lir/traits.h"
#include "orrin3d/hardware/status.h"

#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace Orrin3D {

class COrvCodeGeneratorContext;
class COrvLIRBasicBlock;
class COrvRegImmedMap;
class COrvSSAMappingTable;
class CValueNumberingKey;
class CValueSet;

// How the modifiers of a source act on a constant.
enum class ConstantType : uint8_t { Unsigned, Signed, Float };

uint32_t ApplySourceModifiers(uint32_t constant, ConstantType type, bool absolute, bool negate);

enum class PlacementMode : uint8_t {
    PerChannel,
    Uniform,   // the same in every channel, so it may be computed once
    Converted, // and now is
};

// What the passes note on an instruction.
struct SLIRPassState {
    static constexpr uint32_t kPinned = 0xFFFFFFFF;

    COrvLIRBasicBlock* Block = nullptr;
    uint32_t PlacementBlock = 0; // the dominator from which all inputs are available, or kPinned
    PlacementMode Placement = PlacementMode::PerChannel;
    // Dead or replaced. It stays in its block, and in the def-use table, until PurgeDeletedInstructions sweeps it out,
    // so that a walk that marks it keeps its next step; the passes in between skip it.
    bool Removed = false;
    CValueList MergedResults;   // spilled results that start from what was filled in, for the disabled channels
    uint32_t SequenceIndex = 0; // of the run of messages that are sent together
    bool SequenceFlag = false;  // a further message of the run follows, so this one is sent with atomic thread control
};

struct SLIRMessage {
    uint32_t Length = 0; // registers; 0 for an instruction that sends nothing
    // A send's first message register. For results that go straight into a message: the register of each value.
    ValueNumber Registers[3] = {};
    uint32_t DestinationCount = 0; // nonzero: the results go to Registers and not to the destinations
    // Bit k: the flat source value at position k (as it was before the marked ones were removed) is already in its
    // message register.
    uint64_t InPlaceSources = 0;

    bool IsInPlace(uint32_t position) const { return position < 64 && ((InPlaceSources >> position) & 1); }
};

struct SPayloadSource {
    uint32_t Source;
    uint32_t Component;
};

// The base of all low-level instructions; docs/lir.md shows how to write one and how to fill one.
//
// There are four lists of operands: flag sources, sources, flag destinations and destinations. An index is always into
// one of them. The "flat" values are those of the flag operands followed by those of the others. Literals have slots of
// their own: slot i usually replaces source i, but some opcodes keep an immediate or a label there beside the source.
class COrvLIRInstruction : public CObjectLocalAlloc {
public:
    COrvLIRInstruction(const COrvLIRInstruction&) = delete;
    COrvLIRInstruction& operator=(const COrvLIRInstruction&) = delete;
    virtual ~COrvLIRInstruction() = default;

    // --- Identity

    LIRKind GetKind() const { return m_Kind; }
    virtual std::string_view GetName() const = 0;
    CLIRContext& GetContext() const { return m_Context; }
    COrvLIRInstruction* GetNext() const { return m_Next; }
    COrvLIRInstruction* GetPrevious() const { return m_Previous; }

    // This instruction as a T, or null. T names its kind in kKind; a class that shares its kind with others of the
    // same generation declares a static Matches(instruction) as well.
    template <typename T>
    const T* As() const
    {
        bool matches = m_Kind == T::kKind;
        if constexpr (requires { T::Matches(*this); }) {
            matches = matches && T::Matches(*this);
        }
        assert(!matches || dynamic_cast<const T*>(this));
        return matches ? static_cast<const T*>(this) : nullptr;
    }

    template <typename T>
    T* As()
    {
        return const_cast<T*>(std::as_const(*this).template As<T>());
    }

    // Whether this is the given opcode of its family. The family declares KindOf(Opcode) beside the enum.
    template <typename Opcode>
    bool Is(Opcode opcode) const
    {
        return m_Kind == KindOf(opcode) && m_Opcode == static_cast<uint32_t>(opcode);
    }

    // --- Execution

    uint32_t GetExecWidth() const { return m_ExecWidth; }
    SLIRFlags& Flags() { return m_Flags; }
    const SLIRFlags& Flags() const { return m_Flags; }
    // The first eight channels covered, 0 to 3.
    uint32_t GetChannelGroup() const { return m_ChannelGroup; }
    void SetChannelGroup(uint32_t group) { m_ChannelGroup = static_cast<uint8_t>(group); }
    // Selects the first or second instance of the dispatch, and at eight channels the half of it; an instruction wider
    // than sixteen channels covers both instances.
    void SetQuarterControl(uint32_t instance, uint32_t half = 0);
    // A predicated instruction keeps its destinations where flag source 0 is off. Selects and branches read a flag
    // without being predicated; the inversion holds for them too.
    bool IsPredicated() const { return m_Predicated; }
    void SetPredicated(bool predicated) { m_Predicated = predicated; }
    bool IsPredicateInverted() const { return m_PredicateInverted; }
    void SetPredicateInverted(bool inverted) { m_PredicateInverted = inverted; }
    bool WritesAccumulator() const { return m_WritesAccumulator; }
    void SetWritesAccumulator() { m_WritesAccumulator = true; }
    SLIRMessage& Message() { return m_Message; }
    const SLIRMessage& Message() const { return m_Message; }
    SLIRPassState& PassState() { return m_PassState; }
    const SLIRPassState& PassState() const { return m_PassState; }

    // --- Operands

    std::span<SLIRSource> Sources() { return m_Sources; }
    std::span<const SLIRSource> Sources() const { return m_Sources; }
    std::span<SLIRSource> FlagSources() { return m_FlagSources; }
    std::span<const SLIRSource> FlagSources() const { return m_FlagSources; }
    std::span<SLIRDestination> Destinations() { return m_Destinations; }
    std::span<const SLIRDestination> Destinations() const { return m_Destinations; }
    std::span<SLIRDestination> FlagDestinations() { return m_FlagDestinations; }
    std::span<const SLIRDestination> FlagDestinations() const { return m_FlagDestinations; }

    SLIRSource& Source(uint32_t i = 0) { return m_Sources[i]; }
    const SLIRSource& Source(uint32_t i = 0) const { return m_Sources[i]; }
    SLIRSource& FlagSource(uint32_t i = 0) { return m_FlagSources[i]; }
    const SLIRSource& FlagSource(uint32_t i = 0) const { return m_FlagSources[i]; }
    SLIRDestination& Destination(uint32_t i = 0) { return m_Destinations[i]; }
    const SLIRDestination& Destination(uint32_t i = 0) const { return m_Destinations[i]; }
    SLIRDestination& FlagDestination(uint32_t i = 0) { return m_FlagDestinations[i]; }
    const SLIRDestination& FlagDestination(uint32_t i = 0) const { return m_FlagDestinations[i]; }

    uint32_t GetSourceCount() const { return m_Sources.size(); } // with the implicit ones
    uint32_t GetExplicitSourceCount() const;
    uint32_t GetImplicitSourceCount() const { return GetSourceCount() - GetExplicitSourceCount(); }
    uint32_t GetFlagSourceCount() const { return m_FlagSources.size(); }
    uint32_t GetDestinationCount() const { return m_Destinations.size(); }
    uint32_t GetFlagDestinationCount() const { return m_FlagDestinations.size(); }
    uint32_t CountNonFixedDestinations() const;
    bool IsFixedDestination(uint32_t i) const { return m_Destinations[i].Fixed; }

    // Gives the components the values first, first + 1, ...
    void SetSource(uint32_t i, ValueNumber first) { m_Sources[i].SetConsecutive(first); }
    void SetDestination(uint32_t i, ValueNumber first) { m_Destinations[i].SetConsecutive(first); }
    // Numbers the components of the fixed destinations from a counter, from nextValue(), or from a table of the stage
    // whose missing entries, and those not below the limit, count as 0.
    void AssignDestinationValues(ValueNumber& counter);
    void AssignDestinationValues(const std::function<ValueNumber()>& nextValue);
    void AssignDestinationsFromTable(std::span<const ValueNumber> table, ValueNumber limit);
    // These copy values (and a source's fixed register) only, and fail when the sizes differ.
    Status CopySourceOperand(const COrvLIRInstruction& other, uint32_t from, uint32_t to);
    Status CopyDestinationOperand(const COrvLIRInstruction& other, uint32_t from, uint32_t to);
    // Reduces a source to one value, of which all channels read one dword, or the same four.
    void SetSourceFixedRegister(uint32_t i, ValueNumber value, uint32_t subRegister);
    void SetSourceFixedRegisterReplicated(uint32_t i, ValueNumber value, uint32_t subRegister);
    void SetSourceFromAccumulator(uint32_t i);
    // Exchanges two sources with their modifiers and literals.
    virtual void SwapSources(uint32_t i, uint32_t j);
    void RemoveDestination(uint32_t i) { m_Destinations.erase(i); }

    // --- Literals

    bool IsSourceLiteral(uint32_t slot) const { return slot < m_Literals.size() && m_Literals[slot]; }
    uint32_t GetLiteral(uint32_t slot = 0) const { return IsSourceLiteral(slot) ? *m_Literals[slot] : 0; }
    uint32_t GetLiteralSlotCount() const { return std::max(m_Literals.size(), GetExplicitSourceCount()); }
    uint32_t CountLiteralSources() const;
    // Replaces source i by a literal, unless slot i holds one already.
    void SetSourceLiteral(uint32_t i, uint32_t value);
    // The same for an instruction that is registered in the def-use table.
    void MakeSourceLiteral(uint32_t i, uint32_t value, COrvSSAMappingTable& table);
    // Fills a slot and leaves the source alone.
    void RecordSourceLiteral(uint32_t slot, uint32_t value);
    // Makes a literal source a register source again.
    void ClearSourceLiteral(uint32_t i, uint32_t components);
    // The constant that a register source is known to hold, with the source's modifiers applied.
    std::optional<uint32_t> LookupSourceConstant(uint32_t i, ConstantType type, const COrvRegImmedMap& map) const;
    std::optional<uint32_t> LookupSourceChannelConstant(uint32_t i, uint32_t channel, ConstantType type,
                                                        const COrvRegImmedMap& map) const;

    // --- Flat values

    template <typename Visit>
    void ForEachSourceValue(Visit&& visit)
    {
        VisitValues(m_FlagSources, m_Sources, visit);
    }
    template <typename Visit>
    void ForEachSourceValue(Visit&& visit) const
    {
        VisitValues(m_FlagSources, m_Sources, visit);
    }
    template <typename Visit>
    void ForEachDestinationValue(Visit&& visit)
    {
        VisitValues(m_FlagDestinations, m_Destinations, visit);
    }
    template <typename Visit>
    void ForEachDestinationValue(Visit&& visit) const
    {
        VisitValues(m_FlagDestinations, m_Destinations, visit);
    }

    uint32_t GetSourceValueCount() const;
    uint32_t GetDestinationValueCount() const;
    ValueNumber& SourceValue(uint32_t position);
    ValueNumber SourceValue(uint32_t position) const;
    ValueNumber& DestinationValue(uint32_t position);
    ValueNumber DestinationValue(uint32_t position) const;
    void RemoveSourceValue(uint32_t position);
    void RemoveDestinationValue(uint32_t position);
    void SetRemovableSourceValue(uint32_t position, bool inPlace);
    void RemoveMarkedSourceValues();
    // Empties the destinations of an instruction that writes message registers or the accumulator instead.
    void DropDestinationValues();

    // --- Partial writes

    bool HasPartialDestinationWrite() const;
    // If the instruction is predicated or writes in part, makes it read the previous values of its destinations.
    void AddImplicitSourcesForPartialWrites();
    // For a replacement, which takes over the implicit sources of the instruction that it replaces.
    void CopyImplicitSources(const COrvLIRInstruction& other);
    // The implicit source of a destination, if it has one.
    SLIRSource* FindPreviousValue(uint32_t destination);
    const SLIRSource* FindPreviousValue(uint32_t destination) const;
    SLIRSource* FindPreviousFlagValue(uint32_t flagDestination);
    const SLIRSource* FindPreviousFlagValue(uint32_t flagDestination) const;
    bool SourceReadsUnwrittenChannel() const;
    virtual bool IsSourceUnused(uint32_t i, uint32_t component) const;
    bool IsLeadingSourceUnused(uint32_t flagSource) const;
    // Whether the liveness analysis keeps the LiveMask of a destination: in general, and in its narrowing walk.
    virtual bool IsChannelMaskable(uint32_t destination, bool isFlag) const;
    virtual bool IsChannelMaskableInPass(uint32_t destination, bool isFlag) const;

    // --- Definitions and uses. Unregister an instruction before changing its values.

    void RegisterInValueTables(COrvSSAMappingTable& table);
    void UnregisterFromValueTables(COrvSSAMappingTable& table);
    // Makes this instruction and all that compute its inputs run on all channels.
    void PropagateNoMask(const COrvSSAMappingTable& table);
    // The liveness analysis calls the first while it iterates, and the second in its last walk, to drop dead operands.
    virtual void UpdateSourceLiveness(const CValueSet& /*liveRegisters*/, const CValueSet& /*liveFlags*/) {}
    virtual void UpdateValueTables(const CValueSet& liveRegisters, const CValueSet& liveFlags,
                                   COrvSSAMappingTable& table);

    // --- The analysis of which values may not be multiples of a divisor. Marking tells whether the set grew.

    virtual bool MarkDefinedValues(uint32_t divisor, CValueSet& nonMultiples) const;
    bool MarkDestinationValues(uint32_t destination, CValueSet& values) const;
    bool IsSourceMultipleOf(uint32_t i, uint32_t divisor, const CValueSet& nonMultiples) const;
    bool AreSourcesMultiplesOf(uint32_t divisor, const CValueSet& nonMultiples) const;

    // --- Kinds and traits

    bool Has(LIRTrait anyOf) const { return HasAny(m_Traits, anyOf); }
    bool IsInit() const { return m_Kind == LIRKind::Init; }
    bool IsLabel() const { return m_Kind == LIRKind::Label; }
    bool IsPhi() const { return m_Kind == LIRKind::Phi; }
    bool IsJoin() const { return m_Kind == LIRKind::Join; }
    bool IsSplit() const { return m_Kind == LIRKind::Split; }
    bool IsFlowControl() const { return m_Kind == LIRKind::FlowControl; }
    bool IsFunction() const { return m_Kind == LIRKind::Function; }
    bool IsSerialSample() const { return m_Kind == LIRKind::SerialSample; }
    bool HasSideEffects() const { return Has(LIRTrait::SideEffects); }
    bool IsSchedulingBarrier() const { return Has(LIRTrait::SchedulingBarrier); }
    bool IsEndOfThread() const { return Has(LIRTrait::EndOfThread); }
    bool IsCall() const { return Has(LIRTrait::Call); }
    bool IsCopyRegOrFlag() const { return Has(LIRTrait::Copy); }
    bool IsMove() const { return Has(LIRTrait::Move); }
    bool IsCommutative() const { return Has(LIRTrait::Commutative); }
    bool IsChannelwiseALU() const { return Has(LIRTrait::Channelwise); }
    bool IsMathFunction() const { return Has(LIRTrait::MathFunction); }
    bool IsDoublePrecision() const { return Has(LIRTrait::DoublePrecision); }
    bool SupportsSaturate() const { return Has(LIRTrait::SupportsSaturate); }
    bool IsPureDefinition() const { return Has(LIRTrait::PureDefinition) && !m_Predicated; }
    bool AcceptsPropagatedSources() const { return Has(LIRTrait::PropagatesSources) && !m_Predicated; }
    virtual bool AllowsSourceSubstitution() const { return !Has(LIRTrait::NoSourceSubstitution); }

    // --- Optimisation

    virtual bool HasMultipleDestinations() const; // a flag and something more
    virtual bool IsRemovableWhenUnused() const;
    virtual bool IsDeadCodeCandidate() const;
    virtual bool IsValueNumberingCandidate() const;
    // The same for an instruction that may also write flags. Such an instruction is numbered within its block only.
    bool IsFlagWritingValueNumberingCandidate() const;
    virtual bool IsReusableAcrossEffects(const SBlockEffects&) const { return true; }
    // Everything that decides the results; none for a kind that is not numbered.
    std::optional<CValueNumberingKey> BuildValueNumberingKey() const;
    // Records the constants that the instruction produces, and may hand back a simpler one to take its place.
    virtual LIRPtr<> PropagateConstants(COrvSSAMappingTable&, COrvRegImmedMap&) { return nullptr; }
    // Whether a copy, split or join moves nothing, given the representative of each value's class.
    bool IsSelfCopy(const std::function<ValueNumber(ValueNumber)>& representative = std::identity()) const;
    // Makes an instruction whose result is the same in every channel compute it whatever channels are enabled.
    void ConvertToUniform();
    virtual bool IsFusableMultiplyOrAdd() const { return false; }
    // Whether source 0, and it alone, reads the value; commutative sources are exchanged to make it so.
    bool PlaceValueAsFirstSource(ValueNumber value);

    // --- Register allocation

    // Whether a destination may not share a register with a source: the expansion reads a destination after writing
    // it, or keeps what it held, or writes the first register of a wide result while the second still reads a scalar.
    bool HasOperandOverlap() const { return ReadsItsDestination() || WidensAScalar(); }
    // The expansion reads a destination after writing it, or keeps what it held; such a destination cannot be a
    // message register, which cannot be read.
    virtual bool ReadsItsDestination() const;
    bool WidensAScalar() const;
    virtual RegisterClass GetDestinationRegisterClass(uint32_t destination) const;
    // Whether the message begins with a header.
    virtual bool UsesMessageRegisters() const { return Has(LIRTrait::MessageHeader); }
    // Whether a destination is a payload block that the allocator may have the sources computed into.
    virtual bool HasPayload() const { return false; }
    virtual std::optional<SPayloadSource> MapPayloadToSource(uint32_t destination, uint32_t component) const;
    // On Welk: how far into the message a flat source value goes, if it is only moved there, and if the emission skips
    // that move when Message().IsInPlace(position).
    virtual std::optional<uint32_t> FindMessageSlot(uint32_t /*position*/) const { return std::nullopt; }
    // Whether the move into that slot clamps the value to [0, 1], so that only an instruction that clamps its own
    // result may write it there.
    virtual bool ClampsMessageSlot(uint32_t /*position*/) const { return false; }
    virtual ValueNumber GetPayloadValue() const { return m_Message.Registers[0]; }
    virtual bool NeedsPayloadCopy(uint32_t /*first*/, uint32_t /*count*/) const { return true; }

    // --- Emission

    // Whether the message's descriptor is completed at run time, in the address register.
    virtual bool HasAlternateEmission() const { return false; }
    virtual Status EmitEU(COrvCodeGeneratorContext& context) const = 0;

protected:
    template <typename Opcode>
    COrvLIRInstruction(CLIRContext& context, LIRKind kind, Opcode opcode, uint32_t execWidth, LIRTrait traits)
        : m_Context(context), m_Traits(traits), m_Opcode(static_cast<uint32_t>(opcode)), m_Kind(kind),
          m_ExecWidth(static_cast<uint8_t>(execWidth))
    {
    }

    template <typename Opcode>
    Opcode OpcodeAs() const
    {
        return static_cast<Opcode>(m_Opcode);
    }

    // For an opcode of the same family with the same operands and traits.
    template <typename Opcode>
    void SetOpcode(Opcode opcode)
    {
        m_Opcode = static_cast<uint32_t>(opcode);
    }

    void SetTrait(LIRTrait trait, bool on = true) { m_Traits = on ? m_Traits | trait : Without(m_Traits, trait); }

    // A constructor lays the operands out with these.
    SLIRSource& AddSource(uint32_t components);
    void AddSources(uint32_t count, uint32_t components);
    void AddFlagSource(uint32_t components = 1);
    void AddPredicate();
    void AddDestination(uint32_t components);
    void AddFixedDestination(uint32_t components);
    void AddFlagDestination(uint32_t components = 1);
    void ReserveLiterals(uint32_t slots); // where there are more slots than sources

    // Appends the class's own fields. The opcode and all that the base holds are in the key already.
    virtual void AppendToKey(CValueNumberingKey&) const {}

    // Whether these components of a payload block are the very values of the sources that they stand for.
    bool IsPayloadInPlace(uint32_t destination, uint32_t first, uint32_t count) const;

    // Passes the constants of the flat source values on to the flat destination values.
    void ForwardConstants(COrvRegImmedMap& map) const;

private:
    friend class COrvLIRInstructionList;

    template <typename Flags, typename Registers, typename Visit>
    static void VisitValues(Flags& flags, Registers& registers, Visit& visit)
    {
        const auto visitAll = [&](auto& operands) {
            for (auto& operand : operands) {
                for (auto& value : operand.Values) {
                    visit(value);
                }
            }
        };
        visitAll(flags);
        visitAll(registers);
    }

    CLIRContext& m_Context;
    COrvLIRInstruction* m_Previous = nullptr;
    COrvLIRInstruction* m_Next = nullptr;
    LIRTrait m_Traits;
    uint32_t m_Opcode;
    LIRKind m_Kind;
    uint8_t m_ExecWidth;
    uint8_t m_ChannelGroup = 0;
    SLIRFlags m_Flags;
    bool m_Predicated = false;
    bool m_PredicateInverted = false;
    bool m_WritesAccumulator = false;
    CSmallVector<SLIRSource, 1> m_FlagSources;
    CSmallVector<SLIRSource, 3> m_Sources;
    CSmallVector<SLIRDestination, 1> m_FlagDestinations;
    CSmallVector<SLIRDestination, 2> m_Destinations;
    CSmallVector<std::optional<uint32_t>, 3> m_Literals;
    SLIRMessage m_Message;
    SLIRPassState m_PassState;
};

} // namespace Orrin3D
