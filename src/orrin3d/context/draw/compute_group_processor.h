#pragma once

#include "orrin3d/hardware/work_commands.h"
#include "orrin3d/transport/private_resource.h"

namespace Orrin3D {

class CContext;

// Writes dispatches, on Ryss. The caller emits the compute state, reserves the matching size, and commits what was
// written; after a failure it commits nothing. One call writes the whole dispatch.
class CRyssComputeGroupProcessor : public Plinth::CObject<CAllocator> {
public:
    explicit CRyssComputeGroupProcessor(CContext& context) : m_Context(context) {}
    Status Initialize();

    void SetPredicateEnable(bool enable) { m_Predicated = enable; }

    uint32_t GetDispatchSize() const;
    Status EmitDispatch(CCommandWriter& writer, uint32_t x, uint32_t y, uint32_t z);

    // The three group counts are read from the buffer.
    uint32_t GetDispatchIndirectSize() const;
    Status EmitDispatchIndirect(CCommandWriter& writer, CResource& arguments, uint32_t offset);

private:
    Status WriteWalk(CCommandWriter& writer, const WalkerCommand& walker);
    void PredicateOnGroupCounts(CCommandWriter& writer, SAllocationAddress counts) const;

    CContext& m_Context;
    bool m_Predicated = false;

    // Keeps the application's predicate while an indirect dispatch uses the register.
    Plinth::CRef<CPrivate2DResource> m_Scratch;
};

} // namespace Orrin3D
