// The kernel-mode driver's side of the private escapes.
#pragma once

#include "host/kernel/low_memory.h"
#include "platform/escape_packets.h"

#include <optional>
#include <string>

namespace Host {

// What the escapes answer. By default no metrics tool is present.
struct SEscapeAnswers {
    bool RefuseAll = false; // The escape itself fails.
    uint32_t InstrumentationStatus = 0;
    bool AllowCpuGeometry = true;

    std::u16string MetricsFolder; // The driver is told to map the configuration file when this is not empty.
    bool InstrumentationAllowed = false;
    bool Sampling = false;
    uint32_t InstrumentationCode = 0;
    uint32_t ReportFormatKind = 0;
    uint32_t ReportFormatParam = 1;
    uint32_t TraceBufferCount = 0;
    uint32_t KernelInstrumentation = 0;
};

class CEscapeHandler {
public:
    static constexpr uint32_t kCounterBufferAddress = 0x40000000; // As the graphics processor sees it.
    static constexpr uint32_t kFirstCounterSetId = 0x100;
    static constexpr uint32_t kThreadLimitRegister = 0xE180;
    static constexpr uint32_t kCoreLimitRegister = 0xE184;

    SEscapeAnswers Answers;

    // What the driver has delivered.
    std::optional<uint32_t> PresetOption;
    std::optional<Platform::SCounterConfiguration> AppliedCounterSet;
    uint32_t CpuGeometryConsentRequests = 0;

    // Throws CMisuse for a packet that is not well formed.
    HRESULT Handle(std::span<std::byte> packet, uint32_t flags, uint64_t memoryInUse);

    bool IsCounterBufferMapped() const { return m_Mapped; }
    std::span<uint8_t> CounterBuffer() const
    {
        return m_CounterBuffer ? m_CounterBuffer->Bytes() : std::span<uint8_t>();
    }

private:
    void AnswerControl(Platform::SControlEscape& body);
    void AnswerInstrumentation(std::span<std::byte> packet, uint64_t memoryInUse);
    void AnswerConfiguration(Platform::SConfigurationEscape& body) const;
    uint32_t AnswerCounterBuffer(Platform::SCounterBufferEscape& body);

    // Once made it stays, because a ring that has lost the buffer to another still reads it.
    std::optional<CLowMemory> m_CounterBuffer;
    Platform::SCounterBufferDescriptor m_Descriptor{};
    bool m_Mapped = false;
    bool m_Started = false;
};

} // namespace Host
