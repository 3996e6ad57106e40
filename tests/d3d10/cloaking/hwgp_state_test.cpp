#include "d3d10/cloaking/hwgp_state.h"
#include "tests/d3d10/entry/recording_device.h"

#include <gmock/gmock.h>

#include <map>

namespace D3D10 {

void PrintTo(const SOutputVertexElement& element, std::ostream* out)
{
    *out << "{kind " << static_cast<uint32_t>(element.Kind) << ", format " << static_cast<uint32_t>(element.Format)
         << ", offset " << element.Offset << (element.Valid ? "" : ", disabled") << "}";
}

} // namespace D3D10

namespace {

using namespace D3D10;
using Orrin3D::DriverFormat;
using Orrin3D::SystemValue;

using CRecordingDevice = Tests::TRecordingDevice<IDevice>;

std::map<std::string, size_t> CountCalls(const CRecordingDevice& device)
{
    std::map<std::string, size_t> counts;
    for (const std::string& call : device.Calls) {
        ++counts[call];
    }
    return counts;
}

// The return to the hardware path after entering the software path sends the whole record: every stage's shader,
// constant buffer slots one by one, samplers and views each stage at once, every vertex-buffer slot below the slot
// count and all stream-output targets. A topology of 0 is not sent.
TEST(HWGPState, TheReturnFromTheCpuPathSendsTheWholeRecord)
{
    for (const bool wide : {false, true}) {
        const CRef<CHWGPState> state = CHWGPState::Create(wide);
        ASSERT_NE(state, nullptr);
        CRecordingDevice device;
        state->ResetForCpuPath(device);
        // The stream-output targets go too, which the software pipeline serves itself.
        EXPECT_THAT(device.Calls, testing::ElementsAre("VsSetShader", "HsSetShader", "DsSetShader", "GsSetShader",
                                                       "SoSetTargets", "SoSetTargets", "SoSetTargets", "SoSetTargets"));
        device.Calls.clear();
        state->Apply(device);
        const std::map<std::string, size_t> counts = CountCalls(device);
        const std::map<std::string, size_t> expected = {
            {"IaSetInputLayout", 1},      {"IaSetIndexBuffer", 1},      {"IaSetVertexBuffers", wide ? 32 : 16},
            {"SoSetTargets", 4},          {"VsSetShader", 1},           {"HsSetShader", 1},
            {"DsSetShader", 1},           {"GsSetShader", 1},           {"VsSetConstantBuffers", 15},
            {"HsSetConstantBuffers", 15}, {"DsSetConstantBuffers", 15}, {"GsSetConstantBuffers", 15},
            {"VsSetSamplers", 1},         {"HsSetSamplers", 1},         {"DsSetSamplers", 1},
            {"GsSetSamplers", 1},         {"VsSetShaderResources", 1},  {"HsSetShaderResources", 1},
            {"DsSetShaderResources", 1},  {"GsSetShaderResources", 1},
        };
        EXPECT_EQ(counts, expected) << wide;
        device.Calls.clear();
        state->Apply(device);
        EXPECT_TRUE(device.Calls.empty());
        EXPECT_FALSE(state->ApplyNeeded);
    }
}

TEST(HWGPState, OneChangedViewSendsThatStagesViewsAlone)
{
    const CRef<CHWGPState> state = CHWGPState::Create(false);
    ASSERT_NE(state, nullptr);
    state->Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    state->Dirty.ShaderResources[static_cast<uint32_t>(HWGPStage::Domain)].set(5);
    state->Dirty.InputAssembly = SHWGPDirtyState::kTopology;
    CRecordingDevice device;
    state->Apply(device);
    EXPECT_TRUE(device.Calls.empty()) << "nothing is sent while the device never left the hardware path";
    state->ApplyNeeded = true;
    state->Apply(device);
    EXPECT_THAT(device.Calls, testing::ElementsAre("IaSetTopology", "DsSetShaderResources"));
}

DUDI::SElementDeclaration Declaration(std::initializer_list<std::pair<uint32_t, uint32_t>> registers,
                                      uint32_t position = DUDI::kNotDeclared)
{
    DUDI::SElementDeclaration declaration;
    DUDI::ResetDeclaration(declaration);
    for (const auto& [reg, mask] : registers) {
        DUDI::DeclareElementUsed(declaration, reg);
        DUDI::DeclareElementMask(declaration, reg, mask);
    }
    if (position != DUDI::kNotDeclared) {
        DUDI::DeclareSystemValue(declaration, position, static_cast<uint32_t>(DUDI::SystemValue::Position), 0xF);
    }
    DUDI::FinishDeclaration(declaration);
    return declaration;
}

constexpr SOutputVertexElement kDisabled = {};

TEST(OutputVertexElements, DescribeThePositionThenTheRegistersThePixelShaderReads)
{
    // Position in register 0, a three-component register 1 that the pixel shader reads, and register 2 written but
    // not read.
    const DUDI::SElementDeclaration output = Declaration({{0, 0xF}, {1, 0x7}, {2, 0x3}}, 0);
    const DUDI::SElementDeclaration input = Declaration({{1, 0x7}});
    EXPECT_THAT(ComputeOutputVertexElements(&output, &input, 4),
                testing::ElementsAre(
                    SOutputVertexElement{SystemValue::Position, DriverFormat::R32G32B32A32_UINT, 0, true},
                    SOutputVertexElement{SystemValue::None, DriverFormat::R32G32B32_UINT, 16, true},
                    SOutputVertexElement{SystemValue::None, DriverFormat::R32G32B32A32_UINT, 0, true}, kDisabled));
    // Without a pixel shader only the position is read.
    EXPECT_THAT(
        ComputeOutputVertexElements(&output, nullptr, 3),
        testing::ElementsAre(SOutputVertexElement{SystemValue::Position, DriverFormat::R32G32B32A32_UINT, 0, true},
                             kDisabled, kDisabled));
    EXPECT_TRUE(ComputeOutputVertexElements(nullptr, &input, 3).empty());
}

// With a viewport index the vertices begin with a 16-byte header, described by a last element of its own; a register
// the pixel shader reads but the output never writes is left out.
TEST(OutputVertexElements, AHeaderComesFirstAndLastAndUnwrittenInputsAreLeftOut)
{
    DUDI::SElementDeclaration output = Declaration({{0, 0xF}, {2, 0x1}, {3, 0x3}}, 0);
    output.ViewportIndexRegister = 2;
    const DUDI::SElementDeclaration input = Declaration({{1, 0xF}, {3, 0x3}});
    EXPECT_THAT(ComputeOutputVertexElements(&output, &input, 6),
                testing::ElementsAre(
                    SOutputVertexElement{SystemValue::Position, DriverFormat::R32G32B32A32_UINT, 16, true}, kDisabled,
                    SOutputVertexElement{SystemValue::None, DriverFormat::R32G32B32A32_UINT, 0, true},
                    SOutputVertexElement{SystemValue::None, DriverFormat::R32G32_UINT, 32, true},
                    SOutputVertexElement{SystemValue::VertexHeader, DriverFormat::R32G32_UINT, 0, true}, kDisabled));
}

// A pixel shader that reads its primitive id in the position's register: that element describes the id, at its place
// among the pixel shader's words, and the position, which the graphics processor finds by its kind, moves past them.
TEST(OutputVertexElements, AnInputInThePositionsRegisterKeepsItsElement)
{
    const DUDI::SElementDeclaration output = Declaration({{0, 0xF}, {1, 0xF}}, 0);
    DUDI::SElementDeclaration input = Declaration({{1, 0x1}});
    DUDI::DeclareSystemValue(input, 0, static_cast<uint32_t>(DUDI::SystemValue::PrimitiveId), 0x1);
    DUDI::FinishDeclaration(input);
    EXPECT_THAT(ComputeOutputVertexElements(&output, &input, 4),
                testing::ElementsAre(
                    SOutputVertexElement{SystemValue::PrimitiveId, DriverFormat::R32_UINT, 16, true},
                    SOutputVertexElement{SystemValue::None, DriverFormat::R32_UINT, 20, true},
                    SOutputVertexElement{SystemValue::Position, DriverFormat::R32G32B32A32_UINT, 0, true}, kDisabled));
    // With no element left past the pixel shader's, the position keeps its register.
    EXPECT_EQ(ComputeOutputVertexElements(&output, &input, 2)[0],
              (SOutputVertexElement{SystemValue::Position, DriverFormat::R32G32B32A32_UINT, 0, true}));
}

} // namespace
