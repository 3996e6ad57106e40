/*
 * Builds small shader objects in memory, then checks what their declarations record and which
 * programs the analysis accepts. Most tests follow one path: create a shader, declare registers
 * and resources, append instructions directly or through the IL builder, and compare the status of
 * AnalyzeInstructions with the expected one. Declarations have to be in place before the analysis,
 * which holds the instructions against them. Tables that run the whole analysis create a new
 * shader for each row, so one row's declarations cannot satisfy the next. Creating and appending
 * are asserted separately, which keeps their failures apart from a refusal by the analysis.
 */
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/domain_shader.h"
#include "orrin3d/shaders/il/builder.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/shaders/vertex_shader.h"

#include <gtest/gtest.h>

#include <functional>

namespace Orrin3D {
namespace {

// Two calls for the same register add up: x carries the position and yz the clip distance. The
// register's mask ends as xyz, while each component keeps its own system value.
TEST(RegisterDeclarations, ComponentsGatherTheirMasksAndValues)
{
    CShaderRegisterDecl outputs(kShaderRegisterCount);
    outputs.DeclareComponents(3, SystemValue::Position, kMaskX);
    // The last argument is an index kept per component: Indices[2], the z component, reads 1, and
    // Indices[0], declared without one, stays 0.
    outputs.DeclareComponents(3, SystemValue::ClipDistance, kMaskY | kMaskZ, 1);

    const SShaderOutputDeclType& entry = outputs[3];
    EXPECT_EQ(entry.Mask, kMaskX | kMaskY | kMaskZ);
    EXPECT_EQ(entry.ComponentsOf(SystemValue::ClipDistance), kMaskY | kMaskZ);
    EXPECT_EQ(entry.Indices[2], 1u);
    EXPECT_EQ(entry.Indices[0], 0u);
    // Register numbers run from 0 to kShaderRegisterCount - 1, so the count itself is the first
    // number refused. The refusal shows as a null result.
    EXPECT_EQ(outputs.DeclareComponents(kShaderRegisterCount, SystemValue::None, kMaskX), nullptr);
}

TEST(RegisterDeclarations, TheIndexedRangeLastsWhileAnyRegisterIsMarked)
{
    CShaderRegisterDecl inputs(kShaderRegisterCount);
    // The request starts two registers before the end and reaches past it. It is cut to the
    // registers that exist, which leaves two marks.
    inputs.DeclareIndexedRange(kShaderRegisterCount - 2, kShaderRegisterCount + 3);
    EXPECT_EQ(inputs.GetIndexedRegisters().GetDeclaredCount(), 2u);

    // Clearing one of the two marks leaves the range alive through the other; HasIndexedRange
    // turns false only once the second is gone.
    inputs.SetIndexedRangeBit(kShaderRegisterCount - 2, false);
    EXPECT_TRUE(inputs.HasIndexedRange());
    inputs.SetIndexedRangeBit(kShaderRegisterCount - 1, false);
    EXPECT_FALSE(inputs.HasIndexedRange());
    EXPECT_TRUE(inputs.IsEmpty()); // Marking declares nothing.
}

TEST(ResourceDeclarations, UntypedKindsAreBuffers)
{
    Plinth::CRef<CPixelShader> shader;
    ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model5_0, shader), Status::Success);
    shader->DeclareRawResource(2);
    // The second argument is the stride: 12 here and 20 for the structured view below, while the
    // raw kinds report 0.
    shader->DeclareStructuredResource(5, 12);
    // The flag asks for a globally coherent view. The structured view below leaves it out and
    // comes back as not coherent.
    shader->DeclareRawUnorderedAccessView(1, true);
    shader->DeclareStructuredUnorderedAccessView(3, 20);

    const SShaderBindings& bindings = shader->Bindings();
    struct SCase {
        // A reference into the shader's bindings, so each case reads the live entry. The shader
        // has to outlive the loop, which the CRef above ensures.
        const SShaderResourceDeclType& Entry;
        ResourceReturnType Type;
        uint32_t Stride;
        bool IsCoherent;
    };
    for (const SCase& test : {SCase{bindings.Resources[2], ResourceReturnType::Raw, 0, false},
                              SCase{bindings.Resources[5], ResourceReturnType::Structured, 12, false},
                              SCase{bindings.UnorderedAccessViews[1], ResourceReturnType::Raw, 0, true},
                              SCase{bindings.UnorderedAccessViews[3], ResourceReturnType::Structured, 20, false}}) {
        EXPECT_EQ(test.Entry.Dimension, ResourceDimension::Buffer);
        EXPECT_EQ(test.Entry.ReturnType, test.Type);
        EXPECT_EQ(test.Entry.Stride, test.Stride);
        EXPECT_EQ(test.Entry.IsGloballyCoherent, test.IsCoherent);
    }
    // Number 1 was declared only as an unordered access view. Views have a table of their own, so
    // the resource of the same number stays undeclared.
    EXPECT_FALSE(bindings.Resources.IsDeclared(1));
}

