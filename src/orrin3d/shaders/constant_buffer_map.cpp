/*
 * Records which pushed constant each internal register component holds, and answers the reverse
 * question of where a swizzled vector of constants lies. Recording grows the table on demand; a
 * lookup scans that table backwards for each channel and succeeds only if one register supplies
 * all four.
 */
#include "orrin3d/shaders/constant_buffer_map.h"

#include <cassert>

namespace Orrin3D {

void CShaderConstantBufferMap::RecordDirectConstantBufferAccess(uint32_t number, uint32_t component,
                                                                const SPushedConstant& constant)
{
    assert(number < kInternalRegisterCount && component < kComponentCount);
    if (number >= m_Registers.size()) {
        // Registers skipped by the growth get empty components, which never equal a wanted
        // constant.
        m_Registers.resize(number + 1);
    }
    m_Registers[number][component] = constant;
}

std::optional<CShaderConstantBufferMap::SLocation>
CShaderConstantBufferMap::FindVector(uint32_t buffer, uint32_t element, SILSwizzle swizzle, ILOpcode operation) const
{
    // Places count components through all registers; of several that hold a constant the last one counts.
    std::array<uint32_t, kComponentCount> places;
    for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
        const SPushedConstant wanted{buffer, element, swizzle[channel], operation};
        // Starts one past the last component: with two registers place runs from 7 down to 0, and
        // place 6 is component 2 of register 1. An empty table fails at once.
        auto place = static_cast<uint32_t>(m_Registers.size()) * kComponentCount;
        do {
            if (place-- == 0) {
                return std::nullopt;
            }
        } while (m_Registers[place / kComponentCount][place % kComponentCount] != wanted);
        places[channel] = place;
        if (place / kComponentCount != places[0] / kComponentCount) {
            return std::nullopt;
        }
    }
    const auto selector = [&](uint32_t channel) { return places[channel] % kComponentCount; };
    return SLocation{places[0] / kComponentCount, {selector(0), selector(1), selector(2), selector(3)}};
}

} // namespace Orrin3D
