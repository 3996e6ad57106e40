/*
 * Records what a translated program declares, keeps the functions it is cut into, and answers
 * questions about both. The program's own registers, instructions and functions live in
 * SShaderDeclarations, and what it binds lives in SShaderBindings. Both are held through shared
 * pointers, so a change made through one object shows in the copies that still share them.
 * Declarations come first, then the functions that the passes register, and Finalize last, after
 * which CloneIfShareable gives null.
 */
#include "orrin3d/shaders/shader.h"

#include "plinth/hash.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace Orrin3D {
namespace {

// Together with the body itself, one label makes at most 4096 functions.
constexpr size_t kMaxAliasCount = 4095;

} // namespace

// Bindings that are passed in stay shared with the caller, and the counts then size the
// declarations alone. Without them the object makes its own, with signatures of the same counts.
CShader::CShader(ShaderStage stage, ShaderLevel level, uint32_t inputCount, uint32_t outputCount,
                 std::shared_ptr<SShaderBindings> bindings)
    : m_Stage(stage), m_Level(level), m_Declarations(std::make_shared<SShaderDeclarations>(inputCount, outputCount)),
      m_Bindings(bindings ? std::move(bindings) : std::make_shared<SShaderBindings>(inputCount, outputCount))
{
}

Plinth::CRef<CShader> CShader::CloneIfShareable() const
{
    // The passes have rewritten a finalized program, so a copy would no longer start from it as
    // translated.
    if (Declarations().PassesDone) {
        return nullptr;
    }
    Plinth::CRef<CShader> copy = Clone();
    // Clone copies the shared pointers, not what they point to. Until all three steps are done, a
    // write through the copy would change this object's program too, so a copy that runs out of
    // memory halfway is dropped rather than returned.
    const auto ownProgram = [&] {
        copy->OwnDeclarations();
        OwnCopy(copy->m_Bindings);
        copy->OwnStageDescription();
    };
    if (copy && Failed(CatchOutOfMemory(ownProgram))) {
        return nullptr;
    }
    return copy;
}

void CShader::DeclareInput(uint32_t number, SystemValue value, ComponentMask mask)
{
    Declarations().Inputs.DeclareComponents(number, value, mask);
}

void CShader::DeclareOutput(uint32_t number, SystemValue value, uint32_t index, ComponentMask mask)
{
    SShaderDeclarations& declarations = Declarations();
    // The flags gather over the calls, so a later output of another kind does not clear them.
    declarations.WritesClipOrCullDistance |= value == SystemValue::ClipDistance || value == SystemValue::CullDistance;
    declarations.WritesRenderTargetArrayIndex |= value == SystemValue::RenderTargetArrayIndex;
    declarations.WritesViewportIndex |= value == SystemValue::ViewportIndex;
    declarations.Outputs.DeclareComponents(number, value, mask, index);
}

void CShader::DeclareInputRange(uint32_t first, uint32_t last)
{
    Declarations().Inputs.DeclareIndexedRange(first, last);
}

void CShader::DeclareOutputRange(uint32_t first, uint32_t last)
{
    Declarations().Outputs.DeclareIndexedRange(first, last);
}

void CShader::DeclareTemporaries(uint32_t count)
{
    // A count of 8 declares temporaries 0 and 7. For a count of 0, count - 1 would wrap round to
    // 4294967295.
    if (count != 0) {
        DeclareTemporary(0);
        DeclareTemporary(count - 1);
    }
}

uint32_t CShader::DeclareNewTemporary()
{
    const uint32_t number = Declarations().Temporaries.GetHighest() + 1;
    // Declaring the number raises the highest one, so the next call gives a different temporary.
    DeclareTemporary(number);
    return number;
}

void CShader::DeclareIndexedTemporaryArray(uint32_t array, uint32_t registerCount)
{
    Declarations().TemporaryArrays.Declare(array, {registerCount});
}

void CShader::DeclareResource(uint32_t number, ResourceDimension dimension, ResourceReturnType type)
{
    Bindings().Resources.Declare(number, {dimension, type});
}

void CShader::DeclareTypedUnorderedAccessView(uint32_t number, ResourceDimension dimension, ResourceReturnType type,
                                              bool isGloballyCoherent)
{
    Bindings().UnorderedAccessViews.Declare(number, {dimension, type, isGloballyCoherent});
}

void CShader::DeclareStructuredResource(uint32_t number, uint32_t stride)
{
    Bindings().Resources.Declare(number, SShaderResourceDeclType::Structured(stride));
}

void CShader::DeclareRawUnorderedAccessView(uint32_t number, bool isGloballyCoherent)
{
    Bindings().UnorderedAccessViews.Declare(number, SShaderResourceDeclType::Raw(isGloballyCoherent));
}

void CShader::DeclareStructuredUnorderedAccessView(uint32_t number, uint32_t stride, bool isGloballyCoherent)
{
    Bindings().UnorderedAccessViews.Declare(number, SShaderResourceDeclType::Structured(stride, isGloballyCoherent));
}

void CShader::SetIndexedTemporaryArrayFlag(uint32_t array, bool keepInRegisters)
{
    if (SIndexedTempDeclType* entry = Declarations().TemporaryArrays.Find(array)) {
        entry->KeepInRegisters = keepInRegisters;
    }
}

void CShader::DeclareDefaultStructuredResource()
{
    // Repeated calls are harmless: the buffer is declared once, in slot 0, with a stride of 4
    // bytes.
    if (!Bindings().DefaultResource.IsEmpty()) {
        return;
    }
    Bindings().DefaultResource.Declare(0, SShaderResourceDeclType::Structured(sizeof(uint32_t)));
}

