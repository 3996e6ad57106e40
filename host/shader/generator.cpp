/*
 * Writes random shader assembly from a seed, together with the constants, buffers and textures
 * that the program reads. CProgramWriter narrows the options to what the stage and model allow,
 * writes a header, then the stage's routines around random statements from CCodeWriter, and the
 * subroutines last. Its draws come from one random source, so adding or moving a draw changes what
 * the same seed gives from there on. CGeneratedViews::Read answers texture requests from the
 * texels returned with the program, and the last two functions give input registers and the
 * tolerance for comparing an output.
 */
#include "host/shader/generator.h"

#include "host/shader/generator/code_writer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Host::Shader {
namespace {

using std::to_string;

// Threads of the plain compute shader, each with an element of 32 bytes in t0 and one of 48 bytes
// in u0. WriteComputeGroups counts its own threads.
constexpr uint32_t kThreadCount = kGeneratedGroups * kGeneratedGroupSize;
// Words of u1, which start at zero because resize fills them so.
constexpr uint32_t kAtomicWords = 8;
const std::string kOutputs = "dcl_output o1; dcl_output o2";
// The output numbers matter to GeneratedTolerance: o1 is a plain copy of r12 and is compared bit
// for bit, while o2 is a floating-point sum and gets some room.
const std::string kExit = "mov o0, $W; mov o1, r12; add o2, r10, r11";
constexpr uint32_t kViewWidth = 4; // at most, so that a coordinate of quarters rounds to a texel exactly
constexpr uint32_t kViewLevels = 3;

// Features are combined with &=, so this can turn one off but not on.
SGeneratorOptions Restricted(SGeneratorOptions options)
{
    const Stage stage = options.ShaderStage;
    // The model is raised before model5 is derived from it; the other way round, a hull shader
    // asked for at 4.0 would lose its model 5 features.
    if (stage == Stage::Hull || stage == Stage::Domain) {
        options.Model = 50;
    }
    const bool model5 = options.Model >= 50;
    SGeneratorFeatures& features = options.Features;
    features.Doubles &= model5;
    features.Interfaces &= model5;
    features.Instances &= model5;
    features.Discard &= stage == Stage::Pixel;
    features.Atomics &= model5 && stage == Stage::Compute;
    features.ThreadGroups &= model5;
    features.Strips &= stage == Stage::Geometry;
    features.Sampling &= stage != Stage::Pixel && stage != Stage::Compute;
    return options;
}

// "{0|1|...|n-1}": any of n vertices or control points.
std::string AnyVertex(uint32_t count)
{
    std::string choice = "{0";
    for (uint32_t vertex = 1; vertex < count; ++vertex) {
        choice += "|" + to_string(vertex);
    }
    return choice + "}";
}

// Good for one Write, since the constants, class instances, views and buffer words are appended to
// members that start empty.
class CProgramWriter {
public:
    explicit CProgramWriter(const SGeneratorOptions& options)
        : m_Options(Restricted(options)), m_Random(options.Seed), m_Code(m_Options, m_Random)
    {
    }

    SGeneratedProgram Write()
    {
        WriteHeader();
        switch (m_Options.ShaderStage) {
        case Stage::Vertex:
            WriteVertex();
            break;
        case Stage::Pixel:
            WritePixel();
            break;
        case Stage::Geometry:
            WriteGeometry();
            break;
        case Stage::Hull:
            WriteHull();
            break;
        case Stage::Domain:
            WriteDomain();
            break;
        case Stage::Compute:
            WriteCompute();
            break;
        }
        // The subroutines go behind the stage's code, and the text is taken after them, so these
        // two statements must keep their order.
        m_Code.WriteSubroutines();
        return {m_Code.Text(), m_Resources, m_Groups, m_Views, m_Samplers};
    }

private:
    void WriteHeader()
    {
        const SGeneratorFeatures& features = m_Options.Features;
        const Stage stage = m_Options.ShaderStage;
        // The letters follow the order of Stage, whose value is the index. A pixel shader of model
        // 41 gives "ps_4_1". The inner parentheses make a string first, so that the letter is
        // joined to it and not added to a pointer.
        m_Code.Write("pvghdc"[static_cast<size_t>(stage)] + ("s_" + to_string(m_Options.Model / 10)) + "_" +
                     to_string(m_Options.Model % 10));
        // Here and below, a declaration that does not apply is passed on as an empty text.
        m_Code.Write(stage == Stage::Hull ? "hs_decls" : "");
        // Compute shaders of model 4 must ask for raw and structured buffers, which t0 and u0 are.
        m_Code.Write(std::string("dcl_globalFlags refactoringAllowed") +
                     (features.Doubles ? " | enableDoublePrecisionFloatOps" : "") +
                     (stage == Stage::Compute && m_Options.Model < 50 ? " | enableRawAndStructuredBuffers" : ""));

        std::string immediates;
        // One pass draws a vector of quarters for cb0, one of integers for cb1 and four immediate
        // integers. The immediates are drawn even if they are not declared, so that switching them
        // off leaves the later draws of the header as they were.
        for (uint32_t i = 0; i < kConstantCount; ++i) {
            m_Resources.ConstantBuffers[0].push_back(m_Random.QuartersVector());
            m_Resources.ConstantBuffers[1].push_back(m_Random.IntegerVector());
            for (size_t component = 0; component < 4; ++component) {
                // Opens a brace at the first component of a vector and puts a comma before all but
                // the first vector, giving "{ 1, 2, 3, 4 }, { 5, 6, 7, 8 }".
                immediates += component > 0 ? ", " : i > 0 ? ", { " : "{ ";
                immediates += to_string(m_Random.Integer());
            }
            immediates += " }";
        }
        m_Code.Write(features.ImmediateConstants ? "dcl_immediateConstantBuffer { " + immediates + " }" : "");
        // A buffer read with a register as index must be declared dynamicIndexed, and interfaces
        // ask for the same here.
        const std::string access =
            features.IndexedConstants || features.Interfaces ? "dynamicIndexed" : "immediateIndexed";
        m_Code.Write("dcl_constantbuffer cb0[8], " + access + "; dcl_constantbuffer cb1[8], " + access);

        if (features.Sampling) {
            DeclareViews();
        }
        if (features.Interfaces) {
            m_Code.Write("dcl_function_body fb0; dcl_function_body fb1; dcl_function_body fb2; dcl_function_body fb3; "
                         "dcl_function_table ft0 = { fb0, fb1 }; dcl_function_table ft1 = { fb2, fb3 }; "
                         "dcl_interface_dynamicindexed fp0[2][2] = { ft0, ft1 }");
            for (uint32_t i = 0; i < kClassCount; ++i) {
                // The last number stays below kConstantCount - 1, so that one more constant
                // follows the one it names.
                m_Resources.ClassInstances.push_back(
                    {m_Random.Below(kClassCount), {1, m_Random.Below(kConstantCount - 1)}});
            }
        }
    }

