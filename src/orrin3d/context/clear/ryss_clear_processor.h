#pragma once

#include "orrin3d/context/clear/welk_clear_processor.h"

namespace Orrin3D {

// Clears unordered-access views through a raw format that covers several pixels per element, predicates its draws
// like the application's, and keeps multi-slice draws short.
class CRyssClearProcessor : public CWelkClearProcessor {
public:
    static Status Create(CContext& context, Plinth::CRef<CPublicClearProcessor>& processor);

    explicit CRyssClearProcessor(CContext& context) : CWelkClearProcessor(context) {}
    Status Initialize();

    Status ClearUnorderedAccessViewFloat(CSurfaceState& view, const SColor& color) override;
    Status ClearUnorderedAccessViewUint(CSurfaceState& view, const SColorWords& value) override;
    Status CopyStructureCount(CResource& destination, uint32_t offset, CSurfaceState& source) override;
    Status SetStructureCount(CSurfaceState& view, uint32_t count) override;
    void SetFastClearVeto(bool predicated) override;

protected:
    bool IsFastClearVetoed() const override { return m_Predicated; }

private:
    Status ClearUnorderedAccessView(CSurfaceState& view, SColorWords value, bool isFloat);
    Status ClearRows(CSurfaceState& view, uint32_t elementCount, uint32_t elementBytes, const SColorWords& value);

    bool m_Predicated = false;
};

} // namespace Orrin3D
