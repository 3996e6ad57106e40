// The passes whose output carries the compiler's own records, judged by the records they make: the hull-shader
// phases, the geometry shader's stream forms and instances, the label space and its interface calls, the call-depth
// analysis and the nesting guard.
#include "brisk/front/bytecode_parser.h"
#include "brisk/front/compile_stages.h"
#include "brisk/front/passes/hull_phase_restructuring.h"
#include "brisk/interface/declarations.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "tests/brisk/front/passes/pass_harness.h"
#include "tests/brisk/front/passes/record_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace WGFShaderCompiler;
using namespace PassTesting;
using DUDI::DecodedInstruction;
using DUDI::OperandType;
using enum Opcode;
namespace Ref = Host::Shader;

// Puts hull, geometry and vertex programs through the passes that make records of their own, and
// checks operands as well as opcodes. The fixture has two ways in: Prepare registers the
// declarations and returns the instructions for a test to run passes on, while Restructure gives
// the hull pass the whole record list with its declarations still in it. Both keep the assembled
// program, the parser and the record count in members, which the recursion test needs again to
// write the records back to tokens. Passes run one after another in a test share one compiler's
// declarations, so their order matters.
class PassStructure : public testing::Test {
protected:
    // The program's records as the compile driver hands them to the passes.
    CWorkingRecords Prepare(const std::string& text)
    {
        m_Shader = Ref::Assemble(text);
        Parse();
        // The stage comes from the program's own header, so a text starting with gs_5_0 is
        // prepared as a geometry shader. This call also fills m_DeclarationCount, which
        // Restructure leaves alone.
        return PrepareInstructions(*m_Compiler, static_cast<uint32_t>(m_Shader.GetStage()), m_Parser.GetRecords(),
                                   m_Count, m_DeclarationCount);
    }
    // A hull shader's records after the phase restructuring.
    CWorkingRecords Restructure(const std::string& text)
    {
        m_Shader = Ref::Assemble(text);
        Parse();
        CDeclarations& declarations = m_Compiler->Declarations();
        // PrepareInstructions is not used on this path, so the declarations are emptied and given
        // their stage here, before the hull pass works with them.
        declarations.Clear();
        declarations.SetShaderStage(ToNumber(ShaderStage::Hull));
        // A copy for the pass to change: it becomes the count of the returned array, while m_Count
        // stays the number of records the parser made.
        uint32_t count = m_Count;
        DecodedInstruction* records = RestructureHullShader(*m_Compiler, m_Parser.GetRecords(), count);
        return CWorkingRecords(records, count);
    }
    CDeclarations& Declarations() { return m_Compiler->Declarations(); }
    CShaderCompiler& Compiler() { return *m_Compiler; }

    // Covers the records from `first` up to but not including `end`. An `end` past the last record
    // is cut to the count, so the default reads to the end, and a `first` past it gives an empty
    // list.
    static std::vector<Opcode> Opcodes(const CWorkingRecords& records, uint32_t first = 0, uint32_t end = UINT32_MAX)
    {
        std::vector<Opcode> opcodes;
        for (uint32_t index = first; index < std::min(end, records.Count()); ++index) {
            opcodes.push_back(static_cast<Opcode>(records[index].Opcode));
        }
        return opcodes;
    }

    Ref::SShader m_Shader;
    DUDI::CBytecodeParser m_Parser;
    // Counts every parsed record, the declarations included.
    uint32_t m_Count = 0;
    uint32_t m_DeclarationCount = 0;
    // GoogleTest builds a new fixture for each test, so labels and declarations registered in one
    // test do not reach the next. Within a test the same compiler serves every Prepare.
    std::unique_ptr<CShaderCompiler> m_Compiler = std::make_unique<CShaderCompiler>(nullptr, nullptr);

private:
    // A function of its own because ASSERT_EQ returns without a value, which is only possible
    // where the return type is void.
    void Parse()
    {
        ASSERT_EQ(m_Parser.Parse(m_Shader.Tokens.data(), static_cast<uint32_t>(m_Shader.Tokens.size()), &m_Count),
                  DUDI::kParseOk);
    }
};

