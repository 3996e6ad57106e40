#pragma once

#include "host/gpu/executor/instruction.h"
#include "host/gpu/floats.h"
#include "host/gpu/tracked_memory.h"

namespace Host::Gpu {

struct SFloatMode {
    Rounding Round = Rounding::NearestEven;
    bool KeepsDoubleDenormals = false;
    // A minimum of -0 and +0 is -0, and a maximum +0, whichever comes first; before, the order decides.
    bool OrdersSignedZeros = false;
};

struct SLaneInputs {
    std::array<SValue, 3> Sources; // as read, without modifiers; for mac the third is the accumulator
    SValue Selector;               // the predicate bit, for sel
};

struct SLaneResult {
    SValue Value; // in the destination's type
    SValue Accumulator;
    SValue Flag;
    SValue Cosine; // of the sine and cosine function, which writes it after the sine
};

// What one instruction computes in a lane, apart from where the operands come from.
class CArithmetic {
public:
    CArithmetic(const SInstruction& instruction, SFloatMode mode);

    SLaneResult Evaluate(const SLaneInputs& inputs) const;

    // Whether the instruction's condition holds between its first two sources.
    SValue Compare(SValue left, SValue right) const;

    // The sum of left[i] * right[i], for the instructions that read across lanes.
    SLaneResult SumOfProducts(std::span<const SValue> left, std::span<const SValue> right) const;

private:
    int64_t Integer(uint32_t source, SValue value) const;
    double Real(uint32_t source, SValue value) const;
    double Flush(double value, Type type) const;
    double Round(double value) const;

    SLaneResult FromInteger(int64_t value) const;
    SLaneResult FromReal(double value) const;
    SLaneResult FromArithmetic(double value) const;

    SLaneResult Move(uint32_t source, SValue value) const;
    SLaneResult Select(const SLaneInputs& inputs) const;
    bool IsNegativeZeroFirst(const SLaneInputs& inputs) const;
    SLaneResult EvaluateIntegers(const SLaneInputs& inputs) const;
    int64_t IntegerResult(int64_t a, int64_t b, int64_t c) const;
    uint64_t UnwrittenIntegerBits(const SLaneInputs& inputs) const;
    SLaneResult EvaluateReals(const SLaneInputs& inputs) const;
    double RealResult(double a, double b, double c) const;

    const SInstruction& m_Instruction;
    SFloatMode m_Mode;
    bool m_OnReals = false;
};

} // namespace Host::Gpu
