#pragma once

#include "orrin3d/state/stream/batch_space.h"
#include "orrin3d/state/stream/emptied_views.h"
#include "orrin3d/state/stream/listed_surfaces.h"
#include "orrin3d/state/stream/push_constants.h"
#include "orrin3d/state/stream/state_area.h"
#include "orrin3d/state/stream/state_pointers.h"

namespace Orrin3D {

class CPublicStateProcessor;

// Writes the indirect state of the current record, and points the record's commands at it. Each writer does only the
// command groups that are marked, and leaves them marked. The kernels must have been selected.
//
// NoHeapSpace and NoCommandSpace ask for a new batch; when a heap has started over, the emission must too.
class CStateProcessorStream : public Plinth::CAllocated<CAllocator> {
public:
    struct SComputePayload {
        uint32_t Offset = 0;
        uint32_t Size = 0;
    };

    explicit CStateProcessorStream(CPublicStateProcessor& owner) : m_Owner(owner) {}
    Status Initialize();

    // The graphics pipeline: blend, depth-stencil and colour calculator; scissors, viewports and depth ranges; and
    // what each stage of the generation has for itself.
    Status WriteOutputMergerStates();
    Status WriteViewportStates();
    Status WriteSamplerTables();
    Status WriteConstants();
    Status WriteBindingTables();

    // The compute pipeline. The descriptor comes last, since it points to the tables.
    Status WriteComputeSamplerTable() { return WriteSamplerTable(ShaderStage::Compute); }
    Status WriteComputePayload();
    Status WriteComputeBindingTable() { return WriteBindingTable(ShaderStage::Compute); }
    Status WriteInterfaceDescriptor();

    // What the threads of one group start with; it can be empty. Fails when writing it did.
    Status GetComputePayload(SComputePayload& payload) const;

    // The surface states and binding tables that have not been copied into the batch yet. They follow the state
    // commands.
    uint32_t GetRecordedSize() const { return m_StateArea.GetRecordedSize(); }
    void CopyBatchesToBuffer(CCommandWriter& writer);

    void ResetStateArea();
    void SetStateAreaSize(uint32_t size) { m_StateArea.SetSize(size); }
    uint32_t GetStateAreaUsed() const { return m_StateArea.GetUsed(); }

    // True if a kind of state gave its block back.
    bool ReleaseIdleBlocks();

private:
    static constexpr uint32_t kConstantBlockSize = 8192;

    template <typename Image>
    Status WriteFixedState(FixedState state, CommandGroup group, const Image* images, uint32_t count);
    Status WriteSamplerTable(ShaderStage stage);
    Status WriteSampler(ShaderStage stage, const CSamplerState& sampler, bool samplesCubes,
                        const SSamplerLodClamps& lodClamps, bool samplesZeros, SamplerImage& image);
    Status ListClampedSampler(ShaderStage stage, const CSamplerState& sampler, bool samplesCubes, const CShader& shader,
                              uint32_t slot, uint32_t offset, const SamplerImage& recorded);
    Status WriteStageConstants(ShaderStage stage);
    Status ListConstantsIfRecording(Plinth::CRef<CListedConstants>& listed) const;
    Status RecordListedConstants(CListedConstants* listed, const SStateSpace& space);
    Status WriteBindingTable(ShaderStage stage);
    template <CommandGroup SStageDirtyBits::*kGroup>
    Status ForGraphicsStages(Status (CStateProcessorStream::*write)(ShaderStage));

    CPublicStateProcessor& m_Owner;
    std::array<CBatchSpace, kFixedStateCount> m_FixedSpaces;
    SPerStage<CBatchSpace> m_SamplerSpaces;
    std::array<CBatchSpace, kShaderStageCount> m_ConstantSpaces =
        MakeArray<kShaderStageCount>([](uint32_t) { return CBatchSpace(kConstantBlockSize); });
    CBatchSpace m_DescriptorSpace;
    CStateArea m_StateArea;
    CListedSurfaces m_ListedSurfaces;
    CZeroTexels m_ZeroTexels;
    std::optional<SComputePayload> m_ComputePayload;
};

} // namespace Orrin3D
