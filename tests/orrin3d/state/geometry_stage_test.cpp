#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/stream_output.h"
#include "orrin3d/state/cache/stage_programming.h"
#include "tests/orrin3d/state/state_fixture.h"

namespace Orrin3D {
namespace {

using Command = RyssGeometryStageCommand;

// A Ryss record with a geometry shader bound, whose kernel the tests describe.
struct SGeometryRecord : SCleanRecord {
    SGeometryRecord() : SCleanRecord(kRyss)
    {
        EXPECT_EQ(CGeometryShader::Create(ShaderLevel::Model5_0, Shader), Status::Success);
        Record.GeometryShader = Shader.Get();
        Kernel.Geometry.OutputVertexSizes = {3, 3};
        Kernel.Geometry.DefaultStream = 2;
    }

    void Program(uint32_t address) { ProgramStageCommands(Record, ShaderStage::Geometry, &Kernel, address); }

    Plinth::CRef<CGeometryShader> Shader;
    SKernelDescription Kernel;
};

// Where the adapter asks for it, the pipeline stalls before the stage is switched on or off, but not when only its
// kernel moves.
TEST(RyssGeometryStage, SwitchingTheStageStallsWhereTheAdapterAsks)
{
    for (const bool stalls : {false, true}) {
        SGeometryRecord state;
        state.Adapter.Set(Platform::Workaround::StallBeforeGeometryStageSwitch, stalls);
        const auto stalled = [&] { return (state.Record.PendingFlush.Flags & Flush::StreamerStall) != 0; };

        state.Program(0x1000);
        EXPECT_TRUE(state.Record.Images.Ryss.GeometryStage.Get(Command::Enable));
        EXPECT_EQ(stalled(), stalls) << "switched on";
        state.Clean();
        state.Program(0x2000);
        EXPECT_FALSE(stalled()) << "moved";
        state.Record.GeometryShader = nullptr;
        ProgramStageCommands(state.Record, ShaderStage::Geometry, nullptr, 0);
        EXPECT_FALSE(state.Record.Images.Ryss.GeometryStage.Get(Command::Enable));
        EXPECT_EQ(stalled(), stalls) << "switched off";
    }
}

// The kernel's default stream counts only while stream output is bound. A kernel whose vertices are all header
// leaves the stream-output unit nothing to read.
TEST(RyssGeometryStage, StreamOutputDecidesTheDefaultStreamAndTheReadWindows)
{
    constexpr uint32_t kWindows = 0x21212121;
    struct SCase {
        const char* Name;
        bool Streams;
        uint32_t VertexSize;
        uint32_t DefaultStream, Windows;
    };
    const SCase cases[] = {
        {"no stream output", false, 3, 0, kWindows},
        {"stream output", true, 3, 2, kWindows},
        {"stream output of header vertices", true, 1, 2, 0},
        {"header vertices without stream output", false, 1, 0, kWindows},
    };
    for (const SCase& row : cases) {
        SGeometryRecord state;
        Plinth::CRef<CStreamOutput> output;
        const SStreamOutputDeclaration entry = {.Register = 1, .Mask = 0xF};
        const uint32_t stride = 16;
        ASSERT_EQ(CStreamOutput::Create({&entry, 1}, {&stride, 1}, 0, output), Status::Success);
        state.Record.GeometryStreamOutput = row.Streams ? output.Get() : nullptr;
        state.Record.Images.Ryss.StreamOutputState.Set(StreamOutputStateCommand::ReadWindows, kWindows);
        state.Kernel.Geometry.OutputVertexSizes = {row.VertexSize, row.VertexSize};
        state.Program(0x1000);
        EXPECT_EQ(state.Record.Images.Ryss.GeometryStage.Get(Command::DefaultStream), row.DefaultStream) << row.Name;
        EXPECT_EQ(state.Record.Images.Ryss.StreamOutputState.Get(StreamOutputStateCommand::ReadWindows), row.Windows)
            << row.Name;
    }
}

} // namespace
} // namespace Orrin3D
