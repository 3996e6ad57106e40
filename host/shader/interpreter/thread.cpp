/*
 * Runs one shader invocation as a loop that carries out the instruction at m_Position and then
 * adds one. Jumps, calls and returns therefore set m_Position to the instruction before the one
 * wanted. Run stops in front of an instruction that needs the rest of the quad or group; the
 * caller finishes it with Resume and then calls Run again. Operands come through Source, which
 * reads, swizzles and modifies, and results go through Write, which saturates and masks.
 */
#include "host/shader/interpreter/thread.h"

#include "host/shader/arithmetic.h"

#include <utility>

namespace Host::Shader {
namespace {

using enum Opcode;

// Limits the turns of the loop in Run to 4,194,304 over the thread's whole life, not for each call
// of Run.
constexpr uint32_t kMaxSteps = 1 << 22;
constexpr size_t kMaxCallDepth = 32;

bool IsDerivative(Opcode code)
{
    // The range relies on the coarse and fine opcodes standing next to one another in Opcode.
    return code == DerivRtx || code == DerivRty || (code >= DerivRtxCoarse && code <= DerivRtyFine);
}

template <class Range>
auto& At(Range&& registers, size_t index)
{
    if (index >= std::size(registers)) {
        throw CShaderError("register " + std::to_string(index) + " is out of range");
    }
    return registers[index];
}

// Uses find and not the subscript, which would insert an empty entry for a missing key.
template <class Map>
auto& Declared(Map& map, const typename Map::key_type& key)
{
    const auto found = map.find(key);
    if (found == map.end()) {
        throw CShaderError("the shader uses something that it does not declare");
    }
    return found->second;
}

template <class T>
const T& Given(const T* input)
{
    if (!input) {
        throw CShaderError("the stage does not have this input");
    }
    return *input;
}

Vector ConstantAt(const std::vector<Vector>& buffer, uint32_t index)
{
    return index < buffer.size() ? buffer[index] : Vector();
}

} // namespace

// Temps and arrays get their declared sizes and start as zeros. The environment is the thread's
// own copy, since Locate writes depth and coverage into its Specials; the program is only referred
// to and must outlive the thread.
CThread::CThread(const SProgram& program, SResources& resources, SEnvironment environment, size_t start)
    : m_Program(program), m_Resources(resources), m_Environment(std::move(environment)), m_Position(start),
      m_Temps(program.TempCount)
{
    for (const auto& [number, size] : program.ArraySizes) {
        m_Arrays[number].resize(size);
    }
}

void CThread::Run()
{
    for (; !m_Ended; ++m_Position) {
        if (++m_Steps > kMaxSteps) {
            // A discarded pixel goes on only to serve its neighbours, and may never leave its loop.
            if (!Discarded) {
                throw CShaderError("the shader does not end");
            }
            m_Ended = true;
        } else if (m_Position >= m_Program.Instructions.size()) {
            // Running off the end counts as a ret, in a called function too.
            Return();
        } else if (MustWait(Current())) {
            // Skips the loop's increment, so the position stays on this instruction for Current,
            // Place and Resume.
            return;
        } else {
            Execute(Current());
        }
    }
}

bool CThread::MustWait(const SInstruction& instruction) const
{
    const Opcode code = instruction.Code;
    return IsDerivative(code) || code == Sample || code == SampleB || code == SampleC || code == Lod ||
           (code == Sync && OpcodeToken::SyncThreads.Get(instruction.Token));
}

// {10} sorts before {12, 40}, and that before {13}: a thread waiting at 40 in a function called
// from 12 is behind one waiting at 13, which the position alone would get wrong.
std::vector<size_t> CThread::Place() const
{
    std::vector<size_t> place = m_Returns;
    place.push_back(m_Position);
    return place;
}

// The quad holds the four pixels' values to differentiate, and pixel is this thread's place among
// them. A sync uses neither and is just stepped past. What remains are texture instructions, which
// take the change of their coordinate across the quad as gradients.
void CThread::Resume(const std::array<Vector, 4>& quad, size_t pixel)
{
    const SInstruction& instruction = Current();
    if (IsDerivative(instruction.Code)) {
        Write(instruction, EvaluateDerivative(instruction.Code, quad, pixel));
    } else if (instruction.Code != Sync) {
        ReadTexture(instruction, EvaluateDerivative(DerivRtx, quad, pixel), EvaluateDerivative(DerivRty, quad, pixel));
    }
    ++m_Position;
}

// Empty when the register was neither given to the thread nor written by it.
std::optional<uint32_t> CThread::Special(OperandType type) const
{
    const auto found = m_Environment.Specials.find(type);
    return found == m_Environment.Specials.end() ? std::nullopt : std::optional(found->second[0]);
}

void CThread::Execute(const SInstruction& instruction)
{
    const OpcodeKind kind = InfoOf(instruction.Code).Kind;
    if (kind == OpcodeKind::Declaration) {
        return;
    }
    if (kind == OpcodeKind::Arithmetic) {
        return ExecuteArithmetic(instruction);
    }
    const bool passes = kind != OpcodeKind::Conditional ||
                        (Source(instruction, 0)[0] != 0) == OpcodeToken::TestNonZero.Get<bool>(instruction.Token);
    // An if jumps when its test fails; other instructions act when theirs passes. So there is
    // nothing to do for an if that passes or another conditional that fails.
    if (passes == (instruction.Code == If)) {
        return;
    }

    const auto stream = [&] { return instruction.Operands.empty() ? 0 : instruction.Operands[0].Register(); };
    switch (instruction.Code) {
    case If:
    case Else:
    case EndLoop:
    case Break:
    case BreakC:
    case Continue:
    case ContinueC:
        m_Position = m_Program.Targets[m_Position];
        break;
    case Switch:
        EnterSwitch(Source(instruction, 0)[0]);
        break;
    case Call:
    case CallC:
        // The label is the last operand, because CallC has its condition in front.
        CallLabel(BindingOf(instruction.Operands.back()));
        break;
    case FCall:
        CallInterface(instruction);
        break;
    case Ret:
    case RetC:
    case Label:
    case HsForkPhase:
    case HsJoinPhase:
        // Meeting the start of the next function or phase ends the current one, as ret does.
        Return();
        break;
    case Discard:
        // Only a mark: the thread runs on, but MayWriteMemory now bars it from stores, atomics and
        // counters.
        Discarded = true;
        break;
    case Emit:
    case EmitStream:
        EmitVertex(stream());
        break;
    case EmitThenCut:
    case EmitThenCutStream:
        EmitVertex(stream());
        [[fallthrough]];
    case Cut:
    case CutStream:
        // The next vertex of this stream will start a new strip.
        At(m_StripOpen, stream()) = false;
        break;
    case EvalCentroid:
    case EvalSampleIndex:
    case EvalSnapped:
        Interpolate(instruction);
        break;
    case LdRaw:
    case LdStructured:
    case StoreRaw:
    case StoreStructured:
    case StoreUavTyped:
        AccessMemory(instruction);
        break;
    case ImmAtomicAlloc:
    case ImmAtomicConsume:
        CountView(instruction);
        break;
    case BufInfo:
        MeasureBuffer(instruction);
        break;
    default:
        // Relies on the order of the opcodes. The two counter opcodes have a case of their own and
        // do not get here.
        if (instruction.Code >= AtomicAnd && instruction.Code <= ImmAtomicUMin) {
            AccessAtomically(instruction);
        } else if (!InfoOf(instruction.Code).Destinations.empty()) {
            ReadTexture(instruction);
        }
        break;
    }
}

void CThread::ExecuteArithmetic(const SInstruction& instruction)
{
    // Sources are read before anything is written, so a destination may also be a source. Slots
    // that the opcode does not use stay zero.
    std::array<Vector, 4> sources = {};
    for (size_t i = 0; i < InfoOf(instruction.Code).Sources.size(); ++i) {
        sources[i] = Source(instruction, i);
    }
    const AluResult result = Evaluate(instruction.Code, sources);
    Write(instruction, AlignToMask(instruction.Code, result[0], instruction.Operands[0].Mask), result[1]);
}

// Saves the position of the call and moves to that of the label; the loop steps past either. The
// 33rd nested call throws.
void CThread::CallLabel(Binding label)
{
    if (m_Returns.size() == kMaxCallDepth) {
        throw CShaderError("calls are nested too deeply");
    }
    m_Returns.push_back(std::exchange(m_Position, Declared(m_Program.Labels, label)));
}

// Goes from the interface pointer to a class instance, from its function table to a body, and from
// there to a label. With a table of bodies 7 and 9, a call whose first word is 1 runs body 9.
void CThread::CallInterface(const SInstruction& instruction)
{
    const SOperand& pointer = instruction.Operands[0];
    const SClassInstance& instance = At(m_Resources.ClassInstances, Index(pointer, 0) + Index(pointer, 1));
    CallLabel({OperandType::FunctionBody,
               At(Declared(m_Program.FunctionTables, instance.FunctionTable), instruction.Words[0])});
}

void CThread::Return()
{
    m_Ended = m_Returns.empty();
    if (!m_Ended) {
        m_Position = m_Returns.back();
        m_Returns.pop_back();
    }
}

// Follows the chain of this switch's own cases, so those of nested switches are passed over. A
// default is only noted, because a matching case may come after it. With default at 3, case 5 at 6
// and endswitch at 9, selector 5 stops at 6, while selector 1 reaches 9 and goes back to 3.
void CThread::EnterSwitch(uint32_t selector)
{
    std::optional<size_t> fallback;
    do {
        m_Position = m_Program.Targets[m_Position];
        if (Current().Code == Default) {
            fallback = m_Position;
        } else if (Current().Code == Case && Source(Current(), 0)[0] == selector) {
            return;
        }
    } while (Current().Code != EndSwitch);
    m_Position = fallback.value_or(m_Position);
}

void CThread::EmitVertex(uint32_t stream)
{
    // The limit covers all streams together, and vertices beyond it are dropped without an error.
    // Outputs is copied but not cleared, so a register keeps its value for the next vertex unless
    // written again.
    if (Emitted.size() < m_Program.MaxVertices) {
        Emitted.push_back({stream, !std::exchange(At(m_StripOpen, stream), true), Outputs});
    }
}

void CThread::Interpolate(const SInstruction& instruction)
{
    const SPixelInput& pixel = Given(m_Environment.Pixel);
    if (!pixel.Interpolate) {
        return Write(instruction, Source(instruction, 0));
    }
    // The value comes from the callback and not from a register, so the swizzle and modifiers that
    // Source would apply are applied here.
    const SOperand& input = instruction.Operands[1];
    const Vector where = instruction.Code == EvalCentroid ? Vector() : Source(instruction, 1);
    const Vector value = Swizzled(pixel.Interpolate(instruction.Code, Index(input, 0), where), input);
    Write(instruction, ApplyModifier(value, input.Modifiers, ValueType::Float));
}

// A relative index reads a register, which may itself be indexed, and takes the component that its
// swizzle picks first. An offset of 4 and a register holding 3 give 7. The sum wraps at 32 bits,
// so a register holding -1 gives 3.
uint32_t CThread::Index(const SOperand& operand, size_t which) const
{
    const SIndex& index = At(operand.Indices, which);
    return index.Offset + (index.Relative ? Swizzled(ReadRegister(*index.Relative), *index.Relative)[0] : 0);
}

Vector CThread::ReadRegister(const SOperand& operand) const
{
    const auto index = [&](size_t which) { return Index(operand, which); };
    switch (operand.Type) {
    case OperandType::Immediate32:
    case OperandType::Immediate64:
        return operand.Literal;
    case OperandType::Temp:
        return At(m_Temps, index(0));
    case OperandType::IndexableTemp:
        // Direct3D reads 0 past the end of an indexable array, as past the end of a constant buffer.
        return ConstantAt(Declared(m_Arrays, index(0)), index(1));
    case OperandType::Input:
    case OperandType::InputControlPoint:
        // One index names an input of this thread; two name a vertex or control point and a
        // register of it.
        return operand.Indices.size() == 1 ? At(Given(m_Environment.Inputs), index(0))
                                           : At(At(m_Environment.Vertices, index(0)), index(1));
    case OperandType::OutputControlPoint:
        return At(At(Given(m_Environment.Patch).ControlPoints, index(0)), index(1));
    case OperandType::PatchConstant:
        return At(Given(m_Environment.Patch).Constants, index(0));
    case OperandType::ImmediateConstantBuffer:
        return ConstantAt(m_Program.ImmediateConstants, index(0));
    case OperandType::ConstantBuffer: {
        const auto buffer = m_Resources.ConstantBuffers.find(index(0));
        return buffer == m_Resources.ConstantBuffers.end() ? Vector() : ConstantAt(buffer->second, index(1));
    }
    case OperandType::This:
        return At(m_Resources.ClassInstances, index(0)).This;
    case OperandType::CycleCounter:
        // The step count stands in for time.
        return {m_Steps};
    default:
        return Declared(m_Environment.Specials, operand.Type);
    }
}

// {10, 20, 30, 40} with the swizzle {1, 1, 0, 3} gives {20, 20, 10, 40}.
Vector CThread::Swizzled(const Vector& value, const SOperand& operand)
{
    const Vector& pick = operand.Swizzle;
    return {value[pick[0]], value[pick[1]], value[pick[2]], value[pick[3]]};
}

Vector CThread::Source(const SInstruction& instruction, size_t which) const
{
    const SOpcodeInfo& info = InfoOf(instruction.Code);
    // Destinations come first among the operands, so source 0 of an instruction with two
    // destinations is operand 2.
    const SOperand& operand = instruction.Operands[info.Destinations.size() + which];
    return ApplyModifier(Swizzled(ReadRegister(operand), operand), operand.Modifiers, info.SourceType(which));
}

// Gives null for a destination that Write has to skip. Memory is among these, since stores and
// atomics change it themselves. A pointer into Specials stays valid when the second destination
// adds an entry, as std::map does not move its elements.
Vector* CThread::Locate(const SOperand& operand)
{
    switch (operand.Type) {
    case OperandType::Temp:
        return &At(m_Temps, Index(operand, 0));
    case OperandType::IndexableTemp:
        return &At(Declared(m_Arrays, Index(operand, 0)), Index(operand, 1));
    case OperandType::Output:
        return &At(Outputs, Index(operand, 0));
    case OperandType::Depth:
    case OperandType::DepthGreaterEqual:
    case OperandType::DepthLessEqual:
        // The three depth registers share one entry, so Special finds the depth under one type
        // whichever the shader wrote.
        return &m_Environment.Specials[OperandType::Depth];
    case OperandType::OutputCoverage:
        return &m_Environment.Specials[operand.Type];
    case OperandType::Null:
    case OperandType::UnorderedView:
    case OperandType::SharedMemory:
        return nullptr;
    default:
        throw CShaderError("the register cannot be written");
    }
}

void CThread::Write(const SInstruction& instruction, Vector first, Vector second)
{
    // Both are located first: one destination may be the other's index.
    const SOpcodeInfo& info = InfoOf(instruction.Code);
    Vector* const registers[] = {Locate(instruction.Operands[0]),
                                 info.Destinations.size() > 1 ? Locate(instruction.Operands[1]) : nullptr};
    for (size_t which = 0; which < 2; ++which) {
        if (!registers[which]) {
            continue;
        }
        Vector& value = which == 0 ? first : second;
        if (OpcodeToken::Saturate.Get(instruction.Token)) {
            value = Saturate(value, info.DestinationType(which));
        }
        for (size_t i = 0; i < 4; ++i) {
            // Components outside the mask keep what the register held.
            if (instruction.Operands[which].Mask >> i & 1) {
                (*registers[which])[i] = value[i];
            }
        }
    }
}

} // namespace Host::Shader
