// The quads of one basic block: their storage (chunks of sixteen, so that a quad never moves once appended), the
// registers the block defines and uses, the liveness and variance of its quads, and the order in which the code
// generators visit them.
#pragma once

#include "brisk/dag/expression_quad.h"
#include "brisk/dag/slot_set.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace WGFShaderCompiler {

class CBasicBlock;
class CDeclarations;

inline constexpr uint32_t kQuadChunkSize = 16;

class CDAGContainer {
public:
    virtual ~CDAGContainer() = default;
    CDAGContainer(const CDAGContainer&) = delete;
    CDAGContainer& operator=(const CDAGContainer&) = delete;

    virtual void ClearDag();
    [[nodiscard]] uint32_t GetQuadIndex(const ExpressionQuad& quad) const
    {
        return static_cast<uint32_t>(quad.m_Index);
    }
    // Quads appended since the last clear, the dead ones included.
    [[nodiscard]] uint32_t GetQuadCount() const { return m_QuadCount; }
    // Sizes the register groups for the phase's registers. Throws std::bad_alloc.
    void InitDag(CDeclarations* declarations, CBasicBlock* owner, uint32_t registerCount);
    void ClearVisited();

    // Group 1: A the components the block defines, B those it uses before defining them.
    [[nodiscard]] SlotSetPair& DefinitionGroup() { return m_Groups[0]; }
    // Group 2: A the components holding a varying value, B those holding a uniform one.
    [[nodiscard]] SlotSetPair& VaryingGroup() { return m_Groups[1]; }
    // Group 3: group 1 for the quads that the pixel stage's liveness keeps.
    [[nodiscard]] SlotSetPair& PixelGroup() { return m_Groups[2]; }

    [[nodiscard]] uint32_t GetOrderEntry(uint32_t i) const { return m_Schedule.at(i); }
    [[nodiscard]] uint32_t GetOrderCount() const { return static_cast<uint32_t>(m_Schedule.size()); }
    void RebuildReverseDependencies();
    // Schedules with pruning, sets the quads' varying flags and marks the owner divergent-control when a branch
    // or case test varies.
    void ScheduleAndClassify();
    void ComputeVaryingFlag(ExpressionQuad& quad);
    void RecordVaryingAccess(ExpressionQuad& quad);
    void MarkLiveFromRoots();
    void MarkLive(ExpressionQuad* quad);
    void RecordLiveAccess(ExpressionQuad& quad);
    // Kills every quad that is no root and has no users, then schedules with pruning.
    void RemoveDeadQuads();
    // Orders the quads that the roots reach, operands before their users; with pruning, dead stores and dead links
    // are dropped on the way.
    void ScheduleQuads(bool prune);

    // The packed form's component usage; the scalar flavour needs none.
    virtual void GetSourceUsageMask(ExpressionQuad* quad, uint32_t selector) = 0;
    virtual void PruneComponents(uint32_t selector) = 0;
    // Room for the next quad. Chunks are added as the graph grows and never move, so a place once reserved stays
    // where it is; reserving ahead for the whole block would build quads that most blocks never fill. A table that
    // cannot grow throws std::bad_alloc, as every other allocation of the compiler does, rather than an error code:
    // the compile then reports memory running out, where a thrown code would read as an encoding fault. The table
    // keeps its chunks when it cannot grow, so the quads already stored stay usable.
    virtual void ReserveQuads() = 0;
    [[nodiscard]] virtual ExpressionQuad* GetQuad(uint32_t i) const = 0;
    // Copies the quad with all its fields into the next place and records its register access; returns the copy.
    virtual ExpressionQuad* AppendQuad(const ExpressionQuad& quad, uint32_t component = 0) = 0;
    virtual void RecordRegisterAccess(ExpressionQuad& quad, uint32_t component) = 0;
    virtual void EnsureCapacity() = 0;

    [[nodiscard]] CBasicBlock* Owner() const { return m_Owner; }
    [[nodiscard]] CDeclarations* Declarations() const { return m_Declarations; }

protected:
    CDAGContainer() = default;

    // Quads of the two pseudo-arrays that address registers absolutely take no part in the register groups.
    [[nodiscard]] bool IsAbsoluteArray(const ExpressionQuad& quad) const;
    // A store that nothing after the block reads, that nothing depends on and that no memory access follows.
    [[nodiscard]] bool IsDeadStore(const ExpressionQuad& quad) const;
    void Kill(ExpressionQuad& quad);

    CBasicBlock* m_Owner = nullptr;
    CDeclarations* m_Declarations = nullptr;
    SlotSetPair m_Groups[3];
    uint32_t m_QuadCount = 0;
    std::vector<uint32_t> m_Schedule;

private:
    void Walk(std::vector<ExpressionQuad*>& stack, bool prune);
};

// The flavour's storage of quads of type Quad.
template <typename Quad>
class TDAGContainer : public CDAGContainer {
public:
    void ReserveQuads() override;
    ExpressionQuad* GetQuad(uint32_t i) const override { return &m_Chunks[i / kQuadChunkSize][i % kQuadChunkSize]; }
    ExpressionQuad* AppendQuad(const ExpressionQuad& quad, uint32_t component = 0) override;
    void EnsureCapacity() override;

    [[nodiscard]] Quad* QuadAt(uint32_t i) const { return &m_Chunks[i / kQuadChunkSize][i % kQuadChunkSize]; }

protected:
    // Kept by ClearDag: a rebuilt graph refills the same places, and the old quads stay readable until new ones are
    // appended over them.
    std::vector<std::unique_ptr<Quad[]>> m_Chunks;
};

class CDAGContainerScalar final : public TDAGContainer<ExpressionQuadScalar> {
public:
    void GetSourceUsageMask(ExpressionQuad*, uint32_t) override {}
    void PruneComponents(uint32_t) override {}
    void RecordRegisterAccess(ExpressionQuad& quad, uint32_t component) override;
};

class CDAGContainerPacked final : public TDAGContainer<ExpressionQuadPacked> {
public:
    // The selector's bits: 1 initialises the masks, 2 propagates them to the producers, 4 rewrites merges whose old
    // value is an output's, 8 folds merges with an unneeded side and removes unneeded quads.
    void GetSourceUsageMask(ExpressionQuad* quad, uint32_t selector) override;
    void PruneComponents(uint32_t selector) override;
    void RecordRegisterAccess(ExpressionQuad& quad, uint32_t component) override;

private:
    void TakeStoreMasksFromReaders();
    void InitialiseMasks(ExpressionQuadPacked& quad);
    void PropagateMasks(ExpressionQuadPacked& quad, uint32_t selector);
    // Adds the masks to a producer's, and walks it again when they changed.
    void UpdateProducer(ExpressionQuad* producer, uint8_t needed, uint8_t dontCare, uint32_t selector,
                        bool clearNeeded = false);
    void FoldUnneededSides(ExpressionQuadPacked& quad);
    [[nodiscard]] bool StoreFollowsOtherStore(const ExpressionQuad& store, const ExpressionQuad& load) const;
    // A partial merge into an output's old value becomes a store of the merged components alone.
    void RewriteOutputMerge(ExpressionQuadPacked& quad);
};

} // namespace WGFShaderCompiler
