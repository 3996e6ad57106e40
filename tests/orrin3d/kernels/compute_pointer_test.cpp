// Pointers into views and shared memory, which no Direct3D shader has: the IL is written by hand into a compute shader
// in place of a marker, and the kernel runs on the model of the processor. What each channel leaves in the views is
// worked out here, from the views as they were and the channel's registers.
#include "orrin3d/compiler/decomposer/serial/pointer_access.h"
#include "orrin3d/kernels/compute_kernel_program.h"
#include "plinth/arithmetic.h"
#include "tests/orrin3d/kernels/kernel_rig.h"
#include "tests/orrin3d/kernels/kernel_runner.h"

#include <gmock/gmock.h>

#include <functional>
#include <set>

namespace Tests {
namespace {

using namespace Orrin3D;

constexpr uint32_t kLanes = 32;
constexpr uint32_t kLaneBytes = 64;
constexpr uint32_t kViewWords = kLanes * kLaneBytes / 4 + 16;

// r0 and r1 differ in every channel; r8 holds the channel's own 64 bytes (x), whether the channel is odd (y), an odd
// byte address in its bytes (z) and the bytes of the channel next to it (w). The marker bfrev is replaced. A group
// with a barrier may have threads of 32 channels.
std::string ProgramOfGroup(uint32_t groupWidth)
{
    return "cs_5_0; dcl_constantbuffer cb0[2], immediateIndexed; dcl_uav_raw u0; dcl_uav_raw u1; dcl_tgsm_raw g0, "
           "2048; dcl_input vThreadIDInGroupFlattened; dcl_temps 10; dcl_thread_group " +
           std::to_string(groupWidth) +
           ", 1, 1;"
           "imad r0, vThreadIDInGroupFlattened.xxxx, l(0x10203, 0x5a5a, 0x70001, 0x123), l(0x12345678, 0xfedcba98, "
           "0x1ff, 0x80007fff);"
           "imad r1, vThreadIDInGroupFlattened.xxxx, l(0x301, 0x11, 0x10101, 0x7), l(0xabcdef01, 0x1fe, 0x8000, "
           "0x3ff);"
           "ishl r8.x, vThreadIDInGroupFlattened.x, l(6); and r8.y, vThreadIDInGroupFlattened.x, l(1);"
           "iadd r8.z, r8.x, l(1); xor r8.w, vThreadIDInGroupFlattened.x, l(1); ishl r8.w, r8.w, l(6);" +
           std::string(groupWidth > 16 ? "sync_g_t;" : "") + "bfrev r9, r0; ret";
}

using Vector = std::array<uint32_t, 4>;

struct SLane {
    uint32_t Index;
    Vector R0, R1;
};

SLane LaneOf(uint32_t lane)
{
    const auto imad = [lane](Vector multiplier, Vector addend) {
        Vector result;
        for (uint32_t c = 0; c < 4; ++c) {
            result[c] = lane * multiplier[c] + addend[c];
        }
        return result;
    };
    return {lane, imad({0x10203, 0x5a5a, 0x70001, 0x123}, {0x12345678, 0xfedcba98, 0x1ff, 0x80007fff}),
            imad({0x301, 0x11, 0x10101, 0x7}, {0xabcdef01, 0x1fe, 0x8000, 0x3ff})};
}

// The views, byte by byte, little-endian.
struct SViews {
    std::vector<std::vector<uint8_t>> Bytes = std::vector<std::vector<uint8_t>>(2);

    uint32_t Load(uint32_t view, uint32_t address, uint32_t size = 4) const
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < size; ++i) {
            value |= uint32_t{Bytes[view].at(address + i)} << 8 * i;
        }
        return value;
    }
    void Store(uint32_t view, uint32_t address, uint32_t value, uint32_t size = 4)
    {
        for (uint32_t i = 0; i < size; ++i) {
            Bytes[view].at(address + i) = static_cast<uint8_t>(value >> 8 * i);
        }
    }
    std::vector<uint32_t> Words(uint32_t view) const
    {
        std::vector<uint32_t> words(Bytes[view].size() / 4);
        for (uint32_t i = 0; i < words.size(); ++i) {
            words[i] = Load(view, 4 * i);
        }
        return words;
    }
};

uint32_t InitialWord(uint32_t view, uint32_t index)
{
    return (view == 0 ? 0xC0DE0000 : 0xBEEF0000 + 0x10000 * (view - 1)) | index;
}

// Views of the given words, each word as InitialWord has it, for the kernel and for the expectation alike.
SViews FillViews(SRunResources& resources, uint32_t count, uint32_t words)
{
    SViews views;
    views.Bytes.resize(count);
    for (uint32_t view = 0; view < count; ++view) {
        views.Bytes[view].resize(4 * words);
        for (uint32_t i = 0; i < words; ++i) {
            resources.UnorderedBuffers[view].push_back(InitialWord(view, i));
            views.Store(view, 4 * i, InitialWord(view, i));
        }
    }
    return views;
}

constexpr uint32_t kConstantVectors = 2;

// Dword i of cb0, whose bytes all differ.
uint32_t ConstantWord(uint32_t index)
{
    return (0x04030201u * (index + 1)) ^ 0xA0B0C0D0u;
}

// --- The IL of the cases

SILRegister Ptr(uint32_t number)
{
    return {ILRegisterType::Pointer, number};
}

SILSource Negated(SILSource source)
{
    source.Negate = true;
    return source;
}

using Program = std::vector<SDecodedILInstruction>;

SDecodedILInstruction Op(ILOpcode opcode, std::initializer_list<SILDestination> destinations,
                         std::initializer_list<SILSource> sources)
{
    return SDecodedILInstruction(opcode, destinations, sources);
}

SDecodedILInstruction Compare(ILComparison comparison, const SILDestination& result, uint32_t a, uint32_t b)
{
    return Op(ILOpcode::PtrCmp, {result}, {Ptr(a), Ptr(b)}).With(comparison);
}

// p = the view's start plus an offset.
void PointInto(Program& program, uint32_t pointer, const SILRegister& memory, const SILSource& offset)
{
    program.push_back(Op(ILOpcode::PtrCreate, {Ptr(pointer)}, {memory}));
    program.push_back(Op(ILOpcode::PtrAdd, {Ptr(pointer)}, {Ptr(pointer), offset}));
}

