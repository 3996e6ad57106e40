#include "orrin3d/kernels/geometry_kernel_program.h"

#include "orrin3d/compiler/decomposer/stages/geometry_decomposer.h"
#include "orrin3d/compiler/eu/stage_contexts.h"
#include "orrin3d/compiler/passes/shader_compiler.h"
#include "orrin3d/kernels/payload_layout.h"
#include "orrin3d/shaders/il/builder.h"
#include "plinth/arithmetic.h"

#include <bit>

namespace Orrin3D {

namespace {

// Two objects share a thread only while their vertices fit into its payload.
constexpr uint32_t kMaxDualObjectVertices = 16;
// Beyond this many registers of input vertices a patch's come through their handles instead.
constexpr uint32_t kMaxPushedInputRegisters = 64;
constexpr uint32_t kMaxControlDataRegisters = 16;

// As the stage's command codes the modes.
uint32_t HardwareCodeOf(URBDispatchMode mode)
{
    constexpr uint32_t kCodes[] = {0, 2, 1}; // single, dual object, dual instance
    return kCodes[static_cast<uint32_t>(mode)];
}

bool IsPointList(PrimitiveTopology topology)
{
    return topology == PrimitiveTopology::PointList || topology == PrimitiveTopology::PointListBackFace;
}

} // namespace

// A vertex shader that writes clip or cull distances puts them into the header of its vertices, whether or not the
// geometry shader declares them among its inputs, which may leave them out. So the header to skip is the one that the
// stage before writes, which the state processor knows when it draws.
CGeometryShaderKernelProgram::CGeometryShaderKernelProgram(const SKernelTarget& target, CGeometryShader& shader,
                                                           std::optional<uint32_t> inputHeaderSize)
    : CWelkKernelProgram(target, &shader), m_Shader(shader),
      m_StreamOutput(target.IsWelk() ? shader.Description().StreamOutput.Get() : nullptr),
      m_InputHeaderSize(inputHeaderSize.value_or(GetInputVertexLayout(shader.Declarations().Inputs).HeaderSize))
{
}

Status CGeometryShaderKernelProgram::Compile()
{
    if (!m_Shader.GetMainFunction()) {
        return Status::Failed;
    }
    m_Mode = ChooseDispatchMode();
    m_PullsInputs = ArePatchInputsTooLarge();
    // The instances of a primitive whose inputs stay in their entries count in one counter when they are done with
    // them, which two objects of one thread, of two primitives perhaps, cannot share.
    if (m_PullsInputs && m_Shader.Description().InstanceCount > 1 && m_Mode == URBDispatchMode::DualObject) {
        m_Mode = URBDispatchMode::DualInstance;
        m_PullsInputs = ArePatchInputsTooLarge();
    }
    m_Description.IncludesVertexHandles = m_PullsInputs;
    const auto context = CreateContext(m_Shader, m_StreamOutput);
    if (!context) {
        return Status::Failed;
    }
    // A thread of one object runs four channels wide, a value in half a register.
    context->SetWideExecution(m_Mode != URBDispatchMode::Single);
    SetStreamOutputBindings(static_cast<const COrvGeometryShaderCodeGeneratorContext&>(*context));

    const SGeometryShaderDescription& shader = m_Shader.Description();
    SGeometryKernelDescription& geometry = m_Description.Geometry;
    geometry.DispatchMode = HardwareCodeOf(m_Mode);
    const uint32_t streams = shader.EmitCounts.Streams;
    geometry.DefaultStream = std::popcount(streams) == 1 ? static_cast<uint32_t>(std::countr_zero(streams)) : 0;
    geometry.DiscardsAdjacency = false;
    geometry.TakesStreamIndexes = m_StreamOutput != nullptr;

    RETURN_IF_FAILED(CompileKernel(*context, false));
    if (shader.WritesPosition) {
        RETURN_IF_FAILED(CompileKernel(*context, true));
    } else {
        // Without a position there is no header to write: where the output goes on, it is this same kernel, whose
        // vertices the fixed functions must still read at their own size.
        geometry.OutputVertexSizes[1] = geometry.OutputVertexSizes[0];
        geometry.Variants[0].StartOffsets[1] = geometry.Variants[0].StartOffsets[0];
    }
    RETURN_IF_FAILED(SetScratchSize(m_ScratchRegisters));
    return context->ResolveInterfaceCalls(m_Shader.Bindings().Linkage);
}

// The binding table ends with the counters of the buffers in use and a surface for each element streamed out.
void CGeometryShaderKernelProgram::SetStreamOutputBindings(const COrvGeometryShaderCodeGeneratorContext& context)
{
    const uint32_t end = m_StreamOutput ? context.GetStreamOutputBindingTableEnd() : 0;
    SetBindings(context, std::max(CountParallelBindingEntries(m_Shader), end));
    if (m_StreamOutput) {
        m_Description.Bindings.FirstStreamCounter = context.GetStreamOutputBindingTableIndex(0);
        m_Description.Bindings.FirstStreamElement = context.GetStreamOutputTargetBindingTableIndex(0);
    }
}

// Two instances of a primitive share their inputs, which makes room for larger primitives; larger still run alone.
URBDispatchMode CGeometryShaderKernelProgram::ChooseDispatchMode() const
{
    // Welk's thread runs one object, whose inputs come in pairs to a register.
    if (m_Target.IsWelk()) {
        return URBDispatchMode::DualInstance;
    }
    if (m_Target.Has(Platform::Workaround::PrimitiveIdInSingleDispatch) && m_Shader.Declarations().UsesPrimitiveId) {
        return URBDispatchMode::Single;
    }
    if (m_Shader.Description().UsesInstanceId) {
        return URBDispatchMode::DualInstance;
    }
    return GetVertexCount(m_Shader.Description().InputPrimitive) > kMaxDualObjectVertices ? URBDispatchMode::Single
                                                                                          : URBDispatchMode::DualObject;
}

// A register holds two values where a thread runs one object: what the payload counts, and what a register of the
// plan takes.
uint32_t CGeometryShaderKernelProgram::ValuesPerRegister() const
{
    return m_Mode == URBDispatchMode::Single ? 2 : 1;
}

// Only patches can have so many vertices. Each input takes a register of each object where two share a thread,
// else half of one.
bool CGeometryShaderKernelProgram::ArePatchInputsTooLarge() const
{
    const GeometryInputPrimitive primitive = m_Shader.Description().InputPrimitive;
    if (m_Target.IsWelk() || primitive < GeometryInputPrimitive::FirstPatch) {
        return false;
    }
    const uint32_t inputs = m_Shader.Declarations().Inputs.GetTableSize();
    const uint32_t registers = m_Mode == URBDispatchMode::DualObject ? 2 * inputs : Plinth::AlignUp(inputs, 2u);
    return GetVertexCount(primitive) * registers > kMaxPushedInputRegisters;
}

uint32_t CGeometryShaderKernelProgram::ThreadsPerPrimitive() const
{
    const uint32_t instances = std::max(m_Shader.Description().InstanceCount, 1u);
    return m_Mode == URBDispatchMode::DualInstance ? Plinth::DivideRoundingUp(instances, 2u) : instances;
}

Status CGeometryShaderKernelProgram::CompileKernel(COrvCodeGeneratorContext& context, bool writesVertexHeader)
{
    const SGeometryShaderDescription& shader = m_Shader.Description();
    const SEmitAnalysis& emits = shader.Emits;
    const SEmitCounts& counts = shader.EmitCounts;
    const SGeometryKernelPlan plan = {
        .Mode = m_Mode,
        .PullsInputs = m_PullsInputs,
        .InputHeaderSize = m_InputHeaderSize,
        .ThreadsPerPrimitive = ThreadsPerPrimitive(),
        .WritesVertexHeader = writesVertexHeader,
        .CountsAtRunTime = emits.HasEmitOrCutInFlowControl,
        .UsesStreams = IsPointList(shader.OutputTopology) && std::popcount(counts.Streams) > 1,
        .UsesCuts = counts.HasCuts,
        .EmitCount = counts.Emits,
        .StreamOutput = m_StreamOutput,
        .PacksSingleRegisterVertices = !m_Target.IsWelk(),
    };
    m_Description.UsesUrbSemaphore = plan.CountsArrivals();
    const uint32_t variant = writesVertexHeader ? 1 : 0;
    const SCompileOptions options = m_Target.IsWelk() ? CompileOptions::kWelkParallel : CompileOptions::kRyssParallel;
    const SCompilePass pass = {
        .Setup = {.Kind = KernelKind::Geometry, .Variant = variant},
        .Options = options,
        .Request = {m_Target.Limits()},
        .Prepare = [&] { return Prepare(plan, variant); },
    };
    SCompilePassResult result;
    RETURN_IF_FAILED(RunCompilePass(context, &m_Shader, pass, result));
    if (!result.IsEmitted) {
        return Status::Failed;
    }
    m_ScratchRegisters = std::max(m_ScratchRegisters, result.ScratchRegisters);
    RETURN_IF_FAILED(FinishKernel(context, options));
    m_Description.Geometry.Variants[0].StartOffsets[variant] = AppendKernel(context);
    return Status::Success;
}

SKernelSource CGeometryShaderKernelProgram::Prepare(const SGeometryKernelPlan& plan, uint32_t variant)
{
    const SShaderDeclarations& declarations = m_Shader.Declarations();
    SSymbolCounts counts = CountSymbols(declarations);
    counts.Inputs = InputStride() * GetVertexCount(m_Shader.Description().InputPrimitive);
    const uint32_t pair = ValuesPerRegister();
    auto symbols = m_Target.IsWelk() ? std::make_unique<COrvGeometryShaderSymbolTable>(pair, counts)
                                     : std::make_unique<CRyssGeometryShaderSymbolTable>(pair, counts);
    CRyssGeometryShaderSymbolTable* const ryss = symbols->RyssSymbols();
    // An interface call reads the distance of its own kernel's variant.
    symbols->VariantIndex = variant;

    // Welk has the primitive id in the header, and after it what the kernel needs to stream out.
    symbols->HeaderValue = symbols->TakePayloadRegisters(pair);
    if (m_StreamOutput) {
        symbols->StreamOutputValue = symbols->TakePayloadRegisters();
    }
    if (declarations.UsesPrimitiveId && !m_Target.IsWelk()) {
        symbols->PrimitiveIdValue = symbols->TakePayloadRegisters(pair);
    }
    // Only after Welk do the input vertices stay in their entries.
    if (ryss && m_PullsInputs) {
        AssignInputHandles(*ryss);
    }
    m_Description.DispatchStart = symbols->FixedValueCount / pair;
    AssignPushedConstants(m_Shader, *symbols, m_Description, pair);
    if (!m_PullsInputs) {
        AssignInputs(*symbols);
    }
    AssignReturnAddresses(m_Shader, *symbols, pair);
    AssignParallelValues(m_Target, declarations, *symbols);
    // Welk reads inputs with a relative index from scratch memory, all of them where the vertex is the index.
    if (m_Target.IsWelk() && (declarations.Analysis.IndexesInputVertices || declarations.Inputs.HasIndexedRange())) {
        symbols->InputScratchSize = counts.Inputs;
    }
    symbols->WriteHeaderValue = symbols->NewValue(pair);
    symbols->ControlValue = symbols->NewValue();
    if (ryss) {
        ryss->ControlDataValues = symbols->NewValue(kMaxControlDataRegisters);
        ryss->LaneBitsValue = symbols->NewValue();
    }
    symbols->VertexHeaderValues = symbols->NewValue(SVertexEntryLayout::kMaxHeaderSize);
    if (declarations.UsesPrimitiveId && m_Target.IsWelk()) {
        symbols->PrimitiveIdValue = symbols->NewValue();
    }

    auto decomposer = CreateGeometryShaderDecomposer(m_Target.Adapter, m_Shader, *symbols, plan);
    const SGeometryEntryLayout entry = GetGeometryEntryLayout(m_Shader, plan);
    SGeometryKernelDescription& geometry = m_Description.Geometry;
    geometry.ControlDataSize = entry.ControlDataSize;
    geometry.ControlDataFormat = static_cast<uint32_t>(entry.Format.value_or(ControlDataFormat::CutBits));
    geometry.OutputVertexSizes[variant] = entry.GetVertexVectors();
    // A Welk thread writes each vertex into an entry of its own; after Welk all go into the thread's one entry.
    const uint32_t entrySize =
        m_Target.IsWelk()
            ? entry.VertexRows
            : entry.ControlDataSize +
                  Plinth::DivideRoundingUp(m_Shader.Description().MaxOutputVertexCount * entry.GetVertexVectors(),
                                           kURBRowVectors);
    m_Description.UrbEntrySize = std::max(m_Description.UrbEntrySize, entrySize);
    return {std::move(symbols), std::move(decomposer)};
}

// A vertex's inputs follow one another, in pairs; two instances share them, a register holding a pair.
uint32_t CGeometryShaderKernelProgram::InputStride() const
{
    const CShaderInputDecl& inputs = m_Shader.Declarations().Inputs;
    const uint32_t count = inputs.GetTableSize();
    return m_Mode == URBDispatchMode::DualObject ? count : Plinth::AlignUp(count, 2u);
}

// The handles of the input vertices follow the header, and the primitive id if there is one; nothing of the
// vertices themselves comes with the payload.
void CGeometryShaderKernelProgram::AssignInputHandles(CRyssGeometryShaderSymbolTable& symbols)
{
    // Two objects that share a thread have half a register of handles each.
    const uint32_t perRegister = m_Mode == URBDispatchMode::DualObject ? kHandlesPerRegister / 2 : kHandlesPerRegister;
    const uint32_t count = Plinth::DivideRoundingUp(GetVertexCount(m_Shader.Description().InputPrimitive), perRegister);
    symbols.InputHandles.Values = symbols.TakePayloadRegisters(count * ValuesPerRegister());
    symbols.InputHandles.RegisterCount = count * ValuesPerRegister();
    m_Description.UrbRead = {};
    m_Description.Geometry.Variants[0].UrbRead = {};
}

Status CStreamOutputKernelProgram::Compile()
{
    struct SPassThrough {
        GeometryInputPrimitive Input;
        PrimitiveTopology Output;
    };
    // By the vertices of a primitive, less one; in the order of the state processor's choice.
    constexpr SPassThrough kPassThroughs[] = {
        {GeometryInputPrimitive::Point, PrimitiveTopology::PointList},
        {GeometryInputPrimitive::Line, PrimitiveTopology::LineStrip},
        {GeometryInputPrimitive::Triangle, PrimitiveTopology::TriangleStrip},
    };
    if (!m_Target.IsWelk()) {
        return Status::Failed;
    }
    for (uint32_t variant = 0; variant < std::size(kPassThroughs); ++variant) {
        Plinth::CRef<CGeometryShader> shader;
        RETURN_IF_FAILED(BuildPassThroughShader(variant + 1, shader));
        shader->Description().InputPrimitive = kPassThroughs[variant].Input;
        shader->Description().OutputTopology = kPassThroughs[variant].Output;
        const Plinth::CRef<CShaderCompiler> compiler = CreateShaderCompiler(m_Target.Adapter, m_Target.Hardware);
        if (!compiler) {
            return Status::OutOfMemory;
        }
        RETURN_IF_FAILED(compiler->RunPasses(*shader, GetDefaultShaderCompilerOptions()));

        CGeometryShaderKernelProgram program(m_Target, *shader);
        RETURN_IF_FAILED(program.Compile());
        const SKernelDescription& compiled = program.Description();
        const auto offset = static_cast<uint32_t>(m_Code.size());
        m_Code.insert(m_Code.end(), program.GetCode().begin(), program.GetCode().end());
        const SGeometryEntries& entries = compiled.Geometry.Variants[0];
        const uint32_t urbEntrySize = std::max(m_Description.UrbEntrySize, compiled.UrbEntrySize);
        const uint32_t scratchSize = std::max(m_Description.ScratchSize, compiled.ScratchSize);
        const auto others = m_Description.Geometry.Variants;
        m_Description = compiled;
        // The pass-through shaders read the vertices of a plain primitive: of a primitive with adjacency the stage
        // must hand on only those, as the rasterizer and the stream output without a geometry shader take them.
        m_Description.Geometry.DiscardsAdjacency = true;
        m_Description.Geometry.Variants = others;
        m_Description.Geometry.Variants[variant] = {
            {offset + entries.StartOffsets[0], offset + entries.StartOffsets[1]}, entries.UrbRead};
        m_Description.UrbEntrySize = urbEntrySize;
        m_Description.ScratchSize = scratchSize;
    }
    return Status::Success;
}

// The registers of the stage before that the declaration streams go through as they are, one vertex after the other.
Status CStreamOutputKernelProgram::BuildPassThroughShader(uint32_t vertices,
                                                          Plinth::CRef<CGeometryShader>& shader) const
{
    RETURN_IF_FAILED(CGeometryShader::Create(ShaderLevel::Model4_0, shader));
    SGeometryShaderDescription& description = shader->Description();
    description.MaxOutputVertexCount = vertices;
    description.IsPassThrough = true;
    description.StreamOutput = &m_StreamOutput;

    const CShaderInputDecl& inputs = m_StreamOutput.GetInputSignature();
    const CShaderOutputDecl& outputs = m_StreamOutput.GetOutputSignature();
    for (const uint32_t number : outputs) {
        const SShaderRegisterDeclType& output = outputs[number];
        const uint32_t first = output.Mask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(output.Mask));
        const SystemValue input = inputs.IsDeclared(number) ? inputs[number].SystemValues[first] : SystemValue::None;
        shader->DeclareInput(number, input, inputs.IsDeclared(number) ? inputs[number].Mask : output.Mask);
        shader->DeclareOutput(number, output.SystemValues[first], number, output.Mask);
    }
    CILBuilder il(*shader);
    for (uint32_t vertex = 0; vertex < vertices; ++vertex) {
        for (const uint32_t number : outputs) {
            il.Mov(IL::Output(number).Masked(outputs[number].Mask), IL::VertexInput(vertex, number));
        }
        il.Op(ILOpcode::Emit);
    }
    il.Op(ILOpcode::Cut);
    return il.End();
}

