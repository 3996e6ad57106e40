#include "encoder/code_writer.h"

#include "encoder/encoder_error.h"
#include "encoder/instruction_build.h"

#include "mirex/table_init.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <ranges>

namespace WGFShaderCompilerEncoder {

namespace {

constexpr uint32_t kBytesPerInstruction = 5;
constexpr uint32_t kScratchLength = 15;
constexpr uint64_t kPlacementAlignment = 32;
constexpr uint64_t kPlacedSlot = 32;
constexpr uint64_t kFarDistance = uint64_t{1} << 31;

constexpr uint8_t kShortJumpOpcode = 0xEB;
constexpr uint8_t kTwoByteEscape = 0x0F;
constexpr uint32_t kNearJumpLength = 5;
constexpr uint32_t kNearConditionalLength = 6;
constexpr uint32_t kShortJumpLength = 2;

// The indirect jump through the 64-bit address at bytes 8-15 of the stub: FF 25 with a RIP displacement of 2.
constexpr uint8_t kStubJump[] = {0xFF, 0x25, 0x02, 0x00, 0x00, 0x00};
constexpr uint64_t kStubAddressOffset = 8;

struct SShortCondition {
    uint8_t Near; // second byte after 0F
    uint8_t Short;
};

// The near conditional jumps and their short forms. 0F 87 (JNBE) has none here and always stays near.
constexpr SShortCondition kShortJccTable[] = {
    {0x80, 0x70}, {0x81, 0x71}, {0x82, 0x72}, {0x83, 0x73}, {0x84, 0x74}, {0x85, 0x75}, {0x86, 0x76}, {0x88, 0x78},
    {0x89, 0x79}, {0x8A, 0x7A}, {0x8B, 0x7B}, {0x8C, 0x7C}, {0x8D, 0x7D}, {0x8E, 0x7E}, {0x8F, 0x7F},
};

std::optional<uint8_t> ShortConditionOpcode(const uint8_t* instruction)
{
    if (instruction[0] != kTwoByteEscape) {
        return std::nullopt;
    }
    for (const SShortCondition& row : kShortJccTable) {
        if (row.Near == instruction[1]) {
            return row.Short;
        }
    }
    return std::nullopt;
}

void Write32(uint8_t* at, uint64_t value)
{
    const auto word = static_cast<uint32_t>(value);
    std::memcpy(at, &word, sizeof(word));
}

uint64_t Address(const uint8_t* pointer)
{
    return reinterpret_cast<uint64_t>(pointer);
}

// A stretch of the code, in offsets before any removal, that shortening or dropping a jump deletes.
struct SRemoval {
    uint64_t To = 0;
    uint64_t Length = 0;
    uint64_t LengthBefore = 0; // the bytes removed up to and including this one
};

// How far the removals move an offset down: the bytes of every removal that ends at or before it.
uint64_t Shift(const std::vector<SRemoval>& removals, uint64_t offset)
{
    const auto after = std::upper_bound(removals.begin(), removals.end(), offset,
                                        [](uint64_t value, const SRemoval& removal) { return value < removal.To; });
    return after == removals.begin() ? 0 : std::prev(after)->LengthBefore;
}

enum class EJumpState : uint8_t {
    Near,
    Short,
    Dropped,
};

// One label fix-up during shortening, in offsets before any removal.
struct SJump {
    FixupRecord* Fixup;
    uint64_t Target;
    EJumpState State = EJumpState::Near;

