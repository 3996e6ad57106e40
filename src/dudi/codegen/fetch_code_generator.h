// Generates the fetch program of an element layout: four routines that read the layout's elements out of the bound
// vertex buffers through each format's texel fragment and write them into the vertex shader's input registers, for
// per-vertex and per-instance elements, one vertex or four lanes at a time.
#pragma once

#include "dudi/codegen/encoder_guard.h"

#include <cstdint>

namespace DUDI {

class CElementLayout;
class CFetchProgram;
struct SElementDeclaration;

class CFetchCodeGenerator {
public:
    // Makes the encoder: 0, or 0x8007000E.
    [[nodiscard]] uint32_t Initialize() { return m_Encoder.Initialize(); }

    // Fills the program's flags, registers and four routines for `lanes` lanes: 0; 0x80070057 for a null layout or
    // program or more than 32 elements; 0x8007000E when the code cannot be had; 0x80004005 for an element whose
    // format has no texel fragment. Elements of registers the declaration does not use are not fetched.
    [[nodiscard]] uint32_t GenerateFetchProgram(const CElementLayout* layout, const SElementDeclaration* declaration,
                                                CFetchProgram* program, uint32_t lanes);

private:
    CGeneratorEncoder m_Encoder;
};

} // namespace DUDI