// Reads the number inside an operand's index, such as a register, stream or label number. The
// value of a literal operand is elsewhere, in the operand's Immediates. `dimension` chooses the
// index: for an output addressed as [slot][2], dimension 1 gives 2.
uint32_t Immediate(const DecodedInstruction& record, uint32_t operand, uint32_t dimension = 0)
{
    return static_cast<uint32_t>(record.Operands[operand].Indices[dimension].Immediate);
}

// The three output control points decide how often the control point phase is called. The text
// ends in a semicolon so that a phase can be appended directly.
constexpr const char* kHullHeader =
    "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
    "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning "
    "partitioning_integer; dcl_tessellator_output_primitive output_triangle_cw;";

TEST_F(PassStructure, HullControlPointPhaseIsCalledOncePerControlPointWithIndexedOutputs)
{
    const CWorkingRecords records =
        Restructure(std::string(kHullHeader) + "hs_control_point_phase; dcl_input vOutputControlPointID;"
                                               "dcl_output o2.xyzw; mov o2, l(1, 1, 1, 1); ret");
    // Record 0 is the phase marker, pair p has its mov at 1 + 2p and its call at 2 + 2p, the
    // dispatcher's ret is record 7 and the phase's own label record 8.
    EXPECT_EQ(Opcodes(records), (std::vector<Opcode>{Phase, Mov, Call, Mov, Call, Mov, Call, Ret, Label, Mov, Ret}));
    for (uint32_t pair = 0; pair < 3; ++pair) {
        const DecodedInstruction& move = records[1 + 2 * pair];
        EXPECT_EQ(move.Operands[0].Type, ToNumber(OperandType::OutputControlPointId));
        // The control point ids count down: 2, 1, 0.
        EXPECT_EQ(move.Operands[1].Immediates[0], 2 - pair);
        EXPECT_EQ(Immediate(records[2 + 2 * pair], 0), 0u) << "the phase's label";
    }
    EXPECT_EQ(records[8].OperandCount, 2u);
    // The one-dimensional o2 now has two indices: first the control point, read from the id
    // register that the dispatcher's mov sets before each call, then the old register number 2.
    const DUDI::SDecodedOperand& output = records[9].Operands[0];
    EXPECT_EQ(output.IndexDimension, 2u);
    EXPECT_EQ(output.Indices[0].Source, ToNumber(OperandType::OutputControlPointId));
    EXPECT_EQ(output.Representations[0], DUDI::ToNumber(DUDI::IndexRepresentation::Relative));
    EXPECT_EQ(output.Indices[1].Immediate, 2);
}

