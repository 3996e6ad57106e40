// The bound on loops in every code-generation form: a call whose loops pass their heads more often than the caller
// armed returns, from the main program or from a subroutine, with the caller's registers and control word as they
// were, and says so in the record; a loop that ends within the bound, or a record that nobody armed, runs as written.
#include "brisk/interface/loop_allowance.h"
#include "brisk/interface/shader_context.h"
#include "host/shader/assembler.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace Ref = Host::Shader;

// Lane l's loop that ends goes round l + 1 times; o0.x is what it counted.
constexpr uint32_t kLanesPasses = 1;
constexpr uint32_t kAllowance = 1000;

struct SLoop {
    const char* Name;
    const char* Text;
    bool Ends;
};

const SLoop kLoops[] = {
    {"a loop that ends at each lane's count",
     "mov r0.x, l(0); loop; uge r1.x, r0.x, v0.x; breakc_nz r1.x; iadd r0.x, r0.x, l(1); endloop; "
     "mov o0, r0.xxxx; ret",
     true},
    {"a loop without a break", "mov r0.x, l(0); loop; iadd r0.x, r0.x, l(1); endloop; mov o0, r0.xxxx; ret", false},
    {"a while loop whose condition never changes",
     "mov r0.x, l(0); mov r1.x, l(1); loop; breakc_z r1.x; iadd r0.x, r0.x, l(1); endloop; mov o0, r0.xxxx; ret",
     false},
    {"a loop that goes round by continue, in lanes that differ",
     "mov r0.x, l(0); loop; iadd r0.x, r0.x, l(1); ult r1.x, v0.x, l(2); if_nz r1.x; continue; endif; "
     "ult r1.x, l(2), v0.x; continuec_nz r1.x; endloop; mov o0, r0.xxxx; ret",
     false},
    {"an inner loop without a break inside a loop that ends",
     "mov r0.x, l(0); loop; uge r1.x, r0.x, l(3); breakc_nz r1.x; loop; iadd r0.y, r0.y, l(1); endloop; "
     "iadd r0.x, r0.x, l(1); endloop; mov o0, r0.xxxx; ret",
     false},
    {"a loop without a break two subroutines deep",
     "mov r0.x, l(0); call l1; mov o0, r0.xxxx; ret; label l1; call l2; ret; label l2; loop; "
     "iadd r0.x, r0.x, l(1); endloop; ret",
     false},
};

std::string Program(const SLoop& loop)
{
    return std::string("vs_4_0; dcl_input v0.x; dcl_output o0; dcl_temps 2; ") + loop.Text;
}

struct SBoundedRun {
    uint32_t Mxcsr;
    bool Spent;
    std::vector<Ref::Registers> Outputs;
};

// Runs the compiled shader on the form's lanes, lane l with v0.x = l + 1, the record armed when `allowance` is given
// and as a context starts otherwise.
SBoundedRun RunBounded(::Test::CStageShader& compiled, const ::Test::SCodeGenerationForm& form,
                       std::optional<uint64_t> allowance)
{
    ::Test::CLaneRegisters in(form.Lanes);
    ::Test::CLaneRegisters out(form.Lanes);
    for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
        Ref::Registers inputs = {};
        inputs[0][0] = lane + kLanesPasses;
        in.Set(lane, inputs);
    }
    uint8_t* record = nullptr;
    SBoundedRun run{};
    run.Mxcsr = compiled.Run([&](WGFShaderCompiler::IShaderContext& context) {
        context.SetInputBuffer(0, in.Address());
        context.SetOutputBuffer(0, out.Address());
        record = context.GetContextRecord(0);
        if (allowance) {
            WGFShaderCompiler::ArmLoopAllowance(record, *allowance);
        } else {
            // As a context is made: zeros.
            std::memset(record + WGFShaderCompiler::InstanceHead::LoopAllowance, 0, sizeof(int64_t));
        }
    });
    run.Spent = WGFShaderCompiler::SpentLoopAllowance(record);
    for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
        run.Outputs.push_back(out.Get(lane));
    }
    return run;
}

TEST(LoopBound, EndsTheCallsWhoseLoopsPassTheBoundInEveryForm)
{
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        if (!::Test::RunsOnThisProcessor(form)) {
            continue;
        }
        for (const SLoop& loop : kLoops) {
            SCOPED_TRACE(std::string(form.Name) + ", " + loop.Name);
            ::Test::CStageShader compiled(Ref::Assemble(Program(loop)), form, 0, {});
            if (::Test::IsRefusalOfTheForm(compiled.Result())) {
                continue;
            }
            ASSERT_EQ(compiled.Result(), 0);
            const SBoundedRun bounded = RunBounded(compiled, form, kAllowance);
            EXPECT_EQ(bounded.Spent, !loop.Ends);
            EXPECT_EQ(bounded.Mxcsr & ~::Test::kMxcsrFlags, ::Test::kPipelineMxcsr & ~::Test::kMxcsrFlags);
            if (loop.Ends) {
                for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
                    EXPECT_EQ(bounded.Outputs[lane][0][0], lane + kLanesPasses) << "lane " << lane;
                }
                // Without an allowance armed the loop runs as written.
                const SBoundedRun unarmed = RunBounded(compiled, form, std::nullopt);
                EXPECT_EQ(unarmed.Outputs, bounded.Outputs);
            }
            // No allowance at all ends the call at the first head.
            EXPECT_TRUE(RunBounded(compiled, form, 0).Spent);
        }
    }
}

} // namespace