TEST(PixelExecution, ViewsForceExecutionUnlessEarlyDepthIsAsked)
{
    using enum PixelExecutionMode;
    struct SCase {
        PixelExecutionMode Asked;
        bool HasView;
        PixelExecutionMode Expected;
    };
    // Writes through a view are an effect that a skipped pixel shader would lose, so Normal turns
    // into AlwaysExecute once a view is declared. An explicit EarlyDepthStencil is kept even with
    // a view, and Normal stays as it is without one.
    for (const SCase& test : {SCase{Normal, false, Normal}, SCase{Normal, true, AlwaysExecute},
                              SCase{EarlyDepthStencil, true, EarlyDepthStencil}}) {
        Plinth::CRef<CPixelShader> shader;
        ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model5_0, shader), Status::Success);
        // The view is already declared when the mode is set; this is the order the expectations
        // cover.
        if (test.HasView) {
            shader->DeclareRawUnorderedAccessView(0);
        }
        shader->SetExecutionMode(test.Asked);
        EXPECT_EQ(shader->Description().ExecutionMode, test.Expected);
    }
}

TEST(TemporaryArrays, TheFlagAndTheUndeclarationLeaveOtherArraysAlone)
{
    Plinth::CRef<CPixelShader> shader;
    ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model5_0, shader), Status::Success);
    shader->DeclareIndexedTemporaryArray(0, 4);
    shader->DeclareIndexedTemporaryArray(1, 8);
    shader->SetIndexedTemporaryArrayFlag(1, true);
    // Array 7 was never declared. Setting its flag must not bring it into being, which the check
    // of IsDeclared(7) confirms.
    shader->SetIndexedTemporaryArrayFlag(7, true);
    // Removing array 0 must not shift or reset its neighbour: array 1 keeps its number, its 8
    // registers and its flag.
    shader->UndeclareIndexedTemporaryArray(0);

    const CShaderIndexedTemporaryArrayDecl& arrays = shader->Declarations().TemporaryArrays;
    EXPECT_FALSE(arrays.IsDeclared(0) || arrays.IsDeclared(7));
    EXPECT_TRUE(arrays[1].KeepInRegisters);
    EXPECT_EQ(arrays[1].RegisterCount, 8u);
}

// Shared by the vertex and the pixel test. The cast value lies above Model5_0; Create takes it
// without complaint, so the refusal has to come from AnalyzeInstructions.
constexpr std::pair<ShaderLevel, Status> kLevelsAroundTheHighest[] = {
    {ShaderLevel::Model5_0, Status::Success},
    {static_cast<ShaderLevel>(4), Status::Failed},
};

TEST(ShaderAnalysis, NoInstructionIsLegalAboveShaderModel5)
{
    for (const auto& [level, expected] : kLevelsAroundTheHighest) {
        Plinth::CRef<CVertexShader> shader;
        ASSERT_EQ(CVertexShader::Create(level, shader), Status::Success);
        // A lone ret is accepted at Model5_0, so in the other row only the level can account for
        // the failure.
        ASSERT_EQ(shader->AppendInstruction(SDecodedILInstruction(ILOpcode::Ret)), Status::Success);
        EXPECT_EQ(shader->AnalyzeInstructions(), expected) << static_cast<int>(level);
    }
}