    // Views t1 to t3 of three levels each, of 4 by 4 texels or 4 by 2, and a sampler that wraps and one that clamps.
    void DeclareViews()
    {
        for (uint32_t slot = kFirstView; slot < kFirstView + kViewCount; ++slot) {
            SGeneratedView view = {slot, kViewWidth, m_Random.Pick<uint32_t>({4, 2}), kViewLevels, {}};
            for (uint32_t level = 0; level < view.Levels; ++level) {
                // Texels are stored level after level with no gaps, as CGeneratedViews::Read
                // expects. A 4 by 4 view has 16 + 4 + 1 = 21 and a 4 by 2 view 8 + 2 + 1 = 11, for
                // a side that would shrink to 0 stays at 1.
                const uint32_t texels = std::max(1u, view.Width >> level) * std::max(1u, view.Height >> level);
                for (uint32_t texel = 0; texel < texels; ++texel) {
                    view.Texels.push_back(m_Random.QuartersVector());
                }
            }
            m_Code.Write("dcl_resource_texture2d (float,float,float,float) t" + to_string(slot));
            m_Views.push_back(std::move(view));
        }
        // The flag tells whether the sampler wraps. The declaration does not carry it, so whoever
        // runs the program must take it from m_Samplers.
        m_Samplers = {{0, true}, {1, false}};
        m_Code.Write("dcl_sampler s0, mode_default; dcl_sampler s1, mode_default");
    }

    // Writes one complete routine. The routine names a source of floats, a source of integers and
    // the text for the way out. The entry reads registers such as r0 before it writes them, so it
    // has to come after Begin, and it comes before the random statements so that they build on the
    // values it mixes in.
    void WriteRoutine(const std::string& declarations, CCodeWriter::SRoutine routine, std::string_view entry,
                      uint32_t size)
    {
        m_Code.Write(declarations);
        m_Code.DeclareTemporaries();
        m_Code.Begin(std::move(routine));
        m_Code.Write(entry);
        m_Code.WriteStatements(size);
        m_Code.End();
    }

    // The declaration of o0, which compiled code of shapes besides may leave without the position that it holds.
    std::string PositionOutput()
    {
        // Ends in a separator, as the callers append kOutputs directly. Without CompiledShapes no
        // draw is made.
        return m_Options.Features.CompiledShapes && m_Random.OneIn(2) ? "dcl_output o0; "
                                                                      : "dcl_output_siv o0, position; ";
    }

    void WriteVertex()
    {
        WriteRoutine("dcl_input v0; dcl_input v1; " + PositionOutput() + kOutputs, {"v0", "v1", kExit}, "",
                     m_Options.Size);
    }

    // The position makes pixels differ. Derivatives come first, while the quad is still together.
    void WritePixel()
    {
        // The position is cut to whole numbers and mixed into r0 and r1: the pixel centred at
        // 10.5, 3.5 adds 10 to r0.x and 3 * 7 = 21 to r0.y. The low three bits of r0 then become
        // floats from 0 to 7 in r4, small enough to be exact.
        std::string entry =
            "ftou r12, v2.xyxy; imad r0, r12, l(1, 7, 2654435761, 40503), r0; imad r1, r12.yxyx, r12, r1; "
            "and r12, r0, l(7); utof r4, r12";
        // The _fine and _coarse forms exist from model 5 on. In the older form r8 becomes 1, 0, 0,
        // 1, because the position grows by one from pixel to pixel along its own axis and not
        // along the other.
        if (m_Options.Features.Derivatives) {
            entry += m_Options.Model >= 50 ? "; deriv_rt{x|y}_fine r5, r4; deriv_rt{x|y}_coarse r8.xy, v2.xyxx"
                                           : "; deriv_rtx r8.xy, v2.xyxx; deriv_rty r8.zw, v2.xxxy";
        }
        if (m_Options.Features.CompiledShapes && m_Options.Features.Discard && m_Random.OneIn(2)) {
            // Drops the pixels whose low three bits in one component of r1 are 5, one value out of
            // eight. It is appended behind the derivatives, which need the whole quad.
            entry += "; and r12.x, r1.{x|y|z|w}, l(7); ieq r12.x, r12.x, l(5); discard_nz r12.x";
        }
        WriteRoutine("dcl_input_ps constant v0; dcl_input_ps constant v1; dcl_input_ps_siv linear noperspective v2.xy, "
                     "position; dcl_output o0; " +
                         kOutputs,
                     {"v0", "v1", kExit}, entry, m_Options.Size);
    }

    // The input primitive of a geometry shader, its vertex count, and its name in the declaration.
    struct SInputPrimitive {
        uint32_t Vertices = 3;
        std::string Name = "triangle";
        bool ReadsThirdInput = false; // v2, integers, which makes the inputs of a large patch too many to push
    };

    // A third of the primitives are patches of more than 16 points, which no other primitive has.
    SInputPrimitive ChooseInputPrimitive()
    {
        if (!m_Options.Features.InputPrimitives) {
            return {};
        }
        constexpr uint32_t kMostPatchVertices = 32;
        constexpr uint32_t kMostObjectVertices = 16;
        const bool hasPatches = m_Options.Model >= 50;
        // Gives 17 to 32 points. Before model 5 there are no patches, and the draw is skipped
        // along with them.
        if (hasPatches && m_Random.OneIn(3)) {
            const uint32_t vertices =
                kMostObjectVertices + 1 + m_Random.Below(kMostPatchVertices - kMostObjectVertices);
            return {vertices, "patch" + to_string(vertices), m_Random.OneIn(2)};
        }
        // Half of the two thirds left, so that large patches, small patches of 1 to 16 points and
        // the plain primitives are equally likely.
        if (hasPatches && m_Random.OneIn(2)) {
            const uint32_t vertices = 1 + m_Random.Below(kMostObjectVertices);
            return {vertices, "patch" + to_string(vertices)};
        }
        // Count and name must agree, since the count sizes the input arrays and bounds the vertex
        // indices while the name declares the primitive. Adjacency doubles the vertices of a line
        // to 4 and of a triangle to 6.
        return m_Random.Pick<SInputPrimitive>(
            {{1, "point"}, {2, "line"}, {3, "triangle"}, {4, "lineadj"}, {6, "triangleadj"}});
    }

