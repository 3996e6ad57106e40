// The parts of a symbol table that several stages lay out alike. The payload comes first, in the order of its
// registers: no payload register can be taken once there is a value.
#pragma once

#include "orrin3d/compiler/decomposer/parallel_symbol_table.h"
#include "orrin3d/compiler/eu/instruction.h"
#include "orrin3d/kernels/kernel_program.h"

namespace Orrin3D {

// A payload register of URB handles holds one in each dword.
inline constexpr uint32_t kHandlesPerRegister = kDwordsPerRegister;

SSymbolCounts CountSymbols(const SShaderDeclarations& declarations);

// One payload register for each pair of internal registers that the shader uses, after the kernel's system constants.
// Fills the description's gathered constants. `valuesPerRegister` is 2 where a value is half a register.
void AssignPushedConstants(const CShader& shader, COrvShaderSymbolTable& symbols, SKernelDescription& description,
                           uint32_t valuesPerRegister = 1);

// Ends the payload with the stack of return addresses, and gives each subroutine that cannot recurse a place of its own
// in the first values.
void AssignReturnAddresses(const CShader& shader, COrvShaderSymbolTable& symbols, uint32_t valuesPerRegister = 1);

// The temporaries, outputs, arrays and work values of a channel-parallel program. What has a relative index gets
// scratch memory on Welk, and lookup tables later.
void AssignParallelValues(const SKernelTarget& target, const SShaderDeclarations& declarations,
                          COrvChannelParallelShaderSymbolTable& symbols);

// The binding-table entries for the resources, and for the constant buffers: all and a null one if they are indexed.
uint32_t CountResourceEntries(const CShader& shader);
uint32_t CountConstantBufferEntries(const CShader& shader);
// Two for each unordered-access view, and for the buffer of a traced kernel.
uint32_t CountViewEntries(const CShader& shader);
// All of a channel-parallel kernel, which always has room for every constant buffer.
uint32_t CountParallelBindingEntries(const CShader& shader);

} // namespace Orrin3D
