// Runs domain and hull kernels on the model of the processor and compares what they leave in their entries with the
// reference interpreter.
#include "host/shader/generator.h"
#include "orrin3d/compiler/decomposer/stages/hull_decomposer.h"
#include "orrin3d/compiler/decomposer/stages/hull_symbol_table.h"
#include "orrin3d/compiler/eu/compact_format.h"
#include "orrin3d/compiler/eu/decoder.h"
#include "orrin3d/compiler/eu/message_descriptors.h"
#include "orrin3d/kernels/domain_kernel_program.h"
#include "orrin3d/kernels/payload_layout.h"
#include "tests/orrin3d/kernels/kernel_rig.h"
#include "tests/orrin3d/kernels/kernel_runner.h"
#include "tests/support/seed_range.h"

#include <bit>

namespace Tests {
namespace {

using namespace Orrin3D;

// The generations on which the tests of this file expect domain and hull kernels; the test near
// the end, which asks for a domain kernel on "welk", expects to get none.
constexpr const char* kTessellatingProfiles[] = {"ryss0", "ryss5"};
// Goes to the kernel and to the reference alike, so that vPrim reads the same in both. It has to
// stay odd: the hull case with patch constants in rows indexes vpc by 4 + instance + (id & 1),
// which for 37 gives vpc5 and vpc6, the range it declares. An even number would make its first
// instance read vpc4.
constexpr uint32_t kPatchId = 37;

// Registers hold raw bits here, and most comparisons are made on them. Two equal NaNs thus compare
// as equal, while 0.0 and -0.0 differ. The domain cases also use it to place coordinates in a
// vector of integers.
uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Every component of every register of every control point differs.
Reference::Registers MakeControlPoint(uint32_t point)
{
    Reference::Registers registers = {};
    for (uint32_t r = 0; r < 32; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            // Component w of register 2 in control point 1 is (100 + 8 + 3) * 0.25 - 7 = 20.75.
            // Multiples of a quarter this small are exact as floats, so the value itself brings no
            // rounding into the bitwise comparisons. The first few values are negative, starting
            // from -7.
            registers[r][c] = Bits(static_cast<float>(point * 100 + r * 4 + c) * 0.25f - 7.0f);
        }
    }
    return registers;
}

Reference::SPatch MakePatch(uint32_t controlPoints)
{
    // The patch that both sides start from. Domain tests use its control points and its constants;
    // hull tests pass on the control points alone, since the constants are what a hull program
    // computes.
    Reference::SPatch patch;
    for (uint32_t point = 0; point < controlPoints; ++point) {
        patch.ControlPoints.push_back(MakeControlPoint(point));
    }
    for (uint32_t r = 0; r < 32; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            // vpc3.z, for example, is (12 + 2) * 1.5 + 0.5 = 21.5. The values are positive and,
            // like those of the control points, exact as floats.
            patch.Constants[r][c] = Bits(static_cast<float>(r * 4 + c) * 1.5f + 0.5f);
        }
    }
    return patch;
}

// Compares bit for bit, without a tolerance, so it suits the programs written by hand, whose
// results are expected to be the same on both sides. ExpectWithin is its counterpart for generated
// programs. Registers that the signature does not name are not looked at, whatever the kernel left
// in them.
void ExpectRegisters(const Host::Shader::Signature& signature, const RunRegisters& actual,
                     const Reference::Registers& expected, const std::string& where)
{
    for (const Host::Shader::SSignatureElement& element : signature) {
        for (uint32_t c = 0; c < 4; ++c) {
            // The shift binds before the mask: with a mask of 5, c = 0 and c = 2 pass, so x and z
            // are compared. A component that the kernel never wrote is an empty optional, which
            // equals no number and therefore fails here.
            if (element.Mask >> c & 1) {
                EXPECT_EQ(actual[element.Register][c], expected[element.Register][c])
                    << where << ", register " << element.Register << "."
                    << "xyzw"[c];
            }
        }
    }
}

struct SDomainCase {
    const char* Name;
    // Has to agree with the control point count that the text declares, because MakePatch builds
    // the patch from this number and not from the shader.
    uint32_t ControlPoints;
    std::string Text;
};

const SDomainCase kDomainCases[] = {
    {"bilinear corners", 4,
     "ds_5_0; dcl_tessellator_domain domain_quad; dcl_input_control_point_count 4; dcl_input vDomain.xy;"
     "dcl_input vicp[4][0].xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 2;"
     "add r0.xyzw, -vicp[0][0], vicp[1][0]; mad r0.xyzw, vDomain.xxxx, r0, vicp[0][0];"
     "add r1.xyzw, -vicp[2][0], vicp[3][0]; mad r1.xyzw, vDomain.xxxx, r1, vicp[2][0];"
     "add r1.xyzw, -r0, r1; mad o0.xyzw, vDomain.yyyy, r1, r0; ret"},
    {"barycentric, constants and the patch id", 3,
     "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
     "dcl_input vPrim; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vicp[3][2].xy;"
     "dcl_input vpc0.x; dcl_input vpc1.x; dcl_input vpc2.x; dcl_input vpc3.yz; dcl_input vpc4.xyzw;"
     "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_temps 1;"
     "mul r0, vDomain.xxxx, vicp[0][0]; mad r0, vDomain.yyyy, vicp[1][0], r0; mad o0, vDomain.zzzz, vicp[2][0], r0;"
     "add o1.xyzw, vicp[1][1], vpc4; mov o1.y, vpc3.z; mov o1.z, vicp[2][2].y;"
     "mov o2.x, vPrim; add o2.y, vpc0.x, vpc2.x; mul o2.z, vpc1.x, vDomain.z; mov o2.w, vicp[0][2].x; ret"},
    {"control points by a relative index", 5,
     "// Input signature:\n//\n// Name Index Mask Register SysValue Format Used\n"
     "// -------------------- ----- ------ -------- -------- ------- ------\n"
     "// A 0 xyzw 0 NONE float xyzw\n// B 0 xyzw 1 NONE float xyzw\n// C 0 xyzw 2 NONE float xyzw\n"
     "ds_5_0; dcl_tessellator_domain domain_isoline; dcl_input_control_point_count 5; dcl_input vDomain.xy;"
     "dcl_input vicp[5][0].xyzw; dcl_input vicp[5][1].xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
     "dcl_temps 2; mov r0.xyzw, l(0, 0, 0, 0); mov r1.x, l(0);"
     "loop; uge r1.y, r1.x, l(5); breakc_nz r1.y; add r0, r0, vicp[r1.x][1]; iadd r1.x, r1.x, l(1); endloop;"
     "mul o0, r0, vDomain.xxxx; mov o1, vicp[4][0]; ret"},
    {"cull distances only", 3,
     "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
     "dcl_input vicp[3][0].xyzw; dcl_output_siv o0.xyzw, position; dcl_output_siv o1.xy, cull_distance;"
     "dcl_output o2.xyzw; mov o0, vicp[0][0]; mul o1.xy, vDomain.xyxx, vicp[1][0].zwzz; mov o2, vicp[2][0]; ret"},
    {"thirty-two control points", 32,
     "ds_5_0; dcl_tessellator_domain domain_quad; dcl_input_control_point_count 32; dcl_input vDomain.xy;"
     "dcl_input vicp[32][0].xyzw; dcl_input vicp[32][1].xyzw; dcl_input vpc0.xyzw;"
     "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 2;"
     "mov r0, vpc0; mov r1.x, l(0);"
     "loop; uge r1.y, r1.x, l(32); breakc_nz r1.y; add r0, r0, vicp[r1.x][0]; iadd r1.x, r1.x, l(1); endloop;"
     "mul o0, r0, vDomain.yyyy; add o1, vicp[31][1], vicp[16][0]; ret"},
    {"a signed field extract kept by a move within its register, which once lost the field that its last select "
     "takes",
     3,
     "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
     "dcl_input vpc0.xyzw; dcl_input vpc1.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
     "dcl_output o2.xyzw; dcl_temps 20; mov r0, vpc1.xyzw; ibfe r0.x, l(31), l(30), l(65535); mov r0.x, r0.x;"
     "mov o1, r0; mov o0, vpc0; mov o2, vpc1; ret"},
};

class DomainExecution : public testing::TestWithParam<const char*> {};

// Takes each text down two paths, a kernel run on the processor model and the same text assembled
// for the interpreter, and compares their outputs. Both get the same patch, patch id and points.
TEST_P(DomainExecution, MatchesTheReference)
{
    const SKernelRig rig(GetParam());
    // The z of both points is 0, as it should be for quads and isolines, which have two
    // coordinates; for triangles it is filled in further down.
    const Reference::Vector points[] = {{Bits(0.25f), Bits(0.75f), Bits(0.0f), 0},
                                        {Bits(1.0f), Bits(0.5f), Bits(0.0f), 0}};
    for (const SDomainCase& test : kDomainCases) {
        SCOPED_TRACE(test.Name);
        const auto shader = rig.Prepare(test.Text);
        // The cast is not checked at run time, so every text in the table has to be a domain
        // shader.
        auto& domain = static_cast<CDomainShader&>(*shader);
        Plinth::CRef<CKernelProgram> program;
        ASSERT_EQ(rig.Compile(domain, program), Status::Success);
        const Host::Shader::SShader source = Host::Shader::Assemble(test.Text);
        Reference::SResources resources;
        const Reference::CInterpreter interpreter(source, resources);
        const Reference::SPatch patch = MakePatch(test.ControlPoints);
        // One run has a single point and one has both, so the kernel is also seen with fewer
        // points than the second run gives it. The points are copied anew for each count, because
        // the triangle step below changes them.
        for (size_t count = 1; count <= 2; ++count) {
            std::vector<Reference::Vector> chosen(points, points + count);
            if (domain.Description().Domain == TessellatorDomain::Triangle) {
                for (Reference::Vector& point : chosen) {
                    // Barycentric coordinates add up to one: the first point gets 1 - 0.25 - 0.75
                    // = 0, the second 1 - 1 - 0.5 = -0.5. The second lies outside the triangle,
                    // which does no harm, since the coordinates are plain numbers to both sides.
                    point[2] = Bits(1.0f - std::bit_cast<float>(point[0]) - std::bit_cast<float>(point[1]));
                }
            }
            const std::vector<RunRegisters> actual =
                RunDomainKernel(*program, domain, rig.Adapter, patch, kPatchId, chosen);
            for (size_t i = 0; i < count; ++i) {
                // The kernel takes the points together, while the interpreter runs them one by
                // one. Both lists keep the order of the points, so index i means the same point in
                // each.
                ExpectRegisters(source.Outputs, actual[i], interpreter.RunDomain(patch, chosen[i], kPatchId),
                                "point " + std::to_string(i) + " of " + std::to_string(count));
            }
        }
    }
}

