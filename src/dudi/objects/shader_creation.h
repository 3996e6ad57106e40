// The creators through which the device layer makes the pipeline's shader objects: each allocates its object,
// compiles it and generates the routines that move its vertices between the stages. Every creator leaves its out
// pointer null on failure and returns 0, 0x8007000E when memory ran out, 0x80070057 for missing code, 0x80004005
// when the compiler refused the program, or a code generator's failure.
#pragma once

#include "dudi/objects/shader.h"

#include <cstdint>

namespace DUDI {

[[nodiscard]] uint32_t CreateVertexShader(const uint32_t* bytecode, CVertexShader** shader);
[[nodiscard]] uint32_t CreateHullShader(const uint32_t* bytecode, CHullShader** shader);
[[nodiscard]] uint32_t CreateDomainShader(const uint32_t* bytecode, CDomainShader** shader);
// Every geometry shader has the stream-output layout, so that the stages read one class.
[[nodiscard]] uint32_t CreateGeometryShader(const uint32_t* bytecode, CShaderWithStreamOutput** shader);
// The bytecode may be null when there are entries: the object then only writes the vertex shader's output.
[[nodiscard]] uint32_t CreateGeometryShaderWithStreamOutput(const uint32_t* bytecode, const SStreamOutputEntry* entries,
                                                            uint32_t entryCount, const uint32_t* strides,
                                                            uint32_t strideCount, uint32_t rasterizedStream,
                                                            CShaderWithStreamOutput** shader);
// The older declaration: every entry on stream 0, one stride.
[[nodiscard]] uint32_t
CreateGeometryShaderWithStreamOutput10(const uint32_t* bytecode,
                                       const D3D10DDIARG_STREAM_OUTPUT_DECLARATION_ENTRY* entries, uint32_t entryCount,
                                       uint32_t stride, CShaderWithStreamOutput** shader);
// Pixel shaders are analysed only: their programs run on the graphics processor.
[[nodiscard]] uint32_t CreatePixelShader(const uint32_t* bytecode, CSWGPShader** shader);

} // namespace DUDI
