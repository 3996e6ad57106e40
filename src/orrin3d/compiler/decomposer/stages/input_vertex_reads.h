// How the channel-parallel stages read input vertices, or control points, that stay in their URB entries: the
// payload brings their handles, and each read names one vertex's entry in a copy of the thread's header.
#pragma once

#include "orrin3d/compiler/decomposer/parallel/parallel_value.h"
#include "orrin3d/compiler/decomposer/parallel_symbol_table.h"
#include "orrin3d/compiler/lir/instruction_list.h"
#include "orrin3d/compiler/lir/parallel/urb_access.h"
#include "orrin3d/shaders/il/operand.h"

namespace Orrin3D {

class CParallelTranslator;

// Where a thread that shares its primitive's input entries with others finds the offset of the primitive's arrival
// counter: bits 24-31 of dword 2 of its header, which shifted and masked so are the offset field of the atomic
// messages' descriptor.
struct SArrivalCounterField {
    static constexpr uint32_t kDword = 2;
    static constexpr uint32_t kOffsetShift = 21;
    static constexpr uint32_t kOffsetMask = 0x3FF8;
};

class CInputVertexReads {
public:
    // `headerVectors`: what the stage before wrote in front of the inputs.
    CInputVertexReads(COrvChannelParallelShaderSymbolTable& symbols, const SInputHandles& handles, uint32_t execWidth,
                      URBDispatchMode mode, uint32_t headerVectors)
        : m_Symbols(symbols), m_Handles(handles), m_ExecWidth(execWidth), m_Mode(mode), m_HeaderVectors(headerVectors)
    {
    }

    // Leaves the operand's register in its source slot. A relative register is in x of the slot, and a relative
    // vertex, its immediate index already added, in x of index value 1, as the channel decomposer stages them.
    void EmitRead(COrvLIRInstructionList& list, const SILSource& operand, uint32_t source);
    // A read that completes the first vector of each entry tells the hardware that the thread is done with it.
    void EmitRelease(COrvLIRInstructionList& list, uint32_t vertexCount);
    // Of entries that `sharers` threads read: each counts its arrival in a URB counter, and the last to arrive lets
    // the entries go and puts the counter back to 0 for the next primitive. Slot 0 of `counter` names the counter's
    // place, and x of `offset` its offset.
    void EmitReleaseByLastArrival(CParallelTranslator& t, ValueNumber counter, const SParallelValue& offset,
                                  uint32_t sharers, uint32_t vertexCount);

    // The offset of the counter of a thread's primitive, from bit 24 of the thread's header dword 2, where the atomic
    // messages' descriptor takes it.
    static SParallelValue EmitCounterOffset(CParallelTranslator& t, ValueNumber threadHeader);

private:
    // A header whose slots name the entry of a fixed vertex, or of that in x of index value 1 plus `vertex`.
    ValueNumber SelectVertex(COrvLIRInstructionList& list, uint32_t vertex, bool isRelative);

    COrvChannelParallelShaderSymbolTable& m_Symbols;
    const SInputHandles& m_Handles;
    uint32_t m_ExecWidth;
    URBDispatchMode m_Mode;
    uint32_t m_HeaderVectors;
};

} // namespace Orrin3D
