#include "orrin3d/compiler/decomposer/stages/stage_decomposers.h"
#include "orrin3d/compiler/decomposer/stages/vertex_decomposer.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/shaders/domain_shader.h"

namespace Orrin3D {
namespace {

constexpr uint32_t kExecWidth = 8;
constexpr uint32_t kUpperHalf = 4;          // the first dword of the second point's half of a register
constexpr char kPrimitiveIdSwizzle[] = "w"; // of the second half of the domain-point register

} // namespace

std::unique_ptr<COrvShaderDecomposer> CreateDomainShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                                   const CDomainShader& shader,
                                                                   const SPatchEntryLayout& patch,
                                                                   CRyssDomainShaderSymbolTable& symbols)
{
    switch (adapter.Platform.Generation) {
    case Platform::Generation::Ryss_0:
    case Platform::Generation::Ryss_5:
        return std::make_unique<CRyssDomainShaderDecomposer>(adapter, shader, patch, symbols);
    default:
        return nullptr;
    }
}

CRyssDomainShaderDecomposer::CRyssDomainShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                         const CDomainShader& shader, const SPatchEntryLayout& patch,
                                                         CRyssDomainShaderSymbolTable& symbols)
    : CRyss_0VertexShaderDecomposer(adapter, shader, symbols, symbols.VertexEntry), m_DomainSymbols(symbols),
      m_ControlPointCount(patch.ControlPointCount),
      m_InputStride(SPatchEntryLayout::kRegistersPerRow * std::max(patch.ControlPointRows, 1u))
{
}

// The patch's id comes in the last dword of the domain points' register.
Status CRyssDomainShaderDecomposer::EmitPrologue(COrvLIRInstructionList& list)
{
    RETURN_IF_FAILED(CRyss_0VertexShaderDecomposer::EmitPrologue(list));
    if (!GetShader().Declarations().UsesPrimitiveId) {
        return Status::Success;
    }
    const ValueNumber upper = m_Symbols.SourceStaging(0);
    auto& replicate =
        list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::REPLICATEVECTOR, kExecWidth, 1));
    replicate.SetDestination(0, upper);
    replicate.SetSourceFixedRegisterReplicated(0, m_DomainSymbols.DomainPointValue, kUpperHalf);
    auto& move = list.Append(CreateCPALUInstruction(list.GetContext(), ParallelOp::IMOV, kExecWidth));
    move.SetDestination(0, m_Symbols.PrimitiveIdValue);
    move.SetSource(0, upper);
    move.Source(0).Swizzle = kPrimitiveIdSwizzle;
    return Status::Success;
}

} // namespace Orrin3D