// The payload brings a patch of up to 128 registers of patch constants and control points, in rows behind the patch's
// header; of a larger patch it brings only the patch constants, and the kernel reads the control points itself.
TEST_P(DomainExecution, PushesPatchesOfUpTo128Registers)
{
    struct SCase {
        const char* Declarations;
        // True where the kernel has to fetch the control points itself because the payload does
        // not bring them.
        bool PullsInputs;
        // In rows of two registers. The first case gives 32 * 4 = 128 registers, or 64 rows. In
        // the second, 32 points of 4 registers after rounding and a constant that takes a row of 2
        // make 130, two more than fit, so that just the row of the constant is read.
        uint32_t ReadLength;
    };
    // 32 control points of 4 registers, or of 3 that take 4, and 1 patch constant in a row of 2.
    const SCase cases[] = {
        {"dcl_input vicp[32][0].xyzw; dcl_input vicp[32][1].xyzw; dcl_input vicp[32][2].xyzw; "
         "dcl_input vicp[32][3].xyzw;",
         false, 64},
        {"dcl_input vicp[32][0].xyzw; dcl_input vicp[32][1].xyzw; dcl_input vicp[32][2].xyzw; dcl_input vpc0.x;", true,
         1},
    };
    const SKernelRig rig(GetParam());
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.Declarations);
        const auto program =
            rig.Compile(std::string("ds_5_0; dcl_tessellator_domain domain_quad; dcl_input_control_point_count 32;"
                                    "dcl_input vDomain.xy; ") +
                        test.Declarations + "dcl_output o0.xyzw; mov o0, vicp[31][2]; ret");
        // Fatal, because the lines below go through the pointer.
        ASSERT_TRUE(program);
        EXPECT_EQ(static_cast<const CDomainShaderKernelProgram&>(*program).PullsInputs(), test.PullsInputs);
        // In both cases reading starts right behind the header. The test of unread patch constants
        // below shows when the start moves further back.
        EXPECT_EQ(program->Description().UrbRead.Offset, SPatchEntryLayout::kHeaderRows);
        EXPECT_EQ(program->Description().UrbRead.Length, test.ReadLength);
    }
}

// Patch constants that the hull shader writes and the domain shader never reads stay in the entry: the payload starts
// at the control points behind them, which the kernel still reads right.
TEST_P(DomainExecution, LeavesUnreadPatchConstantsInTheEntry)
{
    // The signature comment lists three constants and leaves the column of used components empty,
    // and the program declares no vpc input. That is how the compiler learns that the constants
    // lie in the entry although nothing reads them.
    const char* const kText =
        "// Patch Constant signature:\n//\n// Name Index Mask Register SysValue Format Used\n"
        "// -------------------- ----- ------ -------- -------- ------- ------\n"
        "// A 0 xyzw 0 NONE float\n// B 0 xyzw 1 NONE float\n// C 0 xyzw 2 NONE float\n"
        "ds_5_0; dcl_tessellator_domain domain_quad; dcl_input_control_point_count 2; dcl_input vDomain.xy;"
        "dcl_input vicp[2][0].xyzw; dcl_input vicp[2][1].xyzw; dcl_output_siv o0.xyzw, position;"
        "dcl_output o1.xyzw; mad o0, vDomain.xxxx, vicp[0][0], vicp[1][1]; add o1, vicp[1][0], vicp[0][1]; ret";
    const SKernelRig rig(GetParam());
    const auto shader = rig.Prepare(kText);
    auto& domain = static_cast<CDomainShader&>(*shader);
    // A precondition of the whole test: had the signature comment been lost on the way, there
    // would be no constants to skip, and the offset checked below would say nothing about them.
    ASSERT_EQ(domain.Description().PatchConstantSignature.GetTableSize(), 3u);
    Plinth::CRef<CKernelProgram> program;
    ASSERT_EQ(rig.Compile(domain, program), Status::Success);
    // Behind the header, two rows of constants; then a row for each control point.
    EXPECT_EQ(program->Description().UrbRead.Offset, SPatchEntryLayout::kHeaderRows + 2);
    // Two control points of two registers each take one row apiece. The three constants in front
    // of them are rounded up from three registers to two rows, which is the 2 in the offset above.
    EXPECT_EQ(program->Description().UrbRead.Length, 2u);

    const Host::Shader::SShader source = Host::Shader::Assemble(kText);
    Reference::SResources resources;
    const Reference::CInterpreter interpreter(source, resources);
    const Reference::SPatch patch = MakePatch(2);
    const Reference::Vector points[] = {{Bits(0.25f), Bits(0.75f), 0, 0}, {Bits(1.0f), Bits(0.5f), 0, 0}};
    // The lengths alone do not show that the kernel adjusts its addresses. Control points that
    // were read as if they still followed the header would give other values here.
    const std::vector<RunRegisters> actual = RunDomainKernel(*program, domain, rig.Adapter, patch, kPatchId, points);
    for (size_t i = 0; i < std::size(points); ++i) {
        ExpectRegisters(source.Outputs, actual[i], interpreter.RunDomain(patch, points[i], kPatchId),
                        "point " + std::to_string(i));
    }
}

// The dword of the patch's header that the tessellator reads each factor from: its edges first, from dword 7 down.
struct SFactorDword {
    // The system value by which a patch-constant signature names a factor; the table below maps it
    // to its place in the header.
    Host::Shader::SystemValue Factor;
    uint32_t Dword;
};

using HostValue = Host::Shader::SystemValue;
// The three domains share dwords: 4 holds the last edge of a quad but the inside of a triangle.
// This is unambiguous because a patch has one domain, and ExpectFactors picks rows by the system
// values in the signature rather than by dword.
constexpr SFactorDword kFactorDwords[] = {
    {HostValue::QuadEdgeU0, 7},     {HostValue::QuadEdgeV0, 6},     {HostValue::QuadEdgeU1, 5},
    {HostValue::QuadEdgeV1, 4},     {HostValue::QuadInsideU, 3},    {HostValue::QuadInsideV, 2},
    {HostValue::TriangleEdgeU0, 7}, {HostValue::TriangleEdgeV0, 6}, {HostValue::TriangleEdgeW0, 5},
    {HostValue::TriangleInside, 4}, {HostValue::LineDetail, 7},     {HostValue::LineDensity, 6},
};

struct SHullCase {
    // More than a label: RunsAPatchOnOneThreadWhileItsControlPointPhaseIsShort expects several
    // threads for names that end in "on threads of their own" and one thread for the others.
    // Renaming a case can therefore make that test fail.
    const char* Name;
    // The number of input control points, which need not be the number that the hull program puts
    // out: one case takes 32 and gives 5.
    uint32_t ControlPoints;
    std::string Text;
};

// A control-point phase too long for one thread to run it for every control point of a patch in turn.
std::string LongControlPointWork()
{
    // The caller has to load r0.x with the control point's number and to declare v[][0] and a
    // temporary. Each step adds to the sum of the one before, so the chain has no step without
    // effect; control point 0, whose y is -6.75, ends with 70 * -3.375 = -236.25 in r0.y. The text
    // ends with a semicolon, so that more instructions can follow directly, and callers write r0.y
    // to an output.
    std::string text = "mov r0.y, l(0.0);";
    for (uint32_t i = 0; i < 70; ++i) {
        text += " mad r0.y, v[r0.x][0].y, l(0.5), r0.y;";
    }
    return text;
}

// Fork phases 0 to `count` - 1, each of two instances that do not read their instance, so that none merges with
// another: phase 0 writes the factors of an isoline, phase k register k.
std::string ManyForkPhases(uint32_t count)
{
    // The text begins with a long control-point phase, which puts the patch on several threads.
    // The table asks for 17 fork phases of two instances, 34 instances in all, which is more than
    // the 16 threads that a patch gets at most, so threads have to take on more than one.
    std::string text =
        "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
        "dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_integer;"
        "dcl_tessellator_output_primitive output_line;"
        "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw;"
        "dcl_output o0.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;" +
        LongControlPointWork() +
        "mov o0, v[r0.x][0]; mov o0.z, r0.y; ret;"
        "hs_fork_phase; dcl_hs_fork_phase_instance_count 2; dcl_input vicp[3][0].xyzw;"
        "dcl_output_siv o0.x, finallinedetailtessfactor; dcl_output_siv o0.y, finallinedensitytessfactor;"
        "mov o0.x, vicp[2][0].x; mov o0.y, vicp[1][0].w; ret;";
    // Starts at 1, because phase 0 with the two factors is already in the text. For k = 4 the loop
    // adds a phase that computes o4 as vicp[1][0] + (4, 1, 2, 3); the remainder by 3 keeps the
    // index within the three control points. Both instances of a phase write the same values, so
    // their order does not matter. A count above 32 would name registers beyond the last patch
    // constant.
    for (uint32_t k = 1; k < count; ++k) {
        const std::string o = "o" + std::to_string(k);
        text += "hs_fork_phase; dcl_hs_fork_phase_instance_count 2; dcl_input vicp[3][0].xyzw; dcl_output " + o +
                ".xyzw; add " + o + ", vicp[" + std::to_string(k % 3) + "][0], l(" + std::to_string(k) +
                ".0, 1.0, 2.0, 3.0); ret;";
    }
    // Drops the semicolon after the last ret, so that the text ends as the others in the table do.
    return text.substr(0, text.size() - 1);
}

// A phase that fills the patch constants from register 4 to the last, each from a control point.
std::string AllPatchConstants()
{
    // Registers 0 to 3 are left to the caller, whose own fork phase writes the factors there. The
    // declarations get a loop of their own, since they have to stand before the first instruction
    // of the phase.
    std::string text = "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw;";
    for (uint32_t r = 4; r < 32; ++r) {
        text += " dcl_output o" + std::to_string(r) + ".xyzw;";
    }
    for (uint32_t r = 4; r < 32; ++r) {
        // For r = 5 this writes "mul o5, vicp[2][1], l(5.0, 1.0, -1.0, 0.5);". The factor r tells
        // the registers apart that read the same control point and the same input register.
        text += " mul o" + std::to_string(r) + ", vicp[" + std::to_string(r % 3) + "][" + std::to_string(r % 2) +
                "], l(" + std::to_string(r) + ".0, 1.0, -1.0, 0.5);";
    }
    return text + " ret";
}

// A subroutine of r1 too long to be inlined at two calls, so that the phases that call it keep it after their code.
std::string OutOfLineSubroutine()
{
    // Adds 900 to the bits of each component of r1 in one call. The values are floats, but the
    // results are compared as bits, so integer arithmetic on them is fine. The label has to follow
    // the ret of the last phase, and so the caller appends this text at the very end, behind a
    // semicolon.
    std::string text = "label l0;";
    for (uint32_t i = 0; i < 300; ++i) {
        text += " iadd r1, r1, l(3);";
    }
    return text + " ret";
}

