// The pipeline's views. A shader resource or unordered-access view keeps the view record that generated code reads,
// the data address of every covered subresource, and the routines generated for it; render-target and depth-stencil
// views keep only which subresources they cover.
#pragma once

#include "brisk/interface/sampled_texture.h"
#include "encoder/jit_code_block.h"
#include "platform/ddi/resources.h"
#include "plinth/allocator.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace DUDI {

class IResource;

class IResourceView {
public:
    virtual ~IResourceView() = default;
};

// A render-target or depth-stencil view.
class CTargetView final : public IResourceView {
public:
    IResource* m_Resource = nullptr; // not owned
    uint32_t m_MipSlice = 0;
    uint32_t m_FirstArraySlice = 0;
    uint32_t m_ArraySize = 0;
};

class IShaderResourceView : public IResourceView {
public:
    virtual uint32_t GetMipLevels() const = 0;
    virtual uint32_t GetMostDetailedMip() const = 0;
    virtual uint32_t GetArraySize() const = 0;
    virtual uint32_t GetFirstArraySlice() const = 0;
    virtual IResource* GetResource() const = 0;
    virtual uint32_t GetDimension() const = 0;
    virtual SampledTexture* GetViewRecord() = 0;
    virtual void ClearUnorderedAccessViewFloat(const float values[4]) = 0;
    virtual void ClearUnorderedAccessViewUint(const uint32_t values[4]) = 0;
    virtual uint64_t GetRecordWord() const = 0;
};

// An array of per-level code blocks, one for each covered level.
using CCodeBlockArray = std::unique_ptr<WGFShaderCompilerEncoder::JitCodeBlock[]>;

class CShaderResourceView final : public IShaderResourceView {
public:
    // Throws std::bad_alloc when the code blocks cannot reach the executable-memory manager.
    CShaderResourceView();
    ~CShaderResourceView() override;

    uint32_t GetMipLevels() const override { return m_Block.Record.MipLevels; }
    uint32_t GetMostDetailedMip() const override { return m_MostDetailedMip; }
    uint32_t GetArraySize() const override { return m_Block.Record.ArraySize; }
    uint32_t GetFirstArraySlice() const override { return m_FirstArraySlice; }
    IResource* GetResource() const override { return m_Resource; }
    uint32_t GetDimension() const override { return m_Dimension; }
    SampledTexture* GetViewRecord() override { return &m_Block.Record; }
    void ClearUnorderedAccessViewFloat(const float values[4]) override;
    void ClearUnorderedAccessViewUint(const uint32_t values[4]) override;
    uint64_t GetRecordWord() const override { return m_Block.Record.RecordWord; }

    // 0, 0x80070057 or 0x8007000E.
    [[nodiscard]] uint32_t Initialize(const D3D11DDIARG_CREATESHADERRESOURCEVIEW& description, IResource* resource);
    [[nodiscard]] uint32_t InitializeUnorderedAccess(const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW& description,
                                                     IResource* resource);
    // The view bound to every unused slot: no levels, and routines that answer zeros.
    void InitializeDefault();
    // Refreshes the base address, the subresource table and the level pitches from the resource's current data; a
    // buffer view reads and writes `bufferData` instead where it is given.
    void UpdateAddresses(std::optional<uint64_t> bufferData = {});
    // Where a buffer view reads and writes: as UpdateAddresses last set it, or before that the resource's data.
    [[nodiscard]] uint64_t GetBufferData() const;
    // A level's pitches are those of the data it reads: the device layer's mapping when the subresource has no private
    // copy and the mapping states a row pitch, else the packed pitches. The routines hold the pitches as constants,
    // so a change asks for new code.
    void RefreshPitches();
    // The per-level code blocks for the generator: loads always, fetches and the two multisample tables on request.
    [[nodiscard]] bool AllocateCodeBlocks(bool multisample, bool fetch);
    // Fills the load, multisample-load, sample-position and store slots for the view's dimension and access.
    void InstallFixedKernels();
    // The per-level, store and address routines of a view without code: zeros, and stores that do nothing.
    void InstallZeroRoutines();

