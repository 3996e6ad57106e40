#pragma once

#include "orrin3d/compiler/decomposer/serial_symbol_table.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/serial/alu.h"

namespace Orrin3D {

// Appends instructions for one instance of a channel-serial dispatch, at its full width, and names that instance's
// values. An operand is given by its first value.
class CInstanceBuilder {
public:
    using CValues = std::initializer_list<ValueNumber>;

    CInstanceBuilder(COrvLIRInstructionList& list, const COrvChannelSerialShaderSymbolTable& symbols, uint32_t instance)
        : m_List(list), m_Symbols(symbols), m_Instance(instance)
    {
    }

    CLIRContext& Context() const { return m_List.GetContext(); }
    uint32_t Instance() const { return m_Instance; }
    uint32_t Registers() const { return m_Symbols.RegistersPerValue; }
    uint32_t Width() const { return 8 * Registers(); }

    ValueNumber Input(uint32_t number, uint32_t channel) const { return m_Symbols.Input(number, channel, m_Instance); }
    ValueNumber Output(uint32_t number, uint32_t channel) const
    {
        return m_Symbols.Output(number, channel, m_Instance);
    }
    ValueNumber Source(uint32_t i, uint32_t channel) const { return m_Symbols.SourceChannel(i, channel, m_Instance); }
    ValueNumber Result(uint32_t i, uint32_t channel) const { return m_Symbols.Result(i, channel, m_Instance); }
    ValueNumber Staging(uint32_t i) const { return m_Symbols.Staging(i, m_Instance); }
    ValueNumber Flag(uint32_t flag = 0) const { return m_Symbols.Flag(flag, m_Instance); }
    ValueNumber PixelMask() const { return m_Symbols.PixelMask(m_Instance); }

    // Flag operands, and operands past those given, are the caller's to fill.
    template <typename T>
    T& Add(LIRPtr<T> instruction, CValues destinations = {}, CValues sources = {}) const
    {
        instruction->SetQuarterControl(m_Instance);
        for (uint32_t i = 0; const ValueNumber value : destinations) {
            instruction->SetDestination(i++, value);
        }
        for (uint32_t i = 0; const ValueNumber value : sources) {
            instruction->SetSource(i++, value);
        }
        return m_List.Append(std::move(instruction));
    }

    // The same for an instruction of eight channels that covers one register of the instance.
    template <typename T>
    T& AddForHalf(uint32_t half, LIRPtr<T> instruction, CValues destinations = {}, CValues sources = {}) const
    {
        T& added = Add(std::move(instruction), destinations, sources);
        added.SetQuarterControl(m_Instance, half);
        added.Flags().SecondHalf = half != 0;
        return added;
    }

    COrvCSALUInstruction& ALU(SerialOp opcode, ValueNumber result, CValues sources = {}) const;
    COrvCommonDataMovementInstruction& Move(DataMovementOp opcode, CValues destinations, CValues sources = {}) const;
    void Copy(ValueNumber to, ValueNumber from) const { Move(DataMovementOp::COPYREG, {to}, {from}); }
    void SetLiteral(ValueNumber result, uint32_t literal) const;
    // The first source where the flag is set; the caller may make the second a literal.
    COrvCSALUInstruction& Select(ValueNumber result, ValueNumber flag, CValues sources) const;
    // Between a value and its halves, which keep their numbers.
    void Split(ValueNumber value) const;
    void Join(ValueNumber value) const;

private:
    COrvLIRInstructionList& m_List;
    const COrvChannelSerialShaderSymbolTable& m_Symbols;
    uint32_t m_Instance;
};

// A builder for each instance.
inline auto InstancesOf(COrvLIRInstructionList& list, const COrvChannelSerialShaderSymbolTable& symbols)
{
    return std::views::iota(0u, symbols.GetInstanceCount()) |
           std::views::transform([&](uint32_t instance) { return CInstanceBuilder(list, symbols, instance); });
}

} // namespace Orrin3D