// Each text has to write at least one tessellation factor, or ExpectFactors fails. The first entry
// also serves ChoosesSlotsPerChannelOnlyWhereTwoControlPointsRun, which needs a control-point
// phase beside another kind in it, so keep such a text in front. Relative indices stay inside the
// patch: with five output points 7 * 4 = 28 and 4 + 20 = 24 are the highest, with seven it is 6 +
// 24 = 30, all below 32.
const SHullCase kHullCases[] = {
    {"three control points, instanced forks and a join", 3,
     "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
     "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_triangle_cw;"
     "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw;"
     "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;"
     "mul o0, v[r0.x][0], l(2.0, 2.0, 2.0, 2.0); mov o1, v[r0.x][1]; iadd o1.x, r0.x, l(10); ret;"
     "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
     "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
     "mov o0.x, vicp[0][0].x; add o1.x, vicp[1][0].y, l(1.0); mul o2.x, vicp[2][0].z, l(3.0); ret;"
     "hs_fork_phase; dcl_hs_fork_phase_instance_count 2; dcl_input vForkInstanceID; dcl_input vicp[3][1].xyzw;"
     "dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_indexrange o4 2; dcl_temps 1; mov r0.x, vForkInstanceID.x;"
     "utof r0.y, r0.x; add o[r0.x + 4], vicp[r0.x][1], r0.yyyy; ret;"
     "hs_join_phase; dcl_input vpc0.x; dcl_input vpc5.xyzw; dcl_input vocp[3][0].xyzw; dcl_input vocp[3][1].xyzw;"
     "dcl_output_siv o3.x, finaltriinsidetessfactor; dcl_output o6.xyzw;"
     "add o3.x, vpc0.x, vocp[2][1].x; add o6, vpc5, vocp[1][0]; ret"},
    {"input control points with clip distances", 3,
     "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
     "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_triangle_cw;"
     "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw;"
     "dcl_input_siv v[3][1].xy, clip_distance; dcl_input v[3][2].xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw;"
     "dcl_temps 1; mov r0.x, vOutputControlPointID; mov o0, v[r0.x][2]; mov o1.xy, v[r0.x][1].xyxx;"
     "mov o1.zw, v[r0.x][0].xxxy; ret;"
     "hs_fork_phase; dcl_input vicp[3][1].xy; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
     "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
     "dcl_output_siv o3.x, finaltriinsidetessfactor; mov o0.x, vicp[0][1].x; mov o1.x, vicp[1][1].y;"
     "mov o2.x, vicp[2][1].x; mov o3.x, l(2.0); ret"},
    // One thread goes round the phase for every two of the four: the later ones start afresh, without what the first
    // wrote.
    {"an output that only the first control point writes", 4,
     "hs_5_0; hs_decls; dcl_input_control_point_count 4; dcl_output_control_point_count 4;"
     "dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_line;"
     "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[4][0].xyzw; dcl_output o0.xyzw;"
     "dcl_output o1.xyz; dcl_temps 1; mov r0.x, vOutputControlPointID; mov o0, v[r0.x][0]; ieq r0.y, r0.x, l(0);"
     "if_nz r0.y; mov o1.xyz, l(5.0, 6.0, 7.0, 0); endif; ret;"
     "hs_fork_phase; dcl_output_siv o0.x, finallinedetailtessfactor; dcl_output_siv o0.y, finallinedensitytessfactor;"
     "mov o0.xy, l(1.0, 1.0, 0, 0); ret"},
    {"thirty-two control points and quad factors", 32,
     "hs_5_0; hs_decls; dcl_input_control_point_count 32; dcl_output_control_point_count 32;"
     "dcl_tessellator_domain domain_quad; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_triangle_ccw;"
     "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[32][0].xyzw; dcl_output o0.xyzw;"
     "dcl_output o1.xyzw; dcl_temps 2; mov r0.x, vOutputControlPointID; iadd r0.y, r0.x, l(1); and r0.y, r0.y, l(31);"
     "add o0, v[r0.x][0], v[r0.y][0]; utof r1.x, r0.x; mov o1, r1.xxxx; ret;"
     "hs_fork_phase; dcl_input vocp[32][0].xyzw; dcl_input vocp[32][1].xyzw;"
     "dcl_output_siv o0.x, finalquadueq0edgetessfactor; dcl_output_siv o0.y, finalquadveq0edgetessfactor;"
     "dcl_output_siv o0.z, finalquadueq1edgetessfactor; dcl_output_siv o0.w, finalquadveq1edgetessfactor;"
     "dcl_output_siv o1.x, finalquaduinsidetessfactor; dcl_output_siv o1.y, finalquadvinsidetessfactor;"
     "dcl_output o2.xyzw; dcl_temps 2; mov r0, l(0, 0, 0, 0); mov r1.x, l(0);"
     "loop; uge r1.y, r1.x, l(32); breakc_nz r1.y; add r0, r0, vocp[r1.x][0]; iadd r1.x, r1.x, l(1); endloop;"
     "mov o0, r0; mov o1.xy, vocp[31][1].xy; mov o2, vocp[7][0]; ret"},
    {"phases on threads of their own", 3,
     "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
     "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_triangle_cw;"
     "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input vPrim; dcl_input v[3][0].xyzw;"
     "dcl_output o0.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;" +
         LongControlPointWork() +
         "mov o0, v[r0.x][0]; mov o0.z, r0.y; utof o0.w, vPrim; ret;"
         "hs_fork_phase; dcl_hs_fork_phase_instance_count 2; dcl_input vicp[3][0].xyzw;"
         "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, finaltriveq0edgetessfactor;"
         "dcl_output_siv o2.x, finaltriweq0edgetessfactor; mov o0.x, vicp[0][0].x; mov o1.x, vicp[1][0].y;"
         "mov o2.x, vicp[2][0].z; ret;"
         "hs_fork_phase; dcl_hs_fork_phase_instance_count 3; dcl_input vPrim; dcl_output o4.xyzw; utof o4, vPrim; "
         "ret;"
         "hs_join_phase; dcl_hs_join_phase_instance_count 2; dcl_input vpc0.x; dcl_input vpc4.x;"
         "dcl_output_siv o3.x, finaltriinsidetessfactor; add o3.x, vpc0.x, vpc4.x; ret;"
         "hs_join_phase; dcl_input vocp[3][0].xyzw; dcl_output o5.xyzw; mov o5, vocp[2][0]; ret"},
    {"thirty-two control points passed on", 32,
     "hs_5_0; hs_decls; dcl_input_control_point_count 32; dcl_output_control_point_count 32;"
     "dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_line;"
     "hs_fork_phase; dcl_input vicp[32][0].xyzw; dcl_input vicp[32][1].xyzw; dcl_input vicp[32][2].xyzw;"
     "dcl_output_siv o0.x, finallinedetailtessfactor; dcl_output_siv o0.y, finallinedensitytessfactor;"
     "mov o0.x, vicp[31][2].z; mov o0.y, vicp[17][1].w; ret"},
    {"thirty-two control points read through their handles", 32,
     "hs_5_0; hs_decls; dcl_input_control_point_count 32; dcl_output_control_point_count 5;"
     "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_triangle_cw;"
     "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[32][0].xyzw; dcl_input v[32][1].xyzw;"
     "dcl_input v[32][2].xyzw; dcl_input v[32][3].xyzw; dcl_input v[32][4].xyzw; dcl_indexrange v[32][1] 4;"
     "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 2; mov r0.x, vOutputControlPointID;"
     "imul null, r0.y, r0.x, l(7); and r1.x, r0.x, l(3); add o0, v[r0.y][4], v[31][r1.x + 1];"
     "mov o1, v[r0.x + 20][0].wzyx; ret;"
     "hs_fork_phase; dcl_input vicp[32][2].xyzw; dcl_input vicp[32][4].xyzw;"
     "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, finaltriveq0edgetessfactor;"
     "dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_output_siv o3.x, finaltriinsidetessfactor;"
     "dcl_output o4.xyzw; dcl_temps 2; mov r0, l(0, 0, 0, 0); mov r1.x, l(0);"
     "loop; uge r1.y, r1.x, l(32); breakc_nz r1.y; add r0, r0, vicp[r1.x][2]; iadd r1.x, r1.x, l(3); endloop;"
     "mov o0.x, r0.x; mov o1.x, vicp[30][4].y; mov o2.x, vicp[0][2].z; mov o3.x, r0.w; mov o4, vicp[17][4]; ret"},
    {"thirty-two control points read through their handles, on threads of their own", 32,
     "hs_5_0; hs_decls; dcl_input_control_point_count 32; dcl_output_control_point_count 7;"
     "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_triangle_cw;"
     "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[32][0].xyzw; dcl_input v[32][1].xyzw;"
     "dcl_input v[32][2].xyzw; dcl_input v[32][3].xyzw; dcl_input v[32][4].xyzw; dcl_output o0.xyzw;"
     "dcl_temps 1; mov r0.x, vOutputControlPointID;" +
         LongControlPointWork() +
         "add o0, v[r0.x + 24][3], r0.yyyy; ret;"
         "hs_fork_phase; dcl_input vicp[32][4].xyzw; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
         "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
         "dcl_output_siv o3.x, finaltriinsidetessfactor; mov o0.x, vicp[31][4].x; mov o1.x, vicp[5][4].y;"
         "mov o2.x, vicp[12][4].z; mov o3.x, vicp[20][4].w; ret"},
    // Too large to be pushed, the input control points are read through their handles, also by the copy of the few
    // that are passed on: it is the size of the inputs that decides, not the number of outputs.
    {"thirty-two large control points, three passed on", 32,
     "hs_5_0; hs_decls; dcl_input_control_point_count 32; dcl_output_control_point_count 3;"
     "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_triangle_cw;"
     "hs_fork_phase; dcl_input vicp[32][0].xyzw; dcl_input vicp[32][1].xyzw; dcl_input vicp[32][2].xyzw;"
     "dcl_input vicp[32][3].xyzw; dcl_input vicp[32][4].xyzw; dcl_input vicp[32][5].xyzw;"
     "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, finaltriveq0edgetessfactor;"
     "dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_output_siv o3.x, finaltriinsidetessfactor;"
     "mov o0.x, vicp[31][5].x; mov o1.x, vicp[2][4].y; mov o2.x, vicp[20][3].z; mov o3.x, vicp[1][0].w; ret"},
    {"no control-point phase, its inputs read through their handles", 24,
     "hs_5_0; hs_decls; dcl_input_control_point_count 24; dcl_output_control_point_count 24;"
     "dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_line;"
     "hs_fork_phase; dcl_input vicp[24][0].xyzw; dcl_input vicp[24][1].xyzw; dcl_input vicp[24][2].xyzw;"
     "dcl_input vicp[24][3].xyzw; dcl_input vicp[24][4].xyzw; dcl_input vicp[24][5].xyzw;"
     "dcl_output_siv o0.x, finallinedetailtessfactor; dcl_output_siv o0.y, finallinedensitytessfactor;"
     "mov o0.x, vicp[23][5].z; mov o0.y, vicp[9][3].w; ret"},
    {"patch constants in rows, in pieces and read back by a later phase", 3,
     "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
     "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_triangle_cw;"
     "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
     "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
     "dcl_output_siv o3.x, finaltriinsidetessfactor; mov o0.x, vicp[0][0].x; mov o1.x, vicp[1][0].y;"
     "mov o2.x, vicp[2][0].z; mov o3.x, vicp[0][0].w; ret;"
     "hs_fork_phase; dcl_hs_fork_phase_instance_count 2; dcl_output o10.zw; mov o10.zw, l(0.0, 0.0, 7.0, -7.0); ret;"
     "hs_fork_phase; dcl_input vicp[3][1].xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw;"
     "dcl_output o7.xyzw; dcl_output o8.xyzw; dcl_output o9.xyzw; dcl_output o10.xy; mov o4, vicp[0][1];"
     "mov o5, vicp[1][1].wzyx; mov o6, vicp[2][1]; add o7, vicp[0][1], vicp[1][1]; mul o8, vicp[2][1], l(2.0, 3.0, "
     "4.0, 5.0);"
     "mov o9, l(0.5, 1.5, 2.5, 3.5); mov o10.xy, vicp[1][1].zwzz; ret;"
     "hs_join_phase; dcl_hs_join_phase_instance_count 2; dcl_input vJoinInstanceID; dcl_input vPrim; dcl_input "
     "vpc5.xyzw;"
     "dcl_input vpc6.xyzw; dcl_input vpc10.xyzw; dcl_output o11.xyzw; dcl_output o12.xyzw; dcl_indexrange o11 2;"
     "dcl_indexrange vpc5 2; dcl_temps 1; mov r0.x, vJoinInstanceID.x; and r0.y, vPrim, l(1);"
     "iadd r0.y, r0.x, r0.y; add o[r0.x + 11], vpc[r0.y + 4], vpc10; ret"},
    {"fork and join phases of several instances and lengths, on threads of their own", 3,
     "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
     "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_triangle_cw;"
     "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw; dcl_output o0.xyzw;"
     "dcl_output o1.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;" +
         LongControlPointWork() +
         "mov o0, v[r0.x][0]; mov o0.z, r0.y; utof o1, r0.xxxx; ret;"
         "hs_fork_phase; dcl_hs_fork_phase_instance_count 2; dcl_input vicp[3][0].xyzw;"
         "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, finaltriveq0edgetessfactor;"
         "dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_temps 2; mov r0, l(0, 0, 0, 0); mov r1.x, l(0);"
         "loop; uge r1.y, r1.x, l(3); breakc_nz r1.y; add r0, r0, vicp[r1.x][0]; iadd r1.x, r1.x, l(1); endloop;"
         "mov o0.x, r0.x; mul o1.x, r0.y, l(0.5); add o2.x, r0.z, vicp[1][0].w; ret;"
         "hs_fork_phase; dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_input vicp[3][0].xyzw;"
         "dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_indexrange o4 3; dcl_temps 1;"
         "mov r0.x, vForkInstanceID.x; utof r0.y, r0.x; add o[r0.x + 4], vicp[r0.x][0], r0.yyyy; ret;"
         "hs_fork_phase; dcl_hs_fork_phase_instance_count 2; dcl_input vPrim; dcl_output o7.xyzw; utof o7, vPrim; "
         "ret;"
         "hs_join_phase; dcl_hs_join_phase_instance_count 2; dcl_input vpc0.x; dcl_input vpc5.xyzw;"
         "dcl_output_siv o3.x, finaltriinsidetessfactor; add o3.x, vpc0.x, vpc5.y; ret;"
         "hs_join_phase; dcl_hs_join_phase_instance_count 3; dcl_input vJoinInstanceID; dcl_input vocp[3][1].xyzw;"
         "dcl_output o8.xyzw; dcl_output o9.xyzw; dcl_output o10.xyzw; dcl_indexrange o8 3; dcl_temps 1;"
         "mov r0.x, vJoinInstanceID.x; mov o[r0.x + 8], vocp[r0.x][1]; ret;"
         "hs_join_phase; dcl_hs_join_phase_instance_count 2; dcl_input vpc7.xyzw; dcl_input vocp[3][0].xyzw;"
         "dcl_output o11.xyzw; mad o11, vpc7, l(2.0, 2.0, 2.0, 2.0), vocp[2][0]; ret"},
    {"more fork phases than the patch has threads, on threads of their own", 3, ManyForkPhases(17)},
    {"every patch constant, most in one message", 3,
     "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
     "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_triangle_cw;"
     "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
     "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
     "dcl_output_siv o3.x, finaltriinsidetessfactor; mov o0.x, l(3.0); mov o1.x, l(3.0); mov o2.x, l(3.0);"
     "mov o3.x, vicp[2][0].y; ret;" +
         AllPatchConstants()},
    {"no control-point phase", 4,
     "hs_5_0; hs_decls; dcl_input_control_point_count 4; dcl_output_control_point_count 4;"
     "dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_line;"
     "hs_fork_phase; dcl_input vPrim; dcl_input vicp[4][0].xyzw; dcl_input vicp[4][1].xyzw;"
     "dcl_output_siv o0.x, finallinedetailtessfactor; dcl_output_siv o0.y, finallinedensitytessfactor;"
     "dcl_output o1.xyzw; dcl_temps 1; mov o0.x, vicp[3][0].x; mov o0.y, vicp[0][1].w;"
     "utof r0.x, vPrim; add o1, vicp[2][1], r0.xxxx; ret"},
    // A phase goes on past its subroutines to what follows it in the kernel, never into them.
    {"subroutines after the control-point phase and the first of two join phases, on threads of their own", 3,
     "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
     "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_triangle_cw;"
     "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw; dcl_output o0.xyzw;"
     "dcl_temps 2; mov r0.x, vOutputControlPointID; mov r1, v[r0.x][0]; call l0; call l0; mov o0, r1; ret;"
     "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
     "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
     "dcl_output_siv o3.x, finaltriinsidetessfactor; mov o0.x, l(3.0); mov o1.x, l(3.0); mov o2.x, l(3.0);"
     "mov o3.x, vicp[2][0].y; ret;"
     "hs_join_phase; dcl_input vicp[3][0].xyzw; dcl_output o4.xyzw; dcl_temps 2; mov r1, vicp[2][0];"
     "call l0; call l0; mov o4, r1; ret;"
     "hs_join_phase; dcl_input vicp[3][0].xyzw; dcl_output o5.xyzw; add o5, vicp[1][0], l(1.0, 2.0, 3.0, 4.0); ret;" +
         OutOfLineSubroutine()},
};

