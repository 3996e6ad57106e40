// Runs the compiler's passes over the records of a program, as the compile driver hands them over: the
// declarations registered with a compiler's declarations, the instructions copied and closed by one `ret`.
#pragma once

#include "brisk/front/shader_compiler.h"
#include "brisk/interface/record_operations.h"
#include "host/shader/generator.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>

namespace PassTesting {

using PassFunction =
    std::function<DUDI::DecodedInstruction*(WGFShaderCompiler::CShaderCompiler&, DUDI::DecodedInstruction*, uint32_t&)>;

// A pass as the driver calls it: with the compiler's declarations when it takes them.
template <class Function>
PassFunction Adapt(Function* pass)
{
    return [pass](WGFShaderCompiler::CShaderCompiler& compiler, DUDI::DecodedInstruction* records, uint32_t& count) {
        if constexpr (std::is_invocable_v<Function, DUDI::DecodedInstruction*, uint32_t&>) {
            return pass(records, count);
        } else {
            return pass(compiler.Declarations(), records, count);
        }
    };
}

// A record array of the passes' kind with its count, released when it goes.
class CWorkingRecords {
public:
    CWorkingRecords() = default;
    CWorkingRecords(DUDI::DecodedInstruction* records, uint32_t count) : m_Records(records, true), m_Count(count) {}

    // Runs the pass as the compile driver does: the pass releases the array it was given when it returns another.
    void Run(WGFShaderCompiler::CShaderCompiler& compiler, const PassFunction& pass);
    template <class Function>
    void Run(WGFShaderCompiler::CShaderCompiler& compiler, Function* pass)
    {
        Run(compiler, Adapt(pass));
    }
    [[nodiscard]] DUDI::DecodedInstruction* Data() const { return m_Records.Get(); }
    [[nodiscard]] uint32_t Count() const { return m_Count; }
    [[nodiscard]] const DUDI::DecodedInstruction& operator[](uint32_t index) const { return m_Records.Get()[index]; }
    // One line of listing a record.
    [[nodiscard]] std::string Listing() const;

private:
    WGFShaderCompiler::COwnedRecordArray m_Records;
    uint32_t m_Count = 0;
};

// Registers the leading declarations of `records` with the compiler's declarations for the stage and returns the
// instructions after them, closed by a `ret` unless the last already is one. `declarations` is how many there were.
CWorkingRecords PrepareInstructions(WGFShaderCompiler::CShaderCompiler& compiler, uint32_t stage,
                                    const DUDI::DecodedInstruction* records, uint32_t count, uint32_t& declarations);

// How many programs each pass changed, by the pass's name, so that a pass that never acts shows.
using ChangeCounts = std::map<std::string, uint32_t>;

// Runs the passes in the compile driver's order, every one switched on and the nesting guard on every program, over
// a vertex, geometry or compute program, and has the reference interpreter run the program before the passes and
// after each. Reports a failure naming the pass, with the records and the program's text, and returns false after the
// first pass whose program computes anything else or cannot be run.
bool CheckMeaning(const Host::Shader::SGeneratedProgram& program, const std::string& description,
                  ChangeCounts& changes);

} // namespace PassTesting
