#pragma once

#include "orrin3d/hardware/primitive_topology.h"
#include "orrin3d/shaders/stream_output.h"
#include "orrin3d/shaders/vertex_shader.h"

namespace Orrin3D {

enum class GeometryInputPrimitive : uint8_t {
    Point,
    Line,
    Triangle,
    LineAdjacency,
    TriangleAdjacency,
    Quad,
    Rectangle,
    FirstPatch, // One control point; the patches of 2 to 32 follow.
    LastPatch = FirstPatch + 31,
};

uint32_t GetVertexCount(GeometryInputPrimitive primitive);

constexpr uint32_t GeometryInputRegisterCount(ShaderLevel level)
{
    constexpr uint32_t kVerticesOfTriangleWithAdjacency = 6;
    return kVerticesOfTriangleWithAdjacency * VertexRegisterCount(level);
}

// Where the program emits and cuts, which decides whether vertices can be counted while compiling.
struct SEmitAnalysis {
    bool HasEmitOrCutInFlowControl = false;
    bool EmitsAtTopLevelOnly = false; // And cuts there too, or in the first branch of an if.
    bool EmitsInLoopOrSwitch = false;
    bool HasConditionalCallOrReturn = false;
    uint32_t ConditionalEmitCount = 0; // Emits under nothing but the first branches of ifs.
};

// The emits and cuts of the program, wherever they are.
struct SEmitCounts {
    uint32_t Emits = 0;
    bool HasCuts = false; // also the cuts of emits that cut
    uint32_t Streams = 0; // bit s: some emit or cut names stream s; those without a stream name 0
};

struct SGeometryShaderDescription {
    GeometryInputPrimitive InputPrimitive = GeometryInputPrimitive::Point;
    PrimitiveTopology OutputTopology = PrimitiveTopology::PointList;
    uint32_t MaxOutputVertexCount = 0;
    uint32_t InstanceCount = 1;
    bool UsesInstanceId = false;
    std::optional<uint32_t> OutputStream; // The last one declared.
    bool IsPassThrough = false;           // Made by the driver, for stream output without a geometry shader.
    bool OutputsLists = false;            // Every third vertex ends a primitive.
    Plinth::CRef<CStreamOutput> StreamOutput;

    // From Finalize.
    bool WritesPosition = false;
    bool WritesViewportIndexOnTriangleStrip = false;
    SEmitAnalysis Emits;
    SEmitCounts EmitCounts;

    // Whether the most vertices that the program may emit make one primitive of its output topology at least. A
    // program that cannot finish one gives nothing to the stages after it.
    bool CanEmitPrimitive() const;
};

// One without a program stands for stream output from the stage before.
class CGeometryShader final : public CShader {
public:
    static Status Create(ShaderLevel level, Plinth::CRef<CGeometryShader>& shader) { return Make(shader, level); }
    explicit CGeometryShader(ShaderLevel level);

    SGeometryShaderDescription& Description() { return *m_Description; }
    const SGeometryShaderDescription& Description() const { return *m_Description; }

    Plinth::CRef<CShader> Clone() const override { return Plinth::MakeRef<CGeometryShader>(*this); }

    // What the program declares; the translator checks the limits.
    void SetInputPrimitive(GeometryInputPrimitive primitive) { Description().InputPrimitive = primitive; }
    void SetOutputTopology(PrimitiveTopology topology) { Description().OutputTopology = topology; }
    void SetMaximumOutputVertexCount(uint32_t count) { Description().MaxOutputVertexCount = count; }
    void SetInstanceCount(uint32_t count) { Description().InstanceCount = count; }
    void SetOutputStream(uint32_t stream) { Description().OutputStream = stream; }
    void DeclareGeometryInstanceId() { Description().UsesInstanceId = true; }
    // Shared by the copies, like the rest of the description.
    void SetStreamOutput(Plinth::CRef<CStreamOutput> streamOutput)
    {
        Description().StreamOutput = std::move(streamOutput);
    }
    Status Finalize() override;

private:
    void OwnStageDescription() override { OwnCopy(m_Description); }
    bool IsStageRegisterDeclared(const SILRegister& operand) const override;

    std::shared_ptr<SGeometryShaderDescription> m_Description;
};

} // namespace Orrin3D