    // Every way out emits a vertex, and so does a loop before the random code. With Strips, a cut may come before the
    // first emit, between the first two, twice in a row, and before every return, and the random code emits and cuts.
    void WriteGeometry()
    {
        const SInputPrimitive primitive = ChooseInputPrimitive();
        const uint32_t instances = m_Options.Features.Instances ? 1 + m_Random.Below(4) : 1;
        // The instance id is left unread in a third of the shaders with several instances, which
        // then do the same work in each of them.
        const bool readsInstance = instances > 1 && !m_Random.OneIn(3);
        const bool model5 = m_Options.Model >= 50;
        const bool strips = m_Options.Features.Strips;
        // Model 5 names the stream in each emit and cut, and needs m0 declared below for it.
        const std::string emit = model5 ? "emit_stream m0" : "emit";
        const std::string cut = model5 ? "cut_stream m0" : "cut";
        const std::string vertex = "mov o0, $Q; mov o1, $I; mov o2, r10; " + emit;
        // Draws anew at each call: nothing half of the time, else one cut or two. Without strips
        // it returns an empty text and draws nothing.
        const auto cuts = [&]() -> std::string {
            return strips ? m_Random.Pick<std::string>({"", "", cut + "; ", cut + "; " + cut + "; "}) : "";
        };
        std::string entry = cuts();
        // The primitive's number goes into r0 before the first vertex is written, so that
        // primitives with equal inputs can still differ.
        entry += "iadd r0, r0, vPrim; " + vertex + "; ";
        entry += cuts() + vertex;
        if (readsInstance) {
            entry += "; iadd r1, r1, vGSInstanceID.xxxx";
        }
        if (m_Options.Features.Loops) {
            // The loop reads vertices 2, 1 and 0, as far as the primitive has them.
            const std::string index = primitive.Vertices >= 3 ? "r15.x" : "r15.y";
            // A point or a line has no vertex 2. The clamped index goes into r15.y and leaves the
            // counter in r15.x alone, so that clamping does not shorten the loop.
            const std::string clamp =
                primitive.Vertices >= 3 ? "" : "umin r15.y, r15.x, l(" + to_string(primitive.Vertices - 1) + "); ";
            // With 3 in the low bits of r0.x the counter is tested, lowered to 2 and used, then 1,
            // then 0, and the next test leaves the loop: three vertices at most. For a line the
            // indices become 1, 1, 0.
            entry += "; and r15.x, r0.x, l(3); loop; breakc_z r15.x; iadd r15.x, r15.x, l(-1); " + clamp +
                     "mov r4, v[" + index + " + 0][0]; " + vertex + "; endloop";
        }
        if (m_Options.Features.Branches) {
            // Taken when r1.y is odd. It adds three vertices with a cut behind the first, whether
            // or not Strips is on.
            entry += "; and r12.x, r1.y, l(1); if_nz r12.x; " + vertex + "; " + cut + "; " + vertex + "; " + vertex +
                     "; endif";
        }
        const std::string count = to_string(primitive.Vertices);
        const bool isPatch = primitive.Name.starts_with("patch");
        // Patch points declare their first element as a plain input, the other primitives as the
        // position.
        m_Code.Write((isPatch ? "dcl_input v[" + count + "][0]" : "dcl_input_siv v[" + count + "][0], position") +
                     "; dcl_input v[" + count + "][1]; dcl_input vPrim; dcl_inputprimitive " + primitive.Name);
        m_Code.Write(primitive.ReadsThirdInput ? "dcl_input v[" + count + "][2]" : "");
        m_Code.Write(readsInstance ? "dcl_input vGSInstanceID" : "");
        m_Code.Write(instances > 1 ? "dcl_gsinstances " + to_string(instances) : "");
        m_Code.Write(model5 ? "dcl_stream m0" : "");
        const std::string any = AnyVertex(primitive.Vertices);
        const std::string topology =
            strips ? m_Random.Pick<std::string>({"trianglestrip", "linestrip", "pointlist"}) : "trianglestrip";
        // The closing cut is drawn once into the text, so the ways out of one program agree on it.
        const std::string exit = kExit + "; " + emit + (strips && m_Random.OneIn(2) ? "; " + cut : "");
        CCodeWriter::SRoutine routine = {"v[" + any + "][0]",
                                         "v[" + any + (primitive.ReadsThirdInput ? "][{1|2}]" : "][1]"), exit};
        if (strips) {
            routine.Emit = vertex;
            routine.Cut = cut;
        }
        // The fixed code emits at most 2 vertices at the start, 3 in the loop, 3 in the branch and
        // 1 on the way out. These 9 fit in the 16 added here, which leaves Size + 7 for the random
        // statements.
        WriteRoutine("dcl_outputtopology " + topology + "; dcl_output_siv o0, position; " + kOutputs + "; dcl_maxout " +
                         to_string(m_Options.Size + 16),
                     std::move(routine), entry, m_Options.Size);
    }

    // The control points of a hull shader's patches, and its inputs v0, v1 and perhaps v4 of each, as patterns.
    struct SPatchShape {
        uint32_t Inputs = kGeneratedVertices;
        uint32_t Outputs = kGeneratedVertices;
        bool ReadsFifthInput = false; // integers, which make the inputs of a large patch too many to push

