/*
 * Builds two constant tables at compile time, indexed by opcode number, that give an instruction's
 * mnemonic, class and operand counts, and answers lookups from them. Small helpers make the rows,
 * and Apply writes rows over a copy of a base table. The Welk table starts from empty entries and
 * the other starts from the finished Welk table, so a Welk row also holds for later generations
 * unless a change has the same number.
 */
#include "orrin3d/compiler/eu/opcode_table.h"

#include <array>
#include <span>

namespace Orrin3D {

namespace {

using enum EUOpcode;
using Class = EUOpcodeClass;

struct SRow {
    EUOpcode Opcode;
    SEUOpcodeInfo Info;
};

constexpr SRow Unary(EUOpcode opcode, const char* mnemonic)
{
    return {opcode, {mnemonic, Class::OneSource, 1, true}};
}

constexpr SRow Logic(EUOpcode opcode, const char* mnemonic)
{
    return {opcode, {mnemonic, Class::TwoSourcesWithCondition, 2, true}};
}

constexpr SRow Arithmetic(EUOpcode opcode, const char* mnemonic)
{
    return {opcode, {mnemonic, Class::TwoSources, 2, true}};
}

constexpr SRow Ternary(EUOpcode opcode, const char* mnemonic)
{
    return {opcode, {mnemonic, Class::ThreeSource, 3, true}};
}

// Rows with a mnemonic alone keep the defaults of SEUOpcodeInfo: class Bare, no sources, no
// destination.
constexpr SRow kWelkRows[] = {
    {Illegal, {"illegal"}},
    {Nenop, {"nenop"}},
    {Nop, {"nop"}},
    Unary(Mov, "mov"),
    Unary(Not, "not"),
    Unary(Dim, "dim"),
    Unary(Frc, "frc"),
    Unary(Rndu, "rndu"),
    Unary(Rndd, "rndd"),
    Unary(Rnde, "rnde"),
    Unary(Rndz, "rndz"),
    Unary(Lzd, "lzd"),
    Logic(Sel, "sel"),
    Logic(And, "and"),
    Logic(Or, "or"),
    Logic(Xor, "xor"),
    Logic(Shr, "shr"),
    Logic(Shl, "shl"),
    Logic(Asr, "asr"),
    Logic(Cmp, "cmp"),
    Logic(Cmpn, "cmpn"),
    Logic(Min, "min"),
    Logic(Max, "max"),
    Arithmetic(Add, "add"),
    Arithmetic(Mul, "mul"),
    Arithmetic(Avg, "avg"),
    Arithmetic(Mac, "mac"),
    Arithmetic(Mach, "mach"),
    Arithmetic(Sad2, "sad2"),
    Arithmetic(Sada2, "sada2"),
    Arithmetic(Dp4, "dp4"),
    Arithmetic(Dph, "dph"),
    Arithmetic(Dp3, "dp3"),
    Arithmetic(Dp2, "dp2"),
    Arithmetic(Dpa2, "dpa2"),
    Arithmetic(Line, "line"),
    Arithmetic(Plane, "plane"),
    Ternary(Mad, "mad"),
    Ternary(Lrp, "lrp"),
    {Math, {"math", Class::Math, 2, true}},
    {Send, {"send", Class::Send, 2, true}},
    {Sendc, {"sendc", Class::Send, 2, true}},
    {Wait, {"wait", Class::Wait, 1}},
    {Jmpi, {"jmpi", Class::Jump, 2}},
    {Halt, {"halt", Class::Jump, 0, true}},
    {If, {"if", Class::CountedFlow, 2}},
    {Else, {"else", Class::CountedFlow}},
    {Endif, {"endif", Class::CountedFlow}},
    {Case, {"case", Class::CountedFlow, 2}},
    {While, {"while", Class::CountedFlow, 2}},
    {Fork, {"fork", Class::CountedFlow, 1}},
    {Break, {"break", Class::LoopExit, 0, true}},
    {Cont, {"cont", Class::LoopExit, 0, true}},
    {Call, {"call", Class::Call, 0, true}},
    {Ret, {"ret", Class::Return, 1}},
};

// Laid over the Welk rows for the other generations. If, Else, Endif and While come again because
// their layout differs: If goes from CountedFlow with two sources and no destination to
// StructuredFlow with a destination and no sources.
constexpr SRow kRyssChanges[] = {
    Unary(F32To16, "f32to16"),
    Unary(F16To32, "f16to32"),
    Unary(Bfrev, "bfrev"),
    Unary(Fbh, "fbh"),
    Unary(Fbl, "fbl"),
    Unary(Cbit, "cbit"),
    Arithmetic(Addc, "addc"),
    Arithmetic(Subb, "subb"),
    Arithmetic(Bfi1, "bfi1"),
    Ternary(Bfe, "bfe"),
    Ternary(Bfi2, "bfi2"),
    {If, {"if", Class::StructuredFlow, 0, true}},
    {Else, {"else", Class::StructuredFlow, 0, true}},
    {Endif, {"endif", Class::StructuredFlow, 0, true}},
    {While, {"while", Class::StructuredFlow, 0, true}},
    {Brd, {"brd", Class::Branch, 1}},
    {Brc, {"brc", Class::Branch, 1}},
};

using Table = std::array<SEUOpcodeInfo, EUField::Opcode.MaxValue() + 1>;

// Works on its own copy, so the base table stays as it was. A row replaces the whole entry of its
// number, not single fields.
constexpr Table Apply(Table table, std::span<const SRow> rows)
{
    for (const SRow& row : rows) {
        // A number beyond the table would stop compilation here, since both tables are initialized
        // by constant expressions.
        table[static_cast<size_t>(row.Opcode)] = row.Info;
    }
    return table;
}

constexpr Table kWelkTable = Apply({}, kWelkRows);
constexpr Table kRyssTable = Apply(kWelkTable, kRyssChanges);

} // namespace

bool SEUOpcodeInfo::IsFlowControl() const
{
    return Class == Class::Jump || Class == Class::CountedFlow || Class == Class::LoopExit || Class == Class::Call ||
           Class == Class::Return || Class == Class::StructuredFlow || Class == Class::Branch;
}

// The opcode indexes the table directly, so its number must fit the opcode field. A number without
// a row gives an entry whose Mnemonic is null. The reference stays valid for the whole run.
const SEUOpcodeInfo& GetOpcodeInfo(Platform::Generation generation, EUOpcode opcode)
{
    return (generation == Platform::Generation::Welk ? kWelkTable : kRyssTable)[static_cast<size_t>(opcode)];
}

} // namespace Orrin3D
