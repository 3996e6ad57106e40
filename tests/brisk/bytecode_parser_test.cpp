// The bytecode parser, judged field by field against the reference decoder on what the assembler and the generator
// write, and on damaged programs, which it refuses without reading past their last word.
#include "brisk/front/bytecode_parser.h"

#include "host/shader/assembler.h"
#include "host/shader/decoder.h"
#include "host/shader/generator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace DUDI;
using WGFShaderCompiler::Opcode;
namespace Ref = Host::Shader;

namespace {

// Runs the parser over words made from shader text or written by hand and checks the records it
// leaves. Parse copies the words to a block of exact size, parses them and hands back the parser,
// which holds the records. ExpectSameAsReference decodes the same words a second time with the
// reference and compares the two through ExpectOperand, ExpectIndex and ExpectValues. The
// remaining tests pin chosen fields to literal numbers or feed in damaged words. The word block is
// gone before a test reads the records from Parse, so those must not point back into it.
constexpr uint32_t kIndexSourceTemp = 0;

std::vector<uint32_t> Assemble(const std::string& text)
{
    return Ref::Assemble(text).Tokens;
}

// The words of a program in a block of exactly their size, so that the sanitizers see any read past the end.
class CExactTokens {
public:
    // A vector may own more memory than it uses, and a read just past its end could go unnoticed
    // there. The array has no such slack. An empty program is allowed too: the array then has no
    // elements, but its pointer is not null.
    explicit CExactTokens(const std::vector<uint32_t>& words)
        : m_Words(std::make_unique<uint32_t[]>(words.size())), m_Count(static_cast<uint32_t>(words.size()))
    {
        std::copy(words.begin(), words.end(), m_Words.get());
    }
    // Valid only as long as this object lives.
    [[nodiscard]] const uint32_t* Data() const { return m_Words.get(); }
    [[nodiscard]] uint32_t Count() const { return m_Count; }

private:
    std::unique_ptr<uint32_t[]> m_Words;
    uint32_t m_Count;
};

// The outcome of one parse together with the parser that owns its records. They stay readable for
// as long as this object lives.
struct SParsed {
    uint32_t Result = 0;
    uint32_t Count = 0;
    // Held by pointer, so that returning or moving an SParsed leaves the parser, and the records
    // it owns, where they are.
    std::unique_ptr<CBytecodeParser> Parser = std::make_unique<CBytecodeParser>();

