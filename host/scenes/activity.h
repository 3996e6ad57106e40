// What the driver had the graphics processor do while a system ran: for zoq-host's report.
#pragma once

#include "host/runtime/device.h"

#include <functional>
#include <map>
#include <vector>

namespace Host {

// Watches the model from its creation on. The kernels are those that a draw or a dispatch had bound, once each.
class CActivity {
public:
    explicit CActivity(CSystem& system);
    ~CActivity();
    CActivity(const CActivity&) = delete;
    CActivity& operator=(const CActivity&) = delete;

    uint64_t Batches() const { return m_System.Gpu.Counts.Batches; }
    uint64_t CommandBytes() const { return m_System.Gpu.Counts.CommandBytes; }
    uint64_t Draws() const { return m_System.Gpu.Counts.Draws; }
    uint64_t Dispatches() const { return m_System.Gpu.Counts.Dispatches; }

    struct SKernel {
        Gpu::Stage Stage;
        std::vector<uint8_t> Code;
    };
    const std::vector<SKernel>& Kernels() const { return m_Kernels; }

    // Called with each kernel when first seen, before the work that bound it runs, so that it is known even when
    // that work then fails.
    std::function<void(const SKernel& kernel)> OnKernel;

private:
    CSystem& m_System;
    std::vector<SKernel> m_Kernels;
};

} // namespace Host
