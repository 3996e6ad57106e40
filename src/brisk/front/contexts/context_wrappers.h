// The shader contexts that the pipeline fills before it runs compiled code: one class per family (stage 7, compute,
// the graphics stages) and SIMD width. The operations are written once, over a table of each family's field numbers;
// an operation whose field a family lacks does nothing or answers null. All of them own a UnifiedShaderContext,
// which holds the records.
#pragma once

#include "brisk/front/contexts/unified_shader_context.h"
#include "brisk/interface/sampling_site.h"

#include <array>
#include <memory>
#include <vector>

namespace WGFShaderCompiler {

inline constexpr uint32_t kSampleSiteRecords = 32;
inline constexpr uint32_t kNoField = 0xFFFFFFFF;

// The first field number of each range that IShaderContext's operations reach, kNoField where the family has none.
struct SFamilyFields {
    uint32_t InputBuffer;
    uint32_t ConstantBuffer;
    uint32_t CbSize;
    uint32_t MainOutputBuffer; // a family with output buffers stores the main one as output buffer 0
    uint32_t OutputBuffer;
    uint32_t OutputBufferCount;
    uint32_t AuxBuffer;
    uint32_t ZeroBuffer;
    uint32_t Resource;
    uint32_t SrvSize;
    uint32_t SrvMem;
    uint32_t Uav;
    uint32_t UavSize;
    uint32_t UavMem;
    uint32_t UavTransposed;
    uint32_t UavCounter;
    uint32_t Sampler;
    uint32_t InterfaceBuffer;
    uint32_t InterfaceThisBuffer;
    uint32_t GsThisCallback;
    uint32_t GsEmitCallback;
    uint32_t GsCutCallback;
    uint32_t SampleCoord;
    uint32_t PrimitiveId;
    uint32_t Domain;
    uint32_t QuadMask;
    uint32_t Icb;
    bool TakesThreadGroupId;
};

// A block of AllocateAligned, freed with it.
struct SAlignedBlockRelease {
    void operator()(uint8_t* block) const noexcept;
};
using AlignedBlock = std::unique_ptr<uint8_t, SAlignedBlockRelease>;

// What every family shares: the record, and two registers that unbound fields point at. The zero register is all
// zeros; the marker register holds 0xBAD0BAD0 to 0xBAD3BAD3 by component, so that a shader reading an input that
// nobody bound reads a pattern that stands out.
template <uint32_t Width>
class TeskDXWrapper : public IShaderContext {
public:
    uint8_t* GetContextRecord(uint32_t instance) override;
    uint32_t GetSimdWidth() override { return Width; }
    void ResetThreadData(uint32_t instance) override;

protected:
    static constexpr uint32_t kRegisterBytes = RegisterSize(Width);

    TeskDXWrapper(uint32_t section0Size, uint32_t instanceCount);

    [[nodiscard]] UnifiedShaderContext<Width>& Context() { return *m_Context; }
    [[nodiscard]] uint64_t MarkerRegister() const { return reinterpret_cast<uint64_t>(m_MarkerRegister.get()); }
    [[nodiscard]] uint64_t ZeroRegister() const { return reinterpret_cast<uint64_t>(m_ZeroRegister.get()); }
    void FillRegisters();

    void StorePointer(uint32_t field, uint64_t value) { static_cast<void>(m_Context->SetField(field, value)); }
    // `value` in every lane of a w-lane field.
    void StoreLaneValue(uint32_t field, uint32_t value);
    // A data field of one 64-bit word.
    void StoreWord(uint32_t field, uint64_t value);
    // The whole data field set to zero.
    void ClearDataField(uint32_t field);
    // The four 8-lane bounds of a view: size - k x step for k = 1 to 4.
    void StoreViewBounds(uint32_t field, const DUDI::SampledTexture* view);
    // A pointer field read back; 0 when the field has no address.
    [[nodiscard]] uint64_t LoadPointer(uint32_t field);

private:
    AlignedBlock m_ZeroRegister;
    AlignedBlock m_MarkerRegister;
    std::unique_ptr<UnifiedShaderContext<Width>> m_Context;
};

// The operations of IShaderContext over one family's field table. The alias operations call their targets, so a
// class that overrides a target changes both.
template <uint32_t Width, ContextFamily Family>
class CFamilyContextWrapper : public TeskDXWrapper<Width> {
public:
    void SetThreadGroupId(const uint32_t id[3], uint32_t instance) override;
    int32_t ApplyCodeContainer(ICodeContainer* container) override;
    void SetInputBufferAlias(uint32_t index, uint64_t buffer) override { SetInputBuffer(index, buffer); }
    void SetInputBuffer(uint32_t index, uint64_t buffer) override;
    void SetAuxBufferAlias(uint64_t buffer) override { SetAuxBuffer(buffer); }
    void SetAuxBuffer(uint64_t buffer) override;
    void SetOutputBufferAlias(uint32_t index, uint64_t buffer) override { SetOutputBuffer(index, buffer); }
    void SetOutputBuffer(uint32_t index, uint64_t buffer) override;
    void SetMainOutputBufferAlias(uint64_t buffer) override { SetMainOutputBuffer(buffer); }
    void SetMainOutputBuffer(uint64_t buffer) override;
    void SetAuxBuffer2Alias(uint64_t buffer) override { SetAuxBuffer2(buffer); }
    void SetAuxBuffer2(uint64_t buffer) override;
    void SetConstantBuffer(uint32_t index, uint64_t buffer, uint32_t size) override;
    void SetIcbValueAlias(uint64_t value) override { SetIcbValue(value); }
    void SetIcbValue(uint64_t value) override;
    void SetShaderResource(uint32_t index, const DUDI::SampledTexture* view, const uint64_t* word) override;
    void SetUnorderedAccessView(uint32_t index, const DUDI::SampledTexture* view) override;
    void SetSampler(uint32_t index, uint64_t sampler) override;
    uint8_t* GetSampleCoordRecords() override { return nullptr; }
    void SetGeometryCallbacks(const uint64_t callbacks[kGeometryCallbackCount]) override;
    void SetInterfaceValues(uint32_t first, const uint32_t* values, uint32_t count) override;
    uint8_t* GetPrimitiveIdField() override { return FieldAddress(Fields().PrimitiveId); }
    uint8_t* GetDomainField() override { return FieldAddress(Fields().Domain); }
    uint64_t GetConstantBuffer(uint32_t index) override;
    uint8_t* GetInputBufferField() override { return FieldAddress(Fields().InputBuffer); }
    uint8_t* GetInterfaceThisField() override { return FieldAddress(Fields().InterfaceThisBuffer); }
    uint8_t* GetQuadMaskField() override { return FieldAddress(Fields().QuadMask); }

protected:
    using Base = TeskDXWrapper<Width>;

