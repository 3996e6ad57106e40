// Decides where the indexable arrays of temporaries live.
#include "orrin3d/compiler/passes/data_flow.h"
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"

#include <map>

namespace Orrin3D {
namespace {

constexpr uint32_t kRegistersForArrays = 32;

CShaderFiniteDecl CollectIndexedArrays(const CShader& shader)
{
    CShaderFiniteDecl arrays;
    for (const CShaderFunction* function : shader.GetFunctions()) {
        for (const SDecodedILInstruction& instruction : function->Instructions) {
            instruction.ForEachOperand([&](const SILRegister& operand) {
                if (operand.Is(ILRegisterType::Temporary) && operand.IsRelative()) {
                    arrays.Declare(operand.Register);
                }
            });
        }
    }
    return arrays;
}

// The temporary that stands for each element of an array that is never indexed relatively, by array and element.
using ElementMap = std::map<std::pair<uint32_t, uint32_t>, uint32_t>;

// Rewrites the elements of such arrays in one function; whether it changed any.
bool FlattenFunctionArrays(CShader& shader, const CShaderFunction& function, const CShaderFiniteDecl& indexedArrays,
                           ElementMap& temporaries, CILBuilder& il)
{
    const auto flatten = [&](ILRegisterType type, uint32_t& number, std::optional<uint32_t>& element) {
        if (type != ILRegisterType::Temporary || !element || indexedArrays.IsDeclared(number)) {
            return false;
        }
        const auto [entry, isNew] = temporaries.try_emplace({number, *element});
        if (isNew) {
            entry->second = shader.DeclareNewTemporary();
        }
        number = entry->second;
        element.reset();
        return true;
    };
    return EditInstructions(function.Instructions, il, [&](SDecodedILInstruction& instruction) {
        bool isChanged = false;
        instruction.ForEachOperand([&](SILRegister& operand) {
            isChanged |= flatten(operand.Type, operand.Register, operand.Element.Immediate);
            ForEachIndexRegister(operand, [&](SILIndexRegister& index) {
                isChanged |= flatten(index.Type, index.Register, index.Element);
            });
        });
        return isChanged;
    });
}

} // namespace

Status FlattenTemporaryArrays(CShader& shader)
{
    CShaderIndexedTemporaryArrayDecl& arrays = shader.Declarations().TemporaryArrays;
    if (arrays.IsEmpty()) {
        return Status::Success;
    }
    const CShaderFiniteDecl indexedArrays = CollectIndexedArrays(shader);
    ElementMap temporaries;
    RETURN_IF_FAILED(RewriteFunctions(shader, [&](const CShaderFunction& function, CILBuilder& il) {
        return FlattenFunctionArrays(shader, function, indexedArrays, temporaries, il);
    }));

    // This includes arrays that nothing uses at all.
    for (uint32_t array : std::vector(arrays.begin(), arrays.end())) {
        if (!indexedArrays.IsDeclared(array)) {
            shader.UndeclareIndexedTemporaryArray(array);
        }
    }
    return Status::Success;
}

void SelectRegisterTemporaryArrays(CShader& shader)
{
    const CShaderIndexedTemporaryArrayDecl& arrays = shader.Declarations().TemporaryArrays;
    uint32_t budget = kRegistersForArrays;
    for (uint32_t number : arrays) {
        const SIndexedTempDeclType& array = *arrays.Find(number);
        if (!array.KeepInRegisters && array.RegisterCount <= budget) {
            budget -= array.RegisterCount;
            shader.SetIndexedTemporaryArrayFlag(number, true);
        }
    }
}

} // namespace Orrin3D
