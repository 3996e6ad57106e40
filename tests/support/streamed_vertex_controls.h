// Reads the messages with which a Welk geometry kernel streams its vertices out, for the compiler's tests and the
// driver's.
#pragma once

#include "host/gpu/bits.h"
#include "host/gpu/executor/instruction.h"
#include "host/gpu/executor/message.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Test {

// The control bits (descriptor bits 8 to 10) of each streamed-vertex write of the kernel, in the order of its code, up
// to the message that ends the thread.
inline std::vector<uint32_t> StreamedVertexControls(Platform::Generation generation, std::span<const uint8_t> code)
{
    constexpr uint32_t kStreamedVertexWrite = 13; // of the render cache, in descriptor bits 13 to 16
    constexpr uint32_t kEndOfThread = 31;
    std::vector<uint32_t> controls;
    for (size_t offset = 0; offset < code.size();) {
        const Host::Gpu::SInstruction instruction = Host::Gpu::DecodeInstruction(generation, code.subspan(offset));
        offset += instruction.Length;
        if (instruction.Operation != Host::Gpu::Opcode::Send) {
            continue;
        }
        const uint32_t descriptor = instruction.Sources[1].Immediate;
        if (instruction.Function == static_cast<uint32_t>(Host::Gpu::SharedFunction::RenderCache) &&
            Host::Gpu::Bits(descriptor, 13, 16) == kStreamedVertexWrite) {
            controls.push_back(Host::Gpu::Bits(descriptor, 8, 10));
        }
        if (Host::Gpu::Bit(descriptor, kEndOfThread)) {
            break;
        }
    }
    return controls;
}

// What those bits are for `vertices` streamed vertices of `messages` messages each: the first message of a vertex has
// `first` where the vertex starts a primitive of `perPrimitive` vertices and `other` elsewhere, and every later message
// none.
inline std::vector<uint32_t> ExpectedStreamedVertexControls(uint32_t vertices, uint32_t messages, uint32_t perPrimitive,
                                                            uint32_t first, uint32_t other)
{
    std::vector<uint32_t> controls;
    for (uint32_t vertex = 0; vertex < vertices; ++vertex) {
        controls.push_back(vertex % perPrimitive == 0 ? first : other);
        controls.insert(controls.end(), messages - 1, 0);
    }
    return controls;
}

} // namespace Test
