// Runs a shader of any stage, by the reference interpreter or as IL, on the same inputs.
#pragma once

#include "host/shader/generator.h"
#include "orrin3d/compiler/passes/shader_compiler.h"
#include "tests/orrin3d/compiler/passes/il_thread.h"

#include <gtest/gtest.h>

namespace Tests {

using Host::Shader::SResources;
using Preparation = std::function<Orrin3D::Status(Orrin3D::CShader&)>;

Preparation WelkPasses(const Orrin3D::SShaderCompilerOptions& options = {});
Preparation RyssPasses(const Orrin3D::SShaderCompilerOptions& options = {});

// The outputs of each thread, vertex or patch, and then the views.
struct SRunResults {
    std::vector<Registers> Outputs;
    std::map<uint32_t, Host::Shader::SBuffer> Views;
};

SRunResults RunReference(const Host::Shader::SShader& shader, SResources resources);
// It adds the table of the class instances to the constant buffers.
SRunResults RunIL(Orrin3D::CShader& shader, ILForm form, SResources resources);

// A shader as a device creates it, with its immediate constants added to `resources`. Null on failure.
Plinth::CRef<Orrin3D::CShader> CreateShader(const std::string& text, const Preparation& prepare, SResources& resources);
// Has the passes specialise it for the class instances.
Preparation WithBindings(const SResources& resources, const Preparation& prepare);

// The reachable functions, of all phases.
std::string PreparedListing(const Orrin3D::CShader& shader);

// What in a prepared program breaks the form that the decomposers take for granted, or empty. Only a generation that
// translates switches itself may keep them.
std::string FindBreachOfPreparedForm(const Orrin3D::CShader& shader, bool mayKeepSwitches);

// Compares the IL, before and after the passes, with the reference interpreter. Outputs are held to the tolerances of
// generated programs: o0 is exact but for the sign of zero, o1 and o3 to the bit, o2 approximate.
::testing::AssertionResult KeepsItsMeaning(const std::string& text, SResources resources, const Preparation& prepare,
                                           std::string* listing = nullptr);

} // namespace Tests
