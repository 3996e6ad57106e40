// Sweeps over whole families of the emitter's forms, with the intended text made from the form's name.
#include "emitter_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <string>
#include <string_view>

using namespace EncoderTest;

namespace {

// One row of the form list. The name views a string literal, so it stays valid for the whole run;
// name and operand count together pick a row.
struct SForm {
    std::string_view Name;
    uint32_t Number;
    uint32_t Operands;
};

// The # turns the form's name into the text from which the mnemonics are made, and the comma
// closes the row so that the list can expand straight into an initializer.
#define ZOQ_SWEEP_FORM(name, count) {#name, static_cast<uint32_t>(EncoderInstruction::name), count},
// Shift forms come without a count and are entered with 1.
#define ZOQ_SWEEP_SHIFT(name) {#name, static_cast<uint32_t>(EncoderInstruction::name), 1},
const SForm kForms[] = {ZOQ_ENCODER_FORMS(ZOQ_SWEEP_FORM, ZOQ_SWEEP_FORM, ZOQ_SWEEP_SHIFT)};
#undef ZOQ_SWEEP_FORM
#undef ZOQ_SWEEP_SHIFT

// Forms whose second operand is a general register, and the byte shifts, whose count is only an immediate.
constexpr std::string_view kOtherSources[] = {"CVTSI2SD", "CVTSI2SS", "PSLLDQ", "PSRLDQ"};
// Packed forms without a 256-bit encoding.
constexpr std::string_view kOnly128[] = {"VMOVHLPS", "VMOVLHPS"};

bool Listed(std::span<const std::string_view> list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::string Lower(std::string_view name)
{
    std::string text(name);
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Two-operand SSE forms that the VEX table gives a repeated destination: between XMM registers they read as the
// legacy mnemonic with two registers and the VEX one with three.
TEST(EmitterSweep, TwoOperandSseFormsAtBothLevels)
{
    std::vector<SEmitterCase> legacy;
    std::vector<SEmitterCase> vex;
    for (const SForm& form : kForms) {
        const InstructionTableEntry& vexEntry = VexInstructionTable[form.Number];
        // The flags must equal REPEAT_FIRST, so an entry with any further flag stays out. Forms
        // with sources of another kind carry no sign of it that is tested here, so they are
        // filtered by name.
        if (form.Operands != 2 || vexEntry.flags != REPEAT_FIRST || Listed(kOtherSources, form.Name)) {
            continue;
        }
        const uint32_t number = form.Number;
        // Register 10 needs an extension bit and register 1 does not, so exchanged operands would
        // show in the text. ADDPS gives addps %xmm10,%xmm1 and vaddps %xmm10,%xmm1,%xmm1.
        auto queue = [number](IEncoder& e) { e.Emit(number, e.Xmm(1), e.Xmm(10), nullptr, nullptr); };
        legacy.push_back({Lower(form.Name) + " %xmm10,%xmm1", queue});
        vex.push_back({"v" + Lower(form.Name) + " %xmm10,%xmm1,%xmm1", queue});
    }
    // An empty list would pass the checks below without testing anything, so a filter that
    // suddenly matches too little fails here.
    ASSERT_GT(legacy.size(), 100u);
    ExpectEmitterReadsBack(LegacyInstructionTable, legacy);
    ExpectEmitterReadsBack(VexInstructionTable, vex);
}

const SForm* FindForm(std::string_view name, uint32_t operands)
{
    for (const SForm& form : kForms) {
        if (form.Name == name && form.Operands == operands) {
            return &form;
        }
    }
    return nullptr;
}

// The explicit three-operand VEX forms of the same operations read the same with either table, at 128 bits, and at
// 256 bits for the packed floating-point ones.
TEST(EmitterSweep, ThreeOperandVexFormsWithEitherTable)
{
    std::vector<SEmitterCase> cases;
    for (const SForm& form : kForms) {
        if (form.Operands != 2 || VexInstructionTable[form.Number].flags != REPEAT_FIRST ||
            Listed(kOtherSources, form.Name)) {
            continue;
        }
        const SForm* vex = FindForm("V" + std::string(form.Name), 3);
        // A form whose V name is not listed with three operands is passed over, not failed; the
        // count after the loop guards against losing too many.
        if (!vex) {
            continue;
        }
        const uint32_t number = vex->Number;
        const std::string mnemonic = Lower(vex->Name);
        cases.push_back({mnemonic + " %xmm3,%xmm12,%xmm1",
                         [number](IEncoder& e) { e.Emit(number, e.Xmm(1), e.Xmm(12), e.Xmm(3), nullptr); }});
        // VADDPS qualifies by its ending, VADDSS does not, and names that begin with VP stay at
        // 128 bits whatever their ending. kOnly128 is searched with the upper-case name, not the
        // mnemonic, because Listed compares exactly.
        const bool packedFloat = !mnemonic.starts_with("vp") && !mnemonic.starts_with("vaes") &&
                                 (mnemonic.ends_with("ps") || mnemonic.ends_with("pd")) && !Listed(kOnly128, vex->Name);
        if (packedFloat) {
            cases.push_back({mnemonic + " %ymm3,%ymm12,%ymm1",
                             [number](IEncoder& e) { e.Emit(number, e.Ymm(1), e.Ymm(12), e.Ymm(3), nullptr); }});
        }
    }
    ASSERT_GT(cases.size(), 100u);
    ExpectEmitterReadsBack(LegacyInstructionTable, cases);
    ExpectEmitterReadsBack(VexInstructionTable, cases);
}

// The row is the width, 8, 16, 32 or 64 bits, and the column the register number. Byte registers 4
// to 7 are the REX names spl to dil, never ah to bh.
const std::array<std::array<const char*, 16>, 4> kGprNames = {{
    {"al", "cl", "dl", "bl", "spl", "bpl", "sil", "dil", "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b"},
    {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di", "r8w", "r9w", "r10w", "r11w", "r12w", "r13w", "r14w", "r15w"},
    {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi", "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d",
     "r15d"},
    {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"},
}};

// The two-operand integer forms between general registers of every width, low and high.
TEST(EmitterSweep, IntegerFormsBetweenGeneralRegisters)
{
    constexpr EncoderInstruction kFamilies[] = {
        EncoderInstruction::ADD,  EncoderInstruction::OR,  EncoderInstruction::ADC, EncoderInstruction::SBB,
        EncoderInstruction::AND,  EncoderInstruction::SUB, EncoderInstruction::XOR, EncoderInstruction::CMP,
        EncoderInstruction::TEST, EncoderInstruction::MOV};
    // Destination and source: the pairs put the high register on either side, on both and on
    // neither. With 4 and 6 the byte form is add %sil,%spl, which needs a REX prefix although both
    // numbers are low.
    constexpr std::pair<uint8_t, uint8_t> kPairs[] = {{0, 15}, {12, 5}, {4, 6}, {13, 8}};
    std::vector<SEmitterCase> cases;
    for (EncoderInstruction family : kFamilies) {
        const auto number = static_cast<uint32_t>(family);
        // The family has to be listed in kForms, since the position found is used as an index
        // directly.
        const std::string name = Lower(kForms[std::find_if(std::begin(kForms), std::end(kForms),
                                                           [&](const SForm& f) { return f.Number == number; }) -
                                              std::begin(kForms)]
                                           .Name);
        for (uint32_t width = 0; width < 4; ++width) {
            for (const auto& [destination, source] : kPairs) {
                const std::string text = name + " %" + kGprNames[width][source] + ",%" + kGprNames[width][destination];
                cases.push_back({text, [=](IEncoder& e) {
                                     // The factories stand in the order of the rows of kGprNames,
                                     // so one width picks both the text and the operand.
                                     const COperand* (IEncoder::*gpr[])(uint8_t) = {&IEncoder::Gpr8, &IEncoder::Gpr16,
                                                                                    &IEncoder::Gpr32, &IEncoder::Gpr64};
                                     e.Emit(number, (e.*gpr[width])(destination), (e.*gpr[width])(source), nullptr,
                                            nullptr);
                                 }});
            }
        }
    }
    ExpectEmitterReadsBack(LegacyInstructionTable, cases);
}

} // namespace
