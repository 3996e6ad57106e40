/*
 * Checks how a state processor's cache compiles, shares, uploads and trims kernels and small state
 * objects. The fixture builds a context around a processor that owns a real cache; tests acquire
 * shaders from text, bind them by hand, and compare the bytes mapped from the general heap with
 * the program's code. Pointer equality stands for "not compiled again", and an equal heap address
 * for "not uploaded again". Several tests invalidate the heap midway: programs and entries outlive
 * that, uploaded copies do not, so a kernel has to be selected or looked up again before its
 * address means anything.
 */
#include "orrin3d/kernels/domain_kernel_program.h"
#include "orrin3d/kernels/system/system_kernel_program.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/state/cache/kernel_entry.h"
#include "orrin3d/state/cache/state_cache.h"
#include "orrin3d/transport/resource_manager.h"
#include "tests/orrin3d/context/context_rig.h"
#include "tests/orrin3d/kernels/kernel_rig.h"

namespace Tests {
namespace {

using namespace Orrin3D;

// The real cache, without an emission to drive it.
class CCachingStateProcessor : public ::Test::CSilentStateProcessor {
public:
    using CSilentStateProcessor::CSilentStateProcessor;

    // MakeContext hands this function itself to CContext::Create, so its signature has to stay the
    // one that call takes.
    static Status Create(CContextBase& context, Plinth::CRef<CPublicStateProcessor>& processor)
    {
        return CreateObject<CCachingStateProcessor>(processor, context);
    }

    // The cache is made first because the base class takes it as an argument; if making it fails,
    // the base is never initialised.
    Status Initialize()
    {
        Plinth::CRef<CStateProcessorCache> cache;
        RETURN_IF_FAILED(CreateStateProcessorCache(*this, cache));
        return CPublicStateProcessor::Initialize(cache);
    }
};

// The parameter is a profile name, from which m_Rig is built. GoogleTest constructs the fixture
// anew for every test, so each starts with its own rig and context.
class KernelCache : public testing::TestWithParam<const char*> {
protected:
    // A failed creation is recorded without ending the test, and whatever the reference then holds
    // is returned.
    Plinth::CRef<CContext> MakeContext(ContextKind kind)
    {
        Plinth::CRef<CContext> context;
        EXPECT_OK(CContext::Create(*m_Rig.Device, m_Rig.Adapter, kind, CCachingStateProcessor::Create, context));
        return context;
    }

    CPublicStateProcessor& State() const { return m_Context->GetStateProcessor(); }
    // The result can be empty: a shader that the processor refuses shows up as a null reference
    // and not as a status. Acquiring one text twice gives two shaders, each with its own place in
    // the heap.
    Plinth::CRef<CShader> Acquire(const char* text)
    {
        return State().AcquireShader(Translate(text, m_Rig.Adapter).Get());
    }

    // Does by hand what a draw would need for one stage: binds the shader, marks the stage as
    // present and selects its kernel. Other stages are not selected again, so after a change of
    // hull shader the caller must select the domain kernel itself.
    static Status Bind(CPublicStateProcessor& state, CShader& shader)
    {
        switch (shader.GetStage()) {
        case ShaderStage::Vertex:
            state.Bindings().SetVertexShader(static_cast<CVertexShader*>(&shader));
            break;
        case ShaderStage::Hull:
            state.Bindings().SetHullShader(static_cast<CHullShader*>(&shader));
            break;
        case ShaderStage::Domain:
            state.Bindings().SetDomainShader(static_cast<CDomainShader*>(&shader));
            break;
        // Everything else is cast to a pixel shader unchecked, so pass only vertex, hull, domain
        // or pixel shaders.
        default:
            state.Bindings().SetPixelShader(static_cast<CPixelShader*>(&shader));
        }
        // Has to be set before the selection below, since nothing else in these tests derives it.
        state.Record().Derived.Presence.Bound[shader.GetStage()] = true;
        return state.Cache().SelectKernel(shader.GetStage());
    }

