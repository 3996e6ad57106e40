// Decides where the indexable arrays of temporaries live, and what an element reads before it is written.
#include "orrin3d/compiler/passes/data_flow.h"
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"

#include <algorithm>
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

// Whether the operand names an element of the array, or takes an index from one.
bool NamesElementOf(const SILRegister& operand, uint32_t array)
{
    return operand.Is(ILRegisterType::Temporary) && operand.Register == array && operand.Element.IsPresent();
}

bool ReadsArray(const SDecodedILInstruction& instruction, uint32_t array)
{
    bool reads = false;
    const auto readsIndex = [&](const SILRegister& operand) {
        ForEachIndexRegister(operand, [&](const SILIndexRegister& index) {
            reads |= NamesElementOf({index.Type, index.Register, {index.Element}}, array);
        });
    };
    for (const SILDestination& destination : instruction.Destinations) {
        readsIndex(destination);
        // A predicated write keeps the old value where the predicate fails, so it reads the element.
        reads |= instruction.Predicate && NamesElementOf(destination, array);
    }
    for (const SILSource& source : instruction.Sources) {
        readsIndex(source);
        reads |= NamesElementOf(source, array);
    }
    return reads;
}

bool IsArrayRead(const CShader& shader, uint32_t array)
{
    for (const CShaderFunction* function : shader.GetFunctions()) {
        for (const SDecodedILInstruction& instruction : function->Instructions) {
            if (ReadsArray(instruction, array)) {
                return true;
            }
        }
    }
    return false;
}

// The components of each element that no write at the entry function's start, in its straight code before anything
// reads the array, is sure to give a value.
std::vector<ComponentMask> UnwrittenAtFirstRead(const CShaderFunction& entry, uint32_t array, uint32_t elements)
{
    std::vector<ComponentMask> unwritten(elements, kMaskXYZW);
    for (const SDecodedILInstruction& instruction : entry.Instructions) {
        if (IsILFlowControlOpcode(instruction.Opcode) || HasHiddenWrites(instruction.Opcode) ||
            ReadsArray(instruction, array)) {
            break;
        }
        for (const SILDestination& destination : instruction.Destinations) {
            const std::optional<uint32_t> element = destination.Element.Immediate;
            if (NamesElementOf(destination, array) && !destination.Element.Relative && *element < elements) {
                unwritten[*element] &= static_cast<ComponentMask>(~destination.Mask & kMaskXYZW);
            }
        }
    }
    return unwritten;
}

// The kernels of pixel and compute shaders keep every array in scratch memory, and those of the other stages each
// array that is not marked for registers.
bool IsArrayInScratch(const CShader& shader, uint32_t array)
{
    const bool honoursRegisters = shader.GetStage() != ShaderStage::Pixel && shader.GetStage() != ShaderStage::Compute;
    return !honoursRegisters || !shader.Declarations().TemporaryArrays[array].KeepInRegisters;
}

// Past this many elements to clear, a loop clears the whole array, so that the code does not grow with it.
constexpr uint32_t kClearsInStraightCode = 16;

// Zeros into the components of each element that `unwritten` names.
void AppendClears(CShader& shader, uint32_t array, const std::vector<ComponentMask>& unwritten, CILBuilder& il)
{
    using namespace IL;
    const auto count =
        static_cast<uint32_t>(std::ranges::count_if(unwritten, [](ComponentMask mask) { return mask != 0; }));
    if (count <= kClearsInStraightCode) {
        for (uint32_t element = 0; element < unwritten.size(); ++element) {
            if (unwritten[element] != 0) {
                il.Mov(SILRegister{ILRegisterType::Temporary, array, {element}}.Masked(unwritten[element]), Literal(0));
            }
        }
        return;
    }
    const SILRegister counter = Temp(shader.DeclareNewTemporary());
    const SILRegister element = {ILRegisterType::Temporary, array, {0, counter.Swizzled("x").AsIndexRegister()}};
    il.Mov(counter.Masked(kMaskX), Literal(0));
    il.Op(ILOpcode::Loop);
    il.Op(ILOpcode::ICmp, ILComparison::GreaterEqual, counter.Masked(kMaskY),
          {counter.Swizzled("x"), Literal(static_cast<uint32_t>(unwritten.size()))});
    il.When(ILOpcode::BreakC, ILTest::NonZero, counter.Swizzled("y"));
    il.Mov(element, Literal(0));
    il.Op(ILOpcode::IAdd, counter.Masked(kMaskX), {counter.Swizzled("x"), Literal(1)});
    il.Op(ILOpcode::EndLoop);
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

// Every temporary that is read before it is written reads 0: the allocator gives a register that some path reads
// unwritten a move of 0. Scratch memory holds what an earlier thread or draw left there, so an element in scratch that
// may be read before the entry function's start has surely written it is given zeros there, component by component.
Status ClearScratchTemporaryArrays(CShader& shader)
{
    CShaderFunction* entry = shader.GetMainFunction();
    const CShaderIndexedTemporaryArrayDecl& arrays = shader.Declarations().TemporaryArrays;
    if (!entry || arrays.IsEmpty()) {
        return Status::Success;
    }
    CShaderInstructionList clears;
    CILBuilder il(clears);
    for (const uint32_t number : arrays) {
        if (IsArrayInScratch(shader, number) && IsArrayRead(shader, number)) {
            const uint32_t elements = arrays[number].RegisterCount;
            AppendClears(shader, number, UnwrittenAtFirstRead(*entry, number, elements), il);
        }
    }
    RETURN_IF_FAILED(il.Result());
    if (clears.GetInstructionCount() == 0) {
        return Status::Success;
    }
    return RewriteFunction(*entry, [&](CILBuilder& rewritten) {
        AppendRange(rewritten, clears, 0, clears.GetInstructionCount());
        AppendRange(rewritten, entry->Instructions, 0, entry->Instructions.GetInstructionCount());
        return true;
    });
}

} // namespace Orrin3D