    [[nodiscard]] bool IsConditional() const { return Fixup->Kind == FixupKind::ConditionalJump; }
    [[nodiscard]] uint64_t NearLength() const { return IsConditional() ? kNearConditionalLength : kNearJumpLength; }
    // A short jump's field is its second byte, whatever its near form was.
    [[nodiscard]] uint64_t Field() const { return State == EJumpState::Near ? Fixup->Position : Fixup->Start + 1; }
    [[nodiscard]] std::optional<SRemoval> Removal() const
    {
        const uint64_t start = Fixup->Start;
        switch (State) {
        case EJumpState::Short:
            return SRemoval{start + NearLength(), NearLength() - kShortJumpLength};
        case EJumpState::Dropped:
            return SRemoval{start + NearLength(), NearLength()};
        default:
            return std::nullopt;
        }
    }
};

std::vector<SRemoval> Removals(const std::vector<SJump>& jumps)
{
    std::vector<SRemoval> removals;
    uint64_t total = 0;
    for (const SJump& jump : jumps) {
        if (std::optional<SRemoval> removal = jump.Removal()) {
            total += removal->Length;
            removal->LengthBefore = total;
            removals.push_back(*removal);
        }
    }
    return removals;
}

std::mutex g_RuntimeLock;
std::atomic<bool> g_RuntimeReady{false};

} // namespace

size_t ConstantPool::SConstantHash::operator()(const SConstant& constant) const
{
    uint64_t low = 0;
    uint64_t high = 0;
    std::memcpy(&low, constant.data(), sizeof(low));
    std::memcpy(&high, constant.data() + sizeof(low), sizeof(high));
    return std::hash<uint64_t>{}(low ^ (high * 0x9E3779B97F4A7C15ULL));
}

uint32_t ConstantPool::Intern(const uint8_t* bytes)
{
    SConstant constant;
    std::memcpy(constant.data(), bytes, kConstantBytes);
    const auto [found, inserted] = m_Index.try_emplace(constant, Count());
    if (inserted) {
        m_Entries.push_back(constant);
    }
    return found->second;
}

const uint8_t* ConstantPool::Entry(uint32_t index) const
{
    if (index >= m_Entries.size()) {
        throw EListOutOfRange();
    }
    return m_Entries[index].data();
}

void ConstantPool::Clear()
{
    m_Entries.clear();
    m_Index.clear();
}

uint32_t CCodeWriter::Begin(JitCodeBlock& block, uint32_t instructionCount)
{
    const uint64_t wanted = uint64_t{instructionCount} * kBytesPerInstruction;
    uint32_t capacity = 0;
    uint8_t* buffer = block.Allocate(
        static_cast<uint32_t>(std::min<uint64_t>(wanted, std::numeric_limits<uint32_t>::max())), &capacity);
    if (!buffer) {
        m_Capacity = 0;
        return kResultOutOfMemory;
    }
    m_Block = &block;
    m_Buffer = buffer;
    m_Capacity = capacity;
    m_Written = 0;
    return 0;
}

void CCodeWriter::Grow()
{
    if (m_Capacity > std::numeric_limits<uint32_t>::max() / 2) {
        throw EResultCode(kResultOutOfMemory);
    }
    uint32_t capacity = 0;
    uint8_t* buffer = m_Block->Reallocate(m_Capacity * 2, static_cast<uint32_t>(m_Written), &capacity);
    if (!buffer) {
        throw EResultCode(kResultOutOfMemory);
    }
    m_Buffer = buffer;
    m_Capacity = capacity;
}

void CCodeWriter::Append(const uint8_t* bytes, uint32_t count)
{
    while (m_Written + count >= m_Capacity) {
        Grow();
    }
    std::memcpy(m_Buffer + m_Written, bytes, count);
    m_Written += count;
}

std::optional<uint64_t> CCodeWriter::LabelOffset(uint32_t label) const
{
    const auto found = m_Labels.find(label);
    if (found == m_Labels.end()) {
        return std::nullopt;
    }
    return found->second;
}

void CCodeWriter::AddFixup(const FixupRecord& fixup)
{
    // A field holds one displacement: a later fix-up at the same place replaces the earlier. Fix-ups come in code
    // order, so only the last ones can share the place.
    auto tail = m_Fixups.end();
    while (tail != m_Fixups.begin() && std::prev(tail)->Position >= fixup.Position) {
        --tail;
    }
    m_Fixups.erase(std::remove_if(tail, m_Fixups.end(),
                                  [&](const FixupRecord& earlier) { return earlier.Position == fixup.Position; }),
                   m_Fixups.end());
    m_Fixups.push_back(fixup);
}

void CCodeWriter::AddJumpFixup(uint32_t label)
{
    AddFixup({.Position = m_Written + 1, .Target = label, .Kind = FixupKind::Jump, .Start = m_Written});
}

void CCodeWriter::AddConditionalJumpFixup(uint32_t label)
{
    AddFixup({.Position = m_Written + 2, .Target = label, .Kind = FixupKind::ConditionalJump, .Start = m_Written});
}

void CCodeWriter::AddCallFixup(uint32_t label)
{
    AddFixup({.Position = m_Written + 1, .Target = label, .Kind = FixupKind::Call, .Start = m_Written});
}

void CCodeWriter::AddAbsoluteFixup(uint64_t address)
{
    AddFixup({.Position = m_Written + 1, .Target = address, .Kind = FixupKind::Absolute, .Start = m_Written});
}

void CCodeWriter::AddConstantFixup(const uint8_t* constant, uint32_t length, const InstructionNode* node,
                                   const InstructionTableEntry* entry)
{
    AddFixup({.Position = m_Written,
              .Target = m_Pool.Intern(constant),
              .Kind = FixupKind::Constant,
              .Start = m_Written,
              .Length = length,
              .Node = node,
              .Entry = entry});
}

void CCodeWriter::Finish(JitCodeBlock& block)
{
    PlaceConstants();
    ResolveFixups();
    block.SetCodeSize(m_Written);
    m_Finished = 1;
    m_Buffer = nullptr;
    m_Block = nullptr;
}

// Behind the code, from the next 32-byte boundary: each distinct constant twice, and a jump stub for each absolute
// target that a 32-bit displacement may not reach. The code size does not cover them.
void CCodeWriter::PlaceConstants()
{
    while (m_Written + kPlacedSlot * (m_Fixups.size() + 1) >= m_Capacity) {
        Grow();
    }
    uint64_t place = (Address(m_Buffer) + m_Written + kPlacementAlignment - 1) & ~(kPlacementAlignment - 1);
    // Placed from the newest fix-up back, as the list of fix-ups is kept.
    std::unordered_map<uint64_t, uint64_t> placedConstants;
    for (FixupRecord& fixup : std::views::reverse(m_Fixups)) {
        if (fixup.Kind != FixupKind::Constant) {
            continue;
        }
        const auto [found, inserted] = placedConstants.try_emplace(fixup.Target, place);
        if (inserted) {
            const uint8_t* constant = m_Pool.Entry(static_cast<uint32_t>(fixup.Target));
            std::memcpy(reinterpret_cast<uint8_t*>(place), constant, kConstantBytes);
            std::memcpy(reinterpret_cast<uint8_t*>(place + kConstantBytes), constant, kConstantBytes);
            place += kPlacedSlot;
        }
        fixup.Target = found->second;
    }
    std::unordered_map<uint64_t, uint64_t> stubs;
    for (FixupRecord& fixup : std::views::reverse(m_Fixups)) {
        if (fixup.Kind != FixupKind::Absolute) {
            continue;
        }
        const auto from = static_cast<int64_t>(Address(m_Buffer) + fixup.Start);
        const auto to = static_cast<int64_t>(fixup.Target);
        const uint64_t distance = from >= to ? uint64_t(from - to) : uint64_t(to - from);
        // The displacement is written from the instruction's final place, up to the code's length away.
        if (distance + m_Written < kFarDistance) {
            continue;
        }
        const auto [found, inserted] = stubs.try_emplace(fixup.Target, place);
        if (inserted) {
            auto* stub = reinterpret_cast<uint8_t*>(place);
            std::memcpy(stub, kStubJump, sizeof(kStubJump));
            std::memcpy(stub + kStubAddressOffset, &fixup.Target, sizeof(fixup.Target));
            place += kPlacedSlot;
        }
        fixup.Target = found->second;
    }
}

uint64_t CCodeWriter::LabelTarget(const FixupRecord& fixup) const
{
    const std::optional<uint64_t> offset = LabelOffset(static_cast<uint32_t>(fixup.Target));
    if (!offset) {
        throw EResultCode(kResultFail);
    }
    return *offset;
}

void CCodeWriter::ResolveFixups()
{
    ShortenLabelFixups();
    WriteLabelDisplacements();
    WriteOtherDisplacements();
}

// Shortening only removes bytes, so no distance ever grows and a jump that fits a byte keeps fitting: rounds that
// shorten every jump that fits in the layout of the round before end in the one layout where no further jump fits.
// A jump whose short form lands on the next instruction is dropped when that is allowed.
void CCodeWriter::ShortenLabelFixups()
{
    std::vector<SJump> jumps;
    for (FixupRecord& fixup : m_Fixups) {
        if (fixup.IsLabel()) {
            jumps.push_back({&fixup, LabelTarget(fixup)});
        }
    }
    std::vector<SRemoval> removals;
    for (bool changed = true; changed;) {
        changed = false;
        removals = Removals(jumps);
        for (SJump& jump : jumps) {
            const uint64_t field = jump.Field() - Shift(removals, jump.Field());
            const uint64_t target = jump.Target - Shift(removals, jump.Target);
            const int64_t distance = static_cast<int64_t>(target - field) - 1;
            if (jump.State == EJumpState::Short && m_DropJumpsToNext && distance == 0) {
                jump.State = EJumpState::Dropped;
                changed = true;
            } else if (jump.State == EJumpState::Near && m_ShortenBranches && jump.Fixup->Kind != FixupKind::Call &&
                       distance >= -128 && distance <= 127 &&
                       (!jump.IsConditional() || ShortConditionOpcode(m_Buffer + jump.Fixup->Start))) {
                jump.State = EJumpState::Short;
                changed = true;
            }
        }
    }
    if (removals.empty()) {
        return;
    }
    std::vector<bool> dropped(m_Fixups.size());
    for (const SJump& jump : jumps) {
        uint8_t* instruction = m_Buffer + jump.Fixup->Start;
        if (jump.State == EJumpState::Short) {
            instruction[0] = jump.IsConditional() ? *ShortConditionOpcode(instruction) : kShortJumpOpcode;
            jump.Fixup->Position = jump.Fixup->Start + 1;
            jump.Fixup->Short = 1;
        } else if (jump.State == EJumpState::Dropped) {
            dropped[static_cast<size_t>(jump.Fixup - m_Fixups.data())] = true;
        }
    }
    // Moves the code down over the removed stretches.
    uint64_t write = removals.front().To - removals.front().Length;
    for (size_t index = 0; index < removals.size(); ++index) {
        const uint64_t from = removals[index].To;
        const uint64_t to =
            index + 1 < removals.size() ? removals[index + 1].To - removals[index + 1].Length : m_Written;
        std::memmove(m_Buffer + write, m_Buffer + from, to - from);
        write += to - from;
    }
    m_Written = write;
    for (auto& [label, offset] : m_Labels) {
        offset -= Shift(removals, offset);
    }
    std::vector<FixupRecord> kept;
    kept.reserve(m_Fixups.size());
    for (size_t index = 0; index < m_Fixups.size(); ++index) {
        if (!dropped[index]) {
            FixupRecord fixup = m_Fixups[index];
            fixup.Position -= Shift(removals, fixup.Position);
            fixup.Start -= Shift(removals, fixup.Start);
            kept.push_back(fixup);
        }
    }
    m_Fixups = std::move(kept);
}

void CCodeWriter::WriteLabelDisplacements()
{
    for (const FixupRecord& fixup : m_Fixups) {
        if (!fixup.IsLabel()) {
            continue;
        }
        const uint64_t target = LabelTarget(fixup);
        if (fixup.Short != 0) {
            m_Buffer[fixup.Position] = static_cast<uint8_t>(target - fixup.Position - 1);
        } else {
            Write32(m_Buffer + fixup.Position, target - fixup.Position - 4);
        }
    }
}

void CCodeWriter::WriteOtherDisplacements()
{
    for (const FixupRecord& fixup : m_Fixups) {
        if (fixup.Kind == FixupKind::Constant) {
            uint8_t* instruction = m_Buffer + fixup.Start;
            const uint64_t displacement = fixup.Target - (Address(instruction) + fixup.Length);
            const uint32_t length =
                EncodeInstruction(*fixup.Node, *fixup.Entry, instruction, kScratchLength,
                                  static_cast<int32_t>(static_cast<uint32_t>(displacement)), m_Scratch);
            if (length != fixup.Length) {
                throw EResultCode(kResultFail);
            }
        } else if (fixup.Kind == FixupKind::Absolute) {
            Write32(m_Buffer + fixup.Position, fixup.Target - (Address(m_Buffer) + fixup.Position) - 4);
        }
    }
}

void CCodeWriter::Reset(uint32_t tag)
{
    m_Tag = tag;
    m_NextLabel = 1;
    m_Buffer = nullptr;
    m_Block = nullptr;
    m_Written = 0;
    m_Capacity = 0;
    m_Finished = 0;
    m_Fixups.clear();
    m_Labels.clear();
    m_Pool.Clear();
    // A table that was never attached belongs to a shader that is given up.
    m_DataTable = {};
}

void CCodeWriter::SetBranchOptions(bool shortenBranches, bool dropJumpsToNext)
{
    m_ShortenBranches = shortenBranches;
    m_DropJumpsToNext = dropJumpsToNext;
}

void CCodeWriter::BuildDataTable(const uint32_t* words, uint32_t sizeBytes, uint32_t replication, bool pairOddRows)
{
    constexpr uint32_t kRowWords = 4;
    constexpr uint32_t kRowBytes = kRowWords * sizeof(uint32_t);
    if (!words || sizeBytes < sizeof(uint32_t)) {
        return;
    }
    uint64_t storageBytes = uint64_t{sizeBytes} * replication + kPlacementAlignment;
    storageBytes -= storageBytes % sizeof(uint32_t);
    SDataTable table;
    table.Storage = std::make_unique<uint8_t[]>(storageBytes);
    table.Table = reinterpret_cast<uint8_t*>((Address(table.Storage.get()) + kPlacementAlignment - 1) &
                                             ~(kPlacementAlignment - 1));
    const uint32_t rows = sizeBytes / kRowBytes;
    if (replication == 1) {
        std::memcpy(table.Table, words, sizeBytes);
    } else if (replication > 1) {
        auto* out = reinterpret_cast<uint32_t*>(table.Table);
        for (uint32_t row = 0; row < rows; ++row) {
            const uint32_t* in = words + row * kRowWords;
            uint32_t* rowOut = out + uint64_t{kRowWords} * replication * row;
            const bool paired = pairOddRows && row % 2 == 1;
            for (uint32_t copy = 0; copy < kRowWords * replication; ++copy) {
                if (paired) {
                    const uint32_t half = copy / (2 * replication);
                    rowOut[copy] = in[2 * half + copy % 2];
                } else {
                    rowOut[copy] = in[copy / replication];
                }
            }
        }
    }
    table.Rows = rows * replication;
    m_DataTable = std::move(table);
}

void CCodeWriter::AttachDataTable(JitCodeBlock& block)
{
    block.SetConstantData(Address(m_DataTable.Table));
    block.SetConstantBuffer(std::move(m_DataTable.Storage));
    block.SetConstantSize(m_DataTable.Rows * 16);
    m_DataTable = {};
    m_Pool.Clear();
}

void InitEncoderRuntime()
{
    if (g_RuntimeReady.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard lock(g_RuntimeLock);
    if (!g_RuntimeReady.load(std::memory_order_relaxed)) {
        mirex_tables_init();
        g_RuntimeReady.store(true, std::memory_order_release);
    }
}

} // namespace WGFShaderCompilerEncoder
