// The private escapes between this driver and the kernel-mode driver.
#pragma once

#include "platform/adapter_info.h"
#include "platform/ddi/kernel_callbacks.h"

namespace Platform {

enum class EscapeFamily : uint32_t { Control = 6, CounterBuffer = 11, Instrumentation = 12 };

struct SEscapeHeader {
    uint32_t PayloadSize; // Of all that follows the header.
    uint32_t Reserved0;
    EscapeFamily Family;
    uint32_t Reserved1;
};

// The runtime's way to the kernel-mode driver. A packet without one goes through the primary adapter.
struct SEscapeRoute {
    HANDLE hDevice;
    HANDLE hAdapter;
    PFND3DDDI_ESCAPECB pfnEscapeCb;
    uint32_t Flags;
    uint32_t Reserved;
};

template <typename TBody>
struct SEscapePacket {
    SEscapeHeader Header;
    TBody Body;
    SEscapeRoute Route;
};

enum class ControlRequest : uint32_t { PresetOption = 9, CpuGeometryConsent = 11 };

struct SControlEscape {

    ControlRequest Request;
    uint32_t Reserved0[12];
    uint32_t PresetOption;
    uint32_t Reserved1;
    uint32_t CpuGeometryRefused; // The reply to a request for consent.
    uint32_t Reserved2[18];
};

enum class CounterBufferFunction : uint32_t { Map = 1, Unmap = 3, Start = 7, Stop = 8 };

// Where the counter reports lie in the process. The addresses have 32 bits, so the buffer is mapped below 4 GiB.
struct SCounterBufferDescriptor {
    uint32_t Reserved0[7];
    uint32_t Start;
    uint32_t Reserved1;
    uint32_t End;
};

struct SCounterBufferEscape {
    static constexpr uint32_t kVersion = 2;
    static constexpr uint32_t kMapMode = 2;

    uint32_t Version;
    uint32_t Reserved0;
    CounterBufferFunction Function;
    uint32_t Reserved1;
    uint32_t Status;
    uint32_t MapMode;
    uint32_t Reserved2[2];
    uint32_t BufferSize;
    uint32_t Reserved3[10];
    SUnaligned<const SCounterBufferDescriptor*> Descriptor;
    uint32_t GraphicsAddress;
    uint32_t Reserved4[4];
};

// This family's packets have no route: their last fields lie where it would be.
template <>
struct SEscapePacket<SCounterBufferEscape> {
    SEscapeHeader Header;
    SCounterBufferEscape Body;
};

enum class InstrumentationFunction : uint32_t {
    Configuration = 1,
    MemoryStatistics = 2,
    CounterQuery = 3,
    QueryCounterSet = 4,
    ApplyCounterSet = 5,
    PlatformCode = 6,
    TraceBuffer = 9,
    InstrumentationState = 10,
    EuLimits = 11,
};

inline constexpr uint32_t kInstrumentationVersion = 0x00010000;

// How every body of the instrumentation family begins.
template <InstrumentationFunction kFunction>
struct SInstrumentationCall {
    uint32_t Status = kInstrumentationVersion;          // The version on the way in; on the way out 0 for success.
    uint32_t Result = static_cast<uint32_t>(kFunction); // The function on the way in; some return a value here.
};

struct SRegisterWrite {
    uint32_t Register;
    uint32_t Value;

