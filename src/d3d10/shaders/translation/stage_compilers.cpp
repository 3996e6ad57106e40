/*
 * Translates what is particular to one shader stage and leaves the rest to CShaderCompiler. Where
 * a stage overrides TranslateInstruction, it sees an instruction first and passes on what it does
 * not know; the shared code then calls back into the stage's DeclareInput, DeclareOutput and
 * DeclareIndexRange. Most registers are collected as pending declarations and reach the shader in
 * FlushPendingDeclarations, which has to run before the instructions that use them. Codes from the
 * tokens are mapped by small tables with a fallback, whereas counts beyond a limit fail the
 * translation. A hull program is further split into phases, and BeginPhase clears the state that
 * must not pass from one to the next.
 */
#include "d3d10/shaders/translation/stage_compilers.h"

#include "d3d10/shaders/translation/opcode_table.h"

namespace D3D10 {
namespace {

using namespace Orrin3D;
using namespace Tokens;

constexpr uint32_t kMaxControlPointCount = 32;
constexpr uint32_t kMaxGeometryVertexCount = 1024;
constexpr uint32_t kMaxGeometryInstanceCount = 32;
// More instances than a patch has constants could only repeat one another.
constexpr uint32_t kMaxPhaseInstanceCount = kShaderRegisterCount * kComponentCount;

Status CheckLimit(uint32_t value, uint32_t limit)
{
    return value <= limit ? Status::Success : Status::Failed;
}

// The value is stored even when it exceeds the limit, so the status must be heeded: 33 control
// points leave 33 in the target and return Failed, which ends the translation.
Status Store(uint32_t& target, uint32_t value, uint32_t limit)
{
    target = value;
    return CheckLimit(value, limit);
}

// The code is the index into the table: 4 gives NoPerspective. Code 0 and codes from 8 up give
// Constant.
InterpolationMode TranslateInterpolation(uint32_t code)
{
    using enum InterpolationMode;
    static constexpr InterpolationMode kModes[] = {Constant,       Constant,           Linear,
                                                   LinearCentroid, NoPerspective,      NoPerspectiveCentroid,
                                                   LinearSample,   NoPerspectiveSample};
    return LookUp(kModes, code, Constant);
}

// Codes from 33 up are patch lists, whose number of control points follows from the code: 33
// stands for 1 and 36 for 4. The table's four Undefined entries in the middle keep the adjacency
// topologies at 10 to 13, and codes 14 to 32 lie past its end and are Undefined too.
PrimitiveTopology TranslateTopology(uint32_t code)
{
    using enum PrimitiveTopology;
    constexpr uint32_t kFirstPatchList = 33;
    static constexpr PrimitiveTopology kTopologies[] = {
        Undefined,
        PointList,
        LineList,
        LineStrip,
        TriangleList,
        TriangleStrip,
        Undefined,
        Undefined,
        Undefined,
        Undefined,
        LineListAdjacency,
        LineStripAdjacency,
        TriangleListAdjacency,
        TriangleStripAdjacency,
    };
    return code >= kFirstPatchList ? PatchListTopology(code - kFirstPatchList + 1)
                                   : LookUp(kTopologies, code, Undefined);
}

GeometryInputPrimitive TranslatePrimitive(uint32_t code)
{
    using enum GeometryInputPrimitive;
    constexpr uint32_t kFirstPatch = 8;
    static constexpr GeometryInputPrimitive kPrimitives[] = {Point, Point, Line,          Triangle,
                                                             Point, Point, LineAdjacency, TriangleAdjacency};
    // The subtraction is unsigned, so one comparison tests both ends. Code 5 wraps to a huge
    // number and goes on to the table; code 10 gives 2 and becomes the third patch primitive,
    // FirstPatch + 2. Codes 8 to 39 are taken here.
    if (code - kFirstPatch < kMaxControlPointCount) {
        return static_cast<GeometryInputPrimitive>(static_cast<uint32_t>(FirstPatch) + code - kFirstPatch);
    }
    // Codes 0, 4 and 5 have no primitive of their own and are filled with Point, which is also the
    // answer for codes from 40 up.
    return LookUp(kPrimitives, code, Point);
}

// Code 0 and codes beyond the table are taken as Triangle, so an unknown domain does not fail the
// translation.
TessellatorDomain TranslateDomain(uint32_t code)
{
    using enum TessellatorDomain;
    static constexpr TessellatorDomain kDomains[] = {Triangle, Isoline, Triangle, Quad};
    return LookUp(kDomains, code, Triangle);
}

// Codes 0 and 1 both give Integer, as does a code of 5 or more.
TessellatorPartitioning TranslatePartitioning(uint32_t code)
{
    using enum TessellatorPartitioning;
    static constexpr TessellatorPartitioning kPartitionings[] = {Integer, Integer, PowerOfTwo, FractionalOdd,
                                                                 FractionalEven};
    return LookUp(kPartitionings, code, Integer);
}

// Code 0 and codes from 5 up give Point; the winding is part of the code, 3 for clockwise and 4
// for counterclockwise.
TessellatorOutputPrimitive TranslateOutputPrimitive(uint32_t code)
{
    using enum TessellatorOutputPrimitive;
    static constexpr TessellatorOutputPrimitive kPrimitives[] = {Point, Point, Line, TriangleClockwise,
                                                                 TriangleCounterClockwise};
    return LookUp(kPrimitives, code, Point);
}

} // namespace

Status CVertexShaderCompiler::DeclareInput(const SOperand& input, SystemValue value,
                                           const CTokenInstruction& instruction)
{
    // Other forms of input declaration are accepted but declare nothing, so the program still
    // translates.
    const bool isDeclared =
        instruction.GetOpcode() == Opcode::DclInput || instruction.GetOpcode() == Opcode::DclInputSgv;
    return isDeclared ? CShaderCompiler::DeclareInput(input, value, instruction) : Status::Success;
}

Status CPixelShaderCompiler::TranslateInstruction(CTokenInstruction& instruction)
{
    switch (instruction.GetOpcode()) {
    case Opcode::DclGlobalFlags:
        // Reading a field of the opcode token consumes nothing, so the shared code can read its
        // own flags from the same instruction afterwards. It has to be called, as it records the
        // needed features and whether refactoring is allowed.
        m_StageShader.SetExecutionMode(instruction.Get(kForceEarlyDepthStencil) ? PixelExecutionMode::EarlyDepthStencil
                                                                                : PixelExecutionMode::Normal);
        return CShaderCompiler::TranslateInstruction(instruction);
    // Of the flags, only the one for global memory is passed on, whichever others are set with it.
    // A sync without that flag fails.
    case Opcode::Sync:
        // Pixels form no groups.
        return (instruction.Get(kSyncFlags) & kSyncGlobalUavMemory) != 0 ? EmitSync(kSyncGlobalUavMemory)
                                                                         : Status::Failed;
    default:
        return CShaderCompiler::TranslateInstruction(instruction);
    }
}

Status CPixelShaderCompiler::DeclareInput(const SOperand& input, SystemValue value,
                                          const CTokenInstruction& instruction)
{
    // The plain forms declare only the coverage mask, which is no input register.
    if (instruction.GetOpcode() < Opcode::DclInputPs) {
        return Status::Success;
    }
    // Adds to the pending inputs directly, because the shared DeclareInput would drop the
    // interpolation mode held in the opcode token.
    return m_Inputs.Add(input.Number(), value, input.GetOperandComponentMask(),
                        TranslateInterpolation(instruction.Get(kInterpolationMode)));
}

Status CPixelShaderCompiler::DeclareOutput(const SOperand& output, SystemValue, const CTokenInstruction& instruction)
{
    // The forms with a system value name are accepted and declare nothing; the value of a pixel
    // output follows from its operand type instead.
    if (instruction.GetOpcode() != Opcode::DclOutput) {
        return Status::Success;
    }
    switch (output.Type()) {
    // Depth and coverage are given fixed registers and a single component here, whatever the
    // operand's mask says. The three kinds of depth share one register and differ in the system
    // value alone.
    case OperandType::OutputDepth:
        return m_Outputs.Add(kDepthOutputRegister, SystemValue::Depth, kMaskX);
    case OperandType::OutputDepthGreaterEqual:
        return m_Outputs.Add(kDepthOutputRegister, SystemValue::DepthGreaterEqual, kMaskX);
    case OperandType::OutputDepthLessEqual:
        return m_Outputs.Add(kDepthOutputRegister, SystemValue::DepthLessEqual, kMaskX);
    case OperandType::OutputCoverageMask:
        return m_Outputs.Add(kCoverageOutputRegister, SystemValue::CoverageMask, kMaskX);
    default:
        // Any other output is a colour. Its register number is kept, and the shared flush turns it
        // into the index of the colour as well.
        return m_Outputs.Add(output.Number(), SystemValue::Color, output.GetOperandComponentMask());
    }
}

void CPixelShaderCompiler::FlushPendingDeclarations()
{
    // This must come before the shared flush. It empties the pending inputs, so the shared code
    // finds only outputs left; in the other order the inputs would be declared without their
    // interpolation.
    m_Inputs.Flush([this](const auto& input) {
        m_StageShader.DeclarePixelInput(input.Register, input.Value, input.Mask, input.Interpolation);
    });
    CShaderCompiler::FlushPendingDeclarations();
}

SILSource CPixelShaderCompiler::TranslateSourceOperand(const SOperand& operand, ILDataType type)
{
    SILSource source = CShaderCompiler::TranslateSourceOperand(operand, type);
    // The use is recorded when an operand reads the mask, since DeclareInput skips its
    // declaration. The swizzle goes back to its default, replacing what the operand stated.
    if (source.Is(ILRegisterType::InputCoverageMask)) {
        m_StageShader.Description().UsesInputCoverage = true;
        source.Swizzle = {};
    }
    return source;
}

Status CGeometryShaderCompiler::TranslateInstruction(CTokenInstruction& instruction)
{
    switch (instruction.GetOpcode()) {
    case Opcode::DclOutputTopology:
        m_StageShader.SetOutputTopology(TranslateTopology(instruction.Get(kPrimitive)));
        return Status::Success;
    case Opcode::DclInputPrimitive:
        m_StageShader.SetInputPrimitive(TranslatePrimitive(instruction.Get(kPrimitive)));
        return Status::Success;
    case Opcode::DclMaxOutputVertexCount: {
        // The count is handed to the shader before it is checked; one beyond the limit then fails
        // the whole translation.
        const uint32_t count = instruction.ReadWord();
        m_StageShader.SetMaximumOutputVertexCount(count);
        return CheckLimit(count, kMaxGeometryVertexCount);
    }
    case Opcode::DclGsInstanceCount: {
        const uint32_t count = instruction.ReadWord();
        // Instanced geometry shaders are of shader model 5, which the runtime gives no adapter below it. The
        // geometry stage of such an adapter has no instances and would stream and draw nothing of the program, so it
        // is refused rather than taken.
        if (count > 1 && m_StageShader.GetLevel() < ShaderLevel::Model5_0) {
            return Status::Failed;
        }
        m_StageShader.SetInstanceCount(count);
        return CheckLimit(count, kMaxGeometryInstanceCount);
    }
    case Opcode::DclStream: {
        const uint32_t stream = instruction.ReadOperand().Number();
        m_StageShader.SetOutputStream(stream);
        // The stream is an index and not a count, so the greatest one allowed is one less than the
        // number of streams.
        return CheckLimit(stream, kStreamCount - 1);
    }
    default:
        return CShaderCompiler::TranslateInstruction(instruction);
    }
}

Status CGeometryShaderCompiler::DeclareInput(const SOperand& input, SystemValue value,
                                             const CTokenInstruction& instruction)
{
    // The two ids are no registers and are announced to the shader by calls of their own.
    if (input.Is(OperandType::InputPrimitiveId)) {
        m_StageShader.DeclarePrimitiveId();
    } else if (input.Is(OperandType::InputGsInstanceId)) {
        m_StageShader.DeclareGeometryInstanceId();
    } else if (input.IndexCount == 2 && instruction.GetOpcode() != Opcode::DclInputSgv) {
        return CShaderCompiler::DeclareInput(input, value, instruction);
    }
    return Status::Success;
}

Status CHullShaderCompiler::TranslateInstruction(CTokenInstruction& instruction)
{
    SHullShaderDescription& description = m_StageShader.Description();
    switch (instruction.GetOpcode()) {
    // This only marks the start of the declarations that precede the phases.
    case Opcode::HsDecls:
        return Status::Success;
    case Opcode::HsControlPointPhase:
        return BeginPhase(HullPhaseKind::ControlPoint);
    case Opcode::HsForkPhase:
        return BeginPhase(HullPhaseKind::Fork);
    case Opcode::HsJoinPhase:
        return BeginPhase(HullPhaseKind::Join);
    case Opcode::DclInputControlPointCount:
        // The count is a field of the opcode token, so no word is read for it.
        return Store(description.InputControlPointCount, instruction.Get(kControlPointCount), kMaxControlPointCount);
    case Opcode::DclOutputControlPointCount:
        return Store(description.OutputControlPointCount, instruction.Get(kControlPointCount), kMaxControlPointCount);
    case Opcode::DclTessellatorDomain:
        description.Domain = TranslateDomain(instruction.Get(kTessellatorDomain));
        return Status::Success;
    case Opcode::DclTessellatorPartitioning:
        description.Partitioning = TranslatePartitioning(instruction.Get(kTessellatorMode));
        return Status::Success;
    case Opcode::DclTessellatorOutputPrimitive:
        description.OutputPrimitive = TranslateOutputPrimitive(instruction.Get(kTessellatorMode));
        return Status::Success;
    case Opcode::DclHsMaxTessfactor:
        // The word holds the bits of a float, not an integer to convert: 0x42800000 is 64.0.
        description.MaxTessFactor = std::bit_cast<float>(instruction.ReadWord());
        return Status::Success;
    case Opcode::DclHsForkPhaseInstanceCount:
        return DeclareInstanceCount(HullPhaseKind::Fork, instruction.ReadWord());
    case Opcode::DclHsJoinPhaseInstanceCount:
        return DeclareInstanceCount(HullPhaseKind::Join, instruction.ReadWord());
    default:
        return CShaderCompiler::TranslateInstruction(instruction);
    }
}

// Each phase declares its own temporaries.
Status CHullShaderCompiler::BeginPhase(HullPhaseKind kind)
{
    // What is still pending was declared before this phase, so it is handed over before the shader
    // moves on to the new one.
    FlushPendingDeclarations();
    // After a phase with 4 temporaries, one that declares none would otherwise keep register 4 as
    // its scratch without having declared it. Cleared, the count makes GetScratchTemp declare
    // register 0 for the new phase.
    m_TempCount.reset();
    // A phase is not part of a subroutine or function body. A value left here would change how its
    // returns are translated and which scratch register it gets.
    m_FunctionStart.reset();
    return m_StageShader.BeginPhase(kind);
}

Status CHullShaderCompiler::DeclareInstanceCount(HullPhaseKind kind, uint32_t count)
{
    // Without a current phase of this kind there is nowhere to keep the count, so the declaration
    // fails. The phase must therefore have begun before its instance count is declared.
    CPatchConstantShader* phase = m_StageShader.GetCurrentPhase(kind);
    return phase ? Store(phase->InstanceCount, count, kMaxPhaseInstanceCount) : Status::Failed;
}

Status CHullShaderCompiler::DeclareInstanceId(HullPhaseKind kind)
{
    CPatchConstantShader* phase = m_StageShader.GetCurrentPhase(kind);
    if (!phase) {
        return Status::Failed;
    }
    phase->UsesInstanceId = true;
    return Status::Success;
}

// The system value is ignored: what an input means is decided by its operand type, and registers
// are added with None.
Status CHullShaderCompiler::DeclareInput(const SOperand& input, SystemValue, const CTokenInstruction& instruction)
{
    switch (input.Type()) {
    case OperandType::InputPrimitiveId:
        m_StageShader.DeclarePrimitiveId();
        return Status::Success;
    case OperandType::OutputControlPointId:
        // The id belongs to the control point phase and is recorded there, so the declaration
        // fails if that phase does not exist yet.
        if (const auto& phase = m_StageShader.Description().ControlPointPhase) {
            phase->UsesOutputControlPointId = true;
            return Status::Success;
        }
        return Status::Failed;
    case OperandType::InputForkInstanceId:
        return DeclareInstanceId(HullPhaseKind::Fork);
    case OperandType::InputJoinInstanceId:
        return DeclareInstanceId(HullPhaseKind::Join);
    case OperandType::OutputControlPoint:
        // Output control points and patch constants that are read back have collections of their
        // own. Register 3 of one is not register 3 of the other or of the ordinary inputs, and in
        // a shared collection their components would be merged.
        return m_OutputControlPoints.Add(input.Number(), SystemValue::None, input.GetOperandComponentMask());
    case OperandType::InputPatchConstant:
        return m_PatchConstants.Add(input.Number(), SystemValue::None, input.GetOperandComponentMask());
    default:
        return CShaderCompiler::DeclareInput(input, SystemValue::None, instruction);
    }
}

void CHullShaderCompiler::DeclareIndexRange(OperandType type, uint32_t first, uint32_t last)
{
    // Sorted by operand type for the same reason as the registers: the same numbers mean different
    // registers in each group.
    if (type == OperandType::OutputControlPoint) {
        m_StageShader.DeclareOutputControlPointInputRange(first, last);
    } else if (type == OperandType::InputPatchConstant) {
        m_StageShader.DeclarePatchConstantInputRange(first, last);
    } else {
        CShaderCompiler::DeclareIndexRange(type, first, last);
    }
}

void CHullShaderCompiler::FlushPendingDeclarations()
{
    // The two groups known to this stage alone are emptied here; the shared flush knows nothing of
    // them and would leave them pending for good.
    m_PatchConstants.Flush([this](const auto& input) {
        m_StageShader.DeclarePatchConstantInput(input.Register, input.Value, input.Mask);
    });
    m_OutputControlPoints.Flush([this](const auto& input) {
        m_StageShader.DeclareOutputControlPointInput(input.Register, input.Value, input.Mask);
    });
    CShaderCompiler::FlushPendingDeclarations();
}

// Any phase may call a subroutine, so there the scratch register lies above the temporaries of all of them.
uint32_t CHullShaderCompiler::GetScratchTemp()
{
    // Called even where its result is not used, because it also declares a temporary when the
    // phase has declared none.
    const uint32_t ofPhase = CShaderCompiler::GetScratchTemp();
    // The greatest count of temporaries includes the scratch, so its last register is one below
    // it: a greatest count of 6 gives register 5. Using the current phase's own scratch in a
    // subroutine could overwrite a temporary of a calling phase that has more of them.
    return m_FunctionStart ? m_StageShader.Description().MaxTemporaryCount - 1 : ofPhase;
}

Status CDomainShaderCompiler::TranslateInstruction(CTokenInstruction& instruction)
{
    SDomainShaderDescription& description = m_StageShader.Description();
    switch (instruction.GetOpcode()) {
    case Opcode::DclInputControlPointCount:
        return Store(description.InputControlPointCount, instruction.Get(kControlPointCount), kMaxControlPointCount);
    case Opcode::DclTessellatorDomain:
        description.Domain = TranslateDomain(instruction.Get(kTessellatorDomain));
        return Status::Success;
    default:
        return CShaderCompiler::TranslateInstruction(instruction);
    }
}

// As in the hull stage, the operand type decides and the system value is ignored.
Status CDomainShaderCompiler::DeclareInput(const SOperand& input, SystemValue, const CTokenInstruction& instruction)
{
    SDomainShaderDescription& description = m_StageShader.Description();
    switch (input.Type()) {
    case OperandType::InputPrimitiveId:
        m_StageShader.DeclarePrimitiveId();
        return Status::Success;
    case OperandType::InputDomainPoint:
        // The domain point is kept as a mask of the components in use and takes no input register.
        description.DomainPointMask = input.GetOperandComponentMask();
        return Status::Success;
    case OperandType::InputPatchConstant:
        // These go straight into the description and need no flush. DeclareComponents returns a
        // null pointer when it cannot take the components, which becomes a failure here.
        return description.PatchConstantInputs.DeclareComponents(input.Number(), SystemValue::None,
                                                                 input.GetOperandComponentMask())
                   ? Status::Success
                   : Status::Failed;
    default:
        return CShaderCompiler::DeclareInput(input, SystemValue::None, instruction);
    }
}

void CDomainShaderCompiler::DeclareIndexRange(OperandType type, uint32_t first, uint32_t last)
{
    if (type == OperandType::InputPatchConstant) {
        // Patch constants have their own register file, so their ranges must not reach the shared
        // code, which would not recognise the type and would drop them.
        m_StageShader.Description().PatchConstantInputs.DeclareIndexedRange(first, last);
    } else {
        CShaderCompiler::DeclareIndexRange(type, first, last);
    }
}

Status CComputeShaderCompiler::TranslateInstruction(CTokenInstruction& instruction)
{
    switch (instruction.GetOpcode()) {
    case Opcode::DclThreadGroup: {
        // The braces matter: an initializer list is evaluated from left to right, so the words
        // arrive as x, y and z. As arguments of one call, the three reads would have no fixed
        // order.
        const std::array size = {instruction.ReadWord(), instruction.ReadWord(), instruction.ReadWord()};
        m_StageShader.DeclareThreadGroup(size[0], size[1], size[2]);
        return Status::Success;
    }
    case Opcode::DclTgsmRaw: {
        // Read into a variable first, since the operand precedes the size word and the order of
        // reads within one call's arguments is not fixed.
        const uint32_t number = instruction.ReadOperand().Number();
        m_StageShader.DeclareRawSharedMemory(number, instruction.ReadWord());
        return Status::Success;
    }
    case Opcode::DclTgsmStructured: {
        const uint32_t number = instruction.ReadOperand().Number();
        // The stride comes before the element count in the tokens, hence a statement of its own.
        const uint32_t stride = instruction.ReadWord();
        m_StageShader.DeclareStructuredSharedMemory(number, stride, instruction.ReadWord());
        return Status::Success;
    }
    case Opcode::Sync:
        // Unlike the pixel stage, this one passes the flags on together, those for the thread
        // group included.
        return EmitSync(instruction.Get(kSyncFlags));
    default:
        return CShaderCompiler::TranslateInstruction(instruction);
    }
}

// Thread ids are the only inputs a compute shader can declare here; another operand type fails.
// They go to the shader at once and not by way of the pending declarations.
Status CComputeShaderCompiler::DeclareInput(const SOperand& input, SystemValue, const CTokenInstruction&)
{
    // In the order of their input registers.
    constexpr std::pair<OperandType, SystemValue> kThreadIds[] = {
        {OperandType::InputThreadId, SystemValue::ThreadId},
        {OperandType::InputThreadGroupId, SystemValue::ThreadGroupId},
        {OperandType::InputThreadIdInGroup, SystemValue::ThreadIdInGroup},
        {OperandType::InputThreadIdInGroupFlattened, SystemValue::FlattenedThreadIdInGroup},
    };
    // The position in the table is the input register: the thread group id always gets register 1,
    // even if the program does not declare the thread id.
    for (uint32_t number = 0; number < std::size(kThreadIds); ++number) {
        if (const auto [type, value] = kThreadIds[number]; input.Is(type)) {
            // The flattened id is a single number, so its mask is fixed to x and the operand's is
            // not consulted.
            m_StageShader.DeclareInput(
                number, value,
                value == SystemValue::FlattenedThreadIdInGroup ? kMaskX : input.GetOperandComponentMask());
            return Status::Success;
        }
    }
    return Status::Failed;
}

} // namespace D3D10
