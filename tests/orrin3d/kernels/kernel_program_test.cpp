/*
 * Compiles short shader texts into kernel programs and checks the code bytes, the kernel of each
 * variant and the description that the pipeline state is built from. A rig holds the platform, the
 * hardware limits, the tuning and the pixel state, so a test changes the rig first and compiles
 * afterwards. The parameterised tests run once for each profile; the others name one platform, or
 * call the rules for choosing a width directly with numbers. Most comparisons are of whole byte
 * ranges or of decoded opcodes, so a change in code generation shows even where the description
 * stays the same.
 */
#include "host/shader/generator.h"
#include "orrin3d/compiler/eu/compact_format.h"
#include "orrin3d/compiler/eu/printer.h"
#include "orrin3d/kernels/pixel_kernel_program.h"
#include "tests/orrin3d/kernels/kernel_rig.h"
#include "tests/support/failing_allocation.h"

#include <sstream>

namespace Tests {
namespace {

using namespace Orrin3D;

// Google Test builds a new fixture for each test and each profile, so what a test changes in the
// rig does not reach the next one.
class KernelProgram : public testing::TestWithParam<const char*> {
protected:
    // Disassembles for the generation of the rig's platform; code compiled for another generation
    // would be decoded by the wrong rules.
    std::string Listing(std::span<const std::byte> code) const
    {
        // The printer writes into the project's own string, and the result is copied into a
        // std::string because the callers search it with find and npos.
        Plinth::CString text;
        PrintKernel(m_Rig.Adapter.Platform.Generation, code, text);
        return std::string(text.View());
    }

    // The checks that hold for a compiled program of any stage. They find faults through the
    // printer's text, so they rely on it writing ERROR for an instruction it rejects.
    void ExpectWellFormed(const CKernelProgram& program) const
    {
        // Goes over every variant, present or not, because which of them a program fills depends
        // on its stage and on the widths chosen.
        for (uint32_t variant = 0; variant < CKernelProgram::kVariantCount; ++variant) {
            const std::string listing = Listing(program.GetKernel(variant));
            EXPECT_EQ(listing.find("ERROR"), listing.npos) << listing;
            // A thread ends with a send message, so a kernel without one could not finish. A
            // variant that was not compiled has empty code and is let through.
            EXPECT_TRUE(program.GetKernel(variant).empty() || listing.find("send") != listing.npos) << listing;
            // This is also asked of absent variants, so their offset must be a multiple of 64 too,
            // as 0 is.
            EXPECT_EQ(program.GetKernelOffset(variant) % 64, 0u);
        }
    }

