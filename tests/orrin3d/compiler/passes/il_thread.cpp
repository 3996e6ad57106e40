/*
 * Interprets IL instructions for one thread, with the arithmetic of Host::Shader. SILProgram lays
 * the instructions out in one list and links the parts of each block; CILThread walks the list by
 * m_Position. Run stops at an instruction that needs the neighbouring pixels or a synchronization,
 * with the position still on it. The caller then gathers Differentiated from the threads of the
 * quad, passes the values to Resume and calls Run again. Execute hands an instruction to the
 * method for its kind; these read operands through Source and store results through Write.
 */
#include "tests/orrin3d/compiler/passes/il_thread.h"

#include "host/shader/arithmetic.h"

#include <utility>

namespace Tests {
namespace {

using namespace Orrin3D;
using enum ILOpcode;
using Host::Shader::Opcode;
using Host::Shader::ValueType;
using Type = ILRegisterType;

constexpr uint32_t kMaxSteps = 1 << 22;

void Require(bool condition, const char* complaint)
{
    if (!condition) {
        throw Host::Shader::CShaderError(complaint);
    }
}

Vector Broadcast(uint32_t value)
{
    return {value, value, value, value};
}

Vector Swizzled(const Vector& value, SILSwizzle swizzle)
{
    return {value[swizzle[0]], value[swizzle[1]], value[swizzle[2]], value[swizzle[3]]};
}

std::string Letters(std::string_view name)
{
    std::string letters;
    for (char letter : name) {
        letters.append(letter != '_' ? 1 : 0, static_cast<char>(std::tolower(letter)));
    }
    return letters;
}

// An opcode means the Direct3D instruction of its name. The translator's table has no say here.
std::optional<Opcode> Namesake(ILOpcode opcode)
{
    // Built on the first call by joining the two opcode tables by name. operator[] adds an empty
    // entry for an unknown name, so an IL opcode without a namesake gets nullopt, which Compute
    // tests for.
    static const auto kNamesakes = [] {
        std::map<std::string, std::optional<Opcode>> byName;
        for (uint32_t code = 0; code < Host::Shader::kOpcodeCount; ++code) {
            byName[Letters(InfoOf(Opcode(code)).Name)] = Opcode(code);
        }
        // The uint variants share the instruction of the plain ones. ReadTexture makes the
        // difference by converting the result of the plain ones to float.
        byName["resinfouint"] = Opcode::ResInfo;
        byName["sampleinfouint"] = Opcode::SampleInfo;
        std::vector<std::optional<Opcode>> namesakes;
        for (uint32_t code = 0; code < kILOpcodeCount; ++code) {
            namesakes.push_back(byName[Letters(GetILOpcodeInfo(ILOpcode(code)).Name)]);
        }
        return namesakes;
    }();
    return kNamesakes[size_t(opcode)];
}

bool IsDerivative(ILOpcode opcode)
{
    return IsAnyOf(opcode, DerivRtx, DerivRty) || IsBetween(opcode, DerivRtxCoarse, DerivRtyFine);
}

std::vector<SDecodedILInstruction> Flatten(const CShader& shader, ILForm form)
{
    std::vector<SDecodedILInstruction> instructions;
    if (form == ILForm::AsTranslated) {
        std::ranges::copy(shader.Declarations().InstructionList, std::back_inserter(instructions));
        return instructions;
    }
    for (const CShaderFunction* function : shader.GetFunctions()) {
        // A function left out here has no label in the program, so a call to it fails in
        // CallLabel.
        if (function->Reachable && !function->ExcludedBody) {
            std::ranges::copy(function->Instructions, std::back_inserter(instructions));
            // Marks where a function runs off its end: the entry ends normally there, while
            // Execute rejects Reserved299 as a missing return.
            instructions.emplace_back(function->Kind == ShaderFunctionKind::Entry ? End : Reserved299);
        }
    }
    return instructions;
}

} // namespace

SILProgram::SILProgram(const CShader& shader, ILForm form)
    : Shader(shader), Form(form), Instructions(Flatten(shader, form)), Next(Instructions.size()),
      Opener(Instructions.size())
{
    std::vector<std::pair<size_t, size_t>> open; // Each block's opener and its latest part.
    for (size_t at = 0; at < Instructions.size(); ++at) {
        const ILOpcode opcode = Instructions[at].Opcode;
        const bool closes = IsILLoopEnd(opcode) || IsAnyOf(opcode, EndIf, EndSwitch);
        if (IsILIf(opcode) || IsILLoopOrSwitchBegin(opcode) || opcode == Switch) {
            open.emplace_back(at, at);
        } else if (closes || IsAnyOf(opcode, Else, Case, Default)) {
            Require(!open.empty(), "blocks do not pair up");
            Opener[at] = open.back().first;
            // Next links the parts of a block in order and stays 0 at the closer, which no link
            // can equal because a part comes after its opener. A switch at 3 with cases at 4 and 7
            // and its end at 9 gives 3 to 4, 4 to 7 and 7 to 9; Opener is 3 for the last three.
            Next[std::exchange(open.back().second, at)] = at;
            open.resize(open.size() - closes);
        } else if (IsBetween(opcode, Continue, BreakCmp)) {
            // The Opener of a jump is the block that it leaves: the search goes outward past any
            // ifs. A switch can be left by a break but not continued, hence the test against
            // Break.
            const auto block = std::find_if(open.rbegin(), open.rend(), [&](const auto& candidate) {
                const ILOpcode kind = Instructions[candidate.first].Opcode;
                return IsILLoopOrSwitchBegin(kind) || (kind == Switch && opcode >= Break);
            });
            Require(block != open.rend(), "a jump has no block");
            Opener[at] = block->first;
        } else if (IsILFunctionStart(opcode)) {
            Labels[{opcode, Instructions[at].Label}] = at;
            if (form == ILForm::AsTranslated && opcode == FunctionBody) {
                for (uint32_t alias : shader.Bindings().Linkage.GetAliases(Instructions[at].Label)) {
                    Labels[{opcode, alias}] = at;
                }
            }
        }
    }
    Require(open.empty(), "blocks do not pair up");
}

CILThread::CILThread(const SILProgram& program, Host::Shader::SResources& resources, SILEnvironment environment)
    : m_Program(program), m_Resources(resources), m_Environment(std::move(environment))
{
}

void CILThread::Run()
{
    // Jumps set m_Position to the instruction before the one to run next, since the increment here
    // still follows. A thread that stops returns ahead of the increment, and Resume makes up for
    // it.
    for (; !m_HasEnded; ++m_Position) {
        Require(++m_Steps < kMaxSteps, "the program does not end");
        const Instruction& instruction = Current();
        if (IsDerivative(instruction.Opcode) || IsAnyOf(instruction.Opcode, Sample, SampleB, SampleC, Lod, Sync)) {
            return;
        }
        if (const auto& predicate = instruction.Predicate;
            !predicate || (m_Condition[predicate->Swizzle[0]] != 0) != predicate->Negate) {
            Execute(instruction);
        }
    }
}

Vector CILThread::Differentiated() const
{
    return Current().Sources.empty() ? Vector() : Source(Current(), 0);
}

// quad holds the Differentiated values of the four pixels, and pixel tells which of them this
// thread is. For a texture read they are the coordinates, from which both gradients come.
void CILThread::Resume(const std::array<Vector, 4>& quad, size_t pixel)
{
    const Instruction& instruction = Current();
    if (IsDerivative(instruction.Opcode)) {
        Write(instruction, EvaluateDerivative(*Namesake(instruction.Opcode), quad, pixel));
    } else if (instruction.Opcode != Sync) {
        ReadTexture(instruction, EvaluateDerivative(Opcode::DerivRtx, quad, pixel),
                    EvaluateDerivative(Opcode::DerivRty, quad, pixel));
    }
    ++m_Position;
}

Vector CILThread::Compare(const Instruction& instruction) const
{
    using enum Opcode;
    // Equal, not equal, less, greater or equal.
    static const std::map<ILDataType, std::array<Opcode, 4>> kComparisons = {
        {ILDataType::Float, {Eq, Ne, Lt, Ge}},
        {ILDataType::Int, {IEq, INe, ILt, IGe}},
        {ILDataType::UInt, {IEq, INe, ULt, UGe}},
        {ILDataType::Double, {DEq, DNe, DLt, DGe}},
    };
    // Picks the column for an ILComparison. The table has no "greater" or "less or equal", so
    // these swap the sources: a > b becomes b < a. Negating a <= b instead would come out true for
    // a NaN.
    constexpr size_t kColumns[] = {0, 2, 0, 3, 2, 1, 3};
    const bool isSwapped =
        instruction.Comparison == ILComparison::Greater || instruction.Comparison == ILComparison::LessEqual;
    const Opcode code = kComparisons.at(instruction.SourceType(0))[kColumns[size_t(instruction.Comparison)]];
    const Vector sources[] = {Source(instruction, isSwapped), Source(instruction, !isSwapped)};
    // Without a destination, as in a conditional jump, the result goes to x, where IsTaken looks
    // for it.
    return AlignToMask(code, Evaluate(code, sources)[0],
                       instruction.Destinations.empty() ? kMaskX : instruction.Destinations[0].Mask);
}

bool CILThread::IsTaken(const Instruction& instruction) const
{
    if (RequiresILOpcodeField(instruction.Opcode)) {
        return Compare(instruction)[0] != 0;
    }
    // An opcode with neither a comparison nor a test is unconditional. Otherwise value and test
    // must agree: a source of zero is taken under ILTest::Zero and not under NonZero.
    return !RequiresILTest(instruction.Opcode) ||
           (Source(instruction, 0)[0] != 0) == (instruction.Test == ILTest::NonZero);
}

void CILThread::Execute(const Instruction& instruction)
{
    const ILOpcode opcode = instruction.Opcode;
    Require(opcode != Reserved299, "a function has no return");
    if (IsILLoopEnd(opcode) || opcode == For) {
        RepeatLoop(instruction);
    } else if (IsILFlowControlOpcode(opcode) || opcode == End) {
        Branch(instruction);
    } else if (IsILDiscard(opcode)) {
        IsDiscarded |= IsTaken(instruction);
    } else if (IsILEmitOrCut(opcode)) {
        if (IsILEmit(opcode)) {
            // The flag marks a vertex that starts a strip. After Emit, Cut, Emit the second vertex
            // has it set, because just Emit and EmitStream leave the strip open.
            Emitted.push_back({instruction.Stream, !m_IsStripOpen, Outputs});
        }
        m_IsStripOpen = IsAnyOf(opcode, Emit, EmitStream);
    } else if (IsBetween(opcode, LdRaw, ImmAtomicUMin)) {
        AccessBuffer(instruction);
    } else if (opcode == StoreUavTyped) {
        m_Resources.Textures->Write(instruction.Destinations[0].Register, Source(instruction, 0),
                                    Source(instruction, 1));
    } else if (IsILSampleInstruction(opcode) || IsBetween(opcode, Ld, BufInfo) || opcode == LdUavTyped) {
        ReadTexture(instruction);
    } else if (opcode != Nop) {
        Compute(instruction);
    }
}

void CILThread::Branch(const Instruction& instruction)
{
    const ILOpcode opcode = instruction.Opcode;
    // An if jumps when its test fails, other opcodes when theirs holds. So a passed if runs on
    // into its body, and an untaken break goes on to the next instruction.
    if (IsTaken(instruction) == IsILIf(opcode)) {
        return;
    }
    if (IsILIf(opcode) || opcode == Else) {
        m_Position = m_Program.Next[m_Position];
    } else if (IsBetween(opcode, Continue, BreakCmp)) {
        // Follows the links to the closer. For a loop that ends at 12, a break leaves the position
        // at 12 and goes on at 13; a continue steps back to 11, so that the end at 12 still runs
        // and RepeatLoop can step the counter or make its test.
        for (m_Position = m_Program.Opener[m_Position]; m_Program.Next[m_Position] != 0;) {
            m_Position = m_Program.Next[m_Position];
        }
        // A continue goes through the end of its loop.
        m_Position -= opcode < Break ? 1 : 0;
    } else if (opcode == Switch) {
        EnterSwitch(Source(instruction, 0)[0]);
    } else if (IsILCall(opcode)) {
        opcode == InterfaceCall ? CallLabel(FunctionBody, Source(instruction, 0)[0])
                                : CallLabel(Label, instruction.Label);
    } else if (IsILReturn(opcode) || IsILConditionalReturn(opcode) || IsILFunctionStart(opcode) || opcode == End) {
        // A call steps past the function's start, so a start that gets executed was run into from
        // the code above and acts as a return. The saved position is that of the call itself, and
        // Run's increment moves on from it.
        m_HasEnded = m_Returns.empty();
        if (!m_HasEnded) {
            m_Position = m_Returns.back();
            m_Returns.pop_back();
        }
    }
}

void CILThread::RepeatLoop(const Instruction& instruction)
{
    const size_t opener = instruction.Opcode == For ? m_Position : m_Program.Opener[m_Position];
    const Instruction& head = m_Program.Instructions[opener];
    bool repeats = instruction.Opcode != Until || !IsTaken(instruction);
    // With sources 0, 3 and 1 the entry writes 0 and the loop's end writes 1, 2 and 3; 3 is not
    // below 3, so three passes run and the counter is left at 3. The signed test applies on entry
    // too, so a start at or above the limit gives no pass.
    if (head.Opcode == For) {
        const SILDestination& counter = head.Destinations[0];
        const uint32_t value = instruction.Opcode == For
                                   ? Source(head, 0)[0]
                                   : Temporary(counter)[size_t(std::countr_zero(counter.Mask))] + Source(head, 2)[0];
        Write(head, Broadcast(value));
        repeats = int32_t(value) < int32_t(Source(head, 1)[0]);
    }
    // Going back lands on the opener and the increment steps past it, so a For does not initialise
    // its counter again.
    m_Position = repeats ? opener : m_Program.Next[opener];
}

void CILThread::EnterSwitch(uint32_t selector)
{
    std::optional<size_t> fallback;
    // A default may stand before the case that matches, so the walk goes on and falls back to it
    // at the end. Without one the position stays at EndSwitch and the switch is skipped. The links
    // join this switch's own parts, so cases of a nested one are not seen.
    do {
        m_Position = m_Program.Next[m_Position];
        if (Current().Opcode == Default) {
            fallback = m_Position;
        } else if (Current().Opcode == Case && Source(Current(), 0)[0] == selector) {
            return;
        }
    } while (Current().Opcode != EndSwitch);
    m_Position = fallback.value_or(m_Position);
}

void CILThread::CallLabel(ILOpcode kind, uint32_t label)
{
    const auto target = m_Program.Labels.find({kind, label});
    Require(target != m_Program.Labels.end(), "the function is missing, or marked as never called");
    m_Returns.push_back(std::exchange(m_Position, target->second));
}

void CILThread::Compute(const Instruction& instruction)
{
    const ILOpcode opcode = instruction.Opcode;
    if (IsBetween(opcode, Cmp, DCmp)) {
        return Write(instruction, Compare(instruction));
    }
    std::vector<Vector> sources;
    for (uint32_t number = 0; number < instruction.Sources.size(); ++number) {
        sources.push_back(Source(instruction, number));
    }
    if (IsBetween(opcode, CmpSelect, UCmpSelect)) {
        const Vector choice[] = {Compare(instruction), sources[2], sources[3]};
        return Write(instruction, Evaluate(Opcode::MovC, choice)[0]);
    }
    // Opcode::MovC takes its second source where the first is nonzero, so a test for zero
    // exchanges the two choices.
    if (opcode == MovC && instruction.Test == ILTest::Zero) {
        std::swap(sources[1], sources[2]);
    }
    // Inputs are the same all over a pixel.
    const std::optional<Opcode> code = IsBetween(opcode, EvalSnapped, EvalCentroid) ? Opcode::Mov : Namesake(opcode);
    Require(code.has_value(), "the interpreter lacks this opcode");
    const Host::Shader::AluResult result = Evaluate(*code, sources);
    Write(instruction, AlignToMask(*code, result[0], instruction.Destinations[0].Mask), result[1]);
}

void CILThread::AccessBuffer(const Instruction& instruction)
{
    const ILOpcode opcode = instruction.Opcode;
    const bool loads = IsAnyOf(opcode, LdRaw, LdStructured);
    const uint32_t last = instruction.Sources.size() - 1;
    // A load names its buffer in the last source, other operations in the last destination. An
    // atomic that returns a value thus has its register first and the view last.
    const SILDestination& destination = instruction.Destinations[instruction.Destinations.size() - 1];
    const Operand& view = loads ? static_cast<const Operand&>(instruction.Sources[last]) : destination;
    const uint32_t stride = (*m_Program.Shader.GetResourceDeclaration(view.Type))[view.Register].Stride;
    Host::Shader::SBuffer& buffer = (view.Is(Type::Resource)       ? m_Resources.Buffers
                                     : view.Is(Type::SharedMemory) ? *m_Environment.SharedMemory
                                                                   : m_Resources.UnorderedBuffers)[Number(view)];
    // With a counter of 5 an alloc returns 5 and leaves 6; the opposite operation then returns 5
    // and leaves 5.
    if (IsILCounterOpcode(opcode)) {
        return Write(instruction, Broadcast(opcode == ImmAtomicAlloc ? buffer.Counter++ : --buffer.Counter));
    }
    const Vector address = Source(instruction, 0);
    const uint32_t offset = IsAnyOf(opcode, LdStructured, StoreStructured) ? Source(instruction, 1)[0] : address[1];
    // Stride 16, index 2 and offset 8 give byte 40 and so word 10. The product needs 64 bits,
    // since one that wrapped could fall inside the buffer again. With a stride of zero the address
    // is already in bytes.
    const uint64_t first = (stride != 0 ? uint64_t{address[0]} * stride + offset : address[0]) / sizeof(uint32_t);
    Vector before = {};
    // The end is tested for each word: past it a load gives zero and a store is dropped.
    for (uint32_t i = 0; i < kComponentCount && first + i < buffer.Words.size(); ++i) {
        uint32_t& word = buffer.Words[first + i];
        before[i] = word;
        if (IsAnyOf(opcode, StoreRaw, StoreStructured) && destination.Writes(i)) {
            word = Source(instruction, last)[i];
        } else if (opcode >= AtomicAnd && i == 0) {
            word = EvaluateAtomic(*Namesake(opcode), word, Source(instruction, 1)[0], Source(instruction, last)[0]);
        }
    }
    // The words were saved ahead of any change, so an atomic returns the old value. Write passes
    // over a destination that is a view.
    Write(instruction, loads ? Swizzled(before, instruction.Sources[last].Swizzle) : Broadcast(before[0]));
}

void CILThread::ReadTexture(const Instruction& instruction, const Vector& gradientX, const Vector& gradientY)
{
    using Host::Shader::AsFloat;
    using Host::Shader::OperandType;
    const ILOpcode opcode = instruction.Opcode;
    const SILSource& view = *std::ranges::find_if(instruction.Sources, [](const SILSource& source) {
        return source.Is(Type::Resource) || source.Is(Type::UnorderedAccessView);
    });
    // Read on demand, because for some opcodes the last source is a view or a sampler and not a
    // value.
    const auto last = [&] { return Source(instruction, instruction.Sources.size() - 1); };
    Host::Shader::STextureRequest request = {
        .Operation = Namesake(opcode).value(),
        .File = view.Is(Type::Resource) ? OperandType::Resource : OperandType::UnorderedView,
        .Slot = Number(view),
        .Address = &view != &instruction.Sources[0] ? Source(instruction, 0) : Vector(),
        .Offset = instruction.TexelOffsets,
        .Sample = IsAnyOf(opcode, LdMs, SamplePos) ? last()[0] : 0,
        .Reference = IsAnyOf(opcode, SampleC, SampleCLz, Gather4C, Gather4PoC) ? AsFloat(last()[0]) : 0,
        .GradientX = opcode == SampleD ? Source(instruction, 3) : gradientX,
        .GradientY = opcode == SampleD ? last() : gradientY,
    };
    if (IsILSampleInstruction(opcode)) {
        request.Sampler = Number(instruction.Sampler());
        request.Channel = instruction.Sampler().Swizzle[0];
    }
    if (IsAnyOf(opcode, SampleL, SampleB)) {
        request.Level = AsFloat(instruction.HasSeparateLevel() ? last()[0] : request.Address[3]);
    }
    for (uint32_t axis = 0; IsAnyOf(opcode, Gather4Po, Gather4PoC) && axis < 2; ++axis) {
        // Sign-extends the low six bits: 31 stays 31, 32 becomes -32 and 63 becomes -1.
        request.Offset[axis] = int32_t(Source(instruction, 1)[axis] << 26) >> 26;
    }
    Vector result = m_Resources.Textures->Read(request);
    if (IsAnyOf(opcode, ResInfo, SampleInfo)) {
        result = Evaluate(Opcode::UToF, {&result, 1})[0];
    }
    Write(instruction, Swizzled(result, view.Swizzle));
}

uint32_t CILThread::Index(const SILIndex& index) const
{
    const auto& relative = index.Relative;
    return index.Offset() +
           (relative ? ReadRegister({relative->Type, relative->Register, {relative->Element}})[relative->Component]
                     : 0);
}

// Plain temporaries and array elements share one map; the empty second key keeps register 0 apart
// from element 0 of array 0. An entry is created when first touched, even by a read. Write holds
// several of these references at once, so adding an entry must not move another.
Vector& CILThread::Temporary(const Operand& operand) const
{
    const SShaderDeclarations& declarations = m_Program.Shader.Declarations();
    if (operand.IsPlainTemporary()) {
        Require(declarations.Temporaries.IsDeclared(operand.Register), "a temporary is not declared");
        return m_Temporaries[{operand.Register, std::nullopt}];
    }
    // The declarations are those of the prepared program.
    const uint32_t element = Index(operand.Element);
    Require(m_Program.Form == ILForm::AsTranslated ||
                element < declarations.TemporaryArrays[operand.Register].RegisterCount,
            "an array element is not declared");
    return m_Temporaries[{operand.Register, element}];
}

Vector CILThread::Constant(uint32_t buffer, uint32_t element) const
{
    const std::vector<Vector>& elements = m_Resources.ConstantBuffers[buffer];
    return element < elements.size() ? elements[element] : Vector();
}

// Those that the map does not know are bound as the buffer after the last one.
Vector CILThread::PushedConstants(uint32_t number) const
{
    const SShaderBindings& bindings = m_Program.Shader.Bindings();
    Require(bindings.InternalRegisters.IsDeclared(number), "an internal register is not declared");
    Vector value = Constant(kShaderConstantBufferCount, number);
    for (uint32_t i = 0; bindings.ConstantBufferMap.IsInUse(number) && i < kComponentCount; ++i) {
        // The operation has been applied by the time the shader reads the register: with Rcp, the
        // component already holds the reciprocal. Components without a pushed constant keep the
        // value read above.
        if (const std::optional<SPushedConstant>& pushed = bindings.ConstantBufferMap.GetRegisters()[number][i]) {
            const Vector element = Constant(pushed->Buffer, pushed->Element);
            const Opcode operation = pushed->Operation == Nop ? Opcode::Mov : *Namesake(pushed->Operation);
            value[i] = Evaluate(operation, {&element, 1})[0][pushed->Component];
        }
    }
    return value;
}

Vector CILThread::ReadRegister(const Operand& operand) const
{
    const SShaderDeclarations& declarations = m_Program.Shader.Declarations();
    switch (operand.Type) {
    case Type::Temporary:
        return Temporary(operand);
    case Type::Input:
        Require(Index(operand.Outer) < m_Environment.Vertices.size(), "the vertex does not exist");
        Require(m_Program.Form == ILForm::AsTranslated || !operand.Element.Relative ||
                    declarations.Inputs.HasIndexedRange(),
                "the inputs have no index range");
        return m_Environment.Vertices[Index(operand.Outer)].at(Number(operand));
    case Type::OutputControlPoint:
        return m_Environment.Patch->ControlPoints.at(Index(operand.Outer)).at(Number(operand));
    case Type::PatchConstant:
        return m_Environment.Patch->Constants.at(Number(operand));
    case Type::ConstantBuffer:
        return Constant(operand.Register + Index(operand.Outer), Index(operand.Element));
    case Type::Internal:
        return PushedConstants(operand.Register);
    case Type::Condition:
        return m_Condition;
    default:
        return m_Environment.Specials.at(operand.Type);
    }
}

Vector CILThread::Source(const Instruction& instruction, uint32_t number) const
{
    const SILSource& source = instruction.Sources[number];
    if (source.IsLiteral()) {
        return source.LiteralCount == 1 ? Broadcast(source.Literal[0]) : source.Literal;
    }
    // Modifiers depend on the type: negating the bits of 1 gives 0xFFFFFFFF as an integer and
    // 0x80000001 as a float. FToD reads floats, whatever type its source is listed with.
    const ILDataType type = instruction.Opcode == FToD ? ILDataType::Float : instruction.SourceType(number);
    return ApplyModifier(Swizzled(ReadRegister(source), source.Swizzle),
                         Host::Shader::Modifier(source.Negate + 2 * source.Absolute),
                         type == ILDataType::Float    ? ValueType::Float
                         : type == ILDataType::Double ? ValueType::Double
                                                      : ValueType::Signed);
}

void CILThread::Write(const Instruction& instruction, Vector first, Vector second)
{
    // Both are located first: one destination may be the other's index.
    std::vector<Vector*> targets;
    // A destination of another type, such as the view of a store, gets a null target and is
    // skipped below.
    for (const SILDestination& destination : instruction.Destinations) {
        targets.push_back(destination.Is(Type::Temporary)   ? &Temporary(destination)
                          : destination.Is(Type::Output)    ? &Outputs.at(Number(destination))
                          : destination.Is(Type::Condition) ? &m_Condition
                                                            : nullptr);
    }
    // Saturation must know the width: a double takes two components, and clamping these as
    // separate floats would spoil it.
    const bool makesDoubles =
        IsBetween(instruction.Opcode, DAdd, DMax) || IsAnyOf(instruction.Opcode, DMov, DMovC, FToD);
    for (uint32_t number = 0; number < targets.size(); ++number) {
        const SILDestination& destination = instruction.Destinations[number];
        Vector value = number == 0 ? first : second;
        if (destination.Saturate) {
            value = Saturate(value, makesDoubles ? ValueType::Double : ValueType::Float);
        }
        for (uint32_t i = 0; targets[number] && i < kComponentCount; ++i) {
            (*targets[number])[i] = destination.Writes(i) ? value[i] : (*targets[number])[i];
        }
    }
}

} // namespace Tests
