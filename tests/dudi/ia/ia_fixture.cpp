/*
 * Surrounds an input assembler with test code on both sides. Vertex data runs from the streams
 * through a fetch routine into input registers, through RunVertex, or RunLanes and
 * WriteLaneOutputs, into vertex records, and from there into the vectors of a CRecordingUnit. The
 * fetch routines receive just the fetch state and find the layout through gLayout, which each new
 * CStandInFetchProgram points at its own member. Follow has to link the recorder to the unit
 * before a draw, with VerticesPerPrimitive matching the topology.
 */
#include "tests/dudi/ia/ia_fixture.h"

#include "dudi/codegen/fetch_code_generator.h"
#include "dudi/formats/format_table.h"
#include "dudi/objects/element_declaration.h"
#include "platform/ddi/dxgi_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace DUDI::Test {

namespace {

// Points into the CStandInFetchProgram constructed last. That object must be alive whenever a
// routine runs, and the routines of an earlier one would read the newer layout.
const CElementLayout* gLayout = nullptr;

// Gives the bytes to copy for one element: a format of four 32-bit components has 128 bits and so
// 16 bytes, the most that ReadElement's four words can hold.
uint32_t ElementBytes(const SLayoutElement& element)
{
    return FormatDesc(element.Format).ElementBits / 8;
}

uint8_t* Destination(SVertexFetchState* state)
{
    return reinterpret_cast<uint8_t*>(state->Destination);
}

// Reads element `number` of the element's slot into four words, the missing components 0.
void ReadElement(const SVertexFetchState* state, const SLayoutElement& element, uint32_t number, uint32_t* words)
{
    const SFetchStream& stream = state->Streams[element.InputSlot];
    // The stride is widened before the multiplication, since a 32-bit product would wrap: 16 *
    // 0x10000000 is already 2^32. With stride 16, element 3 and offset 4 the read starts 52 bytes
    // past the stream address.
    const uint64_t address = stream.Address + uint64_t{stream.Stride} * number + element.AlignedByteOffset;
    std::memset(words, 0, 16);
    std::memcpy(words, reinterpret_cast<const void*>(address), ElementBytes(element));
}

// Visits the elements of one input class. The per-vertex and per-instance routines thus each fill
// their own registers and leave those of the other class alone.
template <typename Visit>
void ForElements(bool perInstance, Visit visit)
{
    for (uint32_t e = 0; e < gLayout->m_ElementCount; ++e) {
        const SLayoutElement& element = gLayout->m_Elements[e];
        if ((element.InputSlotClass != 0) == perInstance) {
            visit(element);
        }
    }
}

// Transposes four separate vertices into the lane layout, in which a register takes 64 bytes.
// Component 3 of lane 2 in register 1 goes to word 4 * 3 + 2 = 14 of that register, which is byte
// 64 + 56 = 120 of the destination.
void StoreLanes(uint8_t* destination, uint32_t reg, const uint32_t (*lanes)[4])
{
    auto* out = reinterpret_cast<uint32_t*>(destination + 64 * reg);
    for (uint32_t c = 0; c < 4; ++c) {
        for (uint32_t i = 0; i < 4; ++i) {
            out[4 * c + i] = lanes[i][c];
        }
    }
}

// Fetches one vertex, whose registers are 16 bytes apart. ReadElement fills a register whole, so
// short formats leave zeros in it; an element whose stream is not enabled leaves its register as
// it was.
void ZOQ_MS_ABI PerVertex(SVertexFetchState* state)
{
    ForElements(false, [&](const SLayoutElement& element) {
        if (state->Streams[element.InputSlot].Enabled) {
            ReadElement(state, element, state->ElementNumbers[0],
                        reinterpret_cast<uint32_t*>(Destination(state) + 16 * element.InputRegister));
        }
    });
}

void ZOQ_MS_ABI PerVertex4(SVertexFetchState* state)
{
    ForElements(false, [&](const SLayoutElement& element) {
        if (!state->Streams[element.InputSlot].Enabled) {
            return;
        }
        // The four vertices may have unrelated element numbers, so each is read on its own and the
        // transposition waits until all four are there.
        uint32_t lanes[4][4];
        for (uint32_t i = 0; i < 4; ++i) {
            ReadElement(state, element, state->ElementNumbers[i], lanes[i]);
        }
        StoreLanes(Destination(state), element.InputRegister, lanes);
    });
}

// Every instance reads element (instance / step rate), element 0 for step rate 0, as the generated routines do.
bool InstanceElement(const SLayoutElement& element, uint32_t instance, uint32_t& number)
{
    // Step rate 0 is taken out first, because it would divide by zero. With step rate 3, instances
    // 6, 7 and 8 all read element 2.
    const uint32_t n = element.InstanceDataStepRate;
    number = n == 0 ? 0 : instance / n;
    return true;
}

// One body serves both register layouts. The plain form writes a 16-byte register; the Broadcast
// form gives all four lanes the same words, since the vertices fetched together belong to one
// instance.
template <bool Broadcast>
void ZOQ_MS_ABI PerInstance(SVertexFetchState* state)
{
    ForElements(true, [&](const SLayoutElement& element) {
        uint32_t number = 0;
        if (!InstanceElement(element, state->InstanceId, number) || !state->Streams[element.InputSlot].Enabled) {
            return;
        }
        uint32_t words[4];
        ReadElement(state, element, number, words);
        if constexpr (Broadcast) {
            const uint32_t lanes[4][4] = {{words[0], words[1], words[2], words[3]},
                                          {words[0], words[1], words[2], words[3]},
                                          {words[0], words[1], words[2], words[3]},
                                          {words[0], words[1], words[2], words[3]}};
            StoreLanes(Destination(state), element.InputRegister, lanes);
        } else {
            std::memcpy(Destination(state) + 16 * element.InputRegister, words, 16);
        }
    });
}

// Reads the vertex ID at byte 512 and the instance ID at byte 516 of the inputs, and puts them in
// x and y of output register 1. Its z and w are not written; Record reads neither.
void RunVertex(void*, const void* inputs, void* outputs)
{
    const auto* in = static_cast<const uint32_t*>(inputs);
    auto* out = static_cast<uint32_t*>(outputs);
    std::memcpy(out, in, 16);
    out[4] = in[512 / 4];
    out[5] = in[516 / 4];
    std::memcpy(out + 8, in + 4, 16);
}

// Lane layout: component c of lane i of register r at word 16 r + 4 c + i.
void RunLanes(void*, const void* inputs, void* laneOutputs)
{
    const auto* in = static_cast<const uint32_t*>(inputs);
    auto* out = static_cast<uint32_t*>(laneOutputs);
    std::memcpy(out, in, 64);
    // Every input value is there once per lane, so the IDs start at 4 * 512 = 2048, and the
    // instance IDs follow the four vertex IDs 16 bytes later.
    std::memcpy(out + 16, in + 2048 / 4, 16);
    std::memcpy(out + 20, in + 2064 / 4, 16);
    std::memcpy(out + 32, in + 16, 64);
}

// Undoes the lane layout after RunLanes: group[4] is the lane block, and group[0] to group[3] are
// the outputs of the four vertices. Component 1 of register 2 in lane 3 moves from word 32 + 4 + 3
// = 39 to word 9 of group[3].
void ZOQ_MS_ABI WriteLaneOutputs(void* const* group)
{
    const auto* lanes = static_cast<const uint32_t*>(group[4]);
    for (uint32_t i = 0; i < 4; ++i) {
        auto* out = static_cast<uint32_t*>(group[i]);
        for (uint32_t r = 0; r < 3; ++r) {
            for (uint32_t c = 0; c < 4; ++c) {
                out[4 * r + c] = lanes[16 * r + 4 * c + i];
            }
        }
    }
}

// Copies the values out, so that a recorded vertex does not depend on what later happens to the
// vertex record.
SRecordedVertex Record(const SVertexRecord* vertex, uint32_t primitiveIdOffset)
{
    SRecordedVertex recorded = {};
    std::memcpy(recorded.Data, vertex->attributes[0], 16);
    recorded.VertexId = vertex->attributes[1][0];
    recorded.InstanceId = vertex->attributes[1][1];
    std::memcpy(recorded.InstanceData, vertex->attributes[2], 16);
    // 0xFFFFFFFF, the recorder's default, means that the draw stores no primitive ID in its
    // records; RecordId then stays 0.
    if (primitiveIdOffset != 0xFFFFFFFF) {
        std::memcpy(&recorded.RecordId, reinterpret_cast<const uint8_t*>(vertex) + primitiveIdOffset, 4);
    }
    recorded.ReuseId = vertex->reuseId;
    return recorded;
}

// The cast is unchecked, so it holds just for a unit that was given to CRecordingUnit::Follow.
CRecordingUnit* Recorder(CPipelineUnit* previous)
{
    return static_cast<CRecordingUnit*>(previous->m_nextUnit);
}

void RecordPrimitive(CRecordingUnit* unit, SVertexRecord* const* vertices, uint32_t id)
{
    // This path adds one integer to a vector. If the test has reserved enough room, recording
    // allocates nothing and cannot disturb a test that makes allocations fail.
    if (unit->FirstVertexIdsOnly) {
        unit->FirstVertexIds.push_back(vertices[0]->attributes[1][0]);
        return;
    }
    SRecordedPrimitive primitive = {{}, id};
    for (uint32_t i = 0; i < unit->VerticesPerPrimitive; ++i) {
        primitive.Vertices.push_back(Record(vertices[i], unit->PrimitiveIdOffset));
    }
    unit->Primitives.push_back(primitive);
}

} // namespace

