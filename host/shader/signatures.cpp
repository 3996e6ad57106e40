/*
 * Builds a shader's signatures in either of two ways. DeriveSignatures walks the decoded tokens,
 * picks a signature by operand type and phase, and merges each declaration into it.
 * ReadSignatureTables parses the comment tables of a listing and translates their printed values
 * through DriverSystemValue. Deriving adds to what the signatures already hold, while reading
 * empties a signature once its title is found, so tables read after deriving win and signatures
 * without a table keep their derived elements.
 */
#include "host/shader/signatures.h"

#include "host/shader/assembler/scanner.h"
#include "host/shader/decoder.h"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace Host::Shader {
namespace {

// The numbers are those DriverSystemValue takes, not SystemValue's: they agree up to 10, but from
// 11 on each stands for a kind of tessellation factor.
const Keywords kListedValues = {{"POS", 1},      {"CLIPDST", 2}, {"CULLDST", 3},   {"RTINDEX", 4},
                                {"VPINDEX", 5},  {"VERTID", 6},  {"PRIMID", 7},    {"INSTID", 8},
                                {"FFACE", 9},    {"SAMPLE", 10}, {"QUADEDGE", 11}, {"QUADINT", 12},
                                {"TRIEDGE", 13}, {"TRIINT", 14}, {"LINEDET", 15},  {"LINEDEN", 16}};

// Declarations of v1.xy and v1.zw with the same value become one element with mask 0b1111. A
// different value on components not yet covered gets an element of its own; on covered components
// it is dropped and the first value stays.
void Merge(Signature& signature, const SSignatureElement& element)
{
    for (SSignatureElement& other : signature) {
        if (other.Register == element.Register && other.Stream == element.Stream &&
            (other.Value == element.Value || (other.Mask & element.Mask) == element.Mask)) {
            other.Mask |= element.Mask;
            return;
        }
    }
    signature.push_back(element);
}

// Returns a pointer into the shader, so that the caller can tell the outputs by address, or null
// for an operand that belongs to no signature.
Signature* SignatureOf(SShader& shader, OperandType type, bool inPatchPhase)
{
    using enum OperandType;
    switch (type) {
    case Input:
    case InputControlPoint:
        return &shader.Inputs;
    case PrimitiveId:
        return shader.GetStage() == Stage::Geometry ? &shader.Inputs : nullptr;
    case Output:
        // Fork and join phases declare patch constants as plain outputs, so the operand type alone
        // can't decide.
        return inPatchPhase ? &shader.PatchConstants : &shader.Outputs;
    case OutputControlPoint:
    case Depth:
    case DepthGreaterEqual:
    case DepthLessEqual:
    case OutputCoverage:
        return &shader.Outputs;
    case PatchConstant:
        return &shader.PatchConstants;
    default:
        return nullptr;
    }
}

// "// NAME  index  mask  register  system-value  format  used", where the name may follow "m1:" for a stream.
std::optional<SSignatureElement> ParseRow(const std::string& line)
{
    std::istringstream row(line);
    SSignatureElement element;
    std::string comment, mask, number, value;
    // Also turns away the heading and the ruler under it, whose second column is not a number.
    if (!(row >> comment >> element.SemanticName >> element.SemanticIndex >> mask >> number >> value)) {
        return std::nullopt;
    }
    // "m1:TEXCOORD" gives stream 1 and the name "TEXCOORD"; the stream is a single digit.
    if (element.SemanticName.find(':') == 2) {
        element.Stream = static_cast<uint32_t>(element.SemanticName[1] - '0');
        element.SemanticName.erase(0, 3);
    }
    for (size_t i = 0; i < 4; ++i) {
        element.Mask |= static_cast<uint8_t>((mask.find("xyzw"[i]) != mask.npos) << i);
    }
    // A register column such as "oDepth" is no number; the element then counts as one component,
    // whatever the mask column held.
    if (!(std::istringstream(number) >> element.Register)) {
        element.Register = kNoRegister;
        element.Mask = 1;
    }
    // A printed value that is not in the list becomes 0, which is None.
    element.Value = DriverSystemValue(FindKeyword(kListedValues, value).value_or(0), element.SemanticIndex);
    return element;
}

void ReadTable(std::string_view listing, std::string_view title, Signature& signature)
{
    const size_t start = listing.find(title);
    if (start == listing.npos) {
        return;
    }
    // Cleared only after the title is found, so a table without rows leaves the signature empty.
    signature.clear();
    std::istringstream lines{std::string(listing.substr(start + title.size()))};
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line.find("//") != line.npos && line.find("signature:") == line.npos) {
        if (const auto element = ParseRow(line)) {
            signature.push_back(*element);
        } else if (!signature.empty()) {
            // Lines that fail to parse before the first row are headings and are skipped; after
            // it, such a line ends the table.
            break;
        }
    }
}

} // namespace