// Checks the header of the patch in both directions: each factor of the signature has to be in its
// dword, and a dword without a factor has to be untouched. The expected value comes from the patch
// constant register that the signature gives for the factor.
void ExpectFactors(const Host::Shader::Signature& signature, const SHullResult& actual,
                   const Reference::Registers& expected)
{
    uint32_t found = 0;
    for (const Host::Shader::SSignatureElement& element : signature) {
        for (const SFactorDword& place : kFactorDwords) {
            if (element.Value == place.Factor) {
                // The lowest set bit of the mask is the component: a mask of 2 gives 1, which is
                // y. A factor is a single scalar, so there is one bit to find.
                const auto component = static_cast<uint32_t>(std::countr_zero(element.Mask));
                EXPECT_EQ(actual.Factors[place.Dword], expected[element.Register][component])
                    << "dword " << place.Dword;
                ++found;
            }
        }
    }
    // Guards against a comparison that compares nothing, as would happen if the signature came
    // without its system values.
    EXPECT_NE(found, 0u);
    // The header's other dwords are left as the entry held them.
    for (uint32_t dword = 0; dword < actual.Factors.size(); ++dword) {
        // A row of the table counts only when the signature has its factor. An isoline therefore
        // carries dwords 7 and 6, and dword 4 must be empty although quads and triangles keep a
        // factor there.
        const auto carries = [&](const SFactorDword& place) {
            return place.Dword == dword &&
                   std::ranges::any_of(signature, [&](const auto& element) { return element.Value == place.Factor; });
        };
        if (std::ranges::none_of(kFactorDwords, carries)) {
            EXPECT_FALSE(actual.Factors[dword].has_value()) << "dword " << dword << " of the header";
        }
    }
}

// The hull shader that `text` prepares, with its kernel and how its compile ended.
struct SCompiledHull {
    // Holds the shader that Hull() refers to, so the struct has to live for as long as a caller
    // uses that reference.
    Plinth::CRef<CShader> Shader;
    Plinth::CRef<CKernelProgram> Program;
    Status Result = Status::Success;

    // An unchecked cast: the text given to CompileHull has to be a hull shader.
    CHullShader& Hull() const { return static_cast<CHullShader&>(*Shader); }
};

// Hands the status back instead of asserting it, since a fatal assertion needs a function that
// returns void. Callers check Result before they touch Program, which holds no kernel if the
// compile failed.
SCompiledHull CompileHull(const SKernelRig& rig, const std::string& text)
{
    SCompiledHull compiled{.Shader = rig.Prepare(text)};
    compiled.Result = rig.Compile(compiled.Hull(), compiled.Program);
    return compiled;
}

