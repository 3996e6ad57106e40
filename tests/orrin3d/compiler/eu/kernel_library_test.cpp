/*
 * Emits short instruction sequences into a test kernel, runs a pass or resolver over them, and
 * compares the resulting fields, order or packed size with values worked out by hand. Column lists
 * one field across the whole kernel, so an expectation also covers the instructions that must stay
 * as they were. Labels and call sites are registered during emission and become distances only
 * when resolved, so emission comes first. The binding-table tests query contexts made for a shader
 * stage and emit no code.
 */
#include "orrin3d/compiler/eu/comparison_patch.h"
#include "orrin3d/compiler/eu/stage_contexts.h"
#include "orrin3d/shaders/compute_shader.h"
#include "tests/orrin3d/compiler/eu/kernel_fixture.h"

namespace Tests {
namespace {

using testing::ElementsAre;

template <typename T = uint32_t>
std::vector<T> Column(const STestKernel& kernel, SField field)
{
    std::vector<T> values;
    for (const SEUInstruction& instruction : kernel.GetInstructions()) {
        values.push_back(instruction.Get<T>(field));
    }
    return values;
}

TEST(KernelLibrary, SwitchesThreadsWhereTheHardwareNeedsIt)
{
    STestKernel k(Generation::Welk);
    k.Adapter.Set(Platform::Workaround::ThreadSwitchOnIndirectMessageWrite);
    k.Emit(k.Align1(Mov, 1, Cr0(), Imm(0)).Atomic());
    // A length of 4 from bit 25 up and a payload from m2 make each message cover m2 to m5. Only
    // the indirect write to m4 falls inside, so it expects 2, while the direct write to m4 and the
    // indirect one to m6 expect 0. The control register write expects 2 although it was emitted as
    // atomic.
    for (const auto& [message, source] : {std::pair{4u, Indirect(0)}, {4u, Grf(1)}, {6u, Indirect(0)}}) {
        k.Emit(k.Align1(Mov, 8, Mrf(message), source));
        k.Emit(k.Align1(Send, 8, Null(), Mrf(2), Imm(4 << 25)));
    }
    EXPECT_THAT(Column(k, EUField::ThreadControl), ElementsAre(2, 2, 0, 0, 0, 0, 0));
}

TEST(KernelLibrary, UpperQuartersNameTheLowerFlag)
{
    STestKernel k(Generation::Ryss_0);
    k.Emit(k.Align1(Mov, 8).Quarter(1).Predicate(3));
    // Quarter 2 starts at channel 16 and a flag subregister holds 16 bits, so flag 3 is encoded as
    // 2 here; quarter 1 keeps 3.
    k.Emit(k.Align1(Mov, 8).Quarter(2).Predicate(3));
    EXPECT_THAT(Column(k, EUField::Flag), ElementsAre(3, 2));
}

TEST(KernelLibrary, ResolvesStructuredFlow)
{
    enum Label : uint32_t { Head = 1, AfterElse, AfterEndif, AfterLoop };
    for (const Generation generation : {Generation::Welk, Generation::Ryss_0}) {
        STestKernel k(generation);
        const bool isWelk = generation == Generation::Welk;
        // Welk keeps the distance of these opcodes in a field of its own, while Break and Jmpi use
        // JumpIP on both generations. Distances count two per instruction: the If at 0 reaches the
        // label at 3 with 6.
        const auto jump = [&](EUOpcode opcode, Label label) {
            return isWelk ? k.Align1(opcode, 8).JumpTarget(label) : k.Align1(opcode, 8).JumpIP(label);
        };
        k.RegisterLabel(Head);
        k.Emit(jump(If, AfterElse).UpdateIP(AfterEndif));
        k.Emit(jump(Endif, AfterElse));
        k.Emit(jump(Else, AfterEndif));
        k.RegisterLabel(AfterElse);
        k.Emit(k.Align1(Break, 8).JumpIP(AfterEndif).UpdateIP(AfterLoop));
        k.Emit(jump(Endif, AfterEndif));
        k.RegisterLabel(AfterEndif);
        k.Emit(jump(While, Head));
        k.RegisterLabel(AfterLoop);
        // A second registration at 6 must not move the label: the While at 5 still expects -10,
        // the way back to 0.
        k.RegisterLabel(Head);
        // Jmpi counts from the instruction behind it, so from 7 back to 3 gives -8. Label 99 is
        // never registered, and this opcode then keeps its value without failing the resolver.
        k.Emit(k.Align1(Jmpi, 1).JumpIP(AfterElse));
        k.Emit(k.Align1(Jmpi, 1).JumpIP(99));
        ASSERT_EQ(k.ResolveLabels(), Status::Success);

        if (isWelk) {
            EXPECT_THAT(Column<int16_t>(k, EUField::WelkJumpCount), ElementsAre(6, 2, 6, 0, 2, -10, 0, 0));
            EXPECT_THAT(Column<int16_t>(k, EUField::JumpIP), ElementsAre(0, 0, 0, 2, 0, 0, -8, 99));
        } else {
            // The Endif at 1 and the Break at 3 name labels two instructions ahead, yet expect 2
            // instead of 4: they land just before the label, on the Else at 2 and the Endif at 4.
            EXPECT_THAT(Column<int16_t>(k, EUField::JumpIP), ElementsAre(6, 2, 6, 2, 2, -10, -8, 99));
            EXPECT_EQ(k[0].Get(EUField::UpdateIP), 10u);
        }
        // Welk leaves the loop at the label at 6, three instructions on; Ryss_0 goes to the While
        // at 5, two on.
        EXPECT_EQ(k[3].Get(EUField::UpdateIP), isWelk ? 6u : 4u);
    }
}

// An unknown label fails; a distant one, which no relay can carry so short a reach, also says why.
TEST(KernelLibrary, RefusesUnknownAndDistantLabels)
{
    for (const auto& [label, expected] : {std::pair{1u, Status::Failed | Status::OutOfReach}, {2u, Status::Failed}}) {
        STestKernel k(Generation::Ryss_0, {.MaxBranchDistance = 2});
        // Label 1 ends up two instructions ahead, a distance of 4 against the limit of 2.
        k.Emit(k.Align1(Else, 8).JumpIP(label));
        k.EmitFiller();
        k.RegisterLabel(1);
        EXPECT_EQ(k.ResolveLabels(), expected);
    }
}

TEST(KernelLibrary, ResolvesATargetHeldInARegister)
{
    // The branch at 2 reads its target from r5.1, so the resolver has to patch the move that loads
    // it, counting from the branch and not from the move. Two instructions are 4 units on Ryss_0,
    // stored in both halves of the immediate, and 32 bytes on Ryss_5. The move to r5.2 holds the
    // same 7 but must keep it, as the branch does not read it.
    for (const auto& [generation, expected] : {std::pair{Generation::Ryss_0, 0x00040004u}, {Generation::Ryss_5, 32u}}) {
        STestKernel k(generation);
        k.Emit(k.Align1(Mov, 1, Grf(5, 1), Imm(7)));
        k.Emit(k.Align1(Mov, 1, Grf(5, 2), Imm(7)));
        k.Emit(k.Align1(Brc, 8, Null(), Grf(5, 1)));
        k.EmitFiller();
        k.RegisterLabel(7);
        ASSERT_EQ(k.ResolveLabels(), Status::Success);
        EXPECT_EQ(k[0].Words[3], expected);
        EXPECT_EQ(k[1].Words[3], 7u);
    }
}

TEST(DependencyControl, HintsOnlyAtIndependentWritesOfOneRegister)
{
    STestKernel k(Generation::Ryss_0);
    // BeginKernel starts afresh, so each pair sits at 0 and 1. The two hints are only meaningful
    // together, so the helper checks that they are set or absent as a pair.
    const auto hints = [&](const SEUInstruction& first, const SEUInstruction& second) {
        k.BeginKernel({});
        k.Emit(first);
        k.Emit(second);
        k.ApplyDependencyControl();
        EXPECT_EQ(k[0].Has(EUField::NoDependencyClear), k[1].Has(EUField::NoDependencyCheck));
        return k[0].Has(EUField::NoDependencyClear);
    };
    const SEUInstruction x = k.Align16(Mov, 8, Grf(5).Mask(1), Grf(1));
    EXPECT_TRUE(hints(x, k.Align16(Mov, 8, Grf(5).Mask(2), Grf(4))));
    EXPECT_FALSE(hints(x, k.Align16(Mov, 8, Grf(5).Mask(2), Grf(5))));
    EXPECT_FALSE(hints(x, k.Align16(Mov, 8, Grf(6).Mask(2), Grf(4))));
    EXPECT_FALSE(hints(x, k.Align16(Mov, 8, Grf(5).Mask(2), Grf(4)).Predicate(0)));
    EXPECT_FALSE(hints(x, k.Align16(Math, 8, Grf(5).Mask(2), Grf(4))));
    // Here the second source overlaps the destination less visibly: eight dwords two apart run
    // from r4 into r5, and in the next case a move of 16 channels writes r5 and r6 while reading
    // r6.
    EXPECT_FALSE(hints(k.Align1(Mov, 8, Grf(5), Grf(1)), k.Align1(Mov, 8, Grf(5), Grf(4).Region(16, 8, 2))));
    EXPECT_FALSE(hints(k.Align1(Mov, 16, Grf(5), Grf(1)), k.Align1(Mov, 16, Grf(5), Grf(6).Scalar())));
}

// A sampler message of one register that answers with one.
constexpr uint32_t kOneRegisterMessage = 0x02100000;

TEST(DependencyControl, GathersAtomicSendsBeforeTheNextOrdinaryOne)
{
    STestKernel k(Generation::Ryss_0);
    // Each send answers in a register of its own from a payload of its own, which the fillers neither read nor write.
    for (uint32_t reg = 10; const char kind : std::string_view("a-a-a-aa-s-a-a")) {
        ++reg;
        kind == '-' ? k.EmitFiller(reg)
                    : k.Emit(k.Align1(Send, 8, Grf(reg), Grf(reg + 40), Imm(kOneRegisterMessage))
                                 .To(SharedFunction::Sampler)
                                 .Atomic(kind == 'a'));
    }
    k.ApplyDependencyControl();
    // The fillers 12, 14, 16 and 19 move ahead, so the five atomic sends stand together right
    // before the ordinary send to r20. Behind it no ordinary send follows, so 21 to 24 keep their
    // order.
    EXPECT_THAT(Column(k, EUField::DstRegister), ElementsAre(12, 14, 16, 19, 11, 13, 15, 17, 18, 20, 21, 22, 23, 24));
}

TEST(DependencyControl, KeepsAnAtomicSendBeforeWhatReadsOrOverwritesItsRegisters)
{
    STestKernel k(Generation::Ryss_0);
    // The atomic send answers in r10 from a payload in r20, the ordinary one in r11 from r21.
    const auto order = [&](const SEUInstruction& between) {
        k.BeginKernel({});
        k.Emit(k.Align1(Send, 8, Grf(10), Grf(20), Imm(kOneRegisterMessage)).To(SharedFunction::Sampler).Atomic());
        k.Emit(between);
        k.Emit(k.Align1(Send, 8, Grf(11), Grf(21), Imm(kOneRegisterMessage)).To(SharedFunction::Sampler));
        k.ApplyDependencyControl();
        return Column<EUOpcode>(k, EUField::Opcode);
    };
    // Only the first instruction is independent and may pass the atomic send. The others read its
    // response, overwrite its payload, overwrite its response, or change the control flow.
    EXPECT_THAT(order(k.Align1(Mov, 8, Grf(30), Grf(2))), ElementsAre(Mov, Send, Send));
    EXPECT_THAT(order(k.Align1(Mov, 8, Grf(30), Grf(10))), ElementsAre(Send, Mov, Send));
    EXPECT_THAT(order(k.Align1(Mov, 8, Grf(20), Grf(2))), ElementsAre(Send, Mov, Send));
    EXPECT_THAT(order(k.Align1(Mov, 8, Grf(10), Grf(2))), ElementsAre(Send, Mov, Send));
    EXPECT_THAT(order(k.Align1(Jmpi, 1, Null(), Imm(2))), ElementsAre(Send, Jmpi, Send));
}

TEST(ComparisonPatch, ReplacesPlaceholdersInPackedCodeUpToTheLimit)
{
    STestKernel k(Generation::Ryss_0);
    k.EmitFiller();
    for (const EUCondition condition : {EUCondition::Placeholder, EUCondition::Equal, EUCondition::Placeholder}) {
        k.Emit(k.Align1(Cmp, 8, Null().As(F), Grf(1).As(F), ImmF(1)).Condition(condition));
    }
    // The filler packs to 8 bytes and the three comparisons keep 16 each, so the patch has to step
    // over mixed lengths. Its limit of 3 instructions ends at the Equal comparison, and the last
    // placeholder stays.
    ASSERT_EQ(k.CompactKernel(), 56u);
    PatchComparisonFunction(std::as_writable_bytes(k.GetInstructions()), 3, CompareFunction::LessEqual);
    EXPECT_THAT(k.Listing(), testing::ContainsRegex("cmp\\.le\\..*cmp\\.z\\..*cmp\\.tmp\\."));
}

TEST(CodeGeneratorContext, KeepsBlockEndsInStepWithTheCode)
{
    STestKernel k(Generation::Ryss_0);
    for (const uint32_t length : {0, 1, 0, 3}) {
        for (uint32_t index = 0; index < length; ++index) {
            k.EmitFiller();
        }
        k.RecordBlockEnd();
    }
    k.InsertCallBeforeLastInstruction();
    k.EnableDoublePrecisionMode();
    k.EnableDoublePrecisionMode();
    k.InsertBlockEnd(5);
    ASSERT_EQ(k.ResolveLabels(), Status::Success);
    EXPECT_THAT(Column<EUOpcode>(k, EUField::Opcode), ElementsAre(Add, Add, Add, Call, Add, Or));
    EXPECT_THAT(k[3].Words, ElementsAre(0x0020022C, 0x20000084, 0x00450000, 2));
    // A block end is the index of the block's last instruction, and empty blocks add none, so
    // recording leaves 0 and 3. The inserted call moves the 3 to 4, and 5 is the Or, which appears
    // once although the mode is enabled twice.
    EXPECT_THAT(k.TakeBlockEnds(), ElementsAre(0, 4, 5));
}

// Two interfaces list the same tables, and each of their calls has copies of the bodies behind it: each call site
// has distances of its own, to its own copies, and past them to where they return for an element without an instance.
TEST(CodeGeneratorContext, InterfaceCallsReachTheirBodiesInTheCompactedKernel)
{
    for (const auto& [generation, scale] : {std::pair{Generation::Ryss_0, 1u}, {Generation::Ryss_5, 8u}}) {
        STestKernel k(generation);
        k.BeginKernel({.Variant = 1});
        k.EmitFiller();
        for (const uint32_t interfaceId : {3, 4}) {
            k.AddInterfaceCallSite(interfaceId, 0, 100 + interfaceId);
            k.Emit(k.Align1(Brd, 8, Null(), Grf(4)));
            for (const uint32_t body : {10, 11}) {
                k.AddFunctionBody(interfaceId, 0, body);
                k.EmitFiller();
            }
            k.AddReturnPoint(100 + interfaceId);
        }
        k.EmitFiller();
        // Six fillers of 8 bytes and two branches of 16 make 80. The first branch starts at byte
        // 8, its bodies at 24 and 32 and its return point at 40, so the distances are 16, 24 and
        // 32 bytes: 2, 3 and 4 in units of 8 on Ryss_0, plain bytes on Ryss_5.
        ASSERT_EQ(k.CompactKernel(), 80u);

        CShaderLinkage linkage;
        for (const uint32_t body : {10, 11, 12, 20, 21}) {
            linkage.DeclareFunctionBody(body);
        }
        // A table's position is the call site, so site 0 calls body 10 or 11 and site 1 body 20 or
        // 21. The kernel has copies for site 0 only.
        ASSERT_EQ(linkage.DeclareFunctionTable(0, std::array{10u, 20u}), Status::Success);
        ASSERT_EQ(linkage.DeclareFunctionTable(1, std::array{11u, 21u}), Status::Success);
        ASSERT_EQ(linkage.DeclareInterface(3, 1, 2, std::array{0u, 1u}), Status::Success);
        ASSERT_EQ(linkage.DeclareInterface(4, 1, 2, std::array{0u, 1u}), Status::Success);
        ASSERT_EQ(k.ResolveInterfaceCalls(linkage), Status::Success);
        const auto distances = [&](uint32_t interfaceId, uint32_t callSite, uint32_t table) {
            return linkage.FindInterface(interfaceId)->CallSites[callSite].Records[table];
        };
        for (const uint32_t interfaceId : {3, 4}) {
            EXPECT_THAT(distances(interfaceId, 0, 0), ElementsAre(0, 2 * scale, 0, 0));
            EXPECT_THAT(distances(interfaceId, 0, 1), ElementsAre(0, 3 * scale, 0, 0));
            EXPECT_THAT(linkage.FindInterface(interfaceId)->CallSites[0].Unbound, ElementsAre(0, 4 * scale, 0, 0));
            // A call site that this kernel does not call passes the call by.
            EXPECT_THAT(distances(interfaceId, 1, 1), ElementsAre(0, 2 * scale, 0, 0));
        }

        // Body 12 is declared in the linkage, but the kernel holds no copy of it, so the call
        // cannot be resolved.
        linkage.FindInterface(3)->CallSites[0].Bodies[1] = 12;
        EXPECT_EQ(k.ResolveInterfaceCalls(linkage), Status::Failed);
    }
}

TEST(StageContexts, LayOutTheBindingTable)
{
    using Context = COrvCodeGeneratorContext;
    using enum ShaderStage;
    constexpr Generation kWelk = Generation::Welk, kRyss = Generation::Ryss_0;
    const struct {
        Generation On;
        ShaderStage Stage;
        uint32_t (Context::*Query)(uint32_t) const;
        uint32_t Index;
        uint32_t Expected;
        bool Indexed = false;
    } cases[] = {
        {kWelk, Vertex, &Context::GetResourceBindingTableIndex, 0, 17},
        {kWelk, Vertex, &Context::GetConstantBufferBindingTableIndex, 2, 3},
        {kWelk, Geometry, &Context::GetResourceBindingTableIndex, 13, 15},
        {kWelk, Geometry, &Context::GetResourceBindingTableIndex, 14, 17},
        {kWelk, Geometry, &Context::GetStreamOutputTargetBindingTableIndex, 1, 14},
        {kWelk, Geometry, &Context::GetRegisterElementOffset, 5, 4},
        {kWelk, Pixel, &Context::GetRenderTargetBindingTableIndex, 1, 10, true},
        {kWelk, Compute, &Context::GetUAVBindingTableIndex, 1, 11},
        {kRyss, Pixel, &Context::GetConstantBufferBindingTableIndex, 0, 130, true},
        {kRyss, Pixel, &Context::GetRenderTargetBindingTableIndex, 1, 14},
        {kRyss, Pixel, &Context::GetTraceCounterSurfaceIndex, 0, 18},
        {kRyss, Compute, &Context::GetUAVCounterBindingTableIndex, 1, 150, true},
        {kRyss, Hull, &Context::GetTraceBufferSurfaceIndex, 0, 9},
        {kRyss, Hull, &Context::GetRegisterNumber, 5, 2},
    };
    // Rows without indexing can be added up by hand. On Ryss_0 a pixel shader has base 1, five
    // resources, three constant buffers and two views with a counter each, so target 0 is at 13
    // and target 1 at 14. In the geometry rows with the workaround, resources 13 and 14 land at 15
    // and 17, stepping over 16.
    for (const auto& row : cases) {
        Platform::SAdapterInfo adapter = MakeAdapter(row.On);
        adapter.Set(Platform::Workaround::GeometryBindingTableGaps);
        const SStageDeclarations shader = {.BindingBase = 1,
                                           .ResourceCount = 5,
                                           .ConstantBufferCount = 3,
                                           .UAVCount = 2,
                                           .IndexesResources = row.Indexed,
                                           .IndexesConstantBuffers = row.Indexed,
                                           .RenderTargetCount = 4,
                                           .StreamOutputBufferCount = 2};
        const auto context = CreateCodeGeneratorContext(row.Stage, adapter, {}, shader);
        EXPECT_EQ((*context.*row.Query)(row.Index), row.Expected) << "row " << &row - cases;
    }
    EXPECT_EQ(CreateCodeGeneratorContext(Hull, MakeAdapter(kWelk), {}, {}), nullptr);
    EXPECT_EQ(CreateCodeGeneratorContext(Pixel, MakeAdapter(Generation::Sarn), {}, {}), nullptr);
}

TEST(StageContexts, CountUpToAShadersHighestDeclarations)
{
    CComputeShader shader(ShaderLevel{});
    shader.DeclareResource(4, ResourceDimension::Buffer, ResourceReturnType::SInt);
    shader.DeclareConstantBuffer(2);
    shader.DeclareTypedUnorderedAccessView(1, ResourceDimension::Buffer, ResourceReturnType::UInt);
    shader.DeclareRawSharedMemory(0, 64);
    const Platform::SAdapterInfo adapter = MakeAdapter(Generation::Welk);
    // Undeclared lower slots still take room: resource 4 counts as five and constant buffer 2 as
    // three, so behind base 1 the first view lands at 1 + 5 + 3 = 9.
    const auto context = CreateCodeGeneratorContext(shader.GetStage(), adapter, {}, DescribeShader(shader, 1));
    EXPECT_EQ(context->GetUAVBindingTableIndex(0), 9u);
    // Behind view 1's counter at 12 and the shared memory at 13.
    EXPECT_EQ(context->GetScratchBindingTableIndex(), 14u);
    EXPECT_EQ(context->GetHighestTextureIndex(), 4u);
    EXPECT_EQ(context->GetResourceReturnType(4), ResourceReturnType::SInt);
}

} // namespace
} // namespace Tests
