#pragma once

#include "orrin3d/compiler/decomposer/serial_symbol_table.h"
#include "orrin3d/shaders/shader.h"

namespace Orrin3D {

// The sets of barycentric coordinates, in the order in which the payload has them.
inline constexpr std::array kBarycentricModes = {
    InterpolationMode::Linear,        InterpolationMode::LinearCentroid,        InterpolationMode::LinearSample,
    InterpolationMode::NoPerspective, InterpolationMode::NoPerspectiveCentroid, InterpolationMode::NoPerspectiveSample,
};

// Adds the payload of a pixel thread. Each entry is the first register of its run.
class COrvPixelShaderSymbolTable final : public COrvChannelSerialShaderSymbolTable {
public:
    using COrvChannelSerialShaderSymbolTable::COrvChannelSerialShaderSymbolTable;

    // Of twice RegistersPerValue registers.
    ValueNumber GetBarycentricRegister(InterpolationMode mode, uint32_t instance) const
    {
        return BarycentricValues[SetOf(mode)][GetPayloadInstance(instance)];
    }

    void SetBarycentricRegister(InterpolationMode mode, uint32_t instance, ValueNumber first)
    {
        BarycentricValues[SetOf(mode)][GetPayloadInstance(instance)] = first;
    }

    // The plane equations of an input take two registers: those of x and y, then those of z and w.
    ValueNumber GetAttributeRegister(uint32_t input, uint32_t component) const
    {
        return AttributeValues[input] != 0 ? AttributeValues[input] + component / 2 : 0;
    }

    std::array<CPerInstance, kBarycentricModes.size()> BarycentricValues = {};
    CPerInstance SourceDepthValues = {};
    CPerInstance SourceWValues = {};
    CRegisterTable AttributeValues{kShaderRegisterCount};

    // Single registers that are pushed ahead of the constants.
    ValueNumber SampleIndexTableValue = 0;
    ValueNumber FogParametersValue = 0;
    ValueNumber NaNClampMasksValue = 0;      // a channel mask for each render target
    ValueNumber CentroidParametersValue = 0; // for pulling the centroid coordinates from the interpolator
    ValueNumber SamplePositionsValue = 0;    // the pattern's bytes, samples 0 to 3 and 4 to 7
    ValueNumber CentroidPlanesValue = 0;     // planes of x and y that give the barycentric coordinates

private:
    static size_t SetOf(InterpolationMode mode)
    {
        assert(mode > InterpolationMode::Constant);
        return static_cast<size_t>(std::ranges::find(kBarycentricModes, mode) - kBarycentricModes.begin());
    }
};

} // namespace Orrin3D