    // Checks no bounds, and GetRecords is null after a refusal. Check Result and Count before
    // indexing.
    [[nodiscard]] const DecodedInstruction& operator[](uint32_t index) const { return Parser->GetRecords()[index]; }
};

// The token block is freed on return while the records live on in the result. A record that still
// pointed into the words, for its payload for instance, would be read after the free and reported
// by the address sanitizer.
SParsed Parse(const std::vector<uint32_t>& words)
{
    CExactTokens tokens(words);
    SParsed parsed;
    parsed.Result = parsed.Parser->Parse(tokens.Data(), tokens.Count(), &parsed.Count);
    return parsed;
}

// Parses one instruction of a vertex shader of model 5.
SParsed ParseOne(const std::string& text, uint32_t expected = 1)
{
    // The version line yields no record, so a single instruction gives a count of one.
    // Instructions that need another stage, such as the compute declarations, go through Parse
    // with their own version line.
    SParsed parsed = Parse(Assemble("vs_5_0\n" + text));
    // ASSERT would need a function returning void, so a failure here is recorded and the caller
    // still goes on to index the records.
    EXPECT_EQ(parsed.Result, kParseOk) << text;
    EXPECT_EQ(parsed.Count, expected) << text;
    return parsed;
}

// Tells for which opcodes the texel offsets of the record are compared. The gather4_po forms are
// absent because they take their offsets as an operand, which ExpectOperand covers.
bool KeepsOffsets(uint32_t opcode)
{
    switch (static_cast<Opcode>(opcode)) {
    case Opcode::Ld:
    case Opcode::LdMs:
    case Opcode::Sample:
    case Opcode::SampleC:
    case Opcode::SampleCLz:
    case Opcode::SampleL:
    case Opcode::SampleD:
    case Opcode::SampleB:
    case Opcode::Gather4:
    case Opcode::Gather4C:
        return true;
    default:
        return false;
    }
}

// Compares one index of an operand. For cb0[r1.y + 2] the second index has Immediate 2, the
// operand type of r1 as Source, Component 1, Dimension 1 and Register 1. For cb2[3] it has
// Immediate 3 and the immediate source, and nothing more is compared.
void ExpectIndex(const SDecodedIndex& index, uint32_t representation, const Ref::SIndex& reference,
                 const std::string& where)
{
    EXPECT_EQ(index.Immediate, static_cast<int32_t>(reference.Offset)) << where;
    // Representation 0 is a plain 32-bit immediate, so it must be zero exactly when no register
    // takes part in the index.
    EXPECT_EQ(representation == 0, reference.Relative == nullptr) << where;
    if (!reference.Relative) {
        EXPECT_EQ(index.Source, kIndexSourceImmediate) << where;
        return;
    }
    const Ref::SOperand& relative = *reference.Relative;
    // Source holds the operand type number of the indexing register, which is why it is compared
    // with the type and not with a flag.
    EXPECT_EQ(index.Source, static_cast<uint32_t>(relative.Type)) << where;
    EXPECT_EQ(index.Component, relative.Swizzle[0]) << where;
    EXPECT_EQ(index.Dimension, relative.Indices.size()) << where;
    if (!relative.Indices.empty()) {
        EXPECT_EQ(index.Register, relative.Indices[0].Offset) << where;
    }
    // The indexing register can itself need two indices, as x1[2].x does: Register is then 1 and
    // SecondIndex 2.
    if (relative.Indices.size() > 1) {
        EXPECT_EQ(index.SecondIndex, relative.Indices[1].Offset) << where;
    }
}

// Compares type and modifier first, then either the literal words or the indices and the component
// selection. The early returns matter: an immediate has no indices, and an operand without four
// components has no mask or swizzle.
void ExpectOperand(const SDecodedOperand& operand, const Ref::SOperand& reference, const std::string& where)
{
    EXPECT_EQ(operand.Type, static_cast<uint32_t>(reference.Type)) << where;
    EXPECT_EQ(operand.Modifier, static_cast<uint32_t>(reference.Modifiers)) << where;
    if (reference.Type == Ref::OperandType::Immediate32 || reference.Type == Ref::OperandType::Immediate64) {
        // Counts 32-bit words, not values: d(1.0l, -2.0l) is two doubles that fill all four.
        uint32_t components = operand.ComponentCount == ToNumber(ComponentCount::Four) ? 4 : 1;
        for (uint32_t component = 0; component < components; ++component) {
            EXPECT_EQ(operand.Immediates[component], reference.Literal[component]) << where;
        }
        return;
    }
    // Must stop here on a mismatch, as the loop below indexes both sides by this one count. It
    // leaves only this function, and the caller goes on with the next operand.
    ASSERT_EQ(operand.IndexDimension, reference.Indices.size()) << where;
    for (uint32_t i = 0; i < operand.IndexDimension; ++i) {
        ExpectIndex(operand.Indices[i], operand.Representations[i], reference.Indices[i],
                    where + " index " + std::to_string(i));
    }
    if (operand.ComponentCount != ToNumber(ComponentCount::Four)) {
        return;
    }
    if (operand.SelectionMode == ToNumber(SelectionMode::Mask)) {
        // The record keeps the mask at bits 4 to 7, its place in the operand token, while the
        // reference keeps it in the low four bits. A mask of xy is 0x3 there and 0x30 here.
        EXPECT_EQ(operand.GetMask(), reference.Mask << 4) << where;
        return;
    }
    for (uint32_t component = 0; component < 4; ++component) {
        EXPECT_EQ(operand.Selectors[component], reference.Swizzle[component]) << where;
    }
    // An operand that selects one component has had its four selectors compared above. Here the
    // single field must match the first of them too.
    if (operand.SelectionMode == ToNumber(SelectionMode::SelectOne)) {
        EXPECT_EQ(operand.SelectedComponent, reference.Swizzle[0]) << where;
    }
}

// Gives the payload as words. Its size is in bytes, hence the division by four. An empty payload
// skips the copy, since memcpy must not be given a null pointer even for zero bytes.
std::vector<uint32_t> PayloadWords(const DecodedInstruction& record)
{
    std::vector<uint32_t> words(record.GetPayloadSize() / 4);
    if (!words.empty()) {
        std::memcpy(words.data(), record.GetPayload(), record.GetPayloadSize());
    }
    return words;
}

// The words after the operands, as the reference keeps them, where the record keeps them too.
void ExpectValues(const DecodedInstruction& record, const Ref::SInstruction& reference, const std::string& where)
{
    // Words are read with at(), so a reference with too few of them throws and fails the test
    // where plain indexing would read out of range.
    const std::vector<uint32_t>& words = reference.Words;
    const uint32_t* values = record.Values;
    // Copies the words from the given position on. The position must not exceed the number of
    // words.
    auto tail = [&](size_t from) { return std::vector<uint32_t>(words.begin() + from, words.end()); };
    switch (static_cast<Opcode>(record.Opcode)) {
    case Opcode::CustomData:
        // Custom data uses bits 11 and up of its first word for the class, not for controls and
        // length: 0x00001835 is opcode 0x35 with class 3.
        EXPECT_EQ(values[0], reference.Token >> 11) << where;
        EXPECT_EQ(PayloadWords(record), words) << where;
        break;
    case Opcode::DclTemps:
    case Opcode::DclMaxOutputVertexCount:
    case Opcode::DclIndexRange:
    case Opcode::DclGsInstanceCount:
    case Opcode::DclHsForkPhaseInstanceCount:
    case Opcode::DclHsJoinPhaseInstanceCount:
    case Opcode::DclHsMaxTessFactor:
        EXPECT_EQ(values[0], words.at(0)) << where;
        break;
    case Opcode::DclInputSgv:
    case Opcode::DclInputSiv:
    case Opcode::DclOutputSgv:
    case Opcode::DclOutputSiv:
    case Opcode::DclInputPsSgv:
    case Opcode::DclInputPsSiv:
        // The system value name takes the low 16 bits of its word.
        EXPECT_EQ(values[0], words.at(0) & 0xFFFF) << where;
        break;
    case Opcode::DclIndexableTemp:
        EXPECT_EQ(values[0], words.at(0)) << where;
        EXPECT_EQ(values[1], words.at(1)) << where;
        // The word holds a component count and the record a mask in operand position: for a count
        // of 3, ((1 << 3) - 1) << 4 is 0x70.
        EXPECT_EQ(values[2], ((1u << words.at(2)) - 1) << 4) << where;
        break;
    case Opcode::DclThreadGroup:
        // Comparing whole vectors also requires the reference to have exactly three words.
        EXPECT_EQ(std::vector<uint32_t>(values, values + 3), words) << where;
        break;
    case Opcode::DclResource:
    case Opcode::DclUavTyped:
        for (uint32_t component = 0; component < 4; ++component) {
            // Reads as (word >> (4 * component)) & 0xF, one return type per four bits with x
            // lowest. For (sint,sint,uint,float) the word is 0x5433, which gives 3, 3, 4 and 5 in
            // Values[1] to Values[4].
            EXPECT_EQ(values[1 + component], words.at(0) >> 4 * component & 0xF) << where;
        }
        break;
    case Opcode::DclResourceStructured:
    case Opcode::DclUavStructured:
        // The words of a structured view state no dimension, because the opcode implies it. The
        // record must still give 12 here, and 11 for raw views.
        EXPECT_EQ(values[0], 12u) << where;
        EXPECT_EQ(values[RecordValue::Stride], words.at(0)) << where;
        break;
    case Opcode::DclResourceRaw:
    case Opcode::DclUavRaw:
        EXPECT_EQ(values[0], 11u) << where;
        break;
    case Opcode::DclTgsmRaw:
        EXPECT_EQ(values[0], 11u) << where;
        EXPECT_EQ(values[RecordValue::Stride], words.at(0)) << where;
        // Raw shared memory counts as one element as large as the whole block: g0, 256 gives
        // stride 256 and count 1, while the structured g1, 12, 64 gives 12 and 64.
        EXPECT_EQ(values[RecordValue::ElementCount], 1u) << where;
        break;
    case Opcode::DclTgsmStructured:
        EXPECT_EQ(values[0], 12u) << where;
        EXPECT_EQ(values[RecordValue::Stride], words.at(0)) << where;
        EXPECT_EQ(values[RecordValue::ElementCount], words.at(1)) << where;
        break;
    case Opcode::FCall:
        // The call site is a word of its own in the stream and not an index of the operand. The
        // record appends it, which makes three indices.
        EXPECT_EQ(record.Operands[0].Indices[2].Immediate, static_cast<int32_t>(words.at(0))) << where;
        EXPECT_EQ(record.Operands[0].IndexDimension, 3u) << where;
        break;
    case Opcode::DclFunctionBody:
        // The stream has a bare number here and no operand. The record presents it as the first
        // index of an operand.
        EXPECT_EQ(record.Operands[0].Indices[0].Immediate, static_cast<int32_t>(words.at(0))) << where;
        break;
    case Opcode::DclFunctionTable:
        EXPECT_EQ(record.Operands[0].Indices[0].Immediate, static_cast<int32_t>(words.at(0))) << where;
        // The two words skipped are the table's number and its length. For ft1 = {fb1, fb0} the
        // payload is 1, 0.
        EXPECT_EQ(PayloadWords(record), tail(2)) << where;
        break;
    case Opcode::DclInterface:
        EXPECT_EQ(record.Operands[0].Indices[0].Immediate, static_cast<int32_t>(words.at(0))) << where;
        // The third word packs two counts, with the array length in the upper half. For fp0[3][1]
        // = {ft0, ft1} the words start 0, 1, 0x00030002, so the three indices are 0, 3 and 1, and
        // the payload holds the tables 0 and 1. Note that word 2 feeds index 1 and word 1 feeds
        // index 2.
        EXPECT_EQ(record.Operands[0].Indices[1].Immediate, static_cast<int32_t>(words.at(2) >> 16)) << where;
        EXPECT_EQ(record.Operands[0].Indices[2].Immediate, static_cast<int32_t>(words.at(1))) << where;
        EXPECT_EQ(PayloadWords(record), tail(3)) << where;
        break;
    default:
        // Bit 18 of the first word tells the _nz form, 1, from the _z form, 0. For an opcode that
        // neither has a case above nor tests a condition, no value is compared.
        if (WGFShaderCompiler::HasConditionTest(record.Opcode)) {
            EXPECT_EQ(values[0], reference.Token >> 18 & 1) << where;
        }
        break;
    }
}

// False for the four opcodes whose record operand is built, wholly or in part, from plain words.
// Their operands cannot be matched one to one with the reference, so ExpectValues checks the built
// indices instead.
bool DecodesOperandsFromTheStream(uint32_t opcode)
{
    return opcode != ToNumber(Opcode::FCall) && opcode != ToNumber(Opcode::DclFunctionBody) &&
           opcode != ToNumber(Opcode::DclFunctionTable) && opcode != ToNumber(Opcode::DclInterface);
}

// Every record equals the reference decoding of its instruction.
void ExpectSameAsReference(const std::vector<uint32_t>& tokens, const std::string& program)
{
    // Decoded before the parse, so both sides see the same words. The asserts on result, count,
    // opcode and operand count guard the indexing that follows them.
    const std::vector<Ref::SInstruction> reference = Ref::Decode(tokens);
    SParsed parsed = Parse(tokens);
    ASSERT_EQ(parsed.Result, kParseOk) << program;
    ASSERT_EQ(parsed.Count, reference.size()) << program;
    for (uint32_t index = 0; index < parsed.Count; ++index) {
        const DecodedInstruction& record = parsed[index];
        const Ref::SInstruction& instruction = reference[index];
        // Carries the whole program text into each failure message, enough to repeat the case
        // without searching for it.
        const std::string where = program + "\ninstruction " + std::to_string(index) + " (" +
                                  std::string(WGFShaderCompiler::GetOpcodeName(record.Opcode)) + ")";
        ASSERT_EQ(record.Opcode, static_cast<uint32_t>(instruction.Code)) << where;
        // Saturate keeps bit 13 in place, so a saturating instruction has 0x2000 there and not 1.
        EXPECT_EQ(record.Saturate, instruction.Token & 0x2000) << where;
        if (KeepsOffsets(record.Opcode)) {
            for (uint32_t axis = 0; axis < 3; ++axis) {
                EXPECT_EQ(record.TexelOffsets[axis], instruction.TexelOffset[axis]) << where;
            }
        }
        if (DecodesOperandsFromTheStream(record.Opcode)) {
            ASSERT_EQ(record.OperandCount, instruction.Operands.size()) << where;
            for (uint32_t operand = 0; operand < record.OperandCount; ++operand) {
                ExpectOperand(record.Operands[operand], instruction.Operands[operand],
                              where + " operand " + std::to_string(operand));
            }
        } else if (record.Opcode == ToNumber(Opcode::FCall)) {
            // The record adds the call site as a third index.
            const Ref::SOperand& reference = instruction.Operands.at(0);
            EXPECT_EQ(record.Operands[0].Type, static_cast<uint32_t>(reference.Type)) << where;
            // Walks the indices the reference has. The one the record adds is left to
            // ExpectValues.
            for (uint32_t i = 0; i < reference.Indices.size(); ++i) {
                ExpectIndex(record.Operands[0].Indices[i], record.Operands[0].Representations[i], reference.Indices[i],
                            where);
            }
        }
        ExpectValues(record, instruction, where);
    }
}

// One program per stage that between them write every declaration and instruction form the assembler knows of.
const char* const kFormPrograms[] = {
    R"(vs_5_0
dcl_globalFlags refactoringAllowed | enableRawAndStructuredBuffers
dcl_immediateConstantBuffer { { 1.000000, 0, 0, 7}, { 2, 3, 4, 5} }
dcl_constantbuffer CB0[4], dynamicIndexed
dcl_constantbuffer CB2[8], immediateIndexed
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_texture2d (float,float,float,float) t0
dcl_resource_texture2dms(4) (uint,uint,uint,uint) t3
dcl_resource_texture2darray (sint,sint,uint,float) t4
dcl_resource_raw t5
dcl_resource_structured t6, 16
dcl_input v0.xyzw
dcl_input v1.xy
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_temps 4
dcl_indexableTemp x0[16], 3
dcl_indexableTemp x1[8], 4
dcl_indexableTemp x2[2], 1
mov o0.xyzw, v1.xyzw
mad_sat r0.xy, -|v1.x|, cb0[r1.y + 2].wzyx, l(1.0)
mul r0.xy, icb[r0.x + 0].xy, l(-1, 0x10, -1.0, 0.5)
mov r1.xyzw, cb2[3].xyzw
dmov r0.xy, d(1.000000l, -2.0l)
mov x0[r0.x + 2].xyz, r1.wzyx
mov r2, x1[r0.y + 0]
mov r3.x, x2[1].x
iadd r0.x, r0.x, l(1)
udiv null, r0.x, v2.x, l(3)
sincos r0.x, r1.y, r2.z
swapc r0.xy, r1.xy, r2.x, r3.xy, r0.yx
if_nz r0.x
  sample_aoffimmi_indexable(-1,2,0)(texture2d)(float,float,float,float) r0, v0.xyxx, t0.xyzw, s0
else
  sample_c_lz_aoffimmi(7,-8,1) r0.x, v0.xyxx, t0.xxxx, s1, l(0.5)
endif
if_z r0.y
  sample_l r1, v0.xyxx, t0.xyzw, s0, l(2.0)
  sample_d r1, v0.xyxx, t0.xyzw, s0, v1.xyxx, v1.yxyy
  sample_b r1, v0.xyxx, t0.xyzw, s0, l(-1.0)
  sample_c r1.x, v0.xyxx, t0.xxxx, s1, l(0.25)
endif
ld_aoffimmi(1,-1,0) r1, l(1, 2, 0, 0), t0.xyzw
ld_indexable(texture2d)(float,float,float,float) r1, l(1, 2, 0, 0), t0.xyzw
ldms_aoffimmi(2,1,0) r1, l(1, 2, 0, 0), t3.xyzw, l(1)
resinfo_indexable(texture2d)(float,float,float,float)_uint r0.x, l(0), t0.xyzw
resinfo_rcpFloat r0, l(0), t4.xyzw
ld_structured_indexable(structured_buffer, stride=16)(mixed,mixed,mixed,mixed) r0.x, l(0), l(0), t6.xxxx
ld_raw r0.xy, l(4), t5.xyxx
bufinfo r0.x, t5.xxxx
loop
  breakc_nz r0.x
  continuec_z r0.y
  iadd r0.x, r0.x, l(-1)
endloop
switch r0.x
  case l(0)
  mov r1.x, l(0)
  break
  default
  mov r1.x, l(1)
  break
endswitch
gather4_aoffimmi(1,-2,0) r0, v0.xyxx, t0.xyzw, s0.x
gather4_c_aoffimmi(-1,3,0) r0, v0.xyxx, t0.xyzw, s1.x, l(0.5)
gather4_po r0, v0.xyxx, l(1, 1, 0, 0), t0.xyzw, s0.x
gather4_po_c r0, v0.xyxx, l(1, 1, 0, 0), t0.xyzw, s1.x, l(0.5)
lod r0.xy, v0.xyxx, t0.xyzw, s0
sampleinfo_uint r0.x, t3.x
samplepos r0.xy, t3.xyxx, l(1)
f32tof16 r0.x, r1.x
uaddc r0.x, r1.x, r2.x, r3.x
ubfe r0.x, l(4), l(8), r1.x
bfi r0.x, l(4), l(8), r1.x, r2.x
countbits r0.x, r1.x
firstbit_hi r0.x, r1.x
retc_nz r0.x
discard_z r0.w
ret
)",
    R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_typed_texture2d (float,float,float,float) u0
dcl_uav_typed_buffer (uint,uint,uint,uint) u3
dcl_uav_raw u1
dcl_uav_structured u2, 8
dcl_uav_structured_glc_opc u4, 16
dcl_tgsm_raw g0, 256
dcl_tgsm_structured g1, 12, 64
dcl_input vThreadID.xyz
dcl_input vThreadGroupID.xy
dcl_input vThreadIDInGroupFlattened
dcl_temps 3
dcl_thread_group 8, 4, 2
ld_raw r0.x, vThreadIDInGroupFlattened, g0.xxxx
store_raw g0.x, vThreadIDInGroupFlattened, r0.x
ld_structured r0.xy, r0.x, l(4), g1.xyxx
store_structured g1.xy, r0.x, l(0), r1.xyxx
sync_g_t
sync_uglobal_g_t
sync_ugroup
atomic_iadd u1, r0.x, l(1)
atomic_cmp_store g0, r0.x, r1.x, r2.x
imm_atomic_iadd r2.x, u2, r0.xy, l(1)
imm_atomic_cmp_exch r2.x, u1, r0.x, r1.x, r2.x
imm_atomic_alloc r1.x, u4
store_uav_typed u0.xyzw, vThreadID.xyyy, r0.xyzw
ld_uav_typed r0.xyzw, vThreadID.xyyy, u0.xyzw
store_raw u1.xy, r0.x, r1.xyxx
ret
)",
    R"(hs_5_0
