#pragma once

#include "orrin3d/compiler/decomposer/parallel/parallel_translator.h"
#include "orrin3d/compiler/decomposer/sampling_tables.h"
#include "orrin3d/compiler/lir/parallel/sample.h"

namespace Orrin3D {

// The sampler messages of one IL instruction, which all go to the same resource.
class CParallelSamplerMessages {
public:
    // Loads the run-time numbers of the resource and the sampler. Fails where those cannot be had, and for anything but
    // a shader resource.
    CParallelSamplerMessages(CParallelTranslator& translator, uint32_t resourceSource);

    const SDimensionInfo& Dimension() const { return m_Dimension; }

    // `parameters` are the first sources that ParallelSampleOp lists.
    COrvCPSampleInstruction& Send(ParallelSampleOp opcode, const SParallelValue& response,
                                  std::span<const SParallelValue> parameters);
    // A question about the resource; gives the response.
    SParallelValue QuerySize(const SParallelValue& level);
    SParallelValue QuerySamples();
    // A copy of `index` that names no sample where the resource lacks the sample it names. The hardware keeps two
    // samples as four and tells them apart by their pattern; of four, samples 2 and 3 are none of the resource's, and
    // Direct3D loads zero from them as from any sample past the count.
    SParallelValue RejectAbsentSamples(const SParallelValue& index);
    // Stores the channels of a response that the resource's swizzle selects.
    void Return(const SParallelValue& response);

private:
    CParallelTranslator& t;
    uint32_t m_ResourceSource;
    const SILSource& m_Resource;
    const SILSource* m_Sampler;
    SDimensionInfo m_Dimension;
};

} // namespace Orrin3D
