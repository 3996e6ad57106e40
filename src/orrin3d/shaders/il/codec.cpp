// The stored form of an instruction: little-endian words without padding. Shaders are recognised by the hash of
// these bytes, so the layout is fixed.
#include "orrin3d/shaders/il/instruction.h"

#include <cstring>

namespace Orrin3D {
namespace {

// Describes a run of bits in a word: the call operator packs a value into place and Of takes it
// out again. With kComparison{9, 3}, the value 5 becomes 5 << 9 = 0xA00, and Of shifts 0xA00 back
// to 5. Width must stay below 32, because the mask is built by shifting a 32-bit one.
struct STokenField {
    uint32_t Shift;
    uint32_t Width = 1;

    template <typename T>
    constexpr uint32_t operator()(T value) const
    {
        // The mask cuts a value that is too wide, so it cannot spill into the neighbouring fields:
        // 9 in a field of three bits is stored as 1.
        return (static_cast<uint32_t>(value) & ((1u << Width) - 1)) << Shift;
    }
    template <typename T = bool>
    constexpr T Of(uint32_t word) const
    {
        return static_cast<T>(word >> Shift & ((1u << Width) - 1));
    }
};

// The opcode word.
constexpr STokenField kOpcode{0, 9};
constexpr STokenField kComparison{9, 3};
constexpr STokenField kTest{12, 2};
constexpr STokenField kHasPredicate{15};
constexpr STokenField kSyncFlags{17, 4};
constexpr STokenField kHasDimension{21};
constexpr STokenField kHasSeparateLevel{22};

// An operand token is the register number and then a descriptor word.
constexpr STokenField kType{0, 6};
// Destinations and sources lay out their descriptors differently, and the bits overlap: 6 to 13
// hold the swizzle of a source, but the mask, the saturate bit and the index bits of a
// destination. A descriptor can be read only by knowing which kind of operand it belongs to.
constexpr STokenField kMask{6, 4};
constexpr STokenField kSaturate{10};
constexpr STokenField kSwizzle{6, 8};
constexpr STokenField kNegate{14};
constexpr STokenField kAbsolute{15};
constexpr STokenField kHasTexelOffsets{16};

// The descriptor bits that announce the two parts of an index.
struct SIndexFields {
    STokenField Relative;
    STokenField Immediate;

    // Sets the presence bits only; the parts themselves follow the descriptor as words of their
    // own, written by CWriter::Index.
    uint32_t operator()(const SILIndex& index) const
    {
        return Relative(index.Relative.has_value()) | Immediate(index.Immediate.has_value());
    }
};
constexpr SIndexFields kDestinationElement{{11}, {12}};
constexpr SIndexFields kSourceElement{{17}, {18}};
constexpr SIndexFields kSourceOuter{{19}, {20}};

// Appends to the caller's vector and never looks back. CReader has to take the words in exactly
// this order, since nothing in the stream names an operand or gives its length.
class CWriter {
public:
    explicit CWriter(std::vector<uint8_t>& stream) : m_Stream(stream) {}

    void Word(uint32_t word)
    {
        m_Stream.resize(m_Stream.size() + sizeof word);
        // The new word may start at any byte, because a loop flag of one byte can come before it,
        // so it is copied bytewise and not stored through a pointer.
        std::memcpy(&*(m_Stream.end() - sizeof word), &word, sizeof word);
    }

    void Destination(const SILDestination& destination)
    {
        // The outer index of a destination has no place in this form; Validate refuses a
        // destination that has one.
        Word(destination.Register);
        Word(kType(destination.Type) | kMask(destination.Mask) | kSaturate(destination.Saturate) |
             kDestinationElement(destination.Element));
        Index(destination.Element);
    }

    void Predicate(const SILPredicate& predicate)
    {
        Word(predicate.Register);
        Word(kType(ILRegisterType::Condition) | kSwizzle(predicate.Swizzle.Bits) | kNegate(predicate.Negate));
    }

