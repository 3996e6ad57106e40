#pragma once

#include <cstdint>

namespace Orrin3D {

// The family of an instruction. Its generations and its double-precision form share the kind.
enum class LIRKind : uint8_t {
    DataMovement,
    Join,
    Split,
    FlowControl,
    Function,
    EndOfThread,
    Sync,
    Init,
    Label,
    Phi,
    SharedValue,
    Debug,
    KernelTrace,

    ParallelALU,
    ParallelComparison,
    ParallelSample,
    ParallelLoad,
    URBAccess,
    URBMessageHeader,
    ControlPointHandle,
    ParallelIndex,

    SerialALU,
    SerialComparison,
    SerialSample,
    SerialJoinDouble,
    SerialSplitDouble,
    WelkSerialLoad,
    WelkSerialStore,
    RyssSerialLoad,
    RyssSerialStore,

    PixelALU,
    PixelEvaluate,
    RenderTargetWrite,
    VertexURBWrite,
    GeometryALU,
    GeometryDataContainer,
    GeometryStreamWrite,
    GeometryURB,
    GeometryURBHeader,
    GeometryIDs,
    HullALU,
    ComputeALU,
    ComputeControl,
    ComputePointer,
};

// What the passes may ask about an opcode. A family keeps a set of these in each row of its opcode table.
enum class LIRTrait : uint64_t {
    None = 0,

    // Order and removal
    SideEffects = 1ull << 0,
    SchedulingBarrier = 1ull << 1,
    EndOfThread = 1ull << 2,
    DebugOrTrace = 1ull << 3,
    UseMarker = 1ull << 4,        // emits nothing and only keeps its place or its source
    NoValueNumbering = 1ull << 5, // not a candidate, whatever the general rule says
    NoKey = 1ull << 6,            // never equal to another instruction, so it has no value-numbering key
    Pinned = 1ull << 7,           // stays in its block, whatever its inputs

    // Copies and propagation
    Copy = 1ull << 8,               // of a register or a flag
    Move = 1ull << 9,               // of a literal
    PureDefinition = 1ull << 10,    // has a single-channel form, unless predicated
    PropagatesSources = 1ull << 11, // takes propagated sources, unless predicated
    NoSourceSubstitution = 1ull << 12,

    // Arithmetic
    Commutative = 1ull << 13,
    Channelwise = 1ull << 14, // a result channel depends on the same channel of the sources alone
    DotProduct = 1ull << 15,
    MathFunction = 1ull << 16,
    SupportsSaturate = 1ull << 17,
    FloatSources = 1ull << 18, // a modifier on a literal source acts on the sign bit
    DoublePrecision = 1ull << 19,
    FloatAdd = 1ull << 20,
    IntegerMultiply = 1ull << 21,
    Compare = 1ull << 22, // channel-serial only
    Discard = 1ull << 23,

    // Registers
    AlwaysOverlaps = 1ull << 24, // sources and destinations never share a register
    NeverOverlaps = 1ull << 25,
    MaskableDestinations = 1ull << 26, // liveness may narrow the channels of flags and of unfixed destinations

    // Messages
    MessageHeader = 1ull << 27,
    ScratchRead = 1ull << 28,
    ScratchSpill = 1ull << 29,
    ScratchFill = 1ull << 30,
    MergeableConstantLoad = 1ull << 31,
    IndexedConstantLoad = 1ull << 32,
    SpecialSample = 1ull << 33,
    PointerLoad = 1ull << 34,
    PointerStore = 1ull << 35,
    PointerAccess = 1ull << 36,

