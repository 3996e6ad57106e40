// The shader text listing: the header, the indentation and each record's text.
#include "brisk/front/shader_listing.h"

#include "tests/brisk/front/record_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <functional>
#include <sstream>

using namespace WGFShaderCompiler;
using namespace RecordBuilder;
using DUDI::OperandType;

namespace {

// Builds x0[r0.x + offset]. The first index is the number of the array, 0, and the second is the
// element, made of the immediate offset and the x component of r0.
SDecodedOperand RelativeIndexableTemp(int32_t offset)
{
    SDecodedOperand operand = Swizzled(OperandType::IndexableTemp, 0, 0, 1, 2, 3);
    operand.IndexDimension = 2;
    operand.Representations[1] = static_cast<uint32_t>(DUDI::IndexRepresentation::Immediate32PlusRelative);
    operand.Indices[1].Immediate = offset;
    // Replaces the immediate source that Register puts in every index entry; without this the
    // element would not refer to r0.
    operand.Indices[1].Source = ToNumber(OperandType::Temp);
    operand.Indices[1].Register = 0;
    operand.Indices[1].Component = 0;
    return operand;
}

// Works on its own copy of the operand. Modifier 3 combines negation, 1, with absolute value, 2,
// and is listed as -abs(...).
SDecodedOperand NegatedAbsolute(SDecodedOperand operand)
{
    operand.Extended = 1;
    operand.ExtendedType = 1;
    operand.Modifier = 3;
    return operand;
}

// Build fills the record it is given, and Expected is the exact line for it, without indentation
// or line end.
struct SLineCase {
    const char* Expected;
    std::function<void(DecodedInstruction&)> Build;
};

const SLineCase kLineCases[] = {
    {"mov r0.xy, v[1].xxyy",
     [](DecodedInstruction& r) {
         // A partial mask is listed by its letters and a swizzle by all four of its selectors, so
         // 0, 0, 1, 1 reads xxyy.
         Fill(r, Opcode::Mov, {Masked(OperandType::Temp, 0, kX | kY), Swizzled(OperandType::Input, 1, 0, 0, 1, 1)});
     }},
    {"mov r0, v[1]",
     [](DecodedInstruction& r) {
         // A full mask and the swizzle 0, 1, 2, 3 change nothing, so neither gets a suffix.
         Fill(r, Opcode::Mov, {Masked(OperandType::Temp, 0, kXyzw), Swizzled(OperandType::Input, 1, 0, 1, 2, 3)});
     }},
    {"mov r0.x, 0x3f800000",
     [](DecodedInstruction& r) {
         // Immediates are listed as raw bits in hexadecimal, so 1.0f reads 0x3f800000. A scalar
         // stands bare, while four components are wrapped in vec4.
         Fill(r, Opcode::Mov, {Masked(OperandType::Temp, 0, kX), Immediate({std::bit_cast<uint32_t>(1.0f)})});
     }},
    {"mov r0, vec4(0x3f800000,0x0,0x0,0x0)",
     [](DecodedInstruction& r) {
         Fill(r, Opcode::Mov,
              {Masked(OperandType::Temp, 0, kXyzw), Immediate({std::bit_cast<uint32_t>(1.0f), 0, 0, 0})});
     }},
    {"mov r1, x0[r0.x-1]",
     [](DecodedInstruction& r) {
         // The two signs are spaced differently: a negative offset follows the register directly,
         // a positive one comes after " + ".
         Fill(r, Opcode::Mov, {Masked(OperandType::Temp, 1, kXyzw), RelativeIndexableTemp(-1)});
     }},
    {"mov r1, x0[r0.x + 2]",
     [](DecodedInstruction& r) {
         Fill(r, Opcode::Mov, {Masked(OperandType::Temp, 1, kXyzw), RelativeIndexableTemp(2)});
     }},
    {"add_sat r0.x, -abs(r1.y), r2.w",
     [](DecodedInstruction& r) {
         Fill(r, Opcode::Add,
              {Masked(OperandType::Temp, 0, kX), NegatedAbsolute(Selected(OperandType::Temp, 1, 1)),
               Selected(OperandType::Temp, 2, 3)});
         // The suffix belongs to the opcode name, ahead of the operands.
         r.Saturate = 0x2000;
     }},
    // Declarations name every component they declare.
    {"dcl_input v[0].xyzw",
     [](DecodedInstruction& r) { Fill(r, Opcode::DclInput, {Masked(OperandType::Input, 0, kXyzw)}); }},
    {"dcl_output_siv o[0].xyzw, position",
     [](DecodedInstruction& r) {
         Fill(r, Opcode::DclOutputSiv, {Masked(OperandType::Output, 0, kXyzw)});
         r.Values[0] = 1;
     }},
    {"dcl_temps 4",
     [](DecodedInstruction& r) {
         Fill(r, Opcode::DclTemps);
         r.Values[0] = 4;
     }},
    {"dcl_indexableTemp x1[6]",
     [](DecodedInstruction& r) {
         Fill(r, Opcode::DclIndexableTemp);
         // The first value is the register number and the second the number of elements, hence
         // x1[6].
         r.Values[0] = 1;
         r.Values[1] = 6;
     }},
    {"dcl_globalFlags enableDoublePrecisionFloatOps | refactoringAllowed",
     [](DecodedInstruction& r) {
         Fill(r, Opcode::DclGlobalFlags);
         // Two flags, 0x800 for refactoringAllowed and 0x1000 for the double precision one. The
         // higher bit is listed first.
         r.Values[0] = 0x1800;
     }},
    {"dcl_thread_group 8, 2, 1",
     [](DecodedInstruction& r) {
         Fill(r, Opcode::DclThreadGroup);
         r.Values[0] = 8;
         r.Values[1] = 2;
         r.Values[2] = 1;
     }},
    {"if_nz r0.x",
     [](DecodedInstruction& r) {
         Fill(r, Opcode::If, {Selected(OperandType::Temp, 0, 0)});
         // A nonzero test value gives _nz. The `breakc_z` row sets no value, so the zero left by
         // Fill gives _z.
         r.Values[0] = 1;
     }},
    {"breakc_z r3.y", [](DecodedInstruction& r) { Fill(r, Opcode::BreakC, {Selected(OperandType::Temp, 3, 1)}); }},
    {"sync_uglobal_g_t",
     [](DecodedInstruction& r) {
         Fill(r, Opcode::Sync);
         // Three set bytes give three suffixes, _uglobal, _g and _t.
         r.Values[0] = 0x00010101; // thread group, group shared memory, global memory
     }},
    {"resinfo_uint",
     [](DecodedInstruction& r) {
         Fill(r, Opcode::ResInfo);
         // The two queries number their return types differently: uint is 2 for resinfo but 1 for
         // sampleinfo.
         r.Values[0] = 2;
     }},
    {"sampleinfo_uint",
     [](DecodedInstruction& r) {
         Fill(r, Opcode::SampleInfo);
         r.Values[0] = 1;
     }},
    {"ld_aoffimmi(-1, 2, 0)",
     [](DecodedInstruction& r) {
         Fill(r, Opcode::Ld);
         // Only two offsets are set; the third stays zero from Fill and is still listed.
         r.TexelOffsets[0] = -1;
         r.TexelOffsets[1] = 2;
     }},
    {"Illegal Op Code: 300",
     [](DecodedInstruction& r) {
         Fill(r, Opcode::Mov);
         // Fill accepts only the enumeration, so a number without a name has to be stored
         // afterwards.
         r.Opcode = 300;
     }},
    {"Illegal Op Code: 301_sat r0, v[1]",
     [](DecodedInstruction& r) {
         Fill(r, Opcode::Mov, {Masked(OperandType::Temp, 0, kXyzw), Swizzled(OperandType::Input, 1, 0, 1, 2, 3)});
         // An unknown number replaces just the name; the saturate suffix and the operands are
         // listed as usual.
         r.Opcode = 301;
         r.Saturate = 0x2000;
     }},
};

// Each row gets a fresh record, and a mismatch is reported without ending the loop, so one run
// shows every failing row.
TEST(ShaderListing, FormatsEachRecord)
{
    for (const SLineCase& row : kLineCases) {
        DecodedInstruction record;
        row.Build(record);
        EXPECT_EQ(FormatInstruction(record), row.Expected);
    }
}

TEST(ShaderListing, PrintsOnlyClassThreeCustomDataAsTheImmediateConstantBuffer)
{
    const uint32_t words[] = {std::bit_cast<uint32_t>(1.0f), 0, 0, 0, 1, 2, 3, 0xabcdef};
    DecodedInstruction record;
    Fill(record, Opcode::CustomData);
    // SetExtraData takes no size, so the size must be in the record before the call. Eight words
    // make two groups of four in the listing.
    record.Values[DUDI::RecordValue::PayloadSize] = sizeof(words);
    record.SetExtraData(words);
    record.Values[0] = 3;
    EXPECT_EQ(FormatInstruction(record),
              "dcl_immediateConstantBuffer {{0x3f800000 , 0x0 , 0x0 , 0x0} , {0x1 , 0x2 , 0x3 , 0xabcdef}}");
    // The payload is still attached; the class in Values[0] alone decides whether it is listed.
    record.Values[0] = 0; // a comment block
    EXPECT_EQ(FormatInstruction(record), "dcl_immediateConstantBuffer");
}

// The body starts one tab deep, and if and loop each add one. Else and the closing instructions
// step back before they are listed, so endloop lines up with loop. The ret at the end of a body
// goes to the margin, and the label after it opens the next body at one tab.
TEST(ShaderListing, IndentsBlocksAndFunctions)
{
    CProgram program;
    program.Add(Opcode::If, {Selected(OperandType::Temp, 0, 0)}).Values[0] = 1;
    program.Add(Opcode::Loop);
    program.Add(Opcode::Break);
    program.Add(Opcode::EndLoop);
    program.Add(Opcode::Else);
    program.Add(Opcode::Mov, {Masked(OperandType::Temp, 1, kX), Selected(OperandType::Temp, 0, 1)});
    program.Add(Opcode::EndIf);
    program.Add(Opcode::Ret);
    SDecodedOperand label = Register(OperandType::Label, 1);
    // A label has no components; Register marks its operands as having four.
    label.ComponentCount = 0;
    program.Add(Opcode::Label, {label});
    program.Add(Opcode::Nop);
    program.Add(Opcode::Ret);

    const CodeGenMode packed{ToNumber(CodeGenKind::Packed), 1, CpuLevel::Sse41};
    EXPECT_EQ(FormatShaderText(1, packed, program.Data(), program.Count()),
              "//(Compiler mode: AOS, CPU Arch: SSE4, Transposed Size: 1)\n\n"
              "vs_4_0\n"
              "\tif_nz r0.x\n"
              "\t\tloop\n"
              "\t\t\tbreak\n"
              "\t\tendloop\n"
              "\telse\n"
              "\t\tmov r1.x, r0.y\n"
              "\tendif\n"
              "ret\n"
              "label l1\n"
              "\tnop\n"
              "ret\n");
}

TEST(ShaderListing, NamesEachFormAndStage)
{
    // No records are needed: with a null pointer and a count of 0 the text is the mode line and
    // the profile.
    const CodeGenMode wide{ToNumber(CodeGenKind::StructureOfArrays), 8, CpuLevel::Avx};
    EXPECT_EQ(FormatShaderText(5, wide, nullptr, 0),
              "//(Compiler mode: SOA, CPU Arch: AVX, Transposed Size: 8)\n\ncs_5_0\n");
    // Values without a name leave their place in the mode line empty, the size 2 included, and the
    // unknown stage 9 has no profile line.
    const CodeGenMode unknown{7, 2, 0};
    EXPECT_EQ(FormatShaderText(9, unknown, nullptr, 0), "//(Compiler mode: , CPU Arch: , Transposed Size: )\n\n");
}

TEST(ShaderListing, WritesTheFileItNames)
{
    // The folder is joined with a forward slash even when it uses backslashes. Stage 1 gets the
    // extension .vsa, while stage 8 gets none.
    EXPECT_EQ(ShaderDumpPath("C:\\temp", "Shader_", 12, 1), "C:\\temp/Shader_12.vsa");
    EXPECT_EQ(ShaderDumpPath("d", "n", 3, 8), "d/n3");

    CProgram program;
    program.Add(Opcode::Ret);
    const CodeGenMode scalar{ToNumber(CodeGenKind::Scalar), 1, CpuLevel::Sse2};
    std::string folder = testing::TempDir();
    // DumpShader adds its own slash, so one at the end of the temporary folder would be doubled
    // and the path comparison below would fail.
    if (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    const std::string path = DumpShader(folder, "Listing_", 7, 6, scalar, program.Data(), program.Count());
    EXPECT_EQ(path, folder + "/Listing_7.ssa");
    // Binary mode keeps the line ends as they were written, so the comparison covers every byte.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), FormatShaderText(6, scalar, program.Data(), program.Count()));

    // A missing folder is an error and is not created.
    EXPECT_THROW((void)DumpShader(folder + "/no such folder", "x", 1, 1, scalar, program.Data(), program.Count()),
                 std::exception);
}

} // namespace