hs_decls
dcl_input_control_point_count 3
dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw
dcl_hs_max_tessfactor l(64.000000)
hs_control_point_phase
dcl_input vOutputControlPointID
dcl_input v[3][0].xyzw
dcl_output o0.xyzw
dcl_temps 1
mov r0.x, vOutputControlPointID
mov o0.xyzw, v[r0.x + 0][0].xyzw
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 3
dcl_input vForkInstanceID
dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor
dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor
dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor
dcl_temps 1
dcl_indexrange o0.x, 3
mov r0.x, vForkInstanceID.x
mov o[r0.x + 0].x, l(4.0)
ret
hs_join_phase
dcl_hs_join_phase_instance_count 1
dcl_output_siv o3.x, finalTriInsideTessFactor
mov o3.x, l(4.0)
ret
)",
    R"(gs_5_0
dcl_globalFlags refactoringAllowed
dcl_input v[3][0].xyzw
dcl_input vPrim
dcl_input vGSInstanceID
dcl_temps 1
dcl_inputprimitive triangle
dcl_stream m0
dcl_outputtopology trianglestrip
dcl_output_siv o0.xyzw, position
dcl_maxout 3
dcl_gsinstances 2
mov r0.x, l(0)
loop
  ige r0.y, r0.x, l(3)
  breakc_nz r0.y
  mov o0.xyzw, v[r0.x + 0][0].xyzw
  emit_stream m0
  iadd r0.x, r0.x, l(1)
