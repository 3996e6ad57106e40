#pragma once

#include "orrin3d/compiler/decomposer/channel_decomposer.h"
#include "orrin3d/compiler/decomposer/parallel/parallel_value.h"
#include "orrin3d/compiler/decomposer/stages/geometry_symbol_table.h"
#include "orrin3d/compiler/decomposer/stages/input_vertex_reads.h"
#include "orrin3d/compiler/decomposer/stages/ryss_geometry_symbol_table.h"
#include "orrin3d/compiler/decomposer/stages/vertex_entry.h"
#include "orrin3d/compiler/lir/parallel/urb_access.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/stream_output.h"

#include <deque>
#include <map>

namespace Orrin3D {

// What the kernel program has decided about a geometry kernel after Welk.
struct SGeometryKernelPlan {
    // What the halves of the registers hold. A thread of one object runs four channels wide, a value in half a
    // register.
    URBDispatchMode Mode = URBDispatchMode::DualObject;
    // The input vertices are too large for the payload, which brings their URB handles instead; the thread reads
    // each input from its vertex's entry.
    bool PullsInputs = false;
    // The registers of the header in front of each input vertex, as the stage before writes it.
    uint32_t InputHeaderSize = 0;
    // The threads that run the instances of one primitive, which share its input vertices.
    uint32_t ThreadsPerPrimitive = 1;
    // Each vertex begins with the header that the fixed functions after the stage read; the kernel for output that
    // is only streamed out leaves it out.
    bool WritesVertexHeader = true;
    // Emits and cuts whose order is not known while compiling are counted by the thread itself.
    bool CountsAtRunTime = false;
    bool UsesStreams = false; // more than one stream: every vertex has its stream number
    bool UsesCuts = false;
    uint32_t EmitCount = 0; // of a program that is counted while compiling
    // Welk: the declaration that the kernel streams out itself, for a program that is counted while compiling.
    const CStreamOutput* StreamOutput = nullptr;
    // After Welk a vertex of one register and no header goes into the entry as a single vector, half a row, so that
    // the most vertices that a shader may emit fit into the largest entry.
    bool PacksSingleRegisterVertices = false;

    // Several threads that read the inputs themselves count their arrival in the primitive's URB semaphore, so that
    // the last lets the inputs go.
    bool CountsArrivals() const { return PullsInputs && ThreadsPerPrimitive > 1; }
};

// How the control data in front of the vertices is coded, as the hardware reads it.
enum class ControlDataFormat : uint32_t { CutBits = 0, StreamNumbers = 1 };

// The output entry of a geometry thread after Welk: the control data, then the vertices.
struct SGeometryEntryLayout {
    std::optional<ControlDataFormat> Format;
    uint32_t ControlDataSize = 0;         // rows of 256 bits
    uint32_t VertexRows = 0;              // each URB message of a vertex begins a row
    bool HasSingleVectorVertices = false; // each vertex is one vector, and offsets count vectors

    uint32_t GetVertexVectors() const { return HasSingleVectorVertices ? 1 : kURBRowVectors * VertexRows; }
    // In the unit of the writes of the vertices: vectors or rows.
    uint32_t GetFirstVertexOffset() const
    {
        return HasSingleVectorVertices ? kURBRowVectors * ControlDataSize : ControlDataSize;
    }
};

SGeometryEntryLayout GetGeometryEntryLayout(const CGeometryShader& shader, const SGeometryKernelPlan& plan);

// Writes every emitted vertex into the thread's own output entry, behind a block of control data that holds a cut bit
// or a stream number for each vertex, and the number of vertices into the header of the last write.
class CRyss_0GeometryShaderDecomposer final : public COrvShaderDecomposer {
public:
    CRyss_0GeometryShaderDecomposer(const Platform::SAdapterInfo& adapter, const CGeometryShader& shader,
                                    CRyssGeometryShaderSymbolTable& symbols, const SGeometryKernelPlan& plan);
    ~CRyss_0GeometryShaderDecomposer() override;