// Each vertex brings the rows of its entry from behind its header: in the halves of two registers for each row when
// each object has its own, else a whole register.
void CGeometryShaderKernelProgram::AssignInputs(COrvGeometryShaderSymbolTable& symbols)
{
    const CShaderInputDecl& inputs = m_Shader.Declarations().Inputs;
    const uint32_t rows = Plinth::DivideRoundingUp(inputs.GetTableSize(), kURBRowVectors);
    const uint32_t stride = InputStride();
    const bool sharesRegisters = m_Mode == URBDispatchMode::DualInstance;
    for (uint32_t vertex = 0; vertex < GetVertexCount(m_Shader.Description().InputPrimitive); ++vertex) {
        const ValueNumber first = symbols.TakePayloadRegisters(sharesRegisters ? rows : kURBRowVectors * rows);
        for (uint32_t number = 0; number < inputs.GetTableSize(); ++number) {
            const uint32_t index = vertex * stride + number;
            if (sharesRegisters) {
                symbols.InputValues.Set(index / 2, first + number / 2);
            } else {
                symbols.InputValues.Set(index, first + number);
            }
        }
    }
    m_Description.UrbRead = {m_InputHeaderSize / kURBRowVectors, rows};
    m_Description.Geometry.Variants[0].UrbRead = m_Description.UrbRead;
}

} // namespace Orrin3D