const SILSource kOwnBytes = IL::Temp(8).Swizzled("x");
const SILSource kIsOdd = IL::Temp(8).Swizzled("y");
const SILSource kOddAddress = IL::Temp(8).Swizzled("z");
const SILSource kNextBytes = IL::Temp(8).Swizzled("w");
const SILRegister kShared = {ILRegisterType::SharedMemory, 0};

struct SPointerCase {
    const char* Name;
    std::function<Program()> Build;
    std::function<void(const SLane&, SViews&)> Expect; // called for the channels in order
    bool IsOnWelk = true;                              // which compiles only what its messages can do
    bool IsInLoop = false;                             // of ChoiceProgram
};

const SPointerCase kCases[] = {
    {"words through an address that may be unaligned",
     [] {
         Program p;
         PointInto(p, 0, IL::Uav(0), kOwnBytes);
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(0)}, {IL::Temp(0)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         for (uint32_t c = 0; c < 4; ++c) {
             views.Store(0, lane.Index * kLaneBytes + 4 * c, lane.R0[c]);
         }
     }},
    {"bytes from an odd address, and halves of some components",
     [] {
         Program p;
         PointInto(p, 0, IL::Uav(0), kOddAddress);
         p.push_back(Op(ILOpcode::PtrStore8, {Ptr(0)}, {IL::Temp(1)}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(1)}, {Ptr(0), IL::Literal(31)}));
         p.push_back(Op(ILOpcode::PtrStore16, {Ptr(1).Masked(kMaskY | kMaskW)}, {IL::Temp(1)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         const uint32_t base = lane.Index * kLaneBytes;
         for (uint32_t c = 0; c < 4; ++c) {
             views.Store(0, base + 1 + c, lane.R1[c], 1);
         }
         views.Store(0, base + 32 + 2, lane.R1[1], 2);
         views.Store(0, base + 32 + 6, lane.R1[3], 2);
     },
     false},
    {"words, halves and bytes through swizzles",
     [] {
         Program p;
         PointInto(p, 0, IL::Uav(0), kOwnBytes);
         p.push_back(Op(ILOpcode::PtrLoad32, {IL::Temp(4)}, {Ptr(0).Swizzled("wzxy")}));
         p.push_back(Op(ILOpcode::PtrLoad16, {IL::Temp(5).Masked(kMaskXYZ)}, {Ptr(0).Swizzled("zyxw")}));
         p.push_back(Op(ILOpcode::PtrLoad8, {IL::Temp(6).Masked(kMaskX | kMaskW)}, {Ptr(0).Swizzled("yyyw")}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(1)}, {Ptr(0), IL::Literal(16)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(1)}, {IL::Temp(4)}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(1)}, {Ptr(0), IL::Literal(32)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(1).Masked(kMaskXYZ)}, {IL::Temp(5)}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(1)}, {Ptr(0), IL::Literal(48)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(1).Masked(kMaskX | kMaskW)}, {IL::Temp(6)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         const uint32_t base = lane.Index * kLaneBytes;
         const SILSwizzle words = "wzxy", halves = "zyxw", bytes = "yyyw";
         for (uint32_t c = 0; c < 4; ++c) {
             views.Store(0, base + 16 + 4 * c, views.Load(0, base + 4 * words[c]));
         }
         for (uint32_t c = 0; c < 3; ++c) {
             views.Store(0, base + 32 + 4 * c, views.Load(0, base + 2 * halves[c], 2));
         }
         views.Store(0, base + 48, views.Load(0, base + bytes[0], 1));
         views.Store(0, base + 60, views.Load(0, base + bytes[3], 1));
     }},
    // The address is a known multiple of 4, so several words go in one message.
    {"aligned words in one message",
     [] {
         Program p;
         PointInto(p, 0, IL::Uav(0), IL::Literal(4));
         p.push_back(Op(ILOpcode::PtrLoad32, {IL::Temp(4)}, {Ptr(0)}));
         p.push_back(Op(ILOpcode::PtrLoad32, {IL::Temp(5).Masked(kMaskXY)}, {Ptr(0).Swizzled("zxxx")}));
         PointInto(p, 1, IL::Uav(1), kOwnBytes);
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(1)}, {IL::Temp(4)}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(1)}, {Ptr(1), IL::Literal(16)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(1).Masked(kMaskXY)}, {IL::Temp(5)}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(2)}, {Ptr(0), IL::Literal(1024)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(2).Masked(kMaskX | kMaskZ)}, {IL::Literal(0x11, 0x22, 0x33, 0x44)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         const uint32_t base = lane.Index * kLaneBytes;
         for (uint32_t c = 0; c < 4; ++c) {
             views.Store(1, base + 4 * c, InitialWord(0, 1 + c));
         }
         views.Store(1, base + 16, InitialWord(0, 3));
         views.Store(1, base + 20, InitialWord(0, 1));
         views.Store(0, 1028, 0x11);
         views.Store(0, 1036, 0x33);
     }},
    // A read-only buffer: the aligned words in one block, and a byte from within them.
    {"words and a byte of a constant buffer",
     [] {
         Program p;
         PointInto(p, 0, IL::Constant(0, 0), IL::Literal(4));
         p.push_back(Op(ILOpcode::PtrLoad32, {IL::Temp(4)}, {Ptr(0)}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(1)}, {Ptr(0), IL::Literal(9)}));
         p.push_back(Op(ILOpcode::PtrLoad8, {IL::Temp(5).Masked(kMaskX)}, {Ptr(1)}));
         PointInto(p, 2, IL::Uav(0), kOwnBytes);
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(2)}, {IL::Temp(4)}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(2)}, {Ptr(2), IL::Literal(16)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(2).Masked(kMaskX)}, {IL::Temp(5)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         const uint32_t base = lane.Index * kLaneBytes;
         for (uint32_t c = 0; c < 4; ++c) {
             views.Store(0, base + 4 * c, ConstantWord(1 + c));
         }
         views.Store(0, base + 16, ConstantWord(3) >> 8 & 0xFF);
     }},
    {"atomics on each channel's words",
     [] {
         Program p;
         PointInto(p, 0, IL::Uav(0), kOwnBytes);
         const auto atomic = [&](ILOpcode opcode, uint32_t offset, SILDestination result,
                                 std::initializer_list<SILSource> operands) {
             p.push_back(Op(ILOpcode::PtrAdd, {Ptr(1)}, {Ptr(0), IL::Literal(offset)}));
             p.push_back(Op(opcode, {result, Ptr(1)}, operands));
         };
         atomic(ILOpcode::PtrAtomicIAdd, 0, IL::Temp(4).Masked(kMaskX), {IL::Temp(0).Swizzled("x")});
         atomic(ILOpcode::PtrAtomicIAdd, 4, IL::Temp(4).Masked(kMaskY), {Negated(IL::Temp(1).Swizzled("x"))});
         atomic(ILOpcode::PtrAtomicUMin, 8, IL::Temp(4).Masked(kMaskZ), {IL::Temp(0).Swizzled("y")});
         atomic(ILOpcode::PtrAtomicUMax, 12, IL::Temp(4).Masked(kMaskW), {IL::Temp(1).Swizzled("y")});
         atomic(ILOpcode::PtrAtomicIMin, 16, IL::Temp(5).Masked(kMaskX), {IL::Temp(0).Swizzled("w")});
         atomic(ILOpcode::PtrAtomicIMax, 20, IL::Temp(5).Masked(kMaskY), {IL::Temp(0).Swizzled("w")});
         atomic(ILOpcode::PtrAtomicAnd, 24, IL::Temp(5).Masked(kMaskZ), {IL::Temp(1).Swizzled("z")});
         atomic(ILOpcode::PtrAtomicOr, 28, IL::Temp(5).Masked(kMaskW), {IL::Temp(1).Swizzled("z")});
         atomic(ILOpcode::PtrAtomicXor, 32, IL::Temp(6).Masked(kMaskX | kMaskY), {IL::Temp(1).Swizzled("w")});
         atomic(ILOpcode::PtrAtomicExch, 36, IL::Temp(6).Masked(kMaskZ), {IL::Temp(0).Swizzled("z")});
         // The first compares equal, as the exchange left that value; the second does not.
         atomic(ILOpcode::PtrAtomicCmpExch, 36, IL::Temp(6).Masked(kMaskW),
                {IL::Temp(0).Swizzled("z"), IL::Temp(1).Swizzled("z")});
         atomic(ILOpcode::PtrAtomicCmpExch, 40, IL::Temp(7).Masked(kMaskX),
                {IL::Temp(0).Swizzled("w"), IL::Temp(1).Swizzled("w")});
         PointInto(p, 2, IL::Uav(1), kOwnBytes);
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(2)}, {IL::Temp(4)}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(2)}, {Ptr(2), IL::Literal(16)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(2)}, {IL::Temp(5)}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(2)}, {Ptr(2), IL::Literal(16)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(2)}, {IL::Temp(6)}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(2)}, {Ptr(2), IL::Literal(16)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(2).Masked(kMaskX)}, {IL::Temp(7)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         const uint32_t base = lane.Index * kLaneBytes;
         std::array<uint32_t, 13> answers{};
         const auto update = [&](uint32_t offset, const std::function<uint32_t(uint32_t)>& operation) {
             const uint32_t old = views.Load(0, base + offset);
             views.Store(0, base + offset, operation(old));
             return old;
         };
         const auto asSigned = [](uint32_t value) { return static_cast<int32_t>(value); };
         const Vector& r0 = lane.R0;
         const Vector& r1 = lane.R1;
         answers[0] = update(0, [&](uint32_t old) { return old + r0[0]; });
         answers[1] = update(4, [&](uint32_t old) { return old - r1[0]; });
         answers[2] = update(8, [&](uint32_t old) { return std::min(old, r0[1]); });
         answers[3] = update(12, [&](uint32_t old) { return std::max(old, r1[1]); });
         answers[4] = update(16, [&](uint32_t old) { return asSigned(old) < asSigned(r0[3]) ? old : r0[3]; });
         answers[5] = update(20, [&](uint32_t old) { return asSigned(old) > asSigned(r0[3]) ? old : r0[3]; });
         answers[6] = update(24, [&](uint32_t old) { return old & r1[2]; });
         answers[7] = update(28, [&](uint32_t old) { return old | r1[2]; });
         answers[8] = answers[9] = update(32, [&](uint32_t old) { return old ^ r1[3]; });
         answers[10] = update(36, [&](uint32_t) { return r0[2]; });
         answers[11] = update(36, [&](uint32_t old) { return old == r0[2] ? r1[2] : old; });
         answers[12] = update(40, [&](uint32_t old) { return old == r0[3] ? r1[3] : old; });
         for (uint32_t i = 0; i < answers.size(); ++i) {
             views.Store(1, base + 4 * i, answers[i]);
         }
     }},
    // Surfaces are ordered first; the odd channels' pointer points into the other view.
    {"pointers compared, subtracted and selected between two views",
     [] {
         Program p;
         PointInto(p, 0, IL::Uav(0), kOwnBytes);
         PointInto(p, 1, IL::Uav(0), IL::Literal(32));
         PointInto(p, 2, IL::Uav(1), kOwnBytes);
         p.push_back(Op(ILOpcode::PtrDifference, {IL::Temp(4).Masked(kMaskXY)}, {Ptr(0), Ptr(1)}));
         p.push_back(Compare(ILComparison::Less, IL::Temp(4).Masked(kMaskZ), 0, 1));
         p.push_back(Compare(ILComparison::GreaterEqual, IL::Temp(4).Masked(kMaskW), 0, 1));
         p.push_back(Compare(ILComparison::Equal, IL::Temp(5).Masked(kMaskX), 0, 2));
         p.push_back(Compare(ILComparison::NotEqual, IL::Temp(5).Masked(kMaskY), 0, 2));
         p.push_back(Compare(ILComparison::Greater, IL::Temp(5).Masked(kMaskZ), 2, 0));
         p.push_back(Compare(ILComparison::LessEqual, IL::Temp(5).Masked(kMaskW), 0, 0));
         p.push_back(Op(ILOpcode::MovC, {Ptr(3)}, {kIsOdd, Ptr(2), Ptr(0)}).With(ILTest::NonZero));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(3)}, {IL::Temp(4)}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(3)}, {Ptr(3), IL::Literal(16)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(3)}, {IL::Temp(5)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         const uint32_t base = lane.Index * kLaneBytes;
         const uint32_t view = lane.Index % 2;
         const auto mask = [](bool holds) { return holds ? 0xFFFFFFFFu : 0u; };
         const Vector first = {base - 32, base - 32, mask(base < 32), mask(base >= 32)};
         const Vector second = {0, mask(true), mask(true), mask(true)};
         for (uint32_t c = 0; c < 4; ++c) {
             views.Store(view, base + 4 * c, first[c]);
             views.Store(view, base + 16 + 4 * c, second[c]);
         }
     }},
    // The odd channels' pointer moves into the other view; the even ones' stays.
    {"a pointer moved where a predicate holds",
     [] {
         Program p;
         PointInto(p, 0, IL::Uav(0), kOwnBytes);
         PointInto(p, 1, IL::Uav(1), kOwnBytes);
         p.push_back(
             Op(ILOpcode::ICmp, {SILRegister{ILRegisterType::Condition}.Masked(kMaskX)}, {kIsOdd, IL::Literal(1)})
                 .With(ILComparison::Equal));
         SDecodedILInstruction move = Op(ILOpcode::Mov, {Ptr(0)}, {Ptr(1)});
         move.Predicate = SILPredicate{};
         p.push_back(move);
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(0).Masked(kMaskXY)}, {IL::Temp(0)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         const uint32_t base = lane.Index * kLaneBytes;
         views.Store(lane.Index % 2, base, lane.R0[0]);
         views.Store(lane.Index % 2, base + 4, lane.R0[1]);
     },
     true},
    // The stored pointer may name either view, so a store through what comes back serves the surfaces that the channels
    // name one at a time. Welk does not know the address of a pointer from memory to be a multiple of 4, and stores
    // nothing through it.
    {"a pointer stored in shared memory and loaded back",
     [] {
         Program p;
         PointInto(p, 0, IL::Uav(0), kOwnBytes);
         PointInto(p, 1, IL::Uav(1), kOwnBytes);
         p.push_back(Op(ILOpcode::MovC, {Ptr(2)}, {kIsOdd, Ptr(1), Ptr(0)}).With(ILTest::NonZero));
         PointInto(p, 3, kShared, kOwnBytes);
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(3).Masked(kMaskX)}, {Ptr(2)}));
         p.push_back(Op(ILOpcode::PtrLoad32, {Ptr(4)}, {Ptr(3).Swizzled("x")}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(4)}, {Ptr(4), IL::Literal(16)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(4).Masked(kMaskXY)}, {IL::Temp(0)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         const uint32_t base = lane.Index * kLaneBytes + 16;
         views.Store(lane.Index % 2, base, lane.R0[0]);
         views.Store(lane.Index % 2, base + 4, lane.R0[1]);
     },
     false},
    {"shared memory written by one channel and read by its neighbour",
     [] {
         Program p;
         PointInto(p, 0, kShared, kOwnBytes);
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(0)}, {IL::Temp(0)}));
         SDecodedILInstruction sync(ILOpcode::Sync);
         sync.SyncFlags = kSyncThreadsInGroup | kSyncSharedMemory;
         p.push_back(sync);
         PointInto(p, 1, kShared, kNextBytes);
         p.push_back(Op(ILOpcode::PtrLoad32, {IL::Temp(4)}, {Ptr(1)}));
         PointInto(p, 2, IL::Uav(0), kOwnBytes);
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(2)}, {IL::Temp(4)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         const SLane next = LaneOf(lane.Index ^ 1);
         for (uint32_t c = 0; c < 4; ++c) {
             views.Store(0, lane.Index * kLaneBytes + 4 * c, next.R0[c]);
         }
     }},
};

