#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

class CPrivateResourceManager;

// Points the vertex-buffer and index-buffer images at the bound buffers, and puts those on the batch's allocation
// list. NoCommandSpace when the list is full; Failed for a pitch or an index format that the hardware cannot take.
class CVertexInputBuilder : CRecordEditor {
public:
    CVertexInputBuilder(SWelkStateProcessorContext& record, CPrivateResourceManager& resources)
        : CRecordEditor(record), m_Resources(resources)
    {
    }

    // Rebuilds the slots that the setters marked, and marks the images of those that now differ.
    Status BuildVertexBuffers();
    Status BuildIndexBuffer();

private:
    // Clears invalidatesFetchCache once an entry carries it.
    Status BuildVertexBuffer(uint32_t slot, bool& invalidatesFetchCache);

    CPrivateResourceManager& m_Resources;
};

} // namespace Orrin3D
