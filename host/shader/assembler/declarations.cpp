/*
 * Parses one declaration into its tokens. The mnemonic is split into an opcode and suffixes, the
 * suffixes set bits in the opcode token, and the rest of the statement is read either as a
 * register operand with what follows it or as a plain setting. The opcode table decides between
 * the two. Small values are ORed into the opcode token, larger ones become words after it, and the
 * caller fills in the statement's length. The lookups for return types and resource dimensions
 * also serve instructions with an _indexable suffix.
 */
#include "host/shader/assembler/syntax.h"

#include <bit>

namespace Host::Shader {
namespace {

const Keywords kDimensions = {
    {"buffer", 1},           {"texture1d", 2},         {"texture2d", 3},      {"texture2dms", 4},
    {"texture3d", 5},        {"texturecube", 6},       {"texture1darray", 7}, {"texture2darray", 8},
    {"texture2dmsarray", 9}, {"texturecubearray", 10}, {"raw_buffer", 11},    {"structured_buffer", 12}};
// The values must fit in four bits, because ParseReturnTypes packs four of them into one word. The
// names sint and int mean the same type.
const Keywords kReturnTypes = {{"unorm", 1}, {"snorm", 2}, {"sint", 3},   {"int", 3},       {"uint", 4},
                               {"float", 5}, {"mixed", 6}, {"double", 7}, {"continued", 8}, {"unused", 9}};
// Names are stored in lower case. The two spellings of the sample index share the value 10.
const Keywords kSystemValues = {{"position", 1},
                                {"clip_distance", 2},
                                {"cull_distance", 3},
                                {"rendertarget_array_index", 4},
                                {"viewport_array_index", 5},
                                {"vertex_id", 6},
                                {"primitive_id", 7},
                                {"instance_id", 8},
                                {"is_front_face", 9},
                                {"sampleindex", 10},
                                {"sample_index", 10},
                                {"finalquadueq0edgetessfactor", 11},
                                {"finalquadveq0edgetessfactor", 12},
                                {"finalquadueq1edgetessfactor", 13},
                                {"finalquadveq1edgetessfactor", 14},
                                {"finalquaduinsidetessfactor", 15},
                                {"finalquadvinsidetessfactor", 16},
                                {"finaltriueq0edgetessfactor", 17},
                                {"finaltriveq0edgetessfactor", 18},
                                {"finaltriweq0edgetessfactor", 19},
                                {"finaltriinsidetessfactor", 20},
                                {"finallinedetailtessfactor", 21},
                                {"finallinedensitytessfactor", 22}};
// Single bits, since a listing may join flags with "|": refactoringAllowed | skipOptimization
// becomes 1 | 16 = 17.
const Keywords kGlobalFlags = {{"refactoringallowed", 1},
                               {"enabledoubleprecisionfloatops", 2},
                               {"forceearlydepthstencil", 4},
                               {"enablerawandstructuredbuffers", 8},
                               {"skipoptimization", 16}};
const Keywords kAccessPatterns = {{"immediateindexed", 0}, {"dynamicindexed", 1}};
const Keywords kSamplerModes = {{"mode_default", 0}, {"mode_comparison", 1}, {"mode_mono", 2}};
const Keywords kTopologies = {
    {"pointlist", 1}, {"linelist", 2}, {"linestrip", 3}, {"trianglelist", 4}, {"trianglestrip", 5}};
const Keywords kPrimitives = {{"point", 1},    {"line", 2},        {"triangle", 3},    {"lineadj", 6},
                              {"line_adj", 6}, {"triangleadj", 7}, {"triangle_adj", 7}};
// A patch of one control point gives 8, the first value after triangleadj's 7, and a patch of
// three gives 10.
constexpr uint32_t kPatchPrimitiveBase = 7; // plus the number of control points
const Keywords kDomains = {{"domain_isoline", 1}, {"domain_tri", 2}, {"domain_quad", 3}};
const Keywords kPartitionings = {{"partitioning_integer", 1},
                                 {"partitioning_pow2", 2},
                                 {"partitioning_fractional_odd", 3},
                                 {"partitioning_fractional_even", 4}};
const Keywords kTessellatorOutputs = {
    {"output_point", 1}, {"output_line", 2}, {"output_triangle_cw", 3}, {"output_triangle_ccw", 4}};
// Only the names are used, and their order matters: ParseInterpolation tries them in this order,
// so it is the order in which a declaration must write them.
const Keywords kInterpolationWords = {
    {"constant", 0}, {"linear", 0}, {"noperspective", 0}, {"centroid", 0}, {"sample", 0}};
// The keys are the words that were found, joined by single spaces in the order of
// kInterpolationWords. The empty key stands for a declaration that names no mode.
const Keywords kInterpolations = {{"", 0},
                                  {"constant", 1},
                                  {"linear", 2},
                                  {"linear centroid", 3},
                                  {"linear noperspective", 4},
                                  {"linear noperspective centroid", 5},
                                  {"linear sample", 6},
                                  {"linear noperspective sample", 7}};

// Holds the tokens of a single declaration while it is read. The opcode token is m_Tokens[0]
// throughout, and the other words are appended in the order that the token format wants, which is
// not always the order of the text. Tokens accumulate, so an object serves for one call of Parse.
class CDeclarationParser {
public:
    CDeclarationParser(CScanner& scanner, Opcode opcode)
        : m_Scanner(scanner), m_Opcode(opcode), m_Tokens{OpcodeToken::Code(opcode)}
    {
    }

