#pragma once

#include "d3d10/shaders/translation/translator.h"
#include "host/kernel/profiles.h"
#include "host/shader/assembler.h"
#include "orrin3d/compiler/passes/shader_compiler.h"
#include "orrin3d/kernels/kernel_programs.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/domain_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "tests/orrin3d/kernels/kernel_runner.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

namespace Tests {

inline constexpr const char* kProfiles[] = {"welk", "ryss0", "ryss5"};

// The steps that a compile may leave out, and those that no stage asks for yet. Each changes how a kernel computes,
// never what. The scheduler is left out by the sweeps of its own, and the grouping of constant loads is a level.
inline constexpr Orrin3D::CompileOption kOptionalSteps[] = {
    Orrin3D::CompileOption::ValueNumbering,        Orrin3D::CompileOption::DirectConstantBlocks,
    Orrin3D::CompileOption::IndexedConstantBlocks, Orrin3D::CompileOption::CopyPropagation,
    Orrin3D::CompileOption::SaturateFolding,       Orrin3D::CompileOption::LatencyMotion,
    Orrin3D::CompileOption::AtomicSendRuns,        Orrin3D::CompileOption::MessageRegisters,
    Orrin3D::CompileOption::CoalesceCopies,        Orrin3D::CompileOption::CoalesceSplits,
    Orrin3D::CompileOption::CoalesceJoins,         Orrin3D::CompileOption::ConstantFolding,
    Orrin3D::CompileOption::LoopInvariantMotion,   Orrin3D::CompileOption::ScalarConversion,
    Orrin3D::CompileOption::RotateRegisters,       Orrin3D::CompileOption::Peephole,
    Orrin3D::CompileOption::PeepholeMode,          Orrin3D::CompileOption::RegisterBanks,
    Orrin3D::CompileOption::ScalarAtomics,         Orrin3D::CompileOption::DoubleRoundTrips,
    Orrin3D::CompileOption::AccumulatorChaining,   Orrin3D::CompileOption::SplitWideALU,
    Orrin3D::CompileOption::SourceForwarding,      Orrin3D::CompileOption::ComputeLoadCoalescing,
    Orrin3D::CompileOption::ConditionalMotion,     Orrin3D::CompileOption::SimplifyALU,
    Orrin3D::CompileOption::ReportPressurePasses,
};
inline constexpr Orrin3D::CompileOption kUnrequestedSteps = Orrin3D::CompileOption::AccumulatorChaining |
                                                            Orrin3D::CompileOption::ComputeLoadCoalescing |
                                                            Orrin3D::CompileOption::AtomicSendRuns;

// A compile with one optional step left out, or with the scheduler or compaction off: each computes what the full
// compile computes. For the programs that a sweep of its own cannot generate, compute programs among them.
struct SOptionalTuning {
    std::string Name;
    Orrin3D::SKernelTuning Tuning;
};

inline std::vector<SOptionalTuning> OptionalTunings()
{
    using Orrin3D::CompileOption;
    std::vector<SOptionalTuning> tunings;
    for (const CompileOption step : kOptionalSteps) {
        tunings.push_back({"without option bit " + std::to_string(std::countr_zero(static_cast<uint64_t>(step))),
                           {.Enabled = kUnrequestedSteps, .Disabled = step}});
    }
    for (const bool schedules : {true, false}) {
        for (const bool compacts : {true, false}) {
            tunings.push_back(
                {std::string(schedules ? "scheduled" : "in order") + (compacts ? ", compacted" : ", native"),
                 {.Enabled = kUnrequestedSteps,
                  .Disabled = schedules ? CompileOption::None : CompileOption::InstructionScheduling,
                  .Compacts = compacts}});
        }
    }
    return tunings;
}

inline constexpr char kMoveVertexShader[] =
    "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret";
inline constexpr char kColorPixelShader[] = "ps_4_0; dcl_output o0.xyzw; mov o0, l(0.25, 0.5, 0.75, 1.0); ret";

// Assembly that makes r0 to r<count - 1> integer vectors, each `input(n)` plus a constant of its own, and then folds
// them all into r0 in the order they were made: all are live at once, more than a thread's registers hold.
inline std::string ManyLiveTemporaries(uint32_t count, const std::function<std::string(uint32_t)>& input)
{
    constexpr const char* kSwizzles[] = {"xyzw", "yzwx", "zwxy", "wxyz"};
    const auto r = [](uint32_t n) { return "r" + std::to_string(n); };
    std::string text;
    for (uint32_t n = 0; n < count; ++n) {
        text += "iadd " + r(n) + ", " + input(n) + "." + kSwizzles[n / 2 % 4] + ", l(" + std::to_string(n) + ", " +
                std::to_string(7 * n) + ", " + std::to_string(13 * n) + ", " + std::to_string(31 * n + 5) + ");";
    }
    for (uint32_t n = 1; n < count; ++n) {
        text += std::string(n % 3 == 0 ? "xor " : "iadd ") + "r0, r0, " + r(n) + ";";
    }
    return text;
}

inline std::vector<D3D10DDIARG_SIGNATURE_ENTRY> SignatureEntries(const Host::Shader::Signature& signature)
{
    std::vector<D3D10DDIARG_SIGNATURE_ENTRY> entries;
    for (const Host::Shader::SSignatureElement& element : signature) {
        entries.push_back({static_cast<D3D10_SB_NAME>(element.Value), element.Register, element.Mask});
    }
    return entries;
}

// The entries of each primitive's input vertices, which a geometry kernel reads through their handles, go back once its
// last thread is done, and its counter, where its threads count in one, is left at 0 for the next.
inline void ExpectInputsReleased(const std::vector<SGeometryInputRelease>& releases,
                                 const Orrin3D::SKernelDescription& description, size_t primitives)
{
    ASSERT_EQ(releases.size(), description.IncludesVertexHandles ? primitives : 0);
    for (uint32_t p = 0; p < releases.size(); ++p) {
        for (uint32_t v = 0; v < releases[p].ReleasedBy.size(); ++v) {
            EXPECT_EQ(releases[p].ReleasedBy[v], std::vector{releases[p].LastThread})
                << "primitive " << p << ", input vertex " << v << ": the threads that give its entry back";
        }
        EXPECT_EQ(releases[p].Counter.has_value(), description.UsesUrbSemaphore)
            << "primitive " << p << ": whether its threads count their arrival";
        EXPECT_EQ(releases[p].Counter.value_or(0), 0u) << "primitive " << p << ": the counter of its threads";
    }
}

// The device hands a hull or domain shader the signatures of the stages around it.
inline void DeclareTessellationSignatures(const Host::Shader::SShader& source, Orrin3D::CShader& shader)
{
    const std::vector<D3D10DDIARG_SIGNATURE_ENTRY> inputs = SignatureEntries(source.Inputs);
    const std::vector<D3D10DDIARG_SIGNATURE_ENTRY> outputs = SignatureEntries(source.Outputs);
    const std::vector<D3D10DDIARG_SIGNATURE_ENTRY> constants = SignatureEntries(source.PatchConstants);
    const D3D11DDIARG_TESSELLATION_IO_SIGNATURES signatures = {
        inputs.data(),    static_cast<uint32_t>(inputs.size()),   outputs.data(), static_cast<uint32_t>(outputs.size()),
        constants.data(), static_cast<uint32_t>(constants.size())};
    if (auto* hull = dynamic_cast<Orrin3D::CHullShader*>(&shader)) {
        EXPECT_EQ(D3D10::DeclareSignatures(signatures, *hull), Orrin3D::Status::Success);
    } else if (auto* domain = dynamic_cast<Orrin3D::CDomainShader*>(&shader)) {
        EXPECT_EQ(D3D10::DeclareSignatures(signatures, *domain), Orrin3D::Status::Success);
    }
}

// A shader of any stage as a device hands it to its state processor, and the words of its immediate
// constant buffer.
inline Plinth::CRef<Orrin3D::CShader> Translate(const std::string& text, const Platform::SAdapterInfo& adapter,
                                                std::vector<uint32_t>* immediates = nullptr)
{
    using namespace Orrin3D;
    const Host::Shader::SShader source = Host::Shader::Assemble(text);
    const ShaderLevel level =
        adapter.Platform.Generation == Platform::Generation::Welk ? ShaderLevel::Model4_1 : ShaderLevel::Model5_0;
    Plinth::CRef<CShader> shader;
    if (source.GetStage() == Host::Shader::Stage::Vertex) {
        shader = Plinth::MakeRef<CVertexShader>(level);
    } else if (source.GetStage() == Host::Shader::Stage::Geometry) {
        shader = Plinth::MakeRef<CGeometryShader>(level);
    } else if (source.GetStage() == Host::Shader::Stage::Hull) {
        shader = Plinth::MakeRef<CHullShader>();
    } else if (source.GetStage() == Host::Shader::Stage::Domain) {
        shader = Plinth::MakeRef<CDomainShader>();
    } else if (source.GetStage() == Host::Shader::Stage::Compute) {
        shader = Plinth::MakeRef<CComputeShader>(level);
    } else {
        shader = Plinth::MakeRef<CPixelShader>(level);
    }
    D3D10::STranslatedBuffers buffers;
    EXPECT_EQ(D3D10::TranslateShader(source.Tokens, *shader, buffers), Status::Success);
    DeclareTessellationSignatures(source, *shader);
    if (immediates) {
        immediates->assign(buffers.ImmediateConstants.begin(), buffers.ImmediateConstants.end());
    }
    return shader;
}

// Compiles for one of the stand-in's adapters, without a device.
struct SKernelRig {
    explicit SKernelRig(std::string_view profile) : Adapter(Host::GetAdapterProfile(profile).Info) {}

