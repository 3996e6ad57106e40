/*
 * Builds random channel-serial programs from a seed and gives each one two readings that must
 * agree. The constructor has CGenerator draw a statement tree for each function, id 0 being the
 * main program, and keeps the trees in m_Bodies. CInterpreter runs those trees for one channel on
 * the CPU, while CTranslator writes the same trees as LIR when DecomposeProgram is called. A
 * change to an operation, the starting values or the digest therefore has to be made in both.
 * Temporaries and labels come from counters that the whole program shares, so that functions do
 * not clash.
 */
#include "tests/orrin3d/compiler/analysis/random_program.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/function.h"
#include "orrin3d/compiler/lir/flow/label.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "orrin3d/compiler/lir/serial/comparison.h"

#include <random>

namespace Orrin3D::Tests {

namespace {

// The order carries meaning. The generator draws from the first up to Loop, which must stay last,
// and compares with Break and If to find the operations that need a loop around them or a body of
// their own.
enum class Op { Add, Xor, Copy, Swap, Uniform, Halves, Compare, AddIf, Call, Break, Continue, If, Loop };

constexpr uint32_t kLoopTurns = 3;
// Multiplying by an odd number is reversible modulo 2^32, so variables with different indices
// start from different values whatever the input is.
constexpr uint32_t kOddMultiple = 0x9E3779B9;

} // namespace

// One record serves all operations, and each reads only the fields it needs. Number is a constant
// for the arithmetic but the id of the called function for Call, and a Loop keeps its body in
// Then.
struct CRandomProgram::SStatement {
    Op Operation;
    uint32_t To, A, B, Flag, Number;
    std::vector<SStatement> Then = {}, Else = {};
};

class CRandomProgram::CGenerator {
public:
    CGenerator(uint32_t seed, const SProgramShape& shape) : m_Random(seed), m_Shape(shape) {}

    // A function calls only later ones.
    std::vector<SStatement> Body(uint32_t function, uint32_t count, uint32_t depth = 0, bool inLoop = false)
    {
        std::vector<SStatement> body;
        // The count is a budget for the whole tree: a statement takes one, and nested bodies are
        // paid from what remains.
        while (count-- > 0) {
            const uint32_t n = m_Shape.Variables;
            // A braced list evaluates its elements from left to right, so the draws keep a fixed
            // order and a seed gives the same program under different compilers.
            SStatement s = {
                Op(Below(uint32_t(Op::Loop) + 1)), Below(n), Below(n), Below(n), Below(m_Shape.Flags), Below(1u << 31)};
            if (s.Operation == Op::Call && function < m_Shape.Subroutines) {
                // With three subroutines, function 1 gets 2 + Below(2), that is 2 or 3. The last
                // function fails the condition above, so the limit is not 0 here, and without
                // recursion every run ends.
                s.Number = function + 1 + Below(m_Shape.Subroutines - function);
            } else if (s.Operation >= Op::If && depth < m_Shape.Nesting) {
                // With 29 statements left, inner lies between 0 and 12. If it is 7 and the If gets
                // an else-part, that takes 3 and the then-part 4.
                const uint32_t inner = Below(std::min(count, 12u) + 1);
                const uint32_t other = s.Operation == Op::If && Below(2) ? inner / 2 : 0;
                s.Then = Body(function, inner - other, depth + 1, inLoop || s.Operation == Op::Loop);
                s.Else = Body(function, other, depth + 1, inLoop);
                count -= inner;
            } else if (s.Operation >= Op::If || s.Operation == Op::Call || (s.Operation >= Op::Break && !inLoop)) {
                // What is not allowed at this place becomes a plain operation. Its operands are
                // already drawn and valid, and the parity of Number chooses between the two.
                s.Operation = s.Number % 2 ? Op::Add : Op::Compare;
            }
            body.push_back(std::move(s));
        }
        return body;
    }

private:
    // The limit must not be 0, so a shape needs at least one variable and one flag.
    uint32_t Below(uint32_t limit) { return static_cast<uint32_t>(m_Random() % limit); }

    std::mt19937 m_Random;
    const SProgramShape& m_Shape;
};

class CRandomProgram::CInterpreter {
public:
    explicit CInterpreter(const CRandomProgram& program) : m_Program(program) {}