        std::string Declarations(const std::string& name) const
        {
            const std::string array = "dcl_input " + name + "[" + to_string(Inputs) + "]";
            // Ends in a separator, so that callers can append the next declaration directly.
            return array + "[0]; " + array + "[1]; " + (ReadsFifthInput ? array + "[4]; " : "");
        }
        std::string FloatInput(const std::string& name) const { return name + "[" + AnyVertex(Inputs) + "][0]"; }
        std::string IntegerInput(const std::string& name) const
        {
            return name + "[" + AnyVertex(Inputs) + (ReadsFifthInput ? "][{1|4}]" : "][1]");
        }
        // An index below `count` kept within the input control points.
        std::string Clamp(const std::string& index, uint32_t count) const
        {
            // With 32 output points and 5 input points the index is held to 4, so output point 20
            // reads input point 4. If the count is no larger than the inputs, the index already
            // fits and no text is needed.
            return count > Inputs ? "umin " + index + ", " + index + ", l(" + to_string(Inputs - 1) + "); " : "";
        }
    };

    SPatchShape ChoosePatchShape()
    {
        constexpr uint32_t kMostControlPoints = 32;
        if (!m_Options.Features.ControlPoints) {
            return {};
        }
        // Inputs and outputs are drawn apart, 1 to 32 each, so either may be the larger; the
        // indices have to be clamped for that reason.
        const uint32_t inputs = 1 + m_Random.Below(kMostControlPoints);
        const uint32_t outputs = 1 + m_Random.Below(kMostControlPoints);
        return {inputs, outputs, m_Random.OneIn(2)};
    }

    // Subroutines follow the last phase, and only it calls them.
    void WriteHull()
    {
        const SPatchShape shape = ChoosePatchShape();
        // The budget is split over the phases: a Size of 60 gives 20 statements each to the
        // control-point, first fork and last join phases, and 10 to each of the others.
        const uint32_t size = m_Options.Size / 3;
        const std::string inputs = shape.Declarations("vicp");
        const std::string anyOutput = AnyVertex(shape.Outputs);
        constexpr uint32_t kFactorInstances = 3;
        m_Code.Write("dcl_input_control_point_count " + to_string(shape.Inputs) + "; dcl_output_control_point_count " +
                     to_string(shape.Outputs) +
                     "; dcl_tessellator_domain domain_tri; "
                     "dcl_tessellator_partitioning partitioning_integer; dcl_tessellator_output_primitive "
                     "output_triangle_cw");
        // The clamped point id selects the inputs loaded into r0 and r4, which makes the control
        // points of a patch differ. The false that ends the routine here, and in the phases up to
        // the last, keeps subroutine calls out of them.
        WriteRoutine("hs_control_point_phase; dcl_input vOutputControlPointID; " + shape.Declarations("v") +
                         "dcl_output o0; " + kOutputs,
                     {shape.FloatInput("v"), shape.IntegerInput("v"), kExit, false},
                     "mov r12.x, vOutputControlPointID; " + shape.Clamp("r12.x", shape.Outputs) +
                         "mov r0, v[r12.x + 0][1]; mov r4, v[r12.x + 0][0]",
                     size);
        // This phase writes patch constants o0 to o2 through kExit. Its o1 is what later join
        // phases read as vpc1, so it must stay ahead of them.
        WriteRoutine(
            "hs_fork_phase; dcl_input vPrim; " + inputs + "dcl_input vocp[" + to_string(shape.Outputs) +
                "][1]; dcl_output o0; " + kOutputs,
            {shape.FloatInput("vicp"), "{" + shape.IntegerInput("vicp") + "|vocp[" + anyOutput + "][1]}", kExit, false},
            "iadd r0, r0, vPrim", size);
        // With equal factors the edges take theirs from the primitive number, which the three
        // instances share, and each instance's own result goes to o10 to o12 so that it is still
        // seen. Without them each edge uses its own result.
        const bool equalFactors = m_Options.Features.EqualFactors;
        // One instance for each edge writes o4, o5 or o6 by its id, which the index range permits.
        // Masking with 3 and adding 1.0 gives factors from 1 to 4: a result of 7 becomes 3 and
        // then 4.0. A factor of 0 would drop the patch. In the equal form r12.x is stored before
        // the mask overwrites it.
        WriteRoutine(
            std::string("hs_fork_phase; dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; ") +
                (equalFactors ? "dcl_input vPrim; " : "") + inputs +
                "dcl_output_siv o4.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o5.x, finalTriVeq0EdgeTessFactor; "
                "dcl_output_siv o6.x, finalTriWeq0EdgeTessFactor; dcl_indexrange o4.x 3" +
                (equalFactors ? "; dcl_output o10.x; dcl_output o11.x; dcl_output o12.x; dcl_indexrange o10.x 3" : ""),
            {shape.FloatInput("vicp"), shape.IntegerInput("vicp"),
             equalFactors ? "mov r12.y, vForkInstanceID.x; mov o[r12.y + 10].x, r12.x; and r12.x, vPrim, l(3); utof "
                            "r12.x, r12.x; add o[r12.y + 4].x, r12.x, l(1.0)"
                          : "and r12.x, r12.x, l(3); utof r12.x, r12.x; mov r12.y, vForkInstanceID.x; add o[r12.y + "
                            "4].x, r12.x, l(1.0)",
             false},
            "mov r12.x, vForkInstanceID.x; " + shape.Clamp("r12.x", kFactorInstances) + "mov r0, vicp[r12.x + 0][1]",
            size / 2);
        // Adds a fork phase and then a join phase. It stands between the other forks and the last
        // join, which keeps the forks ahead of the joins.
        if (m_Options.Features.Instances) {
            WriteInstancedPhases(shape, size / 2);
        }
        // Reads the first edge's factor back as vpc4, so it must follow the phase that writes o4.
        // With equal factors the inside takes the same value; otherwise it is one more, from 2 to
        // 5.
        WriteRoutine(
            "hs_join_phase; " + inputs +
                "dcl_input vpc1; dcl_input vpc4.x; dcl_output o3; dcl_output_siv o7.x, finalTriInsideTessFactor",
            {shape.FloatInput("vicp"), "{vpc1|" + shape.IntegerInput("vicp") + "}",
             equalFactors ? "mov o3, r12; mov o7.x, vpc4.x" : "mov o3, r12; add o7.x, vpc4.x, l(1.0)"},
            "", size);
    }