CStandInFetchProgram::CStandInFetchProgram(const std::vector<SElement>& elements)
{
    std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> descriptions;
    for (const SElement& e : elements) {
        descriptions.push_back({e.Slot, e.Offset, static_cast<DXGI_FORMAT>(e.Format),
                                static_cast<D3D10_DDI_INPUT_CLASSIFICATION>(e.PerInstance), e.StepRate, e.Register});
    }
    // The layout argument points into `descriptions`, which therefore has to stay alive and
    // unchanged until Initialize returns.
    const D3D10DDIARG_CREATEELEMENTLAYOUT layout = {descriptions.data(), static_cast<uint32_t>(descriptions.size())};
    EXPECT_EQ(m_Layout.Initialize(layout), 0u);
    gLayout = &m_Layout;
    m_Program.m_Layout = &m_Layout;
    for (const SElement& e : elements) {
        (e.PerInstance ? m_Program.m_HasPerInstanceElements : m_Program.m_HasPerVertexElements) = 1;
        m_Program.m_Registers[e.Register] = {1, e.Slot};
    }
    // Routines 0 and 1 write the one-vertex register layout, 2 and 3 the four-lane layout; in each
    // pair the per-vertex routine comes first. An exchange would fill the registers in the wrong
    // layout.
    m_Program.m_Routines[0] = reinterpret_cast<uint64_t>(&PerVertex);
    m_Program.m_Routines[1] = reinterpret_cast<uint64_t>(&PerInstance<false>);
    m_Program.m_Routines[2] = reinterpret_cast<uint64_t>(&PerVertex4);
    m_Program.m_Routines[3] = reinterpret_cast<uint64_t>(&PerInstance<true>);
}

