/*
 * Turns a stream-output declaration into buffer strides and one compiled copy routine per stream
 * that writes anything. A first pass over the entries finds the buffers in use and their sizes; a
 * second pass, run per stream, lists the register copies and hands them to the generator. The
 * per-stream flags set on the way then decide whether stream 0 is the sole active one.
 */
#include "dudi/codegen/copy_code_generator.h"
#include "dudi/objects/result_codes.h"
#include "dudi/objects/shader.h"

#include <memory>
#include <new>

namespace DUDI {

namespace {

// The components a declaration entry's mask names: the first and how many. Masks that are not one contiguous run
// (and the empty mask) name none.
struct SMaskComponents {
    int32_t First;
    int32_t Count;
};

constexpr SMaskComponents kNoComponents = {-1, -1};
// Indexed by the mask itself, lowest bit first: mask 6 (binary 0110) gives {1, 2}, two components
// starting at the second, while mask 5 (0101) has a hole and gives none.
constexpr SMaskComponents kMaskComponents[16] = {
    kNoComponents, {0, 1},        {1, 1},        {0, 2},        {2, 1}, kNoComponents, {1, 2}, {0, 3},
    {3, 1},        kNoComponents, kNoComponents, kNoComponents, {2, 2}, kNoComponents, {1, 3}, {0, 4},
};

SMaskComponents ComponentsOfMask(uint8_t mask)
{
    return mask < 16 ? kMaskComponents[mask] : kNoComponents;
}

// An entry whose mask names no components writes nothing and takes no room.
uint32_t EntryBytes(const SStreamOutputEntry& entry)
{
    const SMaskComponents components = ComponentsOfMask(entry.RegisterMask);
    return components.Count > 0 ? 4 * static_cast<uint32_t>(components.Count) : 0;
}

} // namespace

uint32_t CStreamOutput::BuildStreamWriters(CCopyCodeGenerator& generator, const SStreamOutputDeclaration& declaration)
{
    uint32_t computed[kStreamCount] = {};
    uint32_t usedBuffers = 0;
    for (uint32_t e = 0; e < declaration.EntryCount; ++e) {
        const SStreamOutputEntry& entry = declaration.Entries[e];
        if (entry.OutputSlot < kStreamCount) {
            // Counted before the flag is set, so several entries for one buffer add to usedBuffers
            // once.
            usedBuffers += m_bufferUsed[entry.OutputSlot] ? 0 : 1;
            m_bufferUsed[entry.OutputSlot] = 1;
            computed[entry.OutputSlot] += EntryBytes(entry);
        }
    }
    // The caller's strides count only if there are at least as many as buffers in use. Otherwise
    // each used buffer gets the sum of its entries: masks 0xF and 0x3 make 16 + 8 = 24 bytes.
    const bool givenSuffice = declaration.Strides && declaration.StrideCount >= usedBuffers;
    for (uint32_t b = 0; b < kStreamCount; ++b) {
        const uint32_t own = m_bufferUsed[b] ? computed[b] : 0;
        m_bufferStrides[b] = givenSuffice && b < declaration.StrideCount ? declaration.Strides[b] : own;
    }

    const std::unique_ptr<SCopyDescriptorList> list(new (std::nothrow) SCopyDescriptorList);
    if (!list) {
        return kOutOfMemory;
    }
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        // The list and the offsets start afresh for each stream, as each stream gets its own
        // routine.
        list->Clear();
        uint32_t offsets[kStreamCount] = {};
        uint8_t mask = 0;
        for (uint32_t e = 0; e < declaration.EntryCount; ++e) {
            const SStreamOutputEntry& entry = declaration.Entries[e];
            const uint32_t b = entry.OutputSlot;
            if (entry.Stream != s || b >= kStreamCount) {
                continue;
            }
            mask |= static_cast<uint8_t>(1u << b);
            const SMaskComponents components = ComponentsOfMask(entry.RegisterMask);
            // A gap copies nothing but still moves the offset below, leaving its bytes unwritten:
            // a gap with mask 0x3 puts the next entry 8 bytes further on.
            if (entry.RegisterIndex != kStreamOutputGap && components.Count > 0) {
                if (list->Count == kCopyDescriptorCapacity) {
                    return kInvalidArgument;
                }
                // The stream-output unit hands the writer a vertex's registers, past the record's header.
                list->Append(b, offsets[b], entry.RegisterIndex, static_cast<uint32_t>(components.First),
                             static_cast<uint32_t>(components.Count), CopyKind::Copy);
            }
            offsets[b] += EntryBytes(entry);
        }
        m_streamBufferMask[s] = mask;
        m_streamActive[s] = 0;
        if (mask != 0) {
            // A failure returns at once. Streams already compiled keep their routines and flags,
            // and this one stays inactive because its flag was cleared above.
            if (const uint32_t result = generator.CompileCopyRoutine(list.get(), m_streams[s].pfnWriteVertex)) {
                return result;
            }
            m_hasOutput = 1;
            m_streamActive[s] = 1;
            for (uint32_t d = 0; d < list->Count; ++d) {
                m_bufferUsed[list->At(d).Destination] = 1;
            }
        }
    }
    m_singleStream = m_streamActive[0] && !m_streamActive[1] && !m_streamActive[2] && !m_streamActive[3] ? 1 : 0;
    return kSuccess;
}

} // namespace DUDI
