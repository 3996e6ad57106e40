/*
 * Checks a tail unit's initial state, the hand-over from one unit to the next through function
 * pointers, and the bit values of the clip-distance codes. The units stand alone, with no pipeline
 * or device around them. A head must be linked before any of its next-unit pointers is used.
 */
#include "dudi/clip/clip_stage.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/element_layout.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/sampler.h"
#include "dudi/objects/settings.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_resource_view.h"
#include "dudi/pipeline/callbacks.h"
#include "dudi/pipeline/draw_parameters.h"
#include "dudi/pipeline/pipeline.h"
#include "dudi/pipeline/pipeline_unit.h"

#include <gtest/gtest.h>

namespace DUDI {
namespace {

TEST(PipelineUnit, StartsWithEmptyListsAndNoNextUnit)
{
    CTailUnit unit;
    for (uint32_t i = 0; i < kBatchVertices; ++i) {
        EXPECT_EQ(unit.m_vertexPtrs[i], nullptr);
        EXPECT_EQ(unit.m_primitiveIds[i], 0u);
    }
    EXPECT_EQ(unit.m_topology, 0u);
    EXPECT_EQ(unit.m_nextUnit, nullptr);
}

TEST(PipelineUnit, HandsPrimitivesToALinkedTailUnit)
{
    CTailUnit head;
    CTailUnit tail;
    head.LinkToTailUnit(&tail);
    EXPECT_EQ(head.m_nextUnit, &tail);
    // The head holds a pointer to the tail's own id array, so the 17 handed on below lands in the
    // tail directly.
    EXPECT_EQ(head.m_nextPrimitiveIds, tail.m_primitiveIds);
    ASSERT_NE(head.m_pfnNextPrimitive, nullptr);
    ASSERT_NE(head.m_pfnNextBatch, nullptr);
    ASSERT_NE(head.m_pfnNextEndDraw, nullptr);

    SVertexRecord vertex = {};
    SVertexRecord* list[] = {&vertex};
    head.HandOnPrimitive(list, 17);
    EXPECT_EQ(tail.m_primitiveIds[0], 17u);
    // The begin and end calls take the head, while the batch call takes the next unit.
    head.m_pfnNextBeginDraw(&head);
    head.m_pfnNextBatch(head.m_nextUnit, list);
    head.m_pfnNextEndDraw(&head);
}

TEST(ClipCodes, DistanceBitsFollowTheRegisterAndComponent)
{
    // The bit is 0x40 shifted left by 4 * register + component: (1, 3) gives 0x40 << 7 = 0x2000.
    EXPECT_EQ(ClipCode::DistanceBit(0, 0), 0x40u);
    EXPECT_EQ(ClipCode::DistanceBit(0, 3), 0x200u);
    EXPECT_EQ(ClipCode::DistanceBit(1, 0), 0x400u);
    EXPECT_EQ(ClipCode::DistanceBit(1, 3), 0x2000u);
}

} // namespace
} // namespace DUDI
