// A shader object's own analysis of an assembled program, as the driver runs it when a shader is created.
#pragma once

#include "brisk/front/bytecode_parser.h"
#include "host/shader/assembler.h"

#include <gtest/gtest.h>

#include <string>

namespace DUDI::Testing {

// Assembles a program, decodes it and runs the shader's analysis over its records.
template <typename TShader>
void Analyze(TShader& shader, const std::string& text)
{
    const Host::Shader::SShader assembled = Host::Shader::Assemble(text);
    CBytecodeParser parser;
    uint32_t count = 0;
    ASSERT_EQ(parser.Parse(assembled.Tokens.data(), static_cast<uint32_t>(assembled.Tokens.size()), &count), kParseOk)
        << text;
    shader.AnalyzeInstructions(parser.GetRecords(), count);
}

} // namespace DUDI::Testing
