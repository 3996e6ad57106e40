// Welk's compute kernels, which no Direct3D shader reaches: the IL is written by hand in place of a marker, and the
// kernel runs on the model of the processor.
#include "orrin3d/compiler/eu/instruction.h"
#include "orrin3d/kernels/compute_kernel_program.h"
#include "tests/orrin3d/kernels/kernel_rig.h"

#include <gmock/gmock.h>

#include <cstring>

namespace Tests {
namespace {

using namespace Orrin3D;

SILRegister Ptr(uint32_t number)
{
    return {ILRegisterType::Pointer, number};
}

void DeclarePointers(CShader& shader)
{
    for (uint32_t pointer = 0; pointer < 2; ++pointer) {
        static_cast<CComputeShader&>(shader).Description().Pointers.Declare(pointer);
    }
}

SDecodedILInstruction Op(ILOpcode opcode, std::initializer_list<SILDestination> destinations,
                         std::initializer_list<SILSource> sources)
{
    return SDecodedILInstruction(opcode, destinations, sources);
}

std::array<uint32_t, 4> WordsAt(std::span<const std::byte> code, uint32_t offset)
{
    std::array<uint32_t, 4> words;
    std::memcpy(words.data(), code.data() + offset, sizeof(words));
    return words;
}

// The kernel's second instruction jumps to the tail, whose second jumps back to the third.
TEST(WelkComputeTail, JumpsFromTheSecondInstructionToTheTailAndBack)
{
    constexpr auto kNop = static_cast<uint32_t>(EUOpcode::Nop);
    constexpr auto kMov = static_cast<uint32_t>(EUOpcode::Mov);
    struct SCase {
        const char* Name;
        uint32_t Size;
        uint32_t SecondOpcode;
        Status Expected;
    };
    constexpr SCase kCases[] = {
        {"four instructions", 64, kNop, Status::Success},
        {"two instructions", 32, kNop, Status::Failed},
        {"a second instruction that does something", 64, kMov, Status::Failed},
    };
    for (const SCase& each : kCases) {
        SCOPED_TRACE(each.Name);
        std::vector<std::byte> kernel(each.Size);
        std::memcpy(kernel.data() + 16, &each.SecondOpcode, sizeof(uint32_t));
        const std::vector<std::byte> before = kernel;
        ASSERT_EQ(AppendWelkComputeTail(kernel), each.Expected);
        if (each.Expected != Status::Success) {
            EXPECT_EQ(kernel, before);
            continue;
        }
        ASSERT_EQ(kernel.size(), each.Size + 96); // 4 + 6 instructions
        EXPECT_THAT(WordsAt(kernel, 16), testing::ElementsAre(0x00000240, 0x34001C00, 0x00001400, each.Size - 16));
        // The six instructions of the tail.
        EXPECT_THAT(WordsAt(kernel, each.Size), testing::ElementsAre(0x00818022, 0x0008738F, 0x008D0000, 0x008D0000));
        EXPECT_THAT(WordsAt(kernel, each.Size + 16),
                    testing::ElementsAre(0x10000240, 0x34001C00, 0x00001400, 0u - (each.Size - 16)));
        for (const uint32_t nop : {each.Size + 32, each.Size + 48}) {
            EXPECT_THAT(WordsAt(kernel, nop), testing::ElementsAre(0x0000007E, 0x20000000, 0, 0));
        }
        EXPECT_THAT(WordsAt(kernel, each.Size + 64), testing::ElementsAre(0x00600201, 0x20200022, 0x008D0000, 0));
        EXPECT_THAT(WordsAt(kernel, each.Size + 80),
                    testing::ElementsAre(0x07600231, 0x20001C40, 0x008D0020, 0x82000010));
    }
}

// Each channel reads the dword at its own four bytes plus 0 to 3 from bytes that all differ, through an address that
// may be unaligned, and writes it where its pointer is aligned. At offset 0 the address is aligned after all, which the
// sequence for unaligned ones must give alike.
void CheckReadsDwordsFromEveryByteOffset(const SKernelRig& rig)
{
    constexpr char kProgram[] = "cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; "
                                "dcl_temps 3; dcl_thread_group 16, 1, 1; "
                                "ishl r0.x, vThreadIDInGroupFlattened.x, l(2); bfrev r1, r0; ret";
    constexpr uint32_t kWords = 24;
    for (const uint32_t offset : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(offset);
        const std::vector<SDecodedILInstruction> replacement = {
            Op(ILOpcode::PtrCreate, {Ptr(0)}, {IL::Uav(0)}),
            Op(ILOpcode::PtrAdd, {Ptr(0)}, {Ptr(0), IL::Temp(0).Swizzled("x")}),
            Op(ILOpcode::PtrAdd, {Ptr(0)}, {Ptr(0), IL::Literal(offset)}),
            Op(ILOpcode::PtrLoad32, {IL::Temp(2).Masked(kMaskX)}, {Ptr(0).Swizzled("x")}),
            Op(ILOpcode::PtrCreate, {Ptr(1)}, {IL::Uav(1)}),
            Op(ILOpcode::PtrAdd, {Ptr(1)}, {Ptr(1), IL::Temp(0).Swizzled("x")}),
            Op(ILOpcode::PtrStore32, {Ptr(1).Masked(kMaskX)}, {IL::Temp(2).Swizzled("x")}),
        };
        const Plinth::CRef<CKernelProgram> program =
            rig.CompileReplacingBitReversal(kProgram, replacement, DeclarePointers);
        ASSERT_TRUE(program);
        SRunResources resources;
        std::vector<uint8_t> bytes(4 * kWords);
        for (uint32_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(0x11 + 7 * i);
        }
        resources.UnorderedBuffers[0].resize(kWords);
        std::memcpy(resources.UnorderedBuffers[0].data(), bytes.data(), bytes.size());
        resources.UnorderedBuffers[1].assign(kWords, 0);

        std::vector<uint32_t> expected(kWords, 0);
        const uint32_t width = program->Description().SimdWidth;
        for (uint32_t lane = 0; lane < width; ++lane) {
            std::memcpy(&expected[lane], bytes.data() + 4 * lane + offset, sizeof(uint32_t));
        }
        EXPECT_THAT(RunComputeKernel(*program, rig.Adapter, resources).at(1), testing::ElementsAreArray(expected));
    }
}

// A store goes only where its address is known to be a multiple of 4 in every channel: made of such values by sums,
// shifts by two or more and moves. Elsewhere the program does not compile.
TEST(WelkCompute, StoresOnlyWhereTheAddressIsKnownToBeAMultipleOf4)
{
    struct SCase {
        const char* Shift; // of the flattened index, in bytes
        uint32_t Offset;
        bool Compiles;
    };
    constexpr SCase kCases[] = {
        {"2", 4, true},
        {"2", 2, false},
        {"1", 0, false},
        {"3", 8, true},
    };
    const SKernelRig rig("welk");
    for (const SCase& each : kCases) {
        const std::string text =
            std::string("cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; dcl_temps 2; "
                        "dcl_thread_group 16, 1, 1; ishl r0.x, vThreadIDInGroupFlattened.x, l(") +
            each.Shift + "); bfrev r1, r0; ret";
        SCOPED_TRACE(text + " + " + std::to_string(each.Offset));
        const std::vector<SDecodedILInstruction> replacement = {
            Op(ILOpcode::PtrCreate, {Ptr(0)}, {IL::Uav(0)}),
            Op(ILOpcode::PtrAdd, {Ptr(0)}, {Ptr(0), IL::Temp(0).Swizzled("x")}),
            Op(ILOpcode::PtrAdd, {Ptr(0)}, {Ptr(0), IL::Literal(each.Offset)}),
            Op(ILOpcode::PtrStore32, {Ptr(0).Masked(kMaskX)}, {IL::Temp(0).Swizzled("x")}),
        };
        EXPECT_EQ(static_cast<bool>(rig.CompileReplacingBitReversal(text, replacement, DeclarePointers)),
                  each.Compiles);
    }
}

// The identifiers of each channel, written to eight dwords of its own: the thread id, the id in the group with the
// flattened one, and the group's id. A group of eight threads fits SIMD8, one of sixteen takes SIMD16.
void CheckGivesEachChannelItsIdentifiers(const SKernelRig& rig)
{
    constexpr std::array<uint32_t, 3> kSizes[] = {{4, 2, 2}, {2, 2, 2}, {16, 1, 1}};
    for (const auto& size : kSizes) {
        const std::string text =
            "cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.xyz; dcl_input vThreadGroupID.x; dcl_input "
            "vThreadIDInGroup.xyz; "
            "dcl_input vThreadIDInGroupFlattened; dcl_temps 3; dcl_thread_group " +
            std::to_string(size[0]) + ", " + std::to_string(size[1]) + ", " + std::to_string(size[2]) +
            "; mov r0.xyz, vThreadID.xyzx; mov r0.w, vThreadGroupID.x; mov r1.xyz, vThreadIDInGroup.xyzx; "
            "mov r1.w, vThreadIDInGroupFlattened.x; ishl r2.x, vThreadIDInGroupFlattened.x, l(5); bfrev r2.y, r2.x; "
            "ret";
        SCOPED_TRACE(text);
        const std::vector<SDecodedILInstruction> replacement = {
            Op(ILOpcode::PtrCreate, {Ptr(0)}, {IL::Uav(0)}),
            Op(ILOpcode::PtrAdd, {Ptr(0)}, {Ptr(0), IL::Temp(2).Swizzled("x")}),
            Op(ILOpcode::PtrStore32, {Ptr(0)}, {IL::Temp(0)}),
            Op(ILOpcode::PtrAdd, {Ptr(1)}, {Ptr(0), IL::Literal(16)}),
            Op(ILOpcode::PtrStore32, {Ptr(1)}, {IL::Temp(1)}),
        };
        const Plinth::CRef<CKernelProgram> program =
            rig.CompileReplacingBitReversal(text, replacement, DeclarePointers);
        ASSERT_TRUE(program);
        const uint32_t channels = size[0] * size[1] * size[2];
        EXPECT_EQ(program->Description().SimdWidth, channels < 9 ? 8u : 16u);
        SRunResources resources;
        resources.UnorderedBuffers[0].assign(8 * 16, 0xFFFFFFFF);
        std::vector<uint32_t> expected = resources.UnorderedBuffers[0];
        for (uint32_t lane = 0; lane < program->Description().SimdWidth; ++lane) {
            const std::array<uint32_t, 3> place = {lane % size[0], lane / size[0] % size[1],
                                                   lane / (size[0] * size[1])};
            const std::array<uint32_t, 8> words = {place[0], place[1], place[2], 0, place[0], place[1], place[2], lane};
            std::ranges::copy(words, expected.begin() + 8 * lane);
        }
        EXPECT_THAT(RunComputeKernel(*program, rig.Adapter, resources).at(0), testing::ElementsAreArray(expected));
    }
}

// The channels that the walker did not fill leave the execution mask before the program runs, and a thread with none
// goes straight to its end.
void CheckRunsOnlyTheChannelsThatTheWalkerFilled(const SKernelRig& rig)
{
    const std::string text = "cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; dcl_temps 2; "
                             "dcl_thread_group 16, 1, 1; ishl r0.x, vThreadIDInGroupFlattened.x, l(2); "
                             "iadd r0.y, vThreadIDInGroupFlattened.x, l(1); bfrev r1, r0; ret";
    const std::vector<SDecodedILInstruction> replacement = {
        Op(ILOpcode::PtrCreate, {Ptr(0)}, {IL::Uav(0)}),
        Op(ILOpcode::PtrAdd, {Ptr(0)}, {Ptr(0), IL::Temp(0).Swizzled("x")}),
        Op(ILOpcode::PtrStore32, {Ptr(0).Masked(kMaskX)}, {IL::Temp(0).Swizzled("y")}),
    };
    const Plinth::CRef<CKernelProgram> program = rig.CompileReplacingBitReversal(text, replacement, DeclarePointers);
    ASSERT_TRUE(program);
    ASSERT_EQ(program->Description().SimdWidth, 16u);
    constexpr uint32_t kUntouched = 0xFFFFFFFF;
    for (const uint32_t mask : {0xFFFFu, 0x0FFFu, 0x8001u, 0u}) {
        SCOPED_TRACE("channels " + std::to_string(mask));
        SRunResources resources;
        resources.UnorderedBuffers[0].assign(16, kUntouched);
        std::vector<uint32_t> expected = resources.UnorderedBuffers[0];
        for (uint32_t lane = 0; lane < 16; ++lane) {
            if ((mask >> lane & 1) != 0) {
                expected[lane] = lane + 1;
            }
        }
        EXPECT_THAT(RunComputeKernel(*program, rig.Adapter, resources, mask).at(0),
                    testing::ElementsAreArray(expected));
    }
}

// The group's values summed in shared memory, halving the channels that add at each step with the group
// synchronised in between, and once more by an atomic addition, whose answers are the sums of the channels before
// it. Every channel writes the three to a view.
void CheckReducesTheGroupsValuesThroughSharedMemory(const SKernelRig& rig)
{
    // A group that one thread of eight channels runs.
    constexpr uint32_t kChannels = 8;
    constexpr uint32_t kAtomicByte = 4 * 2 * kChannels;
    constexpr char kProgram[] = "cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 256; dcl_input vThreadIDInGroupFlattened; "
                                "dcl_temps 4; dcl_thread_group 8, 1, 1; ishl r0.x, vThreadIDInGroupFlattened.x, l(2); "
                                "imad r0.y, vThreadIDInGroupFlattened.x, vThreadIDInGroupFlattened.x, l(0x1234567); "
                                "ishl r0.z, vThreadIDInGroupFlattened.x, l(4); bfrev r1, r0; ret";
    const SILRegister kShared = {ILRegisterType::SharedMemory, 0};
    SDecodedILInstruction sync(ILOpcode::Sync);
    sync.SyncFlags = kSyncThreadsInGroup | kSyncSharedMemory;
    std::vector<SDecodedILInstruction> replacement = {
        Op(ILOpcode::PtrCreate, {Ptr(0)}, {kShared}),
        Op(ILOpcode::PtrAdd, {Ptr(0)}, {Ptr(0), IL::Temp(0).Swizzled("x")}),
        Op(ILOpcode::PtrStore32, {Ptr(0).Masked(kMaskX)}, {IL::Temp(0).Swizzled("y")}),
        sync,
    };
    for (uint32_t step = kChannels / 2; step != 0; step /= 2) {
        const std::vector<SDecodedILInstruction> halving = {
            Op(ILOpcode::PtrAdd, {Ptr(1)}, {Ptr(0), IL::Literal(4 * step)}),
            Op(ILOpcode::PtrLoad32, {IL::Temp(2).Masked(kMaskX)}, {Ptr(0).Swizzled("x")}),
            Op(ILOpcode::PtrLoad32, {IL::Temp(2).Masked(kMaskY)}, {Ptr(1).Swizzled("x")}),
            Op(ILOpcode::IAdd, {IL::Temp(2).Masked(kMaskX)}, {IL::Temp(2).Swizzled("x"), IL::Temp(2).Swizzled("y")}),
            Op(ILOpcode::PtrStore32, {Ptr(0).Masked(kMaskX)}, {IL::Temp(2).Swizzled("x")}),
            sync,
        };
        replacement.insert(replacement.end(), halving.begin(), halving.end());
    }
    const std::vector<SDecodedILInstruction> rest = {
        Op(ILOpcode::PtrCreate, {Ptr(1)}, {kShared}),
        Op(ILOpcode::PtrAdd, {Ptr(1)}, {Ptr(1), IL::Literal(kAtomicByte)}),
        Op(ILOpcode::PtrStore32, {Ptr(1).Masked(kMaskX)}, {IL::Literal(0)}),
        sync,
        Op(ILOpcode::PtrAtomicIAdd, {IL::Temp(3).Masked(kMaskX), Ptr(1)}, {IL::Temp(0).Swizzled("y")}),
        sync,
        Op(ILOpcode::PtrCreate, {Ptr(0)}, {kShared}),
        Op(ILOpcode::PtrLoad32, {IL::Temp(3).Masked(kMaskY)}, {Ptr(0).Swizzled("x")}),
        Op(ILOpcode::PtrLoad32, {IL::Temp(3).Masked(kMaskZ)}, {Ptr(1).Swizzled("x")}),
        Op(ILOpcode::PtrCreate, {Ptr(0)}, {IL::Uav(0)}),
        Op(ILOpcode::PtrAdd, {Ptr(0)}, {Ptr(0), IL::Temp(0).Swizzled("z")}),
        Op(ILOpcode::PtrStore32, {Ptr(0).Masked(kMaskXYZ)}, {IL::Temp(3)}),
    };
    replacement.insert(replacement.end(), rest.begin(), rest.end());

    const Plinth::CRef<CKernelProgram> program =
        rig.CompileReplacingBitReversal(kProgram, replacement, DeclarePointers);
    ASSERT_TRUE(program);
    ASSERT_EQ(program->Description().SimdWidth, kChannels);
    SRunResources resources;
    resources.UnorderedBuffers[0].assign(4 * kChannels, 0xFFFFFFFF);
    const auto value = [](uint32_t channel) { return channel * channel + 0x1234567; };
    uint32_t total = 0;
    for (uint32_t channel = 0; channel < kChannels; ++channel) {
        total += value(channel);
    }
    std::vector<uint32_t> expected = resources.UnorderedBuffers[0];
    for (uint32_t channel = 0, before = 0; channel < kChannels; before += value(channel++)) {
        expected[4 * channel] = before;
        expected[4 * channel + 1] = total;
        expected[4 * channel + 2] = total;
    }
    EXPECT_THAT(RunComputeKernel(*program, rig.Adapter, resources).at(0), testing::ElementsAreArray(expected));
}

// Memory of which each thread has its own copy: two regions, x0 of two dwords and x1 of one. Each channel stores its
// identifier and a value of its own in x0, the second through an offset pointer, and another value in x1, and reads
// them back into 16 bytes of its own in u0. The channels of a thread must not see each other's copies, nor write
// outside their thread's part of the surface, which the runner checks.
void CheckKeepsEachChannelsOwnMemory(const SKernelRig& rig)
{
    const auto declare = [](CShader& shader) {
        SComputeShaderDescription& description = static_cast<CComputeShader&>(shader).Description();
        for (uint32_t pointer = 0; pointer < 4; ++pointer) {
            description.Pointers.Declare(pointer);
        }
        for (const auto& [region, bytes] : {std::pair{0u, 8u}, std::pair{1u, 4u}}) {
            SShaderResourceDeclType memory = SShaderResourceDeclType::Raw();
            memory.ElementCount = bytes;
            description.ThreadMemory.Declare(region, memory);
        }
    };
    const SILRegister own = {ILRegisterType::ThreadMemory, 0}, other = {ILRegisterType::ThreadMemory, 1};
    const std::vector<SDecodedILInstruction> replacement = {
        Op(ILOpcode::PtrCreate, {Ptr(0)}, {own}),
        Op(ILOpcode::PtrStore32, {Ptr(0).Masked(kMaskX)}, {IL::Temp(0).Swizzled("y")}),
        Op(ILOpcode::PtrAdd, {Ptr(1)}, {Ptr(0), IL::Literal(4)}),
        Op(ILOpcode::PtrStore32, {Ptr(1).Masked(kMaskX)}, {IL::Temp(0).Swizzled("z")}),
        Op(ILOpcode::PtrCreate, {Ptr(2)}, {other}),
        Op(ILOpcode::PtrStore32, {Ptr(2).Masked(kMaskX)}, {IL::Temp(0).Swizzled("w")}),
        Op(ILOpcode::PtrLoad32, {IL::Temp(1).Masked(kMaskXY)}, {Ptr(0).Swizzled("xyxx")}),
        Op(ILOpcode::PtrLoad32, {IL::Temp(1).Masked(kMaskZ)}, {Ptr(1).Swizzled("x")}),
        Op(ILOpcode::PtrLoad32, {IL::Temp(1).Masked(kMaskW)}, {Ptr(2).Swizzled("x")}),
        Op(ILOpcode::PtrCreate, {Ptr(3)}, {IL::Uav(0)}),
        Op(ILOpcode::PtrAdd, {Ptr(3)}, {Ptr(3), IL::Temp(0).Swizzled("x")}),
        Op(ILOpcode::PtrStore32, {Ptr(3)}, {IL::Temp(1)}),
    };
    for (const uint32_t channels : {8u, 16u}) {
        const std::string text = "cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; dcl_temps 2; "
                                 "dcl_thread_group " +
                                 std::to_string(channels) +
                                 ", 1, 1; ishl r0.x, vThreadIDInGroupFlattened.x, l(4); "
                                 "mov r0.y, vThreadIDInGroupFlattened.x; imad r0.z, r0.y, l(65537), l(7); "
                                 "not r0.w, r0.y; bfrev r1, r0; ret";
        SCOPED_TRACE(text);
        const Plinth::CRef<CKernelProgram> program = rig.CompileReplacingBitReversal(text, replacement, declare);
        ASSERT_TRUE(program);
        ASSERT_EQ(program->Description().SimdWidth, channels);
        SRunResources resources;
        resources.UnorderedBuffers[0].assign(4 * channels, 0xFFFFFFFF);
        std::vector<uint32_t> expected;
        for (uint32_t lane = 0; lane < channels; ++lane) {
            expected.insert(expected.end(), {lane, lane * 65537 + 7, lane * 65537 + 7, ~lane});
        }
        EXPECT_THAT(RunComputeKernel(*program, rig.Adapter, resources).at(0), testing::ElementsAreArray(expected));
    }
}

TEST(WelkCompute, KeepsEachChannelsOwnMemory)
{
    CheckKeepsEachChannelsOwnMemory(SKernelRig("welk"));
}

TEST(WelkCompute, ReadsDwordsFromEveryByteOffset)
{
    CheckReadsDwordsFromEveryByteOffset(SKernelRig("welk"));
}

TEST(WelkCompute, GivesEachChannelItsIdentifiers)
{
    CheckGivesEachChannelItsIdentifiers(SKernelRig("welk"));
}

TEST(WelkCompute, RunsOnlyTheChannelsThatTheWalkerFilled)
{
    CheckRunsOnlyTheChannelsThatTheWalkerFilled(SKernelRig("welk"));
}

TEST(WelkCompute, ReducesTheGroupsValuesThroughSharedMemory)
{
    CheckReducesTheGroupsValuesThroughSharedMemory(SKernelRig("welk"));
}

TEST(WelkCompute, ComputesTheSameWithEachOptionalStepLeftOut)
{
    ForEachOptionalTuning("welk", [](const SKernelRig& rig) {
        CheckReadsDwordsFromEveryByteOffset(rig);
        CheckGivesEachChannelItsIdentifiers(rig);
        CheckRunsOnlyTheChannelsThatTheWalkerFilled(rig);
        CheckReducesTheGroupsValuesThroughSharedMemory(rig);
        CheckKeepsEachChannelsOwnMemory(rig);
    });
}

} // namespace
} // namespace Tests
