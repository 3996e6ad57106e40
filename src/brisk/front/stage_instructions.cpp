#include "brisk/front/stage_instructions.h"

#include "brisk/interface/compiler.h"
#include "brisk/interface/opcodes.h"

#include <algorithm>

namespace WGFShaderCompiler {

namespace {

constexpr Opcode kStreamOpcodes[] = {Opcode::Emit,       Opcode::EmitThenCut, Opcode::Cut,
                                     Opcode::EmitStream, Opcode::CutStream,   Opcode::EmitThenCutStream};

bool IsStreamInstruction(const DUDI::DecodedInstruction& record)
{
    return std::ranges::find(kStreamOpcodes, static_cast<Opcode>(record.Opcode)) != std::end(kStreamOpcodes);
}

} // namespace

bool InstructionsSuitTheStage(const DUDI::DecodedInstruction* records, uint32_t count, uint32_t stage)
{
    if (stage == ToNumber(ShaderStage::Geometry) || stage > ToNumber(ShaderStage::Compute)) {
        return true;
    }
    return std::none_of(records, records + count, IsStreamInstruction);
}

} // namespace WGFShaderCompiler