    TokenList Parse(const std::vector<std::string_view>& suffixes)
    {
        for (const std::string_view suffix : suffixes) {
            ApplySuffix(suffix);
        }
        // ParseRegisterDeclaration reads nothing from the scanner when it returns false, so
        // ParseSetting starts at the same place.
        if (!ParseRegisterDeclaration()) {
            ParseSetting();
        }
        return m_Tokens;
    }

private:
    bool IsTyped() const { return m_Opcode == Opcode::DclResource || m_Opcode == Opcode::DclUavTyped; }
    // Bits are added and not cleared, so repeated calls combine. The global flags rely on this;
    // for other settings a second call would mix two values.
    void Set(uint32_t setting) { m_Tokens[0] |= OpcodeToken::Setting(setting); }
    void Operand() { ParseOperand(m_Scanner, OperandRole::Declared, m_Tokens); }

    // Reads a number into a word of its own. The prefix is either a register's letters, as in "x"
    // for x0, or the comma that separates the number from the one before.
    void Number(std::string_view prefix = "")
    {
        m_Scanner.Expect(prefix);
        m_Tokens.push_back(m_Scanner.Unsigned());
    }

    uint32_t Bracketed()
    {
        m_Scanner.Expect("[");
        const uint32_t value = m_Scanner.Unsigned();
        m_Scanner.Expect("]");
        return value;
    }

    // The suffixes glc and opc are tested before the dimension, so a typed view may carry them
    // beside its dimension. For a typed view, a suffix that is neither of them must name a
    // dimension.
    void ApplySuffix(std::string_view suffix)
    {
        if (suffix == "glc") {
            m_Tokens[0] |= OpcodeToken::GloballyCoherent(1);
        } else if (suffix == "opc") {
            m_Tokens[0] |= OpcodeToken::HasCounter(1);
        } else if (suffix == "dynamicindexed" && m_Opcode == Opcode::DclInterface) {
            Set(1);
        } else if (IsTyped()) {
            m_Tokens[0] |= OpcodeToken::Dimension(DimensionNamed(m_Scanner, suffix));
        } else {
            m_Scanner.Fail("unknown suffix '_" + std::string(suffix) + "'");
        }
    }