// Runs one patch through the kernel and the reference, which runs `text`, and compares all that the entry holds.
void ExpectPatchOfReference(const SKernelRig& rig, const CKernelProgram& program, const CHullShader& hull,
                            const std::string& text, uint32_t controlPoints, const SRunResources& bound = {})
{
    // The text is assembled afresh for the interpreter, so the reference does not depend on what
    // the compiler under test made of the program.
    const Host::Shader::SShader source = Host::Shader::Assemble(text);
    Reference::SResources resources;
    CTexelTextures textures(bound);
    // The interpreter's resources keep a bare pointer to this local object, so it has to outlive
    // the run below. Both sides are given the same bound resources.
    resources.Textures = &textures;
    const Reference::CInterpreter interpreter(source, resources);
    const Reference::SPatch patch = MakePatch(controlPoints);
    // The result is a new patch that holds the output control points and the computed constants.
    // The constants that MakePatch filled in are not used in this function.
    const Reference::SPatch expected = interpreter.RunHull(patch.ControlPoints, kPatchId);
    const SHullResult actual = RunHullKernel(program, hull, rig.Adapter, patch.ControlPoints, kPatchId, bound);
    // Fatal, because the loop below indexes the kernel's control points by the size of the
    // reference's list.
    ASSERT_EQ(actual.ControlPoints.size(), expected.ControlPoints.size());
    for (size_t point = 0; point < expected.ControlPoints.size(); ++point) {
        ExpectRegisters(source.Outputs, actual.ControlPoints[point], expected.ControlPoints[point],
                        "control point " + std::to_string(point));
    }
    ExpectRegisters(source.PatchConstants, actual.Constants, expected.Constants, "patch constants");
    ExpectFactors(source.PatchConstants, actual, expected.Constants);
    // The partition keeps the semaphore rows clear of the entries only for a kernel that says it counts in them.
    EXPECT_EQ(program.Description().UsesUrbSemaphore, actual.PatchCounter.has_value())
        << "the threads count their arrival";
    // A kernel that does not count has no counter and passes as 0. For one that does, a leftover
    // value would mean that the threads did not restore it after their last arrival.
    EXPECT_EQ(actual.PatchCounter.value_or(0), 0u) << "the threads that counted their arrival put the counter back";
    for (uint32_t i = 0; i < actual.InputReleases.size(); ++i) {
        // A 0 here would be an entry that is never given back, a 2 one that is given back twice.
        EXPECT_EQ(actual.InputReleases[i], 1u) << "the entry of input control point " << i << " goes back once";
    }
}

class HullExecution : public testing::TestWithParam<const char*> {};

TEST_P(HullExecution, MatchesTheReference)
{
    const SKernelRig rig(GetParam());
    for (const SHullCase& test : kHullCases) {
        SCOPED_TRACE(test.Name);
        const auto shader = rig.Prepare(test.Text);
        auto& hull = static_cast<CHullShader&>(*shader);
        Plinth::CRef<CKernelProgram> program;
        if (rig.Compile(hull, program) != Status::Success) {
            // Records the failure and goes on, so that the remaining cases still run; a fatal
            // assertion would end the test at the first text without a kernel.
            ADD_FAILURE() << "no kernel";
            continue;
        }
        // The helper's fatal assertions return from the helper alone, so the loop continues with
        // the next case after them too.
        ExpectPatchOfReference(rig, *program, hull, test.Text, test.ControlPoints);
    }
}

// A patch-constant phase runs one patch to a thread, four channels wide, so that a vector takes half a register; one
// with more vectors live at once than its registers hold spills them to scratch memory and fills them back.
TEST_P(HullExecution, APatchConstantPhaseThatSpillsComputesAsTheReference)
{
    // At half a register for each vector, 320 live vectors would need 160 registers.
    constexpr uint32_t kLive = 320;
    const std::string text =
        "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
        "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
        "dcl_tessellator_output_primitive output_triangle_cw;"
        "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
        "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
        "dcl_output_siv o3.x, finaltriinsidetessfactor; dcl_output o4.xyzw; dcl_temps " +
        std::to_string(kLive) + "; mov o0.x, l(3.0); mov o1.x, l(3.0); mov o2.x, l(3.0); mov o3.x, l(3.0);" +
        ManyLiveTemporaries(kLive, [](uint32_t n) { return "vicp[" + std::to_string(n % 3) + "][0]"; }) +
        "mov o4, r0; ret";
    const SKernelRig rig(GetParam());
    const SCompiledHull compiled = CompileHull(rig, text);
    ASSERT_EQ(compiled.Result, Status::Success);
    const CKernelProgram& program = *compiled.Program;
    CHullShader& hull = compiled.Hull();
    // Without this check the test could pass with everything kept in registers, and the comparison
    // that follows would say nothing about spilling.
    EXPECT_GT(program.Description().ScratchSize, 0u);
    ExpectPatchOfReference(rig, program, hull, text, 3);
}

// A message that takes the thread's header as its own finds in its dword 2 what the thread was dispatched with: the
// place of the patches' semaphores, the thread's instance and its patch's counter. A sampler reads texel offsets
// there, so while either phase runs the dword must be clear.
TEST_P(HullExecution, SamplesWithoutTheOffsetsThatTheThreadHeaderCarries)
{
    // Both phases sample a 3D texture, so that either would show offsets taken from the header.
    // The control points sample at x = 0.1, 0.35 and 0.6, which on four texels is 0.4, 1.4 and
    // 2.4: three different columns, each away from a texel border. The fork phase samples at a
    // fixed place of its own.
    const std::string text =
        "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
        "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
        "dcl_tessellator_output_primitive output_triangle_cw;"
        "dcl_resource_texture3d (float, float, float, float) t0; dcl_sampler s0, mode_default;"
        "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw; dcl_output o0.xyzw;"
        "dcl_output o1.xyzw; dcl_temps 1; utof r0.x, vOutputControlPointID;"
        "mul r0.xyz, r0.xxxx, l(0.25, 0.0, 0.125, 0.0); add r0.xyz, r0.xyzx, l(0.1, 0.1, 0.1, 0.0);"
        "sample_l o0, r0.xyzx, t0, s0, l(0.0); mov o1, v[0][0]; ret;"
        "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
        "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
        "dcl_output_siv o3.x, finaltriinsidetessfactor; dcl_output o4.xyzw; mov o0.x, l(3.0); mov o1.x, l(3.0);"
        "mov o2.x, l(3.0); mov o3.x, l(3.0); sample_l o4, l(0.6, 0.35, 0.1, 0.0), t0, s0, l(0.0); ret";
    const SKernelRig rig(GetParam());
    const SCompiledHull compiled = CompileHull(rig, text);
    ASSERT_EQ(compiled.Result, Status::Success);
    const CKernelProgram& program = *compiled.Program;
    CHullShader& hull = compiled.Hull();
    SRunResources resources;
    // Slot 0 is the t0 of the text. The same description reaches the processor model and, through
    // CTexelTextures, the interpreter, so both see one texture.
    resources.Textures[0] = {Host::Gpu::SurfaceType::Texture3D, 4, 4, 4, 1};
    ExpectPatchOfReference(rig, program, hull, text, 3, resources);
}

// The message lengths of the kernel's URB writes of whole rows, in the order of the code.
std::vector<uint32_t> RowWriteLengths(const SKernelRig& rig, const CKernelProgram& program)
{
    // The namespace has to be spelled out, because a plain Bits would find the function of this
    // file that turns a float into its bits.
    constexpr SField kUrbOpcode = Orrin3D::Bits(0, 2, 0);
    const auto fieldOf = [](uint32_t descriptor, SField field) { return (descriptor & field.Mask()) >> field.Shift; };
    const Platform::Generation generation = rig.Adapter.Platform.Generation;
    const std::span<const std::byte> code = program.GetKernel(0);
    std::vector<uint32_t> lengths;
    // The step is taken at the end of the body, because instructions differ in their encoded size:
    // a compacted one is shorter than a native one. A fixed step would land in the middle of an
    // instruction.
    for (size_t offset = 0; offset < code.size();) {
        const std::optional<SEUInstruction> read = ReadInstruction(code.subspan(offset));
        if (!read) {
            break;
        }
        // The decoder works on the full form, so a compacted instruction is expanded first; a
        // native one goes the same way.
        const CEUInstructionDecoder instruction(generation, Expand(generation, *read));
        // Means something for a send alone. It is read for every instruction, but used only once
        // the opcode and the shared function have matched, which the order of the conditions below
        // ensures.
        const uint32_t descriptor = instruction.GetSource(1).Number;
        if (instruction.GetOpcode() == EUOpcode::Send &&
            instruction.Get<SharedFunction>(EUField::FunctionControl) == SharedFunction::Urb &&
            fieldOf(descriptor, kUrbOpcode) == static_cast<uint32_t>(UrbOpcode::WriteHWord)) {
            lengths.push_back(fieldOf(descriptor, DescriptorField::MessageLength));
        }
        // Takes the size of the instruction as it was read, not of the expanded copy, since the
        // former is what the code holds.
        offset += GetEncodedSize(*read);
    }
    return lengths;
}

// A control point of 28 registers goes out in two messages that the header and 14 registers fill to their longest.
TEST_P(HullExecution, WritesAControlPointInTheFewestMessages)
{
    // The program is made so that the control point is by far the largest thing it writes: 28
    // output registers against two factors. Its control-point phase is otherwise short.
    std::string text = "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
                       "dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_integer;"
                       "dcl_tessellator_output_primitive output_line; hs_control_point_phase;"
                       "dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw; dcl_temps 1;";
    for (uint32_t r = 0; r < 28; ++r) {
        text += " dcl_output o" + std::to_string(r) + ".xyzw;";
    }
    text += " mov r0.x, vOutputControlPointID;";
    for (uint32_t r = 0; r < 28; ++r) {
        // For r = 5 the line multiplies by (5.0, 1.0, -1.0, 0.5), so x tells the registers apart
        // if two of them were swapped between the messages.
        text += " mul o" + std::to_string(r) + ", v[r0.x][0], l(" + std::to_string(r) + ".0, 1.0, -1.0, 0.5);";
    }
    text += " ret; hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.x, finallinedetailtessfactor;"
            "dcl_output_siv o0.y, finallinedensitytessfactor; mov o0.x, vicp[2][0].z; mov o0.y, l(1.0); ret";
    const SKernelRig rig(GetParam());
    const SCompiledHull compiled = CompileHull(rig, text);
    ASSERT_EQ(compiled.Result, Status::Success);
    const CKernelProgram& program = *compiled.Program;
    CHullShader& hull = compiled.Hull();
    const std::vector<uint32_t> lengths = RowWriteLengths(rig, program);
    // A length of 15 is the header and 14 registers, and 2 * 14 = 28. The count is of sends in the
    // code, not of sends that run, so it stays 2 although a thread goes round the phase more than
    // once.
    EXPECT_EQ(std::ranges::count(lengths, 15), 2) << testing::PrintToString(lengths);
    // Any third message above 3 registers would mean that the control point was split further than
    // needed. Shorter writes are allowed, as the patch header needs some of its own.
    EXPECT_EQ(std::ranges::count_if(lengths, [](uint32_t length) { return length > 3; }), 2)
        << testing::PrintToString(lengths);
    ExpectPatchOfReference(rig, program, hull, text, 3);
}

// A patch whose control-point phase is short runs on one thread, which goes round it for every two control points;
// a long one spreads them over threads of their own.
TEST_P(HullExecution, RunsAPatchOnOneThreadWhileItsControlPointPhaseIsShort)
{
    const SKernelRig rig(GetParam());
    for (const SHullCase& test : kHullCases) {
        SCOPED_TRACE(test.Name);
        const auto shader = rig.Prepare(test.Text);
        Plinth::CRef<CKernelProgram> program;
        ASSERT_EQ(rig.Compile(*shader, program), Status::Success);
        // The expectation comes from the wording of the case's name. A new case with
        // LongControlPointWork therefore needs a name with this ending, and a short one has to
        // avoid it.
        const bool isLong = std::string_view(test.Name).ends_with("on threads of their own");
        // Compares two truths, so it fails both when a long phase stays on one thread and when a
        // short one is spread over several.
        EXPECT_EQ(program->Description().HullInstanceCount == 1, !isLong);
    }
}