constexpr uint32_t kPointerRegisters = 5;

void DeclarePointers(CShader& shader)
{
    for (uint32_t pointer = 0; pointer < kPointerRegisters; ++pointer) {
        static_cast<CComputeShader&>(shader).Description().Pointers.Declare(pointer);
    }
}

void RunPointerCases(const SKernelRig& rig, uint32_t group, std::set<uint32_t>& widths)
{
    for (const SPointerCase& each : kCases) {
        SCOPED_TRACE(testing::Message() << each.Name << " in a group of " << group);
        const Plinth::CRef<CKernelProgram> program =
            rig.CompileReplacingBitReversal(ProgramOfGroup(group), each.Build(), DeclarePointers);
        if (rig.Adapter.Platform.Generation == Platform::Generation::Welk && !each.IsOnWelk) {
            EXPECT_FALSE(program)
                << "Welk writes whole dwords alone, where their address is known to be a multiple of 4";
            continue;
        }
        ASSERT_TRUE(program);

        SRunResources resources;
        std::vector<Reference::Vector>& constants = resources.ConstantBuffers[0];
        for (uint32_t i = 0; i < kConstantVectors; ++i) {
            constants.push_back(
                {ConstantWord(4 * i), ConstantWord(4 * i + 1), ConstantWord(4 * i + 2), ConstantWord(4 * i + 3)});
        }
        SViews views = FillViews(resources, 2, kViewWords);
        const uint32_t width = program->Description().SimdWidth;
        ASSERT_LE(width, kLanes);
        widths.insert(width);
        const std::map<uint32_t, std::vector<uint32_t>> written = RunComputeKernel(*program, rig.Adapter, resources);
        for (uint32_t lane = 0; lane < width; ++lane) {
            each.Expect(LaneOf(lane), views);
        }
        EXPECT_THAT(written.at(0), testing::ElementsAreArray(views.Words(0)));
        EXPECT_THAT(written.at(1), testing::ElementsAreArray(views.Words(1)));
    }
}