    // Built from the profile's name, which is also what GetParam returns where a test has to tell
    // the platforms apart.
    SKernelRig m_Rig{GetParam()};
};

// The prefix is left empty and the profile's own name becomes the suffix of the test, so each
// entry of kProfiles must be unique and hold only characters that Google Test allows in a name.
INSTANTIATE_TEST_SUITE_P(, KernelProgram, testing::ValuesIn(kProfiles), [](const auto& each) { return each.param; });

TEST_P(KernelProgram, VertexPayloadIsReadInPairs)
{
    const auto move = m_Rig.Compile(kMoveVertexShader);
    // Three input registers are an odd number on purpose: read in pairs they need 2 units, as four
    // would. Each of v0, v1 and v2 is used by some mov, so none can be dropped as unread.
    const auto wide = m_Rig.Compile("vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_input v2.xyzw;"
                                    "dcl_output_siv o0.xyzw, position; dcl_output_siv o1.x, clip_distance;"
                                    "dcl_output o2.xyzw; dcl_output o3.xyzw;"
                                    "mov o0, v0; mov o1.x, v1.x; mov o2, v2; mov o3, v1; ret");
    ASSERT_TRUE(move && wide);
    ExpectWellFormed(*move);
    EXPECT_EQ(move->Description().UrbRead.Length, 1u);
    EXPECT_EQ(move->Description().UrbEntrySize, 2u);
    EXPECT_EQ(move->Description().ScratchSize, 0u);
    EXPECT_EQ(wide->Description().UrbRead.Length, 2u);
    EXPECT_EQ(wide->Description().UrbEntrySize, 4u);
    // A lower bound rather than an equality, since other kernels and alignment may add bytes
    // between the first kernel and the padding at the end.
    EXPECT_GE(move->GetCode().size(), move->GetKernel(0).size() + 2 * m_Rig.Hardware.KernelPaddingCount);
}

TEST_P(KernelProgram, PixelPayloadFollowsTheInputs)
{
    const auto color = m_Rig.Compile(kColorPixelShader);
    // The sample modifier on the input is what must make the kernel run per sample; nothing else
    // in this text asks for it.
    const auto sampled =
        m_Rig.Compile("ps_4_1; dcl_input_ps linear sample v0.xyzw; dcl_output o0.xyzw; mov o0, v0; ret");
    ASSERT_TRUE(color && sampled);
    ExpectWellFormed(*color);
    EXPECT_EQ(color->Description().Bindings.EntryCount, 1u);
    // The colour shader interpolates nothing, so no barycentric mode may be requested; a stray bit
    // would lengthen the payload and move the registers behind it.
    EXPECT_EQ(color->Description().Pixel.BarycentricModes, 0u);
    EXPECT_TRUE(color->Description().Pixel.Simd8.IsPresent && color->Description().Pixel.Simd16.IsPresent);

    const SPixelKernelDescription& kernel = sampled->Description().Pixel;
    EXPECT_TRUE(kernel.RunsPerSample);
    // Exactly one mode bit is set, the one for the per-sample linear input. The pixel and centroid
    // modes must not be requested beside it.
    EXPECT_EQ(kernel.BarycentricModes, 0b100u);
    // The same inputs take more payload registers at the greater width, so each width has its own
    // start: 4 for SIMD8 and 6 for SIMD16. Using one for the other would read the wrong registers.
    EXPECT_EQ(kernel.Simd8.DispatchStart, 4u);
    EXPECT_EQ(kernel.Simd16.DispatchStart, 6u);
}

// A sample through a kill-pixel sampler takes pixels out of the mask as a discard does, so the pixel stage's state
// must say that the kernel kills pixels, or the depth of a killed pixel could be written.
TEST_P(KernelProgram, ASampleThroughAKillPixelSamplerKillsPixels)
{
    // The text holds no discard instruction, so a Discards flag can only come from the sampler
    // state.
    constexpr const char* kSample =
        "ps_4_0; dcl_sampler s0, mode_default; dcl_resource_texture2d (float,float,float,float) t0;"
        "dcl_input_ps linear v0.xy; dcl_output o0.xyzw; sample o0, v0.xyxx, t0, s0; ret";
    for (const bool kills : {false, true}) {
        SCOPED_TRACE(kills ? "kill-pixel sampler" : "plain sampler");
        // The sampler state is an input of the compile, like the text. The whole entry is assigned
        // anew in each round, so nothing of the round before remains in it.
        m_Rig.Pixel.Samplers[0] = {.KillsPixels = kills};
        const auto program = m_Rig.Compile(kSample);
        ASSERT_TRUE(program);
        ExpectWellFormed(*program);
        EXPECT_EQ(program->Description().Pixel.Discards, kills);
    }
}

TEST_P(KernelProgram, ForcedWidthGivesThatKernelAloneOrFails)
{
    // Sets the write mode between preparing and compiling, because the text cannot express it. The
    // cast is unchecked, so the text must be that of a pixel shader.
    const auto compileForced = [&](const char* text, Plinth::CRef<CKernelProgram>& program) {
        const auto shader = m_Rig.Prepare(text);
        // Replicated data is written by a SIMD16 message only, so this mode rules out SIMD8 as a
        // width to fall back on.
        static_cast<CPixelShader&>(*shader).Description().WriteMode = RenderTargetWriteMode::ReplicatedData;
        return m_Rig.Compile(*shader, program);
    };
    // Shared by both compiles on purpose: it still holds the first program when the second compile
    // starts, and so shows whether a failure clears it.
    Plinth::CRef<CKernelProgram> program;
    ASSERT_EQ(compileForced(kColorPixelShader, program), Status::Success);
    EXPECT_FALSE(program->Description().Pixel.Simd8.IsPresent);
    EXPECT_TRUE(program->Description().Pixel.Simd16.IsPresent);

    // The inputs are indexed by a register, v[r0.x + 0], which the forced width cannot serve here.
    // The compile must report that instead of quietly giving a SIMD8 kernel.
    EXPECT_EQ(compileForced("ps_4_0; dcl_input_ps linear v0.xyzw; dcl_input_ps linear v1.xyzw;"
                            "dcl_input_ps constant v2.x; dcl_indexrange v0.xyzw, 2; dcl_output o0.xyzw; dcl_temps 1;"
                            "mov r0.x, v2.x; mov o0, v[r0.x + 0]; ret",
                            program),
              Status::Failed);
    // The reference is empty after the failure, so a caller cannot go on with the program of an
    // earlier compile.
    EXPECT_FALSE(program);
}

// Each compile of a text starts afresh: a second compiler in the same process, and compiles of other shaders in
// between, change none of its bytes.
TEST_P(KernelProgram, GeneratedProgramsCompileToTheSameBytesEveryTime)
{
    using Host::Shader::Stage;
    // A second rig with the same profile, so that any difference in the bytes comes from state
    // kept outside a rig or left over in one.
    const SKernelRig other(GetParam());
    // The parameter is a C string, so it is compared as a std::string; comparing the pointers
    // would not compare the names. Welk gets shader model 4.1 and the others 5.0.
    const uint32_t model = GetParam() == std::string("welk") ? 41 : 50;
    const auto generate = [&](uint32_t seed) {
        // Odd seeds give pixel shaders and even seeds vertex shaders, so ten seeds cover five of
        // each.
        return Host::Shader::Generate({seed % 2 ? Stage::Pixel : Stage::Vertex, model, seed}).Text;
    };
    for (uint32_t seed = 0; seed < 10; ++seed) {
        const std::string text = generate(seed);
        // Two compiles back to back come first, so a difference that needs no other shader in
        // between is reported apart from one that does.
        const auto first = m_Rig.Compile(text), second = m_Rig.Compile(text);
        ASSERT_TRUE(first && second) << "seed " << seed << "\n" << text;
        SCOPED_TRACE(seed);
        ExpectWellFormed(*first);
        EXPECT_TRUE(std::ranges::equal(first->GetCode(), second->GetCode()));
        // Adding 100 or 200 keeps the seed's parity, so the shaders compiled in between are of the
        // same stage and pass through the same code: seed 3 is followed by the pixel shaders 103
        // and 203.
        ASSERT_TRUE(m_Rig.Compile(generate(seed + 100)) && other.Compile(generate(seed + 200)));
        const auto afterOthers = m_Rig.Compile(text), elsewhere = other.Compile(text);
        ASSERT_TRUE(afterOthers && elsewhere);
        EXPECT_TRUE(std::ranges::equal(first->GetCode(), afterOthers->GetCode()));
        EXPECT_TRUE(std::ranges::equal(first->GetCode(), elsewhere->GetCode()));
    }
}

// Small shaders of every stage that the generation compiles, with branches, a loop and constant loads, fixed and
// indexed, where the stage allows.
std::vector<std::string> ShadersOfEachStage(bool isWelk)
{
    // The vertex loop counts r1.x from 0 and leaves at 3, so v0 is added three times to r0, which
    // gives 4 * v0. The pixel shader reads cb0[1] at a fixed place in one branch and cb0[r0.y + 2]
    // in the other. The geometry shader emits three times, which is all that dcl_maxout allows.
    std::vector<std::string> shaders = {
        "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 2; mov r0, v0; mov r1.x, l(0);"
        "loop; uge r1.y, r1.x, l(3); breakc_nz r1.y; add r0, r0, v0; iadd r1.x, r1.x, l(1); endloop; mov o0, r0; ret",
        "ps_4_0; dcl_constantbuffer cb0[4], dynamicIndexed; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw;"
        "dcl_temps 1; lt r0.x, v0.x, l(0.5); if_nz r0.x; mul o0, v0, cb0[1]; else; ftou r0.y, v0.y;"
        "mov o0, cb0[r0.y + 2].wzyx; endif; ret",
        "gs_4_0; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
        "dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output o1; dcl_maxout 3; "
        "mov o0, v[0][0]; mov o1, v[0][1]; emit; mov o0, v[1][0]; mov o1, v[1][1]; emit; "
        "mov o0, v[2][0]; mov o1, v[2][1]; emit; ret",
    };
    // Welk stops at shader model 4, so hull, domain and compute shaders are left out for it.
    if (isWelk) {
        return shaders;
    }
    // The hull shader has all its phases: the join phase reads through vpc0 what the fork phase
    // wrote to o0. The domain shader blends four control points, first along x and then along y.
    // In the compute shader each of the 16 threads stores its ID at its own index times 4, which
    // fills 64 of the 256 shared bytes. After the barrier all of them load offset 4, the value of
    // the thread with index 1, so the barrier cannot be left out.
    shaders.insert(
        shaders.end(),
        {"hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
         "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
         "dcl_tessellator_output_primitive output_triangle_cw;"
         "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw; dcl_output o0.xyzw;"
         "dcl_temps 1; mov r0.x, vOutputControlPointID; mul o0, v[r0.x][0], l(2.0, 2.0, 2.0, 2.0); ret;"
         "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
         "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
         "mov o0.x, vicp[0][0].x; add o1.x, vicp[1][0].y, l(1.0); mul o2.x, vicp[2][0].z, l(3.0); ret;"
         "hs_join_phase; dcl_input vpc0.x; dcl_output_siv o3.x, finaltriinsidetessfactor; mov o3.x, vpc0.x; ret",
         "ds_5_0; dcl_tessellator_domain domain_quad; dcl_input_control_point_count 4; dcl_input vDomain.xy;"
         "dcl_input vicp[4][0].xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 2;"
         "add r0.xyzw, -vicp[0][0], vicp[1][0]; mad r0.xyzw, vDomain.xxxx, r0, vicp[0][0];"
         "add r1.xyzw, -vicp[2][0], vicp[3][0]; mad r1.xyzw, vDomain.xxxx, r1, vicp[2][0];"
         "add r1.xyzw, -r0, r1; mad o0.xyzw, vDomain.yyyy, r1, r0; ret",
         "cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_input vThreadIDInGroupFlattened; dcl_tgsm_raw g0, 256;"
         "dcl_temps 2; dcl_thread_group 16, 1, 1; ishl r0.x, vThreadIDInGroupFlattened.x, l(2);"
         "store_raw g0.x, r0.x, vThreadID.x; sync_g_t; ld_raw r1.x, l(4), g0.xxxx; store_raw u0.x, r0.x, r1.x; ret"});
    return shaders;
}

// Refusing the n-th allocation of a compile, for every n that it reaches, gives an error, or the kernel that the
// compile gives with all its memory, never a third one.
TEST_P(KernelProgram, EveryLackOfMemoryIsReportedAndNoKernelIsWrong)
{
    for (const std::string& text : ShadersOfEachStage(GetParam() == std::string("welk"))) {
        SCOPED_TRACE(text);
        // Prepared once and outside the failing allocation, so the sweep counts only what Compile
        // itself allocates.
        const auto shader = m_Rig.Prepare(text);
        Plinth::CRef<CKernelProgram> reference;
        ASSERT_EQ(m_Rig.Compile(*shader, reference), Status::Success);
        // The step is 1 below index 64, then 2 from 64 and 3 from 128, so a compile with thousands
        // of allocations is sampled and the number of rounds grows slowly. The loop has no bound
        // of its own; it ends in the branch for a failure that never struck.
        for (size_t index = 0;; index += 1 + index / 64) {
            Plinth::CRef<CKernelProgram> program;
            // Declared inside the loop and just before the compile, so each round has its own
            // countdown and refuses one position.
            const ::Test::CFailingAllocation failure(index);
            const Status status = m_Rig.Compile(*shader, program);
            // The compile finished before it reached this index, so it had all its memory: this is
            // the end of the sweep, and the result must equal the reference.
            if (!failure.Struck()) {
                // Ending within the first hundred would mean that hardly any allocation went
                // through the hook, and the test would then pass without having tested much.
                EXPECT_GT(index, 100u);
                ASSERT_TRUE(program);
                EXPECT_TRUE(std::ranges::equal(program->GetCode(), reference->GetCode()));
                break;
            }
            // A sort does without its buffer.
            ASSERT_EQ(status, program ? Status::Success : Status::OutOfMemory) << index;
            // A refused allocation may be survived only if it changes nothing in the output, so a
            // success has to match the reference byte for byte.
            if (program) {
                ASSERT_TRUE(std::ranges::equal(program->GetCode(), reference->GetCode())) << index;
            }
        }
    }
}

TEST_P(KernelProgram, BreakpointGoesIntoEachKernelsFirstInstruction)
{
    // The bit set below has a fixed place only in the native form of an instruction, so no first
    // instruction may be compacted.
    m_Rig.Tuning.Compacts = false;
    const auto program = m_Rig.Compile(kColorPixelShader);
    ASSERT_TRUE(program);
    // A copy, because GetCode gives a view of the program's own bytes, which SetBreakpoint then
    // changes in place.
    std::vector<std::byte> expected(program->GetCode().begin(), program->GetCode().end());
    // Stops at the first absent variant, so it relies on the colour shader's kernels filling the
    // variants from 0 on without a gap.
    for (uint32_t variant = 0; variant < 3 && !program->GetKernel(variant).empty(); ++variant) {
        // Byte 3 with mask 0x40 is bit 3 * 8 + 6 = 30 of the instruction. It is or-ed in, so the
        // other bits of that byte stay as they were.
        expected[program->GetKernelOffset(variant) + 3] |= std::byte{0x40};
    }
    program->SetBreakpoint();
    // Comparing all of the code also shows a bit set in a wrong place, such as in the padding or a
    // later instruction.
    EXPECT_TRUE(std::ranges::equal(program->GetCode(), expected));
}

// The program pads each kernel to the alignment of the hardware it is compiled for, which the state processor's heap
// keeps too, so that the start of every kernel of a program is one that the hardware can take.
TEST_P(KernelProgram, EveryKernelStartsAtTheHardwaresKernelAlignment)
{
    // Larger than the 64 bytes that the other tests ask for, so code that pads to a fixed 64 would
    // not pass.
    constexpr uint32_t kAlignment = 256;
    m_Rig.Hardware.Platform.Compiler.KernelAlignment = kAlignment;
    const auto pixel = m_Rig.Compile(kColorPixelShader);
    // A geometry program is tried beside the pixel program because its kernels are further entries
    // of one stage rather than widths.
    const auto geometry = m_Rig.Compile(
        "gs_4_0; dcl_input_siv v[1][0], position; dcl_input v[1][1]; dcl_inputprimitive point; "
        "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 1; "
        "mov o0, v[0][0]; mov o1, v[0][1]; emit; ret");
    ASSERT_TRUE(pixel && geometry);
    for (const CKernelProgram* program : {pixel.Get(), geometry.Get()}) {
        uint32_t kernels = 0;
        for (uint32_t variant = 0; variant < CKernelProgram::kVariantCount; ++variant) {
            if (!program->GetKernel(variant).empty()) {
                ++kernels;
                EXPECT_EQ(program->GetKernelOffset(variant) % kAlignment, 0u) << variant;
            }
        }
        // A kernel at offset 0 meets any alignment, so the padding is tested only if a second
        // kernel follows it.
        EXPECT_GE(kernels, 2u);
    }
    // The offsets that the state is given are stored apart from the kernels' own, so they are
    // checked as well.
    const SGeometryEntries& entries = geometry->Description().Geometry.Variants[0];
    EXPECT_EQ(entries.StartOffsets[0] % kAlignment, 0u);
    EXPECT_EQ(entries.StartOffsets[1] % kAlignment, 0u);
}

// The opcodes of a kernel's instructions, native or compact.
std::vector<EUOpcode> Opcodes(std::span<const std::byte> code)
{
    std::vector<EUOpcode> opcodes;
    // ReadInstruction gives no value once no instruction is left, which ends the loop. The extra
    // parentheses mark the assignment in the condition as intended.
    for (std::optional<SEUInstruction> next; (next = ReadInstruction(code));) {
        opcodes.push_back(next->GetOpcode());
        // Native and compact instructions differ in length, so the step must come from the
        // instruction just read; a fixed step would lose its place after the first compact one.
        code = code.subspan(GetEncodedSize(*next));
    }
    return opcodes;
}

TEST_P(KernelProgram, CompactionShrinksEveryKernelAndKeepsItsInstructions)
{
    // A copy of the rig, so that switching compaction off leaves m_Rig as it is and the two
    // compiles differ in that setting alone.
    SKernelRig native = m_Rig;
    native.Tuning.Compacts = false;
    // Constants too wide for the compact form and the final send stay native; all else may shrink.
    for (const char* text : {kMoveVertexShader,
                             "ps_4_0; dcl_input_ps linear v0; dcl_output o0; dcl_temps 1; mul r0, v0, v0;"
                             "add o0, r0, v0; ret",
                             "ps_4_0; dcl_input_ps linear v0; dcl_output o0; dcl_temps 1; ge r0.x, v0.z, v0.w;"
                             "if_nz r0.x; mov o0, v0.yyyy; ret; endif; mul o0, v0, v0; ret"}) {
        const auto packed = m_Rig.Compile(text), plain = native.Compile(text);
        ASSERT_TRUE(packed && plain) << text;
        ExpectWellFormed(*packed);
        for (uint32_t variant = 0; variant < CKernelProgram::kVariantCount; ++variant) {
            // Absent variants are skipped, since two sizes of 0 would fail the strict comparison
            // below.
            if (!plain->GetKernel(variant).empty()) {
                EXPECT_LT(packed->GetKernel(variant).size(), plain->GetKernel(variant).size()) << text;
                // Jumps count in bytes and so may differ between the two forms, but the order of
                // the opcodes may not.
                EXPECT_EQ(Opcodes(packed->GetKernel(variant)), Opcodes(plain->GetKernel(variant))) << text;
            }
        }
    }
}

// A program that compiles nothing, to see what the base keeps of its shader.
class CBareKernelProgram final : public CWelkKernelProgram {
public:
    // The shader may be null, a case that the test below uses.
    CBareKernelProgram(const SKernelTarget& target, const CShader* shader) : CWelkKernelProgram(target, shader) {}