// If the generator cannot be initialised, m_Generated stays null and Program() goes on returning
// the interpreting routines. After that point Program() returns the new object whatever the
// generation reports, so the result has to be checked before the program is used.
uint32_t CStandInFetchProgram::UseGeneratedProgram()
{
    SElementDeclaration declaration = {};
    for (SElementRecord& record : declaration.Elements) {
        record.Used = 1;
    }
    CFetchCodeGenerator generator;
    if (const uint32_t result = generator.Initialize(); result != 0) {
        return result;
    }
    m_Generated = std::make_unique<CFetchProgram>();
    return generator.GenerateFetchProgram(&m_Layout, &declaration, m_Generated.get(), 4);
}

// The callbacks are plain function pointers and cannot capture the recorder. The draw and instance
// callbacks receive the previous unit and reach the recorder through m_nextUnit; the primitive and
// batch callbacks receive the recorder itself. The unit keeps raw pointers to the recorder, which
// must neither move nor die before the unit's last draw.
void CRecordingUnit::Follow(CPipelineUnit& unit)
{
    unit.m_nextUnit = this;
    // Both units share this array: the previous one stores the primitive IDs in it, and the
    // callbacks below read them back.
    unit.m_nextPrimitiveIds = m_primitiveIds;
    unit.m_pfnNextBeginDraw = [](CPipelineUnit* previous) { ++Recorder(previous)->BeginDraws; };
    unit.m_pfnNextBeginInstance = [](CPipelineUnit* previous) { ++Recorder(previous)->BeginInstances; };
    unit.m_pfnNextEndDraw = [](CPipelineUnit* previous) { ++Recorder(previous)->EndDraws; };
    unit.m_pfnNextPrimitive = [](CPipelineUnit* next, SVertexRecord** vertices) {
        auto* recorder = static_cast<CRecordingUnit*>(next);
        RecordPrimitive(recorder, vertices, recorder->m_primitiveIds[0]);
    };
    unit.m_pfnNextBatch = [](CPipelineUnit* next, SVertexRecord** vertices) {
        auto* recorder = static_cast<CRecordingUnit*>(next);
        ++recorder->Batches;
        const uint32_t n = recorder->VerticesPerPrimitive;
        // A batch holds as many whole primitives as fit in kBatchVertices pointers. With three
        // vertices each, primitive 2 starts at pointer 6 and takes its ID from entry 2. A
        // VerticesPerPrimitive of 0 would divide by zero.
        for (uint32_t j = 0; j < kBatchVertices / n; ++j) {
            RecordPrimitive(recorder, vertices + j * n, recorder->m_primitiveIds[j]);
        }
    };
}