// At each width that the groups give, as for the choices below.
void CheckPointers(const SKernelRig& rig)
{
    constexpr uint32_t kWelkGroupChannels = 16;
    const bool isWelk = rig.Adapter.Platform.Generation == Platform::Generation::Welk;
    std::set<uint32_t> widths;
    for (const uint32_t group : {8u, 16u, 1024u}) {
        if (!isWelk || group <= kWelkGroupChannels) {
            RunPointerCases(rig, group, widths);
        }
    }
    EXPECT_TRUE(widths.contains(isWelk ? 8 : 32)) << "the groups no longer give threads of every width";
}

class ComputePointers : public testing::TestWithParam<const char*> {};

TEST_P(ComputePointers, ReachTheViewsAndSharedMemoryAsTheirOperationsSay)
{
    CheckPointers(SKernelRig(GetParam()));
}

TEST_P(ComputePointers, ComputeTheSameWithEachOptionalStepLeftOut)
{
    ForEachOptionalTuning(GetParam(), CheckPointers);
}

// A pointer is a base and an offset that only the pointer operations write: a number moved or selected into one, which
// would leave its base as it was, makes the program fail to compile rather than run with a pointer of no view. A
// pointer moved or selected into one compiles.
TEST_P(ComputePointers, ANumberMovedIntoAPointerIsRefused)
{
    const SKernelRig rig(GetParam());
    struct SMove {
        const char* Name;
        SDecodedILInstruction Move;
        bool Compiles;
    };
    const SILSource choice = IL::Temp(8).Swizzled("y");
    const SMove kMoves[] = {
        {"number moved", Op(ILOpcode::Mov, {Ptr(0)}, {IL::Temp(0)}), false},
        {"pointer or number selected",
         Op(ILOpcode::MovC, {Ptr(0)}, {choice, Ptr(1), IL::Temp(0)}).With(ILTest::NonZero), false},
        {"pointer moved", Op(ILOpcode::Mov, {Ptr(0)}, {Ptr(1)}), true},
        {"pointers selected", Op(ILOpcode::MovC, {Ptr(0)}, {choice, Ptr(1), Ptr(1)}).With(ILTest::NonZero), true},
    };
    for (const SMove& each : kMoves) {
        Program p;
        PointInto(p, 1, IL::Uav(0), kOwnBytes);
        p.push_back(each.Move);
        p.push_back(Op(ILOpcode::PtrStore32, {Ptr(0)}, {IL::Temp(1)}));
        EXPECT_EQ(bool(rig.CompileReplacingBitReversal(ProgramOfGroup(8), p, DeclarePointers)), each.Compiles)
            << each.Name;
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, ComputePointers, testing::ValuesIn(kProfiles));

// --- Pointers whose surface differs from channel to channel

// Each channel has 16 bytes of its own in every view from 16 times its identifier, and as many from byte 512 for
// what it writes back; the word at byte 1024 of each view is a counter for all channels.
constexpr uint32_t kChoiceLanes = 32;
constexpr uint32_t kChoiceLaneBytes = 16;
constexpr uint32_t kWrittenBackBytes = kChoiceLanes * kChoiceLaneBytes;
constexpr uint32_t kCounterByte = 2 * kWrittenBackBytes;
constexpr uint32_t kChoiceViews = 3;
constexpr uint32_t kChoiceViewWords = kCounterByte / 4 + 4;

// r0 holds the channel's own bytes (x) and bits 0, 1 and 2 of its identifier (y, z, w); r1 is as in ProgramOfGroup. In
// the loop the channel runs the replaced marker as many times as bits 0 and 1 of its identifier count, with the round
// in r2.x and four times it in r2.z.
std::string ChoiceProgram(uint32_t groupWidth, bool inLoop)
{
    // A group with a barrier may have threads of 32 channels.
    const std::string barrier = groupWidth > 16 ? "sync_g_t;" : "";
    const std::string marker = inLoop ? "mov r2.x, l(0); iadd r2.w, r0.y, r0.z; loop; uge r2.y, r2.x, r2.w; "
                                        "breakc_nz r2.y; ishl r2.z, r2.x, l(2); bfrev r3, r1; iadd r2.x, r2.x, l(1); "
                                        "endloop;"
                                      : "bfrev r3, r1;";
    return "cs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_uav_raw u0; dcl_uav_raw u1; dcl_uav_raw u2;"
           "dcl_input vThreadIDInGroupFlattened; dcl_temps 4; dcl_thread_group " +
           std::to_string(groupWidth) +
           ", 1, 1;"
           "ishl r0.x, vThreadIDInGroupFlattened.x, l(4); and r0.yzw, vThreadIDInGroupFlattened.xxxx, l(0, 1, 2, 4);"
           "imad r1, vThreadIDInGroupFlattened.xxxx, l(0x301, 0x11, 0x10101, 0x7), l(0xabcdef01, 0x1fe, 0x8000, "
           "0x3ff);" +
           barrier + marker + "ret";
}

const SILSource kChoiceOwnBytes = IL::Temp(0).Swizzled("x");
const SILSource kBit0 = IL::Temp(0).Swizzled("y");
const SILSource kBit1 = IL::Temp(0).Swizzled("z");
const SILSource kBit2 = IL::Temp(0).Swizzled("w");

// The constant that picks the view of all channels at once: x picks u1, y (0) u0.
const Reference::Vector kPickingConstant = {1, 0, 0, 0};

// The views that the choices of the cases give a channel.
uint32_t TwoWayChoice(uint32_t lane)
{
    return lane & 1;
}

uint32_t ThreeWayChoice(uint32_t lane)
{
    return (lane & 2) != 0 ? 2 : lane & 1;
}

SDecodedILInstruction Select(uint32_t pointer, const SILSource& condition, uint32_t ifSet, uint32_t otherwise)
{
    return Op(ILOpcode::MovC, {Ptr(pointer)}, {condition, Ptr(ifSet), Ptr(otherwise)}).With(ILTest::NonZero);
}

// p0, p1 and p2 at the channel's bytes of u0, u1 and u2; p3 into u1 for odd channels and into u0 for the others; p4
// into u0, u1 or u2 as ThreeWayChoice says.
void ChooseViews(Program& p)
{
    for (uint32_t view = 0; view < kChoiceViews; ++view) {
        PointInto(p, view, IL::Uav(view), kChoiceOwnBytes);
    }
    p.push_back(Select(3, kBit0, 1, 0));
    p.push_back(Select(4, kBit1, 2, 3));
}

SDecodedILInstruction Test(ILOpcode opcode, const SILSource& tested)
{
    return Op(opcode, {}, {tested}).With(ILTest::NonZero);
}

constexpr uint32_t kConstantAddress = 20;

// Sets the condition register where bit 1 of the channel's identifier is set.
void TestBit1(Program& p)
{
    p.push_back(Op(ILOpcode::ICmp, {SILRegister{ILRegisterType::Condition}.Masked(kMaskX)}, {kBit1, IL::Literal(2)})
                    .With(ILComparison::Equal));
}

// The instruction runs where the condition register holds, or where it does not.
SDecodedILInstruction Predicated(SDecodedILInstruction instruction, bool negate = false)
{
    instruction.Predicate = SILPredicate{.Negate = negate};
    return instruction;
}

bool HasBit1(uint32_t lane)
{
    return (lane & 2) != 0;
}

const SPointerCase kChoiceCases[] = {
    {"words stored into one of two views",
     [] {
         Program p;
         ChooseViews(p);
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(3)}, {IL::Temp(1)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         for (uint32_t c = 0; c < 4; ++c) {
             views.Store(TwoWayChoice(lane.Index), lane.Index * kChoiceLaneBytes + 4 * c, lane.R1[c]);
         }
     }},
    {"words loaded from one of three views and stored back beside them",
     [] {
         Program p;
         ChooseViews(p);
         p.push_back(Op(ILOpcode::PtrLoad32, {IL::Temp(2)}, {Ptr(4)}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(4)}, {Ptr(4), IL::Literal(kWrittenBackBytes)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(4)}, {IL::Temp(2)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         const uint32_t view = ThreeWayChoice(lane.Index), own = lane.Index * kChoiceLaneBytes;
         for (uint32_t c = 0; c < 4; ++c) {
             views.Store(view, kWrittenBackBytes + own + 4 * c, views.Load(view, own + 4 * c));
         }
     }},
    // The address is a known multiple of 4, so after Welk the four words come in one message.
    {"aligned words loaded from one of two views in one message",
     [] {
         Program p;
         PointInto(p, 0, IL::Uav(0), IL::Literal(32));
         PointInto(p, 1, IL::Uav(1), IL::Literal(32));
         p.push_back(Select(3, kBit0, 1, 0));
         p.push_back(Op(ILOpcode::PtrLoad32, {IL::Temp(2)}, {Ptr(3)}));
         PointInto(p, 2, IL::Uav(2), kChoiceOwnBytes);
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(2)}, {IL::Temp(2)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         for (uint32_t c = 0; c < 4; ++c) {
             views.Store(2, lane.Index * kChoiceLaneBytes + 4 * c, views.Load(TwoWayChoice(lane.Index), 32 + 4 * c));
         }
     }},
    // Welk puts each word together from the two dwords that hold its bytes; the later ones read bytes.
    {"words loaded from an odd address of one of two views",
     [] {
         Program p;
         ChooseViews(p);
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(5)}, {Ptr(3), IL::Literal(1)}));
         p.push_back(Op(ILOpcode::PtrLoad32, {IL::Temp(2).Masked(kMaskXYZ)}, {Ptr(5)}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(6)}, {Ptr(0), IL::Literal(kWrittenBackBytes)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(6).Masked(kMaskXYZ)}, {IL::Temp(2)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         const uint32_t own = lane.Index * kChoiceLaneBytes;
         for (uint32_t c = 0; c < 3; ++c) {
             views.Store(0, kWrittenBackBytes + own + 4 * c, views.Load(TwoWayChoice(lane.Index), own + 1 + 4 * c));
         }
     }},
    // An atomic that ran twice for a channel would add its operand twice.
    {"atomics on every view, once for each channel",
     [] {
         Program p;
         ChooseViews(p);
         p.push_back(Op(ILOpcode::PtrAtomicIAdd, {IL::Temp(2).Masked(kMaskX), Ptr(4)}, {IL::Temp(1).Swizzled("x")}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(5)}, {Ptr(4), IL::Literal(kCounterByte)}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(5)}, {Ptr(5), Negated(kChoiceOwnBytes)}));
         p.push_back(Op(ILOpcode::PtrAtomicIAdd, {IL::Temp(2).Masked(kMaskY), Ptr(5)}, {IL::Temp(1).Swizzled("x")}));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(6)}, {Ptr(0), IL::Literal(kWrittenBackBytes)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(6).Masked(kMaskX)}, {IL::Temp(2)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         const uint32_t view = ThreeWayChoice(lane.Index), own = lane.Index * kChoiceLaneBytes;
         const uint32_t old = views.Load(view, own);
         views.Store(view, own, old + lane.R1[0]);
         views.Store(view, kCounterByte, views.Load(view, kCounterByte) + lane.R1[0]);
         views.Store(0, kWrittenBackBytes + own, old);
     }},
    // A fence's reply arrives on all channels. With the registers taken from the lowest up, it took one that held what
    // the channels of the other arm still had to store.
    {"a fence in the arm that the channels storing the other skip",
     [] {
         Program p;
         ChooseViews(p);
         SDecodedILInstruction fence(ILOpcode::Sync);
         fence.SyncFlags = kSyncGlobalUavMemory;
         p.push_back(Test(ILOpcode::If, kBit2));
         p.push_back(Op(ILOpcode::IAdd, {IL::Temp(3)}, {IL::Temp(1).Swizzled("x"), IL::Literal(3)}));
         p.push_back(fence);
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(2)}, {IL::Temp(3)}));
         p.push_back(SDecodedILInstruction(ILOpcode::Else));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(3)}, {IL::Temp(1)}));
         p.push_back(SDecodedILInstruction(ILOpcode::EndIf));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         for (uint32_t c = 0; c < 4; ++c) {
             const uint32_t byte = lane.Index * kChoiceLaneBytes + 4 * c;
             if ((lane.Index & 4) != 0) {
                 views.Store(2, byte, lane.R1[0] + 3);
             } else {
                 views.Store(TwoWayChoice(lane.Index), byte, lane.R1[c]);
             }
         }
     }},
    {"a store into one of two views in a branch that some channels skip",
     [] {
         Program p;
         ChooseViews(p);
         p.push_back(Test(ILOpcode::If, kBit2));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(3)}, {IL::Temp(1)}));
         p.push_back(SDecodedILInstruction(ILOpcode::EndIf));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         for (uint32_t c = 0; (lane.Index & 4) != 0 && c < 4; ++c) {
             views.Store(TwoWayChoice(lane.Index), lane.Index * kChoiceLaneBytes + 4 * c, lane.R1[c]);
         }
     }},
    // Each round of the loop writes its number at its place; the channels leave the loop after 0 to 3 rounds.
    {"a store into one of two views in each round of a loop",
     [] {
         Program p;
         ChooseViews(p);
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(5)}, {Ptr(3), IL::Temp(2).Swizzled("z")}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(5).Masked(kMaskX)}, {IL::Temp(2)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         for (uint32_t round = 0; round < (lane.Index & 3); ++round) {
             views.Store(TwoWayChoice(lane.Index), lane.Index * kChoiceLaneBytes + 4 * round, round);
         }
     },
     true, true},
    // The accesses under a predicate: through one view, through one of two, and through the one that a constant
    // picks for all channels. A channel where the predicate fails must neither reach memory nor change its registers.
    {"stores under a predicate through one view, one of two, and one that a constant picks",
     [] {
         Program p;
         ChooseViews(p);
         p.push_back(Select(5, IL::Constant(0, 0).Swizzled("x"), 1, 0));
         TestBit1(p);
         p.push_back(Predicated(Op(ILOpcode::PtrStore32, {Ptr(0).Masked(kMaskX)}, {IL::Temp(1)})));
         p.push_back(Predicated(Op(ILOpcode::PtrStore32, {Ptr(3).Masked(kMaskY)}, {IL::Temp(1)})));
         p.push_back(Predicated(Op(ILOpcode::PtrStore32, {Ptr(5).Masked(kMaskZ)}, {IL::Temp(1)})));
         p.push_back(Predicated(Op(ILOpcode::PtrStore32, {Ptr(0).Masked(kMaskW)}, {IL::Temp(1)}), true));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         const uint32_t own = lane.Index * kChoiceLaneBytes;
         if (!HasBit1(lane.Index)) {
             return views.Store(0, own + 12, lane.R1[3]);
         }
         views.Store(0, own, lane.R1[0]);
         views.Store(TwoWayChoice(lane.Index), own + 4, lane.R1[1]);
         views.Store(1, own + 8, lane.R1[2]);
     }},
    // The first load is from an address that every channel reaches alike.
    {"loads and atomics under a predicate through one view, one of three, one of two, and one that a constant picks",
     [] {
         Program p;
         ChooseViews(p);
         p.push_back(Select(5, IL::Constant(0, 0).Swizzled("x"), 1, 0));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(6)}, {Ptr(5), IL::Literal(8)}));
         p.push_back(Op(ILOpcode::Mov, {IL::Temp(2)}, {IL::Literal(0x5EED0, 0x5EED1, 0x5EED2, 0x5EED3)}));
         PointInto(p, 8, IL::Uav(0), IL::Literal(kConstantAddress));
         TestBit1(p);
         p.push_back(Predicated(Op(ILOpcode::PtrLoad32, {IL::Temp(2).Masked(kMaskX)}, {Ptr(8)})));
         p.push_back(Predicated(Op(ILOpcode::PtrLoad32, {IL::Temp(2).Masked(kMaskY)}, {Ptr(4)})));
         p.push_back(Predicated(
             Op(ILOpcode::PtrAtomicIAdd, {IL::Temp(2).Masked(kMaskZ), Ptr(3)}, {IL::Temp(1).Swizzled("x")})));
         p.push_back(Predicated(
             Op(ILOpcode::PtrAtomicIAdd, {IL::Temp(2).Masked(kMaskW), Ptr(6)}, {IL::Temp(1).Swizzled("y")})));
         p.push_back(Op(ILOpcode::PtrAdd, {Ptr(7)}, {Ptr(0), IL::Literal(kWrittenBackBytes)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(7)}, {IL::Temp(2)}));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         const uint32_t own = lane.Index * kChoiceLaneBytes;
         Vector r2 = {0x5EED0, 0x5EED1, 0x5EED2, 0x5EED3};
         if (HasBit1(lane.Index)) {
             const uint32_t two = TwoWayChoice(lane.Index);
             r2[0] = views.Load(0, kConstantAddress);
             r2[1] = views.Load(ThreeWayChoice(lane.Index), own + 4);
             r2[2] = views.Load(two, own);
             views.Store(two, own, r2[2] + lane.R1[0]);
             r2[3] = views.Load(1, own + 8);
             views.Store(1, own + 8, r2[3] + lane.R1[1]);
         }
         for (uint32_t c = 0; c < 4; ++c) {
             views.Store(0, kWrittenBackBytes + own + 4 * c, r2[c]);
         }
     }},
    // The pointers are made where the even channels, channel 0 among them, do not go, so what those hold in them is
    // never written: the view comes from a channel that runs.
    {"one view for all channels, which a constant picks, in a branch",
     [] {
         Program p;
         p.push_back(Test(ILOpcode::If, kBit0));
         ChooseViews(p);
         p.push_back(Select(5, IL::Constant(0, 0).Swizzled("x"), 1, 0));
         p.push_back(Select(6, IL::Constant(0, 0).Swizzled("y"), 1, 0));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(5).Masked(kMaskXY)}, {IL::Temp(1)}));
         p.push_back(Op(ILOpcode::PtrStore32, {Ptr(6).Masked(kMaskZ | kMaskW)}, {IL::Temp(1)}));
         p.push_back(SDecodedILInstruction(ILOpcode::EndIf));
         return p;
     },
     [](const SLane& lane, SViews& views) {
         for (uint32_t c = 0; (lane.Index & 1) != 0 && c < 4; ++c) {
             views.Store(c < 2 ? 1 : 0, lane.Index * kChoiceLaneBytes + 4 * c, lane.R1[c]);
         }
     }},
};

