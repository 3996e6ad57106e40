// Writes decoded records back into Direct3D tokens, so that the reference interpreter can run what the passes made
// of a program. A record that the parser made from the original program and that no pass changed is written as its
// original tokens; every other record is encoded from its fields, as far as the records the passes make need.
#pragma once

#include "brisk/interface/decoded_instruction.h"
#include "host/shader/shader.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace PassTesting {

class CRecordWriter {
public:
    // `parsed` are the parser's records of `original`; the first `declarations` of them are the declarations.
    CRecordWriter(const Host::Shader::SShader& original, const DUDI::DecodedInstruction* parsed, uint32_t count,
                  uint32_t declarations);

    // The original's declarations, with enough temps for every register the records use, then the records.
    // Throws std::runtime_error for a record it cannot encode.
    [[nodiscard]] Host::Shader::SShader Write(const DUDI::DecodedInstruction* records, uint32_t count) const;

private:
    void WriteRecord(const DUDI::DecodedInstruction& record, std::vector<uint32_t>& words) const;

    Host::Shader::SShader m_Original;
    std::vector<uint32_t> m_Declarations;
    // The original tokens of each instruction record, by the record's bytes.
    std::map<std::string, std::vector<uint32_t>> m_OriginalTokens;
};

} // namespace PassTesting