    // Phases of two to four instances that read no instance id, so that every instance computes the same.
    void WriteInstancedPhases(const SPatchShape& shape, uint32_t size)
    {
        const std::string inputs = shape.Declarations("vicp");
        // Each call draws again, so the fork and the join phase may have different counts.
        const auto count = [&] { return to_string(2 + m_Random.Below(3)); };
        // The instances write the same value to the same register, so it does not matter which one
        // is last. The registers o8 and o9 are used by no other phase.
        WriteRoutine("hs_fork_phase; dcl_hs_fork_phase_instance_count " + count() + "; dcl_input vPrim; " + inputs +
                         "dcl_output o8",
                     {shape.FloatInput("vicp"), shape.IntegerInput("vicp"), "mov o8, r12", false}, "iadd r0, r0, vPrim",
                     size);
        WriteRoutine("hs_join_phase; dcl_hs_join_phase_instance_count " + count() + "; " + inputs +
                         "dcl_input vpc1; dcl_output o9",
                     {shape.FloatInput("vicp"), "{vpc1|" + shape.IntegerInput("vicp") + "}", "mov o9, r12", false}, "",
                     size);
    }

    // Of v0 and v1 alone, so that 32 control points still come with the payload.
    void WriteDomain()
    {
        SPatchShape shape = ChoosePatchShape();
        // The flag has been drawn by now and is just cleared, so the shape uses up as many draws
        // as it does for a hull shader.
        shape.ReadsFifthInput = false;
        // The patch constants vpc0 and vpc1 join the control points as sources. The domain
        // position goes to r10, one of the two registers that kExit adds into o2, so that points
        // of one patch start with different values.
        WriteRoutine("dcl_input_control_point_count " + to_string(shape.Inputs) +
                         "; dcl_tessellator_domain domain_tri; dcl_input vPrim; dcl_input vDomain.xyz; " +
                         shape.Declarations("vicp") + "dcl_input vpc0; dcl_input vpc1; " + PositionOutput() + kOutputs,
                     {"{vpc0|" + shape.FloatInput("vicp") + "}", "{vpc1|" + shape.IntegerInput("vicp") + "}", kExit},
                     "iadd r0, r0, vPrim; mov r10, vDomain.xyzx", m_Options.Size);
    }

    // Barriers come first, while no thread can have returned.
    void WriteCompute()
    {
        const SGeneratorFeatures& features = m_Options.Features;
        if (features.ThreadGroups) {
            WriteComputeGroups();
            return;
        }
        std::vector<uint32_t>& inputs = m_Resources.Buffers[0].Words;
        // Eight words for each thread, four quarters and then four integers, fill one element of
        // 32 bytes. The shader reads them at offsets 0 and 16.
        for (uint32_t thread = 0; thread < kThreadCount; ++thread) {
            for (const Vector& value : {m_Random.QuartersVector(), m_Random.IntegerVector()}) {
                inputs.insert(inputs.end(), value.begin(), value.end());
            }
        }
        // Three vectors of four words for each thread, the 48 bytes of an element of u0.
        m_Resources.UnorderedBuffers[0].Words.resize(kThreadCount * 3 * 4);
        if (features.Atomics) {
            m_Resources.UnorderedBuffers[1].Words.resize(kAtomicWords);
            m_Code.Write("dcl_uav_raw u1");
        }

        // Threads are numbered in rows of 8: thread 3, 2 has 2 * 8 + 3 = 19. The same text opens
        // the way out, so the random code need not preserve r13.x.
        const std::string number = "imad r13.x, vThreadID.y, l(8), vThreadID.x; ";
        std::string entry = number + "ld_structured r4, r13.x, l(0), t0; ld_structured r0, r13.x, l(16), t0; imad r1, "
                                     "r0.yzwx, r1, vThreadID.xyxy";
        if (features.SharedMemory) {
            m_Code.Write("dcl_tgsm_structured g0, 16, 24");
            // Each thread stores to its own element and waits before it reads another's. The
            // remainder of the division keeps the index below 24, the 4 * 6 threads of a group and
            // the elements of g0.
            entry += "; store_structured g0.xyzw, vThreadIDInGroupFlattened.x, l(0), r0; sync_g_t; udiv null, r12.x, "
                     "r0.{x|y|z|w}, l(24); ld_structured r2, r12.x, l(0), g0";
        }
        // Constants stand in for the vertex inputs that a compute shader lacks. On the way out r12
        // is stored first, at offset 16, because it then carries the other two results to their
        // stores.
        WriteRoutine("dcl_resource_structured t0, 32; dcl_uav_structured u0, 48; dcl_input vThreadID.xy; dcl_input "
                     "vThreadIDInGroupFlattened; dcl_thread_group 4, 6, 1",
                     {"cb0[{0|1|2}]", "cb1[{0|1|2}]",
                      number + "store_structured u0.xyzw, r13.x, l(16), r12; mov r12, $W; store_structured u0.xyzw, "
                               "r13.x, l(0), r12; "
                               "add r12, r10, r11; store_structured u0.xyzw, r13.x, l(32), r12"},
                     entry, m_Options.Size);
    }

    // A thread-id input as declared: its name and components, none where it is not declared.
    struct SThreadIdInput {
        std::string Name;
        std::string Components;

        // Four of its components.
        std::string Swizzle(CRandom& random) const
        {
            std::string text = Name + ".";
            for (uint32_t i = 0; i < 4; ++i) {
                // Draws from the declared components alone: "xy" can give "yxxy" but not a z. The
                // components must not be empty, which DeclareThreadIds sees to by leaving such
                // inputs out.
                text += Components[random.Below(Components.size())];
            }
            return text;
        }
    };

    // How a thread finds its place among all threads of the dispatch, into r13.x.
    enum class ThreadPlace : uint8_t { GroupAndFlattened, Global, GroupAndInGroup };

