// Runs primitives through a pre-raster unit linked behind a stand-in unit, into recording callbacks. Vertices are
// built in clip space and classified by the clip stage; the output vertex is what the test writers copy out of the
// records: whole attribute registers, in the order given.
#pragma once

#include "../support/recording_callbacks.h"
#include "dudi/clip/clip_stage.h"
#include "dudi/objects/allocator.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/element_declaration.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader_resource_view.h"
#include "dudi/output/pre_rast_unit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace DUDI::Testing {

template <uint32_t... Registers>
void ZOQ_MS_ABI WriteRegisters(SWriterContext* context)
{
    uint8_t* out = context->m_vertexWritePtr;
    ((std::memcpy(out, context->m_sourceVertex->attributes[Registers], 16), out += 16), ...);
}

template <uint32_t... Registers>
const SOutputVertexWriter kRegisterWriter = {nullptr, WriteRegisters<Registers...>, 16 * sizeof...(Registers)};

// A resource that only answers its sample count, for render-target views of a multisampled target.
class CSampledResource final : public CResource {
public:
    explicit CSampledResource(uint32_t samples) : m_Samples(samples) {}
    uint32_t GetSampleCount() const override { return m_Samples; }

private:
    uint32_t m_Samples;
};

class CDrawStateBlock {
public:
    CDrawStateBlock() : m_Block(AllocateAligned64(sizeof(SDrawState))), m_State(ConstructCloakingStateRecord(m_Block))
    {
    }
    ~CDrawStateBlock()
    {
        DestroyCloakingStateRecord(m_State);
        FreeAligned64(m_Block);
    }
    SDrawState& operator*() { return *m_State; }
    SDrawState* operator->() { return m_State; }
    SDrawState* Get() { return m_State; }

private:
    void* m_Block;
    SDrawState* m_State;
};

// A 256 x 256 viewport at the origin, depth 0 to 1.
constexpr float kViewportSize = 256.0f;

inline void SetTestViewport(SDrawState& state, float guardBandSize)
{
    SetGuardBand(state.ViewportBlock, guardBandSize);
    for (uint32_t v = 0; v < kViewportCount; ++v) {
        SetViewport(state.ViewportBlock, v, {0.0f, 0.0f, kViewportSize, kViewportSize, 0.0f, 1.0f});
    }
}

// A triangle list drawn whole: the test viewport, nothing culled, depth clipping and testing on.
inline void SetTriangleListDraw(SDrawState& state)
{
    SetTestViewport(state, 8192.0f);
    state.Topology = 4;
    state.CullMode = CullMode::None;
    state.DepthClipEnable = 1;
    state.DepthEnable = 1;
}

// Register 0 holds the position; the others are declared with the masks given.
inline SElementDeclaration PositionDeclaration(uint32_t otherRegisters)
{
    SElementDeclaration declaration;
    ResetDeclaration(declaration);
    DeclareSystemValue(declaration, 0, static_cast<uint32_t>(SystemValue::Position), 0xF);
    for (uint32_t r = 1; r <= otherRegisters; ++r) {
        DeclareElementMask(declaration, r, 0xF);
    }
    FinishDeclaration(declaration);
    return declaration;
}

class COutputHarness {
public:
    COutputHarness() : Unit(std::make_unique<CPreRastUnit>(&Callbacks))
    {
        SetTestViewport(*State, 8192.0f);
        State->CullMode = CullMode::None;
        State->DepthClipEnable = 1;
        Declaration = PositionDeclaration(4);
        EXPECT_EQ(Unit->Initialize(), 0u);
    }

    void Setup(bool reuse, const SOutputVertexWriter* first, const SOutputVertexWriter* second, uint32_t bound,
               uint32_t topology, const SElementDeclaration* pixelInput = nullptr)
    {
        Unit->Setup(reuse, first, second, bound, State.Get(), topology, &Declaration, pixelInput);
        Previous.LinkToPreRastUnit(Unit.get());
    }

    void BeginDraw() { Previous.m_pfnNextBeginDraw(&Previous); }
    void BeginInstance() { Previous.m_pfnNextBeginInstance(&Previous); }
    void EndDraw() { Previous.m_pfnNextEndDraw(&Previous); }
    void Primitive(SVertexRecord** vertices) { Previous.m_pfnNextPrimitive(Unit.get(), vertices); }
    void Batch(SVertexRecord** vertices) { Previous.m_pfnNextBatch(Unit.get(), vertices); }

    // Hands the primitives on, `verticesEach` pointers apiece: in full batches where `batches` allows, the rest
    // one by one.
    void Feed(std::vector<SVertexRecord*>& pointers, uint32_t verticesEach, bool batches)
    {
        size_t at = 0;
        const size_t batchPointers = kBatchVertices / verticesEach * verticesEach;
        while (batches && pointers.size() - at >= batchPointers) {
            Batch(pointers.data() + at);
            at += batchPointers;
        }
        for (; at + verticesEach <= pointers.size(); at += verticesEach) {
            Primitive(pointers.data() + at);
        }
    }

    // Classifies and projects a record as the last shader stage's clip stage would.
    void Classify(SVertexRecord& vertex, uint32_t topology)
    {
        SClipStage stage{};
        ASSERT_EQ(SetupClipInterpolation(stage, &Declaration, topology, &State->ViewportBlock, State->DepthClipEnable),
                  0u);
        stage.CurrentVertex = &vertex;
        stage.ClassifyVertex(&stage);
    }

    // The output vertices in the order the draws use them.
    std::vector<std::vector<uint8_t>> OutputVertices() const
    {
        std::vector<std::vector<uint8_t>> all;
        for (const SRecordedDraw& draw : Callbacks.Draws) {
            all.insert(all.end(), draw.Vertices.begin(), draw.Vertices.end());
        }
        return all;
    }

    CRecordingCallbacks Callbacks;
    std::unique_ptr<CPreRastUnit> Unit;
    CDrawStateBlock State;
    SElementDeclaration Declaration;
    CTailUnit Previous;
};

inline void SetPosition(SVertexRecord& vertex, float x, float y, float z, float w)
{
    const float position[4] = {x, y, z, w};
    std::memcpy(vertex.attributes[0], position, sizeof(position));
}

} // namespace DUDI::Testing