    IResource* m_Resource = nullptr; // not owned
    uint32_t m_MostDetailedMip = 0;
    uint32_t m_FirstArraySlice = 0;
    uint32_t m_RequestedArraySize = 0;
    // The depth slices of a volume's unordered-access view, from the first on; a shader resource view has them all.
    uint32_t m_FirstDepthSlice = 0;
    uint32_t m_DepthSliceCount = 0xFFFFFFFF;
    // The record, followed at once by the format the description names.
    SViewRecordBlock m_Block = {};
    Plinth::CStorage<uint64_t> m_SubresourceTable;
    CCodeBlockArray m_LoadBlocks;
    CCodeBlockArray m_FetchBlocks;
    CCodeBlockArray m_MultisampleWithOffsetsBlocks;
    CCodeBlockArray m_MultisampleBlocks;
    WGFShaderCompilerEncoder::JitCodeBlock m_StoreBlock;
    WGFShaderCompilerEncoder::JitCodeBlock m_AddressBlock;
    WGFShaderCompilerEncoder::JitCodeBlock m_ZeroBlocks[2];
    uint32_t m_FirstElement = 0;
    uint32_t m_ElementCount = 0;
    uint32_t m_BufferFlags = 0;
    uint32_t m_Format = 0; // the format the view reads
    uint32_t m_Dimension = 0;
    uint8_t m_NeedsCode = 1;
    uint8_t m_UnorderedAccess = 0;
    std::mutex m_Lock; // held while the view's code is generated

private:
    void BeginInitialization(IResource* resource, uint32_t dimension, uint32_t format, bool unordered);
    void InstallKernels();
    void InstallZeroKernels();
    void InstallCommonKernels();
    [[nodiscard]] uint32_t FinishInitialization();
    void FillLevelRecords();
    void PackPitches(SViewLevel& level, bool volume) const;
    [[nodiscard]] bool HasComponents() const;
    [[nodiscard]] uint32_t BufferElementSize() const;
    // Repeats one packed element over everything the view covers.
    void FillElements(const uint8_t* element, uint32_t elementBytes);
    // Writes one 32-bit word over the covered bytes of a raw or structured buffer view.
    void FillWords(uint32_t word);
    [[nodiscard]] bool IsWordBuffer() const;
};

// The creators leave `view` untouched on failure: 0x80070006 for a null resource, 0x8007000E, or Initialize's result.
[[nodiscard]] uint32_t CreateShaderResourceView(const D3D11DDIARG_CREATESHADERRESOURCEVIEW& description,
                                                IResource* resource, CShaderResourceView** view);
[[nodiscard]] uint32_t CreateShaderResourceView10_1(const D3D10_1DDIARG_CREATESHADERRESOURCEVIEW& description,
                                                    IResource* resource, CShaderResourceView** view);
[[nodiscard]] uint32_t CreateShaderResourceView10(const D3D10DDIARG_CREATESHADERRESOURCEVIEW& description,
                                                  IResource* resource, CShaderResourceView** view);
[[nodiscard]] uint32_t CreateUnorderedAccessView(const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW& description,
                                                 IResource* resource, CShaderResourceView** view);
// 0, 0x8007000E, or 0x80070057 for an unsupported dimension.
[[nodiscard]] uint32_t CreateRenderTargetView(const D3D10DDIARG_CREATERENDERTARGETVIEW& description,
                                              IResource* resource, IResourceView** view);
[[nodiscard]] uint32_t CreateDepthStencilView(const D3D11DDIARG_CREATEDEPTHSTENCILVIEW& description,
                                              IResource* resource, IResourceView** view);
[[nodiscard]] uint32_t CreateDepthStencilView10(const D3D10DDIARG_CREATEDEPTHSTENCILVIEW& description,
                                                IResource* resource, IResourceView** view);

// Clears the whole view record; a new view's record is all zeros.
void ClearResourceViewRecord(SampledTexture& record);
// The record's construction: cleared, whatever its memory held; returns the record.
SampledTexture* InitResourceViewRecord(SampledTexture& record);

} // namespace DUDI