    // Sizes are spread over four ranges alike, so that kernels of every width run groups of one thread and of many.
    std::array<uint32_t, 3> ChooseGroupSize()
    {
        constexpr std::array<uint32_t, 2> kRanges[] = {{1, 16}, {17, 512}, {513, 870}, {871, 1024}};
        // The range is drawn first and the thread count within it, so the 15 counts from 2 to 16
        // do not drown among the hundreds above.
        const auto [least, most] = kRanges[m_Random.Below(std::size(kRanges))];
        const uint32_t target = least + m_Random.Below(most - least + 1);
        const uint32_t depth = m_Random.OneIn(3) ? 1 + m_Random.Below(4) : 1;
        const uint32_t height = m_Random.OneIn(2) ? 1 + m_Random.Below(8) : 1;
        // Division rounds down: a target of 100 with height 7 and depth 3 gives width 4 and 84
        // threads. If the target is below height times depth, the width stays at 1 and the group
        // has at most 32 threads. Either way it keeps to the 1024 that model 5 allows.
        uint32_t width = std::max(1u, target / (depth * height));
        // Now and then a group of whole threads of eight channels.
        if (width >= 8 && m_Random.OneIn(2)) {
            width -= width % 8;
        }
        return {width, height, depth};
    }

    // The text that computes the place, from the group's size and the groups of the dispatch.
    std::string PlaceOf(ThreadPlace place, const std::array<uint32_t, 3>& size) const
    {
        const auto number = [](uint32_t value) { return "l(" + to_string(value) + ")"; };
        // Numbers the groups with x running fastest, then y, then z. It reads m_Groups, which must
        // be chosen before this is called.
        const std::string group = "imad r13.x, vThreadGroupID.z, " + number(m_Groups[1]) +
                                  ", vThreadGroupID.y; imad r13.x, r13.x, " + number(m_Groups[0]) +
                                  ", vThreadGroupID.x; ";
        // Each way gives the threads different places from 0 up to the thread count, though not
        // the same ones. For groups of 4 by 2 threads, two of them side by side, the first thread
        // of the second group has place 8 by group but 4 by its global id.
        switch (place) {
        case ThreadPlace::GroupAndFlattened:
            return group + "imad r13.x, r13.x, " + number(size[0] * size[1] * size[2]) +
                   ", vThreadIDInGroupFlattened.x; ";
        case ThreadPlace::Global:
            return "imad r13.x, vThreadID.z, " + number(size[1] * m_Groups[1]) + ", vThreadID.y; imad r13.x, r13.x, " +
                   number(size[0] * m_Groups[0]) + ", vThreadID.x; ";
        default:
            return group + "imad r13.x, r13.x, " + number(size[2]) + ", vThreadIDInGroup.z; imad r13.x, r13.x, " +
                   number(size[1]) + ", vThreadIDInGroup.y; imad r13.x, r13.x, " + number(size[0]) +
                   ", vThreadIDInGroup.x; ";
        }
    }

    // Declares the thread-id inputs that the place needs, and others now and then, some of fewer components.
    std::vector<SThreadIdInput> DeclareThreadIds(ThreadPlace place, bool readsFlattened)
    {
        const auto components = [&](bool isNeeded) -> std::string {
            // An input that the place needs gets its three components without a draw. Any other is
            // left out half of the time, or has one to three.
            return isNeeded ? "xyz" : m_Random.OneIn(2) ? "" : m_Random.Pick<std::string>({"x", "xy", "xyz"});
        };
        const std::vector<SThreadIdInput> vectors = {
            {"vThreadGroupID", components(place != ThreadPlace::Global)},
            {"vThreadIDInGroup", components(place == ThreadPlace::GroupAndInGroup)},
            {"vThreadID", components(place == ThreadPlace::Global)},
        };
        std::vector<SThreadIdInput> declared;
        for (const SThreadIdInput& input : vectors) {
            if (!input.Components.empty()) {
                m_Code.Write("dcl_input " + input.Name + "." + input.Components);
                declared.push_back(input);
            }
        }
        // The draw comes last, so it is made just when nothing needs the flattened index.
        if (readsFlattened || place == ThreadPlace::GroupAndFlattened || m_Random.OneIn(2)) {
            m_Code.Write("dcl_input vThreadIDInGroupFlattened");
            declared.push_back({"vThreadIDInGroupFlattened", "x"});
        }
        return declared;
    }

    // Each id is mixed into integers, and now and then into quarters.
    std::string MixThreadIds(const std::vector<SThreadIdInput>& ids)
    {
        std::string text;
        for (const SThreadIdInput& id : ids) {
            // The multiplier -7 wraps in 32 bits, which is harmless for integers that are compared
            // as bits.
            text += (m_Random.OneIn(3) ? "imad r{1|2|3}, r{0|1|2|3}, l(-7, 3, 40503, 1), "
                                       : "{iadd|xor} r{1|2|3}, r{0|1|2|3}, ") +
                    id.Swizzle(m_Random) + "; ";
            if (m_Random.OneIn(2)) {
                // The mask keeps an id from 0 to 7 before it becomes a float, so that large ids do
                // not bring rounding into the float registers.
                text += "and r12, " + id.Swizzle(m_Random) + ", l(7); utof r{5|6|7}, r12; ";
            }
        }
        return text;
    }

    // The words of g1, each with the atomic that changes it and the value that it starts from.
    struct SSharedAtomic {
        const char* Operation;
        uint32_t Start;
    };
    // Each start is the value that leaves the operation's first operand unchanged, such as all
    // ones for and, or the least signed integer for imax. The operations give the same end value
    // in whatever order the threads come, which keeps the result repeatable. An operation without
    // that property must not be added.
    static constexpr SSharedAtomic kSharedAtomics[] = {
        {"atomic_iadd", 0},          {"atomic_or", 0},
        {"atomic_xor", 0},           {"atomic_and", 0xFFFFFFFF},
        {"atomic_umax", 0},          {"atomic_umin", 0xFFFFFFFF},
        {"atomic_imax", 0x80000000}, {"atomic_imin", 0x7FFFFFFF},
    };

    // The first thread gives g1 its start, for group memory starts undefined.
    std::string StartSharedAtomics() const
    {
        std::string text = "if_z vThreadIDInGroupFlattened.x; ";
        // Stores four words at a time, at bytes 0 and 16, so the table's length must remain a
        // multiple of four. The caller has to place a barrier behind this text before another
        // thread uses g1.
        for (uint32_t first = 0; first < std::size(kSharedAtomics); first += 4) {
            text += "store_raw g1.xyzw, l(" + to_string(4 * first) + "), l(";
            for (uint32_t word = first; word < first + 4; ++word) {
                text += to_string(kSharedAtomics[word].Start) + (word + 1 < first + 4 ? ", " : "); ");
            }
        }
        return text + "endif; ";
    }

