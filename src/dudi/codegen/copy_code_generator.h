// Generates the straight-line routines that pack shader registers into records: the header and position of a vertex
// handed to the graphics processor, the pixel shader's inputs, the stream-output writers. Each routine is described by
// a list of copy descriptors made once per shader object.
#pragma once

#include "dudi/codegen/encoder_guard.h"

#include "platform/process.h"

#include <cstdint>

namespace DUDI {

struct SCopyRoutine;

enum class CopyKind : uint32_t { Copy = 0, Zero = 2 };

// The source entry of register 0: entries 0 and 1 of a vertex record are its header.
constexpr uint32_t kFirstRegisterEntry = 2;

// The source array holds 16-byte entries: for a vertex record entries 0 and 1 are its header, entry r + 2 register r.
struct SCopyDescriptor {
    uint32_t Destination;       // 0 to 3, in the routine's pointer table
    uint32_t DestinationOffset; // bytes
    uint32_t SourceEntry;
    uint32_t SourceComponent; // the first, 0 to 3
    uint32_t Count;           // 32-bit components, 1 to 4; a copy of 4 reads an aligned entry
    uint32_t Kind;            // CopyKind
};
static_assert(sizeof(SCopyDescriptor) == 24);

constexpr uint32_t kCopyDescriptorCapacity = 128;

struct SCopyDescriptorList {
    SCopyDescriptor Descriptors[kCopyDescriptorCapacity];
    uint32_t Count;

    void Clear();
    // The caller keeps to the capacity.
    void Append(uint32_t destination, uint32_t destinationOffset, uint32_t sourceEntry, uint32_t sourceComponent,
                uint32_t count, CopyKind kind);
    [[nodiscard]] const SCopyDescriptor& At(uint32_t index) const { return Descriptors[index]; }
};
static_assert(sizeof(SCopyDescriptorList) == 3072 + 4);

// The generated routine's one argument: destinations 0 to 3, then the source array.
struct SCopyPointers {
    void* Destinations[4];
    const void* Source;
};
using CopyRoutineEntry = void(ZOQ_MS_ABI*)(const SCopyPointers* pointers);

class CCopyCodeGenerator {
public:
    // Makes the encoder: 0, or 0x8007000E.
    [[nodiscard]] uint32_t Initialize() { return m_Encoder.Initialize(); }
    // Writes the routine into the target's block and stores its address: 0, or the failure. The descriptors are
    // emitted by destination, then offset; of two with the same pair the first stays. A null or empty list gives a
    // routine that only returns.
    [[nodiscard]] uint32_t CompileCopyRoutine(const SCopyDescriptorList* list, SCopyRoutine& target);

private:
    CGeneratorEncoder m_Encoder;
};

} // namespace DUDI
