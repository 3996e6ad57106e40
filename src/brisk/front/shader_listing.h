// The text listing of a shader as the caller handed it to the compiler, written when the compiler's dump switch is on:
// a header naming the chosen form, the stage, then one line of assembly per decoded record.
#pragma once

#include "brisk/interface/compile_options.h"
#include "brisk/interface/decoded_instruction.h"

#include <cstdint>
#include <string>

namespace WGFShaderCompiler {

using DUDI::DecodedInstruction;

// The file of a dump: folder, "/", dump name, serial and the stage's extension.
[[nodiscard]] std::string ShaderDumpPath(const std::string& folder, const std::string& dumpName, uint32_t serial,
                                         uint32_t stage);
// The whole listing.
[[nodiscard]] std::string FormatShaderText(uint32_t stage, const CodeGenMode& mode, const DecodedInstruction* records,
                                           uint32_t count);
// One record's text, without indentation or line break.
[[nodiscard]] std::string FormatInstruction(const DecodedInstruction& record);
// Writes the listing and returns its path. Throws std::exception when the file cannot be written.
std::string DumpShader(const std::string& folder, const std::string& dumpName, uint32_t serial, uint32_t stage,
                       const CodeGenMode& mode, const DecodedInstruction* records, uint32_t count);

} // namespace WGFShaderCompiler