// Of the registers of one vertex, a program may use all but the last, inputs and outputs alike.
TEST(ShaderAnalysis, AVertexProgramLeavesTheLastRegisterOfEachSetFree)
{
    // Each level is tried at its limit and one past it: 17 registers pass and 18 fail at Model4_0,
    // 33 pass and 34 fail at Model4_1. A failing row keeps the other set at one register, which
    // shows that either limit is enough to refuse the program.
    const struct {
        ShaderLevel Level;
        uint32_t Inputs;
        uint32_t Outputs;
        Status Expected;
    } cases[] = {
        {ShaderLevel::Model4_0, 17, 17, Status::Success}, {ShaderLevel::Model4_0, 18, 1, Status::Failed},
        {ShaderLevel::Model4_0, 1, 18, Status::Failed},   {ShaderLevel::Model4_1, 33, 33, Status::Success},
        {ShaderLevel::Model4_1, 34, 1, Status::Failed},   {ShaderLevel::Model4_1, 1, 34, Status::Failed},
    };
    for (const auto& row : cases) {
        Plinth::CRef<CVertexShader> shader;
        ASSERT_EQ(CVertexShader::Create(row.Level, shader), Status::Success);
        // Numbers start at 0 and leave no gaps, so 17 inputs are registers 0 to 16, and the count
        // and the highest number grow together.
        for (uint32_t number = 0; number < row.Inputs; ++number) {
            shader->DeclareInput(number, SystemValue::None, 0xF);
        }
        for (uint32_t number = 0; number < row.Outputs; ++number) {
            shader->DeclareOutput(number, SystemValue::None, number, 0xF);
        }
        ASSERT_EQ(shader->AppendInstruction(SDecodedILInstruction(ILOpcode::Ret)), Status::Success);
        EXPECT_EQ(shader->AnalyzeInstructions(), row.Expected)
            << static_cast<int>(row.Level) << ": " << row.Inputs << " inputs, " << row.Outputs << " outputs";
    }
}

// The rules of a level that no device offers: the driver's own programs could be written at it.
TEST(ShaderAnalysis, EachInstructionIsCheckedAgainstTheLevelAndTheDeclarations)
{
    using namespace IL;
    using enum ShaderLevel;
    // The helpers with a parameter return a lambda that runs later, from the table loop. It
    // captures by value because the parameter is gone by then.
    const auto discard = [](ILComparison comparison) {
        return [=](CPixelShader&, CILBuilder& il) { il.When(ILOpcode::DiscardCmp, Input(0), comparison, Float(0)); };
    };
    // Four sources: the two compared, then the two to choose between. At Model3 a selection may
    // use greater-or-equal but not less, while a discard may use less, so the comparisons allowed
    // depend on the opcode as well as on the level.
    const auto select = [](ILComparison comparison) {
        return [=](CPixelShader&, CILBuilder& il) {
            il.Op(ILOpcode::CmpSelect, comparison, Temp(0), {Input(0), Float(0), Float(1), Float(0)});
        };
    };
    const auto conditional = [](CPixelShader&, CILBuilder& il) {
        il.When(ILOpcode::If, ILTest::NonZero, Input(0));
        il.Op(ILOpcode::EndIf);
    };
    const auto readConstant = [](CPixelShader& shader, CILBuilder& il) {
        // Declared in both rows that use this helper, so the failure at Model3 comes from the
        // level and not from a missing buffer.
        shader.DeclareConstantBuffer(0);
        il.Mov(Temp(0), Constant(0, 0));
    };
    const auto sample = [](bool isRelative) {
        return [=](CPixelShader& shader, CILBuilder& il) {
            // The sampler is declared either way, which leaves the texture as the only undeclared
            // operand.
            shader.DeclareSampler(0);
            SILRegister resource = Resource(0);
            // An index register makes the element a run-time value, which cannot be matched with a
            // declared slot, so the analysis lets it through. Without the index the operand names
            // slot 0, and that slot has to be declared.
            if (isRelative) {
                resource.Element = {0, SILIndexRegister{}};
            }
            SDecodedILInstruction instruction(ILOpcode::Sample, {Temp(0)}, {Temp(0), resource, Sampler(0)});
            // The instruction list refuses an indexed resource whose instruction names no
            // dimension, so without this the run-time case would stop before the analysis.
            instruction.Dimension = ResourceDimension::Texture2D;
            il.Append(instruction);
        };
    };
    const auto readCycles = [](bool isEnabled) {
        return [=](CPixelShader& shader, CILBuilder& il) {
            // Reading the counter takes two things: the call to EnableCycleCounter and shader
            // model 5. Each failing row lacks just one of them.
            if (isEnabled) {
                shader.EnableCycleCounter();
            }
            il.Mov(Temp(0), SILRegister{ILRegisterType::CycleCounter});
        };
    };
    // Most rows have a partner that differs in one respect, the comparison, the level or a
    // declaration, so a pass beside a failure pins down the rule. The std::function column holds
    // plain and capturing lambdas alike.
    const struct {
        const char* Name;
        ShaderLevel Level;
        std::function<void(CPixelShader&, CILBuilder&)> Build;
        Status Expected;
    } cases[] = {
        {"a discard below zero at the lowest level", Model3, discard(ILComparison::Less), Status::Success},
        {"a discard on equality at the lowest level", Model3, discard(ILComparison::Equal), Status::Failed},
        {"a selection on greater-or-equal at the lowest level", Model3, select(ILComparison::GreaterEqual),
         Status::Success},
        {"a selection on less at the lowest level", Model3, select(ILComparison::Less), Status::Failed},
        {"a conditional at the lowest level", Model3, conditional, Status::Failed},
        {"a conditional a level up", Model4_0, conditional, Status::Success},
        {"a constant buffer at the lowest level", Model3, readConstant, Status::Failed},
        {"a constant buffer a level up", Model4_0, readConstant, Status::Success},
        {"a texture chosen at run time, never declared", Model4_0, sample(true), Status::Success},
        {"a texture that was never declared", Model4_0, sample(false), Status::Failed},
        {"the cycle counter, once enabled", Model5_0, readCycles(true), Status::Success},
        {"the cycle counter, never enabled", Model5_0, readCycles(false), Status::Failed},
        {"the cycle counter below shader model 5", Model4_1, readCycles(true), Status::Failed},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        Plinth::CRef<CPixelShader> shader;
        ASSERT_EQ(CPixelShader::Create(row.Level, shader), Status::Success);
        // Input 0 and temporary 0 are what the helpers read and write. Declaring them for each row
        // rules them out as the cause of a failure.
        shader->DeclareInput(0, SystemValue::None, kMaskXYZW);
        shader->DeclareTemporaries(1);
        CILBuilder il(*shader);
        row.Build(*shader, il);
        // Asserting the status of the building keeps an instruction refused by the builder from
        // passing for one refused by the analysis.
        ASSERT_EQ(il.End(), Status::Success);
        EXPECT_EQ(shader->AnalyzeInstructions(), row.Expected);
    }
}

