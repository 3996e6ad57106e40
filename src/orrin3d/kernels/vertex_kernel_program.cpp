/*
 * Compiles a vertex shader into a single kernel. Compile sets up the context and hands over
 * Prepare as a callback, which assigns value numbers to everything the payload brings, then to the
 * shader's own values, and creates the decomposer that works with them.
 */
#include "orrin3d/kernels/vertex_kernel_program.h"

#include "orrin3d/compiler/decomposer/stages/stage_decomposers.h"
#include "orrin3d/compiler/decomposer/stages/vertex_entry.h"
#include "orrin3d/kernels/payload_layout.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {

Status CVertexShaderKernelProgram::Compile()
{
    const auto context = CreateContext(m_Shader);
    if (!context) {
        return Status::Failed;
    }
    context->SetWideExecution(true);
    SetBindings(*context, CountParallelBindingEntries(m_Shader));
    return CompileSingleKernel(
        *context, m_Shader,
        {.Setup = {.Kind = KernelKind::Vertex},
         .Options = m_Target.IsWelk() ? CompileOptions::kWelkParallel : CompileOptions::kRyssParallel,
         .Request = {m_Target.Limits()},
         .Prepare = [this] { return Prepare(); }});
}

SKernelSource CVertexShaderKernelProgram::Prepare()
{
    const SShaderDeclarations& declarations = m_Shader.Declarations();
    auto symbols = std::make_unique<COrvVertexShaderSymbolTable>(CountSymbols(declarations));

    // Fixed values are taken in the order of the payload: header, pushed constants, inputs. Taking
    // them in another order would make the shader read the wrong registers.
    symbols->HeaderValue = symbols->TakePayloadRegisters();
    m_Description.DispatchStart = symbols->FixedValueCount;
    AssignPushedConstants(m_Shader, *symbols, m_Description);

    // The inputs arrive in pairs, and there is always one pair. The outputs overwrite them in the same URB entry.
    const uint32_t pairCount = std::max(Plinth::DivideRoundingUp(declarations.Inputs.GetDeclaredCount(), 2), 1u);
    // Three inputs make two pairs and so take four registers, the last of them unused.
    ValueNumber input = symbols->TakePayloadRegisters(2 * pairCount);
    for (const uint32_t number : declarations.Inputs) {
        symbols->InputValues.Set(number, input++);
    }
    m_Description.UrbRead = {0, pairCount};
    // The entry has to hold the larger of the two, since inputs and outputs share it.
    m_Description.UrbEntrySize = std::max(GetVertexEntryLayout(declarations).GetSizeInPairs(), pairCount);

    AssignReturnAddresses(m_Shader, *symbols);
    AssignParallelValues(m_Target, declarations, *symbols);
    symbols->VertexEntry.HeaderValues = symbols->NewValue(SVertexEntryLayout::kMaxHeaderSize);

    auto decomposer = CreateVertexShaderDecomposer(m_Target.Adapter, m_Shader, *symbols);
    return {std::move(symbols), std::move(decomposer)};
}

} // namespace Orrin3D
