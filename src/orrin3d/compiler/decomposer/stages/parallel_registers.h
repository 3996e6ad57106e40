// How the channel-parallel stages move and prepare whole registers.
#pragma once

#include "orrin3d/compiler/decomposer/parallel_symbol_table.h"
#include "orrin3d/compiler/lir/instruction_list.h"
#include "orrin3d/compiler/lir/parallel/urb_access.h"
#include "orrin3d/shaders/shader.h"

#include <array>
#include <bit>

namespace Orrin3D {

void EmitRegisterCopy(COrvLIRInstructionList& list, uint32_t execWidth, ValueNumber to, ValueNumber from);
void EmitMaskedMove(COrvLIRInstructionList& list, uint32_t execWidth, ValueNumber to, ComponentMask mask,
                    ValueNumber from, SILSwizzle swizzle = {});
COrvLIRInstruction& EmitLiteralMove(COrvLIRInstructionList& list, uint32_t execWidth, ValueNumber to, uint32_t literal,
                                    ComponentMask mask = kMaskXYZW);

// Sets one field of a URB message's header, in every channel.
void EmitHeaderEdit(COrvLIRInstructionList& list, uint32_t execWidth, URBDispatchMode mode, ValueNumber header,
                    const SURBHeaderEdit& edit);
// Gives each slot of a URB message's header its own offset, from x of its half of `offset`.
void EmitSlotOffsets(COrvLIRInstructionList& list, uint32_t execWidth, URBDispatchMode mode, ValueNumber header,
                     ValueNumber offset);

// What every output holds before the program writes it: after Welk (0, 0, 0, 1), on a Welk geometry thread zero.
// Every temporary starts as zero.
using RegisterStart = std::array<uint32_t, kComponentCount>;
inline constexpr RegisterStart kZeroOneStart = {0, 0, 0, std::bit_cast<uint32_t>(1.0f)};
inline constexpr RegisterStart kZeroStart = {};

void EmitRegisterDefaults(COrvLIRInstructionList& list, uint32_t execWidth, const SShaderDeclarations& declarations,
                          const COrvChannelParallelShaderSymbolTable& symbols,
                          const RegisterStart& start = kZeroOneStart);

// After Welk a relative index counts only the registers that exist: the declared inputs, and the declared outputs of
// the indexed ranges. This fills the tables that translate it, where they are needed.
void EmitLookupTables(COrvLIRInstructionList& list, uint32_t execWidth, const CShaderInputDecl& inputs,
                      const CShaderOutputDecl& outputs, const COrvChannelParallelShaderSymbolTable& symbols);

} // namespace Orrin3D