    // Appends to v and f, so one interpreter is good for a single evaluation.
    uint32_t Evaluate(uint32_t input)
    {
        for (uint32_t i = 0; i < m_Program.m_Shape.Variables; ++i) {
            // For input 5, variable 0 starts at (5 ^ 0) + 5 = 10 and variable 1 at (5 ^
            // 0x9E3779B9) + 5 = 0x9E3779C1.
            v.push_back((input ^ i * kOddMultiple) + input);
        }
        for (uint32_t i = 0; i < m_Program.m_Shape.Flags; ++i) {
            f.push_back(v[i % v.size()] < input); // flags beyond the variables start from them again
        }
        Run(m_Program.m_Bodies[0]);
        uint32_t digest = input;
        for (uint32_t i = 0; i < v.size(); ++i) {
            digest = i % 2 ? digest ^ v[i] : digest + v[i];
        }
        return digest;
    }

private:
    // Returns the Break or Continue that cut the body short, or nothing if it ran to its end. An
    // If hands the jump on to the body around it, and a Loop consumes it.
    std::optional<Op> Run(const std::vector<SStatement>& body)
    {
        for (const SStatement& s : body) {
            std::optional<Op> jump;
            // clang-format off
            switch (s.Operation) {
            case Op::Add:      v[s.To] = v[s.A] + v[s.B]; break;
            case Op::Xor:      v[s.To] = v[s.A] ^ s.Number; break;
            case Op::Copy:     v[s.To] = v[s.A]; break;
            case Op::Swap:     std::swap(v[s.A], v[s.B]); break;
            case Op::Uniform:
            // Both add a constant as far as one channel can tell; they differ only in the
            // instructions that the translator writes.
            case Op::Halves:   v[s.To] = v[s.A] + s.Number; break;
            case Op::Compare:  f[s.Flag] = v[s.A] < v[s.B]; break;
            case Op::AddIf:    v[s.To] = f[s.Flag] ? v[s.A] + v[s.B] : v[s.To]; break;
            case Op::Call:     Run(m_Program.m_Bodies[s.Number]); break;
            case Op::Break:
            case Op::Continue: jump = f[s.Flag] ? std::optional(s.Operation) : jump; break;
            case Op::If:       jump = Run(f[s.Flag] ? s.Then : s.Else); break;
            // A Continue has already ended this Run, and since it differs from Break, the next
            // turn starts.
            case Op::Loop:     for (uint32_t turn = 0; turn < kLoopTurns && Run(s.Then) != Op::Break; ++turn) {}
            }
            // clang-format on
            if (jump) {
                return jump;
            }
        }
        return std::nullopt;
    }

    const CRandomProgram& m_Program;
    std::vector<uint32_t> v;
    std::vector<bool> f;
};

class CRandomProgram::CTranslator {
public:
    // m_Size is the number of registers that one variable takes, at eight channels a register: 1
    // for width 8 and 2 for width 16.
    CTranslator(CRandomProgram& program, COrvLIRInstructionList& list)
        : m_Program(program), m_List(list), m_Context(list.GetContext()), m_Width(program.m_Shape.Width),
          m_Size(m_Width / 8)
    {
    }

    void TranslateMain()
    {
        for (uint32_t i = 0; i < m_Program.m_Shape.Variables; ++i) {
            // Together with the addition below, this gives the interpreter's starting value. The
            // literal replaces the placeholder that Alu put into source 1.
            Alu(SerialOp::XOR, V(i), kInputRegister).SetSourceLiteral(1, i * kOddMultiple);
            Alu(SerialOp::UADD, V(i), V(i), kInputRegister);
        }
        for (uint32_t i = 0; i < m_Program.m_Shape.Flags; ++i) {
            Compare(F(i), V(i % m_Program.m_Shape.Variables), kInputRegister);
        }
        Translate(m_Program.m_Bodies[0]);
        const ValueNumber digest = Temporary();
        Copy(digest, kInputRegister);
        for (uint32_t i = 0; i < m_Program.m_Shape.Variables; ++i) {
            Alu(i % 2 ? SerialOp::XOR : SerialOp::UADD, digest, digest, V(i));
        }
        Use(digest);
        // From here on the register holds digest ^ input, so only the first USEREG shows the
        // result. The second one gives this instruction a reader.
        Alu(SerialOp::XOR, digest, digest, kInputRegister);
        Use(digest);
    }

