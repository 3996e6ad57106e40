// Finds the loops of a function, and what is known of how often they run.
#pragma once

#include "orrin3d/compiler/passes/data_flow.h"

namespace Orrin3D {

// A value that follows an integer counter: (the counter at the start of a pass + Offset) / Divisor.
struct CShaderLoopInductionVar {
    uint32_t Offset = 0;
    uint32_t Divisor = 1;

    uint32_t ValueAt(uint32_t counter) const { return (counter + Offset) / Divisor; }
};

// A relative index of a source that is such a value.
struct SInductionIndex {
    uint32_t Instruction;
    uint32_t Source;
    bool IsOuter;
    CShaderLoopInductionVar Value;
};

// The counter of a loop that nothing leaves or restarts but the test at its head. A Loop has one when a literal is
// moved into it right before, and the body begins with its comparison and a BreakC.
struct SLoopCounter {
    STemporaryComponent Place;
    ILDataType CounterType; // Float, Int or UInt.
    uint32_t InitValue;
    uint32_t Step = 0;
    SILSource BoundOperand = {};
    bool IsInclusive = false; // The loop still runs when the counter equals the bound.

    bool IsBoundInvariant = true;
    bool CounterRead = false;                 // By the body, apart from UpdateIndex.
    bool IsTestResultRead = false;            // By the body.
    std::optional<uint32_t> UpdateIndex = {}; // The one instruction that adds Step in place, and does nothing else.
    std::vector<SInductionIndex> CounterIndexes = {}; // In program order.

    // How often the body runs. It may be left unknown above `limit`.
    std::optional<uint32_t> GetTripCount(uint32_t limit) const;
};

// A Loop or a For. Places are instruction indices.
struct CShaderLoopInformation {
    uint32_t BeginIndex;
    uint32_t EndIndex = 0;
    bool IsCounted = false; // A For.
    bool IsNested = false;
    bool ContainsLoop = false;
    bool HasInterfaceCall = false; // Before ExitIndex.
    // The break that every path ends in, so that there is never a second pass.
    std::optional<uint32_t> ExitIndex = {};
    std::optional<SLoopCounter> Counter = {}; // Of innermost loops only.
    // How often the body runs, where the counter tells and the number is small enough to matter.
    bool TripCountKnown = false;
    uint32_t TripCount = 0;

    // The first instruction behind the test of a loop with a counter.
    uint32_t BodyIndex() const { return BeginIndex + (IsCounted ? 1 : 3); }
};

// In the order of their beginnings; none when a loop's end closes no loop, which no pass may then rewrite.
std::optional<std::vector<CShaderLoopInformation>> AnalyzeLoops(const CShaderInstructionList& list);

} // namespace Orrin3D
