#pragma once

#include "orrin3d/shaders/cache_data.h"
#include "orrin3d/shaders/declarations.h"
#include "plinth/object.h"

#include <bitset>

namespace Orrin3D {

inline constexpr uint32_t kStreamOutputBufferCount = 4;

struct SStreamOutputDeclaration {
    static constexpr uint32_t kNoRegister = UINT32_MAX; // A gap in the buffer, as wide as the mask.

    uint32_t Buffer = 0;
    uint32_t Register = 0;
    ComponentMask Mask = 0;
    uint32_t Stream = 0;

    bool IsGap() const { return Register == kNoRegister; }
};

// What the last geometry stage writes to the stream-output buffers.
class CStreamOutput final : public Plinth::CObject<CAllocator> {
public:
    static constexpr uint32_t kNoRasterizedStream = UINT32_MAX;

    // Fails for an entry or a stride of a buffer that does not exist. Strides are bytes per vertex.
    static Status Create(std::span<const SStreamOutputDeclaration> entries, std::span<const uint32_t> strides,
                         uint32_t rasterizedStream, Plinth::CRef<CStreamOutput>& streamOutput);

    // These two may throw std::bad_alloc.
    void DeclareSignatureInput(uint32_t number, SystemValue value, ComponentMask mask);
    void DeclareSignatureOutput(uint32_t number, SystemValue value, ComponentMask mask);

    std::span<const SStreamOutputDeclaration> GetEntries() const { return m_Entries; }
    // The entries that are not gaps.
    uint32_t GetRegisterEntryCount() const;
    uint32_t GetStride(uint32_t buffer) const { return buffer < m_StrideCount ? m_Strides[buffer] : 0; }
    uint32_t GetStrideCount() const { return m_StrideCount; }
    uint32_t GetRasterizedStream() const { return m_RasterizedStream; }
    bool IsBufferUsed(uint32_t buffer) const { return buffer < kStreamOutputBufferCount && m_UsedBuffers[buffer]; }
    uint32_t GetUsedBufferCount() const { return static_cast<uint32_t>(m_UsedBuffers.count()); }
    bool UsesOnlyBuffer0(bool orHasSeveralStrides) const
    {
        return m_UsedBuffers == 1 || (orHasSeveralStrides && m_StrideCount > 1);
    }
    const CShaderInputDecl& GetInputSignature() const { return m_InputSignature; }
    const CShaderOutputDecl& GetOutputSignature() const { return m_OutputSignature; }
    // The input signature names the primitive id, without a register.
    bool UsesPrimitiveId() const { return m_UsesPrimitiveId; }

    // The state processor's: the cache entry of the kernel that only streams out, for each kind of context.
    std::array<Plinth::CRef<CPublicStateCacheData>, 2> KernelEntries;

private:
    CStreamOutput();
    // Fills one entry of those that Create made room for.
    Status SetDeclaration(uint32_t index, const SStreamOutputDeclaration& entry);

    std::vector<SStreamOutputDeclaration> m_Entries;
    CShaderInputDecl m_InputSignature;
    CShaderOutputDecl m_OutputSignature;
    std::array<uint32_t, kStreamOutputBufferCount> m_Strides = {};
    uint32_t m_StrideCount = 0;
    uint32_t m_RasterizedStream = 0;
    std::bitset<kStreamOutputBufferCount> m_UsedBuffers;
    bool m_UsesPrimitiveId = false;
};

} // namespace Orrin3D
