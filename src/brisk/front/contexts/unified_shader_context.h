// The context records in memory: UnifiedShaderContext turns a ShaderContextLayout into one contiguous record or into
// split records (one field block shared by every instance, a head and a run of thread-data blocks per instance), and
// stores into their fields. The context wrappers own one each.
#pragma once

#include "brisk/interface/shader_context.h"
#include "brisk/interface/shader_context_layout.h"

#include <cstdint>
#include <vector>

namespace WGFShaderCompiler {

// The failures of the context records. Each keeps the number that its message has always carried, so that a report
// names the same failure as before.
enum class TeskFailure : uint32_t {
    ThreadLayoutNotSplit = 165,
    ThreadDataNotSplit = 216,
    HeadTooSmall = 262,
    FieldStoreBeforeBuild = 408,
    FieldStoreToReservation = 426,
    ValueStoreBeforeBuild = 435,
    ReservationBeforeBuild = 481,
    ReservationFieldUnknown = 486,
    ReservationFieldKind = 496,
};

// Throws BriskException -1 with "Tesk exception in teskContext at line N".
[[noreturn]] void ThrowTeskFailure(TeskFailure failure);

// The 256-byte table at the start of every field block: row m, word k is all ones when bit k of m is set.
void WriteLaneMaskTable(uint8_t* table);

template <uint32_t Width>
class UnifiedShaderContext final : public IUnifiedShaderContext {
public:
    // section0Size is raised to the instance head's fixed size; throws std::bad_alloc for a count of 0.
    UnifiedShaderContext(uint32_t section0Size, uint32_t instanceCount);
    ~UnifiedShaderContext();
    UnifiedShaderContext(const UnifiedShaderContext&) = delete;
    UnifiedShaderContext& operator=(const UnifiedShaderContext&) = delete;

    uint8_t* GetInstanceRecord(uint32_t instance) override;
    void Build(const ShaderContextLayout& layout, bool contiguous) override;
    int32_t ReserveFieldStorage(uint32_t field, uint32_t size) override;
    int32_t SetField(uint32_t field, uint64_t value) override;
    uint8_t* GetFieldAddress(uint32_t field) override;
    void SetThreadGroupId(const uint32_t id[3], uint32_t instance) override;
    uint32_t GetFieldOffset(uint32_t field) override;
    void ResetThreadData(uint32_t instance) override;
    int32_t SetFieldValue32(uint32_t field, uint32_t value) override;

    [[nodiscard]] uint32_t GetInstanceCount() const { return m_InstanceCount; }
    [[nodiscard]] const ShaderContextLayout& GetLayout() const { return m_Layout; }
    [[nodiscard]] uint32_t GetSection0Size() const { return m_Section0Size; }

    // Takes over a compiled shader's thread-group dimensions and per-thread size, and allocates the thread data anew
    // when either changed. Split records only. When the allocation fails the instances are left without thread data
    // (their head words cleared) and a later call allocates again.
    void ApplyThreadLayout(const ShaderContextLayout& layout);

private:
    [[nodiscard]] uint64_t ThreadCount() const;
    // Blocks of thread data that one instance uses: one per SIMD group of threads, at least one.
    [[nodiscard]] uint64_t ThreadBlockCount() const;
    [[nodiscard]] const SFieldRecord* Field(uint32_t field) const;
    void AllocateThreadData();
    void LinkThreadData();
    void FreeThreadData();
    void ReleaseStorage();

    uint8_t* m_FieldBlock = nullptr;
    std::vector<uint8_t*> m_InstanceHeads;
    std::vector<uint8_t*> m_ThreadData;
    bool m_OwnsInstanceHeads = false;
    bool m_OwnsThreadData = false;
    bool m_OwnsFieldBlock = false;
    uint32_t m_InstanceCount;
    ShaderContextLayout m_Layout;
    uint32_t m_Section0Size;
    uint64_t m_ThreadDataBytes = 0; // allocated for each instance
};

} // namespace WGFShaderCompiler
