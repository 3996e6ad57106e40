#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <type_traits>

namespace Orrin3D {

// A run of bits in one 32-bit word of a command or of another record that the hardware reads.
struct SField {
    uint16_t WordIndex;
    uint8_t Shift;
    uint8_t Width;

    constexpr uint32_t MaxValue() const { return ~0u >> (32 - Width); }
    constexpr bool Fits(uint32_t value) const { return value <= MaxValue(); }
    constexpr uint32_t Mask() const { return MaxValue() << Shift; }

    // The value in its place in the word, cut to the field's width.
    constexpr uint32_t Place(uint32_t value) const { return (value & MaxValue()) << Shift; }

    // The same field some words further on, for commands that repeat an entry.
    constexpr SField operator+(uint32_t words) const
    {
        return {static_cast<uint16_t>(WordIndex + words), Shift, Width};
    }
};

constexpr SField Bits(uint32_t word, uint32_t high, uint32_t low)
{
    return {static_cast<uint16_t>(word), static_cast<uint8_t>(low), static_cast<uint8_t>(high - low + 1)};
}

constexpr SField Bit(uint32_t word, uint32_t bit)
{
    return Bits(word, bit, bit);
}

constexpr SField Word(uint32_t word)
{
    return Bits(word, 31, 0);
}

template <class T>
concept FieldValue = std::is_integral_v<T> || std::is_enum_v<T>;

// The words of a command or hardware record. A layout derives from this, names its fields and gives its defaults:
//
//     struct SampleMaskCommand : CCommand<2> {
//         static constexpr SField Mask = Bits(1, 7, 0);
//         constexpr SampleMaskCommand() : CCommand{PipelinedStateHeader(0x18, kWordCount), 1} {}
//     };
template <size_t WordCount>
class CCommand {
public:
    static constexpr uint32_t kWordCount = WordCount;
    static constexpr uint32_t kSize = WordCount * sizeof(uint32_t);

    constexpr CCommand() = default;

    // Words that are not given are zero.
    constexpr CCommand(std::initializer_list<uint32_t> leadingWords)
    {
        size_t index = 0;
        for (uint32_t word : leadingWords) {
            m_Words[index++] = word;
        }
    }

    // Stores the low bits of the value that fit the field.
    template <FieldValue T>
    constexpr void Set(SField field, T value)
    {
        uint32_t& word = m_Words[field.WordIndex];
        word = (word & ~field.Mask()) | field.Place(static_cast<uint32_t>(value));
    }

    constexpr void SetFloat(SField field, float value) { Set(field, std::bit_cast<uint32_t>(value)); }

    // For a field that holds the upper bits of an aligned address or offset: the value is masked, not shifted.
    constexpr void SetAligned(SField field, uint32_t value) { Set(field, value >> field.Shift); }

    // Like Set, and tells whether the field changed.
    template <FieldValue T>
    constexpr bool Update(SField field, T value)
    {
        const uint32_t before = m_Words[field.WordIndex];
        Set(field, value);
        return m_Words[field.WordIndex] != before;
    }

    template <FieldValue T = uint32_t>
    constexpr T Get(SField field) const
    {
        return static_cast<T>((m_Words[field.WordIndex] >> field.Shift) & field.MaxValue());
    }