struct SThreadCountCase {
    const char* Name;
    uint32_t OutputControlPoints;
    // Chooses between LongControlPointWork and a single move in the shader that is built from the
    // case.
    bool IsControlPointPhaseLong;
    uint32_t ForkInstances;
    uint32_t JoinInstances; // 0 for no join phase
    // The expected number of threads, worked out by hand from the other fields.
    uint32_t Threads;
};

// As many input control points as output ones, which the long phase reads.
uint32_t InputControlPoints(const SThreadCountCase& test)
{
    // At least three, because the fork phase reads control points 1 and 2 whatever the number of
    // outputs.
    return std::max(test.OutputControlPoints, 3u);
}

// Neither phase reads its instance, so that each keeps its count.
std::string ThreadCountShader(const SThreadCountCase& test)
{
    // Builds a program whose result does not depend on how many instances its phases have: every
    // instance of a phase writes the same values. The thread count can thus change from case to
    // case while the comparison with the reference stays meaningful.
    const std::string inputs = std::to_string(InputControlPoints(test));
    const std::string points = std::to_string(test.OutputControlPoints);
    std::string text =
        "hs_5_0; hs_decls; dcl_input_control_point_count " + inputs + "; dcl_output_control_point_count " + points +
        "; dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_integer;"
        "dcl_tessellator_output_primitive output_line;"
        "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[" +
        inputs + "][0].xyzw; dcl_output o0.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;" +
        (test.IsControlPointPhaseLong ? LongControlPointWork() : "mov r0.y, l(1.0);") +
        "utof r0.z, r0.x; add o0, v[0][0], r0.zzzz; mov o0.y, r0.y; ret;"
        "hs_fork_phase; dcl_hs_fork_phase_instance_count " +
        std::to_string(test.ForkInstances) + "; dcl_input vicp[" + inputs +
        "][0].xyzw; dcl_output_siv o0.x, finallinedetailtessfactor;"
        "dcl_output_siv o0.y, finallinedensitytessfactor; mov o0.x, vicp[1][0].x; mov o0.y, vicp[2][0].y; ret";
    // The join reads the factor that the fork has written, so it gives the right o1 only if it
    // runs after the fork, also where the two are on different threads. With 0 instances the text
    // ends with the fork phase.
    if (test.JoinInstances != 0) {
        text += "; hs_join_phase; dcl_hs_join_phase_instance_count " + std::to_string(test.JoinInstances) +
                "; dcl_input vpc0.x; dcl_output o1.xyzw; mul o1, vpc0.xxxx, l(2.0, 3.0, 4.0, 5.0); ret";
    }
    return text;
}

// The first case stays on one thread although its fork has four instances, since its control-point
// phase is short. After that the largest demand wins: three points need 2 threads but four forks
// need 4, forty forks are cut to 16, 32 points need 32 / 2 = 16, five joins need 5, and seven
// points need 4, rounded up from 3.5, against two forks and three joins.
const SThreadCountCase kThreadCountCases[] = {
    {"a short control-point phase", 3, false, 4, 0, 1},
    {"three control points and four fork instances", 3, true, 4, 0, 4},
    {"forty fork instances", 3, true, 40, 0, 16},
    {"thirty-two control points", 32, true, 1, 0, 16},
    {"more join instances than fork instances", 3, true, 1, 5, 5},
    {"more control points than instances", 7, true, 2, 3, 4},
};

// Two control points to a thread, or a thread for each instance of the fork or of the join phases, up to 16; the
// threads that have no phase to run do nothing.
TEST_P(HullExecution, GivesAPatchAThreadForEachInstanceOfItsPhases)
{
    const SKernelRig rig(GetParam());
    for (const SThreadCountCase& test : kThreadCountCases) {
        SCOPED_TRACE(test.Name);
        const std::string text = ThreadCountShader(test);
        const auto shader = rig.Prepare(text);
        auto& hull = static_cast<CHullShader&>(*shader);
        Plinth::CRef<CKernelProgram> program;
        ASSERT_EQ(rig.Compile(hull, program), Status::Success);
        // The count alone would not show that the threads share the work rightly, so the same
        // kernel then runs against the reference.
        EXPECT_EQ(program->Description().HullInstanceCount, test.Threads);
        ExpectPatchOfReference(rig, *program, hull, text, InputControlPoints(test));
    }
}

// A traced kernel claims one slot for each of its threads, whose record spans all the phases: the clock runs on from
// its start to its end, and its identifier is the width of the phases' code.
TEST_P(HullExecution, TracesEachThreadOnceOverAllItsPhases)
{
    // The places of the fields within a trace record, in dwords. There are 32 slots, twice the
    // largest thread count of a patch, so that surplus claims would still be seen in the count.
    constexpr uint32_t kSlots = 32, kStartDword = 0, kIdentifierDword = 2, kEndDword = 4, kRecordDwords = 8;
    const SKernelRig rig(GetParam());
    for (const SHullCase& test : kHullCases) {
        SCOPED_TRACE(test.Name);
        const auto shader = rig.Prepare(test.Text);
        auto& hull = static_cast<CHullShader&>(*shader);
        // The flag has to be set after the shader is prepared and before it is compiled, on the
        // hull shader and on each of its phases, since the phases are shaders of their own with a
        // flag of their own.
        hull.IsTraced = true;
        for (CHullMiniShader* phase : hull.GetPhases()) {
            phase->IsTraced = true;
        }
        Plinth::CRef<CKernelProgram> program;
        ASSERT_EQ(rig.Compile(hull, program), Status::Success);
        const Reference::SPatch patch = MakePatch(test.ControlPoints);
        const SHullResult result =
            RunHullKernel(*program, hull, rig.Adapter, patch.ControlPoints, kPatchId, {.TraceSlots = kSlots});
        const uint32_t threads = program->Description().HullInstanceCount;
        // One claim for each thread. A phase that claimed a slot for itself would raise this above
        // the number of threads.
        EXPECT_EQ(result.Trace.Claimed, threads);
        // The second condition keeps the index within the records that were asked for. Slot 2, for
        // example, starts at dword 16.
        for (uint32_t slot = 0; slot < threads && slot < kSlots; ++slot) {
            const auto record = result.Trace.Records.begin() + kRecordDwords * slot;
            EXPECT_EQ(record[kIdentifierDword], 8u) << "slot " << slot;
            // Strictly greater: a record that was claimed but never finished, or whose two times
            // are equal, does not pass.
            EXPECT_GT(record[kEndDword], record[kStartDword]) << "slot " << slot;
        }
    }
}

// Reads of the patch's entry that no Direct3D shader makes, such as a control-point phase that reads back the outputs
// of the control points computed before its own. The reference runs the text as it stands; the compiler gets it with
// the marked registers in the type that reads the entry.
struct SEntryReadCase {
    const char* Name;
    // Marked registers are rewritten in phases of this kind; the others keep their reads as they
    // are.
    HullPhaseKind Phase;
    ILRegisterType Marked; // in the text for the compiler
    // The first marked register. With a count of 2, Number 3 marks registers 3 and 4.
    uint32_t Number;
    uint32_t Count; // of marked registers from Number on
    ILRegisterType Read;
    // The register that Number turns into; the ones after it follow in step.
    uint32_t ReadNumber;
    uint32_t ControlPoints;
    // Names the entry in a way that the interpreter understands, while Compiled uses registers as
    // placeholders for it. Apart from those names the two texts have to be the same program, or
    // the comparison has no meaning.
    std::string Reference;
    std::string Compiled;
};

// Reads control points 5 and 4, the last two, so the factors come out right only once the whole
// patch is written. It ends without a semicolon; a text that follows it has to begin with one.
const std::string kLineFactors = "hs_fork_phase; dcl_input vocp[6][0].xyzw; dcl_input vocp[6][1].xyzw;"
                                 "dcl_output_siv o0.x, finallinedetailtessfactor;"
                                 "dcl_output_siv o0.y, finallinedensitytessfactor; mov o0.x, vocp[5][0].x;"
                                 "mov o0.y, vocp[4][1].w; ret";

// The control-point phase has to end with a semicolon, as the fork phase comes right behind it.
// All the programs have six control points in and out, to match kLineFactors.
std::string EntryReadShader(const std::string& controlPoints, const std::string& after = "")
{
    return "hs_5_0; hs_decls; dcl_input_control_point_count 6; dcl_output_control_point_count 6;"
           "dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_integer;"
           "dcl_tessellator_output_primitive output_line;" +
           controlPoints + kLineFactors + after;
}

// Each control point from the third on adds the one two before it, and takes the second one's o1 in another order.
std::string ReadBackPhase(const std::string& earlier, uint32_t first, const std::string& declaration)
{
    // Points 0 and 1 skip the branch, as they have no point two before them. Point 4 adds o0 of
    // point 2, which has added that of point 0, so its o0.x is 93 + 43 - 7 = 129. Its o1 is that
    // of point 1, v[1][0].wzyx, taken as yxwz, which makes v[1][0].zwxy. A value read too early
    // would break either.
    return "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[6][0].xyzw;" + declaration +
           "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 2; mov r0.x, vOutputControlPointID;"
           "mov r1, v[r0.x][0]; mov o1, v[r0.x][0].wzyx; uge r0.y, r0.x, l(2); if_nz r0.y; iadd r0.z, r0.x, l(-2);"
           "add r1, r1, " +
           earlier + "[r0.z][" + std::to_string(first) + "]; mov o1, " + earlier + "[1][" + std::to_string(first + 1) +
           "].yxwz; endif; mov o0, r1; ret;";
}

// Passes both input registers on unchanged and reads nothing back, for the case in which the join
// phase is the one that reads the entry.
const std::string kPlainControlPoints = "hs_control_point_phase; dcl_input vOutputControlPointID;"
                                        "dcl_input v[6][0].xyzw; dcl_input v[6][1].xyzw; dcl_output o0.xyzw;"
                                        "dcl_output o1.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;"
                                        "mov o0, v[r0.x][0]; mov o1, v[r0.x][1]; ret;";