    bool ParseRegisterDeclaration()
    {
        using enum Opcode;
        // Registers such as x0, fb0 or fp0 are left to ParseSetting, because their declarations
        // hold the bare number and not an operand.
        if (InfoOf(m_Opcode).Sources.empty()) {
            return false;
        }
        if (IsTyped()) {
            ParseTypedView();
            return true;
        }
        if (m_Opcode == DclInputPs || m_Opcode == DclInputPsSgv || m_Opcode == DclInputPsSiv) {
            ParseInterpolation();
        }
        Operand();
        // The comma decides whether constant buffers and samplers have a further word; without it
        // their setting is 0, which is immediateIndexed or mode_default. The other cases read
        // their value whether or not a comma came first.
        const bool more = m_Scanner.Accept(",");
        switch (m_Opcode) {
        case DclConstantBuffer:
            Set(more ? m_Scanner.Keyword(kAccessPatterns, "access pattern") : 0);
            break;
        case DclSampler:
            Set(more ? m_Scanner.Keyword(kSamplerModes, "sampler mode") : 0);
            break;
        case DclInputSgv:
        case DclInputSiv:
        case DclInputPsSgv:
        case DclInputPsSiv:
        case DclOutputSgv:
        case DclOutputSiv:
            m_Tokens.push_back(m_Scanner.Keyword(kSystemValues, "system value"));
            break;
        case DclIndexRange:
        case DclUavStructured:
        case DclResourceStructured:
        case DclTgsmRaw:
            Number();
            break;
        case DclTgsmStructured:
            // The stride in bytes, then the number of structures: "g0, 16, 32" appends 16 and 32
            // after the operand.
            Number();
            Number(",");
            break;
        default:
            break;
        }
        return true;
    }

    void ParseSetting()
    {
        using enum Opcode;
        switch (m_Opcode) {
        case CustomData:
            ParseImmediateConstants();
            break;
        case DclOutputTopology:
            Set(m_Scanner.Keyword(kTopologies, "topology"));
            break;
        case DclInputPrimitive:
            // A patch has its number of control points in the text, so its value is computed; the
            // other primitives are looked up.
            Set(m_Scanner.Accept("patch") ? kPatchPrimitiveBase + m_Scanner.Unsigned()
                                          : m_Scanner.Keyword(kPrimitives, "primitive"));
            break;
        case DclGlobalFlags:
            do {
                Set(m_Scanner.Keyword(kGlobalFlags, "flag"));
            } while (m_Scanner.Accept("|"));
            break;
        case DclIndexableTemp:
            Number("x");
            m_Tokens.push_back(Bracketed());
            // Without a component count the array has four components per element: "x0[12]" gives
            // the words 0, 12 and 4.
            m_Tokens.push_back(m_Scanner.Accept(",") ? m_Scanner.Unsigned() : 4);
            break;
        case DclFunctionBody:
            Number("fb");
            break;
        case DclFunctionTable:
            Number("ft");
            ParseList("fb", 0);
            break;
        case DclInterface:
            ParseInterface();
            break;
        case DclInputControlPointCount:
        case DclOutputControlPointCount:
            Set(m_Scanner.Unsigned());
            break;
        case DclTessellatorDomain:
            Set(m_Scanner.Keyword(kDomains, "domain"));
            break;
        case DclTessellatorPartitioning:
            Set(m_Scanner.Keyword(kPartitionings, "partitioning"));
            break;
        case DclTessellatorOutputPrimitive:
            Set(m_Scanner.Keyword(kTessellatorOutputs, "primitive"));
            break;
        case DclHsMaxTessFactor: {
            // The factor may stand bare or inside l(...), and the closing bracket is demanded only
            // if the opening one was there. It is stored as the bits of a float, so 64.0 becomes
            // 0x42800000.
            const bool literal = m_Scanner.Accept("l(");
            m_Tokens.push_back(std::bit_cast<uint32_t>(static_cast<float>(m_Scanner.Real())));
            m_Scanner.Expect(literal ? ")" : "");
            break;
        }
        case DclThreadGroup:
            Number();
            Number(",");
            Number(",");
            break;
        default:
            // Opcodes that are not listed above take one number as their second word.
            Number();
            break;
        }
    }

    // "(4) (float,float,float,float) t0", the sample count being optional.
    void ParseTypedView()
    {
        m_Scanner.Expect("(");
        if (m_Scanner.AtDigit()) {
            m_Tokens[0] |= OpcodeToken::SampleCount(m_Scanner.Unsigned());
            m_Scanner.Expect(")");
            m_Scanner.Expect("(");
        }
        // The text has the return types before the register, but the tokens have them after it, so
        // they are kept until the operand is written. ParseReturnTypes also consumes the closing
        // bracket.
        const uint32_t returnTypes = ParseReturnTypes(m_Scanner);
        Operand();
        m_Tokens.push_back(returnTypes);
    }