    void Source(const SILSource& source, std::span<const int32_t> texelOffsets)
    {
        // The bit tells the reader that offsets follow the operand. Their number is not stored:
        // the reader fills the whole span it is given.
        const uint32_t descriptor = kType(source.Type) | kHasTexelOffsets(!texelOffsets.empty());
        if (source.IsLiteral()) {
            // For a literal the register word holds the number of values. The descriptor gets the
            // default swizzle whatever the source carries, so neither its swizzle nor its
            // modifiers affect the bytes.
            Word(source.LiteralCount);
            Word(descriptor | kSwizzle(SILSwizzle().Bits));
            for (uint32_t value : std::span(source.Literal).first(source.LiteralCount)) {
                Word(value);
            }
        } else {
            Word(source.Register);
            Word(descriptor | kSwizzle(source.Swizzle.Bits) | kNegate(source.Negate) | kAbsolute(source.Absolute) |
                 kSourceElement(source.Element) | kSourceOuter(source.Outer));
            // The outer index comes before the element, the reverse of the order in which their
            // bits were joined above. CReader::Source reads them in this same order.
            Index(source.Outer);
            Index(source.Element);
        }
        for (int32_t offset : texelOffsets) {
            Word(static_cast<uint32_t>(offset));
        }
    }

private:
    // An index takes zero to four words. A relative register 3 with an element of 7 of its own,
    // plus an immediate of 5, is written as 3, its descriptor, 7, 5. The descriptor borrows the
    // immediate bit of kSourceElement to announce the 7.
    void Index(const SILIndex& index)
    {
        if (const auto& relative = index.Relative) {
            Word(relative->Register);
            Word(kType(relative->Type) | kSwizzle(SILSwizzle::Replicate(relative->Component).Bits) |
                 kSourceElement.Immediate(relative->Element.has_value()));
            if (relative->Element) {
                Word(*relative->Element);
            }
        }
        if (index.Immediate) {
            Word(*index.Immediate);
        }
    }

    std::vector<uint8_t>& m_Stream;
};

// Reads zeros past the end, and remembers that the stream was malformed.
class CReader {
public:
    // Holds a reference to the caller's span and shortens it as it reads, so the caller is left at
    // the first byte not consumed.
    explicit CReader(std::span<const uint8_t>& stream) : m_Stream(stream) {}

    bool IsGood() const { return m_IsGood; }
    // Once false, the state stays false, so callers can read on and check IsGood at the end.
    void Require(bool condition) { m_IsGood = m_IsGood && condition; }

    template <typename T = uint32_t>
    T Next()
    {
        T value = 0;
        // With three bytes left, a request for a word fails, yields zero and consumes nothing;
        // every later read then yields zero too.
        Require(m_Stream.size() >= sizeof value);
        if (m_IsGood) {
            std::memcpy(&value, m_Stream.data(), sizeof value);
            m_Stream = m_Stream.subspan(sizeof value);
        }
        return value;
    }

    SILDestination Destination()
    {
        SILDestination destination;
        destination.Register = Next();
        const uint32_t descriptor = Next();
        destination.Type = kType.Of<ILRegisterType>(descriptor);
        destination.Mask = kMask.Of<ComponentMask>(descriptor);
        destination.Saturate = kSaturate.Of(descriptor);
        destination.Element = Index(kDestinationElement, descriptor);
        return destination;
    }

    SILPredicate Predicate()
    {
        const uint32_t number = Next();
        const uint32_t descriptor = Next();
        // Rebuilds the descriptor from the Condition type and the swizzle and negate bits found in
        // the stream. Any other bit that is set, or another register type, makes the two sides
        // differ and fails the read.
        Require(descriptor == (kType(ILRegisterType::Condition) | (descriptor & (kSwizzle(~0u) | kNegate(true)))));
        return {number, SwizzleOf(descriptor), kNegate.Of(descriptor)};
    }