// A join that reads the patch constant of a fork, here named `read`.
std::string JoinReading(const std::string& read)
{
    // Two forks fill o4 and o3 with different values, so that a wrong read shows: from register 4
    // the join computes (2.0, -1.5, 3.75, 8.5), whereas a placeholder left at vpc3 would give 9.5
    // in all four. The leading semicolon closes the text that this is appended to.
    return "; hs_fork_phase; dcl_output o4.xyzw; mov o4, l(1.5, -2.0, 3.25, 8.0); ret;"
           "hs_fork_phase; dcl_output o3.xyzw; mov o3, l(9.0, 9.0, 9.0, 9.0); ret;"
           "hs_join_phase; dcl_input " +
           read + ".xyzw; dcl_output o5.xyzw; add o5, " + read + ", l(0.5, 0.5, 0.5, 0.5); ret";
}

// In the first case v3 and v4 stand for the outputs o0 and o1. In the second vpc3 stands for
// register 4 of the entry, so the compiler's text names a constant that exists but is not the one
// to be read.
const SEntryReadCase kEntryReadCases[] = {
    {"outputs read back by their control point", HullPhaseKind::ControlPoint, ILRegisterType::Input, 3, 2,
     ILRegisterType::Output, 0, 6,
     EntryReadShader(ReadBackPhase("vocp", 0, "dcl_input vocp[6][0].xyzw; dcl_input vocp[6][1].xyzw;")),
     EntryReadShader(ReadBackPhase("v", 3, "dcl_input v[6][3].xyzw; dcl_input v[6][4].xyzw;"))},
    {"a register of the entry by its number", HullPhaseKind::Join, ILRegisterType::PatchConstant, 3, 1,
     ILRegisterType::HullOutputEntry, 4, 6, EntryReadShader(kPlainControlPoints, JoinReading("vpc4")),
     EntryReadShader(kPlainControlPoints, JoinReading("vpc3"))},
};

// The text for the compiler reads the marked registers where the reference reads the entry.
void MarkEntryReads(CHullShader& hull, const SEntryReadCase& test)
{
    // Works on the translated instructions, before the compiler's passes see them, and leaves
    // phases of another kind alone. The register types that it puts in are ones that the text
    // itself does not give.
    for (CHullMiniShader* phase : hull.GetPhases()) {
        if (phase->GetKind() != test.Phase) {
            continue;
        }
        CShaderInstructionList marked;
        // The loop takes a copy of each instruction, changes that and adds it to a new list, which
        // replaces the old one after the walk. The list is thus never altered while it is being
        // read.
        for (SDecodedILInstruction instruction : phase->Declarations().InstructionList) {
            for (SILSource& source : instruction.Sources) {
                // The number of a register may be split between its base and its element, so the
                // two are added before the comparison.
                const uint32_t number = source.Register + source.Element.Offset();
                if (source.Type != test.Marked || number < test.Number || number >= test.Number + test.Count) {
                    continue;
                }
                source.Type = test.Read;
                source.Register = 0;
                // The whole number goes into the immediate element and the base becomes 0. For the
                // first case v4 gives 0 + (4 - 3) = 1, which is output o1. The other parts of the
                // source, such as its swizzle and the index of the control point, stay.
                source.Element.Immediate = test.ReadNumber + (number - test.Number);
            }
            // A failure returns from this helper alone; the test that called it goes on with the
            // instructions unmarked in this phase.
            ASSERT_EQ(marked.AppendInstruction(instruction), Status::Success);
        }
        phase->Declarations().InstructionList = std::move(marked);
    }
}

TEST_P(HullExecution, ReadsThePatchEntryWhereNoDirect3DShaderDoes)
{
    const SKernelRig rig(GetParam());
    for (const SEntryReadCase& test : kEntryReadCases) {
        SCOPED_TRACE(test.Name);
        // Translate and RunPasses take the place of rig.Prepare here, because the marking has to
        // happen between them.
        const auto shader = Translate(test.Compiled, rig.Adapter);
        auto& hull = static_cast<CHullShader&>(*shader);
        MarkEntryReads(hull, test);
        ASSERT_EQ(CreateShaderCompiler(rig.Adapter, rig.Hardware)->RunPasses(hull, rig.Passes), Status::Success);
        Plinth::CRef<CKernelProgram> program;
        ASSERT_EQ(rig.Compile(hull, program), Status::Success);
        // The reads count on one thread that computes the control points in order. If they were
        // spread over several threads, a point could read an output that had not been written yet.
        EXPECT_EQ(program->Description().HullInstanceCount, 1u) << "later control points find the earlier ones";
        // The reference runs its own text, not the marked one, and the shader and the kernel come
        // from the other.
        ExpectPatchOfReference(rig, *program, hull, test.Reference, test.ControlPoints);
    }
}

// The output control points of a patch, each rounded up to a pair of registers, fit the registers a patch may push
// or they do not.
TEST_P(HullExecution, CountsTheOutputControlPointsAgainstThePatchRegisterBudget)
{
    // The input count is fixed at 1 in the text below, so the cases vary the outputs alone.
    struct SBudgetCase {
        uint32_t Outputs;
        uint32_t ControlPoints;
        bool Exceeds;
    };
    // A patch may have 128 registers. An odd number of outputs is rounded up before it is
    // multiplied: 9 outputs count as 10, and 10 * 16 = 160 is too many while 8 * 16 = 128 just
    // fits. The last two cases sit on either side of the limit, 6 * 21 = 126 and 6 * 22 = 132.
    constexpr SBudgetCase kCases[] = {
        {3, 32, false},                                                // 4 registers a point: 128
        {4, 32, false}, {5, 32, true},                                 // 6 a point: 192
        {1, 32, false}, {8, 16, false}, {9, 16, true}, {5, 21, false}, // 126
        {5, 22, true},
    };
    const SKernelRig rig(GetParam());
    for (const SBudgetCase& test : kCases) {
        SCOPED_TRACE(std::to_string(test.Outputs) + " outputs, " + std::to_string(test.ControlPoints) + " points");
        // The shader is prepared but never compiled or run, so it can do without a fork phase and
        // without tessellation factors.
        std::string text = "hs_5_0; hs_decls; dcl_input_control_point_count 1; dcl_output_control_point_count " +
                           std::to_string(test.ControlPoints) +
                           "; dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_integer;"
                           "dcl_tessellator_output_primitive output_point; hs_control_point_phase;";
        for (uint32_t output = 0; output < test.Outputs; ++output) {
            text += "dcl_output o" + std::to_string(output) + ".xyzw;";
        }
        for (uint32_t output = 0; output < test.Outputs; ++output) {
            text += "mov o" + std::to_string(output) + ", l(1.0, 2.0, 3.0, 4.0);";
        }
        text += "ret";
        const auto shader = rig.Prepare(text);
        // A single input control point stays well within the budget whatever the outputs take.
        EXPECT_FALSE(static_cast<CHullShader&>(*shader).HasLargeControlPointInput());
        // Asked of the shader's own count, with no kernel involved, so a failure here points to
        // the counting and not to the code that uses it.
        EXPECT_EQ(static_cast<CHullShader&>(*shader).ExceedsPatchRegisterBudget(), test.Exceeds);
    }
}

// Covers every parameterised test of the suite, also the one that is defined further down, since
// the tests and their parameters are joined when the program starts.
INSTANTIATE_TEST_SUITE_P(Profiles, HullExecution, testing::ValuesIn(kTessellatingProfiles));
// Passed to the seed range as the usual number of seeds; the replayed seeds come on top of it.
constexpr uint32_t kGeneratedSeeds = 10;
constexpr uint32_t kGeneratedModel = 50;

// The program's constant buffers, with its immediate one.
SRunResources RunResourcesOf(const Reference::SResources& resources, const std::vector<uint32_t>& immediates)
{
    // Copies the constant buffers and then appends the immediate values to the one that the
    // compiler keeps for them. Without this the model would lack the constants that were taken out
    // of the program when it was prepared.
    SRunResources run;
    run.ConstantBuffers = resources.ConstantBuffers;
    std::vector<Reference::Vector>& table = run.ConstantBuffers[kImmediateConstantBuffer];
    // Takes four words for a vector. Words that do not fill a vector at the end are left out: ten
    // words give two vectors.
    for (size_t word = 0; word + 4 <= immediates.size(); word += 4) {
        table.push_back({immediates[word], immediates[word + 1], immediates[word + 2], immediates[word + 3]});
    }
    return run;
}

// The comparison for generated programs. Their arithmetic may round differently in the kernel and
// in the interpreter, so a tolerance that depends on the register's number takes the place of
// equal bits.
void ExpectWithin(const Host::Shader::Signature& signature, const RunRegisters& actual,
                  const Reference::Registers& expected, const std::string& where)
{
    for (const Host::Shader::SSignatureElement& element : signature) {
        const uint32_t number = element.Register;
        Reference::Vector filled = {};
        bool isComplete = true;
        for (uint32_t c = 0; c < 4; ++c) {
            // Matches takes plain numbers, so a component that was never written gets a filler.
            // The filler cannot hide a missing value, because isComplete records the gap
            // separately.
            filled[c] = actual[number][c].value_or(0xDEADBEEF);
            // Only components in the mask have to be there: with a mask of 3, z and w may be empty
            // and the register still counts as complete.
            isComplete &= !(element.Mask >> c & 1) || actual[number][c].has_value();
        }
        EXPECT_TRUE(isComplete &&
                    Reference::Matches(expected[number], filled, Reference::GeneratedTolerance(number), element.Mask))
            << where << ", register " << number << " is" << ToString(actual[number]) << " and not "
            << Reference::ToString(expected[number]);
    }
}

// The inputs of a generated program's control point; the integers of its v4 come from another seed.
Reference::Registers GeneratedControlPoint(uint32_t seed)
{
    constexpr uint32_t kExtraInput = 4;
    Reference::Registers point = Reference::GenerateInputs(seed);
    // Replaces v4 by register 1 of another set of inputs. The inverted seed is far from the seeds
    // next to this one, which the other control points of the patch use.
    point[kExtraInput] = Reference::GenerateInputs(~seed)[1];
    return point;
}