    // Single operations that a pass looks for
    Call = 1ull << 37,
    VirtualCall = 1ull << 38,
    VirtualFunctionBody = 1ull << 39,
    FlagToRegister = 1ull << 40,
    RegisterToFlag = 1ull << 41,
    ReplicateComponent = 1ull << 42,
    ReplicateVector = 1ull << 43,
    InputLookupTable = 1ull << 44,
    LoadIndirectInput = 1ull << 45,
    WritesLastSource = 1ull << 46,     // in place: what it leaves there is read from the same register after it
    KeepsDoubleDenormals = 1ull << 47, // double arithmetic, run only once the thread keeps double denormals
};

constexpr LIRTrait operator|(LIRTrait a, LIRTrait b)
{
    return static_cast<LIRTrait>(static_cast<uint64_t>(a) | static_cast<uint64_t>(b));
}

constexpr bool HasAny(LIRTrait traits, LIRTrait wanted)
{
    return (static_cast<uint64_t>(traits) & static_cast<uint64_t>(wanted)) != 0;
}

constexpr LIRTrait Without(LIRTrait traits, LIRTrait removed)
{
    return static_cast<LIRTrait>(static_cast<uint64_t>(traits) & ~static_cast<uint64_t>(removed));
}

// How an instruction is to be emitted. The decomposers hand one record down to all that they create for an operation.
struct SLIRFlags {
    // The modifier bit of the shader instruction; a rewrite carries it over. The intermediate language keeps no such
    // bit, so it stays clear.
    bool Precise = false;
    bool SecondHalf = false;  // eight channels wide, on the upper half of sixteen-channel work
    bool DefaultMask = false; // leave mask control as the encoder's template has it
    bool NoMask = false;      // run on all channels, enabled or not

    bool operator==(const SLIRFlags&) const = default;
};

constexpr SLIRFlags kNoMaskFlags = {.NoMask = true};

// Which channels of its registers a destination writes. Values of classes that do not meet may share a register
// across the arms of a branch.
enum class RegisterClass : uint8_t {
    Any = 0,
    Whole = 1,
    FirstHalf = 2,
    SecondHalf = 3,
    FirstQuarter = 4,       // to 7
    FirstDoubleQuarter = 8, // to 11

    // Added to the class of a payload block whose first registers are the header.
    OneHeaderRegister = 16,
    TwoHeaderRegisters = 32,
};

constexpr RegisterClass operator|(RegisterClass a, RegisterClass b)
{
    return static_cast<RegisterClass>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}

constexpr RegisterClass QuarterClass(uint32_t channelGroup, RegisterClass first = RegisterClass::FirstQuarter)
{
    return channelGroup < 4 ? static_cast<RegisterClass>(static_cast<uint32_t>(first) + channelGroup)
                            : RegisterClass::Whole;
}

constexpr RegisterClass HalfClass(uint32_t channelGroup)
{
    return channelGroup == 0   ? RegisterClass::FirstHalf
           : channelGroup == 2 ? RegisterClass::SecondHalf
                               : RegisterClass::Whole;
}

// The comparison of a compare or of a branch that holds one.
enum class LIRCondition : uint8_t {
    None,
    Greater,
    Equal,
    GreaterEqual,
    Less,
    NotEqual,
    LessEqual,
    Patched, // a placeholder that is replaced in the finished kernel
};

// The same comparison with its sources exchanged.
constexpr LIRCondition Mirrored(LIRCondition condition)
{
    using enum LIRCondition;
    constexpr LIRCondition kMirrored[] = {None, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Patched};
    return kMirrored[static_cast<uint32_t>(condition)];
}

// The comparison that holds exactly where this one fails, for integers.
constexpr LIRCondition Inverted(LIRCondition condition)
{
    using enum LIRCondition;
    constexpr LIRCondition kInverted[] = {None, LessEqual, NotEqual, Less, GreaterEqual, Equal, Greater, Patched};
    return kInverted[static_cast<uint32_t>(condition)];
}

// What a block does besides computing values; a load cannot be reused across a write that may reach its memory.
struct SBlockEffects {
    bool WritesScratch = false;
    bool WritesUnorderedAccess = false;
    bool WritesSharedMemory = false;
    bool WritesThroughPointer = false;
    bool ChangesRoundingMode = false;
    bool Synchronises = false;
};

} // namespace Orrin3D
