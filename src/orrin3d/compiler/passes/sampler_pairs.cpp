// A resource's own clamp on its levels reaches Welk's filtered reads through the sampler states (its surfaces carry no
// clamp), so a sampler that samples views whose clamps differ cannot carry both. Such a program gets a hardware sampler
// for each pair of a sampler and a view that it samples, and the sampler table writes each with its view's clamp. A
// program whose samplers each sample one view keeps them as they are, as does one that indexes samplers or views, or
// whose pairs outnumber the hardware's samplers.
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"

#include <algorithm>

namespace Orrin3D {
namespace {

bool IsPairable(const SDecodedILInstruction& instruction)
{
    return IsILSampleInstruction(instruction.Opcode) && !instruction.Sampler().IsRelative() &&
           !instruction.Resource().IsRelative() && instruction.Sampler().Register < kShaderSamplerCount &&
           instruction.Resource().Register < kShaderResourceCount;
}

SSampledPair PairOf(const SDecodedILInstruction& instruction)
{
    return {instruction.Sampler().Register, instruction.Resource().Register};
}

// The distinct pairs in order, or nothing where some sampling instruction cannot be paired.
std::optional<std::vector<SSampledPair>> CollectPairs(const CShader& shader)
{
    std::vector<SSampledPair> pairs;
    for (const CShaderFunction* function : shader.GetFunctions()) {
        for (const SDecodedILInstruction& instruction : function->Instructions) {
            if (!IsILSampleInstruction(instruction.Opcode)) {
                continue;
            }
            if (!IsPairable(instruction)) {
                return std::nullopt;
            }
            pairs.push_back(PairOf(instruction));
        }
    }
    std::ranges::sort(pairs);
    pairs.erase(std::ranges::unique(pairs).begin(), pairs.end());
    return pairs;
}

bool SharesASampler(const std::vector<SSampledPair>& pairs)
{
    return std::ranges::adjacent_find(pairs, [](const SSampledPair& a, const SSampledPair& b) {
               return a.Sampler == b.Sampler;
           }) != pairs.end();
}

} // namespace

Status PairSamplersWithViews(CShader& shader)
{
    const SShaderAnalysis& analysis = shader.Declarations().Analysis;
    if (analysis.IndexesSamplers || analysis.IndexesResources) {
        return Status::Success;
    }
    const std::optional<std::vector<SSampledPair>> pairs = CollectPairs(shader);
    if (!pairs || !SharesASampler(*pairs) || pairs->size() > kShaderSamplerCount) {
        return Status::Success;
    }
    SShaderBindings& bindings = shader.Bindings();
    std::ranges::copy(*pairs, bindings.SampledPairs.begin());
    bindings.SampledPairCount = static_cast<uint32_t>(pairs->size());
    bindings.Samplers = CShaderFiniteDecl(kShaderSamplerCount);
    for (uint32_t slot = 0; slot < bindings.SampledPairCount; ++slot) {
        bindings.Samplers.Declare(slot);
    }
    return RewriteFunctions(shader, [&](const CShaderFunction& function, CILBuilder& il) {
        return EditInstructions(function.Instructions, il, [&](SDecodedILInstruction& instruction) {
            if (!IsILSampleInstruction(instruction.Opcode)) {
                return false;
            }
            const auto place = std::ranges::lower_bound(*pairs, PairOf(instruction));
            instruction.Sources[GetILSamplerSourceIndex(instruction.Opcode)].Register =
                static_cast<uint32_t>(place - pairs->begin());
            return true;
        });
    });
}

} // namespace Orrin3D