    // Null while the shader has no kernel entry. The pointer does not own the program, so a test
    // that compares it after the entry may have changed keeps a counted reference instead.
    static const CKernelProgram* ProgramOf(const CShader& shader)
    {
        return shader.KernelEntry ? &static_cast<CKernelProgramCacheData&>(*shader.KernelEntry).Program() : nullptr;
    }

    // Looks at the address of the kernel now selected for the stage, so the shader must be the
    // last one bound there and must have a program.
    static bool HeapHolds(const CPublicStateProcessor& state, const CShader& shader)
    {
        const std::span<const std::byte> code = ProgramOf(shader)->GetCode();
        const std::byte* heap = state.Memory().GetHeap(HeapKind::General)->GetMapping();
        return std::equal(code.begin(), code.end(), heap + state.Cache().GetKernelAddress(shader.GetStage()));
    }

    ::Test::SDeviceRig m_Rig{GetParam()};
    // Declared after m_Rig because MakeContext reads the rig, and members are initialised in the
    // order of their declaration.
    Plinth::CRef<CContext> m_Context = MakeContext(ContextKind::Immediate);
};

// The profile name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(, KernelCache, testing::ValuesIn(kProfiles), [](const auto& each) { return each.param; });

TEST_P(KernelCache, SecondBindCompilesAndUploadsNothing)
{
    const auto first = Acquire(kMoveVertexShader), second = Acquire(kMoveVertexShader);
    // The program exists before the first bind. Holding a reference keeps it alive, so that the
    // comparison near the end cannot match a new program at a reused address.
    const Plinth::CRef<const CKernelProgram> program = ProgramOf(*first);
    ASSERT_TRUE(program);
    EXPECT_OK(Bind(State(), *first));
    const uint32_t address = State().Cache().GetKernelAddress(ShaderStage::Vertex);
    EXPECT_OK(Bind(State(), *second));
    // The second shader has a place of its own, so coming back to the first address below shows
    // that the earlier upload was found again.
    EXPECT_NE(State().Cache().GetKernelAddress(ShaderStage::Vertex), address);
    EXPECT_OK(Bind(State(), *first));
    EXPECT_EQ(State().Cache().GetKernelAddress(ShaderStage::Vertex), address);
    EXPECT_TRUE(HeapHolds(State(), *first));

    // A heap that starts over gets the same program again.
    State().Memory().InvalidateHeap(HeapKind::General);
    const auto other = Acquire(kColorPixelShader);
    EXPECT_OK(Bind(State(), *other));
    EXPECT_OK(Bind(State(), *first));
    // Both are checked after both uploads, which also shows that neither overwrote the other.
    EXPECT_TRUE(HeapHolds(State(), *first) && HeapHolds(State(), *other));
    EXPECT_EQ(program, ProgramOf(*first));

    // A pixel shader, whose kernel follows the state as well, keeps its kernel when bound again in the same state.
    const CKernelProgram* const pixelProgram = ProgramOf(*other);
    const uint32_t pixelAddress = State().Cache().GetKernelAddress(ShaderStage::Pixel);
    EXPECT_OK(Bind(State(), *other));
    EXPECT_EQ(ProgramOf(*other), pixelProgram);
    EXPECT_EQ(State().Cache().GetKernelAddress(ShaderStage::Pixel), pixelAddress);
}

// The compiled program is shared between contexts, while the entry that records where it lies in a
// heap is not.
TEST_P(KernelCache, DeferredContextSharesTheProgramButNotTheHeap)
{
    const auto shader = Acquire(kColorPixelShader);
    EXPECT_OK(Bind(State(), *shader));
    const auto deferred = MakeContext(ContextKind::Deferred);
    CPublicStateProcessor& state = deferred->GetStateProcessor();
    // A shader has a single KernelEntry field, so the second context works on a clone with an
    // entry of its own.
    const auto copy = state.AcquireShader(shader->Clone().Get());
    EXPECT_EQ(ProgramOf(*copy), ProgramOf(*shader));
    EXPECT_NE(copy->KernelEntry, shader->KernelEntry);

    // Releasing the immediate context's kernel first shows that the clone does not depend on that
    // entry or its upload.
    State().Cache().ReleaseKernel(*shader);
    EXPECT_OK(Bind(state, *copy));
    EXPECT_TRUE(HeapHolds(state, *copy));
}

// Only Ryss has double precision; raw and structured buffers every processor reads.
TEST_P(KernelCache, AShaderThatNeedsAFeatureThatTheProcessorLacksIsRefused)
{
    // The same body serves every variant, so that the global flags, and in the last case the
    // shader model, are all that can decide the outcome.
    const std::string body = "dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret";
    const bool isRyss = State().Environment().IsRyss();
    EXPECT_EQ(static_cast<bool>(Acquire(("vs_4_1; dcl_globalFlags enableDoublePrecisionFloatOps; " + body).c_str())),
              isRyss);
    EXPECT_TRUE(
        Acquire(("vs_4_1; dcl_globalFlags refactoringAllowed | enableRawAndStructuredBuffers; " + body).c_str()));
    EXPECT_TRUE(Acquire(("vs_4_1; dcl_globalFlags refactoringAllowed; " + body).c_str()));
    // Shader model 5 is tried on Ryss alone; the Welk profile ends at 4.1.
    if (isRyss) {
        EXPECT_TRUE(Acquire(("vs_5_0; dcl_globalFlags enableDoublePrecisionFloatOps; " + body).c_str()));
    }
}

TEST_P(KernelCache, FailedCompileFailsTheSelection)
{
    // The clip and cull distances add up to 4 + 4 + 1 = 9, one more than the eight that Direct3D
    // allows. The shader is still acquired; the failure surfaces when its kernel is selected.
    const auto shader = Acquire("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position;"
                                "dcl_output_siv o1.xyzw, clip_distance; dcl_output_siv o2.xyzw, clip_distance;"
                                "dcl_output_siv o3.x, cull_distance; mov o0, v0; ret");
    ASSERT_TRUE(shader);
    EXPECT_EQ(Bind(State(), *shader), Status::Failed);
    // A failed selection must leave no kernel current, or a draw could run one that belongs to
    // another shader.
    EXPECT_EQ(State().Cache().GetCurrentKernel(ShaderStage::Vertex), nullptr);
}

TEST_P(KernelCache, ScratchSpaceIsKeptAndNamedByTheStage)
{
    // The relative index keeps the array in memory. Its 40 registers hold a vector for both
    // vertices of a thread, 32 bytes each, so 1,280 bytes, which no longer fit in 1 KiB.
    const auto shader =
        Acquire("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1;"
                "dcl_indexableTemp x0[40], 4; mov r0, v0; mov x0[r0.x + 0], v0; mov o0, x0[r0.y + 0]; ret");
    EXPECT_OK(Bind(State(), *shader));
    // Fills the stage's command image from the selected kernel, so it follows the bind and
    // precedes the scratch assignment, whose results are read from the same image.
    EXPECT_OK(State().Cache().ProgramStage(ShaderStage::Vertex));
    State().Record().Derived.MaxThreads[ShaderStage::Vertex] = 2;
    const auto& command = State().Record().Images.VertexStage;
    EXPECT_OK(State().Cache().AssignScratchSpace());
    const uint32_t base = command.Get(command.ScratchBase);
    EXPECT_NE(base, 0u);
    EXPECT_EQ(command.Get(command.ScratchSize), 1u); // 40 registers take 2 KiB.
    // The field counts in units of 64 bytes: a kernel at address 448 is stored as 7.
    EXPECT_EQ(command.Get(command.KernelStart) * 64, State().Cache().GetKernelAddress(ShaderStage::Vertex));
    // With nothing changed, a second assignment must keep the space it has.
    EXPECT_OK(State().Cache().AssignScratchSpace());
    EXPECT_EQ(command.Get(command.ScratchBase), base);
}

// A hull shader of three control points whose control-point phase writes `outputs` registers of each.
std::string HullWriting(uint32_t outputs)
{
    std::string text = "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
                       "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
                       "dcl_tessellator_output_primitive output_triangle_cw;"
                       "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw;";
    for (uint32_t r = 0; r < outputs; ++r) {
        text += " dcl_output o" + std::to_string(r) + ".xyzw;";
    }
    // r0.x holds the number of the output control point, so every output register copies register
    // 0 of the input point with the same number.
    text += " dcl_temps 1; mov r0.x, vOutputControlPointID;";
    for (uint32_t r = 0; r < outputs; ++r) {
        text += " mov o" + std::to_string(r) + ", v[r0.x][0];";
    }
    // The fork phase writes four constant factors, so two of these shaders differ in nothing but
    // the number of outputs per control point.
    return text + " ret; hs_fork_phase; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
                  "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
                  "dcl_output_siv o3.x, finaltriinsidetessfactor; mov o0.x, l(1.0); mov o1.x, l(1.0);"
                  "mov o2.x, l(1.0); mov o3.x, l(1.0); ret";
}

// Of the generations that have the tessellation stages.
class TessellationKernelCache : public KernelCache {};

INSTANTIATE_TEST_SUITE_P(, TessellationKernelCache, testing::Values("ryss0", "ryss5"),
                         [](const auto& each) { return each.param; });

TEST_P(TessellationKernelCache, ADomainKernelIsCompiledOnceForEachPatchEntryItMeets)
{
    // Two registers per control point take one row and three take two, as the row counts checked
    // below show. The third shader is a separate object that writes the same entry as the second.
    const auto narrow = Acquire(HullWriting(2).c_str()), wide = Acquire(HullWriting(3).c_str()),
               alsoWide = Acquire(HullWriting(3).c_str());
    const auto domain =
        Acquire("ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
                "dcl_input_siv vpc0.x, finaltriueq0edgetessfactor; dcl_input_siv vpc1.x, finaltriveq0edgetessfactor;"
                "dcl_input_siv vpc2.x, finaltriweq0edgetessfactor; dcl_input_siv vpc3.x, finaltriinsidetessfactor;"
                "dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_output_siv o0.xyzw, position;"
                "mul o0, vDomain.xxxx, vicp[1][1]; ret");
    // Asks for the program anew on each call, so it follows the domain shader when its entry moves
    // to another program.
    const auto rowsOfAControlPoint = [&] {
        return static_cast<const CDomainShaderKernelProgram*>(ProgramOf(*domain))
            ->GetPatchEntryLayout()
            .ControlPointRows;
    };
    // Made when the shader is, for the entry that its own declarations describe, which the narrow hull shader writes.
    const Plinth::CRef<const CKernelProgram> own = ProgramOf(*domain);
    ASSERT_TRUE(own);
    // The hull shader goes first because the domain kernel is selected to suit the hull shader
    // bound at that moment.
    EXPECT_OK(Bind(State(), *narrow));
    EXPECT_OK(Bind(State(), *domain));
    EXPECT_EQ(ProgramOf(*domain), own);
    EXPECT_EQ(rowsOfAControlPoint(), 1u);

    EXPECT_OK(Bind(State(), *wide));
    // Binding the hull shader selected the hull kernel alone; this is the step that notices the
    // wider entry and compiles for it.
    EXPECT_OK(State().Cache().SelectKernel(ShaderStage::Domain));
    const Plinth::CRef<const CKernelProgram> linked = ProgramOf(*domain);
    EXPECT_NE(linked, own);
    EXPECT_EQ(rowsOfAControlPoint(), 2u);
    EXPECT_TRUE(HeapHolds(State(), *domain));

    // Bound again, with another hull shader that writes the same entry, or with either kind of hull shader once more,
    // it compiles nothing.
    EXPECT_OK(Bind(State(), *domain));
    EXPECT_OK(Bind(State(), *alsoWide));
    EXPECT_OK(State().Cache().SelectKernel(ShaderStage::Domain));
    EXPECT_EQ(ProgramOf(*domain), linked);
    // Going from narrow to wide and back shows that both programs are kept, not just the latest.
    for (const auto& [hull, program] : {std::pair{narrow, own}, {wide, linked}, {narrow, own}}) {
        EXPECT_OK(Bind(State(), *hull));
        EXPECT_OK(State().Cache().SelectKernel(ShaderStage::Domain));
        EXPECT_EQ(ProgramOf(*domain), program);
        EXPECT_TRUE(HeapHolds(State(), *domain));
    }
}

using CSystemRoutine = Plinth::CRef<CWelkSystemInstructionKernelProgramCacheData>;
using CResourceState = Plinth::CRef<CResourceStateCacheData>;

// The routine assembled on its own, with the zeros that follow every kernel.
std::vector<std::byte> SystemRoutineCode(const CPublicStateProcessor& state, uint32_t saveSurface)
{
    Plinth::CRef<CKernelProgram> program;
    EXPECT_OK(CreateSystemInstructionKernelProgram({state.Environment().Adapter, state.Environment().Hardware}, program,
                                                   saveSurface));
    std::vector<std::byte> code(program->GetCode().begin(), program->GetCode().end());
    // The bytes that resize adds are zero, so they stand for the padding and the heap comparison
    // covers it too.
    code.resize(code.size() + 2 * state.Environment().Hardware.KernelPaddingCount);
    return code;
}

bool HeapHoldsRoutine(const CPublicStateProcessor& state, const CWelkSystemInstructionKernelProgramCacheData& entry,
                      const std::vector<std::byte>& code)
{
    const std::byte* heap = state.Memory().GetHeap(HeapKind::General)->GetMapping();
    // The offset is used only if the entry still has its memory; the test for that comes first and
    // cuts the comparison short.
    return !entry.IsMemoryLost() && std::equal(code.begin(), code.end(), heap + entry.GetHeapOffset());
}

TEST_P(KernelCache, SystemRoutineIsAssembledOncePerSaveSurfaceAndUploadedAgainAfterTheHeapStartsOver)
{
    const std::vector<std::byte> code = SystemRoutineCode(State(), 0);
    const std::vector<std::byte> stateless = SystemRoutineCode(State(), kStatelessSaveSurface);
    // If both routines were alike, the heap checks below could not tell which of them was
    // uploaded.
    ASSERT_NE(code, stateless);

    CSystemRoutine routine, again, other;
    ASSERT_EQ(State().Cache().LookupSystemInstructionKernel(0, routine), Status::Success);
    EXPECT_TRUE(HeapHoldsRoutine(State(), *routine, code));
    EXPECT_EQ(routine->GetHeapOffset() % State().Environment().Hardware.Platform.Compiler.KernelAlignment, 0u);
    const uint32_t offset = routine->GetHeapOffset();
    ASSERT_EQ(State().Cache().LookupSystemInstructionKernel(0, again), Status::Success);
    EXPECT_EQ(again, routine);
    EXPECT_EQ(routine->GetHeapOffset(), offset);
    ASSERT_EQ(State().Cache().LookupSystemInstructionKernel(kStatelessSaveSurface, other), Status::Success);
    EXPECT_NE(other, routine);
    EXPECT_TRUE(HeapHoldsRoutine(State(), *other, stateless));

    State().Memory().InvalidateHeap(HeapKind::General);
    // The entry itself survives the loss of its memory; the next lookup returns the same object
    // with its code uploaded again.
    EXPECT_TRUE(routine->IsMemoryLost());
    ASSERT_EQ(State().Cache().LookupSystemInstructionKernel(0, again), Status::Success);
    EXPECT_EQ(again, routine);
    EXPECT_TRUE(HeapHoldsRoutine(State(), *routine, code));
}

TEST_P(KernelCache, ResourceStateIsAConstantBufferOfZerosSharedBySize)
{
    CResourceState small, same, whole;
    ASSERT_EQ(State().Cache().LookupResourceState(100, small), Status::Success);
    ASSERT_EQ(State().Cache().LookupResourceState(100, same), Status::Success);
    // Sizes 100 and 112 both come to seven registers, yet get separate entries: the size asked for
    // is the key, not the rounded one.
    ASSERT_EQ(State().Cache().LookupResourceState(112, whole), Status::Success);
    EXPECT_EQ(same, small);
    EXPECT_NE(whole, small);

    const CConstantBufferState& view = small->GetView();
    EXPECT_EQ(view.GetKind(), ResourceKind::ConstantBuffer);
    // In registers of 16 bytes: 100 / 16 = 6.25, rounded up to 7, which makes the 112 bytes
    // checked below.
    EXPECT_EQ(view.GetLength(), 7u);
    ASSERT_TRUE(view.GetResource());
    const CResource& buffer = *view.GetResource();
    EXPECT_GE(buffer.GetSize(), 112u);
    EXPECT_TRUE(buffer.GetUsage() & Binding::PixelConstantBuffer);
    const CPrivateResourceManager& resources = State().GetContext().GetResourceManager();
    const std::byte* bytes = resources.LockForRead(buffer);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(std::all_of(bytes, bytes + 112, [](std::byte each) { return each == std::byte{0}; }));
    EXPECT_TRUE(resources.Unlock(buffer));

    // Its state is the buffer, which a heap that starts over does not take.
    State().Memory().InvalidateHeap(HeapKind::General);
    EXPECT_FALSE(small->IsMemoryLost());
    ASSERT_EQ(State().Cache().LookupResourceState(100, same), Status::Success);
    // Comparing addresses shows that the lookup returned the very same view and built no new one.
    EXPECT_EQ(&same->GetView(), &view);
}

// Four lookups among two entries: the threshold is 4 - 2 / 2 = 3, so the entry last used at 2 is old. An old routine
// gives its memory back; an old resource state has none to give and keeps its buffer, yet counts as old.
TEST_P(KernelCache, TrimmingGivesBackTheHeapMemoryOfOldSystemRoutinesAndKeepsEveryEntry)
{
    CSystemRoutine recent, old, again;
    ASSERT_EQ(State().Cache().LookupSystemInstructionKernel(0, recent), Status::Success);
    ASSERT_EQ(State().Cache().LookupSystemInstructionKernel(kStatelessSaveSurface, old), Status::Success);
    ASSERT_EQ(State().Cache().LookupSystemInstructionKernel(0, recent), Status::Success);
    ASSERT_EQ(State().Cache().LookupSystemInstructionKernel(0, recent), Status::Success);
    EXPECT_TRUE(State().Cache().TrimStateCaches());
    EXPECT_TRUE(old->IsMemoryLost());
    EXPECT_FALSE(recent->IsMemoryLost());
    // The first call has already taken the old routine's memory, so a second one in a row finds
    // nothing more to trim.
    EXPECT_FALSE(State().Cache().TrimStateCaches());

    // A trimmed entry stays in the cache, so this lookup finds it and only has to upload its code
    // again.
    ASSERT_EQ(State().Cache().LookupSystemInstructionKernel(kStatelessSaveSurface, again), Status::Success);
    EXPECT_EQ(again, old);
    EXPECT_TRUE(HeapHoldsRoutine(State(), *old, SystemRoutineCode(State(), kStatelessSaveSurface)));

    CResourceState kept, oldState;
    // The same pattern of use as above: size 32 is looked up second and never again, so its last
    // use, 2, lies below the threshold of 3.
    for (const uint32_t size : {16u, 32u, 16u, 16u}) {
        ASSERT_EQ(State().Cache().LookupResourceState(size, size == 32 ? oldState : kept), Status::Success);
    }
    EXPECT_TRUE(State().Cache().TrimStateCaches());
    EXPECT_FALSE(oldState->IsMemoryLost());
    EXPECT_TRUE(oldState->GetView().GetResource());
}

} // namespace
} // namespace Tests
