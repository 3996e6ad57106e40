/*
 * Unpacks a shader file held in memory: a header, a table of chunk offsets, and chunks known by
 * four-letter tags. ReadContainer walks the table, hands code to ReadCode and signatures to
 * ReadSignature, and passes over tags that it does not know. Reads go through Slice, so an offset
 * or size that leaves its range throws CShaderError.
 */
#include "host/shader/container.h"

#include "host/shader/signatures.h"

#include <algorithm>
#include <cstring>

namespace Host::Shader {
namespace {

using Bytes = std::span<const uint8_t>;

struct SFileHeader {
    char Tag[4];
    uint8_t Checksum[16];
    uint32_t Version;
    uint32_t Size;
    uint32_t ChunkCount; // the chunks' offsets follow
};
static_assert(sizeof(SFileHeader) == 32);

struct SChunkHeader {
    char Tag[4];
    uint32_t Size;
};

struct SSignatureHeader {
    uint32_t Count;
    uint32_t Offset;
};

struct SStoredElement {
    uint32_t NameOffset;
    uint32_t SemanticIndex;
    uint32_t Value;
    uint32_t ComponentType;
    uint32_t Register;
    uint8_t Mask;
    uint8_t UsedMask;
};
// Five words and two bytes make 22, which alignment pads to the 24 that an element takes in the
// file.
static_assert(sizeof(SStoredElement) == 24);

// The later kinds of signature chunk put a stream before each element, and the latest a precision after it.
struct SSignatureChunk {
    std::string_view Tag;
    Signature SShader::*Target;
    size_t Stride;
};
constexpr SSignatureChunk kSignatureChunks[] = {
    {"ISGN", &SShader::Inputs, 24},         {"OSGN", &SShader::Outputs, 24}, {"PCSG", &SShader::PatchConstants, 24},
    {"OSG5", &SShader::Outputs, 28},        {"ISG1", &SShader::Inputs, 32},  {"OSG1", &SShader::Outputs, 32},
    {"PSG1", &SShader::PatchConstants, 32},
};

Bytes Slice(Bytes bytes, size_t offset, size_t size)
{
    // The subtraction cannot wrap once the first test has passed, whereas offset + size could.
    if (offset > bytes.size() || size > bytes.size() - offset) {
        throw CShaderError("the shader container is damaged");
    }
    return bytes.subspan(offset, size);
}

template <class T>
T Read(Bytes bytes, size_t offset)
{
    T value;
    // Copied rather than cast, since the bytes need not be aligned for T.
    std::memcpy(&value, Slice(bytes, offset, sizeof value).data(), sizeof value);
    return value;
}

Signature ReadSignature(Bytes chunk, size_t stride)
{
    const auto header = Read<SSignatureHeader>(chunk, 0);
    const bool hasStream = stride > sizeof(SStoredElement);
    Signature signature;
    for (size_t i = 0; i < header.Count; ++i) {
        // With a stream the fields begin 4 bytes later: at stride 32 and Offset 8, element 1 has
        // its stream at 40 and its fields at 44.
        const size_t offset = header.Offset + i * stride;
        const auto stored = Read<SStoredElement>(chunk, offset + (hasStream ? sizeof(uint32_t) : 0));
        std::string name;
        // Name offsets count from the chunk's start. A name without a closing zero runs to the
        // chunk's end, where Read throws.
        while (const char letter = Read<char>(chunk, stored.NameOffset + name.size())) {
            name += letter;
        }
        signature.push_back({DriverSystemValue(stored.Value, stored.SemanticIndex), stored.Register, stored.Mask,
                             hasStream ? Read<uint32_t>(chunk, offset) : 0, name, stored.SemanticIndex});
    }
    return signature;
}

std::vector<uint32_t> ReadCode(Bytes chunk)
{
    // The second word is the program's length in words, itself and the first included. At least
    // two are taken, because Decode reads both before anything else.
    const size_t length = std::max(Read<uint32_t>(chunk, sizeof(uint32_t)), 2u);
    const Bytes code = Slice(chunk, 0, length * sizeof(uint32_t));
    std::vector<uint32_t> tokens(length);
    std::memcpy(tokens.data(), code.data(), code.size());
    return tokens;
}

} // namespace

SShader ReadContainer(Bytes file)
{
    const auto header = Read<SFileHeader>(file, 0);
    if (std::string_view(header.Tag, 4) != "DXBC") {
        throw CShaderError("not a shader container");
    }
    // From here on the header's size is the limit: bytes behind it are ignored, and a file shorter
    // than it throws.
    file = Slice(file, 0, header.Size);

    SShader shader;
    for (size_t i = 0; i < header.ChunkCount; ++i) {
        const size_t offset = Read<uint32_t>(file, sizeof header + i * sizeof(uint32_t));
        const auto chunkHeader = Read<SChunkHeader>(file, offset);
        const Bytes chunk = Slice(file, offset + sizeof chunkHeader, chunkHeader.Size);
        const std::string_view tag(chunkHeader.Tag, 4);
        if (tag == "SHDR" || tag == "SHEX") {
            shader.Tokens = ReadCode(chunk);
        } else if (const auto kind = std::ranges::find(kSignatureChunks, tag, &SSignatureChunk::Tag);
                   kind != std::end(kSignatureChunks)) {
            shader.*kind->Target = ReadSignature(chunk, kind->Stride);
        }
    }
    if (shader.Tokens.empty()) {
        throw CShaderError("the shader container has no code");
    }
    return shader;
}

} // namespace Host::Shader
