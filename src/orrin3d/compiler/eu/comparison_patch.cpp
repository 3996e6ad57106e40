/*
 * Walks finished code, in which compact and native instructions may be mixed, and fills in the
 * condition of compares that still hold the placeholder.
 */
#include "orrin3d/compiler/eu/comparison_patch.h"

#include "orrin3d/compiler/eu/compact_format.h"

#include <cstring>

namespace Orrin3D {

void PatchComparisonFunction(std::span<std::byte> code, uint32_t instructionLimit, CompareFunction function)
{
    using enum EUCondition;
    // Function 2 gives Less and 7 gives GreaterEqual; values past the table give None, as 0 and 1
    // do.
    constexpr EUCondition kConditions[] = {None, None, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual};
    const auto index = static_cast<size_t>(function);
    const EUCondition condition = index < std::size(kConditions) ? kConditions[index] : None;

    // Both forms keep the opcode and the condition in the same place.
    for (uint32_t count = 0; instructionLimit == 0 || count < instructionLimit; ++count) {
        std::optional<SEUInstruction> instruction = ReadInstruction(code);
        if (!instruction) {
            return;
        }
        if (instruction->GetOpcode() == EUOpcode::Cmp &&
            instruction->Get<EUCondition>(EUField::FunctionControl) == Placeholder) {
            instruction->Set(EUField::FunctionControl, condition);
            // Stops at the first word, because after a compact instruction the third word already
            // belongs to the next one.
            std::memcpy(code.data(), instruction->Words, sizeof(uint32_t));
        }
        code = code.subspan(GetEncodedSize(*instruction));
    }
}

} // namespace Orrin3D