    SILSource Source(std::span<int32_t> texelOffsets)
    {
        SILSource source;
        const uint32_t number = Next();
        const uint32_t descriptor = Next();
        source.Type = kType.Of<ILRegisterType>(descriptor);
        source.Swizzle = SwizzleOf(descriptor);
        source.Negate = kNegate.Of(descriptor);
        source.Absolute = kAbsolute.Of(descriptor);
        if (source.IsLiteral()) {
            // The count comes from the stream and must be bounded before the loop, which writes
            // into an array of fixed size. A count that is too large clears m_IsGood, and the loop
            // does not start.
            Require(number <= kComponentCount);
            for (; m_IsGood && source.LiteralCount < number; ++source.LiteralCount) {
                source.Literal[source.LiteralCount] = Next();
            }
        } else {
            source.Register = number;
        }
        // This runs for literals as well. The writer sets no index bits for them, and if a stream
        // does, Validate refuses the literal for having an index.
        source.Outer = Index(kSourceOuter, descriptor);
        source.Element = Index(kSourceElement, descriptor);
        if (kHasTexelOffsets.Of(descriptor)) {
            std::ranges::generate(texelOffsets, [this] { return Next<int32_t>(); });
        }
        return source;
    }

private:
    static SILSwizzle SwizzleOf(uint32_t descriptor) { return SILSwizzle::FromBits(kSwizzle.Of<uint32_t>(descriptor)); }

    SILIndex Index(const SIndexFields& fields, uint32_t descriptor)
    {
        SILIndex index;
        if (fields.Relative.Of(descriptor)) {
            index.Relative = IndexRegister();
        }
        if (fields.Immediate.Of(descriptor)) {
            index.Immediate = Next();
        }
        return index;
    }

    // The register of an index may have an immediate element but no relative one, so indices do
    // not nest and the reading cannot recurse.
    SILIndexRegister IndexRegister()
    {
        const uint32_t number = Next();
        const uint32_t descriptor = Next();
        // An index is one component, which the stream holds replicated; any other swizzle is no stream of ours.
        const SILSwizzle swizzle = SwizzleOf(descriptor);
        Require(swizzle.IsReplicate() &&
                (descriptor & ~(kType(~0u) | kSwizzle(~0u) | kSourceElement.Immediate(true))) == 0);
        SILIndexRegister index{kType.Of<ILRegisterType>(descriptor), number, static_cast<uint8_t>(swizzle[0])};
        if (kSourceElement.Immediate.Of(descriptor)) {
            index.Element = Next();
        }
        return index;
    }

