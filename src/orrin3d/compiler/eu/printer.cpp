/*
 * Turns encoded instructions into lines of assembly text. PrintKernel walks the code, expands each
 * instruction to its native form and passes it to PrintInstruction, which runs a short-lived
 * CPrinter over the decoder. Print chooses a layout by the opcode's class and appends predicate,
 * mnemonic, operands and options, in that order, to one shared string. A code that finds no name
 * in its table becomes the word ERROR, and printing goes on with the next part.
 */
#include "orrin3d/compiler/eu/printer.h"

#include "orrin3d/compiler/eu/compact_format.h"

#include <algorithm>
#include <cinttypes>

namespace Orrin3D {

namespace {

constexpr const char* kError = "ERROR";
constexpr char kComponents[] = "xyzw";

constexpr const char* kAlign1Predicates[] = {nullptr, "xyzw",  "anyv",  "allv",  "any2h",  "all2h",
                                             "any4h", "all4h", "any8h", "all8h", "any16h", "all16h"};
constexpr const char* kAlign16Predicates[] = {nullptr, "xyzw", "x", "y", "z", "w", "any4h", "all4h"};
constexpr const char* kConditions[] = {"", ".z", ".nz", ".g", ".ge", ".l", ".le", ".r", ".o", ".u", ".tmp"};
constexpr const char* kExecSizes[] = {"  (1) ", "  (2) ", "  (4) ", "  (8) ", " (16) ", " (32) "};
constexpr const char* kTypes[] = {":ud ", ":d  ", ":uw ", ":w  ", ":ub ", ":b  ", ":df  ", ":f  "};
// Indexed by EUType like kTypes, but an immediate reads some codes differently: the slot that is
// :b for a register is :vf here, and the :df slot is :v.
constexpr const char* kImmediateTypes[] = {":ud ", ":d  ", ":uw ", ":w  ", nullptr, ":vf ", ":v  ", ":f  "};
// Indexed by the quarter at execution size 16. Quarter 0 begins the first half and 2 the second; 1
// begins neither and prints ERROR.
constexpr const char* kHalves[] = {", H1", nullptr, ", H2"};
constexpr const char* kThreadControls[] = {"", ", Atomic", ", Switch", ""};
constexpr const char* kArchitectureRegisters[] = {"null", "a", "acc", "f",   "ce", nullptr, "sp",    "sr",
                                                  "cr",   "n", "ip",  "tdr", "tm", "fc",    nullptr, "dbg"};

// Added to a send's function number when the message ends the thread: function 7 then prints as
// 0x27 instead of 0x07.
constexpr uint32_t kEndOfThreadFunction = 0x20;

// Gives null both for a code past the end and for a gap in the table, so that Append turns either
// into ERROR.
const char* Find(std::span<const char* const> names, FieldValue auto code)
{
    const auto index = static_cast<size_t>(code);
    return index < names.size() ? names[index] : nullptr;
}

// What follows an operand's sub-register, if anything does.
enum class Suffix { None, Type, Full };

// Keeps only references to the decoder and the text, so both must outlive it. The methods append
// at the end of the text, which makes the order of calls the order of the output.
class CPrinter {
public:
    CPrinter(const CEUInstructionDecoder& instruction, Plinth::CString& text) : m_Instruction(instruction), m_Text(text)
    {
    }

    void Print();

private:
    void Append(const char* name) { m_Text.Append(name ? name : kError); }
    void AppendIf(SField field, const char* text) { Append(m_Instruction.Has(field) ? text : ""); }
    // Both strings have the same width, so the execution size keeps its column with or without
    // saturation.
    void Saturate() { Append(m_Instruction.Has(EUField::Saturate) ? ".sat " : "     "); }
    void ExecSize() { Append(Find(kExecSizes, m_Instruction.Get(EUField::ExecSize))); }
    // The count is signed: 0xFFFE prints as -2.
    void Count(SField field) { m_Text.AppendFormat("  %hd  ", m_Instruction.Get<int16_t>(field)); }
    void Type(const SEUOperand& operand) { Append(Find(kTypes, operand.Type)); }

    void Predicate();
    void ConditionWithFlag();
    void Operation(EUOpcodeClass opcodeClass);
    void CountedFlow();
    void Branch(EUOpcodeClass opcodeClass);
    void Options();
    void ChannelGroup();