endloop
cut_stream m0
ret
)",
    R"(ps_5_0
dcl_globalFlags refactoringAllowed | forceEarlyDepthStencil
dcl_input_ps_siv linear noperspective v0.xy, position
dcl_input_ps constant v1.x
dcl_input_ps linear centroid v2.xyzw
dcl_output o0.xyzw
dcl_output oDepth
dcl_temps 1
deriv_rtx_coarse r0.x, v2.x
deriv_rty_fine r0.y, v2.y
eval_centroid r0.zw, v2.zzzw
mov o0.xyzw, r0.xyzw
mov oDepth, l(0.5)
ret
)",
    R"(vs_5_0
dcl_function_body fb0
dcl_function_body fb1
dcl_function_table ft0 = {fb0}
dcl_function_table ft1 = {fb1, fb0}
dcl_interface_dynamicindexed fp0[3][1] = {ft0, ft1}
dcl_interface fp3[1][1] = {ft1}
dcl_output o0.xyzw
dcl_temps 1
fcall fp0[r0.x + 1][0]
fcall fp3[0][1]
mov o0.xyzw, l(0, 0, 0, 0)
ret
label fb0
ret
label fb1
call l0
callc_nz r0.x, l0
ret
)",
};

// A failed assert inside the comparison returns only to this loop, so the programs after it are
// still judged.
TEST(BytecodeParser, DecodesEveryFormAsTheReference)
{
    for (const char* text : kFormPrograms) {
        ExpectSameAsReference(Assemble(text), text);
    }
}

