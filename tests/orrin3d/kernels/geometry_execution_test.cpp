// Runs geometry kernels on the model of the processor and compares the vertices, cuts and streams that they leave in
// their entries with the reference interpreter.
#include "tests/orrin3d/kernels/kernel_rig.h"
#include "tests/orrin3d/kernels/kernel_runner.h"

#include "tests/support/streamed_vertex_controls.h"

#include <bit>

namespace Tests {
namespace {

using namespace Orrin3D;

constexpr uint32_t kPrimitiveCount = 3; // two share a thread where objects do, and one runs alone

// The vertex header that the fixed functions read: the array index in y of the first vector, the position, and the
// distances packed into the two vectors after it.
constexpr uint32_t kHeaderFlags = 0;
// Index of the header vector that ExpectHeader compares with the output register declared as
// position.
constexpr uint32_t kHeaderPosition = 1;
// The distances take vectors 2 and 3, so distance i sits in vector 2 + i / 4, component i % 4.
// Distance 5, for instance, is the y of vector 3.
constexpr uint32_t kHeaderDistances = 2;
// Upper end of the range to which the expected array index is clamped; the lower end is 0.
constexpr int32_t kMaxArrayIndex = 2047;

// One program under test. The same text is assembled for the kernel compiler and for the reference
// interpreter, and its leading model token, gs_4 or gs_5, decides in ProfilesFor whether Welk runs
// it.
struct SGeometryCase {
    const char* Name;
    std::string Text;
};

// Every component of every input of every vertex differs; the position's w is 1.
std::vector<SGeometryPrimitive> MakePrimitives(const CGeometryShader& shader)
{
    // The vertex count follows the declared input primitive, so every vertex index that a program
    // may name exists in the input.
    const uint32_t vertices = GetVertexCount(shader.Description().InputPrimitive);
    std::vector<SGeometryPrimitive> primitives(kPrimitiveCount);
    for (uint32_t p = 0; p < kPrimitiveCount; ++p) {
        // The ids are 7, 12 and 17, whose low two bits are 3, 0 and 1. Programs that derive a loop
        // count from vPrim therefore take different paths in the three primitives, including zero
        // rounds. A count of (id & 7) + 2 gives 9, 6 and 3 emits, so under a limit of 4 two
        // primitives run past it and one stays below.
        primitives[p].Id = 7 + 5 * p;
        primitives[p].Vertices.resize(vertices);
        for (uint32_t v = 0; v < vertices; ++v) {
            // All 32 registers are filled, whether or not the program declares them, so the table
            // suits any input layout.
            for (uint32_t r = 0; r < 32; ++r) {
                for (uint32_t c = 0; c < 4; ++c) {
                    // Primitive 1, vertex 2, register 1, component x gives (1000 + 200 + 4) * 0.5
                    // - 3 = 599. The values are multiples of one half, which a float holds
                    // exactly, and none is below -3; the strip cases rely on that when they
                    // compare an input with -1000.
                    const float value = static_cast<float>(p * 1000 + v * 100 + r * 4 + c) * 0.5f - 3.0f;
                    // Registers hold raw 32-bit words, so the float is stored by its bits and not
                    // converted to an integer.
                    primitives[p].Vertices[v][r][c] = std::bit_cast<uint32_t>(c == 3 && r == 0 ? 1.0f : value);
                }
            }
        }
    }
    return primitives;
}

// Points form no strips, so ExpectSameVertices uses this to leave out the comparison of strip
// starts.
bool IsPointList(const CGeometryShader& shader)
{
    return shader.Description().OutputTopology == PrimitiveTopology::PointList;
}

// The distances as the header packs them: those of each register in turn, four to a vector.
std::vector<uint32_t> PackedDistances(const CGeometryShader& shader, const RunRegisters& outputs)
{
    // With clip distances in o1.xyz and a cull distance in o2.x the list is o1.x, o1.y, o1.z,
    // o2.x, and those four fill one header vector. Components without a distance leave no gap.
    std::vector<uint32_t> packed;
    const CShaderOutputDecl& declared = shader.Declarations().Outputs;
    for (const uint32_t number : declared) {
        // Clip and cull distances are merged into one mask, so a register that holds both kinds is
        // walked once, in component order, and the two kinds are not separated.
        const ComponentMask mask = declared[number].ComponentsOf(SystemValue::ClipDistance) |
                                   declared[number].ComponentsOf(SystemValue::CullDistance);
        for (uint32_t c = 0; c < 4; ++c) {
            if (HasComponent(mask, c)) {
                // A component that was left without a value still takes its place in the list, as
                // a fixed pattern, so the distances after it keep their index in the header.
                packed.push_back(outputs[number][c].value_or(0xDEADBEEF));
            }
        }
    }
    return packed;
}

// Checks the header against the outputs of the same vertex, not against the reference.
// ExpectSameVertices compares those outputs with the reference first, and the two checks together
// tie the header to what the program should have produced.
void ExpectHeader(const CGeometryShader& shader, const SGeometryVertex& vertex, const std::string& where)
{
    const CShaderOutputDecl& declared = shader.Declarations().Outputs;
    for (const uint32_t number : declared) {
        const SShaderRegisterDeclType& output = declared[number];
        // The header's position is compared as a whole vector, so the check applies where the
        // position takes all four components of its register.
        if (output.ComponentsOf(SystemValue::Position) == kMaskXYZW) {
            EXPECT_EQ(vertex.Header[kHeaderPosition], vertex.Outputs[number]) << where << ": position";
        }
        // A mask of zero means that the register holds no array index. Otherwise the lowest set
        // bit gives the component: a mask of x alone is 1, with no trailing zeros, hence component
        // 0.
        if (const ComponentMask index = output.ComponentsOf(SystemValue::RenderTargetArrayIndex)) {
            // The value is taken as signed before it is clamped. The clamping case writes -5, 4000
            // and 3, for which the header must hold 0, 2047 and 3; read as unsigned, -5 would be a
            // huge number and end at 2047 instead.
            const auto value = static_cast<int32_t>(vertex.Outputs[number][std::countr_zero(index)].value_or(0));
            EXPECT_EQ(vertex.Header[kHeaderFlags][1], static_cast<uint32_t>(std::clamp(value, 0, kMaxArrayIndex)))
                << where << ": array index";
        }
    }
    const std::vector<uint32_t> distances = PackedDistances(shader, vertex.Outputs);
    // Only as many distances are compared as the program declares; what the header holds in the
    // components after them is not checked.
    for (uint32_t i = 0; i < distances.size(); ++i) {
        EXPECT_EQ(vertex.Header[kHeaderDistances + i / 4][i % 4], distances[i]) << where << ": distance " << i;
    }
}

// The kernel's vertices of all instances of a primitive, in the order of the reference.
void ExpectSameVertices(const CGeometryShader& shader, const std::vector<std::vector<SGeometryVertex>>& instances,
                        const std::vector<Reference::SEmittedVertex>& expected, bool rasterized,
                        const std::string& where)
{
    // The interpreter returns one flat list for a primitive, while the kernel leaves one list for
    // each instance. The instances are joined in order, with startsStrip running parallel to
    // vertices, index for index.
    std::vector<SGeometryVertex> vertices;
    std::vector<bool> startsStrip;
    for (const std::vector<SGeometryVertex>& instance : instances) {
        for (uint32_t i = 0; i < instance.size(); ++i) {
            // The kernel's vertices say where a strip ends, the reference's where one starts, so
            // an end is turned into a start of the next vertex. End marks of false, true, false
            // become starts of true, false, true. The first vertex of each instance starts a strip
            // whatever the instance before it did, as i begins again at 0.
            startsStrip.push_back(i == 0 || instance[i - 1].EndsStrip);
            vertices.push_back(instance[i]);
        }
    }
    // The loop below indexes both lists by the same number, so a difference in length has to stop
    // the comparison here.
    ASSERT_EQ(vertices.size(), expected.size()) << where;
    const CShaderOutputDecl& declared = shader.Declarations().Outputs;
    // With more than one stream the control data carries stream numbers in place of cut bits, so
    // there are no strip ends to compare.
    const bool hasStreams = shader.Description().EmitCounts.Streams > 1;
    for (uint32_t i = 0; i < vertices.size(); ++i) {
        const std::string at = where + ", vertex " + std::to_string(i);
        EXPECT_EQ(vertices[i].Stream, expected[i].Stream) << at;
        // Strip starts are compared only where the control data can express them: for lines and
        // triangles on a single stream.
        if (!IsPointList(shader) && !hasStreams) {
            EXPECT_EQ(startsStrip[i], expected[i].StartsStrip) << at;
        }
        for (const uint32_t number : declared) {
            for (uint32_t c = 0; c < 4; ++c) {
                // Components outside the declared mask are skipped, because the program has no
                // output there that both sides would have to agree on.
                if (HasComponent(declared[number].Mask, c)) {
                    EXPECT_EQ(vertices[i].Outputs[number][c], expected[i].Outputs[number][c])
                        << at << ", o" << number << "."
                        << "xyzw"[c];
                }
            }
        }
        // Only the run for rasterized output is asked for a header, and the caller sets this flag
        // only when the shader also writes a position.
        if (rasterized) {
            ExpectHeader(shader, vertices[i], at);
        }
    }
}

// Welk takes shaders up to model 4.1.
std::vector<const char*> ProfilesFor(const std::string& text)
{
    std::vector<const char*> profiles;
    for (const char* profile : kProfiles) {
        // A gs_5 program leaves Welk out, while a gs_4 program runs on every profile. The name
        // goes through string_view because comparing two const char pointers would compare
        // addresses and not characters.
        if (text.starts_with("gs_4") || std::string_view(profile) != "welk") {
            profiles.push_back(profile);
        }
    }
    return profiles;
}

// Compiles the case into `program` and runs it against the reference, both reading the constants given.
void RunCaseOn(const SGeometryCase& test, const SKernelRig& rig, Plinth::CRef<CKernelProgram>& program,
               const Reference::SResources& resources = {})
{
    // The prepared shader is held for the whole function, since `shader` below is only a reference
    // into it.
    const Plinth::CRef<CShader> prepared = rig.Prepare(test.Text);
    // The cast is unchecked, so the text handed in has to be a geometry program.
    auto& shader = static_cast<CGeometryShader&>(*prepared);
    // The kernel goes into the caller's reference, so that a test can go on to look at its
    // description, its code or its flags once the comparison is done.
    ASSERT_EQ(rig.Compile(shader, program), Status::Success);

    // The interpreter is given a copy, so the caller's resources stay as they were passed.
    Reference::SResources reference = resources;
    const Reference::CInterpreter interpreter(Host::Shader::Assemble(test.Text), reference);
    // Only the constant buffers reach the kernel's run. A case that needed other kinds of
    // resources would have to have them passed on here as well.
    const SRunResources constants = {.ConstantBuffers = resources.ConstantBuffers};
    const std::vector<SGeometryPrimitive> primitives = MakePrimitives(shader);
    // A shader that declares no instances may report a count of zero; it still runs once, and the
    // size check and the slicing below need a factor of at least 1.
    const uint32_t instances = std::max(shader.Description().InstanceCount, 1u);
    // A program holds one kernel without and one with rasterized output, and both have to leave
    // the same vertices.
    for (const bool rasterized : {false, true}) {
        // Declared inside the loop, so each of the two runs starts with an empty record and the
        // releases of one are not counted for the other.
        std::vector<SGeometryInputRelease> releases;
        const auto results =
            RunGeometryKernel(*program, shader, rig.Adapter, primitives, rasterized, constants, &releases);
        // There is one result for each instance of each primitive: 3 primitives of 3 instances
        // make 9. The slices taken below would run past the end if any were absent.
        ASSERT_EQ(results.size(), primitives.size() * instances);
        ExpectInputsReleased(releases, program->Description(), primitives.size());
        for (uint32_t p = 0; p < primitives.size(); ++p) {
            // The results lie primitive by primitive, with the instances of one next to each
            // other. With 3 instances, primitive 1 owns entries 3 to 5.
            const std::vector<std::vector<SGeometryVertex>> mine(results.begin() + p * instances,
                                                                 results.begin() + (p + 1) * instances);
            // One call of the interpreter covers all instances of the primitive, which is why the
            // kernel's lists are compared as a group. The header is left out for a shader that
            // writes no position.
            ExpectSameVertices(shader, mine, interpreter.RunGeometry(primitives[p].Vertices, primitives[p].Id),
                               rasterized && shader.Description().WritesPosition,
                               "primitive " + std::to_string(p) + (rasterized ? ", with header" : ""));
        }
    }
}

// After Welk a shader that reads the primitive id runs again as the adapters do that want one object to a thread
// for it.
void RunCase(const SGeometryCase& test)
{
    // Each profile gets a rig of its own, so settings changed for one do not carry over to the
    // next.
    for (const char* profile : ProfilesFor(test.Text)) {
        SKernelRig rig(profile);
        const bool readsPrimitiveId = rig.Prepare(test.Text)->Declarations().UsesPrimitiveId;
        for (const bool oneObjectEach : {false, true}) {
            // The second run is worth its time only where the setting can change something: for a
            // shader that reads the primitive id, on a profile other than Welk. All others run
            // once.
            if (oneObjectEach && (!readsPrimitiveId || std::string_view(profile) == "welk")) {
                continue;
            }
            // One test covers several profiles and both settings, so the trace is what tells which
            // of the runs a failure belongs to.
            SCOPED_TRACE(std::string(test.Name) + " on " + profile + (oneObjectEach ? ", one object a thread" : ""));
            // Set in both rounds, to false as well as to true, so the result does not depend on
            // what the profile has by default.
            rig.Adapter.Set(Platform::Workaround::PrimitiveIdInSingleDispatch, oneObjectEach);
            Plinth::CRef<CKernelProgram> program;
            RunCaseOn(test, rig, program);
        }
    }
}

// A case's name with every character that a test name may not hold made an underscore.
std::string TestNameOf(std::string_view name)
{
    // Each character is replaced by itself, with no runs joined: "points, cut" becomes
    // "points__cut". GoogleTest wants distinct names within a suite, so two cases must differ in
    // more than their punctuation.
    std::string result;
    for (const char c : name) {
        // The cast matters because isalnum is undefined for a negative char other than EOF.
        result += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return result;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SGeometryCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const SGeometryCase& test, std::ostream* out)
{
    *out << test.Name;
}

class GeometryKernel : public testing::TestWithParam<SGeometryCase> {};

TEST_P(GeometryKernel, LeavesTheVerticesOfTheReference)
{
    RunCase(GetParam());
}

// Several cases take their counts from the primitive id. For the cut bits beyond the first
// register, (id & 3) * 90 + 20 gives 290, 20 and 110 vertices, and 290 passes the 256 bits that
// one register holds. For the streams, (id & 3) * 40 + 20 gives 140, 20 and 60 rounds of two
// emits; the first primitive is stopped at the limit of 150, which is still more than the 128
// stream numbers of one register.
const SGeometryCase kCases[] = {
    {"a triangle passed on",
     "gs_4_0; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
     "dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output o1; dcl_maxout 3; "
     "mov o0, v[0][0]; mov o1, v[0][1]; emit; mov o0, v[1][0]; mov o1, v[1][1]; emit; "
     "mov o0, v[2][0]; mov o1, v[2][1]; emit; ret"},
    {"lines with adjacency, cut in two",
     "gs_4_0; dcl_input_siv v[4][0], position; dcl_input v[4][1].xy; dcl_inputprimitive lineadj; "
     "dcl_outputtopology linestrip; dcl_output_siv o0, position; dcl_output o1.xy; dcl_maxout 5; "
     "mov o0, v[0][0]; mov o1.xy, v[3][1].yxyy; emit; mov o0, v[1][0]; emit_then_cut; mov o0, v[2][0]; emit; "
     "mov o0, v[3][0]; mov o1.xy, v[0][1]; emit; cut; ret"},
    {"triangles with adjacency, in reverse",
     "gs_4_0; dcl_temps 1; dcl_input_siv v[6][0], position; dcl_input v[6][1]; dcl_inputprimitive triangleadj; "
     "dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output o1; dcl_maxout 6; "
     "mov o0, v[5][0]; add o1, v[4][1], v[5][1]; emit; mov o0, v[3][0]; emit; mov o0, v[1][0]; mul o1, v[2][1], "
     "l(2.0, 2.0, 2.0, 2.0); emit; mov o0, v[0][0]; emit; ret"},
    {"emits in a loop, with cuts at run time",
     "gs_4_0; dcl_temps 2; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_input vPrim; "
     "dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output o1; "
     "dcl_maxout 12; and r0.y, vPrim, l(3); iadd r0.y, r0.y, l(1); mov r0.x, l(0); loop; uge r1.x, r0.x, r0.y; "
     "breakc_nz r1.x; udiv null, r1.w, r0.x, l(3); mov o0, v[r1.w + 0][0]; itof r1.y, r0.x; "
     "add o1, v[r1.w + 0][1], r1.yyyy; emit; and r1.z, r0.x, l(1); if_nz r1.z; cut; endif; iadd r0.x, r0.x, l(1); "
     "endloop; mov o0, v[0][0]; emit; emit; ret"},
    {"emits in a loop beyond the limit",
     "gs_4_0; dcl_temps 1; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_input vPrim; "
     "dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output o1; "
     "dcl_maxout 4; and r0.z, vPrim, l(7); iadd r0.z, r0.z, l(2); mov r0.x, l(0); mov o0, v[0][0]; loop; "
     "uge r0.y, r0.x, r0.z; breakc_nz r0.y; itof o1, r0.xxxx; emit; iadd r0.x, r0.x, l(1); endloop; ret"},
    {"cut bits beyond the first register of control data",
     "gs_4_0; dcl_temps 1; dcl_input_siv v[1][0], position; dcl_input vPrim; dcl_inputprimitive point; "
     "dcl_outputtopology linestrip; dcl_output_siv o0, position; dcl_maxout 300; and r0.z, vPrim, l(3); "
     "imul null, r0.z, r0.z, l(90); iadd r0.z, r0.z, l(20); mov r0.x, l(0); loop; uge r0.y, r0.x, r0.z; "
     "breakc_nz r0.y; utof r0.w, r0.x; mov o0, r0.wwww; emit; udiv null, r0.y, r0.x, l(7); if_z r0.y; cut; endif; "
     "iadd r0.x, r0.x, l(1); endloop; ret"},
    {"streams beyond the first register of control data",
     "gs_5_0; dcl_temps 1; dcl_input_siv v[1][0], position; dcl_input vPrim; dcl_inputprimitive point; "
     "dcl_stream m0; dcl_stream m3; dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_maxout 150; "
     "and r0.z, vPrim, l(3); imul null, r0.z, r0.z, l(40); iadd r0.z, r0.z, l(20); mov r0.x, l(0); loop; "
     "uge r0.y, r0.x, r0.z; breakc_nz r0.y; utof r0.w, r0.x; mov o0, r0.wwww; emit_stream m0; emit_stream m3; "
     "iadd r0.x, r0.x, l(1); endloop; ret"},
    {"straight emits beyond the limit",
     "gs_4_0; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
     "dcl_outputtopology linestrip; dcl_output_siv o0, position; dcl_output o1; dcl_maxout 2; "
     "mov o0, v[0][0]; mov o1, v[0][1]; emit; mov o1, v[1][1]; emit; mov o1, v[2][1]; emit; emit; ret"},
    {"instances that read their number",
     "gs_5_0; dcl_temps 1; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_input vGSInstanceID; "
     "dcl_inputprimitive triangle; dcl_outputtopology linestrip; dcl_output_siv o0, position; dcl_output o1; "
     "dcl_gsinstances 3; dcl_maxout 2; mov r0.x, vGSInstanceID; mov o0, v[r0.x + 0][0]; utof r0, r0.xxxx; "
     "add o1, r0, v[2][1]; emit_stream m0; mov o0, v[0][0]; emit_stream m0; ret"},
    {"instances that do not",
     "gs_5_0; dcl_input_siv v[1][0], position; dcl_input v[1][1]; dcl_input vPrim; dcl_inputprimitive point; "
     "dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output o1.x; dcl_gsinstances 2; "
     "dcl_maxout 1; mov o0, v[0][0]; utof o1.x, vPrim; emit_stream m0; ret"},
    {"points to two streams",
     "gs_5_0; dcl_temps 1; dcl_input_siv v[1][0], position; dcl_input v[1][1]; dcl_inputprimitive point; "
     "dcl_stream m0; dcl_stream m1; dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output o1; "
     "dcl_maxout 4; mov o0, v[0][0]; mov o1, v[0][1]; emit_stream m1; emit_stream m0; cut_stream m1; "
     "mov o1, v[0][0]; emit_stream m1; ret"},
    {"points to two streams in a loop",
     "gs_5_0; dcl_temps 1; dcl_input_siv v[1][0], position; dcl_input v[1][1]; dcl_input vPrim; "
     "dcl_inputprimitive point; dcl_stream m0; dcl_stream m1; dcl_outputtopology pointlist; "
     "dcl_output_siv o0, position; dcl_output o1; dcl_maxout 5; and r0.z, vPrim, l(3); mov o0, v[0][0]; mov o1, "
     "v[0][1]; "
     "mov r0.x, l(0); loop; uge r0.y, r0.x, r0.z; breakc_nz r0.y; itof o1, r0.xxxx; emit_stream m1; "
     "emit_stream m0; cut_stream m1; iadd r0.x, r0.x, l(1); endloop; emit_stream m1; ret"},
    {"only the second stream",
     "gs_5_0; dcl_input_siv v[1][0], position; dcl_inputprimitive point; dcl_stream m2; "
     "dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_maxout 1; mov o0, v[0][0]; emit_stream m2; "
     "ret"},
    {"clip and cull distances, from inputs that have them",
     "gs_4_0; dcl_input_siv v[2][0], position; dcl_input_siv v[2][1].xy, cull_distance; dcl_input v[2][2]; "
     "dcl_inputprimitive line; dcl_outputtopology linestrip; dcl_output_siv o0, position; "
     "dcl_output_siv o1.xyz, clip_distance; dcl_output_siv o2.x, cull_distance; dcl_output o3; dcl_maxout 2; "
     "mov o0, v[0][0]; mov o1.xyz, v[0][2]; mov o2.x, v[1][1].y; mov o3, v[1][2]; emit; mov o0, v[1][0]; "
     "mov o1.xyz, v[1][2].zyxx; mov o2.x, v[0][1].x; emit; ret"},
    {"only cull distances",
     "gs_4_0; dcl_input_siv v[1][0], position; dcl_input v[1][1]; dcl_inputprimitive point; "
     "dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output_siv o1.xy, cull_distance; "
     "dcl_output o2; dcl_maxout 1; mov o0, v[0][0]; mov o1.xy, v[0][1].wzzz; mov o2, v[0][1]; emit; ret"},
    {"the array index, clamped",
     "gs_4_0; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
     "dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output_siv o1.x, rendertarget_array_index; "
     "dcl_output o2; dcl_maxout 3; mov o0, v[0][0]; mov o1.x, l(-5); mov o2, v[1][1]; emit; mov o1.x, l(4000); "
     "emit; mov o1.x, l(3); emit; ret"},
    {"more outputs than a message holds",
     "gs_4_0; dcl_input_siv v[1][0], position; dcl_input v[1][1]; dcl_inputprimitive point; "
     "dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output o1; dcl_output o2; dcl_output o3; "
     "dcl_output o4; dcl_output o5; dcl_output o6; dcl_output o7; dcl_output o8; dcl_output o9; dcl_output o10; "
     "dcl_output o11; dcl_output o12; dcl_output o13; dcl_output o14; dcl_output o15; dcl_output o16; "
     "dcl_output_siv o17.xy, clip_distance; dcl_maxout 2; mov o0, v[0][0]; mov o1, v[0][1]; mov o2, v[0][1].yxzw; "
     "mov o3, v[0][1].zzzz; mov o4, v[0][0].wzyx; mov o5, l(1, 2, 3, 4); mov o6, v[0][1].x; mov o7, v[0][1].y; "
     "mov o8, v[0][1].w; mov o9, l(5, 6, 7, 8); mov o10, v[0][0]; mov o11, v[0][1]; mov o12, l(9, 10, 11, 12); "
     "mov o13, v[0][0].y; mov o14, v[0][1].z; mov o15, l(13, 14, 15, 16); mov o16, v[0][0].z; "
     "mov o17.xy, v[0][1].xw; emit; mov o16, v[0][1]; emit; ret"},
    {"indexed ranges of inputs and outputs",
     "gs_4_0; dcl_temps 1; dcl_input_siv v[2][0], position; dcl_input v[2][1]; dcl_input v[2][2]; "
     "dcl_input v[2][3]; dcl_indexrange v[2][1] 3; dcl_inputprimitive line; dcl_outputtopology linestrip; "
     "dcl_output_siv o0, position; dcl_output o1; dcl_output o2; dcl_output o3; dcl_indexrange o1 3; dcl_maxout 4; "
     "mov o0, v[0][0]; mov o1, v[0][1]; mov o2, v[0][2]; mov o3, v[0][3]; mov r0.x, l(0); loop; "
     "uge r0.y, r0.x, l(2); breakc_nz r0.y; iadd r0.z, r0.x, l(1); mov o[r0.x + 1], v[r0.x + 0][r0.z + 1]; "
     "mov o[r0.z + 1], v[1][r0.x + 1]; emit; iadd r0.x, r0.x, l(1); endloop; ret"},
    {"the primitive id", "gs_4_0; dcl_input_siv v[2][0], position; dcl_input vPrim; dcl_inputprimitive line; "
                         "dcl_outputtopology linestrip; dcl_output_siv o0, position; dcl_output o1.xy; dcl_maxout 2; "
                         "mov o0, v[0][0]; mov o1.x, vPrim; utof o1.y, vPrim; emit; mov o0, v[1][0]; emit; ret"},
    {"a patch of 18 points, one to a thread",
     "gs_5_0; dcl_input v[18][0]; dcl_input v[18][1]; dcl_inputprimitive patch18; dcl_outputtopology pointlist; "
     "dcl_output_siv o0, position; dcl_output o1; dcl_maxout 3; mov o0, v[17][0]; mov o1, v[0][1]; emit_stream m0; "
     "mov o0, v[9][1]; add o1, v[16][0], v[1][1]; emit_stream m0; mov o0, v[5][0]; mov o1, v[17][1]; "
     "emit_stream m0; ret"},
    {"a patch of 32 points read through their handles",
     "gs_5_0; dcl_temps 2; dcl_input v[32][0]; dcl_input v[32][1]; dcl_input v[32][2]; dcl_indexrange v[32][1] 2; "
     "dcl_inputprimitive patch32; dcl_outputtopology linestrip; dcl_output_siv o0, position; dcl_output o1; "
     "dcl_maxout 8; mov r0.x, l(0); loop; uge r0.y, r0.x, l(4); breakc_nz r0.y; imul null, r0.z, r0.x, l(9); "
     "mov o0, v[r0.z + 3][0]; and r1.x, r0.x, l(1); add o1, v[31][r1.x + 1], v[r0.x + 0][2].wzyx; emit; "
     "iadd r0.x, r0.x, l(1); endloop; mov o0, v[31][2]; mov o1, v[0][0]; emit; ret"},
    {"a patch of 16 points read through their handles, two to a thread",
     "gs_5_0; dcl_temps 1; dcl_input v[16][0]; dcl_input v[16][1]; dcl_input v[16][2]; dcl_indexrange v[16][1] 2; "
     "dcl_input vPrim; dcl_inputprimitive patch16; dcl_outputtopology pointlist; dcl_output_siv o0, position; "
     "dcl_output o1; dcl_maxout 2; and r0.x, vPrim, l(15); and r0.z, vPrim, l(1); mov o0, v[r0.x + 0][2]; "
     "mov o1, v[15][r0.z + 1]; emit_stream m0; mov o0, v[0][0]; iadd r0.y, r0.x, l(-1); "
     "mov o1, v[r0.y + 1][1].zxwy; emit_stream m0; ret"},
    {"a patch of 20 points with distances, through their handles",
     "gs_5_0; dcl_input v[20][0]; dcl_input_siv v[20][1].xy, clip_distance; dcl_input v[20][2]; "
     "dcl_inputprimitive patch20; dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output o1; "
     "dcl_maxout 1; mov o0, v[19][2]; mov o1.xy, v[4][1]; mov o1.zw, v[11][0]; emit_stream m0; ret"},
    {"two instances of 18 points through their handles, one to a thread",
     "gs_5_0; dcl_input v[18][0]; dcl_input v[18][1]; dcl_input v[18][2]; dcl_inputprimitive patch18; "
     "dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output o1; dcl_gsinstances 2; dcl_maxout 2; "
     "mov o0, v[17][2]; add o1, v[3][0], v[11][1]; emit_stream m0; mov o0, v[0][1]; mov o1, v[9][2]; "
     "emit_stream m0; ret"},
    {"three instances of 32 points through their handles",
     "gs_5_0; dcl_temps 1; dcl_input v[32][0]; dcl_input v[32][1]; dcl_input v[32][2]; dcl_input vGSInstanceID; "
     "dcl_inputprimitive patch32; dcl_outputtopology linestrip; dcl_output_siv o0, position; dcl_output o1; "
     "dcl_gsinstances 3; dcl_maxout 2; mov r0.x, vGSInstanceID; imul null, r0.y, r0.x, l(10); "
     "mov o0, v[r0.y + 1][2]; mov o1, v[31][0]; emit; iadd r0.z, r0.y, l(2); mov o0, v[r0.z + 0][1]; "
     "utof o1, r0.xxxx; emit; ret"},
    {"32 instances of 32 points through their handles",
     "gs_5_0; dcl_temps 1; dcl_input v[32][0]; dcl_input v[32][1]; dcl_input v[32][2]; dcl_input vPrim; "
     "dcl_input vGSInstanceID; dcl_inputprimitive patch32; dcl_outputtopology pointlist; "
     "dcl_output_siv o0, position; dcl_output o1; dcl_gsinstances 32; dcl_maxout 1; mov r0.x, vGSInstanceID; "
     "mov o0, v[r0.x + 0][1]; utof r0.y, vPrim; add o1, r0.yyyy, v[31][2].wzyx; emit_stream m0; ret"},
    {"instances of 20 points through their handles, of which two emit nothing",
     "gs_5_0; dcl_temps 1; dcl_input v[20][0]; dcl_input v[20][1]; dcl_input v[20][2]; dcl_input vPrim; "
     "dcl_input vGSInstanceID; dcl_inputprimitive patch20; dcl_outputtopology pointlist; "
     "dcl_output_siv o0, position; dcl_output o1; dcl_gsinstances 4; dcl_maxout 1; mov r0.x, vGSInstanceID; "
     "iadd r0.y, r0.x, l(-1); ult r0.y, r0.y, l(2); if_nz r0.y; ret; endif; mov o0, v[r0.x + 5][0]; "
     "utof r0.z, vPrim; add o1, r0.zzzz, v[19][2]; emit_stream m0; ret"},
    {"a patch of 18 points with inputs far apart, one to a thread",
     "gs_5_0; dcl_temps 1; dcl_input v[18][0]; dcl_input v[18][3]; dcl_input vPrim; dcl_inputprimitive patch18; "
     "dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output o1; dcl_maxout 2; mov o0, v[17][3]; "
     "utof r0, vPrim; add o1, r0, v[2][0]; emit_stream m0; mov o0, v[9][0]; mov o1, v[16][3].wzyx; "
     "emit_stream m0; ret"},
    {"emits in a subroutine",
     "gs_4_0; dcl_temps 1; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
     "dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output o1; dcl_maxout 6; "
     "mov r0, v[0][1]; call l1; mov r0, v[2][1]; call l1; ret; label l1; mov o0, v[1][0]; mov o1, r0; emit; "
     "add o1, r0, r0; emit_then_cut; ret"},
};

// The names come from the cases and not from their index, so a test keeps its name when cases are
// added before it.
INSTANTIATE_TEST_SUITE_P(Shaders, GeometryKernel, testing::ValuesIn(kCases),
                         [](const auto& info) { return TestNameOf(info.param.Name); });

// A Welk geometry thread starts its temporaries and outputs at zero, which is also what the reference reads from a
// register that the program has not written: here z and w of r0, and y and w of o2.
TEST(WelkGeometryRegisters, StartAtZero)
{
    // All four components of o1 and o2 are declared, so ExpectSameVertices also compares those
    // that the program did not write. That is where a temporary or output that did not start at
    // zero would show.
    const SGeometryCase test = {
        "registers read before they are written",
        "gs_4_0; dcl_temps 1; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
        "dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output o1; dcl_output o2; dcl_maxout 3; "
        "mov r0.xy, v[0][1]; mov o0, v[0][0]; mov o1, r0; mov o2.xz, v[1][1]; emit; mov o0, v[1][0]; emit; "
        "mov o0, v[2][0]; emit; ret"};
    SKernelRig rig("welk");
    Plinth::CRef<CKernelProgram> program;
    RunCaseOn(test, rig, program);
}

// A Welk vertex that is the last of its strip says so in the control word it is written with: before a cut, at the
// end of the thread, and as the last that the shader may emit, which a loop here reaches; also where flow control, a
// loop or a subroutine lies between the vertex and what ends its strip.
TEST(WelkGeometryStrips, TheLastVertexOfAStripCarriesTheEndFlag)
{
    // A program body with the end flags it must lead to. The body follows a shared beginning that
    // declares the registers and fills o0 and o1, so it may emit at once.
    struct SStripCase {
        const char* Name;
        // Becomes dcl_maxout, and so decides at which emit a strip ends because no further vertex
        // is allowed.
        uint32_t MaxVertices;
        const char* Body;
        // One flag for each vertex written, in order, and the same for every primitive. Two emits,
        // a cut and two more emits give false, true, false, true: the second ends at the cut, the
        // fourth at the end of the thread.
        std::vector<bool> EndFlags;
    };
    // The comparison of -1000 with v[0][1].x holds for every primitive, as that input is -1, 499
    // or 999, but it depends on an input and so is not known from the program alone. It yields all
    // ones, that is -1; adding 1 gives 0, from which the loops count. In the loop that emits more
    // than the most, five rounds meet a limit of 3, so the third vertex carries the flag.
    const SStripCase cases[] = {
        {"one strip", 4, "emit; mov o1, v[1][1]; emit; emit; emit; ret", {false, false, false, true}},
        {"a cut after the second vertex",
         4,
         "emit; emit; mov o1, v[2][1]; cut; emit; emit; ret",
         {false, true, false, true}},
        {"an emit that cuts", 4, "emit; emit_then_cut; emit; emit; ret", {false, true, false, true}},
        {"a loop that emits more than the most",
         3,
         "mov r0.x, l(0); loop; ige r0.y, r0.x, l(5); breakc_nz r0.y; emit; iadd r0.x, r0.x, l(1); endloop; ret",
         {false, false, true}},
        {"a loop that a cut ends",
         6,
         "lt r0.z, l(-1000.0), v[0][1].x; iadd r0.x, r0.z, l(1); loop; ige r0.y, r0.x, l(3); breakc_nz r0.y; emit; "
         "iadd r0.x, r0.x, l(1); endloop; cut; emit; emit; ret",
         {false, false, true, false, true}},
        {"emits under a condition",
         6,
         "lt r0.x, l(-1000.0), v[0][1].x; if_nz r0.x; emit; emit; emit; endif; cut; emit; emit; emit; ret",
         {false, false, true, false, false, true}},
        {"a loop between the last emit and its cut",
         6,
         "emit; emit; emit; lt r0.z, l(-1000.0), v[0][1].x; iadd r0.x, r0.z, l(1); loop; ige r0.y, r0.x, l(2); "
         "breakc_nz r0.y; iadd r0.x, r0.x, l(1); endloop; itof o1.x, r0.x; cut; emit; emit; emit; ret",
         {false, false, true, false, false, true}},
        {"a subroutine that emits",
         6,
         "lt r0.x, l(-1000.0), v[0][1].x; if_nz r0.x; call l1; endif; cut; call l1; ret; label l1; emit; emit; emit; "
         "ret",
         {false, false, true, false, false, true}},
    };
    for (const SStripCase& each : cases) {
        SCOPED_TRACE(each.Name);
        const SGeometryCase test = {
            each.Name,
            "gs_4_0; dcl_temps 1; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
            "dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output o1; dcl_maxout " +
                std::to_string(each.MaxVertices) + "; mov o0, v[0][0]; mov o1, v[0][1]; " + each.Body};
        SKernelRig rig("welk");
        Plinth::CRef<CKernelProgram> program;
        // The vertices and strips are compared with the reference first; the flags below are a
        // property of Welk's control words that this comparison does not look at.
        RunCaseOn(test, rig, program);
        // Prepared again because RunCaseOn keeps its prepared shader to itself, and the run below
        // needs one to describe the inputs and outputs.
        const Plinth::CRef<CShader> prepared = rig.Prepare(test.Text);
        const auto& shader = static_cast<const CGeometryShader&>(*prepared);
        // These programs have a single instance, so each list is one primitive, and all three must
        // show the same flags although their inputs differ.
        for (const auto& written : RunGeometryKernel(*program, shader, rig.Adapter, MakePrimitives(shader), true)) {
            std::vector<bool> flags;
            for (const SGeometryVertex& vertex : written) {
                flags.push_back(vertex.HasEndFlag);
            }
            // Comparing whole lists also checks the number of vertices, for example that the limit
            // of 3 leaves exactly three.
            EXPECT_EQ(flags, each.EndFlags);
        }
    }
}

// Each vertex that a Welk geometry thread streams out tells, in the third control flag of its first message, that the
// synchronisation has counted the thread's primitives; none carries the other two flags, and the messages after the
// first of a vertex carry none. Here two triangles of a strip, each vertex with two elements.
TEST(WelkStreamOutput, EachStreamedVertexSaysThatTheSynchronisationCountedThePrimitives)
{
    constexpr uint32_t kThirdFlag = 4; // of the control in descriptor bits 8-10
    SKernelRig rig("welk");
    const Plinth::CRef<CShader> prepared =
        rig.Prepare("gs_4_0; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
                    "dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output o1; dcl_maxout 4; "
                    "mov o0, v[0][0]; mov o1, v[0][1]; emit; emit; emit; emit; ret");
    // Four components of o0 and two of o1 make 16 + 8 = 24 bytes for a vertex, the 24 passed to
    // Create below.
    const SStreamOutputDeclaration entries[] = {{.Buffer = 0, .Register = 0, .Mask = 0xF},
                                                {.Buffer = 0, .Register = 1, .Mask = 0x3}};
    auto& shader = static_cast<CGeometryShader&>(*prepared);
    // The stream output has to be in the shader's description before Compile, since the kernel's
    // writes are generated from it.
    ASSERT_EQ(CStreamOutput::Create(entries, std::array{24u}, 0, shader.Description().StreamOutput), Status::Success);
    Plinth::CRef<CKernelProgram> program;
    ASSERT_EQ(rig.Compile(shader, program), Status::Success);

    const std::span<const std::byte> kernel = program->GetKernel(0);
    const std::vector<uint32_t> controls = ::Test::StreamedVertexControls(
        rig.Adapter.Platform.Generation, std::span(reinterpret_cast<const uint8_t*>(kernel.data()), kernel.size()));
    // Four vertices of a strip make two triangles. Each streams its own three vertices, shared
    // ones included, and each vertex takes one message for each of the two elements: 2 * 3 * 2 =
    // 12 messages.
    ASSERT_EQ(controls.size(), 2u * 3 * std::size(entries));
    // Six messages with the third flag and six without any add up to all twelve, so no message can
    // carry another combination.
    EXPECT_EQ(std::ranges::count(controls, kThirdFlag), 2 * 3);
    EXPECT_EQ(std::ranges::count(controls, 0u), 2 * 3);
}

// The control bits of the streamed-vertex messages of the kernel that starts at `start`.
std::vector<uint32_t> StreamedVertexControls(const CKernelProgram& program, Platform::Generation generation,
                                             uint32_t start)
{
    // The view runs on to the end of the whole program, not just to the end of the kernel that
    // begins at `start`.
    const std::span<const std::byte> code = program.GetCode().subspan(start);
    // The leading qualification picks the support function; this wrapper has the same name and
    // would otherwise be found first.
    return ::Test::StreamedVertexControls(generation,
                                          std::span(reinterpret_cast<const uint8_t*>(code.data()), code.size()));
}

// A vertex that a Welk geometry kernel streams out carries the control flags of its write in the first of its
// messages, bits 9, 8 and 10 of the descriptor, and none in the messages that follow. The synchronisation of a
// shader's own kernel counts the thread's primitives, which the third flag of every vertex says; the driver's kernel
// that passes the vertices of the stage before through counts none there and marks the first vertex of each primitive
// with the other two flags instead.
TEST(WelkStreamOutput, TheFirstMessageOfEachStreamedVertexCarriesTheControlFlags)
{
    // Both are values of a three-bit field: 4 is the third flag alone, 3 the first and second
    // together.
    constexpr uint32_t kCounted = 4, kMarksFirst = 3;
    SKernelRig rig("welk");
    // The messages are compared as an ordered list, so the step that may move instructions is
    // switched off.
    rig.Tuning.Disabled = CompileOption::InstructionScheduling;

    // Nine elements take two writes of a vertex, the second of one message.
    std::vector<SStreamOutputDeclaration> elements = {{.Buffer = 0, .Register = 0, .Mask = 0xF}};
    // Each channel of o1 and o2 becomes an element of its own, with masks 1, 2, 4 and 8. Together
    // with the whole of o0 that makes 1 + 2 * 4 = 9 elements.
    for (const uint32_t reg : {1u, 2u}) {
        for (uint32_t channel = 0; channel < 4; ++channel) {
            elements.push_back({.Buffer = 0, .Register = reg, .Mask = ComponentMask{1u << channel}});
        }
    }
    const Plinth::CRef<CShader> prepared = rig.Prepare(
        "gs_4_0; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_input v[3][2]; dcl_inputprimitive triangle; "
        "dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output o1; dcl_output o2; dcl_maxout 4; "
        "mov o0, v[0][0]; mov o1, v[0][1]; mov o2, v[0][2]; emit; emit; emit; emit; ret");
    auto& shader = static_cast<CGeometryShader&>(*prepared);
    ASSERT_EQ(CStreamOutput::Create(elements, std::array{36u}, 0, shader.Description().StreamOutput), Status::Success);
    Plinth::CRef<CKernelProgram> program;
    ASSERT_EQ(rig.Compile(shader, program), Status::Success);
    // Both kernels of the variant are checked, the one for rasterized output too, as each streams
    // its vertices itself.
    for (const uint32_t start : program->Description().Geometry.Variants[0].StartOffsets) {
        // Six vertices are expected, three for each of the two triangles of the strip. Every one
        // of them carries the same flag, wherever it stands in its primitive, so both flag
        // arguments are kCounted.
        EXPECT_EQ(StreamedVertexControls(*program, rig.Adapter.Platform.Generation, start),
                  ::Test::ExpectedStreamedVertexControls(2 * 3, 9, 1, kCounted, kCounted))
            << "the shader's own kernel from byte " << start;
    }

    // Two elements, from the pass-through kernel of points, lines and triangles.
    Plinth::CRef<CStreamOutput> passed;
    const SStreamOutputDeclaration twoElements[] = {{.Buffer = 0, .Register = 0, .Mask = 0xF},
                                                    {.Buffer = 0, .Register = 1, .Mask = 0x3}};
    ASSERT_EQ(CStreamOutput::Create(twoElements, std::array{24u}, 0, passed), Status::Success);
    // Without a shader there are no declarations to read the registers from, so they are given by
    // hand: register 0 as the position, register 1 as a plain value. Both are declared with four
    // components, although the second element streams only two.
    for (const uint32_t reg : {0u, 1u}) {
        const SystemValue value = reg == 0 ? SystemValue::Position : SystemValue::None;
        passed->DeclareSignatureInput(reg, value, 0xF);
        passed->DeclareSignatureOutput(reg, value, 0xF);
    }
    Plinth::CRef<CKernelProgram> passThrough;
    // No shader is passed, so the kernel is built from the stream output alone.
    ASSERT_EQ(CreateKernelProgram({rig.Adapter, rig.Hardware, rig.Tuning},
                                  {ShaderStage::Geometry, nullptr, passed.Get(), rig.Pixel}, passThrough),
              Status::Success);
    for (uint32_t vertices = 1; vertices <= 3; ++vertices) {
        for (const uint32_t start : passThrough->Description().Geometry.Variants[vertices - 1].StartOffsets) {
            // One primitive passes through, so as many vertices are expected as it has, and only
            // the first carries the two marking flags. A triangle gives one marked vertex and two
            // whose control is 0.
            EXPECT_EQ(StreamedVertexControls(*passThrough, rig.Adapter.Platform.Generation, start),
                      ::Test::ExpectedStreamedVertexControls(vertices, 2, vertices, kMarksFirst, 0))
                << "the pass-through kernel of " << vertices << " vertices from byte " << start;
        }
    }
}

// A program whose most vertices cannot finish one primitive of its topology is left out, whatever it emits, in the
// main function or a subroutine: its threads write no vertex.
TEST(GeometryKernelWithoutPrimitive, WritesNoVertex)
{
    // A triangle strip needs three vertices and may have only 2 here; a line strip needs two and
    // may have 1. The second program emits in a subroutine, so the emit has to be dropped there as
    // well. The bound is the declared limit: a point list with a limit of 1 does finish a
    // primitive and is not such a case.
    const char* const kPrograms[] = {
        "gs_4_0; dcl_input_siv v[3][0], position; dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; "
        "dcl_output_siv o0, position; dcl_maxout 2; mov o0, v[0][0]; emit; mov o0, v[1][0]; emit; ret",
        "gs_4_0; dcl_input_siv v[2][0], position; dcl_inputprimitive line; dcl_outputtopology linestrip; "
        "dcl_output_siv o0, position; dcl_maxout 1; call l1; ret; label l1; mov o0, v[0][0]; emit_then_cut; ret",
    };
    for (const char* text : kPrograms) {
        for (const char* profile : kProfiles) {
            SCOPED_TRACE(std::string(text) + " on " + profile);
            SKernelRig rig(profile);
            const Plinth::CRef<CShader> prepared = rig.Prepare(text);
            auto& shader = static_cast<CGeometryShader&>(*prepared);
            Plinth::CRef<CKernelProgram> program;
            ASSERT_EQ(rig.Compile(shader, program), Status::Success);
            for (const bool rasterized : {false, true}) {
                for (const auto& written :
                     RunGeometryKernel(*program, shader, rig.Adapter, MakePrimitives(shader), rasterized)) {
                    // The expected result is fixed, no vertex at all, so the reference interpreter
                    // takes no part in this test.
                    EXPECT_TRUE(written.empty()) << written.size() << " vertices";
                }
            }
        }
    }
}

// What the state processor is told of a kernel: how threads are dispatched, and how the control data is coded.
struct SDescriptionCase {
    const char* Name;
    std::string Text;
    uint32_t DispatchMode; // as the stage's command codes it: 0 single, 1 two instances, 2 two objects
    // Counted in registers of 256 bits, with 0 for no control data. A cut takes one bit and a
    // stream number two, so 256 cut bits or 128 stream numbers fit into one register, and one more
    // of either needs a second.
    uint32_t ControlDataSize;
    uint32_t ControlDataFormat; // 0 cut bits, 1 stream numbers
    // Matters where a single stream is used: its number is told once here, and no control data is
    // needed to repeat it for each vertex.
    uint32_t DefaultStream = 0;
};

// Builds a program whose loop runs vPrim times. The number of vertices is then unknown while
// compiling, so the control data has to be sized for the declared limit, which the cases place
// just at and just beyond a register. `emits` may hold several instructions, parted by semicolons
// but without one at its end.
std::string LoopedEmits(const char* declarations, uint32_t maxout, const char* emits)
{
    return std::string("gs_5_0; dcl_temps 1; dcl_input_siv v[1][0], position; dcl_input vPrim; ") + declarations +
           "; dcl_output_siv o0, position; dcl_maxout " + std::to_string(maxout) +
           "; mov o0, v[0][0]; mov r0.x, l(0); loop; uge r0.y, r0.x, vPrim; breakc_nz r0.y; " + emits +
           "; iadd r0.x, r0.x, l(1); endloop; ret";
}

// The first case allows 300 vertices, which as cut bits would take two registers, but has only
// three emits in a straight line, so one register is enough. Cuts of points have no effect on what
// is drawn and need no control data, and a single stream m2 is told through the default stream.
const SDescriptionCase kDescriptionCases[] = {
    {"two objects, cut bits counted while compiling",
     "gs_4_0; dcl_input_siv v[3][0], position; dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; "
     "dcl_output_siv o0, position; dcl_maxout 300; mov o0, v[0][0]; emit; emit; cut; emit; ret",
     2, 1, 0},
    {"two instances",
     "gs_5_0; dcl_input_siv v[3][0], position; dcl_input vGSInstanceID; dcl_inputprimitive triangle; "
     "dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_gsinstances 2; dcl_maxout 1; "
     "mov o0, v[0][0]; emit_stream m0; ret",
     1, 0, 0},
    {"256 cut bits", LoopedEmits("dcl_inputprimitive point; dcl_outputtopology linestrip", 256, "emit; cut"), 2, 1, 0},
    {"257 cut bits", LoopedEmits("dcl_inputprimitive point; dcl_outputtopology linestrip", 257, "emit; cut"), 2, 2, 0},
    {"128 stream numbers",
     LoopedEmits("dcl_inputprimitive point; dcl_stream m0; dcl_stream m1; dcl_outputtopology pointlist", 128,
                 "emit_stream m0; emit_stream m1"),
     2, 1, 1},
    {"129 stream numbers",
     LoopedEmits("dcl_inputprimitive point; dcl_stream m0; dcl_stream m1; dcl_outputtopology pointlist", 129,
                 "emit_stream m0; emit_stream m1"),
     2, 2, 1},
    {"cuts of points", LoopedEmits("dcl_inputprimitive point; dcl_outputtopology pointlist", 100, "emit; cut"), 2, 0,
     0},
    {"one stream other than the first",
     LoopedEmits("dcl_inputprimitive point; dcl_stream m2; dcl_outputtopology pointlist", 100,
                 "emit_stream m2; cut_stream m2"),
     2, 0, 0, 2},
};

void PrintTo(const SDescriptionCase& test, std::ostream* out)
{
    *out << test.Name;
}

class GeometryKernelDescription : public testing::TestWithParam<SDescriptionCase> {};

TEST_P(GeometryKernelDescription, TellsHowToRunIt)
{
    const SDescriptionCase& test = GetParam();
    for (const char* profile : {"ryss0", "ryss5"}) {
        SCOPED_TRACE(profile);
        const SKernelRig rig(profile);
        const Plinth::CRef<CShader> shader = rig.Prepare(test.Text);
        Plinth::CRef<CKernelProgram> program;
        ASSERT_EQ(rig.Compile(*shader, program), Status::Success);
        const SKernelDescription& description = program->Description();
        const SGeometryKernelDescription& geometry = description.Geometry;
        EXPECT_EQ(geometry.DispatchMode, test.DispatchMode);
        EXPECT_EQ(geometry.ControlDataSize, test.ControlDataSize);
        // Without control data its format has no meaning, so it is not compared.
        if (test.ControlDataSize != 0) {
            EXPECT_EQ(geometry.ControlDataFormat, test.ControlDataFormat);
        }
        EXPECT_EQ(geometry.DefaultStream, test.DefaultStream);
        // Both kernels are there, the one for rasterized output behind the other.
        const std::array<uint32_t, 2>& starts = geometry.Variants[0].StartOffsets;
        // The kernel without rasterized output stands at the very beginning. The other has to
        // start on a multiple of 64 bytes after it and still within the code.
        EXPECT_EQ(starts[0], 0u);
        EXPECT_GT(starts[1], 0u);
        EXPECT_EQ(starts[1] % 64, 0u);
        EXPECT_GT(program->GetCode().size(), starts[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Shaders, GeometryKernelDescription, testing::ValuesIn(kDescriptionCases),
                         [](const auto& info) { return TestNameOf(info.param.Name); });

uint32_t CountInstructions(const CKernelProgram& program)
{
    // Size of an uncompacted instruction in bytes. The count is right only for code compiled
    // without compaction, where every instruction has this size; GeometryConstantBlocks sets
    // Compacts to false for that reason.
    constexpr size_t kNativeSize = 16;
    return static_cast<uint32_t>(program.GetKernel(0).size() / kNativeSize);
}

// The constant buffers hold raw 32-bit words, so these three are the bit patterns of
// single-precision floats.
constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kHalf = 0x3F000000;
constexpr uint32_t kTwo = 0x40000000;

// Three float vectors, each different from the next in every component.
const Reference::SResources kThreeConstants = {
    .ConstantBuffers = {{0, {{kOne, kHalf, kTwo, kOne}, {kTwo, kOne, kHalf, kHalf}, {kHalf, kTwo, kOne, kTwo}}}}};

// Neighbouring constants come with one load of their block, and compute as they did: where two objects share a
// thread, and four channels wide where each runs alone, a value in half a register.
struct SConstantBlockCase {
    const char* Name;
    std::string Text;
    // True demands fewer instructions with the step than without it; false demands the same
    // number, not merely no more.
    bool Shrinks;
};

class GeometryConstantBlocks : public testing::TestWithParam<SConstantBlockCase> {};

TEST_P(GeometryConstantBlocks, AreReadOnceAndComputeTheSame)
{
    const SConstantBlockCase& test = GetParam();
    for (const char* profile : {"ryss0", "ryss5"}) {
        for (const bool oneObjectEach : {false, true}) {
            SCOPED_TRACE(std::string(profile) + (oneObjectEach ? ", one object a thread" : ""));
            SKernelRig rig(profile);
            rig.Adapter.Set(Platform::Workaround::PrimitiveIdInSingleDispatch, oneObjectEach);
            rig.Passes.DirectAccessLimit = 0; // the constants are loaded, not pushed
            // Indexed by takesStep: element 0 is the count without the step, element 1 the count
            // with it.
            uint32_t counts[2] = {};
            for (const bool takesStep : {true, false}) {
                SCOPED_TRACE(takesStep ? "with the step" : "without it");
                // The step is named in one of the two lists in each round, so what it does by
                // default plays no part. The whole tuning is replaced, which also switches
                // compaction off for CountInstructions.
                rig.Tuning = {.Enabled = takesStep ? CompileOption::DirectConstantBlocks : CompileOption::None,
                              .Disabled = takesStep ? CompileOption::None : CompileOption::DirectConstantBlocks,
                              .Compacts = false};
                Plinth::CRef<CKernelProgram> program;
                RunCaseOn({test.Name, test.Text}, rig, program, kThreeConstants);
                // The assertions inside RunCaseOn return only from that function, so the program
                // can still be null here and has to be checked before use.
                ASSERT_TRUE(program);
                // Makes sure that the round really tests the intended width: 0 is one object to a
                // thread, 2 is two objects that share one. Without this both rounds could run the
                // same way unnoticed.
                ASSERT_EQ(program->Description().Geometry.DispatchMode, oneObjectEach ? 0u : 2u);
                counts[takesStep] = CountInstructions(*program);
            }
            if (test.Shrinks) {
                EXPECT_LT(counts[true], counts[false]);
            } else {
                EXPECT_EQ(counts[true], counts[false]);
            }
        }
    }
}

// Adjacent string literals are joined, so each case only adds its constant buffer and
// instructions. vPrim is declared here for all cases, also for those that do not read it, because
// the setting for one object to a thread works on shaders that use the primitive id.
#define CONSTANT_BLOCK_SHADER                                                                                          \
    "gs_4_0; dcl_temps 2; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_input vPrim; "                       \
    "dcl_inputprimitive triangle; dcl_outputtopology linestrip; dcl_output_siv o0, position; dcl_output o1; "          \
    "dcl_maxout 2; "

// The cases differ in how the constants lie and are read: two side by side, three that take 48
// bytes and so reach into a second register of 32, and some read only under a branch. The last
// reads cb0[2] alone; there is no neighbour to share a load with, so the step must leave the code
// as long as it was.
const SConstantBlockCase kConstantBlockCases[] = {
    {"two neighbours",
     CONSTANT_BLOCK_SHADER "dcl_constantbuffer cb0[3], immediateIndexed; mul r0, v[0][1], cb0[1]; "
                           "add o0, v[0][0], cb0[0].wzyx; mov o1, r0; emit; mov o0, v[1][0]; emit; ret",
     true},
    {"three neighbours in two registers, the second read alone",
     CONSTANT_BLOCK_SHADER "dcl_constantbuffer cb0[3], immediateIndexed; mul r0, v[0][1], cb0[2]; "
                           "add o0, v[0][0], cb0[0].wzyx; mad o1, r0, cb0[1].y, cb0[0]; emit; "
                           "utof r1.x, vPrim; mul o1, r1.xxxx, cb0[2].zwxy; emit; ret",
     true},
    {"neighbours read under a branch and after it",
     CONSTANT_BLOCK_SHADER "dcl_constantbuffer cb0[3], immediateIndexed; and r1.x, vPrim, l(1); mov r0, cb0[1]; "
                           "if_nz r1.x; mul r0, r0, cb0[2]; endif; add o1, r0, cb0[0]; mov o0, v[0][0]; emit; "
                           "mov o0, v[2][0]; emit; ret",
     true},
    {"one constant alone",
     CONSTANT_BLOCK_SHADER "dcl_constantbuffer cb0[3], immediateIndexed; mul o1, v[0][1], cb0[2]; "
                           "mov o0, v[0][0]; emit; emit; ret",
     false},
};

#undef CONSTANT_BLOCK_SHADER

INSTANTIATE_TEST_SUITE_P(Shaders, GeometryConstantBlocks, testing::ValuesIn(kConstantBlockCases),
                         [](const auto& info) { return TestNameOf(info.param.Name); });

// Pushed constants, four channels wide where a thread runs one object.
TEST(GeometryConstants, ArePushedToAThreadOfOneObjectAsToOthers)
{
    // The program reads all three constants, some swizzled and one as a single component, so a
    // constant that was pushed to the wrong place would change a vertex.
    const SGeometryCase test = {
        "constants", "gs_4_0; dcl_temps 1; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_input vPrim; "
                     "dcl_inputprimitive triangle; dcl_outputtopology linestrip; dcl_output_siv o0, position; "
                     "dcl_output o1; dcl_maxout 2; dcl_constantbuffer cb0[3], immediateIndexed; "
                     "mul r0, v[1][1], cb0[2]; add o0, v[0][0], cb0[0].wzyx; mad o1, r0, cb0[1].y, cb0[0]; emit; "
                     "utof r0.x, vPrim; mul o1, r0.xxxx, cb0[1].zwxy; emit; ret"};
    for (const char* profile : {"ryss0", "ryss5"}) {
        for (const bool oneObjectEach : {false, true}) {
            SCOPED_TRACE(std::string(profile) + (oneObjectEach ? ", one object a thread" : ""));
            SKernelRig rig(profile);
            rig.Adapter.Set(Platform::Workaround::PrimitiveIdInSingleDispatch, oneObjectEach);
            Plinth::CRef<CKernelProgram> program;
            RunCaseOn(test, rig, program, kThreeConstants);
            ASSERT_TRUE(program);
            // The vertices would match the reference with loaded constants too, so this is what
            // shows that they were really pushed. The rig is left with its own limit here, where
            // GeometryConstantBlocks sets it to 0.
            EXPECT_NE(program->Description().PushRegisterCount(), 0u);
        }
    }
}

// Where the hardware puts what it pushes: the header, the primitive id and the handles of the input vertices, each a
// whole register, then the constants and the rows of each vertex. A thread of one object counts half registers.
struct SPayloadCase {
    const char* Name;
    std::string Text;
    // Sets the workaround that runs a shader reading the primitive id with one object to a thread.
    bool OneObjectEach;
    uint32_t DispatchMode;
    // The register at which the pushed data after the fixed part of the payload begins: 1 behind
    // the header alone, 2 when the primitive id follows it.
    uint32_t DispatchStart;
    // Which part of each vertex's entry is pushed. An offset and length of 0 stand for nothing
    // pushed, where the kernel reads the inputs through the handles.
    SUrbReadWindow UrbRead;
};

class GeometryPayload : public testing::TestWithParam<SPayloadCase> {};

TEST_P(GeometryPayload, LiesWhereTheHardwarePushesIt)
{
    const SPayloadCase& test = GetParam();
    for (const char* profile : {"ryss0", "ryss5"}) {
        SCOPED_TRACE(profile);
        SKernelRig rig(profile);
        // The setting is written for every case, so a case with false does not depend on the
        // profile's default.
        rig.Adapter.Set(Platform::Workaround::PrimitiveIdInSingleDispatch, test.OneObjectEach);
        const Plinth::CRef<CShader> shader = rig.Prepare(test.Text);
        Plinth::CRef<CKernelProgram> program;
        ASSERT_EQ(rig.Compile(*shader, program), Status::Success);
        const SKernelDescription& description = program->Description();
        EXPECT_EQ(description.Geometry.DispatchMode, test.DispatchMode);
        EXPECT_EQ(description.DispatchStart, test.DispatchStart);
        EXPECT_EQ(description.UrbRead.Offset, test.UrbRead.Offset);
        EXPECT_EQ(description.UrbRead.Length, test.UrbRead.Length);
    }
}

void PrintTo(const SPayloadCase& test, std::ostream* out)
{
    *out << test.Name;
}

// Builds a patch program that declares all inputs and reads the last input of the last point, for
// instance v[17][1] for 18 points of 2 inputs. o1 comes from the primitive id or from v[0][0].
// Both counts must be at least 1, since 1 is subtracted from each as an unsigned number.
std::string PatchOf(uint32_t points, uint32_t inputs, bool readsPrimitiveId)
{
    std::string text = "gs_5_0; ";
    for (uint32_t i = 0; i < inputs; ++i) {
        text += "dcl_input v[" + std::to_string(points) + "][" + std::to_string(i) + "]; ";
    }
    text += readsPrimitiveId ? "dcl_input vPrim; " : "";
    text += "dcl_inputprimitive patch" + std::to_string(points) +
            "; dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output o1; dcl_maxout 1; mov o0, v[" +
            std::to_string(points - 1) + "][" + std::to_string(inputs - 1) + "]; ";
    return text + (readsPrimitiveId ? "utof o1, vPrim; " : "mov o1, v[0][0]; ") + "emit_stream m0; ret";
}

// The starts add up from the parts: 20 points through their handles with the id start at 5, which
// is 1 for the header, 1 for the id and 3 for the handles. One input and two inputs both give a
// read length of 1. The triangle appears twice to show that start and read window stay the same
// whether one or two objects run in a thread.
const SPayloadCase kPayloadCases[] = {
    {"18 points one to a thread", PatchOf(18, 2, false), false, 0, 1, {1, 1}},
    {"18 points and the primitive id, one to a thread", PatchOf(18, 1, true), false, 0, 2, {1, 1}},
    {"20 points through their handles with the primitive id", PatchOf(20, 3, true), false, 0, 5, {0, 0}},
    {"a triangle and the primitive id, one to a thread", PatchOf(3, 2, true), true, 0, 2, {1, 1}},
    {"a triangle and the primitive id, two to a thread", PatchOf(3, 2, true), false, 2, 2, {1, 1}},
};

INSTANTIATE_TEST_SUITE_P(Shaders, GeometryPayload, testing::ValuesIn(kPayloadCases),
                         [](const auto& info) { return TestNameOf(info.param.Name); });

// Up to 16 vertices two objects share a thread, beyond that each runs alone; a patch whose input registers do not fit
// into 64 of the payload brings the handles of its vertices instead. Instances that would read them so run two to a
// thread, as two objects of a thread could be of two primitives, whose instances count apart.
struct SPatchInputCase {
    uint32_t Vertices;
    // Input registers that each vertex declares; vertices times inputs is what one primitive would
    // have to bring with the payload.
    uint32_t Inputs;
    // Coded as in SDescriptionCase: 0 for one object alone, 1 for two instances, 2 for two
    // objects.
    uint32_t DispatchMode;
    // With 32 points, 2 inputs make 64 registers and still come with the payload, while 3 make 96
    // and do not. 16 points of 3 inputs need handles when two objects share the thread, but not
    // when the thread runs two instances of one primitive.
    bool ReadsHandles;
    uint32_t Instances = 1;
};

class GeometryPatchInputs : public testing::TestWithParam<SPatchInputCase> {};

TEST_P(GeometryPatchInputs, ComeWithThePayloadOnlyWhileTheyFit)
{
    const SPatchInputCase& test = GetParam();
    std::string text = "gs_5_0; ";
    for (uint32_t i = 0; i < test.Inputs; ++i) {
        text += "dcl_input v[" + std::to_string(test.Vertices) + "][" + std::to_string(i) + "]; ";
    }
    // Only the last input of the last vertex is read, the one that lies furthest back in the
    // payload. The instance count is declared in every case, also when it is 1.
    text += "dcl_inputprimitive patch" + std::to_string(test.Vertices) +
            "; dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_gsinstances " +
            std::to_string(test.Instances) + "; dcl_maxout 1; mov o0, v[" + std::to_string(test.Vertices - 1) + "][" +
            std::to_string(test.Inputs - 1) + "]; emit_stream m0; ret";
    for (const char* profile : {"ryss0", "ryss5"}) {
        SCOPED_TRACE(profile);
        const SKernelRig rig(profile);
        const Plinth::CRef<CShader> shader = rig.Prepare(text);
        Plinth::CRef<CKernelProgram> program;
        ASSERT_EQ(rig.Compile(*shader, program), Status::Success);
        EXPECT_EQ(program->Description().Geometry.DispatchMode, test.DispatchMode);
        EXPECT_EQ(program->Description().IncludesVertexHandles, test.ReadsHandles);
        // The two ways exclude each other: a kernel that reads through handles has nothing pushed
        // from the vertex entries, and one without handles must have something pushed.
        EXPECT_EQ(program->Description().UrbRead.Length == 0, test.ReadsHandles);
    }
}

INSTANTIATE_TEST_SUITE_P(Patches, GeometryPatchInputs,
                         testing::Values(SPatchInputCase{16, 2, 2, false}, SPatchInputCase{16, 3, 2, true},
                                         SPatchInputCase{17, 1, 0, false}, SPatchInputCase{32, 2, 0, false},
                                         SPatchInputCase{32, 3, 0, true}, SPatchInputCase{6, 32, 2, true},
                                         SPatchInputCase{16, 3, 1, false, 2}, SPatchInputCase{6, 32, 1, true, 3},
                                         SPatchInputCase{32, 3, 0, true, 2}),
                         [](const testing::TestParamInfo<SPatchInputCase>& info) {
                             // The instance count belongs in the name because some pairs of points
                             // and inputs occur twice, such as 16 and 3 with one instance and with
                             // two, and the names within a suite have to differ.
                             return std::to_string(info.param.Vertices) + "_points_" +
                                    std::to_string(info.param.Inputs) + "_inputs_" +
                                    std::to_string(info.param.Instances) + "_instances";
                         });

} // namespace
} // namespace Tests