void DeriveSignatures(SShader& shader)
{
    bool inPatchPhase = false;
    // Stays true only for a hull shader without a control point phase, which hands its input
    // control points on unchanged.
    bool passesControlPoints = shader.GetStage() == Stage::Hull;
    uint32_t stream = 0;
    for (const SInstruction& instruction : Decode(shader.Tokens)) {
        if (instruction.Code == Opcode::HsControlPointPhase) {
            passesControlPoints = false;
        } else if (instruction.Code == Opcode::HsForkPhase || instruction.Code == Opcode::HsJoinPhase) {
            // Never reset: every plain output declared from here on is a patch constant.
            inPatchPhase = true;
        } else if (instruction.Code == Opcode::DclStream) {
            // Holds for the output declarations that follow, until the next stream declaration.
            stream = instruction.Operands[0].Register();
        } else if (instruction.Code >= Opcode::DclInput && instruction.Code <= Opcode::DclOutputSiv) {
            const SOperand& operand = instruction.Operands[0];
            const SystemValue value =
                operand.Type == OperandType::PrimitiveId
                    ? SystemValue::PrimitiveId
                    : static_cast<SystemValue>(instruction.Words.empty() ? 0 : instruction.Words[0]);
            if (Signature* signature = SignatureOf(shader, operand.Type, inPatchPhase)) {
                Merge(*signature, {value, operand.Register(), static_cast<uint8_t>(operand.Mask),
                                   signature == &shader.Outputs ? stream : 0});
            }
        }
    }
    // Later phases may have declared the output control points they read, which landed in Outputs.
    // Merging them into Inputs before copying makes both signatures the same and loses neither
    // side's registers.
    if (passesControlPoints) {
        for (const SSignatureElement& element : shader.Outputs) {
            Merge(shader.Inputs, element);
        }
        shader.Outputs = shader.Inputs;
    }
}

void ReadSignatureTables(std::string_view listing, SShader& shader)
{
    ReadTable(listing, "// Input signature:", shader.Inputs);
    ReadTable(listing, "// Output signature:", shader.Outputs);
    ReadTable(listing, "// Patch Constant signature:", shader.PatchConstants);
}

SystemValue DriverSystemValue(uint32_t compiledValue, uint32_t semanticIndex)
{
    using enum SystemValue;
    // The first value of each kind and how many values the kind has, in the order of the compiled
    // numbers from 11.
    constexpr std::pair<SystemValue, uint32_t> kFactors[] = {{QuadEdgeU0, 4},     {QuadInsideU, 2}, {TriangleEdgeU0, 3},
                                                             {TriangleInside, 1}, {LineDetail, 1},  {LineDensity, 1}};
    constexpr auto kFirstFactor = static_cast<uint32_t>(QuadEdgeU0);
    if (compiledValue < kFirstFactor) {
        return static_cast<SystemValue>(compiledValue);
    }
    // Compiled values past the factors, such as those of targets and depth, have no counterpart
    // here.
    if (compiledValue - kFirstFactor >= std::size(kFactors)) {
        return None;
    }
    const auto [first, count] = kFactors[compiledValue - kFirstFactor];
    // Compiled value 13 with index 2 picks {TriangleEdgeU0, 3} and gives 17 + 2 = 19,
    // TriangleEdgeW0. The remainder keeps a large index within its kind.
    return static_cast<SystemValue>(static_cast<uint32_t>(first) + semanticIndex % count);
}

} // namespace Host::Shader