TEST_F(PassStructure, HullForkPhasesLoopFromTwentyInstancesAndWriteThePatchConstantSlot)
{
    struct SCase {
        uint32_t Instances;
        size_t DispatchRecords; // after the `phase` record, before the dispatcher's `ret`
    };
    // The two rows lie on either side of the limit of twenty. With 19 instances the dispatcher is
    // 19 pairs of mov and call, 38 records; with 24 it is a loop of 6 records whatever the count.
    for (const SCase row : {SCase{19, 38}, SCase{24, 6}}) {
        const CWorkingRecords records =
            Restructure(std::string(kHullHeader) + "hs_fork_phase; dcl_hs_fork_phase_instance_count " +
                        std::to_string(row.Instances) +
                        "; dcl_input vForkInstanceID; dcl_output o2.x;"
                        "mov o2.x, vForkInstanceID");
        // Keeps the reads below inside the array should the pass return fewer records.
        ASSERT_GT(records.Count(), row.DispatchRecords + 1);
        EXPECT_EQ(records[row.DispatchRecords + 1].Opcode, ToNumber(Ret)) << row.Instances;
        if (row.Instances >= 20) {
            EXPECT_EQ(Opcodes(records, 1, 7), (std::vector<Opcode>{Mov, Loop, Call, BreakC, IAdd, EndLoop}));
            // The counter starts at one less than the instance count, 23 for 24, because the call
            // stands before the breakc and so runs once before the first test.
            EXPECT_EQ(records[1].Operands[1].Immediates[0], row.Instances - 1);
        }
        // Skips the phase marker and the dispatcher's ret: the phase's label is record 40 for 19
        // instances and record 8 for 24.
        const uint32_t body = static_cast<uint32_t>(row.DispatchRecords) + 2;
        // The phase's code lacks a `ret`, so it gets one.
        EXPECT_EQ(Opcodes(records, body), (std::vector<Opcode>{Label, Mov, Ret}));
        // A fork phase writes no control point, so the first index is the constant patch constant
        // slot and not an id register; the second is still the register number.
        const DUDI::SDecodedOperand& output = records[body + 1].Operands[0];
        EXPECT_EQ(output.IndexDimension, 2u);
        EXPECT_EQ(output.Indices[0].Immediate, kPatchConstantSlot);
        EXPECT_EQ(output.Indices[1].Immediate, 2);
    }
}

TEST_F(PassStructure, HullSubroutinesTakeThePhaseOfTheirCaller)
{
    // No instance count is declared, so the phase is dispatched once.
    const CWorkingRecords records =
        Restructure(std::string(kHullHeader) + "hs_fork_phase; dcl_output o3.x; call l5; ret; label l5; "
                                               "mov o3.x, l(1); ret");
    // phase, mov/call of the one instance, ret; the phase's label, call, ret; the subroutine.
    EXPECT_EQ(Opcodes(records), (std::vector<Opcode>{Phase, Mov, Call, Ret, Label, Call, Ret, Label, Mov, Ret}));
    EXPECT_EQ(Immediate(records[4], 0), 6u) << "the first label after the source text's";
    EXPECT_EQ(records[7].OperandCount, 2u);
    // The second operand names the phase, here 0. The subroutine needs it because its outputs are
    // rewritten by the phase's rules: o3 in it goes to the patch constant slot, as it would in the
    // phase itself.
    EXPECT_EQ(Immediate(records[7], 1), 0u);
    EXPECT_EQ(records[8].Operands[0].Indices[0].Immediate, kPatchConstantSlot);
    // The count is the highest label in the source text plus one, 5 + 1. The phase's own label, 6,
    // is not included.
    EXPECT_EQ(Declarations().GetLabelCount(), 6u);
}

TEST_F(PassStructure, HullShaderWithoutPhasesIsOnlyItsRetAndSubroutines)
{
    const CWorkingRecords records = Restructure(std::string(kHullHeader) + "label l0; ret");
    // With no phase there is no marker and nothing to call, but the ret is still made: it keeps
    // the main program from running into label 0.
    EXPECT_EQ(Opcodes(records), (std::vector<Opcode>{Ret, Label, Ret}));
}

// A chain of `depth` labels below the main program, each calling the next.
std::string CallChain(uint32_t depth, const char* header = "vs_5_0;")
{
    std::string text = std::string(header) + "call l1; ret;";
    for (uint32_t label = 1; label <= depth; ++label) {
        text += "label l" + std::to_string(label) + ";";
        // The last label calls nothing, so the chain is exactly `depth` calls deep. For 2 the text
        // is call l1, ret; label l1, call l2, ret; label l2, ret. The main program calls l1 in any
        // case, so `depth` must be at least 1.
        if (label < depth) {
            text += "call l" + std::to_string(label + 1) + ";";
        }
        text += "ret;";
    }
    return text;
}