    uint32_t GetStageVertexCount() const override { return GetVertexCount(m_Description.InputPrimitive); }
    URBDispatchMode GetDispatchMode() const override { return m_Plan.Mode; }
    bool PullsInputs() const override { return m_Plan.PullsInputs; }
    Status LoadInputFromURB(SLIRFlags, const SDecodedILInstruction& instruction, uint32_t source, ComponentMask,
                            COrvLIRInstructionList& list) override;

protected:
    COrvChannelDecomposer& GetChannelDecomposer() override { return *m_Channels; }
    Status EmitPrologue(COrvLIRInstructionList& list) override;
    Status EmitEpilogue(COrvLIRInstructionList& list) override;
    Status DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list) override;
    bool TranslatesInstructions() const override { return m_Description.CanEmitPrimitive(); }

private:
    class CThreadCode;

    CInputVertexReads InputReads();
    // Lets the primitive's input entries go, once its threads have read what they need of them.
    Status ReleaseInputVertices(COrvLIRInstructionList& list);
    ValueNumber EmitInstanceHeader(COrvLIRInstructionList& list);
    bool BuildsControlDataAtRunTime() const;
    void EmitMaxVertexCheck(COrvLIRInstructionList& list);
    Status DecomposeEmit(const SDecodedILInstruction& instruction, COrvLIRInstructionList& list);
    Status DecomposeCut(const SDecodedILInstruction& instruction, COrvLIRInstructionList& list);
    void SetStaticControlBits(uint32_t value, uint32_t bitsPerVertex);

    CRyssGeometryShaderSymbolTable& m_Symbols;
    const SGeometryShaderDescription& m_Description;
    SGeometryKernelPlan m_Plan;
    std::unique_ptr<COrvChannelDecomposer> m_Channels;
    SVertexHeaderOutputs m_HeaderOutputs;
    SVertexEntryLayout m_Layout;

    std::optional<ControlDataFormat> m_Format;
    uint32_t m_ControlDataSize = 0;
    bool m_HasSingleVectorVertices = false;
    uint32_t m_FirstVertexOffset = 0;

    // While the program is counted as it is compiled.
    uint32_t m_EmittedCount = 0;
    uint32_t m_NextVertexOffset = 0;           // in rows, or in vectors for vertices of one vector
    std::vector<uint32_t> m_StaticControlData; // dwords, as the entry holds them
    bool m_HasEnded = false;
    bool m_HasEmittedEpilogue = false;
    // Of a thread that counts its arrival: the header that names its primitive's counter, and x: the counter's offset.
    ValueNumber m_ArrivalCounter = 0;
    SParallelValue m_ArrivalOffset;

    // A thread that counts its vertices runs its program inside a loop, which it leaves once it has emitted all.
    bool m_ExitsLoops = false; // also those of the program, one after the other
    uint32_t m_LoopDepth = 0;  // of the program's own loops in the main function
};

// Writes each emitted vertex into a URB entry of its own, which the write allocates the next of; a vertex after a cut
// starts a strip. The thread runs one object, in the lower half of its registers, and its inputs come in pairs to a
// register as for two instances.
class CWelk_0GeometryShaderDecomposer final : public COrvShaderDecomposer {
public:
    CWelk_0GeometryShaderDecomposer(const Platform::SAdapterInfo& adapter, const CGeometryShader& shader,
                                    COrvGeometryShaderSymbolTable& symbols, const SGeometryKernelPlan& plan);
    ~CWelk_0GeometryShaderDecomposer() override;

    uint32_t GetStageVertexCount() const override { return GetVertexCount(m_Description.InputPrimitive); }
    URBDispatchMode GetDispatchMode() const override { return URBDispatchMode::DualInstance; }

protected:
    COrvChannelDecomposer& GetChannelDecomposer() override { return *m_Channels; }
    Status EmitPrologue(COrvLIRInstructionList& list) override;
    Status EmitEpilogue(COrvLIRInstructionList& list) override;
    Status DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list) override;
    bool TranslatesInstructions() const override { return m_Description.CanEmitPrimitive(); }

