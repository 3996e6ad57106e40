// Doubles of channel-serial programs. The IL keeps one in two channels, the low dword first; an instruction takes it
// joined, as two consecutive registers that hold the doubles of eight channels.
#pragma once

#include "orrin3d/compiler/decomposer/serial/serial_translator.h"

namespace Orrin3D {

// Makes the two channels ready for JoinSourceDouble; call it before ForEachHalf. `pair` is 0 or 2.
void LoadSourceDouble(CSerialTranslator& t, uint32_t source, uint32_t pair);

// --- Inside ForEachHalf. A joined double is given by its first register.

ValueNumber EmitCSJoinDP(CSerialTranslator& t, const SSerialValue& low, const SSerialValue& high);
ValueNumber EmitDoubleConstant(CSerialTranslator& t, double value);
// Joins a loaded double and makes it operand i, with the source's modifiers. Append the instruction afterwards.
void JoinSourceDouble(CSerialTranslator& t, COrvLIRInstruction& instruction, uint32_t i, uint32_t source,
                      uint32_t pair);
// Join both values after the loop.
void EmitCSSplitDP(CSerialTranslator& t, const SSerialValue& low, const SSerialValue& high, ValueNumber joined);

// Calls `body(pair)` for each double of which the mask has both channels.
template <typename Body>
void ForEachPair(CSerialTranslator& t, ComponentMask mask, Body&& body)
{
    t.ForEachComponent(mask & mask >> 1 & (kMaskX | kMaskZ), body);
}

} // namespace Orrin3D
