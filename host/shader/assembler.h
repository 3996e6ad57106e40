#pragma once

#include "host/shader/shader.h"

#include <string_view>

namespace Host::Shader {

// Assembles the text that Direct3D's compilers list, shader models 4.0 to 5.0, into the tokens that they would emit.
//
// A statement ends at a line's end or at a semicolon; case is ignored. A number in l(...) is a float if it is written
// as one (1.0, 1e3, inf, nan) and otherwise gives the bits. The signatures are the listing's commented tables where it
// has them, and otherwise follow from the declarations. Only the form is checked, not the rules of a stage or model.
//
// Throws CShaderError, whose text begins "line N: ".
SShader Assemble(std::string_view text);

} // namespace Host::Shader
