/*
 * Allocates the memory records that a shader runs against, links them together and stores values
 * into their fields. Build copies the layout, obtains the blocks, writes the lane masks and
 * pointer defaults, and then puts the block addresses into the instance heads. It has to come
 * first: before it, field stores and reservations throw, while record lookups and thread-id stores
 * find null and do nothing. Three ownership flags tell ReleaseStorage which blocks to free,
 * because a contiguous record is one allocation and split records are many. ApplyThreadLayout
 * later replaces the thread data alone and links the heads again.
 */
#include "brisk/front/contexts/unified_shader_context.h"

#include "brisk/interface/aligned_allocation.h"
#include "brisk/interface/brisk_exception.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace WGFShaderCompiler {

namespace {

// Rounds up to a multiple of kSectionAlignment; an aligned size is unchanged and 0 stays 0.
uint64_t Align64(uint64_t size)
{
    return (size + kSectionAlignment - 1) / kSectionAlignment * kSectionAlignment;
}

uint8_t* AllocateBlock(uint64_t size)
{
    // Sizes are computed in 64 bits, so where size_t is narrower the cast below would cut the size
    // and yield too small a block.
    if (size > std::numeric_limits<size_t>::max()) {
        throw std::bad_alloc();
    }
    void* block = AllocateAligned(static_cast<size_t>(size), kSectionAlignment);
    if (!block) {
        throw std::bad_alloc();
    }
    // The blocks hold the shader's register file: a register the shader reads before writing it reads zero, as on the
    // hardware path, and not what the heap held before.
    std::memset(block, 0, static_cast<size_t>(size));
    return static_cast<uint8_t*>(block);
}

// The memcpy lets the target lie at any byte offset, with no demand on its alignment or on the
// type stored there.
void Store32(uint8_t* at, uint32_t value)
{
    std::memcpy(at, &value, sizeof(value));
}

void Store64(uint8_t* at, uint64_t value)
{
    std::memcpy(at, &value, sizeof(value));
}

// Words of the thread data that SetThreadGroupId writes, by component of the register block.
constexpr uint32_t kThreadIdComponent = 0;
constexpr uint32_t kDispatchIdComponent = 4;
constexpr uint32_t kFlatIndexComponent = 8;

} // namespace

void ThrowTeskFailure(TeskFailure failure)
{
    throw BriskException(BriskCode::Invalid,
                         "Tesk exception in teskContext at line " + std::to_string(static_cast<uint32_t>(failure)));
}

void WriteLaneMaskTable(uint8_t* table)
{
    for (uint32_t row = 0; row < 16; ++row) {
        for (uint32_t lane = 0; lane < 4; ++lane) {
            // Bit k of the row number decides word k. Row 5 (binary 0101) sets words 0 and 2, and
            // its word 2 lies at byte (5 * 4 + 2) * 4 = 88.
            Store32(table + (row * 4 + lane) * 4, (row >> lane) & 1 ? 0xFFFFFFFFu : 0u);
        }
    }
}

template <uint32_t Width>
UnifiedShaderContext<Width>::UnifiedShaderContext(uint32_t section0Size, uint32_t instanceCount)
    : m_InstanceCount(instanceCount), m_Section0Size(std::max(section0Size, InstanceHeadSize(Width)))
{
    if (instanceCount == 0) {
        throw std::bad_alloc();
    }
    // Null marks an instance without storage. Build fills every entry for split records but only
    // entry 0 for a contiguous one.
    m_InstanceHeads.assign(instanceCount, nullptr);
    m_ThreadData.assign(instanceCount, nullptr);
}

template <uint32_t Width>
UnifiedShaderContext<Width>::~UnifiedShaderContext()
{
    ReleaseStorage();
}

template <uint32_t Width>
uint8_t* UnifiedShaderContext<Width>::GetInstanceRecord(uint32_t instance)
{
    return instance < m_InstanceCount ? m_InstanceHeads[instance] : nullptr;
}

