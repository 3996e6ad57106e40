#pragma once

#include "host/shader/arithmetic.h"
#include "host/shader/tolerance.h"

#include <gtest/gtest.h>

namespace Tests {

struct SAluCase {
    std::vector<Host::Shader::Vector> Sources;
    Host::Shader::AluResult Expected;
};

// An arithmetic opcode and its edge values, four combinations to a case. Those on which Direct3D lets implementations
// differ by more than the tolerance (a fused mad that cancels, sincos of a huge angle) are left out.
struct SAluOperation {
    Host::Shader::Opcode Code;
    std::string Name;
    uint32_t Model; // the first that has it: 40 or 50
    size_t DestinationCount;
    size_t SourceCount;
    uint32_t Mask; // xyzw, or xy where doubles give 32-bit results
    Host::Shader::STolerance Tolerance;
    std::vector<SAluCase> Cases;

    // A line of assembly, from as many of the operands as the opcode takes. The mask is added to the destinations.
    std::string Instruction(const std::vector<std::string>& destinations = {"o0", "o1"},
                            const std::vector<std::string>& sources = {"cb0[0]", "cb0[1]", "cb0[2]", "cb0[3]"}) const;

    // The same with a case's values as literals, to try constant folding.
    std::string LiteralInstruction(const SAluCase& values,
                                   const std::vector<std::string>& destinations = {"o0", "o1"}) const;

    ::testing::AssertionResult Check(const SAluCase& values, const Host::Shader::AluResult& actual) const;
};

// Every opcode of kind Arithmetic.
const std::vector<SAluOperation>& AluOperations();

} // namespace Tests