    // Rebuilds the mode from the words it finds and looks up the combination. "linear
    // noperspective centroid" gives 5, while "noperspective linear" fails: once linear has been
    // passed over it is not tried again, and "noperspective" alone is not a key.
    void ParseInterpolation()
    {
        std::string mode;
        for (const SKeyword& word : kInterpolationWords) {
            if (m_Scanner.AcceptKeyword({word})) {
                mode.append(mode.empty() ? "" : " ").append(word.Name);
            }
        }
        const auto value = FindKeyword(kInterpolations, mode);
        if (!value) {
            m_Scanner.Fail("unknown interpolation '" + mode + "'");
        }
        Set(*value);
    }

    // "fp0[array length][call sites] = {ft0, ft1}"
    void ParseInterface()
    {
        // "fp0[1][4] = {ft0, ft1}" becomes the words 0 and 4, then the word with array length 1
        // and count 2, then 0 and 1. The array length is read first but shares the later word with
        // the count.
        Number("fp");
        const uint32_t arrayLength = Bracketed();
        m_Tokens.push_back(Bracketed());
        ParseList("ft", InterfaceToken::ArrayLength(arrayLength));
    }

    // "= {fb0, fb1}" becomes a word that counts, and the numbers.
    void ParseList(std::string_view prefix, uint32_t countWord)
    {
        // An index and not a reference, because Number appends to m_Tokens and may move its
        // storage.
        const size_t count = m_Tokens.size();
        m_Tokens.push_back(countWord);
        m_Scanner.Expect("=");
        m_Scanner.Expect("{");
        while (!m_Scanner.Accept("}")) {
            Number(prefix);
            // The count lies in the low bits of the word, so that incrementing it leaves an array
            // length in countWord untouched.
            ++m_Tokens[count];
            m_Scanner.Accept(",");
            m_Scanner.SkipLineBreaks();
        }
    }

    void ParseImmediateConstants()
    {
        // Starts the list anew with two header words; the second is a placeholder for the length
        // until the values have been counted.
        m_Tokens = {m_Tokens[0] | OpcodeToken::CustomDataClass(kImmediateConstantBufferClass), 0};
        m_Scanner.Expect("{");
        // The inner braces only group the values, so they are tracked to find the end of the block
        // and leave no trace in the tokens. Rows may be spread over several lines.
        for (int depth = 1; depth > 0;) {
            m_Scanner.SkipLineBreaks();
            if (m_Scanner.Accept("{")) {
                ++depth;
            } else if (m_Scanner.Accept("}")) {
                --depth;
            } else if (!m_Scanner.Accept(",")) {
                m_Tokens.push_back(m_Scanner.Literal32());
            }
        }
        // The two header words are not values; the rest must fill whole registers of four
        // components.
        if ((m_Tokens.size() - 2) % 4 != 0) {
            m_Scanner.Fail("immediate constants come in fours");
        }
        // The length includes both header words: two rows of four values give 2 + 8 = 10.
        m_Tokens[1] = static_cast<uint32_t>(m_Tokens.size());
    }

    CScanner& m_Scanner;
    Opcode m_Opcode;
    TokenList m_Tokens;
};

} // namespace

// Expects the opening bracket to have been read already and reads up to and including the closing
// one. The first component takes the lowest four bits: (float,float,float,float) gives 0x5555, and
// (double,<continued>,double,<continued>) gives 0x8787.
uint32_t ParseReturnTypes(CScanner& scanner)
{
    uint32_t types = 0;
    for (uint32_t component = 0; component < 4; ++component) {
        scanner.Accept("<");
        types |= scanner.Keyword(kReturnTypes, "return type") << 4 * component;
        scanner.Accept(">");
        scanner.Expect(component < 3 ? "," : ")");
    }
    return types;
}

// The scanner is needed only to report an unknown name; nothing is read from it.
ResourceDimension DimensionNamed(const CScanner& scanner, std::string_view name)
{
    const auto dimension = FindKeyword(kDimensions, name);
    if (!dimension) {
        scanner.Fail("unknown resource dimension '" + std::string(name) + "'");
    }
    return static_cast<ResourceDimension>(*dimension);
}

TokenList ParseDeclaration(CScanner& scanner, std::string_view text)
{
    const SMnemonic mnemonic = SplitMnemonic(scanner, text);
    return CDeclarationParser(scanner, mnemonic.Code).Parse(mnemonic.Suffixes);
}

} // namespace Host::Shader