    bool operator==(const SRegisterWrite&) const = default;
};

// Says that a list of register writes has been filled in.
inline constexpr uint32_t kRegisterListValid = 255;

// The kernel-mode driver's programming of a counter set, with the two lists that this driver adds to it.
struct SCounterConfiguration {
    uint32_t SetId;
    uint8_t KernelDriverBytes0[1032];
    uint32_t ReportBufferMarker;
    SRegisterWrite ReportBufferWrites[3];
    uint32_t SamplingMarker;
    SRegisterWrite SamplingWrites[9];
    uint8_t KernelDriverBytes1[1036];
};

struct SConfigurationEscape {
    SInstrumentationCall<InstrumentationFunction::Configuration> Call;
    uint32_t ProcessId;
    uint8_t Reserved0[4092];
    char16_t MetricsFolder[1024];
    uint32_t MapConfiguration;
    uint32_t InstrumentationAllowed;
    uint32_t Sampling;
    uint32_t Reserved1[3];
};

struct SMemoryStatisticsEscape {
    SInstrumentationCall<InstrumentationFunction::MemoryStatistics> Call;
    uint32_t Reserved0;
    uint32_t Value;
    uint32_t Reserved1[6];
};

struct SCounterQueryEscape {
    SInstrumentationCall<InstrumentationFunction::CounterQuery> Call;
    uint64_t First; // The reply's two results replace this one's halves.
    uint64_t Second;
    uint64_t Reserved;
};

struct SQueryCounterSetEscape {
    SInstrumentationCall<InstrumentationFunction::QueryCounterSet> Call;
    SCounterConfiguration Configuration; // Its set id carries the set's index on the way in.
    uint32_t ReportFormatKind;
    uint32_t ReportFormatParam;
    uint64_t Reserved;
};

struct SApplyCounterSetEscape {
    SInstrumentationCall<InstrumentationFunction::ApplyCounterSet> Call;
    SCounterConfiguration Configuration;
    uint64_t Reserved;
};

// The kernel-mode driver's own numbering of the generations, for instrumentation only.
namespace InstrumentationCode {
enum : uint32_t { Welk = 3, Ryss_0 = 4, Ryss_5 = 5, Unknown = 0xFFFFFFFF };
}

struct SPlatformCodeEscape {
    SInstrumentationCall<InstrumentationFunction::PlatformCode> Call;
    uint32_t GenerationCode;
    uint32_t SecondValue;
    uint64_t Input;
};

struct STraceBufferEscape {
    SInstrumentationCall<InstrumentationFunction::TraceBuffer> Call;
    uint32_t Count;
    uint32_t ThirdResult;
    uint32_t Reserved[4];
};

struct SInstrumentationStateEscape {
    SInstrumentationCall<InstrumentationFunction::InstrumentationState> Call;
    uint32_t Reserved[34];
};

struct SEuLimitEscape {
    static constexpr uint32_t kMaxWrites = 32;

    SInstrumentationCall<InstrumentationFunction::EuLimits> Call;
    uint32_t LimitThreads;
    uint32_t LimitCores;
    uint32_t KernelDriverWords[25];
    uint32_t ApplyCount;
    uint32_t RestoreCount;
    SRegisterWrite Apply[kMaxWrites];
    SRegisterWrite Restore[kMaxWrites];
    uint32_t Reserved[3];
};

template <typename TBody>
inline constexpr size_t kEscapeSize = sizeof(SEscapePacket<TBody>);

static_assert(kEscapeSize<SControlEscape> == 184 && kEscapeSize<SCounterBufferEscape> == 120);
static_assert(kEscapeSize<SConfigurationEscape> == 6224 && kEscapeSize<SMemoryStatisticsEscape> == 88);
static_assert(kEscapeSize<SCounterQueryEscape> == 80 && kEscapeSize<SQueryCounterSetEscape> == 2248);
static_assert(kEscapeSize<SApplyCounterSetEscape> == 2240 && kEscapeSize<SPlatformCodeEscape> == 72);
static_assert(kEscapeSize<STraceBufferEscape> == 80 && kEscapeSize<SInstrumentationStateEscape> == 192);
static_assert(kEscapeSize<SEuLimitEscape> == 696);

static_assert(offsetof(SEscapePacket<SControlEscape>, Body.PresetOption) == 68);
static_assert(offsetof(SEscapePacket<SControlEscape>, Body.CpuGeometryRefused) == 76);
static_assert(offsetof(SEscapePacket<SCounterBufferEscape>, Body.BufferSize) == 48);
static_assert(offsetof(SEscapePacket<SCounterBufferEscape>, Body.Descriptor) == 92);
static_assert(offsetof(SEscapePacket<SConfigurationEscape>, Body.MetricsFolder) == 4120);
static_assert(offsetof(SEscapePacket<SQueryCounterSetEscape>, Body.ReportFormatKind) == 2200);
static_assert(offsetof(SEscapePacket<SEuLimitEscape>, Body.ApplyCount) == 132);
static_assert(offsetof(SCounterConfiguration, ReportBufferMarker) == 1036);
static_assert(offsetof(SCounterConfiguration, SamplingWrites) == 1068);

} // namespace Platform
