/*
 * Turns a sampler state into program text, has the platform's Direct3D 10 extension library
 * compile that text to bytecode, and has the CPU compiler translate the bytecode. Initialize comes
 * first, since it obtains the source buffer, library entry, parser and pooled compiler that the
 * later steps share. BuildSource fills the buffer through AssembleSource and hands a blob to the
 * caller, who passes it to CompileBytecode with a lane count. A failed library compilation clears
 * m_Available, while a failed translation just returns null. Dumps of the source, messages and
 * bytecode are written along the way when the settings ask for them.
 */
#include "dudi/codegen/sampler_shaders.h"

#include "brisk/interface/code_container.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/compiler.h"
#include "dudi/objects/release.h"
#include "dudi/objects/result_codes.h"
#include "dudi/objects/settings.h"
#include "dudi/objects/shader_compilation.h"
#include "platform/files.h"

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

namespace DUDI {

namespace {

// The text around the pieces, and the room it and the sampler constants take.
constexpr size_t kTemplateRoom = 30772;
constexpr const char* kBanner =
    "////////////////////////////////////////////////////////////////////////////////////////////////";
constexpr const char* kEntryPoint = "SamplerShader";
constexpr const char* kProfile = "vs_4_0";
// Sampler shaders are compiled in their own mode of the CPU compiler.
constexpr uint32_t kSamplerShaderStage = 6;
// Dump paths that do not fit in this many characters, terminator included, are not written at all.
constexpr size_t kDumpNameCapacity = 1000;

// The container of compiled bytecode: its total size, the offset of its fourth chunk (the shader code), and where
// a chunk's data begins.
constexpr size_t kContainerSizeOffset = 24;
// The table of chunk offsets starts at byte 32 with four bytes an entry, so the fourth entry lies
// at 32 + 3 x 4 = 44.
constexpr size_t kCodeChunkOffsetEntry = 44;
// A chunk starts with a four-character tag and a four-byte size, and its data follows these.
constexpr size_t kChunkHeaderBytes = 8;

// Process-wide and read once by Initialize, so a change does not reach compiler objects that are
// already initialized.
std::atomic<bool> g_EntryOverridden{false};
std::atomic<CompileFromMemoryEntry> g_OverridingEntry{nullptr};

struct SFilterName {
    uint32_t Filter;
    const char* Name;
};
// The values are sparse, so they are searched rather than indexed. Bit 0 makes mip linear, bit 2
// magnification and bit 4 minification, and 0x80 adds comparison: 0x15 is linear in all three,
// 0x95 the same with comparison.
constexpr SFilterName kFilterNames[] = {
    {0x00, "D3D10_DDI_FILTER_MIN_MAG_MIP_POINT"},
    {0x01, "D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR"},
    {0x04, "D3D10_DDI_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT"},
    {0x05, "D3D10_DDI_FILTER_MIN_POINT_MAG_MIP_LINEAR"},
    {0x10, "D3D10_DDI_FILTER_MIN_LINEAR_MAG_MIP_POINT"},
    {0x11, "D3D10_DDI_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR"},
    {0x14, "D3D10_DDI_FILTER_MIN_MAG_LINEAR_MIP_POINT"},
    {0x15, "D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR"},
    {0x55, "D3D10_DDI_FILTER_ANISOTROPIC"},
    {0x80, "D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT"},
    {0x81, "D3D10_DDI_FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR"},
    {0x84, "D3D10_DDI_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT"},
    {0x85, "D3D10_DDI_FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR"},
    {0x90, "D3D10_DDI_FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT"},
    {0x91, "D3D10_DDI_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR"},
    {0x94, "D3D10_DDI_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT"},
    {0x95, "D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR"},
    {0xD5, "D3D10_DDI_FILTER_COMPARISON_ANISOTROPIC"},
    {0x80000000, "D3D10_DDI_FILTER_TEXT_1BIT"},
};

// Indexed by the address mode itself. The modes start at 1, so slot 0 holds a filler that keeps
// the rest in step.
constexpr const char* kAddressNames[] = {
    "UNKNOWN",
    "D3D10_DDI_TEXTURE_ADDRESS_WRAP",
    "D3D10_DDI_TEXTURE_ADDRESS_MIRROR",
    "D3D10_DDI_TEXTURE_ADDRESS_CLAMP",
    "D3D10_DDI_TEXTURE_ADDRESS_BORDER",
    "D3D10_DDI_TEXTURE_ADDRESS_MIRRORONCE",
};

const char* FilterName(uint32_t filter)
{
    for (const SFilterName& name : kFilterNames) {
        if (name.Filter == filter) {
            return name.Name;
        }
    }
    return "UNKNOWN";
}

const char* AddressName(uint32_t mode)
{
    return mode < std::size(kAddressNames) ? kAddressNames[mode] : "UNKNOWN";
}

// The two maxima are taken separately, so the sum covers any pairing of globals and entry. Globals
// of 100 and 200 characters with entries of 300 and 50 give 200 + 300 = 500.
size_t LongestPieces()
{
    size_t globals = 0, entries = 0;
    for (uint32_t kind = 0; kind < kSamplerShaderKinds; ++kind) {
        const SSamplerShaderPieces& pieces = SamplerShaderPiecesOf(kind);
        for (const char* entry : {pieces.Entry, pieces.LevelZeroEntry}) {
            // A kind may lack a piece. A null counts as length 0 here because strlen must not be
            // given one.
            entries = std::max(entries, entry ? std::strlen(entry) : 0);
        }
        globals = std::max(globals, pieces.GlobalVariables ? std::strlen(pieces.GlobalVariables) : 0);
    }
    return globals + entries;
}

// Keeps the caller's floating-point control word across a call into the library.
class CControlWordKeeper {
public:
    CControlWordKeeper() : m_Saved(_mm_getcsr()) {}
    // Restoring in the destructor puts back rounding, denormal and exception settings on whichever
    // way the scope is left.
    ~CControlWordKeeper() { _mm_setcsr(m_Saved); }
    CControlWordKeeper(const CControlWordKeeper&) = delete;
    CControlWordKeeper& operator=(const CControlWordKeeper&) = delete;

private:
    uint32_t m_Saved;
};

struct SDeleteOptions {
    void operator()(WGFShaderCompiler::ICompileOptions* options) const { delete options; }
};

} // namespace

void OverrideSamplerShaderCompileEntry(bool overridden, CompileFromMemoryEntry entry)
{
    // The entry is stored before the flag, so an Initialize that sees the flag newly set also
    // finds the entry that belongs to it.
    g_OverridingEntry = entry;
    g_EntryOverridden = overridden;
}

// Computes the buffer size and allocates nothing. The allocation waits for Initialize, which can
// report a failure.
CSamplerShaderCompiler::CSamplerShaderCompiler() noexcept : m_SourceSize(LongestPieces() + kTemplateRoom) {}

CSamplerShaderCompiler::~CSamplerShaderCompiler()
{
    if (m_Compiler) {
        m_Compiler->Release();
    }
}

uint32_t CSamplerShaderCompiler::Initialize()
{
    // The buffer is allocated once and reused for each source text. The allocations here are
    // non-throwing so that exhaustion becomes a return code.
    m_Source.reset(new (std::nothrow) char[m_SourceSize]);
    if (!m_Source) {
        return kOutOfMemory;
    }
    // With an override in place the system library is not looked for, and m_Library stays null.
    if (g_EntryOverridden) {
        m_CompileEntry = g_OverridingEntry;
    } else {
        // The library object is held as a member because m_CompileEntry was found through it and
        // is called long after this function returns.
        m_Library.reset(new (std::nothrow) OS::CSystemLibrary(kExtensionLibrary));
        m_CompileEntry = m_Library ? m_Library->Find<CompileFromMemoryEntry>(kCompileFromMemoryName) : nullptr;
    }
    m_Parser.reset(new (std::nothrow) CBytecodeParser);
    if (!m_Parser) {
        return kOutOfMemory;
    }
    // The pooled compilers' settings: the call-depth check, and the dump folder when dumps are on.
    m_Compiler = CreatePooledCompiler();
    // The source buffer and the parser were checked above, so these two are all that is left to
    // decide availability.
    m_Available = m_CompileEntry != nullptr && m_Compiler != nullptr;
    return kSuccess;
}

// The text returned lies in m_Source and is overwritten by the next call, so it must be used or
// copied before then. Null also comes back when Initialize has not provided the buffer.
const char* CSamplerShaderCompiler::AssembleSource(uint32_t kind, const SSamplerDesc& d, bool levelZero)
{
    const SSamplerShaderPieces& pieces = SamplerShaderPiecesOf(kind);
    const char* entry = levelZero ? pieces.LevelZeroEntry : pieces.Entry;
    if (!m_Source || !pieces.GlobalVariables || !entry) {
        return nullptr;
    }
    // The arguments must stay in the order of the format's fields, with a pair of banners around
    // each section title. The sampler state is written as constants, so a MipLODBias of 0.5
    // becomes the text 0.500000 and the library can fold it into the program.
    std::snprintf(
        m_Source.get(), m_SourceSize,
        "%s\n// COMMON DEFINITIONS\n%s\n%s"
        "%s\n// SAMPLER DEFINITION\n%s\n"
        "static const int    SD_Filter = %s;\n"
        "static const int    SD_AddressU = %s;\n"
        "static const int    SD_AddressV = %s;\n"
        "static const int    SD_AddressW = %s;\n"
        "static const float  SD_MipLODBias = %f;\n"
        "static const int    SD_MaxAnisotropy = %u;\n"
        "static const int    SD_ComparisonFunc = %s;\n"
        "static const float4 SD_BorderColor = { %f, %f, %f, %f };\n"
        "static const float  SD_MinLOD = %f;\n"
        "static const float  SD_MaxLOD = %f;\n"
        "%s\n// COMMON CODE\n%s\n%s"
        "%s\n// GLOBAL VARIABLES\n%s\n%s"
        "%s\n// ENTRY POINT\n%s\n%s"
        "%s\n// END\n%s\n",
        kBanner, kBanner, SamplerShaderDefinitions(), kBanner, kBanner, FilterName(d.Filter), AddressName(d.AddressU),
        AddressName(d.AddressV), AddressName(d.AddressW), static_cast<double>(d.MipLODBias), d.MaxAnisotropy,
        "D3D10_DDI_COMPARISON_NEVER", static_cast<double>(d.BorderColor[0]), static_cast<double>(d.BorderColor[1]),
        static_cast<double>(d.BorderColor[2]), static_cast<double>(d.BorderColor[3]), static_cast<double>(d.MinLOD),
        static_cast<double>(d.MaxLOD), kBanner, kBanner, SamplerShaderCommonCode(), kBanner, kBanner,
        pieces.GlobalVariables, kBanner, kBanner, entry, kBanner, kBanner);
    return m_Source.get();
}

// The caller owns the blob returned and has to release it.
IExtensionBlob* CSamplerShaderCompiler::BuildSource(uint32_t kind, const SSamplerDesc& description, bool levelZero)
{
    const char* source = AssembleSource(kind, description, levelZero);
    // A kind without pieces ends here and leaves m_Available as it is, so the other kinds can
    // still be built.
    if (!source || !m_CompileEntry) {
        return nullptr;
    }
    const size_t length = std::strlen(source);
    WriteDump(kind, levelZero, "src", source, length);
    IExtensionBlob* bytecode = nullptr;
    IExtensionBlob* messages = nullptr;
    int32_t compiled = 0;
    {
        // The inner scope ends right after the call, so the dumps below already run with the
        // caller's control word.
        const CControlWordKeeper keeper;
        // With a null thread pump the library compiles before it returns, so both blobs can be
        // read at once.
        compiled = m_CompileEntry(source, length, nullptr, nullptr, nullptr, kEntryPoint, kProfile, 0, 0, nullptr,
                                  &bytecode, &messages, nullptr);
    }
    // Messages are logged whatever the result, since a successful compilation can carry warnings
    // too.
    if (messages) {
        WriteDump(kind, levelZero, "log", messages->GetBufferPointer(), messages->GetBufferSize());
    }
    if (bytecode) {
        WriteDump(kind, levelZero, "obj", bytecode->GetBufferPointer(), bytecode->GetBufferSize());
    }
    ReleaseAndClear(messages);
    // Results below zero are failures in the system's convention. Success without a blob is
    // treated as a failure as well.
    if (compiled >= 0 && bytecode) {
        return bytecode;
    }
    ReleaseAndClear(bytecode);
    m_Available = false;
    return nullptr;
}

// The blob is only read here and stays the caller's.
WGFShaderCompiler::ICodeContainer* CSamplerShaderCompiler::CompileBytecode(uint32_t laneCount, IExtensionBlob* blob)
{
    if (!blob || !m_Compiler || !m_Parser) {
        return nullptr;
    }
    const auto* bytes = static_cast<const uint8_t*>(blob->GetBufferPointer());
    const size_t size = blob->GetBufferSize();
    uint32_t declared = 0, chunk = 0;
    // The last header field read occupies bytes 44 to 47, so 48 bytes are the least that can be
    // examined.
    if (!bytes || size < kCodeChunkOffsetEntry + 4) {
        return nullptr;
    }
    std::memcpy(&declared, bytes + kContainerSizeOffset, 4);
    std::memcpy(&chunk, bytes + kCodeChunkOffsetEntry, 4);
    const size_t data = size_t{chunk} + kChunkHeaderBytes;
    // The tests run in this order so that size - data cannot wrap. With 200 bytes and a chunk at
    // 100, data is 108 and 92 / 4 = 23 words remain; fewer than two are refused.
    if (declared != size || data >= size || (size - data) / 4 < 2) {
        return nullptr;
    }
    const std::unique_ptr<WGFShaderCompiler::ICompileOptions, SDeleteOptions> options(
        WGFShaderCompiler::CreateCompileOptions());
    WGFShaderCompiler::ICodeContainer* container = WGFShaderCompiler::CreateCodeContainer();
    if (!options || !container) {
        ReleaseAndClear(container);
        return nullptr;
    }
    options->Reset();
    options->SetCpuLevel(kBuiltInSettings.CompilerProcessorLevel);
    options->SetSimdWidth(laneCount);
    // The tokens are copied out: the blob keeps no alignment promise.
    const size_t words = (size - data) / 4;
    std::unique_ptr<uint32_t[]> tokens(new (std::nothrow) uint32_t[words]);
    uint32_t count = 0;
    // The order of the conditions matters: the words are copied before they are parsed, and Parse
    // sets the count and records that Compile takes. The first failure skips the rest and gives up
    // the container.
    if (!tokens ||
        (std::memcpy(tokens.get(), bytes + data, 4 * words),
         m_Parser->Parse(tokens.get(), static_cast<uint32_t>(words), &count)) != kParseOk ||
        m_Compiler->Compile(container, m_Parser->GetRecords(), count, kSamplerShaderStage, options.get()) != 0) {
        ReleaseAndClear(container);
    }
    return container;
}

void CSamplerShaderCompiler::WriteDump(uint32_t kind, bool levelZero, const char* extension, const void* data,
                                       size_t size) const
{
    if (!kBuiltInSettings.CompilerDumpA || !data) {
        return;
    }
    char name[kDumpNameCapacity];
    // Serial 7, kind 3 at level zero with extension src gives ss_00007_slot03_lod0.src. The serial
    // is not advanced here, so building the same kind again under one serial replaces the earlier
    // dumps.
    const int written = std::snprintf(name, sizeof(name), "%s\\ss_%05u_slot%02u%s.%s", kBuiltInSettings.LogFolder,
                                      m_Serial, kind, levelZero ? "_lod0" : "", extension);
    // snprintf returns the length it needed, so a result of 1000 or more means the name was cut
    // short.
    if (written > 0 && static_cast<size_t>(written) < sizeof(name)) {
        // The outcome is dropped on purpose, as a dump that cannot be written must not affect the
        // compilation.
        static_cast<void>(
            OS::WriteTextFile(name, std::string_view(static_cast<const char*>(data), size), OS::TextFileMode::Replace));
    }
}

} // namespace DUDI