// A destination may be a declared input or resource, but not a resource chosen at run time, a sampler or a constant.
TEST(ShaderAnalysis, DestinationsAreCheckedByWhatTheyWrite)
{
    using namespace IL;
    Plinth::CRef<CPixelShader> shader;
    ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model5_0, shader), Status::Success);
    shader->DeclareInput(0, SystemValue::None, kMaskXYZW);
    shader->DeclareTemporaries(1);
    shader->DeclareResource(0, ResourceDimension::Texture2D, ResourceReturnType::Float);
    shader->DeclareSampler(0);
    shader->DeclareConstantBuffer(0);
    // Names the declared slot, but with an element known only at run time. Such a resource may be
    // sampled from, as the test above shows, yet it is refused as a destination.
    SILRegister indexedResource = Resource(0);
    indexedResource.Element = {0, SILIndexRegister{}};
    const struct {
        const char* Name;
        SILRegister Written;
        Status Expected;
    } cases[] = {
        {"a declared input", Input(0), Status::Success},
        {"an input never declared", Input(1), Status::Failed},
        {"a declared resource", Resource(0), Status::Success},
        {"a resource never declared", Resource(1), Status::Failed},
        {"a resource chosen at run time", indexedResource, Status::Failed},
        {"a declared sampler", Sampler(0), Status::Failed},
        {"a declared constant buffer", Constant(0, 0), Status::Failed},
    };
    for (const auto& row : cases) {
        SDecodedILInstruction move(ILOpcode::Mov, {}, {Temp(0)});
        // ValidateInstruction is called directly because AppendInstruction would already refuse a
        // mov that writes an input, and the check against the declarations would never be reached.
        // Looking at one instruction at a time also lets the rows share one shader.
        move.Destinations.push_back(SILDestination(row.Written));
        EXPECT_EQ(shader->ValidateInstruction(move), row.Expected) << row.Name;
    }
}