template <uint32_t Width>
void UnifiedShaderContext<Width>::Build(const ShaderContextLayout& layout, bool contiguous)
{
    // Tested before anything is released, so a layout that is refused leaves the existing records
    // and their layout as they were.
    if (m_Section0Size < layout.GetSectionSize(0)) {
        ThrowTeskFailure(TeskFailure::HeadTooSmall);
    }
    // The record works on its own copy, which ReserveFieldStorage and ApplyThreadLayout change
    // later without touching the caller's layout.
    m_Layout = layout;
    ReleaseStorage();
    // The lane-mask table is written whatever section 1 the layout describes.
    const uint64_t fieldBlockSize = std::max(layout.GetSectionSize(1), kLaneMaskTableSize);
    if (contiguous) {
        const uint64_t fieldStart = Align64(m_Section0Size);
        const uint64_t threadStart = fieldStart + Align64(fieldBlockSize);
        // The order is head, field block, thread data, with the first two padded so that the next
        // section starts aligned. There is room for a single thread-data block, whatever the
        // group's dimensions, and m_ThreadDataBytes records that limit for the later stores.
        uint8_t* block = AllocateBlock(threadStart + layout.GetSectionSize(2));
        // Only the heads are marked as owned: the field block and the thread data point into the
        // allocation that starts at head 0, and must not be freed on their own.
        m_OwnsInstanceHeads = true;
        m_InstanceHeads[0] = block;
        m_FieldBlock = block + fieldStart;
        m_ThreadData[0] = block + threadStart;
        m_ThreadDataBytes = layout.GetSectionSize(2);
    } else {
        // Set before the allocations so that, when one of them throws, ReleaseStorage still frees
        // the blocks already obtained. AllocateThreadData also refuses to run without its flag.
        m_OwnsFieldBlock = m_OwnsInstanceHeads = m_OwnsThreadData = true;
        m_FieldBlock = AllocateBlock(fieldBlockSize);
        for (uint8_t*& head : m_InstanceHeads) {
            head = AllocateBlock(m_Section0Size);
        }
        AllocateThreadData();
    }
    WriteLaneMaskTable(m_FieldBlock);
    // Other kinds of field keep the zeros from AllocateBlock until they are stored to. SetField
    // needs m_FieldBlock, so this has to follow the allocation.
    for (uint32_t number = 0; number < m_Layout.GetFieldCount(); ++number) {
        const SFieldRecord& field = m_Layout.GetField(number);
        if (field.Kind == static_cast<uint32_t>(FieldKind::DefaultedPointer)) {
            SetField(number, field.DefaultValue);
        }
    }
    for (uint8_t* head : m_InstanceHeads) {
        if (head) {
            Store64(head + InstanceHead::FieldBlock, reinterpret_cast<uint64_t>(m_FieldBlock));
        }
    }
    LinkThreadData();
}

// Null for a number past the layout's fields. The callers differ in what they make of it: a
// reservation throws, the stores ignore it, and the lookups return null or kNoFirstOffset.
template <uint32_t Width>
const SFieldRecord* UnifiedShaderContext<Width>::Field(uint32_t field) const
{
    return field < m_Layout.GetFieldCount() ? &m_Layout.GetField(field) : nullptr;
}

template <uint32_t Width>
int32_t UnifiedShaderContext<Width>::ReserveFieldStorage(uint32_t field, uint32_t size)
{
    if (!m_FieldBlock) {
        ThrowTeskFailure(TeskFailure::ReservationBeforeBuild);
    }
    const SFieldRecord* record = Field(field);
    if (!record) {
        ThrowTeskFailure(TeskFailure::ReservationFieldUnknown);
    }
    if (record->Kind != static_cast<uint32_t>(FieldKind::Section0Reservation)) {
        ThrowTeskFailure(TeskFailure::ReservationFieldKind);
    }
    // The heads were allocated with their construction-time size: a block that does not fit them is refused.
    const uint64_t end = uint64_t{m_Layout.GetSectionSize(0)} + size;
    if (end > m_Section0Size) {
        throw BriskException(BriskCode::Invalid, "Tesk exception in teskContext: a reservation of " +
                                                     std::to_string(size) + " bytes does not fit the instance head");
    }
    // Section 0 grows in the record's own layout, so the next reservation is measured against the
    // new size. The head block itself is never reallocated.
    Store32(m_FieldBlock + record->Offset, m_Layout.AllocateInSection0(size, 0));
    return 0;
}

