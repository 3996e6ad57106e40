/*
 * Turns a decoded shader into tables that a thread can run from. One pass over the instructions
 * collects limits, labels, memory layouts and phases; a second matches up the flow control and
 * fills Targets. A running thread adds one to its position after each instruction, so a target
 * names the instruction just before the one to run next. Bad nesting is refused here, before a
 * thread starts.
 */
#include "host/shader/interpreter/program.h"

#include <algorithm>
#include <utility>

namespace Host::Shader {
namespace {

using enum Opcode;

// An if, loop or switch whose end has not been reached. Breaks holds the positions that get their
// target once the end is known.
struct SOpenBlock {
    Opcode Kind;
    size_t Last; // the opening instruction, or the latest else or case
    std::vector<size_t> Breaks = {};
};

void Require(bool condition)
{
    if (!condition) {
        throw CShaderError("flow control is not properly nested");
    }
}

} // namespace

SProgram::SProgram(const SShader& shader)
    : ShaderStage(shader.GetStage()), Instructions(Decode(shader.Tokens)), Targets(Instructions.size())
{
    for (size_t position = 0; position < Instructions.size(); ++position) {
        Declare(Instructions[position], position);
    }
    ResolveJumps();
}

void SProgram::Declare(const SInstruction& instruction, size_t position)
{
    const std::vector<uint32_t>& words = instruction.Words;
    const Binding binding = instruction.Operands.empty()
                                ? Binding()
                                : Binding(instruction.Operands[0].Type, instruction.Operands[0].Register());
    switch (instruction.Code) {
    case Label:
        // The key includes the operand type, so a function body and a plain label may share a
        // number.
        Labels[binding] = position;
        break;
    case DclTemps:
        TempCount = std::max(TempCount, words.at(0));
        break;
    case DclIndexableTemp:
        ArraySizes[words.at(0)] = std::max(ArraySizes[words.at(0)], words.at(1));
        break;
    case DclMaxOut:
        MaxVertices = words.at(0);
        break;
    case DclGsInstances:
        GeometryInstances = words.at(0);
        break;
    case DclOutputControlPointCount:
        OutputControlPoints = OpcodeToken::Setting.Get(instruction.Token);
        break;
    case DclThreadGroup:
        GroupSize = {words.at(0), words.at(1), words.at(2)};
        break;
    case HsControlPointPhase:
        // Takes the count known so far, so the declaration of output control points has to come
        // before this phase.
        Phases.push_back({instruction.Code, position + 1, OutputControlPoints});
        break;
    case HsForkPhase:
    case HsJoinPhase:
        // Starts past its own marker, because a thread that executes a fork or join marker takes
        // it for the end of the phase before and returns.
        Phases.push_back({instruction.Code, position + 1});
        break;
    case DclHsForkPhaseInstanceCount:
    case DclHsJoinPhaseInstanceCount:
        // Belongs to the phase opened last. With none open the index wraps round and at throws.
        Phases.at(Phases.size() - 1).Instances = words.at(0);
        break;
    case DclResource:
    case DclUavTyped:
        Dimensions[binding] = OpcodeToken::Dimension.Get<ResourceDimension>(instruction.Token);
        break;
    case DclResourceRaw:
    case DclUavRaw:
        Strides[binding] = 0;
        break;
    case DclResourceStructured:
    case DclUavStructured:
        Strides[binding] = words.at(0);
        break;
    case DclTgsmRaw:
        Strides[binding] = 0;
        SharedBytes[binding.second] = words.at(0);
        break;
    case DclTgsmStructured:
        Strides[binding] = words.at(0);
        SharedBytes[binding.second] = words.at(0) * words.at(1);
        break;
    case DclFunctionTable:
        // The words are the table's number, a count and that many function bodies: 5, 2, 7, 9
        // gives table 5 the bodies 7 and 9.
        for (uint32_t i = 0; i < words.at(1); ++i) {
            FunctionTables[words[0]].push_back(words.at(2 + i));
        }
        break;
    case CustomData:
        if (OpcodeToken::CustomDataClass.Get(instruction.Token) == kImmediateConstantBufferClass) {
            for (size_t i = 0; i + 4 <= words.size(); i += 4) {
                ImmediateConstants.push_back({words[i], words[i + 1], words[i + 2], words[i + 3]});
            }
        }
        break;
    default:
        break;
    }
}

// For an if at 3, else at 6 and endif at 9, the targets of the first two are 6 and 9: a failed if
// goes on at 7, and a taken branch that runs into the else goes on at 10.
void SProgram::ResolveJumps()
{
    std::vector<SOpenBlock> open;
    // Looks outwards, so that a break or continue may sit inside ifs, and a continue also inside a
    // switch.
    const auto innermost = [&](Opcode kind, Opcode otherKind) -> SOpenBlock& {
        const auto block = std::find_if(open.rbegin(), open.rend(), [&](const SOpenBlock& candidate) {
            return candidate.Kind == kind || candidate.Kind == otherKind;
        });
        Require(block != open.rend());
        return *block;
    };
    for (size_t position = 0; position < Instructions.size(); ++position) {
        // Points the latest part of the block at this one, which becomes the latest. Accepting
        // only the innermost block rejects an else or end that would cross another block.
        const auto link = [&](Opcode kind) {
            Require(!open.empty() && open.back().Kind == kind);
            Targets[std::exchange(open.back().Last, position)] = position;
        };
        const auto close = [&](Opcode kind) {
            link(kind);
            for (const size_t exit : open.back().Breaks) {
                Targets[exit] = position;
            }
            open.pop_back();
        };
        switch (const Opcode code = Instructions[position].Code) {
        case If:
        case Loop:
        case Switch:
            open.push_back({code, position});
            break;
        case Else:
            link(If);
            break;
        case Case:
        case Default:
            link(Switch);
            break;
        case EndIf:
            close(If);
            break;
        case EndSwitch:
            close(Switch);
            break;
        case EndLoop:
            // Has to come before close, which moves Last from the loop instruction to this one.
            Targets[position] = innermost(Loop, Loop).Last;
            close(Loop);
            break;
        case Break:
        case BreakC:
            innermost(Loop, Switch).Breaks.push_back(position);
            break;
        case Continue:
        case ContinueC:
            Targets[position] = innermost(Loop, Loop).Last;
            break;
        default:
            break;
        }
    }
    Require(open.empty());
}

} // namespace Host::Shader
