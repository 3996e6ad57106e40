/*
 * Runs shader text through the reference interpreter, one input primitive at a time, and cuts the
 * emitted strips into separate primitives that the tests compare with what the unit hands on.
 */
#include "tests/dudi/geometry/geometry_fixture.h"

#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "tests/end_to_end/streamed_strips.h"

namespace DUDI::Testing {

// The primitives the interpreter's emits make, by the strip rule, for each input primitive in turn.
std::vector<Vertex> ReferencePrimitives(const char* text, const std::vector<SVertexRecord>& inputs, uint32_t k,
                                        uint32_t perPrimitive, uint32_t firstId)
{
    const Host::Shader::SShader shader = Host::Shader::Assemble(text);
    Host::Shader::SResources resources;
    const Host::Shader::CInterpreter interpreter(shader, resources);
    std::vector<Vertex> expected;
    // p counts vertices, so p / k below is the primitive's index; inputs too few for a whole
    // primitive are left out.
    for (uint32_t p = 0; p + k <= inputs.size(); p += k) {
        std::vector<Host::Shader::Registers> registers(k);
        for (uint32_t j = 0; j < k; ++j) {
            for (uint32_t r = 0; r < 2; ++r) {
                std::copy_n(inputs[p + j].attributes[r], 4, registers[j][r].begin());
            }
        }
        std::vector<Vertex> strip;
        for (const Host::Shader::SEmittedVertex& emitted : interpreter.RunGeometry(registers, firstId + p / k)) {
            if (emitted.StartsStrip) {
                // The vertex that starts a new strip closes the one before it.
                Host::AppendPrimitives(strip, perPrimitive, expected);
                strip.clear();
            }
            strip.push_back({emitted.Outputs[0], emitted.Outputs[1]});
        }
        // No later vertex closes the last strip.
        Host::AppendPrimitives(strip, perPrimitive, expected);
    }
    return expected;
}

} // namespace DUDI::Testing