    constexpr float GetFloat(SField field) const { return std::bit_cast<float>(Get(field)); }
    constexpr const std::array<uint32_t, WordCount>& Words() const { return m_Words; }
    constexpr bool operator==(const CCommand&) const = default;

private:
    std::array<uint32_t, WordCount> m_Words{};
};

// Rewrites one field of a command that was written at `position` in `commands`, as a recorded batch is brought up to
// date before it is submitted. A field past the end of `commands` is left alone.
inline void PatchField(std::span<std::byte> commands, uint32_t position, SField field, uint32_t value)
{
    const size_t at = size_t{position} + size_t{field.WordIndex} * sizeof(uint32_t);
    if (at + sizeof(uint32_t) > commands.size()) {
        return;
    }
    uint32_t word = 0;
    std::memcpy(&word, &commands[at], sizeof(word));
    word = (word & ~field.Mask()) | field.Place(value);
    std::memcpy(&commands[at], &word, sizeof(word));
}

// The first word of every command. Its length counts the words beyond the first two.
namespace CommandHeader {
constexpr SField Type = Bits(0, 31, 29);
constexpr SField Pipeline = Bits(0, 28, 27);
constexpr SField Opcode = Bits(0, 26, 24);
constexpr SField SubOpcode = Bits(0, 23, 16);
constexpr SField ControlOpcode = Bits(0, 28, 23);
constexpr SField Length = Bits(0, 7, 0);
constexpr SField IsTag = Bit(0, 31);

constexpr uint32_t LengthOf(uint32_t wordCount)
{
    return Length.Place(wordCount < 2 ? 0 : wordCount - 2);
}
} // namespace CommandHeader

enum class CommandPipeline : uint32_t { Common = 0, SingleWord = 1, Media = 2, Graphics = 3 };

constexpr uint32_t PipelineHeader(CommandPipeline pipeline, uint32_t opcode, uint32_t subOpcode, uint32_t wordCount)
{
    using namespace CommandHeader;
    constexpr uint32_t kPipelineCommandType = 3;
    return Type.Place(kPipelineCommandType) | Pipeline.Place(static_cast<uint32_t>(pipeline)) | Opcode.Place(opcode) |
           SubOpcode.Place(subOpcode) | LengthOf(wordCount);
}

constexpr uint32_t PipelinedStateHeader(uint32_t subOpcode, uint32_t wordCount)
{
    return PipelineHeader(CommandPipeline::Graphics, 0, subOpcode, wordCount);
}

constexpr uint32_t NonPipelinedStateHeader(uint32_t subOpcode, uint32_t wordCount)
{
    return PipelineHeader(CommandPipeline::Graphics, 1, subOpcode, wordCount);
}

// The header of a command that the command streamer itself executes.
constexpr uint32_t ControlHeader(uint32_t opcode, uint32_t wordCount)
{
    return CommandHeader::ControlOpcode.Place(opcode) | CommandHeader::LengthOf(wordCount);
}

// A command never holds a graphics address. A tag in front of it names an entry of the batch's allocation list and
// offsets into that allocation, and the kernel-mode driver fills the address in. The tag repeats the command's
// opcode bits, with the top bit set and a length of its own.
constexpr uint32_t TagHeader(uint32_t commandHeader, uint32_t tagWordCount)
{
    using namespace CommandHeader;
    const uint32_t identity = commandHeader & (Type.Mask() | Pipeline.Mask() | Opcode.Mask() | SubOpcode.Mask());
    const bool isControl = (commandHeader & Type.Mask()) == 0;
    return IsTag.Mask() | (isControl ? identity & ControlOpcode.Mask() : identity) | LengthOf(tagWordCount);
}

// A place in graphics memory as a tag names it. Allocation 0 is no allocation.
struct SAllocationAddress {
    uint32_t AllocationIndex = 0;
    uint32_t Offset = 0;

    constexpr SAllocationAddress operator+(uint32_t bytes) const { return {AllocationIndex, Offset + bytes}; }
};

// The tag of a command with a single address.
struct AddressTag : CCommand<3> {
    static constexpr SField AllocationIndex = Bits(1, 15, 0);
    static constexpr SField Offset = Word(2);

    constexpr explicit AddressTag(uint32_t commandHeader, SAllocationAddress address = {})
        : CCommand{TagHeader(commandHeader, kWordCount)}
    {
        Set(AllocationIndex, address.AllocationIndex);
        Set(Offset, address.Offset);
    }
};

// A cursor over reserved command space. It never writes past the reservation: an attempt is a programming error,
// and makes the commit fail.
class CCommandWriter {
public:
    CCommandWriter() = default;
    CCommandWriter(void* space, uint32_t size) : m_Begin(static_cast<std::byte*>(space)), m_Size(size) {}

    template <size_t WordCount>
    void Write(const CCommand<WordCount>& command)
    {
        WriteBytes(command.Words().data(), command.kSize);
    }

    void WriteWord(uint32_t word) { WriteBytes(&word, sizeof(word)); }

    void WriteBytes(const void* bytes, uint32_t size)
    {
        if (std::byte* destination = Advance(size)) {
            std::memcpy(destination, bytes, size);
        }
    }

    // Zero words are no-ops to the command streamer.
    void WriteZeros(uint32_t size)
    {
        if (std::byte* destination = Advance(size)) {
            std::memset(destination, 0, size);
        }
    }

    // Forgets what was written, so that a commit submits none of it.
    void Rewind() { m_Written = 0; }

    std::byte* Cursor() const { return m_Begin + m_Written; }
    uint32_t BytesWritten() const { return m_Written; }
    uint32_t BytesLeft() const { return m_Size - m_Written; }
    bool HasOverflowed() const { return m_Overflowed; }

private:
    std::byte* Advance(uint32_t size)
    {
        assert(size <= BytesLeft());
        if (size == 0 || size > BytesLeft()) {
            m_Overflowed |= size != 0;
            return nullptr;
        }
        m_Written += size;
        return Cursor() - size;
    }

    std::byte* m_Begin = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Written = 0;
    bool m_Overflowed = false;
};

} // namespace Orrin3D
