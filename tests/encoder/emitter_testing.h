// Queues instructions on an emitter, assembles them and reads the code back with the disassembler.
#pragma once

#include "encoder/encoder.h"
#include "encoder/encoder_error.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace EncoderTest {

using namespace WGFShaderCompilerEncoder;

// The code that Assemble wrote, up to the recorded code size.
[[nodiscard]] std::vector<uint8_t> AssembledCode(IEncoder& encoder, JitCodeBlock& block);

struct SEmitterCase {
    std::string text; // as the disassembler prints it, in its default syntax
    std::function<void(IEncoder&)> queue;
};

// Assembles each case on its own emitter pass and expects the disassembler to read exactly one instruction of the
// whole code's length with the case's text.
void ExpectEmitterReadsBack(const InstructionTable& table, const std::vector<SEmitterCase>& cases);

} // namespace EncoderTest