TEST_F(PassStructure, CallDepthAnswersYesBeyondThirtyTwoNestedCallsAndForRecursion)
{
    struct SCase {
        const char* Name;
        std::string Text;
        uint32_t Stage;
        bool Deep;
    };
    const uint32_t vertex = ToNumber(ShaderStage::Vertex);
    // The hull rows reuse the vertex text; only the stage number given to the analysis differs. It
    // moves the limit by one: 33 nested calls are accepted for a hull shader and refused for a
    // vertex shader.
    const uint32_t hull = ToNumber(ShaderStage::Hull);
    // Twelve self-calls in one body would branch into 144 paths two levels down and 1728 at three,
    // so an analysis that followed each path would not finish in useful time.
    std::string manyRecursions = "vs_5_0; call l0; ret; label l0;";
    for (uint32_t call = 0; call < 12; ++call) {
        manyRecursions += "call l0;";
    }
    manyRecursions += "ret";
    const SCase cases[] = {
        {"no calls", "vs_5_0; ret", vertex, false},
        {"32 nested calls", CallChain(32), vertex, false},
        {"33 nested calls", CallChain(33), vertex, true},
        {"33 nested calls in a hull shader", CallChain(33), hull, false},
        {"34 nested calls in a hull shader", CallChain(34), hull, true},
        {"a label calling itself", "vs_5_0; call l0; ret; label l0; call l0; ret", vertex, true},
        {"an uncalled label calling itself", "vs_5_0; ret; label l0; call l0; ret", vertex, false},
        {"many recursive calls, each counted once", manyRecursions, vertex, true},
    };
    for (const SCase& row : cases) {
        CWorkingRecords records = Prepare(row.Text);
        // Called directly and not through Run, since it answers yes or no and returns no record
        // array.
        EXPECT_EQ(AnalyseCallDepth(Declarations(), records.Data(), records.Count(), row.Stage), row.Deep) << row.Name;
    }
}

TEST_F(PassStructure, NestingGuardSpendsTheBudgetOnlyInsideSubroutines)
{
    CWorkingRecords records = Prepare("vs_5_0; call l0; ret; label l0; call l1; ret; label l1; ret");
    const uint32_t before = records.Count();
    records.Run(Compiler(), GuardCallDepth);
    // One mov that sets the budget, and four records around the guarded call: if, iadd, iadd and
    // endif. The main program's call gets none.
    EXPECT_EQ(records.Count(), before + 5);
    EXPECT_EQ(Opcodes(records),
              (std::vector<Opcode>{Mov, Call, Ret, Label, If, IAdd, Call, IAdd, EndIf, Ret, Label, Ret}));
    const uint32_t scratch = Declarations().GetScratchTemp();
    EXPECT_EQ(Immediate(records[0], 0), scratch);
    // 31 and not 32, because the main program's unguarded call already uses the first level.
    EXPECT_EQ(records[0].Operands[1].Immediates[0], 31u);
    // Minus one in two's complement: the iadd before the call takes one from the budget.
    EXPECT_EQ(records[5].Operands[2].Immediates[0], 0xFFFFFFFFu);
}

TEST_F(PassStructure, NestingGuardLeavesTheGeometryInstancingAndMainProgramUnguarded)
{
    CWorkingRecords records =
        Prepare("gs_5_0; dcl_input v[3][0]; dcl_inputprimitive triangle; dcl_gsinstances 2; dcl_outputtopology "
                "pointlist; dcl_output o0.xyzw; dcl_maxout 1; call l0; ret; label l0; call l1; ret; label l1; ret");
    // The order counts: instancing first puts the program behind a label and adds the calls to it,
    // then the labels are settled, and only then does the guard see the calls it has to judge.
    records.Run(Compiler(), PrepareGeometryShader);
    records.Run(Compiler(), ResolveLabelsAndInterfaceCalls);
    const uint32_t before = records.Count();
    records.Run(Compiler(), GuardCallDepth);
    // The init, and one guarded call: the one inside label 0.
    EXPECT_EQ(records.Count(), before + 5);
    uint32_t guarded = 0;
    // A guarded call is known by the iadd right before it. The dispatcher's calls follow a mov and
    // the former main program's call follows its label, so neither is counted. The search starts
    // at 1 because it looks one record back.
    for (uint32_t index = 1; index < records.Count(); ++index) {
        guarded += records[index].Opcode == ToNumber(Call) && records[index - 1].Opcode == ToNumber(IAdd) ? 1 : 0;
    }
    EXPECT_EQ(guarded, 1u) << records.Listing();
}