    Plinth::CRef<Orrin3D::CShader> Prepare(const std::string& text, std::vector<uint32_t>* immediates = nullptr) const
    {
        Plinth::CRef<Orrin3D::CShader> shader = Translate(text, Adapter, immediates);
        EXPECT_EQ(Orrin3D::CreateShaderCompiler(Adapter, Hardware)->RunPasses(*shader, Passes),
                  Orrin3D::Status::Success);
        return shader;
    }

    Orrin3D::Status Compile(Orrin3D::CShader& shader, Plinth::CRef<Orrin3D::CKernelProgram>& program) const
    {
        return Orrin3D::CreateKernelProgram({Adapter, Hardware, Tuning}, {shader.GetStage(), &shader, nullptr, Pixel},
                                            program);
    }

    // Null on failure.
    Plinth::CRef<Orrin3D::CKernelProgram> Compile(const std::string& text) const
    {
        Plinth::CRef<Orrin3D::CKernelProgram> program;
        static_cast<void>(Compile(*Prepare(text), program));
        return program;
    }

    // The shader of the text with `replacement` in place of each bfrev: IL that no Direct3D shader gives. `declare`
    // may then declare what the replacement needs.
    Plinth::CRef<Orrin3D::CShader> ReplaceBitReversal(const std::string& text,
                                                      const std::vector<Orrin3D::SDecodedILInstruction>& replacement,
                                                      const std::function<void(Orrin3D::CShader&)>& declare = {}) const
    {
        const Plinth::CRef<Orrin3D::CShader> shader = Translate(text, Adapter);
        Orrin3D::CShaderInstructionList replaced;
        for (const Orrin3D::SDecodedILInstruction& instruction : shader->Declarations().InstructionList) {
            const bool isReplaced = instruction.Opcode == Orrin3D::ILOpcode::BfRev;
            for (const Orrin3D::SDecodedILInstruction& added : isReplaced ? replacement : std::vector{instruction}) {
                EXPECT_EQ(replaced.AppendInstruction(added), Orrin3D::Status::Success)
                    << Orrin3D::GetILOpcodeInfo(added.Opcode).Name;
            }
        }
        shader->Declarations().InstructionList = std::move(replaced);
        if (declare) {
            declare(*shader);
        }
        return shader;
    }