    // Between two barriers each thread stores to its own element of g0 and makes an atomic or two on g1; after the
    // second it reads another thread's element and all of g1.
    std::string ExchangeThroughSharedMemory(uint32_t groupSize)
    {
        // The opening barrier lets the other threads finish their reads of g0 from the first
        // exchange. Without it one of them could find the new value in place of the old.
        std::string text = "sync_g_t; store_structured g0.xyzw, vThreadIDInGroupFlattened.x, l(0), r{0|1|2|3}; ";
        // The count is drawn even without Atomics, and the loop then makes no pass.
        for (uint32_t count = 1 + m_Random.Below(2); m_Options.Features.Atomics && count > 0; --count) {
            const uint32_t word = m_Random.Below(std::size(kSharedAtomics));
            text += std::string(kSharedAtomics[word].Operation) + " g1, l(" + to_string(4 * word) + "), %I; ";
        }
        // The remainder holds the index within the group's elements.
        text += "sync_g_t; udiv null, r12.x, %I, l(" + to_string(groupSize) +
                "); ld_structured r{0|1|2|3}, r12.x, l(0), g0; ";
        if (m_Options.Features.Atomics) {
            // Mixes in all eight words of g1, the four at byte 0 with xor and the four at byte 16
            // by addition.
            text += "ld_raw r12, l(0), g1; xor r{1|2|3}, r{0|1|2|3}, r12; ld_raw r12, l(16), g1; iadd r{1|2|3}, "
                    "r{0|1|2|3}, r12; ";
        }
        return text;
    }

    // Inputs in t0 and outputs in u0 at the thread's place; ids feed the code; with shared memory a first exchange
    // comes first, and a second between the two halves of the code, the first of which never returns, so that every
    // thread reaches the barriers.
    void WriteComputeGroups()
    {
        const SGeneratorFeatures& features = m_Options.Features;
        const std::array<uint32_t, 3> size = ChooseGroupSize();
        const uint32_t groupSize = size[0] * size[1] * size[2];
        // Two to four groups in all, along one axis or two. They are set before PlaceOf, which
        // multiplies by them, and are returned with the program so that the dispatch can match.
        m_Groups = m_Random.Pick<std::array<uint32_t, 3>>({{2, 1, 1}, {1, 2, 1}, {1, 1, 2}, {3, 1, 1}, {2, 2, 1}});
        const uint32_t threadCount = groupSize * m_Groups[0] * m_Groups[1] * m_Groups[2];
        const auto place = static_cast<ThreadPlace>(m_Random.Below(3));
        // One text serves the entry and the way out, so a thread writes its results to the same
        // place that it reads its inputs from.
        const std::string index = PlaceOf(place, size);
        // Raw and structured access reach the same bytes: at place 5 the inputs lie at 5 * 32 =
        // 160 and 176 either way. The buffers are therefore filled alike for both.
        const bool rawInputs = m_Random.OneIn(2);
        const bool rawOutputs = m_Random.OneIn(2);

        std::vector<uint32_t>& inputs = m_Resources.Buffers[0].Words;
        for (uint32_t thread = 0; thread < threadCount; ++thread) {
            for (const Vector& value : {m_Random.QuartersVector(), m_Random.IntegerVector()}) {
                inputs.insert(inputs.end(), value.begin(), value.end());
            }
        }
        m_Resources.UnorderedBuffers[0].Words.resize(threadCount * 3 * 4);
        m_Code.Write(rawInputs ? "dcl_resource_raw t0" : "dcl_resource_structured t0, 32");
        m_Code.Write(rawOutputs ? "dcl_uav_raw u0" : "dcl_uav_structured u0, 48");
        if (features.Atomics) {
            m_Resources.UnorderedBuffers[1].Words.resize(kAtomicWords);
            m_Code.Write("dcl_uav_raw u1");
        }
        // Shared memory is addressed by the flattened index, which must then be declared whatever
        // the place needs.
        const std::vector<SThreadIdInput> ids = DeclareThreadIds(place, features.SharedMemory);
        if (features.SharedMemory) {
            m_Code.Write("dcl_tgsm_structured g0, 16, " + to_string(groupSize));
            m_Code.Write(features.Atomics ? "dcl_tgsm_raw g1, " + to_string(4 * std::size(kSharedAtomics)) : "");
        }
        m_Code.Write("dcl_thread_group " + to_string(size[0]) + ", " + to_string(size[1]) + ", " + to_string(size[2]));

        std::string entry = index +
                            (rawInputs ? "imul null, r12.x, r13.x, l(32); ld_raw r4, r12.x, t0; iadd r12.x, "
                                         "r12.x, l(16); ld_raw r0, r12.x, t0; "
                                       : "ld_structured r4, r13.x, l(0), t0; ld_structured r0, r13.x, l(16), "
                                         "t0; ") +
                            MixThreadIds(ids);
        if (features.SharedMemory) {
            // The start values of g1 and this thread's element of g0 are written before one
            // barrier, which covers both before the first read of another thread's element.
            entry += "store_structured g0.xyzw, vThreadIDInGroupFlattened.x, l(0), r0; " +
                     (features.Atomics ? StartSharedAtomics() : "") + "sync_g_t; udiv null, r12.x, r0.{x|y|z|w}, l(" +
                     to_string(groupSize) + "); ld_structured r2, r12.x, l(0), g0";
        }
        // The place is computed again, so the random code may change r13. The vector in r12 goes
        // out first, as the next two results pass through r12. In raw form place 5 writes at 240,
        // 256 and 272, the middle one first.
        const std::string exit =
            index + (rawOutputs ? "imul null, r13.x, r13.x, l(48); iadd r13.y, r13.x, l(16); store_raw u0.xyzw, "
                                  "r13.y, r12; mov r12, $W; store_raw u0.xyzw, r13.x, r12; iadd r13.y, r13.x, l(32); "
                                  "add r12, r10, r11; store_raw u0.xyzw, r13.y, r12"
                                : "store_structured u0.xyzw, r13.x, l(16), r12; mov r12, $W; store_structured "
                                  "u0.xyzw, r13.x, l(0), r12; add r12, r10, r11; store_structured u0.xyzw, r13.x, "
                                  "l(32), r12");
        // The steps of WriteRoutine are spelled out here, because the second exchange has to come
        // between two runs of statements.
        m_Code.DeclareTemporaries();
        m_Code.Begin({"cb0[{0|1|2}]", "cb1[{0|1|2}]", exit});
        m_Code.Write(entry);
        // An odd Size leaves the extra statement to the second half: 41 gives 20 and 21.
        const uint32_t first = m_Options.Size / 2;
        // Without shared memory there is no barrier ahead, so the first half may return as well.
        m_Code.WriteStatements(first, !features.SharedMemory);
        m_Code.Write(features.SharedMemory ? ExchangeThroughSharedMemory(groupSize) : "");
        m_Code.WriteStatements(m_Options.Size - first);
        m_Code.End();
    }

