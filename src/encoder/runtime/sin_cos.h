// Sine and cosine for the shader operation "sincos", one lane or four. Coarse by design: the absolute error reaches
// about 1.5e-4, and arguments from 4000 (sine) or 10000 (cosine) up give fixed results.
#pragma once

namespace WGFShaderCompilerEncoder {

// Entry points under the run-time register contract: operand and result in XMM0 (lane 0 for the scalar ones).
extern "C" void SinScalar();
extern "C" void SinVector4();
extern "C" void CosScalar();
extern "C" void CosVector4();

} // namespace WGFShaderCompilerEncoder