TEST_F(PassStructure, NestingGuardCutsRecursionOffAfterThirtyOneGuardedCalls)
{
    // r0.x counts the entries into label 0, which calls itself without any condition: unless the
    // guard stops it, the program has no end.
    const std::string text = "vs_5_0; dcl_output o0.xyzw; dcl_temps 1; call l0; mov o0, r0; ret;"
                             "label l0; iadd r0.x, r0.x, l(1); call l0; ret";
    CWorkingRecords records = Prepare(text);
    records.Run(Compiler(), GuardCallDepth);
    // The writer gets the parsed program with its declaration count besides the changed records,
    // so the interpreter can run what the pass made as a complete program.
    const CRecordWriter writer(m_Shader, m_Parser.GetRecords(), m_Count, m_DeclarationCount);
    Ref::SResources resources;
    const Ref::CInterpreter interpreter(writer.Write(records.Data(), records.Count()), resources);
    // One call from the main program, then 31 guarded ones.
    EXPECT_EQ(interpreter.RunVertex({})[0][0], 32u);
}

TEST_F(PassStructure, GeometryInstancesCallTheProgramOnceEach)
{
    CWorkingRecords records =
        Prepare("gs_5_0; dcl_input v[3][0]; dcl_inputprimitive triangle; dcl_gsinstances 2; dcl_stream m0;"
                "dcl_outputtopology trianglestrip; dcl_output o0.xyzw; dcl_maxout 4; dcl_temps 1;"
                "mov o0, v[0][0]; emit_stream m0; mov o0, v[1][0]; emit_stream m0; cut_stream m0;"
                "mov o0, v[2][0]; emit_stream m0; mov r0, l(0); mov o0, r0; ret");
    ASSERT_EQ(records.Count(), 10u);
    records.Run(Compiler(), PrepareGeometryShader);
    // Eight more records: mov, call and cut for each of the two instances, then a ret and the
    // label the program now stands behind. Record n of the program is now record n + 8.
    ASSERT_EQ(records.Count(), 18u);
    EXPECT_EQ(Opcodes(records, 0, 8), (std::vector<Opcode>{Mov, Call, Cut, Mov, Call, Cut, Ret, Label}));
    EXPECT_EQ(records[3].Operands[1].Immediates[0], 1u);
    EXPECT_EQ(records[0].Operands[0].Type, ToNumber(OperandType::InputGsInstanceId));
    // Stream 4 lies past the streams 0 to 3 that a geometry shader can declare, so this cut cannot
    // be taken for one of the program's own.
    EXPECT_EQ(Immediate(records[2], 0), 4u) << "the instance's cut goes to stream 4";
    EXPECT_EQ(Immediate(records[1], 0), 0u);
    EXPECT_EQ(Immediate(records[7], 0), 0u);
    // The program's second record, `emit_stream m0`, now has the plain emit opcode with the stream
    // as its operand; its fifth, `cut_stream m0`, is likewise a cut at 12.
    EXPECT_EQ(records[9].Opcode, ToNumber(Emit));
    EXPECT_EQ(records[9].Operands[0].Type, ToNumber(OperandType::Stream));
    EXPECT_EQ(records[12].Opcode, ToNumber(Cut));
}

