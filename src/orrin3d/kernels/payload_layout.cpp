/*
 * Divides a shader's registers between the thread's payload and the values that the compiler
 * numbers itself, and counts the binding-table entries that a kernel needs. AssignPushedConstants
 * and the stack in AssignReturnAddresses take payload registers, while AssignParallelValues only
 * makes new values, so a stage calls them in that order. The counting functions at the end read
 * the shader's bindings and touch no symbol table.
 */
#include "orrin3d/kernels/payload_layout.h"

#include "plinth/arithmetic.h"

namespace Orrin3D {

namespace {

constexpr uint32_t kMaxCallDepth = 32;
constexpr uint32_t kReturnAddressesPerRegister = 4;
constexpr uint32_t kReturnAddressDwords = 2;
constexpr uint32_t kLookupTableSize = 2;

void AssignIndexedRanges(const SKernelTarget& target, const SShaderDeclarations& declarations,
                         COrvChannelParallelShaderSymbolTable& symbols)
{
    const CShaderInputDecl& inputs = declarations.Inputs;
    const CShaderOutputDecl& outputs = declarations.Outputs;
    if (target.IsWelk()) {
        symbols.InputScratchSize = inputs.HasIndexedRange() ? symbols.Counts.Inputs : 0;
        symbols.OutputScratchSize = outputs.HasIndexedRange() ? symbols.Counts.Outputs : 0;
        return;
    }
    // Inputs that fill their table without a gap can be indexed directly. With three declared in a
    // table of four, a relative index could meet the gap, so a lookup table of two values is made.
    if (inputs.HasIndexedRange() && inputs.GetDeclaredCount() != inputs.GetTableSize()) {
        symbols.InputLookupTable = symbols.NewValue(kLookupTableSize);
    }
    if (outputs.HasIndexedRange()) {
        symbols.OutputLookupTable = symbols.NewValue(kLookupTableSize);
    }
}

} // namespace

SSymbolCounts CountSymbols(const SShaderDeclarations& declarations)
{
    const CShaderDecl& temporaries = declarations.Temporaries;
    // The size follows the highest number, because the table is indexed by register number:
    // temporaries 2 to 5 give 6, not 4. The highest number is used only if there is a declaration
    // at all.
    return {.Temporaries = temporaries.GetDeclaredCount() != 0 ? temporaries.GetHighest() + 1 : 0,
            .Inputs = declarations.Inputs.GetTableSize(),
            .Outputs = declarations.Outputs.GetTableSize(),
            .IndexableArrays = declarations.TemporaryArrays.GetTableSize()};
}

void AssignPushedConstants(const CShader& shader, COrvShaderSymbolTable& symbols, SKernelDescription& description,
                           uint32_t valuesPerRegister)
{
    const CShaderFiniteDecl& constants = shader.Bindings().InternalRegisters;
    description.GatheredRegisterCount = 0;
    description.GatheredConstants = 0;
    for (uint32_t first = 0; first < constants.GetTableSize(); first += 2) {
        if (constants.IsDeclared(first) || constants.IsDeclared(first + 1)) {
            const ValueNumber value = symbols.TakePayloadRegisters(valuesPerRegister);
            symbols.ConstantRegisterValues.Set(first, value);
            // With one value to a register both internal registers share it; with two, the second
            // register of the pair lies in the next value.
            symbols.ConstantRegisterValues.Set(first + 1, value + valuesPerRegister - 1);
            // Both registers of a pair are gathered even if the shader uses only one. If only
            // register 5 is declared, first is 4 and bits 4 and 5 are set, which is 0x30. The mask
            // has 64 bits, so register numbers must stay below 64.
            description.GatheredConstants |= uint64_t{3} << first;
            ++description.GatheredRegisterCount;
        }
    }
}

void AssignReturnAddresses(const CShader& shader, COrvShaderSymbolTable& symbols, uint32_t valuesPerRegister)
{
    const CShaderFunction* main = shader.GetMainFunction();
    if (!main) {
        return;
    }
    // The stack's first entry is its pointer.
    const uint32_t depth = main->ReachesRecursion ? kMaxCallDepth : std::min(main->SubroutineHeight, kMaxCallDepth);
    // A register holds four entries, one of which is lost to the pointer: depth 3 fits in one
    // register, depth 4 needs two, and the limit of 32 needs nine. Without calls the stack is
    // empty.
    const uint32_t stackSize = depth == 0 ? 0 : Plinth::DivideRoundingUp(depth + 1, kReturnAddressesPerRegister);
    symbols.CallValueCount = stackSize * valuesPerRegister;
    symbols.CallBaseValue = symbols.TakePayloadRegisters(symbols.CallValueCount);

    const uint32_t addressesPerValue = kReturnAddressesPerRegister / valuesPerRegister;
    uint32_t count = 0;
    ValueNumber value = 0;
    for (const auto& function : shader.Declarations().MainFunctions) {
        // A recursive function may be entered again before it returns, which would overwrite a
        // single fixed place, so it gets none here.
        if (function.get() == main || function->ReachesRecursion) {
            continue;
        }
        // With four addresses to a value, the second subroutine starts at dword 2 of the first
        // value and the fifth opens a new value at dword 0. These are new values, so the stack has
        // to be taken from the payload before this loop.
        const uint32_t place = count++ % addressesPerValue;
        value = place == 0 ? symbols.NewValue() : value;
        symbols.MapRegister(function->Id, {value, place * kReturnAddressDwords});
    }
}

void AssignParallelValues(const SKernelTarget& target, const SShaderDeclarations& declarations,
                          COrvChannelParallelShaderSymbolTable& symbols)
{
    const CShaderDecl& temporaries = declarations.Temporaries;
    for (uint32_t number = temporaries.GetLowest(); temporaries.IsDeclared(number); ++number) {
        const ValueNumber value = symbols.NewValue();
        symbols.TemporaryValues.Set(number, value);
        symbols.AddTemporaryValues(value, 1);
    }
    for (const uint32_t number : declarations.Outputs) {
        symbols.OutputValues.Set(number, symbols.NewValue());
    }
    AssignIndexedRanges(target, declarations, symbols);
    for (const uint32_t number : declarations.TemporaryArrays) {
        const SIndexedTempDeclType& array = declarations.TemporaryArrays[number];
        // An array kept in registers gets one consecutive block, so that an element is found by
        // adding its index to the base. Its registers then count as temporaries too.
        if (array.KeepInRegisters && !target.IsWelk()) {
            const ValueNumber first = symbols.NewValue(array.RegisterCount);
            symbols.ArrayBaseValues.Set(number, first);
            symbols.AddTemporaryValues(first, array.RegisterCount);
        }
        symbols.AddIndexableArray(number, array.RegisterCount);
    }
    symbols.AssignWorkValues();
}

uint32_t CountResourceEntries(const CShader& shader)
{
    return shader.Declarations().Analysis.IndexesResources ? kShaderResourceCount + 1
                                                           : shader.Bindings().Resources.GetTableSize();
}

uint32_t CountConstantBufferEntries(const CShader& shader)
{
    return shader.Declarations().Analysis.IndexesConstantBuffers ? kShaderConstantBufferCount + 1
                                                                 : shader.Bindings().ConstantBuffers.GetTableSize();
}

uint32_t CountViewEntries(const CShader& shader)
{
    const SShaderBindings& bindings = shader.Bindings();
    return 2 * (bindings.UnorderedAccessViews.GetTableSize() + bindings.DefaultResource.GetTableSize());
}

uint32_t CountParallelBindingEntries(const CShader& shader)
{
    // Indexed constant buffers already count one more than the minimum, so their null entry
    // survives the max.
    return CountResourceEntries(shader) + std::max(CountConstantBufferEntries(shader), kShaderConstantBufferCount) +
           CountViewEntries(shader);
}

} // namespace Orrin3D