    void TranslateSubroutine(uint32_t id)
    {
        // A subroutine's label is its id. NewLabel starts above the highest id, so the two kinds
        // do not meet.
        Label(id);
        m_List.Append(CreateFunctionInstruction(m_Context, FunctionOp::FUNC, m_Width, 1, id));
        Translate(m_Program.m_Bodies[id]);
        Transfer(FunctionOp::RET, id, 0);
    }

private:
    // At width 16, variable 3 starts six values after the first one.
    ValueNumber V(uint32_t variable) const { return m_Program.m_FirstVariable + m_Size * variable; }
    ValueNumber F(uint32_t flag) const { return m_Program.m_FirstFlag + flag; }
    ValueNumber Temporary() const { return m_Program.Symbols.NewValue(m_Size); }
    uint32_t NewLabel() const { return m_Program.m_NextLabel++; }
    void Label(uint32_t label) { m_List.Append(CreateLabelInstruction(m_Context, label)); }

    // Returns the instruction so that the caller can replace source 1 with a literal or a fixed
    // register, or set the flag of a predicated one.
    COrvLIRInstruction& Alu(SerialOp opcode, ValueNumber to, ValueNumber a, ValueNumber b = 0, bool predicated = false)
    {
        auto& alu = m_List.Append(CreateCSALUInstruction(m_Context, opcode, m_Width, m_Size, predicated));
        alu.SetDestination(0, to);
        alu.SetSource(0, a);
        alu.SetSource(1, b);
        return alu;
    }

    void Use(ValueNumber value)
    {
        m_List.Append(CreateDataMovementInstruction(m_Context, DataMovementOp::USEREG, m_Width, m_Size))
            .SetSource(0, value);
    }

    void Copy(ValueNumber to, ValueNumber from)
    {
        auto& copy = m_List.Append(CreateDataMovementInstruction(m_Context, DataMovementOp::COPYREG, m_Width, m_Size));
        copy.SetDestination(0, to);
        copy.SetSource(0, from);
    }

    // Sets the flag where a < b, unsigned as in the interpreter. The loop changes the condition
    // afterwards.
    COrvCSComparisonInstruction& Compare(ValueNumber flag, ValueNumber a, ValueNumber b)
    {
        auto& compare = m_List.Append(CreateCSComparisonInstruction(m_Context, SerialOp::UCMP, m_Width, m_Size));
        compare.SetCondition(LIRCondition::Less);
        compare.FlagDestination().SetConsecutive(flag);
        compare.SetSource(0, a);
        compare.SetSource(1, b);
        return compare;
    }

    // The labels go into the literal slots in the order given, so callers must keep to the order
    // that the opcode expects.
    void Branch(FlowOp opcode, std::initializer_list<uint32_t> labels, ValueNumber flag = 0)
    {
        auto& branch = m_List.Append(CreateFlowControlInstruction(m_Context, opcode, m_Width, m_Size));
        branch.ForEachSourceValue([&](ValueNumber& value) { value = flag; });
        for (uint32_t slot = 0; const uint32_t label : labels) {
            branch.RecordSourceLiteral(slot++, label);
        }
    }

    void Transfer(FunctionOp opcode, uint32_t id, uint32_t dwordSlot)
    {
        auto& transfer = m_List.Append(CreateFunctionInstruction(m_Context, opcode, m_Width, 1, id));
        // A call and the return from the same function use the same value. One for each function
        // is enough, because a function is not entered again before it has returned.
        transfer.ForEachSourceValue([&](ValueNumber& value) { value = m_Program.m_ReturnAddresses + id; });
        transfer.RecordSourceLiteral(0, id);
        // For a return the slot is 0, so this overwrites the id recorded just above; a call keeps
        // the id in slot 0 and gets the zero in slot 1.
        transfer.RecordSourceLiteral(dwordSlot, 0);
    }

    void Translate(const std::vector<SStatement>& body)
    {
        for (const SStatement& s : body) {
            // clang-format off
            switch (s.Operation) {
            case Op::Add:      Alu(SerialOp::UADD, V(s.To), V(s.A), V(s.B)); break;
            case Op::Xor:      Alu(SerialOp::XOR, V(s.To), V(s.A)).SetSourceLiteral(1, s.Number); break;
            case Op::Copy:     Copy(V(s.To), V(s.A)); break;
            case Op::Swap:     TranslateSwap(s); break;
            case Op::Uniform:  TranslateUniform(s); break;
            case Op::Halves:   m_Width == 16 ? TranslateHalves(s) : TranslateUniform(s); break;
            case Op::Compare:  Compare(F(s.Flag), V(s.A), V(s.B)); break;
            // Channels whose flag is clear keep the old value of the destination, as the
            // interpreter does.
            case Op::AddIf:    Alu(SerialOp::UADD, V(s.To), V(s.A), V(s.B), true).FlagSource().Values[0] = F(s.Flag); break;
            case Op::Call:     Transfer(FunctionOp::CALL, s.Number, 1); break;
            // The first label is the end of the innermost block, which may be an If within the
            // loop; the second is where the loop itself is left.
            case Op::Break:    Branch(FlowOp::BREAK_F, {m_BlockEnd, m_Break}, F(s.Flag)); break;
            case Op::Continue: Branch(FlowOp::CONTINUE_F, {m_BlockEnd, m_Continue}, F(s.Flag)); break;
            case Op::If:       TranslateIf(s); break;
            case Op::Loop:     TranslateLoop(s); break;
            }
            // clang-format on
        }
    }