constexpr uint32_t kChoicePointers = 9;

void DeclareChoicePointers(CShader& shader)
{
    for (uint32_t pointer = 0; pointer < kChoicePointers; ++pointer) {
        static_cast<CComputeShader&>(shader).Description().Pointers.Declare(pointer);
    }
}

// Groups of 8 and 16 channels give threads of 8 and 16; after Welk a group of 1024 that has a barrier gives threads
// of 32, which Welk, whose groups with a barrier must fit its threads at once, cannot run. The channels that the walker
// fills are all of the thread's, or some with channel 0 left out.
void CheckPointerChoices(const SKernelRig& rig)
{
    constexpr uint32_t kSomeChannels = 0x6D7A5AF6;
    constexpr uint32_t kWelkGroupChannels = 16;
    const bool isWelk = rig.Adapter.Platform.Generation == Platform::Generation::Welk;
    std::set<uint32_t> widths;
    for (const uint32_t group : {8u, 16u, 1024u}) {
        if (isWelk && group > kWelkGroupChannels) {
            continue;
        }
        for (const SPointerCase& each : kChoiceCases) {
            const Plinth::CRef<CKernelProgram> program = rig.CompileReplacingBitReversal(
                ChoiceProgram(group, each.IsInLoop), each.Build(), DeclareChoicePointers);
            ASSERT_TRUE(program) << each.Name << " in a group of " << group;
            const uint32_t width = program->Description().SimdWidth;
            ASSERT_LE(width, kChoiceLanes);
            widths.insert(width);
            const auto all = static_cast<uint32_t>(Plinth::LowBits(width));
            for (const uint32_t channels : {all, kSomeChannels & all}) {
                SCOPED_TRACE(testing::Message()
                             << each.Name << " at " << width << " channels, mask 0x" << std::hex << channels);
                SRunResources resources;
                resources.ConstantBuffers[0] = {kPickingConstant};
                SViews views = FillViews(resources, kChoiceViews, kChoiceViewWords);
                const std::map<uint32_t, std::vector<uint32_t>> written =
                    RunComputeKernel(*program, rig.Adapter, resources, channels);
                for (uint32_t lane = 0; lane < width; ++lane) {
                    if (((channels >> lane) & 1) != 0) {
                        each.Expect(LaneOf(lane), views);
                    }
                }
                for (uint32_t view = 0; view < kChoiceViews; ++view) {
                    EXPECT_THAT(written.at(view), testing::ElementsAreArray(views.Words(view))) << "u" << view;
                }
            }
        }
    }
    EXPECT_TRUE(widths.contains(isWelk ? 8 : 32)) << "the groups no longer give threads of every width";
}

