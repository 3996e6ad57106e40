#include "dudi/codegen/fetch_code_generator.h"
#include "dudi/formats/fetch_fragments.h"
#include "dudi/ia/fetch_program.h"
#include "dudi/ia/vertex_fetch_state.h"
#include "dudi/objects/element_declaration.h"
#include "dudi/objects/element_layout.h"
#include "platform/ddi/dxgi_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace DUDI {
namespace {

struct SProgram {
    CElementLayout Layout{7};
    SElementDeclaration Declaration = {};
    CFetchProgram Program;
    CFetchCodeGenerator Generator;

    explicit SProgram(const std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC>& elements, uint32_t unusedRegister = 32)
    {
        const D3D10DDIARG_CREATEELEMENTLAYOUT description = {elements.data(), static_cast<uint32_t>(elements.size())};
        EXPECT_EQ(Layout.Initialize(description), 0u);
        for (uint32_t r = 0; r < kDeclarationRegisters; ++r) {
            Declaration.Elements[r].Used = r != unusedRegister;
        }
        EXPECT_EQ(Generator.Initialize(), 0u);
    }
    uint32_t Generate() { return Generator.GenerateFetchProgram(&Layout, &Declaration, &Program, 4); }
    void Run(FetchRoutine routine, SVertexFetchState& state) const
    {
        reinterpret_cast<FetchRoutineEntry>(Program.m_Routines[static_cast<uint32_t>(routine)])(&state);
    }
};

// Slot s holds 64-byte elements whose bytes count up from 16 s, so that every element converts differently.
struct SBuffers {
    std::vector<uint8_t> Data[4];
    SBuffers()
    {
        for (uint32_t s = 0; s < 4; ++s) {
            Data[s].resize(64 * 16);
            for (size_t b = 0; b < Data[s].size(); ++b)
                Data[s][b] = static_cast<uint8_t>(16 * s + b * 7 + (b >> 3));
        }
    }
    void Bind(SVertexFetchState& state) const
    {
        for (uint32_t s = 0; s < 4; ++s) {
            state.Streams[s].Address = reinterpret_cast<uint64_t>(Data[s].data());
            state.Streams[s].Stride = 64;
            state.Streams[s].Enabled = 1;
        }
    }
    // What the format's fragment gives for element `number` of the element's slot.
    void Expect(const D3D10DDIARG_INPUT_ELEMENT_DESC& element, uint32_t number, uint32_t* words) const
    {
        const uint8_t* address = Data[element.InputSlot].data() + 64 * number + element.AlignedByteOffset;
        const __m128 value = SelectTexelFetchFragment(element.Format)(address, 0);
        std::memcpy(words, &value, 16);
    }
};

const std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> kElements = {
    {0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
    {0, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 2},
    {0, 8, DXGI_FORMAT_R10G10B10A2_UNORM, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 5},
    {1, 4, DXGI_FORMAT_R16G16_SINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
    {2, 8, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_INSTANCE_DATA, 3, 3},
    {3, 0, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_DDI_INPUT_PER_INSTANCE_DATA, 0, 4},
};

TEST(FetchCodeGenerator, OneVertexRoutinesConvertEachElementOfTheVertex)
{
    SProgram p(kElements, 5);
    ASSERT_EQ(p.Generate(), 0u);
    EXPECT_EQ(p.Program.m_Registers[5].Fetched, 0);
    EXPECT_EQ(p.Program.m_Registers[1].Fetched, 1);
    EXPECT_EQ(p.Program.m_Registers[1].InputSlot, 1u);
    SBuffers buffers;
    auto state = std::make_unique<SVertexFetchState>();
    buffers.Bind(*state);
    alignas(16) uint32_t registers[32][4];
    state->Destination = reinterpret_cast<uint64_t>(registers);
    for (const uint32_t number : {0u, 3u, 15u}) {
        std::memset(registers, 0xCD, sizeof(registers));
        state->ElementNumbers[0] = number;
        p.Run(FetchRoutine::PerVertex, *state);
        for (const auto& e : kElements) {
            if (e.InputSlotClass != D3D10_DDI_INPUT_PER_VERTEX_DATA)
                continue;
            uint32_t expected[4];
            buffers.Expect(e, number, expected);
            if (e.InputRegister == 5) {
                EXPECT_EQ(registers[5][0], 0xCDCDCDCDu) << "an unread register is not fetched";
            } else {
                EXPECT_EQ(std::memcmp(registers[e.InputRegister], expected, 16), 0) << e.InputRegister << " " << number;
            }
        }
    }
}

TEST(FetchCodeGenerator, LaneRoutinesWriteFourVerticesInLaneLayout)
{
    SProgram p(kElements);
    ASSERT_EQ(p.Generate(), 0u);
    SBuffers buffers;
    auto state = std::make_unique<SVertexFetchState>();
    buffers.Bind(*state);
    alignas(16) uint32_t lanes[32][4][4];
    state->Destination = reinterpret_cast<uint64_t>(lanes);
    const uint32_t numbers[4] = {9, 0, 15, 9};
    std::memcpy(state->ElementNumbers, numbers, sizeof(numbers));
    p.Run(FetchRoutine::PerVertex4, *state);
    for (const auto& e : kElements) {
        if (e.InputSlotClass != D3D10_DDI_INPUT_PER_VERTEX_DATA)
            continue;
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t expected[4];
            buffers.Expect(e, numbers[i], expected);
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_EQ(lanes[e.InputRegister][c][i], expected[c]) << e.InputRegister;
        }
    }
}

// Every instance reads its element (step rate 0: element 0), also an instance that begins a later piece of a draw.
TEST(FetchCodeGenerator, InstanceRoutinesReadTheInstancesElementOnEveryInstance)
{
    SProgram p(kElements);
    ASSERT_EQ(p.Generate(), 0u);
    SBuffers buffers;
    auto state = std::make_unique<SVertexFetchState>();
    buffers.Bind(*state);
    alignas(16) uint32_t one[32][4];
    alignas(16) uint32_t lanes[32][4][4];
    for (const uint32_t instance : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u}) {
        std::memset(one, 0, sizeof(one));
        std::memset(lanes, 0, sizeof(lanes));
        state->InstanceId = instance;
        state->Destination = reinterpret_cast<uint64_t>(one);
        p.Run(FetchRoutine::PerInstance, *state);
        state->Destination = reinterpret_cast<uint64_t>(lanes);
        p.Run(FetchRoutine::PerInstanceBroadcast, *state);
        for (const auto& e : kElements) {
            if (e.InputSlotClass != D3D10_DDI_INPUT_PER_INSTANCE_DATA)
                continue;
            uint32_t expected[4];
            buffers.Expect(e, e.InstanceDataStepRate == 0 ? 0 : instance / e.InstanceDataStepRate, expected);
            EXPECT_EQ(std::memcmp(one[e.InputRegister], expected, 16), 0) << "instance " << instance;
            for (uint32_t c = 0; c < 4; ++c) {
                for (uint32_t i = 0; i < 4; ++i)
                    EXPECT_EQ(lanes[e.InputRegister][c][i], expected[c]);
            }
        }
    }
}

TEST(FetchCodeGenerator, DisabledSlotsAndAbsentClassesWriteNothing)
{
    SProgram p({{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
                {1, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1}});
    ASSERT_EQ(p.Generate(), 0u);
    SBuffers buffers;
    auto state = std::make_unique<SVertexFetchState>();
    buffers.Bind(*state);
    state->Streams[1].Enabled = 0;
    alignas(16) uint32_t registers[32][4];
    std::memset(registers, 0xCD, sizeof(registers));
    state->Destination = reinterpret_cast<uint64_t>(registers);
    p.Run(FetchRoutine::PerVertex, *state);
    EXPECT_NE(registers[0][0], 0xCDCDCDCDu);
    EXPECT_EQ(registers[1][0], 0xCDCDCDCDu);
    p.Run(FetchRoutine::PerInstance, *state);
    p.Run(FetchRoutine::PerInstanceBroadcast, *state);
    for (uint32_t r = 2; r < 32; ++r)
        EXPECT_EQ(registers[r][0], 0xCDCDCDCDu);
}

TEST(FetchCodeGenerator, RefusesWhatItCannotGenerate)
{
    SProgram p(kElements);
    EXPECT_EQ(p.Generator.GenerateFetchProgram(nullptr, &p.Declaration, &p.Program, 4), 0x80070057u);
    EXPECT_EQ(p.Generator.GenerateFetchProgram(&p.Layout, &p.Declaration, nullptr, 4), 0x80070057u);
    p.Layout.m_ElementCount = 33;
    EXPECT_EQ(p.Generate(), 0x80070057u);
    SProgram unconvertible({{0, 0, DXGI_FORMAT_UNKNOWN, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}});
    EXPECT_EQ(unconvertible.Generate(), 0x80004005u);
}

} // namespace
} // namespace DUDI