    void TranslateSwap(const SStatement& s)
    {
        const ValueNumber kept = Temporary();
        Copy(kept, V(s.A));
        Copy(V(s.A), V(s.B));
        Copy(V(s.B), kept);
    }

    // What matters here is a write that ignores the channel mask.
    void TranslateUniform(const SStatement& s)
    {
        // The move fills one register of eight channels even in a program of width 16. The
        // addition takes the constant from the start of that register, so it must be there
        // whichever channels are active.
        const ValueNumber constant = Temporary();
        auto& move = m_List.Append(CreateCSALUInstruction(m_Context, SerialOp::MOV_I, 8, 1));
        move.Flags() = kNoMaskFlags;
        move.SetDestination(0, constant);
        move.SetSourceLiteral(0, s.Number);
        Alu(SerialOp::UADD, V(s.To), V(s.A)).SetSourceFixedRegister(1, constant, 0);
    }

    // Needs width 16: the two values of the temporary each hold eight channels, which are split
    // off, added to and joined again.
    void TranslateHalves(const SStatement& s)
    {
        const ValueNumber halves = Temporary();
        auto& split = m_List.Append(CreateSplitInstruction(m_Context, SplitOp::SIMDSPLITREG, 16, 2, 1));
        split.SetSource(0, V(s.A));
        // Created early so that one loop can fill in all three kinds of instruction, but appended
        // last, because it reads what both additions write.
        auto join = CreateJoinInstruction(m_Context, JoinOp::JOINREG, 16, 1, 2);
        join->SetDestination(0, V(s.To));
        for (uint32_t half = 0; half < 2; ++half) {
            split.SetDestination(half, halves + half);
            join->SetSource(half, halves + half);
            auto& add = m_List.Append(CreateCSALUInstruction(m_Context, SerialOp::UADD, 8, 1));
            // The second addition works on channels 8 to 15 and has to say so, or it would follow
            // the mask of the first eight.
            add.SetChannelGroup(half);
            add.Flags().SecondHalf = half != 0;
            add.SetDestination(0, halves + half);
            add.SetSource(0, halves + half);
            add.SetSourceLiteral(1, s.Number);
        }
        m_List.Append(std::move(join));
    }

    // If the next free label is 3, an If with an else-part gets end 3, other 4 and beforeElse 5,
    // and these appear in the code as 5, 4, 3. Without an else-part all three are the same label.
    void TranslateIf(const SStatement& s)
    {
        const uint32_t end = NewLabel();
        const uint32_t other = s.Else.empty() ? end : NewLabel();
        const uint32_t beforeElse = s.Else.empty() ? end : NewLabel();
        // A jump within the then-part must name the end of that part, which lies before the ELSE;
        // the else-part then switches to the common end.
        const uint32_t outer = std::exchange(m_BlockEnd, beforeElse);
        Branch(FlowOp::IF_F, {other, end}, F(s.Flag));
        Translate(s.Then);
        if (!s.Else.empty()) {
            Label(beforeElse);
            Branch(FlowOp::ELSE, {end});
            Label(other);
            m_BlockEnd = end;
            Translate(s.Else);
        }
        Label(end);
        const uint32_t next = NewLabel();
        Branch(FlowOp::ENDIF, {next});
        Label(next);
        m_BlockEnd = outer;
    }