    void Destination();
    void Source(uint32_t index);
    void ThreeSourceDestination();
    void ThreeSourceSource(uint32_t index);
    void Immediate(const SEUOperand& operand);
    Suffix Register(const SEUOperand& operand, EUArchitectureRegister unavailable);
    void Modifiers(const SEUOperand& operand);
    void Region(const SEURegion& region);
    void WriteMask(const SEUOperand& operand);
    void Swizzle(const SEUOperand& operand);

    const CEUInstructionDecoder& m_Instruction;
    Plinth::CString& m_Text;
};

void CPrinter::Print()
{
    const SEUOpcodeInfo& opcode = m_Instruction.GetOpcodeInfo();
    if (opcode.Class != EUOpcodeClass::Bare && opcode.Class != EUOpcodeClass::Wait) {
        Predicate();
    }
    m_Text.AppendFormat("%9s", opcode.Mnemonic ? opcode.Mnemonic : kError);
    // CountedFlow has to be tested first. IsFlowControl is true for it as well, and Branch would
    // read the counts from other fields.
    if (opcode.Class == EUOpcodeClass::CountedFlow) {
        CountedFlow();
    } else if (opcode.IsFlowControl()) {
        Branch(opcode.Class);
    } else if (opcode.Class != EUOpcodeClass::Bare) {
        Operation(opcode.Class);
    }
    Options();
}

void CPrinter::Predicate()
{
    const uint32_t control = m_Instruction.Get(EUField::Predicate);
    if (control == 0) {
        return;
    }
    // Flags run from 0 to 3 over two registers with two halves each: 3 prints as f1.1.
    const uint32_t flag = m_Instruction.GetFlag();
    m_Text.AppendFormat("(%cf%u.%u.", m_Instruction.Has(EUField::PredicateInverse) ? '-' : '+', flag >> 1, flag & 1);
    // The modes name the same code differently: 2 is anyv in Align1 but x in Align16.
    const char* name = m_Instruction.IsAlign16() ? Find(kAlign16Predicates, control) : Find(kAlign1Predicates, control);
    name ? m_Text.AppendFormat("%-7s) ", name) : Append(kError);
}

void CPrinter::ConditionWithFlag()
{
    const char* name = Find(kConditions, m_Instruction.Get(EUField::FunctionControl));
    Append(name);
    // Code 0 has an empty name and an unknown code has none; neither is followed by a flag.
    if (name && *name) {
        m_Text.AppendFormat(".f%u.%u  ", m_Instruction.GetFlag() >> 1, m_Instruction.GetFlag() & 1);
    }
}

void CPrinter::Operation(EUOpcodeClass opcodeClass)
{
    using enum EUOpcodeClass;
    // One field with three meanings: the condition, a send's shared function or the math function.
    // The class decides which.
    const uint32_t function = m_Instruction.Get(EUField::FunctionControl);
    if (opcodeClass == OneSource || opcodeClass == TwoSourcesWithCondition || opcodeClass == ThreeSource) {
        ConditionWithFlag();
    }
    Saturate();
    ExecSize();
    // HasDestination is not consulted, so wait prints a destination too.
    opcodeClass == ThreeSource ? ThreeSourceDestination() : Destination();
    for (uint32_t index = 0; index < m_Instruction.GetOpcodeInfo().SourceCount; ++index) {
        if (opcodeClass == Send && index == 1) {
            m_Text.AppendFormat("0x%02X ", function + m_Instruction.Get(EUField::EndOfThread) * kEndOfThreadFunction);
        }
        opcodeClass == ThreeSource ? ThreeSourceSource(index) : Source(index);
    }
    if (opcodeClass == Math) {
        // Neither 0 nor a code above Remainder names a math function.
        const bool isKnown = function != 0 && function <= static_cast<uint32_t>(EUMathFunction::Remainder);
        isKnown ? m_Text.AppendFormat(" 0x%02X", function) : Append(kError);
    }
}

void CPrinter::CountedFlow()
{
    const auto condition = m_Instruction.Get<EUCondition>(EUField::FunctionControl);
    if (condition != EUCondition::None) {
        m_Text.AppendFormat("%-4s", condition <= EUCondition::Overflow ? Find(kConditions, condition) : kError);
    }
    if (m_Instruction.GetOpcode() != EUOpcode::Endif) {
        ExecSize();
    }
    const uint32_t sourceCount = m_Instruction.GetOpcodeInfo().SourceCount;
    // The jump count occupies the destination's bits, so two-source opcodes show a literal null
    // there. An if prints null, both sources and the count; an else prints the count without
    // operands.
    Append(sourceCount == 2 ? " null " : "");
    for (uint32_t index = 0; index < sourceCount; ++index) {
        Source(index);
    }
    Count(EUField::WelkJumpCount);
}

void CPrinter::Branch(EUOpcodeClass opcodeClass)
{
    // Jmpi is picked by opcode because halt shares its class but prints jump counts alone. Brd and
    // brc print operands when source 0 is a register, and the two counts when it is an immediate.
    const bool hasOperands = opcodeClass == EUOpcodeClass::Call || opcodeClass == EUOpcodeClass::Return ||
                             m_Instruction.GetOpcode() == EUOpcode::Jmpi ||
                             (opcodeClass == EUOpcodeClass::Branch && !m_Instruction.GetSource(0).IsImmediate());
    if (!hasOperands) {
        Saturate();
        ExecSize();
        Count(EUField::JumpIP);
        Count(EUField::UpdateIP);
        return;
    }
    ExecSize();
    Destination();
    Source(0);
    if (opcodeClass == EUOpcodeClass::Call || opcodeClass == EUOpcodeClass::Jump) {
        Count(EUField::JumpIP);
    }
}

void CPrinter::Options()
{
    // The alignment opens the list without a comma; the options after it bring their own.
    Append(m_Instruction.IsAlign16() ? " { Align16" : " { Align1");
    ChannelGroup();
    AppendIf(EUField::Compacted, ", Compacted");
    Append(Find(kThreadControls, m_Instruction.Get(EUField::ThreadControl)));
    AppendIf(EUField::NoDependencyClear, ", NoDDClr");
    AppendIf(EUField::NoDependencyCheck, ", NoDDChk");
    AppendIf(EUField::NoMask, ", NoMask");
    AppendIf(EUField::AccumulatorWrite, ", AccWrEn");
    AppendIf(EUField::Breakpoint, ", Breakpoint");
    Append(" }");
}

void CPrinter::ChannelGroup()
{
    const uint32_t size = m_Instruction.GetExecSize();
    const uint32_t quarter = m_Instruction.Get(EUField::Quarter);
    if (size == 16) {
        Append(Find(kHalves, quarter));
    } else if (size == 4 || size == 8) {
        m_Text.AppendFormat(", Q%u", quarter + 1);
        // The nibble follows a double type code of the two-source layout; the three-source layout's type codes are
        // two bits wide and never name it, so a three-source double prints no nibble.
        const bool isDouble =
            m_Instruction.GetDestination().Type == EUType::DF || m_Instruction.GetSource(0).Type == EUType::DF;
        if (isDouble && !m_Instruction.IsThreeSource()) {
            // Nibbles are numbered across the quarters, two to each: quarter 1 with nibble 1
            // prints Q2, N4.
            m_Text.AppendFormat(", N%u", 2 * quarter + m_Instruction.Get(EUField::Nibble) + 1);
        }
    }
}

void CPrinter::Destination()
{
    SEUOperand operand = m_Instruction.GetDestination();
    if (operand.IsImmediate()) {
        return Append(kError);
    }
    // Only seven bits are shown as the number, so 0x82 would print as 2. Architecture registers
    // keep the upper bits, which select their class.
    if (operand.File != EURegisterFile::Architecture) {
        operand.Number &= 0x7F;
    }
    const Suffix suffix = Register(operand, EUArchitectureRegister::ChannelEnable);
    // Register adds neither sub-register nor type to null, so a null destination gets them here,
    // as in null.0<1>:ud. In Align16 it has no stride and no write mask.
    const bool isNull = operand.Is(EUArchitectureRegister::Null) && !operand.IsIndirect;
    if (isNull) {
        m_Text.AppendFormat(".%u", operand.Byte / ScaleByDataTypeSize(operand.Type, 1));
    }
    if ((suffix == Suffix::Full || isNull) && !m_Instruction.IsAlign16()) {
        m_Text.AppendFormat("<%u>", operand.DestinationStride);
    } else if (suffix == Suffix::Full) {
        WriteMask(operand);
    }
    if (suffix != Suffix::None || isNull) {
        Type(operand);
    }
}

void CPrinter::Source(uint32_t index)
{
    SEUOperand operand = m_Instruction.GetSource(index);
    if (operand.IsImmediate()) {
        return Immediate(operand);
    }
    // In Align16 the offset is shown in units of 16 bytes: 32 prints as 2. Only the local copy
    // changes.
    if (operand.IsIndirect && m_Instruction.IsAlign16()) {
        operand.Byte /= 16;
    }
    Modifiers(operand);
    const Suffix suffix = Register(operand, EUArchitectureRegister::Debug);
    // The decoder must have set SourceRegion for such a source, since it is dereferenced directly.
    if (suffix == Suffix::Full) {
        Region(*operand.SourceRegion);
        if (m_Instruction.IsAlign16()) {
            Swizzle(operand);
        }
    }
    if (suffix != Suffix::None) {
        Type(operand);
    } else if (operand.Is(EUArchitectureRegister::Null)) {
        Append(" ");
    }
}

void CPrinter::ThreeSourceDestination()
{
    const SEUOperand operand = m_Instruction.GetDestination();
    // An empty write mask is shown as a null destination. Otherwise the sub-register counts dwords
    // whatever the type: byte 8 prints as .2.
    if (operand.WriteMask == 0) {
        return Append(" null ");
    }
    m_Text.AppendFormat("%c%u.%u", operand.File == EURegisterFile::General ? 'r' : 'm', operand.Number,
                        operand.Byte / 4);
    WriteMask(operand);
    Type(operand);
}

void CPrinter::ThreeSourceSource(uint32_t index)
{
    const SEUOperand operand = m_Instruction.GetSource(index);
    Modifiers(operand);
    m_Text.AppendFormat("r%u.%u<%u>", operand.Number, operand.Byte / 4, operand.SourceRegion->VerticalStride);
    // A vertical stride of 0 means replication, shown as .r in place of the swizzle: r5.2<0>.r:f.
    operand.IsScalar() ? Append(".r") : Swizzle(operand);
    Type(operand);
}

void CPrinter::Immediate(const SEUOperand& operand)
{
    const EUOpcode opcode = m_Instruction.GetOpcode();
    // Dim has a 64-bit immediate: the operand holds the upper half and Words[2] the lower.
    // 0x3FF00000 over 0 prints as 0x3FF0000000000000. Any type but F prints ERROR.
    if (opcode == EUOpcode::Dim) {
        const uint64_t value = uint64_t{operand.Number} << 32 | m_Instruction.GetInstruction().Words[2];
        return operand.Type == EUType::F ? m_Text.AppendFormat("0x%016" PRIX64, value) : Append(kError);
    }
    // The end-of-thread bit lies within a send's immediate. Operation has already added it to the
    // function number, so it is cleared here.
    const uint32_t value = operand.Number & ~(IsSend(opcode) ? EUField::EndOfThread.Mask() : 0);
    // A word is repeated in both halves, so the low one is enough: ImmWord(5) holds 0x00050005 and
    // prints 0x0005.
    if (operand.Type == EUType::UW || operand.Type == EUType::W) {
        m_Text.AppendFormat("0x%04X", value & 0xFFFF);
    } else {
        operand.Type == EUType::UB ? Append(kError) : m_Text.AppendFormat("0x%08X", value);
    }
    if (!IsSend(opcode)) {
        Append(Find(kImmediateTypes, operand.Type));
    }
}

// Prints the register and sub-register. `unavailable` is the class that cannot stand in the operand's place.
Suffix CPrinter::Register(const SEUOperand& operand, EUArchitectureRegister unavailable)
{
    using enum EUArchitectureRegister;
    // Relies on the decoder putting the whole offset in Byte, as Element is not read. Byte 8 of an
    // F operand is element 2.
    const uint32_t element = operand.Byte / ScaleByDataTypeSize(operand.Type, 1);
    if (operand.File != EURegisterFile::Architecture) {
        Append(operand.File == EURegisterFile::General ? "r" : "m");
        operand.IsIndirect ? m_Text.AppendFormat("[a0.%u,%u]", operand.Number, operand.Byte)
                           : m_Text.AppendFormat("%u.%u", operand.Number, element);
        return Suffix::Full;
    }

    // The upper four bits of the number select the class and the lower four the index: 0x21 is
    // acc1.
    const char* name = Find(kArchitectureRegisters, operand.Number >> 4);
    if (!name || operand.Is(unavailable) || operand.IsIndirect) {
        Append(kError);
        Append(kError);
        return Suffix::None;
    }
    Append(name);
    // Neither has an index to print. Null leaves its ending to the caller, as sources and
    // destinations finish it differently.
    if (operand.Is(Null) || operand.Is(InstructionPointer)) {
        return operand.Is(Null) ? Suffix::None : Suffix::Type;
    }
    m_Text.AppendFormat("%u.%u", operand.GetIndexInClass(), operand.Is(FlowControl) ? operand.Byte : element);
    // State, control and notification registers show a type but no region or write mask.
    return operand.Is(State) || operand.Is(Control) || operand.Is(Notification) ? Suffix::Type : Suffix::Full;
}

void CPrinter::Modifiers(const SEUOperand& operand)
{
    Append(operand.IsNegated ? " -" : " ");
    Append(operand.IsAbsolute ? "(abs)" : "");
}

void CPrinter::Region(const SEURegion& region)
{
    // A reserved code puts ERROR in place of the number and its punctuation.
    const auto print = [this](const char* before, uint32_t value, const char* after) {
        value == SEURegion::kInvalid ? Append(kError) : m_Text.AppendFormat("%s%u%s", before, value, after);
    };
    // This stride is a marker and not a number, so it is left out with its semicolon: <8,1>
    // instead of <8;8,1>.
    const bool perRow = region.VerticalStride == SEURegion::kPerRowAddress;
    perRow ? Append("<") : print("<", region.VerticalStride, "");
    if (!m_Instruction.IsAlign16()) {
        Append(perRow ? "" : ";");
        print("", region.Width, ",");
        print("", region.HorizontalStride, "");
    }
    Append(">");
}

void CPrinter::WriteMask(const SEUOperand& operand)
{
    Append(".");
    for (uint32_t component = 0; component < 4; ++component) {
        // The mask bit serves as the length, so a letter is appended or nothing is: mask 0x5 gives
        // .xz.
        m_Text.Append({&kComponents[component], operand.WriteMask >> component & 1u});
    }
}

void CPrinter::Swizzle(const SEUOperand& operand)
{
    Append(".");
    for (uint32_t component = 0; component < 4; ++component) {
        // Component n takes bits 2n and 2n+1: 0xE4 gives .xyzw and 0x55 gives .yyyy. Equal selects
        // are not shortened.
        m_Text.Append({&kComponents[operand.Selects >> 2 * component & 3], 1});
    }
}

} // namespace

// Appends to the text without clearing it and adds no line break.
void PrintInstruction(const CEUInstructionDecoder& instruction, Plinth::CString& text)
{
    CPrinter(instruction, text).Print();
}

void PrintKernel(Platform::Generation generation, std::span<const std::byte> code, Plinth::CString& text)
{
    // Zero bytes at the end count as padding. If the last other byte is at index 20, end is 21;
    // empty or all-zero code gives 0 and prints nothing.
    const auto lastByte = std::find_if(code.rbegin(), code.rend(), [](std::byte byte) { return byte != std::byte{}; });
    const auto end = static_cast<uint32_t>(code.rend() - lastByte);
    for (uint32_t offset = 0; offset < end;) {
        // Reads from the full span and not up to end, because the last instruction may itself
        // finish in zero bytes.
        const std::optional<SEUInstruction> instruction = ReadInstruction(code.subspan(offset));
        // Stops at the first instruction that cannot be read; the lines before it stay in the
        // text.
        if (!instruction) {
            return;
        }
        SEUInstruction native = Expand(generation, *instruction);
        // Takes the flag from the instruction as read, so that Options can report it for the
        // expanded copy.
        native.Set(EUField::Compacted, instruction->Has(EUField::Compacted));
        text.AppendFormat("%05X ", offset);
        PrintInstruction({generation, native}, text);
        text.Append("\n");
        // The step must come from the instruction as it lies in the code, not from its expanded
        // copy, or the next read would start at the wrong offset.
        offset += GetEncodedSize(*instruction);
    }
}

} // namespace Orrin3D