Status CShader::AppendInstruction(const SDecodedILInstruction& instruction)
{
    return Declarations().InstructionList.AppendInstruction(instruction);
}

const CShaderResourceDecl* CShader::GetResourceDeclaration(ILRegisterType type) const
{
    // Shared and thread memory get null here, which makes IsLegal refuse them unless a stage
    // overrides this.
    if (type == ILRegisterType::Resource) {
        return &Bindings().Resources;
    }
    return type == ILRegisterType::UnorderedAccessView ? &Bindings().UnorderedAccessViews : nullptr;
}

ResourceDimension CShader::GetResourceDimension(const SDecodedILInstruction& instruction,
                                                const SILRegister& resource) const
{
    // A relative index picks the register at run time, so no declaration can be looked up and the
    // dimension has to come with the instruction.
    if (resource.IsRelative()) {
        return instruction.Dimension.value_or(ResourceDimension::Unknown);
    }
    const CShaderResourceDecl* declaration = GetResourceDeclaration(resource.Type);
    return declaration ? (*declaration)[resource.Register].Dimension : ResourceDimension::Unknown;
}

Status CShader::Finalize()
{
    RETURN_IF_FAILED(FinalizeDeclarations());
    // Set last, so that a failure above leaves the program open to the passes and to
    // CloneIfShareable.
    Declarations().PassesDone = true;
    return Status::Success;
}

Status CShader::FinalizeDeclarations()
{
    // The passes may have dropped the only write of a distance, so the flag is taken again from the outputs.
    SShaderDeclarations& declarations = Declarations();
    declarations.WritesClipOrCullDistance = declarations.Outputs.HasSystemValue(SystemValue::ClipDistance) ||
                                            declarations.Outputs.HasSystemValue(SystemValue::CullDistance);
    return Status::Success;
}

Status CShader::RegisterFunction(std::unique_ptr<CShaderFunction> function)
{
    // The kind is read before the function is moved into its map, which then owns it.
    CShaderFunctionsMap& map =
        function->Kind == ShaderFunctionKind::Body ? Declarations().FunctionBodies : Declarations().MainFunctions;
    return map.AddFunction(std::move(function));
}

Status CShader::CreateLabelFunctions(uint32_t body, std::vector<std::unique_ptr<CShaderFunction>>& functions) const
{
    const std::vector<uint32_t> aliases = Bindings().Linkage.GetAliases(body);
    // Checked before anything is appended, so a failure leaves the caller's list as it was.
    if (aliases.size() > kMaxAliasCount) {
        return Status::Failed;
    }
    functions.push_back(std::make_unique<CShaderFunction>(ShaderFunctionKind::Body, body));
    for (uint32_t alias : aliases) {
        // An alias is a function with its own number that points back to the body. Body 7 with
        // aliases 9 and 12 gives functions 7, 9 and 12, the last two with a BodyId of 7.
        functions.emplace_back(std::make_unique<CShaderFunction>(ShaderFunctionKind::Body, alias))->BodyId = body;
    }
    return Status::Success;
}

std::vector<CShaderFunction*> CShader::GetFunctions() const
{
    // The pointers are borrowed: the maps keep the ownership.
    std::vector<CShaderFunction*> functions;
    for (const CShaderFunctionsMap* map : {&Declarations().MainFunctions, &Declarations().FunctionBodies}) {
        for (const auto& function : *map) {
            functions.push_back(function.get());
        }
    }
    return functions;
}

CShaderFunction* CShader::GetMainFunction() const
{
    const CShaderFunctionsMap& functions = Declarations().MainFunctions;
    return functions.GetFunctionCount() != 0 ? &functions.GetFunction(0) : nullptr;
}

uint32_t CShader::GetFunctionNumberLimit() const
{
    // Main functions 0 and 4 give 5, and a program without any gives 1. The function bodies are
    // not looked at, so the result may be the number of one of them.
    uint32_t limit = 1;
    for (const auto& function : Declarations().MainFunctions) {
        limit = std::max(limit, function->Id + 1);
    }
    return limit;
}

void CShader::ComputeHash()
{
    // The hash covers the program as appended, not what the passes made of its functions, so it
    // has to be taken before ReleaseInstructionList empties the list.
    const std::span<const uint8_t> tokens = Declarations().InstructionList.GetTokens();
    // Whole words alone are hashed: of 10 bytes, the last 2 are left out. Copying them avoids
    // reading the bytes through a pointer that may not be aligned for words.
    std::vector<uint32_t> words(tokens.size() / sizeof(uint32_t));
    if (!words.empty()) {
        std::memcpy(words.data(), tokens.data(), words.size() * sizeof(uint32_t));
    }
    SetProgramHash(HashDwords(words));
}

bool SamplesOnly(const CShader& shader, uint32_t slot)
{
    const SShaderAnalysis& analysis = shader.Declarations().Analysis;
    const SShaderBindings& bindings = shader.Bindings();
    const auto measuredApart = [&] {
        return std::ranges::any_of(std::span(bindings.MeasuringViews).first(bindings.MeasuringViewCount),
                                   [&](const SMeasuringView& entry) { return entry.View == slot; });
    };
    // With a relative resource index any slot might be read, so the answer is no for all of them.
    // The range check has to come before the bitsets are indexed. A measured view still passes if
    // its queries were moved to a register of their own, and at least one sampler must sample it.
    return !analysis.IndexesResources && slot < kShaderResourceCount &&
           (!analysis.MeasuredResources[slot] || measuredApart()) &&
           std::ranges::any_of(analysis.SampledResources, [&](const auto& views) { return views[slot]; });
}

} // namespace Orrin3D