template <uint32_t Width>
int32_t UnifiedShaderContext<Width>::SetField(uint32_t field, uint64_t value)
{
    if (!m_FieldBlock) {
        ThrowTeskFailure(TeskFailure::FieldStoreBeforeBuild);
    }
    const SFieldRecord* record = Field(field);
    if (!record) {
        return 0;
    }
    // The meaning of the value depends on the field's kind: for Data it is the address of the
    // bytes to copy, for the pointer kinds it is the word to store.
    switch (static_cast<FieldKind>(record->Kind)) {
    case FieldKind::Data:
        // The caller must have Size readable bytes at that address during the call; the address
        // itself is not kept.
        std::memcpy(m_FieldBlock + record->Offset, reinterpret_cast<const void*>(value), record->Size);
        break;
    case FieldKind::Pointer:
    case FieldKind::DefaultedPointer:
        Store64(m_FieldBlock + record->Offset, value);
        break;
    case FieldKind::Section0Reservation:
        ThrowTeskFailure(TeskFailure::FieldStoreToReservation);
    }
    return 0;
}

template <uint32_t Width>
uint8_t* UnifiedShaderContext<Width>::GetFieldAddress(uint32_t field)
{
    const SFieldRecord* record = Field(field);
    if (!m_FieldBlock || !record) {
        return nullptr;
    }
    const auto kind = static_cast<FieldKind>(record->Kind);
    // Defaulted pointers and reservations give null, just as an unknown field does, so null does
    // not tell the caller which of these it was.
    return kind == FieldKind::Data || kind == FieldKind::Pointer ? m_FieldBlock + record->Offset : nullptr;
}

template <uint32_t Width>
uint32_t UnifiedShaderContext<Width>::GetFieldOffset(uint32_t field)
{
    const SFieldRecord* record = Field(field);
    return record ? record->Offset : kNoFirstOffset;
}

template <uint32_t Width>
int32_t UnifiedShaderContext<Width>::SetFieldValue32(uint32_t field, uint32_t value)
{
    if (!m_FieldBlock) {
        ThrowTeskFailure(TeskFailure::ValueStoreBeforeBuild);
    }
    if (const SFieldRecord* record = Field(field)) {
        Store64(m_FieldBlock + record->Offset, value);
    }
    return 0;
}

template <uint32_t Width>
uint64_t UnifiedShaderContext<Width>::ThreadCount() const
{
    uint32_t x, y, z;
    m_Layout.GetThreadGroupDims(x, y, z);
    return uint64_t{x} * y * z;
}

template <uint32_t Width>
uint64_t UnifiedShaderContext<Width>::ThreadBlockCount() const
{
    const uint64_t threads = ThreadCount();
    // At width 8, 64 threads give 8 blocks, while a group of 5 threads still gets one.
    return threads < 2 ? 1 : std::max<uint64_t>(threads / Width, 1);
}