private:
    Status DecomposeEmit(COrvLIRInstructionList& list, bool endsStrip);
    Status DecomposeCut(COrvLIRInstructionList& list);
    enum class DeferredVertexEnd : uint8_t { Continues, EndsStrip, EndsThread };
    Status EmitDeferredVertex(COrvLIRInstructionList& list, DeferredVertexEnd end);
    void StoreIndexedInputs(COrvLIRInstructionList& list);
    void LoadOutput(COrvLIRInstructionList& list, uint32_t number, ValueNumber copy);

    // Stream output, while the program is counted as it is compiled: each primitive goes out once its last vertex has
    // been emitted, to all buffers or, if one of them has no room left for it, to none.
    Status BeginStreamOutput(COrvLIRInstructionList& list);
    Status StreamVertex(COrvLIRInstructionList& list);
    Status StreamPrimitive(COrvLIRInstructionList& list, std::span<const uint32_t> order);
    Status FinishStreamOutput(COrvLIRInstructionList& list);
    std::vector<SStreamOutputDeclaration> StreamedEntries() const;
    SParallelValue UpperHalf(COrvLIRInstructionList& list, ValueNumber value);
    bool SyncCarriesPrimitiveCount() const;
    Status Synchronise(COrvLIRInstructionList& list, const std::optional<SParallelValue>& counts);

    // Stream output of a program that emits or cuts inside flow control, which is only counted as it runs: each
    // vertex keeps its streamed registers and its place in its strip in scratch memory, and the last vertex's write
    // is preceded by the synchronisation and the replay of all primitives.
    bool StreamsAtRunTime() const { return m_Plan.StreamOutput && m_Plan.CountsAtRunTime; }
    Status SaveStreamedVertex(COrvLIRInstructionList& list);
    Status ReplayStreamedPrimitives(COrvLIRInstructionList& list);
    ValueNumber ReadVertexSlot(COrvLIRInstructionList& list, uint32_t vertex, uint32_t slot);

    COrvGeometryShaderSymbolTable& m_Symbols;
    const SGeometryShaderDescription& m_Description;
    SGeometryKernelPlan m_Plan;
    std::unique_ptr<COrvChannelDecomposer> m_Channels;
    SVertexHeaderOutputs m_HeaderOutputs;
    SVertexEntryLayout m_Layout;
    // Some emit cannot tell while compiling whether its vertex ends its strip: each vertex waits, written but not
    // complete, for what follows it.
    bool m_DefersVertices;

    uint32_t m_EmitNumber = 0;                            // counted while compiling
    uint32_t m_StripVertices = 0;                         // since the last cut
    uint32_t m_StreamedPrimitives = 0;                    // that the program makes, whether they fit or not
    std::deque<std::map<uint32_t, ValueNumber>> m_Window; // copies of the streamed outputs of the last vertices
    COrvLIRInstruction* m_SyncCounts = nullptr;           // the move that gives the synchronisation its counts
    COrvLIRInstruction* m_SyncPrimitives = nullptr;       // and the one of its primitives alone, if it has it
    ValueNumber m_Indices = 0;                            // x to w: where each buffer is written next
    ValueNumber m_Limits = 0;                             // x to w: the room of each buffer, in vertices
    ValueNumber m_Written = 0;                            // x: the primitives that went out
    std::vector<uint32_t> m_StreamedRegisters;            // the output registers that stream out, in slot order
    ValueNumber m_StripPosition = 0;                      // x: the vertices since the last cut, counted as it runs
    ValueNumber m_Needed = 0;                             // x: the primitives that the program makes, as it runs
};

// The values of a vertex as its URB writes take them: the header, if the layout has one, filled in, and copies of the
// outputs, which `loadOutput` makes.
std::vector<ValueNumber> GatherGeometryVertex(COrvLIRInstructionList& list, const SVertexEntryLayout& layout,
                                              const SVertexHeaderOutputs& header, const CShaderOutputDecl& outputs,
                                              COrvGeometryShaderSymbolTable& symbols,
                                              const std::function<void(uint32_t number, ValueNumber copy)>& loadOutput);

// The class of the adapter's generation; null for one without a geometry stage.
std::unique_ptr<COrvShaderDecomposer> CreateGeometryShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                                     const CGeometryShader& shader,
                                                                     COrvGeometryShaderSymbolTable& symbols,
                                                                     const SGeometryKernelPlan& plan);

} // namespace Orrin3D
