/*
 * Compiles a domain shader into one kernel and lays out the payload that the kernel starts with.
 * Compile settles first whether the control points are pushed, since Prepare, which
 * CompileSingleKernel gets as a callback, reads that choice from m_PullsInputs. Prepare takes the
 * payload registers in the order in which they arrive, so its sequence of TakePayloadRegisters
 * calls is itself the layout, and UrbRead must describe the same rows.
 */
#include "orrin3d/kernels/domain_kernel_program.h"

#include "orrin3d/compiler/decomposer/stages/patch_entry.h"
#include "orrin3d/compiler/decomposer/stages/stage_decomposers.h"
#include "orrin3d/compiler/decomposer/stages/vertex_entry.h"
#include "orrin3d/hardware/hardware_limits.h"
#include "orrin3d/kernels/payload_layout.h"

namespace Orrin3D {

namespace {

constexpr uint32_t kPerRow = SPatchEntryLayout::kRegistersPerRow;

} // namespace

bool CDomainShaderKernelProgram::ArePatchInputsTooLarge() const
{
    // The header is not counted, as it is never pushed. A patch of exactly the limit is still
    // pushed whole.
    return kPerRow * (m_Patch.GetSizeInRows() - SPatchEntryLayout::kHeaderRows) > kMostPushedPatchRegisters;
}

Status CDomainShaderKernelProgram::Compile()
{
    if (m_Target.IsWelk()) {
        return Status::Failed;
    }
    m_PullsInputs = ArePatchInputsTooLarge();
    const auto context = CreateContext(m_Shader);
    if (!context) {
        return Status::Failed;
    }
    context->SetWideExecution(true);
    SetBindings(*context, CountParallelBindingEntries(m_Shader));
    return CompileSingleKernel(*context, m_Shader,
                               {.Setup = {.Kind = KernelKind::Domain},
                                .Options = CompileOptions::kRyssParallel,
                                .Request = {m_Target.Limits()},
                                .Prepare = [this] { return Prepare(); }});
}

SKernelSource CDomainShaderKernelProgram::Prepare()
{
    const SShaderDeclarations& declarations = m_Shader.Declarations();
    const SPatchEntryLayout& patch = m_Patch;
    // Control points that the payload does not bring are read from the entry.
    const uint32_t pushedPointRows = m_PullsInputs ? 0 : patch.ControlPointRows * patch.ControlPointCount;
    SSymbolCounts counts = CountSymbols(declarations);
    // With pulled inputs this is 0, and the loop that fills InputValues does nothing.
    counts.Inputs = kPerRow * pushedPointRows;
    auto symbols = std::make_unique<CRyssDomainShaderSymbolTable>(counts);

    symbols->HeaderValue = symbols->TakePayloadRegisters();
    symbols->DomainPointValue = symbols->TakePayloadRegisters();
    // Read between the domain points and the pushed constants: a register taken earlier or later
    // would move the start.
    m_Description.DispatchStart = symbols->FixedValueCount;
    AssignPushedConstants(m_Shader, *symbols, m_Description);

    // A register holds a pair of the entry's registers, for both points. Patch constants that the program reads none
    // of are left in the entry, and the read starts behind them.
    const uint32_t pushedConstantRows = m_Shader.Description().PatchConstantInputs.IsEmpty() ? 0 : patch.ConstantRows;
    const ValueNumber constants = symbols->TakePayloadRegisters(pushedConstantRows);
    symbols->PatchConstantValues = CRegisterTable(kPerRow * pushedConstantRows);
    for (uint32_t row = 0; row < pushedConstantRows; ++row) {
        symbols->PatchConstantValues.Set(row, constants + row);
    }
    const ValueNumber points = symbols->TakePayloadRegisters(pushedPointRows);
    for (uint32_t row = 0; row < pushedPointRows; ++row) {
        symbols->InputValues.Set(row, points + row);
    }
    // With 3 rows of unread constants and 4 rows of points, the read starts 3 rows behind the
    // header and brings 4.
    m_Description.UrbRead = {SPatchEntryLayout::kHeaderRows + patch.ConstantRows - pushedConstantRows,
                             pushedConstantRows + pushedPointRows};
    m_Description.UrbEntrySize = GetVertexEntryLayout(declarations).GetSizeInPairs();

    AssignReturnAddresses(m_Shader, *symbols);
    if (declarations.UsesPrimitiveId) {
        // An ordinary value and no payload register, because the id arrives along with the domain
        // points.
        symbols->PrimitiveIdValue = symbols->NewValue();
    }
    AssignParallelValues(m_Target, declarations, *symbols);
    symbols->VertexEntry.HeaderValues = symbols->NewValue(SVertexEntryLayout::kMaxHeaderSize);

    auto decomposer = CreateDomainShaderDecomposer(m_Target.Adapter, m_Shader, patch, m_PullsInputs, *symbols);
    // Moving the pointer leaves the table at its address, so the decomposer made from it above
    // still refers to the right one.
    return {std::move(symbols), std::move(decomposer)};
}

} // namespace Orrin3D