template <uint32_t Width>
void UnifiedShaderContext<Width>::SetThreadGroupId(const uint32_t id[3], uint32_t instance)
{
    uint8_t* head = GetInstanceRecord(instance);
    uint8_t* threadData = instance < m_InstanceCount ? m_ThreadData[instance] : nullptr;
    if (!head || !threadData) {
        return;
    }
    for (uint32_t axis = 0; axis < 3; ++axis) {
        for (uint32_t lane = 0; lane < Width; ++lane) {
            // One register per axis, with the same id in every lane. At width 4, the y id for lane
            // 2 goes to word 1 * 4 + 2 = 6, which is byte 24.
            Store32(head + InstanceHead::ThreadGroupId + (axis * Width + lane) * 4, id[axis]);
        }
    }
    uint32_t dims[3];
    m_Layout.GetThreadGroupDims(dims[0], dims[1], dims[2]);
    const uint64_t blockSize = m_Layout.GetSectionSize(2);
    // A value is written only where its block has room for it: thread data smaller than the id registers, or fewer
    // blocks than the group's threads need, keep the values out rather than spill past the block or the allocation.
    const auto write = [&](uint64_t block, uint32_t component, uint32_t lane, uint32_t value) {
        // Components are stored lane by lane: at width 4, component 5 in lane 2 lies at byte (5 *
        // 4 + 2) * 4 = 88 of its block.
        const uint64_t offset = (uint64_t{component} * Width + lane) * 4;
        if (offset + 4 <= blockSize && block + offset + 4 <= m_ThreadDataBytes) {
            Store32(threadData + block + offset, value);
        }
    };
    uint32_t thread = 0;
    for (uint32_t z = 0; z < dims[2]; ++z) {
        for (uint32_t y = 0; y < dims[1]; ++y) {
            // Threads are numbered with x running fastest. In a 4 x 2 x 1 group, thread (1, 1, 0)
            // is number 5, which at width 4 means block 1, lane 1.
            for (uint32_t x = 0; x < dims[0]; ++x, ++thread) {
                const uint64_t block = uint64_t{thread / Width} * blockSize;
                const uint32_t lane = thread % Width;
                const uint32_t threadId[3] = {x, y, z};
                for (uint32_t axis = 0; axis < 3; ++axis) {
                    write(block, kThreadIdComponent + axis, lane, threadId[axis]);
                    // The position in the whole dispatch: with 8 threads on an axis, group 2 and
                    // thread 3 give 8 * 2 + 3 = 19.
                    write(block, kDispatchIdComponent + axis, lane, dims[axis] * id[axis] + threadId[axis]);
                }
                write(block, kFlatIndexComponent, lane, thread);
            }
        }
    }
}

template <uint32_t Width>
void UnifiedShaderContext<Width>::ResetThreadData(uint32_t instance)
{
    uint8_t* threadData = instance < m_InstanceCount ? m_ThreadData[instance] : nullptr;
    if (!threadData) {
        return;
    }
    const uint64_t blockSize = m_Layout.GetSectionSize(2);
    // The bytes below the section's first offset survive the reset. Without the clamp, an offset
    // beyond the block would make blockSize - first wrap to a huge length.
    const uint64_t first = std::min<uint64_t>(m_Layout.GetSectionFirstOffset(2), blockSize);
    // The allocation limits the count, as a contiguous record holds one block even when the group
    // would use more. A block size of 0 is sorted out before the division.
    const uint64_t blocks = blockSize ? std::min(ThreadBlockCount(), m_ThreadDataBytes / blockSize) : 0;
    for (uint64_t block = 0; block < blocks; ++block) {
        std::memset(threadData + block * blockSize + first, 0, blockSize - first);
    }
}

template <uint32_t Width>
void UnifiedShaderContext<Width>::ApplyThreadLayout(const ShaderContextLayout& layout)
{
    if (!m_OwnsThreadData) {
        ThrowTeskFailure(TeskFailure::ThreadLayoutNotSplit);
    }
    uint32_t ownDims[3], newDims[3];
    m_Layout.GetThreadGroupDims(ownDims[0], ownDims[1], ownDims[2]);
    layout.GetThreadGroupDims(newDims[0], newDims[1], newDims[2]);
    const bool unchanged =
        std::equal(ownDims, ownDims + 3, newDims) && layout.GetSectionSize(2) == m_Layout.GetSectionSize(2);
    // After a failed allocation the layout already matches but the pointers are null, so equal
    // sizes alone do not justify returning early.
    const bool allocated = std::all_of(m_ThreadData.begin(), m_ThreadData.end(), [](uint8_t* data) { return data; });
    if (unchanged && allocated) {
        return;
    }
    // The layout has to change first, because AllocateThreadData and LinkThreadData take their
    // sizes from it. New blocks are zeroed, so thread ids stored earlier must be stored again.
    m_Layout.SetThreadGroupDims(newDims[0], newDims[1], newDims[2]);
    m_Layout.SetThreadDataSize(layout.GetSectionSize(2));
    FreeThreadData();
    try {
        AllocateThreadData();
    } catch (...) {
        // Some instances may have received a block before the failure. Freeing these too leaves
        // all instances in the same state, and relinking replaces the freed addresses in the
        // heads.
        FreeThreadData();
        LinkThreadData();
        throw;
    }
    LinkThreadData();
}