    // The same, compiled.
    Plinth::CRef<Orrin3D::CKernelProgram>
    CompileReplacingBitReversal(const std::string& text, const std::vector<Orrin3D::SDecodedILInstruction>& replacement,
                                const std::function<void(Orrin3D::CShader&)>& declare = {}) const
    {
        const Plinth::CRef<Orrin3D::CShader> shader = ReplaceBitReversal(text, replacement, declare);
        Plinth::CRef<Orrin3D::CKernelProgram> program;
        if (Orrin3D::CreateShaderCompiler(Adapter, Hardware)->RunPasses(*shader, Passes) == Orrin3D::Status::Success) {
            static_cast<void>(Compile(*shader, program));
        }
        return program;
    }

    // Runs the compute program that CompileReplacingBitReversal gives on the channels of its first group: the words
    // that raw view u0, of `words` dwords, holds afterwards, and how many channels ran; none when it does not compile.
    struct SReplacedRun {
        std::vector<uint32_t> Words;
        uint32_t Width = 0;
    };
    SReplacedRun RunReplacingBitReversal(const std::string& text,
                                         const std::vector<Orrin3D::SDecodedILInstruction>& replacement,
                                         uint32_t words) const
    {
        const Plinth::CRef<Orrin3D::CKernelProgram> program = CompileReplacingBitReversal(text, replacement);
        if (!program) {
            return {};
        }
        SRunResources resources;
        resources.UnorderedBuffers[0] = std::vector<uint32_t>(words);
        return {RunComputeKernel(*program, Adapter, resources).at(0), program->Description().SimdWidth};
    }

    Platform::SAdapterInfo Adapter;
    Orrin3D::SHardwareDescription Hardware = Orrin3D::LoadHardwareDescription(Adapter);
    Orrin3D::SShaderCompilerOptions Passes;
    Orrin3D::SKernelTuning Tuning;
    Orrin3D::SPixelStateKey Pixel; // what the pipeline's state asks of a pixel kernel
};

// Runs `check` on a rig of the profile once for each of OptionalTunings().
inline void ForEachOptionalTuning(std::string_view profile, const std::function<void(const SKernelRig&)>& check)
{
    for (const SOptionalTuning& each : OptionalTunings()) {
        SCOPED_TRACE(each.Name);
        SKernelRig rig(profile);
        rig.Tuning = each.Tuning;
        check(rig);
    }
}

} // namespace Tests
