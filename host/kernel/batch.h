// Graphics memory, and the work that the kernel stand-in hands to whatever plays the graphics processor.
#pragma once

#include "platform/ddi/kernel_callbacks.h"
#include "platform/resource_info_record.h"

#include <memory>
#include <span>
#include <vector>

namespace Host {

// The pages of one allocation, zero at first. A tiled surface lies in them as the graphics processor sees it.
class CGraphicsMemory {
public:
    explicit CGraphicsMemory(const Tallow::ResourceInfo& layout)
        : m_Layout(layout), m_Pages(layout.RenderSize / sizeof(SPage))
    {
    }

    const Tallow::ResourceInfo& Layout() const { return m_Layout; }
    std::span<uint8_t> Bytes() { return {reinterpret_cast<uint8_t*>(m_Pages.data()), m_Layout.RenderSize}; }

private:
    struct alignas(4096) SPage {
        uint8_t Bytes[4096];
    };

    Tallow::ResourceInfo m_Layout;
    std::vector<SPage> m_Pages;
};

struct SBatchAllocation {
    std::shared_ptr<CGraphicsMemory> Memory; // Null for an empty entry of the list.
    bool Written;
};

struct SSubmittedBatch {
    HANDLE Context;
    std::vector<uint8_t> Buffer; // All of the command buffer: the driver keeps state in its tail.
    uint32_t CommandLength;
    std::vector<SBatchAllocation> Allocations; // By the index that tags and patch locations give.
    std::vector<D3DDDI_PATCHLOCATIONLIST> PatchLocations;

    std::span<const uint8_t> Commands() const { return {Buffer.data(), CommandLength}; }
};

class ICommandProcessor {
public:
    // Batches come in the order of their submission. An exception is reported as the driver's misuse.
    virtual void Execute(SSubmittedBatch& batch) = 0;

    // Follows the context's last batch; the handle may then come back for another.
    virtual void EndContext(HANDLE) {}

protected:
    ~ICommandProcessor() = default;
};

} // namespace Host
