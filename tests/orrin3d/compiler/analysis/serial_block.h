/*
 * Gives tests a small builder that appends channel-serial instructions to a list, and a kernel
 * that holds the result. Build passes the caller's callback a builder over the block's list, then
 * initialises the kernel and fills its value table. The caller picks the value numbers, and the
 * emitting methods return the new instruction so that a test can adjust it further. Block and
 * Order read the kernel that Build made, so Build comes first.
 */
#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "tests/orrin3d/compiler/analysis/block_program.h"

#include <gtest/gtest.h>

#include <optional>

namespace Orrin3D::Tests {

// Writes channel-serial code into one block. Values below kFixedValues stand for registers from elsewhere.
class CSerialBlock {
public:
    // The kernel below takes this as its FixedValueCount. A test that wants 320 values in total
    // therefore sets AddedValueCount to 120.
    static constexpr uint32_t kFixedValues = 200;

    CSerialBlock(COrvLIRInstructionList& list, uint32_t width) : m_List(list), m_Width(width) {}

    COrvLIRInstruction& Alu(SerialOp opcode, ValueNumber to, ValueNumber a, ValueNumber b)
    {
        auto& alu = m_List.Append(CreateCSALUInstruction(m_List.GetContext(), opcode, m_Width, Components()));
        alu.SetDestination(0, to);
        alu.SetSource(0, a);
        alu.SetSource(1, b);
        return alu;
    }

    COrvLIRInstruction& MoveLiteral(ValueNumber to, uint32_t literal)
    {
        auto& move = m_List.Append(CreateCSALUInstruction(m_List.GetContext(), SerialOp::MOV_I, m_Width, Components()));
        move.SetDestination(0, to);
        // No source value is set here: the literal is the only input.
        move.RecordSourceLiteral(0, literal);
        return move;
    }

    COrvLIRInstruction& Add(ValueNumber to, ValueNumber a, ValueNumber b) { return Alu(SerialOp::FADD, to, a, b); }
    COrvLIRInstruction& Mul(ValueNumber to, ValueNumber a, ValueNumber b) { return Alu(SerialOp::FMUL, to, a, b); }

    COrvLIRInstruction& Copy(ValueNumber to, ValueNumber from)
    {
        auto& copy = m_List.Append(
            CreateDataMovementInstruction(m_List.GetContext(), DataMovementOp::COPYREG, m_Width, Components()));
        copy.SetDestination(0, to);
        copy.SetSource(0, from);
        return copy;
    }

    // Two registers into one value of two.
    COrvLIRInstruction& Join(ValueNumber to, ValueNumber low, ValueNumber high, JoinOp opcode = JoinOp::MULTIJOINREG)
    {
        // The 16 does not follow m_Width, so a join has the same shape in a block of width 8 as in
        // one of width 16. Split mirrors it.
        auto& join = m_List.Append(CreateJoinInstruction(m_List.GetContext(), opcode, 16, 1, 2));
        join.SetSource(0, low);
        join.SetSource(1, high);
        join.SetDestination(0, to);
        return join;
    }

    COrvLIRInstruction& Split(ValueNumber low, ValueNumber high, ValueNumber from,
                              SplitOp opcode = SplitOp::CHANNELSPLITREG)
    {
        auto& split = m_List.Append(CreateSplitInstruction(m_List.GetContext(), opcode, 16, 2, 1));
        split.SetSource(0, from);
        split.SetDestination(0, low);
        split.SetDestination(1, high);
        return split;
    }

    // For instructions that the other methods do not cover, such as moves between flags and
    // registers. The list takes the instruction over, and the caller goes on with the returned
    // reference.
    template <typename T>
    T& Append(LIRPtr<T> instruction)
    {
        return m_List.Append(std::move(instruction));
    }
    CLIRContext& GetContext() const { return m_List.GetContext(); }

    // Keeps a value alive up to here, and emits nothing.
    COrvLIRInstruction& UseMark(ValueNumber value)
    {
        auto& use = m_List.Append(
            CreateDataMovementInstruction(m_List.GetContext(), DataMovementOp::USEREG, m_Width, Components()));
        use.SetSource(0, value);
        return use;
    }

private:
    // Width 8 gives 1 component, width 16 gives 2.
    uint32_t Components() const { return m_Width / 8; }

    COrvLIRInstructionList& m_List;
    uint32_t m_Width;
};

// A pixel kernel of one function of one block, in SSA form with its def-use table active.
class CSerialBlockKernel {
public:
    explicit CSerialBlockKernel(uint32_t width = 8) : m_Program(ShaderStage::Pixel, width), m_Width(width)
    {
        m_Symbols.FixedValueCount = CSerialBlock::kFixedValues;
    }

    COrvKernelFunctionList& Build(const std::function<void(CSerialBlock&)>& write)
    {
        // The lambda refers to the caller's callback, so it is valid only while Build runs.
        m_Program.Write = [&](COrvLIRInstructionList& list) {
            CSerialBlock block(list, m_Width);
            write(block);
        };
        // A second Build destroys the earlier kernel, and with it whatever references into it a
        // test still holds.
        m_Kernel.emplace(m_Adapter, SCompileOptions{}, m_Program, m_Symbols);
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // recorded and Build goes on.
        EXPECT_EQ(m_Kernel->Initialize(nullptr), Status::Success);
        m_Kernel->RebuildValueTable();
        m_Kernel->ValueTable().SetActive(true);
        return *m_Kernel;
    }

    COrvLIRBasicBlock& Block() { return m_Kernel->GetMainKernelFunction().Graph.GetEntry(); }

    // The first destination value of each instruction, or the first source value of one without destinations.
    std::vector<ValueNumber> Order()
    {
        std::vector<ValueNumber> order;
        for (const COrvLIRInstruction& instruction : Block().Instructions) {
            if (instruction.IsLabel() || instruction.IsFunction()) {
                continue;
            }
            // An empty destination counts as none. A final UseMark(v) is thus listed as v, its
            // source.
            const bool hasResult = instruction.GetDestinationCount() != 0 && !instruction.Destination().IsEmpty();
            order.push_back(hasResult ? instruction.Destination().Value() : instruction.Source().Value());
        }
        return order;
    }

    Platform::SAdapterInfo m_Adapter = {.Platform = {.Generation = Platform::Generation::Ryss_0}};
    COrvShaderSymbolTable m_Symbols{1, {}};

private:
    CBlockProgram m_Program;
    uint32_t m_Width;
    // Declared last, so it is destroyed before the adapter, symbols and program that it was
    // constructed from.
    std::optional<COrvKernelFunctionList> m_Kernel;
};

} // namespace Orrin3D::Tests