TEST(BytecodeParser, DecodesGeneratedProgramsAsTheReference)
{
    for (uint32_t stage = 0; stage <= static_cast<uint32_t>(Ref::Stage::Compute); ++stage) {
        // The features below repeat with periods 2, 3 and 4, so twelve seeds go through each
        // combination they can form once. Seed 5, for example, turns on ThreadGroups and
        // ControlPoints alone.
        for (uint32_t seed = 0; seed < 12; ++seed) {
            Ref::SGeneratorFeatures features;
            // Interfaces and Doubles need different remainders of the same division, so no program
            // has both.
            features.Interfaces = seed % 3 == 0;
            features.Doubles = seed % 3 == 1;
            features.Instances = seed % 2 == 0;
            features.ThreadGroups = seed % 2 == 1;
            features.ControlPoints = seed % 4 == 1;
            features.InputPrimitives = seed % 4 == 2;
            const std::string text = Ref::Generate({static_cast<Ref::Stage>(stage), 50, seed, 60, features}).Text;
            // Adds stage and seed to the failures raised inside this round.
            SCOPED_TRACE("stage " + std::to_string(stage) + " seed " + std::to_string(seed));
            ExpectSameAsReference(Assemble(text), text);
        }
    }
}

// Pins the record's layout to literal numbers, so these checks hold without the reference decoder.
// Each block stands for one detail of the record.
TEST(BytecodeParser, EdgeCasesOfTheRecord)
{
    {
        // Offsets are signed four-bit fields, from -8 to 7. The lowest value shows that the sign
        // is extended: without it -8 would come out as 8 and -1 as 15.
        SParsed parsed = ParseOne("sample_aoffimmi(-1,1,-8) r0, v0.xyxx, t0.xyzw, s0");
        EXPECT_EQ(parsed[0].TexelOffsets[0], -1);
        EXPECT_EQ(parsed[0].TexelOffsets[1], 1);
        EXPECT_EQ(parsed[0].TexelOffsets[2], -8);
        EXPECT_EQ(parsed[0].ExtendedCount, 1u);
        EXPECT_EQ(parsed[0].ExtendedTypes[0], 1u);
        // Target, coordinates, resource and sampler. The offsets travel in the extended token
        // counted above and add no operand.
        EXPECT_EQ(parsed[0].OperandCount, 4u);
    }
    {
        SParsed parsed = ParseOne("dcl_indexableTemp x0[16], 3");
        EXPECT_EQ(parsed[0].Values[0], 0u);
        EXPECT_EQ(parsed[0].Values[1], 16u);
        EXPECT_EQ(parsed[0].Values[2], 0x70u);
    }
    {
        SParsed parsed = ParseOne("sync_uglobal_g_t");
        // The flags are single bytes, compared as memory because a string comparison would stop at
        // the first zero. Both instructions set the first byte, for the _t they share, and only
        // ugroup sets the fourth.
        EXPECT_EQ(std::memcmp(parsed[0].Values, "\x01\x01\x01\x00", 4), 0);
        SParsed groupViews = ParseOne("sync_ugroup_t");
        EXPECT_EQ(std::memcmp(groupViews[0].Values, "\x01\x00\x00\x01", 4), 0);
    }
    {
        SParsed parsed = ParseOne("mov r0, r1.wzyx");
        const SDecodedOperand& source = parsed[0].Operands[1];
        EXPECT_EQ(source.SelectionMode, 1u);
        // The selectors are one byte each in the order x, y, z, w, so wzyx reads 3, 2, 1, 0.
        EXPECT_EQ(std::memcmp(source.Selectors, "\x03\x02\x01\x00", 4), 0);
    }
    {
        SParsed parsed = ParseOne("mov r1, cb2[r0.x + 5]");
        const SDecodedOperand& source = parsed[0].Operands[1];
        EXPECT_EQ(source.IndexDimension, 2u);
        EXPECT_EQ(source.Indices[0].Immediate, 2);
        EXPECT_EQ(source.Indices[0].Source, kIndexSourceImmediate);
        EXPECT_EQ(source.Indices[1].Immediate, 5);
        // The source is the operand type of the indexing register, and temporaries have type 0.
        // Zero therefore means r0 to rN here and not "no register".
        EXPECT_EQ(source.Indices[1].Source, kIndexSourceTemp);
        EXPECT_EQ(source.Indices[1].Component, 0u);
        EXPECT_EQ(source.Indices[1].Dimension, 1u);
        EXPECT_EQ(source.Indices[1].Register, 0u);
        EXPECT_EQ(source.Representations[0], 0u);
        // Representation 3 is an immediate plus a register, as the index r0.x + 5 needs. The
        // buffer number before it is a plain immediate, 0.
        EXPECT_EQ(source.Representations[1], 3u);
    }
    {
        SParsed parsed = Parse(Assemble("cs_5_0\ndcl_uav_structured_opc u1, 8"));
        ASSERT_EQ(parsed.Count, 1u);
        // The _opc suffix sets bit 23 of the opcode token, and the flags keep it in that position.
        EXPECT_NE(parsed[0].Values[RecordValue::UavFlags] & (1u << 23), 0u);
        EXPECT_EQ(parsed[0].Values[RecordValue::Stride], 8u);
    }
    {
        SParsed parsed = ParseOne("mov_sat r0.x, l(2.0)");
        EXPECT_EQ(parsed[0].Saturate, 0x2000u);
        // The literal is kept as its bit pattern: 2.0 as a float is 0x40000000.
        EXPECT_EQ(parsed[0].Operands[1].Immediates[0], 0x40000000u);
        EXPECT_EQ(parsed[0].Operands[0].GetMask(), 0x10u);
    }
}