    Status Compile() override { return Status::Success; }
};

TEST(KernelProgramShaderFunctions, AnswerForTheMainFunctionsAsTheyWereWhenCreated)
{
    const SKernelRig rig("welk");
    const SKernelTarget target{rig.Adapter, rig.Hardware};
    // The same text is translated twice because registering functions changes a shader, and one of
    // the two must stay without any.
    const auto uncut = Translate(kMoveVertexShader, rig.Adapter);
    const auto cut = Translate(kMoveVertexShader, rig.Adapter);
    // The entry, a subroutine and a body are registered, but the expected count is 2: the body is
    // not one of the main functions. Index 0 is the entry with ID 0, and index 1 is the subroutine
    // with ID 7.
    ASSERT_EQ(cut->RegisterFunction(std::make_unique<CShaderFunction>(ShaderFunctionKind::Entry, 0)), Status::Success);
    auto looping = std::make_unique<CShaderFunction>(ShaderFunctionKind::Subroutine, 7);
    // Set before the function is moved into the shader, as the local pointer is empty afterwards.
    looping->ReachesRecursion = true;
    ASSERT_EQ(cut->RegisterFunction(std::move(looping)), Status::Success);
    ASSERT_EQ(cut->RegisterFunction(std::make_unique<CShaderFunction>(ShaderFunctionKind::Body, 3)), Status::Success);

    // All three programs are created before the entry function is changed below, so the order of
    // these lines is what the test is about.
    const CBareKernelProgram without(target, nullptr);
    const CBareKernelProgram beforeCut(target, uncut.Get());
    const CBareKernelProgram program(target, cut.Get());
    // The shader changes after the program was created; the program keeps what it was told.
    cut->Declarations().MainFunctions.GetFunction(0).ReachesRecursion = true;

    struct SCase {
        const char* Name;
        const CKernelProgram& Program;
        uint32_t Count;
        uint32_t Index;
        uint32_t Id;
        bool Answer;
    };
    // The two ways of having no function differ: without a shader the answer is true, the cautious
    // one, while a shader with no registered functions, or an index past the last, answers false.
    // The ID is 0 in both.
    const SCase cases[] = {
        {"without a shader", without, 0, 0, 0, true},
        {"before the shader is cut", beforeCut, 0, 0, 0, false},
        {"the entry function", program, 2, 0, 0, false},
        {"a subroutine that reaches a cycle", program, 2, 1, 7, true},
        {"past the main functions", program, 2, 2, 0, false},
    };
    for (const SCase& each : cases) {
        SCOPED_TRACE(each.Name);
        // A value that no row expects, so a call that leaves the ID unwritten is noticed even
        // where 0 is the right result.
        uint32_t id = 0xDEADu;
        EXPECT_EQ(each.Program.GetShaderFunctionCount(), each.Count);
        EXPECT_EQ(each.Program.GetShaderFunctionInfo(each.Index, id), each.Answer);
        EXPECT_EQ(id, each.Id);
    }
}

TEST(KernelProgramShaderFunctions, CompiledProgramKnowsItsEntryFunctionAndKeepsTheUserFlag)
{
    const SKernelRig rig("ryss5");
    const auto program = rig.Compile(kMoveVertexShader);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->Validate(), Status::Success);
    // A shader that is only translated counts 0 functions in the test above; the full path through
    // the rig has registered the entry by now.
    EXPECT_EQ(program->GetShaderFunctionCount(), 1u);
    uint32_t id = 0xDEADu;
    EXPECT_FALSE(program->GetShaderFunctionInfo(0, id));
    EXPECT_EQ(id, 0u);