    CFamilyContextWrapper(uint32_t instanceCount);

    [[nodiscard]] static const SFamilyFields& Fields();
    [[nodiscard]] static const ShaderContextLayout& Layout() { return GetLayout(Family, Width); }
    [[nodiscard]] static const SLayoutOffsets& Offsets() { return GetLayoutOffsets(Family, Width); }
    [[nodiscard]] uint8_t* FieldAddress(uint32_t field);
    // The zero register in the first w "Zero Buffer" fields, one per lane.
    void PointZeroBuffers();
    // Every constant buffer unbound, with a size of 0.
    void ClearConstantBuffers();
    void ClearInterfaceFields();
    // The nested context's main output and first input are the scratch area of the record at `record`, and that
    // record holds the address of the nested record.
    void WireNested(IShaderContext& nested, uint8_t* record);
};

// The sampling-site records of a context, each set to the state that the pipeline and generated code start from.
class CSampleSiteRecords {
public:
    CSampleSiteRecords();
    [[nodiscard]] uint8_t* First() { return reinterpret_cast<uint8_t*>(m_Records.data()); }

private:
    std::array<DUDI::SamplingSite, kSampleSiteRecords> m_Records;
};

// Stage 7. Its record is contiguous, with one instance.
template <uint32_t Width>
class TyxContextWrapper final : public CFamilyContextWrapper<Width, ContextFamily::Tyx> {
public:
    TyxContextWrapper();
};

// The graphics stages 0 to 4; contiguous, one instance. A context made by the factory owns a nested one of the same
// width, wired to its scratch area, that sees its shader resource 0; the nested one owns none. Whatever slot the
// caller samples, a specialised sampling routine is handed that slot's view and its minimum level of detail in the
// scratch area, so the nested entry carries no minimum of its own: slot 0's would zero the levels below it.
template <uint32_t Width>
class CloakingContextWrapper final : public CFamilyContextWrapper<Width, ContextFamily::Cloaking> {
public:
    explicit CloakingContextWrapper(bool nested);

    void SetShaderResource(uint32_t index, const DUDI::SampledTexture* view, const uint64_t* word) override;
    uint8_t* GetSampleCoordRecords() override { return m_SampleSites.First(); }

private:
    CSampleSiteRecords m_SampleSites;
    std::unique_ptr<CloakingContextWrapper> m_Nested;
};

// The compute stage: split records, one instance per participating thread, sharing one field block so that a
// binding reaches every instance at once. Each instance owns a nested graphics context wired to its scratch area.
template <uint32_t Width>
class ComputeContextWrapper final : public CFamilyContextWrapper<Width, ContextFamily::Compute> {
public:
    explicit ComputeContextWrapper(uint32_t instanceCount);

    // Takes over the compiled shader's thread-group size and per-thread data: 0, a BriskException code, or -2 when
    // memory ran out.
    int32_t ApplyCodeContainer(ICodeContainer* container) override;
    void SetShaderResource(uint32_t index, const DUDI::SampledTexture* view, const uint64_t* word) override;
    uint8_t* GetSampleCoordRecords() override { return m_SampleSites.First(); }

private:
    CSampleSiteRecords m_SampleSites;
    std::vector<std::unique_ptr<CloakingContextWrapper<Width>>> m_Nested;
};

} // namespace WGFShaderCompiler