SVertexProgram OneVertexProgram()
{
    SVertexProgram program;
    program.RunVertex = &RunVertex;
    return program;
}

// RunLanes and WriteLaneOutputs belong together: the first leaves its outputs in the lane layout,
// the second spreads them over the four vertices.
SVertexProgram LaneProgram()
{
    SVertexProgram program;
    program.RunLanes = &RunLanes;
    program.WriteLaneOutputs = &WriteLaneOutputs;
    program.SimdWidth = 4;
    return program;
}

SVertexProgram PassThroughProgram()
{
    SVertexProgram program = OneVertexProgram();
    program.PassThrough = 1;
    return program;
}

// Mirrors MakeDrawState: the record is built in raw aligned storage, so it is destroyed by hand
// and its memory returned with the same alignment. A plain delete would not match that allocation.
void SDrawStateDeleter::operator()(SDrawState* state) const
{
    DestroyCloakingStateRecord(state);
    ::operator delete (state, std::align_val_t{alignof(SDrawState)});
}

CDrawStatePtr MakeDrawState(uint32_t topology)
{
    void* storage = ::operator new (sizeof(SDrawState), std::align_val_t{alignof(SDrawState)});
    CDrawStatePtr state(ConstructCloakingStateRecord(storage));
    state->Topology = topology;
    return state;
}

// Derives each word differently from the element number, so a wrong element or a swapped component
// shows up in a comparison. Element 3 gives 22, 3, 0xA003 and 0xFFFFFFFC.
void ExpectedVertexData(uint32_t element, uint32_t* data)
{
    data[0] = element * 7 + 1;
    data[1] = element;
    data[2] = 0xA000 + element;
    data[3] = ~element;
}

std::vector<uint32_t> VertexData(uint32_t elements)
{
    std::vector<uint32_t> data(4 * size_t{elements});
    for (uint32_t k = 0; k < elements; ++k) {
        ExpectedVertexData(k, &data[4 * k]);
    }
    return data;
}

} // namespace DUDI::Test