    // The counter is raised and tested at the head, so a channel that continues still counts its
    // turn. It reads 1, 2 and 3 for the turns that run, and at 4 > 3 the channel leaves.
    void TranslateLoop(const SStatement& s)
    {
        // Copies of the outer labels, since a nested loop replaces all three and the rest of the
        // outer body needs them back.
        const auto outer = std::tuple(m_BlockEnd, m_Continue, m_Break);
        const uint32_t head = NewLabel();
        m_BlockEnd = NewLabel();
        m_Continue = NewLabel();
        m_Break = NewLabel();
        const ValueNumber turns = Temporary();
        // A flag of its own, so that the loop test leaves the program's flags alone.
        const ValueNumber done = m_Program.Symbols.NewValue();
        // Anything AND 0 is 0, which clears the counter in the active channels before the loop
        // begins.
        Alu(SerialOp::AND, turns, kInputRegister).SetSourceLiteral(1, 0);
        Branch(FlowOp::LOOP, {});
        Label(head);
        Alu(SerialOp::UADD, turns, turns).SetSourceLiteral(1, 1);
        // Both the 0 and the Less that Compare sets are placeholders, replaced in the next two
        // lines.
        auto& test = Compare(done, turns, 0);
        test.SetCondition(LIRCondition::Greater);
        test.SetSourceLiteral(1, kLoopTurns);
        Branch(FlowOp::BREAK_F, {m_BlockEnd, m_Break}, done);
        Translate(s.Then);
        Label(m_BlockEnd);
        Label(m_Continue);
        Branch(FlowOp::ENDLOOP, {head});
        Label(m_Break);
        std::tie(m_BlockEnd, m_Continue, m_Break) = outer;
    }

    CRandomProgram& m_Program;
    COrvLIRInstructionList& m_List;
    CLIRContext& m_Context;
    uint32_t m_Width;
    uint32_t m_Size;
    uint32_t m_BlockEnd = 0;
    uint32_t m_Continue = 0;
    uint32_t m_Break = 0;
};

CRandomProgram::CRandomProgram(uint32_t seed, const SProgramShape& shape)
    : Symbols(shape.Width / 8, {}), m_Shape(shape), m_NextLabel(shape.Subroutines + 1)
{
    // The input starts at register 2 and takes two registers at width 16, so it ends just within
    // these four.
    Symbols.TakePayloadRegisters(kFixedRegisters);
    m_FirstVariable = Symbols.NewValue(shape.Variables * shape.Width / 8);
    m_FirstFlag = Symbols.NewValue(shape.Flags);
    m_ReturnAddresses = Symbols.NewValue(shape.Subroutines + 1);
    // One generator draws all bodies in turn, so each depends on those before it, and the index in
    // m_Bodies equals the function id.
    CGenerator generator(seed, shape);
    for (uint32_t id = 0; id <= shape.Subroutines; ++id) {
        Functions.emplace_back(id == 0 ? ShaderFunctionKind::Entry : ShaderFunctionKind::Subroutine, id);
        m_Bodies.push_back(generator.Body(id, shape.Statements));
    }
}

// Defined here because destroying m_Bodies needs the complete SStatement, which the header only
// declares.
CRandomProgram::~CRandomProgram() = default;

uint32_t CRandomProgram::Evaluate(uint32_t input) const
{
    return CInterpreter(*this).Evaluate(input);
}

// Appends the code of one function. Each call takes new temporaries and labels, while the
// variables and flags are those reserved by the constructor, which is how subroutines share them.
Status CRandomProgram::DecomposeProgram(const CShaderFunction& function, COrvLIRInstructionList& list)
{
    CTranslator translator(*this, list);
    function.Id == 0 ? translator.TranslateMain() : translator.TranslateSubroutine(function.Id);
    return Status::Success;
}

namespace {

// Puts the message directly before the requested position, with the width and flags of the
// request, so that it covers the channels the request names.
COrvLIRInstruction& InsertScratchMessage(DataMovementOp opcode, const SSpillRequest& request)
{
    auto& message = request.List.InsertBefore(
        request.Position,
        CreateDataMovementInstruction(request.List.GetContext(), opcode, request.ExecWidth, request.ValueCount));
    message.Flags() = request.Flags;
    message.RecordSourceLiteral(0, request.ScratchOffset);
    return message;
}

} // namespace

Status CRandomProgram::EmitSpill(const SSpillRequest& request)
{
    // The value to store is source 1; the scratch offset is recorded as a literal.
    InsertScratchMessage(DataMovementOp::WRITEBLOCKSCRATCHREG_SPILL_I, request).SetSource(1, request.FirstValue);
    return Status::Success;
}

Status CRandomProgram::EmitFill(const SSpillRequest& request)
{
    InsertScratchMessage(DataMovementOp::READBLOCKSCRATCHREG_FILL_I, request).SetDestination(0, request.FirstValue);
    return Status::Success;
}

} // namespace Orrin3D::Tests