TEST(BytecodeParser, ProgramOfOnlyItsHeader)
{
    // The first word has the program type, 1 for a vertex shader, in its upper half and the major
    // version in bits 4 to 7. The second is the length in words and counts the header itself, so 2
    // is the smallest legal value and leaves no instructions.
    SParsed parsed = Parse({0x00010050, 2});
    EXPECT_EQ(parsed.Result, kParseOk);
    EXPECT_EQ(parsed.Count, 0u);
    EXPECT_EQ(parsed.Parser->GetProgramType(), 1u);
    EXPECT_EQ(parsed.Parser->GetMajorVersion(), 5u);
}

// Mended: gather4_c keeps its immediate offsets, and shared memory its dimension, as the other views.
TEST(BytecodeParser, Gather4CKeepsOffsetsAndSharedMemoryItsDimension)
{
    SParsed gather = ParseOne("gather4_c_aoffimmi(-2,3,0) r0, v0.xyxx, t0.xyzw, s0.x, l(0.5)");
    EXPECT_EQ(gather[0].TexelOffsets[0], -2);
    EXPECT_EQ(gather[0].TexelOffsets[1], 3);
    // Shared memory belongs to compute shaders, hence the version line of its own.
    SParsed shared = Parse(Assemble("cs_5_0\ndcl_tgsm_raw g0, 64\ndcl_tgsm_structured g1, 16, 4"));
    ASSERT_EQ(shared.Count, 2u);
    EXPECT_EQ(shared[0].Values[0], 11u);
    EXPECT_EQ(shared[1].Values[0], 12u);
}