// A generated hull program against the reference: its control points, patch constants and factors.
void CheckGeneratedHull(const SKernelRig& rig, const Reference::SGeneratorOptions& options)
{
    // One seed from text to comparison. The seed and the whole program go into the trace, so that
    // a failure can be repeated from the log.
    const uint32_t seed = options.Seed;
    const Reference::SGeneratedProgram generated = Reference::Generate(options);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + generated.Text);
    std::vector<uint32_t> immediates;
    // Fills the immediates as it prepares the shader; they are needed again when the kernel runs,
    // so the list has to live until then.
    const auto shader = rig.Prepare(generated.Text, &immediates);
    auto& hull = static_cast<CHullShader&>(*shader);
    Plinth::CRef<CKernelProgram> program;
    ASSERT_EQ(rig.Compile(hull, program), Status::Success);
    std::vector<Reference::Registers> points;
    // The number of points comes from the shader, as a generated program may declare any number of
    // them. Point p uses seed + p, so its inputs differ from those of its neighbours.
    for (uint32_t point = 0; point < hull.Description().InputControlPointCount; ++point) {
        points.push_back(GeneratedControlPoint(seed + point));
    }
    const Host::Shader::SShader source = Host::Shader::Assemble(generated.Text);
    // The interpreter works on a copy, and so the kernel further down is given the resources as
    // they were generated.
    Reference::SResources reference = generated.Resources;
    const Reference::SPatch expected = Reference::CInterpreter(source, reference).RunHull(points, kPatchId);
    // A fault of the processor model fails this seed alone, under its trace, and the later seeds still run.
    SHullResult actual;
    // The result is declared before this line, because a variable declared inside the macro's
    // statement would be gone after it.
    ASSERT_NO_THROW(actual = RunHullKernel(*program, hull, rig.Adapter, points, kPatchId,
                                           RunResourcesOf(generated.Resources, immediates)));
    for (size_t point = 0; point < expected.ControlPoints.size(); ++point) {
        ExpectWithin(source.Outputs, actual.ControlPoints[point], expected.ControlPoints[point],
                     "control point " + std::to_string(point));
    }
    ExpectWithin(source.PatchConstants, actual.Constants, expected.Constants, "patch constants");
    // The factors are compared bit for bit even here, while the constants above are allowed a
    // tolerance.
    ExpectFactors(source.PatchConstants, actual, expected.Constants);
}

// A generated domain program against the reference at two points of the patch.
void CheckGeneratedDomain(const SKernelRig& rig, const Reference::SGeneratorOptions& options)
{
    // Follows the same path as the hull check, with one difference: the patch constants are an
    // input here and have to be made up as well.
    const uint32_t seed = options.Seed;
    const Reference::SGeneratedProgram generated = Reference::Generate(options);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + generated.Text);
    std::vector<uint32_t> immediates;
    const auto shader = rig.Prepare(generated.Text, &immediates);
    auto& domain = static_cast<CDomainShader&>(*shader);
    Plinth::CRef<CKernelProgram> program;
    ASSERT_EQ(rig.Compile(domain, program), Status::Success);
    Reference::SPatch patch;
    for (uint32_t point = 0; point < domain.Description().InputControlPointCount; ++point) {
        patch.ControlPoints.push_back(GeneratedControlPoint(seed + point));
    }
    // Takes a seed past the ones that begin at the first control point, so that the constants are
    // not simply a copy of that point's inputs.
    patch.Constants = Reference::GenerateInputs(seed + Reference::kGeneratedVertices);
    // In both points the three coordinates add up to 1, so they are valid for a triangle; the
    // other domains use the first two. The values are exact as floats.
    const Reference::Vector points[] = {{Bits(0.25f), Bits(0.5f), Bits(0.25f), 0},
                                        {Bits(0.0f), Bits(0.125f), Bits(0.875f), 0}};
    const Host::Shader::SShader source = Host::Shader::Assemble(generated.Text);
    std::vector<RunRegisters> actual;
    ASSERT_NO_THROW(actual = RunDomainKernel(*program, domain, rig.Adapter, patch, kPatchId, points,
                                             RunResourcesOf(generated.Resources, immediates)));
    for (size_t i = 0; i < 2; ++i) {
        // A fresh copy for every point, so that a run cannot hand anything that it changed in the
        // resources to the next.
        Reference::SResources reference = generated.Resources;
        ExpectWithin(source.Outputs, actual[i],
                     Reference::CInterpreter(source, reference).RunDomain(patch, points[i], kPatchId),
                     "point " + std::to_string(i));
    }
}

class GeneratedTessellation : public testing::TestWithParam<const char*> {};

// Seeds outside the usual range that once failed, each run in every build.
constexpr uint32_t kHullReplays[] = {
    7027, // a join phase ran on from its code into the subroutine that followed it
};

// Each seed as it is; with fork and join phases of several instances, which give the patch a thread for each; so
// short that a patch runs on one thread, its patch-constant phases one after another; and with 1 to 32 control points
// in and out, whose inputs may be too many to push.
TEST_P(GeneratedTessellation, HullProgramsComputeAsTheReference)
{
    struct SForm {
        const char* Name;
        // How long a program the generator writes. At 8 the control-point phase is meant to stay
        // short enough for a patch to run on one thread.
        uint32_t Size;
        Reference::SGeneratorFeatures Features;
    };
    // The names go into the trace. Features that a form does not name keep their defaults, so "as
    // generated" has none of them set here.
    const SForm kForms[] = {{"as generated", 40, {}},
                            {"instanced phases", 40, {.Instances = true}},
                            {"short", 8, {.Instances = true}},
                            {"any control points", 40, {.Instances = true, .ControlPoints = true}}};
    const SKernelRig rig(GetParam());
    // The replays go first and run whatever range of seeds has been chosen for the rest.
    std::vector<uint32_t> seeds(std::begin(kHullReplays), std::end(kHullReplays));
    std::ranges::copy(::Test::Seeds(kGeneratedSeeds), std::back_inserter(seeds));
    for (const uint32_t seed : seeds) {
        for (const SForm& form : kForms) {
            SCOPED_TRACE(form.Name);
            CheckGeneratedHull(rig, {Reference::Stage::Hull, kGeneratedModel, seed, form.Size, form.Features});
        }
    }
}

// Seeds outside the usual range that once failed, each run in every build.
constexpr uint32_t kDomainReplays[] = {
    1946, // a signed field extract that a move within its register kept lost the field that its last select takes
};

// Each seed as it is, and with 1 to 32 control points.
TEST_P(GeneratedTessellation, DomainProgramsComputeAsTheReference)
{
    const SKernelRig rig(GetParam());
    std::vector<uint32_t> seeds(std::begin(kDomainReplays), std::end(kDomainReplays));
    std::ranges::copy(::Test::Seeds(kGeneratedSeeds), std::back_inserter(seeds));
    for (const uint32_t seed : seeds) {
        // The same seed is used for both, so they differ in the control-point feature alone.
        for (const bool controlPoints : {false, true}) {
            SCOPED_TRACE(controlPoints ? "any control points" : "as generated");
            CheckGeneratedDomain(
                rig, {Reference::Stage::Domain, kGeneratedModel, seed, 40, {.ControlPoints = controlPoints}});
        }
    }
}

// Each step in turn is left out of the full set, and then the scheduler and compaction, on a hull and a domain program
// of a seed of its own.
TEST_P(GeneratedTessellation, EachOptionalStepLeftOutComputesTheSame)
{
    // Every entry starts from the full set of unrequested steps and takes away one thing. If a
    // result changes, the name in the trace tells which step was missing.
    std::vector<std::pair<std::string, SKernelTuning>> tunings;
    for (const CompileOption step : kOptionalSteps) {
        // The name gives the position of the option's bit, so an option with the value 32 appears
        // as "without option bit 5". This relies on an option being a single bit.
        tunings.push_back({"without option bit " + std::to_string(std::countr_zero(static_cast<uint64_t>(step))),
                           {.Enabled = kUnrequestedSteps, .Disabled = step}});
    }
    tunings.push_back({"in order", {.Enabled = kUnrequestedSteps, .Disabled = CompileOption::InstructionScheduling}});
    tunings.push_back({"native", {.Enabled = kUnrequestedSteps, .Compacts = false}});
    // Not const, unlike in the other tests, since the tuning is exchanged for every entry. The
    // programs are compiled after the exchange, so each one sees its own setting.
    SKernelRig rig(GetParam());
    // The index doubles as the seed. Adding or moving an optional step therefore changes which
    // program the later entries are tried on.
    for (uint32_t seed = 0; seed < tunings.size(); ++seed) {
        SCOPED_TRACE(tunings[seed].first);
        rig.Tuning = tunings[seed].second;
        // The size and the features are left out and take the defaults of the options.
        CheckGeneratedHull(rig, {Reference::Stage::Hull, kGeneratedModel, seed});
        CheckGeneratedDomain(rig, {Reference::Stage::Domain, kGeneratedModel, seed});
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, GeneratedTessellation, testing::ValuesIn(kTessellatingProfiles));

// A slot chosen at run time may differ between the channels of a control-point thread, which runs two control points,
// and is read from one channel that runs; a fork or join phase runs one patch four channels wide, whose relative
// index is the same in every channel, and takes it as it stands.
TEST_P(HullExecution, ChoosesSlotsPerChannelOnlyWhereTwoControlPointsRun)
{
    const SKernelRig rig(GetParam());
    // Any text with both kinds of phases would do. The two assertions below make sure that this
    // one still has them, as the loop would otherwise check one side of the rule alone.
    const auto shader = rig.Prepare(kHullCases[0].Text);
    auto& hull = static_cast<CHullShader&>(*shader);
    const std::vector<CHullMiniShader*> phases = hull.GetPhases();
    ASSERT_TRUE(
        std::ranges::any_of(phases, [](auto* phase) { return phase->GetKind() == HullPhaseKind::ControlPoint; }));
    ASSERT_TRUE(
        std::ranges::any_of(phases, [](auto* phase) { return phase->GetKind() != HullPhaseKind::ControlPoint; }));
    for (const bool indexes : {false, true}) {
        for (CHullMiniShader* phase : phases) {
            // Set by hand, so that the decision can be tested in both states on one shader that
            // does not index its buffers itself.
            phase->Declarations().Analysis.IndexesConstantBuffers = indexes;
            // Made anew for every phase and declared before the decomposer, which is given a
            // reference to it and is destroyed first.
            CRyssHullShaderSymbolTable symbols(1, CountSymbols(phase->Declarations()));
            const auto decomposer = CreateHullPhaseDecomposer(rig.Adapter, *phase, symbols, {});
            ASSERT_NE(decomposer, nullptr);
            const bool isControlPoints = phase->GetKind() == HullPhaseKind::ControlPoint;
            // Both conditions have to hold. A fork or join phase answers no even while indexing,
            // and a control-point phase answers no while nothing is indexed.
            EXPECT_EQ(decomposer->UsesDynamicResourceIndexing(), indexes && isControlPoints)
                << "phase kind " << static_cast<int>(phase->GetKind()) << (indexes ? ", indexing" : "");
        }
    }
}

// A plain test, since it is about one profile that is not among the parameters of the suite. The
// text is the first of the domain cases, which compiles on the other profiles, so a refusal here
// comes from the generation and not from the program.
TEST(DomainExecution, IsRefusedWithoutTheStage)
{
    const SKernelRig rig("welk");
    EXPECT_EQ(rig.Compile(std::string(kDomainCases[0].Text)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Profiles, DomainExecution, testing::ValuesIn(kTessellatingProfiles));

} // namespace
} // namespace Tests
