/*
 * Decodes a batch dword by dword into commands whose tags are resolved to memory from the batch's
 * allocation list. The constructor consumes the header; each call of Next then stores the surface
 * and binding table records it meets in the held state and returns at the first command.
 * NextFenceWrite walks the same dwords without touching any state and stops only at fence page
 * writes and the batch end. Both advance one shared position that never moves back, and the checks
 * rely on Fail not returning.
 */
#include "host/gpu/commands/batch_reader.h"

#include <algorithm>

#include "host/gpu/fault.h"

namespace Host::Gpu {
namespace {

constexpr uint32_t kHeaderDwords = 4;
constexpr uint32_t kRenderBatch = 0x00030AEB;
constexpr uint32_t kComputeBatch = 0x00060AEB;
constexpr uint32_t kSurfaceRecord = 0xF8FF0002;
constexpr uint32_t kSurfaceTagDwords = 4;
// Taken from the record's own array, so the copy in ReadSurface fits it exactly.
constexpr uint32_t kSurfaceStateDwords = std::tuple_size_v<decltype(SSurfaceRecord::State)>;
constexpr uint32_t kBindingTableRecord = 0xF8FE0000;
constexpr uint32_t kBindingTableHeaderDwords = 2;
constexpr uint32_t kStateAreaUnit = 32;
constexpr uint32_t kRangeDwords = 3;

// The tag size that a command's format calls for, header included. Format and Dwords must already
// be set: with Ranges, a command of 8 dwords and entries of 4 needs 1 + 3 * 2 = 7.
uint32_t TagDwords(const SCommand& command)
{
    switch (command.Format->Addresses) {
    case Tag::None:
        return 0;
    case Tag::Range:
        return 1 + kRangeDwords;
    case Tag::Ranges:
        return 1 + kRangeDwords * static_cast<uint32_t>(command.Dwords.size() / command.Format->EntryDwords);
    default:
        return 3;
    }
}

// The two record headers have bit 31 set as well, so a caller must compare with them before asking
// this.
bool IsTag(uint32_t header)
{
    return Bit(header, 31);
}

// A tag's header gives its length as the commands' do, less two.
uint32_t TagLength(uint32_t header)
{
    return Bits(header, 0, 7) + 2;
}

// The allocation that a tag's dword names first; a dword of bases names a second in its high half.
uint32_t LowAllocation(uint32_t dword)
{
    return Bits(dword, 0, 15);
}

// The low half is the table's offset in units of 32 bytes: 0x00030002 means three entries at byte
// 64.
uint32_t BindingTableEntries(uint32_t place)
{
    return Bits(place, 16, 31);
}

bool WritesValue(Command kind)
{
    return kind == Command::StoreValue || kind == Command::PipeControl;
}

} // namespace

CBatchReader::CBatchReader(const SBatch& batch)
    : m_Batch(batch), m_Size(static_cast<uint32_t>(batch.Commands.size() / 4))
{
    if (batch.Commands.size() % 4 != 0 || m_Size < kHeaderDwords) {
        Fail("a batch of %u bytes", static_cast<uint32_t>(batch.Commands.size()));
    }
    const uint32_t first = Take(kHeaderDwords)[0];
    if (first != kRenderBatch && first != kComputeBatch) {
        Fail("the batch starts with 0x%08x instead of a batch header", first);
    }
}

// Returns false once the dwords are used up. Zero dwords between items are passed over.
bool CBatchReader::Next(CHeldState& state, SCommand& command)
{
    while (m_Position < m_Size) {
        m_Start = m_Position;
        command.Format = nullptr;
        switch (Peek()) {
        case 0:
            ++m_Position;
            break;
        case kSurfaceRecord:
            ReadSurface(state);
            break;
        case kBindingTableRecord:
            ReadBindingTable(state);
            break;
        default:
            ReadCommand(state.GetGeneration(), command);
            return true;
        }
    }
    return false;
}

bool CBatchReader::NextFenceWrite(Generation generation, SCommand& command)
{
    while (m_Position < m_Size) {
        m_Start = m_Position;
        command.Format = nullptr;
        const uint32_t first = Peek();
        if (first == 0) {
            Skip(1);
        } else if (first == kSurfaceRecord) {
            // The lengths skipped for records must match what ReadSurface and ReadBindingTable
            // take, or the walk loses its place.
            Skip(kSurfaceTagDwords + kSurfaceStateDwords);
        } else if (first == kBindingTableRecord) {
            Skip(kBindingTableHeaderDwords + BindingTableEntries(PeekAt(m_Position + 1)));
        } else {
            // An untagged command has its header at the current position; behind a tag of 3 dwords
            // it is 3 further on.
            const uint32_t tag = IsTag(first) ? TagLength(first) : 0;
            const uint32_t header = PeekAt(m_Position + tag);
            const SCommandFormat& format = FindCommand(generation, header);
            // The tag test has to come before the peek, because without a tag the next dword
            // belongs to the command itself or to whatever follows it.
            const bool writesFencePage =
                WritesValue(format.Kind) && tag != 0 && LowAllocation(PeekAt(m_Position + 1)) == kFencePage;
            if (writesFencePage || format.Kind == Command::BatchEnd) {
                ReadCommand(generation, command);
                return true;
            }
            // The length is still checked, but the allocations of a skipped command are not looked
            // up.
            Skip(tag + CheckedLength(format, header));
        }
    }
    return false;
}

void CBatchReader::Skip(uint32_t dwords)
{
    // The position never exceeds the size, so the remainder cannot wrap, whereas position plus
    // dwords could. Asking for 5 dwords with 3 left reports 2.
    if (dwords > m_Size - m_Position) {
        Fail("the batch ends %u dwords too early", dwords - (m_Size - m_Position));
    }
    m_Position += dwords;
}

std::vector<uint32_t> CBatchReader::Take(uint32_t dwords)
{
    if (dwords > m_Size - m_Position) {
        Fail("the batch ends %u dwords too early", dwords - (m_Size - m_Position));
    }
    std::vector<uint32_t> taken(dwords);
    // The commands are a span of bytes with no promised alignment, hence memcpy instead of a cast.
    std::memcpy(taken.data(), m_Batch.Commands.data() + 4 * m_Position, 4 * dwords);
    m_Position += dwords;
    return taken;
}

uint32_t CBatchReader::Peek() const
{
    return PeekAt(m_Position);
}

uint32_t CBatchReader::PeekAt(uint32_t position) const
{
    if (position >= m_Size) {
        Fail("the batch ends after a tag");
    }
    uint32_t dword;
    std::memcpy(&dword, m_Batch.Commands.data() + 4 * position, 4);
    return dword;
}

// Index 0 gives null memory without a fault; any other index must name a listed allocation that is
// not null. The copy shares ownership, so state built from it can outlive the batch.
SMemory CBatchReader::Allocation(uint32_t index) const
{
    if (index == 0) {
        return {};
    }
    if (index >= m_Batch.Allocations.size() || m_Batch.Allocations[index].IsNull()) {
        Fail("allocation %u is not in the batch's list", index);
    }
    return m_Batch.Allocations[index];
}

void CBatchReader::ReadSurface(CHeldState& state)
{
    const std::vector<uint32_t> tag = Take(kSurfaceTagDwords);
    SSurfaceRecord record;
    std::ranges::copy(Take(kSurfaceStateDwords), record.State.begin());
    record.Data = {Allocation(Bits(tag[1], 16, 31)), tag[2]};
    // On Welk the auxiliary field is not looked up at all, so its bits cannot cause a fault there.
    record.Auxiliary = state.IsWelk() ? SMemory{} : Allocation(Bits(tag[3], 4, 19));
    record.IsTargetForm = Bit(tag[3], 0);
    state.SetSurface(Bits(tag[1], 0, 15) * kStateAreaUnit, std::move(record));
}

void CBatchReader::ReadBindingTable(CHeldState& state)
{
    const uint32_t place = Take(kBindingTableHeaderDwords)[1];
    if (BindingTableEntries(place) == 0) {
        Fail("a binding table without entries");
    }
    state.SetBindingTable(Bits(place, 0, 15) * kStateAreaUnit, Take(BindingTableEntries(place)));
}

void CBatchReader::ReadCommand(Generation generation, SCommand& command)
{
    std::vector<uint32_t> tag;
    if (IsTag(Peek())) {
        tag = Take(TagLength(Peek()));
        // A tag must stand directly before a command with the same code; a second tag or a record
        // in between faults.
        if (IsTag(Peek()) || CodeOf(Peek()) != CodeOf(tag[0])) {
            Fail("tag 0x%08x is followed by 0x%08x instead of its command", tag[0], Peek());
        }
    }
    command.Format = &FindCommand(generation, Peek());
    command.Dwords = Take(CheckedLength(*command.Format, Peek()));
    // Dwords had to be taken first, since the expected size can depend on them. A command without
    // a tag passes only if its format has Tag::None.
    if (tag.size() != TagDwords(command)) {
        Fail("its tag has %u dwords instead of %u", static_cast<uint32_t>(tag.size()), TagDwords(command));
    }
    ResolveTag(tag, command);
}

void CBatchReader::ResolveTag(const std::vector<uint32_t>& tag, SCommand& command) const
{
    const auto low = [&](size_t dword) { return Allocation(LowAllocation(tag[dword])); };
    command.Addresses.clear();
    switch (command.Format->Addresses) {
    case Tag::None:
        break;
    case Tag::Address:
        command.Addresses = {{low(1), tag[2]}};
        break;
    case Tag::Bases:
        // Three bases come from two dwords: 0x00050004 in the first names allocations 4 and 5, and
        // the low half of the second names the last.
        command.Addresses = {{low(1)}, {Allocation(Bits(tag[1], 16, 31))}, {low(2)}};
        break;
    case Tag::Range:
    case Tag::Ranges:
        // Each group is allocation, size, offset, so a tag of 7 dwords has groups at 1 and 4.
        for (size_t first = 1; first < tag.size(); first += kRangeDwords) {
            const SAddress buffer = {low(first), tag[first + 2], tag[first + 1]};
            if (!buffer.IsNull()) {
                // Called only for its bounds check; the span is dropped.
                buffer.Allocation.At(buffer.Offset, buffer.Size, "the buffer");
            }
            // A null buffer still gets an entry, with its offset and size cleared, so that
            // addresses keep the order and number of the tag's groups.
            command.Addresses.push_back(buffer.IsNull() ? SAddress{} : buffer);
        }
    }
}

} // namespace Host::Gpu
