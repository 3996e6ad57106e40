#include "orrin3d/kernels/compute_kernel_program.h"

#include "orrin3d/compiler/decomposer/stages/stage_decomposers.h"
#include "orrin3d/compiler/eu/encoder.h"
#include "orrin3d/compiler/eu/message_descriptors.h"
#include "orrin3d/hardware/compute_payload.h"
#include "orrin3d/kernels/payload_layout.h"
#include "plinth/arithmetic.h"

#include <cstring>

namespace Orrin3D {
namespace {

constexpr KernelKind kKinds[] = {KernelKind::Compute8, KernelKind::Compute16, KernelKind::Compute32};

uint32_t VariantOf(uint32_t channels)
{
    return static_cast<uint32_t>(std::countr_zero(channels / 8));
}

std::unique_ptr<CTarv_75ComputeShaderSymbolTable> CreateComputeShaderSymbolTable(const CComputeShader& shader,
                                                                                 const SComputeAttempt& attempt)
{
    auto symbols = std::make_unique<CTarv_75ComputeShaderSymbolTable>(attempt.Halves, attempt.RegistersPerValue,
                                                                      CountSymbols(shader.Declarations()));
    symbols->VariantIndex = VariantOf(attempt.Channels());
    symbols->HeaderValue = symbols->TakePayloadRegisters();
    return symbols;
}

// What follows the payload alike on every generation.
void AssignProgramValues(const CComputeShader& shader, const COrvCodeGeneratorContext& context,
                         CTarv_75ComputeShaderSymbolTable& symbols)
{
    const SShaderDeclarations& declarations = shader.Declarations();
    const CShaderDecl& pointers = shader.Description().Pointers;
    symbols.AssignPointerValues(pointers.GetDeclaredCount() != 0 ? pointers.GetHighest() + 1 : 0);
    symbols.Bindings = &context;
    for (const uint32_t number : declarations.Inputs) {
        symbols.AssignInputValues(number);
    }
    for (const uint32_t number : declarations.TemporaryArrays) {
        symbols.AddIndexableArray(number, declarations.TemporaryArrays[number].RegisterCount * symbols.GetVectorSize());
    }
}

constexpr auto kWelk = Platform::Generation::Welk;

constexpr uint32_t kTailLength = 6;
constexpr uint32_t kTailThreadEnd = 4; // the tail's instruction at which a thread without channels goes on

CEUInstructionEncoder WelkAlign1(EUOpcode opcode, uint32_t channels)
{
    return CEUInstructionEncoder(kWelk, EUAccessMode::Align1, opcode).ExecSize(channels);
}

// Adds `distance` bytes to ip, counted from this instruction.
CEUInstructionEncoder WelkJump(int32_t distance)
{
    using namespace EU;
    return WelkAlign1(Add, 1).Destination(Ip()).Source(0, Ip().Scalar()).Source(1, ImmD(distance)).NoMask();
}

// The instructions behind a Welk compute kernel. The if keeps the channels of the execution mask, which the kernel's
// prologue put into f0, and with none of them goes on at the thread's end; otherwise the add jumps back
// `backDistance` bytes to the kernel's third instruction. The thread ends by sending the header it received, still in
// r0, to the thread spawner.
std::array<SEUInstruction, kTailLength> WelkComputeTail(int32_t backDistance)
{
    using namespace EU;
    constexpr uint32_t kToThreadEnd = kTailThreadEnd * kEUInstructionSize / kEUJumpUnit;
    constexpr uint32_t kEndMessage = 1;
    const uint32_t endOfThread = CMessageDescriptorKernelLibrary(kWelk).BuildThreadSpawnerDescriptor(
        {.MessageLength = 1, .EndOfThread = true}, true);
    // The if's jump count lies over its destination, which names no register.
    const CEUInstructionEncoder keepMask = WelkAlign1(If, 16)
                                               .Destination(Null().As(W))
                                               .Source(0, Null().As(F))
                                               .Source(1, Null().As(F))
                                               .Set(EUField::DstFile, EURegisterFile::Immediate)
                                               .Predicate(0)
                                               .Switch()
                                               .Set(EUField::WelkJumpCount, kToThreadEnd);
    const std::array<SEUInstruction, kTailLength> tail = {
        keepMask,
        WelkJump(-backDistance).WriteAccumulator(),
        WelkAlign1(Nop, 1).Destination(Null()),
        WelkAlign1(Nop, 1).Destination(Null()),
        WelkAlign1(Mov, 8).Destination(Mrf(kEndMessage)).Source(0, Grf(0)).NoMask(),
        WelkAlign1(Send, 8)
            .Destination(Null())
            .Source(0, Mrf(kEndMessage))
            .Source(1, Imm(endOfThread, D))
            .To(SharedFunction::ThreadSpawner)
            .NoMask(),
    };
    return tail;
}

void WriteInstruction(std::span<std::byte> at, const SEUInstruction& instruction)
{
    std::memcpy(at.data(), instruction.Words, sizeof(instruction.Words));
}

} // namespace

Status AppendWelkComputeTail(std::vector<std::byte>& kernel)
{
    const auto size = static_cast<uint32_t>(kernel.size());
    if (size <= 2 * kEUInstructionSize) {
        return Status::Failed;
    }
    const std::span<std::byte> jump = std::span(kernel).subspan(kEUInstructionSize, kEUInstructionSize);
    SEUInstruction second;
    std::memcpy(second.Words, jump.data(), sizeof(second.Words));
    if (second.GetOpcode() != EUOpcode::Nop) {
        return Status::Failed;
    }
    const auto distance = static_cast<int32_t>(size - kEUInstructionSize);
    WriteInstruction(jump, WelkJump(distance));
    kernel.resize(size + kTailLength * kEUInstructionSize);
    for (uint32_t i = 0; const SEUInstruction& instruction : WelkComputeTail(distance)) {
        WriteInstruction(std::span(kernel).subspan(size + i++ * kEUInstructionSize, kEUInstructionSize), instruction);
    }
    return Status::Success;
}

Status CWelkComputeShaderKernelProgram::Compile()
{
    const auto context = CreateContext(m_Shader);
    if (!context || !m_Shader.GetMainFunction() || !IsForTarget()) {
        return Status::Failed;
    }
    const SComputeGroupFacts facts = SComputeGroupFacts::Of(m_Shader.Description());
    RETURN_IF_FAILED(ChooseWidth(facts, [&](const SComputeAttempt& attempt, SComputeAttemptResult& result) {
        return CompileAttempt(*context, attempt, result);
    }));

    // The last attempt is the one that was taken, and its kernel is still in the context.
    RETURN_IF_FAILED(TakeKernel(*context));
    RETURN_IF_FAILED(context->ResolveInterfaceCalls(m_Shader.Bindings().Linkage));
    RETURN_IF_FAILED(SetComputeScratchSize());
    SetBindings(*context,
                CountResourceEntries(m_Shader) + CountConstantBufferEntries(m_Shader) + CountViewEntries(m_Shader));
    // After Welk shared memory is no surface of the table.
    if (m_Target.Adapter.Platform.Generation == kWelk && !m_Shader.Description().SharedMemory.IsEmpty()) {
        SBindingLayout& bindings = m_Description.Bindings;
        bindings.SharedMemory = context->GetSharedMemoryBindingTableIndex();
        bindings.EntryCount = std::max(bindings.EntryCount, bindings.SharedMemory + 1);
    }
    if (!m_Shader.Description().ThreadMemory.IsEmpty()) {
        SBindingLayout& bindings = m_Description.Bindings;
        bindings.ThreadMemory = context->GetThreadMemoryBindingTableIndex();
        bindings.EntryCount = std::max(bindings.EntryCount, bindings.ThreadMemory + 1);
    }

    const uint32_t width = m_Choice.Width;
    m_Description.SimdWidth = width;
    m_Description.ThreadMemorySize = m_Shader.Description().ThreadMemorySize * width;
    m_Description.UsesBarrier = ComputeNeedsBarrier(facts, width);
    m_Description.ThreadsPerGroup = ComputeThreadsPerGroup(facts, width);
    DescribeThreads(facts);
    return Status::Success;
}

Status CWelkComputeShaderKernelProgram::CompileAttempt(COrvCodeGeneratorContext& context,
                                                       const SComputeAttempt& attempt, SComputeAttemptResult& result)
{
    const uint32_t channels = attempt.Channels();
    const SCompilePass pass = {
        .Setup = {.Kind = kKinds[VariantOf(channels)], .DispatchWidth = channels, .Variant = VariantOf(channels)},
        .Options = CompileOptions::kCompute,
        .Request = {.Limits = m_Target.Limits(), .DispatchWidth = channels, .MaySpill = attempt.MaySpill},
        .Prepare = [&] { return Prepare(context, attempt); },
        .Inspect = [&](COrvKernelFunctionList& functions) { Inspect(context, functions); },
    };
    SCompilePassResult kernel;
    RETURN_IF_FAILED(RunCompilePass(context, &m_Shader, pass, kernel));
    result.Spilled = kernel.BudgetExceeded || kernel.ScratchRegisters != 0;
    result.WantsRetry = kernel.WasRetried;
    m_ScratchRegisters = kernel.ScratchRegisters;
    if (!kernel.IsEmitted) {
        return Status::Failed;
    }
    // An attempt that a narrower one may replace gives way to it when it spills past the scratch that a thread has.
    return SetComputeScratchSize();
}

// The front end keeps the scratch size it had for one beyond the hardware's limit, so a kernel that spilled past it
// would write into the space of the next thread. Unless compute scratch is large, the front end counts it in
// kilobytes, so the kernel asks for whole kilobytes rather than a power of two, which would put a kernel of 9 KB
// beyond a limit of 12.
Status CWelkComputeShaderKernelProgram::SetComputeScratchSize()
{
    const bool isLinear =
        m_Target.Has(Platform::Workaround::LinearScratch) || !m_Target.Has(Platform::Workaround::LargeComputeScratch);
    RETURN_IF_FAILED(SetScratchSize(m_ScratchRegisters, isLinear));
    return m_Description.ScratchSize <= m_Target.Hardware.ComputeScratchSize.Max ? Status::Success : Status::Failed;
}

Status CWelkComputeShaderKernelProgram::ChooseWidth(const SComputeGroupFacts& facts,
                                                    const ComputeAttemptCompiler& compile)
{
    return ChooseWelkComputeWidth(facts, m_Target.Limits(), compile, m_Choice);
}

// Neither scheduled nor compacted, so that the tail finds the second instruction where it was emitted.
Status CWelkComputeShaderKernelProgram::TakeKernel(COrvCodeGeneratorContext& context)
{
    if (m_Target.Tuning.ControlsDependencies) {
        context.ApplyDependencyControl();
    }
    std::vector<std::byte> kernel(context.GetCode().begin(), context.GetCode().end());
    RETURN_IF_FAILED(AppendWelkComputeTail(kernel));
    AppendKernel(kernel, context.GetSetup().Variant);
    return Status::Success;
}

void CWelkComputeShaderKernelProgram::DescribeThreads(const SComputeGroupFacts& facts)
{
    m_Description.PerThreadRegisterCount = m_Description.PushRegisterCount() + WelkComputePayload::kRegisterCount;
    m_Description.ThreadIdsAre16Bit = true;
    m_Description.GroupSize = facts.Size;
    // Each group's part of the surface starts at a whole element of Welk's data port.
    constexpr uint32_t kSharedMemoryPartAlignment = 16;
    m_Description.SharedMemorySize =
        Plinth::AlignUp(m_Shader.Description().SharedMemorySize, kSharedMemoryPartAlignment);
}

SKernelSource CWelkComputeShaderKernelProgram::Prepare(const COrvCodeGeneratorContext& context,
                                                       const SComputeAttempt& attempt)
{
    std::unique_ptr<CTarv_75ComputeShaderSymbolTable> symbols = CreateComputeShaderSymbolTable(m_Shader, attempt);
    m_Description.SystemConstants = {};
    AssignPushedConstants(m_Shader, *symbols, m_Description);
    // One register of words for each axis serves both halves of sixteen channels.
    symbols->ComputeHeaderValue = symbols->TakePayloadRegisters();
    for (CTarv_75ComputeShaderSymbolTable::CPerInstance& run : symbols->LocalIdValues) {
        run = {symbols->TakePayloadRegisters(), 0};
    }
    AssignReturnAddresses(m_Shader, *symbols);
    symbols->AssignWorkValues();
    symbols->SavedHeaderValue = symbols->NewValue();
    AssignProgramValues(m_Shader, context, *symbols);
    auto decomposer = CreateComputeShaderDecomposer(m_Target.Adapter, m_Shader, *symbols);
    return {std::move(symbols), std::move(decomposer)};
}

Status CRyssComputeShaderKernelProgram::ChooseWidth(const SComputeGroupFacts& facts,
                                                    const ComputeAttemptCompiler& compile)
{
    return ChooseRyssComputeWidth(facts, m_Target.Limits(),
                                  m_Shader.Declarations().InstructionList.GetInstructionCount(), compile, m_Choice);
}

// A rejected attempt's register says nothing of the next one's.
void CRyssComputeShaderKernelProgram::Inspect(const COrvCodeGeneratorContext& context,
                                              COrvKernelFunctionList& functions)
{
    m_Description.BarrierValue = context.GetRegisterNumber(FindBarrierValue(functions, 0));
}

Status CRyssComputeShaderKernelProgram::TakeKernel(COrvCodeGeneratorContext& context)
{
    RETURN_IF_FAILED(FinishKernel(context, CompileOptions::kCompute));
    AppendKernel(context);
    return Status::Success;
}

void CRyssComputeShaderKernelProgram::DescribeThreads(const SComputeGroupFacts&)
{
    m_Description.PerThreadRegisterCount = m_Description.PushRegisterCount() + m_ThreadIdRegisters;
    m_Description.ThreadIdsAre16Bit = ArePacked();
    m_Description.ThreadCounters = m_Choice.ThreadCounters;
}

SKernelSource CRyssComputeShaderKernelProgram::Prepare(const COrvCodeGeneratorContext& context,
                                                       const SComputeAttempt& attempt)
{
    std::unique_ptr<CTarv_75ComputeShaderSymbolTable> symbols = CreateComputeShaderSymbolTable(m_Shader, attempt);
    m_Description.SystemConstants = {};
    AssignPushedConstants(m_Shader, *symbols, m_Description);
    m_ThreadIdRegisters = AssignThreadIds(*symbols);
    AssignReturnAddresses(m_Shader, *symbols);

    symbols->AssignWorkValues();
    if (m_Target.Has(Platform::Workaround::SplitBarrier) &&
        ComputeNeedsBarrier(SComputeGroupFacts::Of(m_Shader.Description()), attempt.Width)) {
        symbols->SplitBarrierValue = symbols->NewValue();
    }
    AssignProgramValues(m_Shader, context, *symbols);
    auto decomposer = CreateComputeShaderDecomposer(m_Target.Adapter, m_Shader, *symbols);
    return {std::move(symbols), std::move(decomposer)};
}

bool CRyssComputeShaderKernelProgram::ArePacked() const
{
    return m_Target.Has(Platform::Workaround::PackedLocalIds) && m_Shader.Description().CanPackThreadIds();
}

uint32_t CRyssComputeShaderKernelProgram::AssignThreadIds(CTarv_75ComputeShaderSymbolTable& symbols) const
{
    const SComputeShaderDescription& shader = m_Shader.Description();
    const uint32_t instances = symbols.GetInstanceCount();
    const uint32_t registers = symbols.RegistersPerValue;
    if (ArePacked()) {
        const uint32_t count = shader.GetThreadIdRegisterCount(8 * instances * registers, true);
        symbols.PackedIdValue = count != 0 ? symbols.TakePayloadRegisters(count) : 0;
        return count;
    }
    uint32_t count = 0;
    const auto takeRun = [&](CTarv_75ComputeShaderSymbolTable::CPerInstance& run) {
        const ValueNumber first = symbols.TakePayloadRegisters(instances * registers);
        for (uint32_t instance = 0; instance < instances; ++instance) {
            run[instance] = first + instance * registers;
        }
        count += instances * registers;
    };
    if (shader.FlattenedThreadIdMask != 0) {
        takeRun(symbols.FlattenedIdValues);
    }
    for (uint32_t component = 0; component < symbols.LocalIdValues.size(); ++component) {
        if (HasComponent(shader.GetLocalIdAxes(), component)) {
            takeRun(symbols.LocalIdValues[component]);
        }
    }
    return count;
}

} // namespace Orrin3D