template <uint32_t Width>
void UnifiedShaderContext<Width>::AllocateThreadData()
{
    if (!m_OwnsThreadData) {
        ThrowTeskFailure(TeskFailure::ThreadDataNotSplit);
    }
    const uint64_t threads = ThreadCount();
    const uint64_t blockSize = m_Layout.GetSectionSize(2);
    // The product must fit in 64 bits. Testing for more than one thread first also keeps a group
    // of 0 threads from dividing by zero.
    if (threads > 1 && blockSize > std::numeric_limits<uint64_t>::max() / threads) {
        throw std::bad_alloc();
    }
    // Room for one block per thread, at least as many as ThreadBlockCount reports: 64 threads at
    // width 8 get 64 blocks and use 8.
    const uint64_t size = threads > 1 ? blockSize * threads : blockSize;
    m_ThreadDataBytes = size;
    for (uint8_t*& data : m_ThreadData) {
        data = AllocateBlock(size);
    }
}

// A head whose instance has no thread data gets null words, never the address of a freed block.
template <uint32_t Width>
void UnifiedShaderContext<Width>::LinkThreadData()
{
    const uint64_t end = m_Layout.GetSectionSize(2) * ThreadBlockCount();
    for (uint32_t instance = 0; instance < m_InstanceCount; ++instance) {
        uint8_t* head = m_InstanceHeads[instance];
        if (!head) {
            continue;
        }
        const auto data = reinterpret_cast<uint64_t>(m_ThreadData[instance]);
        Store64(head + InstanceHead::ThreadData, data);
        Store64(head + InstanceHead::ThreadDataCopy, data);
        Store64(head + InstanceHead::ThreadDataEnd, data ? data + end : 0);
    }
}

template <uint32_t Width>
void UnifiedShaderContext<Width>::FreeThreadData()
{
    for (uint8_t*& data : m_ThreadData) {
        FreeAligned(data);
        data = nullptr;
    }
    m_ThreadDataBytes = 0;
}

// Can run repeatedly, since each flag is cleared once its blocks are freed. Both the destructor
// and a second Build depend on this.
template <uint32_t Width>
void UnifiedShaderContext<Width>::ReleaseStorage()
{
    if (m_OwnsFieldBlock) {
        FreeAligned(m_FieldBlock);
        m_OwnsFieldBlock = false;
    }
    // Cleared even when the block was part of a contiguous record, because a null field block is
    // how the stores recognise a record that is not built.
    m_FieldBlock = nullptr;
    if (m_OwnsInstanceHeads) {
        for (uint8_t*& head : m_InstanceHeads) {
            FreeAligned(head);
            head = nullptr;
        }
        m_OwnsInstanceHeads = false;
    }
    if (m_OwnsThreadData) {
        FreeThreadData();
        m_OwnsThreadData = false;
    }
    // A contiguous record's thread data lies inside its one block.
    std::fill(m_ThreadData.begin(), m_ThreadData.end(), nullptr);
    m_ThreadDataBytes = 0;
}

// The member definitions are in this source file, so only the widths instantiated here can be
// linked against.
template class UnifiedShaderContext<1>;
template class UnifiedShaderContext<4>;
template class UnifiedShaderContext<8>;

} // namespace WGFShaderCompiler
