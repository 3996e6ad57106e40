#pragma once

#include "host/shader/shader.h"

#include <string_view>

namespace Host::Shader {

// Fills the signatures with one element for each declared register and system value.
void DeriveSignatures(SShader& shader);

// Replaces each signature for which the listing has a table in its comments.
void ReadSignatureTables(std::string_view listing, SShader& shader);

// Compiled signatures name a tessellation factor by its kind and a semantic index, and give targets, depth and coverage
// values of their own. This is the value that a driver is told instead.
SystemValue DriverSystemValue(uint32_t compiledValue, uint32_t semanticIndex);

} // namespace Host::Shader