TEST_F(PassStructure, GeometryStreamsAndTheLabelAfterTheSourceText)
{
    CWorkingRecords records =
        Prepare("gs_5_0; dcl_input v[3][0]; dcl_inputprimitive triangle; dcl_stream m2; dcl_outputtopology pointlist;"
                "dcl_output o0.xyzw; dcl_maxout 2; emit_stream m2; emit; call l3; ret; label l0; ret; label l3; ret");
    const DecodedInstruction* before = records.Data();
    records.Run(Compiler(), PrepareGeometryShader);
    EXPECT_EQ(records.Data(), before) << "without instances the array is changed in place";
    EXPECT_EQ(records[0].Opcode, ToNumber(Emit));
    EXPECT_EQ(Immediate(records[0], 0), 2u);
    // The plain emit had no operand and now names stream 0, so both source forms end up in the
    // same shape.
    EXPECT_EQ(records[1].OperandCount, 1u);
    EXPECT_EQ(Immediate(records[1], 0), 0u);
    // Labels are counted by the highest number, 3 + 1, although l1 and l2 do not occur.
    EXPECT_EQ(Declarations().GetLabelCount(), 4u);
}

// Three tables of one body each may stand behind the one pointer fp0, which has one call site. An
// interface call therefore has three possible targets.
constexpr const char* kInterfaceHeader =
    "vs_5_0; dcl_function_body fb0; dcl_function_body fb1; dcl_function_body fb2;"
    "dcl_function_table ft0 = { fb0 }; dcl_function_table ft1 = { fb1 }; dcl_function_table ft2 = { fb2 };"
    "dcl_interface fp0[1][1] = { ft0, ft1, ft2 };";

TEST_F(PassStructure, LabelsFollowTheFunctionBodiesAndInterfaceCallsBecomeSwitches)
{
    CWorkingRecords records =
        Prepare(std::string(kInterfaceHeader) + "call l1; fcall fp0[0][0]; ret; label fb0; ret; label fb1; ret;"
                                                "label fb2; ret; label l1; ret");
    const uint32_t before = records.Count();
    records.Run(Compiler(), ResolveLabelsAndInterfaceCalls);
    // The one fcall becomes twelve records: a switch, three times case, call and break, then
    // default and endswitch.
    EXPECT_EQ(records.Count(), before + 11);
    EXPECT_EQ(Immediate(records[0], 0), 4u) << "label 1 after three function bodies";
    EXPECT_EQ(Opcodes(records, 1, 13), (std::vector<Opcode>{Switch, Case, Call, Break, Case, Call, Break, Case, Call,
                                                            Break, Default, EndSwitch}));
    EXPECT_EQ(records[1].Operands[0].IndexDimension, 2u);
    for (uint32_t table = 0; table < 3; ++table) {
        // The case value is the table's number, and with one body in each table the called label
        // has the same number.
        EXPECT_EQ(records[2 + 3 * table].Operands[0].Immediates[0], table);
        EXPECT_EQ(Immediate(records[3 + 3 * table], 0), table) << "each table's body for call site 0";
    }
    EXPECT_EQ(records[14].Operands[0].Type, ToNumber(OperandType::Label)) << "function-body labels become labels";
    EXPECT_EQ(Immediate(records[14], 0), 0u);
    // The label itself is renumbered along with the call to it, so the two still match.
    EXPECT_EQ(Immediate(records[20], 0), 4u);
}

TEST_F(PassStructure, FunctionBodiesWithoutInterfaceCallsKeepTheArray)
{
    CWorkingRecords records =
        Prepare(std::string(kInterfaceHeader) + "call l1; ret; label fb0; ret; label fb1; ret; label l1; ret");
    const DecodedInstruction* before = records.Data();
    records.Run(Compiler(), ResolveLabelsAndInterfaceCalls);
    EXPECT_EQ(records.Data(), before);
    // With no interface call to expand, function-body labels keep their own operand type.
    EXPECT_EQ(records[2].Operands[0].Type, ToNumber(OperandType::FunctionBody));
    // Label 1 still moves to 4: the shift is by the three bodies declared, although only two of
    // them have a label here.
    EXPECT_EQ(Immediate(records[6], 0), 4u);
}

} // namespace
