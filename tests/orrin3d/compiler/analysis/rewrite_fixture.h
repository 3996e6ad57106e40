#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "orrin3d/compiler/lir/serial/comparison.h"
#include "tests/orrin3d/compiler/analysis/block_program.h"

#include <gtest/gtest.h>

#include <optional>

namespace Orrin3D::Tests {

// One block of hand-written code in SSA form, with its def-use table current, for the passes that rewrite it.
class CRewriteFixture {
public:
    explicit CRewriteFixture(Platform::Generation generation = Platform::Generation::Ryss_0,
                             ShaderStage stage = ShaderStage::Pixel, uint32_t execWidth = 8)
        : m_Adapter{.Platform = {.Generation = generation}}, m_Program(stage, execWidth)
    {
        m_Symbols.FixedValueCount = 200;
    }

    // Writes the block, and keeps its instructions in `written` in their order.
    COrvKernelFunctionList& Write(const std::function<void(COrvLIRInstructionList&)>& write)
    {
        m_Program.Write = write;
        m_Kernel.emplace(m_Adapter, SCompileOptions{}, m_Program, m_Symbols);
        EXPECT_EQ(m_Kernel->Initialize(nullptr), Status::Success);
        m_Kernel->RebuildValueTable();
        m_Kernel->ValueTable().SetActive(true);
        return *m_Kernel;
    }

    COrvKernelFunctionList& Kernel() { return *m_Kernel; }
    COrvLIRBasicBlock& Block() { return m_Kernel->GetMainKernelFunction().Graph.GetEntry(); }
    CLIRContext& Context() { return m_Kernel->GetContext(); }

    // The instructions that are left, without labels and the end of the function.
    std::vector<COrvLIRInstruction*> Code()
    {
        std::vector<COrvLIRInstruction*> code;
        m_Kernel->ForEachInstruction([&](COrvLIRInstruction& instruction) {
            if (!instruction.PassState().Removed && !instruction.IsLabel() && !instruction.IsFunction() &&
                instruction.GetKind() != LIRKind::EndOfThread) {
                code.push_back(&instruction);
            }
        });
        return code;
    }

    // The one instruction that defines the value, which must exist.
    COrvLIRInstruction& DefinerOf(ValueNumber value)
    {
        COrvLIRInstruction* definer = m_Kernel->ValueTable().GetDefiningInstruction(value);
        EXPECT_NE(definer, nullptr) << "value " << value;
        return *definer;
    }

    Platform::SAdapterInfo m_Adapter;
    COrvShaderSymbolTable m_Symbols{1, {}};

private:
    CBlockProgram m_Program;
    std::optional<COrvKernelFunctionList> m_Kernel;
};

// An ALU instruction of eight channels a register, reading its sources whole. A predicated one reads flag 150.
template <typename Opcode>
COrvLIRInstruction& AppendALU(COrvLIRInstructionList& list, Opcode opcode, ValueNumber to,
                              std::initializer_list<ValueNumber> sources, bool predicated = false,
                              uint32_t components = 1)
{
    constexpr uint32_t kChannels = 8;
    constexpr ValueNumber kPredicate = 150;
    LIRPtr<> created;
    if constexpr (std::is_same_v<Opcode, SerialOp>) {
        created = CreateCSALUInstruction(list.GetContext(), opcode, kChannels * components, components, predicated);
    } else {
        created = CreateCPALUInstruction(list.GetContext(), opcode, kChannels, components, predicated);
    }
    auto& alu = list.Append(std::move(created));
    alu.SetDestination(0, to);
    uint32_t i = 0;
    for (ValueNumber source : sources) {
        alu.SetSource(i++, source);
    }
    if (predicated) {
        alu.FlagSource().Values = {kPredicate};
        alu.AddImplicitSourcesForPartialWrites();
    }
    return alu;
}

// Keeps a value alive to the end of the block, as a result of the program.
inline void Use(COrvLIRInstructionList& list, ValueNumber value)
{
    auto& use = list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::USEREG, 8, 1));
    use.SetSource(0, value);
}

// An if on eight channels that sets `flag` from a comparison of `tested` with 0, and whose then-part ends at
// `endLabel`.
inline void AppendIf(COrvLIRInstructionList& list, ValueNumber flag, ValueNumber tested, uint32_t endLabel)
{
    constexpr uint32_t kChannels = 8;
    auto& test = list.Append(CreateCSComparisonInstruction(list.GetContext(), SerialOp::ICMP, kChannels, 1));
    test.FlagDestination().Values = {flag};
    test.SetSource(0, tested);
    test.SetSourceLiteral(1, 0);
    auto& branch = list.Append(CreateFlowControlInstruction(list.GetContext(), FlowOp::IF_F, kChannels, 0));
    branch.FlagSource().Values = {flag};
    branch.RecordSourceLiteral(0, endLabel);
}

} // namespace Orrin3D::Tests
