#pragma once

#include "orrin3d/compiler/decomposer/stages/patch_entry.h"
#include "orrin3d/compiler/decomposer/stages/pixel_state_key.h"
#include "orrin3d/kernels/kernel_program.h"

#include <optional>

namespace Orrin3D {

// What a program is compiled from. The shader has been through the shader compiler's passes.
struct SKernelProgramKey {
    ShaderStage Stage = ShaderStage::Vertex;
    CShader* Shader = nullptr;             // Null only in the Welk geometry stage, for a kernel that only streams out.
    CStreamOutput* StreamOutput = nullptr; // Welk's geometry stage; null for the shader's own.
    SPixelStateKey Pixel = {};
    // The entry that a domain kernel reads, as the hull shader that it is bound with writes it; without one, as the
    // domain shader declares it.
    std::optional<SPatchEntryLayout> Patch;
    // The registers of the header that the stage before a geometry or hull shader writes in front of each vertex;
    // without it, the one that the shader's inputs tell.
    std::optional<uint32_t> InputHeaderSize;
};

// Compiles the program of the key's stage, and pads it. On failure the result is null.
Status CreateKernelProgram(const SKernelTarget& target, const SKernelProgramKey& key,
                           Plinth::CRef<CKernelProgram>& program);

} // namespace Orrin3D
