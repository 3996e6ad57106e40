/*
 * Copies byte ranges in vectors of 16 bytes and blocks of 128, with words and single bytes for
 * what is left. The looping helpers take both pointers by reference and leave them just past what
 * they copied, so a public function can chain them. CopyBlocks and CopySmall take their count by
 * value, so the caller must keep track of the bytes left, whereas StreamVectors lowers the
 * caller's count itself.
 */
#include "plinth/memory_copy.h"

#include <cstring>
#include <emmintrin.h>

namespace Plinth {
namespace {

constexpr size_t kVectorSize = sizeof(__m128i);
constexpr size_t kVectorsPerBlock = 8;
constexpr size_t kBlockSize = kVectorsPerBlock * kVectorSize;

__m128i Load(const char* source)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
}

// The destination must be 16-byte aligned, as _mm_stream_si128 faults otherwise; the source may
// lie anywhere. What is too short for Count vectors stays in byteCount for the next step: of 300
// bytes, a Count of 8 takes 256, a Count of 1 then takes 32, and 12 are left.
template <size_t Count>
void StreamVectors(char*& destination, const char*& source, size_t& byteCount)
{
    for (; byteCount >= Count * kVectorSize; byteCount -= Count * kVectorSize) {
#pragma GCC unroll 8
        for (size_t i = 0; i < Count; ++i, destination += kVectorSize, source += kVectorSize) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(destination), Load(source));
        }
    }
}

void Store(char* destination, __m128i value)
{
    _mm_store_si128(reinterpret_cast<__m128i*>(destination), value);
}

// Words, then bytes: what is left after the vectors, or the head that aligns the destination.
void CopySmall(char*& destination, const char*& source, size_t byteCount)
{
    for (; byteCount >= sizeof(uint32_t); byteCount -= sizeof(uint32_t)) {
        std::memcpy(destination, source, sizeof(uint32_t));
        destination += sizeof(uint32_t);
        source += sizeof(uint32_t);
    }
    for (; byteCount != 0; --byteCount) {
        *destination++ = *source++;
    }
}

// Eight loads before eight stores, so that the loads of a block overlap. The destination is aligned.
template <bool kAlignedSource>
void CopyBlocks(char*& destination, const char*& source, size_t blockCount)
{
    for (; blockCount != 0; --blockCount, destination += kBlockSize, source += kBlockSize) {
        __m128i vectors[kVectorsPerBlock];
#pragma GCC unroll 8
        for (size_t i = 0; i < kVectorsPerBlock; ++i) {
            const auto* from = reinterpret_cast<const __m128i*>(source + i * kVectorSize);
            // The aligned load faults on an address that is not a multiple of 16, so the caller
            // tests the source before it picks the template argument.
            vectors[i] = kAlignedSource ? _mm_load_si128(from) : _mm_loadu_si128(from);
        }
#pragma GCC unroll 8
        for (size_t i = 0; i < kVectorsPerBlock; ++i) {
            Store(destination + i * kVectorSize, vectors[i]);
        }
    }
}

} // namespace

void MemCopyAligned16(void* destination, const void* source, size_t byteCount)
{
    auto* to = static_cast<char*>(destination);
    auto* from = static_cast<const char*>(source);
    if (byteCount < kVectorSize) {
        if (byteCount != 0) {
            std::memcpy(to, from, byteCount);
        }
        return;
    }
    if (byteCount < kBlockSize) {
        for (; byteCount >= kVectorSize; byteCount -= kVectorSize, to += kVectorSize, from += kVectorSize) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), Load(from));
        }
        CopySmall(to, from, byteCount);
        return;
    }
    // The distance to the next multiple of 16: an address 5 past a boundary gives 11, and an
    // aligned one gives 0 and skips the step. At least 128 bytes are left here, so taking off at
    // most 15 cannot wrap the count.
    if (const size_t head = -reinterpret_cast<uintptr_t>(to) % kVectorSize) {
        CopySmall(to, from, head);
        byteCount -= head;
    }
    // Tested only now, because the head has moved the source too.
    if (reinterpret_cast<uintptr_t>(from) % kVectorSize == 0) {
        CopyBlocks<true>(to, from, byteCount / kBlockSize);
    } else {
        CopyBlocks<false>(to, from, byteCount / kBlockSize);
    }
    byteCount %= kBlockSize;
    for (; byteCount >= kVectorSize; byteCount -= kVectorSize, to += kVectorSize, from += kVectorSize) {
        Store(to, Load(from));
    }
    CopySmall(to, from, byteCount);
}

void MemCopyMaskedHead(void* destination, const void* source, size_t byteCount)
{
    auto* to = static_cast<char*>(destination);
    auto* from = static_cast<const char*>(source);
    if (byteCount >= kVectorSize) {
        // One masked store brings the destination to a vector boundary.
        if (const size_t head = -reinterpret_cast<uintptr_t>(to) % kVectorSize) {
            const __m128i positions = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            // The load reads a full 16 bytes, which the check on byteCount allows. Only positions
            // below head are written: a head of 3 stores bytes 0, 1 and 2.
            _mm_maskmoveu_si128(Load(from), _mm_cmplt_epi8(positions, _mm_set1_epi8(static_cast<char>(head))), to);
            to += head;
            from += head;
            byteCount -= head;
        }
        StreamVectors<kVectorsPerBlock>(to, from, byteCount);
        StreamVectors<1>(to, from, byteCount);
    }
    // Fewer than 16 bytes are left here, so this ends in a plain memcpy or does nothing.
    MemCopyAligned16(to, from, byteCount);
}

void MemCopy2D(void* destination, size_t destinationPitch, const void* source, size_t sourcePitch, size_t bytesPerRow,
               uint32_t rowCount)
{
    // Rows without gaps on both sides form one range. Equal pitches wider than a row do not
    // qualify, since one copy would overwrite the gaps.
    if (destinationPitch == bytesPerRow && sourcePitch == bytesPerRow) {
        MemCopyAligned16(destination, source, bytesPerRow * rowCount);
        return;
    }
    for (size_t row = 0; row < rowCount; ++row) {
        MemCopyAligned16(static_cast<char*>(destination) + row * destinationPitch,
                         static_cast<const char*>(source) + row * sourcePitch, bytesPerRow);
    }
}

} // namespace Plinth
