// What the input assembler's tests stand it in: buffers that end at an inaccessible page, a fetch program that reads
// the layout's 32-bit elements as the generated routines do, a vertex shader that passes its inputs and IDs on, and
// a next unit that records every primitive it is handed.
#pragma once

#include "dudi/ia/fetch_program.h"
#include "dudi/ia/input_assembler_unit.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/element_layout.h"
#include "dudi/objects/resource.h"
#include "tests/dudi/support/guarded_buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace DUDI::Test {

// One element of a test layout: 32-bit components only.
struct SElement {
    uint32_t Slot;
    uint32_t Offset;
    uint32_t Format; // DXGI code
    uint32_t PerInstance;
    uint32_t StepRate;
    uint32_t Register;
};

// A layout and a fetch program whose four routines read it at run time as the generated ones do with it folded in.
class CStandInFetchProgram {
public:
    explicit CStandInFetchProgram(const std::vector<SElement>& elements);
    [[nodiscard]] const CFetchProgram& Program() const { return m_Generated ? *m_Generated : m_Program; }
    // From now on the program is the one the fetch-code generator makes for the layout: 0 or its failure.
    [[nodiscard]] uint32_t UseGeneratedProgram();

private:
    CElementLayout m_Layout{1};
    CFetchProgram m_Program;
    std::unique_ptr<CFetchProgram> m_Generated;
};

struct SRecordedVertex {
    uint32_t Data[4];         // output register 0: input register 0
    uint32_t VertexId;        // output register 1.x
    uint32_t InstanceId;      // output register 1.y
    uint32_t InstanceData[4]; // output register 2: input register 1
    uint32_t RecordId;        // the primitive ID stored in the record, when the draw writes one
    uint32_t ReuseId;
};

struct SRecordedPrimitive {
    std::vector<SRecordedVertex> Vertices;
    uint32_t Id; // from the next unit's array
};

// The next unit: records the primitives it is handed, `VerticesPerPrimitive` pointers each.
class CRecordingUnit : public CPipelineUnit {
public:
    uint32_t VerticesPerPrimitive = 3;
    uint32_t PrimitiveIdOffset = 0xFFFFFFFF;
    uint32_t BeginDraws = 0;
    uint32_t BeginInstances = 0;
    uint32_t EndDraws = 0;
    uint32_t Batches = 0;
    std::vector<SRecordedPrimitive> Primitives;
    // Set (and reserved) to record only each primitive's first vertex ID, without allocating.
    bool FirstVertexIdsOnly = false;
    std::vector<uint32_t> FirstVertexIds;

    // Makes this the unit after `unit`.
    void Follow(CPipelineUnit& unit);
};

// The vertex shader programs: output 0 = input 0, output 1 = (SV_VertexID, SV_InstanceID), output 2 = input 1.
SVertexProgram OneVertexProgram();
SVertexProgram LaneProgram();
SVertexProgram PassThroughProgram();

// The primitive-ID input position that the tests give (register 3, x), and its byte offset in a record.
constexpr uint32_t kPrimitiveIdPosition = 48;
// Where the unit keeps the id it supplies for a pixel shader reading it at that position.
constexpr uint32_t kPrimitiveIdRecordOffset = SuppliedPrimitiveIdOffset(kPrimitiveIdPosition);

// A draw-state record with its vertex buffers, index buffer and topology, owned.
struct SDrawStateDeleter {
    void operator()(SDrawState* state) const;
};
using CDrawStatePtr = std::unique_ptr<SDrawState, SDrawStateDeleter>;
CDrawStatePtr MakeDrawState(uint32_t topology);

// Element k of a vertex buffer made by VertexData: four words that name it.
void ExpectedVertexData(uint32_t element, uint32_t* data);
std::vector<uint32_t> VertexData(uint32_t elements);

} // namespace DUDI::Test