// The walk keeps count of the blocks it stands in, and of whether it is in a subroutine: where it stops at an illegal
// instruction, that is where the instruction stood.
TEST(ShaderAnalysis, TheWalkRecordsItsDepthsAndWhetherItIsInASubroutine)
{
    using namespace IL;
    using enum ILOpcode;
    const auto conditional = SDecodedILInstruction(If, {}, {Temp(0)}).With(ILTest::NonZero);
    // Writes temporary 5 where only one temporary is declared. The walk stops here, and its
    // counters keep the values they had at this point.
    const auto illegal = SDecodedILInstruction(Mov, {Temp(5)}, {Temp(0)});
    // In the first row the two ifs and the switch make a conditional depth of 3 and the loop a
    // loop depth of 1; the case opens nothing. In the second, the else leaves the depth alone and
    // the EndIf takes it back to 0.
    const struct {
        const char* Name;
        std::vector<SDecodedILInstruction> Program;
        Status Expected;
        uint32_t ConditionalDepth;
        uint32_t LoopDepth;
        // A label sets it and an EndIf inside the subroutine leaves it set. A return clears it,
        // and the conditional RetC does so too: the instruction after that RetC is expected to
        // stand outside a subroutine.
        bool InSubroutine;
    } cases[] = {
        {"in an if, a loop, a switch and an if",
         {conditional, SDecodedILInstruction(Loop), SDecodedILInstruction(Switch, {}, {Temp(0)}),
          SDecodedILInstruction(Case, {}, {Literal(0)}), conditional, illegal},
         Status::Failed,
         3,
         1,
         false},
        {"after the blocks close",
         {conditional, SDecodedILInstruction(Loop), SDecodedILInstruction(Break), SDecodedILInstruction(EndLoop),
          SDecodedILInstruction(Else), SDecodedILInstruction(EndIf), illegal},
         Status::Failed,
         0,
         0,
         false},
        {"in a subroutine",
         {SDecodedILInstruction(Call).WithLabel(0), SDecodedILInstruction(Ret),
          SDecodedILInstruction(Label).WithLabel(0), conditional, SDecodedILInstruction(EndIf), illegal},
         Status::Failed,
         0,
         0,
         true},
        {"after a conditional return",
         {SDecodedILInstruction(Call).WithLabel(0), SDecodedILInstruction(Ret),
          SDecodedILInstruction(Label).WithLabel(0), SDecodedILInstruction(RetC, {}, {Temp(0)}).With(ILTest::Zero),
          illegal},
         Status::Failed,
         0,
         0,
         false},
        {"a whole program",
         {conditional, SDecodedILInstruction(Loop), SDecodedILInstruction(Break), SDecodedILInstruction(EndLoop),
          SDecodedILInstruction(EndIf), SDecodedILInstruction(Call).WithLabel(0), SDecodedILInstruction(Ret),
          SDecodedILInstruction(Label).WithLabel(0), SDecodedILInstruction(Ret)},
         Status::Success,
         0,
         0,
         false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        Plinth::CRef<CPixelShader> shader;
        ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
        shader->DeclareTemporaries(1);
        CILBuilder il(*shader);
        std::ranges::for_each(row.Program, [&](const SDecodedILInstruction& instruction) { il.Append(instruction); });
        // The illegal mov is well formed, so building succeeds even for the failing rows. What is
        // wrong with it shows only against the declarations.
        ASSERT_EQ(il.End(), Status::Success);
        EXPECT_EQ(shader->AnalyzeInstructions(), row.Expected);
        // The analysis state stays in the declarations after a failure too, which is what makes
        // the stopping point readable.
        const SShaderAnalysis& analysis = shader->Declarations().Analysis;
        EXPECT_EQ(analysis.ConditionalDepth, row.ConditionalDepth);
        EXPECT_EQ(analysis.LoopDepth, row.LoopDepth);
        EXPECT_EQ(analysis.InSubroutine, row.InSubroutine);
    }
}

// The levels from shader model 4.1 on, and thread ids: a vector of three, or the flattened one alone.
TEST(ComputeShaderObject, AnalysisRefusesLowLevelsAndInputsOtherThanThreadIds)
{
    // The first two rows carry the same input, so the level alone separates them. The flattened id
    // is a single number: x passes and xy fails. Position fails with that same x mask, so the mask
    // is not what decides there.
    const struct {
        ShaderLevel Level;
        SystemValue Value;
        ComponentMask Mask;
        Status Expected;
    } cases[] = {
        {ShaderLevel::Model4_1, SystemValue::ThreadIdInGroup, kMaskXYZ, Status::Success},
        {ShaderLevel::Model4_0, SystemValue::ThreadIdInGroup, kMaskXYZ, Status::Failed},
        {ShaderLevel::Model5_0, SystemValue::ThreadId, kMaskXYZW, Status::Failed},
        {ShaderLevel::Model5_0, SystemValue::FlattenedThreadIdInGroup, kMaskX, Status::Success},
        {ShaderLevel::Model5_0, SystemValue::FlattenedThreadIdInGroup, kMaskXY, Status::Failed},
        {ShaderLevel::Model5_0, SystemValue::Position, kMaskX, Status::Failed},
    };
    for (const auto& row : cases) {
        Plinth::CRef<CComputeShader> shader;
        ASSERT_EQ(CComputeShader::Create(row.Level, shader), Status::Success);
        // The same group size in each row, so that rows differ only in level, system value and
        // mask.
        shader->DeclareThreadGroup(8, 1, 1);
        shader->DeclareInput(0, row.Value, row.Mask);
        ASSERT_EQ(shader->AppendInstruction(SDecodedILInstruction(ILOpcode::Ret)), Status::Success);
        EXPECT_EQ(shader->AnalyzeInstructions(), row.Expected)
            << static_cast<int>(row.Level) << ", " << static_cast<int>(row.Value) << ", " << row.Mask;
    }
}

// A control point's registers lie side by side, so the analysis declares those between the declared ones.
TEST(DomainShaderObject, AnalysisFillsTheHolesOfTheControlPointInputs)
{
    Plinth::CRef<CDomainShader> shader;
    ASSERT_EQ(CDomainShader::Create(shader), Status::Success);
    shader->DeclareInput(0, SystemValue::None, kMaskXY);
    shader->DeclareInput(3, SystemValue::None, kMaskX);
    // The input signature is a second set with its own declarations. Register 2 alone is declared
    // here, so filling has to begin at 0, ahead of the first declared register, and not just
    // between two declared ones.
    shader->DeclareInputSignatureRegister(2, SystemValue::None, kMaskZ);
    ASSERT_EQ(shader->AppendInstruction(SDecodedILInstruction(ILOpcode::Ret)), Status::Success);
    ASSERT_EQ(shader->AnalyzeInstructions(), Status::Success);

    const CShaderInputDecl& inputs = shader->Declarations().Inputs;
    for (uint32_t hole : {1u, 2u}) {
        ASSERT_TRUE(inputs.IsDeclared(hole)) << hole;
        // A filled register gets all four components, unlike the partial masks of the declared
        // inputs around it.
        EXPECT_EQ(inputs[hole].Mask, kMaskXYZW) << hole;
        EXPECT_EQ(inputs[hole].Interpolation, InterpolationMode::Constant) << hole;
    }
    // Filling does not widen what was declared: 0 keeps xy and 3 keeps x. It also ends at the
    // highest declared input, so 4 stays absent.
    EXPECT_EQ(inputs[0].Mask, kMaskXY);
    EXPECT_EQ(inputs[3].Mask, kMaskX);
    EXPECT_FALSE(inputs.IsDeclared(4));
    const CShaderRegisterDecl& signature = shader->Bindings().InputSignature;
    ASSERT_TRUE(signature.IsDeclared(0) && signature.IsDeclared(1));
    EXPECT_EQ(signature[1].Mask, kMaskXYZW);
    EXPECT_EQ(signature[2].Mask, kMaskZ);
}

// Even a pixel program without instructions.
TEST(PixelShaderObject, AnalysisRefusesALevelAboveShaderModel5)
{
    for (const auto& [level, expected] : kLevelsAroundTheHighest) {
        Plinth::CRef<CPixelShader> shader;
        ASSERT_EQ(CPixelShader::Create(level, shader), Status::Success);
        // With no instruction to check, the refusal has to come from a check of the level itself.
        // The Model5_0 row shows that an empty pixel program is otherwise accepted.
        EXPECT_EQ(shader->AnalyzeInstructions(), expected) << static_cast<int>(level);
    }
}

TEST(PixelShaderObject, AnUncheckedCopyIsMadeEvenOfAFinalizedProgram)
{
    Plinth::CRef<CPixelShader> shader;
    ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model5_0, shader), Status::Success);
    ASSERT_EQ(shader->AppendInstruction(SDecodedILInstruction(ILOpcode::Ret)), Status::Success);
    ASSERT_EQ(shader->AnalyzeInstructions(), Status::Success);
    ASSERT_EQ(shader->Finalize(), Status::Success);

    // A finalized program is no longer cloned by this call, which returns nothing.
    // CreateUncheckedCopy leaves that condition out and still yields a separate object.
    EXPECT_FALSE(shader->CloneIfShareable());
    const Plinth::CRef<CPixelShader> copy = shader->CreateUncheckedCopy();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.Get(), shader.Get());
    // The copy takes over the finished state along with the program: PassesDone is set, and the
    // single ret is there.
    EXPECT_TRUE(copy->Declarations().PassesDone);
    EXPECT_EQ(copy->Declarations().InstructionList.GetInstructionCount(), 1u);
}

} // namespace
} // namespace Orrin3D