    // Members are initialised in this order, and m_Code is built from the options and the random
    // source, so it must stay below both.
    SGeneratorOptions m_Options;
    CRandom m_Random;
    CCodeWriter m_Code;
    SResources m_Resources;
    // Holds for the shaders that do not choose their groups; WriteComputeGroups replaces it.
    std::array<uint32_t, 3> m_Groups = {kGeneratedGroups, 1, 1};
    std::vector<SGeneratedView> m_Views;
    std::vector<SGeneratedSampler> m_Samplers;
};

} // namespace

SGeneratedProgram Generate(const SGeneratorOptions& options)
{
    return CProgramWriter(options).Write();
}

namespace {

// The sub-texel steps to which a position is snapped before its texel is taken.
constexpr double kSubtexelSteps = 256;

// The texel of one axis that a coordinate falls in, within a level of `size` texels: the position is snapped to the
// nearest 1/256 of a texel (ties to even), as the hardware's fixed point does, and its floor is wrapped or clamped
// into the level. The snapping matters only within 1/512 of a texel below an edge, which no multiple of 1/4 reaches.
uint32_t NearestTexel(float coordinate, uint32_t size, bool wraps)
{
    // The product is formed in double, so that a float coordinate is not rounded before the snap.
    const double snapped = std::nearbyint(double{coordinate} * size * kSubtexelSteps) / kSubtexelSteps;
    const auto texels = static_cast<int64_t>(size);
    // The clamp keeps very large and infinite positions within what int64_t can hold, since
    // converting a larger one is undefined.
    const auto texel = static_cast<int64_t>(std::floor(std::clamp(snapped, -0x1p40, 0x1p40)));
    // The remainder takes the sign of the dividend, hence the second one: with 4 texels, -1 gives
    // -1, then 3, then 3. A coordinate of 1.25 falls in texel 5, which wraps to 1 and clamps to 3.
    return static_cast<uint32_t>(wraps ? (texel % texels + texels) % texels
                                       : std::clamp<int64_t>(texel, 0, texels - 1));
}

// The sizes of a level and the level count, as a size query answers them before its return type applies; a level past
// the view's gives no sizes, but still the count.
Vector SizesOf(const SGeneratedView& view, uint32_t level)
{
    if (level >= view.Levels) {
        return {0, 0, 0, view.Levels};
    }
    // Level 1 of a 4 by 2 view of three levels gives 2, 1, 0, 3.
    return {std::max(1u, view.Width >> level), std::max(1u, view.Height >> level), 0, view.Levels};
}

} // namespace

// Finds the view, settles the level, and then turns the address into an index into the view's
// texels. An unknown slot, or a load outside the level or the view's levels, gives zeros.
Vector CGeneratedViews::Read(const STextureRequest& request)
{
    const auto view = std::ranges::find(m_Views, request.Slot, &SGeneratedView::Slot);
    if (view == m_Views.end()) {
        return {};
    }
    if (request.Operation == Opcode::ResInfo) {
        // The level is taken as unsigned, so a negative one is huge and gets the answer for a
        // level past the last.
        return SizesOf(*view, request.Address[0]);
    }
    const bool loads = request.Operation == Opcode::Ld;
    const auto mostLevel = static_cast<int32_t>(view->Levels - 1);
    // A load names its level in the fourth component and may miss, whereas a sample's level is
    // rounded and held within the view: 0.5 becomes 1, and 7 becomes 2 of three levels.
    const int32_t level = loads ? static_cast<int32_t>(request.Address[3])
                                : std::clamp(static_cast<int32_t>(std::lround(request.Level)), 0, mostLevel);
    if (level < 0 || level > mostLevel) {
        return {};
    }
    // Skips the texels of the larger levels, in the order in which DeclareViews stored them: level
    // 2 of a 4 by 4 view begins at 16 + 4 = 20.
    size_t first = 0;
    for (int32_t below = 0; below < level; ++below) {
        first += std::max(1u, view->Width >> below) * std::max(1u, view->Height >> below);
    }
    const uint32_t width = std::max(1u, view->Width >> level);
    const uint32_t height = std::max(1u, view->Height >> level);
    uint32_t x = request.Address[0], y = request.Address[1];
    if (!loads) {
        const auto sampler = std::ranges::find(m_Samplers, request.Sampler, &SGeneratedSampler::Slot);
        // A sampler that is not listed clamps.
        const bool wraps = sampler != m_Samplers.end() && sampler->Wraps;
        x = NearestTexel(AsFloat(request.Address[0]), width, wraps);
        y = NearestTexel(AsFloat(request.Address[1]), height, wraps);
    }
    // Only a load can fail this test, since NearestTexel stays within the level. Negative load
    // coordinates are huge as unsigned numbers and fail it too.
    return x < width && y < height ? view->Texels[first + y * width + x] : Vector{};
}

Registers GenerateInputs(uint32_t seed)
{
    // The bits are inverted so that a program and its inputs can share a seed without drawing the
    // same sequence.
    CRandom random(~seed);
    return {random.QuartersVector(), random.IntegerVector()};
}

STolerance GeneratedTolerance(uint32_t output)
{
    // Outputs 1 and 3 are copies of r12, made by kExit and by the hull shader's last join phase,
    // so they must agree to the bit.
    switch (output) {
    case 1:
    case 3:
        return {Comparison::Bitwise};
    case 2:
        return {Comparison::Untyped, 0, 0.002}; // twice the error of sincos, and a little
    default:
        return {Comparison::Untyped};
    }
}

} // namespace Host::Shader
