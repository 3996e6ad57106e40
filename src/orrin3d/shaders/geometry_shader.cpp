/*
 * Works out how a geometry shader emits vertices and cuts strips, and derives further facts from
 * its topology and outputs. Finalize drives this: it fills the description, running one analyzer
 * over the functions' instructions in map order, and then hands over to the base class. The
 * analyzer's nesting and call state carries on from one function to the next, so the order of
 * functions matters. The remaining helpers answer questions about primitive sizes and stage
 * registers.
 */
#include "orrin3d/shaders/geometry_shader.h"

namespace Orrin3D {
namespace {

// Gathers two separate results: counts that include every emit and cut visited, and an analysis of
// placement that changes only for those under flow control.
class CEmitAnalyzer {
public:
    void Visit(const SDecodedILInstruction& instruction)
    {
        const ILOpcode opcode = instruction.Opcode;
        if (IsILEmitOrCut(opcode)) {
            Count(instruction);
        }
        using enum ILOpcode;
        m_Nesting.Step(opcode);
        if (opcode == Else) {
            ++m_ElseCount;
        } else if (IsAnyOf(opcode, EndIf, EndSwitch) && m_ElseCount != 0) {
            --m_ElseCount;
        } else if (IsAnyOf(opcode, Call, CallC) || IsILFunctionStart(opcode)) {
            // The body of a function table counts as a subroutine too: it runs where an interface call is, which
            // may lie under flow control that this walk does not see.
            m_IsAfterCallOrLabel = true;
        } else if (IsAnyOf(opcode, Ret, RetC)) {
            m_IsAfterCallOrLabel = false;
        } else if (IsILEmitOrCut(opcode)) {
            VisitEmitOrCut(IsILEmit(opcode));
        }
        m_Result.HasConditionalCallOrReturn |= IsAnyOf(opcode, CallC, RetC);
    }

    const SEmitAnalysis& GetResult() const { return m_Result; }
    const SEmitCounts& GetCounts() const { return m_Counts; }

private:
    void Count(const SDecodedILInstruction& instruction)
    {
        using enum ILOpcode;
        const ILOpcode opcode = instruction.Opcode;
        const bool namesStream = IsAnyOf(opcode, CutStream, EmitStream, EmitThenCutStream);
        m_Counts.Emits += IsILEmit(opcode) ? 1 : 0;
        // Only the two plain emits are exempt, so a combined emit and cut counts as a cut as well.
        m_Counts.HasCuts |= !IsAnyOf(opcode, Emit, EmitStream);
        // An opcode that names no stream counts for stream 0; an EmitStream to stream 2 sets the
        // bit of value 4.
        m_Counts.Streams |= 1u << (namesStream ? instruction.Stream : 0);
    }

    // Sorts an emit or cut into top level, under plain ifs only, or anything else. Once a call or
    // function start has been seen, everything up to the next Ret or RetC falls into the last
    // group, even outside all nesting. A lone emit in a plain if clears EmitsAtTopLevelOnly and
    // makes ConditionalEmitCount 1. A cut there leaves both as they were but still sets
    // HasEmitOrCutInFlowControl, while a cut in a loop clears EmitsAtTopLevelOnly without setting
    // EmitsInLoopOrSwitch.
    void VisitEmitOrCut(bool emits)
    {
        const bool isInLoopOrSwitch = m_Nesting.LoopDepth != 0 || m_Nesting.SwitchDepth != 0;
        const bool isOnlyUnderIfs = !isInLoopOrSwitch && m_ElseCount == 0 && !m_IsAfterCallOrLabel;
        if (isOnlyUnderIfs && m_Nesting.IfDepth == 0) {
            return;
        }
        m_Result.HasEmitOrCutInFlowControl = true;
        m_Result.EmitsAtTopLevelOnly &= isOnlyUnderIfs && !emits;
        m_Result.EmitsInLoopOrSwitch |= isInLoopOrSwitch && emits;
        m_Result.ConditionalEmitCount += isOnlyUnderIfs && emits ? 1 : 0;
    }

    // EmitsAtTopLevelOnly has to start true because visits can only clear it; a program without
    // emits keeps it.
    SEmitAnalysis m_Result{.EmitsAtTopLevelOnly = true};
    SEmitCounts m_Counts;
    SILNesting m_Nesting;
    uint32_t m_ElseCount = 0;
    bool m_IsAfterCallOrLabel = false;
};

void AnalyzeEmits(const CShader& shader, SGeometryShaderDescription& description)
{
    CEmitAnalyzer analyzer;
    for (const CShaderFunction* function : shader.GetFunctions()) {
        // Function-table bodies count only when the pass that specialises interface calls has put
        // them in the call tree, so its flags must be current by now. Subroutines are scanned
        // whether or not they are reachable.
        if (function->ExcludedBody || (function->Kind == ShaderFunctionKind::Body && !function->InCallTree)) {
            continue;
        }
        for (uint32_t index = 0; index < function->Instructions.GetInstructionCount(); ++index) {
            analyzer.Visit(function->Instructions.GetInstruction(index));
        }
    }
    description.Emits = analyzer.GetResult();
    description.EmitCounts = analyzer.GetCounts();
}

} // namespace

uint32_t GetVertexCount(GeometryInputPrimitive primitive)
{
    constexpr uint32_t kCounts[] = {1, 2, 3, 4, 6, 4, 3};
    const auto code = static_cast<uint32_t>(primitive);
    // Codes past the table are patches, whose size follows from their distance to the first one:
    // FirstPatch gives 1 and the code two above it gives 3.
    return code < std::size(kCounts) ? kCounts[code]
                                     : code - static_cast<uint32_t>(GeometryInputPrimitive::FirstPatch) + 1;
}

bool SGeometryShaderDescription::CanEmitPrimitive() const
{
    using enum PrimitiveTopology;
    const uint32_t vertices = OutputTopology == PointList || OutputTopology == PointListBackFace ? 1
                              : OutputTopology == LineList || OutputTopology == LineStrip        ? 2
                                                                                                 : 3;
    // A triangle strip limited to two vertices can never complete a triangle, so the answer is
    // false; a line strip with the same limit gives true.
    return MaxOutputVertexCount >= vertices;
}

CGeometryShader::CGeometryShader(ShaderLevel level)
    : CShader(ShaderStage::Geometry, level, GeometryInputRegisterCount(level), kShaderRegisterCount),
      m_Description(std::make_shared<SGeometryShaderDescription>())
{
}

bool CGeometryShader::IsStageRegisterDeclared(const SILRegister& operand) const
{
    return operand.Is(ILRegisterType::GeometryInstanceId) && Description().UsesInstanceId;
}

Status CGeometryShader::Finalize()
{
    SGeometryShaderDescription& description = Description();
    const CShaderOutputDecl& outputs = Declarations().Outputs;
    const bool isTriangleStrip = description.OutputTopology == PrimitiveTopology::TriangleStrip ||
                                 description.OutputTopology == PrimitiveTopology::TriangleStripReversed;
    description.WritesPosition = outputs.HasSystemValue(SystemValue::Position);
    description.WritesViewportIndexOnTriangleStrip =
        isTriangleStrip && outputs.HasSystemValue(SystemValue::ViewportIndex);
    // A fresh analyzer replaces both results, so finalizing again does not add to earlier counts.
    // This comes before the base class call, which thus runs with the description already filled.
    AnalyzeEmits(*this, description);
    return CShader::Finalize();
}

} // namespace Orrin3D