// Parses twice with one parser and no release in between. The second run must replace the records
// of the first and not add to them, so the count stays at two: the constant buffer and the ret.
TEST(BytecodeParser, ParsesAgainAfterReleasing)
{
    CExactTokens tokens(Assemble("vs_5_0\ndcl_immediateConstantBuffer { { 1, 2, 3, 4} }\nret"));
    CBytecodeParser parser;
    uint32_t count = 0;
    ASSERT_EQ(parser.Parse(tokens.Data(), tokens.Count(), &count), kParseOk);
    ASSERT_EQ(parser.Parse(tokens.Data(), tokens.Count(), &count), kParseOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(PayloadWords(parser.GetRecords()[0]), (std::vector<uint32_t>{1, 2, 3, 4}));
    parser.ReleaseRecords();
    // After a release the pointer is null, not left dangling. The parser is then destroyed in that
    // state, which must not free the records again.
    EXPECT_EQ(parser.GetRecords(), nullptr);
}

// One damaged program, with the name that a failure prints.
struct SDamageCase {
    const char* Name;
    std::vector<uint32_t> Tokens;
};

TEST(BytecodeParser, RefusesDamagedPrograms)
{
    // The rows start from the same vertex shader header. Instruction lengths sit in bits 24 to 30:
    // 0x0200003E claims two words where the program has one left. Custom data has its length in
    // the second word and counts its two leading words, so 1 is too short, and 6 passes the end of
    // a four-word program. In "operand past its instruction" the mov claims two words, but its
    // first operand still needs a register number.
    const SDamageCase kCases[] = {
        {"no length token", {0x00010050}},
        {"length below the header", {0x00010050, 1}},
        {"length past the words", {0x00010050, 4, 0x0100003E}},
        {"instruction of length zero", {0x00010050, 3, 0x0000003E}},
        {"instruction past the program", {0x00010050, 3, 0x0200003E}},
        {"opcode above the format's last", {0x00010050, 3, 0x010000CF}},
        {"customdata without its length", {0x00010050, 3, 0x00001835}},
        {"customdata of length one", {0x00010050, 4, 0x00001835, 1}},
        {"customdata past the program", {0x00010050, 4, 0x00001835, 6}},
        {"operand past its instruction", {0x00010050, 4, 0x02000036, 0x00100012}},
        {"one 64-bit immediate", {0x00010050, 8, 0x060000C7, 0x00100012, 0, 0x00005001, 0, 0x3FF00000}},
        {"64-bit immediate index", {0x00010050, 6, 0x04000036, 0x00100012, 0, 0x00504001, 0}},
    };
    for (const SDamageCase& row : kCases) {
        SParsed parsed = Parse(row.Tokens);
        EXPECT_NE(parsed.Result, kParseOk) << row.Name;
        // A refusal must also report zero records and hold none, even if instructions before the
        // damage were well formed.
        EXPECT_EQ(parsed.Count, 0u) << row.Name;
        EXPECT_EQ(parsed.Parser->GetRecords(), nullptr) << row.Name;
    }
}

// Every truncation and many single-bit damages of a rich program: refused or parsed, never read past the end.
TEST(BytecodeParser, StaysInsideTruncatedAndDamagedPrograms)
{
    const std::vector<uint32_t> program = Assemble(kFormPrograms[0]);
    for (size_t length = 0; length < program.size(); ++length) {
        std::vector<uint32_t> truncated(program.begin(), program.begin() + length);
        SParsed parsed = Parse(truncated);
        // The header still states the full length, so each cut is refused on that alone. Lengths 0
        // and 1 do not even have a complete header.
        EXPECT_NE(parsed.Result, kParseOk) << length;
        // Makes the header agree with the cut, so that the parser gets past the length check and
        // meets the end inside the instructions. The result is not judged, because a cut between
        // two instructions leaves a well-formed program. Below two words there is no length to
        // rewrite.
        if (length >= 2) {
            truncated[1] = static_cast<uint32_t>(length);
            (void)Parse(truncated);
        }
    }
    // Starts after the two header words, so that the damage reaches the instructions and is not
    // caught by the header checks.
    for (size_t word = 2; word < program.size(); ++word) {
        // In an instruction's first word these bits hit the opcode, the controls, the length and
        // the extended flag. In an operand they hit the component count, the index dimension and
        // the index representations. Both kinds of word get every flip.
        for (uint32_t bit : {0u, 11u, 20u, 22u, 24u, 28u, 31u}) {
            std::vector<uint32_t> damaged = program;
            damaged[word] ^= 1u << bit;
            SParsed parsed = Parse(damaged);
            // Either outcome is accepted, since a flipped bit in a literal still leaves a valid
            // program. What must hold is that records exist exactly when the parse succeeded.
            EXPECT_EQ(parsed.Result == kParseOk, parsed.Parser->GetRecords() != nullptr) << word << " " << bit;
        }
    }
}

} // namespace
