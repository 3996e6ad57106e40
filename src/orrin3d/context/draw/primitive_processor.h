#pragma once

#include "orrin3d/hardware/command.h"
#include "orrin3d/transport/resource.h"

namespace Orrin3D {

class CContext;

struct SDrawParameters {
    bool Indexed = false;
    uint32_t VertexCount = 0; // or index count, per instance
    uint32_t StartVertex = 0; // or start index
    uint32_t InstanceCount = 1;
    uint32_t StartInstance = 0;
    int32_t BaseVertex = 0;
};

// Writes draws. The caller emits the state, reserves the matching size, and commits what was written; after a failure
// it commits nothing.
class CPublicPrimitiveProcessor : public Plinth::CObject<CAllocator> {
public:
    // The vertex count of a draw that takes it from memory.
    static constexpr uint32_t kUnknownVertexCount = UINT32_MAX;

    explicit CPublicPrimitiveProcessor(CContext& context) : m_Context(context) {}

    // They hold for all later draws. An indirect draw uses only Indexed.
    void SetParameters(const SDrawParameters& parameters) { m_Parameters = parameters; }
    const SDrawParameters& GetParameters() const { return m_Parameters; }
    void SetPredicateEnable(bool enable) { m_Predicated = enable; }
    bool IsPredicateEnabled() const { return m_Predicated; }

    uint32_t GetLastVertexCount() const { return m_LastVertexCount; }

    uint32_t GetDrawSize() const { return GetDrawMultipleSize(1); }
    void EmitDraw(CCommandWriter& writer);

    // Each draw starts where the one before it ended, and so does the next call.
    uint32_t GetDrawMultipleSize(uint32_t count) const;
    void EmitDrawMultiple(CCommandWriter& writer, uint32_t count);

    // Draws what stream output has put into vertex buffer 0.
    virtual uint32_t GetDrawAutoSize() const = 0;
    virtual Status EmitDrawAuto(CCommandWriter& writer) = 0;
    // A recording whose automatic draws are counted when its list runs, from counters that only the batches before
    // the draw's may write: the draw goes at the start of a batch.
    virtual bool CountsRecordedDrawAutoWhenListRuns() const { return false; }

    virtual uint32_t GetDrawIndirectSize() const = 0;
    virtual Status EmitDrawIndirect(CCommandWriter& writer, CResource& arguments, uint32_t offset) = 0;

protected:
    enum class CountSource { Parameters, StreamOutput, Registers };

    virtual void WritePrimitive(CCommandWriter& writer, const SDrawParameters& parameters,
                                CountSource source) const = 0;
    void FinishDraw(CCommandWriter& writer, uint32_t vertexCount);

    CContext& m_Context;
    SDrawParameters m_Parameters;
    bool m_Predicated = false;

private:
    uint32_t m_LastVertexCount = 0;
};

Status CreatePrimitiveProcessor(CContext& context, Plinth::CRef<CPublicPrimitiveProcessor>& processor);

} // namespace Orrin3D
