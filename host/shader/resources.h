#pragma once

#include "host/shader/opcodes.h"
#include "host/shader/shader.h"
#include "host/shader/tokens.h"

#include <map>

namespace Host::Shader {

// One thread's question to a typed view or to the rasterizer, with all operands evaluated.
struct STextureRequest {
    Opcode Operation = Opcode::Ld;
    OperandType File = OperandType::Resource; // or UnorderedView, or Rasterizer
    uint32_t Slot = 0;
    uint32_t Sampler = 0;
    Vector Address = {}; // floats to sample, integers to load (the level is in w); resinfo's level is in x
    std::array<int32_t, 3> Offset = {}; // immediate or programmable
    uint32_t Sample = 0;                // of ldms and samplepos
    uint32_t Channel = 0;               // that a gather fetches
    float Level = 0;                    // of sample_l, or the bias of sample_b
    float Reference = 0;                // of the comparing forms
    Vector GradientX = {};              // given by sample_d, or taken from the quad
    Vector GradientY = {};
};

// Formats, addressing and filtering are the business of whoever implements this.
class ITextures {
public:
    virtual ~ITextures() = default;

    // The result before the resource's swizzle. resinfo, sampleinfo and bufinfo are answered in integers.
    virtual Vector Read(const STextureRequest& request) = 0;
    virtual void Write(uint32_t slot, const Vector& address, const Vector& value) = 0;
};

// A raw or structured view; the shader's declaration gives the stride.
struct SBuffer {
    std::vector<uint32_t> Words;
    uint32_t Counter = 0;

    bool operator==(const SBuffer&) const = default;
};

struct SClassInstance {
    uint32_t FunctionTable = 0;
    Vector This = {}; // constant buffer, offset in it, first texture, first sampler
};

// What is bound to a stage, by slot. What is unbound or out of range reads as zero and ignores writes.
struct SResources {
    std::map<uint32_t, std::vector<Vector>> ConstantBuffers;
    std::map<uint32_t, SBuffer> Buffers;          // t#
    std::map<uint32_t, SBuffer> UnorderedBuffers; // u#
    std::vector<SClassInstance> ClassInstances;   // fp#[i] is number # + i
    ITextures* Textures = nullptr;
};

} // namespace Host::Shader
