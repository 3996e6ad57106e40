#pragma once

#include <cstdint>
#include <map>

namespace Host::Gpu {

// The registers that take part in the model, by address. Counters and predicate sources have 64 bits.
namespace Register {
inline constexpr uint32_t kWelkStorageNeeded = 0x2280;
inline constexpr uint32_t kWelkPrimitivesWritten = 0x2288;
inline constexpr uint32_t kComputeInvocations = 0x2290;
inline constexpr uint32_t kHullInvocations = 0x2300;
inline constexpr uint32_t kDomainInvocations = 0x2308;
inline constexpr uint32_t kFetchedVertices = 0x2310;
inline constexpr uint32_t kFetchedPrimitives = 0x2318;
inline constexpr uint32_t kVertexInvocations = 0x2320;
inline constexpr uint32_t kGeometryInvocations = 0x2328;
inline constexpr uint32_t kGeometryPrimitives = 0x2330;
inline constexpr uint32_t kClipInvocations = 0x2338;
inline constexpr uint32_t kClipPrimitives = 0x2340;
inline constexpr uint32_t kPixelInvocations = 0x2348;
inline constexpr uint32_t kPassedSamples = 0x2350;
inline constexpr uint32_t kPredicateSource0 = 0x2400;
inline constexpr uint32_t kPredicateSource1 = 0x2408;
inline constexpr uint32_t kPredicateDifference = 0x2410;
inline constexpr uint32_t kPredicate = 0x2418;
inline constexpr uint32_t kEndOffset = 0x2420;
inline constexpr uint32_t kStartVertex = 0x2430;
inline constexpr uint32_t kVertexCount = 0x2434;
inline constexpr uint32_t kInstanceCount = 0x2438;
inline constexpr uint32_t kStartInstance = 0x243C;
inline constexpr uint32_t kBaseVertex = 0x2440;
inline constexpr uint32_t kGroupCounts = 0x2500;       // x, y and z
inline constexpr uint32_t kPrimitivesWritten = 0x5200; // one for each stream
inline constexpr uint32_t kStorageNeeded = 0x5240;     // one for each stream
inline constexpr uint32_t kWriteOffsets = 0x5280;      // one for each stream-output buffer
} // namespace Register

// Accepts any register; each starts at 0.
class CRegisterFile {
public:
    uint32_t& operator[](uint32_t address) { return m_Values[address]; }

    uint64_t Wide(uint32_t address) { return m_Values[address] | uint64_t{m_Values[address + 4]} << 32; }

    void SetWide(uint32_t address, uint64_t value)
    {
        m_Values[address] = static_cast<uint32_t>(value);
        m_Values[address + 4] = static_cast<uint32_t>(value >> 32);
    }

    // Adds to a counter if its unit has statistics switched on.
    void Count(bool enabled, uint32_t address, uint64_t amount = 1)
    {
        if (enabled) {
            SetWide(address, Wide(address) + amount);
        }
    }

    const std::map<uint32_t, uint32_t>& Values() const { return m_Values; }

private:
    std::map<uint32_t, uint32_t> m_Values;
};

} // namespace Host::Gpu