    EXPECT_EQ(program->GetUserFlag(), 0u);
    // The program only stores the flag and gives it back; it starts as 0.
    program->SetUserFlag(0xA5);
    EXPECT_EQ(program->GetUserFlag(), 0xA5u);
}

TEST(OfflineKernel, IsTakenOverAsItIs)
{
    const SKernelRig rig("ryss0");
    const auto shader = rig.Prepare(kColorPixelShader);
    // 192 bytes in two parts, 64 of value 8 and 128 of value 16, so a kernel taken from the wrong
    // offset would show. They need not be valid instructions, because precompiled code is not
    // decoded here.
    std::vector<uint8_t> code(192, 8);
    std::fill(code.begin() + 64, code.end(), 16);
    // The two lists at the end are not in the same order: the SIMD16 kernel takes its offset, 64,
    // from the third entry of the first and its dispatch start, 6, from the second entry of the
    // other.
    static_cast<CPixelShader&>(*shader).OfflineKernel = {code, 2, {true}, {false, true, true}, {0, 128, 64}, {0, 6, 4}};
    Plinth::CRef<CKernelProgram> program;
    ASSERT_EQ(rig.Compile(*shader, program), Status::Success);
    EXPECT_TRUE(std::ranges::equal(program->GetCode().first(code.size()), std::as_bytes(std::span(code))));
    // The prefetcher reads past the last kernel of precompiled code as of compiled code: the same zeros follow it.
    const std::span<const std::byte> padding = program->GetCode().subspan(code.size());
    // An exact size here, because nothing but the padding may follow the code that was handed in.
    EXPECT_EQ(padding.size(), 2 * rig.Hardware.KernelPaddingCount);
    EXPECT_TRUE(std::ranges::all_of(padding, [](std::byte b) { return b == std::byte{0}; }));
    EXPECT_EQ(program->Description().Pixel.Simd16.StartOffset, 64u);
    EXPECT_EQ(program->Description().Pixel.Simd16.DispatchStart, 6u);
}

// The textures, then the render targets; a shader without colours still ends its thread with a write to one.
TEST(PixelBindingTable, HoldsTheTexturesAndAtLeastOneTarget)
{
    const SKernelRig rig("ryss5");
    // The third case declares only t3, yet the table has entries for t0 to t3: 4 textures and 2
    // targets make 6. In the first case the shader writes depth alone and still gets 1 target.
    const std::pair<const char*, uint32_t> cases[] = {
        {"dcl_output oDepth; mov oDepth, l(0.5)", 1},
        {"dcl_output o0.xyzw; dcl_output o1.xyzw; mov o0, l(0, 0, 0, 0); mov o1, l(1, 1, 1, 1)", 2},
        {"dcl_resource_texture2d (float,float,float,float) t3; dcl_output o0.xyzw; dcl_output o1.xyzw; "
         "mov o0, l(0, 0, 0, 0); ld o1, l(0, 0, 0, 0), t3",
         6},
    };
    for (const auto& [program, entries] : cases) {
        const auto compiled = rig.Compile(std::string("ps_4_0; ") + program + "; ret");
        ASSERT_TRUE(compiled) << program;
        EXPECT_EQ(compiled->Description().Bindings.EntryCount, entries) << program;
    }
}

// The position's x and y, or its z and w together, are interpolated where its register asks: at the centroid, or at
// the sample. Declared at the pixel, it stays at the centre also where another input makes the shader run per sample.
TEST(PixelPosition, IsInterpolatedWhereItsRegisterAsks)
{
    const SKernelRig rig("ryss5");
    using enum PixelLocation;
    // The body reads v0.xyzw in every row, so the mask in the declaration decides which components
    // count. Z and W follow the register's location only when both are declared: the zw row gives
    // Centroid, while z or w alone stays at Centre.
    const struct {
        const char* Inputs;
        PixelLocation XY;
        PixelLocation ZW;
        bool UsesDepth;
        bool UsesW;
    } cases[] = {
        {"dcl_input_ps_siv linear noperspective v0.xy, position", Centre, Centre, false, false},
        {"dcl_input_ps_siv linear noperspective centroid v0.xy, position", Centroid, Centroid, false, false},
        {"dcl_input_ps_siv linear noperspective sample v0.xy, position", Sample, Sample, false, false},
        {"dcl_input_ps_siv linear noperspective v0.xy, position; dcl_input_ps linear sample v1.x", Centre, Centre,
         false, false},
        {"dcl_input_ps_siv linear noperspective centroid v0.zw, position", Centre, Centroid, true, true},
        {"dcl_input_ps_siv linear noperspective centroid v0.z, position", Centre, Centre, true, false},
        {"dcl_input_ps_siv linear noperspective centroid v0.w, position", Centre, Centre, false, true},
    };
    for (const auto& row : cases) {
        // Shader model 4.1 is needed for the sample modifier that some rows use.
        const auto program =
            rig.Compile(std::string("ps_4_1; ") + row.Inputs + "; dcl_output o0.xyzw; mov o0, v0.xyzw; ret");
        ASSERT_TRUE(program) << row.Inputs;
        const SPixelKernelDescription& pixel = program->Description().Pixel;
        EXPECT_EQ(pixel.PositionXY, row.XY) << row.Inputs;
        EXPECT_EQ(pixel.PositionZW, row.ZW) << row.Inputs;
        EXPECT_EQ(pixel.UsesSourceDepth, row.UsesDepth) << row.Inputs;
        EXPECT_EQ(pixel.UsesSourceW, row.UsesW) << row.Inputs;
    }
}

TEST(PixelWidths, Simd16IsTriedBelowFourFifthsOfTheBudgetAndUnderHighPressureAboveTwoThirds)
{
    struct SCase {
        // Expected holds first whether SIMD16 is tried and then whether that happens under high
        // pressure.
        uint32_t Pressure;
        uint32_t ScratchRegisters;
        SSimd16Choice Expected;
    };
    // A budget of 128 registers: limits of 102 and 85.
    const SCase cases[] = {
        {80, 0, {true, false}}, {85, 0, {true, false}},   {86, 0, {true, true}},   {90, 0, {true, true}},
        {102, 0, {true, true}}, {103, 0, {false, false}}, {20, 1, {false, false}},
    };
    // The rows sit on both sides of each limit: 85 is still normal and 86 is high, 102 is still
    // tried and 103 is not. One spilled register rules SIMD16 out even at a pressure of 20.
    for (const SCase& each : cases) {
        EXPECT_EQ(ChooseSimd16(each.Pressure, each.ScratchRegisters, 128), each.Expected)
            << each.Pressure << " registers, " << each.ScratchRegisters << " spilled";
    }
}

TEST(PixelWidths, Simd32NeedsHalfAsManyRegistersAgainAndWaitsOfTwiceTheThreads)
{
    const SHardwareLimits limits; // 128 registers, 5 threads to an execution unit
    struct SCase {
        uint32_t Pressure;
        uint32_t ScratchRegisters;
        uint32_t CycleRatio;
        bool Expected;
    };
    // Half as much again on 85 registers is 127.5, which fits into 128, while 86 gives 129 and
    // does not. With 5 threads the ratio must reach 2 * 5 = 10, so 9 fails, and a large ratio
    // cannot make up for a spilled register.
    const SCase cases[] = {
        {85, 0, 10, true}, {86, 0, 10, false}, {40, 0, 9, false}, {40, 0, 400, true}, {40, 1, 400, false},
    };
    for (const SCase& each : cases) {
        EXPECT_EQ(Simd32PaysOff(each.Pressure, each.ScratchRegisters, each.CycleRatio, limits), each.Expected)
            << each.Pressure << " registers, " << each.ScratchRegisters << " spilled, ratio " << each.CycleRatio;
    }
}

// The rules that the program decides on Welk, as the passes leave it. Without threads to wait for, the cost alone never
// stands in the way of SIMD32.
TEST(PixelWidths, WelkWidthsFollowTheProgram)
{
    constexpr char kDeclarations[] = "ps_5_0; dcl_resource_texture2d (float, float, float, float) t0;"
                                     "dcl_resource_texturecube (float, float, float, float) t1; dcl_sampler s0, "
                                     "mode_default; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;";
    struct SCase {
        const char* Name;
        const char* Program;
        bool HasSimd16;
        bool HasSimd32;
    };
    // Any control flow costs SIMD32, as does a gradient sample of a cube. SIMD16 is lost only when
    // a gradient sample stands inside control flow, or when there is a call.
    const SCase cases[] = {
        {"straight code", "sample_d r0, v0, t0, s0, v0, v0; mov o0, r0; ret", true, true},
        {"a sample with gradients of a cube", "sample_d r0, v0, t1, s0, v0, v0; mov o0, r0; ret", true, false},
        {"a branch", "mov o0, v0; if_nz v0.x; mov o0, l(1.0, 1.0, 1.0, 1.0); endif; ret", true, false},
        {"a sample with gradients in a branch",
         "mov o0, v0; if_nz v0.x; sample_d r0, v0, t0, s0, v0, v0; mov o0, r0; endif; ret", false, false},
        {"a sample with gradients in a loop",
         "mov r1.x, l(0); loop; uge r1.y, r1.x, l(2); breakc_nz r1.y; sample_d r0, v0, t0, s0, v0, v0;"
         "iadd r1.x, r1.x, l(1); endloop; mov o0, r0; ret",
         false, false},
        {"a call", "mov o0, v0; if_nz v0.x; call l1; endif; ret; label l1; mov o0, l(1.0, 1.0, 1.0, 1.0); ret", false,
         false},
    };
    SKernelRig rig("welk");
    // With no threads the required ratio is 2 * 0 = 0, which any program reaches, so only the
    // program's structure decides in the loop below.
    rig.Hardware.Platform.Compiler.ThreadsPerExecutionUnit = 0;
    // The calls and loops stay in the program.
    rig.Passes.Disable(ShaderPass::InlineSubroutines);
    // The loop runs just twice and could be unrolled into straight code, which would then get the
    // widths of the first row.
    rig.Passes.Disable(ShaderPass::UnrollLoops);
    for (const SCase& each : cases) {
        SCOPED_TRACE(each.Name);
        const auto program = rig.Compile(std::string(kDeclarations) + each.Program);
        ASSERT_TRUE(program);
        const SPixelKernelDescription& kernel = program->Description().Pixel;
        EXPECT_TRUE(kernel.Simd8.IsPresent);
        EXPECT_EQ(kernel.Simd16.IsPresent, each.HasSimd16);
        EXPECT_EQ(kernel.Simd32.IsPresent, each.HasSimd32);
    }

    // Waits that the threads of an execution unit fill leave the straight program without SIMD32.
    rig.Hardware.Platform.Compiler.ThreadsPerExecutionUnit = 1000;
    // With 1000 threads the required ratio is 2000. The straight program had SIMD32 a moment ago,
    // so losing it now is due to this limit alone, and SIMD16 must not be affected.
    const auto waiting = rig.Compile(std::string(kDeclarations) + cases[0].Program);
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->Description().Pixel.Simd16.IsPresent);
    EXPECT_FALSE(waiting->Description().Pixel.Simd32.IsPresent);
}

} // namespace
} // namespace Tests
