#pragma once

#include "orrin3d/compiler/decomposer/ryss_parallel_symbol_table.h"

namespace Orrin3D {

// The values of one phase of a hull shader. Every phase of a hull kernel reads the same payload.
class CRyssHullShaderSymbolTable final : public CRyssChannelParallelShaderSymbolTable {
public:
    // `valuesPerRegister` is 2 for a phase four channels wide.
    CRyssHullShaderSymbolTable(uint32_t valuesPerRegister, const SSymbolCounts& counts)
        : CRyssChannelParallelShaderSymbolTable(valuesPerRegister, counts)
    {
    }

    ValueNumber ThreadIndexValue = 0; // the thread's number among those of its patch, in each instance
    ValueNumber WriteHeaderValue = 0; // of the messages that write the patch's entry
    ValueNumber ReadHeaderValue = 0;  // of those that read it, with the patch's handle in both slots
    ValueNumber OffsetValue = 0;      // where a message begins
    ValueNumber FactorValues = 0;     // the two vectors of the entry's header: the tessellation factors
    ValueNumber SavedHeaderValue = 0; // the thread's header as it came, for the end of the phase
    SInputHandles InputHandles;       // of a kernel whose control points stay in their entries
};

} // namespace Orrin3D