    std::span<const uint8_t>& m_Stream;
    bool m_IsGood = true;
};

} // namespace

// Writes the opcode word, the destinations, the predicate, the sources and then the optional
// trailing fields. It does not validate: the operand counts must match the opcode's table entry,
// from which Decode takes them.
void SDecodedILInstruction::Encode(std::vector<uint8_t>& stream) const
{
    const SILOpcodeInfo& info = GetILOpcodeInfo(Opcode);
    const bool isExtended = Opcode == ILOpcode::AppendRecord;
    CWriter writer(stream);
    writer.Word(kOpcode(Opcode) | kComparison(Comparison) | kTest(Test) | kHasPredicate(Predicate.has_value()) |
                kSyncFlags(SyncFlags) | kHasDimension(Dimension.has_value()) | kHasSeparateLevel(HasSeparateLevel()));
    // AppendRecord is the one opcode whose number of sources varies freely, so the count is
    // stored, and each source is preceded by its prefix.
    if (isExtended) {
        writer.Word(Sources.size());
    }
    for (const SILDestination& destination : Destinations) {
        writer.Destination(destination);
    }
    if (Predicate) {
        writer.Predicate(*Predicate);
    }
    for (uint32_t i = 0; i < Sources.size(); ++i) {
        if (isExtended) {
            writer.Word(Sources[i].Prefix);
        }
        // The offsets belong to the instruction but travel with its first source; the other
        // sources get an empty span and leave the bit clear.
        writer.Source(Sources[i], i == 0 && HasTexelOffsets() ? TexelOffsets : std::span<const int32_t>());
    }
    if (info.Has(SILOpcodeInfo::kLabel)) {
        writer.Word(Label);
    }
    if (info.Has(SILOpcodeInfo::kStream)) {
        writer.Word(Stream);
    }
    if (Dimension) {
        writer.Word(static_cast<uint32_t>(*Dimension));
    }
    if (info.Has(SILOpcodeInfo::kLoopFlag)) {
        // A single byte, not a word, so the next instruction may start at an address that is not a
        // multiple of four.
        stream.push_back(LoopFlag ? 1 : 0);
    }
}

// Takes one instruction off the front of the stream, so repeated calls walk through a program. On
// failure the stream may already have moved, and the instruction may be partly overwritten.
Status SDecodedILInstruction::Decode(std::span<const uint8_t>& stream)
{
    CReader reader(stream);
    const uint32_t word = reader.Next();
    // The field has nine bits and can hold up to 511, so the number is checked before it becomes
    // an opcode and selects a table entry. An empty stream reads as opcode 0 and passes here, but
    // the reader remembers the failure and the final check reports it.
    if (kOpcode.Of<uint32_t>(word) >= kILOpcodeCount) {
        return Status::Failed;
    }
    *this = SDecodedILInstruction(kOpcode.Of<ILOpcode>(word));
    Comparison = kComparison.Of<ILComparison>(word);
    Test = kTest.Of<ILTest>(word);
    SyncFlags = kSyncFlags.Of<uint8_t>(word);

    const SILOpcodeInfo& info = GetILOpcodeInfo(Opcode);
    const bool isExtended = Opcode == ILOpcode::AppendRecord;
    // A separate level is one source more than the table lists, and the bit read as a number adds
    // exactly that one.
    const uint32_t sourceCount = isExtended ? reader.Next() : info.SourceCount + kHasSeparateLevel.Of<uint32_t>(word);
    while (Destinations.size() < info.DestinationCount) {
        Destinations.push_back(reader.Destination());
    }
    if (kHasPredicate.Of(word)) {
        Predicate = reader.Predicate();
    }
    // The count of an AppendRecord is whatever the stream says, so the loop also ends at the first
    // failed read; otherwise a huge count would keep adding empty sources.
    while (reader.IsGood() && Sources.size() < sourceCount) {
        const uint32_t prefix = isExtended ? reader.Next() : 0;
        // Each source is offered the same array, and it is filled only if the descriptor has the
        // offsets bit.
        SILSource source = reader.Source(TexelOffsets);
        source.Prefix = prefix;
        Sources.push_back(source);
    }
    Label = info.Has(SILOpcodeInfo::kLabel) ? reader.Next() : 0;
    Stream = info.Has(SILOpcodeInfo::kStream) ? reader.Next() : 0;
    if (kHasDimension.Of(word)) {
        // Clamped before the cast so that a large number stays large: 257 becomes 255, where
        // keeping only the low byte would give 1, a plausible dimension. Validate then refuses
        // what lies beyond CubeArray.
        Dimension = static_cast<ResourceDimension>(std::min<uint32_t>(reader.Next(), UINT8_MAX));
    }
    // The byte is read only for opcodes that have the flag, thanks to the short circuit; any value
    // but zero counts as set.
    LoopFlag = info.Has(SILOpcodeInfo::kLoopFlag) && reader.Next<uint8_t>() != 0;
    // Validation comes last and only after good reads, because the zeros that stand in for missing
    // words could form a valid instruction.
    return reader.IsGood() ? Validate() : Status::Failed;
}

} // namespace Orrin3D
