#pragma once

#include "host/shader/generator.h"
#include "host/shader/generator/random.h"

namespace Host::Shader {

constexpr uint32_t kConstantCount = 8; // cb0 holds quarters, cb1 and the immediate constants integers
constexpr uint32_t kSubroutineCount = 3;
constexpr uint32_t kClassCount = 2; // also the length of the interface array
constexpr uint32_t kCallSiteCount = 2;
constexpr uint32_t kFirstView = 1; // t1 to t3, which a program that samples declares
constexpr uint32_t kViewCount = 3;
constexpr uint32_t kSamplerCount = 2;

// Writes random code from patterns. Each temporary belongs to a pool, and a pattern keeps what its pool promises:
//   I  any bits
//   Q  multiples of 1/4 from -8 to 8
//   W  multiples of 1/16 from -512 to 512
//   A  inexact floats of modest size; every pattern shrinks the error that it inherits
// In a pattern, $P is a source from pool P or one that it includes ($J: an I that may be negated), @P a destination, %P
// a single component, &P the last destination read back, {a|b} a choice. A semicolon ends a line.
class CCodeWriter {
public:
    // Where a stage has inputs, as patterns: "v[{0|1|2}][0]". A pattern must not be empty.
    struct SRoutine {
        std::string FloatInput;
        std::string IntegerInput;
        std::string Exit; // writes the outputs from $W, r12 and $A
        bool MayCall = true;
        // Of a geometry shader that emits and cuts anywhere: writes the outputs and emits a vertex, and cuts the strip.
        std::string Emit = {};
        std::string Cut = {};
    };

    CCodeWriter(const SGeneratorOptions& options, CRandom& random);

    void Write(std::string_view pattern);
    void DeclareTemporaries();

    // Gives every temporary a value; the caller may then overwrite r0 (I) and r4 (Q).
    void Begin(SRoutine routine);
    // Without `mayReturn` the main routine does not return early, so that every thread reaches what follows.
    void WriteStatements(uint32_t count, bool mayReturn = true);
    void End();
    void WriteSubroutines();

    const std::string& Text() const { return m_Text; }

private:
    struct SScope {
        uint32_t Depth = 0;
        uint32_t Loops = 0;
        bool CanBreak = false;
    };

    void Block(uint32_t count, SScope scope);
    void Operation();
    void Branch(uint32_t count, SScope scope);
    void Loop(uint32_t count, SScope scope);
    void Switch(uint32_t count, SScope scope);
    void Jump(SScope scope);
    void Call();
    void Strip(SScope scope);
    void Sample();
    std::string ConstantIndex();
    void WriteOutputs();
    std::string InParts(std::string_view exit);
    std::string Condition();

    std::string Expand(std::string_view pattern);
    std::string Placeholder(char sigil, char pool);
    std::string Temporary(char pool);
    std::string Array(char pool);
    std::string Source(char pool, bool scalar);
    std::string Literal(char pool, bool scalar);
    std::string Mask();
    std::string Swizzle(bool scalar);

    const SGeneratorOptions& m_Options;
    const SGeneratorFeatures& m_Features;
    CRandom& m_Random;
    std::vector<std::string_view> m_Operations;
    SRoutine m_Routine;
    uint32_t m_Level = 0; // 0 in the main routine; a routine calls only those of higher levels
    std::string m_Text;
    std::string m_LastRegister;
    std::string m_LastMask;
    bool m_IndexReady = false;
    std::string m_Index; // the component that holds the constant index of the statement
    bool m_MayReturn = true;
};

} // namespace Host::Shader
