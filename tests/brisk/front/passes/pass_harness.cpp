/*
 * Runs a shader program through the compiler's rewrite passes and checks after each one that it
 * still computes the same results. The assembled program is interpreted once for the expected
 * words; its tokens are then parsed, the declarations are split off, and the instructions are
 * copied into a working array. The passes change that one array in turn, so each sees what the
 * earlier ones left. After every pass the records are written back as a shader, interpreted on the
 * same inputs and compared, and the first difference ends the check.
 */
#include "tests/brisk/front/passes/pass_harness.h"

#include "brisk/front/bytecode_parser.h"
#include "brisk/front/compile_stages.h"
#include "brisk/front/declaration_scan.h"
#include "brisk/front/shader_listing.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "tests/brisk/front/passes/record_writer.h"

#include <gtest/gtest.h>

#include <memory>

namespace PassTesting {

using DUDI::DecodedInstruction;
using namespace WGFShaderCompiler;
namespace Ref = Host::Shader;

namespace {

struct SNamedPass {
    // Also the key under which changes are counted, so the rows of the case tables must spell it
    // the same way. The pass that runs twice has two names to keep its counts apart.
    const char* Name;
    PassFunction Pass;
};

// The passes in the compile driver's order, every one switched on; the nesting guard runs on every program.
const SNamedPass kPasses[] = {
    {"ResolveLabelsAndInterfaceCalls", Adapt(ResolveLabelsAndInterfaceCalls)},
    {"GuardCallDepth", Adapt(GuardCallDepth)},
    {"RemoveEmptyConstructs", Adapt(RemoveEmptyConstructs)},
    {"ExpandConditionalCalls", Adapt(ExpandConditionalCalls)},
    {"InlineSubroutines", Adapt(InlineSubroutines)},
    {"FormConditionalMoves", Adapt(FormConditionalMoves)},
    {"ContractConditionalJumps", Adapt(ContractConditionalJumps)},
    {"UnrollCounterLoops", Adapt(UnrollCounterLoops)},
    {"UnrollCompareLoops", Adapt(UnrollCompareLoops)},
    {"RotateLoops", Adapt(RotateLoops)},
    {"ExpandConditionalBreaks", Adapt(ExpandConditionalBreaks)},
    {"MoveCodeIntoBranches", Adapt(MoveCodeIntoBranches)},
    {"ContractConditionalJumps again", Adapt(ContractConditionalJumps)},
};

// What a program computes, as one comparable list of words.
std::vector<uint32_t> Results(const Ref::SShader& shader, const Ref::SGeneratedProgram& program)
{
    // A dispatch writes into the buffers, so each run works on its own copy and starts from the
    // program's initial contents.
    Ref::SResources resources = program.Resources;
    const Ref::CInterpreter interpreter(shader, resources);
    // The arguments are fixed so that the expected run and every later run get the same inputs.
    const std::vector<Ref::Registers> vertices = {Ref::GenerateInputs(1), Ref::GenerateInputs(2),
                                                  Ref::GenerateInputs(3)};
    std::vector<uint32_t> words;
    const auto append = [&](const Ref::Registers& registers) {
        for (const Ref::Vector& vector : registers) {
            words.insert(words.end(), vector.begin(), vector.end());
        }
    };
    switch (shader.GetStage()) {
    case Ref::Stage::Vertex:
        append(interpreter.RunVertex(vertices[0]));
        append(interpreter.RunVertex(vertices[2]));
        break;
    case Ref::Stage::Geometry:
        for (const Ref::SEmittedVertex& vertex : interpreter.RunGeometry(vertices)) {
            // The stream and the strip start go in beside the outputs, so a moved cut shows even
            // when every vertex is the same.
            words.push_back(vertex.Stream);
            words.push_back(vertex.StartsStrip ? 1 : 0);
            append(vertex.Outputs);
        }
        break;
    case Ref::Stage::Compute:
        interpreter.Dispatch(program.Groups[0], program.Groups[1], program.Groups[2]);
        for (const auto& [slot, buffer] : resources.UnorderedBuffers) {
            words.push_back(slot);
            words.push_back(buffer.Counter);
            words.insert(words.end(), buffer.Words.begin(), buffer.Words.end());
        }
        break;
    default:
        // The list stays empty for such a stage, and two empty lists compare equal, so this
        // failure is what keeps the test from passing.
        ADD_FAILURE() << "no results for this stage";
    }
    return words;
}

} // namespace

bool CheckMeaning(const Ref::SGeneratedProgram& program, const std::string& description, ChangeCounts& changes)
{
    const Ref::SShader shader = Ref::Assemble(program.Text);
    const std::vector<uint32_t> expected = Results(shader, program);

    DUDI::CBytecodeParser parser;
    uint32_t parsedCount = 0;
    EXPECT_EQ(parser.Parse(shader.Tokens.data(), static_cast<uint32_t>(shader.Tokens.size()), &parsedCount),
              DUDI::kParseOk);
    const auto compiler = std::make_unique<CShaderCompiler>(nullptr, nullptr);
    uint32_t declarations = 0;
    // Must come before the writer is built, because it sets declarations, the number of leading
    // records that the writer is given.
    CWorkingRecords records = PrepareInstructions(*compiler, static_cast<uint32_t>(shader.GetStage()),
                                                  parser.GetRecords(), parsedCount, declarations);
    const CRecordWriter writer(shader, parser.GetRecords(), parsedCount, declarations);
    for (const SNamedPass& pass : kPasses) {
        const std::string before = records.Listing();
        records.Run(*compiler, pass.Pass);
        // Comparing the text also finds edits made in place, where the array stays the same. The
        // entry is created even when nothing changed, and the counts add up if a caller passes the
        // same object for several programs.
        changes[pass.Name] += records.Listing() != before ? 1 : 0;
        std::vector<uint32_t> results;
        try {
            // A pass can leave records that no longer form a valid program. Catching the exception
            // here lets the message name the pass and show its listing.
            results = Results(writer.Write(records.Data(), records.Count()), program);
        } catch (const std::exception& error) {
            ADD_FAILURE() << description << ": after " << pass.Name << ": " << error.what() << "\n"
                          << records.Listing() << "\nprogram:\n"
                          << program.Text;
            return false;
        }
        if (results != expected) {
            ADD_FAILURE() << description << ": " << pass.Name << " changed the results\n"
                          << records.Listing() << "\nprogram:\n"
                          << program.Text;
            // Later passes would start from a program that is already wrong, so only the first
            // pass at fault is reported.
            return false;
        }
    }
    return true;
}

void CWorkingRecords::Run(CShaderCompiler& compiler, const PassFunction& pass)
{
    DecodedInstruction* current = m_Records.Get();
    DecodedInstruction* next = pass(compiler, current, m_Count);
    // A pass may edit the array in place and return the same pointer; taking ownership of it again
    // would then give it two owners. For a new array, the holder first lets go of the old one with
    // Detach.
    if (next != current) {
        m_Records.Detach();
        m_Records = COwnedRecordArray(next, true);
    }
}

std::string CWorkingRecords::Listing() const
{
    std::string text;
    for (uint32_t index = 0; index < m_Count; ++index) {
        // The index is part of each line, so an inserted or removed record changes every line
        // after it.
        text += std::to_string(index) + ": " + FormatInstruction(m_Records.Get()[index]) + "\n";
    }
    return text;
}

CWorkingRecords PrepareInstructions(CShaderCompiler& compiler, uint32_t stage, const DecodedInstruction* records,
                                    uint32_t count, uint32_t& declarations)
{
    CDeclarations& table = compiler.Declarations();
    table.Clear();
    table.SetShaderStage(stage);
    if (stage == ToNumber(ShaderStage::Geometry)) {
        table.SetPhaseInstanceCount(0);
    }
    uint32_t remaining = count;
    declarations = ScanDeclarations(compiler, records, remaining);
    // The slots follow from the temporaries that the scan has just registered, so this cannot move
    // above it.
    table.AssignTempSlots();
    const DecodedInstruction* instructions = records + declarations;
    // The test for 0 keeps the index from wrapping below zero when the program has only
    // declarations.
    const bool endsWithRet = remaining != 0 && instructions[remaining - 1].Opcode == ToNumber(Opcode::Ret);
    const uint32_t kept = endsWithRet ? remaining - 1 : remaining;
    // The passes get a copy, which leaves the parser's records unchanged for the writer. The array
    // always ends in exactly one added ret: 5 records ending in ret keep 4 and give 5, 5 without
    // it give 6, and none give a lone ret.
    DecodedInstruction* working = NewRecordArray(kept + 1);
    CopyRecords(working, instructions, kept);
    working[kept].Opcode = ToNumber(Opcode::Ret);
    return CWorkingRecords(working, kept + 1);
}

} // namespace PassTesting
