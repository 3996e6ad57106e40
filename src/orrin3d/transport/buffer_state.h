#pragma once

#include "orrin3d/hardware/shader_stage.h"
#include "orrin3d/transport/surface_state.h"

namespace Orrin3D {

// A view of a range of a buffer; every view that is not one of a surface is one.
class CBufferState : public CSurfaceState {
public:
    template <typename Result>
    static Status Create(DriverFormat format, uint32_t offset, uint32_t elementCount, CResource* resource,
                         Plinth::CRef<Result>& state)
    {
        return CreateObject<CBufferState>(state, ResourceKind::Buffer, format, offset, elementCount, resource);
    }

    CBufferState(ResourceKind kind, DriverFormat format, uint32_t offset, uint32_t length, CResource* resource)
        : CSurfaceState(kind, format, offset, 0, resource), m_Length(length)
    {
    }

    // In elements; for raw and stream buffers in bytes, for constant buffers in constants.
    uint32_t GetLength() const { return m_Length; }
    void SetLength(uint32_t length)
    {
        m_Length = length;
        Touch();
    }

protected:
    CBufferState(CBufferState& parent, CResource* resource) : CSurfaceState(parent, resource), m_Length(parent.m_Length)
    {
    }

private:
    CSurfaceState* NewDerived(CResource* resource) override { return new CBufferState(*this, resource); }

    uint32_t m_Length;
};

struct CRawBufferState {
    template <typename Result>
    static Status Create(DriverFormat format, uint32_t offset, uint32_t byteCount, CResource* resource,
                         Plinth::CRef<Result>& state)
    {
        return CreateObject<CBufferState>(state, ResourceKind::RawBuffer, format, offset, byteCount, resource);
    }
};

struct CStreamBufferState {
    template <typename Result>
    static Status Create(uint32_t byteCount, CResource* resource, Plinth::CRef<Result>& state)
    {
        return CreateObject<CBufferState>(state, ResourceKind::StreamBuffer, DriverFormat::None, 0u, byteCount,
                                          resource);
    }
};

class CStructuredBufferState : public CBufferState {
public:
    template <typename Result>
    static Status Create(DriverFormat format, uint32_t offset, uint32_t elementCount, bool hasCounter,
                         CResource* resource, Plinth::CRef<Result>& state)
    {
        return CreateObject<CStructuredBufferState>(state, format, offset, elementCount, hasCounter, resource);
    }

    CStructuredBufferState(DriverFormat format, uint32_t offset, uint32_t elementCount, bool hasCounter,
                           CResource* resource)
        : CBufferState(ResourceKind::StructuredBuffer, format, offset, elementCount, resource), m_HasCounter(hasCounter)
    {
    }

    bool HasCounter() const { return m_HasCounter; }

    // The view of the hidden counter, which the state processor makes. A derived view, which a deferred context makes
    // of the application's view, counts in its parent's counter where the parent has one: the count is the view's,
    // whichever context binds it, and a binding with -1 keeps it (Direct3D 11.3, 5.3.10.2).
    CBufferState* GetCounterView() const
    {
        if (m_CounterView || !m_CountedParent) {
            return m_CounterView.Get();
        }
        return m_CountedParent->GetCounterView();
    }
    // The counter that this view made, and releases; null where it counts in its parent's.
    CBufferState* GetOwnCounterView() const { return m_CounterView.Get(); }
    void SetCounterView(CBufferState* view) { m_CounterView = view; }

private:
    CStructuredBufferState(CStructuredBufferState& parent, CResource* resource)
        : CBufferState(parent, resource), m_HasCounter(parent.m_HasCounter), m_CountedParent(&parent)
    {
    }
    CSurfaceState* NewDerived(CResource* resource) override { return new CStructuredBufferState(*this, resource); }

    bool m_HasCounter;
    Plinth::CRef<CBufferState> m_CounterView;
    // Kept alive by the reference of the base to its parent.
    const CStructuredBufferState* m_CountedParent = nullptr;
};

class CConstantBufferState : public CBufferState {
public:
    static constexpr uint32_t kConstantSize = 16;

    // The part of the buffer that one stage sees.
    struct SStageWindow {
        uint32_t Offset = 0; // in bytes, beyond the view's own
        uint32_t ConstantCount = 0;
    };

    template <typename Result>
    static Status Create(uint32_t offset, uint32_t constantCount, CResource* resource, Plinth::CRef<Result>& state)
    {
        return CreateObject<CConstantBufferState>(state, offset, constantCount, resource);
    }

    CConstantBufferState(uint32_t offset, uint32_t constantCount, CResource* resource)
        : CBufferState(ResourceKind::ConstantBuffer, DriverFormat::R32G32B32A32_FLOAT, offset, constantCount, resource)
    {
        for (SStageWindow& window : m_Windows) {
            window.ConstantCount = constantCount;
        }
    }

    const SStageWindow& GetWindow(ShaderStage stage) const { return m_Windows[stage]; }
    void SetWindow(ShaderStage stage, SStageWindow window)
    {
        m_Windows[stage] = window;
        Touch();
    }

private:
    CConstantBufferState(CConstantBufferState& parent, CResource* resource)
        : CBufferState(parent, resource), m_Windows(parent.m_Windows)
    {
    }
    CSurfaceState* NewDerived(CResource* resource) override { return new CConstantBufferState(*this, resource); }

    SPerStage<SStageWindow> m_Windows;
};

} // namespace Orrin3D