class ComputePointerChoices : public testing::TestWithParam<const char*> {};

TEST_P(ComputePointerChoices, ServeEachChannelOnceThroughTheViewThatItsPointerNames)
{
    CheckPointerChoices(SKernelRig(GetParam()));
}

TEST_P(ComputePointerChoices, ServeTheSameWithEachOptionalStepLeftOut)
{
    ForEachOptionalTuning(GetParam(), CheckPointerChoices);
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, ComputePointerChoices, testing::ValuesIn(kProfiles));

// Each view at a binding-table index of its own.
class CViewBindings final : public COrvCodeGeneratorContext {
public:
    using COrvCodeGeneratorContext::COrvCodeGeneratorContext;

    uint32_t GetUAVBindingTableIndex(uint32_t view) const override { return kFirstView + view; }

    static constexpr uint32_t kFirstView = 10;
};

// What decides between a message to the one surface that a pointer may name, one to the surface that every channel's
// pointer names, and the loop over the surfaces that the channels name.
TEST(ComputePointerFacts, TellWhetherEveryChannelNamesOneSurface)
{
    const auto loaded = [](Program& p) {
        PointInto(p, 7, kShared, kChoiceOwnBytes);
        p.push_back(Op(ILOpcode::PtrLoad32, {Ptr(8)}, {Ptr(7)}));
    };
    SDecodedILInstruction predicatedMove = Op(ILOpcode::Mov, {Ptr(8)}, {Ptr(1)});
    predicatedMove.Predicate = SILPredicate{};
    const struct {
        const char* Name;
        std::function<void(Program&)> Add; // to what ChooseViews makes
        uint32_t Pointer;
        size_t Surfaces;
        bool IsSameInEveryChannel;
    } kCases[] = {
        {"created once and offset", [](Program&) {}, 1, 1, true},
        {"chosen by each channel", [](Program&) {}, 3, 2, false},
        {"chosen between three by each channel", [](Program&) {}, 4, 3, false},
        {"chosen by a constant", [](Program& p) { p.push_back(Select(8, IL::Constant(0, 0).Swizzled("x"), 1, 0)); }, 8,
         2, true},
        {"chosen by a constant, offset and copied",
         [](Program& p) {
             p.push_back(Select(7, IL::Constant(0, 0).Swizzled("x"), 1, 0));
             p.push_back(Op(ILOpcode::PtrAdd, {Ptr(7)}, {Ptr(7), IL::Literal(4)}));
             p.push_back(Op(ILOpcode::Mov, {Ptr(8)}, {Ptr(7)}));
         },
         8, 2, true},
        {"chosen by a constant between pointers that each channel chooses",
         [](Program& p) { p.push_back(Select(8, IL::Constant(0, 0).Swizzled("x"), 3, 0)); }, 8, 2, false},
        {"chosen by a constant element that a register picks",
         [](Program& p) {
             SILSource element = IL::Constant(0, 0).Swizzled("x");
             element.Element.Relative = SILIndexRegister{.Register = 0};
             p.push_back(Select(8, element, 1, 0));
         },
         8, 2, false},
        {"created for two views",
         [](Program& p) {
             p.push_back(Op(ILOpcode::PtrCreate, {Ptr(8)}, {IL::Uav(0)}));
             p.push_back(Op(ILOpcode::PtrCreate, {Ptr(8)}, {IL::Uav(1)}));
         },
         8, 2, false},
        {"moved under a predicate", [&](Program& p) { p.push_back(predicatedMove); }, 8, 1, true},
        {"moved under a predicate over another view",
         [&](Program& p) {
             p.push_back(Op(ILOpcode::Mov, {Ptr(8)}, {Ptr(0)}));
             p.push_back(predicatedMove);
         },
         8, 2, false},
        {"loaded from memory", loaded, 8, 4, false},
    };
    const SKernelRig rig("ryss0");
    const CViewBindings bindings(rig.Adapter);
    for (const auto& each : kCases) {
        SCOPED_TRACE(each.Name);
        Program program;
        ChooseViews(program);
        each.Add(program);
        const Plinth::CRef<CShader> shader = rig.ReplaceBitReversal(
            "cs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_uav_raw u0; dcl_uav_raw u1; dcl_uav_raw u2; "
            "dcl_tgsm_raw g0, 1024; dcl_temps 4; dcl_thread_group 16, 1, 1; bfrev r3, r1; ret",
            program, DeclareChoicePointers);
        ASSERT_EQ(CreateShaderCompiler(rig.Adapter, rig.Hardware)->RunPasses(*shader, rig.Passes), Status::Success);
        const SPointerFacts facts = AnalysePointers(*shader, bindings, kChoicePointers);
        EXPECT_EQ(facts.SurfacesOf(each.Pointer).size(), each.Surfaces);
        EXPECT_EQ(facts.IsSameInEveryChannel(each.Pointer), each.IsSameInEveryChannel);
    }
}

} // namespace
} // namespace Tests
