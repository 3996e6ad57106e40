// How a kernel program gets its decomposer. All that is handed in outlives the decomposer. The result is null for a
// generation that the stage does not serve.
#pragma once

#include "orrin3d/compiler/decomposer/shader_decomposer.h"
#include "orrin3d/compiler/decomposer/stages/compute_symbol_table.h"
#include "orrin3d/compiler/decomposer/stages/domain_symbol_table.h"
#include "orrin3d/compiler/decomposer/stages/patch_entry.h"
#include "orrin3d/compiler/decomposer/stages/pixel_symbol_table.h"
#include "orrin3d/compiler/decomposer/stages/vertex_symbol_table.h"

namespace Orrin3D {

class CComputeShader;
class CDomainShader;

// Each instance of the dispatch has 8 * symbols.RegistersPerValue channels.
std::unique_ptr<COrvShaderDecomposer> CreatePixelShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                                  const CPixelShader& shader, const SPixelStateKey& key,
                                                                  COrvPixelShaderSymbolTable& symbols);

std::unique_ptr<COrvShaderDecomposer> CreateVertexShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                                   const CShader& shader,
                                                                   COrvVertexShaderSymbolTable& symbols);

// Each instance of the dispatch has 8 * symbols.RegistersPerValue channels.
std::unique_ptr<COrvShaderDecomposer> CreateComputeShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                                    const CComputeShader& shader,
                                                                    CTarv_75ComputeShaderSymbolTable& symbols);

// Reads the control points from an entry laid out as `patch`: those that the payload brings, or with `pullsInputs`
// from the entry itself.
std::unique_ptr<COrvShaderDecomposer> CreateDomainShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                                   const CDomainShader& shader,
                                                                   const SPatchEntryLayout& patch, bool pullsInputs,
                                                                   CRyssDomainShaderSymbolTable& symbols);

} // namespace Orrin3D
